/*
 * Wraps POSIX descriptor calls for locking and syncing files, reporting failure through return
 * values and errno, which LastErrorText turns into words.
 */
#include <compat/file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <type_traits>
#include <string>
#include <unistd.h>

namespace compat {

int OpenExistingForLock(const char* path)
{
    int fd;
    // A signal can interrupt open() before it finishes; only that case is retried.
    do {
        fd = ::open(path, O_RDWR | O_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
    return fd;
}

bool TryLockWholeFile(int handle)
{
    if (handle == INVALID_FILE_HANDLE) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however large the file grows
#ifdef F_OFD_SETLK
    if (fcntl(handle, F_OFD_SETLK, &lock) == 0) return true;
    // EINVAL is taken to mean that the kernel lacks this lock type, and only then is the
    // process-owned F_SETLK tried; any other error, such as a lock held elsewhere, is final.
    if (errno != EINVAL) return false;
    lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
#endif
    return fcntl(handle, F_SETLK, &lock) == 0;
}

void CloseFile(int handle)
{
    if (handle != INVALID_FILE_HANDLE) ::close(handle);
}

bool SyncFileAtPath(const char* path)
{
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd == -1 && errno == EINTR);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    // close() may overwrite errno, so the value left by fsync is kept for the caller.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

bool SyncOpenFile(FILE* file) { return ::fsync(::fileno(file)) == 0; }

std::string ErrorText(int code)
{
    char buf[256];
    buf[0] = '\0';
    // GNU strerror_r may return a static text instead of filling buf;
    // the XSI form returns an int. Handle both.
    const auto result = strerror_r(code, buf, sizeof(buf));
    // result is declared const, so the XSI form's type here is const int, not int.
    if constexpr (std::is_same_v<decltype(result), const int>) {
        if (result != 0) return "Unknown error " + std::to_string(code);
        return buf;
    } else {
        return result ? std::string(result) : std::string(buf);
    }
}

std::string LastErrorText() { return ErrorText(errno); }

} // namespace compat
