// Where a wallet name puts the wallet's database (every accepted kind of
// location, the refusals and their message, any name at all), and the
// wallet's own records of its database: order positions and the best block
// written under the wallet lock.
#include <test/primitives/robustness.h>
#include <test/util/wallet/failing_batch.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <common/args.h>
#include <primitives/block_locator.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

using namespace wallet;
using namespace wallet_test;

namespace {

/** -walletdir at a new directory for the test. */
class WalletDirTest : public ::testing::Test
{
protected:
    // Held by pointer so that UseWalletDir can run again inside a test: the assignment replaces
    // the directory SetUp made.
    std::unique_ptr<TempDir> m_root;
    fs::path m_wallet_dir;

    // Each call makes a fresh root and points -walletdir at leaf below it, so the last call
    // decides where Make looks. The leaf is a parameter because a test may need special characters
    // in the directory's own name.
    void UseWalletDir(const std::string& leaf)
    {
        m_root = std::make_unique<TempDir>("korvane_walletdir");
        m_wallet_dir = m_root->path() / leaf;
        fs::create_directories(m_wallet_dir);
        // The argument manager is shared by the whole process, so this value would reach other
        // tests if TearDown did not take it away.
        g_args.ForceSetArg("-walletdir", PathToUtf8String(m_wallet_dir));
    }
    void SetUp() override { UseWalletDir("wallets"); }
    void TearDown() override
    {
        // Erases the forced entry instead of forcing another value, so the argument counts as
        // unset again. The keys of forced_values carry no leading dash.
        g_args.LockSettings([](util::Settings& settings) { settings.forced_values.erase("walletdir"); });
    }

    struct Outcome {
        bool made;
        DatabaseStatus status;
        std::string error;
    };
    // Opens name and reports what came of it. The database itself is destroyed on return, so one
    // case never meets a store still held open by the case before; files it created stay on disk,
    // and later checks rely on them.
    Outcome Make(const std::string& name, bool must_exist = false)
    {
        DatabaseOptions options;
        // Asking for SQLite decides what a new location gets, and lets a file in no known format
        // fail over its format, which is a different status from a bad path.
        options.required_format = DatabaseFormat::SQLITE;
        options.must_exist = must_exist;
        DatabaseStatus status = DatabaseStatus::SUCCESS;
        bilingual_str error;
        const auto db = MakeWalletDatabase(name, options, status, error);
        return {db != nullptr, status, error.untranslated};
    }
};

} // namespace

TEST_F(WalletDirTest, LocationsAcceptedAndRefused)
{
    const fs::path dir = m_wallet_dir;
    fs::create_directories(dir / "existing");
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "old.dat") << "not a wallet";
    std::ofstream(dir / "sub" / "old.dat") << "not a wallet";
    fs::create_directory_symlink(dir / "existing", dir / "link_to_dir");
    fs::create_symlink(dir / "old.dat", dir / "link_to_file");
    // A pipe exists but is neither file nor directory. An ordinary blocking open for reading would
    // wait for a writer and hang the test, so the refusal has to come from its type.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    struct Case {
        std::string name;
        bool bad_path;
    };
    // The last row passes its length, 5 + 1 + 4 = 10, because a string built from the bare literal
    // would end at the zero byte and become the accepted name "fresh".
    const Case cases[] = {
        {"", false},              // the wallet directory itself
        {"fresh", false},         // may be created
        {"existing", false},      // a directory
        {"link_to_dir", false},   // a link to a directory
        {"old.dat", false},       // an old data file directly in the directory (format decided later)
        {"sub/old.dat", true},    // a file with a directory part
        {"link_to_file", true},   // a link to a file
        {"pipe", true},           // neither file nor directory
        {std::string("fresh\0evil", 10), true}, // a zero byte would cut the name short
    };
    for (const Case& c : cases) {
        const Outcome out = Make(c.name);
        // Compares both ways: a refused row must give FAILED_BAD_PATH, and an accepted row must
        // give anything else. So "old.dat", whose content is no wallet, may still fail here over
        // its format without failing the test.
        EXPECT_EQ(out.status == DatabaseStatus::FAILED_BAD_PATH, c.bad_path) << c.name << ": " << out.error;
        if (c.bad_path) {
            EXPECT_FALSE(out.made);
        }
    }
    // With must_exist set, this opens only if the loop's first row, the empty name, left a
    // complete store behind.
    EXPECT_TRUE(Make("", true).made) << "the default wallet was created in the directory";
    EXPECT_TRUE(fs::exists(dir / "fresh" / "wallet.dat"));
    EXPECT_FALSE(fs::exists(dir / "sub" / "old.dat" / "wallet.dat"));
}

