// The Berkeley DB store on real files: the version record, loading a file
// twice, byte copies in one environment, rewrite (its skip prefix, its
// refusal to lose a record, its atomic replacement), backup, the periodic
// flush, reloading the environment, the library version rule and an
// environment that cannot open (its messages, the library's reason logged).
#include <test/util/forked_child.h>
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <wallet/bdb.h>
#include <wallet/records.h>
#include <wallet/store_points.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <csignal>

#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace wallet;
using namespace wallet_test;

namespace {

std::unique_ptr<BerkeleyDatabase> OpenBdb(const fs::path& path, DatabaseStatus& status, bilingual_str& error)
{
    DatabaseOptions options;
    return MakeBerkeleyDatabase(path, options, status, error);
}

std::unique_ptr<BerkeleyDatabase> OpenBdb(const fs::path& path)
{
    DatabaseStatus status;
    bilingual_str error;
    auto db = OpenBdb(path, status, error);
    EXPECT_TRUE(db) << error.untranslated;
    return db;
}

unsigned FileMode(const fs::path& p)
{
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

} // namespace

TEST(BerkeleyStore, VersionRecordComesWithTheFirstBatchEvenReadOnly)
{
    TempDir dir;
    auto db = OpenBdb(dir.path() / "w");
    ASSERT_TRUE(db);
    {
        BerkeleyBatch batch(*db, /*read_only=*/true);
        int32_t version = 0;
        ASSERT_TRUE(batch.Read(DBKeys::VERSION, version));
        EXPECT_EQ(version, 250207);
    }
    {
        auto batch = db->MakeBatch();
        ASSERT_TRUE(batch->Write(DBKeys::VERSION, int32_t{169900}));
    }
    auto batch = db->MakeBatch();
    int32_t version = 0;
    ASSERT_TRUE(batch->Read(DBKeys::VERSION, version));
    EXPECT_EQ(version, 169900);
}

TEST(BerkeleyStore, SameFileTwiceAndByteCopiesAreRefused)
{
    TempDir dir;
    auto first = OpenBdb(dir.path() / "w");
    ASSERT_TRUE(first);
    { WalletBatch(*first).WriteName("a", "b"); }
    DatabaseStatus status;
    bilingual_str error;
    EXPECT_FALSE(OpenBdb(dir.path() / "w", status, error));
    EXPECT_EQ(status, DatabaseStatus::FAILED_ALREADY_LOADED);
    EXPECT_EQ(int(status), 3);
    EXPECT_EQ(error.untranslated, "Refusing to load database. Data file '" + PathToUtf8String(dir.path() / "w" / "wallet.dat") + "' is already loaded.");
    std::string label;
    EXPECT_TRUE(first->MakeBatch()->Read(std::make_pair(DBKeys::NAME, std::string("a")), label));

    // A byte copy in the same directory has the same file id.
    first->Flush();
    fs::copy_file(dir.path() / "w" / "wallet.dat", dir.path() / "w" / "copy.dat");
    auto copy = OpenBdb(dir.path() / "w" / "copy.dat");
    ASSERT_TRUE(copy);
    try {
        copy->MakeBatch();
        ADD_FAILURE() << "a byte copy opened beside its original";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("BerkeleyDatabase: Can't open database copy.dat (duplicates fileid ", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find(" from wallet.dat)"), std::string::npos) << e.what();
    }
}

TEST(BerkeleyStore, RewriteSkipsThePrefixRefreshesTheVersionAndKeepsTheRest)
{
    TempDir dir;
    auto db = OpenBdb(dir.path() / "w");
    ASSERT_TRUE(db);
    {
        WalletBatch batch(*db);
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(batch.WritePool(i, KeyPoolEntry()));
            ASSERT_TRUE(batch.WriteName("a" + std::to_string(i), std::string(100, 'n')));
        }
        ASSERT_TRUE(batch.GetBatch().Write(DBKeys::VERSION, int32_t{169900}));
    }
    const RecordMap before = ReadAllRecords(*db);
    ASSERT_TRUE(db->Rewrite("\x04pool"));
    const RecordMap after = ReadAllRecords(*db);
    RecordMap expected;
    for (const auto& [key, value] : before) {
        if (key.size() >= 5 && std::equal(key.begin(), key.begin() + 5, "\x04pool")) continue;
        expected[key] = value;
    }
    expected[Serialized(DBKeys::VERSION)] = Serialized(int32_t{250207});
    EXPECT_EQ(after, expected);
    EXPECT_EQ(FileMode(dir.path() / "w" / "wallet.dat"), 0600u);
    EXPECT_FALSE(fs::exists(dir.path() / "w" / "wallet.dat.rewrite"));
}

