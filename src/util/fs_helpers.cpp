/*
 * Wraps POSIX and std::filesystem calls for durable writes, file creation and directory locks.
 * Replacing a file durably depends on order: write to a temporary name, sync the data, rename over
 * the target, then sync the directory; CopyFileDurably runs that whole chain. Held directory locks
 * live in one mutex-guarded map, from LockDirectory until UnlockDirectory or ReleaseDirectoryLocks
 * drops them. FileCommit syncs through a process-wide atomic function pointer that tests can
 * replace.
 */
#include <util/fs_helpers.h>

#include <compat/file.h>
#include <compat/private_file.h>
#include <logging.h>
#include <random.h>
#include <util/strencodings.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <cstdio>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
/** Lock files this process holds, by the UTF-8 text of their path. */
std::mutex g_dir_locks_mutex;
// Guarded by g_dir_locks_mutex. The map owns the FileLock objects, so erasing an entry destroys
// its lock object.
std::map<std::string, std::unique_ptr<FileLock>> g_dir_locks;

int SyncData(int fd) { return fdatasync(fd); }
std::atomic<DataSyncStep> g_data_sync{&SyncData};
} // namespace

DataSyncStep SetDataSyncStepForTesting(DataSyncStep step)
{
    // Null puts fdatasync back; the returned previous step lets a test restore what it found.
    return g_data_sync.exchange(step != nullptr ? step : &SyncData);
}

bool FileCommit(FILE* file)
{
    // The flush must come first: fdatasync covers only what the kernel has, not bytes still in the
    // stdio buffer.
    if (std::fflush(file) != 0) {
        LogPrintf("%s: fflush failed: %d\n", "FileCommit", errno);
        return false;
    }
    if (g_data_sync.load()(fileno(file)) != 0 && errno != EINVAL) { // EINVAL: a pipe or socket, nothing to sync
        LogPrintf("%s: fdatasync failed: %d\n", "FileCommit", errno);
        return false;
    }
    return true;
}

void DirectoryCommit(const fs::path& dirname)
{
    const int fd = open(dirname.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool TruncateFile(FILE* file, unsigned int length) { return ftruncate(fileno(file), length) == 0; }

void AllocateFileRange(FILE* file, unsigned int offset, unsigned int length)
{
    const int fd = fileno(file);
    // Both operands are widened before the sum: with a 64-bit off_t, 4000000000 + 500000000 stays
    // 4500000000 instead of wrapping to 205032704.
    const off_t end = static_cast<off_t>(offset) + static_cast<off_t>(length);
    if (length > 0 && posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0) return;
    // A file system without fallocate: at least extend the file, never shrink it.
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size < end) {
        if (ftruncate(fd, end) != 0) return;
    }
}

bool RenameOver(const fs::path& src, const fs::path& dest)
{
    return std::rename(src.c_str(), dest.c_str()) == 0;
}

bool TryCreateDirectories(const fs::path& p)
{
    std::error_code ec;
    // A symlink to a directory counts as already present; false means nothing was created, not
    // that the call failed.
    if (fs::is_symlink(p, ec) && fs::is_directory(p, ec)) return false;
    try {
        return fs::create_directories(p);
    } catch (const fs::filesystem_error&) {
        // The error is dropped only if p is a directory after all, for example because another
        // process created it meanwhile.
        if (!fs::exists(p, ec) || !fs::is_directory(p, ec)) throw;
    }
    return false;
}

bool DirIsWritable(const fs::path& directory)
{
    const fs::path tmpFile = MakeUniquePath(directory);
    FILE* file = OpenFileUtf8(tmpFile, "a");
    if (!file) return false;
    std::fclose(file);
    std::error_code ec;
    fs::remove(tmpFile, ec);
    return true;
}

bool CheckDiskSpace(const fs::path& dir, uint64_t additional_bytes)
{
    const fs::space_info info = fs::space(dir);
    return DiskSpaceSuffices(info.available, additional_bytes);
}

std::streampos GetFileSize(const char* path, std::streamsize max)
{
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open()) return 0;
    // The size is found by reading, and max caps it: a 10-byte file with max 4 gives 4. A file
    // that cannot be opened gives 0, like an empty one.
    file.ignore(max);
    return file.gcount();
}

