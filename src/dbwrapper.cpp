/*
 * Wraps a LevelDB database behind calls that take serialised keys and values as byte spans. Failed
 * statuses go through HandleError, which logs and throws, while lookups report a missing key as an
 * ordinary result. The constructor sets the options, opens the database and only then loads or
 * creates the key record, using the wrapper's own Read and Write. The open database holds raw
 * pointers to the cache, filter, logger and environment that the wrapper owns, so these must
 * outlive it.
 */
#include <dbwrapper.h>

#include <crypto/check.h>
#include <random.h>
#include <util/strencodings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include <leveldb/cache.h>
#include <leveldb/env.h>
#include <leveldb/filter_policy.h>
#if __has_include(<leveldb/helpers/memenv.h>) && defined(KORVANE_HAVE_LEVELDB_MEMENV)
#include <leveldb/helpers/memenv.h>
#endif

// Tries a 500-byte stack buffer first, then a 30000-byte heap buffer, and cuts text that is longer
// still. With the category off it returns before any formatting.
void CRudezuLevelDBLogger::Logv(const char* format, va_list ap)
{
    if (!GetLogger().WillLogCategory(BCLog::LEVELDB)) return;
    char stack_buffer[500];
    std::unique_ptr<char[]> heap_buffer;
    for (int iter = 0; iter < 2; ++iter) {
        char* base;
        int bufsize;
        if (iter == 0) {
            bufsize = sizeof(stack_buffer);
            base = stack_buffer;
        } else {
            bufsize = 30000;
            heap_buffer.reset(new char[bufsize]);
            base = heap_buffer.get();
        }
        char* p = base;
        char* limit = base + bufsize;

        // vsnprintf uses up the list it is given, so each pass formats from a copy and the second
        // can start again at the first argument.
        va_list backup_ap;
        va_copy(backup_ap, ap);
        const int written = vsnprintf(p, limit - p, format, backup_ap);
        va_end(backup_ap);
        if (written < 0) return;
        p += written;

        // vsnprintf returns the length the full text needs, without the terminator. In the stack
        // buffer 499 characters fit, while 500 put p at limit and cause the second pass.
        if (p >= limit) {
            if (iter == 0) continue; // try again with the larger buffer
            p = limit - 1;           // keep what fits
        }
        // The test for an empty text comes first, since p[-1] would then lie before the buffer.
        if (p == base || p[-1] != '\n') {
            *p++ = '\n';
        }
        KORVANE_CRYPTO_ASSERT(p <= limit && "p <= limit");
        // A text that fills the buffer loses the appended newline.
        *std::min(p, limit - 1) = '\0';
        LogPrintf("leveldb: %s", base);
        break;
    }
}

// The explicit length is needed because the name starts with a zero byte, at which a plain C
// string would end: 1 + 13 = 14 bytes.
const std::string CDBWrapper::OBFUSCATE_KEY_KEY("\000obfuscate_key", 14);

namespace dbwrapper_private {

// Not-found counts as an error here too, so callers that accept a missing key must test for it
// before calling.
void HandleError(const leveldb::Status& status)
{
    if (status.ok()) return;
    const std::string errmsg = "Fatal LevelDB error: " + status.ToString();
    LogPrintf("%s\n", errmsg);
    LogPrintf("You can use -debug=leveldb to get more complete diagnostic messages\n");
    throw dbwrapper_error(errmsg);
}

const std::vector<unsigned char>& GetObfuscateKey(const CDBWrapper& w) { return w.obfuscate_key; }

void ReportCorruptValue(const CDBWrapper& w, const std::string& what)
{
    const std::string errmsg = "Corrupted value in database " + w.Name() + ": " + what;
    LogPrintf("%s\n", errmsg);
    throw dbwrapper_error(errmsg);
}

} // namespace dbwrapper_private

