// Load: 16 keep-alive clients calling uptime at once through 4 workers and
// a queue of depth 16 are all answered 200; past the queue's depth requests
// are refused with 503 "Work queue depth exceeded" and nothing else breaks.
#include <test/util/http/raw_http_client.h>
#include <test/util/rpc/rpc_test_setup.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace {
#if defined(__SANITIZE_ADDRESS__)
constexpr int CALLS_PER_CLIENT = 1000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int CALLS_PER_CLIENT = 1000;
#else
constexpr int CALLS_PER_CLIENT = 10000;
#endif
#else
constexpr int CALLS_PER_CLIENT = 10000;
#endif

/** clients keep-alive connections, each sending request calls times in a
 *  row; the tally of outcomes ("200", or "<status> <body>", or "no answer"). */
std::map<std::string, int> RunClients(uint16_t port, const std::string& request, int clients, int calls)
{
    std::mutex mutex;
    std::map<std::string, int> outcomes;
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&] {
            RawHttpClient client(port);
            std::map<std::string, int> mine;
            for (int i = 0; i < calls; ++i) {
                if (!client.Send(request)) {
                    ++mine["send failed"];
                    break;
                }
                auto r = client.Read();
                if (!r) {
                    ++mine["no answer"];
                    break;
                }
                ++mine[r->status == 200 ? "200" : std::to_string(r->status) + " " + r->body];
            }
            std::lock_guard lock(mutex);
            for (const auto& [k, v] : mine) outcomes[k] += v;
        });
    }
    for (auto& t : threads) t.join();
    return outcomes;
}

} // namespace

TEST(RpcLoadTest, SixteenKeepAliveClientsAllAnswered)
{
    RpcTestSetup setup;
    setup.SetArg("-rpcthreads", "4");
    setup.SetArg("-rpcworkqueue", "16");
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(RunClients(server.Port(), server.RawCall("uptime"), 16, CALLS_PER_CLIENT),
              (std::map<std::string, int>{{"200", 16 * CALLS_PER_CLIENT}}));
}

TEST(RpcLoadTest, PastTheQueueDepthOnly503)
{
    RpcTestSetup setup;
    setup.SetArg("-rpcthreads", "1");
    setup.SetArg("-rpcworkqueue", "2");
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    auto outcomes = RunClients(server.Port(), server.RawCall("getrpcinfo"), 32, 50);
    int total = 0;
    for (const auto& [outcome, count] : outcomes) {
        EXPECT_TRUE(outcome == "200" || outcome == "503 Work queue depth exceeded") << outcome;
        total += count;
    }
    EXPECT_EQ(total, 32 * 50);
    EXPECT_GT(outcomes["200"], 0);
    EXPECT_TRUE(server.Call("uptime").ok());
}
