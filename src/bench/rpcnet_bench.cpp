// Network and utility command benchmarks, each a pair timed interleaved:
// getpeerinfo's cost per peer with 100 loopback peers against its cost
// with one, and a 1,000-index ranged wpkh derivation through the command
// table against the same 1,000 derivations and address encodings done
// directly.
#include <addrman.h>
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <chainparams.h>
#include <key.h>
#include <key_io.h>
#include <net.h>
#include <rpc/misc.h>
#include <rpc/net.h>
#include <rpc/server.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <test/util/net/loopback_connman.h>
#include <test/util/net/scripted_peerman.h>
#include <test/util/rpc/rpc_test_setup.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

void RegisterTablesOnce()
{
    // A function's static is initialised once per process, so the commands enter the shared table
    // a single time, however often the benchmarks below are called.
    static const bool registered = [] {
        RegisterNetworkRPCCommands(g_rpc_table);
        RegisterUtilityRPCCommands(g_rpc_table);
        return true;
    }();
    (void)registered;
}

UniValue Execute(node::NodeContext& node, const std::string& method, const UniValue& params)
{
    JSONRPCRequest request;
    request.m_method = method;
    request.m_params = params;
    // The table is shared, so this pointer alone decides which node a command reports on. It is
    // borrowed, and the node must outlive the call.
    request.m_context = &node;
    try {
        return g_rpc_table.execute(request);
    } catch (const UniValue& error) {
        // Commands report errors by throwing a UniValue, which is not a std::exception. It is
        // turned into one here so that the handlers in the benchmarks catch it and show the
        // method's name with the error.
        throw std::runtime_error(method + ": " + error.write());
    }
}

/** A node whose listening connection manager has peers plain loopback
 *  sockets connected to it; the sockets close with it. */
struct PeeredNode {
    node::NodeContext node;
    testnet::ScriptedPeerManager* peerman{nullptr};
    std::vector<int> sockets;

    // Builds the node in order of dependence: the address manager and peer manager exist before
    // the connection manager that is handed them. Returns only when every peer has been accepted
    // and given its state, so a timed call finds the full set.
    explicit PeeredNode(int peers, uint64_t seed)
    {
        node.addrman = std::make_unique<AddrMan>(std::vector<bool>{}, /*deterministic=*/true, /*check_ratio=*/0);
        auto scripted = std::make_unique<testnet::ScriptedPeerManager>();
        // The plain pointer is kept because SetState is called on the scripted type, while
        // ownership moves to the node in the next statement. It is valid until node.peerman is
        // reset.
        peerman = scripted.get();
        node.peerman = std::move(scripted);
        node.connman = std::make_unique<CConnman>(seed, seed + 1, *node.addrman);
        CConnman::Options options = testnet::ListeningConnmanOptions(peerman);
        // The limit stays 16 above the wanted peers, 116 for 100, so that it does not turn any of
        // them away.
        options.m_max_connections = peers + 16;
        if (!node.connman->Start(nullptr, options)) throw std::runtime_error("connection manager did not start");
        const uint16_t port = testnet::ListeningPort(*node.connman);
        for (int i = 0; i < peers; ++i) {
            const int fd = testnet::ConnectLoopbackPeer(port);
            if (fd < 0) throw std::runtime_error("no loopback connection");
            sockets.push_back(fd);
        }
        // A loopback connect can succeed before the listening side has accepted the socket. The
        // count is therefore polled every 2 ms, and after 60 seconds the setup throws instead of
        // hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (node.connman->GetNodeCountByDirection(DIRECTION_IN) < size_t(peers)) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("peers not accepted");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Every peer with protocol state, so each object is complete.
        std::vector<CPeerStats> stats;
        // The connection manager assigns the node ids, so they are read back from its statistics
        // rather than assumed to run from zero.
        node.connman->CollectNodeStats(stats);
        for (const CPeerStats& s : stats) {
            PeerStateStats state;
            state.m_peer_start_height = 100;
            state.m_heights_in_flight = {101, 102};
            peerman->SetState(s.m_node_id, state);
        }
    }
    ~PeeredNode()
    {
        // The connection manager was given a pointer to the peer manager and a reference to the
        // address manager, so it must go first. The address manager follows when node itself is
        // destroyed.
        node.connman.reset();
        node.peerman.reset();
        // These are bare descriptors that nothing else here closes.
        for (const int fd : sockets) ::close(fd);
    }
};

