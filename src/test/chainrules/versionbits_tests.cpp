// Version-bits deployments: the state machine over periods with its
// thresholds, timeout and minimum activation height, the height since a
// state holds, the running period's statistics, the version a producer
// signals, and random chains queried through one cache against fresh ones.
#include <test/chainrules/block_tree.h>

#include <chain.h>
#include <common/args.h>
#include <consensus/params.h>
#include <versionbits.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

using Consensus::DEPLOYMENT_DYNA_FED;
using Consensus::DEPLOYMENT_SIMPLICITY;
using Consensus::DEPLOYMENT_TAPROOT;
using Consensus::DEPLOYMENT_TESTDUMMY;
using Consensus::VersionBitsDeployment;

namespace {

// Top three bits 001, the BIP 9 mark of a version whose low bits carry signals. Used alone it is a
// version that signals nothing, so the chains below use it for a miss.
constexpr int32_t kTop = 0x20000000;

/** Period 10, threshold 8, times measured in heights; testdummy (bit 28)
 *  starts at 20 and times out at 60; the others never start. */
Consensus::Params SmallPeriodParams()
{
    Consensus::Params params;
    // With this on, start_time and timeout are compared with block heights, which is why 20 and 60
    // below are so small. MedianTimePastMeasuresTimeOutsideQuillonMode turns it off.
    params.quillon_mode = true;
    params.miner_confirmation_window = 10;
    params.rule_change_activation_threshold = 8;
    // Indexed by deployment position, so the array needs an entry for each deployment the loop
    // visits. The version tests rely on these values: taproot has bit 2, dynafed bit 1 and
    // simplicity bit 3.
    const int bits[] = {28, 2, 1, 3};
    for (int i = 0; i < int(Consensus::MAX_VERSION_BITS_DEPLOYMENTS); ++i) {
        params.deployments[i].bit = bits[i];
        // A deployment that never starts adds no bit in ComputeBlockVersion, so a test sees
        // testdummy alone until it opens another one.
        params.deployments[i].start_time = VersionBitsDeployment::NEVER_ACTIVE;
    }
    params.deployments[DEPLOYMENT_TESTDUMMY].start_time = 20;
    params.deployments[DEPLOYMENT_TESTDUMMY].timeout = 60;
    return params;
}

/** A chain of count blocks whose versions come from version_at(height). */
std::vector<CBlockIndex*> BuildChain(BlockTree& tree, int count, const std::function<int32_t(int)>& version_at, uint32_t spacing = 600)
{
    std::vector<CBlockIndex*> chain;
    CBlockIndex* prev = nullptr;
    for (int h = 0; h < count; ++h) {
        // A null prev makes the first block, at a fixed time; later blocks add spacing to their
        // parent's time. One entry is pushed per height, so chain[h] is the block at height h, and
        // the tests index by height on that ground.
        prev = tree.Add(prev, {prev ? prev->nTime + spacing : 1'600'000'000u, 0x207fffff, version_at(h)});
        chain.push_back(prev);
    }
    return chain;
}

/** Signals bit 28 in every block of the periods listed (by first height),
 *  with signalling blocks per period. */
std::function<int32_t(int)> SignalIn(std::vector<int> period_starts, int signalling = 10, int period = 10)
{
    // Captured by value because the returned function outlives this call and its parameters.
    return [=](int h) {
        for (int start : period_starts) {
            // The signalling blocks come first in the period. SignalIn({30}, 8) signals at 30 to
            // 37 and leaves 38 and 39 as misses, since 38 - 30 = 8 is not below 8.
            if (h >= start && h < start + period && h - start < signalling) return kTop | (1 << 28);
        }
        return kTop;
    };
}

class VersionBitsTest : public ::testing::Test
{
protected:
    Consensus::Params params = SmallPeriodParams();
    BlockTree tree;
    // Keeps states between queries. Once a test changes params, states computed under the old ones
    // may no longer hold, so Clear() goes between the two.
    VersionBitsCache cache;

    // Gives the state that applies to the block following chain[height], as the cache is asked
    // with the previous entry. StateAfter(chain, 29) is therefore the state of block 30, the first
    // of its period.
    ThresholdState StateAfter(const std::vector<CBlockIndex*>& chain, int height, Consensus::DeploymentPos pos = DEPLOYMENT_TESTDUMMY)
    {
        return cache.State(chain[height], params, pos);
    }
};

} // namespace

TEST_F(VersionBitsTest, DefinedStartedLockedInActive)
{
    const auto chain = BuildChain(tree, 80, SignalIn({30}));
    EXPECT_EQ(cache.State(nullptr, params, DEPLOYMENT_TESTDUMMY), ThresholdState::DEFINED);
    // States change only after a period's last block. At 19 the height is below the start of 20,
    // so the deployment stays DEFINED; at 29 it has passed 20 and becomes STARTED. At 39 the ten
    // signals of 30 to 39 meet the threshold of 8, and at 49 the locked-in period is over.
    const std::pair<int, ThresholdState> expected[] = {
        {0, ThresholdState::DEFINED},    {19, ThresholdState::DEFINED},   {28, ThresholdState::DEFINED},
        {29, ThresholdState::STARTED},   {38, ThresholdState::STARTED},   {39, ThresholdState::LOCKED_IN},
        {48, ThresholdState::LOCKED_IN}, {49, ThresholdState::ACTIVE},    {79, ThresholdState::ACTIVE},
    };
    for (const auto& [prev_height, state] : expected) {
        EXPECT_EQ(StateAfter(chain, prev_height), state) << "after " << prev_height;
    }
    // The answer is the first height the state applies to, not the entry that decided it: STARTED
    // was decided at 29 and holds since 30. DEFINED reaches back to the beginning and gives 0.
    EXPECT_EQ(cache.StateSinceHeight(chain[35], params, DEPLOYMENT_TESTDUMMY), 30);
    EXPECT_EQ(cache.StateSinceHeight(chain[45], params, DEPLOYMENT_TESTDUMMY), 40);
    EXPECT_EQ(cache.StateSinceHeight(chain[79], params, DEPLOYMENT_TESTDUMMY), 50);
    EXPECT_EQ(cache.StateSinceHeight(chain[15], params, DEPLOYMENT_TESTDUMMY), 0);
    // A state computed afresh agrees with the cached one.
    VersionBitsCache fresh;
    EXPECT_EQ(fresh.State(chain[79], params, DEPLOYMENT_TESTDUMMY), ThresholdState::ACTIVE);
}

TEST_F(VersionBitsTest, ThresholdAndTimeout)
{
    // The threshold exactly locks in; one fewer keeps it started until the
    // boundary's time measure reaches the timeout.
    const auto exact = BuildChain(tree, 50, SignalIn({30}, 8));
    EXPECT_EQ(StateAfter(exact, 39), ThresholdState::LOCKED_IN);

    cache.Clear();
    // Seven signals in each of the three started periods, one below the threshold, so none of them
    // can lock in.
    const auto short_by_one = BuildChain(tree, 80, SignalIn({30, 40, 50}, 7));
    EXPECT_EQ(StateAfter(short_by_one, 39), ThresholdState::STARTED);
    EXPECT_EQ(StateAfter(short_by_one, 59), ThresholdState::STARTED); // 59 < 60
    // Period 60 to 69 has no signals, and its last height 69 has reached the timeout of 60. The
    // failure applies from block 70, as the height check below confirms.
    EXPECT_EQ(StateAfter(short_by_one, 69), ThresholdState::FAILED);
    EXPECT_EQ(StateAfter(short_by_one, 79), ThresholdState::FAILED);
    EXPECT_EQ(cache.StateSinceHeight(short_by_one[79], params, DEPLOYMENT_TESTDUMMY), 70);

    // A period reaching the threshold locks in though it ends past the timeout.
    cache.Clear();
    // At 59 the deployment is still STARTED, since 59 < 60, so period 60 to 69 is counted. The
    // count has to be judged before the timeout: in the other order 69 >= 60 would give FAILED.
    const auto late = BuildChain(tree, 80, SignalIn({60}));
    EXPECT_EQ(StateAfter(late, 69), ThresholdState::LOCKED_IN);
}

TEST_F(VersionBitsTest, MinimumActivationHeightHoldsLockedIn)
{
    // 75 lies inside a period on purpose. Activation happens at a period's first block, so the
    // minimum is in effect rounded up: 70 is too early and 80 is the first that qualifies.
    params.deployments[DEPLOYMENT_TESTDUMMY].min_activation_height = 75;
    const auto chain = BuildChain(tree, 100, SignalIn({30}));
    EXPECT_EQ(StateAfter(chain, 39), ThresholdState::LOCKED_IN);
    EXPECT_EQ(StateAfter(chain, 69), ThresholdState::LOCKED_IN); // first block 70 < 75
    EXPECT_EQ(StateAfter(chain, 79), ThresholdState::ACTIVE);    // first block 80
    EXPECT_EQ(cache.StateSinceHeight(chain[99], params, DEPLOYMENT_TESTDUMMY), 80);
}

TEST_F(VersionBitsTest, OnlyVersionsWithTheTopBitsSignal)
{
    // Top bits 010 here and 111 in the second chain. Both set bit 28 in all blocks, so a count
    // that looked at the bit alone would lock in after 39.
    const auto chain = BuildChain(tree, 50, [](int) { return 0x40000000 | (1 << 28); });
    EXPECT_EQ(StateAfter(chain, 39), ThresholdState::STARTED);
    // Built as unsigned because the value does not fit a positive int32_t; the cast then keeps the
    // bit pattern.
    const auto top3 = BuildChain(tree, 50, [](int) { return int32_t(0xE0000000u | (1u << 28)); });
    cache.Clear();
    EXPECT_EQ(StateAfter(top3, 39), ThresholdState::STARTED);
    EXPECT_EQ(VersionBitsCache::Statistics(top3[39], params, DEPLOYMENT_TESTDUMMY).count, 0);
}

TEST_F(VersionBitsTest, FixedDeploymentsAndTheGenesisBlock)
{
    const auto chain = BuildChain(tree, 30, SignalIn({}));
    params.deployments[DEPLOYMENT_TAPROOT].start_time = VersionBitsDeployment::ALWAYS_ACTIVE;
    params.deployments[DEPLOYMENT_SIMPLICITY].start_time = VersionBitsDeployment::NEVER_ACTIVE;
    // A null prev asks about the first block of a chain. The casts give the braced list one
    // element type, which a bare nullptr beside a CBlockIndex pointer would not.
    for (const CBlockIndex* prev : {static_cast<const CBlockIndex*>(nullptr), static_cast<const CBlockIndex*>(chain[29])}) {
        EXPECT_EQ(cache.State(prev, params, DEPLOYMENT_TAPROOT), ThresholdState::ACTIVE);
        // A deployment that never starts reports FAILED from the first block on, not DEFINED, and
        // like the active one it holds since height 0.
        EXPECT_EQ(cache.State(prev, params, DEPLOYMENT_SIMPLICITY), ThresholdState::FAILED);
        EXPECT_EQ(cache.StateSinceHeight(prev, params, DEPLOYMENT_TAPROOT), 0);
        EXPECT_EQ(cache.StateSinceHeight(prev, params, DEPLOYMENT_SIMPLICITY), 0);
    }
    EXPECT_EQ(cache.State(nullptr, params, DEPLOYMENT_TESTDUMMY), ThresholdState::DEFINED);
}

TEST_F(VersionBitsTest, PeriodBoundaries)
{
    // With period 144 the block at 143 is judged from the null entry, the
    // block at 144 from the entry at 143.
    params.miner_confirmation_window = 144;
    params.rule_change_activation_threshold = 108;
    // A start of 0 is reached by any height, so the period boundary is the one thing that delays
    // STARTED to block 144.
    params.deployments[DEPLOYMENT_TESTDUMMY].start_time = 0;
    params.deployments[DEPLOYMENT_TESTDUMMY].timeout = VersionBitsDeployment::NO_TIMEOUT;
    const auto chain = BuildChain(tree, 150, SignalIn({}));
    EXPECT_EQ(StateAfter(chain, 142), ThresholdState::DEFINED);
    EXPECT_EQ(StateAfter(chain, 143), ThresholdState::STARTED);
    EXPECT_EQ(cache.StateSinceHeight(chain[149], params, DEPLOYMENT_TESTDUMMY), 144);
}

TEST_F(VersionBitsTest, MedianTimePastMeasuresTimeOutsideQuillonMode)
{
    params.quillon_mode = false;
    const auto chain = BuildChain(tree, 60, SignalIn({}), 600);
    // Start at the median time past of the entry at height 29.
    params.deployments[DEPLOYMENT_TESTDUMMY].start_time = chain[29]->GetMedianTimePast();
    params.deployments[DEPLOYMENT_TESTDUMMY].timeout = VersionBitsDeployment::NO_TIMEOUT;
    EXPECT_EQ(StateAfter(chain, 19), ThresholdState::DEFINED);
    EXPECT_EQ(StateAfter(chain, 29), ThresholdState::STARTED);
    // The same start read as a height would never be reached.
    cache.Clear();
    params.quillon_mode = true;
    EXPECT_EQ(StateAfter(chain, 59), ThresholdState::DEFINED);
}

TEST_F(VersionBitsTest, PeriodStatistics)
{
    // Heights 30 … 39: blocks 30, 31, 33 do not signal.
    const auto chain = BuildChain(tree, 40, [](int h) { return (h == 30 || h == 31 || h == 33) ? kTop : kTop | (1 << 28); });
    std::vector<bool> signals;
    BIP9Stats stats = VersionBitsCache::Statistics(chain[39], params, DEPLOYMENT_TESTDUMMY, &signals);
    EXPECT_EQ(stats.period, 10);
    EXPECT_EQ(stats.threshold, 8);
    EXPECT_EQ(stats.elapsed, 10);
    EXPECT_EQ(stats.count, 7);
    EXPECT_FALSE(stats.possible); // three misses, two allowed
    // One flag per block in height order, beginning with the period's first block 30.
    EXPECT_EQ(signals, (std::vector<bool>{false, false, true, false, true, true, true, true, true, true}));

    // The running period includes the entry asked about, so 31 gives the two blocks 30 and 31. The
    // vector still holds ten flags from the call above and has to come back with two.
    stats = VersionBitsCache::Statistics(chain[31], params, DEPLOYMENT_TESTDUMMY, &signals);
    EXPECT_EQ(stats.elapsed, 2);
    EXPECT_EQ(stats.count, 0);
    EXPECT_TRUE(stats.possible); // two misses, two allowed
    EXPECT_EQ(signals.size(), 2u);
    // Four blocks, 30 to 33, with one signal: three misses already exceed the two that a threshold
    // of 8 in 10 allows, however the rest vote.
    stats = VersionBitsCache::Statistics(chain[33], params, DEPLOYMENT_TESTDUMMY);
    EXPECT_FALSE(stats.possible);

    stats = VersionBitsCache::Statistics(nullptr, params, DEPLOYMENT_TESTDUMMY, &signals);
    EXPECT_EQ(stats.period, 10);
    EXPECT_EQ(stats.elapsed, 0);
}

TEST_F(VersionBitsTest, BlockVersionAndMasks)
{
    EXPECT_EQ(VersionBitsCache::Mask(params, DEPLOYMENT_TESTDUMMY), 1u << 28);
    params.deployments[DEPLOYMENT_SIMPLICITY].bit = 33; // taken modulo 32
    EXPECT_EQ(VersionBitsCache::Mask(params, DEPLOYMENT_SIMPLICITY), 1u << 1);
    params.deployments[DEPLOYMENT_SIMPLICITY].bit = 3;

    // testdummy STARTED, dynafed STARTED (start 0), taproot LOCKED_IN.
    params.deployments[DEPLOYMENT_DYNA_FED].start_time = 0;
    params.deployments[DEPLOYMENT_TAPROOT].start_time = 0;
    params.deployments[DEPLOYMENT_TAPROOT].min_activation_height = 1000;
    // After 9 taproot and dynafed are STARTED. Taproot's bit 2 in blocks 10 to 19 locks it in, and
    // the minimum height of 1000 keeps it from becoming ACTIVE by 39. Dynafed gets no signals and
    // stays STARTED, while testdummy starts after 29.
    const auto chain = BuildChain(tree, 40, [](int h) { return h >= 10 && h < 20 ? kTop | (1 << 2) : kTop; });
    ASSERT_EQ(cache.State(chain[39], params, DEPLOYMENT_TAPROOT), ThresholdState::LOCKED_IN);
    // Both STARTED and LOCKED_IN deployments put their bit in the version. Simplicity, which never
    // starts, leaves bit 3 clear.
    EXPECT_EQ(cache.ComputeBlockVersion(chain[39], params), kTop | (1 << 28) | (1 << 2) | (1 << 1));
    EXPECT_EQ(cache.ComputeBlockVersion(nullptr, params), kTop);

    g_args.ForceSetArg("-con_dyna_deploy_signal", "0");
    EXPECT_EQ(cache.ComputeBlockVersion(chain[39], params), kTop | (1 << 28) | (1 << 2));
    // Bit 0 is kept even without signalling.
    params.deployments[DEPLOYMENT_DYNA_FED].bit = 0;
    cache.Clear();
    EXPECT_EQ(cache.ComputeBlockVersion(chain[39], params), kTop | (1 << 28) | (1 << 2) | 1);
    // g_args is shared by the whole process, so signalling is turned on again for tests that run
    // later.
    g_args.ForceSetArg("-con_dyna_deploy_signal", "1");
}

TEST_F(VersionBitsTest, ZeroPeriodIsRefusedWithoutDividing)
{
    // Regression: a period of 0 reached the modulo of the period walk.
    const auto chain = BuildChain(tree, 30, SignalIn({0, 10, 20}));
    params.miner_confirmation_window = 0;
    EXPECT_EQ(StateAfter(chain, 29), ThresholdState::FAILED);
    EXPECT_EQ(cache.StateSinceHeight(chain[29], params, DEPLOYMENT_TESTDUMMY), 0);
    // Starts with one entry so that the check for an empty vector shows Statistics clearing it,
    // not merely leaving it alone.
    std::vector<bool> signals{true};
    const BIP9Stats stats = VersionBitsCache::Statistics(chain[29], params, DEPLOYMENT_TESTDUMMY, &signals);
    EXPECT_EQ(stats.elapsed, 0);
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(cache.ComputeBlockVersion(chain[29], params), kTop);
    // Back to 10, so the zero on the next line can come from nothing but the deployment's own
    // period, which takes precedence over the window.
    params.miner_confirmation_window = 10;
    params.deployments[DEPLOYMENT_TESTDUMMY].period = 0; // the override too
    EXPECT_EQ(StateAfter(chain, 29), ThresholdState::FAILED);
}

TEST_F(VersionBitsTest, RandomChainsAgreeWithFreshCaches)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        BlockTree local_tree;
        const int period = 1 + int(rng() % 12);
        params.miner_confirmation_window = uint32_t(period);
        // Runs from 0 to period + 1, so both extremes occur: 0 is met by a period without signals,
        // and period + 1 cannot be met at all.
        params.rule_change_activation_threshold = uint32_t(rng() % (period + 2));
        auto& dep = params.deployments[DEPLOYMENT_TESTDUMMY];
        dep.start_time = int64_t(rng() % 60) - 2; // includes −1 and −2
        dep.timeout = int64_t(rng() % 200);
        dep.min_activation_height = int(rng() % 150);
        // With this off, the block times near 1.6 billion lie past any start or timeout drawn
        // above, so a deployment with an ordinary start leaves STARTED after one period, locked in
        // or failed.
        params.quillon_mode = rng() % 2;
        const int signal_percent = int(rng() % 101);
        const auto chain = BuildChain(local_tree, 150, [&](int) {
            const uint32_t r = rng();
            int32_t version = int32_t(r & 0xF0000000u) | int32_t(r & 0x0FFFFFFFu);
            // A share of 0 never takes this branch and 100 always does. Other versions are random
            // and may signal too: the top hex digit must be 3, a chance of one in sixteen.
            if (int(r % 100) < signal_percent) version = kTop | (1 << 28);
            return version;
        }, 1 + rng() % 1200);

        VersionBitsCache shared;
        ThresholdState previous = ThresholdState::DEFINED;
        for (int i = 0; i < 60; ++i) {
            const CBlockIndex* prev = chain[rng() % chain.size()];
            VersionBitsCache fresh;
            // The shared cache is asked in random height order and answers from whatever earlier
            // queries left in it; the fresh one has to work the state out from nothing. A
            // difference means a stored state depends on the order of queries.
            const ThresholdState s = shared.State(prev, params, DEPLOYMENT_TESTDUMMY);
            ASSERT_EQ(s, fresh.State(prev, params, DEPLOYMENT_TESTDUMMY));
            ASSERT_EQ(shared.StateSinceHeight(prev, params, DEPLOYMENT_TESTDUMMY),
                      fresh.StateSinceHeight(prev, params, DEPLOYMENT_TESTDUMMY));
            const BIP9Stats stats = VersionBitsCache::Statistics(prev, params, DEPLOYMENT_TESTDUMMY);
            ASSERT_LE(stats.count, stats.elapsed);
            ASSERT_LE(stats.elapsed, period);
        }
        // Along the chain, states move only forward through the machine.
        VersionBitsCache walk;
        for (const CBlockIndex* prev : chain) {
            const ThresholdState s = walk.State(prev, params, DEPLOYMENT_TESTDUMMY);
            // The walk visits each height, so a period of 1 still shows at most one step at a
            // time. The last case covers fixed deployments, which are ACTIVE or FAILED at the
            // first block although previous begins as DEFINED.
            const bool allowed = s == previous || (previous == ThresholdState::DEFINED && s == ThresholdState::STARTED) ||
                                 (previous == ThresholdState::STARTED && (s == ThresholdState::LOCKED_IN || s == ThresholdState::FAILED)) ||
                                 (previous == ThresholdState::LOCKED_IN && s == ThresholdState::ACTIVE) ||
                                 (prev == chain.front() && (s == ThresholdState::ACTIVE || s == ThresholdState::FAILED));
            ASSERT_TRUE(allowed) << ThresholdStateName(previous) << " -> " << ThresholdStateName(s) << " at " << prev->nHeight;
            previous = s;
        }
    }
}
