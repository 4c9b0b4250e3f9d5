// Benchmark pairs of the blockchain commands, each handler against the bare
// work it contains, timed interleaved:
//  - GetBlockVerbose2: getblock at verbosity 2 on the 2,000-input block, its
//    reply written as text, against the undo read, the TransactionToJson
//    calls and the write it contains ("ratio"); "vs_read" is the handler
//    against ReadBlockFromDisk alone.
//  - GetTxOutSetInfoWalk: gettxoutsetinfo over 1,000,000 coins without an
//    index against GetUTXOStats' walk of the same database ("ratio").
//  - ScanTxOutSet1M: scantxoutset with 1,000 raw() needles over the same
//    coins against a bare cursor walk that decodes every coin ("ratio").
#include <bench/chainstate_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <test/util/chain/generated_chain.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <core_io.h>
#include <fs.h>
#include <node/blockstorage.h>
#include <node/coinstats.h>
#include <node/context.h>
#include <rpc/blockchain.h>
#include <rpc/blockchain_commands.h>
#include <rpc/server.h>
#include <txdb.h>
#include <undo.h>
#include <util/strencodings.h>
#include <validation.h>
#include <validationinterface.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

/** A chain state in a temporary data directory with the event bus
 *  running and a node context for the handlers; the caller fills it. */
struct RpcChainstate : BenchChainstate {
    node::NodeContext node;

    explicit RpcChainstate(const std::string& name)
        : BenchChainstate(name, {.coin_db_bytes = 64 << 20, .coin_cache_bytes = size_t(512) << 20})
    {
        node.args = &g_args;
    }

    // The node context only borrows the chainstate manager.
    ~RpcChainstate() { (void)node.chainman.release(); }

    JSONRPCRequest Request(const UniValue& params)
    {
        JSONRPCRequest request;
        request.m_params = params;
        request.m_context = &node;
        return request;
    }
};

/** One chain state for all three pairs (the event bus takes one
 *  scheduler): the generated chain connected one block past the
 *  2,000-input block, so that the block has its undo data, and 1,000,000
 *  more coins of 22-byte witness scripts flushed to the database. */
struct BenchChain {
    RpcChainstate chain{"rpcchain"};
    const CBlockIndex* entry{nullptr};
    std::vector<CScript> needles;

    BenchChain()
    {
        const GeneratedChain& gen = SharedGeneratedChain();
        const int h = gen.options.big_block_height;
        for (int i = 1; i <= h + 1; ++i) {
            bool new_block = false;
            if (!chain.chainman->ProcessNewBlock(Params(), std::make_shared<const CBlock>(gen.blocks[size_t(i)]), true, &new_block)) std::abort();
        }
        if (chain.chainman->ActiveHeight() != h + 1) std::abort();
        SyncWithValidationInterfaceQueue();
        {
            ChainLock lock(g_chain_lock);
            entry = chain.chainstate->m_chain[h];
            CCoinsViewCache& tip = chain.chainstate->CoinsTip();
            for (uint32_t i = 0; i < 1000000; ++i) {
                uint256 txid;
                for (int b = 0; b < 4; ++b) txid.data()[b] = uint8_t(i >> (8 * b));
                txid.data()[31] = uint8_t(i * 37);
                CScript script;
                script << OP_0 << std::vector<unsigned char>(20, uint8_t(i % 251));
                CTxOut out(CBlindableAsset(Params().GetConsensus().pegged_asset), CBlindableValue(CAmount(1000 + i % 977)), script);
                tip.InsertCoin(COutPoint(txid, i % 3), Coin(std::move(out), 1, false), false);
            }
        }
        chain.chainstate->ForceFlushStateToDisk();
        for (int i = 0; i < 1000; ++i) {
            CScript script;
            script << OP_0 << std::vector<unsigned char>(20, uint8_t(i % 256)) << int64_t(i);
            needles.push_back(script);
        }
        chain.node.chainman.reset(chain.chainman.get());
    }
};

BenchChain& TheChain()
{
    static BenchChain chain;
    return chain;
}

