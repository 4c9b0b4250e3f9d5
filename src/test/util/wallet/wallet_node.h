// A descriptor wallet on an in-process confidential node: coins paid to it
// by the node's faucet and confirmed in a mined block (recorded as the
// loader would record them, the wallet's last processed block moved to the
// tip), and spends of them signed by the wallet itself.
#ifndef KORVANE_TEST_UTIL_WALLET_WALLET_NODE_H
#define KORVANE_TEST_UTIL_WALLET_WALLET_NODE_H

#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/wallet_fixture.h>
#include <test/util/wallet/wallet_test_util.h>

#include <primitives/coin.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace wallet_test {

class WalletNodeTest : public ::testing::Test
{
protected:
    std::unique_ptr<TempDir> m_dir;
    std::unique_ptr<InProcessNode> m_node;
    std::shared_ptr<wallet::CWallet> m_wallet;
    CAsset m_pegged;

    void SetUp() override
    {
        m_dir = std::make_unique<TempDir>("korvane_walletnode");
        m_node = std::make_unique<InProcessNode>(NodeChain::CONFIDENTIAL);
        ASSERT_TRUE(m_node->Ok());
        m_pegged = Params().GetConsensus().pegged_asset;
        // Out of initial download: a block of now.
        ASSERT_EQ(m_node->Mine(ForeignScript()).size(), 1u);
        ASSERT_FALSE(m_node->Chain().isInitialBlockDownload());
        m_wallet = MakeDescriptorWallet(&m_node->Chain(), m_dir->path());
        ASSERT_TRUE(m_wallet);
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_broadcast_transactions = true;
    }
    void TearDown() override
    {
        m_wallet.reset();
        m_node.reset();
        m_dir.reset();
    }

    /** The wallet's last processed block becomes the node's tip. */
    void CatchUp()
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->SetLastBlockProcessed(m_node->Height(), m_node->TipHash());
    }

    /** A confirmed coin of the wallet (explicit, or blinded to the wallet's
     *  own key); its outpoint and output. */
    std::pair<COutPoint, CTxOut> Fund(CAmount amount, bool blinded = false)
    {
        const CScript script = NewScript(*m_wallet);
        const CPubKey key = blinded ? BlindingKeyOf(*m_wallet, script) : CPubKey();
        const auto tx = m_node->Pay({{script, amount, key}});
        EXPECT_TRUE(tx) << m_node->LastRefusal();
        if (!tx) return {};
        m_node->Mine(ForeignScript());
        CatchUp();
        LoadTx(*m_wallet, *tx, wallet::TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
        return {COutPoint(tx->GetHash(), 0), tx->vout[0]};
    }

    /** The coin spent to a foreign script, signed by the wallet. */
    CTransaction Spend(const std::pair<COutPoint, CTxOut>& coin, CAmount amount, CAmount fee = 10'000)
    {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(coin.first, CScript(), 0xfffffffd);
        mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(amount - fee), ForeignScript());
        mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(fee), CScript());
        std::map<COutPoint, Coin> coins{{coin.first, Coin(coin.second, m_node->Height(), false)}};
        std::map<int, bilingual_str> errors;
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_TRUE(m_wallet->SignTransaction(mtx, coins, 1 /* SIGHASH_ALL */, errors));
        return CTransaction(mtx);
    }
};

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_WALLET_NODE_H
