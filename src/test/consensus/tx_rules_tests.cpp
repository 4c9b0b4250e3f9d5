// Lock times, relative locks over a real block tree, legacy signature
// operation counts, and the package rules over transactions of chosen
// virtual sizes.
#include <consensus/tx_verify.h>
#include <policy/packages.h>
#include <policy/policy.h>

#include <test/chainrules/block_tree.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

namespace {

// Builds small transactions by hand and compares the verdicts of the lock, signature and package
// checks with expected values. The relative lock tests take blocks from one long chain by height,
// so a lock can be tried on either side of the block where it opens; coin heights are handed in
// separately. The package tests get transactions of exact size from Sized, with Prevout supplying
// distinct or deliberately shared inputs, and pass them together to CheckPackage.
CTransaction LockedTx(uint32_t lock_time, uint32_t sequence)
{
    CMutableTransaction m;
    m.nLockTime = lock_time;
    m.vin.emplace_back(COutPoint(uint256::ONE, 0), CScript(), sequence);
    return CTransaction(m);
}

TEST(Finality, LockTimeIsAHeightOrATime)
{
    struct Case {
        uint32_t lock_time, sequence;
        int height;
        int64_t time;
        bool final;
    };
    // Locks below 500,000,000 are compared with the height, the rest with the time, and must be
    // strictly less: 500,000,000 fails at that same time even though the height is larger. In the
    // last two rows height 10 is short of 1000, but a final sequence on the only input switches
    // the lock off.
    const Case cases[] = {
        {0, 0, 0, 0, true},
        {499'999'999, 0, 500'000'000, 0, true},
        {499'999'999, 0, 499'999'999, 0, false},
        {500'000'000, 0, 600'000'000, 500'000'000, false},
        {500'000'000, 0, 0, 500'000'001, true},
        {0xffffffff, 0, 0, 0x7fffffffffffLL, true},
        {1000, CTxIn::SEQUENCE_FINAL, 10, 0, true},
        {1000, CTxIn::SEQUENCE_FINAL - 1, 10, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFinalTx(LockedTx(c.lock_time, c.sequence), c.height, c.time), c.final) << c.lock_time << " at " << c.height << "/" << c.time;
    }
}

class SequenceLockRules : public ::testing::Test
{
protected:
    BlockTree tree;
    CBlockIndex* tip{nullptr};
    void SetUp() override { tip = tree.Extend(nullptr, 200); }

