// Format recognition, data-file rules, the store maker's texts and
// statuses, the wallet-directory listing and the dummy store.
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <test/primitives/robustness.h>
#include <wallet/db.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace wallet;
using namespace wallet_test;

namespace {

// Truncating lets a loop reuse one path: a shorter sample leaves no tail of a longer one. The
// stream closes on return, so a reader sees the whole content.
void WriteFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A zero-filled file with the magic at offset 12. The copy is unchecked, so size must be at least
// 12 + 4 = 16.
Bytes BdbLike(size_t size, const Bytes& magic)
{
    Bytes bytes(size, 0);
    std::copy(magic.begin(), magic.end(), bytes.begin() + 12);
    return bytes;
}

// A zero-filled file with the SQLite header text at the start and four chain bytes at offset 68,
// where SQLite keeps the application id. The size must be at least 72, since the last byte written
// is 71.
Bytes SqliteLike(size_t size, bool this_chain = true, char byte15 = '\0')
{
    Bytes bytes(size, 0);
    const std::string header = "SQLite format 3";
    std::copy(header.begin(), header.end(), bytes.begin());
    // The header string has 15 characters and covers bytes 0 to 14. Its closing zero is part of
    // the format, so it is set apart and a caller can spoil it alone.
    bytes[15] = uint8_t(byte15);
    const auto& ms = Params().MessageStart();
    // Flipping all bits makes each of the four bytes differ from the chain's own, whatever those
    // are.
    for (int i = 0; i < 4; ++i) bytes[68 + i] = this_chain ? ms[i] : uint8_t(ms[i] ^ 0xff);
    return bytes;
}

} // namespace

TEST(WalletFormat, RecognisersCheckSizeAndMagic)
{
    TempDir dir;
    struct Case {
        const char* name;
        Bytes bytes;
        bool bdb;
        bool sqlite;
    };
    // The same four bytes in opposite orders, as machines of either byte order would write the
    // number.
    const Bytes le{0x62, 0x31, 0x05, 0x00}, be{0x00, 0x05, 0x31, 0x62};
    // The sizes 4095 and 4096, and 511 and 512, stand on either side of each recogniser's minimum.
    // The rows with a wrong magic, chain or header byte are large enough, so only that detail can
    // be the reason they are refused.
    const std::vector<Case> cases{
        {"bdb 4095 bytes", BdbLike(4095, le), false, false},
        {"bdb 4096 bytes", BdbLike(4096, le), true, false},
        {"bdb other byte order", BdbLike(4096, be), true, false},
        {"bdb wrong magic", BdbLike(4096, {0x62, 0x31, 0x05, 0x01}), false, false},
        {"sqlite 511 bytes", SqliteLike(511), false, false},
        {"sqlite 512 bytes", SqliteLike(512), false, true},
        {"sqlite of another chain", SqliteLike(4096, false), false, false},
        {"sqlite header without its zero byte", SqliteLike(4096, true, ' '), false, false},
        {"empty", {}, false, false},
    };
    for (const Case& c : cases) {
        const fs::path file = dir.path() / "f";
        WriteFile(file, c.bytes);
        // Both recognisers see each file, so a row also checks that one format is not taken for
        // the other.
        EXPECT_EQ(IsBDBFile(file), c.bdb) << c.name;
        EXPECT_EQ(IsSQLiteFile(file), c.sqlite) << c.name;
    }
    // A missing file is a plain no and not an exception.
    EXPECT_FALSE(IsBDBFile(dir.path() / "missing"));
    EXPECT_FALSE(IsSQLiteFile(dir.path() / "missing"));

    // Files written by the stores themselves are recognised.
    auto sqlite = OpenStore(dir.path() / "s", DatabaseFormat::SQLITE);
    auto bdb = OpenStore(dir.path() / "b", DatabaseFormat::BERKELEY);
    { auto batch = bdb->MakeBatch(); }
    // Closed before its file is examined, while the SQLite store is still open during its check.
    bdb->Close();
    EXPECT_TRUE(IsSQLiteFile(dir.path() / "s" / "wallet.dat"));
    EXPECT_TRUE(IsBDBFile(dir.path() / "b" / "wallet.dat"));
}

