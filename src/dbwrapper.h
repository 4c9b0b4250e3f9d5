// Typed access to a LevelDB database: keys and values are serialized with
// SER_STORAGE / DISK_CLIENT_VERSION; values (never keys) are combined by
// exclusive-or with the database's 8-byte obfuscation key.
//
// Read returns false for an absent key only. A stored value that does not
// decode is corruption: it is logged and reported as dbwrapper_error, like
// every other storage failure, never taken for an absent key. Owners whose
// records have a path of their own for damage (the block indexes) read with
// ReadIfDecodable and GetValueIfDecodable, which answer false for it.
// Nothing here takes a lock; the owner orders writes to one database.
#ifndef KORVANE_DBWRAPPER_H
#define KORVANE_DBWRAPPER_H

#include <fs.h>
#include <logging.h>
#include <serialize.h>
#include <streams.h>

#include <leveldb/db.h>
#include <leveldb/env.h>
#include <leveldb/write_batch.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

static constexpr size_t DBWRAPPER_PREALLOC_KEY_SIZE = 64;
static constexpr size_t DBWRAPPER_PREALLOC_VALUE_SIZE = 1024;

/** Fatal database failures. */
class dbwrapper_error : public std::runtime_error
{
public:
    explicit dbwrapper_error(const std::string& msg) : std::runtime_error(msg) {}
};

class CDBWrapper;

/** Routes LevelDB's own diagnostics into the node log (category leveldb). */
class CRudezuLevelDBLogger : public leveldb::Logger
{
public:
    void Logv(const char* format, va_list ap) override;
};

namespace dbwrapper_private {
/** Returns on an ok status; otherwise logs and throws dbwrapper_error. */
void HandleError(const leveldb::Status& status);
/** The wrapper's obfuscation key: 8 bytes, or 8 zero bytes for a database without one. */
const std::vector<unsigned char>& GetObfuscateKey(const CDBWrapper& w);
/** Logs an undecodable value and throws dbwrapper_error. */
[[noreturn]] void ReportCorruptValue(const CDBWrapper& w, const std::string& what);
} // namespace dbwrapper_private

/** Pending puts and deletes for one database, with an estimate of the size
 *  they take in LevelDB's batch encoding. One thread at a time. */
class CDBWriteBatch
{
    friend class CDBWrapper;
    const CDBWrapper& parent;
    leveldb::WriteBatch batch;
    CDataStream ssKey{SER_STORAGE, DISK_CLIENT_VERSION};
    CDataStream ssValue{SER_STORAGE, DISK_CLIENT_VERSION};
    uint64_t size_estimate{0};

public:
    explicit CDBWriteBatch(const CDBWrapper& _parent) : parent(_parent) {}

    void Clear()
    {
        batch.Clear();
        size_estimate = 0;
    }

    template <typename K, typename V> void Write(const K& key, const V& value)
    {
        ssKey.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        ssKey << key;
        leveldb::Slice slKey(reinterpret_cast<const char*>(ssKey.data()), ssKey.size());

        ssValue.reserve(DBWRAPPER_PREALLOC_VALUE_SIZE);
        ssValue << value;
        ssValue.Xor(dbwrapper_private::GetObfuscateKey(parent));
        leveldb::Slice slValue(reinterpret_cast<const char*>(ssValue.data()), ssValue.size());

        batch.Put(slKey, slValue);
        // LevelDB's batch form: tag, two varint lengths, the bytes.
        size_estimate += 3 + (slKey.size() > 127) + slKey.size() + (slValue.size() > 127) + slValue.size();
        ssKey.clear();
        ssValue.clear();
    }

    template <typename K> void Erase(const K& key)
    {
        ssKey.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        ssKey << key;
        leveldb::Slice slKey(reinterpret_cast<const char*>(ssKey.data()), ssKey.size());
        batch.Delete(slKey);
        size_estimate += 2 + (slKey.size() > 127) + slKey.size();
        ssKey.clear();
    }

    uint64_t SizeEstimate() const { return size_estimate; }
};

