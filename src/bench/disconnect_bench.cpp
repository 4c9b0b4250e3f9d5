// Disconnection of the generated chain's 2,000-input P2WPKH block against
// its connection, both on one thread:
//  - DisconnectBlock2000: DisconnectBlock of the block (undo data read
//    from the undo file each time, 2,000 coins restored, its outputs
//    removed) on a fresh cache over the connected state, against
//    ConnectBlock of the same block on a fresh cache over the state below
//    it; counter ratio = disconnect / connect.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <test/util/chain/generated_chain.h>

#include <chain.h>
#include <chainparams.h>
#include <checkqueue.h>
#include <coins.h>
#include <common/args.h>
#include <consensus/validation.h>
#include <fs.h>
#include <validation.h>
#include <validation_connect.h>
#include <validation_disconnect.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

/** A chain state whose coins tip holds the coins below the big block, with
 *  the blocks up to it stored, and a cache over the tip holding the state
 *  after the block (its undo data written by one real connection). */
struct DisconnectSetup {
    fs::path dir;
    std::unique_ptr<ChainstateManager> chainman;
    CChainState* chainstate{nullptr};
    CBlock block;
    CBlockIndex* pindex{nullptr};
    std::unique_ptr<CCoinsViewCache> connected;

    DisconnectSetup()
    {
        EnsureEcc();
        SelectParams("regtest");
        dir = fs::temp_directory_path() / ("korvane_disconnect_bench_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        g_args.ForceSetArg("-datadir", PathToUtf8String(dir));
        g_args.ClearPathCache();
        const GeneratedChain& gen = SharedGeneratedChain();
        const int h = gen.options.big_block_height;
        block = gen.blocks[size_t(h)];

        chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        ChainLock lock(g_chain_lock);
        chainstate = &chainman->InitializeChainstate(nullptr);
        node::BlockManager& blockman = chainman->m_blockman;
        blockman.m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = g_args.GetBlocksDirPath() / "index"});
        if (!chainman->LoadBlockIndex() || !chainstate->LoadGenesisBlock()) std::abort();
        chainstate->OpenCoinsDB(1 << 20, true, false);
        chainstate->InitCoinsCache(size_t(256) << 20);
        for (int i = 1; i <= h; ++i) {
            const CBlock& b = gen.blocks[size_t(i)];
            const FlatFilePos pos = blockman.SaveBlockToDisk(b, i, chainstate->m_chain, nullptr);
            CBlockIndex* entry = blockman.AddToBlockIndex(b);
            RecordBlockData(*chainstate, b, entry, pos);
            if (i == h) pindex = entry;
        }
        CCoinsViewCache& tip = chainstate->CoinsTip();
        for (const auto& [outpoint, coin] : gen.CoinsAt(h - 1)) tip.InsertCoin(outpoint, Coin(coin), false);
        tip.SetBestBlock(gen.blocks[size_t(h - 1)].GetHash());

        connected = std::make_unique<CCoinsViewCache>(&tip);
        BlockValidationState state;
        if (!chainstate->ConnectBlock(block, state, pindex, *connected, nullptr)) Fail("connect", state.ToString());
        blockman.FlushUndoFile(pindex->nFile);
    }

    static void Fail(const char* what, const std::string& why)
    {
        std::fprintf(stderr, "%s failed: %s\n", what, why.c_str());
        std::abort();
    }

    void Connect()
    {
        ChainLock lock(g_chain_lock);
        CCoinsViewCache view(&chainstate->CoinsTip());
        BlockValidationState state;
        block.fChecked = false;
        if (!chainstate->ConnectBlock(block, state, pindex, view, nullptr)) Fail("connect", state.ToString());
        benchmark::DoNotOptimize(view.GetBestBlock());
    }

    void Disconnect()
    {
        ChainLock lock(g_chain_lock);
        CCoinsViewCache view(connected.get());
        if (DisconnectBlock(chainman->m_blockman, block, pindex, view) != UndoResult::UNDO_CLEAN) Fail("disconnect", "unclean");
        benchmark::DoNotOptimize(view.GetBestBlock());
    }
};

DisconnectSetup& Setup()
{
    static DisconnectSetup setup;
    return setup;
}

void DisconnectBlock2000(benchmark::State& state)
{
    DisconnectSetup& setup = Setup();
    hashAssumeValid.SetNull();
    g_use_script_check_threads = false;
    const bench_pair::CPairTimes t = bench_pair::Interleaved(
        state, [&] { setup.Disconnect(); }, [&] { setup.Connect(); });
    state.counters["disconnect_us"] = t.first_us;
    state.counters["connect_us"] = t.second_us;
    state.counters["ratio"] = t.second_us > 0 ? t.first_us / t.second_us : 0;
}
BENCHMARK(DisconnectBlock2000)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
