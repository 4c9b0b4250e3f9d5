// Block connection of the generated chain's 2,000-input P2WPKH block on a
// cache over a coins tip holding the coins it spends:
//  - ConnectBlock2000P2WPKH: with 8 "scriptch" workers against inline on
//    the connecting thread; counter speedup = inline / queued.
//  - ConnectBlockAssumeValid: one thread, below an assumed-valid block two
//    weeks of proof under the best header (scripts and amounts skipped)
//    against the same block with every check; counter ratio = skipped / full.
// The connection runs with just-check off, which neither stores signatures
// nor script results: every iteration verifies from cold caches.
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

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <unistd.h>

namespace {

/** A chain state in a temporary data directory whose coins tip is the coin
 *  set below the big block, with the blocks up to it stored and indexed. */
struct BigBlockSetup : BigBlockChainstate {
    /** The top of a header-only run far above the block. */
    CBlockIndex* far_header{nullptr};

    BigBlockSetup() : BigBlockChainstate("connect")
    {
        ChainLock lock(g_chain_lock);
        node::BlockManager& blockman = chainman->m_blockman;
        // Headers only, equal work each, more than two weeks of proof above.
        const Consensus::Params& consensus = Params().GetConsensus();
        const int run = int(ASSUMED_VALID_MIN_PROOF_SECONDS / consensus.pow_target_spacing) + 16;
        CBlockHeader header = block.GetBlockHeader();
        CBlockIndex* prev = pindex;
        for (int i = 0; i < run; ++i) {
            header.hashPrevBlock = prev->GetBlockHash();
            header.nHeight = uint32_t(prev->nHeight + 1);
            header.nTime = prev->nTime + 600;
            header.nNonce = uint32_t(i);
            prev = blockman.AddToBlockIndex(header);
        }
        far_header = prev;
        blockman.pindexBestHeader = far_header;
    }

    /** One connection on a fresh cache; aborts on a refusal. */
    void Connect()
    {
        ChainLock lock(g_chain_lock);
        CCoinsViewCache view(&chainstate->CoinsTip());
        BlockValidationState state;
        block.fChecked = false;
        if (!chainstate->ConnectBlock(block, state, pindex, view, nullptr)) {
            std::fprintf(stderr, "connect failed: %s\n", state.ToString().c_str());
            std::abort();
        }
        benchmark::DoNotOptimize(view.GetBestBlock());
    }
};

BigBlockSetup& Setup()
{
    static BigBlockSetup setup;
    return setup;
}

void ConnectBlock2000P2WPKH(benchmark::State& state)
{
    BigBlockSetup& setup = Setup();
    hashAssumeValid.SetNull();
    g_script_check_queue.StartWorkerThreads(8);
    const bench_pair::CPairTimes t = bench_pair::Interleaved(
        state,
        [&] {
            g_use_script_check_threads = false;
            setup.Connect();
        },
        [&] {
            g_use_script_check_threads = true;
            setup.Connect();
        });
    g_use_script_check_threads = false;
    g_script_check_queue.StopWorkers();
    state.counters["inline_us"] = t.first_us;
    state.counters["queued_us"] = t.second_us;
    state.counters["speedup"] = t.second_us > 0 ? t.first_us / t.second_us : 0;
}
BENCHMARK(ConnectBlock2000P2WPKH)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

void ConnectBlockAssumeValid(benchmark::State& state)
{
    BigBlockSetup& setup = Setup();
    g_use_script_check_threads = false;
    const uint256 assumed = setup.far_header->GetBlockHash();
    const bench_pair::CPairTimes t = bench_pair::Interleaved(
        state,
        [&] {
            hashAssumeValid.SetNull();
            setup.Connect();
        },
        [&] {
            hashAssumeValid = assumed;
            setup.Connect();
        });
    hashAssumeValid.SetNull();
    state.counters["checked_us"] = t.first_us;
    state.counters["assumed_us"] = t.second_us;
    state.counters["ratio"] = t.first_us > 0 ? t.second_us / t.first_us : 0;
}
BENCHMARK(ConnectBlockAssumeValid)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));

} // namespace
