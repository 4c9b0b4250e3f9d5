// Reading and writing small files whole (Tor and I2P private keys, the Tor
// authentication cookie).
//
// WriteWholeFile never leaves a half-written file behind: it writes a
// temporary file beside the target, makes it durable, and renames it over
// the target, so a crash or a full disk leaves either the old or the new
// contents. The files it writes hold secrets and are created readable and
// writable by the owner only (0600). Nothing is logged here; callers do.
#ifndef KORVANE_UTIL_READWRITEFILE_H
#define KORVANE_UTIL_READWRITEFILE_H

#include <fs.h>

#include <cstdio>
#include <limits>
#include <string>
#include <utility>

/** (true, the bytes) when the file could be read. Reading stops at the end
 *  of the file or once more than maxsize bytes were read; the limit is
 *  tested between reads of 128 bytes, so up to 127 bytes more may come
 *  back. (false, "") when the file cannot be opened or a read fails. */
std::pair<bool, std::string> ReadWholeFile(const fs::path& filename,
                                           size_t maxsize = std::numeric_limits<size_t>::max());

/** As ReadWholeFile for a regular file only; anything else (a FIFO, a
 *  device, a directory) gives (false, ""). The file is opened without
 *  blocking, so a path from elsewhere cannot stall the caller. */
std::pair<bool, std::string> ReadRegularFile(const fs::path& filename,
                                             size_t maxsize = std::numeric_limits<size_t>::max());

/** Replace the file's contents with data, atomically; true on success. On
 *  failure the file is as it was and no temporary file is left. */
[[nodiscard]] bool WriteWholeFile(const fs::path& filename, const std::string& data);

/** Open path for writing ("wb") as a file readable and writable by its owner
 *  only: a regular file or link already there is removed first and the new
 *  file is created exclusively with that mode, so no byte written to it is
 *  ever readable by others; anything else (a device) is opened as it is.
 *  Null when it cannot be opened. */
FILE* OpenOwnerOnlyFileForWrite(const fs::path& path);

#endif // KORVANE_UTIL_READWRITEFILE_H
