// The sidechain opcodes run one at a time on a prepared stack: byte strings
// and shifts under every rule set, the deterministic random choice, signatures
// over stack data (BIP-340 and Wycheproof vectors), streaming SHA-256, 64-bit
// arithmetic and conversions, and the curve checks with their budget.
#include <crypto/sha256.h>
#include <key.h>
#include <pubkey.h>
#include <random.h>
#include <script/sidechain_opcodes.h>
#include <script/sighash.h>
#include <test/primitives/mode_guard.h>
#include <test/script/sidechain_test_util.h>
#include <univalue.h>

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using sidechain_test::RunOp;
using sidechain_test::StackHex;
using Item = std::vector<unsigned char>;

// The order matters: the tests for tapscript-only opcodes take a one-element span starting at
// &ALL_VERSIONS[2], so TAPSCRIPT has to stay at index 2.
constexpr SigVersion ALL_VERSIONS[] = {SigVersion::BASE, SigVersion::WITNESS_V0, SigVersion::TAPSCRIPT};
// The rule sets in which the opcodes from OP_SHA256INITIALIZE to OP_TWEAKVERIFY are refused, and
// in which OP_CHECKSIGFROMSTACK takes a DER signature over the SHA-256 of the message instead of a
// Schnorr signature.
constexpr SigVersion LEGACY_VERSIONS[] = {SigVersion::BASE, SigVersion::WITNESS_V0};

// Sets the weight together with its init flag, so the state counts as having a budget. A default
// ScriptExecutionState is used only where the opcode does not draw on it.
ScriptExecutionState Budget(int64_t weight)
{
    ScriptExecutionState e;
    e.m_validation_weight_left_init = true;
    e.m_validation_weight_left = weight;
    return e;
}

// Overload for tests that don't look at the budget: each call gets a new state of 1000, which is
// discarded on return. Tests that check the weight, or spend it over several calls, use the
// six-argument form from sidechain_test, which the last line here also resolves to.
ScriptError RunOp(ScriptOpcode op, ScriptStack& stack, uint32_t flags = 0, SigVersion sigversion = SigVersion::TAPSCRIPT)
{
    const BaseSignatureChecker checker;
    ScriptExecutionState execdata = Budget(1000);
    return RunOp(op, stack, flags, sigversion, checker, execdata);
}

// Script number encoding: little-endian with a sign bit in the top byte and no padding. Num(0) is
// the empty item, Num(258) is 02 01 and Num(-7) is the single byte 87.
Item Num(int64_t n) { return CScriptInteger::Encode(n); }

// Fixed eight-byte little-endian two's complement, the operand form of the 64-bit opcodes. The
// cast to uint64_t comes before the shift so that negative values yield their plain bit pattern:
// LE64(-1) is eight ff bytes, LE64(258) is 02 01 and six zero bytes.
Item LE64(int64_t v)
{
    Item out(8);
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(uint64_t(v) >> (8 * i));
    return out;
}

// The last item listed is the top of the stack. StackOf({}) is a stack without items, while an
// inner {} is one empty item; the tables use both and they lead to different errors.
ScriptStack StackOf(std::initializer_list<Item> items) { return ScriptStack(items); }

/** One opcode on one stack: the error, and on success the resulting stack
 *  (items in hex, bottom first, "<>" for the empty item). */
struct Row {
    const char* what;
    ScriptOpcode op;
    ScriptStack in;
    // When this is an error, out is not compared and stays "", so the table says nothing about
    // what a failed opcode leaves on the stack.
    ScriptError err;
    std::string out;
    // Kept last with a default, so that most rows can leave it out.
    uint32_t flags = 0;
};

// Runs each row under each of the given rule sets and expects the same result in all of them; a
// row whose outcome depends on the rule set needs a table of its own.
void RunTable(const std::vector<Row>& rows, std::span<const SigVersion> versions)
{
    for (const Row& row : rows) {
        for (SigVersion v : versions) {
            // The opcode changes the stack in place, so each rule set starts from a new copy of
            // the row's input.
            ScriptStack stack = row.in;
            const ScriptError err = RunOp(row.op, stack, row.flags, v);
            EXPECT_EQ(err, row.err) << row.what << " (sigversion " << int(v) << "): " << ScriptErrorString(err);
            // The stack is compared only if success was both expected and obtained. A wrong error
            // code has already been reported above, and a second failure about the stack would
            // only add noise.
            if (err == SCRIPT_ERR_NO_ERROR && row.err == SCRIPT_ERR_NO_ERROR) {
                EXPECT_EQ(StackHex(stack), row.out) << row.what;
            }
        }
    }
}

const Item ABC{0x61, 0x62, 0x63};

} // namespace

