// The node interface's network operations: neutral values while the node
// context holds no connection manager, then the answers of a real
// connection manager listening on 127.0.0.1 (port 0) with plain-socket
// peers: counts, statistics, disconnection by id and by address, byte
// totals, the network switch and its signal, proxies and port mapping.
#include <addrman.h>
#include <chainparams.h>
#include <crypto/sha256.h>
#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <net.h>
#include <netproxy.h>
#include <node/context.h>
#include <node/interfaces.h>
#include <protocol.h>
#include <test/net/net_test_util.h>
#include <test/util/net/loopback_connman.h>
#include <test/util/net/scripted_peerman.h>
#include <validation_chainstate.h>
#include <util/ui_signals.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

/** Takes each message off its queue and echoes it. */
class EchoEvents final : public NetEventsInterface
{
public:
    // The fixture sets this before it starts the connection manager. ProcessMessages dereferences
    // it without a check, so a message handled earlier would hit a null pointer.
    CConnman* m_connman{nullptr};
    void SetupNode(CNode&) override {}
    void FinalizeNode(const CNode&) override {}
    // Handles one message per call. The return value says whether more are waiting, so false means
    // the queue was empty at that moment. The queue mutex is held only to take the message and to
    // look again at the end, not while the echo is pushed.
    bool ProcessMessages(CNode& node, std::atomic<bool>&) override
    {
        std::list<ReceivedMessage> taken;
        {
            std::lock_guard lock(node.m_process_queue_mutex);
            if (node.m_process_queue.empty()) return false;
            // Splicing moves the list node itself into the local list, so the message is not
            // copied and the reference taken below stays valid after the lock is gone.
            taken.splice(taken.begin(), node.m_process_queue, node.m_process_queue.begin());
            // The byte total must drop by the size of the message just removed, under the same
            // lock as the removal. The pause flag is then worked out from what is left, and it
            // clears once the rest is no longer above the flood limit.
            node.m_process_queue_bytes -= taken.front().m_wire_size;
            node.m_recv_paused = node.m_process_queue_bytes > m_connman->GetRecvFloodLimit();
        }
        const ReceivedMessage& msg = taken.front();
        std::vector<unsigned char> payload(msg.m_payload.size());
        // An empty vector may give a null data pointer, which memcpy must not receive even for
        // zero bytes.
        if (!payload.empty()) std::memcpy(payload.data(), msg.m_payload.data(), payload.size());
        m_connman->PushMessage(&node, OutgoingMessage{msg.m_type, std::move(payload)});
        std::lock_guard lock(node.m_process_queue_mutex);
        return !node.m_process_queue.empty();
    }
    bool SendMessages(CNode&) override { return false; }
};

// Builds the wire bytes of one message: network start bytes, zero-padded command, payload length,
// first four bytes of the double SHA-256 of the payload, then the payload. Chain parameters must
// be selected first, and the type must fit in COMMAND_FIELD_SIZE because the copy does not check
// it.
std::string Frame(const std::string& type, const std::string& payload)
{
    const auto& start = Params().MessageStart();
    std::string out(reinterpret_cast<const char*>(start.data()), start.size());
    std::string command(COMMAND_FIELD_SIZE, '\0');
    std::memcpy(command.data(), type.data(), type.size());
    out += command;
    // The length goes out lowest byte first: 100 gives 64 00 00 00 in hex, and 300 gives 2c 01 00
    // 00.
    for (int i = 0; i < 4; ++i) out.push_back(char((payload.size() >> (8 * i)) & 0xff));
    unsigned char first[CSHA256::OUTPUT_SIZE], second[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()).Finalize(first);
    CSHA256().Write(first, sizeof(first)).Finalize(second);
    out.append(reinterpret_cast<const char*>(second), 4);
    return out + payload;
}

