// fee_estimates.dat: round trips, every corrupt form (nothing loaded), the
// save through a temporary file, and random and truncated files.
#include <policy/fees.h>

#include <test/mempool/fees_test_util.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using fees_test::Entry;
using fees_test::FileSpec;
using fees_test::Image;
using fees_test::ReadAll;
using fees_test::ScratchDir;
using fees_test::StreamOf;
using fees_test::WriteAll;

// Shared setup for tests that move an estimator's state through files. Image and ReadAll give
// plain byte vectors, so whole states can be compared at once instead of field by field.
class FeeFileTest : public ::testing::Test
{
protected:
    ModeGuard m_mode{true};
    ScratchDir m_dir;
    // Entry builds pool entries whose size depends on the chain's rules, so the chain is selected
    // before a test body makes one.
    void SetUp() override { fees_test::UseRegtest(); }
    // No test here writes this path or calls Flush on an estimator built on it, so such an
    // estimator starts without a file to load.
    fs::path Missing() const { return m_dir.Path() / "absent.dat"; }

    /** An estimator that has seen blocks 1..blocks confirm transactions at
     *  a spread of rates. */
    void Feed(CBlockPolicyEstimator& est, unsigned int from, unsigned int blocks)
    {
        // Entries made at height h confirm in block h + 1: from 10 with 10 blocks enters at 10..19
        // and confirms in 11..20. A second call must start where the first stopped, as 0, 10 and
        // then 10, 10 do.
        for (unsigned int h = from; h < from + blocks; ++h) {
            std::vector<std::unique_ptr<CTxMemPoolEntry>> entries;
            std::vector<const CTxMemPoolEntry*> confirmed;
            for (int i = 0; i < 8; ++i) {
                // With i below 8, the tag h * 100 + i never repeats between heights. Rates run
                // from 1000 to 22000 in steps of 3000.
                entries.push_back(Entry(uint64_t(h) * 100 + i, 1000 + 3000 * i, h));
                est.processTransaction(*entries.back(), true);
                // Rates 1000, 7000, 13000 and 19000 confirm. The raw pointers stay valid because
                // entries owns the objects until the end of the iteration.
                if (i % 2 == 0) confirmed.push_back(entries.back().get());
            }
            est.processBlock(h + 1, confirmed);
            // Drops what the block left unconfirmed. The result is ignored since the confirmed
            // half goes through the same call.
            for (const auto& e : entries) (void)est.untrackTransaction(e->GetTxid());
        }
    }
};

TEST_F(FeeFileTest, RoundTripKeepsEverything)
{
    CBlockPolicyEstimator est(Missing());
    Feed(est, 0, 30);
    const std::vector<unsigned char> image = Image(est);
    // The file must exist before the next estimator is constructed, because loading happens in the
    // constructor.
    WriteAll(m_dir.File(), image);

    CBlockPolicyEstimator loaded(m_dir.File());
    EXPECT_EQ(Image(loaded), image);
    EXPECT_EQ(loaded.EstimateSmart(4, nullptr, false), est.EstimateSmart(4, nullptr, false));
    // Without this, two estimators that both answer zero would pass the comparison above.
    EXPECT_GT(loaded.EstimateSmart(4, nullptr, false).GetFeePerK(), 0);

    // A block confirming nothing moves the best height but keeps the loaded
    // range: the new run has observed nothing yet.
    std::vector<const CTxMemPoolEntry*> none;
    // Feed ended with block 30, so 31 is the next height.
    loaded.processBlock(31, none);
    const std::vector<unsigned char> after = Image(loaded);
    // Bytes 12 to 19 are the first and best heights of the recorded range, in the order
    // FileSpec::Bytes writes them.
    EXPECT_EQ(std::vector<unsigned char>(after.begin() + 12, after.begin() + 20),
              std::vector<unsigned char>(image.begin() + 12, image.begin() + 20));
    // The best height seen is stored little-endian from byte 8, and 31 fits in its lowest byte.
    EXPECT_EQ(after[8], 31);
}

TEST_F(FeeFileTest, FlushReplacesTheFileWhole)
{
    CBlockPolicyEstimator est(m_dir.File());
    Feed(est, 0, 10);
    fs::path temp = m_dir.File();
    temp += ".new";
    WriteAll(temp, {1, 2, 3}); // left over from an interrupted save
    est.Flush();
    EXPECT_FALSE(fs::exists(temp));
    const std::vector<unsigned char> saved = ReadAll(m_dir.File());
    CBlockPolicyEstimator loaded(m_dir.File());
    // ReadAll returns an empty vector for a missing file, so this match also shows that the save
    // produced one.
    EXPECT_EQ(Image(loaded), saved);
}

