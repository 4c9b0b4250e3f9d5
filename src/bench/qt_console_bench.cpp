// Pairs of the node window's models and console (each a "ratio" counter,
// first side ÷ second side, timed interleaved):
//   ClientModelTipCallback  100,000 block-tip callbacks during initial
//                           download (caches, throttle, the rare queued
//                           forward) against the same stores into three
//                           atomics and the mutex-held hash.
//   BanTableReload10k       the ban table's refresh, sorted by ban end, over
//                           10,000 bans of a real ban manager against
//                           getBanned plus a stable sort of the copied rows.
//   ConsoleFilter1MiB       the console's filter pass over a 1 MiB line of
//                           nested calls and quoted arguments against
//                           splitting the same bytes at blanks and commas.
#include <bench/interleaved.h>
#include <bench/qt_app.h>

#include <qt/bantablemodel.h>
#include <qt/clientmodel.h>
#include <qt/rpcconsole.h>

#include <banman.h>
#include <banman_file.h>
#include <chainparams.h>
#include <fs.h>
#include <init/node_interface.h>
#include <interfaces/node.h>
#include <netaddress.h>
#include <node/context.h>

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

int64_t WallClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void ClientModelTipCallback(benchmark::State& state)
{
    benchqt::EnsureApplication();
    SelectParams("regtest");
    node::NodeContext context;
    std::unique_ptr<interfaces::Node> node = MakeNodeInterface(context);
    ClientModel model(*node, nullptr);
    constexpr int CALLS = 100000;
    std::atomic<int> header_height{-1};
    std::atomic<int64_t> header_time{-1};
    std::atomic<int> block_count{-1};
    std::mutex hash_mutex;
    uint256 hash;
    int height = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            for (int i = 0; i < CALLS; ++i) {
                ++height;
                interfaces::BlockTip tip{height, 1700000000 + height, uint256{uint8_t(height)}};
                ClientModel::TipChanged(&model, SynchronizationState::INIT_DOWNLOAD, tip, 0.5, false, WallClockMs());
            }
        },
        [&] {
            for (int i = 0; i < CALLS; ++i) {
                ++height;
                interfaces::BlockTip tip{height, 1700000000 + height, uint256{uint8_t(height)}};
                block_count = tip.block_height;
                header_height = tip.block_height;
                header_time = tip.block_time;
                std::lock_guard<std::mutex> lock(hash_mutex);
                hash = tip.block_hash;
            }
            benchmark::DoNotOptimize(hash);
        });
    // The few forwarded notifications are delivered outside the timing.
    QCoreApplication::processEvents();
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(ClientModelTipCallback)->Unit(benchmark::kMillisecond);

void BanTableReload10k(benchmark::State& state)
{
    benchqt::EnsureApplication();
    const fs::path dir = fs::temp_directory_path() / ("korvane_bench_bans_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // The ban manager loads the 10,000 bans from its file (banning
        // them one by one writes the whole list each time).
        BanMap initial;
        for (int i = 0; i < 10000; ++i) {
            const std::vector<uint8_t> bytes{10, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
            // Ends spread over about seven months in the future, some equal.
            initial[CNetSubnet(CNetAddr(NETWORK_IPV4, bytes))] = BanEntry(1700000000, 4102444800 + int64_t((i * 7919) % 5000) * 3600);
        }
        if (!BanListFile(dir / "banlist").Write(initial)) state.SkipWithError("the ban list file was not written");
        node::NodeContext context;
        context.banman = std::make_unique<BanMan>(dir / "banlist", /*notify_ui=*/false, 86400);
        std::unique_ptr<interfaces::Node> node = MakeNodeInterface(context);
        BanTableModel model(*node, nullptr);
        model.sort(BanTableModel::Bantime, Qt::AscendingOrder);
        std::vector<CSubnetBan> rows;
        const auto times = bench_pair::Interleaved(
            state, [&] { model.refresh(); },
            [&] {
                BanMap bans;
                node->getBanned(bans);
                rows.clear();
                rows.reserve(bans.size());
                for (const auto& [subnet, entry] : bans) rows.push_back(CSubnetBan{subnet, entry});
                std::stable_sort(rows.begin(), rows.end(), [](const CSubnetBan& a, const CSubnetBan& b) {
                    return a.banEntry.ban_until < b.banEntry.ban_until;
                });
                benchmark::DoNotOptimize(rows.data());
            });
        if (model.rowCount() != 10000) state.SkipWithError("the ban table does not hold the 10,000 bans");
        state.counters["ratio"] = times.first_us / times.second_us;
        context.banman.reset();
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BanTableReload10k)->Unit(benchmark::kMillisecond);

void ConsoleFilter1MiB(benchmark::State& state)
{
    std::string line;
    while (line.size() < (1u << 20)) line += "echo(getblock(getblockhash(0) 1)[tx][0], 'a b,c' \"d\\\"e\") ";
    line = "echo " + line;
    std::vector<std::string> words;
    std::string filtered;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            std::string result;
            try {
                RPCConsole::evaluateCommandLine(nullptr, result, line, false, &filtered);
            } catch (const std::runtime_error&) {
                state.SkipWithError("the line does not parse");
            }
            benchmark::DoNotOptimize(filtered.data());
        },
        [&] {
            words.clear();
            std::string word;
            for (const char c : line) {
                if (c == ' ' || c == ',') {
                    if (!word.empty()) words.push_back(std::move(word));
                    word.clear();
                } else {
                    word += c;
                }
            }
            if (!word.empty()) words.push_back(std::move(word));
            benchmark::DoNotOptimize(words.data());
        });
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(ConsoleFilter1MiB)->Unit(benchmark::kMillisecond);

} // namespace
