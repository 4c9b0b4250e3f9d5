// Disconnection of the generated chain's 2,000-input P2WPKH block against
// its connection, both on one thread:
//  - DisconnectBlock2000: DisconnectBlock of the block (undo data read
//    from the undo file each time, 2,000 coins restored, its outputs
//    removed) on a fresh cache over the connected state, against
//    ConnectBlock of the same block on a fresh cache over the state below
//    it; counter ratio = disconnect / connect.
#include <bench/big_block_chainstate.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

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
struct DisconnectSetup : BigBlockChainstate {
    std::unique_ptr<CCoinsViewCache> connected;

    DisconnectSetup() : BigBlockChainstate("disconnect")
    {
        ChainLock lock(g_chain_lock);
        node::BlockManager& blockman = chainman->m_blockman;
        CCoinsViewCache& tip = chainstate->CoinsTip();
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
BENCHMARK(DisconnectBlock2000)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

} // namespace
