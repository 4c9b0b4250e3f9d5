// A regtest node that a whole test suite shares (see regtest_node.h for
// the one node a process may start): made in SetUpTestSuite, started here,
// and dropped when it does not start, so that the suite's SetUp skips each
// test where no node runs; shut down and dropped in TearDownTestSuite.
#ifndef KORVANE_TEST_QT_SUITE_NODE_H
#define KORVANE_TEST_QT_SUITE_NODE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

/** Starts node (a RegtestNode or a WalletRegtestNode); when the start-up
 *  fails, a failure with its reason, and node is reset. */
template <typename Node>
void StartSuiteNode(std::unique_ptr<Node>& node)
{
    std::string error;
    if (!node->Start(error)) {
        ADD_FAILURE() << error;
        node.reset();
    }
}

/** Shuts node down when it runs, and resets it. */
template <typename Node>
void StopSuiteNode(std::unique_ptr<Node>& node)
{
    if (node) node->Shutdown();
    node.reset();
}

#endif // KORVANE_TEST_QT_SUITE_NODE_H
