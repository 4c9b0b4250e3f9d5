// Every stake recogniser and parser fed random, truncated and mutated
// scripts, and pushes that claim far more bytes than follow: each gives a
// result or none, never throws, and never allocates anything near a claimed
// length.
#include <pos/block_challenge.h>
#include <pos/committee_certificate.h>
#include <pos/stake_records.h>
#include <pos/staking_script.h>

#include <test/pos/pos_test_util.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

namespace {

// The largest single allocation made while a probe is running.
std::atomic<bool> g_watching{false};
// Holds a meaningful size between a reset to 0 and the clearing of g_watching. Both tests reset it
// first, so sizes from an earlier probe do not leak in.
std::atomic<size_t> g_largest{0};

} // namespace

// The replacements pair malloc with free; the compiler cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    if (g_watching.load(std::memory_order_relaxed)) {
        size_t seen = g_largest.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the empty loop ends once this size is stored or
        // another thread has stored one at least as large.
        while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which would read as out of memory here. Asking for one byte keeps
    // a zero-size new valid.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace pos_test;

namespace {

using Probe = std::function<void(const CScript&)>;

/** Runs every recogniser over the script. */
void AllRecognisers(const CScript& script)
{
    // The amount is above zero because the staking and pot output parsers refuse zero, whatever
    // the script says.
    const CTxOut out = ExplicitOut(script, 1000);
    (void)ParseStakingScript(script);
    (void)MatchStakingScript(script);
    (void)ParseStakingOutput(out);
    (void)ParseStakingBlsRegistration(script);
    (void)MatchMarkedPubKeyScript(script);
    (void)ParseDelegationScript(script);
    (void)ParsePotScript(script);
    (void)ParsePotOutput(out);
    (void)ParseRoundScript(script);
    (void)ParseRoundOutput(out);
    (void)ParsePayoutScript(script);
    (void)IsPosRecordScript(script);
    (void)UsesUncompressedStakingKey(out);
    (void)SpendsCoinOfKey(TestKey(1), {Coin(out, 1, false)});
    (void)ParseCommitteeCertificate(script);
}

class RecogniserRobustnessTest : public PosTest
{
};

TEST_F(RecogniserRobustnessTest, MutatedTruncatedAndRandomScripts)
{
    const CPubKey key = TestKey(1);
    RoundData round;
    round.total_weight = 10;
    round.own_weight = 1;
    round.amount = 5;
    round.buckets = 16;
    // One bit per bucket, so 16 buckets take two bytes. A wrong length would make this sample a
    // refused record before any mutation.
    round.paid.assign(2, 0);
    const std::vector<CScript> samples{
        MakeStakingScript(key, 10),
        MakeStakingScript(TestKey(2, false), 0x400003, std::vector<unsigned char>(48, 1), std::vector<unsigned char>(96, 2), 77777),
        MakeUnbondingScript(key),
        MakeDelegationScript(key, TestKey(3)),
        MakePotScript(key),
        MakeRoundScript(key, round),
        MakePayoutScript(key, {1, 10, MakePotScript(key), 0}),
        MakePayoutScript(key, {3, 99999, CScript(), 10000}),
        MakeCommitteeCertificate(std::vector<unsigned char>(64, 3), std::vector<unsigned char>(96, 4), {1, 2}, 5),
    };
    // The samples are already built at this point, so their own allocations are not measured.
    g_largest = 0;
    g_watching = true;
    for (const CScript& sample : samples) {
        const std::vector<unsigned char> bytes(sample.begin(), sample.end());
        robustness::ExerciseWith(bytes, [](const std::vector<unsigned char>& b) { AllRecognisers(CScript(std::span<const unsigned char>(b))); }, 300);
    }
    // Watching stops before the assertion, so what gtest allocates for it does not count.
    g_watching = false;
    // Nothing bigger than a script's own size (plus container slack).
    EXPECT_LT(g_largest.load(), size_t{64} * 1024);
}

TEST_F(RecogniserRobustnessTest, PushesClaimingMoreThanFollows)
{
    const CScript good = MakeStakingScript(TestKey(1), 10);
    // Lengths are little-endian: the second claims 0x80000000 bytes, the third 65535, the fourth
    // 255, and 0x4b is a direct push of 75.
    std::vector<std::vector<unsigned char>> claims{
        {0x4e, 0xff, 0xff, 0xff, 0xff}, // PUSHDATA4 claiming 4 GiB
        {0x4e, 0x00, 0x00, 0x00, 0x80},
        {0x4d, 0xff, 0xff},
        {0x4c, 0xff},
        {0x4b},
    };
    g_largest = 0;
    g_watching = true;
    for (const auto& claim : claims) {
        // The bound is inclusive, so the last turn appends the claim to the whole script. The
        // script is 38 bytes long, which gives 39 cuts for each claim.
        for (size_t at = 0; at <= good.size(); ++at) {
            std::vector<unsigned char> bytes(good.begin(), good.begin() + at);
            bytes.insert(bytes.end(), claim.begin(), claim.end());
            bytes.insert(bytes.end(), 3, 0x11);
            const CScript script{std::span<const unsigned char>(bytes)};
            EXPECT_NO_THROW(AllRecognisers(script));
            // A cut inside the key push lets the claim's bytes be read as key data. Even then the
            // script ends in 0x11 and not in OP_CHECKSIG, so it can't be a staking script.
            EXPECT_FALSE(ParseStakingScript(script).has_value());
        }
    }
    g_watching = false;
    EXPECT_LT(g_largest.load(), size_t{64} * 1024);
}

} // namespace
