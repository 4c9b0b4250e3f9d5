// A load of more transactions than it reads ahead at a time builds the
// same indexes as entering the records one by one: every transaction under
// its id, the order index pointing at those entries, the spends index, the
// metadata of two transactions spending the same coin shared from the
// older one, and the lock of a coin released by a later record spending it.
#include <test/wallet/load_fixture.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

/** Above the number of records a load reads ahead in one run. */
constexpr uint32_t COUNT = 5000;

class LoadManyTxTest : public LoadTest
{
};

TEST_P(LoadManyTxTest, IndexesMatchRecordByRecordEntry)
{
    const fs::path path = NewPath();
    std::vector<SharedTransaction> txs;
    for (uint32_t i = 0; i < COUNT; ++i) txs.push_back(SampleTx(i));
    // Spends the coin of txs[7] differently signed: an equivalent
    // transaction, written later, with the last order position.
    CMutableTransaction twin(*txs[7]);
    twin.vin[0].scriptSig = CScript() << OP_1;
    const SharedTransaction twin_tx = MakeTransactionRef(std::move(twin));
    const COutPoint locked = txs[COUNT - 1]->vin[0].prevout;
    {
        auto db = Open(path);
        WalletBatch batch(*db);
        ASSERT_TRUE(batch.TxnBegin());
        ASSERT_TRUE(batch.WriteLockedUTXO(locked));
        // The twin (order position COUNT) is written halfway, so that the
        // records after it are loaded after it too.
        for (uint32_t n = 0; n <= COUNT; ++n) {
            const uint32_t i = n < COUNT / 2 ? n : n == COUNT / 2 ? COUNT : n - 1;
            CWalletTx wtx(i < COUNT ? txs[i] : twin_tx, TxStateInactive{});
            wtx.nOrderPos = int64_t(i);
            wtx.nTimeReceived = 1000 + i;
            wtx.mapValue["comment"] = "c" + std::to_string(i);
            ASSERT_TRUE(batch.WriteTx(wtx));
        }
        ASSERT_TRUE(batch.WriteOrderPosNext(int64_t(COUNT) + 1));
        ASSERT_TRUE(batch.TxnCommit());
    }

    WalletLoadStatus status;
    auto w = Load(path, status);
    ASSERT_EQ(status, WalletLoadStatus::Loaded);
    std::lock_guard lock(w->m_wallet_mutex);
    ASSERT_EQ(w->mapWallet.size(), size_t(COUNT) + 1);
    ASSERT_EQ(w->m_tx_ordered.size(), size_t(COUNT) + 1);
    ASSERT_EQ(w->m_tx_spends.size(), size_t(COUNT) + 1);
    for (const auto& [pos, wtx] : w->m_tx_ordered) {
        const SharedTransaction& expected = pos < int64_t(COUNT) ? txs[size_t(pos)] : twin_tx;
        const auto it = w->mapWallet.find(expected->GetHash());
        ASSERT_TRUE(it != w->mapWallet.end());
        EXPECT_EQ(wtx, &it->second);
        EXPECT_EQ(it->second.m_it_wtxOrdered->second, wtx);
        EXPECT_EQ(it->second.nTimeReceived, 1000 + unsigned(pos));
    }
    for (const auto& [outpoint, txid] : w->m_tx_spends) {
        const auto it = w->mapWallet.find(txid);
        ASSERT_TRUE(it != w->mapWallet.end());
        EXPECT_EQ(it->second.tx->vin[0].prevout, outpoint);
    }
    EXPECT_EQ(w->m_tx_spends.count(txs[7]->vin[0].prevout), 2u);
    // The later twin took the older one's metadata.
    EXPECT_EQ(w->mapWallet.at(twin_tx->GetHash()).mapValue.at("comment"), "c7");
    EXPECT_EQ(w->mapWallet.at(txs[8]->GetHash()).mapValue.at("comment"), "c8");
    // SQLite hands the records back in the order written: the lock comes
    // first, and the later spend releases it (and erases its record). A
    // Berkeley store hands them back in key order, where every "tx" record
    // (the shorter type) comes before the lock, which then stays.
    const bool released = GetParam() == DatabaseFormat::SQLITE;
    EXPECT_EQ(w->m_locked_coins.empty(), released);
    EXPECT_EQ(GetRecord(w->GetDatabase(), std::make_pair(DBKeys::LOCKED_UTXO, std::make_pair(locked.hash, locked.n))).has_value(), !released);
}

INSTANTIATE_TEST_SUITE_P(Stores, LoadManyTxTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY), FormatParamName);

} // namespace
