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
} // namespace

TEST(RpcLoadTest, SixteenKeepAliveClientsAllAnswered)
{
    RpcTestSetup setup;
    setup.SetArg("-rpcthreads", "4");
    setup.SetArg("-rpcworkqueue", "16");
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    const std::string request = RawHttpClient::PostRequest(
        "/", MakeJSONRPCRequestObject("uptime", UniValue(UniValue::VARR), 1).write(), server.Authorization());
    std::mutex mutex;
    std::map<int, int> statuses;
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&] {
            RawHttpClient client(server.Port());
            std::map<int, int> mine;
            for (int i = 0; i < CALLS_PER_CLIENT; ++i) {
                if (!client.Send(request)) {
                    ++mine[-1];
                    break;
                }
                auto r = client.Read();
                ++mine[r ? r->status : 0];
                if (!r) break;
            }
            std::lock_guard lock(mutex);
            for (auto [status, count] : mine) statuses[status] += count;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(statuses, (std::map<int, int>{{200, 16 * CALLS_PER_CLIENT}}));
}

TEST(RpcLoadTest, PastTheQueueDepthOnly503)
{
    RpcTestSetup setup;
    setup.SetArg("-rpcthreads", "1");
    setup.SetArg("-rpcworkqueue", "2");
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    const std::string request = RawHttpClient::PostRequest(
        "/", MakeJSONRPCRequestObject("getrpcinfo", UniValue(UniValue::VARR), 1).write(), server.Authorization());
    std::mutex mutex;
    std::map<std::string, int> outcomes;
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t) {
        threads.emplace_back([&] {
            RawHttpClient client(server.Port());
            std::map<std::string, int> mine;
            for (int i = 0; i < 50; ++i) {
                if (!client.Send(request)) break;
                auto r = client.Read();
                if (!r) {
                    ++mine["no answer"];
                    break;
                }
                if (r->status == 200) {
                    ++mine["200"];
                } else {
                    ++mine[std::to_string(r->status) + " " + r->body];
                }
            }
            std::lock_guard lock(mutex);
            for (auto [k, v] : mine) outcomes[k] += v;
        });
    }
    for (auto& t : threads) t.join();
    int total = 0;
    for (auto [outcome, count] : outcomes) {
        EXPECT_TRUE(outcome == "200" || outcome == "503 Work queue depth exceeded") << outcome;
        total += count;
    }
    EXPECT_EQ(total, 32 * 50);
    EXPECT_GT(outcomes["200"], 0);
    EXPECT_TRUE(server.Call("uptime").ok());
}
