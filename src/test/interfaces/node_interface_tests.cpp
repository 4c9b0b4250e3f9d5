// The node interface over an empty context (before start-up: neutral
// values, broken invariants for a missing chainstate manager), over a real
// chain state (genesis fallbacks, tips, coins), the tip adapters of its
// handle operations, the parent-chain and finality records, and RPC through
// the command table: an unknown method, and wallet commands registered
// twice through the chain interface passing a -18 on. The RPC cases end the
// server's warm-up and start it, which happens once per process, so they
// run in a child process.
#include <test/util/process_state.h>
#include <test/util/temp_dir.h>
#include <test/interfaces/node_context_fixture.h>

#include <interfaces/handler.h>
#include <interfaces/init.h>
#include <interfaces/wallet.h>
#include <txmempool_fee_state.h>
#include <banentry.h>
#include <banman.h>
#include <fs.h>

#include <unistd.h>
#include <netaddress.h>
#include <node/mempool_fee_summary.h>
#include <rpc/server.h>
#include <univalue.h>
#include <util/check.h>
#include <util/ui_signals.h>
#include <validation_accept.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

TEST(NodeInterfaceEmpty, NeutralValuesBeforeStartup)
{
    node::NodeContext context;
    auto node = node::CreateNodeInterface(&context);
    EXPECT_EQ(node->context(), &context);
    EXPECT_EQ(node->getMempoolSize(), 0u);
    EXPECT_EQ(node->getMempoolDynamicUsage(), 0u);
    EXPECT_FALSE(node->getNetworkActive());
    EXPECT_EQ(node->getTotalBytesRecv(), 0);
    BanMap banned;
    EXPECT_FALSE(node->getBanned(banned));
    int height = -5;
    int64_t time = -5;
    EXPECT_FALSE(node->getHeaderTip(height, time));
    EXPECT_FALSE(node->getReindex());
    const MempoolFeeSummary summary = node->getMempoolFeeSummary();
    EXPECT_EQ(summary.tx_count, 0u);
    EXPECT_EQ(summary.accumulated_weight, 0u);
    EXPECT_EQ(node->getMempoolFeeState().size, 0u);
    EXPECT_FALSE(node->getMempoolEntryFee(uint256::ONE));
    EXPECT_THROW((void)node->getNumBlocks(), NonFatalCheckError);
    EXPECT_THROW((void)node->getBestBlockHash(), NonFatalCheckError);
    EXPECT_THROW((void)node->walletLoader(), NonFatalCheckError);
    std::string err;
    EXPECT_THROW((void)node->broadcastTransaction(nullptr, 0, err), NonFatalCheckError);

    // Finality and the parent-chain check on a chain without either.
    const interfaces::FinalityInfo finality = node->getFinalizedTip();
    EXPECT_FALSE(finality.pos_enabled);
    EXPECT_EQ(finality.finalized_height, -1);
    const interfaces::ParentChainStatus status = node->getParentChainStatus();
    EXPECT_FALSE(status.validate_anchor);
    EXPECT_TRUE(status.anchor_ok);
    EXPECT_FALSE(status.anchor_no_connection);
    EXPECT_EQ(status.last_unverified_escaping_stall, -1);
    EXPECT_FALSE(node->isParentChainCheckOff());

    // The default init object makes no wallet loader, whatever the chain.
    interfaces::Init init;
    auto chain = node::CreateChainInterface(context);
    EXPECT_EQ(init.makeWalletLoader(*chain), nullptr);

    node::NodeContext other;
    node->setContext(&other);
    EXPECT_EQ(node->context(), &other);
}

namespace {

using NodeInterfaceTest = NodeContextFixture;

} // namespace

// The parent-chain record carries the moment a header last passed the
// node's contextual checks, and 0 before any did.
TEST_F(NodeInterfaceTest, ParentChainStatusCarriesTheLastGoodHeaderTime)
{
    ResetLastGoodHeaderTime();
    EXPECT_EQ(m_node_interface->getParentChainStatus().last_good_header_time, 0);
    const int64_t now = int64_t(m_chainstate->m_chain.Tip()->nTime) + 600;
    MockTimeGuard mock(now);
    BlockValidationState state;
    ASSERT_TRUE(ProcessNewBlockHeaders(*m_chainman, {MakeBlock(nullptr, {}).GetBlockHeader()}, state, Params())) << state.ToString();
    EXPECT_EQ(m_node_interface->getParentChainStatus().last_good_header_time, now);
    ResetLastGoodHeaderTime();
}