CDBWrapper::CDBWrapper(const DBOptions& opts) : m_name(fs::path(opts.path).filename().string())
{
    // The budget is split between block cache and write buffer: 8 MiB gives a 4 MiB cache and a 2
    // MiB buffer. LevelDB can hold two write buffers at once, which accounts for the remaining
    // quarter.
    m_block_cache.reset(leveldb::NewLRUCache(opts.cache_bytes / 2));
    // Ten filter bits per key let about 99% of lookups for absent keys skip the disk read.
    m_filter_policy.reset(leveldb::NewBloomFilterPolicy(10));
    options.block_cache = m_block_cache.get();
    options.write_buffer_size = opts.cache_bytes / 4;
    options.filter_policy = m_filter_policy.get();
    options.compression = leveldb::kNoCompression;
    options.create_if_missing = true;
    options.paranoid_checks = true;
    m_info_log = std::make_unique<CRudezuLevelDBLogger>();
    options.info_log = m_info_log.get();
    LogPrint(BCLog::LEVELDB, "LevelDB using max_open_files=%d (default=%d)\n", options.max_open_files, leveldb::Options().max_open_files);
    readoptions.verify_checksums = true;
    iteroptions.verify_checksums = true;
    // Keeps long scans from pushing the blocks that point reads rely on out of the cache.
    iteroptions.fill_cache = false;
    syncoptions.sync = true;

    if (opts.test_env) options.env = opts.test_env;
    if (opts.memory_only) {
#if __has_include(<leveldb/helpers/memenv.h>) && defined(KORVANE_HAVE_LEVELDB_MEMENV)
        // The in-memory environment is layered over the base one, so a supplied test_env must stay
        // alive as long as this database.
        m_env.reset(leveldb::NewMemEnv(opts.test_env ? opts.test_env : leveldb::Env::Default()));
        options.env = m_env.get();
#else
        throw dbwrapper_error("In-memory databases are not available in this build");
#endif
    } else {
        if (opts.wipe_data) {
            LogPrintf("Wiping LevelDB in %s\n", opts.path.string());
            dbwrapper_private::HandleError(leveldb::DestroyDB(opts.path.string(), options));
        }
        std::error_code ec;
        // The error code is not examined; if the directory cannot be made, the open below fails
        // and throws.
        fs::create_directories(opts.path, ec);
        LogPrintf("Opening LevelDB in %s\n", opts.path.string());
    }
    leveldb::DB* db = nullptr;
    // A failed open throws here, before pdb takes the pointer.
    dbwrapper_private::HandleError(leveldb::DB::Open(options, opts.path.string(), &db));
    pdb.reset(db);
    LogPrintf("Opened LevelDB successfully\n");

    if (opts.force_compact) {
        LogPrintf("Starting database compaction of %s\n", opts.path.string());
        pdb->CompactRange(nullptr, nullptr);
        LogPrintf("Finished database compaction of %s\n", opts.path.string());
    }

    // Read the key with an all-zero key in place, so the stored key is taken as is.
    obfuscate_key = std::vector<unsigned char>(OBFUSCATE_KEY_NUM_BYTES, 0);
    std::vector<unsigned char> stored;
    const bool key_exists = Read(OBFUSCATE_KEY_KEY, stored);
    if (key_exists) {
        obfuscate_key = stored;
    } else if (opts.obfuscate && IsEmpty()) {
        // A new key is made only for a database without entries; values already stored under
        // another key would no longer read back correctly.
        std::vector<unsigned char> new_key(OBFUSCATE_KEY_NUM_BYTES);
        GetRandBytes(new_key.data(), int(new_key.size()));
        // Must come before the member is replaced: the record has to be written under the initial
        // key, which is also in place when the next open reads it.
        Write(OBFUSCATE_KEY_KEY, new_key);
        obfuscate_key = new_key;
        LogPrintf("Wrote new obfuscate key for %s: %s\n", opts.path.string(), ToHexString(obfuscate_key));
    }
    LogPrintf("Using obfuscation key for %s: %s\n", opts.path.string(), ToHexString(obfuscate_key));
}

// The database goes first because it still uses the other objects. Each pointer in options is then
// cleared before the object behind it is freed.
CDBWrapper::~CDBWrapper()
{
    pdb.reset();
    options.filter_policy = nullptr;
    m_filter_policy.reset();
    options.info_log = nullptr;
    m_info_log.reset();
    options.block_cache = nullptr;
    m_block_cache.reset();
    options.env = nullptr;
    m_env.reset();
}

// The result is LevelDB's estimate of the file space used by keys from first up to, but not
// including, last. Recent writes still held in memory may not be counted.
size_t CDBWrapper::EstimateSizeImpl(std::span<const std::byte> first, std::span<const std::byte> last) const
{
    leveldb::Range range(leveldb::Slice(reinterpret_cast<const char*>(first.data()), first.size()),
                         leveldb::Slice(reinterpret_cast<const char*>(last.data()), last.size()));
    uint64_t size = 0;
    pdb->GetApproximateSizes(&range, 1, &size);
    return size;
}

// Walks the whole database and deletes in batches, returning the number of keys erased. It is not
// atomic: if a later write throws, the batches already written stay applied.
size_t CDBWrapper::EraseAllExceptImpl(std::span<const std::byte> keep, size_t batch_bytes)
{
    CDataStream ssObfuscateKey(SER_STORAGE, DISK_CLIENT_VERSION);
    // Keys are stored in serialised form, so the key record has to be compared in that form and
    // not as the bare string.
    ssObfuscateKey << OBFUSCATE_KEY_KEY;
    const leveldb::Slice keep_slice(reinterpret_cast<const char*>(keep.data()), keep.size());
    const leveldb::Slice obfuscate_slice(reinterpret_cast<const char*>(ssObfuscateKey.data()), ssObfuscateKey.size());
    // The iterator reads a snapshot, so erasing behind it is safe.
    std::unique_ptr<leveldb::Iterator> it(pdb->NewIterator(iteroptions));
    leveldb::WriteBatch batch;
    size_t pending = 0;
    size_t erased = 0;
    for (it->SeekToFirst(); it->Valid(); it->Next()) {
        const leveldb::Slice key = it->key();
        if (key == keep_slice || key == obfuscate_slice) continue;
        batch.Delete(key);
        // A running size estimate that bounds the batch's memory. With 33-byte keys and
        // batch_bytes of 100, each delete counts 36, so the third reaches 108 and triggers a
        // write.
        pending += key.size() + 3;
        ++erased;
        if (pending >= batch_bytes) {
            dbwrapper_private::HandleError(pdb->Write(writeoptions, &batch));
            batch.Clear();
            pending = 0;
        }
    }
    // Valid() also turns false on a read error, so only the status tells a finished scan from a
    // broken one.
    dbwrapper_private::HandleError(it->status());
    // Writes the remainder with syncoptions, even when the batch is empty.
    dbwrapper_private::HandleError(pdb->Write(syncoptions, &batch));
    return erased;
}

