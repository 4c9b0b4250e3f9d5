#include <wallet/sqlite.h>

#include <chainparams.h>
#include <common/args.h>
#include <compat/private_file.h>
#include <logging.h>
#include <tinyformat.h>
#include <util/alloc_failure.h>
#include <util/translation.h>
#include <util/fs_helpers.h>
#include <wallet/store_points.h>

#include <sqlite3.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>

namespace wallet {
namespace {
/** A step the library could not get memory for, inside work that survives
 *  a failed allocation (a load, a top-up: util/alloc_failure.h), fails that
 *  work as out of memory rather than as a failed read or write (which a
 *  load takes for a damaged file). Elsewhere it stays a failed step. */
void ThrowIfOutOfMemory(bool out_of_memory)
{
    if (out_of_memory && util::AllocationFailureRecoverable()) throw std::bad_alloc();
}

/** Whether the step that just returned res on db failed for memory (its
 *  own, or its page cache's as an I/O error). Read before the statement is
 *  reset. */
bool StepOutOfMemory(sqlite3* db, int res)
{
    if (res == SQLITE_ROW || res == SQLITE_DONE) return false;
    const int code = db ? sqlite3_extended_errcode(db) : res;
    return (res & 0xff) == SQLITE_NOMEM || code == SQLITE_NOMEM || code == SQLITE_IOERR_NOMEM;
}
} // namespace

static constexpr int32_t WALLET_SCHEMA_VERSION = 0;
// The page cache while a store is verified and loaded: 256 MiB at most (a
// negative size is in KiB).
static constexpr int VERIFY_CACHE_KIB = -262144;

static std::mutex g_sqlite_mutex;
static int g_sqlite_count = 0; // guarded by g_sqlite_mutex
// Whether the stores configured the library themselves when the first of
// the open ones opened, and so shut it down when the last closes; not when
// other code in the process had initialised it before (its connections
// may outlive the stores). Guarded by g_sqlite_mutex.
static bool g_sqlite_configured = false;

int SQLiteOpenCount()
{
    std::lock_guard<std::mutex> lock(g_sqlite_mutex);
    return g_sqlite_count;
}

static void ErrorLogCallback(void* arg, int code, const char* msg)
{
    // The callback is registered with a null argument.
    assert(arg == nullptr);
    LogPrintf("SQLite Error. Code: %d. Message: %s\n", code, msg);
}

/** Whether a result (extended codes included) says that another connection
 *  holds a lock on the file. */
static bool IsLockConflict(int ret)
{
    const int primary = ret & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

static void SetPragma(sqlite3* db, const std::string& key, const std::string& value, const std::string& err_msg)
{
    const std::string stmt_text = tinyformat::format("PRAGMA %s = %s", key, value);
    const int ret = sqlite3_exec(db, stmt_text.c_str(), nullptr, nullptr, nullptr);
    if (ret != SQLITE_OK) {
        throw std::runtime_error(tinyformat::format("SQLiteDatabase: %s: %s\n", err_msg, sqlite3_errstr(ret)));
    }
}

static std::optional<int> ReadPragmaInteger(sqlite3* db, const std::string& key, const std::string& description, bilingual_str& error)
{
    const std::string stmt_text = "PRAGMA " + key;
    sqlite3_stmt* pragma_read_stmt{nullptr};
    int ret = sqlite3_prepare_v2(db, stmt_text.c_str(), -1, &pragma_read_stmt, nullptr);
    if (ret != SQLITE_OK) {
        sqlite3_finalize(pragma_read_stmt);
        error = Untranslated(tinyformat::format("SQLiteDatabase: Failed to prepare the statement to fetch %s: %s", description, sqlite3_errstr(ret)));
        return std::nullopt;
    }
    ret = sqlite3_step(pragma_read_stmt);
    if (ret != SQLITE_ROW) {
        sqlite3_finalize(pragma_read_stmt);
        error = Untranslated(tinyformat::format("SQLiteDatabase: Failed to fetch %s: %s", description, sqlite3_errstr(ret)));
        return std::nullopt;
    }
    const int result = sqlite3_column_int(pragma_read_stmt, 0);
    sqlite3_finalize(pragma_read_stmt);
    return result;
}

uint32_t WalletApplicationId()
{
    const auto& ms = Params().MessageStart();
    return uint32_t(ms[0]) << 24 | uint32_t(ms[1]) << 16 | uint32_t(ms[2]) << 8 | uint32_t(ms[3]);
}

std::string SQLiteDatabaseVersion() { return std::string(sqlite3_libversion()); }

SQLiteDatabase::SQLiteDatabase(const fs::path& dir_path, const fs::path& file_path, bool mock)
    : m_mock(mock), m_dir_path(PathToUtf8String(dir_path)), m_file_path(PathToUtf8String(file_path))
{
    {
        std::lock_guard<std::mutex> lock(g_sqlite_mutex);
        LogPrintf("Using SQLite Version %s\n", SQLiteDatabaseVersion());
        LogPrintf("Using wallet %s\n", m_dir_path);
        // A failed set-up leaves no store behind, so it is not counted.
        const auto fail = [](const char* text, int ret) {
            --g_sqlite_count;
            throw std::runtime_error(tinyformat::format(text, sqlite3_errstr(ret)));
        };
        if (++g_sqlite_count == 1) {
            // The library takes a configuration only while uninitialised;
            // once other code in the process has initialised it, it answers
            // SQLITE_MISUSE and keeps the configuration it has. The stores
            // then go on with that one, provided it is thread-safe (each
            // connection is opened in serialized mode).
            const auto already_initialised = [](int ret) {
                if (ret != SQLITE_MISUSE || sqlite3_threadsafe() == 0) return false;
                LogPrint(BCLog::WALLETDB, "SQLite was initialized elsewhere in this process; the wallet keeps its configuration\n");
                return true;
            };
            g_sqlite_configured = false;
            int ret = sqlite3_config(SQLITE_CONFIG_LOG, ErrorLogCallback, nullptr);
            if (!already_initialised(ret)) {
                if (ret != SQLITE_OK) fail("SQLiteDatabase: Failed to setup error log: %s\n", ret);
                ret = sqlite3_config(SQLITE_CONFIG_SERIALIZED);
                if (!already_initialised(ret)) {
                    if (ret != SQLITE_OK) fail("SQLiteDatabase: Failed to configure serialized threading mode: %s\n", ret);
                    g_sqlite_configured = true;
                }
            }
        }
        const int ret = sqlite3_initialize();
        if (ret != SQLITE_OK) fail("SQLiteDatabase: Failed to initialize SQLite: %s\n", ret);
    }
    try {
        Open();
    } catch (const std::runtime_error&) {
        Cleanup();
        throw;
    }
}

void SQLiteDatabase::Open()
{
    int flags = SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (m_mock) flags |= SQLITE_OPEN_MEMORY;

    if (m_db == nullptr) {
        if (!m_mock) {
            compat::CreatePrivateDirectories(PathFromUtf8String(m_dir_path));
            // The library would create the file with the umask's mode; it
            // holds keys, so it is made owner-only first. Its journal takes
            // the same mode.
            const int err = compat::CreatePrivateFile(PathFromUtf8String(m_file_path));
            if (err != 0 && err != EEXIST) {
                throw std::runtime_error(tinyformat::format("SQLiteDatabase: Failed to open database: %s\n", std::strerror(err)));
            }
        }
        int ret = sqlite3_open_v2(m_file_path.c_str(), &m_db, flags, nullptr);
        if (ret != SQLITE_OK) {
            throw std::runtime_error(tinyformat::format("SQLiteDatabase: Failed to open database: %s\n", sqlite3_errstr(ret)));
        }
        ret = sqlite3_extended_result_codes(m_db, 1);
        if (ret != SQLITE_OK) {
            throw std::runtime_error(tinyformat::format("SQLiteDatabase: Failed to enable extended result codes: %s\n", sqlite3_errstr(ret)));
        }
    }

    if (sqlite3_db_readonly(m_db, "main") != 0) {
        throw std::runtime_error("SQLiteDatabase: Database opened in readonly mode but read-write permissions are needed");
    }

    // Exclusive locking mode: the lock taken by the transaction below stays
    // held until the connection closes, so no other process can open it.
    SetPragma(m_db, "locking_mode", "exclusive", "Unable to change database locking mode to exclusive");
    int ret = sqlite3_exec(m_db, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr);
    if (ret != SQLITE_OK) {
        // Only a lock held elsewhere is told as one; a file the library
        // cannot read (damaged, truncated, no database at all) or an I/O
        // error gets the library's own reason.
        if (IsLockConflict(ret)) {
            throw std::runtime_error("SQLiteDatabase: Unable to obtain an exclusive lock on the database, is it being used by another instance of Korvane Raze?\n");
        }
        throw std::runtime_error(tinyformat::format("SQLiteDatabase: Failed to open database: %s\n", sqlite3_errmsg(m_db)));
    }
    ret = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (ret != SQLITE_OK) {
        throw std::runtime_error(tinyformat::format("SQLiteDatabase: Unable to end exclusive lock transaction: %s\n", sqlite3_errstr(ret)));
    }

    SetPragma(m_db, "fullfsync", "true", "Failed to enable fullfsync");
    // Erased records are overwritten, and the journal is emptied at each
    // commit rather than kept with its old pages (as exclusive locking mode
    // would otherwise do).
    SetPragma(m_db, "secure_delete", "ON", "Failed to enable secure delete");
    SetPragma(m_db, "journal_mode", "TRUNCATE", "Failed to set the journal mode");

    if (g_args.GetBoolArg("-unsafesqlitesync", false)) {
        LogPrintf("WARNING SQLite is configured to not wait for data to be flushed to disk. Data loss and corruption may occur.\n");
        SetPragma(m_db, "synchronous", "OFF", "Failed to set synchronous mode to OFF");
    }

    sqlite3_stmt* check_main_stmt{nullptr};
    ret = sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type='table' AND name='main'", -1, &check_main_stmt, nullptr);
    if (ret != SQLITE_OK) {
        throw std::runtime_error(tinyformat::format("SQLiteDatabase: Failed to prepare statement to check table existence: %s\n", sqlite3_errstr(ret)));
    }
    ret = sqlite3_step(check_main_stmt);
    if (sqlite3_finalize(check_main_stmt) != SQLITE_OK) {
        throw std::runtime_error(tinyformat::format("SQLiteDatabase: Failed to finalize statement checking table existence: %s\n", sqlite3_errstr(ret)));
    }
    if (ret == SQLITE_DONE) {
        // A new file: the table and the header fields.
        ret = sqlite3_exec(m_db, "CREATE TABLE main(key BLOB PRIMARY KEY NOT NULL, value BLOB NOT NULL)", nullptr, nullptr, nullptr);
        if (ret != SQLITE_OK) {
            throw std::runtime_error(tinyformat::format("SQLiteDatabase: Failed to create new database: %s\n", sqlite3_errstr(ret)));
        }
        SetPragma(m_db, "application_id", tinyformat::format("%d", static_cast<int32_t>(WalletApplicationId())), "Failed to set the application id");
        SetPragma(m_db, "user_version", tinyformat::format("%d", WALLET_SCHEMA_VERSION), "Failed to set the wallet schema version");
    } else if (ret != SQLITE_ROW) {
        throw std::runtime_error(tinyformat::format("SQLiteDatabase: Failed to execute statement to check table existence: %s\n", sqlite3_errstr(ret)));
    }
}

bool SQLiteDatabase::Verify(bilingual_str& error)
{
    assert(m_db);

    auto read_result = ReadPragmaInteger(m_db, "application_id", "the application id", error);
    if (!read_result.has_value()) return false;
    const uint32_t app_id = static_cast<uint32_t>(read_result.value());
    const uint32_t net_magic = WalletApplicationId();
    if (app_id != net_magic) {
        error = tinyformat::format(Translate("SQLiteDatabase: Unexpected application id. Expected %u, got %u"), net_magic, app_id);
        return false;
    }

    auto user_ver = ReadPragmaInteger(m_db, "user_version", "sqlite wallet schema version", error);
    if (!user_ver.has_value()) return false;
    const int32_t user_version = user_ver.value();
    if (user_version != WALLET_SCHEMA_VERSION) {
        error = tinyformat::format(Translate("SQLiteDatabase: Unknown sqlite wallet schema version %d. Only version %d is supported"), user_version, WALLET_SCHEMA_VERSION);
        return false;
    }

    // The check visits every page, most of them more than once (each row's
    // index entry is looked up): with the default cache of a few megabytes
    // a large file is read from the system again and again. The raised
    // cache only grows as pages are read.
    if (!m_cache_size_before_verify) {
        bilingual_str unused;
        m_cache_size_before_verify = ReadPragmaInteger(m_db, "cache_size", "the page cache size", unused);
        if (m_cache_size_before_verify &&
            sqlite3_exec(m_db, tinyformat::format("PRAGMA cache_size = %d", VERIFY_CACHE_KIB).c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            m_cache_size_before_verify.reset();
        }
    }

    sqlite3_stmt* stmt{nullptr};
    int ret = sqlite3_prepare_v2(m_db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    if (ret != SQLITE_OK) {
        sqlite3_finalize(stmt);
        error = tinyformat::format(Translate("SQLiteDatabase: Failed to prepare statement to verify database: %s"), sqlite3_errstr(ret));
        return false;
    }
    while (true) {
        ret = sqlite3_step(stmt);
        if (ret == SQLITE_DONE) break;
        if (ret != SQLITE_ROW) {
            error = tinyformat::format(Translate("SQLiteDatabase: Failed to execute statement to verify database: %s"), sqlite3_errstr(ret));
            break;
        }
        const char* msg = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (!msg) {
            error = tinyformat::format(Translate("SQLiteDatabase: Failed to read database verification error: %s"), sqlite3_errstr(ret));
            break;
        }
        const std::string str_msg(msg);
        if (str_msg == "ok") continue;
        if (error.empty()) error = Translate("Failed to verify database") + Untranslated("\n");
        error += Untranslated(tinyformat::format("%s\n", str_msg));
    }
    sqlite3_finalize(stmt);
    return error.empty();
}

void SQLiteDatabase::Close()
{
    const int res = sqlite3_close(m_db);
    if (res != SQLITE_OK) {
        throw std::runtime_error(tinyformat::format("SQLiteDatabase: Failed to close database: %s\n", sqlite3_errstr(res)));
    }
    m_db = nullptr;
}

void SQLiteDatabase::Cleanup() noexcept
{
    try {
        Close();
    } catch (const std::runtime_error& e) {
        // Only a batch that still holds statements keeps the connection
        // open; the close is retried by nobody, so it is logged.
        LogPrintf("%s", e.what());
    }
    std::lock_guard<std::mutex> lock(g_sqlite_mutex);
    if (--g_sqlite_count == 0 && g_sqlite_configured) {
        const int ret = sqlite3_shutdown();
        if (ret != SQLITE_OK) LogPrintf("SQLiteDatabase: Failed to shutdown SQLite: %s\n", sqlite3_errstr(ret));
    }
}

SQLiteDatabase::~SQLiteDatabase() { Cleanup(); }

void SQLiteDatabase::AddRef() { assert(false && "SQLite stores do not count users"); }
void SQLiteDatabase::RemoveRef() { assert(false && "SQLite stores do not count users"); }

bool SQLiteDatabase::Rewrite(const char*)
{
    auto lock = m_gate.Enter();
    if (m_gate.Owner()) return false;
    const int res = sqlite3_exec(m_db, "VACUUM", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK) LogPrintf("SQLiteDatabase: Failed to compact the database: %s\n", sqlite3_errmsg(m_db));
    return res == SQLITE_OK;
}

bool SQLiteDatabase::Backup(const std::string& dest) const
{
    auto lock = m_gate.Enter();
    // The copy goes into a new owner-only file beside dest that replaces it
    // by rename once complete: an interrupted backup never leaves a
    // half-written file (nor destroys an earlier backup) at dest.
    const fs::path dest_path = PathFromUtf8String(dest);
    const fs::path tmp_path = fs::path(dest_path).concat("." + PathToUtf8String(MakeUniquePath(fs::path{}).filename()) + ".tmp");
    if (compat::CreatePrivateFile(tmp_path) != 0) return false;
    const auto discard = [&] {
        std::error_code ec;
        fs::remove(tmp_path, ec);
        fs::remove(fs::path(tmp_path).concat("-journal"), ec);
    };
    sqlite3* db_copy;
    int res = sqlite3_open(PathToUtf8String(tmp_path).c_str(), &db_copy);
    if (res != SQLITE_OK) {
        LogPrintf("%s: Unable to open the backup's file: %s\n", "Backup", sqlite3_errstr(res));
        sqlite3_close(db_copy);
        discard();
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(db_copy, "main", m_db, "main");
    if (!backup) {
        LogPrintf("%s: Unable to begin backup: %s\n", "Backup", sqlite3_errmsg(m_db));
        sqlite3_close(db_copy);
        discard();
        return false;
    }
    res = sqlite3_backup_step(backup, -1);
    if (res != SQLITE_DONE) {
        LogPrintf("%s: Unable to backup: %s\n", "Backup", sqlite3_errstr(res));
        sqlite3_backup_finish(backup);
        sqlite3_close(db_copy);
        discard();
        return false;
    }
    res = sqlite3_backup_finish(backup);
    if (res != SQLITE_OK) LogPrintf("%s: Unable to finish backup: %s\n", "Backup", sqlite3_errstr(res));
    sqlite3_close(db_copy);
    if (res == SQLITE_OK) util::ReachCrashPoint(STORE_POINT_BACKUP_COPYING);
    if (res != SQLITE_OK || !RenameOver(tmp_path, dest_path)) {
        discard();
        return false;
    }
    DirectoryCommit(dest_path.has_parent_path() ? dest_path.parent_path() : fs::path("."));
    return true;
}

std::unique_ptr<DatabaseBatch> SQLiteDatabase::MakeBatch(bool) { return std::make_unique<SQLiteBatch>(*this); }

SQLiteBatch::SQLiteBatch(SQLiteDatabase& database) : m_database(database)
{
    assert(m_database.m_db);
    SetupSQLStatements();
}

void SQLiteBatch::SetupSQLStatements()
{
    const std::pair<sqlite3_stmt**, const char*> statements[]{
        {&m_read_stmt, "SELECT value FROM main WHERE key = ?"},
        {&m_insert_stmt, "INSERT INTO main VALUES(?, ?)"},
        {&m_overwrite_stmt, "INSERT or REPLACE into main values(?, ?)"},
        {&m_delete_stmt, "DELETE FROM main WHERE key = ?"},
        {&m_cursor_stmt, "SELECT key, value FROM main"},
    };
    for (const auto& [stmt_prepared, stmt_text] : statements) {
        if (*stmt_prepared == nullptr) {
            const int res = sqlite3_prepare_v2(m_database.m_db, stmt_text, -1, stmt_prepared, nullptr);
            if (res != SQLITE_OK) {
                const bool out_of_memory = StepOutOfMemory(m_database.m_db, res);
                // Nothing else releases the statements prepared so far.
                Close();
                ThrowIfOutOfMemory(out_of_memory);
                throw std::runtime_error(tinyformat::format("SQLiteDatabase: Failed to setup SQL statements: %s\n", sqlite3_errstr(res)));
            }
        }
    }
}

bool SQLiteBatch::AbortOwnTxn()
{
    // Called with the gate held by this batch's thread.
    const int res = sqlite3_exec(m_database.m_db, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK) LogPrintf("SQLiteBatch: Failed to abort the transaction: %s\n", sqlite3_errstr(res));
    if (sqlite3_get_autocommit(m_database.m_db) != 0) m_database.m_gate.Release();
    return res == SQLITE_OK;
}

void SQLiteBatch::Close()
{
    {
        // Only this batch's own transaction is rolled back; one of another
        // batch stays open for its owner (and is not waited for).
        auto lock = m_database.m_gate.Lock();
        if (m_database.m_db && m_database.m_gate.Owner() == this && sqlite3_get_autocommit(m_database.m_db) == 0) {
            if (AbortOwnTxn()) {
                LogPrintf("SQLiteBatch: Batch closed unexpectedly without the transaction being explicitly committed or aborted\n");
            } else {
                LogPrintf("SQLiteBatch: Batch closed and failed to abort transaction\n");
            }
        }
        if (m_database.m_gate.Owner() == this) m_database.m_gate.Release();
    }
    const std::pair<sqlite3_stmt**, const char*> statements[]{
        {&m_read_stmt, "read"},
        {&m_insert_stmt, "insert"},
        {&m_overwrite_stmt, "overwrite"},
        {&m_delete_stmt, "delete"},
        {&m_cursor_stmt, "cursor"},
    };
    for (const auto& [stmt_prepared, stmt_description] : statements) {
        const int res = sqlite3_finalize(*stmt_prepared);
        if (res != SQLITE_OK) {
            LogPrintf("SQLiteBatch: Batch closed but could not finalize %s statement: %s\n", stmt_description, sqlite3_errstr(res));
        }
        *stmt_prepared = nullptr;
    }
}

namespace {
/** Leaves a statement idle and unbound for the next operation. */
void ResetStatement(sqlite3_stmt* stmt)
{
    sqlite3_clear_bindings(stmt);
    sqlite3_reset(stmt);
}

int BindBlob(sqlite3_stmt* stmt, int index, const CDataStream& blob)
{
    // A zero-length blob must not be bound as NULL: the table refuses NULL.
    static const std::byte empty{};
    const void* data = blob.empty() ? static_cast<const void*>(&empty) : static_cast<const void*>(blob.data());
    return sqlite3_bind_blob(stmt, index, data, static_cast<int>(blob.size()), SQLITE_STATIC);
}

void AppendColumn(sqlite3_stmt* stmt, int column, CDataStream& out)
{
    const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    if (data && size > 0) out.write(std::span<const std::byte>(data, size_t(size)));
}
} // namespace

bool SQLiteBatch::ReadKey(CDataStream&& key, CDataStream& value)
{
    auto lock = m_database.m_gate.Enter();
    if (!m_database.m_db) return false;
    assert(m_read_stmt);
    int res = BindBlob(m_read_stmt, 1, key);
    if (res != SQLITE_OK) {
        LogPrintf("%s: Unable to bind statement: %s\n", "ReadKey", sqlite3_errstr(res));
        ResetStatement(m_read_stmt);
        return false;
    }
    res = sqlite3_step(m_read_stmt);
    if (res != SQLITE_ROW) {
        const bool out_of_memory = StepOutOfMemory(m_database.m_db, res);
        if (res != SQLITE_DONE) LogPrintf("%s: Unable to execute statement: %s\n", "ReadKey", sqlite3_errstr(res));
        ResetStatement(m_read_stmt);
        ThrowIfOutOfMemory(out_of_memory);
        return false;
    }
    AppendColumn(m_read_stmt, 0, value);
    ResetStatement(m_read_stmt);
    return true;
}

bool SQLiteBatch::WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite)
{
    auto lock = m_database.m_gate.Enter();
    if (!m_database.m_db) return false;
    assert(m_insert_stmt && m_overwrite_stmt);
    sqlite3_stmt* stmt = overwrite ? m_overwrite_stmt : m_insert_stmt;
    int res = BindBlob(stmt, 1, key);
    if (res != SQLITE_OK) {
        LogPrintf("%s: Unable to bind key to statement: %s\n", "WriteKey", sqlite3_errstr(res));
        ResetStatement(stmt);
        return false;
    }
    res = BindBlob(stmt, 2, value);
    if (res != SQLITE_OK) {
        LogPrintf("%s: Unable to bind value to statement: %s\n", "WriteKey", sqlite3_errstr(res));
        ResetStatement(stmt);
        return false;
    }
    res = sqlite3_step(stmt);
    const bool out_of_memory = StepOutOfMemory(m_database.m_db, res);
    ResetStatement(stmt);
    if (res != SQLITE_DONE) {
        LogPrintf("%s: Unable to execute statement: %s\n", "WriteKey", sqlite3_errstr(res));
        ThrowIfOutOfMemory(out_of_memory);
    }
    return res == SQLITE_DONE;
}

bool SQLiteBatch::EraseKey(CDataStream&& key)
{
    auto lock = m_database.m_gate.Enter();
    if (!m_database.m_db) return false;
    assert(m_delete_stmt);
    int res = BindBlob(m_delete_stmt, 1, key);
    if (res != SQLITE_OK) {
        LogPrintf("%s: Unable to bind statement: %s\n", "EraseKey", sqlite3_errstr(res));
        ResetStatement(m_delete_stmt);
        return false;
    }
    res = sqlite3_step(m_delete_stmt);
    const bool out_of_memory = StepOutOfMemory(m_database.m_db, res);
    ResetStatement(m_delete_stmt);
    if (res != SQLITE_DONE) {
        LogPrintf("%s: Unable to execute statement: %s\n", "EraseKey", sqlite3_errstr(res));
        ThrowIfOutOfMemory(out_of_memory);
    }
    return res == SQLITE_DONE;
}

bool SQLiteBatch::HasKey(CDataStream&& key)
{
    auto lock = m_database.m_gate.Enter();
    if (!m_database.m_db) return false;
    assert(m_read_stmt);
    bool has = false;
    if (BindBlob(m_read_stmt, 1, key) == SQLITE_OK) has = sqlite3_step(m_read_stmt) == SQLITE_ROW;
    ResetStatement(m_read_stmt);
    return has;
}

bool SQLiteBatch::StartCursor()
{
    assert(!m_cursor_init);
    auto lock = m_database.m_gate.Enter();
    if (!m_database.m_db) return false;
    m_cursor_init = true;
    return true;
}

bool SQLiteBatch::ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete)
{
    complete = false;
    if (!m_cursor_init) return false;
    auto lock = m_database.m_gate.Enter();
    const int res = sqlite3_step(m_cursor_stmt);
    if (res == SQLITE_DONE) {
        complete = true;
        return true;
    }
    if (res != SQLITE_ROW) {
        const bool out_of_memory = StepOutOfMemory(m_database.m_db, res);
        std::string line = tinyformat::format("SQLiteBatch::ReadAtCursor: Unable to execute cursor step: %s\n", sqlite3_errstr(res));
        if (m_hold_cursor_failure) {
            m_cursor_failure = std::move(line);
        } else {
            LogPrintf("%s", line);
        }
        ThrowIfOutOfMemory(out_of_memory);
        return false;
    }
    AppendColumn(m_cursor_stmt, 0, key);
    AppendColumn(m_cursor_stmt, 1, value);
    return true;
}

void SQLiteBatch::CloseCursor()
{
    auto lock = m_database.m_gate.Enter();
    sqlite3_reset(m_cursor_stmt);
    m_cursor_init = false;
    if (m_database.m_cache_size_before_verify && m_database.m_db) {
        const std::string restore = tinyformat::format("PRAGMA cache_size = %d", *m_database.m_cache_size_before_verify);
        (void)sqlite3_exec(m_database.m_db, restore.c_str(), nullptr, nullptr, nullptr);
        m_database.m_cache_size_before_verify.reset();
    }
}

bool SQLiteBatch::TxnBegin()
{
    auto lock = m_database.m_gate.Enter();
    if (!m_database.m_db || m_database.m_gate.Owner() || sqlite3_get_autocommit(m_database.m_db) == 0) return false;
    const int res = sqlite3_exec(m_database.m_db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK) {
        LogPrintf("SQLiteBatch: Failed to begin the transaction: %s\n", sqlite3_errstr(res));
        return false;
    }
    m_database.m_gate.Claim(this);
    return true;
}

bool SQLiteBatch::TxnCommit()
{
    auto lock = m_database.m_gate.Enter();
    if (!m_database.m_db || m_database.m_gate.Owner() != this) return false;
    if (sqlite3_get_autocommit(m_database.m_db) != 0) {
        // The library ended the transaction itself (after an error).
        m_database.m_gate.Release();
        return false;
    }
    const int res = sqlite3_exec(m_database.m_db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
    if (res != SQLITE_OK) LogPrintf("SQLiteBatch: Failed to commit the transaction: %s\n", sqlite3_errstr(res));
    // A refused commit may leave the transaction open; it stays this batch's.
    if (sqlite3_get_autocommit(m_database.m_db) != 0) m_database.m_gate.Release();
    return res == SQLITE_OK;
}

bool SQLiteBatch::TxnAbort()
{
    auto lock = m_database.m_gate.Enter();
    if (!m_database.m_db || m_database.m_gate.Owner() != this) return false;
    if (sqlite3_get_autocommit(m_database.m_db) != 0) {
        m_database.m_gate.Release();
        return false;
    }
    return AbortOwnTxn();
}

std::unique_ptr<SQLiteDatabase> MakeSQLiteDatabase(const fs::path& path, const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error)
{
    try {
        const fs::path data_file = SQLiteDataFile(path);
        return VerifiedStore(std::make_unique<SQLiteDatabase>(data_file.parent_path(), data_file), options, status, error);
    } catch (const std::runtime_error& e) {
        status = DatabaseStatus::FAILED_LOAD;
        error = Untranslated(e.what());
        return nullptr;
    }
}

} // namespace wallet