TEST_F(WalletDirTest, RefusalNamesTheDirectoryQuoted)
{
    // Replaces the directory from SetUp by one whose name holds both characters that quoting has
    // to escape.
    UseWalletDir("we\"ird&dir");
    std::ofstream(m_wallet_dir / "plain") << "x";
    fs::create_directories(m_wallet_dir / "a");
    std::ofstream(m_wallet_dir / "a" / "b") << "x";
    const Outcome out = Make("a/b");
    EXPECT_EQ(out.status, DatabaseStatus::FAILED_BAD_PATH);
    // Inside the quotes, & is the escape character and is put before each quote and each & of the
    // path: we"ird&dir becomes we&"ird&&dir. The root is inserted as it is, so the comparison
    // relies on the temporary path holding neither character.
    const std::string quoted = "\"" + PathToUtf8String(m_root->path()) + "/we&\"ird&&dir\"";
    EXPECT_EQ(out.error, "Invalid -wallet path 'a/b'. -wallet path should point to a directory where wallet.dat and database/log.?????????? "
                         "files can be stored, a location where such a directory could be created, or (for backwards compatibility) the "
                         "name of an existing data file in -walletdir (" +
                             quoted + ")");
}

TEST_F(WalletDirTest, AnyNameOpensRefusesOrThrowsAFileSystemError)
{
    fs::create_directories(m_wallet_dir / "d");
    std::ofstream(m_wallet_dir / "f") << "x";
    // A fixed seed gives the same 600 names on each run, so a failing name comes up again.
    robustness::Rng rng(0x77616c6c6574ULL);
    // The literal has 15 characters; the length 16 takes in its terminating zero as well. With the
    // zero appended after it, two of the 20 entries are zero bytes. The last three bytes are one
    // that UTF-8 never uses and a two-byte character that edits can split.
    const std::string alphabet = std::string("ab./\\~:*?\"&%$\n ", 16) + std::string(1, '\0') + "\xff\xc3\xa9";
    // The long seeds sit around the usual Linux limits: 300 bytes exceed a file name's 255, 5000
    // exceed a path's 4096, and the part of 255 is just within the name limit.
    const std::vector<std::string> seeds = {"", "d", "f", "f/x", "d/../f", "..", "/", "//d", "d/", "./f", std::string(300, 'a'),
                                            std::string(5000, 'b'), "a/" + std::string(255, 'c') + "/x"};
    // Three endings are accepted: a store with SUCCESS, no store with another status, or a file
    // system error. An exception of another type leaves the lambda and fails the test.
    auto run = [&](const std::string& name) {
        try {
            // Only existing stores open: nothing is created anywhere.
            const Outcome out = Make(name, true);
            if (out.made) {
                EXPECT_EQ(out.status, DatabaseStatus::SUCCESS);
            } else {
                EXPECT_NE(out.status, DatabaseStatus::SUCCESS) << name;
            }
        } catch (const fs::filesystem_error&) {
        }
    };
    for (const std::string& s : seeds) run(s);
    for (int i = 0; i < 600; ++i) {
        std::string name = seeds[rng.Below(seeds.size())];
        const int edits = 1 + int(rng.Below(6));
        for (int e = 0; e < edits; ++e) {
            // The position may equal the length, so that an insertion can also append.
            const size_t pos = name.empty() ? 0 : size_t(rng.Below(name.size() + 1));
            // A third of the draws ask for an erasure. On an empty name or at the end position
            // there is nothing to erase, so an insertion is made instead, and each edit therefore
            // changes the name.
            if (rng.Below(3) == 0 && !name.empty() && pos < name.size()) {
                name.erase(pos, 1);
            } else {
                name.insert(pos, 1, alphabet[rng.Below(alphabet.size())]);
            }
        }
        run(name);
    }
    // Nothing was created beside what the test made.
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(m_wallet_dir)) {
        (void)entry;
        ++entries;
    }
    // The two entries are "d" and "f"; the iterator neither descends nor reports "." and "..".
    EXPECT_EQ(entries, 2u);
}

