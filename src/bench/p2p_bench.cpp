// P2PHeaderSync: 500 certified headers of the proof-of-stake test chain sent
// by a scripted peer over a loopback connection to a running node (the
// connection manager's threads, the peer manager, a fresh block index over
// LevelDB), timed from the "headers" message to the last header in the
// index, interleaved with CheckBlockHeader of the same 500 headers.
// Counters: "ratio" (sync over the checks: the proof of every header is
// checked once, the rest should add little) and "headers_per_s". A fresh
// node is set up, untimed, before each iteration.
#include <bench/chainstate_env.h>
#include <bench/ecc_env.h>
#include <bench/run_limits.h>

#include <addrman.h>
#include <banman.h>
#include <chainparams.h>
#include <common/args.h>
#include <hash.h>
#include <net.h>
#include <net_local.h>
#include <net_processing.h>
#include <net_processing_impl.h>
#include <timedata.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation.h>
#include <validation_checks.h>
#include <validation_finality.h>
#include <validationinterface.h>

#include <test/util/chain/generated_pos_chain.h>
#include <test/util/chain/genesis_chainstate.h>
#include <test/util/net/v1_frame.h>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

// Runs a real node inside the process and measures how fast it takes in a list of headers from a
// socket, next to the bare check of those headers. BenchNode wires up the node's components and
// keeps the client end of a loopback connection, through which the benchmark plays the peer. Each
// iteration builds a node, completes the handshake, sends one prepared frame and polls the block
// index until the last header appears; then the checks run directly. The node's own threads do the
// receiving, so progress is observed only through the handshake flag and the index, the latter
// under the chain lock.
constexpr int HEADERS = 500;

std::string Frame(const std::string& type, const std::vector<unsigned char>& payload) { return V1Frame(type, payload); }

bool WriteAll(int fd, const std::string& bytes)
{
    size_t off = 0;
    while (off < bytes.size()) {
        // send may accept only part of the data, hence the loop with an offset. MSG_NOSIGNAL turns
        // a closed connection into an error return instead of a SIGPIPE that would end the
        // process.
        const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += size_t(n);
    }
    return true;
}

/** Reads and drops whatever the node sent. */
void Drain(int fd)
{
    char buf[65536];
    // MSG_DONTWAIT makes recv fail at once when nothing is queued, which ends the loop; a closed
    // connection ends it with 0. Reading regularly keeps the node's replies from filling the
    // socket buffers.
    while (::recv(fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
    }
}

std::pair<int, int> Loopback()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero initialisation leaves the port at 0, so bind lets the system pick a free one.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    ::listen(listener, 1);
    // getsockname overwrites the address with the port actually assigned, which the client then
    // connects to.
    socklen_t len = sizeof(sa);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    // One thread can do both ends, because the kernel completes the connection into the listen
    // queue before accept is called.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    const int server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return {client, server};
}

