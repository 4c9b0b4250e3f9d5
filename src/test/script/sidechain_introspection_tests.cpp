// Introspection of a real transaction through the checker and its
// precomputed data: every field's encoding, missing context, index range and
// a null asset; then random stacks through every sidechain opcode, which must
// never crash, hang or overflow.
#include <crypto/sha256.h>
#include <random.h>
#include <script/sidechain_opcodes.h>
#include <script/sighash.h>
#include <test/primitives/mode_guard.h>
#include <test/script/sidechain_test_util.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using sidechain_test::RunOp;
using sidechain_test::StackHex;
using Item = std::vector<unsigned char>;

// Sets the first stored byte and leaves the rest zero, so each hash in the fixture can be told
// apart by one byte.
uint256 U(uint8_t b)
{
    uint256 u;
    u.data()[0] = b;
    return u;
}

std::string UHex(uint8_t b) { return ToHexString(U(b)); }

// The first byte plays the role of a commitment prefix and the rest is filler. It is written
// unconditionally, so n must be at least 1.
Item Bytes(size_t n, uint8_t first, uint8_t fill)
{
    Item v(n, fill);
    v[0] = first;
    return v;
}

// Puts the bytes straight into the field, which allows commitments with made-up contents, since
// these tests compare encodings and do no curve arithmetic on them.
template <typename C> C Slot(const Item& bytes)
{
    C c;
    c.vchCommitment = bytes;
    return c;
}

/** Fills the record from the transaction and the outputs it spends (none:
 *  the record knows no spent outputs). */
void FillRecord(PrecomputedSighashData& data, const CMutableTransaction& tx, std::vector<CTxOut> spent)
{
    data.Init(tx, std::move(spent), uint256());
}

// A single SHA256 over the raw script bytes, the form in which the opcodes report scripts that are
// not witness programs.
std::string Sha256Hex(const CScript& script)
{
    unsigned char h[32];
    CSHA256().Write(script.data(), script.size()).Finalize(h);
    return ToHexString(std::span<const unsigned char>(h, 32));
}

/** A transaction of three inputs (plain, peg-in with issuance, peg-in) and
 *  four outputs (P2WPKH explicit, taproot confidential, P2SH with a null
 *  value, one with a null asset), spending three known outputs. */
class IntrospectionTest : public ::testing::Test
{
protected:
    // Declared first, so it is constructed before the transaction members and destroyed after
    // them.
    ModeGuard mode{true};
    CMutableTransaction tx;
    std::vector<CTxOut> spent;
    PrecomputedSighashData data;
    CScript p2wpkh, taproot, p2sh, bare;

    void SetUp() override
    {
        tx.nVersion = 2;
        // Four different bytes make the byte order visible: the opcode must give 04030201.
        tx.nLockTime = 0x01020304;
        CTxIn plain(U(0x11), 5, CScript(), 0xfffffffe);
        CTxIn pegin_issuance(U(0x22), 1, CScript(), 7);
        pegin_issuance.m_is_pegin = true;
        pegin_issuance.assetIssuance.nAmount = CBlindableValue(1000);
        pegin_issuance.assetIssuance.assetEntropy = U(0x33);
        pegin_issuance.assetIssuance.assetBlindingNonce = U(0x44);
        // The output index has a high bit pattern of its own, 0x01000000, to show that the index
        // is reported whole (00000001) and that the peg-in mark appears only in the separate flag
        // byte.
        CTxIn pegin(U(0x55), 0x01000000, CScript(), 0);
        pegin.m_is_pegin = true;
        tx.vin = {plain, pegin_issuance, pegin};

        p2wpkh = CScript() << OP_0 << Item(20, 0xab);
        taproot = CScript() << OP_1 << Item(32, 0xcd);
        p2sh = CScript() << OP_HASH160 << Item(20, 0xef) << OP_EQUAL;
        bare = CScript() << OP_TRUE;
        const CBlindableAsset explicit_asset(CAsset(U(0x66)));
        CTxOut out0(explicit_asset, CBlindableValue(258), p2wpkh);
        // Every confidential field gets its own prefix and filler, so an opcode that read the
        // wrong field or the wrong output would show up in the expected hex.
        CTxOut out1(Slot<CBlindableAsset>(Bytes(33, 0x0a, 0x77)), Slot<CBlindableValue>(Bytes(33, 0x09, 0x88)), taproot);
        out1.nNonce = Slot<CConfidentialNonce>(Bytes(33, 0x02, 0x99));
        CTxOut out2(explicit_asset, CBlindableValue(), p2sh);
        CTxOut out3(CBlindableAsset(), CBlindableValue(1), bare);
        tx.vout = {out0, out1, out2, out3};

        // The order must follow tx.vin, because spent output i is what input i is said to spend.
        spent = {CTxOut(explicit_asset, CBlindableValue(258), p2sh),
                 CTxOut(Slot<CBlindableAsset>(Bytes(33, 0x0b, 0x12)), Slot<CBlindableValue>(Bytes(33, 0x08, 0x34)), bare),
                 CTxOut(CBlindableAsset(), CBlindableValue(5), taproot)};
        // The record is filled last, from the finished transaction. A test that changes tx or
        // spent afterwards has to fill it again.
        FillRecord(data, tx, spent);
    }

