// Reindex of the generated chain (300 blocks, the 2,000-input block among
// them) from one block file on disk:
//  - ReindexGeneratedChain: per iteration a fresh block index and an empty
//    coin database, then the import thread's body with the reindex flag set
//    reads the file, accepts every block at its known position and
//    activates the chain; counter blocks_per_s = connected blocks / second.
#include <bench/block_file.h>
#include <bench/chainstate_env.h>
#include <bench/run_limits.h>
#include <test/util/chain/generated_chain.h>

#include <chainparams.h>
#include <checkqueue.h>
#include <common/args.h>
#include <fs.h>
#include <serialize.h>
#include <streams.h>
#include <validation.h>
#include <validation_connect.h>
#include <validation_import.h>
#include <validationinterface.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

struct ReindexSetup {
    BenchDataDir dir{"reindex"};
    BenchEventBus bus;
    int height{0};

    ReindexSetup()
    {
        const GeneratedChain& gen = SharedGeneratedChain();
        height = gen.options.height;
        fs::create_directories(g_args.GetBlocksDirPath());
        std::ofstream out(g_args.GetBlocksDirPath() / "blk00000.dat", std::ios::binary | std::ios::trunc);
        for (const CBlock& block : gen.blocks) {
            AppendBlockRecord(out, block);
        }
    }

    /** One reindex; returns the tip height reached. */
    int Reindex()
    {
        auto chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        OpenBenchChainstate(*chainman, {.coin_db_bytes = 1 << 20, .coin_db_in_memory = true,
                                        .coin_cache_bytes = size_t(64) << 20, .reindex = true});
        std::thread loadblk([&] { ThreadImport(*chainman, {}, g_args); });
        loadblk.join();
        SyncWithValidationInterfaceQueue();
        const int reached = chainman->ActiveHeight();
        chainman.reset();
        return reached;
    }
};

ReindexSetup& Setup()
{
    static ReindexSetup setup;
    return setup;
}

void ReindexGeneratedChain(benchmark::State& state)
{
    ReindexSetup& setup = Setup();
    hashAssumeValid.SetNull();
    double seconds = 0;
    int64_t blocks = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int reached = setup.Reindex();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (reached != setup.height) {
            std::fprintf(stderr, "reindex reached height %d, not %d\n", reached, setup.height);
            std::abort();
        }
        blocks += reached;
    }
    state.counters["blocks_per_s"] = seconds > 0 ? double(blocks) / seconds : 0;
}
BENCHMARK(ReindexGeneratedChain)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));

} // namespace