/** A node on the selected chain with its genesis block only. */
class BenchNode
{
public:
    explicit BenchNode(const std::filesystem::path& dir)
    {
        // The data directory is a process-wide argument. The path cache must be cleared after
        // changing it, or a path resolved for an earlier node could still be used.
        g_args.ForceSetArg("-datadir", dir.string());
        g_args.ClearPathCache();
        // The components are built in dependency order: the chain state takes the pool, and the
        // peer manager takes the connection, address, ban and chain objects.
        m_pool = std::make_unique<CTxMemPool>(nullptr, 0);
        m_chainman = ChainstateAtGenesis(m_pool.get(), 4 << 20);
        m_addrman = std::make_unique<AddrMan>(std::vector<bool>{}, true, 0);
        m_banman = std::make_unique<BanMan>(dir / "banlist", false, 86400);
        m_connman = std::make_unique<CConnman>(1, 2, *m_addrman);
        m_peerman = PeerManager::make(Params(), *m_connman, *m_addrman, m_banman.get(), *m_chainman, *m_pool, false);
        // The listener is registered by raw pointer, so the destructor has to remove it before the
        // peer manager goes away.
        RegisterValidationInterface(m_peerman.get());
        CConnman::Options options;
        options.m_local_services = NodeServices(NODE_NETWORK | NODE_WITNESS);
        options.m_max_connections = 16;
        options.m_max_manual = 1;
        // The connection threads call into the peer manager through this pointer, so they must be
        // stopped before it is destroyed.
        options.m_msgproc = m_peerman.get();
        options.m_send_buffer_limit = 5'000'000;
        options.m_recv_flood_limit = 5'000'000;
        options.m_auto_outbound = false;
        m_connman->Start(nullptr, options);
        auto [client, server] = Loopback();
        m_client = client;
        // The accepted socket is registered under this made-up address, not its loopback one, so
        // that LocateNode can find exactly this connection below.
        const CService label(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{1, 2, 3, 4}), 8333);
        // The node's side takes over the server descriptor; the client descriptor stays with this
        // class, which closes it in the destructor.
        m_connman->CreateNodeFromAcceptedSocket(std::make_unique<Sock>(server), PeerPermissionFlags::None, CAddress(), CAddress(label, NODE_NONE));
        m_node = m_connman->LocateNode(label);
    }
    ~BenchNode()
    {
        // Threads are interrupted and joined first, so none is still using the objects that are
        // dismantled below.
        m_connman->InterruptAll();
        m_connman->JoinThreads();
        RemoveValidationListener(m_peerman.get());
        m_connman->ReleaseNodes();
        ::close(m_client);
        m_connman.reset();
        m_peerman.reset();
        m_banman.reset();
        m_addrman.reset();
        // Waits for validation callbacks already queued, while the chain state still exists.
        SyncWithValidationInterfaceQueue();
        {
            ChainLock lock(g_chain_lock);
            // The chain state goes under the chain lock and before the pool, whose raw pointer it
            // was given.
            m_chainman.reset();
        }
        m_pool.reset();
    }

    /** Version and verack from the peer; returns once the node completed it. */
    bool Handshake()
    {
        CDataStream ss(SER_NETWORK, INIT_PROTO_VERSION);
        ss << int32_t(NET_PROTOCOL_VERSION) << uint64_t(NODE_NETWORK | NODE_WITNESS) << GetTimeSeconds() << uint64_t{0} << CService()
           << uint64_t{0} << CService() << uint64_t{0x1234} << std::string("/bench/") << int32_t(HEADERS) << uint8_t{1};
        const auto bytes = ss.unread();
        const std::vector<unsigned char> version(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
        // Both messages go out without waiting for the node's own; the stream keeps version ahead
        // of verack. The verack frame has an empty payload.
        if (!WriteAll(m_client, Frame("version", version)) || !WriteAll(m_client, Frame("verack", {}))) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The node's threads set the flag, so it is polled, for at most 60 seconds on a clock that
        // mock time does not affect. A missing node also ends in that timeout.
        while (!(m_node && m_node->m_handshake_done)) {
            Drain(m_client);
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Drain(m_client);
        return true;
    }
    /** Sends the headers and waits until the last one is in the block index. */
    bool SyncHeaders(const std::string& frame, const uint256& last)
    {
        if (!WriteAll(m_client, frame)) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (true) {
            {
                // The lock has its own scope so that it is released before draining and yielding;
                // holding it would keep the node's threads from adding headers.
                ChainLock lock(g_chain_lock);
                if (m_chainman->m_blockman.LookupBlockIndex(last)) return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            Drain(m_client);
            // Yields instead of sleeping as Handshake does, because this wait is timed and a sleep
            // would add its own length to the result.
            std::this_thread::yield();
        }
    }

private:
    //! The event bus, shared with any other set-up alive in this run.
    BenchEventBus m_bus;
    std::unique_ptr<CTxMemPool> m_pool;
    std::unique_ptr<ChainstateManager> m_chainman;
    std::unique_ptr<AddrMan> m_addrman;
    std::unique_ptr<BanMan> m_banman;
    std::unique_ptr<CConnman> m_connman;
    std::unique_ptr<PeerManager> m_peerman;
    // Borrowed from the connection manager, which releases it in ReleaseNodes.
    CNode* m_node{nullptr};
    int m_client{-1};
};

void P2PHeaderSync(benchmark::State& state)
{
    EnsureEcc();
    // Finality state is process-wide. It is reset before the chain is built and again at the end,
    // so nothing carries over between benchmarks.
    ResetPosFinalityState();
    g_args.ForceSetArg("-con_max_block_sig_size", "32000");
    PosChainOptions options;
    options.height = HEADERS;
    PosTestChain chain(options);
    std::vector<CBlockHeader> headers;
    // Block 0 is the genesis block, which the node already has, so the list starts at height 1.
    for (int h = 1; h <= HEADERS; ++h) headers.push_back(chain.Blocks()[size_t(h)].GetBlockHeader());
    const std::string frame = Frame("headers", WriteHeaderList(headers, NET_PROTOCOL_VERSION));
    const uint256 last = headers.back().GetHash();
    // Puts the clock a minute past the newest header, so none of them lies in the future. Setting
    // it to 0 at the end returns to real time.
    SetMockTime(int64_t(headers.back().nTime) + 60);
    const bool saved_listen = g_listen_enabled;
    g_listen_enabled = false;
    const std::filesystem::path base = std::filesystem::temp_directory_path() / ("korvane_bench_p2p_" + std::to_string(::getpid()));

    using clock = std::chrono::steady_clock;
    double sync_us = 0, check_us = 0;
    bool ok = true;
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new numbered directory per run means every node starts with an empty index and must
        // process all 500 headers.
        const std::filesystem::path dir = base / std::to_string(run++);
        std::filesystem::create_directories(dir);
        auto node = std::make_unique<BenchNode>(dir);
        ok &= node->Handshake();
        state.ResumeTiming();
        // Separate clock readings split the iteration, since the framework's own time covers the
        // sync and the checks together.
        const auto t0 = clock::now();
        ok &= node->SyncHeaders(frame, last);
        const auto t1 = clock::now();
        for (const CBlockHeader& header : headers) {
            BlockValidationState validation;
            // &= does not short-circuit, so every header is checked and timed even after a
            // failure.
            ok &= CheckBlockHeader(header, validation, Params().GetConsensus());
        }
        const auto t2 = clock::now();
        sync_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
        check_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
        state.PauseTiming();
        // The node must be gone before its directory is removed, as its database files are open
        // until then.
        node.reset();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    std::filesystem::remove_all(base);
    g_listen_enabled = saved_listen;
    SetMockTime(0);
    ResetPosFinalityState();
    if (!ok) state.SkipWithError("the headers did not sync or a check failed");
    const double n = state.iterations() > 0 ? double(state.iterations()) : 1.0;
    sync_us /= n;
    check_us /= n;
    state.counters["sync_us"] = sync_us;
    state.counters["check_us"] = check_us;
    state.counters["ratio"] = check_us > 0 ? sync_us / check_us : 0;
    // With 500 headers in 50,000 us this gives 500 / 0.05 = 10,000 per second.
    state.counters["headers_per_s"] = sync_us > 0 ? HEADERS / (sync_us / 1e6) : 0;
}
BENCHMARK(P2PHeaderSync)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));

} // namespace