// One send may take only part of the data, so the loop goes on from the count already sent.
// MSG_NOSIGNAL turns a closed connection into a false result, where SIGPIPE would end the test
// process.
bool WriteAll(int fd, const std::string& data)
{
    for (size_t sent = 0; sent < data.size();) {
        const ssize_t r = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (r <= 0) return false;
        sent += size_t(r);
    }
    return true;
}

// Blocks until n bytes have come, and returns false on an error or when the other side closes.
// Each read asks for no more than is still missing, so bytes of a following frame stay in the
// socket. For n = 5000 the first read takes at most 4096.
bool ReadExact(int fd, size_t n, std::string& out)
{
    out.clear();
    char buf[4096];
    while (out.size() < n) {
        const ssize_t r = ::recv(fd, buf, std::min(sizeof(buf), n - out.size()), 0);
        if (r <= 0) return false;
        out.append(buf, size_t(r));
    }
    return true;
}

TEST(NodeInterfaceNetwork, NeutralValuesWithoutAConnectionManager)
{
    node::NodeContext context;
    auto node = node::CreateNodeInterface(&context);
    EXPECT_EQ(node->getNodeCount(DIRECTION_BOTH), 0u);
    // Starts with one element, so the emptiness check below shows that the failed call cleared the
    // list.
    interfaces::NodesStats stats(1);
    EXPECT_FALSE(node->getNodesStats(stats));
    EXPECT_TRUE(stats.empty());
    EXPECT_FALSE(node->disconnectById(0));
    EXPECT_FALSE(node->disconnectByAddress(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1})));
    EXPECT_EQ(node->getTotalBytesRecv(), 0);
    EXPECT_EQ(node->getTotalBytesSent(), 0);
    node->setNetworkActive(true);
    EXPECT_FALSE(node->getNetworkActive());
    EXPECT_TRUE(node->externalSigners().empty());
    // Nothing wanted: no mapping thread starts.
    node->mapPort(false, false);
}

// Runs a listening connection manager with the echo handler as its event sink and puts the node
// interface over the same context. A test may fill further context members later, as the protocol
// state test does with a peer manager.
class NodeInterfaceOverConnman : public ::testing::Test
{
protected:
    TempDir m_dir;
    std::unique_ptr<ScopedArgs> m_args;
    EchoEvents m_events;
    node::NodeContext m_context;
    std::unique_ptr<interfaces::Node> m_node;
    std::vector<int> m_peers;
    uint16_t m_port{0};

    void SetUp() override
    {
        SelectParams("regtest");
        m_args = std::make_unique<ScopedArgs>(std::initializer_list<std::pair<std::string, std::string>>{{"-datadir", m_dir.path().string()}});
        // The path cache is cleared when the data directory changes, and again in TearDown, so
        // that no path from another setting is reused.
        g_args.ClearPathCache();
        m_context.addrman = std::make_unique<AddrMan>(std::vector<bool>{}, /*deterministic=*/true, /*check_ratio=*/0);
        m_context.connman = std::make_unique<CConnman>(0x4e4f, 0x4445, *m_context.addrman);
        // Must come before Start, after which messages can reach the handler.
        m_events.m_connman = m_context.connman.get();
        CConnman::Options options = testnet::ListeningConnmanOptions(&m_events);
        options.m_ui = &g_ui_signals;
        ASSERT_TRUE(m_context.connman->Start(nullptr, options));
        // The listening port is known only once the manager has started, so it is read back here
        // for AddPeer.
        m_port = testnet::ListeningPort(*m_context.connman);
        m_node = node::CreateNodeInterface(&m_context);
    }

    void TearDown() override
    {
        for (int fd : m_peers) ::close(fd);
        // The interface goes before the context members it works on, and the connection manager
        // before the address manager it was built with.
        m_node.reset();
        m_context.connman.reset();
        m_context.addrman.reset();
        m_args.reset();
        g_args.ClearPathCache();
    }