// A rewrite that cannot finish its copy leaves the data file as it was and
// no temporary file behind. (Before, the old file was removed before the
// rename, and library errors of the copy were ignored.)
TEST(BerkeleyStore, FailedRewriteLeavesTheDataFile)
{
    TempDir dir;
    auto db = OpenBdb(dir.path() / "w");
    ASSERT_TRUE(db);
    { WalletBatch(*db).WriteName("kept", "x"); }
    const RecordMap before = ReadAllRecords(*db);
    // Something that is not a file occupies the copy's name.
    fs::create_directories(dir.path() / "w" / "wallet.dat.rewrite" / "occupied");
    LogCapture log;
    EXPECT_FALSE(db->Rewrite());
    EXPECT_TRUE(log.Has("BerkeleyBatch::Rewrite: Failed to rewrite database file wallet.dat.rewrite"));
    EXPECT_EQ(ReadAllRecords(*db), before);
    fs::remove_all(dir.path() / "w" / "wallet.dat.rewrite");
    ASSERT_TRUE(db->Rewrite());
    EXPECT_EQ(ReadAllRecords(*db), before);
}

// A rewrite killed once its copy is written leaves wallet.dat.rewrite beside
// the data file, which the next rewrite would remove: a start removes it,
// only while no one has that wallet's environment open, and never a file of
// that name at the top of the wallet directory (a wallet there is a file of
// its own), a link, or one beside no Berkeley DB wallet.
TEST(BerkeleyStore, TheStartRemovesTheCopyACutRewriteLeft)
{
    TempDir dir;
    const fs::path cut = dir.path() / "cut";
    {
        auto db = OpenBdb(cut);
        ASSERT_TRUE(db);
        WalletBatch batch(*db);
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(batch.WriteName("a" + std::to_string(i), std::string(100, 'n')));
    }
    const testutil::ChildEnd end = testutil::RunForkedChild(300, [&] {
        testutil::KillAtNthCrashPoint(STORE_POINT_REWRITE_COPIED, 1);
        auto db = OpenBdb(cut);
        if (db) (void)db->Rewrite();
        std::_Exit(3);
    });
    ASSERT_EQ(end.signal, SIGKILL) << "the point was not reached; status " << end.status;
    const fs::path copy = cut / "wallet.dat.rewrite";
    ASSERT_TRUE(fs::exists(copy));

    // What must stay: the top's own pair, a link, a copy beside no wallet,
    // one beside a SQLite wallet, and the copy of a wallet this process has
    // open.
    const fs::path top_copy = dir.path() / "wallet.dat.rewrite";
    fs::copy_file(cut / "wallet.dat", dir.path() / "wallet.dat");
    fs::copy_file(copy, top_copy);
    const fs::path linked = dir.path() / "linked";
    fs::create_directories(linked);
    fs::copy_file(cut / "wallet.dat", linked / "wallet.dat");
    fs::create_symlink(cut / "wallet.dat", linked / "wallet.dat.rewrite");
    const fs::path alone = dir.path() / "alone";
    fs::create_directories(alone);
    fs::copy_file(copy, alone / "wallet.dat.rewrite");
    const fs::path open = dir.path() / "open";
    auto open_db = OpenBdb(open);
    ASSERT_TRUE(open_db);
    { WalletBatch(*open_db).WriteName("open", "x"); }
    fs::copy_file(copy, open / "wallet.dat.rewrite");
    // A copy of that name beside a SQLite wallet's file is no rewrite's.
    const fs::path sqlite = dir.path() / "sqlite";
    {
        DatabaseOptions options;
        options.must_create = true;
        options.required_format = DatabaseFormat::SQLITE;
        DatabaseStatus status;
        bilingual_str error;
        std::unique_ptr<WalletDatabase> db = MakeDatabase(sqlite, options, status, error);
        ASSERT_TRUE(db) << error.untranslated;
        ASSERT_TRUE(WalletBatch(*db).WriteName("sqlite", "x"));
        db->Close();
    }
    fs::copy_file(copy, sqlite / "wallet.dat.rewrite");

    LogCapture log;
    EXPECT_EQ(RemoveUnfinishedRewrites(dir.path()), 1);
    EXPECT_TRUE(log.Has("Removed the unfinished rewrite " + PathToUtf8String(copy)));
    EXPECT_TRUE(log.Has("Could not remove the unfinished rewrite " + PathToUtf8String(open / "wallet.dat.rewrite") + ": its wallet is in use"));
    EXPECT_FALSE(fs::exists(copy));
    for (const fs::path& kept :
         {top_copy, linked / "wallet.dat.rewrite", alone / "wallet.dat.rewrite", open / "wallet.dat.rewrite", sqlite / "wallet.dat.rewrite"}) {
        EXPECT_TRUE(fs::symlink_status(kept).type() != fs::file_type::not_found) << kept;
    }
    {
        auto db = OpenBdb(cut);
        ASSERT_TRUE(db);
        EXPECT_EQ(ReadAllRecords(*db).size(), 21u) << "the data file was touched"; // the names and the version
    }
    open_db.reset();
    EXPECT_EQ(RemoveUnfinishedRewrites(dir.path()), 1);
    EXPECT_FALSE(fs::exists(open / "wallet.dat.rewrite"));
    EXPECT_EQ(RemoveUnfinishedRewrites(dir.path()), 0);
}

