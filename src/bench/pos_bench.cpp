// Seat sortition at 10,000 signers: the leader schedule and the committee
// seats of one seed, timed against their bare per-signer math (the schedule
// score, the seat ticket and the seat share of every signer) in alternation.
// Counters: ms (schedule and seats together) and ratio (to the bare math).
#include <chainparams_globals.h>
#include <crypto/sha256.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>

#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Fills the global stake registry with generated signers and times the leader schedule plus
// committee seats against a loop over the same signers that does just the per-signer arithmetic.
// Both sides work from one shared seed: the first advances it each run and the second reuses the
// value it finds. The registry and two global settings are changed for the run and put back at the
// end.
constexpr uint32_t SIGNERS = 10000;
constexpr int COMMITTEE = 100;

struct Signer {
    CPubKey key;
    uint64_t weight;
};

std::vector<Signer> MakeSigners()
{
    std::vector<Signer> signers;
    for (uint32_t i = 0; i < SIGNERS; ++i) {
        unsigned char bytes[33];
        // The bytes have the layout of a compressed public key: a prefix, then 32 bytes hashed
        // from the index, so keys are distinct and repeatable.
        bytes[0] = 0x02;
        CSHA256().Write(reinterpret_cast<const unsigned char*>(&i), sizeof(i)).Finalize(bytes + 1);
        // Weights run from 1,000 to 100,999; signer 13 gets 1000 + 102,947 % 100,000 = 3,947.
        signers.push_back({CPubKey(std::span<const unsigned char>(bytes, 33)), 1000 + (i * 7919) % 100000});
    }
    return signers;
}

void Sortition10k(benchmark::State& state)
{
    const int saved_size = g_pos_committee_size, saved_hardening = g_pos_hardening_height;
    g_pos_committee_size = COMMITTEE;
    g_pos_hardening_height = 1;
    StakeRegistry& registry = GetStakeRegistry();
    registry.Clear();
    const std::vector<Signer> signers = MakeSigners();
    for (const Signer& s : signers) {
        registry.SetConfiguredWeight(s.key, int64_t(s.weight));
        registry.SetConfiguredBls(s.key, std::vector<unsigned char>(48, 0x11));
    }
    uint256 seed;
    uint64_t total = 0;
    // Summed ahead of the timing, so the baseline divides by a ready total.
    for (const Signer& s : signers) total += s.weight;
    uint32_t round = 0;

    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state,
        [&] {
            // Chaining the seed with a rising round gives every run a new input, so no result of
            // an earlier seed can be reused.
            seed = HashSeedAndHeight(seed, ++round);
            benchmark::DoNotOptimize(ComputeLeaderSchedule(registry, seed));
            benchmark::DoNotOptimize(ComputeCommitteeSeats(registry, seed, 10));
        },
        [&] {
            unsigned __int128 acc = 0;
            for (const Signer& s : signers) {
                const ScheduleScore score = LeaderScheduleScore(seed, s.key, s.weight);
                const uint256 ticket = SeatTicket(seed, s.key);
                const unsigned __int128 share = (unsigned __int128)COMMITTEE * s.weight;
                // Folding each value into the sum keeps the compiler from removing its
                // computation. Signer 13 has a share of 100 * 3,947 = 394,700, which is below the
                // total, so its quotient is 0 and the remainder is the whole share.
                acc += score.limb[3] + ticket.begin()[0] + share / total + share % total;
            }
            benchmark::DoNotOptimize(acc);
        });
    state.counters["ms"] = times.first_us / 1000.0;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    registry.Clear();
    g_pos_committee_size = saved_size;
    g_pos_hardening_height = saved_hardening;
}

} // namespace

BENCHMARK(Sortition10k)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));
