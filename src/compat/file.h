// File services of the operating system that the standard library lacks:
// advisory whole-file locks, fsync, and the text of the last system error.
//
// Locks are taken on the open file description (F_OFD_SETLK where the
// kernel has it), so two handles on one file conflict even inside one
// process and closing one handle never drops another handle's lock.
#ifndef KORVANE_COMPAT_FILE_H
#define KORVANE_COMPAT_FILE_H

#include <cstdio>
#include <string>

namespace compat {

/** The platform's invalid file handle. */
inline constexpr int INVALID_FILE_HANDLE = -1;

/** Open an existing file for reading and writing; INVALID_FILE_HANDLE on
 *  failure (the reason is then LastErrorText()). */
int OpenExistingForLock(const char* path);

/** Exclusive lock over the whole file, failing at once when held elsewhere. */
[[nodiscard]] bool TryLockWholeFile(int handle);

void CloseFile(int handle);

/** Makes the data and metadata of the file at path durable: fsync through
 *  a read-only handle. False with errno set on failure. */
[[nodiscard]] bool SyncFileAtPath(const char* path);

/** fsync of the descriptor under file; its C buffers are not flushed
 *  (the caller does that first). False with errno set on failure. */
[[nodiscard]] bool SyncOpenFile(FILE* file);

/** The system's message for the calling thread's last error (errno). */
std::string LastErrorText();

/** The system's message for an error code. */
std::string ErrorText(int code);

} // namespace compat

#endif // KORVANE_COMPAT_FILE_H
