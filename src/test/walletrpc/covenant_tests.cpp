/*
 * Checks the arithmetic and the script building behind covenant offers, as plain function calls
 * with no wallet or chain. Terms supplies well-formed terms that each test then bends. The plan
 * tests cover which fills are accepted and at what price, and the build tests cover the output
 * key, leaf script and control block made from the terms. The two sides must agree on the
 * rounding: the plan rounds the price up, and the script reaches the same figure by adding den - 1
 * before it divides.
 */
#include <wallet/rpc/covenant.h>

#include <key.h>
#include <pubkey.h>
#include <script/taproot_hash.h>
#include <uint256.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

using namespace wallet;

namespace {

// Terms that are valid apart from the three numbers, which are stored unchecked so that callers
// can pass zero or an overflowing rate. The merkle path is left for the caller to fill.
CovenantTerms Terms(int64_t num, int64_t den, int64_t min_lot)
{
    CovenantTerms t;
    t.offered_asset = CAsset(uint256(std::vector<unsigned char>(32, 0xaa)));
    t.wanted_asset = CAsset(uint256(std::vector<unsigned char>(32, 0xbb)));
    t.rate_num = num;
    t.rate_den = den;
    t.min_lot = min_lot;
    t.maker_program.assign(32, 0x11);
    // The x coordinate of the generator: a valid x-only key.
    t.internal_key = {0x79, 0xbe, 0x66, 0x7e, 0xf9, 0xdc, 0xbb, 0xac, 0x55, 0xa0, 0x62, 0x95, 0xce, 0x87, 0x0b, 0x07,
                      0x02, 0x9b, 0xfc, 0xdb, 0x2d, 0xce, 0x28, 0xd9, 0x59, 0xf2, 0x81, 0x5b, 0x16, 0xf8, 0x17, 0x98};
    return t;
}

TEST(CovenantFillPlan, AcceptsOnlyFillsTheCovenantTakes)
{
    struct Case {
        int64_t num, den, min_lot, available, requested;
        bool ok;
        int64_t price, remainder;
    };
    // The price is requested * num / den, rounded up: 5 * 3 / 2 = 7.5 gives 8. A fill must be at
    // least min_lot and must leave either nothing or at least min_lot, so of 100 with a minimum of
    // 10 a fill of 90 passes and one of 95 does not.
    const Case cases[] = {
        {3, 2, 1, 10, 5, true, 8, 5},      // 7.5 rounds up
        {1, 1, 10, 100, 100, true, 100, 0}, // all taken: no remainder output
        {1, 1, 10, 100, 95, false, 0, 0},   // remainder 5 below the minimum
        {1, 1, 10, 100, 90, true, 90, 10},  // remainder exactly the minimum
        {1, 1, 10, 100, 9, false, 0, 0},    // below the minimum
        {1, 1, 1, 10, 11, false, 0, 0},     // more than available
        {1, 1, 1, 0, 0, false, 0, 0},
        {1, 1, 1, -5, 1, false, 0, 0},
        {0, 1, 1, 10, 5, false, 0, 0},
        {1, 0, 1, 10, 5, false, 0, 0},
        {1, 1, 0, 10, 5, false, 0, 0},
        {std::numeric_limits<int64_t>::max(), 1, 1, 10, 5, false, 0, 0}, // price overflows: no fill
    };
    for (const auto& c : cases) {
        const CovenantFill fill = PlanCovenantFill(Terms(c.num, c.den, c.min_lot), c.available, c.requested);
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den << " min " << c.min_lot << " " << c.requested << " of " << c.available);
        EXPECT_EQ(fill.ok, c.ok);
        // The zeros in the refused rows are only fillers; price and remainder are compared for
        // accepted fills alone.
        if (!c.ok) continue;
        EXPECT_EQ(fill.taken, c.requested);
        EXPECT_EQ(fill.price, c.price);
        EXPECT_EQ(fill.remainder, c.remainder);
        EXPECT_EQ(fill.remainder_needed, c.remainder > 0);
    }
}

