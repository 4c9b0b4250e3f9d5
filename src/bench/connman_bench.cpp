// The connection manager's hot paths against their floors: an echo round
// trip through the socket thread, the message handler and PushMessage with
// 100 idle peers against the same with none (two managers in this
// process), and PushMessage of a 1,000-byte payload against a plain send
// of the same framed bytes plus one SHA-256 of the payload.
#include <addrman.h>
#include <bench/interleaved.h>
#include <chainparams.h>
#include <common/args.h>
#include <crypto/sha256.h>
#include <net.h>
#include <net_local.h>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

/** Echoes every message back; every connection counts as handshaken. */
class EchoEvents final : public NetEventsInterface
{
public:
    // Set by RunningManager before Start, because ProcessMessages uses it without a null check.
    CConnman* m_connman{nullptr};
    void SetupNode(CNode& node) override { node.m_handshake_done = true; }
    void FinalizeNode(const CNode&) override {}
    // Handles one message per call and returns true if others are still queued behind it. An empty
    // queue or a paused peer gives false.
    bool ProcessMessages(CNode& node, std::atomic<bool>&) override
    {
        // While sending to this peer is paused its messages stay queued, so no further echo is
        // added to what already waits to go out.
        if (node.m_send_paused) return false;
        std::list<ReceivedMessage> taken;
        bool more;
        {
            std::lock_guard lock(node.m_process_queue_mutex);
            if (node.m_process_queue.empty()) return false;
            // The splice moves the list node without copying the payload, which keeps the time
            // under the lock short; the echo is built and pushed after the lock is released.
            taken.splice(taken.begin(), node.m_process_queue, node.m_process_queue.begin());
            node.m_process_queue_bytes -= taken.front().m_wire_size;
            // Worked out after the subtraction, so taking a message can lift the pause. With a
            // limit of 5,000,000, a queue of 5,000,010 bytes that loses a 32-byte message falls to
            // 4,999,978 and the flag clears; a total equal to the limit does not pause either.
            node.m_recv_paused = node.m_process_queue_bytes > m_connman->GetRecvFloodLimit();
            more = !node.m_process_queue.empty();
        }
        std::vector<unsigned char> payload(taken.front().m_payload.size());
        // The test for an empty payload keeps memcpy from being called with the null pointers that
        // empty containers may return.
        if (!payload.empty()) std::memcpy(payload.data(), taken.front().m_payload.data(), payload.size());
        m_connman->PushMessage(&node, OutgoingMessage{taken.front().m_type, std::move(payload)});
        return more;
    }
    bool SendMessages(CNode&) override { return false; }
};

// Returns a connected blocking socket that the caller must close. TCP_NODELAY makes small frames
// leave at once instead of waiting for earlier data to be acknowledged, a delay that would
// otherwise show up in the round trips.
int ConnectLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket call ends here as well, since connect on descriptor -1 fails.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) std::abort();
    return fd;
}

// Reads and discards n bytes, looping because TCP may deliver a frame in pieces. Returns false if
// the peer closes or recv fails before that; n = 0 succeeds without reading.
bool ReadExactly(int fd, size_t n)
{
    char buf[4096];
    while (n > 0) {
        // The request is capped at what is still missing, so bytes that belong to a following
        // frame stay in the socket.
        const ssize_t got = ::recv(fd, buf, std::min(n, sizeof(buf)), 0);
        if (got <= 0) return false;
        n -= size_t(got);
    }
    return true;
}

// Builds a message as it goes over the wire: network magic, zero-padded command, payload length,
// checksum, payload. The type must fit in COMMAND_FIELD_SIZE bytes, and the chain must be selected
// first because the magic comes from Params().
std::string Frame(const std::string& type, const std::string& payload)
{
    const auto& magic = Params().MessageStart();
    std::string out(reinterpret_cast<const char*>(magic.data()), magic.size());
    std::string command(COMMAND_FIELD_SIZE, '\0');
    std::memcpy(command.data(), type.data(), type.size());
    out += command;
    // The length goes out lowest byte first: 1,000 is 0x03e8 and becomes e8 03 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(char((payload.size() >> (8 * i)) & 0xff));
    unsigned char h1[32], h2[32];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()).Finalize(h1);
    // The checksum is the first four bytes of the SHA-256 of the payload's SHA-256.
    CSHA256().Write(h1, 32).Finalize(h2);
    out.append(reinterpret_cast<const char*>(h2), 4);
    return out + payload;
}

/** The process state a manager reads: regtest, a temporary data directory,
 *  listening on, discovery and DNS seeding off. */
struct BenchProcess {
    std::filesystem::path m_dir;
    BenchProcess()
    {
        SelectParams("regtest");
        std::random_device rd;
        // The random suffix keeps runs that overlap from sharing a directory.
        m_dir = std::filesystem::temp_directory_path() / ("korvane_connman_bench_" + std::to_string(rd()));
        std::filesystem::create_directories(m_dir);
        g_args.ForceSetArg("-datadir", m_dir.string());
        // Nothing leaves the host: no DNS seeding (the chain's placeholder
        // seed would go to the system resolver).
        g_args.ForceSetArg("-dnsseed", "0");
        // Follows the change of -datadir so that a path cached for an earlier directory is not
        // used again.
        g_args.ClearPathCache();
        g_listen_enabled = true;
        g_discover_enabled = false;
    }
    ~BenchProcess()
    {
        std::error_code ec;
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        std::filesystem::remove_all(m_dir, ec);
    }
};