TEST(SidechainOpcodesTest, ByteStringsUnderEveryRuleSet)
{
    // 520 bytes is the largest item. 260 + 260 gives exactly 520 and is accepted, 260 + 261 gives
    // 521 and is refused, which pins the limit from both sides.
    const Item b260(260, 0xaa), b261(261, 0xbb);
    // OP_SUBSTR is strict: begin must lie inside the string, so 3,0 on three bytes fails.
    // OP_SUBSTR_LAZY clamps instead: -5,100 gives the whole string. OP_RIGHT drops the first n
    // bytes rather than keeping the last n. Shifts read the string as a little-endian number and
    // drop trailing zero bytes: ff 01 is 0x01ff, shifted left by 4 it is 0x1ff0, or f0 1f; 00 ff
    // 01 shifted right by 12 is 1f. The left shift checks its size before that trimming, so ten
    // zero bytes moved by 511 bytes count as 521 and fail.
    const std::vector<Row> rows = {
        {"cat", OP_CAT, StackOf({{0x01}, {0x02, 0x03}}), SCRIPT_ERR_NO_ERROR, "010203"},
        {"cat to 520", OP_CAT, StackOf({b260, b260}), SCRIPT_ERR_NO_ERROR, ToHexString(Item(520, 0xaa))},
        {"cat past 520", OP_CAT, StackOf({b260, b261}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"cat one item", OP_CAT, StackOf({{0x01}}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"substr 1,2", OP_SUBSTR, StackOf({ABC, Num(1), Num(2)}), SCRIPT_ERR_NO_ERROR, "6263"},
        {"substr 3,0", OP_SUBSTR, StackOf({ABC, Num(3), Num(0)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"substr negative begin", OP_SUBSTR, StackOf({ABC, Num(-1), Num(1)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"substr negative len", OP_SUBSTR, StackOf({ABC, Num(0), Num(-1)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"substr past end", OP_SUBSTR, StackOf({ABC, Num(2), Num(2)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"substr of empty", OP_SUBSTR, StackOf({{}, Num(0), Num(0)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"substr begin+len wraps 32 bits", OP_SUBSTR, StackOf({ABC, Num(2), Num(0x7fffffff)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"substr 5-byte number", OP_SUBSTR, StackOf({ABC, Num(0x100000000LL), Num(1)}), SCRIPT_ERR_UNKNOWN_ERROR, ""},
        {"substr two items", OP_SUBSTR, StackOf({ABC, Num(1)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"lazy 3,0", OP_SUBSTR_LAZY, StackOf({ABC, Num(3), Num(0)}), SCRIPT_ERR_NO_ERROR, "<>"},
        {"lazy -5,100", OP_SUBSTR_LAZY, StackOf({ABC, Num(-5), Num(100)}), SCRIPT_ERR_NO_ERROR, "616263"},
        {"lazy 1,-3", OP_SUBSTR_LAZY, StackOf({ABC, Num(1), Num(-3)}), SCRIPT_ERR_NO_ERROR, "<>"},
        {"lazy 1,max", OP_SUBSTR_LAZY, StackOf({ABC, Num(1), Num(0x7fffffff)}), SCRIPT_ERR_NO_ERROR, "6263"},
        {"lazy begin huge", OP_SUBSTR_LAZY, StackOf({ABC, Num(0x7fffffff), Num(0x7fffffff)}), SCRIPT_ERR_NO_ERROR, "<>"},
        {"left 2", OP_LEFT, StackOf({ABC, Num(2)}), SCRIPT_ERR_NO_ERROR, "6162"},
        {"left past size", OP_LEFT, StackOf({ABC, Num(7)}), SCRIPT_ERR_NO_ERROR, "616263"},
        {"left negative", OP_LEFT, StackOf({ABC, Num(-1)}), SCRIPT_ERR_UNKNOWN_ERROR, ""},
        {"right keeps from position n", OP_RIGHT, StackOf({ABC, Num(1)}), SCRIPT_ERR_NO_ERROR, "6263"},
        {"right past size", OP_RIGHT, StackOf({ABC, Num(3)}), SCRIPT_ERR_NO_ERROR, "<>"},
        {"right negative", OP_RIGHT, StackOf({ABC, Num(-1)}), SCRIPT_ERR_UNKNOWN_ERROR, ""},
        {"invert", OP_INVERT, StackOf({{0x00, 0xf0}}), SCRIPT_ERR_NO_ERROR, "ff0f"},
        {"invert empty stack", OP_INVERT, StackOf({}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"and", OP_AND, StackOf({{0x0f, 0xff}, {0xff, 0x01}}), SCRIPT_ERR_NO_ERROR, "0f01"},
        {"or", OP_OR, StackOf({{0x0f, 0x00}, {0xf0, 0x01}}), SCRIPT_ERR_NO_ERROR, "ff01"},
        {"xor", OP_XOR, StackOf({{0x0f, 0xff}, {0xff, 0xff}}), SCRIPT_ERR_NO_ERROR, "f000"},
        {"xor of different sizes", OP_XOR, StackOf({{0x0f}, {0xff, 0xff}}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"and of different sizes", OP_AND, StackOf({{}, {0x01}}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"lshift 01 by 8", OP_LSHIFT, StackOf({{0x01}, Num(8)}), SCRIPT_ERR_NO_ERROR, "0001"},
        {"lshift 80 by 1", OP_LSHIFT, StackOf({{0x80}, Num(1)}), SCRIPT_ERR_NO_ERROR, "0001"},
        {"lshift carries across bytes", OP_LSHIFT, StackOf({{0xff, 0x01}, Num(4)}), SCRIPT_ERR_NO_ERROR, "f01f"},
        {"lshift by 0 drops trailing zero", OP_LSHIFT, StackOf({{0x01, 0x00}, Num(0)}), SCRIPT_ERR_NO_ERROR, "01"},
        {"lshift negative", OP_LSHIFT, StackOf({{0x01}, Num(-1)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"lshift to 520", OP_LSHIFT, StackOf({{0x01}, Num(519 * 8)}), SCRIPT_ERR_NO_ERROR, ToHexString(Item(519, 0)) + "01"},
        {"lshift past 520 (zeros counted)", OP_LSHIFT, StackOf({Item(10, 0), Num(511 * 8)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"lshift partial byte counts", OP_LSHIFT, StackOf({{0x01}, Num(519 * 8 + 1)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"lshift by 2^31-1", OP_LSHIFT, StackOf({{0x01}, Num(0x7fffffff)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"rshift 0001 by 9", OP_RSHIFT, StackOf({{0x00, 0x01}, Num(9)}), SCRIPT_ERR_NO_ERROR, "<>"},
        {"rshift 01 by 0", OP_RSHIFT, StackOf({{0x01}, Num(0)}), SCRIPT_ERR_NO_ERROR, "01"},
        {"rshift 0100 by 0", OP_RSHIFT, StackOf({{0x01, 0x00}, Num(0)}), SCRIPT_ERR_NO_ERROR, "01"},
        {"rshift carries down", OP_RSHIFT, StackOf({{0x00, 0xff, 0x01}, Num(12)}), SCRIPT_ERR_NO_ERROR, "1f"},
        {"rshift by 2^31-1", OP_RSHIFT, StackOf({{0x01}, Num(0x7fffffff)}), SCRIPT_ERR_NO_ERROR, "<>"},
        {"rshift negative", OP_RSHIFT, StackOf({{0x01}, Num(-1)}), SCRIPT_ERR_UNKNOWN_ERROR, ""},
        {"non-minimal count under MINIMAL_PUSHES", OP_LEFT, StackOf({ABC, {0x01, 0x00}}), SCRIPT_ERR_UNKNOWN_ERROR, "",
         SCRIPT_VERIFY_MINIMAL_PUSHES},
        {"non-minimal count without the flag", OP_LEFT, StackOf({ABC, {0x01, 0x00}}), SCRIPT_ERR_NO_ERROR, "61"},
    };
    // None of these rows depends on the signature version, so a difference between rule sets in
    // any of them is a failure. The last two rows show that the encoding of a count depends on the
    // flag alone: 01 00 is read as 1 unless SCRIPT_VERIFY_MINIMAL_PUSHES is set.
    RunTable(rows, ALL_VERSIONS);
}

TEST(SidechainOpcodesTest, DeterministicRandom)
{
    // The maximum is exclusive: 0..1 can only give 0, which is the empty item. Equal bounds are
    // the exception and return that value, so -7..-7 gives 87. The first two rows pin exact
    // results for a fixed seed, so any change in how the choice is derived from the seed shows up
    // here.
    const std::vector<Row> rows = {
        {"empty seed 0..10", OP_DETERMINISTICRANDOM, StackOf({{}, Num(0), Num(10)}), SCRIPT_ERR_NO_ERROR, "05"},
        {"abc -5..5", OP_DETERMINISTICRANDOM, StackOf({ABC, Num(-5), Num(5)}), SCRIPT_ERR_NO_ERROR, "04"},
        {"min = max", OP_DETERMINISTICRANDOM, StackOf({ABC, Num(-7), Num(-7)}), SCRIPT_ERR_NO_ERROR, "87"},
        {"0..1 is 0", OP_DETERMINISTICRANDOM, StackOf({ABC, Num(0), Num(1)}), SCRIPT_ERR_NO_ERROR, "<>"},
        {"min > max", OP_DETERMINISTICRANDOM, StackOf({ABC, Num(2), Num(1)}), SCRIPT_ERR_UNKNOWN_ERROR, ""},
        {"two items", OP_DETERMINISTICRANDOM, StackOf({Num(0), Num(1)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
    };
    RunTable(rows, ALL_VERSIONS);

    // Over the widest range the choice stays inside it (range capped at 2^31-1).
    for (int seed = 0; seed < 50; ++seed) {
        // The stack holds seed, minimum and maximum, bottom first. Seed 0 is the empty item, so
        // that case is covered in the loop too.
        ScriptStack stack{Num(seed), Num(-0x7fffffff), Num(0x7fffffff)};
        ASSERT_EQ(RunOp(OP_DETERMINISTICRANDOM, stack), SCRIPT_ERR_NO_ERROR);
        // Has to stop the test on failure, because the next line reads stack[0].
        ASSERT_EQ(stack.size(), 1u);
        const int64_t v = CScriptInteger(stack[0], true).GetInt64();
        EXPECT_GE(v, -0x7fffffff);
        // The upper bound is 0 and not the requested maximum because of the cap: the offset is
        // below 2^31-1, so the largest possible value is -(2^31-1) + (2^31-2) = -1.
        EXPECT_LT(v, 0);
    }
}

TEST(SidechainOpcodesTest, TapscriptOnlyOpcodesUnderLegacyRuleSets)
{
    // Walks the opcode values as numbers, so it relies on this range being contiguous and holding
    // only opcodes limited to tapscript. OP_CHECKSIGFROMSTACK and its VERIFY form work under the
    // legacy rule sets and must stay outside it.
    for (unsigned op = OP_SHA256INITIALIZE; op <= OP_TWEAKVERIFY; ++op) {
        for (SigVersion v : LEGACY_VERSIONS) {
            ScriptStack stack{LE64(1), LE64(2), LE64(3)};
            EXPECT_EQ(RunOp(ScriptOpcode(op), stack, 0, v), SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD) << std::hex << op;
            // The refusal has to come before any operand is popped; all three items are still
            // there.
            EXPECT_EQ(stack.size(), 3u);
        }
    }
}

// Overflow and division by zero are not script errors here. On success the operands are replaced
// by the result and a flag 01; otherwise both operands stay and an empty item is pushed on top of
// them, so a script can branch on the flag. Only operands of the wrong size or a short stack fail
// the opcode.
TEST(SidechainOpcodesTest, Arithmetic64)
{
    const int64_t MIN = std::numeric_limits<int64_t>::min(), MAX = std::numeric_limits<int64_t>::max();
    // Expected stacks are put together from this in the form StackHex prints: items bottom first,
    // separated by a space, with the flag last.
    auto h = [](int64_t v) { return ToHexString(LE64(v)); };
    // Division leaves remainder, quotient and flag, bottom first, and the remainder is never
    // negative. C++ truncates toward zero, so the quotient has to be adjusted: -7/2 is -4
    // remainder 1, as 2·(-4) + 1 = -7; -7/-2 is 4 remainder 1, as -2·4 + 1 = -7. For MIN/3 the C++
    // remainder is -2, so the quotient goes down by one and the remainder becomes 1.
    const std::vector<Row> rows = {
        {"add", OP_ADD64, StackOf({LE64(5), LE64(-7)}), SCRIPT_ERR_NO_ERROR, h(-2) + " 01"},
        {"add overflow keeps operands", OP_ADD64, StackOf({LE64(MAX), LE64(1)}), SCRIPT_ERR_NO_ERROR, h(MAX) + " " + h(1) + " <>"},
        {"sub", OP_SUB64, StackOf({LE64(5), LE64(7)}), SCRIPT_ERR_NO_ERROR, h(-2) + " 01"},
        {"sub overflow", OP_SUB64, StackOf({LE64(MIN), LE64(1)}), SCRIPT_ERR_NO_ERROR, h(MIN) + " " + h(1) + " <>"},
        {"mul", OP_MUL64, StackOf({LE64(-3), LE64(7)}), SCRIPT_ERR_NO_ERROR, h(-21) + " 01"},
        {"mul overflow", OP_MUL64, StackOf({LE64(MIN), LE64(-1)}), SCRIPT_ERR_NO_ERROR, h(MIN) + " " + h(-1) + " <>"},
        {"div -7/2", OP_DIV64, StackOf({LE64(-7), LE64(2)}), SCRIPT_ERR_NO_ERROR, h(1) + " " + h(-4) + " 01"},
        {"div -7/-2", OP_DIV64, StackOf({LE64(-7), LE64(-2)}), SCRIPT_ERR_NO_ERROR, h(1) + " " + h(4) + " 01"},
        {"div 7/-2", OP_DIV64, StackOf({LE64(7), LE64(-2)}), SCRIPT_ERR_NO_ERROR, h(1) + " " + h(-3) + " 01"},
        {"div min/3", OP_DIV64, StackOf({LE64(MIN), LE64(3)}), SCRIPT_ERR_NO_ERROR, h(1) + " " + h(MIN / 3 - 1) + " 01"},
        {"div by zero", OP_DIV64, StackOf({LE64(7), LE64(0)}), SCRIPT_ERR_NO_ERROR, h(7) + " " + h(0) + " <>"},
        {"div min/-1", OP_DIV64, StackOf({LE64(MIN), LE64(-1)}), SCRIPT_ERR_NO_ERROR, h(MIN) + " " + h(-1) + " <>"},
        {"neg", OP_NEG64, StackOf({LE64(5)}), SCRIPT_ERR_NO_ERROR, h(-5) + " 01"},
        {"neg min", OP_NEG64, StackOf({LE64(MIN)}), SCRIPT_ERR_NO_ERROR, h(MIN) + " <>"},
        {"neg 7 bytes", OP_NEG64, StackOf({Item(7, 0)}), SCRIPT_ERR_EXPECTED_8_BYTE_OPERANDS, ""},
        {"neg empty stack", OP_NEG64, StackOf({}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"lt", OP_LESSTHAN64, StackOf({LE64(-1), LE64(0)}), SCRIPT_ERR_NO_ERROR, "01"},
        {"le equal", OP_LESSTHANOREQUAL64, StackOf({LE64(3), LE64(3)}), SCRIPT_ERR_NO_ERROR, "01"},
        {"gt false", OP_GREATERTHAN64, StackOf({LE64(3), LE64(3)}), SCRIPT_ERR_NO_ERROR, "<>"},
        {"ge signed", OP_GREATERTHANOREQUAL64, StackOf({LE64(-1), LE64(1)}), SCRIPT_ERR_NO_ERROR, "<>"},
        {"9-byte operand", OP_ADD64, StackOf({Item(9, 0), LE64(1)}), SCRIPT_ERR_EXPECTED_8_BYTE_OPERANDS, ""},
        {"one item", OP_ADD64, StackOf({LE64(1)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"num to le64 258", OP_SCRIPTNUMTOLE64, StackOf({Num(258)}), SCRIPT_ERR_NO_ERROR, "0201000000000000"},
        {"num to le64 sign-extends", OP_SCRIPTNUMTOLE64, StackOf({Num(-1)}), SCRIPT_ERR_NO_ERROR, "ffffffffffffffff"},
        {"num to le64 5 bytes", OP_SCRIPTNUMTOLE64, StackOf({Num(0x100000000LL)}), SCRIPT_ERR_UNKNOWN_ERROR, ""},
        {"le64 to num 258", OP_LE64TOSCRIPTNUM, StackOf({LE64(258)}), SCRIPT_ERR_NO_ERROR, "0201"},
        {"le64 to num 2^31-1", OP_LE64TOSCRIPTNUM, StackOf({LE64(0x7fffffff)}), SCRIPT_ERR_NO_ERROR, "ffffff7f"},
        {"le64 to num -(2^31-1)", OP_LE64TOSCRIPTNUM, StackOf({LE64(-0x7fffffff)}), SCRIPT_ERR_NO_ERROR, "ffffffff"},
        {"le64 to num 2^31", OP_LE64TOSCRIPTNUM, StackOf({LE64(0x80000000LL)}), SCRIPT_ERR_ARITHMETIC_OPCODE, ""},
        {"le64 to num -2^31", OP_LE64TOSCRIPTNUM, StackOf({LE64(-0x80000000LL)}), SCRIPT_ERR_ARITHMETIC_OPCODE, ""},
        {"le64 to num min", OP_LE64TOSCRIPTNUM, StackOf({LE64(MIN)}), SCRIPT_ERR_ARITHMETIC_OPCODE, ""},
        {"le64 to num 4 bytes", OP_LE64TOSCRIPTNUM, StackOf({Item(4, 0)}), SCRIPT_ERR_EXPECTED_8_BYTE_OPERANDS, ""},
        {"le32 to le64 unsigned", OP_LE32TOLE64, StackOf({{0xff, 0xff, 0xff, 0xff}}), SCRIPT_ERR_NO_ERROR, "ffffffff00000000"},
        {"le32 to le64 3 bytes", OP_LE32TOLE64, StackOf({Item(3, 0)}), SCRIPT_ERR_ARITHMETIC_OPCODE, ""},
        {"conversion empty stack", OP_LE32TOLE64, StackOf({}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
    };
    // Tapscript alone, since the other rule sets refuse these opcodes. In the conversion rows, a
    // script number is sign-extended to eight bytes while a 32-bit value is zero-extended. The way
    // back accepts only -(2^31-1) to 2^31-1, the range of a four-byte script number: its top bit
    // is the sign, so -2^31 does not fit either.
    RunTable(rows, std::span<const SigVersion>(&ALL_VERSIONS[2], 1));

    // 258 units round-trip through both conversions.
    ScriptStack stack{Num(258)};
    ASSERT_EQ(RunOp(OP_SCRIPTNUMTOLE64, stack), SCRIPT_ERR_NO_ERROR);
    ASSERT_EQ(RunOp(OP_LE64TOSCRIPTNUM, stack), SCRIPT_ERR_NO_ERROR);
    // The eight-byte form 02 01 00 00 00 00 00 00 must come back as the minimal 02 01, without its
    // padding.
    EXPECT_EQ(stack, ScriptStack{Num(258)});
}

TEST(SidechainOpcodesTest, StreamingSha256)
{
    // x || y || z, with parts that cross the 64-byte block boundary.
    const Item x(70, 0x11), y(1, 0x22), z(130, 0x33);
    // The reference hash is computed in one go over all 201 bytes; the streamed parts must arrive
    // at the same digest.
    Item all = x;
    all.insert(all.end(), y.begin(), y.end());
    all.insert(all.end(), z.begin(), z.end());
    Item expected(32);
    CSHA256().Write(all.data(), all.size()).Finalize(expected.data());

    ScriptStack stack{x};
    ASSERT_EQ(RunOp(OP_SHA256INITIALIZE, stack), SCRIPT_ERR_NO_ERROR);
    // A context is 32 bytes of state, 8 bytes of bit count and the bytes not yet hashed. Of the 70
    // bytes one block of 64 has been processed and 6 are pending, which makes 46.
    ASSERT_EQ(stack.back().size(), 40u + 70 % 64);
    // The new data goes on top of the context; UPDATE replaces both with the next context. 71
    // bytes have now been taken in, so 7 are pending.
    stack.push_back(y);
    ASSERT_EQ(RunOp(OP_SHA256UPDATE, stack), SCRIPT_ERR_NO_ERROR);
    stack.push_back(z);
    // Takes in the last part itself before closing the hash, so no separate UPDATE is needed for
    // z.
    ASSERT_EQ(RunOp(OP_SHA256FINALIZE, stack), SCRIPT_ERR_NO_ERROR);
    EXPECT_EQ(stack, ScriptStack{expected});

    // The context form: eight big-endian words, the bit count little-endian, the pending bytes.
    ScriptStack ctx{ABC};
    ASSERT_EQ(RunOp(OP_SHA256INITIALIZE, ctx), SCRIPT_ERR_NO_ERROR);
    // Three bytes fill no block, so the eight words are still the SHA-256 initial values. The
    // count is 24 bits, 0x18 in the lowest byte, and abc follows unhashed.
    EXPECT_EQ(ToHexString(ctx[0]), "6a09e667bb67ae853c6ef372a54ff53a510e527f9b05688c1f83d9ab5be0cd19" "1800000000000000" "616263");

    // A count of 0 bits calls for no pending bytes, yet one follows the 40 fixed ones. The length
    // of a context must agree with its own count.
    Item zero_bits(41, 0);
    // The malformed contexts are 39 bytes, one short of the fixed part; 41 bytes that contradict
    // their count; and a count of 1 bit, set through c[32], the lowest byte of the count. All
    // three are refused on reading, by UPDATE and FINALIZE alike. The last two rows fail for lack
    // of stack items instead.
    const std::vector<Row> rows = {
        {"39-byte context", OP_SHA256UPDATE, StackOf({Item(39, 0), {}}), SCRIPT_ERR_SHA256_CONTEXT_READ, ""},
        {"41 bytes with bit count 0", OP_SHA256UPDATE, StackOf({zero_bits, {}}), SCRIPT_ERR_SHA256_CONTEXT_READ, ""},
        {"bit count not whole bytes", OP_SHA256FINALIZE, StackOf({[] { Item c(40, 0); c[32] = 1; return c; }(), {}}),
         SCRIPT_ERR_SHA256_CONTEXT_READ, ""},
        {"update one item", OP_SHA256UPDATE, StackOf({Item(40, 0)}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"initialize empty stack", OP_SHA256INITIALIZE, StackOf({}), SCRIPT_ERR_STACK_SIZE_INVALID, ""},
    };
    RunTable(rows, std::span<const SigVersion>(&ALL_VERSIONS[2], 1));

    // A context at the byte limit refuses any further byte.
    Item full(40, 0);
    const uint64_t bits = CSHA256::MAX_BYTES * 8;
    // Written little-endian after the 32 state bytes, the same layout the opcode itself produces.
    for (int i = 0; i < 8; ++i) full[32 + i] = uint8_t(bits >> (8 * i));
    // The pending part must have the length the count implies. Otherwise the context would be
    // refused on reading and the write limit below would not be reached.
    full.resize(40 + CSHA256::MAX_BYTES % 64, 0);
    ScriptStack at_limit{full, {0x01}};
    EXPECT_EQ(RunOp(OP_SHA256UPDATE, at_limit), SCRIPT_ERR_SHA256_CONTEXT_WRITE);
    // Exactly the limit is still allowed: adding no data and finalizing succeeds, so only a byte
    // beyond it is an error.
    ScriptStack at_limit_empty{full, {}};
    EXPECT_EQ(RunOp(OP_SHA256FINALIZE, at_limit_empty), SCRIPT_ERR_NO_ERROR);
}

namespace {

// The last argument asks for a compressed public key, so GetPubKey gives the 33-byte form that the
// curve opcodes are fed below.
CKey KeyFromHex(const std::string& hex)
{
    const Item b = H(hex);
    CKey key;
    key.Set(b.begin(), b.end(), true);
    return key;
}

// Drops the prefix byte, and with it the parity of Y, keeping the 32-byte X coordinate that
// tapscript uses as a key.
Item XOnly(const CPubKey& pub) { return Item(pub.begin() + 1, pub.begin() + 33); }

// A file that cannot be opened gives an empty string, not an error. Callers have to notice that
// themselves: by a minimum row count for the CSV and by the failed parse for the JSON.
std::string ReadData(const std::string& name)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/script/" + name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace

TEST(SidechainOpcodesTest, CheckSigFromStackTapscript)
{
    const CKey key = KeyFromHex("0b432b2677937381aef05bb02a66ecd012773062cf3fa2549e44f58ed2401710");
    const Item xonly = XOnly(key.GetPubKey());
    uint256 msg;
    msg.data()[0] = 0x42;
    // Sized in advance because SignSchnorr writes into the buffer it is given.
    Item sig(64);
    // Without a merkle root the key signs untweaked, so the signature matches xonly as it stands.
    // The fixed zero auxiliary value keeps it the same in each run.
    ASSERT_TRUE(key.SignSchnorr(msg, sig, nullptr, uint256()));
    const Item msg_item(msg.begin(), msg.end());
    Item bad_sig = sig;
    // One flipped bit leaves the length at 64, so the row fails in verification and not in the
    // size check.
    bad_sig[10] ^= 1;

    struct TapRow {
        const char* what;
        ScriptOpcode op;
        Item sig, key;
        int64_t budget;
        uint32_t flags;
        ScriptError err;
        std::string out;
        // Compared after failures as well, which shows whether a row was refused before or after
        // its cost was taken. It can go negative: 49 - 50 = -1.
        int64_t budget_after;
    };
    // Neither empty nor 32 bytes, so tapscript treats it as an unknown key type, even though it
    // has the form of a compressed key.
    const Item key33(33, 0x02);
    // A check costs 50 as soon as the signature is not empty, before key and signature are
    // examined: an empty key with a signature leaves 50 of 100, an empty key without one leaves
    // all 100. An empty signature is the free way to get false, while a non-empty one that does
    // not verify fails the script. With an unknown key type nothing is verified, so the one-byte
    // signature 01 passes unless the discouraging flag is set.
    const std::vector<TapRow> rows = {
        {"valid", OP_CHECKSIGFROMSTACK, sig, xonly, 100, 0, SCRIPT_ERR_NO_ERROR, "01", 50},
        {"valid verify", OP_CHECKSIGFROMSTACKVERIFY, sig, xonly, 100, 0, SCRIPT_ERR_NO_ERROR, "", 50},
        {"empty signature pushes false", OP_CHECKSIGFROMSTACK, {}, xonly, 0, 0, SCRIPT_ERR_NO_ERROR, "<>", 0},
        {"empty signature verify", OP_CHECKSIGFROMSTACKVERIFY, {}, xonly, 0, 0, SCRIPT_ERR_FAILED_CHECKSIGVERIFY, "", 0},
        {"wrong signature", OP_CHECKSIGFROMSTACK, bad_sig, xonly, 100, 0, SCRIPT_ERR_SCHNORR_SIG_INVALID, "", 50},
        {"65-byte signature", OP_CHECKSIGFROMSTACK, [&] { Item s = sig; s.push_back(1); return s; }(), xonly, 100, 0,
         SCRIPT_ERR_SCHNORR_SIG_SIZE, "", 50},
        {"budget exhausted", OP_CHECKSIGFROMSTACK, sig, xonly, 49, 0, SCRIPT_ERR_SIG_VALIDATION_WEIGHT, "", -1},
        {"budget exactly enough", OP_CHECKSIGFROMSTACK, sig, xonly, 50, 0, SCRIPT_ERR_NO_ERROR, "01", 0},
        {"empty key", OP_CHECKSIGFROMSTACK, sig, {}, 100, 0, SCRIPT_ERR_PUBKEY_FORM, "", 50},
        {"empty key and signature", OP_CHECKSIGFROMSTACK, {}, {}, 100, 0, SCRIPT_ERR_PUBKEY_FORM, "", 100},
        {"unknown key type accepted", OP_CHECKSIGFROMSTACK, {0x01}, key33, 100, 0, SCRIPT_ERR_NO_ERROR, "01", 50},
        {"unknown key type discouraged", OP_CHECKSIGFROMSTACK, {0x01}, key33, 100, SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_KEY_TYPE,
         SCRIPT_ERR_RESERVED_PUBKEY_VERSION, "", 50},
        {"unknown key type, empty signature", OP_CHECKSIGFROMSTACK, {}, key33, 100, 0, SCRIPT_ERR_NO_ERROR, "<>", 100},
    };
    const BaseSignatureChecker checker;
    for (const TapRow& row : rows) {
        // Signature, message, key, with the key on top.
        ScriptStack stack{row.sig, msg_item, row.key};
        ScriptExecutionState execdata = Budget(row.budget);
        const ScriptError err = RunOp(row.op, stack, row.flags, SigVersion::TAPSCRIPT, checker, execdata);
        EXPECT_EQ(err, row.err) << row.what << ": " << ScriptErrorString(err);
        if (err == SCRIPT_ERR_NO_ERROR) {
            EXPECT_EQ(StackHex(stack), row.out) << row.what;
        }
        EXPECT_EQ(execdata.m_validation_weight_left, row.budget_after) << row.what;
    }
    ScriptStack two{sig, xonly};
    EXPECT_EQ(RunOp(OP_CHECKSIGFROMSTACK, two), SCRIPT_ERR_STACK_SIZE_INVALID);

    // A budget of 650 pays for thirteen checks; the fourteenth fails.
    ScriptExecutionState execdata = Budget(650);
    // All rounds draw on the same state while each gets a new stack. 650 / 50 = 13, so check 13
    // brings the weight to exactly 0, which is still enough, and check 14 takes it to -50.
    for (int i = 1; i <= 14; ++i) {
        ScriptStack stack{sig, msg_item, xonly};
        const ScriptError err = RunOp(OP_CHECKSIGFROMSTACKVERIFY, stack, 0, SigVersion::TAPSCRIPT, checker, execdata);
        EXPECT_EQ(err, i <= 13 ? SCRIPT_ERR_NO_ERROR : SCRIPT_ERR_SIG_VALIDATION_WEIGHT) << "check " << i;
    }
}

TEST(SidechainOpcodesTest, CheckSigFromStackBip340Vectors)
{
    std::istringstream csv(ReadData("bip340.csv"));
    std::string line;
    std::getline(csv, line); // header
    int rows = 0;
    while (std::getline(csv, line)) {
        std::vector<std::string> f;
        std::stringstream ls(line);
        std::string cell;
        while (std::getline(ls, cell, ',')) f.push_back(cell);
        // Only the first seven columns are used. The split knows no quoting, so a comma in a later
        // column merely adds cells, which is why this is a lower bound.
        ASSERT_GE(f.size(), 7u) << line;
        const bool valid = f[6] == "TRUE";
        // Column 5 is the signature, 4 the message and 2 the x-only key; column 6 holds the
        // expected verdict.
        ScriptStack stack{H(f[5]), H(f[4]), H(f[2])};
        // Exactly the price of one check, so a row that cost more would fail with the weight
        // error.
        ScriptExecutionState execdata = Budget(50);
        const BaseSignatureChecker checker;
        const ScriptError err = RunOp(OP_CHECKSIGFROMSTACK, stack, 0, SigVersion::TAPSCRIPT, checker, execdata);
        if (valid) {
            EXPECT_EQ(err, SCRIPT_ERR_NO_ERROR) << "row " << f[0];
            EXPECT_EQ(stack, ScriptStack{{0x01}}) << "row " << f[0];
        } else {
            // Invalid vectors, including those with a bad key, must give this one error and not
            // push false, as their signatures are not empty.
            EXPECT_EQ(err, SCRIPT_ERR_SCHNORR_SIG_INVALID) << "row " << f[0] << ": " << ScriptErrorString(err);
        }
        ++rows;
    }
    // Without this a missing or cut-off file would pass, since the loop would simply not run.
    EXPECT_GE(rows, 15);
}

TEST(SidechainOpcodesTest, CheckSigFromStackLegacy)
{
    const CKey key = KeyFromHex("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");
    const CPubKey pub = key.GetPubKey();
    const Item msg = ABC;
    uint256 hash;
    // The opcode gets the message itself and hashes it once with SHA-256, so the key has to sign
    // that same hash.
    CSHA256().Write(msg.data(), msg.size()).Finalize(hash.begin());
    Item sig;
    // Plain DER without the trailing hash-type byte that transaction signatures carry; the row
    // that appends one expects it to be refused.
    ASSERT_TRUE(key.Sign(hash, sig));
    const Item pub_item(pub.begin(), pub.end());
    // A 65-byte key starting with 06. Its form alone gets it refused under STRICT_ENCODING, so the
    // remaining bytes need not be a point.
    Item hybrid(65, 0);
    hybrid[0] = 0x06;

    struct LegacyRow {
        const char* what;
        ScriptOpcode op;
        Item sig, key;
        uint32_t flags;
        ScriptError err;
        std::string out;
    };
    // Unlike in tapscript, a failed check is an error even for the form without VERIFY, and an
    // empty signature counts as failed instead of pushing false. Bad encodings get their specific
    // error only when the matching flag is set; the shortened key, run with no flags, ends in the
    // general failure.
    const std::vector<LegacyRow> rows = {
        {"valid", OP_CHECKSIGFROMSTACK, sig, pub_item, SCRIPT_VERIFY_DER_SIGNATURES | SCRIPT_VERIFY_LOW_S_SIGNATURES, SCRIPT_ERR_NO_ERROR, "01"},
        {"valid verify", OP_CHECKSIGFROMSTACKVERIFY, sig, pub_item, SCRIPT_VERIFY_STRICT_ENCODING, SCRIPT_ERR_NO_ERROR, ""},
        {"empty signature", OP_CHECKSIGFROMSTACK, {}, pub_item, 0, SCRIPT_ERR_FAILED_CHECKSIGVERIFY, ""},
        {"empty signature verify", OP_CHECKSIGFROMSTACKVERIFY, {}, pub_item, 0, SCRIPT_ERR_FAILED_CHECKSIGVERIFY, ""},
        {"signature with a hash-type byte", OP_CHECKSIGFROMSTACK, [&] { Item s = sig; s.push_back(1); return s; }(), pub_item,
         SCRIPT_VERIFY_DER_SIGNATURES, SCRIPT_ERR_NONCANONICAL_DER, ""},
        {"key of the wrong length", OP_CHECKSIGFROMSTACK, sig, Item(pub_item.begin(), pub_item.end() - 1), 0,
         SCRIPT_ERR_FAILED_CHECKSIGVERIFY, ""},
        {"key form under STRICT_ENCODING", OP_CHECKSIGFROMSTACK, sig, hybrid, SCRIPT_VERIFY_STRICT_ENCODING, SCRIPT_ERR_PUBKEY_FORM, ""},
        {"uncompressed witness key", OP_CHECKSIGFROMSTACK, sig, Item(65, 0x04), SCRIPT_VERIFY_COMPRESSED_WITNESS_KEYS,
         SCRIPT_ERR_WITNESS_UNCOMPRESSED_KEY, ""},
    };
    const BaseSignatureChecker checker;
    for (const LegacyRow& row : rows) {
        for (SigVersion v : LEGACY_VERSIONS) {
            ScriptStack stack{row.sig, msg, row.key};
            ScriptExecutionState execdata; // the legacy form never touches the budget
            ScriptError err = RunOp(row.op, stack, row.flags, v, checker, execdata);
            ScriptError want = row.err;
            // The compressed-key rule applies to witness scripts only. Under BASE the same key
            // goes on to verification and fails there.
            if (want == SCRIPT_ERR_WITNESS_UNCOMPRESSED_KEY && v == SigVersion::BASE) want = SCRIPT_ERR_FAILED_CHECKSIGVERIFY;
            EXPECT_EQ(err, want) << row.what << " (sigversion " << int(v) << "): " << ScriptErrorString(err);
            if (err == SCRIPT_ERR_NO_ERROR) {
            EXPECT_EQ(StackHex(stack), row.out) << row.what;
        }
        }
    }
}

TEST(SidechainOpcodesTest, CheckSigFromStackWycheproof)
{
    UniValue root;
    ASSERT_TRUE(root.read(ReadData("ecdsa_secp256k1_sha256_test.json")));
    const UniValue& groups = root["testGroups"].get_array();
    int valid_rows = 0, high_s_rows = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        // Uncompressed keys are accepted under WITNESS_V0 here because
        // SCRIPT_VERIFY_COMPRESSED_WITNESS_KEYS is not among the flags.
        const Item key = H(groups[g]["publicKey"]["uncompressed"].get_str());
        const UniValue& tests = groups[g]["tests"].get_array();
        for (size_t t = 0; t < tests.size(); ++t) {
            const UniValue& test = tests[t];
            const std::string id = std::to_string(int(test["tcId"].get_real()));
            const Item msg = H(test["msg"].get_str());
            const Item sig = H(test["sig"].get_str());
            // Any verdict other than "valid" is expected to be refused.
            const bool valid = test["result"].get_str() == "valid";
            const BaseSignatureChecker checker;
            ScriptExecutionState execdata;

            ScriptStack stack{sig, msg, key};
            const ScriptError err = RunOp(OP_CHECKSIGFROMSTACK, stack, SCRIPT_VERIFY_DER_SIGNATURES, SigVersion::WITNESS_V0, checker, execdata);
            if (valid) {
                ++valid_rows;
                EXPECT_EQ(err, SCRIPT_ERR_NO_ERROR) << "tcId " << id << ": " << ScriptErrorString(err);
            } else {
                // The vectors don't say whether the encoding or the mathematics is at fault, so
                // either error will do.
                EXPECT_TRUE(err == SCRIPT_ERR_NONCANONICAL_DER || err == SCRIPT_ERR_FAILED_CHECKSIGVERIFY)
                    << "tcId " << id << ": " << ScriptErrorString(err);
            }

            // Requiring low S refuses the valid signatures whose S is in the upper half.
            ScriptStack low_s{sig, msg, key};
            // Runs under BASE where the first check ran under WITNESS_V0, so the vectors pass
            // through both legacy rule sets. It needs its own stack because the first run has used
            // up the other one.
            const ScriptError low_err = RunOp(OP_CHECKSIGFROMSTACK, low_s, SCRIPT_VERIFY_DER_SIGNATURES | SCRIPT_VERIFY_LOW_S_SIGNATURES,
                                            SigVersion::BASE, checker, execdata);
            // The order of the condition matters: CheckLowS is asked only about signatures known
            // to be valid, not about malformed encodings.
            if (valid && !CPubKey::CheckLowS(sig)) {
                ++high_s_rows;
                EXPECT_EQ(low_err, SCRIPT_ERR_SIG_HIGH_S_VALUE) << "tcId " << id;
            } else if (valid) {
                EXPECT_EQ(low_err, SCRIPT_ERR_NO_ERROR) << "tcId " << id;
            } else {
                // The exact error is left open, as an invalid signature may be stopped by its
                // encoding, by its high S or by the verification.
                EXPECT_NE(low_err, SCRIPT_ERR_NO_ERROR) << "tcId " << id;
            }
        }
    }
    // Both counts guard against an empty run: the first against vectors that were not found, the
    // second against a set in which the low-S branch never came up.
    EXPECT_GT(valid_rows, 100);
    EXPECT_GT(high_s_rows, 0);
}

TEST(SidechainOpcodesTest, CurveChecks)
{
    const CKey k = KeyFromHex("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b14e5c9");
    const CPubKey kg = k.GetPubKey();
    // The generator in compressed form, so that Q = k·G is simply the public key of k.
    const Item g = H("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    const Item q(kg.begin(), kg.end());
    const Item scalar(k.begin(), k.end());

    // TWEAKVERIFY: P = X + t·G with the tap tweak of X as t.
    const CKey internal_key = KeyFromHex("0b432b2677937381aef05bb02a66ecd012773062cf3fa2549e44f58ed2401710");
    const Item x = XOnly(internal_key.GetPubKey());
    const CSchnorrPubKey internal(x);
    const uint256 tweak = internal.ComputeTapTweakHash(nullptr);
    const auto tweaked = internal.CreateTapTweak(nullptr);
    ASSERT_TRUE(tweaked);
    // CreateTapTweak returns the X coordinate and the parity of Y. The opcode wants a compressed
    // point, so parity true becomes the prefix 03 and false becomes 02.
    Item p{uint8_t(tweaked->second ? 0x03 : 0x02)};
    p.insert(p.end(), tweaked->first.begin(), tweaked->first.end());
    const Item t(tweak.begin(), tweak.end());
    Item p_wrong_parity = p;
    // Swaps 02 and 03: the same X with the opposite Y. The row using it shows that parity is part
    // of the check.
    p_wrong_parity[0] ^= 1;
    Item q_uncompressed(65, 0x04);

    struct CurveRow {
        const char* what;
        ScriptOpcode op;
        ScriptStack in;
        int64_t budget;
        ScriptError err;
        int64_t budget_after;
    };
    // Operands are Q, P, k for Q = k·P, and P, t, X for the tweak, top item last. Key forms are
    // checked first and cost nothing, then 50 is taken, then the curve work is done. So an empty P
    // with budget 0 gives PUBKEY_FORM and leaves the budget at 0, while a wrong product is paid
    // for. A 31-byte scalar counts as a failed multiplication and is charged, but a 31-byte t is a
    // form error and is not. Too few items give UNKNOWN_ERROR here, not STACK_SIZE_INVALID.
    const std::vector<CurveRow> rows = {
        {"k·G", OP_ECMULSCALARVERIFY, {q, g, scalar}, 50, SCRIPT_ERR_NO_ERROR, 0},
        {"wrong product", OP_ECMULSCALARVERIFY, {g, q, scalar}, 50, SCRIPT_ERR_EC_SCALAR_MULT_VERIFY, 0},
        {"31-byte scalar", OP_ECMULSCALARVERIFY, {q, g, Item(scalar.begin(), scalar.end() - 1)}, 50, SCRIPT_ERR_EC_SCALAR_MULT_VERIFY, 0},
        {"zero scalar", OP_ECMULSCALARVERIFY, {q, g, Item(32, 0)}, 50, SCRIPT_ERR_EC_SCALAR_MULT_VERIFY, 0},
        {"P off the curve", OP_ECMULSCALARVERIFY, {q, Item(33, 0x02), scalar}, 50, SCRIPT_ERR_EC_SCALAR_MULT_VERIFY, 0},
        {"uncompressed Q", OP_ECMULSCALARVERIFY, {q_uncompressed, g, scalar}, 50, SCRIPT_ERR_PUBKEY_FORM, 50},
        {"empty P", OP_ECMULSCALARVERIFY, {q, {}, scalar}, 50, SCRIPT_ERR_PUBKEY_FORM, 50},
        {"form before budget", OP_ECMULSCALARVERIFY, {q, {}, scalar}, 0, SCRIPT_ERR_PUBKEY_FORM, 0},
        {"budget", OP_ECMULSCALARVERIFY, {q, g, scalar}, 49, SCRIPT_ERR_SIG_VALIDATION_WEIGHT, -1},
        {"two items", OP_ECMULSCALARVERIFY, {g, scalar}, 50, SCRIPT_ERR_UNKNOWN_ERROR, 50},
        {"tweak", OP_TWEAKVERIFY, {p, t, x}, 60, SCRIPT_ERR_NO_ERROR, 10},
        {"tweak wrong parity", OP_TWEAKVERIFY, {p_wrong_parity, t, x}, 60, SCRIPT_ERR_EC_SCALAR_MULT_VERIFY, 10},
        {"tweak wrong key", OP_TWEAKVERIFY, {p, t, Item(p.begin() + 1, p.end())}, 60, SCRIPT_ERR_EC_SCALAR_MULT_VERIFY, 10},
        {"tweak 31-byte t", OP_TWEAKVERIFY, {p, Item(31, 1), x}, 60, SCRIPT_ERR_PUBKEY_FORM, 60},
        {"tweak 33-byte X", OP_TWEAKVERIFY, {p, t, p}, 60, SCRIPT_ERR_PUBKEY_FORM, 60},
        {"tweak P first byte 04", OP_TWEAKVERIFY, {[&] { Item b = p; b[0] = 0x04; return b; }(), t, x}, 60, SCRIPT_ERR_PUBKEY_FORM, 60},
        {"tweak form before budget", OP_TWEAKVERIFY, {p, Item(31, 1), x}, 0, SCRIPT_ERR_PUBKEY_FORM, 0},
        {"tweak budget", OP_TWEAKVERIFY, {p, t, x}, 0, SCRIPT_ERR_SIG_VALIDATION_WEIGHT, -50},
        {"tweak empty stack", OP_TWEAKVERIFY, {}, 60, SCRIPT_ERR_UNKNOWN_ERROR, 60},
    };
    const BaseSignatureChecker checker;
    for (const CurveRow& row : rows) {
        ScriptStack stack = row.in;
        ScriptExecutionState execdata = Budget(row.budget);
        const ScriptError err = RunOp(row.op, stack, 0, SigVersion::TAPSCRIPT, checker, execdata);
        EXPECT_EQ(err, row.err) << row.what << ": " << ScriptErrorString(err);
        if (err == SCRIPT_ERR_NO_ERROR) {
            // Both opcodes only verify: on success they consume their three operands and push
            // nothing.
            EXPECT_TRUE(stack.empty()) << row.what;
        }
        // Checked for failed rows too, since the remaining weight is what tells an early refusal
        // from one that came after the charge.
        EXPECT_EQ(execdata.m_validation_weight_left, row.budget_after) << row.what;
    }
}
