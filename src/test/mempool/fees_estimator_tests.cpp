// The fee estimator fed with real pool entries block by block: tracking
// rules, the horizons' answers, the smart estimate's targets, and statistics
// of unusual shapes loaded from a file.
#include <policy/fees.h>
#include <policy/fees_stats.h>

#include <test/mempool/fees_test_util.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fees_test::Entry;
using fees_test::FileSpec;
using fees_test::Image;
using fees_test::ScratchDir;

/** An estimator and a pool of entries, each confirmed after a chosen delay. */
class Simulation
{
public:
    explicit Simulation(const fs::path& file) : est(file) {}

    CBlockPolicyEstimator est;
    unsigned int height = 0;

    /** A new entry at the current height, confirmed delay blocks later. */
    uint256 Add(CAmount rate, unsigned int delay, bool valid = true, int height_offset = 0)
    {
        auto entry = Entry(++m_tag, rate, unsigned(int(height) + height_offset));
        est.processTransaction(*entry, valid);
        const uint256 txid = entry->GetTxid();
        m_waiting.push_back({std::move(entry), height + delay});
        return txid;
    }
    /** The next block, confirming what is due. */
    void Block()
    {
        ++height;
        std::vector<const CTxMemPoolEntry*> confirmed;
        for (const auto& w : m_waiting) {
            if (w.confirm_at == height) confirmed.push_back(w.entry.get());
        }
        est.processBlock(height, confirmed);
        std::erase_if(m_waiting, [&](const Waiting& w) { return w.confirm_at == height; });
    }
    /** Blocks of fast (rate 20000, next block) and slow (rate 2000, six
     *  blocks) transactions. */
    void Run(int blocks)
    {
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < 10; ++i) Add(20000, 1);
            for (int i = 0; i < 10; ++i) Add(2000, 6);
            Block();
        }
    }

private:
    struct Waiting {
        std::unique_ptr<CTxMemPoolEntry> entry;
        unsigned int confirm_at;
    };
    std::vector<Waiting> m_waiting;
    uint64_t m_tag = 0;
};

class FeeEstimatorTest : public ::testing::Test
{
protected:
    ModeGuard m_mode{true};
    ScratchDir m_dir;
    void SetUp() override { fees_test::UseRegtest(); }
};

TEST_F(FeeEstimatorTest, DefaultBuckets)
{
    CBlockPolicyEstimator est(m_dir.File());
    const std::vector<unsigned char> image = Image(est);
    // Versions and three heights, then the boundary list.
    ASSERT_GT(image.size(), 21u + 190 * 8);
    EXPECT_EQ(image[20], 190);
    auto boundary = [&](size_t i) {
        uint64_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= uint64_t(image[21 + 8 * i + k]) << (8 * k);
        return Bits64ToDouble(bits);
    };
    EXPECT_EQ(boundary(0), 100.0);
    EXPECT_EQ(boundary(1), 105.0);
    EXPECT_NEAR(boundary(188), 962915.6, 0.1);
    EXPECT_EQ(boundary(189), 1e99);
    EXPECT_EQ(est.MaxTrackedTarget(EstimateHorizon::Short), 12u);
    EXPECT_EQ(est.MaxTrackedTarget(EstimateHorizon::Medium), 48u);
    EXPECT_EQ(est.MaxTrackedTarget(EstimateHorizon::Long), 1008u);
    EXPECT_EQ(StringForEstimateHorizon(EstimateHorizon::Medium), "medium");
}

