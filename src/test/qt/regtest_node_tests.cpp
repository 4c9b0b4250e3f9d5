// The in-process regtest node the GUI tests share: start-up through the
// node interface, blocks through the command table, header-tip
// notifications carried to the GUI thread into a header-sync estimate, an
// OP_TRUE spend in the pool, and the shutdown's last log line.
#include <test/qt/regtest_node.h>
#include <test/qt/rpc_args.h>

#include <qt/headersyncestimator.h>

#include <chainparams.h>
#include <core_io.h>
#include <interfaces/handler.h>
#include <primitives/transaction.h>
#include <rpc/util.h>
#include <test/util/chain_tool.h>
#include <util/strencodings.h>

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

TEST(RegtestNodeFixture, StartsMinesRelaysAndShutsDown)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    RegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const int start_height = node.Rpc("getblockcount").getInt<int>();
    ASSERT_EQ(start_height, 0);

    // Header tips raised on a node-side thread reach the GUI thread by
    // queued calls, as the GUI's own command thread would raise them.
    QObject gui_receiver;
    GUIUtil::HeaderSyncEstimator estimator;
    QThread* const gui_thread = QThread::currentThread();
    std::atomic<int> raised_off_gui_thread{0};
    std::unique_ptr<interfaces::Handler> handler = node.Node().handleNotifyHeaderTip(
        [&](SynchronizationState, interfaces::BlockTip tip, double) {
            if (QThread::currentThread() != gui_thread) ++raised_off_gui_thread;
            QueuedToGui(&gui_receiver, [&estimator, tip, gui_thread] {
                EXPECT_EQ(QThread::currentThread(), gui_thread);
                estimator.addSample(tip.block_height, tip.block_time);
            });
        });

    const std::string op_true_hex = ToHexString(chaintool::WitnessOpTrueScript());
    UniValue mined;
    std::string mine_error;
    std::atomic<bool> mining_done{false};
    std::thread miner([&] {
        try {
            mined = node.Rpc("generatetodescriptor", Args({150, "raw(" + op_true_hex + ")"}));
        } catch (const std::exception& e) {
            mine_error = e.what();
        }
        mining_done = true;
    });
    const bool caught_up = ProcessEventsUntil([&] { return mining_done && estimator.m_last_height == start_height + 150; });
    miner.join();
    ASSERT_EQ(mine_error, "");
    ASSERT_TRUE(caught_up) << "estimator at " << estimator.m_last_height;
    ASSERT_EQ(mined.size(), 150u);
    EXPECT_GT(raised_off_gui_thread.load(), 0) << "the tips were raised on the mining thread";
    EXPECT_EQ(node.Rpc("getblockcount").getInt<int>(), start_height + 150);
    EXPECT_EQ(estimator.m_first_height, start_height + 1);
    EXPECT_EQ(estimator.remainingHeaders(estimator.m_last_time + 600, 60), 10);

    // Spend the matured coinbase of the first new block to another OP_TRUE coin.
    const UniValue block = node.Rpc("getblock", Args({mined[0].get_str(), 1}));
    const std::string coinbase = block["tx"][0].get_str();
    const UniValue coin = node.Rpc("gettxout", Args({coinbase, 0}));
    ASSERT_TRUE(coin.isObject());
    const CAmount fee = 10000;
    const CAmount value = AmountFromJson(coin["value"]);
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint(uint256S(coinbase), 0));
    mtx.vout.emplace_back(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(value - fee), chaintool::WitnessOpTrueScript());
    chaintool::AddFeeOutput(mtx, fee);
    chaintool::SpendWitnessOpTrue(mtx, 0);
    const CTransaction tx(mtx);
    const UniValue sent = node.Rpc("sendrawtransaction", Args({TransactionToHex(tx)}));
    EXPECT_EQ(sent.get_str(), tx.GetHash().GetHex());
    const UniValue pool = node.Rpc("getrawmempool");
    bool in_pool = false;
    for (size_t i = 0; i < pool.size(); ++i) in_pool |= pool[i].get_str() == tx.GetHash().GetHex();
    EXPECT_TRUE(in_pool);

    handler.reset();
    node.Shutdown();
    EXPECT_NE(node.DebugLogText().find("Shutdown: done"), std::string::npos);
}

} // namespace