/** A running manager on 127.0.0.1 with its own address manager. */
struct RunningManager {
    // Declared ahead of m_connman, which is constructed with it; members are destroyed in reverse
    // order, so the manager goes before the address manager and the event handler.
    AddrMan m_addrman{std::vector<bool>{}, true, 0};
    EchoEvents m_events;
    CConnman m_connman{1, 2, m_addrman};
    uint16_t m_port{0};
    RunningManager()
    {
        m_events.m_connman = &m_connman;
        CConnman::Options options;
        options.m_max_connections = 200;
        options.m_max_manual = 8;
        options.m_msgproc = &m_events;
        options.m_send_buffer_limit = 1000 * 1000;
        options.m_recv_flood_limit = 1000 * 5000;
        // Port 0 lets the system pick a free port, so two managers can listen at the same time;
        // the chosen port is read back from the listening socket once Start has succeeded.
        options.m_binds = {CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), 0)};
        options.m_auto_outbound = false;
        if (!m_connman.Start(nullptr, options)) std::abort();
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        ::getsockname(m_connman.ListenSockets().at(0).m_socket->Get(), reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
    }
    ~RunningManager()
    {
        m_connman.InterruptAll();
        m_connman.StopAll();
    }
    // Polls until at least n peers are counted, with no time limit. It is needed because connect
    // can return as soon as the kernel has queued the connection, before the manager has accepted
    // it.
    void WaitConnections(size_t n)
    {
        while (m_connman.GetNodeCountByDirection(DIRECTION_BOTH) < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

void NetEchoIdle100(benchmark::State& state)
{
    BenchProcess process;
    auto busy = std::make_unique<RunningManager>();
    auto alone = std::make_unique<RunningManager>();
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) idle.push_back(ConnectLoopback(busy->m_port));
    const int busy_fd = ConnectLoopback(busy->m_port);
    const int alone_fd = ConnectLoopback(alone->m_port);
    // The 100 idle peers and the measured one; waiting here keeps the accepting of connections out
    // of the timed part.
    busy->WaitConnections(101);
    alone->WaitConnections(1);
    const std::string frame = Frame("ping", std::string(8, 'e'));
    const auto round_trip = [&](int fd) {
        // The echo has the same type and payload as the request, so it is as long as the frame
        // sent, 32 bytes here. Reading all of it before the next send keeps one message in flight
        // and leaves nothing over for the next round.
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size()) || !ReadExactly(fd, frame.size())) std::abort();
    };
    const auto times = bench_pair::Interleaved(state, [&] { round_trip(busy_fd); }, [&] { round_trip(alone_fd); });
    state.counters["ratio"] = times.first_us / times.second_us;
    state.counters["idle100_us"] = times.first_us;
    state.counters["alone_us"] = times.second_us;
    for (int fd : idle) ::close(fd);
    ::close(busy_fd);
    ::close(alone_fd);
    // The managers stop before process goes out of scope and removes the data directory.
    busy.reset();
    alone.reset();
}
// Much of a round trip is spent in the manager's threads, which the calling thread's CPU time
// would leave out, so wall time is used.
BENCHMARK(NetEchoIdle100)->Unit(benchmark::kMicrosecond)->UseRealTime();

void NetPushMessage(benchmark::State& state)
{
    BenchProcess process;
    RunningManager manager;
    // The pushed bytes and the plain sends each go to a peer that drains them.
    const int peer_fd = ConnectLoopback(manager.m_port);
    manager.WaitConnections(1);
    // A TCP connection like the node's own, for the plain side.
    int listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    ::listen(listen_fd, 1);
    // The bind used port 0, so the port to connect to has to be read back into sa.
    socklen_t len = sizeof(sa);
    ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    // One thread can connect and then accept, because the kernel completes the connection in the
    // listen backlog.
    const int plain_out = ConnectLoopback(ntohs(sa.sin_port));
    const int plain_in = ::accept(listen_fd, nullptr, nullptr);
    std::atomic<bool> stop{false};
    // Without a reader the socket buffers would fill, and the plain send would block.
    auto drain = [&stop](int fd) {
        char buf[65536];
        while (!stop && ::recv(fd, buf, sizeof(buf), 0) > 0) {
        }
    };
    std::thread drain_node(drain, peer_fd), drain_plain(drain, plain_in);

    CNode* node = nullptr;
    // The only peer is the one connected above, so the pointer kept is that peer's; its socket
    // stays open until the timing is over.
    manager.m_connman.VisitNodes([&](CNode* n) { node = n; });
    if (!node) std::abort();
    const std::vector<unsigned char> payload(1000, 0x5a);
    const std::string bytes = Frame("blob", std::string(payload.begin(), payload.end())); // 1,024 bytes
    unsigned char digest[32];
    // The pushed side copies the payload on every call, while the plain side's frame was built
    // once beforehand and costs only the hash and the send.
    const auto times = bench_pair::Interleaved(
        state, [&] { manager.m_connman.PushMessage(node, OutgoingMessage{"blob", payload}); },
        [&] {
            CSHA256().Write(payload.data(), payload.size()).Finalize(digest);
            benchmark::DoNotOptimize(digest);
            if (::send(plain_out, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size())) std::abort();
        });
    state.counters["ratio"] = times.first_us / times.second_us;
    // A drain thread may be blocked in recv, where it cannot see the flag; the shutdowns wake it.
    // The descriptors are closed only after both joins, so neither thread can read from a closed
    // or reused one.
    stop = true;
    ::shutdown(peer_fd, SHUT_RDWR);
    ::shutdown(plain_in, SHUT_RDWR);
    drain_node.join();
    drain_plain.join();
    ::close(peer_fd);
    ::close(plain_in);
    ::close(plain_out);
    ::close(listen_fd);
}
BENCHMARK(NetPushMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
