// Loading stored transactions against a running node's chain, and blinded
// payments to the wallet's new confidential addresses opened through its
// blinding cache, on the in-process confidential chain.
#include <test/util/wallet/node_fixture.h>

#include <common/args.h>
#include <test/util/wallet/wallet_test_util.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <memory>

using namespace wallet;
using namespace wallet_test;

namespace {

class WalletBookNodeTest : public ::testing::Test
{
protected:
    // Made before the node: the directory selects regtest, and the node's
    // chain must stay the one selected while it runs.
    TempDir dir;
    InProcessNode node{NodeChain::CONFIDENTIAL};
    ArgsManager args;
    std::unique_ptr<CWallet> wallet;

    void SetUp() override
    {
        ASSERT_TRUE(node.Ok());
        wallet = std::make_unique<CWallet>(&node.Chain(), "booknode", args, OpenStore(dir.path() / "wallet", DatabaseFormat::SQLITE));
        ASSERT_TRUE(wallet->AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
        std::lock_guard lock(wallet->m_wallet_mutex);
        ASSERT_TRUE(wallet->SetMasterBlindingKey(GetRandHash()));
        wallet->SetupDescriptorScriptPubKeyMans();
        wallet->SetLastBlockProcessed(node.Height(), node.TipHash());
    }
    void TearDown() override { wallet.reset(); }

    /** Enters tx as the loader does with state; the wallet transaction. */
    CWalletTx& Load(const CTransaction& tx, const TxState& state)
    {
        const SharedTransaction ref = std::make_shared<const CTransaction>(tx);
        EXPECT_TRUE(wallet->LoadToWallet(tx.GetHash(), [&](CWalletTx& wtx, bool) {
            wtx.SetTx(ref);
            wtx.m_state = state;
            return true;
        }));
        return wallet->mapWallet.at(tx.GetHash());
    }
};

TEST_F(WalletBookNodeTest, BlindedPaymentsToNewConfidentialAddressesOpenAndLoadAgainstTheChain)
{
    std::lock_guard lock(wallet->m_wallet_mutex);
    CTxDestination dest;
    bilingual_str error;
    ASSERT_TRUE(wallet->GetNewDestination(OutputType::BECH32, "in", dest, error, /*add_blinding_key=*/true)) << error.untranslated;
    const CScript script = GetScriptForDestination(dest);
    const CPubKey wallet_key = wallet->GetBlindingPubKey(script);
    ASSERT_TRUE(wallet_key.IsFullyValid());
    CKey stranger;
    stranger.MakeNewKey(true);
    const auto payment = node.Pay({{script, 70'000, wallet_key}, {script, 30'000, stranger.GetPubKey()}});
    ASSERT_TRUE(payment) << node.LastRefusal();
    const uint256 block = node.Mine(CScript() << OP_TRUE).front();
    wallet->SetLastBlockProcessed(node.Height(), node.TipHash());

    // Stored without a height (heights are never stored): the chain gives it.
    CWalletTx& wtx = Load(*payment, TxStateConfirmed(block, -1, 1));
    ASSERT_TRUE(wtx.isConfirmed());
    EXPECT_EQ(wtx.state<TxStateConfirmed>()->confirmed_block_height, node.Height());
    EXPECT_EQ(wallet->GetTxDepthInMainChain(wtx), 1);
    EXPECT_EQ(wtx.GetOutputValueOut(*wallet, 0), 70'000);
    EXPECT_EQ(wtx.GetOutputAsset(*wallet, 0), Params().GetConsensus().pegged_asset);
    EXPECT_EQ(wtx.GetOutputBlindingPubKey(*wallet, 0), wallet_key);
    EXPECT_EQ(wtx.GetOutputValueOut(*wallet, 1), -1) << "blinded to another key";

    // The wallet's debit of a spend of both: the opened one counts.
    CMutableTransaction spend;
    spend.vin.emplace_back(COutPoint(payment->GetHash(), 0));
    spend.vin.emplace_back(COutPoint(payment->GetHash(), 1));
    EXPECT_EQ(wallet->GetDebit(CTransaction(spend), ISMINE_ALL),
              (AssetAmountMap{{Params().GetConsensus().pegged_asset, 70'000}, {CAsset(), 0}}));

    // States naming a block the node does not have become inactive, not
    // abandoned; a conflict in an active block keeps its state and height.
    for (const TxState& state : {TxState(TxStateConfirmed(GetRandHash(), 5, 0)), TxState(TxStateConflicted(GetRandHash(), 5))}) {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(GetRandHash(), 0));
        const CWalletTx& lost = Load(CTransaction(mtx), state);
        ASSERT_TRUE(lost.isInactive());
        EXPECT_FALSE(lost.isAbandoned());
    }
    CMutableTransaction conflicted;
    conflicted.vin.emplace_back(COutPoint(GetRandHash(), 1));
    const CWalletTx& kept = Load(CTransaction(conflicted), TxStateConflicted(block, 0));
    ASSERT_TRUE(kept.isConflicted());
    EXPECT_EQ(kept.state<TxStateConflicted>()->conflicting_block_height, node.Height());
}

} // namespace
