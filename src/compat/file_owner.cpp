/*
 * Judges a path from a single stat of its target, owner first and then write bits, with a failed
 * stat giving false.
 */
#include <compat/file_owner.h>

#include <sys/stat.h>
#include <unistd.h>

namespace compat {

bool IsGuardedPlace(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    if (info.st_uid != ::getuid() && info.st_uid != 0) return false;
    if ((info.st_mode & S_IWOTH) != 0) return false;
    if ((info.st_mode & S_IWGRP) != 0 && info.st_gid != ::getgid()) return false;
    return true;
}

} // namespace compat
