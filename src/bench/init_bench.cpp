// Start-up and shutdown against their cores:
//  - StartupLoad10k: the chain-state open and check of a 10,000-block
//    regtest data directory (block index, coin database, replay, tip, the
//    check of the last 6 blocks at level 3) interleaved with loading the
//    block index alone; counter ratio = open and check / index load.
//  - ShutdownFlush: shutdown's writing part (mempool.dat, fee estimates, two
//    chain-state flushes, the validation queue, the coin views dropped) with
//    100,000 dirty coins, interleaved with one FlushStateToDisk(ALWAYS) of as
//    many dirty coins; counter ratio = shutdown writing / flush.
#include <bench/block_file.h>
#include <bench/chainstate_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <block_proof.h>
#include <consensus/merkle.h>
#include <consensus/validation.h>
#include <validation_checks.h>
#include <fs.h>
#include <init.h>
#include <logging.h>
#include <node/context.h>
#include <policy/fees.h>
#include <serialize.h>
#include <streams.h>
#include <txdb.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation.h>
#include <validation_chainstate.h>
#include <validation_connect.h>
#include <validation_import.h>
#include <validationinterface.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int64_t MiB = 1 << 20;

//! A regtest data directory with the event bus attached.
struct BenchDir {
    BenchDataDir dir;
    BenchEventBus bus;

    explicit BenchDir(const std::string& name) : dir(name) {}
};

ChainStateOpenOptions OpenOptions()
{
    ChainStateOpenOptions options;
    options.block_index_cache = 2 * MiB;
    options.coin_db_cache = 8 * MiB;
    options.coin_cache = 64 * MiB;
    return options;
}

struct StartupSetup : BenchDir {
    int height{10000};

    StartupSetup() : BenchDir("startup")
    {
        // Coinbase-only blocks: the load's cost is the block index and the
        // checks, not the transactions.
        fs::create_directories(g_args.GetBlocksDirPath());
        WriteCoinbaseChain(g_args.GetBlocksDirPath() / "bootstrap.dat", height);
        // The directory the node would leave: blocks imported, coins flushed.
        auto chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        if (OpenChainState(*chainman, nullptr, Params().GetConsensus(), OpenOptions())) std::abort();
        ThreadImport(*chainman, {g_args.GetBlocksDirPath() / "bootstrap.dat"}, g_args);
        if (chainman->ActiveHeight() != height) {
            for (const std::string& line : GetLogger().BufferedLinesSince(0)) std::fputs(line.c_str(), stderr);
        }
        SyncWithValidationInterfaceQueue();
        if (chainman->ActiveHeight() != height) {
            std::fprintf(stderr, "imported to height %d, not %d\n", chainman->ActiveHeight(), height);
            std::abort();
        }
        {
            ChainLock lock(g_chain_lock);
            chainman->GetActiveChainstate().ForceFlushStateToDisk();
        }
        chainman.reset();
    }
};

void StartupLoad10k(benchmark::State& state)
{
    static StartupSetup setup;
    hashAssumeValid.SetNull();
    std::unique_ptr<ChainstateManager> chainman;
    const auto fresh = [&] {
        chainman.reset();
        chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
    };
    const auto times = bench_pair::InterleavedPrepared(
        state, fresh,
        [&] {
            if (OpenChainState(*chainman, nullptr, Params().GetConsensus(), OpenOptions())) std::abort();
            if (CheckOpenedChainState(*chainman, false, false, Params().GetConsensus(), 6, 3, [] { return GetTimeSeconds(); })) std::abort();
        },
        fresh,
        [&] {
            ChainLock lock(g_chain_lock);
            chainman->InitializeChainstate(nullptr);
            chainman->m_blockman.m_block_tree_db = std::make_unique<CBlockTreeDatabase>(
                DBOptions{.path = g_args.GetBlocksDirPath() / "index", .cache_bytes = size_t(2 * MiB)});
            if (!chainman->LoadBlockIndex()) std::abort();
        });
    chainman.reset();
    state.counters["open_check_us"] = times.first_us;
    state.counters["index_load_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(StartupLoad10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(8));

struct ShutdownSetup : BenchDir {
    node::NodeContext node;
    uint32_t salt{0};

    ShutdownSetup() : BenchDir("shutdown")
    {
        node.args = &g_args;
        node.chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        node.mempool = std::make_unique<CTxMemPool>();
        node.mempool->SetFinishedLoading(true);
        node.fee_estimator = std::make_unique<CBlockPolicyEstimator>(FeeEstimatesFilePath());
        if (OpenChainState(*node.chainman, node.mempool.get(), Params().GetConsensus(), OpenOptions())) std::abort();
        BlockValidationState state;
        if (!node.chainman->GetActiveChainstate().ActivateBestChain(state)) std::abort();
        ChainLock lock(g_chain_lock);
        node.chainman->GetActiveChainstate().ForceFlushStateToDisk();
    }
    ~ShutdownSetup() { node.args = nullptr; }

    //! Freshly opened coin views (as both sides find them) and 100,000 new
    //! dirty coins.
    void Dirty()
    {
        ChainLock lock(g_chain_lock);
        CChainState& chainstate = node.chainman->GetActiveChainstate();
        chainstate.m_coins_views.reset();
        chainstate.OpenCoinsDB(size_t(8 * MiB), false, false);
        chainstate.InitCoinsCache(size_t(256 * MiB));
        if (!chainstate.LoadChainTip()) std::abort();
        CCoinsViewCache& coins = chainstate.CoinsTip();
        const CTxOut out(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(1000), CScript() << OP_TRUE);
        for (int i = 0; i < 100000; ++i) {
            uint256 txid;
            const uint32_t n = ++salt;
            std::memcpy(txid.begin(), &n, sizeof(n));
            coins.InsertCoin(COutPoint(txid, 0), Coin(out, 1, false), false);
        }
    }
};

void ShutdownFlush(benchmark::State& state)
{
    static ShutdownSetup setup;
    const auto times = bench_pair::InterleavedPrepared(
        state, [&] { setup.Dirty(); }, [&] { WriteNodeState(setup.node, g_args); }, [&] { setup.Dirty(); },
        [&] {
            ChainLock lock(g_chain_lock);
            BlockValidationState flush;
            if (!setup.node.chainman->GetActiveChainstate().FlushStateToDisk(flush, FlushStateMode::ALWAYS)) std::abort();
        });
    state.counters["shutdown_write_us"] = times.first_us;
    state.counters["flush_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(ShutdownFlush)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));

} // namespace
