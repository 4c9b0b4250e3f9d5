#include <util/readwritefile.h>

#include <util/crash_points.h>

#include <random.h>
#include <util/fs_helpers.h>

#include <cstdio>
#include <system_error>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::pair<bool, std::string> ReadWholeFile(const fs::path& filename, size_t maxsize)
{
    FILE* f = OpenFileUtf8(filename, "rb");
    if (f == nullptr) return std::make_pair(false, "");
    std::string retval;
    char buffer[128];
    do {
        const size_t n = std::fread(buffer, 1, sizeof(buffer), f);
        // Check for reading errors so we don't return any data if we couldn't
        // read the entire file (or up to maxsize).
        if (std::ferror(f)) {
            std::fclose(f);
            return std::make_pair(false, "");
        }
        retval.append(buffer, buffer + n);
    } while (!std::feof(f) && retval.size() <= maxsize);
    std::fclose(f);
    return std::make_pair(true, retval);
}

std::pair<bool, std::string> ReadRegularFile(const fs::path& filename, size_t maxsize)
{
    const int fd = open(filename.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::make_pair(false, "");
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return std::make_pair(false, "");
    }
    std::string retval;
    char buffer[128];
    while (retval.size() <= maxsize) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            return std::make_pair(false, "");
        }
        if (n == 0) break;
        retval.append(buffer, size_t(n));
    }
    close(fd);
    return std::make_pair(true, retval);
}

bool WriteWholeFile(const fs::path& filename, const std::string& data)
{
    // The temporary file sits in the same directory, so the rename below
    // stays on one file system and is atomic.
    fs::path tmp = filename;
    tmp += ".tmp" + std::to_string(getpid()) + "." + PathToUtf8String(MakeUniquePath("").filename());
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        std::error_code ec;
        fs::remove(tmp, ec);
        return false;
    }
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = ok && FileCommit(f);
    ok = (std::fclose(f) == 0) && ok;
    // A crash here leaves the old file whole and the new one beside it.
    if (ok) util::ReachCrashPoint("write_whole_file_before_rename");
    ok = ok && RenameOver(tmp, filename);
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return false;
    }
    DirectoryCommit(filename.has_parent_path() ? filename.parent_path() : fs::path("."));
    return true;
}

FILE* OpenOwnerOnlyFileForWrite(const fs::path& path)
{
    std::error_code ec;
    const auto type = fs::symlink_status(path, ec).type();
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    if (type == fs::file_type::regular || type == fs::file_type::symlink) {
        // An old file keeps its mode (and may be open elsewhere): replace it.
        fs::remove(path, ec);
        flags |= O_EXCL;
    } else if (type == fs::file_type::not_found) {
        flags |= O_EXCL;
    }
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}
