// A peer manager for tests and benchmarks of what reads one: the per-peer
// protocol state is what the test scripts, ping requests are counted, the
// blocks-only switch is a flag. As a connection manager's message
// processing it drops whatever peers send and keeps the connections it was
// given, so a test can set a connection's counters.
#ifndef KORVANE_TEST_UTIL_NET_SCRIPTED_PEERMAN_H
#define KORVANE_TEST_UTIL_NET_SCRIPTED_PEERMAN_H

#include <net.h>
#include <net_processing.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace testnet {

class ScriptedPeerManager final : public PeerManager
{
public:
    std::atomic<int> m_ping_requests{0};
    std::atomic<bool> m_refuses_txs{false};
    /** What PeerAnsweredHeaders tells. */
    std::atomic<bool> m_answered_headers{true};

    void SetState(NodeId id, const PeerStateStats& stats)
    {
        std::lock_guard lock(m_mutex);
        m_states[id] = stats;
    }
    /** The connection with this id, while it lives (the test must not keep
     *  the pointer beyond the manager's life). */
    CNode* Node(NodeId id)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_nodes.find(id);
        return it == m_nodes.end() ? nullptr : it->second;
    }

    bool GetPeerStateStats(NodeId id, PeerStateStats& stats) const override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_states.find(id);
        if (it == m_states.end()) return false;
        stats = it->second;
        return true;
    }
    bool RefusesIncomingTxs() override { return m_refuses_txs; }
    bool HeardPeersOnHeaders() override { return true; }
    bool PeerAnsweredHeaders() override { return m_answered_headers; }
    void RequestPings() override { ++m_ping_requests; }

    void SetupNode(CNode& node) override
    {
        std::lock_guard lock(m_mutex);
        m_nodes[node.GetId()] = &node;
    }
    void FinalizeNode(const CNode& node) override
    {
        std::lock_guard lock(m_mutex);
        m_nodes.erase(node.GetId());
    }
    bool ProcessMessages(CNode& node, std::atomic<bool>&) override
    {
        std::lock_guard lock(node.m_process_queue_mutex);
        node.m_process_queue.clear();
        node.m_process_queue_bytes = 0;
        node.m_recv_paused = false;
        return false;
    }
    bool SendMessages(CNode&) override { return false; }

    std::optional<std::string> FetchBlock(NodeId, const CBlockIndex&) override { return "not served"; }
    void StartScheduledTasks(CScheduler&) override {}
    void AnnounceTransaction(const uint256&, const uint256&, bool) override {}
    void SetTipHeight(int) override {}
    void Misbehaving(NodeId, int, const std::string&) override {}
    void CheckForStaleTipAndEvictPeers() override {}
    void ProcessMessage(CNode&, const std::string&, CDataStream&, int64_t, const std::atomic<bool>&) override {}

private:
    mutable std::mutex m_mutex;
    std::map<NodeId, PeerStateStats> m_states;
    std::map<NodeId, CNode*> m_nodes;
};

} // namespace testnet

#endif // KORVANE_TEST_UTIL_NET_SCRIPTED_PEERMAN_H
