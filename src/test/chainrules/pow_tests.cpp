// Work targets: the next block's target within and at the end of an
// adjustment interval, the retarget clamps, the minimum-difficulty rule, the
// check of a hash against a compact target, and parameters without a usable
// interval.
#include <test/chainrules/block_tree.h>

#include <arith_uint256.h>
#include <chain.h>
#include <consensus/params.h>
#include <pow.h>
#include <primitives/block.h>

#include <gtest/gtest.h>

#include <random>

namespace {

Consensus::Params TwoWeekParams()
{
    Consensus::Params params;
    params.pow_limit = uint256S("00000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    params.pow_target_spacing = 600;
    params.pow_target_timespan = 1'209'600;
    return params;
}

CBlockHeader HeaderAt(uint32_t time)
{
    CBlockHeader header;
    header.nTime = time;
    return header;
}

uint32_t Scaled(uint32_t bits, uint32_t mul, uint32_t div)
{
    arith_uint256 target;
    target.SetCompact(bits);
    target *= mul;
    target /= arith_uint256(div);
    return target.GetCompact();
}

class PowTest : public ::testing::Test
{
protected:
    SignedBlocksGuard guard{false};
    Consensus::Params params = TwoWeekParams();
    BlockTree tree;
};

} // namespace

TEST_F(PowTest, RetargetsOnlyAtTheIntervalEnd)
{
    constexpr uint32_t kBits = 0x1c0ffff0;
    CBlockIndex* last = tree.Extend(nullptr, 2016, 600, 1'600'000'000, kBits); // heights 0 … 2015
    // Heights 1 … 2015 copy the parent's target.
    for (int h : {0, 1, 1000, 2014}) {
        const CBlockIndex* prev = last->GetAncestor(h);
        EXPECT_EQ(GetNextWorkRequired(prev, HeaderAt(prev->nTime + 600), params), kBits) << h;
    }
    // Height 2016 retargets over the interval that starts at height 0: 2015
    // spacings measured against 2016 expected.
    const uint32_t expected = CalculateNextWorkRequired(last, last->GetAncestor(0)->GetBlockTime(), params);
    EXPECT_EQ(GetNextWorkRequired(last, HeaderAt(last->nTime + 600), params), expected);
    EXPECT_EQ(expected, Scaled(kBits, 2015 * 600, 1'209'600));
    EXPECT_NE(expected, kBits);
}

TEST_F(PowTest, TimespanIsClampedToAFactorOfFour)
{
    constexpr uint32_t kBits = 0x1c0ffff0;
    CBlockIndex* last = tree.Extend(nullptr, 1, 600, 1'600'000'000, kBits);
    const int64_t now = last->GetBlockTime();
    const struct {
        int64_t measured;
        uint32_t expected;
    } cases[] = {
        {1, Scaled(kBits, 1, 4)},                 // far too fast: a quarter
        {1'209'600 / 4, Scaled(kBits, 1, 4)},     // exactly the lower clamp
        {1'209'600, kBits},                       // on target
        {1'209'600 * 10, Scaled(kBits, 4, 1)},    // far too slow: four times
        {-5000, Scaled(kBits, 1, 4)},             // time running backwards
    };
    for (const auto& c : cases) EXPECT_EQ(CalculateNextWorkRequired(last, now - c.measured, params), c.expected) << c.measured;

    // Growth stops at the limit.
    CBlockIndex* easy = tree.Extend(nullptr, 1, 600, 1'600'000'000, 0x1d00ffff);
    EXPECT_EQ(CalculateNextWorkRequired(easy, easy->GetBlockTime() - 1'209'600 * 10, params),
              UintToArith256(params.pow_limit).GetCompact());
}

TEST_F(PowTest, MinimumDifficultyBlocks)
{
    params.pow_allow_min_difficulty_blocks = true;
    const uint32_t limit = UintToArith256(params.pow_limit).GetCompact();
    constexpr uint32_t kBits = 0x1c0ffff0;
    CBlockIndex* normal = tree.Extend(nullptr, 10, 600, 1'600'000'000, kBits);
    // More than twice the spacing later: the limit; exactly twice: not.
    EXPECT_EQ(GetNextWorkRequired(normal, HeaderAt(normal->nTime + 1201), params), limit);
    EXPECT_EQ(GetNextWorkRequired(normal, HeaderAt(normal->nTime + 1200), params), kBits);

    // After a run of minimum-difficulty blocks, the last normal target returns.
    CBlockIndex* run = tree.Extend(normal, 5, 1300, 0, limit);
    EXPECT_EQ(GetNextWorkRequired(run, HeaderAt(run->nTime + 60), params), kBits);

    // A run reaching back to the interval start stops there.
    CBlockIndex* all_limit = tree.Extend(nullptr, 8, 1300, 1'600'000'000, limit);
    EXPECT_EQ(GetNextWorkRequired(all_limit, HeaderAt(all_limit->nTime + 60), params), limit);
}

TEST_F(PowTest, NoRetargeting)
{
    params.pow_no_retargeting = true;
    constexpr uint32_t kBits = 0x1c0ffff0;
    CBlockIndex* last = tree.Extend(nullptr, 2016, 1, 1'600'000'000, kBits);
    EXPECT_EQ(GetNextWorkRequired(last, HeaderAt(last->nTime + 1), params), kBits);
    EXPECT_EQ(CalculateNextWorkRequired(last, 0, params), kBits);
}

TEST_F(PowTest, ParametersWithoutAnIntervalKeepTheTarget)
{
    // Regression: a zero spacing or timespan, or a spacing above the
    // timespan, would divide by zero; the target stays as it was.
    constexpr uint32_t kBits = 0x1c0ffff0;
    CBlockIndex* last = tree.Extend(nullptr, 2016, 600, 1'600'000'000, kBits);
    const std::pair<int64_t, int64_t> broken[] = {{0, 1'209'600}, {600, 0}, {1'209'600, 600}, {-600, 1'209'600}, {600, -1}};
    for (const auto& [spacing, timespan] : broken) {
        params.pow_target_spacing = spacing;
        params.pow_target_timespan = timespan;
        params.pow_allow_min_difficulty_blocks = false;
        EXPECT_EQ(GetNextWorkRequired(last, HeaderAt(last->nTime + 600), params), kBits) << spacing << "/" << timespan;
        if (timespan <= 0) {
            EXPECT_EQ(CalculateNextWorkRequired(last, 0, params), kBits);
        }
    }
}

TEST_F(PowTest, CheckProofOfWorkAgainstTheTarget)
{
    params.pow_limit = uint256S("00000000ffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    arith_uint256 target;
    target.SetCompact(0x1d00ffff);
    EXPECT_TRUE(CheckProofOfWork(ArithToUint256(target), 0x1d00ffff, params));
    EXPECT_TRUE(CheckProofOfWork(ArithToUint256(target - 1), 0x1d00ffff, params));
    EXPECT_FALSE(CheckProofOfWork(ArithToUint256(target + 1), 0x1d00ffff, params));
    EXPECT_TRUE(CheckProofOfWork(uint256(), 0x1d00ffff, params));

    // Invalid targets are refused whatever the hash.
    const uint32_t refused[] = {
        0x1d80ffff, // negative: sign bit with a mantissa
        0x1d000000, // zero mantissa
        0x00000000, // zero
        0xff00ffff, // overflowing exponent
        0x1e00ffff, // above the limit
        0x21010000, // overflow by one byte
    };
    for (uint32_t bits : refused) EXPECT_FALSE(CheckProofOfWork(uint256(), bits, params)) << std::hex << bits;
}

TEST_F(PowTest, RandomTargetsAndHashes)
{
    std::mt19937_64 rng(3);
    params.pow_limit = uint256S("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    const arith_uint256 limit = UintToArith256(params.pow_limit);
    for (int i = 0; i < 5000; ++i) {
        const uint32_t bits = uint32_t(rng());
        uint256 hash;
        for (auto& b : hash) b = static_cast<unsigned char>(rng());
        if (i % 3 == 0) std::fill(hash.begin() + 20, hash.end(), 0); // small hashes too
        bool negative = false, overflow = false;
        arith_uint256 target;
        target.SetCompact(bits, &negative, &overflow);
        const bool valid = !negative && !overflow && target != 0 && target <= limit;
        EXPECT_EQ(CheckProofOfWork(hash, bits, params), valid && UintToArith256(hash) <= target) << std::hex << bits;
    }
}
