// Transaction selection for a block template over a 50,000-entry pool on the
// stake test chain (a tenth of the entries in chains of five), against a
// plain sort of the same entries by the package order. Selection does a
// sort's worth of ordering plus the per-package checks; it should stay
// within a small factor of the sort.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#define KORVANE_POS_NODE_WITHOUT_GTEST
#include <test/production/pos_node_fixture.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

void TemplateSelect50k(benchmark::State& state)
{
    EnsureEcc();
    PosNodeOptions options;
    options.blocks = 1;
    options.coins = 0;
    PosNode node(options);

    // Coins of fixed keys straight into the chain state's coins cache, and
    // pool entries spending them put in directly: selection reads the
    // entries and their coins, never the scripts.
    constexpr int SINGLES = 45'000;
    constexpr int CHAINS = 1'000;
    constexpr int CHAIN_LENGTH = 5;
    const CAsset asset = node.Pegged();
    {
        ChainLock lock(g_chain_lock);
        std::lock_guard<std::recursive_mutex> pool_lock(node.Pool().m_pool_lock);
        CCoinsViewCache& coins = node.Chainstate().CoinsTip();
        const CScript pay = p2wpkh_spends::P2WPKH(p2wpkh_spends::KeyOf(7).GetPubKey());
        uint256 funding;
        funding.data()[0] = 0xb7;
        const int height = node.Chainstate().m_chain.Height();
        const auto add = [&](const COutPoint& prev, CAmount value, CAmount fee) {
            CMutableTransaction mtx;
            mtx.vin.emplace_back(prev, CScript(), 0xfffffffe);
            mtx.witness.vtxinwit.resize(1);
            mtx.witness.vtxinwit[0].scriptWitness.stack = {std::vector<unsigned char>(72, 0x30), std::vector<unsigned char>(33, 0x02)};
            mtx.vout.push_back(p2wpkh_spends::Output(asset, value - fee, pay));
            mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(fee), CScript());
            const SharedTransaction tx = MakeTransactionRef(CTransaction(mtx));
            node.Pool().InsertEntry(CTxMemPoolEntry(tx, fee, asset, fee, GetTimeSeconds(), uint32_t(height), false, 4, EntryLockPoints{}));
            return COutPoint(tx->GetHash(), 0);
        };
        uint32_t n = 0;
        for (int i = 0; i < SINGLES + CHAINS; ++i, ++n) {
            const COutPoint prev(funding, n);
            coins.InsertCoin(prev, Coin(p2wpkh_spends::Output(asset, 1'000'000, pay), uint32_t(height), false), false);
            // Fees from 1 to about 40 atoms per virtual byte, spread.
            const CAmount fee = 150 + CAmount((uint64_t(i) * 2654435761u) % 6000);
            COutPoint out = add(prev, 1'000'000, fee);
            if (i >= SINGLES) {
                for (int k = 1; k < CHAIN_LENGTH; ++k) out = add(out, 1'000'000 - 10'000 * k, 150 + CAmount((uint64_t(i + k) * 40503u) % 6000));
            }
        }
    }

    std::vector<node::AncestorRating> ratings;
    {
        std::lock_guard<std::recursive_mutex> pool_lock(node.Pool().m_pool_lock);
        for (const CTxMemPoolEntry& entry : node.Pool().mapTx) ratings.push_back(node::RatingOf(entry));
    }
    int packages = 0;
    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state,
        [&] {
            node::BlockTemplateBuilder builder(node.Chainstate(), node.Pool(), Params());
            packages = builder.SelectForTemplate();
            benchmark::DoNotOptimize(packages);
        },
        [&] {
            std::vector<node::AncestorRating> copy = ratings;
            std::sort(copy.begin(), copy.end(), node::CompareByAncestorFeeRate);
            benchmark::DoNotOptimize(copy.data());
        });
    state.counters["ms"] = times.first_us / 1000.0;
    state.counters["sort_ms"] = times.second_us / 1000.0;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0.0;
    state.counters["packages"] = packages;
    state.counters["entries"] = double(ratings.size());
}

} // namespace

BENCHMARK(TemplateSelect50k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(10));
