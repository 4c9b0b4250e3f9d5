// Applying a checked transaction to a coins cache: spent coins land in the
// undo record in input order, outputs are added, a coinbase only adds; a
// peg-in input records its claim and leaves an undo coin whose stored form
// is pinned and reads back in the confidential and the plain chain modes.
#include <validation_scripts.h>

#include <test/primitives/mode_guard.h>
#include <test/validation/p2wpkh_spends.h>

#include <chainparams.h>
#include <coins.h>
#include <primitives/chainmode.h>
#include <primitives/coin.h>
#include <streams.h>
#include <undo.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace p2wpkh_spends;

CTxOut Pay(CAmount value, unsigned char tag)
{
    return Output(Params().GetConsensus().pegged_asset, value, CScript() << OP_TRUE << std::vector<unsigned char>(3, tag));
}

bool SameCoin(const Coin& a, const Coin& b) { return a.out == b.out && a.nHeight == b.nHeight && a.fCoinBase == b.fCoinBase; }

/** A peg-in witness stack whose item 2 is genesis (the other items are the
 *  right size but not a proof). */
CWitnessStack PeginStack(const uint256& genesis)
{
    CWitnessStack w;
    w.stack.push_back(std::vector<unsigned char>(8, 0x01));
    w.stack.push_back(std::vector<unsigned char>(32, 0x02));
    w.stack.push_back(std::vector<unsigned char>(genesis.begin(), genesis.end()));
    w.stack.push_back({0x51});
    w.stack.push_back({0x00});
    w.stack.push_back({0x00});
    return w;
}

class ApplyTx : public ::testing::Test
{
protected:
    void SetUp() override { SelectParams("regtest"); }
    void TearDown() override { SelectParams("regtest"); }
};

TEST_F(ApplyTx, SpentCoinsGoToUndoInInputOrder)
{
    CCoinsView base;
    CCoinsViewCache coins(&base);
    const auto funded = Fund(coins, Params().GetConsensus().pegged_asset, {1, 2, 3}, 0x11);
    // Spend them in another order than they were funded.
    CMutableTransaction mtx;
    for (size_t i : {2, 0, 1}) mtx.vin.emplace_back(funded[i].outpoint);
    mtx.vout = {Pay(10, 1), Pay(20, 2)};
    const CTransaction tx(mtx);

    std::vector<Coin> before;
    for (size_t i : {2, 0, 1}) before.push_back(coins.GetCoinOrEmpty(funded[i].outpoint));

    CTxUndo undo;
    ApplyTxToCoins(tx, coins, undo, 42);
    ASSERT_EQ(undo.vprevout.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_TRUE(SameCoin(undo.vprevout[k], before[k])) << k;
    for (const Funded& f : funded) EXPECT_FALSE(coins.HaveCoin(f.outpoint));
    for (uint32_t n = 0; n < 2; ++n) {
        const Coin& added = coins.GetCoinOrEmpty(COutPoint(tx.GetHash(), n));
        EXPECT_FALSE(added.IsSpent());
        EXPECT_EQ(added.nHeight, 42u);
        EXPECT_FALSE(added.IsCoinBase());
        EXPECT_EQ(added.out, tx.vout[n]);
    }
}

TEST_F(ApplyTx, CoinbaseOnlyAddsOutputs)
{
    CCoinsView base;
    CCoinsViewCache coins(&base);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(), CScript() << 7 << OP_0);
    mtx.vout = {Pay(50, 3)};
    const CTransaction tx(mtx);
    ASSERT_TRUE(tx.IsCoinBase());
    CTxUndo undo;
    ApplyTxToCoins(tx, coins, undo, 7);
    EXPECT_TRUE(undo.vprevout.empty());
    const Coin& added = coins.GetCoinOrEmpty(COutPoint(tx.GetHash(), 0));
    EXPECT_TRUE(added.IsCoinBase());
    EXPECT_EQ(added.nHeight, 7u);
}

class PeginUndo : public ApplyTx, public ::testing::WithParamInterface<bool>
{
};

TEST_P(PeginUndo, ClaimIsRecordedAndItsUndoCoinRoundTrips)
{
    // The transaction is built in the confidential layout (the plain layout
    // has no form for a peg-in input); the coins and the undo record then
    // live in the mode under test.
    ModeGuard guard(true);
    const uint256 parent_genesis = uint256::ONE;
    CCoinsView base;
    CCoinsViewCache coins(&base);
    const auto funded = Fund(coins, Params().GetConsensus().pegged_asset, {4}, 0x22);

    CMutableTransaction mtx;
    CTxIn pegin(COutPoint(uint256::ONE, 3));
    pegin.m_is_pegin = true;
    mtx.vin = {CTxIn(funded[0].outpoint), pegin};
    mtx.witness.vtxinwit.resize(2);
    mtx.witness.vtxinwit[1].m_pegin_witness = PeginStack(parent_genesis);
    mtx.vout = {Pay(5, 4)};
    const CTransaction tx(mtx);
    g_con_quillonmode = GetParam();

    CBlockUndo block_undo;
    block_undo.vtxundo.emplace_back();
    ApplyTxToCoins(tx, coins, block_undo.vtxundo.back(), 9);
    const CTxUndo& undo = block_undo.vtxundo.back();
    ASSERT_EQ(undo.vprevout.size(), 2u);
    EXPECT_TRUE(coins.IsPeginSpent(CoinsCacheKey(parent_genesis, COutPoint(uint256::ONE, 3))));
    // The claim is bound to the parent chain the witness names.
    uint256 other_parent;
    other_parent.data()[0] = 0x77;
    EXPECT_FALSE(coins.IsPeginSpent(CoinsCacheKey(other_parent, COutPoint(uint256::ONE, 3))));
    EXPECT_TRUE(SameCoin(undo.vprevout[1], PeginUndoCoin()));

    // The undo writer's form of the block record, in this chain mode, reads
    // back coin for coin.
    CDataStream stream(SER_STORAGE, 0);
    stream << block_undo;
    CBlockUndo read;
    stream >> read;
    EXPECT_TRUE(stream.empty());
    ASSERT_EQ(read.vtxundo.size(), 1u);
    ASSERT_EQ(read.vtxundo[0].vprevout.size(), 2u);
    for (size_t k = 0; k < 2; ++k) EXPECT_TRUE(SameCoin(read.vtxundo[0].vprevout[k], undo.vprevout[k])) << k;

    // The peg-in coin's own record is pinned: its bytes are what undo files
    // hold for every peg-in input.
    CTxUndo only_pegin;
    only_pegin.vprevout.push_back(PeginUndoCoin());
    CDataStream pinned(SER_STORAGE, 0);
    pinned << only_pegin;
    EXPECT_EQ(StreamHex(pinned), GetParam() ? "010000000006" : "01000006");
}

INSTANTIATE_TEST_SUITE_P(ChainModes, PeginUndo, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("Confidential") : std::string("Plain"); });

} // namespace
