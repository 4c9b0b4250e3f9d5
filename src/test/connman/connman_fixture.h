// A running connection manager on 127.0.0.1 (port 0) with everything it
// reads from the process set up by the fixture and put back after it: the
// regtest chain, a temporary data directory, the arguments, the listen and
// discovery switches, the mock time, the log categories, and the dialer
// and resolver that keep every connection on this host. Peers are
// scripted V1 clients on plain POSIX sockets; message processing is a test
// interface that takes one message per call, keeps the queue bytes and the
// receive-paused flag as message processing must, and echoes each message.
#ifndef KORVANE_TEST_CONNMAN_CONNMAN_FIXTURE_H
#define KORVANE_TEST_CONNMAN_CONNMAN_FIXTURE_H

#include <addrman.h>
#include <chainparams.h>
#include <netproxy.h>
#include <crypto/sha256.h>
#include <net.h>
#include <net_local.h>
#include <test/net/net_test_util.h>
#include <test/util/net/loopback_tcp_server.h>
#include <test/util/net/test_dialer.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace connman_test {

/** One V1 frame: magic, type, length, checksum, payload. */
inline std::string Frame(const std::string& type, const std::string& payload, const MessageStartBytes& magic)
{
    std::string out(reinterpret_cast<const char*>(magic.data()), magic.size());
    std::string command(COMMAND_FIELD_SIZE, '\0');
    std::memcpy(command.data(), type.data(), std::min(type.size(), COMMAND_FIELD_SIZE));
    out += command;
    const uint32_t size = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
    unsigned char first[CSHA256::OUTPUT_SIZE], second[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()).Finalize(first);
    CSHA256().Write(first, sizeof(first)).Finalize(second);
    out.append(reinterpret_cast<const char*>(second), 4);
    return out + payload;
}

inline MessageStartBytes RegtestMagic()
{
    MessageStartBytes magic;
    const auto& start = Params().MessageStart();
    std::copy(start.begin(), start.end(), magic.begin());
    return magic;
}

/** A scripted peer: a blocking TCP client of 127.0.0.1 speaking V1 frames. */
class ScriptedPeer
{
    int m_fd{-1};

public:
    /** rcvbuf: a small receive buffer for a peer that never reads (0: the default). */
    explicit ScriptedPeer(uint16_t port, int rcvbuf = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (rcvbuf > 0) ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
        timeval tv{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) Close();
    }
    ~ScriptedPeer() { Close(); }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool Connected() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    /** The local port: the peer's port as the node sees it. */
    uint16_t LocalPort() const
    {
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
        return ntohs(sa.sin_port);
    }
    bool SendRaw(const std::string& bytes) const { return testnet::WriteAll(m_fd, bytes); }
    bool Send(const std::string& type, const std::string& payload = {}) const { return SendRaw(Frame(type, payload, RegtestMagic())); }
    /** The next frame's type and payload; nullopt on close or time-out. */
    std::optional<std::pair<std::string, std::string>> Receive() const
    {
        std::string header, payload;
        if (!testnet::ReadExact(m_fd, FRAME_HEADER_SIZE, header)) return std::nullopt;
        uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(header[16 + i])) << (8 * i);
        if (size > 0 && !testnet::ReadExact(m_fd, size, payload)) return std::nullopt;
        std::string type = header.substr(4, COMMAND_FIELD_SIZE);
        type.resize(std::strlen(type.c_str()));
        return std::make_pair(type, payload);
    }
    /** Sends one message and waits for its echo. */
    bool RoundTrip(const std::string& type, const std::string& payload = {}) const
    {
        if (!Send(type, payload)) return false;
        const auto reply = Receive();
        return reply && reply->first == type && reply->second == payload;
    }
    /** Whether the node closed the connection (waits up to the receive time-out). */
    bool WaitClosed() const
    {
        char buf[4096];
        while (true) {
            const ssize_t n = ::recv(m_fd, buf, sizeof(buf), 0);
            if (n == 0) return true;
            if (n < 0) return errno == ECONNRESET;
        }
    }
};

