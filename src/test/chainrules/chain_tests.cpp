// Walks over the block tree: skip heights, ancestors against a plain walk on
// long chains and forked trees, median time past, the active chain's tip,
// locator, fork and time search, common ancestors, and the work of blocks.
#include <test/chainrules/block_tree.h>

#include <chain.h>
#include <consensus/params.h>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace {

/** The ancestor at height by following pprev only. */
const CBlockIndex* WalkBack(const CBlockIndex* p, int height)
{
    // Heights fall by exactly one per pprev step, so once the range is checked the loop stops on
    // the wanted entry and never runs past genesis. Out-of-range heights give null, the same
    // answer the tests expect from GetAncestor. p itself must not be null.
    if (height < 0 || height > p->nHeight) return nullptr;
    while (p->nHeight > height) p = p->pprev;
    return p;
}

// Maps each locator hash back to a height by a linear search of the given entries, keeping locator
// order. A hash found in none of them is dropped without notice, so a caller that needs every hash
// matched must compare sizes as well.
std::vector<int> LocatorHeights(const CBlockLocator& locator, const std::vector<const CBlockIndex*>& by_hash_source)
{
    std::vector<int> heights;
    for (const uint256& hash : locator.vHave) {
        for (const CBlockIndex* p : by_hash_source) {
            if (p->GetBlockHash() == hash) {
                heights.push_back(p->nHeight);
                break;
            }
        }
    }
    return heights;
}

// Lists the entries from tip down to genesis, both included; a null tip gives an empty list.
std::vector<const CBlockIndex*> Branch(const CBlockIndex* tip)
{
    std::vector<const CBlockIndex*> out;
    for (; tip; tip = tip->pprev) out.push_back(tip);
    return out;
}

} // namespace

TEST(SkipHeightTest, FollowsTheLowestBitRule)
{
    // Even heights clear their lowest set bit: 6 (binary 110) gives 4, and 100 gives 96. Odd
    // heights above 1 clear the two lowest set bits of height − 1 and add one: 101 goes 100, 96,
    // 64, then 65.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 4}, {7, 1},
                                         {12, 8}, {13, 1}, {100, 96}, {101, 65}};
    for (const auto& [height, skip] : cases) EXPECT_EQ(GetSkipHeight(height), skip) << height;
}