TEST_F(FeeEstimatorTest, FastAndSlowRatesByTarget)
{
    Simulation sim(m_dir.File());
    sim.Run(60);
    SmartFeeDetail detail;
    const CFeeRate fast = sim.est.EstimateSmart(1, &detail, /*conservative=*/false);
    EXPECT_EQ(detail.desiredTarget, 1);
    EXPECT_EQ(detail.returnedTarget, 2);
    EXPECT_NEAR(double(fast.GetFeePerK()), 20000, 1000);
    EXPECT_GT(detail.est.pass.withinTarget, 0);

    const CFeeRate slow = sim.est.EstimateSmart(12, &detail, false);
    EXPECT_EQ(detail.returnedTarget, 12);
    EXPECT_NEAR(double(slow.GetFeePerK()), 2000, 200);
    // A cheaper rate that works at a shorter target serves longer ones too.
    EXPECT_LE(sim.est.EstimateSmart(40, nullptr, false).GetFeePerK(), slow.GetFeePerK());

    EXPECT_NEAR(double(sim.est.EstimateRaw(1, 0.95, EstimateHorizon::Short).GetFeePerK()), 20000, 1000);
    EXPECT_NEAR(double(sim.est.EstimatePlain(12).GetFeePerK()), 2000, 200);
    EXPECT_EQ(sim.est.EstimatePlain(1).GetFeePerK(), 0);
}

TEST_F(FeeEstimatorTest, SmartTargetsOutsideTheRange)
{
    Simulation sim(m_dir.File());
    struct Case {
        int target;
        int returned;
    };
    // Before any block: nothing observed, no usable target.
    SmartFeeDetail detail;
    EXPECT_EQ(sim.est.EstimateSmart(1, &detail, false).GetFeePerK(), 0);
    EXPECT_EQ(detail.desiredTarget, 1);
    EXPECT_EQ(detail.returnedTarget, 0);

    sim.Run(3); // blocks 2 and 3 confirm: two blocks observed, usable target 1
    EXPECT_EQ(sim.est.MaxUsableTarget(), 1u);
    EXPECT_EQ(sim.est.EstimateSmart(5, &detail, false).GetFeePerK(), 0);
    EXPECT_EQ(detail.returnedTarget, 1);

    sim.Run(40);
    for (const Case& c : {Case{0, 0}, Case{1009, 1009}, Case{-3, -3}}) {
        detail = SmartFeeDetail{};
        EXPECT_EQ(sim.est.EstimateSmart(c.target, &detail, true).GetFeePerK(), 0) << c.target;
        EXPECT_EQ(detail.desiredTarget, c.target);
        EXPECT_EQ(detail.returnedTarget, c.returned);
    }
    // Capped at half the observed blocks.
    EXPECT_EQ(sim.est.MaxUsableTarget(), 21u);
    (void)sim.est.EstimateSmart(1008, &detail, true);
    EXPECT_EQ(detail.returnedTarget, 21);
}

TEST_F(FeeEstimatorTest, RawThresholds)
{
    Simulation sim(m_dir.File());
    sim.Run(30);
    // Every fast transaction was confirmed in the next block: 100% within 1.
    EXPECT_GT(sim.est.EstimateRaw(1, 1.0, EstimateHorizon::Short).GetFeePerK(), 0);
    EXPECT_EQ(sim.est.EstimateRaw(1, 1.01, EstimateHorizon::Short).GetFeePerK(), 0);
    EXPECT_EQ(sim.est.EstimateRaw(0, 0.5, EstimateHorizon::Short).GetFeePerK(), 0);
    EXPECT_EQ(sim.est.EstimateRaw(13, 0.5, EstimateHorizon::Short).GetFeePerK(), 0);
    EXPECT_GT(sim.est.EstimateRaw(13, 0.5, EstimateHorizon::Medium).GetFeePerK(), 0);
}

TEST_F(FeeEstimatorTest, WhatIsTracked)
{
    Simulation sim(m_dir.File());
    sim.Run(2);
    const uint256 tracked = sim.Add(5000, 100);
    const uint256 invalid = sim.Add(5000, 100, /*valid=*/false);
    const uint256 stale = sim.Add(5000, 100, true, /*height_offset=*/-1);
    const uint256 ahead = sim.Add(5000, 100, true, /*height_offset=*/1);
    EXPECT_TRUE(sim.est.untrackTransaction(tracked));
    EXPECT_FALSE(sim.est.untrackTransaction(tracked));
    EXPECT_FALSE(sim.est.untrackTransaction(invalid));
    EXPECT_FALSE(sim.est.untrackTransaction(stale));
    EXPECT_FALSE(sim.est.untrackTransaction(ahead));
}