TEST(BerkeleyStore, BackupTargetsAndRefusals)
{
    TempDir dir;
    auto db = OpenBdb(dir.path() / "w");
    ASSERT_TRUE(db);
    { WalletBatch(*db).WriteName("a", "b"); }
    const RecordMap records = ReadAllRecords(*db);

    fs::create_directories(dir.path() / "into");
    LogCapture backup_log;
    ASSERT_TRUE(db->Backup(PathToUtf8String(dir.path() / "into"))) << backup_log.Tail(5);
    EXPECT_TRUE(fs::exists(dir.path() / "into" / "wallet.dat"));
    { std::ofstream(dir.path() / "existing.dat") << "old"; }
    ASSERT_TRUE(db->Backup(PathToUtf8String(dir.path() / "existing.dat")));
    EXPECT_TRUE(IsBDBFile(dir.path() / "existing.dat"));
    EXPECT_EQ(FileMode(dir.path() / "existing.dat"), 0600u);

    LogCapture log;
    EXPECT_FALSE(db->Backup(PathToUtf8String(dir.path() / "w" / "wallet.dat")));
    fs::create_hard_link(dir.path() / "w" / "wallet.dat", dir.path() / "alias.dat");
    EXPECT_FALSE(db->Backup(PathToUtf8String(dir.path() / "alias.dat")));
    EXPECT_EQ(log.Count("cannot backup to wallet source file "), 2u);
    EXPECT_EQ(ReadAllRecords(*db), records);

    db.reset();
    auto copy = OpenBdb(dir.path() / "into");
    ASSERT_TRUE(copy);
    EXPECT_EQ(ReadAllRecords(*copy), records);
}

TEST(BerkeleyStore, PeriodicFlushOnlyWhenIdleAndChanged)
{
    TempDir dir;
    auto db = OpenBdb(dir.path() / "w");
    auto other = OpenBdb(dir.path() / "w" / "other.dat");
    ASSERT_TRUE(db && other);
    {
        auto batch = db->MakeBatch();
        auto other_batch = other->MakeBatch(); // a user anywhere in the environment
        EXPECT_FALSE(db->PeriodicFlush());
    }
    EXPECT_TRUE(db->PeriodicFlush());
    EXPECT_EQ(db->m_refcount, -1);
    EXPECT_FALSE(db->PeriodicFlush());
    { auto batch = db->MakeBatch(); }
    EXPECT_EQ(db->m_refcount, 0);
    EXPECT_TRUE(db->PeriodicFlush());
    // After the shutdown flush of every store the environment is closed.
    { auto batch = db->MakeBatch(); }
    other.reset();
    db->Close();
    EXPECT_FALSE(db->PeriodicFlush());
}

TEST(BerkeleyStore, ReloadWaitsForTheLastBatch)
{
    TempDir dir;
    auto db = OpenBdb(dir.path() / "w");
    ASSERT_TRUE(db);
    std::atomic<bool> batch_ended{false};
    std::atomic<bool> reload_saw_batch_ended{false};
    auto batch = db->MakeBatch();
    std::thread reloader([&] {
        db->ReloadDbEnv();
        reload_saw_batch_ended = batch_ended.load();
    });
    ASSERT_TRUE(batch->Write(std::string("k"), std::string("v")));
    batch_ended = true;
    batch.reset();
    reloader.join();
    EXPECT_TRUE(reload_saw_batch_ended);
    std::string value;
    EXPECT_TRUE(db->MakeBatch()->Read(std::string("k"), value));
}

