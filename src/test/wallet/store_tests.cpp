// Both file stores behind the store interface, on real files in a fresh
// directory: records survive a reopen, the no-overwrite and erase rules,
// cursor passes, transactions (all or nothing, and owned by their batch),
// the flush at every 1000th counted change.
#include <test/util/wallet/failing_batch.h>
#include <test/util/wallet/wallet_test_util.h>

#include <wallet/records.h>
#include <wallet/walletdb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace wallet;
using namespace wallet_test;

namespace {

class StoreTest : public ::testing::TestWithParam<DatabaseFormat>
{
protected:
    TempDir m_dir;
    fs::path m_path = m_dir.path() / "w";
    std::unique_ptr<WalletDatabase> m_db;

    void SetUp() override
    {
        m_db = OpenStore(m_path, GetParam());
        ASSERT_TRUE(m_db);
    }
    void Reopen()
    {
        m_db.reset();
        DatabaseOptions options;
        options.must_exist = true;
        DatabaseStatus status;
        bilingual_str error;
        m_db = MakeDatabase(m_path, options, status, error);
        ASSERT_TRUE(m_db) << error.untranslated;
    }
    bool Sqlite() const { return GetParam() == DatabaseFormat::SQLITE; }
};

std::string Name(int i) { return "addr" + std::to_string(i); }

} // namespace

TEST_P(StoreTest, RecordsSurviveAReopenInTheirFormat)
{
    EXPECT_EQ(m_db->Format(), FormatName(GetParam()));
    EXPECT_EQ(m_db->Filename(), PathToUtf8String(m_path / "wallet.dat"));
    {
        WalletBatch batch(*m_db);
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(batch.WriteName(Name(i), "label" + std::to_string(i)));
        ASSERT_TRUE(batch.WriteWalletFlags(WALLET_FLAG_DESCRIPTORS));
        ASSERT_TRUE(batch.EraseName(Name(7)));
    }
    Reopen();
    EXPECT_EQ(m_db->Format(), FormatName(GetParam()));
    auto batch = m_db->MakeBatch();
    std::string label;
    EXPECT_TRUE(batch->Read(std::make_pair(DBKeys::NAME, Name(49)), label));
    EXPECT_EQ(label, "label49");
    EXPECT_FALSE(batch->Read(std::make_pair(DBKeys::NAME, Name(7)), label));
    uint64_t flags = 0;
    EXPECT_TRUE(batch->Read(DBKeys::FLAGS, flags));
    EXPECT_EQ(flags, WALLET_FLAG_DESCRIPTORS);
}

TEST_P(StoreTest, NoOverwriteKeepsTheValueAndErasingNothingSucceeds)
{
    auto batch = m_db->MakeBatch();
    const auto key = std::make_pair(DBKeys::NAME, std::string("a"));
    ASSERT_TRUE(batch->Write(key, std::string("first"), false));
    EXPECT_FALSE(batch->Write(key, std::string("second"), false));
    std::string value;
    ASSERT_TRUE(batch->Read(key, value));
    EXPECT_EQ(value, "first");
    EXPECT_TRUE(batch->Write(key, std::string("third"), true));
    ASSERT_TRUE(batch->Read(key, value));
    EXPECT_EQ(value, "third");
    EXPECT_TRUE(batch->Erase(std::make_pair(DBKeys::NAME, std::string("never written"))));
    EXPECT_FALSE(batch->Exists(std::make_pair(DBKeys::NAME, std::string("never written"))));
    EXPECT_FALSE(batch->Read(std::make_pair(DBKeys::NAME, std::string("never written")), value));
    // A value that does not deserialize reads as false; extra bytes are ignored.
    int64_t number = 0;
    EXPECT_FALSE(batch->Read(key, number));
    ASSERT_TRUE(batch->Write(key, std::make_pair(int32_t{5}, std::string("tail"))));
    int32_t small = 0;
    EXPECT_TRUE(batch->Read(key, small));
    EXPECT_EQ(small, 5);
}

TEST_P(StoreTest, CursorEndIsSignalledByTheCompletionFlag)
{
    auto batch = m_db->MakeBatch();
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(batch->Write(std::make_pair(DBKeys::NAME, Name(i)), std::string("x")));
    ASSERT_TRUE(batch->StartCursor());
    int records = 0;
    while (true) {
        CDataStream key = MakeWalletStream(), value = MakeWalletStream();
        bool complete = false;
        const bool ok = batch->ReadAtCursor(key, value, complete);
        if (complete) {
            // The backends answer differently at the end: test completion first.
            EXPECT_EQ(ok, Sqlite());
            EXPECT_TRUE(key.empty());
            break;
        }
        ASSERT_TRUE(ok);
        ++records;
    }
    batch->CloseCursor();
    // Berkeley DB files carry their "version" record from the first batch.
    EXPECT_EQ(records, Sqlite() ? 10 : 11);
}

TEST_P(StoreTest, TransactionsAreAllOrNothing)
{
    {
        WalletBatch batch(*m_db);
        ASSERT_TRUE(batch.TxnBegin());
        EXPECT_FALSE(batch.TxnBegin());
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(batch.WriteName(Name(i), "kept"));
        ASSERT_TRUE(batch.TxnCommit());
        EXPECT_FALSE(batch.TxnCommit());
        EXPECT_FALSE(batch.TxnAbort());

        ASSERT_TRUE(batch.TxnBegin());
        for (int i = 100; i < 200; ++i) ASSERT_TRUE(batch.WriteName(Name(i), "dropped"));
        ASSERT_TRUE(batch.EraseName(Name(0)));
        ASSERT_TRUE(batch.TxnAbort());

        // A batch destroyed inside its transaction rolls it back.
        ASSERT_TRUE(batch.TxnBegin());
        ASSERT_TRUE(batch.WriteName("forgotten", "x"));
    }
    Reopen();
    auto batch = m_db->MakeBatch();
    std::string label;
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(batch->Read(std::make_pair(DBKeys::NAME, Name(i)), label)) << i;
    for (int i = 100; i < 200; ++i) EXPECT_FALSE(batch->Read(std::make_pair(DBKeys::NAME, Name(i)), label)) << i;
    EXPECT_FALSE(batch->Read(std::make_pair(DBKeys::NAME, std::string("forgotten")), label));
}