TEST(WalletFormat, RecognisersTakeAnyBytes)
{
    TempDir dir;
    const fs::path file = dir.path() / "f";
    // Both samples are a little over the minimum sizes (600 over 512, 4100 over 4096), so altered
    // copies can still get past the size check to the comparisons behind it.
    for (const Bytes& sample : {SqliteLike(600), BdbLike(4100, {0x62, 0x31, 0x05, 0x00})}) {
        // The answers are dropped: what counts is that both recognisers return for whatever bytes
        // they meet.
        robustness::ExerciseWith(sample, [&](const Bytes& bytes) {
            WriteFile(file, bytes);
            (void)IsBDBFile(file);
            (void)IsSQLiteFile(file);
        }, 100);
    }
}

TEST(WalletFormat, DataFileOfAWalletPath)
{
    TempDir dir;
    const fs::path file = dir.path() / "shared.dat";
    WriteFile(file, {1});
    // For Berkeley DB an existing regular file is itself the data file, whatever it contains.
    // SQLite appends wallet.dat even then, and a directory gets wallet.dat from Berkeley DB as
    // well.
    EXPECT_EQ(BDBDataFile(file), file);
    EXPECT_EQ(SQLiteDataFile(file), file / "wallet.dat");
    EXPECT_EQ(BDBDataFile(dir.path()), dir.path() / "wallet.dat");
}

TEST(WalletFormat, StoreMakerTextsAndStatuses)
{
    TempDir dir;
    const std::string root = PathToUtf8String(dir.path());
    // A result that is not kept is destroyed at the end of its statement. The status and error
    // variables are shared by the calls below, so each check has to follow its own call directly.
    auto make = [&](const fs::path& path, DatabaseOptions options, DatabaseStatus& status, bilingual_str& error) {
        return MakeDatabase(path, options, status, error);
    };
    DatabaseStatus status;
    bilingual_str error;

    DatabaseOptions load;
    load.must_exist = true;
    EXPECT_FALSE(make(dir.path() / "none", load, status, error));
    EXPECT_EQ(status, DatabaseStatus::FAILED_NOT_FOUND);
    // Pins the enumerator's number besides its name, here and below, so reordering the enumeration
    // fails the test.
    EXPECT_EQ(int(status), 5);
    EXPECT_EQ(error.untranslated, "Failed to load database path '" + root + "/none'. Path does not exist.");
    EXPECT_EQ(error.translated, error.untranslated);

    fs::create_directories(dir.path() / "empty");
    // The directory exists but holds no data file, which is a format failure and not a missing
    // path.
    EXPECT_FALSE(make(dir.path() / "empty", load, status, error));
    EXPECT_EQ(status, DatabaseStatus::FAILED_BAD_FORMAT);
    EXPECT_EQ(error.untranslated, "Failed to load database path '" + root + "/empty'. Data is not in recognized format.");

    // A new path without a format gets Berkeley DB; with SQLite asked, SQLite.
    {
        auto db = make(dir.path() / "new_default", DatabaseOptions{}, status, error);
        ASSERT_TRUE(db);
        EXPECT_EQ(db->Format(), "bdb");
        { auto batch = db->MakeBatch(); }
        db->Close();
        DatabaseOptions sqlite;
        sqlite.required_format = DatabaseFormat::SQLITE;
        // The store is released at the end of this block but its file stays; the must_create and
        // required-format checks below need it at this path.
        auto db2 = make(dir.path() / "new_sqlite", sqlite, status, error);
        ASSERT_TRUE(db2) << error.untranslated << int(status);
        EXPECT_EQ(db2->Format(), "sqlite");
        EXPECT_EQ(status, DatabaseStatus::SUCCESS);
    }

    DatabaseOptions create;
    create.must_create = true;
    EXPECT_FALSE(make(dir.path() / "new_sqlite", create, status, error));
    EXPECT_EQ(status, DatabaseStatus::FAILED_ALREADY_EXISTS);
    EXPECT_EQ(int(status), 4);
    EXPECT_EQ(error.untranslated, "Failed to create database path '" + root + "/new_sqlite'. Database already exists.");

    DatabaseOptions want_bdb;
    want_bdb.required_format = DatabaseFormat::BERKELEY;
    EXPECT_FALSE(make(dir.path() / "new_sqlite", want_bdb, status, error));
    EXPECT_EQ(status, DatabaseStatus::FAILED_BAD_FORMAT);
    EXPECT_EQ(int(status), 2);
    EXPECT_EQ(error.untranslated, "Failed to load database path '" + root + "/new_sqlite'. Data is not in required format.");

    // A path whose status cannot be read.
    const fs::path too_long = dir.path() / std::string(5000, 'x');
    // A name of 5000 characters makes the status query itself fail, which must not pass for a path
    // that does not exist: the status is FAILED_BAD_PATH, not FAILED_NOT_FOUND.
    EXPECT_FALSE(make(too_long, load, status, error));
    EXPECT_EQ(status, DatabaseStatus::FAILED_BAD_PATH);
    EXPECT_EQ(int(status), 1);
    // Tests for a prefix: searching backwards from position 0 can match only at the start. The
    // rest of the message is left open.
    EXPECT_EQ(error.untranslated.rfind("Failed to access database path '", 0), 0u);
}

