// Listing and erasing stored transactions on both file stores: every "tx"
// record is found whatever else the store holds; only the requested ones
// that exist are erased, and only those actually erased are reported.
#include <test/util/wallet/failing_batch.h>
#include <test/wallet/load_fixture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

// Checks how wallet transactions are listed and bulk-erased, running the same tests on an SQLite
// and a Berkeley store. A helper fills a fresh store with distinct transactions plus one unrelated
// record and returns the ids in write order. The tests then scan or erase through a batch and
// compare the reported ids with the records left in the store. Hash order differs from write
// order, so ids are sorted before whole lists are compared.
class LoadZapTest : public LoadTest
{
protected:
    std::vector<uint256> WriteTxs(WalletDatabase& db, int count)
    {
        std::vector<uint256> txids;
        WalletBatch batch(db);
        for (int i = 0; i < count; ++i) {
            // The varying argument gives each transaction its own hash; equal hashes would share
            // one key and overwrite each other.
            CWalletTx wtx(SampleTx(uint32_t(100 + i)), TxStateInactive{});
            wtx.nOrderPos = i;
            EXPECT_TRUE(batch.WriteTx(wtx));
            txids.push_back(wtx.tx->GetHash());
        }
        EXPECT_TRUE(batch.WriteName("addr", "label"));
        return txids;
    }
};

} // namespace

TEST_P(LoadZapTest, FindListsEveryTransaction)
{
    auto db = Open(NewPath());
    std::vector<uint256> written = WriteTxs(*db, 5);
    std::vector<uint256> txids;
    std::list<CWalletTx> wtxs;
    WalletBatch batch(*db);
    ASSERT_EQ(batch.FindWalletTx(txids, wtxs), WalletLoadStatus::Loaded);
    ASSERT_EQ(txids.size(), 5u);
    ASSERT_EQ(wtxs.size(), 5u);
    // The two results run in parallel, entry for entry. This must be checked before the sort
    // below, which reorders only the ids.
    auto it = wtxs.begin();
    for (const uint256& txid : txids) EXPECT_EQ((it++)->tx->GetHash(), txid);
    std::sort(written.begin(), written.end());
    std::sort(txids.begin(), txids.end());
    EXPECT_EQ(txids, written);

    // A newer program's store is refused; a damaged record ends the scan.
    PutRecord(*db, DBKeys::MINVERSION, int32_t(169901));
    txids.clear();
    wtxs.clear();
    EXPECT_EQ(batch.FindWalletTx(txids, wtxs), WalletLoadStatus::TooNew);
    // Back to an accepted version, so that the next failure can come only from the damaged record.
    PutRecord(*db, DBKeys::MINVERSION, int32_t(169900));
    PutRawRecord(*db, Serialized(std::make_pair(DBKeys::TX, uint256(uint8_t{1}))), Bytes{0x02, 0x00});
    EXPECT_EQ(batch.FindWalletTx(txids, wtxs), WalletLoadStatus::Corrupt);
}

TEST_P(LoadZapTest, ZapErasesOnlyRequestedRecords)
{
    auto db = Open(NewPath());
    const std::vector<uint256> written = WriteTxs(*db, 6);
    // Out of order on purpose, with one id that was never stored.
    std::vector<uint256> requested{written[4], uint256(uint8_t{0xee}), written[1], written[3]};
    std::vector<uint256> erased;
    {
        WalletBatch batch(*db);
        ASSERT_EQ(batch.ZapSelectTx(requested, erased), WalletLoadStatus::Loaded);
    }
    // The call sorts the caller's own vector in place.
    EXPECT_TRUE(std::is_sorted(requested.begin(), requested.end()));
    std::vector<uint256> expected{written[1], written[3], written[4]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(erased, expected);
    for (size_t i = 0; i < written.size(); ++i) {
        const bool gone = std::find(expected.begin(), expected.end(), written[i]) != expected.end();
        // Records 1, 3 and 4 must be gone; 0, 2 and 5 must remain.
        EXPECT_EQ(GetRecord(*db, std::make_pair(DBKeys::TX, written[i])).has_value(), !gone) << i;
    }
    EXPECT_TRUE(GetRecord(*db, std::make_pair(DBKeys::NAME, std::string("addr"))));
}

TEST_P(LoadZapTest, RefusedEraseIsNotReportedErased)
{
    FailingDatabase db(Open(NewPath()));
    const std::vector<uint256> written = WriteTxs(db, 4);
    std::vector<uint256> requested = written;
    // Erases follow sorted order, so the second one, refused below, is requested[1].
    std::sort(requested.begin(), requested.end());
    db.plan.fail_erase_at = 2; // the second erase is refused
    std::vector<uint256> erased;
    LogCapture log;
    GetLogger().EnableCategory(BCLog::WALLETDB);
    {
        WalletBatch batch(db);
        // One refusal makes the whole result Corrupt, yet the loop carries on: three of the four
        // are still erased.
        EXPECT_EQ(batch.ZapSelectTx(requested, erased), WalletLoadStatus::Corrupt);
    }
    ASSERT_EQ(erased.size(), 3u);
    EXPECT_EQ(std::count(erased.begin(), erased.end(), requested[1]), 0);
    EXPECT_TRUE(GetRecord(db.Inner(), std::make_pair(DBKeys::TX, requested[1])));
    EXPECT_TRUE(log.Has("Transaction was found for deletion but returned database error: " + requested[1].GetHex())) << log.Tail(4);
}

INSTANTIATE_TEST_SUITE_P(Stores, LoadZapTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY), FormatParamName);