    // Each call gets a fresh execution state and runs under tapscript rules, as later
    // introspection opcodes are not understood elsewhere. The stack is changed in place, so
    // callers read the result from it.
    ScriptError RunWith(const BaseSignatureChecker& checker, ScriptOpcode op, ScriptStack& stack, uint32_t flags = 0)
    {
        ScriptExecutionState execdata;
        return RunOp(op, stack, flags, SigVersion::TAPSCRIPT, checker, execdata);
    }
};

// The out string lists the stack from bottom to top with <> for an empty item. It is compared on
// success only, so failing rows leave it empty.
struct IntroRow {
    const char* what;
    ScriptOpcode op;
    ScriptStack in;
    ScriptError err;
    std::string out;
};

} // namespace

TEST_F(IntrospectionTest, FieldEncodings)
{
    // Bound to input 1, which is what the current-input row expects. The indexed opcodes still
    // reach every input through the index they pop.
    const MutableTransactionSignatureChecker checker(&tx, 1, spent[1].nValue, data, MissingDataBehavior::FAIL);
    // The number 0 is encoded as an empty item, so I0 has no bytes.
    const Item I0{}, I1{0x01}, I2{0x02}, I3{0x03};
    const std::string zero8 = "0000000000000000";
    // Integers are fixed-width little-endian: 258 is 0x0102, so it starts 0201, and 1000 gives
    // e803. In the outpoint flag, 80 marks an issuance and 40 a peg-in, together c0. Assets and
    // values put the prefix on top of the 32 or 8 bytes. Witness programs give the program and
    // version, with version 0 as <>; other scripts give their hash and 81, which is -1. A null
    // asset fails, while a null value reads as an explicit 0. The index 2^31-1 still decodes and
    // fails on range, but five bytes fail as a number.
    const std::vector<IntroRow> rows = {
        {"outpoint, plain input: flag 00", OP_INSPECTINPUTOUTPOINT, {I0}, SCRIPT_ERR_NO_ERROR, UHex(0x11) + " 05000000 00"},
        {"outpoint, peg-in with issuance", OP_INSPECTINPUTOUTPOINT, {I1}, SCRIPT_ERR_NO_ERROR, UHex(0x22) + " 01000000 c0"},
        {"outpoint, peg-in", OP_INSPECTINPUTOUTPOINT, {I2}, SCRIPT_ERR_NO_ERROR, UHex(0x55) + " 00000001 40"},
        {"spent explicit asset", OP_INSPECTINPUTASSET, {I0}, SCRIPT_ERR_NO_ERROR, UHex(0x66) + " 01"},
        {"spent asset commitment", OP_INSPECTINPUTASSET, {I1}, SCRIPT_ERR_NO_ERROR, ToHexString(Item(32, 0x12)) + " 0b"},
        {"spent null asset", OP_INSPECTINPUTASSET, {I2}, SCRIPT_ERR_UNKNOWN_ERROR, ""},
        {"spent value 258", OP_INSPECTINPUTVALUE, {I0}, SCRIPT_ERR_NO_ERROR, "0201000000000000 01"},
        {"spent value commitment", OP_INSPECTINPUTVALUE, {I1}, SCRIPT_ERR_NO_ERROR, ToHexString(Item(32, 0x34)) + " 08"},
        {"spent P2SH script", OP_INSPECTINPUTSCRIPTPUBKEY, {I0}, SCRIPT_ERR_NO_ERROR, Sha256Hex(p2sh) + " 81"},
        {"spent bare script", OP_INSPECTINPUTSCRIPTPUBKEY, {I1}, SCRIPT_ERR_NO_ERROR, Sha256Hex(bare) + " 81"},
        {"spent taproot script", OP_INSPECTINPUTSCRIPTPUBKEY, {I2}, SCRIPT_ERR_NO_ERROR, ToHexString(Item(32, 0xcd)) + " 01"},
        {"sequence", OP_INSPECTINPUTSEQUENCE, {I0}, SCRIPT_ERR_NO_ERROR, "feffffff"},
        {"no issuance", OP_INSPECTINPUTISSUANCE, {I0}, SCRIPT_ERR_NO_ERROR, "<>"},
        {"issuance without inflation keys", OP_INSPECTINPUTISSUANCE, {I1}, SCRIPT_ERR_NO_ERROR,
         zero8 + " 01 e803000000000000 01 " + UHex(0x33) + " " + UHex(0x44)},
        {"index -1", OP_INSPECTINPUTVALUE, {{0x81}}, SCRIPT_ERR_INTROSPECT_INDEX_RANGE, ""},
        {"index = inputs", OP_INSPECTINPUTVALUE, {I3}, SCRIPT_ERR_INTROSPECT_INDEX_RANGE, ""},
        {"index 2^31-1", OP_INSPECTINPUTSEQUENCE, {{0xff, 0xff, 0xff, 0x7f}}, SCRIPT_ERR_INTROSPECT_INDEX_RANGE, ""},
        {"5-byte index", OP_INSPECTINPUTSEQUENCE, {Item(5, 0x01)}, SCRIPT_ERR_UNKNOWN_ERROR, ""},
        {"no index", OP_INSPECTINPUTSEQUENCE, {}, SCRIPT_ERR_STACK_SIZE_INVALID, ""},
        {"current input", OP_PUSHCURRENTINPUTINDEX, {}, SCRIPT_ERR_NO_ERROR, "01"},
        {"output explicit asset", OP_INSPECTOUTPUTASSET, {I0}, SCRIPT_ERR_NO_ERROR, UHex(0x66) + " 01"},
        {"output asset commitment", OP_INSPECTOUTPUTASSET, {I1}, SCRIPT_ERR_NO_ERROR, ToHexString(Item(32, 0x77)) + " 0a"},
        {"output null asset", OP_INSPECTOUTPUTASSET, {I3}, SCRIPT_ERR_UNKNOWN_ERROR, ""},
        {"output value 258", OP_INSPECTOUTPUTVALUE, {I0}, SCRIPT_ERR_NO_ERROR, "0201000000000000 01"},
        {"output value commitment", OP_INSPECTOUTPUTVALUE, {I1}, SCRIPT_ERR_NO_ERROR, ToHexString(Item(32, 0x88)) + " 09"},
        {"output null value reads as 0", OP_INSPECTOUTPUTVALUE, {I2}, SCRIPT_ERR_NO_ERROR, zero8 + " 01"},
        {"output null nonce", OP_INSPECTOUTPUTNONCE, {I0}, SCRIPT_ERR_NO_ERROR, "<>"},
        {"output nonce", OP_INSPECTOUTPUTNONCE, {I1}, SCRIPT_ERR_NO_ERROR, ToHexString(Bytes(33, 0x02, 0x99))},
        {"output P2WPKH", OP_INSPECTOUTPUTSCRIPTPUBKEY, {I0}, SCRIPT_ERR_NO_ERROR, ToHexString(Item(20, 0xab)) + " <>"},
        {"output taproot", OP_INSPECTOUTPUTSCRIPTPUBKEY, {I1}, SCRIPT_ERR_NO_ERROR, ToHexString(Item(32, 0xcd)) + " 01"},
        {"output P2SH", OP_INSPECTOUTPUTSCRIPTPUBKEY, {I2}, SCRIPT_ERR_NO_ERROR, Sha256Hex(p2sh) + " 81"},
        {"output index = outputs", OP_INSPECTOUTPUTNONCE, {{0x04}}, SCRIPT_ERR_INTROSPECT_INDEX_RANGE, ""},
        {"output index -1", OP_INSPECTOUTPUTNONCE, {{0x81}}, SCRIPT_ERR_INTROSPECT_INDEX_RANGE, ""},
        {"version", OP_INSPECTVERSION, {}, SCRIPT_ERR_NO_ERROR, "02000000"},
        {"lock time", OP_INSPECTLOCKTIME, {}, SCRIPT_ERR_NO_ERROR, "04030201"},
        {"inputs", OP_INSPECTNUMINPUTS, {}, SCRIPT_ERR_NO_ERROR, "03"},
        {"outputs", OP_INSPECTNUMOUTPUTS, {}, SCRIPT_ERR_NO_ERROR, "04"},
    };
    for (const IntroRow& row : rows) {
        // Works on a copy, because running the opcode consumes the index.
        ScriptStack stack = row.in;
        const ScriptError err = RunWith(checker, row.op, stack);
        EXPECT_EQ(err, row.err) << row.what << ": " << ScriptErrorString(err);
        if (err == SCRIPT_ERR_NO_ERROR) {
            EXPECT_EQ(StackHex(stack), row.out) << row.what;
        }
    }

    // A non-minimal index is refused only when minimal numbers are required.
    ScriptStack padded{{0x00, 0x00}};
    EXPECT_EQ(RunWith(checker, OP_INSPECTINPUTSEQUENCE, padded, SCRIPT_VERIFY_MINIMAL_PUSHES), SCRIPT_ERR_UNKNOWN_ERROR);
    // A new stack, since the refused run may have altered the first one. The two zero bytes decode
    // to 0, so the sequence of input 0 is returned.
    ScriptStack padded_lax{{0x00, 0x00}};
    EXPECT_EQ(RunWith(checker, OP_INSPECTINPUTSEQUENCE, padded_lax), SCRIPT_ERR_NO_ERROR);
    EXPECT_EQ(StackHex(padded_lax), "feffffff");
}