TEST(CovenantOutputBuild, CommitsToTheLeafAndIsDeterministic)
{
    CovenantTerms terms = Terms(3, 2, 10);
    terms.merkle_path = {std::vector<unsigned char>(32, 0x01), std::vector<unsigned char>(32, 0x02)};
    const CovenantOutput out = BuildCovenantOutput(terms);
    ASSERT_TRUE(out.ok);
    // One byte for leaf version and parity, 32 for the internal key and 32 for each of the two
    // path nodes: 1 + 32 + 64 = 97.
    ASSERT_EQ(out.control_block.size(), 97u);
    // The leaf version is 0xc4, and the lowest bit holds the parity of the output key, which
    // depends on the hash; either value is therefore right.
    EXPECT_TRUE(out.control_block[0] == 0xc4 || out.control_block[0] == 0xc5);
    EXPECT_TRUE(std::equal(terms.internal_key.begin(), terms.internal_key.end(), out.control_block.begin() + 1));
    // OP_1, a push length of 0x20 and the 32-byte output key: 2 + 32 = 34.
    ASSERT_EQ(out.script_pubkey.size(), 34u);
    EXPECT_EQ(out.script_pubkey[0], OP_1);
    EXPECT_EQ(out.script_pubkey[1], 0x20);
    // The output key commits to the leaf through the control block (parity included).
    const uint256 leaf_hash = TapLeafHash(0xc4, std::span<const unsigned char>(out.leaf_script.data(), out.leaf_script.size()));
    // The + 2 skips OP_1 and the push length, leaving the bare output key.
    EXPECT_TRUE(CheckTapCommitment(out.control_block, std::span<const unsigned char>(out.script_pubkey.data() + 2, 32), leaf_hash));

    const CovenantOutput again = BuildCovenantOutput(terms);
    EXPECT_EQ(again.script_pubkey, out.script_pubkey);
    EXPECT_EQ(again.leaf_script, out.leaf_script);
    EXPECT_EQ(again.control_block, out.control_block);

    // Different terms give a different covenant.
    CovenantTerms other = terms;
    // The minimum lot appears only inside the leaf script, so a change from 10 to 11 has to travel
    // through the leaf hash to reach the output key.
    other.min_lot = 11;
    EXPECT_NE(BuildCovenantOutput(other).script_pubkey, out.script_pubkey);
}

TEST(CovenantOutputBuild, LeafScriptPushesEightByteNumbersAndTheTerms)
{
    const CovenantTerms terms = Terms(3, 2, 10);
    const CScript leaf = BuildCovenantScript(terms.offered_asset, terms.wanted_asset, 3, 2, 10, terms.maker_program);
    const std::vector<unsigned char> bytes(leaf.begin(), leaf.end());
    // Opens by checking the covenant input's value is explicit.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4),
              (std::vector<unsigned char>{OP_PUSHCURRENTINPUTINDEX, OP_INSPECTINPUTVALUE, OP_1, OP_EQUALVERIFY}));
    // Ends with the price comparison, which is the script's result.
    EXPECT_EQ(bytes.back(), OP_GREATERTHANOREQUAL64);
    // Finds the bytes anywhere in the script, without regard to position. The needles therefore
    // include a neighbouring opcode where they can, which ties a number to the operation that uses
    // it.
    auto contains = [&](const std::vector<unsigned char>& needle) {
        return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
    };
    // <0> is eight zero bytes, not an empty push; den - 1 and den as 8-byte numbers.
    EXPECT_TRUE(contains({0x08, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Adding den - 1 before the division rounds up. With a rate of 3/2 and 5 taken: 15 + 1 = 16,
    // and 16 / 2 = 8.
    EXPECT_TRUE(contains({0x08, 1, 0, 0, 0, 0, 0, 0, 0, OP_ADD64}));
    EXPECT_TRUE(contains({0x08, 2, 0, 0, 0, 0, 0, 0, 0, OP_DIV64}));
    EXPECT_TRUE(contains({0x08, 3, 0, 0, 0, 0, 0, 0, 0, OP_MUL64}));
    std::vector<unsigned char> offered{0x20};
    offered.insert(offered.end(), terms.offered_asset.begin(), terms.offered_asset.end());
    offered.push_back(OP_EQUAL);
    EXPECT_TRUE(contains(offered));
    // The maker's program must follow a check for version 1, so that the same 32 bytes under
    // another version would not match.
    std::vector<unsigned char> program{OP_1, OP_EQUALVERIFY, 0x20};
    program.insert(program.end(), terms.maker_program.begin(), terms.maker_program.end());
    EXPECT_TRUE(contains(program));
}

TEST(CovenantOutputBuild, MalformedTermsGiveAnInvalidResult)
{
    // Each case below starts again from valid terms and spoils a single field, so a refusal can
    // only come from that field.
    const auto check_invalid = [](CovenantTerms t) { EXPECT_FALSE(BuildCovenantOutput(t).ok); };
    CovenantTerms t = Terms(3, 2, 10);
    t.maker_program.assign(20, 0x11);
    check_invalid(t);
    t = Terms(0, 2, 10);
    check_invalid(t);
    t = Terms(3, 0, 10);
    check_invalid(t);
    t = Terms(3, 2, 0);
    check_invalid(t);
    t = Terms(3, 2, 10);
    t.internal_key.resize(31);
    check_invalid(t);
    t = Terms(3, 2, 10);
    t.merkle_path = {std::vector<unsigned char>(33, 0x01)};
    check_invalid(t);
    t = Terms(3, 2, 10);
    t.internal_key.assign(32, 0xff); // not an x coordinate on the curve
    check_invalid(t);
}

TEST(CovenantOutputBuild, LittleEndianEightBytes)
{
    // The lowest byte comes first, and a negative number is written in two's complement, which
    // makes -1 eight bytes of 0xff.
    EXPECT_EQ(LE64Bytes(0x0102030405060708), (std::array<unsigned char, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(LE64Bytes(-1), (std::array<unsigned char, 8>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
}

} // namespace