TEST_F(FeeEstimatorTest, OldOrRepeatedBlocksChangeNothing)
{
    Simulation sim(m_dir.File());
    sim.Run(5);
    const auto entry = Entry(999999, 20000, sim.height);
    sim.est.processTransaction(*entry, true);
    sim.est.processTransaction(*entry, true); // already tracked: ignored
    const std::vector<unsigned char> before = Image(sim.est);
    std::vector<const CTxMemPoolEntry*> confirmed{entry.get()};
    sim.est.processBlock(sim.height, confirmed);
    sim.est.processBlock(sim.height - 1, confirmed);
    EXPECT_EQ(Image(sim.est), before);
    EXPECT_TRUE(sim.est.untrackTransaction(entry->GetTxid()));
}

TEST_F(FeeEstimatorTest, FlushUnconfirmedCountsFailures)
{
    Simulation sim(m_dir.File());
    sim.Run(20);
    // Slow transactions left waiting: after untracking them the slow rate
    // no longer passes at a long target with the long horizon's failures.
    for (int i = 0; i < 200; ++i) sim.Add(2000, 1000);
    for (int b = 0; b < 30; ++b) sim.Block();
    const std::vector<unsigned char> before = Image(sim.est);
    sim.est.FlushUnconfirmed();
    EXPECT_NE(Image(sim.est), before);
}

// Buckets placing: the first boundary at least as high as the rate, and the
// last bucket for a rate above a loaded list's last boundary.
TEST(FeeBucketStats, BucketOfARate)
{
    const std::vector<double> buckets{100, 200, 400};
    const std::map<double, unsigned int> map{{100, 0}, {200, 1}, {400, 2}};
    FeeBucketStats stats(buckets, map, 2, 0.9, 1);
    struct Case {
        double rate;
        unsigned int bucket;
    };
    for (const Case& c : {Case{0, 0}, Case{100, 0}, Case{100.5, 1}, Case{400, 2}, Case{401, 2}, Case{1e300, 2}}) {
        EXPECT_EQ(stats.BucketIndex(c.rate), c.bucket) << c.rate;
        EXPECT_EQ(stats.AddUnconfirmed(7, c.rate), c.bucket) << c.rate;
    }
}

TEST(FeeBucketStats, ConfirmationsAndFailuresByPeriod)
{
    const std::vector<double> buckets{100, 1e99};
    const std::map<double, unsigned int> map{{100, 0}, {1e99, 1}};
    // Scale 2, three periods: targets up to 6.
    FeeBucketStats stats(buckets, map, 3, 0.5, 2);
    EstimateDetail detail;
    stats.RecordConfirmation(0, 50); // nothing
    EXPECT_EQ(stats.EstimateMedianVal(2, 0.1, 0.5, 10, &detail), -1);
    EXPECT_EQ(detail.pass.start, -1);
    // All data in bucket 0 confirmed within 3 blocks (period 2): passes at
    // target 4 and 6 but not 2.
    for (int i = 0; i < 10; ++i) stats.RecordConfirmation(3, 50);
    EXPECT_EQ(stats.EstimateMedianVal(2, 0.1, 0.5, 10), -1);
    EXPECT_EQ(stats.EstimateMedianVal(4, 0.1, 0.5, 10, &detail), 50);
    EXPECT_EQ(detail.pass.start, 0);
    EXPECT_EQ(detail.pass.end, 1e99); // the range reaches up from bucket 0 through the empty top bucket
    EXPECT_EQ(detail.scale, 2u);
    // More blocks than the horizon holds: counted, but in no period.
    stats.RecordConfirmation(7, 50);
    EXPECT_EQ(stats.EstimateMedianVal(6, 0.1, 0.99, 10), -1);
    // Targets outside the horizon answer nothing.
    EXPECT_EQ(stats.EstimateMedianVal(0, 0.1, 0.5, 10), -1);
    EXPECT_EQ(stats.EstimateMedianVal(7, 0.1, 0.5, 10), -1);

    // Unconfirmed removals: exactly one period waited gives one failure row.
    FeeBucketStats fails(buckets, map, 3, 0.5, 2);
    for (int i = 0; i < 10; ++i) fails.RecordConfirmation(1, 50);
    for (int i = 0; i < 10; ++i) {
        fails.AddUnconfirmed(8, 50);
        fails.removeTx(8, 10, 0, /*inBlock=*/false);
    }
    EXPECT_EQ(fails.EstimateMedianVal(2, 0.1, 0.6, 10), -1) << "10 of 20 within target";
    EXPECT_EQ(fails.EstimateMedianVal(4, 0.1, 0.6, 10), 50) << "failures counted in row 0 only";
}