// An entry's fee is what its inputs bring beyond its outputs, as the pool
// took it in: a priority delta does not change it. A transaction the pool
// does not hold has none.
TEST_F(NodeInterfaceTest, MempoolEntryFeeIsTheFeeThePoolTookIn)
{
    const auto coins = Fund(1);
    const CTransaction tx(Spend({coins[0]}, {Pay(coins[0].out.nValue.GetAmount() - 4'321)}));
    EXPECT_FALSE(m_node_interface->getMempoolEntryFee(tx.GetHash()));
    std::string err;
    ASSERT_EQ(m_node_interface->broadcastTransaction(MakeTransactionRef(tx), 0, err), TransactionError::OK) << err;
    const std::optional<interfaces::MempoolEntryFee> fee = m_node_interface->getMempoolEntryFee(tx.GetHash());
    ASSERT_TRUE(fee);
    EXPECT_EQ(fee->amount, 4'321);
    EXPECT_EQ(fee->asset, g_policy_asset);
    m_pool->PrioritiseTransaction(tx.GetHash(), 100'000);
    ASSERT_TRUE(m_node_interface->getMempoolEntryFee(tx.GetHash()));
    EXPECT_EQ(m_node_interface->getMempoolEntryFee(tx.GetHash())->amount, 4'321);
    EXPECT_FALSE(m_node_interface->getMempoolEntryFee(uint256::ONE));
}

TEST_F(NodeInterfaceTest, ChainQueriesAndTipAdapters)
{
    EXPECT_EQ(m_node_interface->getNumBlocks(), 3);
    EXPECT_EQ(m_node_interface->getBestBlockHash(), m_chainstate->m_chain.Tip()->GetBlockHash());
    EXPECT_EQ(m_node_interface->getLastBlockTime(), m_chainstate->m_chain.Tip()->GetBlockTime());
    EXPECT_GT(m_node_interface->getVerificationProgress(), 0.0);

    const auto coins = Fund(1);
    Coin coin;
    EXPECT_TRUE(m_node_interface->getUnspentOutput(coins[0].outpoint, coin));
    EXPECT_EQ(coin.out, coins[0].out);
    EXPECT_FALSE(m_node_interface->getUnspentOutput(COutPoint(uint256::ONE, 0), coin));
    std::string err;
    EXPECT_EQ(m_node_interface->broadcastTransaction(MakeTransactionRef(Spend({coins[0]}, {Pay(90'000)})), 0, err), TransactionError::OK);
    EXPECT_EQ(Relayed().size(), 1u);
    EXPECT_EQ(m_node_interface->getMempoolSize(), 1u);
    EXPECT_EQ(m_node_interface->getMempoolFeeSummary().tx_count, 1u);
    // The congestion figures the node's own command shows.
    const MempoolFeeState fee_state = m_node_interface->getMempoolFeeState();
    EXPECT_EQ(fee_state.size, 1u);
    EXPECT_GT(fee_state.bytes, 0u);
    EXPECT_FALSE(fee_state.next_block_full);
    EXPECT_EQ(fee_state.next_block_txs, 1u);

    std::vector<std::string> seen;
    auto block_tip = m_node_interface->handleNotifyBlockTip([&](SynchronizationState s, interfaces::BlockTip tip, double progress) {
        seen.push_back("block " + std::to_string(int(s)) + " " + std::to_string(tip.block_height) + (progress > 0 ? " p" : " 0"));
    });
    auto header_tip = m_node_interface->handleNotifyHeaderTip([&](SynchronizationState, interfaces::BlockTip tip, double progress) {
        seen.push_back("header " + std::to_string(tip.block_height) + (progress == 0.0 ? " 0" : " p"));
    });
    const CBlockIndex* tip = m_chainstate->m_chain.Tip();
    g_ui_signals.CallBlockTipSignal(SynchronizationState::POST_INIT, tip);
    g_ui_signals.CallHeaderTipSignal(SynchronizationState::POST_INIT, tip);
    block_tip->disconnect();
    g_ui_signals.CallBlockTipSignal(SynchronizationState::POST_INIT, tip);
    header_tip.reset();
    g_ui_signals.CallHeaderTipSignal(SynchronizationState::POST_INIT, tip);
    EXPECT_EQ(seen, (std::vector<std::string>{"block 2 3 p", "header 3 0"}));

    // The message-box handle answers for the GUI.
    auto box = m_node_interface->handleMessageBox([](const bilingual_str&, const std::string&, unsigned int) { return true; });
    EXPECT_TRUE(g_ui_signals.CallMessageBoxSignal(Untranslated("x"), "", STYLE_WARNING));
    box.reset();
    EXPECT_FALSE(g_ui_signals.CallMessageBoxSignal(Untranslated("x"), "", STYLE_WARNING));
}

namespace {

/** A wallet loader's command: answers for one wallet name, else -18. */
struct WalletCommand {
    std::string wallet;
    int code_for_others{-18};
    CRPCCommand command;
    explicit WalletCommand(std::string name, int code = -18)
        : wallet(std::move(name)), code_for_others(code),
          command("wallet", "getwalletinfo",
                  [this](const JSONRPCRequest& request, UniValue& result, bool) {
                      if (request.m_uri == "/wallet/" + wallet) {
                          result = UniValue(wallet);
                          return true;
                      }
                      UniValue error(UniValue::VOBJ);
                      error.pushKV("code", code_for_others);
                      error.pushKV("message", "Requested wallet does not exist or is not loaded");
                      throw error;
                  },
                  {}, 0)
    {
    }
};

int ErrorCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (const UniValue& e) {
        return e["code"].getInt<int>();
    }
    return 0;
}

/** The RPC cases; returns the number of the first failed check, 0 when all pass. */
int RunRpcCases()
{
    node::NodeContext context;
    auto node = node::CreateNodeInterface(&context);
    auto chain = node::CreateChainInterface(context);
    EndRPCWarmup();
    if (ErrorCode([&] { node->executeRpc("nosuchmethod", UniValue(UniValue::VARR), "/"); }) != -32601) return 1;

    WalletCommand first("w1"), second("w2"), rude("w3", -4);
    {
        auto h1 = chain->handleRpc(first.command);
        auto h2 = chain->handleRpc(second.command);
        const UniValue params(UniValue::VARR);
        if (node->executeRpc("getwalletinfo", params, "/wallet/w1").get_str() != "w1") return 2;
        // The first answers -18 and is not the last: the second takes it.
        if (node->executeRpc("getwalletinfo", params, "/wallet/w2").get_str() != "w2") return 3;
        // The last one's -18 reaches the caller.
        if (ErrorCode([&] { node->executeRpc("getwalletinfo", params, "/wallet/none"); }) != -18) return 4;
        const auto names = node->listRpcCommands();
        if (std::find(names.begin(), names.end(), "getwalletinfo") == names.end()) return 5;
        h1->disconnect();
        h1->disconnect();
        if (ErrorCode([&] { node->executeRpc("getwalletinfo", params, "/wallet/w1"); }) != -18) return 6;
    }
    {
        // Another error than -18 is not passed on.
        auto h3 = chain->handleRpc(rude.command);
        auto h2 = chain->handleRpc(second.command);
        if (ErrorCode([&] { node->executeRpc("getwalletinfo", UniValue(UniValue::VARR), "/wallet/w2"); }) != -4) return 7;
    }
    // Once the server runs, registration is refused.
    StartRPC();
    try {
        auto late = chain->handleRpc(first.command);
        return 8;
    } catch (const NonFatalCheckError&) {
    }
    return 0;
}

} // namespace

TEST(NodeInterfaceRpc, ExecuteAndWalletHandlers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(RunRpcCases()), ::testing::ExitedWithCode(0), "");
}

TEST(NodeInterfaceBans, BanListThroughTheNodeAndItsSignal)
{
    const fs::path dir = testutil::MakeTempDir("korvane_iface_bans");
    node::NodeContext context;
    context.banman = std::make_unique<BanMan>(dir / "banlist", /*notify_ui=*/true, 24 * 60 * 60);
    auto node = node::CreateNodeInterface(&context);
    int changes = 0;
    auto handler = node->handleBannedListChanged([&] { ++changes; });

    const uint8_t bytes[4] = {127, 0, 0, 42};
    const CNetAddr addr(NETWORK_IPV4, bytes);
    EXPECT_TRUE(node->ban(addr, 3600));
    BanMap banned;
    EXPECT_TRUE(node->getBanned(banned));
    ASSERT_EQ(banned.size(), 1u);
    EXPECT_TRUE(banned.begin()->first.Match(addr));
    EXPECT_TRUE(node->unban(CNetSubnet(addr)));
    EXPECT_TRUE(node->getBanned(banned));
    EXPECT_TRUE(banned.empty());
    EXPECT_EQ(changes, 2);

    handler.reset();
    context.banman.reset();
    fs::remove_all(dir);
}
