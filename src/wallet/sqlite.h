// The SQLite wallet store: one SQLite file ("wallet.dat" in the wallet
// directory) with the single table "main" (key BLOB primary key, value
// BLOB), the chain's message start as application id and user version 0.
// The store owns one connection, held in exclusive locking mode so that no
// second process or store uses the file while it is open; batches run
// prepared statements on it. The connection's one transaction belongs to
// the batch that began it (wallet/txn_gate.h).
//
// Deleted content is overwritten with zeros and the rollback journal is
// truncated after each commit, so erased records (keys among them) leave
// no copy in the file or its journal.
//
// The first store to open configures the library (error log, serialized
// mode) and the last to close shuts it down. When other code in the
// process initialised the library before, the stores use it as it is
// (it must be thread-safe) and leave it initialised.
#ifndef KORVANE_WALLET_SQLITE_H
#define KORVANE_WALLET_SQLITE_H

#include <wallet/db.h>
#include <wallet/txn_gate.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

struct bilingual_str;
struct sqlite3;
struct sqlite3_stmt;

namespace wallet {

class SQLiteDatabase;

/** One access to an SQLite store; closes itself when destroyed. */
class SQLiteBatch : public DatabaseBatch
{
private:
    SQLiteDatabase& m_database;
    bool m_cursor_init{false};
    sqlite3_stmt* m_read_stmt{nullptr};
    sqlite3_stmt* m_insert_stmt{nullptr};
    sqlite3_stmt* m_overwrite_stmt{nullptr};
    sqlite3_stmt* m_delete_stmt{nullptr};
    sqlite3_stmt* m_cursor_stmt{nullptr};
    /** Set while the cursor is read on another thread than the one that
     *  logs the load: a failed step's line then waits in m_cursor_failure. */
    bool m_hold_cursor_failure{false};
    std::string m_cursor_failure;

    void SetupSQLStatements();
    bool AbortOwnTxn();

    bool ReadKey(CDataStream&& key, CDataStream& value) override;
    bool WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite = true) override;
    bool EraseKey(CDataStream&& key) override;
    bool HasKey(CDataStream&& key) override;

public:
    /** The database must be open (asserted); throws std::runtime_error
     *  when a statement does not prepare. */
    explicit SQLiteBatch(SQLiteDatabase& database);
    ~SQLiteBatch() override { Close(); }

    void Flush() override {}
    void Close() override;

    bool StartCursor() override;
    bool ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete) override;
    /** With hold set, the line a failed cursor step logs is kept instead,
     *  for TakeCursorFailure, so that it is logged in its turn. */
    void HoldCursorFailure(bool hold) { m_hold_cursor_failure = hold; }
    /** The line kept of the last failed step (empty if none), forgotten. */
    std::string TakeCursorFailure() { return std::exchange(m_cursor_failure, {}); }
    void CloseCursor() override;
    bool TxnBegin() override;
    bool TxnCommit() override;
    bool TxnAbort() override;
};

class SQLiteDatabase : public WalletDatabase
{
private:
    const bool m_mock{false};
    const std::string m_dir_path;
    const std::string m_file_path;

    void Cleanup() noexcept;

public:
    SQLiteDatabase() = delete;
    /** Opens (creating when missing) the file; throws std::runtime_error.
     *  With mock, an in-memory database without directory or file. */
    SQLiteDatabase(const fs::path& dir_path, const fs::path& file_path, bool mock = false);
    ~SQLiteDatabase() override;

    /** Header fields and the library's integrity check; error empty on entry. */
    bool Verify(bilingual_str& error);

    void Open() override;
    /** Throws std::runtime_error when a batch still holds statements. */
    void Close() override;
    void AddRef() override;
    void RemoveRef() override;
    /** Compacts the file (VACUUM); the skip prefix has no effect. */
    bool Rewrite(const char* skip = nullptr) override;
    bool Backup(const std::string& dest) const override;
    void Flush() override {}
    bool PeriodicFlush() override { return false; }
    void ReloadDbEnv() override {}
    std::string Filename() override { return m_file_path; }
    std::string Format() override { return "sqlite"; }
    std::unique_ptr<DatabaseBatch> MakeBatch(bool flush_on_close = true) override;

    sqlite3* m_db{nullptr};
    /** Owner of the connection's transaction. */
    mutable TxnGate m_gate;
    /** The connection's page cache size before Verify raised it: the pages
     *  the integrity check read stay cached for the load's walk over every
     *  record that follows it, and the first cursor closed puts the size
     *  back (which frees them). Empty when not raised. */
    std::optional<int> m_cache_size_before_verify;
};

/** Opens the SQLite wallet at path (a directory); null with status and
 *  error on failure (FAILED_LOAD, FAILED_VERIFY). */
std::unique_ptr<SQLiteDatabase> MakeSQLiteDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error);

std::string SQLiteDatabaseVersion();

/** How many SQLite stores of the process are open right now. */
int SQLiteOpenCount();

/** The application id of the selected chain: its message start read as a
 *  big-endian 32-bit number. */
uint32_t WalletApplicationId();

} // namespace wallet

#endif // KORVANE_WALLET_SQLITE_H