TEST(GetAncestorTest, MatchesAPlainWalkOnALongChain)
{
    BlockTree tree;
    CBlockIndex* tip = tree.Extend(nullptr, 30'000);
    // The fixed seed makes every run draw the same pairs, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<CBlockIndex*> chain = {tip};
    for (CBlockIndex* p = tip->pprev; p; p = p->pprev) chain.push_back(p);
    for (int i = 0; i < 1000; ++i) {
        const CBlockIndex* from = chain[rng() % chain.size()];
        // The modulus is height + 1, so both genesis and the entry itself can be drawn and the
        // target is always in range; a null result is never expected here.
        const int target = int(rng() % (from->nHeight + 1));
        ASSERT_EQ(from->GetAncestor(target), WalkBack(from, target)) << from->nHeight << " -> " << target;
    }
    // Every skip pointer sits where the rule puts it, below its entry.
    for (const CBlockIndex* p : chain) {
        if (p->nHeight == 0) {
            EXPECT_EQ(p->pskip, nullptr);
        } else {
            // This has to be an ASSERT, since the next line dereferences pskip.
            ASSERT_NE(p->pskip, nullptr);
            EXPECT_EQ(p->pskip->nHeight, GetSkipHeight(p->nHeight));
        }
    }
}

TEST(GetAncestorTest, MatchesAPlainWalkOnAForkedTree)
{
    BlockTree tree;
    std::vector<CBlockIndex*> all = {tree.Add(nullptr, {})};
    std::mt19937 rng(11);
    for (int i = 0; i < 20'000; ++i) {
        // Mostly extend a recent entry, sometimes fork deep in the past.
        const size_t span = (rng() % 10 == 0) ? all.size() : std::min<size_t>(all.size(), 16);
        // Counts back from the newest entry. The cap on span keeps the index from wrapping below
        // zero while the tree is small: with one entry span is 1 and the parent is all[0].
        CBlockIndex* parent = all[all.size() - 1 - rng() % span];
        all.push_back(tree.Add(parent, {parent->nTime + 1}));
    }
    for (int i = 0; i < 3000; ++i) {
        const CBlockIndex* from = all[rng() % all.size()];
        const int target = int(rng() % (from->nHeight + 1));
        ASSERT_EQ(from->GetAncestor(target), WalkBack(from, target));
    }
}

TEST(GetAncestorTest, BoundsOfTheTargetHeight)
{
    BlockTree tree;
    CBlockIndex* tip = tree.Extend(nullptr, 40);
    const CBlockIndex* genesis = WalkBack(tip, 0);
    EXPECT_EQ(tip->GetAncestor(tip->nHeight), tip);
    EXPECT_EQ(tip->GetAncestor(0), genesis);
    EXPECT_EQ(tip->GetAncestor(-1), nullptr);
    EXPECT_EQ(tip->GetAncestor(tip->nHeight + 1), nullptr);
    // The lowest int would overflow a range check made by subtracting the target from the height.
    EXPECT_EQ(tip->GetAncestor(std::numeric_limits<int>::min()), nullptr);
}

TEST(MedianTimePastTest, NearGenesisAndOverElevenBlocks)
{
    BlockTree tree;
    CBlockIndex* genesis = tree.Add(nullptr, {500});
    EXPECT_EQ(genesis->GetMedianTimePast(), 500);
    CBlockIndex* one = tree.Add(genesis, {400});
    EXPECT_EQ(one->GetMedianTimePast(), 500); // position 1 of {400, 500}
    // Times out of order: the median of the last eleven, whatever the order.
    const uint32_t times[] = {9, 3, 7, 1, 11, 5, 2, 10, 4, 8, 6, 100, 0};
    CBlockIndex* p = one;
    for (uint32_t t : times) p = tree.Add(p, {t});
    // The last eleven are 7 1 11 5 2 10 4 8 6 100 0: sorted, the sixth is 6.
    EXPECT_EQ(p->GetMedianTimePast(), 6);
}

TEST(LocatorTest, HeightsFromTheActiveChain)
{
    BlockTree tree;
    CBlockIndex* tip = tree.Extend(nullptr, 101);
    CChain chain;
    chain.SetTip(tip);
    const auto source = Branch(tip);

    // The first twelve heights go down one at a time, 100 to 89; then the step doubles: 2, 4, 8,
    // 16, 32. From 27 the next step of 64 would pass genesis, so it is clamped to 0.
    EXPECT_EQ(LocatorHeights(chain.GetLocator(), source),
              (std::vector<int>{100, 99, 98, 97, 96, 95, 94, 93, 92, 91, 90, 89, 87, 83, 75, 59, 27, 0}));
    // From 12 the single steps reach 1, and the first step of two is clamped to 0, so no height is
    // skipped.
    std::vector<int> from12;
    for (int h = 12; h >= 0; --h) from12.push_back(h);
    EXPECT_EQ(LocatorHeights(chain.GetLocator(chain[12]), source), from12);
    EXPECT_EQ(LocatorHeights(chain.GetLocator(chain[0]), source), std::vector<int>{0});
    EXPECT_TRUE(CChain().GetLocator().IsNull());
}

TEST(LocatorTest, AnEntryOffTheActiveChainUsesItsOwnAncestors)
{
    BlockTree tree;
    CBlockIndex* active = tree.Extend(nullptr, 60);
    CBlockIndex* fork_point = active->GetAncestor(30);
    CBlockIndex* side = tree.Extend(fork_point, 30, 1); // heights 31 … 60, other hashes
    CChain chain;
    chain.SetTip(active);

    // The walk from height 60 gives 60 to 49, then 47, 43, 35, 19 and 0. Those down to 35 lie
    // above the fork at 30, where the active chain has a different entry or, at 60, none, so a
    // lookup by height in the active chain would give wrong hashes.
    const CBlockLocator locator = chain.GetLocator(side);
    const auto side_branch = Branch(side);
    // Equal sizes show that no hash was dropped by LocatorHeights.
    ASSERT_EQ(LocatorHeights(locator, side_branch).size(), locator.vHave.size());
    for (const uint256& hash : locator.vHave) {
        bool on_side = false;
        for (const CBlockIndex* p : side_branch) on_side |= p->GetBlockHash() == hash;
        EXPECT_TRUE(on_side);
    }
    EXPECT_EQ(locator.vHave.back(), chain[0]->GetBlockHash());
}

TEST(ChainTest, SetTipSwitchesBranchesAndTruncates)
{
    BlockTree tree;
    CBlockIndex* a_tip = tree.Extend(nullptr, 20);
    CBlockIndex* fork_point = a_tip->GetAncestor(9);
    CBlockIndex* b_tip = tree.Extend(fork_point, 5, 7); // heights 10 … 14

    CChain chain;
    EXPECT_EQ(chain.Tip(), nullptr);
    EXPECT_EQ(chain.Height(), -1);
    chain.SetTip(a_tip);
    EXPECT_EQ(chain.Height(), 19);
    EXPECT_TRUE(chain.Contains(a_tip));

    // The new tip is lower than the old one: heights 10 to 14 must be replaced and 15 to 19
    // removed, while 0 to 9 are shared.
    chain.SetTip(b_tip);
    EXPECT_EQ(chain.Height(), 14);
    EXPECT_EQ(chain.Tip(), b_tip);
    for (int h = 0; h <= 14; ++h) EXPECT_EQ(chain[h], b_tip->GetAncestor(h)) << h;
    // Height 12 is still occupied, but by the other branch, so Contains has to compare entries and
    // not just heights.
    EXPECT_FALSE(chain.Contains(a_tip->GetAncestor(12)));
    EXPECT_EQ(chain[15], nullptr);
    EXPECT_EQ(chain[-1], nullptr);

    // Fork finding from either side.
    EXPECT_EQ(chain.FindFork(a_tip), fork_point);
    // An entry already on the active chain is its own fork point; height 5 is below the split.
    EXPECT_EQ(chain.FindFork(a_tip->GetAncestor(5)), a_tip->GetAncestor(5));
    EXPECT_EQ(chain.FindFork(b_tip), b_tip);
    EXPECT_EQ(chain.FindFork(nullptr), nullptr);

    chain.SetTip(nullptr);
    EXPECT_EQ(chain.Height(), -1);
    EXPECT_EQ(chain.Tip(), nullptr);
}

TEST(ChainTest, FindEarliestAtLeast)
{
    BlockTree tree;
    CBlockIndex* p = tree.Add(nullptr, {100});
    // Times 100, 300, 200, 400 …: nTimeMax runs 100, 300, 300, 400.
    p = tree.Add(p, {300});
    p = tree.Add(p, {200});
    p = tree.Add(p, {400});
    CChain chain;
    chain.SetTip(p);
    EXPECT_EQ(chain.FindEarliestAtLeast(0, 0), chain[0]);
    EXPECT_EQ(chain.FindEarliestAtLeast(250, 0), chain[1]);
    // Entry 2 has time 200, yet it matches because the search uses nTimeMax, which is 300 there.
    // That running maximum never falls along the chain, so the search can rely on its order.
    EXPECT_EQ(chain.FindEarliestAtLeast(250, 2), chain[2]);
    EXPECT_EQ(chain.FindEarliestAtLeast(301, 0), chain[3]);
    EXPECT_EQ(chain.FindEarliestAtLeast(401, 0), nullptr);
    // The tip is at height 3, so a minimum height of 4 leaves no candidate even though every time
    // qualifies.
    EXPECT_EQ(chain.FindEarliestAtLeast(0, 4), nullptr);
}

TEST(LastCommonAncestorTest, ForksAndAncestors)
{
    BlockTree tree;
    CBlockIndex* a = tree.Extend(nullptr, 50);
    CBlockIndex* fork_point = a->GetAncestor(17);
    // The tips stand at heights 49 and 87, so the higher side has to be brought down before the
    // two can be compared; both argument orders are checked.
    CBlockIndex* b = tree.Extend(fork_point, 70, 3);
    EXPECT_EQ(LastCommonAncestor(a, b), fork_point);
    EXPECT_EQ(LastCommonAncestor(b, a), fork_point);
    EXPECT_EQ(LastCommonAncestor(a, a->GetAncestor(3)), a->GetAncestor(3));
    EXPECT_EQ(LastCommonAncestor(a, a), a);
}

TEST(BlockProofTest, WorkOfOneBlock)
{
    {
        SignedBlocksGuard guard(false);
        // For the first case the target is 65535 · 2^208, and 65535 · 4295032833 = 2^48 − 1, so
        // the division rounds down to 4295032833.
        const struct {
            uint32_t bits;
            arith_uint256 work;
        } cases[] = {
            {0x1d00ffff, arith_uint256(4295032833ULL)},
            {0x207fffff, arith_uint256(2)},  // target 2^255 − 2^232: 2^256 / (target + 1) rounds to 2
            {0x00000000, arith_uint256(0)},  // zero target
            {0x1d800001, arith_uint256(0)},  // negative
            {0xff123456, arith_uint256(0)},  // overflow
            {0x03000000, arith_uint256(0)},  // zero mantissa
        };
        for (const auto& c : cases) {
            CBlockIndex entry;
            entry.nBits = c.bits;
            EXPECT_EQ(GetBlockProof(entry), c.work) << std::hex << c.bits;
        }
    }
    // The inner guard has already restored the flag at the end of its block. With signed blocks
    // each block counts as one unit of work whatever nBits holds, even an invalid zero.
    SignedBlocksGuard guard(true);
    CBlockIndex entry;
    entry.nBits = 0;
    EXPECT_EQ(GetBlockProof(entry), arith_uint256(1));
    entry.nBits = 0x1d00ffff;
    EXPECT_EQ(GetBlockProof(entry), arith_uint256(1));
}

TEST(BlockProofTest, EquivalentTime)
{
    Consensus::Params params;
    params.pow_target_spacing = 600;
    {
        // The guard must come before the tree is built, because Add sums nChainWork under the
        // current flag. Here each entry adds 1, so heights 30 and 10 differ by 20 units, and at
        // one unit per tip block that is 20 spacings.
        SignedBlocksGuard guard(true);
        BlockTree tree;
        CBlockIndex* tip = tree.Extend(nullptr, 31); // heights 0 … 30
        const CBlockIndex* from = tip->GetAncestor(10);
        EXPECT_EQ(GetBlockProofEquivalentTime(*tip, *from, *tip, params), 20 * 600);
        EXPECT_EQ(GetBlockProofEquivalentTime(*from, *tip, *tip, params), -20 * 600);
        EXPECT_EQ(GetBlockProofEquivalentTime(*tip, *tip, *tip, params), 0);
    }
    SignedBlocksGuard guard(false);
    CBlockIndex tip, low, high;
    tip.nBits = 0x1d00ffff;
    low.nChainWork = 0;
    high.nChainWork = arith_uint256(1) << 200; // far more than 2^63 seconds of work
    EXPECT_EQ(GetBlockProofEquivalentTime(high, low, tip, params), std::numeric_limits<int64_t>::max());
    // The clamp is symmetric: the lower bound is minus the maximum, one above the lowest int64_t.
    EXPECT_EQ(GetBlockProofEquivalentTime(low, high, tip, params), -std::numeric_limits<int64_t>::max());
    // Regression: a tip whose target is invalid has no work; the time scale
    // must not divide by it.
    tip.nBits = 0;
    EXPECT_EQ(GetBlockProofEquivalentTime(high, low, tip, params), 0);
}

TEST(BlockFileInfoTest, TextForm)
{
    CBlockFileInfo info;
    info.nBlocks = 3;
    info.nSize = 1000;
    info.nHeightFirst = 5;
    info.nHeightLast = 7;
    info.nTimeFirst = 0;
    // 86400 seconds is exactly one day after the epoch, so the two printed dates differ.
    info.nTimeLast = 86400;
    EXPECT_EQ(info.ToString(), "CBlockFileInfo(blocks=3, size=1000, heights=5...7, time=1970-01-01...1970-01-02)");
}
