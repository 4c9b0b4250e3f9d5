// The wallet loading itself from its store (CWallet::LoadFromDatabase) on
// both file stores: its result is the loader's; an encrypted wallet last
// written by an old client is rewritten without its key-pool records and its
// managers drop their pools; transactions without an order position get one
// and keep it after a reopen.
#include <test/wallet/load_fixture.h>
#include <test/wallet/test_storage.h>

#include <clientversion.h>
#include <key.h>
#include <wallet/legacy_spkm.h>

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

class LoadDatabaseTest : public LoadTest
{
protected:
    std::unique_ptr<CWallet> LoadFrom(const fs::path& path, WalletLoadStatus& status)
    {
        auto wallet = NewWallet(Open(path));
        status = wallet->LoadFromDatabase();
        return wallet;
    }
    size_t PoolRecords(WalletDatabase& db)
    {
        size_t n = 0;
        for (const auto& [key, value] : ReadAllRecords(db)) {
            CDataStream ks = StreamOf(key);
            std::string type;
            ks >> type;
            n += type == DBKeys::POOL;
        }
        return n;
    }
};

} // namespace

TEST_P(LoadDatabaseTest, ResultIsTheLoadersAndOldEncryptedWalletsAreRewritten)
{
    const fs::path path = NewPath();
    std::set<CKeyHash> keys;
    {
        TestWalletStorage storage(Open(path), "writer");
        LegacyScriptPubKeyMan spkm(storage);
        ASSERT_TRUE(spkm.SetupGeneration(true));
        keys = spkm.GetKeys();
        WalletBatch batch(storage.GetDatabase());
        ASSERT_TRUE(batch.TxnBegin());
        ASSERT_TRUE(spkm.Encrypt(KeyingMaterial(32, 0x63), &batch));
        CMasterKey mkey;
        mkey.vchCryptedKey.assign(48, 1);
        mkey.vchSalt.assign(8, 2);
        ASSERT_TRUE(batch.WriteMasterKey(1, mkey));
        ASSERT_TRUE(batch.TxnCommit());
        ASSERT_TRUE(batch.WriteName("addr", "label"));
        EXPECT_EQ(PoolRecords(storage.GetDatabase()), 6u);
    }
    {
        WalletLoadStatus status;
        auto wallet = LoadFrom(path, status);
        ASSERT_EQ(status, WalletLoadStatus::Loaded);
        EXPECT_EQ(wallet->GetLegacyScriptPubKeyMan()->GetKeyPoolSize(), 6u);
    }
    // Last written by client 40000: the store is rewritten without the pool.
    {
        auto db = Open(path);
        PutRecord(*db, DBKeys::VERSION, int32_t(40000));
    }
    WalletLoadStatus status;
    auto wallet = LoadFrom(path, status);
    ASSERT_EQ(status, WalletLoadStatus::NeedsRewrite);
    LegacyScriptPubKeyMan* legacy = wallet->GetLegacyScriptPubKeyMan();
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->GetKeyPoolSize(), 0u);
    EXPECT_EQ(legacy->CryptedKeys().size(), keys.size());
    // The Berkeley DB rewrite leaves the pool out; an SQLite store has no
    // prefix rewrite and keeps its records.
    EXPECT_TRUE(GetRecord(wallet->GetDatabase(), std::make_pair(DBKeys::NAME, std::string("addr"))));
    if (GetParam() == DatabaseFormat::BERKELEY) {
        EXPECT_EQ(PoolRecords(wallet->GetDatabase()), 0u);
        // The rewritten file is this client's: the next start loads it.
        wallet.reset();
        wallet = LoadFrom(path, status);
        EXPECT_EQ(status, WalletLoadStatus::Loaded);
        EXPECT_EQ(wallet->GetLegacyScriptPubKeyMan()->CryptedKeys().size(), keys.size());
    }

    // Damage passes through unchanged.
    {
        wallet.reset();
        auto db = Open(path);
        PutRawRecord(*db, Serialized(std::make_pair(DBKeys::TX, uint256(uint8_t{1}))), Bytes{0x01});
        PutRecord(*db, DBKeys::VERSION, int32_t(CLIENT_VERSION_NUMBER));
    }
    wallet = LoadFrom(path, status);
    EXPECT_EQ(status, WalletLoadStatus::NeedsRescan);
}

TEST_P(LoadDatabaseTest, TransactionsWithoutPositionAreOrdered)
{
    const fs::path path = NewPath();
    // Received at 5, 7, 9 with positions 0, none, 1.
    const std::vector<std::pair<unsigned, int64_t>> stored{{5, 0}, {7, -1}, {9, 1}};
    std::vector<uint256> txids;
    {
        auto db = Open(path);
        WalletBatch batch(*db);
        for (size_t i = 0; i < stored.size(); ++i) {
            CWalletTx wtx(SampleTx(uint32_t(70 + i)), TxStateInactive{});
            wtx.nTimeReceived = stored[i].first;
            wtx.nOrderPos = stored[i].second;
            ASSERT_TRUE(batch.WriteTx(wtx));
            txids.push_back(wtx.tx->GetHash());
        }
        ASSERT_TRUE(batch.WriteOrderPosNext(2));
    }
    for (int reload = 0; reload < 2; ++reload) {
        SCOPED_TRACE(reload ? "after a reopen" : "first load");
        WalletLoadStatus status;
        auto wallet = LoadFrom(path, status);
        ASSERT_EQ(status, WalletLoadStatus::Loaded);
        EXPECT_EQ(wallet->mapWallet.at(txids[0]).nOrderPos, 0);
        EXPECT_EQ(wallet->mapWallet.at(txids[1]).nOrderPos, 1);
        EXPECT_EQ(wallet->mapWallet.at(txids[2]).nOrderPos, 2);
        EXPECT_EQ(wallet->m_order_pos_next, 3);
        std::vector<int64_t> order;
        for (const auto& [pos, wtx] : wallet->m_tx_ordered) order.push_back(pos);
        EXPECT_EQ(order, (std::vector<int64_t>{0, 1, 2}));
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, LoadDatabaseTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY), FormatParamName);
