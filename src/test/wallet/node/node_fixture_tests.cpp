// The in-process node the wallet tests run on: both chains come up, mined
// blocks and submitted payments are seen through the chain interface as a
// wallet would see them, and mempool events reach a notification handler.
#include <test/util/wallet/node_fixture.h>

#include <interfaces/handler.h>
#include <key.h>
#include <primitives/coin.h>
#include <script/standard.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using wallet_test::InProcessNode;
using wallet_test::NodeChain;

namespace {

// The tests start a node, pay and mine through it, and read the effects back through its chain
// interface and its notifications. FreshScript drops its key on return, so what is paid to it
// stays unspent and can be looked up later. Events are delivered through a queue, so the
// confidential test drains that queue before it reads the mempool count.
CScript FreshScript()
{
    CKey key;
    key.MakeNewKey(true);
    return GetScriptForDestination(WitnessV0KeyHash(PKHash(key.GetPubKey())));
}

/** Coin of outpoint as the chain interface reports it (null coin: none). */
Coin FindCoin(interfaces::Chain& chain, const COutPoint& outpoint)
{
    std::map<COutPoint, Coin> coins{{outpoint, Coin()}};
    chain.findCoins(coins);
    return coins.at(outpoint);
}

class CountingNotifications : public interfaces::Chain::Notifications
{
public:
    // The counters are atomic because callbacks may run on another thread than the test that reads
    // them.
    std::atomic<int> added{0};
    std::atomic<int> connected{0};
    void transactionAddedToMempool(const SharedTransaction&, uint64_t) override { ++added; }
    void blockConnected(const CBlock&, int) override { ++connected; }
};

} // namespace

TEST(WalletNodeFixture, GeneratedChainMinesToAScript)
{
    InProcessNode node(NodeChain::GENERATED);
    ASSERT_TRUE(node.Ok());
    // Heights start at zero with the first block, so the tip's height is one less than the number
    // of blocks.
    const int tip = int(node.Generated()->blocks.size()) - 1;
    EXPECT_EQ(node.Chain().getHeight(), tip);
    EXPECT_FALSE(node.Chain().isInitialBlockDownload());

    const CScript script = FreshScript();
    const std::vector<uint256> hashes = node.Mine(script, 2);
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(node.Chain().getHeight(), tip + 2);
    CBlock block;
    ASSERT_TRUE(node.Chain().findBlock(hashes[0], interfaces::FoundBlock().data(block)));
    ASSERT_FALSE(block.vtx.empty());
    // The first transaction of a block is its coinbase, whose output 0 pays the mining script. The
    // first of the two new hashes belongs to height tip + 1.
    const Coin coin = FindCoin(node.Chain(), COutPoint(block.vtx[0]->GetHash(), 0));
    EXPECT_EQ(coin.out.scriptPubKey, script);
    EXPECT_TRUE(coin.IsCoinBase());
    EXPECT_EQ(int(coin.nHeight), tip + 1);
}

TEST(WalletNodeFixture, ConfidentialChainSpendsItsFreeCoin)
{
    InProcessNode node(NodeChain::CONFIDENTIAL, 1000 * COIN);
    ASSERT_TRUE(node.Ok());
    EXPECT_TRUE(g_con_quillonmode);
    const auto free_coin = node.FreeCoin();
    ASSERT_TRUE(free_coin.has_value());
    EXPECT_EQ(free_coin->second.nValue.GetAmount(), 1000 * COIN);
    // OP_TRUE needs no signature, so the free coin can be spent without any key.
    ASSERT_EQ(FindCoin(node.Chain(), free_coin->first).out.scriptPubKey, CScript() << OP_TRUE);

    auto counter = std::make_shared<CountingNotifications>();
    // The handler is registered before the first payment, so no mempool event is missed by the
    // counts below.
    auto handler = node.Chain().handleNotifications(counter);

    // Pay a script from the free coin, as a sender outside any wallet would;
    // then a blinded payment from its change.
    const CScript script = FreshScript();
    const auto tx = node.Pay({{script, 10 * COIN}});
    ASSERT_TRUE(tx) << node.LastRefusal();
    EXPECT_TRUE(node.Chain().isInMempool(tx->GetHash()));
    EXPECT_TRUE(tx->vout[0].nValue.IsExplicit());
    CKey blinding_key;
    blinding_key.MakeNewKey(true);
    const auto blinded = node.Pay({{FreshScript(), 3 * COIN, blinding_key.GetPubKey()}});
    ASSERT_TRUE(blinded) << node.LastRefusal();
    EXPECT_TRUE(blinded->vout[0].nValue.IsCommitment());
    EXPECT_TRUE(blinded->vout[0].nAsset.IsCommitment());
    EXPECT_TRUE(node.Pay({{FreshScript(), COIN}})) << "the blinded faucet change is spent again: " << node.LastRefusal();
    SyncWithValidationInterfaceQueue();
    // One event for each of the three payments above, the blinded one included.
    EXPECT_EQ(counter->added.load(), 3);

    const std::vector<uint256> hashes = node.Mine(FreshScript());
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(node.Chain().getHeight(), 1);
    EXPECT_EQ(counter->connected.load(), 1);
    EXPECT_FALSE(node.Chain().isInMempool(tx->GetHash()));
    EXPECT_EQ(node.Mempool().size(), 0u);
    const Coin coin = FindCoin(node.Chain(), COutPoint(tx->GetHash(), 0));
    EXPECT_EQ(coin.out.scriptPubKey, script);
    EXPECT_EQ(coin.nHeight, 1u);
    // The payment that spent the free coin is now mined, so the lookup gives the null coin.
    EXPECT_TRUE(FindCoin(node.Chain(), free_coin->first).out.IsNull());
    EXPECT_FALSE(node.Chain().isInitialBlockDownload());
    handler->disconnect();
}
