// Block index benchmarks over the generated chain connected through real
// validation (block and undo files on disk), each a pair timed interleaved:
// - TxIndexFindTx: FindTx of every transaction of the block with the most
//   transactions, over opening the block file at each one's place and
//   reading it directly; counter "ratio".
// - BlockFilterBuild: the basic filter of the 2,000-input block from block
//   and undo data in memory, over deserializing that block; "ratio".
// - CoinStatsCatchUp: a coin statistics index catching up over the whole
//   chain, per coin created or spent, over a MUHASH walk of the coin
//   database, per coin; "ratio".
#include <bench/chainstate_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <test/util/chain/generated_chain.h>

#include <blockfilter.h>
#include <crypto/muhash.h>
#include <chainparams.h>
#include <common/args.h>
#include <fs.h>
#include <index/coinstatsindex.h>
#include <index/txindex.h>
#include <node/coinstats.h>
#include <streams.h>
#include <undo.h>
#include <validation.h>
#include <validationinterface.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

/** The generated chain connected into a chain state in a temporary data
 *  directory, with the event bus running; built once per process. */
struct IndexedChain : BenchChainstate {
    IndexedChain() : BenchChainstate("index", {.coin_db_bytes = 8 << 20, .coin_cache_bytes = size_t(64) << 20})
    {
        const GeneratedChain& gen = SharedGeneratedChain();
        for (size_t h = 1; h < gen.blocks.size(); ++h) {
            bool new_block = false;
            if (!chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(gen.blocks[h]), true, &new_block)) std::abort();
        }
        if (chainman->ActiveHeight() != gen.options.height) std::abort();
        chainstate->ForceFlushStateToDisk();
        SyncWithValidationInterfaceQueue();
    }

    const CBlockIndex* At(int height)
    {
        ChainLock lock(g_chain_lock);
        return chainstate->m_chain[height];
    }
};

IndexedChain& Chain()
{
    static IndexedChain chain;
    return chain;
}

/** Waits until the index's sync thread has caught up. */
void WaitSynced(const BaseIndex& index)
{
    while (!index.GetSummary().synced) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void TxIndexFindTx(benchmark::State& state)
{
    IndexedChain& chain = Chain();
    const GeneratedChain& gen = SharedGeneratedChain();
    size_t best = 1;
    for (size_t h = 1; h < gen.blocks.size(); ++h) {
        if (gen.blocks[h].vtx.size() > gen.blocks[best].vtx.size()) best = h;
    }
    const CBlock& block = gen.blocks[best];
    TxIndex txindex(8 << 20, false, true);
    if (!txindex.Start(*chain.chainstate)) std::abort();
    WaitSynced(txindex);
    const auto positions = BlockTxPositions(block, chain.At(int(best))->GetBlockPos());
    size_t found = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            for (const SharedTransaction& tx : block.vtx) {
                uint256 block_hash;
                SharedTransaction out;
                found += txindex.FindTx(tx->GetHash(), block_hash, out);
            }
        },
        [&] {
            for (const auto& [txid, pos] : positions) {
                CAutoFile file(chain.chainman->m_blockman.OpenBlockFile(pos, true), SER_STORAGE, DISK_CLIENT_VERSION);
                CBlockHeader header;
                SharedTransaction out;
                file >> header;
                std::fseek(file.Get(), long(pos.nTxOffset), SEEK_CUR);
                file >> out;
                benchmark::DoNotOptimize(out);
            }
        });
    if (found != block.vtx.size() * size_t(state.iterations())) state.SkipWithError("FindTx missed a transaction");
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    state.counters["findtx_us"] = times.first_us;
    state.counters["direct_us"] = times.second_us;
    state.counters["txs"] = double(block.vtx.size());
}

void BlockFilterBuild(benchmark::State& state)
{
    IndexedChain& chain = Chain();
    const GeneratedChain& gen = SharedGeneratedChain();
    const int height = gen.options.big_block_height;
    const CBlock& block = gen.blocks[size_t(height)];
    CBlockUndo undo;
    if (!chain.chainman->m_blockman.UndoReadFromDisk(undo, *chain.At(height))) std::abort();
    CDataStream bytes(SER_STORAGE, DISK_CLIENT_VERSION);
    bytes << block;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            BlockFilter filter(BlockFilterType::BASIC, block, undo);
            benchmark::DoNotOptimize(filter);
        },
        [&] {
            CDataStream copy(bytes.unread(), SER_STORAGE, DISK_CLIENT_VERSION);
            CBlock read;
            copy >> read;
            benchmark::DoNotOptimize(read);
        });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    state.counters["filter_us"] = times.first_us;
    state.counters["deserialize_us"] = times.second_us;
    state.counters["inputs"] = double(undo.vtxundo.empty() ? 0 : [&] {
        size_t n = 0;
        for (const auto& u : undo.vtxundo) n += u.vprevout.size();
        return n;
    }());
}

void CoinStatsCatchUp(benchmark::State& state)
{
    IndexedChain& chain = Chain();
    const GeneratedChain& gen = SharedGeneratedChain();
    // Coins entering or leaving the set over the whole chain.
    uint64_t changed = 0;
    for (size_t h = 1; h < gen.blocks.size(); ++h) {
        for (const SharedTransaction& tx : gen.blocks[h].vtx) {
            const bool coinbase = tx->vin.size() == 1 && tx->vin[0].prevout.IsNull();
            if (!coinbase) changed += tx->vin.size();
            for (const CTxOut& out : tx->vout) changed += !(out.scriptPubKey.empty() || out.scriptPubKey[0] == OP_RETURN);
        }
    }
    uint64_t walked = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            CoinStatsIndex index(8 << 20, true, true);
            if (!index.Start(*chain.chainstate)) std::abort();
            WaitSynced(index);
        },
        [&] {
            node::UtxoSetStats stats(node::UtxoHashType::MUHASH);
            stats.index_requested = false;
            if (!node::GetUTXOStats(&chain.chainstate->CoinsDB(), chain.chainman->m_blockman, stats, [] {})) std::abort();
            walked = stats.coins_count;
        });
    const double per_coin_catchup = times.first_us / double(changed);
    const double per_coin_walk = walked ? times.second_us / double(walked) : 0;
    state.counters["ratio"] = per_coin_walk > 0 ? per_coin_catchup / per_coin_walk : 0;
    state.counters["catchup_us_per_coin"] = per_coin_catchup;
    state.counters["walk_us_per_coin"] = per_coin_walk;
    state.counters["coins_changed"] = double(changed);
    // The per-block digest (a 3072-bit inversion) bounds the catch-up from
    // below on a chain of small blocks.
    MuHash3072 muhash;
    muhash.Remove(std::vector<unsigned char>{1});
    unsigned char digest[32];
    const auto t0 = std::chrono::steady_clock::now();
    muhash.Finalize(digest);
    state.counters["digest_us"] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    state.counters["blocks"] = double(gen.blocks.size());
    state.counters["coins_walked"] = double(walked);
}

} // namespace

BENCHMARK(TxIndexFindTx)->Unit(benchmark::kMicrosecond);
BENCHMARK(BlockFilterBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(CoinStatsCatchUp)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(5));
