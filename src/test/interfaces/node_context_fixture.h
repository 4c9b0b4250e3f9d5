// A node context over the acceptance fixture's real chain state and pool:
// the context points at the fixture's chainstate manager and pool (it does
// not own them while the test runs), a relay that records what it is asked
// to announce, and the chain and node interfaces made over the context.
#ifndef KORVANE_TEST_INTERFACES_NODE_CONTEXT_FIXTURE_H
#define KORVANE_TEST_INTERFACES_NODE_CONTEXT_FIXTURE_H

#include <test/mempool/accept_fixture.h>

#include <interfaces/chain.h>
#include <interfaces/node.h>
#include <node/context.h>
#include <node/interfaces.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class NodeContextFixture : public AcceptFixture
{
protected:
    node::NodeContext m_node;
    std::unique_ptr<interfaces::Chain> m_chain;
    std::unique_ptr<interfaces::Node> m_node_interface;
    std::mutex m_relay_mutex;
    std::vector<std::pair<uint256, uint256>> m_relayed;

    void SetUp() override
    {
        AcceptFixture::SetUp();
        Share();
        m_node.args = &g_args;
        m_node.relay_transaction = [this](const uint256& txid, const uint256& wtxid) {
            std::lock_guard<std::mutex> lock(m_relay_mutex);
            m_relayed.emplace_back(txid, wtxid);
        };
        m_chain = node::CreateChainInterface(m_node);
        m_node_interface = node::CreateNodeInterface(&m_node);
    }

    void TearDown() override
    {
        m_chain.reset();
        m_node_interface.reset();
        Unshare();
        AcceptFixture::TearDown();
    }

    /** The context sees the fixture's services without owning them. */
    void Share()
    {
        m_node.chainman.reset(m_chainman.get());
        m_node.mempool.reset(m_pool.get());
    }
    void Unshare()
    {
        (void)m_node.chainman.release();
        (void)m_node.mempool.release();
    }

    std::vector<std::pair<uint256, uint256>> Relayed()
    {
        std::lock_guard<std::mutex> lock(m_relay_mutex);
        return m_relayed;
    }
};

#endif // KORVANE_TEST_INTERFACES_NODE_CONTEXT_FIXTURE_H
