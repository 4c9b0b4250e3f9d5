// The wallet store interface: a store (`WalletDatabase`, one wallet file or
// an in-memory store) hands out batches (`DatabaseBatch`, one access to it)
// through which opaque key and value bytes are read, written, erased, tested,
// walked with a cursor and grouped into transactions. The SQLite store
// (wallet/sqlite.h), the Berkeley DB store (wallet/bdb.h) and the dummy store
// below implement it; `WalletBatch` (wallet/walletdb.h) is its only user.
//
// Also here: the options, status and format with which a store is opened,
// where a backend's data file lies for a wallet path, how a file is
// recognised as a Berkeley DB or an SQLite wallet file, and which entries of
// the wallet directory count as wallets.
//
// A batch belongs to the thread that made it; a transaction belongs to the
// batch that began it (batches of other threads wait for it to end, batches
// of the owner's thread join it). Record operations never throw.
#ifndef KORVANE_WALLET_DB_H
#define KORVANE_WALLET_DB_H

#include <fs.h>
#include <serialize.h>
#include <streams.h>
#include <support/allocators/secure.h>
#include <util/alloc_failure.h>
#include <util/translation.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace wallet {

/** Every key and value stream of a wallet store: disk context, client version. */
inline CDataStream MakeWalletStream() { return CDataStream(SER_STORAGE, DISK_CLIENT_VERSION); }

/** One access to a store. Keys and values are the unread bytes of the
 *  streams; read bytes are appended to the caller's stream. */
class DatabaseBatch
{
private:
    virtual bool ReadKey(CDataStream&& key, CDataStream& value) = 0;
    virtual bool WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite = true) = 0;
    virtual bool EraseKey(CDataStream&& key) = 0;
    virtual bool HasKey(CDataStream&& key) = 0;

public:
    explicit DatabaseBatch() = default;
    virtual ~DatabaseBatch() = default;
    DatabaseBatch(const DatabaseBatch&) = delete;
    DatabaseBatch& operator=(const DatabaseBatch&) = delete;

    /** Push this batch's changes towards the file (may do nothing). */
    virtual void Flush() = 0;
    /** End the batch: roll back this batch's open transaction, release the
     *  backend's handles, flush when made with flush-on-close. */
    virtual void Close() = 0;

    /** Typed read: false when the key is missing or the value does not
     *  deserialize (extra bytes after the value are ignored). */
    template <typename K, typename T>
    bool Read(const K& key, T& value)
    {
        CDataStream ssKey = MakeWalletStream();
        ssKey.reserve(1000);
        ssKey << key;
        CDataStream ssValue = MakeWalletStream();
        if (!ReadKey(std::move(ssKey), ssValue)) return false;
        try {
            ssValue >> value;
            return true;
        } catch (const std::bad_alloc&) {
            // Inside a load or a top-up that work fails as out of memory.
            if (util::AllocationFailureRecoverable()) throw;
            return false;
        } catch (const std::exception&) {
            return false;
        }
    }

    template <typename K, typename T>
    bool Write(const K& key, const T& value, bool overwrite = true)
    {
        CDataStream ssKey = MakeWalletStream();
        ssKey.reserve(1000);
        ssKey << key;
        CDataStream ssValue = MakeWalletStream();
        ssValue.reserve(10000);
        ssValue << value;
        return WriteKey(std::move(ssKey), std::move(ssValue), overwrite);
    }

    template <typename K>
    bool Erase(const K& key)
    {
        CDataStream ssKey = MakeWalletStream();
        ssKey.reserve(1000);
        ssKey << key;
        return EraseKey(std::move(ssKey));
    }

    template <typename K>
    bool Exists(const K& key)
    {
        CDataStream ssKey = MakeWalletStream();
        ssKey.reserve(1000);
        ssKey << key;
        return HasKey(std::move(ssKey));
    }

    /** The raw forms, for record copies that already hold serialized bytes
     *  (salvage, dump, tests). */
    bool ReadRaw(CDataStream&& key, CDataStream& value) { return ReadKey(std::move(key), value); }
    bool WriteRaw(CDataStream&& key, CDataStream&& value, bool overwrite = true) { return WriteKey(std::move(key), std::move(value), overwrite); }
    bool EraseRaw(CDataStream&& key) { return EraseKey(std::move(key)); }
    bool HasRaw(CDataStream&& key) { return HasKey(std::move(key)); }

    /** Begin one pass over all records; true when it could start. */
    virtual bool StartCursor() = 0;
    /** The next record of the pass. At the end `complete` is set: test it
     *  first (the SQLite store then answers true, Berkeley DB false);
     *  otherwise false is a read error. */
    virtual bool ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete) = 0;
    virtual void CloseCursor() = 0;
    virtual bool TxnBegin() = 0;
    virtual bool TxnCommit() = 0;
    virtual bool TxnAbort() = 0;
};

/** One store. The counters are for the periodic flush of idle stores. */
class WalletDatabase
{
public:
    WalletDatabase() = default;
    virtual ~WalletDatabase() = default;
    WalletDatabase(const WalletDatabase&) = delete;
    WalletDatabase& operator=(const WalletDatabase&) = delete;