/** Message processing of the tests: "hello" completes the handshake; every
 *  message is echoed unless echoing is off (for all, or for one muted
 *  peer); a held peer's messages stay queued. */
class TestEvents final : public NetEventsInterface
{
public:
    CConnman* m_connman{nullptr};
    std::atomic<bool> m_echo{true};
    std::atomic<bool> m_hold{false};
    std::set<NodeId> m_held;  // under m_mutex
    std::set<NodeId> m_muted; // under m_mutex
    std::atomic<int> m_setup{0};
    std::atomic<int> m_finalized{0};
    mutable std::mutex m_mutex;
    std::map<NodeId, std::vector<std::string>> m_received;

    void SetupNode(CNode&) override { ++m_setup; }
    void FinalizeNode(const CNode&) override { ++m_finalized; }
    bool ProcessMessages(CNode& node, std::atomic<bool>&) override
    {
        if (node.m_send_paused || m_hold) return false;
        bool mute;
        {
            std::lock_guard lock(m_mutex);
            if (m_held.count(node.GetId())) return false;
            mute = m_muted.count(node.GetId()) > 0;
        }
        std::list<ReceivedMessage> taken;
        bool more;
        {
            std::lock_guard lock(node.m_process_queue_mutex);
            if (node.m_process_queue.empty()) return false;
            taken.splice(taken.begin(), node.m_process_queue, node.m_process_queue.begin());
            node.m_process_queue_bytes -= taken.front().m_wire_size;
            node.m_recv_paused = node.m_process_queue_bytes > m_connman->GetRecvFloodLimit();
            more = !node.m_process_queue.empty();
        }
        ReceivedMessage& msg = taken.front();
        if (msg.m_type == "hello") node.m_handshake_done = true;
        {
            std::lock_guard lock(m_mutex);
            m_received[node.GetId()].push_back(msg.m_type);
        }
        if (m_echo && !mute) {
            std::vector<unsigned char> payload(msg.m_payload.size());
            if (!payload.empty()) std::memcpy(payload.data(), msg.m_payload.data(), payload.size());
            m_connman->PushMessage(&node, OutgoingMessage{msg.m_type, std::move(payload)});
        }
        return more;
    }
    bool SendMessages(CNode&) override { return false; }
    void Hold(NodeId id, bool hold)
    {
        std::lock_guard lock(m_mutex);
        if (hold) {
            m_held.insert(id);
        } else {
            m_held.erase(id);
        }
    }
    void Mute(NodeId id)
    {
        std::lock_guard lock(m_mutex);
        m_muted.insert(id);
    }
    std::vector<std::string> Received(NodeId id) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_received.find(id);
        return it == m_received.end() ? std::vector<std::string>{} : it->second;
    }
};

/** A loopback listener that echoes every frame back unchanged. */
class EchoListener : public testnet::LoopbackTcpServer
{
public:
    EchoListener()
        : LoopbackTcpServer([](int fd) {
              std::string header, payload;
              while (testnet::ReadExact(fd, FRAME_HEADER_SIZE, header)) {
                  uint32_t size = 0;
                  for (int i = 0; i < 4; ++i) size |= uint32_t(uint8_t(header[16 + i])) << (8 * i);
                  payload.clear();
                  if (size > 0 && !testnet::ReadExact(fd, size, payload)) return;
                  if (!testnet::WriteAll(fd, header + payload)) return;
              }
          })
    {
    }
    ~EchoListener() override { Stop(); }
};

inline CService Loopback(uint16_t port)
{
    return CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), port);
}

