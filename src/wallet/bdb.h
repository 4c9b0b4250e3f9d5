// The Berkeley DB wallet store. Every data file of one directory is opened
// in one shared environment (`BerkeleyEnvironment`: the directory's lock
// file, transaction log, lock tables and page cache); a process-wide
// registry hands out at most one environment per directory. A data file
// (`BerkeleyDatabase`) holds the sub-database "main" of opaque key and value
// bytes and counts its users (batches), so that it is flushed, rewritten,
// backed up or reloaded only while nobody uses it.
//
// Locking: `g_bdb_mutex` (recursive) guards the registry, every
// environment's tables, the opening, closing and flushing of environments
// and handles, and the user counts. The last reference to an environment
// is released under it, so the registry never holds a dying environment.
// A batch's transaction is its own (wallet/txn_gate.h).
//
// Files are created owner-only (data files, logs, the error file, copies
// made by a rewrite or backup); a rewrite and a backup each replace their
// target by rename once the new file is durable.
#ifndef KORVANE_WALLET_BDB_H
#define KORVANE_WALLET_BDB_H

#include <fs.h>
#include <wallet/db.h>
#include <wallet/txn_gate.h>

#include <db_cxx.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

struct bilingual_str;

namespace wallet {

class BerkeleyDatabase;

/** The process-wide lock of every Berkeley DB environment. */
extern std::recursive_mutex g_bdb_mutex;

/** A data file's unique identifier in the library. */
struct DatabaseFileId {
    uint8_t value[DB_FILE_ID_LEN];
    bool operator==(const DatabaseFileId& other) const;
};

class BerkeleyEnvironment
{
private:
    bool m_open{false};
    bool m_mock{false};
    std::string m_directory;

    void Reset();

public:
    std::unique_ptr<DbEnv> m_dbenv;
    std::map<std::string, std::reference_wrapper<BerkeleyDatabase>> m_databases;
    std::unordered_map<std::string, DatabaseFileId> m_file_ids;
    std::condition_variable_any m_in_use;

    /** A closed environment for directory; nothing touches the disk. */
    explicit BerkeleyEnvironment(const fs::path& directory);
    /** An open environment in memory, without directory or files; throws
     *  std::runtime_error on failure. */
    BerkeleyEnvironment();
    static std::shared_ptr<BerkeleyEnvironment> MakeMock() { return std::make_shared<BerkeleyEnvironment>(); }
    ~BerkeleyEnvironment();
    BerkeleyEnvironment(const BerkeleyEnvironment&) = delete;
    BerkeleyEnvironment& operator=(const BerkeleyEnvironment&) = delete;

    bool IsMock() const { return m_mock; }
    bool IsInitialized() const { return m_open; }
    fs::path Directory() const { return PathFromUtf8String(m_directory); }

    /** Takes the directory lock and opens the library environment; true at
     *  once when open. On failure error is set and the result false. */
    bool Open(bilingual_str& error);
    /** Closes every handle and the environment, removes its region files
     *  and releases the directory lock. Callers hold g_bdb_mutex. */
    void Close();
    /** Closes, checkpoints and detaches each idle data file; with shutdown
     *  and nothing in use, also removes old logs and closes. */
    void Flush(bool shutdown);
    /** Waits until no data file is in use, then closes and reopens. Must be
     *  called without g_bdb_mutex held. */
    void Reload();
    void CloseDatabase(const std::string& file);
    /** Checkpoint, then make the data file independent of the logs. */
    void CheckpointAndDetach(const std::string& file);

    /** A transaction of the environment (DB_TXN_WRITE_NOSYNC); null on failure. */
    DbTxn* TxnBegin(int flags = DB_TXN_WRITE_NOSYNC);
};

/** The environment of directory, made when there is none. The caller
 *  releases the result under g_bdb_mutex. */
std::shared_ptr<BerkeleyEnvironment> GetBerkeleyEnvironment(const fs::path& env_directory);

class BerkeleyBatch;

class BerkeleyDatabase : public WalletDatabase
{
public:
    BerkeleyDatabase() = delete;
    /** Registers itself in env under file_name; callers hold g_bdb_mutex. */
    BerkeleyDatabase(std::shared_ptr<BerkeleyEnvironment> env, std::string file_name);
    ~BerkeleyDatabase() override;