namespace {
/** The weight the record carries, when it carries one. */
template <typename Data> std::optional<int64_t> RecordedWeight(const Data& data)
{
    // The test must sit in a template: there the branch not taken is not instantiated, so a record
    // type without the field still compiles and yields no weight.
    if constexpr (requires { data.m_tx_weight; }) {
        return static_cast<int64_t>(data.m_tx_weight);
    } else {
        return std::nullopt;
    }
}
} // namespace

TEST_F(IntrospectionTest, TransactionWeight)
{
    const MutableTransactionSignatureChecker checker(&tx, 0, spent[0].nValue, data, MissingDataBehavior::FAIL);
    ScriptStack stack;
    const ScriptError err = RunWith(checker, OP_TXWEIGHT, stack);
    // Which outcome is expected depends on the record type, and the absence of a weight must
    // surface as missing context rather than as a zero.
    if (const auto weight = RecordedWeight(data)) {
        ASSERT_EQ(err, SCRIPT_ERR_NO_ERROR);
        EXPECT_GT(*weight, 0);
        // The weight is pushed as eight little-endian bytes, not as a minimal script number: a
        // weight of 1000 would be e803000000000000. Shifting the unsigned value avoids any sign
        // effects.
        Item want(8);
        for (int i = 0; i < 8; ++i) want[i] = uint8_t(uint64_t(*weight) >> (8 * i));
        EXPECT_EQ(stack, ScriptStack{want});
    } else {
        // A record that does not carry the weight gives no weight.
        EXPECT_EQ(err, SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
    }
}

TEST_F(IntrospectionTest, MissingContext)
{
    const BaseSignatureChecker no_tx;
    // Knows the transaction but was given no precomputed record, so it can serve transaction-level
    // fields and nothing indexed.
    const MutableTransactionSignatureChecker no_data(&tx, 0, spent[0].nValue, MissingDataBehavior::FAIL);
    // A record filled without spent outputs counts as no context at all for the indexed opcodes,
    // including those that inspect outputs or a sequence.
    PrecomputedSighashData no_spent;
    FillRecord(no_spent, tx, {});
    const MutableTransactionSignatureChecker no_spent_outputs(&tx, 0, spent[0].nValue, no_spent, MissingDataBehavior::FAIL);

    const ScriptOpcode indexed[] = {OP_INSPECTINPUTOUTPOINT, OP_INSPECTINPUTASSET, OP_INSPECTINPUTVALUE, OP_INSPECTINPUTSCRIPTPUBKEY,
                                    OP_INSPECTINPUTSEQUENCE, OP_INSPECTINPUTISSUANCE, OP_INSPECTOUTPUTASSET, OP_INSPECTOUTPUTVALUE,
                                    OP_INSPECTOUTPUTNONCE, OP_INSPECTOUTPUTSCRIPTPUBKEY};
    for (const BaseSignatureChecker* checker : {static_cast<const BaseSignatureChecker*>(&no_tx), static_cast<const BaseSignatureChecker*>(&no_data),
                                                static_cast<const BaseSignatureChecker*>(&no_spent_outputs)}) {
        for (ScriptOpcode op : indexed) {
            // One empty item, the index 0. With no item at all the opcode would stop at
            // SCRIPT_ERR_STACK_SIZE_INVALID and not reach the context check.
            ScriptStack stack{{}};
            EXPECT_EQ(RunWith(*checker, op, stack), SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING) << std::hex << unsigned(op);
            EXPECT_TRUE(stack.empty()) << "the index is consumed first";
        }
        // The weight opcode takes no index, so it starts from an empty stack and still has to fail
        // for all three checkers.
        ScriptStack weight;
        EXPECT_EQ(RunWith(*checker, OP_TXWEIGHT, weight), SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
    }

    // The transaction-level fields need only the transaction.
    ScriptStack counts;
    EXPECT_EQ(RunWith(no_data, OP_INSPECTNUMINPUTS, counts), SCRIPT_ERR_NO_ERROR);
    EXPECT_EQ(RunWith(no_data, OP_PUSHCURRENTINPUTINDEX, counts), SCRIPT_ERR_NO_ERROR);
    EXPECT_EQ(StackHex(counts), "03 <>");

    // Without a transaction: no counts, no input index, version and lock time read as 0.
    ScriptStack none;
    EXPECT_EQ(RunWith(no_tx, OP_INSPECTNUMINPUTS, none), SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
    EXPECT_EQ(RunWith(no_tx, OP_INSPECTNUMOUTPUTS, none), SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
    EXPECT_EQ(RunWith(no_tx, OP_PUSHCURRENTINPUTINDEX, none), SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
    EXPECT_EQ(RunWith(no_tx, OP_INSPECTVERSION, none), SCRIPT_ERR_NO_ERROR);
    EXPECT_EQ(RunWith(no_tx, OP_INSPECTLOCKTIME, none), SCRIPT_ERR_NO_ERROR);
    EXPECT_EQ(StackHex(none), "00000000 00000000");

    // An input index beyond any transaction is missing context, not a number.
    const MutableTransactionSignatureChecker far(&tx, 0x2000001, spent[0].nValue, data, MissingDataBehavior::FAIL);
    ScriptStack far_stack;
    EXPECT_EQ(RunWith(far, OP_PUSHCURRENTINPUTINDEX, far_stack), SCRIPT_ERR_INTROSPECT_CONTEXT_MISSING);
}

TEST_F(IntrospectionTest, RandomStacksNeverBreakTheMachine)
{
    // Every sidechain opcode on random stacks under random flags and rule
    // sets, with and without a transaction. Results must be one of the
    // opcode's outcomes; sanitizers catch overflow and bad reads.
    const MutableTransactionSignatureChecker with_tx(&tx, 1, spent[1].nValue, data, MissingDataBehavior::FAIL);
    const BaseSignatureChecker without_tx;
    std::vector<ScriptOpcode> ops;
    for (unsigned op = 0; op <= 0xff; ++op) {
        if (IsSidechainOpcode(ScriptOpcode(op))) ops.push_back(ScriptOpcode(op));
    }
    // Adding or removing a sidechain opcode changes this total of 47 and must be reflected here.
    // It is an assertion that stops the test, because the loop below draws from this list.
    ASSERT_EQ(ops.size(), 8u + 2 + 37);

    // Deterministic, so each run sees the same sequence and a failure can be repeated. Adding or
    // reordering draws changes all the cases that follow.
    FastRandomContext rng(true);
    const SigVersion versions[] = {SigVersion::BASE, SigVersion::WITNESS_V0, SigVersion::TAPSCRIPT};
    const uint32_t flag_bits[] = {SCRIPT_VERIFY_MINIMAL_PUSHES, SCRIPT_VERIFY_STRICT_ENCODING, SCRIPT_VERIFY_DER_SIGNATURES,
                                  SCRIPT_VERIFY_LOW_S_SIGNATURES, SCRIPT_VERIFY_DISCOURAGE_UNKNOWN_KEY_TYPE,
                                  SCRIPT_VERIFY_COMPRESSED_WITNESS_KEYS};
    // Mixes item shapes that opcodes accept with ones they should refuse; purely random bytes
    // would mostly fail at the first length check.
    auto random_item = [&]() -> Item {
        switch (rng.randrange(7)) {
        case 0: {
            // The shift is 1 to 63, so the magnitude stays below 2^63 and negating it cannot
            // overflow. Varying the shift spreads the values from 0 and 1 up to the full width.
            const int64_t magnitude = int64_t(rng.rand64() >> (1 + rng.randrange(63)));
            return CScriptInteger::Encode(rng.randbits(1) ? magnitude : -magnitude);
        }
        // Gives -50 to 1049: plausible indexes, sizes and offsets, with negative ones and ones
        // beyond the 520-byte element limit among them.
        case 1: return CScriptInteger::Encode(int64_t(rng.randrange(1100)) - 50);
        case 2: {
            Item v(8);
            for (auto& b : v) b = uint8_t(rng.randbits(8));
            // The last byte is the most significant, so 0x7f and 0x80 place half of these numbers
            // near the largest or the smallest 64-bit integer, where arithmetic overflows.
            if (rng.randbits(1)) v[7] = rng.randbits(1) ? 0x80 : 0x7f;
            return v;
        }
        // Mostly 0 to 3 bytes, and one time in five 40 to 103 bytes, all with the same value.
        case 3: return Item(rng.randrange(5) == 0 ? 40 + rng.randrange(64) : rng.randrange(4), uint8_t(rng.randbits(8)));
        case 4: {
            // A well-formed hashing context, a key-shaped item or a 32-byte scalar.
            Item v(rng.randrange(130));
            for (auto& b : v) b = uint8_t(rng.randbits(8));
            switch (rng.randrange(3)) {
            case 0: {
                CSHA256 hasher;
                hasher.Write(v.data(), v.size());
                return hasher.SerializeMidstate();
            }
            case 1:
                v.resize(33);
                // The prefix 02 or 03 makes it look like a compressed key, though the remaining
                // bytes need not be a point on the curve.
                v[0] = uint8_t(0x02 + rng.randbits(1));
                return v;
            default:
                v.resize(rng.randbits(1) ? 32 : 64);
                return v;
            }
        }
        default: {
            // Up to 599 bytes, so some items already exceed the 520-byte element limit before the
            // opcode runs.
            Item v(rng.randrange(600));
            for (auto& b : v) b = uint8_t(rng.randbits(8));
            return v;
        }
        }
    };

    int successes = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        const ScriptOpcode op = ops[rng.randrange(ops.size())];
        // Zero to five items, so opcodes also meet stacks that are too short for them.
        ScriptStack stack(rng.randrange(6));
        for (auto& item : stack) item = random_item();
        uint32_t flags = 0;
        for (uint32_t bit : flag_bits) {
            if (rng.randbits(1)) flags |= bit;
        }
        const SigVersion v = versions[rng.randrange(3)];
        const BaseSignatureChecker& checker = rng.randbits(1) ? static_cast<const BaseSignatureChecker&>(with_tx) : without_tx;
        ScriptExecutionState execdata;
        // The budget must be marked as initialized before tapscript signature checks may draw on
        // it. At 50 units a check, 0 to 199 pays for none to three.
        execdata.m_validation_weight_left_init = true;
        execdata.m_validation_weight_left = int64_t(rng.randrange(200));
        // Kept because the run changes the stack, and the limits below are relative to the input.
        const ScriptStack before = stack;
        const ScriptError err = RunOp(op, stack, flags, v, checker, execdata);
        ASSERT_LT(int(err), int(SCRIPT_ERR_ERROR_COUNT));
        if (err == SCRIPT_ERR_NO_ERROR) {
            ++successes;
            size_t before_max = 0;
            for (const auto& item : before) before_max = std::max(before_max, item.size());
            // An opcode may leave an oversized input item where it was, but it must not create an
            // item longer than 520 bytes, hence the larger of the two limits.
            for (const auto& item : stack) EXPECT_LE(item.size(), std::max<size_t>(before_max, 520)) << std::hex << unsigned(op);
            // The largest result in the table above is an issuance: six items pushed for one index
            // popped, a net growth of five, which stays within this bound.
            EXPECT_LE(stack.size(), before.size() + 6) << std::hex << unsigned(op);
        }
        // Opcodes from OP_SHA256INITIALIZE upwards exist under tapscript alone, so elsewhere this
        // error must win whatever the stack, flags or checker.
        if (v != SigVersion::TAPSCRIPT && op >= OP_SHA256INITIALIZE) {
            EXPECT_EQ(err, SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD);
        }
    }
    // Requires more than 5 percent of the 4000 runs to succeed; otherwise the test could pass with
    // nearly every opcode stopping at its first argument check.
    EXPECT_GT(successes, 200);
}