void GetBlockVerbose2(benchmark::State& state)
{
    BenchChain& big = TheChain();
    node::BlockManager& blockman = big.chain.chainman->m_blockman;
    const UniValue params = [&] {
        UniValue p(UniValue::VARR);
        p.push_back(big.entry->GetBlockHash().GetHex());
        p.push_back(2);
        return p;
    }();
    size_t sink = 0;
    const auto handler = [&] {
        const UniValue reply = rpc_blockchain::getblock().HandleRequest(big.chain.Request(params));
        sink += reply.write().size();
    };
    const auto bare = [&] {
        CBlock block;
        CBlockUndo undo;
        {
            ChainLock lock(g_chain_lock);
            if (!blockman.ReadBlockFromDisk(block, *big.entry) || !blockman.UndoReadFromDisk(undo, *big.entry)) std::abort();
        }
        UniValue txs(UniValue::VARR);
        for (size_t i = 0; i < block.vtx.size(); ++i) {
            UniValue object(UniValue::VOBJ);
            TransactionToJson(*block.vtx[i], uint256(), object, true, 0, i > 0 ? &undo.vtxundo[i - 1] : nullptr);
            txs.push_back(std::move(object));
        }
        sink += txs.write().size();
    };
    // One untimed round of each: caches and the database start warm on both sides.
    handler();
    bare();
    const auto times = bench_pair::Interleaved(state, handler, bare);
    // The handler against the block read alone, measured on its own pass.
    double read_us = 0;
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {
            CBlock block;
            ChainLock lock(g_chain_lock);
            if (!blockman.ReadBlockFromDisk(block, *big.entry)) std::abort();
            sink += block.vtx.size();
        }
        read_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / 20;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["handler_us"] = times.first_us;
    state.counters["bare_us"] = times.second_us;
    state.counters["ratio"] = times.first_us / times.second_us;
    state.counters["vs_read"] = times.first_us / read_us;
}
BENCHMARK(GetBlockVerbose2)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(20));

void GetTxOutSetInfoWalk(benchmark::State& state)
{
    BenchChain& coins = TheChain();
    CChainState& chainstate = *coins.chain.chainstate;
    uint64_t sink = 0;
    const auto handler = [&] {
        const UniValue reply = rpc_blockchain::gettxoutsetinfo().HandleRequest(coins.chain.Request(UniValue(UniValue::VARR)));
        sink += reply["txouts"].getInt<uint64_t>();
    };
    const auto walk = [&] {
        node::UtxoSetStats stats(node::UtxoHashType::HASH_SERIALIZED);
        if (!node::GetUTXOStats(&chainstate.CoinsDB(), chainstate.m_blockman, stats, [] {})) std::abort();
        sink += stats.transaction_output_count;
    };
    // One untimed round of each: caches and the database start warm on both sides.
    handler();
    walk();
    const auto times = bench_pair::Interleaved(state, handler, walk);
    // The handler's unconditional flush on its own: what the pair's
    // difference is made of besides the reply.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) chainstate.ForceFlushStateToDisk();
    const double flush_us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / 4;
    benchmark::DoNotOptimize(sink);
    state.counters["handler_us"] = times.first_us;
    state.counters["walk_us"] = times.second_us;
    state.counters["flush_us"] = flush_us;
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(GetTxOutSetInfoWalk)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(6));

void ScanTxOutSet1M(benchmark::State& state)
{
    BenchChain& coins = TheChain();
    CChainState& chainstate = *coins.chain.chainstate;
    UniValue objects(UniValue::VARR);
    for (const CScript& script : coins.needles) objects.push_back("raw(" + rpc_blockchain::ToHex(script) + ")");
    UniValue params(UniValue::VARR);
    params.push_back("start");
    params.push_back(objects);
    uint64_t sink = 0;
    const auto handler = [&] {
        const UniValue reply = rpc_blockchain::scantxoutset().HandleRequest(coins.chain.Request(params));
        sink += reply["txouts"].getInt<uint64_t>();
    };
    const auto walk = [&] {
        std::unique_ptr<CCoinsViewCursor> cursor;
        {
            ChainLock lock(g_chain_lock);
            cursor = chainstate.CoinsDB().Cursor();
        }
        for (; cursor->Valid(); cursor->Next()) {
            COutPoint key;
            Coin coin;
            if (!cursor->GetKey(key) || !cursor->GetValue(coin)) std::abort();
            sink += coin.out.scriptPubKey.size();
        }
    };
    // One untimed round of each: caches and the database start warm on both sides.
    handler();
    walk();
    const auto times = bench_pair::Interleaved(state, handler, walk);
    benchmark::DoNotOptimize(sink);
    state.counters["handler_us"] = times.first_us;
    state.counters["walk_us"] = times.second_us;
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(ScanTxOutSet1M)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(4));

} // namespace
