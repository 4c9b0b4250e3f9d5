// Files and directories of wallet stores hold keys: each is created owner
// only (files 0600, directories 0700) whatever the process's umask, and a
// file is created exclusively without following a link at its name.
#ifndef KORVANE_WALLET_FILE_MODES_H
#define KORVANE_WALLET_FILE_MODES_H

#include <fs.h>

#include <cstdio>
#include <string>

namespace wallet {

inline constexpr unsigned PRIVATE_FILE_MODE = 0600;
inline constexpr unsigned PRIVATE_DIR_MODE = 0700;

/** Creates path as an empty file, mode 0600, failing when anything
 *  (a link included) exists there. 0 on success, else the errno value
 *  (EEXIST when something exists). */
int CreatePrivateFile(const fs::path& path);

/** Opens path for appending, creating it mode 0600 when missing; a link
 *  at path is refused. Null on failure. The caller closes it. */
FILE* OpenPrivateAppend(const fs::path& path);

/** Creates path and its missing parents, each new directory 0700.
 *  Throws fs::filesystem_error unless path then is a directory. */
void CreatePrivateDirectories(const fs::path& path);

/** Copies src to dest through a new 0600 file beside dest that replaces it
 *  by rename once its data is durable; a failure removes the new file and
 *  leaves dest as it was. False (with errno kept in error_text) on
 *  failure. */
bool CopyFileDurably(const fs::path& src, const fs::path& dest, std::string& error_text);

} // namespace wallet

#endif // KORVANE_WALLET_FILE_MODES_H