void GetPeerInfo100(benchmark::State& state)
{
    SelectParams("regtest");
    RpcTestSetup setup;
    setup.SetArg("-dnsseed", "0"); // loopback only
    RegisterTablesOnce();
    try {
        // Both nodes are alive together so that the two sides can be timed in turn. They are built
        // inside the try, so a failed start or connection skips the benchmark with its message.
        PeeredNode many(100, 0x313030);
        PeeredNode one(1, 0x6f6e65);
        const UniValue no_params(UniValue::VARR);
        const bench_pair::CPairTimes times = bench_pair::Interleaved(
            state, [&] { benchmark::DoNotOptimize(Execute(many.node, "getpeerinfo", no_params)); },
            [&] { benchmark::DoNotOptimize(Execute(one.node, "getpeerinfo", no_params)); });
        // If the call takes 500 us with 100 peers and 20 us with one, the costs per peer are 5 and
        // 20 and the ratio is 0.25. The fixed cost of a call is spread over 100 peers on one side
        // and falls on a single peer on the other, so a ratio below 1 is possible; growth faster
        // than the peer count pushes it up.
        state.counters["per_peer_100_us"] = times.first_us / 100;
        state.counters["per_peer_1_us"] = times.second_us;
        state.counters["ratio"] = (times.first_us / 100) / times.second_us;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}
BENCHMARK(GetPeerInfo100)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(2.0));

void DeriveAddresses1000(benchmark::State& state)
{
    SelectParams("regtest");
    RpcTestSetup setup;
    RegisterTablesOnce();
    EnsureEcc();
    CExtendedKey master;
    // A fixed seed gives the same key, and so the same addresses, on every run.
    const std::vector<std::byte> seed(32, std::byte{0x42});
    master.SetSeed(seed);
    // The public half of the key is enough, because neither step of the path is hardened.
    const std::string text = "wpkh(" + EncodeExtPubKey(master.Neuter()) + "/0/*)";
    const std::string with_checksum = text + "#" + DescriptorChecksumOf(text);
    UniValue params(UniValue::VARR);
    params.push_back(with_checksum);
    // Both ends of the range are included, so 0 to 999 is 1,000 indexes, the same as the loop on
    // the bare side.
    UniValue range(UniValue::VARR);
    range.push_back(0);
    range.push_back(999);
    params.push_back(range);

    FlatSigningProvider keys;
    std::string error;
    // Parsed once, outside the timing, with the checksum required. The command is handed the text
    // on each call, so its side also bears the cost of reading the descriptor.
    const std::unique_ptr<Descriptor> descriptor = ParseDescriptor(with_checksum, keys, error, /*require_checksum=*/true);
    if (!descriptor) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto bare = [&] {
        std::vector<std::string> addresses;
        addresses.reserve(1000);
        for (uint32_t i = 0; i < 1000; ++i) {
            // A fresh provider and script list for each index keep results from piling up. A wpkh
            // descriptor yields one script per index, which is why only the first is read.
            FlatSigningProvider expanded;
            std::vector<CScript> scripts;
            if (!descriptor->Expand(i, keys, scripts, expanded)) throw std::runtime_error("no expansion");
            CTxDestination dest;
            if (!ExtractDestination(scripts.at(0), dest)) throw std::runtime_error("no destination");
            addresses.push_back(EncodeDestination(dest));
        }
        benchmark::DoNotOptimize(addresses.data());
    };
    // A running server: long derivations check for its shutdown.
    StartRPC();
    try {
        const bench_pair::CPairTimes times = bench_pair::Interleaved(
            state, [&] { benchmark::DoNotOptimize(Execute(setup.Node(), "deriveaddresses", params)); }, bare);
        state.counters["table_us"] = times.first_us;
        state.counters["bare_us"] = times.second_us;
        state.counters["ratio"] = times.first_us / times.second_us;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    // Placed after the try block so that it also runs when a timed call threw. The early return
    // for a bad descriptor comes before StartRPC and needs no shutdown.
    InterruptRPC();
    StopRPC();
}
BENCHMARK(DeriveAddresses1000)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

} // namespace