TEST(WalletDatabaseHooks, OrderPositionsAreHandedOutOnlyWhenStored)
{
    TempDir dir("korvane_orderpos");
    auto wallet = MakeDescriptorWallet(nullptr, dir.path(), "w", /*failing=*/true);
    ASSERT_TRUE(wallet);
    // The cast is unchecked and holds only because the wallet was made with failing set. The plan
    // lives inside the wallet's database, so the reference must not outlive the wallet.
    FailurePlan& plan = static_cast<FailingDatabase&>(wallet->GetDatabase()).plan;
    std::lock_guard lock(wallet->m_wallet_mutex);
    // Positions are checked relative to this one, since creating the wallet may already have used
    // some.
    const int64_t start = wallet->m_order_pos_next;
    EXPECT_EQ(wallet->IncOrderPosNext(), start);
    EXPECT_EQ(wallet->IncOrderPosNext(), start + 1);
    // Reads the store beneath the failing wrapper, to see what was really written.
    const RecordMap records = ReadAllRecords(static_cast<FailingDatabase&>(wallet->GetDatabase()).Inner());
    const auto it = records.find(Serialized(std::string("orderposnext")));
    ASSERT_NE(it, records.end());
    // The record holds the next free position: after handing out start and start + 1 it is start +
    // 2. The cast fixes the integer's width, on which the serialized bytes depend.
    EXPECT_EQ(it->second, Serialized(int64_t(start + 2)));

    // A refused write hands out nothing: the position is not used twice
    // after a restart.
    plan.fail_write_at = plan.writes + 1;
    EXPECT_EQ(wallet->IncOrderPosNext(), -1);
    // The counter in memory must stay level with the record, which still says start + 2.
    EXPECT_EQ(wallet->m_order_pos_next, start + 2);
    WalletBatch batch(wallet->GetDatabase());
    // The planned failure covered one write only, so the position refused before is now handed
    // out, this time through the caller's batch.
    EXPECT_EQ(wallet->IncOrderPosNext(&batch), start + 2);
}

TEST(WalletDatabaseHooks, BestBlockWaitsForTheWalletLock)
{
    TempDir dir("korvane_bestblock");
    auto wallet = MakeDescriptorWallet(nullptr, dir.path());
    ASSERT_TRUE(wallet);
    CBlockLocator locator;
    locator.vHave = {uint256S("01"), uint256S("02")};
    std::atomic<bool> started{false};
    // Declared outside the block so that it can be joined after the lock is released. Joining
    // while holding the lock would deadlock, as the flush waits for that same lock.
    std::thread flusher;
    {
        // An update in progress under the wallet lock on its own transaction.
        std::lock_guard lock(wallet->m_wallet_mutex);
        // Declared after the lock, so the batch is destroyed before the lock is released.
        WalletBatch batch(wallet->GetDatabase());
        ASSERT_TRUE(batch.TxnBegin());
        ASSERT_TRUE(batch.WriteName("addr", "label"));
        flusher = std::thread([&] {
            started = true;
            wallet->chainStateFlushed(locator);
        });
        while (!started) std::this_thread::yield();
        // The flag shows only that the thread runs, not how far it got. Whichever comes first, the
        // abort or the call, the flush has to wait for the end of this block.
        ASSERT_TRUE(batch.TxnAbort());
    }
    flusher.join();
    const RecordMap records = ReadAllRecords(wallet->GetDatabase());
    EXPECT_EQ(records.count(Serialized(std::make_pair(std::string("name"), std::string("addr")))), 0u) << "the aborted update stays aborted";
    const auto it = records.find(Serialized(std::string("bestblock_nomerkle")));
    // Had the best block been written into the open transaction, the abort would have dropped it
    // too and the record would be missing here.
    ASSERT_NE(it, records.end());
    EXPECT_EQ(it->second, Serialized(locator));
}
