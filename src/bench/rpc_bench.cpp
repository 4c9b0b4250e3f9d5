// The RPC door: one keep-alive client's uptime call over loopback HTTP with
// cookie login, against a plain socket echo of the same bytes and against
// the command table alone; and the throughput of 16 clients over one.
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <rpc/server.h>
#include <test/util/http/raw_http_client.h>
#include <test/util/rpc/rpc_test_setup.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// One call on a connection that stays open: the answer is read before the caller sends again. The
// status check works against the plain echo too, because that server plays back a recorded HTTP
// answer. A failed send, a missing answer or any status but 200 throws, so a broken call can't be
// counted as a fast one.
void RoundTrip(RawHttpClient& client, const std::string& request)
{
    if (!client.Send(request)) throw std::runtime_error("send failed");
    auto response = client.Read();
    if (!response || response->status != 200) throw std::runtime_error("no 200 answer");
    benchmark::DoNotOptimize(response->body.data());
}

/** The node's HTTP server on loopback with the bytes of an uptime call. */
struct UptimeServer {
    // The order of these members matters: the server is built on setup, and the request text comes
    // from the server. Destruction runs the other way, so the server goes before the setup it
    // refers to.
    RpcTestSetup setup;
    RpcHttpTestServer server{setup};
    const std::string request{server.RawCall("uptime")};
};

void RpcRoundTrip(benchmark::State& state)
{
    UptimeServer node;
    if (!node.server.Started()) {
        state.SkipWithError("server did not start");
        return;
    }
    RpcTestSetup& setup = node.setup;
    RpcHttpTestServer& server = node.server;
    const std::string& request = node.request;
    RawHttpClient http(server.Port());
    if (!http.Send(request)) {
        state.SkipWithError("no connection");
        return;
    }
    // This untimed call proves that the server answers and supplies the bytes that the echo will
    // repeat.
    const auto sample = http.Read();
    if (!sample) {
        state.SkipWithError("no answer");
        return;
    }
    // The echo gets the request's length and the sampled answer, so both sides carry the same
    // traffic and the ratio shows what the node's server adds.
    RawEchoServer echo(request.size(), FormatRawHttpResponse(*sample));
    RawHttpClient plain(echo.Port());

    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state, [&] { RoundTrip(http, request); }, [&] { RoundTrip(plain, request); });

    // The same request through the table alone, as many times.
    JSONRPCRequest jreq = setup.MakeRequest("uptime", UniValue(UniValue::VARR));
    // At least one pass, since n divides the elapsed time below.
    const int64_t n = std::max<int64_t>(state.iterations(), 1);
    const auto t0 = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < n; ++i) {
        UniValue parsed;
        // The request is built, written as text and parsed again on each pass, so execute_us holds
        // this JSON work as well as the table call.
        if (!parsed.read(MakeJSONRPCRequestObject("uptime", UniValue(UniValue::VARR), 1).write())) throw std::runtime_error("bad json");
        jreq.parse(parsed);
        benchmark::DoNotOptimize(g_rpc_table.execute(jreq));
    }
    const double execute_us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / double(n);
    state.counters["http_us"] = times.first_us;
    state.counters["echo_us"] = times.second_us;
    state.counters["execute_us"] = execute_us;
    state.counters["ratio"] = times.first_us / times.second_us;
    state.counters["vs_execute"] = times.first_us / execute_us;
    http.Close();
    plain.Close();
}
BENCHMARK(RpcRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(2.0));

void RpcClients16(benchmark::State& state)
{
    constexpr int CLIENTS = 16;
    constexpr int CALLS = 200;
    UptimeServer node;
    if (!node.server.Started()) {
        state.SkipWithError("server did not start");
        return;
    }
    const std::string& request = node.request;
    const RpcHttpTestServer& server = node.server;
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    // The connections are opened once, outside the timing, and reused by each run. Client 0 serves
    // both the single run and the run of sixteen.
    for (int i = 0; i < CLIENTS; ++i) clients.push_back(std::make_unique<RawHttpClient>(server.Port()));

    // Starting and joining the threads is part of the measured time. Each thread uses only the
    // client at its own index, and c is copied because the loop goes on changing it. All threads
    // are joined before run returns, so no client is still in use when the next run starts.
    const auto run = [&](int count) {
        std::vector<std::thread> threads;
        for (int c = 0; c < count; ++c) {
            threads.emplace_back([&, c] {
                for (int i = 0; i < CALLS; ++i) RoundTrip(*clients[c], request);
            });
        }
        for (auto& t : threads) t.join();
    };
    const bench_pair::CPairTimes times = bench_pair::Interleaved(state, [&] { run(1); }, [&] { run(CLIENTS); });
    // Rates are calls per microsecond until scaled by 1e6. If one client's 200 calls take 10,000
    // us, that is 0.02, or 20,000 per second; if sixteen clients' 3,200 calls take 40,000 us, that
    // is 0.08, and the ratio is 4.
    const double one_rate = CALLS / times.first_us;
    const double many_rate = CLIENTS * CALLS / times.second_us;
    state.counters["one_client_per_s"] = one_rate * 1e6;
    state.counters["clients16_per_s"] = many_rate * 1e6;
    state.counters["ratio"] = many_rate / one_rate;
    for (auto& client : clients) client->Close();
}
BENCHMARK(RpcClients16)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

} // namespace