TEST(WalletFormat, ListDatabasesFindsWalletsAndSkipsTheRest)
{
    TempDir dir;
    const fs::path w = dir.path();
    // The listing goes by the recognisers, so a bare header of the minimum size passes for a
    // wallet.
    const Bytes bdb = BdbLike(4096, {0x62, 0x31, 0x05, 0x00});
    WriteFile(w / "wallet.dat", bdb);                 // the default wallet
    WriteFile(w / "other.dat", bdb);                  // a shared-environment data file
    WriteFile(w / "top_sqlite.dat", SqliteLike(512)); // SQLite files are not listed at the top
    fs::create_directories(w / "sq");
    WriteFile(w / "sq" / "wallet.dat", SqliteLike(512));
    fs::create_directories(w / "a" / "b");
    WriteFile(w / "a" / "b" / "wallet.dat", bdb);
    fs::create_directories(w / "notwallet" / "wallet.dat"); // a directory named wallet.dat
    fs::create_directory_symlink(w / "sq", w / "link_to_dir");
    fs::create_symlink(w / "other.dat", w / "link_to_file");
    fs::create_directory_symlink(w, w / "sq" / "loop"); // listed (a wallet directory), not entered

    std::vector<std::string> found;
    for (const fs::path& p : ListDatabases(w)) found.push_back(PathToUtf8String(p));
    // Directory iteration has no fixed order, so the result is sorted before comparing.
    std::sort(found.begin(), found.end());
    // Paths are relative to the listed directory, and the default wallet is the empty one.
    // "sq/loop" leads back to the top, where wallet.dat makes it a wallet directory; entering it
    // would repeat the whole tree without end.
    EXPECT_EQ(found, (std::vector<std::string>{"", "a/b", "link_to_dir", "other.dat", "sq", "sq/loop"}));

    EXPECT_TRUE(ListDatabases(w / "missing").empty());
}

TEST(WalletFormat, ListDatabasesSkipsUnreadableDirectories)
{
    // Root passes the permission check, so the locked directory would be readable and no message
    // logged.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    TempDir dir;
    fs::create_directories(dir.path() / "locked" / "inner");
    fs::create_directories(dir.path() / "sq");
    WriteFile(dir.path() / "sq" / "wallet.dat", SqliteLike(512));
    fs::permissions(dir.path() / "locked", fs::perms::none);
    LogCapture log;
    std::vector<fs::path> found = ListDatabases(dir.path());
    // Permissions come back before the first assertion that can return, so the directory is not
    // left locked for the clean-up of the temporary tree.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], fs::path("sq"));
    // The directory is skipped but not silently: the listing has to log it.
    EXPECT_TRUE(log.Has("ListDatabases: ")) << log.Tail(5);
}

TEST(WalletFormat, DummyStoreKeepsNothing)
{
    auto db = MakeDummyStore();
    EXPECT_EQ(db->Filename(), "dummy");
    EXPECT_EQ(db->Format(), "dummy");
    EXPECT_TRUE(db->Rewrite());
    // Succeeds for a path that cannot be written, because nothing is copied.
    EXPECT_TRUE(db->Backup("/nonexistent/x"));
    EXPECT_TRUE(db->PeriodicFlush());
    WalletBatch batch(*db);
    // The write reports success though nothing is kept. As the next checks show, a read then fails
    // while any key is said to exist, so Exists tells nothing about stored data here.
    ASSERT_TRUE(batch.WriteMinVersion(5));
    int32_t version = 0;
    EXPECT_FALSE(batch.GetBatch().Read(DBKeys::MINVERSION, version)); // nothing to deserialize
    EXPECT_TRUE(batch.GetBatch().Exists(std::string("never written")));
    // Only the write has counted; the read and the existence check leave the counter alone.
    EXPECT_EQ(db->m_update_counter, 1u);
    db->IncrementUpdateCounter();
    EXPECT_EQ(db->m_update_counter, 2u);
}