size_t CDBWrapper::DynamicMemoryUsage() const
{
    std::string memory;
    // Stays empty both when the property is missing and when its text is not a decimal number;
    // either way the answer is 0.
    std::optional<uint64_t> parsed;
    if (pdb->GetProperty("leveldb.approximate-memory-usage", &memory)) parsed = StrictDecimal<uint64_t>(memory);
    if (!parsed) {
        LogPrint(BCLog::LEVELDB, "Failed to get approximate-memory-usage property\n");
        return 0;
    }
    return *parsed;
}

bool CDBWrapper::WriteBatch(CDBWriteBatch& batch, bool fSync)
{
    // Memory use is queried only if it will be logged, sparing normal writes two property lookups.
    const bool log_memory = GetLogger().WillLogCategory(BCLog::LEVELDB);
    double mem_before = 0;
    if (log_memory) mem_before = DynamicMemoryUsage() / 1024.0 / 1024;
    // A failed write throws, so callers never see a false result. The batch is not cleared here.
    dbwrapper_private::HandleError(pdb->Write(fSync ? syncoptions : writeoptions, &batch.batch));
    if (log_memory) {
        const double mem_after = DynamicMemoryUsage() / 1024.0 / 1024;
        LogPrint(BCLog::LEVELDB, "WriteBatch memory usage: db=%s, before=%.1fMiB, after=%.1fMiB\n", m_name, mem_before, mem_after);
    }
    return true;
}

std::optional<std::string> CDBWrapper::ReadImpl(std::span<const std::byte> key) const
{
    leveldb::Slice slKey(reinterpret_cast<const char*>(key.data()), key.size());
    std::string strValue;
    leveldb::Status status = pdb->Get(readoptions, slKey, &strValue);
    if (!status.ok()) {
        // A missing key gives nullopt, which stays distinct from a stored empty value. Other
        // failures throw below.
        if (status.IsNotFound()) return std::nullopt;
        LogPrintf("LevelDB read failure: %s\n", status.ToString());
        dbwrapper_private::HandleError(status);
    }
    return strValue;
}

// LevelDB has no separate existence query, so this fetches the value and discards it; the cost is
// that of a read.
bool CDBWrapper::ExistsImpl(std::span<const std::byte> key) const
{
    leveldb::Slice slKey(reinterpret_cast<const char*>(key.data()), key.size());
    std::string strValue;
    leveldb::Status status = pdb->Get(readoptions, slKey, &strValue);
    if (!status.ok()) {
        if (status.IsNotFound()) return false;
        LogPrintf("LevelDB read failure: %s\n", status.ToString());
        dbwrapper_private::HandleError(status);
    }
    return true;
}

void CDBWrapper::CompactRangeImpl(std::span<const std::byte> first, std::span<const std::byte> last) const
{
    leveldb::Slice slKey1(reinterpret_cast<const char*>(first.data()), first.size());
    leveldb::Slice slKey2(reinterpret_cast<const char*>(last.data()), last.size());
    pdb->CompactRange(&slKey1, &slKey2);
}

// The key record counts as an entry, so the constructor has to ask before writing it.
bool CDBWrapper::IsEmpty()
{
    std::unique_ptr<leveldb::Iterator> it(pdb->NewIterator(iteroptions));
    it->SeekToFirst();
    return !it->Valid();
}

// Lands on the first key at or after the given one, or leaves the iterator invalid if there is
// none.
void CDBIterator::SeekImpl(std::span<const std::byte> key)
{
    leveldb::Slice slKey(reinterpret_cast<const char*>(key.data()), key.size());
    piter->Seek(slKey);
}

// The span points into memory held by the iterator, so it must be used or copied before the
// iterator moves. The iterator must be valid.
std::span<const std::byte> CDBIterator::GetKeyImpl() const
{
    const leveldb::Slice k = piter->key();
    return {reinterpret_cast<const std::byte*>(k.data()), k.size()};
}

// Returns the stored bytes as they are, without applying the database key, and with the same short
// lifetime as the key span.
std::span<const std::byte> CDBIterator::GetValueImpl() const
{
    const leveldb::Slice v = piter->value();
    return {reinterpret_cast<const std::byte*>(v.data()), v.size()};
}
