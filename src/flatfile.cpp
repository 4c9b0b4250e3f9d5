/*
 * Maps a position to a numbered file's path, opens that file, and grows, truncates or commits it.
 * Allocate and Flush both reach the file through Open, which creates the directory first and,
 * unless asked for reading only, the file; they close the handle again before returning. Allocate
 * consults a free-space test before it extends anything. That test is replaceable, and as the one
 * piece of mutable state shared between sequences it has its own mutex.
 */
#include <flatfile.h>

#include <logging.h>
#include <tinyformat.h>
#include <util/fs_helpers.h>

#include <mutex>
#include <stdexcept>

namespace {
std::mutex g_probe_mutex;
DiskSpaceProbe g_probe;

bool HasDiskSpace(const fs::path& dir, uint64_t additional_bytes)
{
    // Copied under the lock but called after its release, so a slow probe does not hold up other
    // threads and a probe may itself replace g_probe without deadlock.
    DiskSpaceProbe probe;
    {
        std::lock_guard<std::mutex> lock(g_probe_mutex);
        probe = g_probe;
    }
    return probe ? probe(dir, additional_bytes) : CheckDiskSpace(dir, additional_bytes);
}
} // namespace

void SetDiskSpaceProbeForTesting(DiskSpaceProbe probe)
{
    std::lock_guard<std::mutex> lock(g_probe_mutex);
    g_probe = std::move(probe);
}

FlatFileSequence::FlatFileSequence(fs::path dir, const char* prefix, size_t chunk_size)
    : m_dir(std::move(dir)), m_prefix(prefix), m_chunk_size(chunk_size)
{
    if (chunk_size == 0) throw std::invalid_argument("chunk_size must be positive");
}

fs::path FlatFileSequence::FileName(const FlatFilePos& pos) const
{
    // Only nFile selects the file. The padding is a minimum: 7 gives 00007, while 123456 keeps its
    // six digits.
    return m_dir / tinyformat::format("%s%05u.dat", m_prefix, unsigned(pos.nFile));
}

FILE* FlatFileSequence::Open(const FlatFilePos& pos, bool read_only)
{
    if (pos.IsNull()) return nullptr;
    const fs::path path = FileName(pos);
    try {
        TryCreateDirectories(path.parent_path());
    } catch (const fs::filesystem_error&) {
        LogPrintf("Unable to open file %s\n", path.string());
        return nullptr;
    }
    FILE* file = std::fopen(path.c_str(), read_only ? "rb" : "rb+");
    // "rb+" keeps existing contents but cannot create a file; "wb+" creates one but empties what
    // is there, so it has to come second.
    if (!file && !read_only) file = std::fopen(path.c_str(), "wb+");
    if (!file) {
        LogPrintf("Unable to open file %s\n", path.string());
        return nullptr;
    }
    if (pos.nPos && std::fseek(file, long(pos.nPos), SEEK_SET)) {
        LogPrintf("Unable to seek to position %u of %s\n", pos.nPos, path.string());
        std::fclose(file);
        return nullptr;
    }
    return file;
}

size_t FlatFileSequence::Allocate(const FlatFilePos& pos, size_t add_size, bool& out_of_space)
{
    out_of_space = false;
    // Both counts round up. With chunks of 100, nPos 150 and add_size 100, the old count is 2 and
    // the new one 3, so new_size is 300 and inc_size 150: the result counts from nPos, not from
    // the end of the old chunk. With add_size 50 both counts are 2 and nothing is done.
    const uint32_t n_old_chunks = uint32_t((uint64_t(pos.nPos) + m_chunk_size - 1) / m_chunk_size);
    const uint32_t n_new_chunks = uint32_t((uint64_t(pos.nPos) + add_size + m_chunk_size - 1) / m_chunk_size);
    if (n_new_chunks <= n_old_chunks) return 0;

    const size_t new_size = size_t(n_new_chunks) * m_chunk_size;
    const size_t inc_size = new_size - pos.nPos;
    // The free-space query needs the directory itself.
    try {
        TryCreateDirectories(m_dir);
    } catch (const fs::filesystem_error&) {
    }
    // Stays false when the query throws, so an unanswered query is reported as out_of_space too.
    bool has_space = false;
    try {
        has_space = HasDiskSpace(m_dir, inc_size);
    } catch (const fs::filesystem_error& e) {
        LogPrintf("Unable to query free space in %s: %s\n", m_dir.string(), e.what());
    }
    if (!has_space) {
        out_of_space = true;
        return 0;
    }
    FILE* file = Open(pos);
    if (!file) return 0;
    LogPrint(BCLog::VALIDATION, "Pre-allocating up to position 0x%x in %s%05u.dat\n", new_size, m_prefix, pos.nFile);
    AllocateFileRange(file, pos.nPos, unsigned(inc_size));
    std::fclose(file);
    return inc_size;
}

bool FlatFileSequence::Flush(const FlatFilePos& pos, bool finalize)
{
    // Open at offset 0: no seek, even when nPos lies past the current end.
    FILE* file = Open(FlatFilePos(pos.nFile, 0));
    if (!file) return error("%s: failed to open file %d", "Flush", pos.nFile);
    if (finalize && !TruncateFile(file, pos.nPos)) {
        std::fclose(file);
        return error("%s: failed to truncate file %d", "Flush", pos.nFile);
    }
    // Runs after the truncation, so that the new length is committed as well.
    if (!FileCommit(file)) {
        std::fclose(file);
        return error("%s: failed to commit file %d", "Flush", pos.nFile);
    }
    DirectoryCommit(m_dir);
    std::fclose(file);
    return true;
}
