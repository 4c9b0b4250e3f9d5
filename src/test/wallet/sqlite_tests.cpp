// The SQLite store on real files: its header fields, verification of
// files from another chain or schema, the exclusive lock, read-only files,
// the in-memory store, backups and compaction.
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <wallet/records.h>
#include <wallet/sqlite.h>
#include <wallet/walletdb.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace wallet;
using namespace wallet_test;

namespace {

/** Runs statements on a closed wallet file with a connection of its own. */
void ExecOnFile(const fs::path& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(PathToUtf8String(file).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

int PragmaOfFile(const fs::path& file, const std::string& pragma)
{
    sqlite3* db = nullptr;
    // A function that returns a value can't use ASSERT, which leaves with a plain return, so the
    // checks here record a failure and go on.
    EXPECT_EQ(sqlite3_open(PathToUtf8String(file).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, ("PRAGMA " + pragma).c_str(), -1, &stmt, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int value = sqlite3_column_int(stmt, 0);
    // The statement goes first: sqlite3_close refuses with SQLITE_BUSY while one is still open,
    // and the file would stay open.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

std::unique_ptr<WalletDatabase> Load(const fs::path& path, DatabaseStatus& status, bilingual_str& error)
{
    DatabaseOptions options;
    // With must_exist a wrong path is an error and not a new empty store, so a test that expects a
    // file can't pass on one made by the call.
    options.must_exist = true;
    return MakeDatabase(path, options, status, error);
}

} // namespace

TEST(SQLiteStore, NewFileCarriesTheChainAndSchema)
{
    TempDir dir;
    const fs::path path = dir.path() / "new" / "deeper";
    {
        auto db = OpenStore(path, DatabaseFormat::SQLITE);
        ASSERT_TRUE(db);
    }
    const fs::path file = path / "wallet.dat";
    // The message start read big-endian, stored as a signed 32-bit number.
    const auto& ms = Params().MessageStart();
    // Bytes 01 02 03 04 give 0x01020304. The shifted bytes are widened to unsigned first, as a
    // high first byte would otherwise be shifted into the sign bit of an int. The final cast turns
    // such a value negative, which is how sqlite3_column_int returns it.
    const int32_t expected = int32_t(uint32_t(ms[0]) << 24 | uint32_t(ms[1]) << 16 | uint32_t(ms[2]) << 8 | ms[3]);
    EXPECT_EQ(PragmaOfFile(file, "application_id"), expected);
    EXPECT_EQ(int32_t(WalletApplicationId()), expected);
    EXPECT_EQ(PragmaOfFile(file, "user_version"), 0);
    DatabaseStatus status;
    bilingual_str error;
    EXPECT_TRUE(Load(path, status, error)) << error.untranslated;
}

TEST(SQLiteStore, VerificationRefusesOtherChainsAndSchemas)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::string sql;
        std::string error;
        bool recognised;
    };
    const uint32_t ours = WalletApplicationId();
    const std::vector<Case> cases{
        {"another chain", "PRAGMA application_id = 1234", tinyformat::format("SQLiteDatabase: Unexpected application id. Expected %u, got %u", ours, 1234), false},
        {"user version 1", "PRAGMA user_version = 1", "SQLiteDatabase: Unknown sqlite wallet schema version 1. Only version 0 is supported", true},
    };
    for (const Case& c : cases) {
        const fs::path path = dir.path() / c.name;
        { OpenStore(path, DatabaseFormat::SQLITE); }
        ExecOnFile(path / "wallet.dat", c.sql);
        // The quick check looks at the application id but not at the schema version: a file with
        // user version 1 is still seen as a wallet file, and refusing it is left to verification.
        EXPECT_EQ(IsSQLiteFile(path / "wallet.dat"), c.recognised) << c.name;
        // Opened directly with a required format, verification decides.
        DatabaseOptions options;
        options.required_format = DatabaseFormat::SQLITE;
        DatabaseStatus status;
        bilingual_str error;
        EXPECT_FALSE(MakeSQLiteDatabase(path, options, status, error)) << c.name;
        EXPECT_EQ(status, DatabaseStatus::FAILED_VERIFY) << c.name;
        EXPECT_EQ(error.untranslated, c.error) << c.name;
    }
}

TEST(SQLiteStore, SecondOpenGetsTheLockText)
{
    TempDir dir;
    auto first = OpenStore(dir.path() / "w", DatabaseFormat::SQLITE);
    ASSERT_TRUE(first);
    { WalletBatch(*first).WriteName("a", "b"); }
    DatabaseStatus status;
    bilingual_str error;
    EXPECT_FALSE(Load(dir.path() / "w", status, error));
    EXPECT_EQ(status, DatabaseStatus::FAILED_LOAD);
    EXPECT_EQ(error.untranslated, "SQLiteDatabase: Unable to obtain an exclusive lock on the database, is it being used by another instance of Korvane Raze?\n");
    // The holder is unharmed.
    std::string label;
    EXPECT_TRUE(first->MakeBatch()->Read(std::make_pair(DBKeys::NAME, std::string("a")), label));
}

TEST(SQLiteStore, OnlyALockHeldElsewhereGetsTheLockText)
{
    // A connection of another program holding the file's exclusive lock is
    // told as a lock; a file the library cannot read as a database is told
    // with the library's reason, never as a lock.
    const std::string lock_text = "SQLiteDatabase: Unable to obtain an exclusive lock on the database, is it being used by another instance of Korvane Raze?\n";
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> spoil;
        bool hold_lock;
        std::string error;
    };
    const std::vector<Case> cases{
        {"locked by another connection", nullptr, true, lock_text},
        {"header overwritten",
         [](const fs::path& file) {
             std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             // 100 bytes cover the whole SQLite header, including the magic text at its start, so
             // the library no longer takes the file for a database. Cutting the file to 60 bytes
             // leaves that text in place, and the damage shows up a step later, when the journal
             // mode is set.
             f.write(std::string(100, '\x42').data(), 100);
         },
         false, "SQLiteDatabase: Failed to open database: file is not a database\n"},
        {"truncated within the header",
         [](const fs::path& file) { fs::resize_file(file, 60); },
         false, "SQLiteDatabase: Failed to set the journal mode: database disk image is malformed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "w";
        {
            auto db = OpenStore(path, DatabaseFormat::SQLITE);
            ASSERT_TRUE(db);
            WalletBatch(*db).WriteName("a", "b");
        }
        if (c.spoil) c.spoil(path / "wallet.dat");
        sqlite3* holder = nullptr;
        if (c.hold_lock) {
            ASSERT_EQ(sqlite3_open(PathToUtf8String(path / "wallet.dat").c_str(), &holder), SQLITE_OK);
            // EXCLUSIVE takes the lock at once; a plain BEGIN would wait until the first read or
            // write, and the store could open meanwhile.
            ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE TRANSACTION", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(holder);
        }
        DatabaseOptions options;
        options.required_format = DatabaseFormat::SQLITE;
        options.must_exist = true;
        // Leaves verification out, so that the open itself has to tell a held lock from an
        // unreadable file, and the status is FAILED_LOAD in all three cases.
        options.verify = false;
        DatabaseStatus status;
        bilingual_str error;
        EXPECT_FALSE(MakeSQLiteDatabase(path, options, status, error));
        EXPECT_EQ(status, DatabaseStatus::FAILED_LOAD);
        EXPECT_EQ(error.untranslated, c.error);
        if (holder) {
            sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
        }
    }
}

TEST(SQLiteStore, ReadOnlyFileIsRefused)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
    TempDir dir;
    { OpenStore(dir.path() / "w", DatabaseFormat::SQLITE); }
    fs::permissions(dir.path() / "w" / "wallet.dat", fs::perms::owner_read, fs::perm_options::replace);
    DatabaseStatus status;
    bilingual_str error;
    EXPECT_FALSE(Load(dir.path() / "w", status, error));
    EXPECT_EQ(status, DatabaseStatus::FAILED_LOAD);
    // SQLite falls back to read-only access when a file is write-protected, and the open succeeds.
    // The store has to ask which access it got, or the refusal would come with the first write.
    EXPECT_EQ(error.untranslated, "SQLiteDatabase: Database opened in readonly mode but read-write permissions are needed");
}

// Other code in the process may initialise the library before any store
// opens; it then takes no configuration (SQLITE_MISUSE). The stores go on
// with the library as it is, and leave it initialised for that code's
// connections when the last of them closes.
TEST(SQLiteStore, OpensWhenTheLibraryWasInitialisedElsewhere)
{
    ASSERT_NE(sqlite3_threadsafe(), 0);
    ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &other), SQLITE_OK);
    // Confirms the starting point: SQLITE_MISUSE means that the library is already running and
    // takes no configuration. With SQLITE_OK the stores would meet a library that is not yet
    // initialised, and the test would check nothing.
    ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_SERIALIZED), SQLITE_MISUSE);
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE t(x); INSERT INTO t VALUES(7)", nullptr, nullptr, nullptr), SQLITE_OK);

    TempDir dir;
    RecordMap written;
    // Two rounds, because the last store closes at the end of the first. If that shut the library
    // down, the second open and the unrelated connection would feel it.
    for (int round = 0; round < 2; ++round) {
        auto db = OpenStore(dir.path() / "w", DatabaseFormat::SQLITE);
        ASSERT_TRUE(db) << "round " << round;
        EXPECT_TRUE(WalletBatch(*db).WriteName("a" + std::to_string(round), "b"));
        auto memory = MakeInMemoryStore();
        EXPECT_TRUE(WalletBatch(*memory).WriteName("m", "n"));
        // Overwritten in each round: after the second it holds both a0 and a1, so the comparison
        // below also covers the record that went through two closes.
        written = ReadAllRecords(*db);
    }
    {
        auto db = OpenStore(dir.path() / "w", DatabaseFormat::SQLITE);
        ASSERT_TRUE(db);
        EXPECT_EQ(ReadAllRecords(*db), written);
        EXPECT_GE(written.size(), 2u);
    }

    // The unrelated connection outlived every store, and the library was
    // not shut down beneath it (it would take a configuration again).
    EXPECT_EQ(sqlite3_config(SQLITE_CONFIG_SERIALIZED), SQLITE_MISUSE);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT x FROM t", -1, &stmt, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 7);
    sqlite3_finalize(stmt);
    EXPECT_EQ(sqlite3_close(other), SQLITE_OK);
}

