// The mempool-acceptance context: ancestor and descendant limits from the
// options (defaults, 0, negative values taken as unsigned, products with
// 1000 that leave the int64 range saturate), options read anew for every
// attempt, and the child-input test of a submitted package against package
// parents and confirmed coins.
#include <validation_mempool_context.h>

#include <coins.h>
#include <common/args.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Checks how a mempool-acceptance context turns options into limits and how it judges the inputs
// of a package's child. The limit tests build a context over an empty coins cache and compare its
// fields, or call the option conversion directly. The input tests share a fixture whose cache
// holds one unspent and one spent coin, and they switch the base of the context's own view between
// that cache and the empty view. That order matters, because a coin looked up while the cache is
// attached is still found after it is detached.
constexpr uint64_t U64_MAX = std::numeric_limits<uint64_t>::max();

CTxOut Pay(CAmount value) { return CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(value), CScript() << OP_TRUE); }

TEST(MempoolAcceptContext, LimitsWithoutOptionsAreTheDefaults)
{
    CCoinsView base;
    CCoinsViewCache tip(&base);
    // A local, empty ArgsManager keeps options that other tests set in g_args out of the defaults.
    const ArgsManager args;
    const MempoolAcceptContext ctx(tip, args);
    EXPECT_EQ(ctx.m_ancestor_count_limit, 25u);
    EXPECT_EQ(ctx.m_ancestor_size_limit, 101'000u);
    EXPECT_EQ(ctx.m_descendant_count_limit, 25u);
    EXPECT_EQ(ctx.m_descendant_size_limit, 101'000u);
    EXPECT_FALSE(ctx.m_is_replacement);
}

TEST(MempoolAcceptContext, OptionValuesBecomeUnsignedLimits)
{
    struct Case {
        const char* option;
        const char* value;
        uint64_t ancestor_count, ancestor_size, descendant_count, descendant_size;
    };
    // Counts are taken as they are, so -1 becomes 2^64 - 1. Sizes are multiplied by 1000 while
    // still signed and then converted, so -1 becomes -1000, which is U64_MAX - 999 as unsigned.
    // Each row changes one option, and the other three limits must keep their defaults.
    const Case cases[] = {
        {"-limitancestorsize", "0", 25, 0, 25, 101'000},
        {"-limitancestorcount", "-1", U64_MAX, 101'000, 25, 101'000},
        {"-limitdescendantcount", "0", 25, 101'000, 0, 101'000},
        {"-limitdescendantsize", "-1", 25, 101'000, 25, U64_MAX - 999},
        // The largest size whose product with 1000 fits, and the next one,
        // which saturates instead of overflowing.
        {"-limitancestorsize", "9223372036854775", 25, 9'223'372'036'854'775'000u, 25, 101'000},
        {"-limitancestorsize", "9223372036854776", 25, 9'223'372'036'854'775'807u, 25, 101'000},
        {"-limitdescendantsize", "99999999999999999999", 25, 101'000, 25, 9'223'372'036'854'775'807u},
        {"-limitdescendantsize", "-9223372036854776", 25, 101'000, 25, 9'223'372'036'854'775'808u},
        {"-limitancestorsize", "-9223372036854775808", 25, 9'223'372'036'854'775'808u, 25, 101'000},
    };
    CCoinsView base;
    CCoinsViewCache tip(&base);
    for (const Case& c : cases) {
        // A fresh manager per case stops one row's option from carrying over into the next.
        ArgsManager args;
        args.ForceSetArg(c.option, c.value);
        const MempoolAcceptContext ctx(tip, args);
        EXPECT_EQ(ctx.m_ancestor_count_limit, c.ancestor_count) << c.option << "=" << c.value;
        EXPECT_EQ(ctx.m_ancestor_size_limit, c.ancestor_size) << c.option << "=" << c.value;
        EXPECT_EQ(ctx.m_descendant_count_limit, c.descendant_count) << c.option << "=" << c.value;
        EXPECT_EQ(ctx.m_descendant_size_limit, c.descendant_size) << c.option << "=" << c.value;
    }
}

TEST(MempoolAcceptContext, EachAttemptReadsTheOptionsAnew)
{
    CCoinsView base;
    CCoinsViewCache tip(&base);
    g_args.ForceSetArg("-limitancestorcount", "3");
    // Without an ArgsManager argument the context reads g_args. It copies the limit at
    // construction, so this one must still hold 3 after the option changes to 7.
    const MempoolAcceptContext first(tip);
    g_args.ForceSetArg("-limitancestorcount", "7");
    const MempoolAcceptContext second(tip);
    EXPECT_EQ(first.m_ancestor_count_limit, 3u);
    EXPECT_EQ(second.m_ancestor_count_limit, 7u);
    // g_args outlives this test, so the option goes back to the default value for tests that run
    // later in the same process.
    g_args.ForceSetArg("-limitancestorcount", "25");
}

TEST(MempoolAcceptContext, SizeLimitSaturatesAtTheInt64Bounds)
{
    struct Case {
        int64_t kvb;
        uint64_t bytes;
    };
    // Both edges are covered on each side of zero. -9223372036854775 times 1000 still fits in
    // int64, while -9223372036854776 times 1000 would pass the minimum, so it stops at -2^63,
    // which reads as 9223372036854775808 unsigned.
    const Case cases[] = {
        {0, 0},
        {101, 101'000},
        {-1, U64_MAX - 999},
        {9'223'372'036'854'775, 9'223'372'036'854'775'000u},
        {9'223'372'036'854'776, 9'223'372'036'854'775'807u},
        {std::numeric_limits<int64_t>::max(), 9'223'372'036'854'775'807u},
        {-9'223'372'036'854'775, uint64_t(int64_t{-9'223'372'036'854'775'000})},
        {-9'223'372'036'854'776, 9'223'372'036'854'775'808u},
        {std::numeric_limits<int64_t>::min(), 9'223'372'036'854'775'808u},
    };
    for (const Case& c : cases) EXPECT_EQ(SizeLimitFromOption(c.kvb), c.bytes) << c.kvb;
}

class PackageChildInputs : public ::testing::Test
{
protected:
    CCoinsView base;
    // Holds a pointer to base, so base has to be declared first and destroyed last.
    CCoinsViewCache tip{&base};
    const COutPoint confirmed{uint256::ONE, 0};
    const COutPoint spent{uint256::ONE, 1};
    uint256 parent_txid;

    void SetUp() override
    {
        tip.InsertCoin(confirmed, Coin(Pay(10), 1, false), false);
        tip.InsertCoin(spent, Coin(Pay(20), 1, false), false);
        // The coin is added and then spent, so this outpoint tests a coin known to be gone, unlike
        // one that was never added.
        ASSERT_TRUE(tip.MarkCoinSpent(spent));
        // Sets the parent's id apart from uint256::ONE, the transaction id of both coins, so that
        // a parent match cannot be mistaken for a coin match.
        parent_txid.data()[0] = 0xaa;
    }
};

TEST_F(PackageChildInputs, ParentsAnyIndexAndConfirmedCoinsPass)
{
    // The temporary ArgsManager is destroyed at the end of this statement, so the context may use
    // it only during construction.
    MempoolAcceptContext ctx(tip, ArgsManager{});
    const PackageParentIds parents{parent_txid};

    // Resting on the empty view, a confirmed coin not yet pulled in is not seen.
    EXPECT_FALSE(ctx.InputFromPackageOrChain(CTxIn(confirmed), parents));

    // From here lookups reach the fixture's coins. The failed lookup above must not have left a
    // lasting "missing" answer, since the same outpoint has to pass below.
    ctx.m_view.ReplaceBase(&ctx.m_coins_tip);
    struct Case {
        const char* name;
        CTxIn input;
        bool passes;
    };
    CTxIn pegin(COutPoint(uint256::ONE, 5));
    pegin.m_is_pegin = true;
    // A parent matches by transaction id alone, so even index 4,000,000 passes; other inputs need
    // an unspent coin in the view.
    const Case cases[] = {
        {"parent output", CTxIn(COutPoint(parent_txid, 0)), true},
        {"parent index beyond its outputs", CTxIn(COutPoint(parent_txid, 4'000'000)), true},
        {"confirmed unspent coin", CTxIn(confirmed), true},
        {"confirmed coin already spent", CTxIn(spent), false},
        {"unknown output", CTxIn(COutPoint(uint256::ONE, 9)), false},
        {"peg-in claim", pegin, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ctx.InputFromPackageOrChain(c.input, parents), c.passes) << c.name;

    // The confirmed coin stays in the context's cache once the step is done.
    ctx.m_view.ReplaceBase(&ctx.EmptyView());
    EXPECT_TRUE(ctx.m_view.IsCoinCached(confirmed));
    EXPECT_TRUE(ctx.InputFromPackageOrChain(CTxIn(confirmed), parents));
}

} // namespace