TEST(BerkeleyStore, VerifyOfANewPathPreparesTheEnvironment)
{
    TempDir dir;
    const fs::path path = dir.path() / "fresh";
    auto db = OpenBdb(path);
    ASSERT_TRUE(db);
    EXPECT_TRUE(fs::is_directory(path / "database"));
    EXPECT_TRUE(fs::exists(path / ".walletlock"));
    EXPECT_FALSE(fs::exists(path / "wallet.dat"));
    EXPECT_EQ(db->Filename(), PathToUtf8String(path / "wallet.dat"));
    EXPECT_EQ(db->Format(), "bdb");
    // The shutdown flush of the last store removes the logs and the lock.
    { auto batch = db->MakeBatch(); }
    db->Close();
    EXPECT_FALSE(fs::exists(path / "database"));
}

TEST(BerkeleyStore, LibraryVersionRule)
{
    struct Case {
        int header_major, header_minor, library_major, library_minor;
        bool ok;
    };
    for (const Case& c : std::vector<Case>{{5, 3, 5, 3, true}, {4, 8, 4, 8, true}, {5, 3, 5, 1, false}, {5, 3, 6, 2, false}, {4, 7, 4, 7, false}}) {
        LogCapture log;
        EXPECT_EQ(CheckBerkeleyVersions(c.header_major, c.header_minor, c.library_major, c.library_minor), c.ok);
        const std::string line = tinyformat::format("BerkeleyDB database version conflict: header version is %d.%d, library version is %d.%d\n",
                                                    c.header_major, c.header_minor, c.library_major, c.library_minor);
        EXPECT_EQ(log.Has(line), !c.ok) << line;
    }
    EXPECT_TRUE(BerkeleyDatabaseSanityCheck());
    EXPECT_NE(BerkeleyDatabaseVersion().find("Berkeley DB"), std::string::npos);
}

TEST(BerkeleyStore, InMemoryEnvironmentKeepsRecordsWithoutFiles)
{
    TempDir dir;
    const fs::path before = fs::current_path();
    std::unique_ptr<BerkeleyDatabase> db;
    {
        std::lock_guard<std::recursive_mutex> lock(g_bdb_mutex);
        db = std::make_unique<BerkeleyDatabase>(BerkeleyEnvironment::MakeMock(), "mock.dat");
    }
    ASSERT_TRUE(db->m_env->IsMock());
    {
        WalletBatch batch(*db);
        ASSERT_TRUE(batch.WriteName("a", "b"));
    }
    std::string label;
    EXPECT_TRUE(db->MakeBatch()->Read(std::make_pair(DBKeys::NAME, std::string("a")), label));
    EXPECT_EQ(label, "b");
    EXPECT_TRUE(db->PeriodicFlush());
    EXPECT_TRUE(db->MakeBatch()->Read(std::make_pair(DBKeys::NAME, std::string("a")), label));
    EXPECT_FALSE(fs::exists(before / "mock.dat"));
}

TEST(BerkeleyStore, AnEnvironmentThatCannotOpenLogsTheLibrarysReasonAndKeepsItsMessages)
{
    // Logs the library cannot recover from: the refusals are the messages
    // callers match, word for word; why the library refused is logged.
    TempDir dir;
    const fs::path path = dir.path() / "w";
    {
        auto db = OpenBdb(path);
        ASSERT_TRUE(db);
        { WalletBatch(*db).WriteName("a", "b"); }
        db->Close();
    }
    fs::create_directories(path / "database");
    std::ofstream(path / "database" / "log.0000000001", std::ios::binary) << std::string(8192, '\x11');
    LogCapture log;
    DatabaseStatus status;
    bilingual_str error;
    std::string thrown;
    {
#if defined(__SANITIZE_ADDRESS__)
        // The library keeps the log buffer of an environment it gave up on
        // (DB_RUNRECOVERY) past that environment's close: its memory, not
        // ours to free.
        __lsan::ScopedDisabler kept_by_the_library;
#endif
        EXPECT_FALSE(OpenBdb(path, status, error));
        // Unverified, the environment is first opened with the data file.
        DatabaseOptions unverified;
        unverified.verify = false;
        bilingual_str unused;
        auto db = MakeBerkeleyDatabase(path, unverified, status, unused);
        ASSERT_TRUE(db) << unused.untranslated;
        try {
            db->Open();
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
    }
    EXPECT_EQ(error.untranslated, "Error initializing wallet database environment " + QuotePath(path) +
                                      "! This error could occur if this wallet was not shutdown cleanly and was last loaded using a "
                                      "build with a newer version of Berkeley DB. If so, please use the software that last loaded this wallet");
    EXPECT_EQ(thrown, "BerkeleyDatabase: Failed to open database environment.");
    EXPECT_EQ(log.Count(tinyformat::format("BerkeleyEnvironment::Open: Error %d opening database environment: %s", DB_RUNRECOVERY,
                                           DbEnv::strerror(DB_RUNRECOVERY))),
              2u)
        << log.Tail(20);
}