// A transaction is its batch's: a batch of another thread waits for it, a
// batch of the owner's thread joins it, and closing that other batch does
// not roll the owner's transaction back. (Before, the one transaction of
// the connection was shared by every batch: a best-block write from the
// notification thread went into an open transaction, and closing its
// batch rolled back the other thread's records.)
TEST_P(StoreTest, TransactionBelongsToItsBatchBesideOtherThreadsWrites)
{
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "abort");
        std::atomic<bool> stop{false};
        std::atomic<int> best_block_writes{0};
        const std::string prefix = commit ? "kept" : "dropped";
        {
            WalletBatch owner(*m_db);
            ASSERT_TRUE(owner.TxnBegin());
            std::thread notifier([&] {
                while (!stop) {
                    WalletBatch batch(*m_db);
                    const uint256 hash(uint8_t(best_block_writes.load() % 250 + 1));
                    EXPECT_TRUE(batch.WriteBestBlock(CBlockLocator(std::vector<uint256>{hash})));
                    EXPECT_FALSE(batch.TxnCommit()); // not its transaction
                    ++best_block_writes;
                }
            });
            for (int i = 0; i < 1000; ++i) {
                ASSERT_TRUE(owner.WriteName(prefix + std::to_string(i), "x"));
                if (i == 500) {
                    // Another batch of this thread joins the transaction; its
                    // close leaves the transaction open.
                    WalletBatch same_thread(*m_db);
                    EXPECT_FALSE(same_thread.TxnBegin());
                    ASSERT_TRUE(same_thread.WritePurpose(prefix + "500", "receive"));
                }
            }
            ASSERT_TRUE(commit ? owner.TxnCommit() : owner.TxnAbort());
            // The notifier made progress once the transaction ended.
            const int seen = best_block_writes;
            while (best_block_writes < seen + 3) std::this_thread::yield();
            stop = true;
            notifier.join();
        }
        auto batch = m_db->MakeBatch();
        const RecordMap records = ReadAllRecords(*batch);
        size_t found = 0;
        for (int i = 0; i < 1000; ++i) found += records.count(Serialized(std::make_pair(DBKeys::NAME, prefix + std::to_string(i))));
        EXPECT_EQ(found, commit ? 1000u : 0u);
        EXPECT_EQ(records.count(Serialized(std::make_pair(DBKeys::PURPOSE, prefix + "500"))), commit ? 1u : 0u);
        EXPECT_EQ(records.count(Serialized(DBKeys::BESTBLOCK_NOMERKLE)), 1u);
        CBlockLocator locator;
        WalletBatch reader(*m_db);
        EXPECT_TRUE(reader.ReadBestBlock(locator));
    }
}

TEST_P(StoreTest, EveryThousandthCountedChangeFlushes)
{
    FailingDatabase db(std::move(m_db));
    WalletBatch batch(db, /*flush_on_close=*/false);
    for (int i = 1; i <= 2500; ++i) {
        ASSERT_TRUE(batch.WriteName(Name(i), "x"));
        if (i == 999) {
            EXPECT_EQ(db.plan.flushes, 0);
        }
        if (i == 1000) {
            EXPECT_EQ(db.plan.flushes, 1);
        }
    }
    EXPECT_EQ(db.plan.flushes, 2);
    EXPECT_EQ(db.m_update_counter, 2500u);
    // Refused changes are not counted.
    db.plan.fail_write_at = db.plan.writes + 1;
    EXPECT_FALSE(batch.WriteName("refused", "x"));
    EXPECT_EQ(db.m_update_counter, 2500u);
}

TEST_P(StoreTest, FailingWrapperRefusesTheNthChange)
{
    FailingDatabase db(std::move(m_db));
    db.plan.fail_write_at = 2;
    db.plan.fail_erase_at = 1;
    db.plan.fail_commit_at = 1;
    WalletBatch batch(db);
    CKey key;
    key.MakeNewKey(true);
    // The metadata is written, the key record refused: the writer says so.
    EXPECT_FALSE(batch.WritePrivateKey(key.GetPubKey(), key.GetPrivKey(), KeyMetadataRecord(1)));
    EXPECT_FALSE(batch.EraseName("a"));
    ASSERT_TRUE(batch.TxnBegin());
    ASSERT_TRUE(batch.WriteName("in transaction", "x"));
    EXPECT_FALSE(batch.TxnCommit());
    const RecordMap records = ReadAllRecords(db.Inner());
    EXPECT_EQ(records.count(Serialized(std::make_pair(DBKeys::KEYMETA, key.GetPubKey()))), 1u);
    EXPECT_EQ(records.count(Serialized(std::make_pair(DBKeys::KEY, key.GetPubKey()))), 0u);
    EXPECT_EQ(records.count(Serialized(std::make_pair(DBKeys::NAME, std::string("in transaction")))), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothFormats, StoreTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY),
                         [](const auto& info) { return std::string(FormatName(info.param)); });
