// The staking page's full refresh against its floor, timed interleaved
// (GuiStakingRefresh): on a proof-of-stake chain the in-process node
// produces on, with a registry of 100 keys, production on and the
// ownership cache warm, one StakingPage::refresh against the same commands,
// recorded from a refresh, run through Node::executeRpc in the same order
// ("ratio" = refresh ÷ commands). "owned_key_calls" counts the ownership
// questions (getdescriptorinfo, deriveaddresses, getaddressinfo) the timed
// refreshes asked: with the cache warm there are none. One offscreen
// QApplication for the process; the node starts once per process.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/qt_app.h>
#include <bench/run_limits.h>
#include <bench/whole_node.h>

#include <chainparams.h>
#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/stakingpage.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/regtest_node.h>
#include <test/qt/staking_recent_chain.h>
#include <test/qt/wallet_node.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

/** Passes every command on; counts the ownership questions and, while
 *  recording, keeps each command with its parameters and path. */
class RecordingNode final : public ForwardingNode
{
public:
    explicit RecordingNode(interfaces::Node& base) { m_base = &base; }
    bool recording{false};
    int64_t ownership_calls{0};
    std::vector<std::tuple<std::string, UniValue, std::string>> calls;
    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override
    {
        if (command == "getdescriptorinfo" || command == "deriveaddresses" || command == "getaddressinfo") ++ownership_calls;
        if (recording) calls.emplace_back(command, params, uri);
        return m_base->executeRpc(command, params, uri);
    }
};

UniValue Args(std::initializer_list<UniValue> values)
{
    UniValue params(UniValue::VARR);
    for (const UniValue& v : values) params.push_back(v);
    return params;
}

/** The node, its wallet's model and the page, made on the first run
 *  (the benchmark library runs the function more than once) and kept until
 *  the benchmark is done (see whole_node.h). */
struct StakingBench {
    std::unique_ptr<WalletRegtestNode> node;
    std::unique_ptr<RecordingNode> recorder;
    std::unique_ptr<const PlatformStyle> style{PlatformStyle::Instantiate(QStringLiteral("other"))};
    std::unique_ptr<ClientModel> client;
    std::unique_ptr<WalletController> controller;
    std::unique_ptr<StakingPage> page;
    size_t registry_keys{0};
    std::string error;
};

StakingBench* g_staking_bench{nullptr};

void TearDownStakingBench()
{
    if (!g_staking_bench) return;
    g_staking_bench->page.reset();
    g_staking_bench->controller.reset();
    g_staking_bench->client.reset();
    if (g_staking_bench->node) g_staking_bench->node->Shutdown();
    delete g_staking_bench;
    g_staking_bench = nullptr;
}

StakingBench& Bench()
{
    if (g_staking_bench) return *g_staking_bench;
    bench_whole_node::Adopt(TearDownStakingBench);
    g_staking_bench = new StakingBench;
    StakingBench& b = *g_staking_bench;
    if (RegtestNodeRanBefore()) {
        b.error = "a node starts once per process: run this benchmark on its own";
        return b;
    }
    HandEccToNode();
    SelectParams("regtest");
    // The node's own key outweighs the 99 others: it holds the committee's
    // one seat and produces alone.
    std::vector<int64_t> others;
    for (int i = 0; i < 99; ++i) others.push_back(1000 + i);
    const ProducingChain chain = MakeProducingChain("guistakebench", 1'000'000'000'000, {}, others);
    b.node = std::make_unique<WalletRegtestNode>(chain.options);
    std::string error;
    if (!b.node->Start(error)) {
        b.error = "the node did not start: " + error;
        return b;
    }
    b.recorder = std::make_unique<RecordingNode>(b.node->Node());
    b.client = std::make_unique<ClientModel>(*b.recorder, nullptr);
    b.controller = std::make_unique<WalletController>(*b.client, b.style.get(), nullptr);
    b.node->Rpc("createwallet", Args({"bench", false, false, "", false, true}));
    ProcessEventsUntil([&] { return !b.controller->walletModels().empty(); });
    if (b.controller->walletModels().empty()) {
        b.error = "no wallet model";
        return b;
    }
    b.registry_keys = b.node->Rpc("getstakerinfo").size();
    b.page = std::make_unique<StakingPage>(b.style.get());
    // The model's refresh fills the ownership cache.
    b.page->setWalletModel(b.controller->walletModels().front());
    return b;
}

void GuiStakingRefresh(benchmark::State& state)
{
    benchqt::EnsureApplication();
    StakingBench& b = Bench();
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    // The commands of one warm refresh, in their order.
    b.recorder->calls.clear();
    b.recorder->recording = true;
    b.page->refresh();
    b.recorder->recording = false;
    const auto calls = b.recorder->calls;
    b.recorder->ownership_calls = 0;
    interfaces::Node& direct = b.node->Node();
    const auto times = bench_pair::Interleaved(
        state, [&] { b.page->refresh(); },
        [&] {
            for (const auto& [command, params, uri] : calls) {
                try {
                    benchmark::DoNotOptimize(direct.executeRpc(command, params, uri));
                } catch (...) {
                    // A refused command costs what it costs on the page.
                }
            }
        });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    state.counters["owned_key_calls"] = static_cast<double>(b.recorder->ownership_calls);
    state.counters["registry_keys"] = static_cast<double>(b.registry_keys);
    state.counters["commands"] = static_cast<double>(calls.size());
}
BENCHMARK(GuiStakingRefresh)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

} // namespace
