// Helpers shared by the units of the argument manager; not for other callers.
#ifndef KORVANE_COMMON_ARGS_INTERNAL_H
#define KORVANE_COMMON_ARGS_INTERNAL_H

#include <crypto/check.h>
#include <fs.h>

#include <string>

namespace common_internal {

//! Stops the program after printing the failed condition with its place.
//! Guards programming errors only, never outside input; on in every build.
//! The one always-on assertion of the tree (crypto/check.h) does the work.
[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line, const char* function)
{
    CryptoAssertionFailed(condition, file, line, function);
}

//! Creates path and its missing parents, unless path is a symbolic link to
//! a directory. Throws fs::filesystem_error on failure.
void CreateDirTree(const fs::path& path);

//! AbsPathJoin(base, path), or path itself when base is empty (an invalid
//! -datadir, which the caller reports).
fs::path JoinOntoDataDir(const fs::path& base, const fs::path& path);

} // namespace common_internal

#endif // KORVANE_COMMON_ARGS_INTERNAL_H
