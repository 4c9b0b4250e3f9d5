/*
 * Creates, opens and copies files through POSIX descriptors, so that link refusal, exclusive
 * creation and the mode take effect in the open call itself. A following chmod or fchmod restores
 * mode bits that the umask took away. The copy writes a temporary file, syncs it, renames it and
 * then commits the directory, and that order is what keeps the destination whole.
 */
#include <wallet/file_modes.h>

#include <util/fs_helpers.h>
#include <wallet/store_points.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wallet {

int CreatePrivateFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (fd < 0) return errno;
    // The umask may have removed bits of the requested mode.
    const int rc = ::fchmod(fd, PRIVATE_FILE_MODE) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

FILE* OpenPrivateAppend(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (fd < 0) return nullptr;
    struct stat st;
    // An existing file keeps its old mode through open, so one at 0644 is tightened here; a
    // failure to do so does not stop the open.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != PRIVATE_FILE_MODE) (void)::fchmod(fd, PRIVATE_FILE_MODE);
    FILE* file = ::fdopen(fd, "a");
    // On success the stream owns the descriptor; otherwise it must be closed here.
    if (file == nullptr) ::close(fd);
    return file;
}

void CreatePrivateDirectories(const fs::path& path)
{
    std::vector<fs::path> missing;
    // Walks upwards to the first existing name, a dangling link included; a relative path ends at
    // the empty parent, an absolute one at the root.
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(p, ec))) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    // Parents were collected last, so the reverse order creates them first.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), PRIVATE_DIR_MODE) != 0) {
            // Another process may have made the directory since the walk; it is accepted with the
            // mode it has.
            if (errno == EEXIST && fs::is_directory(*it)) continue;
            throw fs::filesystem_error("create directory", *it, std::error_code(errno, std::generic_category()));
        }
        (void)::chmod(it->c_str(), PRIVATE_DIR_MODE);
    }
    if (!fs::is_directory(path)) {
        throw fs::filesystem_error("create directory", path, std::make_error_code(std::errc::not_a_directory));
    }
}

bool CopyFileDurably(const fs::path& src, const fs::path& dest, std::string& error_text)
{
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error_text = std::strerror(errno);
        return false;
    }
    // A new name beside dest: dest's name, a random part, ".tmp".
    const fs::path tmp = fs::path(dest).concat("." + PathToUtf8String(MakeUniquePath(fs::path{}).filename()) + ".tmp");
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (out < 0) {
        error_text = std::strerror(errno);
        ::close(in);
        return false;
    }
    bool ok = ::fchmod(out, PRIVATE_FILE_MODE) == 0;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        // A write may take only part of the buffer, so the rest is offered again.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        ReachStorePoint(STORE_POINT_BACKUP_COPYING);
    }
    // Syncing before the rename keeps a crash from leaving dest's name on incomplete data.
    if (ok && ::fsync(out) != 0) ok = false;
    // The text is taken before the closes, which may overwrite errno.
    if (!ok) error_text = std::strerror(errno);
    ::close(out);
    ::close(in);
    if (ok && !RenameOver(tmp, dest)) {
        error_text = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return false;
    }
    // Makes the rename itself durable; a bare file name has no parent, so the current directory
    // stands in.
    DirectoryCommit(dest.parent_path().empty() ? fs::path(".") : dest.parent_path());
    return true;
}

} // namespace wallet