/** The process-wide state a connection manager reads, set for one test. */
class ConnmanFixture : public ::testing::Test
{
protected:
    TempDir m_dir;
    std::unique_ptr<testnet::ScopedTestDialer> m_dialer;
    std::unique_ptr<ScriptedResolver> m_resolver;
    std::unique_ptr<ScopedArgs> m_args;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<AddrMan> m_addrman;
    TestEvents m_events;
    std::unique_ptr<CConnman> m_connman;
    bool m_saved_listen{false};
    bool m_saved_discover{false};

    /** Arguments beyond the data directory; "-dnsseed" is off unless given. */
    virtual std::vector<std::pair<std::string, std::string>> ExtraArgs() const { return {}; }

    void SetUp() override
    {
        SelectParams("regtest");
        ClearProxies();
        m_dialer = std::make_unique<testnet::ScopedTestDialer>();
        m_resolver = std::make_unique<ScriptedResolver>();
        std::vector<std::pair<std::string, std::string>> args{{"-datadir", m_dir.path().string()}};
        std::vector<std::pair<std::string, std::string>> extra = ExtraArgs();
        const bool dnsseed_given = std::any_of(extra.begin(), extra.end(), [](const auto& a) { return a.first == "-dnsseed"; });
        if (!dnsseed_given) args.emplace_back("-dnsseed", "0");
        args.insert(args.end(), extra.begin(), extra.end());
        m_args = std::make_unique<ScopedArgs>(args);
        g_args.ClearPathCache();
        m_log = std::make_unique<LogCapture>(BCLog::NET);
        m_saved_listen = g_listen_enabled;
        m_saved_discover = g_discover_enabled;
        g_listen_enabled = true;
        g_discover_enabled = false;
        SetMockTime(0);
        m_addrman = std::make_unique<AddrMan>(std::vector<bool>{}, /*deterministic=*/true, /*check_ratio=*/0);
        m_connman = std::make_unique<CConnman>(0x1337, 0x1338, *m_addrman);
        m_events.m_connman = m_connman.get();
    }

    void TearDown() override
    {
        m_connman.reset();
        m_addrman.reset();
        m_resolver.reset();
        m_dialer.reset();
        ClearProxies();
        SetMockTime(0);
        g_listen_enabled = m_saved_listen;
        g_discover_enabled = m_saved_discover;
        m_log.reset();
        m_args.reset();
        g_args.ClearPathCache();
    }

    CConnman::Options DefaultOptions()
    {
        CConnman::Options options;
        options.m_max_connections = 125;
        options.m_max_full_relay_out = 8;
        options.m_max_block_relay_out = 2;
        options.m_max_manual = 8;
        options.m_max_feelers = 1;
        options.m_msgproc = &m_events;
        options.m_send_buffer_limit = 1000 * 1000;
        options.m_recv_flood_limit = 1000 * 5000;
        options.m_binds = {Loopback(0)};
        options.m_auto_outbound = false;
        return options;
    }

    bool StartManager(const CConnman::Options& options) { return m_connman->Start(nullptr, options); }

    uint16_t ListenPort() const
    {
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        ::getsockname(m_connman->ListenSockets().at(0).m_socket->Get(), reinterpret_cast<sockaddr*>(&sa), &len);
        return ntohs(sa.sin_port);
    }

    /** The id of the connection from a scripted peer's port, once it is listed. */
    std::optional<NodeId> IdOfPeer(const ScriptedPeer& peer)
    {
        std::optional<NodeId> id;
        const uint16_t port = peer.LocalPort();
        WaitFor([&] {
            std::vector<CPeerStats> stats;
            m_connman->CollectNodeStats(stats);
            for (const CPeerStats& s : stats) {
                if (s.m_peer_addr.GetPort() == port) id = s.m_node_id;
            }
            return id.has_value();
        });
        return id;
    }

    size_t NodeCount() const { return m_connman->GetNodeCountByDirection(DIRECTION_BOTH); }

};

} // namespace connman_test

#endif // KORVANE_TEST_CONNMAN_CONNMAN_FIXTURE_H
