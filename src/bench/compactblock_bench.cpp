// CompactBlockInit: PartiallyDownloadedBlock::InitData of a 1,000-transaction
// compact block against a 50,000-transaction pool, interleaved with the
// short-id SipHash of those 50,000 witness hashes alone; counter "ratio" is
// InitData over the hashing (the walk hashes every pool entry once, so the
// rest of InitData is what the ratio shows). The block's transactions sit
// spread through the pool's list up to its end, so the walk covers it all.
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <blockencodings.h>
#include <chainparams.h>
#include <crypto/siphash.h>
#include <txmempool.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr uint32_t POOL_TXS = 50000;
constexpr uint32_t BLOCK_TXS = 1000;

SharedTransaction PoolTx(uint32_t i, const CAsset& asset)
{
    CMutableTransaction mtx;
    uint256 prev;
    for (int b = 0; b < 4; ++b) prev.data()[b] = uint8_t(i >> (8 * b));
    prev.data()[31] = 0xcb;
    mtx.vin.emplace_back(COutPoint(prev, 0));
    mtx.witness.vtxinwit.resize(1);
    mtx.witness.vtxinwit[0].scriptWitness.stack = {std::vector<unsigned char>(72, uint8_t(i)), std::vector<unsigned char>(33, 2)};
    mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(CAmount(50000)), CScript() << OP_TRUE);
    mtx.nLockTime = i;
    return MakeTransactionRef(std::move(mtx));
}

void CompactBlockInit(benchmark::State& state)
{
    SelectParams("regtest");
    const CAsset asset = Params().GetConsensus().pegged_asset;
    CTxMemPool pool(nullptr, 0);
    CBlock block;
    block.nVersion = 4;
    block.nTime = 1'700'000'000;
    block.nBits = 0x207fffff;
    block.proof.challenge = CScript() << OP_TRUE;
    CMutableTransaction coinbase;
    coinbase.vin.emplace_back(COutPoint(), CScript() << 1 << OP_0);
    coinbase.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(CAmount(50 * COIN)), CScript() << OP_TRUE);
    block.vtx.push_back(MakeTransactionRef(std::move(coinbase)));
    constexpr uint32_t STRIDE = POOL_TXS / (BLOCK_TXS - 1);
    {
        std::lock_guard lock(pool.m_pool_lock);
        for (uint32_t i = 0; i < POOL_TXS; ++i) {
            SharedTransaction tx = PoolTx(i, asset);
            pool.InsertEntry(CTxMemPoolEntry(tx, 1000, asset, 1000, 1, 1, false, 0, EntryLockPoints{}));
        }
        // Block order is the reverse of the list order: the last match is
        // the list's last entry.
        const auto& list = pool.GetWitnessHashList();
        for (uint32_t k = 0; k < BLOCK_TXS - 1; ++k) block.vtx.push_back(list[POOL_TXS - 1 - k * STRIDE].second->GetSharedTx());
    }
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION);
    ss << CBlockHeaderAndShortTxIDs(block, true);
    CBlockHeaderAndShortTxIDs cmpct;
    ss >> cmpct;

    std::vector<uint256> wtxids;
    {
        std::lock_guard lock(pool.m_pool_lock);
        for (const auto& [wtxid, entry] : pool.GetWitnessHashList()) wtxids.push_back(wtxid);
    }
    const uint64_t k0 = cmpct.GetShortIDKey0(), k1 = cmpct.GetShortIDKey1();
    bool complete = true;
    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state,
        [&] {
            PartiallyDownloadedBlock partial(&pool);
            complete &= partial.InitData(cmpct, {}) == RECONSTRUCT_OK && partial.n_from_mempool == BLOCK_TXS - 1;
            benchmark::DoNotOptimize(partial.txn_available.data());
        },
        [&] {
            uint64_t acc = 0;
            for (const uint256& w : wtxids) acc ^= SipHashUint256(k0, k1, w) & 0xffffffffffffULL;
            benchmark::DoNotOptimize(acc);
        });
    if (!complete) state.SkipWithError("the block was not rebuilt from the pool");
    state.counters["initdata_us"] = times.first_us;
    state.counters["siphash_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

} // namespace

BENCHMARK(CompactBlockInit)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(2.0));
