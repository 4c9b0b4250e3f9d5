// A node for the peer-manager tests: regtest, a temporary data directory,
// a real chain state over LevelDB holding the generated chain, a mempool,
// the scheduler as the validation-event queue, an address manager, a ban
// manager, a connection manager (not started: the tests run the message
// loop pass by pass, as its thread would) and the peer manager under test.
//
// Peers are real TCP connections on 127.0.0.1 whose node-side ends the
// connection manager adopts as inbound connections labelled with routable
// addresses (1.2.3.x), so that discouragement and address storing apply;
// nothing leaves loopback. A test delivers messages into a peer's receive
// queue, runs ProcessMessages and SendMessages, and reads back what the node
// wrote to the socket. The mock time is set near the chain's tip, so the
// node is out of initial block download. Everything process-wide the node
// reads is put back afterwards.
#ifndef KORVANE_TEST_PEERMAN_PEERMAN_FIXTURE_H
#define KORVANE_TEST_PEERMAN_PEERMAN_FIXTURE_H

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <common/args.h>
#include <crypto/sha256.h>
#include <hash.h>
#include <net.h>
#include <net_local.h>
#include <net_processing.h>
#include <net_processing_impl.h>
#include <pos_producer.h>
#include <scheduler.h>
#include <timedata.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation.h>
#include <validationinterface.h>

#include <test/net/net_test_util.h>
#include <test/util/chain/generated_chain.h>
#include <test/util/chain/genesis_chainstate.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/** The producer's publication, for tests that need GetPosProducer to give
 *  a producer without running its thread (the producer names it a friend). */
struct PosProducerTestAccess {
    static void Publish(PosProducer& p) { p.Publish(); }
    static void Withdraw(PosProducer& p) { p.Withdraw(); }
};

namespace peerman_test {

/** One message as a peer reads it off the wire. */
struct Frame {
    std::string type;
    std::vector<unsigned char> payload;
    CDataStream Stream(int version = NET_PROTOCOL_VERSION) const
    {
        return CDataStream(std::span<const uint8_t>(payload), SER_NETWORK, version);
    }
};

/** Serializes arguments as a payload of the given stream version. */
template <typename... Args>
std::vector<unsigned char> Payload(int version, const Args&... args)
{
    CDataStream ss(SER_NETWORK, version);
    (ss << ... << args);
    const auto bytes = ss.unread();
    return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
}

/** A "version" payload as a peer sends it; fields after the receiver's
 *  address are left out from omit_after on (0: all present). */
inline std::vector<unsigned char> VersionPayloadOf(int32_t version, uint64_t services, int64_t time, uint64_t nonce,
                                                   const std::string& agent = "/peer:1.0/", int32_t height = 0, bool relay = true,
                                                   bool short_form = false)
{
    CDataStream ss(SER_NETWORK, INIT_PROTO_VERSION);
    ss << version << services << time << uint64_t{0};
    ss << CService();
    if (!short_form) {
        ss << uint64_t{0} << CService() << nonce;
        ss << agent << height << uint8_t(relay ? 1 : 0);
    }
    const auto bytes = ss.unread();
    return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
}

/** Both ends of one TCP connection on 127.0.0.1 (port 0, read back). */
inline std::pair<std::unique_ptr<Sock>, std::unique_ptr<Sock>> LoopbackConnection()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof(sa);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
    const int server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return {std::make_unique<Sock>(client), std::make_unique<Sock>(server)};
}

class PeerManFixture : public ::testing::Test
{
protected:
    struct TestPeer {
        std::unique_ptr<Sock> wire; // the peer's end
        CNode* node{nullptr};       // the node's end, owned by the connection manager
        std::string pending;        // bytes read but not yet framed
        NodeId Id() const { return node->GetId(); }
    };

