// Durable files and directory locks.
//
// The storage, wallet and start-up code make files durable here (flush and
// fsync, fsync of the directory after a rename, durable copies), size them, replace them by
// rename, create and probe directories, check free space, and hold the
// exclusive lock files that keep a second process out of a data or wallet
// directory. Failures are reported by the result (and a log line where
// stated); only TryCreateDirectories and CheckDiskSpace throw.
//
// The held directory locks are the one shared state: a process-wide table
// under its own mutex (a leaf lock). Everything else is stateless and may be
// called from any thread.
#ifndef KORVANE_UTIL_FS_HELPERS_H
#define KORVANE_UTIL_FS_HELPERS_H

#include <fs.h>

#include <cstdint>
#include <cstdio>
#include <ios>
#include <limits>
#include <string>

/** Flush the C buffers of file and make its data durable (fdatasync). False,
 *  with a log line, when either step fails. */
[[nodiscard]] bool FileCommit(FILE* file);

/** The step FileCommit ends with: make the data of an open descriptor
 *  durable (fdatasync); 0 on success, else -1 with errno set. */
using DataSyncStep = int (*)(int fd);
/** Replace that step process-wide (nullptr: the real one) and return the
 *  one replaced. Only tests do this, to play a disk that fails or to watch
 *  what is made durable when. */
DataSyncStep SetDataSyncStepForTesting(DataSyncStep step);

/** Make the entries of a directory (a file renamed or created in it)
 *  durable: fsync of the directory. Errors are ignored. */
void DirectoryCommit(const fs::path& dirname);

/** Set the file's length; true on success. */
[[nodiscard]] bool TruncateFile(FILE* file, unsigned int length);

/** Reserve disk blocks so the file holds at least offset + length bytes.
 *  Never shrinks the file; errors are ignored (a later write reports a full
 *  disk). */
void AllocateFileRange(FILE* file, unsigned int offset, unsigned int length);

/** Atomically replace dest by src (rename); true on success. */
[[nodiscard]] bool RenameOver(const fs::path& src, const fs::path& dest);

/** Create p and its missing parents. True when a directory was created,
 *  false when it existed already (also as a symbolic link to a directory).
 *  A file-system error is rethrown unless p is then an existing directory. */
bool TryCreateDirectories(const fs::path& p);

/** True when a file can be created in directory (a scratch file is created
 *  and removed again). */
bool DirIsWritable(const fs::path& directory);

/** Free space that the caller may use on the volume of dir, against the
 *  50 MiB reserve plus additional_bytes. A volume that cannot be queried
 *  throws fs::filesystem_error. */
bool CheckDiskSpace(const fs::path& dir, uint64_t additional_bytes = 0);

/** The reserve CheckDiskSpace keeps free. */
inline constexpr uint64_t MIN_DISK_SPACE = 52428800;

/** available >= MIN_DISK_SPACE + additional_bytes, without overflow. */
constexpr bool DiskSpaceSuffices(uint64_t available, uint64_t additional_bytes)
{
    return available >= MIN_DISK_SPACE && available - MIN_DISK_SPACE >= additional_bytes;
}

/** min(size of the file, max); 0 when it cannot be opened. */
std::streampos GetFileSize(const char* path, std::streamsize max = std::numeric_limits<std::streamsize>::max());

/** Take the exclusive lock on directory/lockfile_name (created when
 *  missing). True when this process already holds it. When another process
 *  holds it: an "ERROR: " log line and false, nothing stored. With
 *  probe_only the lock is released again at once and not kept. */
[[nodiscard]] bool LockDirectory(const fs::path& directory, const std::string& lockfile_name,
                                 bool probe_only = false);

/** Release the lock LockDirectory keeps on directory/lockfile_name, if any. */
void UnlockDirectory(const fs::path& directory, const std::string& lockfile_name);

/** Release every directory lock this process holds. */
void ReleaseDirectoryLocks();

/** base joined with 16 random lower-case hex digits; the file is not
 *  created and its absence is not checked. */
fs::path MakeUniquePath(const fs::path& base);

/** path opened for writing in byte mode and truncated, or created (mode
 *  0600 before the umask); a symbolic link at path is refused, not
 *  followed. Null with errno set on failure. */
FILE* OpenFileNoFollow(const fs::path& path);

/** Called after each chunk CopyFileDurably wrote. */
using CopyProgressStep = void (*)();

/** Copies src to dest through a new owner-only (0600) file beside dest
 *  that replaces it by rename once its data is durable (fsync, then fsync
 *  of the directory); a failure removes the new file and leaves dest as it
 *  was. False, with the system's text of the error in error_text, on
 *  failure. on_chunk (when given) runs after each chunk written. */
bool CopyFileDurably(const fs::path& src, const fs::path& dest, std::string& error_text,
                     CopyProgressStep on_chunk = nullptr);

/** Renames src to dest only while nothing exists at dest, atomically: an
 *  entry that appears at dest meanwhile is never replaced. False (errno
 *  set) when dest exists or the rename fails. */
[[nodiscard]] bool RenameNoReplace(const fs::path& src, const fs::path& dest);

#endif // KORVANE_UTIL_FS_HELPERS_H