bool LockDirectory(const fs::path& directory, const std::string& lockfile_name, bool probe_only)
{
    std::lock_guard<std::mutex> lock(g_dir_locks_mutex);
    const fs::path pathLockFile = directory / PathFromUtf8String(lockfile_name);
    const std::string key = PathToUtf8String(pathLockFile);

    // This process already holds it.
    if (g_dir_locks.count(key)) return true;

    // Create the lock file when it is missing; a failure shows in the lock.
    if (FILE* file = OpenFileUtf8(pathLockFile, "a")) std::fclose(file);

    auto file_lock = std::make_unique<FileLock>(pathLockFile);
    if (!file_lock->TryLock()) {
        return error("Error while attempting to lock directory %s: %s", PathToUtf8String(directory),
                     file_lock->GetReason());
    }
    // A probe leaves the map alone, and its FileLock is destroyed on return.
    if (!probe_only) g_dir_locks.emplace(key, std::move(file_lock));
    return true;
}

void UnlockDirectory(const fs::path& directory, const std::string& lockfile_name)
{
    std::lock_guard<std::mutex> lock(g_dir_locks_mutex);
    // The key is the path's text, so the directory must be spelled as it was for LockDirectory; an
    // unknown key erases nothing.
    g_dir_locks.erase(PathToUtf8String(directory / PathFromUtf8String(lockfile_name)));
}

void ReleaseDirectoryLocks()
{
    std::lock_guard<std::mutex> lock(g_dir_locks_mutex);
    g_dir_locks.clear();
}

fs::path MakeUniquePath(const fs::path& base)
{
    FastRandomContext rnd;
    return base / PathFromUtf8String(ToHexString(rnd.randbytes(8)));
}

FILE* OpenFileNoFollow(const fs::path& path)
{
    // O_NOFOLLOW refuses a symlink only as the last path component; mode 0600 applies only when
    // the file is created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // close may change errno, and the caller should see why fdopen failed.
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

bool CopyFileDurably(const fs::path& src, const fs::path& dest, std::string& error_text, CopyProgressStep on_chunk)
{
    FILE* in = OpenFileUtf8(src, "rbe");
    if (in == nullptr) {
        error_text = std::strerror(errno);
        return false;
    }
    // A new name beside dest: dest's name, a random part, ".tmp".
    const fs::path tmp = fs::path(dest).concat("." + PathToUtf8String(MakeUniquePath(fs::path{}).filename()) + ".tmp");
    FILE* out = compat::CreatePrivateFileForWriting(tmp);
    if (out == nullptr) {
        error_text = std::strerror(errno);
        std::fclose(in);
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    while (ok) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        // A short read is an error only when ferror says so. A 100000-byte file reads as 65536,
        // 34464 and 0 bytes, and on_chunk runs twice.
        if (n < buffer.size() && std::ferror(in)) ok = false;
        if (ok && n > 0 && std::fwrite(buffer.data(), 1, n, out) != n) ok = false;
        if (!ok || n == 0) break;
        if (on_chunk != nullptr) on_chunk();
    }
    // The data must be on disk before the rename below, or a crash could leave dest naming an
    // incomplete file.
    if (ok && (std::fflush(out) != 0 || !compat::SyncOpenFile(out))) ok = false;
    // errno is turned into text before the fclose calls can overwrite it.
    if (!ok) error_text = std::strerror(errno);
    if (std::fclose(out) != 0 && ok) {
        error_text = std::strerror(errno);
        ok = false;
    }
    std::fclose(in);
    if (ok && !RenameOver(tmp, dest)) {
        error_text = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return false;
    }
    // Syncing the directory makes the rename itself durable. A bare file name has an empty parent
    // path, hence ".".
    DirectoryCommit(dest.parent_path().empty() ? fs::path(".") : dest.parent_path());
    return true;
}

bool RenameNoReplace(const fs::path& src, const fs::path& dest)
{
#if defined(SYS_renameat2)
    constexpr unsigned int kNoReplace = 1; // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dest.c_str(), kNoReplace) == 0) return true;
    // EINVAL (flag not supported) and ENOSYS (no such system call) go on to the hard link; other
    // errors, such as EEXIST for a taken dest, are final.
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A file system without the flag: a hard link fails on an existing
    // name just as atomically; then the old name goes.
    if (::link(src.c_str(), dest.c_str()) != 0) return false;
    ::unlink(src.c_str());
    return true;
}
