// The chain interface's block query with data: findBlock filling a request
// for the 2,000-input block against ReadBlockFromDisk of it alone. The pair
// runs interleaved and reports first/second as "ratio".
#include <bench/big_block_chainstate.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <interfaces/chain.h>
#include <node/context.h>
#include <node/interfaces.h>

#include <benchmark/benchmark.h>

namespace {

void FindBlockWithData(benchmark::State& state)
{
    BigBlockChainstate env("findblock");
    node::NodeContext context;
    context.chainman = std::move(env.chainman);
    auto chain = node::CreateChainInterface(context);
    const uint256 hash = env.block.GetHash();
    const CBlockIndex* index = env.pindex;
    node::BlockManager& blockman = context.chainman->m_blockman;

    auto times = bench_pair::Interleaved(
        state,
        [&] {
            CBlock block;
            if (!chain->findBlock(hash, interfaces::FoundBlock().data(block)) || block.vtx.empty()) state.SkipWithError("not found");
            benchmark::DoNotOptimize(block);
        },
        [&] {
            CBlock block;
            if (!blockman.ReadBlockFromDisk(block, *index)) state.SkipWithError("read failed");
            benchmark::DoNotOptimize(block);
        });
    state.counters["ratio"] = times.first_us / times.second_us;

    chain.reset();
    env.chainman = std::move(context.chainman);
    env.chainstate = nullptr;
    env.chainman.reset();
}
BENCHMARK(FindBlockWithData)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(1.0));

} // namespace
