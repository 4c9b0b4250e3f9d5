// Files and directories only their owner may use, whatever the process's
// umask: files 0600, directories 0700. For files that hold keys (wallet
// stores, their logs, copies and backups). A file is created exclusively
// or opened without following a link at its name.
//
// Stateless; any thread.
#ifndef KORVANE_COMPAT_PRIVATE_FILE_H
#define KORVANE_COMPAT_PRIVATE_FILE_H

#include <fs.h>

#include <cstdio>

namespace compat {

inline constexpr unsigned PRIVATE_FILE_MODE = 0600;
inline constexpr unsigned PRIVATE_DIR_MODE = 0700;

/** Creates path as an empty file, mode 0600, failing when anything
 *  (a link included) exists there. 0 on success, else the errno value
 *  (EEXIST when something exists). */
int CreatePrivateFile(const fs::path& path);

/** Creates path exclusively like CreatePrivateFile and opens it for
 *  writing in byte mode. Null with errno set on failure; a file this call
 *  created is then removed again. The caller closes it. */
FILE* CreatePrivateFileForWriting(const fs::path& path);

/** Opens path for appending, creating it mode 0600 when missing, and
 *  makes an existing file 0600; a link at path is refused. Null on
 *  failure. The caller closes it. */
FILE* OpenPrivateAppend(const fs::path& path);

/** Creates path and its missing parents, each new directory 0700.
 *  Throws fs::filesystem_error unless path then is a directory. */
void CreatePrivateDirectories(const fs::path& path);

} // namespace compat

#endif // KORVANE_COMPAT_PRIVATE_FILE_H