TEST(SQLiteStore, InMemoryStoreHasNoFile)
{
    TempDir dir;
    const fs::path before = fs::current_path();
    // Started before the store is made, since the line it looks for is logged while opening. The
    // name in that line is empty, which leaves a space before the newline.
    LogCapture log;
    auto db = MakeInMemoryStore();
    EXPECT_EQ(db->Filename(), "");
    EXPECT_EQ(db->Format(), "sqlite");
    EXPECT_FALSE(db->PeriodicFlush());
    EXPECT_TRUE(log.Has("Using wallet \n"));
    WalletBatch batch(*db);
    EXPECT_TRUE(batch.WriteName("a", "b"));
    // Asked again after a write, when a store on disk could have something to flush. Here the
    // answer stays false and m_last_flushed stays at 0.
    EXPECT_FALSE(db->PeriodicFlush());
    EXPECT_EQ(db->m_last_flushed, 0u);
}

TEST(SQLiteStore, BackupCopiesAndCompactionKeepsRecords)
{
    TempDir dir;
    auto db = OpenStore(dir.path() / "w", DatabaseFormat::SQLITE);
    ASSERT_TRUE(db);
    {
        WalletBatch batch(*db);
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(batch.WriteName("a" + std::to_string(i), std::string(200, 'x')));
        // Erasing every other name leaves 150 records and free room in the file for Rewrite to
        // take out. The records must read the same before and after.
        for (int i = 0; i < 300; i += 2) ASSERT_TRUE(batch.EraseName("a" + std::to_string(i)));
    }
    const RecordMap before = ReadAllRecords(*db);
    EXPECT_TRUE(db->Rewrite());
    EXPECT_EQ(ReadAllRecords(*db), before);

    EXPECT_FALSE(db->Backup(PathToUtf8String(dir.path() / "no such dir" / "copy.dat")));
    fs::create_directories(dir.path() / "copy");
    ASSERT_TRUE(db->Backup(PathToUtf8String(dir.path() / "copy" / "wallet.dat")));
    // The original is closed before the copy is opened, so what is read below comes from the
    // copy's own file.
    db.reset();
    auto copy = OpenStore(dir.path() / "copy", DatabaseFormat::SQLITE);
    ASSERT_TRUE(copy);
    EXPECT_EQ(ReadAllRecords(*copy), before);

    // Inside a transaction the store is not compacted.
    auto batch = copy->MakeBatch();
    ASSERT_TRUE(batch->TxnBegin());
    EXPECT_FALSE(copy->Rewrite());
    EXPECT_TRUE(batch->TxnAbort());
}

TEST(SQLiteStore, ClosedBatchAndClosedStoreReportFailure)
{
    TempDir dir;
    auto db = OpenStore(dir.path() / "w", DatabaseFormat::SQLITE);
    ASSERT_TRUE(db);
    auto batch = db->MakeBatch();
    CDataStream key = MakeWalletStream(), value = MakeWalletStream();
    // Starts as true so that the check below proves the call cleared it. A failure reported with
    // complete false can't be mistaken for the end of a finished pass.
    bool complete = true;
    EXPECT_FALSE(batch->ReadAtCursor(key, value, complete)); // no pass started
    EXPECT_FALSE(complete);
    batch->Close();
    // The batch is closed before its store, whose connection it works on. After that its calls
    // have to return false and not touch what is gone.
    db->Close();
    EXPECT_FALSE(batch->Write(std::string("k"), std::string("v")));
    EXPECT_FALSE(batch->Exists(std::string("k")));
    EXPECT_FALSE(batch->TxnBegin());
}
