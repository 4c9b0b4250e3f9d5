// What a wallet hears and asks through the chain interface: bus events in
// queue order through the proxy, a handler that disconnects once, the
// mempool replay with sequence 0, waiting for the queue only when the tip
// moved, the refusal test (unknown inputs say nothing, consensus failures
// release inputs, a paused asset is named), settings and serialization.
#include <test/interfaces/node_context_fixture.h>

#include <interfaces/handler.h>
#include <node/pos_control.h>
#include <policy/rbf.h>
#include <chainparams_globals.h>
#include <consensus/tx_inputs.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <supervision_rules.h>
#include <util/check.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

// Live events from the validation queue and replayed pool entries end up in one recorder, which
// turns each callback into a short string so that a test can compare a whole event history with
// one vector. A test subscribes the recorder, makes something happen, drains the queue and only
// then reads the list, because events arrive asynchronously. The other tests call the chain
// interface directly and check its answers against coins and transactions made by the fixture. The
// last part changes process-wide supervision globals and puts them back, so that later tests meet
// the old state.
class Recorder : public interfaces::Chain::Notifications
{
public:
    void transactionAddedToMempool(const SharedTransaction& tx, uint64_t sequence) override
    {
        Add("A" + tx->GetHash().GetHex().substr(0, 8) + ":" + std::to_string(sequence));
    }
    void transactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason, uint64_t) override
    {
        Add("R" + tx->GetHash().GetHex().substr(0, 8));
    }
    void blockConnected(const CBlock&, int height) override { Add("C" + std::to_string(height)); }
    void blockDisconnected(const CBlock&, int height) override { Add("D" + std::to_string(height)); }
    void updatedBlockTip() override { Add("T"); }
    void chainStateFlushed(const CBlockLocator&) override { Add("F"); }

    // Returns a copy made under the lock, so a comparison works on a stable snapshot even if
    // another callback arrives meanwhile.
    std::vector<std::string> Seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    // Every callback ends here, so the order of the strings is the order of delivery, and the lock
    // keeps the vector whole when the callbacks run on a different thread from the reader.
    void Add(std::string s)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(std::move(s));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_seen;
};

// Must cut the hash to the same eight characters as Recorder does, or expected and recorded
// strings could not match.
std::string Short(const SharedTransaction& tx) { return tx->GetHash().GetHex().substr(0, 8); }

using NotificationsTest = NodeContextFixture;

} // namespace

