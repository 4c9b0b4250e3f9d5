// The gossip test fabric itself, with plain dispatchers: what a node counts
// as peers, that payload bytes arrive intact on the delivery thread, that
// drop and delay rules and unlinked pairs act as stated, and that a
// dispatcher may send from inside a delivery (as a relay does).
#include <test/production/gossip_fabric.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Msg = GossipFabric::Message;
using namespace std::chrono_literals;

TEST(GossipFabric, PeersFollowTheLinks)
{
    GossipFabric fabric(4);
    fabric.Unlink(0, 3);
    struct Case {
        int node;
        size_t inbound, outbound;
        std::vector<int64_t> visited;
    };
    // A link counts as outbound for its lower id and inbound for its higher one: node 1 has one
    // inbound link from 0 and two outbound links to 2 and 3. Cutting 0-3 takes one outbound link
    // from node 0 and one inbound link from node 3.
    const std::vector<Case> cases{
        {0, 0, 2, {1, 2}},
        {1, 1, 2, {0, 2, 3}},
        {3, 2, 0, {1, 2}},
    };
    for (const Case& c : cases) {
        PosPeers* peers = fabric.Endpoint(c.node);
        EXPECT_EQ(peers->GetNodeCountByDirection(PosPeerDirection::INBOUND), c.inbound) << c.node;
        EXPECT_EQ(peers->GetNodeCountByDirection(PosPeerDirection::OUTBOUND), c.outbound) << c.node;
        std::vector<int64_t> visited;
        peers->VisitPeers([&](const PosPeer& peer) {
            EXPECT_EQ(peer.version, NET_PROTOCOL_VERSION);
            visited.push_back(peer.id);
        });
        // Comparing vectors also pins the visiting order, ascending by id.
        EXPECT_EQ(visited, c.visited) << c.node;
    }
}

TEST(GossipFabric, DeliversBytesOnItsOwnThreadWithDropsAndDelays)
{
    GossipFabric fabric(3);
    // Guards the two locals below, which the dispatchers write on the delivery thread.
    std::mutex mutex;
    std::vector<Msg> got;
    std::thread::id delivery_thread;
    for (int id = 0; id < 3; ++id) {
        fabric.SetDispatcher(id, [&](const Msg& m) {
            std::lock_guard lock(mutex);
            delivery_thread = std::this_thread::get_id();
            got.push_back(m);
        });
    }
    // Matches only node 2's copy, so the broadcast below still reaches node 1.
    fabric.SetDropRule([](const Msg& m) { return m.command == "posshare" && m.to == 2; });
    fabric.SetDelayRule([](const Msg& m) { return m.command == "slow" ? 150 : 0; });

    PosPeers* zero = fabric.Endpoint(0);
    zero->VisitPeers([&](const PosPeer& peer) { zero->PushMessage(peer, "posshare", {1, 2, 3}); });
    // Pushed before "fast" to the same peer, so arriving after it proves that a delay holds back
    // one message and not those behind it.
    zero->PushMessage(PosPeer{1, NET_PROTOCOL_VERSION}, "slow", {9});
    zero->PushMessage(PosPeer{1, NET_PROTOCOL_VERSION}, "fast", {8});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(fabric.WaitIdle());
    // Outlasts the 150 ms delay, so "slow" is due before the second wait.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(fabric.WaitIdle());

    // Taken only after the waits: a dispatcher needs this mutex to finish its delivery.
    std::lock_guard lock(mutex);
    EXPECT_NE(delivery_thread, std::this_thread::get_id());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].command, "posshare");
    EXPECT_EQ(got[0].to, 1);
    EXPECT_EQ(got[0].payload, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(got[1].command, "fast") << "a delayed message is overtaken";
    EXPECT_EQ(got[2].command, "slow");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_EQ(fabric.Dropped(), 1u);
    // Two broadcast copies plus "slow" and "fast" make four; the dropped copy counts as sent, but
    // only three arrive.
    EXPECT_EQ(fabric.Sent().size(), 4u);
}

TEST(GossipFabric, DispatchersMayRelayAndUnlinkedPairsCarryNothing)
{
    GossipFabric fabric(4);
    fabric.Unlink(2, 3);
    std::atomic<int> seen[4] = {0, 0, 0, 0};
    for (int id = 0; id < 4; ++id) {
        // The id is captured by value because the loop variable is gone when messages arrive.
        fabric.SetDispatcher(id, [&, id](const Msg& m) {
            ++seen[id];
            // Relay once, to every other node but the sender.
            if (m.command == "first") fabric.SendToOthers(id, m.from, "relayed", m.payload);
        });
    }
    // Node 1 receives this and relays to 2 and 3, leaving out 0 as the sender. "relayed" matches
    // no relay condition, so the traffic ends there.
    fabric.Send(0, 1, "first", {7});
    fabric.Send(2, 3, "first", {7}); // unlinked: never delivered
    ASSERT_TRUE(fabric.WaitIdle());
    EXPECT_EQ(seen[0].load(), 0);
    EXPECT_EQ(seen[1].load(), 1);
    EXPECT_EQ(seen[2].load(), 1);
    EXPECT_EQ(seen[3].load(), 1);
    for (const Msg& m : fabric.Delivered()) EXPECT_FALSE((m.from == 2 && m.to == 3) || (m.from == 3 && m.to == 2));
    fabric.Stop();
    fabric.Send(0, 1, "after", {});
    // Still the one "first" and two "relayed" messages: a send after Stop adds no delivery.
    EXPECT_EQ(fabric.Delivered().size(), 3u);
}

} // namespace