    // Each input gets its own output index so that no outpoint repeats. Version 2 is the lowest
    // that turns relative locks on.
    static CTransaction Spend(std::vector<uint32_t> sequences, int32_t version = 2, std::vector<bool> pegin = {})
    {
        CMutableTransaction m;
        m.nVersion = version;
        for (size_t i = 0; i < sequences.size(); ++i) {
            m.vin.emplace_back(COutPoint(uint256::ONE, uint32_t(i)), CScript(), sequences[i]);
            if (i < pegin.size()) m.vin.back().m_is_pegin = pegin[i];
        }
        return CTransaction(m);
    }
};

TEST_F(SequenceLockRules, HeightLocks)
{
    std::vector<int> heights{100};
    const CTransaction tx = Spend({10});
    const auto locks = CalculateSequenceLocks(tx, LOCKTIME_VERIFY_SEQUENCE, heights, *tip->GetAncestor(110));
    // The result names the last height at which the spend is still refused, 100 + 10 - 1 = 109, so
    // block 110 passes and block 109 does not. The -1 means no time lock.
    EXPECT_EQ(locks, (std::pair<int, int64_t>{109, -1}));
    EXPECT_TRUE(EvaluateSequenceLocks(*tip->GetAncestor(110), locks));
    EXPECT_FALSE(EvaluateSequenceLocks(*tip->GetAncestor(109), locks));
}

TEST_F(SequenceLockRules, TimeLocksCountFromTheCoinsMedianTime)
{
    std::vector<int> heights{100};
    const CTransaction tx = Spend({SEQUENCE_LOCKTIME_TYPE_FLAG | 3});
    const CBlockIndex* block = tip->GetAncestor(150);
    const auto locks = CalculateSequenceLocks(tx, LOCKTIME_VERIFY_SEQUENCE, heights, *block);
    EXPECT_EQ(locks.first, -1);
    // Time runs from the block before the coin's, 99 for a coin at 100, and the result is again
    // the last refused second, 1535 after it.
    EXPECT_EQ(locks.second, tip->GetAncestor(99)->GetMedianTimePast() + 3 * 512 - 1);
    EXPECT_TRUE(SequenceLocks(tx, LOCKTIME_VERIFY_SEQUENCE, heights, *block));
    // Blocks are 600 s apart: three units of 512 s wait past the next few blocks only.
    EXPECT_FALSE(SequenceLocks(tx, LOCKTIME_VERIFY_SEQUENCE, heights, *tip->GetAncestor(101)));
}

TEST_F(SequenceLockRules, NoLocksWhereNoneApply)
{
    const CBlockIndex& block = *tip->GetAncestor(105);
    struct Case {
        const char* name;
        CTransaction tx;
        int flags;
    };
    const Case cases[] = {
        {"version 1", Spend({10}, 1), LOCKTIME_VERIFY_SEQUENCE},
        {"flags without the sequence bit", Spend({10}), 0},
        {"negative version reads as a large one", Spend({SEQUENCE_LOCKTIME_DISABLE_FLAG}, -1), LOCKTIME_VERIFY_SEQUENCE},
    };
    for (const Case& c : cases) {
        // Rebuilt for each case because the call writes to it when an input is disabled.
        std::vector<int> heights{100};
        EXPECT_EQ(CalculateSequenceLocks(c.tx, c.flags, heights, block), (std::pair<int, int64_t>{-1, -1})) << c.name;
    }
    // A disabled input's height becomes 0; a peg-in's stays and adds no lock.
    std::vector<int> heights{100, 104, 103};
    // If it counted, the peg-in would lock until 104 + 50 - 1 = 153 and win as the larger; the
    // result is the last input's 103 + 1 - 1 = 103.
    const CTransaction tx = Spend({SEQUENCE_LOCKTIME_DISABLE_FLAG | 50, 50, 1}, 2, {false, true, false});
    EXPECT_EQ(CalculateSequenceLocks(tx, LOCKTIME_VERIFY_SEQUENCE, heights, block), (std::pair<int, int64_t>{103, -1}));
    EXPECT_EQ(heights, (std::vector<int>{0, 104, 103}));
}

TEST(SigOps, LegacyCountIsInexact)
{
    CMutableTransaction m;
    m.vin.emplace_back(COutPoint(uint256::ONE, 0), CScript() << OP_CHECKSIG << OP_CHECKSIGVERIFY);
    m.vout.emplace_back(CBlindableAsset(), CBlindableValue(CAmount(1)), CScript() << OP_2 << OP_CHECKMULTISIG);
    // The multisig counts as the maximum of 20 when not counted accurately.
    EXPECT_EQ(GetLegacySigOpCount(CTransaction(m)), 22u);
}

/** A transaction spending prevout whose virtual size is exactly vsize. */
SharedTransaction Sized(int64_t vsize, const COutPoint& prevout)
{
    CMutableTransaction m;
    m.vin.emplace_back(prevout);
    m.vout.emplace_back(CBlindableAsset(), CBlindableValue(CAmount(1)), CScript());
    // A first guess, which needs vsize to be at least 100 or the subtraction wraps. Each round
    // moves the pad by the measured error: 310 for a wanted 300 takes 10 off. One round may not
    // do, since the script's length prefix can change size too.
    size_t pad = size_t(vsize) - 100;
    for (int round = 0; round < 4; ++round) {
        const std::vector<unsigned char> filler(pad, 0x51);
        m.vout[0].scriptPubKey = CScript(filler.begin(), filler.end());
        const int64_t got = GetVirtualTransactionSize(CTransaction(m), 0, 0);
        pad = size_t(int64_t(pad) + vsize - got);
    }
    auto tx = MakeTransactionRef(m);
    EXPECT_EQ(GetVirtualTransactionSize(*tx, 0, 0), vsize);
    return tx;
}

COutPoint Prevout(unsigned char tag, uint32_t n = 0)
{
    uint256 h;
    h.data()[0] = tag;
    return COutPoint(h, n);
}

TEST(Packages, SizeAndCountLimits)
{
    ModeGuard guard(false);
    Package many;
    // Tags 1 to 26 keep the inputs distinct, and 26 * 300 = 7,800 virtual bytes is small, so only
    // the count can fail.
    for (int i = 0; i < 26; ++i) many.push_back(Sized(300, Prevout(uint8_t(i + 1))));
    PackageValidationState state;
    EXPECT_TRUE(CheckPackage(Package(many.begin(), many.begin() + 25), state));
    EXPECT_FALSE(CheckPackage(many, state));
    EXPECT_EQ(state.GetResult(), PackageValidationResult::PCKG_POLICY);
    EXPECT_EQ(state.GetRejectReason(), "package-too-many-transactions");

    struct Case {
        std::vector<int64_t> sizes;
        const char* reason;
    };
    // The limit on the total is 101,000 virtual bytes, and one more is refused. It does not apply
    // to a lone transaction, so 200,000 passes.
    const Case cases[] = {
        {{200'000}, ""},
        {{50'500, 50'500}, ""},
        {{50'500, 50'501}, "package-too-large"},
    };
    for (const Case& c : cases) {
        Package p;
        for (size_t i = 0; i < c.sizes.size(); ++i) p.push_back(Sized(c.sizes[i], Prevout(uint8_t(0x80 + i))));
        PackageValidationState s;
        EXPECT_EQ(CheckPackage(p, s), std::string(c.reason).empty()) << c.sizes.size();
        EXPECT_EQ(s.GetRejectReason(), c.reason);
    }
}

TEST(Packages, OrderConflictsAndShape)
{
    ModeGuard guard(false);
    const SharedTransaction parent_a = Sized(300, Prevout(1));
    const SharedTransaction parent_b = Sized(300, Prevout(2));
    CMutableTransaction child_m;
    child_m.vin.emplace_back(COutPoint(parent_a->GetHash(), 0));
    child_m.vin.emplace_back(COutPoint(parent_b->GetHash(), 0));
    child_m.vout.emplace_back(CBlindableAsset(), CBlindableValue(CAmount(1)), CScript());
    const SharedTransaction child = MakeTransactionRef(child_m);
    const SharedTransaction rival = Sized(300, Prevout(1));
    // Spends the same outpoint as rival, but the extra byte gives it another hash, so the pair is
    // a conflict and not a duplicate.
    const SharedTransaction rival2 = Sized(301, Prevout(1));

    struct Case {
        Package package;
        const char* reason;
    };
    const Case cases[] = {
        {{parent_a, parent_b, child}, ""},
        {{child, parent_a}, "package-not-sorted"},
        {{rival, rival2}, "conflict-in-package"},
    };
    for (const Case& c : cases) {
        PackageValidationState s;
        EXPECT_EQ(CheckPackage(c.package, s), std::string(c.reason).empty()) << c.reason;
        EXPECT_EQ(s.GetRejectReason(), c.reason);
    }
    EXPECT_TRUE(IsChildWithAllParents({parent_a, parent_b, child}));
    EXPECT_FALSE(IsChildWithAllParents({child}));
    // rival2 stands where parent_b should be, and child spends nothing from it.
    EXPECT_FALSE(IsChildWithAllParents({parent_a, rival2, child}));
}

} // namespace