/** Options of a database. */
struct DBOptions {
    fs::path path;
    size_t cache_bytes{8 << 20};
    /** Keep the database in memory (tests). */
    bool memory_only{false};
    /** Delete any existing database first. */
    bool wipe_data{false};
    /** Give a new, empty database an obfuscation key. */
    bool obfuscate{false};
    /** Compact the whole key range after opening (-forcecompactdb). */
    bool force_compact{false};
    /** Tests only: the environment to run on instead of the default one
     *  (for example a wrapper that fails a chosen write); not owned. */
    leveldb::Env* test_env{nullptr};
};

/** A cursor over a database's keys in byte order; values are de-obfuscated. */
class CDBIterator
{
    const CDBWrapper& parent;
    std::unique_ptr<leveldb::Iterator> piter;

    void SeekImpl(std::span<const std::byte> key);
    std::span<const std::byte> GetKeyImpl() const;
    std::span<const std::byte> GetValueImpl() const;

public:
    /** Size of the stored (serialized, masked) current value. */
    unsigned int GetValueSize() const { return unsigned(GetValueImpl().size()); }
    CDBIterator(const CDBWrapper& _parent, leveldb::Iterator* _piter) : parent(_parent), piter(_piter) {}

    bool Valid() const { return piter->Valid(); }
    void SeekToFirst() { piter->SeekToFirst(); }
    void Next() { piter->Next(); }

    template <typename K> void Seek(const K& key)
    {
        CDataStream ssKey(SER_STORAGE, DISK_CLIENT_VERSION);
        ssKey.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        ssKey << key;
        SeekImpl(ssKey.unread());
    }
    /** False when the current key does not decode as K. */
    template <typename K> bool GetKey(K& key) const
    {
        try {
            CDataStream ssKey(GetKeyImpl(), SER_STORAGE, DISK_CLIENT_VERSION);
            ssKey >> key;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    /** Reads the current value; an undecodable value is corruption (dbwrapper_error). */
    template <typename V> bool GetValue(V& value) const { return DecodeValue(value, true); }
    /** As GetValue, but false (nothing logged) when the value does not decode. */
    template <typename V> bool GetValueIfDecodable(V& value) const { return DecodeValue(value, false); }

private:
    template <typename V> bool DecodeValue(V& value, bool report_corrupt) const
    {
        try {
            CDataStream ssValue(GetValueImpl(), SER_STORAGE, DISK_CLIENT_VERSION);
            ssValue.Xor(dbwrapper_private::GetObfuscateKey(parent));
            ssValue >> value;
        } catch (const std::exception& e) {
            if (report_corrupt) dbwrapper_private::ReportCorruptValue(parent, e.what());
            return false;
        }
        return true;
    }
};

class CDBWrapper
{
    friend const std::vector<unsigned char>& dbwrapper_private::GetObfuscateKey(const CDBWrapper& w);

    std::unique_ptr<leveldb::Env> m_env;
    std::unique_ptr<const leveldb::FilterPolicy> m_filter_policy;
    std::unique_ptr<leveldb::Cache> m_block_cache;
    std::unique_ptr<leveldb::Logger> m_info_log;
    leveldb::Options options;
    leveldb::ReadOptions readoptions;
    leveldb::ReadOptions iteroptions;
    leveldb::WriteOptions writeoptions;
    leveldb::WriteOptions syncoptions;
    std::unique_ptr<leveldb::DB> pdb;
    std::string m_name;
    std::vector<unsigned char> obfuscate_key;

    /** The key under which the obfuscation key is stored: 0x00 "obfuscate_key". */
    static const std::string OBFUSCATE_KEY_KEY;
    static constexpr unsigned int OBFUSCATE_KEY_NUM_BYTES = 8;

    std::optional<std::string> ReadImpl(std::span<const std::byte> key) const;
    bool ExistsImpl(std::span<const std::byte> key) const;
    void CompactRangeImpl(std::span<const std::byte> first, std::span<const std::byte> last) const;
    size_t EstimateSizeImpl(std::span<const std::byte> first, std::span<const std::byte> last) const;
    size_t EraseAllExceptImpl(std::span<const std::byte> keep, size_t batch_bytes);

    /** False when the key is absent; an undecodable value throws
     *  dbwrapper_error when report_corrupt is set, else answers false. */
    template <typename K, typename V> bool ReadValue(const K& key, V& value, bool report_corrupt) const
    {
        CDataStream ssKey(SER_STORAGE, DISK_CLIENT_VERSION);
        ssKey.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        ssKey << key;
        std::optional<std::string> raw = ReadImpl(ssKey.unread());
        if (!raw) return false;
        try {
            CDataStream ssValue(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw->data()), raw->size()), SER_STORAGE, DISK_CLIENT_VERSION);
            ssValue.Xor(obfuscate_key);
            ssValue >> value;
        } catch (const std::exception& e) {
            if (report_corrupt) dbwrapper_private::ReportCorruptValue(*this, e.what());
            return false;
        }
        return true;
    }

public:
    explicit CDBWrapper(const DBOptions& opts);
    ~CDBWrapper();
    CDBWrapper(const CDBWrapper&) = delete;
    CDBWrapper& operator=(const CDBWrapper&) = delete;

