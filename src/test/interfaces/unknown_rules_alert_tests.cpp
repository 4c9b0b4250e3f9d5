// The tip update warns once a version bit this node does not know becomes
// active: blocks signalling bit 15 through three confirmation windows make
// the warning the node's own and raise the alert signal the first time. The
// first-time latch is process-wide, so the chain is built and checked in a
// child process.
#include <test/validation/activation_fixture.h>

#include <consensus/merkle.h>
#include <pow.h>
#include <util/ui_signals.h>
#include <warnings.h>

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>

namespace {

using UnknownRulesAlertTest = ActivationFixture;

} // namespace

TEST_F(UnknownRulesAlertTest, AnActiveUnknownBitBecomesAWarningAndRaisesTheAlertOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            nMaxTipAge = std::numeric_limits<int64_t>::max() / 4;
            std::atomic<int> alerts{0};
            boost::signals2::scoped_connection connection = g_ui_signals.ConnectNotifyAlertChanged([&] { ++alerts; });
            const int window = Params().GetConsensus().miner_confirmation_window;
            CBlockIndex* prev = m_chainstate->m_chain.Tip();
            for (int i = 0; i < 3 * window + 2; ++i) {
                CBlock block = MakeBlock(prev, {}, 1);
                block.nVersion = 0x20000000 | (1 << 15);
                // Below any subsidy, halvings included.
                CMutableTransaction coinbase(*block.vtx[0]);
                coinbase.vout[0].nValue = CBlindableValue(COIN / 100);
                block.vtx[0] = MakeTransactionRef(std::move(coinbase));
                block.hashMerkleRoot = BlockMerkleRoot(block);
                while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
                prev = Store(block);
            }
            BlockValidationState state;
            if (!m_chainstate->ActivateBestChain(state)) std::_Exit(2);
            SyncWithValidationInterfaceQueue();
            if (m_chainstate->m_chain.Height() != 3 * window + 2) std::_Exit(3);
            const bool warned = GetWarnings(true).untranslated.find("Unknown new rules activated (versionbit 15)") != std::string::npos;
            std::_Exit(alerts.load() == 1 && warned ? 0 : 10 + alerts.load() + (warned ? 100 : 0));
        },
        ::testing::ExitedWithCode(0), "");
}