    TempDir m_dir;
    std::unique_ptr<ScopedArgs> m_args;
    std::unique_ptr<LogCapture> m_log;
    CScheduler m_scheduler;
    std::unique_ptr<CTxMemPool> m_pool;
    std::unique_ptr<ChainstateManager> m_chainman;
    std::unique_ptr<AddrMan> m_addrman;
    std::unique_ptr<BanMan> m_banman;
    std::unique_ptr<CConnman> m_connman;
    std::unique_ptr<PeerManagerImpl> m_peerman;
    std::vector<std::unique_ptr<TestPeer>> m_peers;
    std::atomic<bool> m_interrupt{false};
    int m_label{1};
    bool m_saved_listen{false};

    /** Selects the chain the node runs (regtest by default). */
    virtual void SelectChain() { SelectParams("regtest"); }
    virtual void ReleaseChain() {}
    /** The chain's blocks, genesis first: the generated chain by default. */
    virtual const std::vector<CBlock>& Blocks() const { return Gen().blocks; }
    /** Blocks the node holds (heights 1 … this). */
    virtual int NodeHeight() const { return int(Blocks().size()) - 1; }
    virtual std::initializer_list<std::pair<std::string, std::string>> ExtraArgs() const { return {}; }
    virtual uint64_t UploadTarget() const { return 0; }
    virtual NodeServices LocalServices() const { return NodeServices(NODE_NETWORK | NODE_WITNESS); }

    static const GeneratedChain& Gen() { return SharedGeneratedChain(); }