    /** False when the key is absent; throws dbwrapper_error on storage failure
     *  or when the stored value does not decode. Bytes after the object are ignored. */
    template <typename K, typename V> bool Read(const K& key, V& value) const { return ReadValue(key, value, true); }

    /** As Read, but false also when the stored value does not decode
     *  (nothing logged); other storage failures still throw dbwrapper_error. */
    template <typename K, typename V> bool ReadIfDecodable(const K& key, V& value) const { return ReadValue(key, value, false); }

    template <typename K, typename V> bool Write(const K& key, const V& value, bool fSync = false)
    {
        CDBWriteBatch batch(*this);
        batch.Write(key, value);
        return WriteBatch(batch, fSync);
    }

    template <typename K> bool Exists(const K& key) const
    {
        CDataStream ssKey(SER_STORAGE, DISK_CLIENT_VERSION);
        ssKey.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        ssKey << key;
        return ExistsImpl(ssKey.unread());
    }

    template <typename K> bool Erase(const K& key, bool fSync = false)
    {
        CDBWriteBatch batch(*this);
        batch.Erase(key);
        return WriteBatch(batch, fSync);
    }

    /** Applies the batch; failures throw dbwrapper_error. */
    bool WriteBatch(CDBWriteBatch& batch, bool fSync = false);

    template <typename K> void CompactRange(const K& key_begin, const K& key_end) const
    {
        CDataStream ssKey1(SER_STORAGE, DISK_CLIENT_VERSION), ssKey2(SER_STORAGE, DISK_CLIENT_VERSION);
        ssKey1.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        ssKey2.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        ssKey1 << key_begin;
        ssKey2 << key_end;
        CompactRangeImpl(ssKey1.unread(), ssKey2.unread());
    }

    /** LevelDB's approximate stored size of the keys in [key_begin, key_end). */
    template <typename K> size_t EstimateSize(const K& key_begin, const K& key_end) const
    {
        CDataStream ssKey1(SER_STORAGE, DISK_CLIENT_VERSION), ssKey2(SER_STORAGE, DISK_CLIENT_VERSION);
        ssKey1.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        ssKey2.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        ssKey1 << key_begin;
        ssKey2 << key_end;
        return EstimateSizeImpl(ssKey1.unread(), ssKey2.unread());
    }

    /** Erases every record except keep_key's and the obfuscation key, in
     *  batches of about batch_bytes, the last one synced; the files stay. A
     *  crash part-way leaves some records erased and the rest in place, and
     *  keep_key's record untouched throughout. Returns the number erased;
     *  storage failures throw dbwrapper_error. */
    template <typename K> size_t EraseAllExcept(const K& keep_key, size_t batch_bytes = size_t{4} << 20)
    {
        CDataStream ssKey(SER_STORAGE, DISK_CLIENT_VERSION);
        ssKey.reserve(DBWRAPPER_PREALLOC_KEY_SIZE);
        ssKey << keep_key;
        return EraseAllExceptImpl(ssKey.unread(), batch_bytes);
    }

    /** LevelDB's "leveldb.approximate-memory-usage"; 0 when it is missing or
     *  not a plain decimal number. */
    size_t DynamicMemoryUsage() const;

    /** True when the database holds no key. */
    bool IsEmpty();
    /** A new cursor; it must not outlive the wrapper. */
    CDBIterator* NewIterator() const { return new CDBIterator(*this, pdb->NewIterator(iteroptions)); }
    const std::string& Name() const { return m_name; }
};

#endif // KORVANE_DBWRAPPER_H