// Statistics loaded from a file may have shapes the default horizons never
// have (a medium horizon shorter than the short one): no estimate reads
// past them.
TEST_F(FeeEstimatorTest, LoadedShapesNeverReadPastTheirRows)
{
    FileSpec spec;
    spec.best_seen = 3000;
    spec.first = 1000;
    spec.best = 3000;
    spec.medium = {0.9, 1, 0, 0, 1};
    spec.shortb = {0.9, 1, 0, 0, 12};
    spec.longb = {0.9, 24, 0, 0, 42};
    fees_test::WriteAll(m_dir.File(), spec.Bytes());
    CBlockPolicyEstimator est(m_dir.File());
    ASSERT_EQ(est.MaxTrackedTarget(EstimateHorizon::Medium), 1u);
    for (int target = 0; target <= 1010; target += (target < 60 ? 1 : 97)) {
        for (bool conservative : {false, true}) {
            SmartFeeDetail detail;
            EXPECT_GE(est.EstimateSmart(target, &detail, conservative).GetFeePerK(), 0);
        }
        for (auto h : {EstimateHorizon::Short, EstimateHorizon::Medium, EstimateHorizon::Long}) {
            EXPECT_GE(est.EstimateRaw(target, 0.85, h).GetFeePerK(), 0);
        }
    }
}

TEST_F(FeeEstimatorTest, RateAboveTheLastLoadedBoundary)
{
    FileSpec spec;
    spec.buckets = {1000, 2000};
    spec.best_seen = 0;
    spec.first = 0;
    spec.best = 0;
    fees_test::WriteAll(m_dir.File(), spec.Bytes());
    Simulation sim(m_dir.File());
    // Rates far above 2000 land in the last bucket: tracked, confirmed and
    // estimated without leaving the arrays.
    for (int b = 0; b < 30; ++b) {
        for (int i = 0; i < 5; ++i) sim.Add(50000, 1);
        sim.Block();
    }
    const CFeeRate got = sim.est.EstimateSmart(2, nullptr, false);
    EXPECT_GT(got.GetFeePerK(), 2000);
}

TEST_F(FeeEstimatorTest, HistoryCountsForSixWeeks)
{
    struct Case {
        uint32_t best_seen;
        unsigned int usable;
    };
    for (const Case& c : {Case{1100, 50}, Case{1100 + 6048, 50}, Case{1100 + 6049, 0}}) {
        FileSpec spec;
        spec.best_seen = c.best_seen;
        spec.first = 1000;
        spec.best = 1100;
        spec.longb = {0.99931, 24, 0, 0, 42};
        fees_test::WriteAll(m_dir.File(), spec.Bytes());
        CBlockPolicyEstimator est(m_dir.File());
        EXPECT_EQ(est.MaxUsableTarget(), c.usable) << c.best_seen;
    }
}

} // namespace