TEST_F(FeeFileTest, FailedSaveLeavesTheOldFile)
{
    CBlockPolicyEstimator est(m_dir.File());
    Feed(est, 0, 10);
    est.Flush();
    const std::vector<unsigned char> old_file = ReadAll(m_dir.File());
    // An empty result could mean no file at all, and the later comparison would then prove
    // nothing.
    ASSERT_FALSE(old_file.empty());

    // The temporary file cannot be created: the save fails, the old file
    // stays as it was.
    fs::path temp = m_dir.File();
    temp += ".new";
    // A directory in the temporary file's place cannot be opened for writing, and its child keeps
    // a plain remove from clearing it.
    fs::create_directories(temp / "blocker");
    // New data makes the estimator differ from the old file, so a save that got through would be
    // noticed.
    Feed(est, 10, 10);
    est.Flush();
    EXPECT_EQ(ReadAll(m_dir.File()), old_file);

    fs::remove_all(temp);
    est.Flush();
    // The same estimator saves once the obstacle is gone, so the failed attempt did not lose its
    // data.
    EXPECT_NE(ReadAll(m_dir.File()), old_file);
    CBlockPolicyEstimator loaded(m_dir.File());
    EXPECT_EQ(Image(loaded), ReadAll(m_dir.File()));
}

