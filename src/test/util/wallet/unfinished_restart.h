// What the crash tests of wallet creation and restore check once the cut
// process is gone: a new node's start (its wallet verification) removes the
// unfinished directory the cut left, and says so in the log.
#ifndef KORVANE_TEST_UTIL_WALLET_UNFINISHED_RESTART_H
#define KORVANE_TEST_UTIL_WALLET_UNFINISHED_RESTART_H

#include <test/util/log_capture.h>
#include <test/util/wallet/life.h>
#include <test/util/wallet/node_fixture.h>
#include <fs.h>
#include <wallet/load.h>

#include <gtest/gtest.h>

#include <memory>

namespace wallet_test {

/** Starts a node over the generated chain into node (the old one must be
 *  gone), points env's context at it and checks that the start removes
 *  unfinished. Fails the test when the node does not come up. */
inline void ExpectTheNextStartRemoves(LifeEnv& env, std::unique_ptr<InProcessNode>& node, const fs::path& unfinished)
{
    node = std::make_unique<InProcessNode>(NodeChain::GENERATED);
    ASSERT_TRUE(node->Ok());
    env.Context().chain = &node->Chain();
    LogCapture log;
    EXPECT_TRUE(wallet::VerifyWallets(env.Context()));
    EXPECT_FALSE(fs::exists(unfinished));
    EXPECT_TRUE(log.Has("Removed the unfinished wallet directory " + PathToUtf8String(unfinished))) << log.Tail(5);
}

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_UNFINISHED_RESTART_H