    // Returns the socket, or a negative value on failure; TearDown closes the stored ones. A
    // finished connect does not mean the manager has counted the peer yet, so callers wait on
    // getNodeCount.
    int AddPeer()
    {
        const int fd = testnet::ConnectLoopbackPeer(m_port);
        if (fd >= 0) m_peers.push_back(fd);
        return fd;
    }
    // The handler sends back the same type and payload, so the reply must equal the request byte
    // for byte, header and checksum included.
    bool Echo(int fd, const std::string& type, const std::string& payload)
    {
        const std::string frame = Frame(type, payload);
        std::string back;
        return WriteAll(fd, frame) && ReadExact(fd, frame.size(), back) && back == frame;
    }
};

TEST_F(NodeInterfaceOverConnman, CountsStatsAndDisconnection)
{
    const int a = AddPeer();
    const int b = AddPeer();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_TRUE(WaitFor([&] { return m_node->getNodeCount(DIRECTION_BOTH) == 2; }));
    EXPECT_EQ(m_node->getNodeCount(DIRECTION_IN), 2u);
    EXPECT_EQ(m_node->getNodeCount(DIRECTION_OUT), 0u);

    interfaces::NodesStats stats;
    ASSERT_TRUE(m_node->getNodesStats(stats));
    ASSERT_EQ(stats.size(), 2u);
    for (const auto& [peer, sync_valid, sync] : stats) {
        EXPECT_TRUE(peer.m_is_inbound);
        EXPECT_EQ(peer.m_peer_addr.FormatAddr(), "127.0.0.1");
        // No peer manager answers for the protocol state.
        EXPECT_FALSE(sync_valid);
        EXPECT_EQ(sync.m_sync_height, -1);
        EXPECT_EQ(sync.m_common_height, -1);
    }

    // Traffic counts both ways.
    const int64_t recv_before = m_node->getTotalBytesRecv();
    const int64_t sent_before = m_node->getTotalBytesSent();
    ASSERT_TRUE(Echo(a, "ping", std::string(100, 'p')));
    const int64_t frame_size = int64_t(Frame("ping", std::string(100, 'p')).size());
    ASSERT_TRUE(WaitFor([&] { return m_node->getTotalBytesRecv() >= recv_before + frame_size && m_node->getTotalBytesSent() >= sent_before + frame_size; }));

    // By id: only that peer goes.
    const NodeId first = std::get<0>(stats[0]).m_node_id;
    // stats[0] may be either of the two sockets, so the test goes by the count and not by which
    // one closed.
    EXPECT_TRUE(m_node->disconnectById(first));
    ASSERT_TRUE(WaitFor([&] { return m_node->getNodeCount(DIRECTION_BOTH) == 1; }));
    EXPECT_FALSE(m_node->disconnectById(first + 1000));

    // By address: every peer from it.
    AddPeer();
    // Both peers must be counted before the disconnection. One accepted after it would remain, and
    // the wait for zero would fail.
    ASSERT_TRUE(WaitFor([&] { return m_node->getNodeCount(DIRECTION_BOTH) == 2; }));
    EXPECT_TRUE(m_node->disconnectByAddress(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1})));
    ASSERT_TRUE(WaitFor([&] { return m_node->getNodeCount(DIRECTION_BOTH) == 0; }));
    EXPECT_FALSE(m_node->disconnectByAddress(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 2})));
}

TEST_F(NodeInterfaceOverConnman, NetworkSwitchAndItsSignal)
{
    std::vector<bool> seen;
    // The handler has to stay in scope, since destroying it ends the subscription.
    auto handler = m_node->handleNotifyNetworkActiveChanged([&](bool active) { seen.push_back(active); });
    EXPECT_TRUE(m_node->getNetworkActive());
    m_node->setNetworkActive(false);
    EXPECT_FALSE(m_node->getNetworkActive());
    m_node->setNetworkActive(false);
    m_node->setNetworkActive(true);
    EXPECT_TRUE(m_node->getNetworkActive());
    // Three calls leave two entries: the second false changes nothing and sends no signal.
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

TEST_F(NodeInterfaceOverConnman, ProxiesAsConfigured)
{
    const ProxySettings proxy(ResolveNumericService("127.0.0.1", 9999), /*randomize=*/true);
    // The proxy is set through a free function and not through the context, yet the interface has
    // to report it.
    ASSERT_TRUE(SetNetworkProxy(NETWORK_CJDNS, proxy));
    ProxySettings out;
    ASSERT_TRUE(m_node->getProxy(NETWORK_CJDNS, out));
    EXPECT_EQ(out.endpoint, proxy.endpoint);
    EXPECT_TRUE(out.randomize_credentials);
}

} // namespace