TEST_F(FeeFileTest, EveryCorruptFormLoadsNothing)
{
    const std::vector<unsigned char> pristine = Image(CBlockPolicyEstimator(Missing()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(FileSpec&)> change;
        // Kept apart from loaded because files with an old version are read successfully yet
        // change nothing.
        bool read;   // Read's result
        bool loaded; // whether the estimator changed
    };
    // Confirm range is scale times confirm rows: 24 * 43 = 1032 is refused, 1 * 1008 loads. List
    // lengths left at 0 follow the bucket count, so the bucket cases stay consistent in every
    // other respect.
    const std::vector<Case> cases{
        {"valid", [](FileSpec&) {}, true, true},
        {"newer program", [](FileSpec& f) { f.required = 250208; }, false, false},
        {"old required version", [](FileSpec& f) { f.required = 149899; }, true, false},
        {"old writer", [](FileSpec& f) { f.writer = 180106; }, true, false},
        {"range first above best", [](FileSpec& f) { f.first = 10, f.best = 5; }, false, false},
        {"range best above best seen", [](FileSpec& f) { f.best = 101; }, false, false},
        {"one bucket", [](FileSpec& f) { f.buckets = {1e99}; }, false, false},
        {"two buckets", [](FileSpec& f) { f.buckets = {5, 1e99}; }, true, true},
        {"1000 buckets", [](FileSpec& f) { f.buckets.assign(1000, 7.0); }, true, true},
        {"1001 buckets", [](FileSpec& f) { f.buckets.assign(1001, 7.0); }, false, false},
        {"NaN boundary", [nan](FileSpec& f) { f.buckets[1] = nan; }, false, false},
        {"infinite boundary", [inf](FileSpec& f) { f.buckets[2] = inf; }, false, false},
        {"decay 0", [](FileSpec& f) { f.medium.decay = 0; }, false, false},
        {"decay 1", [](FileSpec& f) { f.longb.decay = 1; }, false, false},
        {"decay NaN", [nan](FileSpec& f) { f.shortb.decay = nan; }, false, false},
        {"scale 0", [](FileSpec& f) { f.shortb.scale = 0; }, false, false},
        {"fee-rate sums miscounted", [](FileSpec& f) { f.medium.sums = 4; }, false, false},
        {"tx counts miscounted", [](FileSpec& f) { f.longb.counts = 2; }, false, false},
        {"1032 confirms", [](FileSpec& f) { f.longb = {0.99931, 24, 0, 0, 43}; }, false, false},
        {"1008 confirms", [](FileSpec& f) { f.longb = {0.99931, 1, 0, 0, 1008}; }, true, true},
        {"no confirm rows", [](FileSpec& f) { f.shortb.conf_rows = 0, f.shortb.fail_rows = 0; }, false, false},
        {"confirm row miscounted", [](FileSpec& f) { f.medium.conf_cols = 4; }, false, false},
        {"one failure row fewer", [](FileSpec& f) { f.medium.fail_rows = 1; }, false, false},
        {"failure row miscounted", [](FileSpec& f) { f.shortb.fail_cols = 2; }, false, false},
        {"NaN average", [nan](FileSpec& f) { f.longb.fill = nan; }, false, false},
        {"infinite average", [inf](FileSpec& f) { f.shortb.fill = -inf; }, false, false},
    };
    for (const Case& c : cases) {
        FileSpec spec;
        c.change(spec);
        // A fresh estimator for each case keeps an earlier load from hiding a later failure.
        CBlockPolicyEstimator est(Missing());
        EXPECT_EQ(est.Read(*StreamOf(spec.Bytes())), c.read) << c.what;
        EXPECT_EQ(Image(est) != pristine, c.loaded) << c.what;
    }

    // Truncated inside the long block, and a row count far beyond any real
    // file (refused before anything is read for it).
    std::vector<unsigned char> truncated = FileSpec{}.Bytes();
    // The file ends in an 8-byte average, so cutting 5 bytes leaves 3 bytes of it.
    truncated.resize(truncated.size() - 5);
    std::vector<unsigned char> huge_rows = FileSpec{}.Bytes();
    // Header (20), boundaries (1 + 3 * 8), medium decay, scale and two lists.
    huge_rows.resize(20 + 25 + 12 + 2 * 25);
    // The prefix 0xfe announces a four-byte little-endian count, here 0x01ffffff or 33,554,431,
    // placed where the medium block's confirm row count belongs.
    for (unsigned char b : {0xfe, 0xff, 0xff, 0xff, 0x01}) huge_rows.push_back(b);
    std::vector<unsigned char> huge_buckets = FileSpec{}.Bytes();
    // Cutting right after the header puts the same count in place of the bucket count.
    huge_buckets.resize(20);
    for (unsigned char b : {0xfe, 0xff, 0xff, 0xff, 0x01}) huge_buckets.push_back(b);
    for (const auto& bytes : {truncated, huge_rows, huge_buckets}) {
        CBlockPolicyEstimator est(Missing());
        EXPECT_FALSE(est.Read(*StreamOf(bytes)));
        EXPECT_EQ(Image(est), pristine);
    }
}

TEST_F(FeeFileTest, TruncatedRealFilesLoadNothing)
{
    CBlockPolicyEstimator est(Missing());
    Feed(est, 0, 12);
    const std::vector<unsigned char> image = Image(est);
    const std::vector<unsigned char> pristine = Image(CBlockPolicyEstimator(Missing()));
    // The step limits the run to at most 200 prefixes: 20,000 bytes give a step of 101 and 199
    // lengths. Length 0 is included, the full length is not.
    for (size_t len = 0; len < image.size(); len += 1 + image.size() / 200) {
        CBlockPolicyEstimator loaded(Missing());
        EXPECT_FALSE(loaded.Read(*StreamOf(std::vector<unsigned char>(image.begin(), image.begin() + long(len))))) << len;
        if (len % 7 == 0) { EXPECT_EQ(Image(loaded), pristine) << len; }
    }
}

TEST_F(FeeFileTest, RandomAndMutatedFiles)
{
    const std::vector<unsigned char> pristine = Image(CBlockPolicyEstimator(Missing()));
    FileSpec spec;
    spec.buckets = {500, 4000, 1e99};
    int calls = 0;
    robustness::ExerciseWith(spec.Bytes(), [&](const std::vector<unsigned char>& bytes) {
        CBlockPolicyEstimator est(Missing());
        const bool ok = est.Read(*StreamOf(bytes));
        if (!ok) {
            // Only refused inputs are counted, and one in 16 pays for the full image comparison.
            if (++calls % 16 == 0) { EXPECT_EQ(Image(est), pristine); }
            return;
        }
        // Whatever loaded must serve queries and go on learning.
        uint32_t best = 0;
        // Rebuilds the best height seen from bytes 8 to 11; the unchanged seed file gives 100. The
        // new entry and block must follow on from it.
        for (int k = 0; k < 4; ++k) best |= uint32_t(bytes[8 + k]) << (8 * k);
        for (int target : {1, 2, 5, 13, 49, 1008}) {
            // Zero is acceptable here, a negative rate is not.
            EXPECT_GE(est.EstimateSmart(target, nullptr, target % 2 == 0).GetFeePerK(), 0);
            EXPECT_GE(est.EstimateRaw(target, 0.85, EstimateHorizon::Long).GetFeePerK(), 0);
        }
        auto entry = Entry(1, 3000, best);
        est.processTransaction(*entry, true);
        std::vector<const CTxMemPoolEntry*> confirmed{entry.get()};
        // At the largest height, best + 1 would wrap to 0, so no block is processed.
        if (best < std::numeric_limits<uint32_t>::max()) est.processBlock(best + 1, confirmed);
        EXPECT_FALSE(Image(est).empty());
    });
}

} // namespace