    /** Open the store's files if not open yet; throws std::runtime_error. */
    virtual void Open() = 0;
    virtual void AddRef() = 0;
    virtual void RemoveRef() = 0;
    /** Rewrite the whole store compactly, leaving out records whose key
     *  begins with skip (where the backend supports it). */
    [[nodiscard]] virtual bool Rewrite(const char* skip = nullptr) = 0;
    /** Copy the store to the file dest (UTF-8 path text). */
    [[nodiscard]] virtual bool Backup(const std::string& dest) const = 0;
    virtual void Flush() = 0;
    virtual void Close() = 0;
    /** A flush that never waits for users; true when it flushed. */
    virtual bool PeriodicFlush() = 0;
    virtual void IncrementUpdateCounter() { ++m_update_counter; }
    virtual void ReloadDbEnv() = 0;
    virtual std::string Filename() = 0;
    virtual std::string Format() = 0;
    virtual std::unique_ptr<DatabaseBatch> MakeBatch(bool flush_on_close = true) = 0;

    std::atomic<int> m_refcount{0};
    std::atomic<unsigned int> m_update_counter{0};
    unsigned int m_last_seen{0};
    unsigned int m_last_flushed{0};
    int64_t m_last_wallet_update{0};
};

/** A batch that keeps nothing and reports success for every request. */
class DummyBatch : public DatabaseBatch
{
private:
    bool ReadKey(CDataStream&&, CDataStream&) override { return true; }
    bool WriteKey(CDataStream&&, CDataStream&&, bool) override { return true; }
    bool EraseKey(CDataStream&&) override { return true; }
    bool HasKey(CDataStream&&) override { return true; }

public:
    void Flush() override {}
    void Close() override {}
    bool StartCursor() override { return true; }
    bool ReadAtCursor(CDataStream&, CDataStream&, bool& complete) override
    {
        complete = true;
        return true;
    }
    void CloseCursor() override {}
    bool TxnBegin() override { return true; }
    bool TxnCommit() override { return true; }
    bool TxnAbort() override { return true; }
};

/** A store without a file: writes vanish; for a throw-away wallet object. */
class DummyDatabase : public WalletDatabase
{
public:
    void Open() override {}
    void AddRef() override {}
    void RemoveRef() override {}
    bool Rewrite(const char* = nullptr) override { return true; }
    bool Backup(const std::string&) const override { return true; }
    void Close() override {}
    void Flush() override {}
    bool PeriodicFlush() override { return true; }
    void ReloadDbEnv() override {}
    std::string Filename() override { return "dummy"; }
    std::string Format() override { return "dummy"; }
    std::unique_ptr<DatabaseBatch> MakeBatch(bool = true) override { return std::make_unique<DummyBatch>(); }
};

enum class DatabaseFormat {
    BERKELEY = 0,
    SQLITE = 1,
};

struct DatabaseOptions {
    bool must_exist{false};
    bool must_create{false};
    std::optional<DatabaseFormat> required_format;
    uint64_t new_wallet_flags{0};
    SecureString new_wallet_passphrase;
    bool verify{true};
};

enum class DatabaseStatus {
    SUCCESS = 0,
    FAILED_BAD_PATH = 1,
    FAILED_BAD_FORMAT = 2,
    FAILED_ALREADY_LOADED = 3,
    FAILED_ALREADY_EXISTS = 4,
    FAILED_NOT_FOUND = 5,
    FAILED_CREATE = 6,
    FAILED_LOAD = 7,
    FAILED_VERIFY = 8,
    FAILED_ENCRYPT = 9,
    FAILED_INVALID_BACKUP_FILE = 10,
};

/** A store maker's last step: db verified when the options ask for it
 *  (null, FAILED_VERIFY and Verify's own error text when it fails), else
 *  db with SUCCESS. */
template <typename Store>
std::unique_ptr<Store> VerifiedStore(std::unique_ptr<Store> db, const DatabaseOptions& options, DatabaseStatus& status,
                                     bilingual_str& error)
{
    // Verify gathers its rows into an error that starts empty.
    bilingual_str verify_error;
    if (options.verify && !db->Verify(verify_error)) {
        error = verify_error;
        status = DatabaseStatus::FAILED_VERIFY;
        return nullptr;
    }
    status = DatabaseStatus::SUCCESS;
    return db;
}

/** Wallet paths (relative to wallet_dir, the empty path for wallet_dir
 *  itself) in the order of the directory walk. Problems with single
 *  entries are logged and the entry skipped; never throws. */
std::vector<fs::path> ListDatabases(const fs::path& wallet_dir);

/** The path itself when it names an existing regular file (links
 *  followed), else path / "wallet.dat". */
fs::path BDBDataFile(const fs::path& path);
/** Always path / "wallet.dat". */
fs::path SQLiteDataFile(const fs::path& path);

/** At least 4096 bytes and the B-tree magic at offset 12 (either byte
 *  order). False for a missing, small or unreadable file; a failed status
 *  query of the path throws fs::filesystem_error. */
bool IsBDBFile(const fs::path& path);
/** At least 512 bytes, the SQLite header text with its zero byte, and the
 *  selected chain's message start as application id at offset 68. */
bool IsSQLiteFile(const fs::path& path);

} // namespace wallet

#endif // KORVANE_WALLET_DB_H
