/*
 * Creates files and directories with owner-only permissions by passing the mode at creation and
 * then setting it again on the result, because the umask can only take bits away from the first.
 * The file functions work on the open descriptor, so the mode lands on the file that was opened
 * even if its name changes meanwhile.
 */
#include <compat/private_file.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace compat {

namespace {
/** A new file at path, exclusively, without following a link; the
 *  descriptor, or -1 with errno set. */
int OpenExclusive(const fs::path& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
}

/** The umask may have removed bits of the requested mode. */
bool MakePrivate(int fd) { return ::fchmod(fd, PRIVATE_FILE_MODE) == 0; }
} // namespace

int CreatePrivateFile(const fs::path& path)
{
    const int fd = OpenExclusive(path);
    if (fd < 0) return errno;
    // errno is read before close, which may overwrite it.
    const int rc = MakePrivate(fd) ? 0 : errno;
    ::close(fd);
    return rc;
}

FILE* CreatePrivateFileForWriting(const fs::path& path)
{
    const int fd = OpenExclusive(path);
    if (fd < 0) return nullptr;
    FILE* file = MakePrivate(fd) ? ::fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        // Both cleanup calls can change errno, so the cause of the failure is kept and put back
        // for the caller.
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
    }
    return file;
}

FILE* OpenPrivateAppend(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != PRIVATE_FILE_MODE) (void)::fchmod(fd, PRIVATE_FILE_MODE);
    FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) ::close(fd);
    return file;
}

void CreatePrivateDirectories(const fs::path& path)
{
    std::vector<fs::path> missing;
    // Collects the missing levels from the deepest upwards, stopping at the first name that
    // exists; the loop below walks them in reverse so that each parent is made before its child.
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(p, ec))) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), PRIVATE_DIR_MODE) != 0) {
            if (errno == EEXIST && fs::is_directory(*it)) continue;
            throw fs::filesystem_error("create directory", *it, std::error_code(errno, std::generic_category()));
        }
        (void)::chmod(it->c_str(), PRIVATE_DIR_MODE);
    }
    // Catches a path that already existed as something other than a directory, where the loop had
    // nothing to create.
    if (!fs::is_directory(path)) {
        throw fs::filesystem_error("create directory", path, std::make_error_code(std::errc::not_a_directory));
    }
}

} // namespace compat
