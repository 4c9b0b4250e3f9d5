// The proof-of-stake and pool commands against their bare work, each pair
// timed interleaved (counter "ratio" = command / bare):
//  PosSchedule1000: getposschedule's body over 1,000 signers (every rank
//    listed) against ComputeLeaderSchedule and SelectCommittee alone;
//  PosSlot64Keys: getposslot's body for 64 producer keys among 1,000 stakers
//    against the keys' bare VRF proofs, verifications and draws;
//  MempoolCongestion50k: getmempoolcongestion through its handler over a
//    50,000-entry pool against a bare walk of the ancestor-score index.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <crypto/sha256.h>
#include <node/context.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <rpc/pos.h>
#include <rpc/pos_schedule.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <txmempool.h>
#include <univalue.h>
#include <vrf.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr uint32_t STAKERS = 1000;

// The secret is the SHA-256 of the index's four bytes, so each index has its own key and every run
// gets the same ones. The last argument of Set asks for a compressed public key.
CKey KeyOf(uint32_t i)
{
    unsigned char secret[32];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(&i), sizeof(i)).Finalize(secret);
    CKey key;
    key.Set(std::begin(secret), std::end(secret), true);
    return key;
}

/** The registry holding `stakers` configured signers of varied weight; the
 *  first `keyed` of them with private keys returned. */
std::vector<CKey> FillRegistry(uint32_t stakers, uint32_t keyed)
{
    StakeRegistry& registry = GetStakeRegistry();
    // The registry is shared by the whole process, so entries left from an earlier fill would
    // change the total stake and the draws.
    registry.Clear();
    std::vector<CKey> keys;
    for (uint32_t i = 0; i < stakers; ++i) {
        const CKey key = KeyOf(i);
        // The weights run from 1,000 to at most 100,999 without following the index: signer 1 gets
        // 8,919, while signer 13 gets 3,947, because 102,947 wraps to 2,947. The largest product,
        // 999 times 7,919, fits easily in 32 bits.
        registry.SetConfiguredWeight(key.GetPubKey(), int64_t(1000 + (i * 7919) % 100000));
        if (i < keyed) keys.push_back(key);
    }
    return keys;
}

/** The proof-of-stake settings a benchmark changes, restored after it. */
struct PosSettings {
    // The initialisers copy the globals when the object is made, so it must be declared before a
    // benchmark changes any of them. The destructor puts them back on every way out of the
    // function and empties the registry.
    bool vrf = g_pos_vrf, public_committee = g_pos_public_committee;
    int committee = g_pos_committee_size;
    ~PosSettings()
    {
        g_pos_vrf = vrf;
        g_pos_public_committee = public_committee;
        g_pos_committee_size = committee;
        GetStakeRegistry().Clear();
    }
};

void PosSchedule1000(benchmark::State& state)
{
    SelectParams("regtest");
    EnsureEcc();
    PosSettings saved;
    g_pos_vrf = false;
    g_pos_committee_size = 100;
    // No private keys are asked for, since the schedule is worked out from the registry and the
    // seed alone.
    FillRegistry(STAKERS, 0);
    const StakeRegistry& registry = GetStakeRegistry();
    PosNextBlock next;
    next.height = 1000;
    next.tip_time = 1700000000;
    uint32_t round = 0;
    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state,
        [&] {
            // Each command call moves to a new seed made from the last one and a counter, so a
            // result remembered for an earlier seed cannot serve it. The bare side does not
            // advance the seed; it works on the one the command left.
            next.seed = HashSeedAndHeight(next.seed, ++round);
            benchmark::DoNotOptimize(PosScheduleToJson(next, -1));
        },
        [&] {
            benchmark::DoNotOptimize(ComputeLeaderSchedule(registry, next.seed));
            benchmark::DoNotOptimize(SelectCommittee(registry, next.seed));
        });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