    void SetUp() override
    {
        m_args = std::make_unique<ScopedArgs>(std::initializer_list<std::pair<std::string, std::string>>{
            {"-datadir", m_dir.path().string()}});
        for (const auto& [name, value] : ExtraArgs()) g_args.ForceSetArg(name, value);
        SelectChain();
        g_args.ClearPathCache();
        m_log = std::make_unique<LogCapture>(BCLog::NET | BCLog::MEMPOOL | BCLog::CMPCTBLOCK | BCLog::MEMPOOLREJ);
        ResetTimeData();
        m_saved_listen = g_listen_enabled;
        g_listen_enabled = false;
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
        m_pool = std::make_unique<CTxMemPool>(nullptr, 0);
        m_chainman = ChainstateAtGenesis(m_pool.get());
        ASSERT_NE(m_chainman, nullptr);
        // The node's clock sits just after the last block it will hold, so
        // it leaves initial download once that block is connected.
        SetMockTime(int64_t(Blocks()[size_t(NodeHeight())].nTime) + 60);
        for (int h = 1; h <= NodeHeight(); ++h) {
            ASSERT_TRUE(m_chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(Blocks()[size_t(h)]), true, nullptr)) << h;
        }
        m_addrman = std::make_unique<AddrMan>(std::vector<bool>{}, /*deterministic=*/true, /*check_ratio=*/0);
        m_banman = std::make_unique<BanMan>(m_dir.path() / "banlist", false, 86400);
        m_connman = std::make_unique<CConnman>(0x1337, 0x1338, *m_addrman);
        m_peerman = std::make_unique<PeerManagerImpl>(Params(), *m_connman, *m_addrman, m_banman.get(), *m_chainman, *m_pool, false);
        const CConnman::Options options = ConnectionOptions();
        m_connman->ApplyOptions(options);
        RegisterValidationInterface(m_peerman.get());
        {
            ChainLock lock(g_chain_lock);
            m_peerman->SetTipHeight(m_chainman->ActiveHeight());
        }
    }

    void TearDown() override
    {
        SyncWithValidationInterfaceQueue();
        RemoveValidationListener(m_peerman.get());
        m_connman->ReleaseNodes();
        m_peers.clear();
        EXPECT_TRUE(g_peer_sync_states.empty());
        m_connman.reset();
        m_peerman.reset();
        m_banman.reset();
        m_addrman.reset();
        m_scheduler.stop();
        MainSignalsInstance().RunQueuedCallbacksNow();
        RemoveAllValidationListeners();
        MainSignalsInstance().DetachScheduler();
        {
            ChainLock lock(g_chain_lock);
            m_chainman.reset();
        }
        m_pool.reset();
        {
            std::lock_guard lock(g_recent_block_mutex);
            g_recent_block.reset();
            g_recent_cmpct_block.reset();
            g_recent_block_hash.SetNull();
            g_recent_block_witness = false;
        }
        g_highest_fast_announce = 0;
        SetInitialSyncDone(false);
        g_listen_enabled = m_saved_listen;
        ResetTimeData();
        SetMockTime(0);
        m_log.reset();
        ReleaseChain();
        m_args.reset();
        g_args.ClearArgs();
        g_args.ClearPathCache();
    }

    /** What the node's connection manager runs with. */
    CConnman::Options ConnectionOptions() const
    {
        CConnman::Options options;
        options.m_local_services = LocalServices();
        options.m_max_connections = 125;
        options.m_max_full_relay_out = 8;
        options.m_max_block_relay_out = 2;
        options.m_max_manual = 8;
        options.m_max_feelers = 1;
        options.m_msgproc = m_peerman.get();
        options.m_ban_manager = m_banman.get();
        options.m_send_buffer_limit = 5 * 1000 * 1000;
        options.m_recv_flood_limit = 5 * 1000 * 1000;
        options.m_upload_target = UploadTarget();
        options.m_auto_outbound = false;
        return options;
    }

    CChainState& Chainstate() const { return m_chainman->GetActiveChainstate(); }
    const CBlockIndex* Tip() const
    {
        ChainLock lock(g_chain_lock);
        return m_chainman->ActiveTip();
    }
    const CBlockIndex* Index(const uint256& hash) const
    {
        ChainLock lock(g_chain_lock);
        return m_chainman->m_blockman.LookupBlockIndex(hash);
    }

    /** A new inbound connection from 1.2.3.<label>. */
    TestPeer& Connect(PeerPermissionFlags permissions = PeerPermissionFlags::None)
    {
        auto [client, server] = LoopbackConnection();
        auto peer = std::make_unique<TestPeer>();
        peer->wire = std::move(client);
        const CService label(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, 2, 3, uint8_t(m_label++)}), 8333);
        m_connman->CreateNodeFromAcceptedSocket(std::move(server), permissions, CAddress(), CAddress(label, NODE_NONE));
        peer->node = m_connman->LocateNode(label);
        EXPECT_NE(peer->node, nullptr);
        m_peers.push_back(std::move(peer));
        return *m_peers.back();
    }

    /** Queues a message from the peer as the socket thread would. */
    void Deliver(TestPeer& peer, const std::string& type, const std::vector<unsigned char>& payload)
    {
        ReceivedMessage msg(CDataStream(std::span<const uint8_t>(payload), SER_NETWORK, INIT_PROTO_VERSION));
        msg.m_type = type;
        msg.m_payload_size = uint32_t(payload.size());
        msg.m_wire_size = uint32_t(payload.size() + FRAME_HEADER_SIZE);
        msg.m_receive_time = GetTimeMicrosMockable();
        std::lock_guard lock(peer.node->m_process_queue_mutex);
        peer.node->m_process_queue_bytes += msg.m_wire_size;
        peer.node->m_process_queue.push_back(std::move(msg));
    }

    /** One pass of the message handler for this peer. */
    bool Pass(TestPeer& peer)
    {
        const bool more = m_peerman->ProcessMessages(*peer.node, m_interrupt);
        std::lock_guard lock(peer.node->m_send_processing_mutex);
        m_peerman->SendMessages(*peer.node);
        return more;
    }
    /** Passes until the peer has no more work (at most limit). */
    void Settle(TestPeer& peer, int limit = 100000)
    {
        while (limit-- > 0 && Pass(peer)) {
        }
    }
    void Send(TestPeer& peer, const std::string& type, const std::vector<unsigned char>& payload = {})
    {
        Deliver(peer, type, payload);
        Settle(peer);
    }

    /** Everything the node wrote to the peer since the last call. */
    std::vector<Frame> Received(TestPeer& peer)
    {
        std::vector<Frame> out;
        char buf[65536];
        while (true) {
            {
                std::lock_guard lock(peer.node->m_send_mutex);
                m_connman->SocketSendData(*peer.node);
            }
            const ssize_t n = ::recv(peer.wire->Get(), buf, sizeof(buf), MSG_DONTWAIT);
            if (n <= 0) {
                std::lock_guard lock(peer.node->m_send_mutex);
                if (peer.node->m_send_queue.empty()) break;
                continue;
            }
            peer.pending.append(buf, size_t(n));
        }
        while (peer.pending.size() >= FRAME_HEADER_SIZE) {
            uint32_t size = 0;
            for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(peer.pending[16 + i])) << (8 * i);
            if (peer.pending.size() < FRAME_HEADER_SIZE + size) break;
            Frame f;
            f.type = peer.pending.substr(4, COMMAND_FIELD_SIZE);
            f.type.resize(std::strlen(f.type.c_str()));
            f.payload.assign(peer.pending.begin() + FRAME_HEADER_SIZE, peer.pending.begin() + FRAME_HEADER_SIZE + size);
            peer.pending.erase(0, FRAME_HEADER_SIZE + size);
            out.push_back(std::move(f));
        }
        return out;
    }
    static std::vector<std::string> Types(const std::vector<Frame>& frames)
    {
        std::vector<std::string> out;
        for (const Frame& f : frames) out.push_back(f.type);
        return out;
    }
    static std::vector<Frame> OfType(const std::vector<Frame>& frames, const std::string& type)
    {
        std::vector<Frame> out;
        for (const Frame& f : frames) {
            if (f.type == type) out.push_back(f);
        }
        return out;
    }

    /** Version and verack from the peer, everything the node answers read. */
    void Handshake(TestPeer& peer, int32_t version = NET_PROTOCOL_VERSION,
                   uint64_t services = NODE_NETWORK | NODE_WITNESS, bool wtxid_relay = true)
    {
        Send(peer, "version", VersionPayloadOf(version, services, GetTimeSeconds(), 0x5eed0000 + uint64_t(peer.Id())));
        if (wtxid_relay && version >= WTXID_RELAY_VERSION) Send(peer, "wtxidrelay");
        Send(peer, "verack");
        Received(peer);
        ASSERT_TRUE(peer.node->m_handshake_done);
    }

    /** Releases every connection and tells what the peer manager still
     *  holds of them: empty once all records and counters are back to zero. */
    std::string ReleaseAllAndListLeftovers()
    {
        m_connman->ReleaseNodes();
        m_peers.clear();
        const auto c = m_peerman->CountersForTest();
        std::string left;
        auto note = [&](const char* what, long long n) {
            if (n != 0) left += std::string(what) + "=" + std::to_string(n) + " ";
        };
        note("peers", (long long)c.peers);
        note("blocks_in_flight", (long long)c.blocks_in_flight);
        note("block_sources", (long long)c.block_sources);
        note("tx_tracked", (long long)c.tx_tracked);
        note("orphans", (long long)c.orphans);
        note("headers_sync_peers", c.headers_sync_peers);
        note("wtxid_relay_peers", c.wtxid_relay_peers);
        note("protected_outbound", c.protected_outbound);
        note("peers_downloading_from", c.peers_downloading_from);
        note("preferred_download", c.preferred_download);
        if (!g_peer_sync_states.empty()) left += "sync states ";
        return left;
    }

    int Points(NodeId id)
    {
        // Zero points add nothing; the log line reads the score back.
        const std::string mark = "Misbehaving: peer=" + std::to_string(id) + " (";
        const std::string text = m_log->Text();
        const size_t pos = text.rfind(mark);
        if (pos == std::string::npos) return 0;
        const size_t arrow = text.find("-> ", pos);
        return std::stoi(text.substr(arrow + 3));
    }
};

} // namespace peerman_test

#endif // KORVANE_TEST_PEERMAN_PEERMAN_FIXTURE_H
