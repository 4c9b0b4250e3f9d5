// File-system paths and the data directory's file lock.
//
// Paths are held in fs::path (std::filesystem) and converted to UTF-8 only at
// the edges: file names in messages, configuration and RPC are UTF-8. A path
// named in a message goes through QuotePath. Nothing here keeps shared state.
#ifndef KORVANE_FS_H
#define KORVANE_FS_H

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

/** Open path with a C mode text ("rb", "a", ...); null on failure. The
 *  caller owns the handle and closes it with fclose. */
FILE* OpenFileUtf8(const fs::path& path, const char* mode);

/** base when path is empty, else base / path (an absolute path replaces
 *  base). Precondition: base is absolute (assertion). */
fs::path AbsPathJoin(const fs::path& base, const fs::path& path);

std::string PathToUtf8String(const fs::path& path);
fs::path PathFromUtf8String(const std::string& utf8);

/** The message text of a file-system error, as UTF-8. */
std::string FilesystemErrorMessage(const fs::filesystem_error& e);

/** The system's message for the calling thread's last error. */
std::string SystemErrorReason();

/** The path's UTF-8 text between double quotes, with '"' and '&' inside it
 *  preceded by '&'. */
std::string QuotePath(const fs::path& path);

/** An exclusive lock on an existing file, held while the object lives.
 *  Used by one thread at a time. */
class FileLock
{
public:
    /** Opens path (which must exist) for locking; a failure is kept in the
     *  reason and makes TryLock return false. */
    explicit FileLock(const fs::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    /** Takes the lock without waiting. False, with the reason set, when the
     *  file did not open or another holder has it. */
    [[nodiscard]] bool TryLock();
    std::string GetReason() const { return m_reason; }

private:
    std::string m_reason;
    int m_handle;
};

#endif // KORVANE_FS_H