void PosSlot64Keys(benchmark::State& state)
{
    SelectParams("regtest");
    EnsureEcc();
    PosSettings saved;
    g_pos_vrf = true;
    g_pos_public_committee = false;
    g_pos_committee_size = 100;
    const std::vector<CKey> keys = FillRegistry(STAKERS, 64);
    const StakeRegistry& registry = GetStakeRegistry();
    // The total covers all 1,000 stakers, not just the 64 with keys, because a key's chance
    // depends on its share of the whole stake. It is read before the timing, as are the weights,
    // so the bare side pays for proofs and draws and not for lookups.
    const uint64_t total = registry.TotalEligibleStake();
    std::vector<uint64_t> weights;
    // weights[i] belongs to keys[i]; the bare loop relies on the two lists having the same order.
    for (const CKey& key : keys) weights.push_back(registry.GetSignerWeight(key.GetPubKey()));
    PosNextBlock next;
    next.height = 1000;
    next.tip_time = 1700000000;
    uint32_t round = 0;
    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state,
        [&] {
            next.seed = HashSeedAndHeight(next.seed, ++round);
            benchmark::DoNotOptimize(PosSlotToJson(next, &keys));
        },
        [&] {
            // A view of the seed's 32 bytes, not a copy. It holds because the seed does not change
            // while this side runs.
            const std::span<const unsigned char> alpha(next.seed.begin(), 32);
            for (size_t i = 0; i < keys.size(); ++i) {
                const std::vector<unsigned char> proof = VrfProve(keys[i], alpha);
                std::vector<unsigned char> out;
                // Verification also yields the VRF output that the draw needs, so a proof that
                // fails has nothing to draw with and is passed over.
                if (!VrfVerify(keys[i].GetPubKey(), alpha, proof, out)) continue;
                const uint256 hash(out);
                benchmark::DoNotOptimize(SortitionDrawValue(hash, weights[i], total));
                benchmark::DoNotOptimize(IsSortitionSelected(hash, weights[i], total));
            }
        });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

void MempoolCongestion50k(benchmark::State& state)
{
    SelectParams("regtest");
    node::NodeContext node;
    node.mempool = std::make_unique<CTxMemPool>(nullptr, 0);
    CTxMemPool& pool = *node.mempool;
    const CAsset asset = Params().GetConsensus().pegged_asset;
    {
        // The lock is held for the whole fill and released at the end of this block, before the
        // timing, where the bare walk takes it again for itself.
        std::lock_guard lock(pool.m_pool_lock);
        for (uint32_t i = 0; i < 50000; ++i) {
            CMutableTransaction mtx;
            uint256 prev;
            // The index goes into the first four bytes, lowest first: 258 becomes 2, 1, 0, 0. Each
            // transaction thus spends its own made-up outpoint, so none conflicts with another or
            // has a parent in the pool.
            for (int b = 0; b < 4; ++b) prev.data()[b] = uint8_t(i >> (8 * b));
            prev.data()[31] = 0xc0;
            mtx.vin.emplace_back(COutPoint(prev, 0));
            mtx.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(CAmount(50000)), CScript() << OP_TRUE);
            mtx.nLockTime = i;
            // The 32-bit product wraps on purpose of unsigned arithmetic and scatters the fees
            // between 200 and 20,199: entry 1 pays 15,961 and entry 2 pays 4,426. The index order
            // therefore differs from the order of insertion.
            const CAmount fee = 200 + CAmount((i * 2654435761u) % 20000);
            pool.InsertEntry(CTxMemPoolEntry(MakeTransactionRef(std::move(mtx)), fee, asset, fee, int64_t(i), 1, false, 0, EntryLockPoints{}));
        }
    }
    JSONRPCRequest request;
    request.m_method = "getmempoolcongestion";
    request.m_params = UniValue(UniValue::VARR);
    request.m_context = &node;
    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state, [&] { benchmark::DoNotOptimize(getmempoolcongestion().HandleRequest(request)); },
        [&] {
            std::lock_guard lock(pool.m_pool_lock);
            uint64_t weight = 0;
            CAmount rate = 0;
            for (const CTxMemPoolEntry& entry : pool.mapTx.get<by_discount_ancestor_feerate>()) {
                // Size times 4 gives weight units. The rate below is the fee per 1,000 units of
                // size: a fee of 500 on a size of 250 gives 2,000.
                weight += 4 * uint64_t(entry.GetDiscountTxSize());
                rate = CAmount(double(entry.GetModifiedFee()) * 1000 / double(entry.GetDiscountTxSize()));
            }
            benchmark::DoNotOptimize(weight);
            benchmark::DoNotOptimize(rate);
        });
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

} // namespace

// With a minimum time set, the library may call a benchmark function several times with growing
// iteration counts. The setup before each timed pair must therefore be repeatable, which is why
// the registry is cleared before each fill and the pool is built anew.
BENCHMARK(PosSchedule1000)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(1.0));
BENCHMARK(PosSlot64Keys)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));
BENCHMARK(MempoolCongestion50k)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));