TEST_F(NotificationsTest, ProxyForwardsInQueueOrderAndDisconnectsOnce)
{
    auto recorder = std::make_shared<Recorder>();
    std::unique_ptr<interfaces::Handler> handler = m_chain->handleNotifications(recorder);
    const auto coins = Fund(1);
    const SharedTransaction tx = MakeTransactionRef(Spend({coins[0]}, {Pay(90'000)}));
    std::string err;
    ASSERT_TRUE(m_chain->broadcastTransaction(tx, 0, false, err)) << err;
    // Read after the broadcast and kept as the "old" tip for the second wait below. No block is
    // connected in this test, so it stays equal to the current tip.
    const uint256 tip = m_chain->getBlockHash(*m_chain->getHeight());
    // Raised by hand, since no block is connected here. Both signals go in behind the transaction
    // event, which gives the expected order A, T, F.
    MainSignalsInstance().UpdatedBlockTip(m_chainstate->m_chain.Tip(), nullptr, false);
    MainSignalsInstance().ChainStateFlushed(m_chain->getTipLocator());
    // The tip moved: waiting drains the queue. (Null always waits.)
    m_chain->waitForNotificationsIfTipChanged(uint256());
    // The counter has already moved past the number given to the added transaction, so that event
    // carries one less: a counter at 6 would mean an event with 5.
    const uint64_t sequence = m_pool->GetSequence() - 1;
    EXPECT_EQ(recorder->Seen(), (std::vector<std::string>{"A" + Short(tx) + ":" + std::to_string(sequence), "T", "F"}));
    // The tip is unchanged: no waiting needed, and nothing new arrives.
    m_chain->waitForNotificationsIfTipChanged(tip);

    handler->disconnect();
    // The second call must do nothing, so a handler may be disconnected by hand and again later
    // without harm.
    handler->disconnect();
    MainSignalsInstance().UpdatedBlockTip(m_chainstate->m_chain.Tip(), nullptr, false);
    // Drains the queue before counting. Without it an event still on its way to a connected
    // recorder would be missed and the check below would pass wrongly. The count stays at the
    // three entries from before.
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(recorder->Seen().size(), 3u);
}

TEST_F(NotificationsTest, MempoolReplayUsesSequenceZero)
{
    Recorder empty;
    // With an empty pool the replay must make no call at all, not even a closing one.
    m_chain->requestMempoolTransactions(empty);
    EXPECT_TRUE(empty.Seen().empty());

    const auto coins = Fund(3);
    std::vector<std::string> want;
    for (const auto& coin : coins) {
        const SharedTransaction tx = MakeTransactionRef(Spend({coin}, {Pay(90'000)}));
        std::string err;
        ASSERT_TRUE(m_chain->broadcastTransaction(tx, 0, false, err)) << err;
        // A live event would carry the pool's own counter here. The replay reports 0 instead, so a
        // listener can tell the two apart.
        want.push_back("A" + Short(tx) + ":0");
    }
    Recorder replay;
    m_chain->requestMempoolTransactions(replay);
    std::vector<std::string> seen = replay.Seen();
    // Both lists are sorted because the test demands the same set of transactions, not a
    // particular replay order.
    std::sort(seen.begin(), seen.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(seen, want);
}

TEST_F(NotificationsTest, MempoolQuestionsAndRefusals)
{
    // The first coin feeds the parent and child that enter the pool. The second is never
    // broadcast, so it stays free for the refusal checks further down.
    const auto coins = Fund(2);
    const CMutableTransaction parent = Spend({coins[0]}, {Pay(90'000)});
    const SharedTransaction parent_tx = MakeTransactionRef(parent);
    std::string err;
    ASSERT_TRUE(m_chain->broadcastTransaction(parent_tx, 0, false, err));
    // Asked before the child exists. The same question after the child's broadcast gives true, so
    // the answer follows the pool and not the transaction alone.
    EXPECT_FALSE(m_chain->hasDescendantsInMempool(parent_tx->GetHash()));
    // Keeps the key that belongs to the parent's output before the child is built, so that
    // whatever the building does to m_last_key cannot change which key signs the spend.
    const uint32_t parent_key = m_last_key;
    const CMutableTransaction child_mtx = Spend({OutputOf(parent, 0, parent_key)}, {Pay(80'000)});
    const SharedTransaction child = MakeTransactionRef(child_mtx);
    ASSERT_TRUE(m_chain->broadcastTransaction(child, 0, false, err)) << err;
    EXPECT_TRUE(m_chain->hasDescendantsInMempool(parent_tx->GetHash()));
    size_t ancestors = 0, descendants = 0;
    m_chain->getTransactionAncestry(child->GetHash(), ancestors, descendants);
    // The count includes the transaction itself: parent plus child makes 2.
    EXPECT_EQ(ancestors, 2u);
    // The largest descendant count among its ancestors: the parent's.
    EXPECT_EQ(descendants, 2u);
    // A third link, spending the child's output, is only checked and not submitted. It would make
    // a chain of three, far below the limits of 25 read below.
    EXPECT_TRUE(m_chain->checkChainLimits(MakeTransactionRef(Spend({OutputOf(child_mtx, 0, m_last_key)}, {Pay(70'000)}))));
    EXPECT_EQ(m_chain->isRBFOptIn(*parent_tx), Replaceability::Replaceable);
    unsigned int limit_a = 0, limit_d = 0;
    m_chain->getPackageLimits(limit_a, limit_d);
    EXPECT_EQ(limit_a, 25u);
    EXPECT_EQ(limit_d, 25u);

    // Unknown inputs: no refusal to report; a spend already in the pool
    // (a conflict below the replacement rules) neither.
    CMutableTransaction orphan = Spend({coins[1]}, {Pay(90'000)});
    // Changed after the transaction was built, so that the input names an output the node does not
    // know while the rest stays as it was.
    orphan.vin[0].prevout.n = 9;
    EXPECT_FALSE(m_chain->checkMempoolRefusal(MakeTransactionRef(orphan)).has_value());
    EXPECT_FALSE(m_chain->checkMempoolRefusal(MakeTransactionRef(Spend({coins[1]}, {Pay(90'000)}))).has_value());
    // A consensus failure: its reason, and the inputs may be released.
    CMutableTransaction overspend = Spend({coins[1]}, {Pay(200'000)});
    const auto refusal = m_chain->checkMempoolRefusal(MakeTransactionRef(overspend));
    // Stops here when there is no refusal, since the following lines read through the optional.
    ASSERT_TRUE(refusal.has_value());
    EXPECT_FALSE(refusal->reject_reason.empty());
    EXPECT_TRUE(refusal->release_inputs) << refusal->reject_reason;
}

TEST_F(NotificationsTest, SettingsAndSerializationFlags)
{
    EXPECT_TRUE(m_chain->updateRwSetting("wallet", UniValue("w1"), false));
    EXPECT_EQ(m_chain->getRwSetting("wallet").get_str(), "w1");
    EXPECT_TRUE(m_chain->updateRwSetting("wallet", UniValue(), false));
    // Storing a null value makes the setting read as null again, which is how an entry is taken
    // back.
    EXPECT_TRUE(m_chain->getRwSetting("wallet").isNull());
    g_args.ForceSetArg("-rpcserialversion", "0");
    // Version 0 sets bit 30 and version 1 sets nothing. ForceSetArg replaces the earlier value, so
    // the second call is judged by "1" alone.
    EXPECT_EQ(m_chain->rpcSerializationFlags(), 0x40000000);
    g_args.ForceSetArg("-rpcserialversion", "1");
    EXPECT_EQ(m_chain->rpcSerializationFlags(), 0);
    // The value comes back as a JSON string, not a number, hence the quotes in the written form.
    EXPECT_EQ(m_chain->getSetting("-rpcserialversion").write(), "\"1\"");
}

TEST_F(NotificationsTest, StakerKeysOutsideProofOfStakeAreRefused)
{
    node::PosControlResult result;
    std::string error;
    // On this chain the call must fail with a text in error and, as the last check shows, leave no
    // producer behind.
    EXPECT_FALSE(m_chain->setStakerKeys({p2wpkh_spends::KeyOf(1)}, result, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(m_node.pos_producer.pos_producer, nullptr);
}

namespace {

/** Supervision on from height 1 with the process's input rules, and the
 *  registry emptied again afterwards. */
class PausedAssetTest : public NodeContextFixture
{
protected:
    // Both members are initialised when the fixture object is constructed, before SetUp changes
    // the globals, so they hold the values from before the test. The rules pointer is only
    // borrowed.
    int m_saved_height{g_supervised_assets_height};
    const SupervisionInputRules* m_saved_rules{g_supervision_input_rules};
    void SetUp() override
    {
        // The base fixture comes first, so the supervision globals change only once its node
        // exists.
        NodeContextFixture::SetUp();
        InstallSupervisionRules();
        g_supervised_assets_height = 1;
    }
    void TearDown() override
    {
        // Undone before the base fixture is torn down. The registry and both globals outlive the
        // fixture, so anything left in them would reach the next test.
        GetSupervisionRegistry().Clear();
        g_supervised_assets_height = m_saved_height;
        g_supervision_input_rules = m_saved_rules;
        NodeContextFixture::TearDown();
    }
};

} // namespace

TEST_F(PausedAssetTest, AFrozenSpendOfAPausedAssetIsNamedPaused)
{
    CAsset asset;
    // Two bytes at opposite ends make an identifier that is neither zero nor symmetric.
    asset.id.data()[0] = 0x5a;
    asset.id.data()[31] = 0x01;
    GetSupervisionRegistry().AddSupervisedAsset(SupervisionDeclaration{asset, SupervisionPolicy{}});
    const auto held = Fund(1, 100'000, asset);
    const auto fee = Fund(1);
    // The asset goes in and out in full, 100'000 each way, so it pays no fee. The fee comes from
    // the second coin, of which 90'000 are paid out.
    const CMutableTransaction spend = Spend({held[0], fee[0]}, {Pay(100'000, asset), Pay(90'000)});

    // A freeze of another target: this spend is not called a pause.
    GetSupervisionRegistry().AddFreeze(asset, uint256::ONE);
    const auto not_frozen = m_chain->checkMempoolRefusal(MakeTransactionRef(spend));
    // Either outcome is accepted, no refusal or one with another reason. The empty case is tested
    // first, so the optional is read only when it holds a value.
    EXPECT_TRUE(!not_frozen || not_frozen->reject_reason != "bad-txns-asset-paused");

    // A whole-asset pause: the refusal is named a pause.
    GetSupervisionRegistry().AddFreeze(asset, uint256());
    // The transaction is the same as before and only the registry has changed, so the new reason
    // must come from the second freeze.
    const auto paused = m_chain->checkMempoolRefusal(MakeTransactionRef(spend));
    ASSERT_TRUE(paused.has_value());
    EXPECT_EQ(paused->reject_reason, "bad-txns-asset-paused");
    EXPECT_TRUE(paused->release_inputs);
}
