// Shared set-up of the network command tests: the real command table, a
// node context the test fills piece by piece (a real connection manager
// listening on 127.0.0.1 port 0, a real address manager, a real ban manager
// over a file in the temporary data directory) and a peer manager whose
// per-peer state each test scripts. Peers are plain loopback sockets, or a
// second connection manager standing in for a remote node.
#ifndef KORVANE_TEST_RPCNET_NET_FIXTURE_H
#define KORVANE_TEST_RPCNET_NET_FIXTURE_H

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <net.h>
#include <net_processing.h>
#include <rpc/net.h>
#include <rpc/server.h>
#include <test/util/net/loopback_connman.h>
#include <test/util/net/scripted_peerman.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rpcnet_test {

using testnet::ScriptedPeerManager;

/** cond, polled until it holds or 60 s have passed. */
inline bool WaitUntil(const std::function<bool()>& cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/** Positional parameters. */
template <typename... Args>
UniValue Positional(Args&&... args)
{
    UniValue params(UniValue::VARR);
    (params.push_back(UniValue(std::forward<Args>(args))), ...);
    return params;
}

class NetCommandsTest : public ::testing::Test
{
protected:
    std::unique_ptr<RpcTestSetup> m_setup;
    std::vector<int> m_sockets;
    //! A second node's connection manager, for outbound connections.
    std::unique_ptr<AddrMan> m_remote_addrman;
    std::unique_ptr<CConnman> m_remote;
    ScriptedPeerManager m_remote_events;

    void SetUp() override
    {
        SelectParams("regtest");
        SetMockTime(0);
        m_setup = std::make_unique<RpcTestSetup>();
        // Loopback only: no connection manager of these tests seeds from DNS.
        m_setup->SetArg("-dnsseed", "0");
        static const bool registered = [] {
            RegisterNetworkRPCCommands(g_rpc_table);
            return true;
        }();
        (void)registered;
    }
    void TearDown() override
    {
        for (const int fd : m_sockets) ::close(fd);
        node::NodeContext& node = m_setup->Node();
        node.connman.reset();
        node.peerman.reset();
        node.addrman.reset();
        node.banman.reset();
        m_remote.reset();
        m_remote_addrman.reset();
        m_setup.reset();
        SetMockTime(0);
    }

    node::NodeContext& Node() { return m_setup->Node(); }
    ScriptedPeerManager& Peerman() { return static_cast<ScriptedPeerManager&>(*Node().peerman); }

    /** The node's address manager, peer manager and listening connection
     *  manager (the peer manager as its message processing). */
    CConnman& StartNetwork(const std::function<void(CConnman::Options&)>& adjust = {})
    {
        node::NodeContext& node = Node();
        if (!node.addrman) node.addrman = std::make_unique<AddrMan>(std::vector<bool>{}, /*deterministic=*/true, /*check_ratio=*/0);
        node.peerman = std::make_unique<ScriptedPeerManager>();
        node.connman = std::make_unique<CConnman>(0x6e6574, 0x727063, *node.addrman);
        CConnman::Options options = testnet::ListeningConnmanOptions(&Peerman());
        options.m_ban_manager = node.banman.get();
        if (adjust) adjust(options);
        EXPECT_TRUE(node.connman->Start(nullptr, options));
        return *node.connman;
    }

    /** A ban manager over "banlist" in the data directory. */
    BanMan& StartBanman()
    {
        Node().banman = std::make_unique<BanMan>(m_setup->DataDir() / "banlist", /*notify_ui=*/false, DEFAULT_MISBEHAVING_BANTIME);
        return *Node().banman;
    }

    /** A listening manager of a second node; its port. */
    uint16_t StartRemote()
    {
        m_remote_addrman = std::make_unique<AddrMan>(std::vector<bool>{}, /*deterministic=*/true, /*check_ratio=*/0);
        m_remote = std::make_unique<CConnman>(0x72656d, 0x6f7465, *m_remote_addrman);
        EXPECT_TRUE(m_remote->Start(nullptr, testnet::ListeningConnmanOptions(&m_remote_events)));
        return testnet::ListeningPort(*m_remote);
    }

    /** A plain socket connected to the node; waits until the node lists it. */
    int ConnectPeer()
    {
        const size_t before = Node().connman->GetNodeCountByDirection(DIRECTION_IN);
        const int fd = testnet::ConnectLoopbackPeer(testnet::ListeningPort(*Node().connman));
        if (fd < 0) return fd;
        m_sockets.push_back(fd);
        EXPECT_TRUE(WaitUntil([&] { return Node().connman->GetNodeCountByDirection(DIRECTION_IN) > before; }));
        return fd;
    }

    /** The ids of the node's connections, in list order. */
    std::vector<NodeId> PeerIds()
    {
        std::vector<CPeerStats> stats;
        Node().connman->CollectNodeStats(stats);
        std::vector<NodeId> ids;
        for (const CPeerStats& s : stats) ids.push_back(s.m_node_id);
        return ids;
    }

    RpcOutcome Call(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_setup->Call(method, params); }
    UniValue CallOk(const std::string& method, const UniValue& params = UniValue(UniValue::VARR)) { return m_setup->CallOk(method, params); }
};

} // namespace rpcnet_test

#endif // KORVANE_TEST_RPCNET_NET_FIXTURE_H