    void Open() override;
    /** Copies the records (leaving out keys that begin with skip) into a new
     *  file that replaces the data file atomically. Any library error fails
     *  it; the data file is then untouched and the new file removed. */
    bool Rewrite(const char* skip = nullptr) override;
    void AddRef() override;
    void RemoveRef() override;
    /** Copies the data file to dest (a file, or a directory to hold it)
     *  through a new owner-only file renamed into place. */
    bool Backup(const std::string& dest) const override;
    void Flush() override;
    void Close() override;
    bool PeriodicFlush() override;
    void IncrementUpdateCounter() override { ++m_update_counter; }
    void ReloadDbEnv() override;
    /** Verification of an existing data file (none: passes). */
    bool Verify(bilingual_str& error);
    std::string Filename() override;
    std::string Format() override { return "bdb"; }
    std::unique_ptr<DatabaseBatch> MakeBatch(bool flush_on_close = true) override;

    std::shared_ptr<BerkeleyEnvironment> m_env;
    std::unique_ptr<Db> m_db;
    std::string m_file_name;
    /** Owner of the transaction open on this data file. */
    mutable TxnGate m_gate;

private:
    /** Takes g_bdb_mutex once no batch uses this data file. */
    std::unique_lock<std::recursive_mutex> WaitUntilIdle() const;
};

/** One access to a Berkeley DB data file; a user of it for its whole life. */
class BerkeleyBatch : public DatabaseBatch
{
private:
    bool ReadKey(CDataStream&& key, CDataStream& value) override;
    bool WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite = true) override;
    bool EraseKey(CDataStream&& key) override;
    bool HasKey(CDataStream&& key) override;

    /** The transaction this batch's operations run in: its own, or the one
     *  of another batch of this thread. Called with the gate held. */
    DbTxn* CurrentTxn() const;

protected:
    Db* m_db_handle{nullptr};
    std::string m_file_name;
    DbTxn* m_active_txn{nullptr};
    Dbc* m_cursor{nullptr};
    bool m_read_only{false};
    bool m_flush_on_close{false};
    BerkeleyEnvironment* m_env{nullptr};
    BerkeleyDatabase& m_database;

public:
    /** Opens the database (may throw what its Open throws) and writes the
     *  "version" record when it is missing, also for a read-only batch. */
    explicit BerkeleyBatch(BerkeleyDatabase& database, bool read_only = false, bool flush_on_close = true);
    ~BerkeleyBatch() override;

    BerkeleyBatch(const BerkeleyBatch&) = delete;
    BerkeleyBatch& operator=(const BerkeleyBatch&) = delete;

    void Flush() override;
    void Close() override;

    bool StartCursor() override;
    bool ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete) override;
    void CloseCursor() override;
    bool TxnBegin() override;
    bool TxnCommit() override;
    bool TxnAbort() override;
};

/** The library version text. */
std::string BerkeleyDatabaseVersion();

/** The start-up check of the library version: the run-time library is at
 *  least 4.8 and has the major and minor numbers of the compiled header.
 *  Otherwise a "version conflict" line is logged and the result is false. */
bool BerkeleyDatabaseSanityCheck();
/** The rule itself, over the header's and the library's numbers, with the
 *  conflict line logged when it fails. */
bool CheckBerkeleyVersions(int header_major, int header_minor, int library_major, int library_minor);

/** Removes, in the wallet directories below wallet_dir (links are not
 *  followed), the copy a rewrite that did not complete left beside its
 *  data file: wallet.dat.rewrite next to a Berkeley DB wallet.dat, only
 *  while no process has that directory's environment open (the one that
 *  rewrites holds it). The next rewrite would remove it as well. At the top
 *  of wallet_dir, where every data file is a wallet of its own, nothing is
 *  removed. Logs each; returns how many went. */
int RemoveUnfinishedRewrites(const fs::path& wallet_dir);

/** Opens the Berkeley DB wallet at path; null with status and error on
 *  failure (FAILED_ALREADY_LOADED, FAILED_VERIFY, FAILED_LOAD). */
std::unique_ptr<BerkeleyDatabase> MakeBerkeleyDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error);

} // namespace wallet

#endif // KORVANE_WALLET_BDB_H