namespace {

// Each peer's protocol state is the peer manager's answer, asked only while
// the chain-state lock is free at once: a refresh never waits on validation.
TEST_F(NodeInterfaceOverConnman, ProtocolStateOnlyWhenTheChainLockIsFree)
{
    auto peerman = std::make_unique<testnet::ScriptedPeerManager>();
    // Ownership moves to the context on the next line; this plain pointer serves to script answers
    // and is valid until the reset at the end of the test.
    testnet::ScriptedPeerManager* const scripted = peerman.get();
    m_context.peerman = std::move(peerman);
    ASSERT_GE(AddPeer(), 0);
    ASSERT_GE(AddPeer(), 0);
    ASSERT_TRUE(WaitFor([&] { return m_node->getNodeCount(DIRECTION_BOTH) == 2; }));
    interfaces::NodesStats stats;
    ASSERT_TRUE(m_node->getNodesStats(stats));
    ASSERT_EQ(stats.size(), 2u);
    const NodeId answered = std::get<0>(stats[0]).m_node_id;

    // The scalar numbers all differ, so a value copied into the wrong field would fail a check
    // below.
    PeerStateStats state;
    state.m_sync_height = 7;
    state.m_common_height = 5;
    state.m_peer_start_height = 9;
    state.m_ping_wait = 1234;
    state.m_heights_in_flight = {6, 7};
    state.m_addr_processed_count = 3;
    state.m_addr_rate_limited_count = 1;
    state.m_addr_relay_enabled_flag = true;
    scripted->SetState(answered, state);

    ASSERT_TRUE(m_node->getNodesStats(stats));
    ASSERT_EQ(stats.size(), 2u);
    const auto& [peer0, valid0, state0] = stats[0];
    EXPECT_EQ(peer0.m_node_id, answered);
    EXPECT_TRUE(valid0);
    EXPECT_EQ(state0.m_sync_height, 7);
    EXPECT_EQ(state0.m_common_height, 5);
    EXPECT_EQ(state0.m_peer_start_height, 9);
    EXPECT_EQ(state0.m_ping_wait, 1234);
    EXPECT_EQ(state0.m_heights_in_flight, (std::vector<int>{6, 7}));
    EXPECT_EQ(state0.m_addr_processed_count, 3u);
    EXPECT_EQ(state0.m_addr_rate_limited_count, 1u);
    EXPECT_TRUE(state0.m_addr_relay_enabled_flag);
    // No answer for the other peer: flagged as such.
    EXPECT_FALSE(std::get<1>(stats[1]));
    EXPECT_EQ(std::get<2>(stats[1]).m_sync_height, -1);

    // The lock held by another thread: the peers come without their state.
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        ChainLock lock(g_chain_lock);
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    // The result is kept and checked after the join. A fatal assertion here would leave the
    // function with the thread still joinable, which ends the process.
    const bool answered_while_locked = m_node->getNodesStats(stats);
    release.set_value();
    holder.join();
    EXPECT_TRUE(answered_while_locked);
    ASSERT_EQ(stats.size(), 2u);
    for (const auto& [peer, valid, peer_state] : stats) {
        EXPECT_FALSE(valid);
        EXPECT_EQ(peer_state.m_sync_height, -1);
    }
    // TearDown does not reset the peer manager, so the test removes the one it installed.
    m_context.peerman.reset();
}

} // namespace
