// The structural readers of scripts: operation reading, templates, push-only
// and valid-operation checks, signature-operation counts, peg-out outputs,
// opcode names, number pushes and witness sizes.
#include <test/script/script_test_util.h>

#include <gtest/gtest.h>

using namespace script_test;

namespace {

// Takes the hex as raw bytes, so rows can spell out truncated pushes, undefined opcodes and length
// fields that disagree with the data after them.
CScript S(const std::string& hex) { return CScript(Hex(hex)); }

// A truncated push consumes its opcode byte and a complete length field,
// nothing more; the walker reports the opcode as OP_INVALIDOPCODE.
TEST(ScriptWalkerTest, ReadPositionAfterTruncatedPush)
{
    // In 4d01 the two-byte length is cut short, so just the opcode is consumed: 1. In 4d0500aa the
    // length 0x0005 is complete but a single data byte follows, so the position stops after the
    // length: 3. A direct push such as 02aa has no separate length field and stops at 1.
    const std::pair<std::string, size_t> rows[] = {{"4c", 1}, {"4d01", 1}, {"4e010000", 1}, {"4d0500aa", 3}, {"02aa", 1}, {"4c02aa", 2}};
    for (const auto& [hex, consumed] : rows) {
        const CScript s = S(hex);
        CScript::const_iterator pc = s.begin();
        // Both outputs start with values that the checks below reject, which proves that a failed
        // read still overwrites them.
        ScriptOpcode op = OP_NOP;
        Bytes data{1};
        EXPECT_FALSE(s.GetOp(pc, op, data)) << hex;
        EXPECT_EQ(op, OP_INVALIDOPCODE) << hex;
        EXPECT_TRUE(data.empty()) << hex;
        EXPECT_EQ(static_cast<size_t>(pc - s.begin()), consumed) << hex;
    }
    const CScript empty;
    CScript::const_iterator pc = empty.begin();
    // Left unset and not examined afterwards, since this call is tested for its return value
    // alone.
    ScriptOpcode op;
    EXPECT_FALSE(empty.GetOp(pc, op));
}

TEST(ScriptWalkerTest, Templates)
{
    const std::string h20(40, 'a'), h32(64, 'b');
    EXPECT_TRUE(S("a914" + h20 + "87").IsPayToScriptHash());
    EXPECT_FALSE(S("a914" + h20 + "8700").IsPayToScriptHash());
    // The same 20 bytes pushed through OP_PUSHDATA1 do not match: the template is an exact byte
    // layout, not an equivalent sequence of operations.
    EXPECT_FALSE(S("a94c14" + h20 + "87").IsPayToScriptHash());
    EXPECT_TRUE(S("0020" + h32).IsPayToWitnessScriptHash());
    EXPECT_FALSE(S("5120" + h32).IsPayToWitnessScriptHash());
    EXPECT_TRUE(S("76a914" + h20 + "88ac").IsPayToPubkeyHash());
    EXPECT_FALSE(S("76a914" + h20 + "88ad").IsPayToPubkeyHash());
    EXPECT_TRUE(S("0014" + h20).IsPayToWitnessPubkeyHash());
    // A single well-formed push of 0x15 = 21 bytes, one more than a key hash.
    EXPECT_FALSE(S("0015" + h20 + "aa").IsPayToWitnessPubkeyHash());

    struct Row {
        std::string hex;
        bool is;
        int version;
        size_t program;
    };
    // A program is one version opcode and one direct push of 2 to 40 bytes that ends the script.
    // Version opcodes are 00 and 51 to 60, so 0x60 - 0x50 gives version 16, while 4f and 50 fall
    // outside. The pushes of 1 byte and 0x29 = 41 bytes miss the limits by one, and 0003aabb
    // promises more than it holds.
    const Row rows[] = {
        {"0014" + h20, true, 0, 20}, {"5120" + h32, true, 1, 32}, {"6002aabb", true, 16, 2}, {"0001aa", false, 0, 0},
        {"4f02aabb", false, 0, 0},   {"5002aabb", false, 0, 0},   {"0003aabb", false, 0, 0}, {"0028" + std::string(80, 'c'), true, 0, 40},
        {"0029" + std::string(82, 'c'), false, 0, 0}, {"", false, 0, 0},
    };
    for (const Row& r : rows) {
        int version = -1;
        Bytes program;
        EXPECT_EQ(S(r.hex).IsWitnessProgram(version, program), r.is) << r.hex;
        // The outputs are compared for accepted rows only, so a refusal promises nothing about
        // what they hold.
        if (r.is) {
            EXPECT_EQ(version, r.version) << r.hex;
            EXPECT_EQ(program.size(), r.program) << r.hex;
        }
    }
}

TEST(ScriptWalkerTest, PushOnlyAndValidOps)
{
    // The two answers are independent. OP_NOP is valid but no push, and an oversized push is still
    // push-only. Lengths are little-endian: 0802 is 0x0208 = 520, the largest valid element, and
    // 0902 is 521. A truncated push fails both checks.
    const std::tuple<std::string, bool, bool> rows[] = {
        // script, push-only, valid operations
        {"", true, true},
        {"0051604f50", true, true},          // OP_RESERVED counts as a push
        {"0061", false, true},
        {"4c", false, false},                // truncated
        {"e4", false, true},
        {"e5", false, false},
        {"ff", false, false},
        {"4d0802" + std::string(1040, '0'), true, true},  // 520 bytes
        {"4d0902" + std::string(1042, '0'), true, false}, // 521 bytes
    };
    for (const auto& [hex, push_only, valid] : rows) {
        EXPECT_EQ(S(hex).IsPushOnly(), push_only) << hex;
        EXPECT_EQ(S(hex).HasValidOps(), valid) << hex;
    }
    // Starting at byte 1 skips the OP_NOP that would spoil the whole script, and starting at the
    // end leaves nothing to object to.
    const CScript s = S("6100");
    EXPECT_TRUE(s.IsPushOnly(s.begin() + 1));
    EXPECT_TRUE(s.IsPushOnly(s.end()));
}

TEST(ScriptWalkerTest, SigOpCounts)
{
    // The accurate count takes the number of keys from an OP_1 to OP_16 directly before a multisig
    // opcode, so 52ae gives 2. Without such a number, or in the rough count, each multisig costs
    // 20. Single-signature opcodes cost 1 in both modes.
    const std::tuple<std::string, unsigned, unsigned> rows[] = {
        // script, accurate, not accurate
        {"", 0, 0},
        {"52ae", 2, 20},
        {"60af", 16, 20},
        {"ae", 20, 20},
        {"acadc1c2", 4, 4},
        {"ba", 0, 0},                 // OP_CHECKSIGADD counts nothing
        {"0052ae", 2, 20},
        {"ac4c", 1, 1},               // counting stops at a truncated push
        {"4c01ae52ae", 2, 20},        // ae inside a push is data
    };
    for (const auto& [hex, accurate, rough] : rows) {
        EXPECT_EQ(S(hex).GetSigOpCount(true), accurate) << hex;
        EXPECT_EQ(S(hex).GetSigOpCount(false), rough) << hex;
    }
    // Pay-to-script-hash: the redeem script pushed last.
    CScript redeem;
    // OP_2 stands directly before OP_CHECKMULTISIG, so the accurate count of this script is 2.
    redeem << OP_2 << Bytes(33, 2) << Bytes(33, 3) << OP_2 << OP_CHECKMULTISIG;
    CScript p2sh;
    // The hash bytes do not match the redeem script, yet the next check counts it: counting looks
    // at structure and leaves the hash comparison to execution.
    p2sh << OP_HASH160 << Bytes(20, 1) << OP_EQUAL;
    EXPECT_EQ(p2sh.GetSigOpCount(CScript() << OP_0 << Bytes(redeem.begin(), redeem.end())), 2u);
    // One operation that is not a push makes the input script unusable for this count, giving 0
    // even though the redeem script is still the last item.
    EXPECT_EQ(p2sh.GetSigOpCount(CScript() << OP_NOP << Bytes(redeem.begin(), redeem.end())), 0u);
    EXPECT_EQ(p2sh.GetSigOpCount(CScript()), 0u);
    // Only the last push is taken as the redeem script, so the OP_1 after it hides the two
    // signature operations.
    EXPECT_EQ(p2sh.GetSigOpCount(CScript() << Bytes(redeem.begin(), redeem.end()) << OP_1), 0u);
    // An output that is not pay-to-script-hash ignores the input script and is counted accurately
    // itself: 2 rather than 20.
    EXPECT_EQ(S("52ae").GetSigOpCount(CScript()), 2u);

    // Witness counts.
    const uint32_t flags = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS;
    CWitnessStack w;
    // The last stack item is the witness script, the one that the P2WSH count reads.
    w.stack = {Bytes{1}, Bytes(redeem.begin(), redeem.end())};
    CScript p2wsh;
    p2wsh << OP_0 << Bytes(32, 9);
    CScript p2wpkh;
    p2wpkh << OP_0 << Bytes(20, 9);
    EXPECT_EQ(WitnessSigOpCount(CScript(), p2wsh, &w, flags), 2u);
    EXPECT_EQ(WitnessSigOpCount(CScript(), p2wsh, nullptr, flags), 0u);
    // A key-hash program costs one signature operation by its form alone, so a null witness makes
    // no difference here, unlike for P2WSH above.
    EXPECT_EQ(WitnessSigOpCount(CScript(), p2wpkh, nullptr, flags), 1u);
    EXPECT_EQ(WitnessSigOpCount(CScript(), p2wsh, &w, SCRIPT_VERIFY_P2SH), 0u);
    // The nested form: the input script pushes the witness program, which is then counted like a
    // bare one. The OP_NOP in the next check breaks the push-only rule and the count drops to 0.
    EXPECT_EQ(WitnessSigOpCount(CScript() << Bytes(p2wpkh.begin(), p2wpkh.end()), p2sh, nullptr, flags), 1u);
    EXPECT_EQ(WitnessSigOpCount(CScript() << OP_NOP << Bytes(p2wpkh.begin(), p2wpkh.end()), p2sh, nullptr, flags), 0u);
    // Version 1 programs add nothing to this count, even with a witness whose last item holds a
    // multisig.
    EXPECT_EQ(WitnessSigOpCount(CScript(), WitnessV1(Bytes(32, 1)), &w, flags), 0u);
}

TEST(ScriptWalkerTest, PegoutScripts)
{
    const Bytes genesis(32, 0x42);
    const Bytes dest{0x51};
    // Builds OP_RETURN, the chain hash and the destination as separate pushes; the hash is a
    // parameter so that a wrong length can be tried.
    const auto pegout = [&](const Bytes& hash) {
        CScript s;
        s << OP_RETURN << hash << dest;
        return s;
    };
    uint256 hash_out;
    CScript dest_out;
    EXPECT_TRUE(pegout(genesis).IsPegoutScript(hash_out, dest_out));
    EXPECT_EQ(Bytes(hash_out.begin(), hash_out.end()), genesis);
    // The destination comes back as the pushed bytes read as a script: the byte 0x51 is OP_1.
    EXPECT_EQ(dest_out, CScript() << OP_1);
    uint256 expected;
    std::copy(genesis.begin(), genesis.end(), expected.begin());
    // The one-argument form also compares the hash, so a well-formed script for another chain is
    // refused on the next line.
    EXPECT_TRUE(pegout(genesis).IsPegoutScript(expected));
    EXPECT_FALSE(pegout(genesis).IsPegoutScript(uint256::ONE));
    EXPECT_FALSE((pegout(genesis) << Bytes{1, 2} << OP_5).IsPegoutScript(expected)); // OP_5 is not a push opcode
    EXPECT_TRUE((pegout(genesis) << Bytes{1, 2} << Bytes(80, 7)).IsPegoutScript(expected));
    EXPECT_FALSE((pegout(genesis) << OP_DROP).IsPegoutScript(expected));
    EXPECT_FALSE(pegout(Bytes(31, 0x42)).IsPegoutScript(hash_out, dest_out));
    // Without a destination push the script is refused, whereas the empty push below counts as
    // present.
    EXPECT_FALSE((CScript() << OP_RETURN << genesis).IsPegoutScript(hash_out, dest_out));
    EXPECT_TRUE((CScript() << OP_RETURN << genesis << Bytes{}).IsPegoutScript(expected)); // empty destination
    CScript truncated_tail = pegout(genesis);
    truncated_tail.push_back(OP_PUSHDATA1);
    EXPECT_TRUE(truncated_tail.IsPegoutScript(expected)); // reading stops at the unreadable operation
}

TEST(ScriptWalkerTest, OpNames)
{
    // Direct pushes 0x01 to 0x4b have no name and small numbers print as their value. The values
    // are wider than a byte so that 0x100 can be tried as well.
    const std::pair<unsigned, const char*> rows[] = {
        {0x00, "0"}, {0x01, "OP_UNKNOWN"}, {0x4b, "OP_UNKNOWN"}, {0x4c, "OP_PUSHDATA1"}, {0x4f, "-1"}, {0x50, "OP_RESERVED"}, {0x51, "1"},
        {0x5a, "10"}, {0x60, "16"}, {0x61, "OP_NOP"}, {0x7e, "OP_CAT"}, {0xab, "OP_CODESEPARATOR"}, {0xb1, "OP_CHECKLOCKTIMEVERIFY"},
        {0xba, "OP_CHECKSIGADD"}, {0xbb, "OP_UNKNOWN"}, {0xc0, "OP_DETERMINISTICRANDOM"}, {0xcd, "OP_PUSHCURRENTINPUTINDEX"},
        {0xe4, "OP_TWEAKVERIFY"}, {0xe5, "OP_UNKNOWN"}, {0xff, "OP_INVALIDOPCODE"}, {0x100, "OP_UNKNOWN"},
    };
    for (const auto& [v, name] : rows) EXPECT_EQ(GetOpName(static_cast<ScriptOpcode>(v)), name) << v;
}

TEST(ScriptWalkerTest, Building)
{
    // Numbers from -1 to 16 become a single opcode. Others are pushed as little-endian magnitude
    // with the sign in the top bit, so 128 (0x80) needs a padding byte, 8000, and -128 becomes
    // 8080.
    const std::pair<int64_t, std::string> ints[] = {{0, "00"},       {-1, "4f"},       {16, "60"},       {17, "0111"},
                                                    {-2, "0182"},    {127, "017f"},    {128, "028000"},  {-128, "028080"},
                                                    {255, "02ff00"}, {256, "020001"},  {32767, "02ff7f"}, {32768, "03008000"}};
    for (const auto& [n, hex] : ints) {
        CScript s;
        s.PushInt64(n);
        EXPECT_EQ(ToHexString(Bytes(s.begin(), s.end())), hex) << n;
    }
    CScript num;
    // A CScriptInteger is pushed as data, not as a small-number opcode: 5 gives 0105 where
    // PushInt64 would give 55.
    num << CScriptInteger(5) << CScriptInteger(0) << CScriptInteger(-1);
    EXPECT_EQ(ToHexString(Bytes(num.begin(), num.end())), "0105" "00" "0181");

    // The shortest length form is chosen. Up to 75 the opcode is the length itself; 76 needs
    // OP_PUSHDATA1 followed by 0x4c, hence 4c4c; 256 and 65536 move on to two-byte and four-byte
    // little-endian lengths.
    const std::pair<size_t, std::string> pushes[] = {{75, "4b"}, {76, "4c4c"}, {255, "4cff"}, {256, "4d0001"}, {65535, "4dffff"},
                                                     {65536, "4e00000100"}};
    for (const auto& [len, prefix] : pushes) {
        CScript s;
        s << Bytes(len, 0xaa);
        EXPECT_EQ(s.size(), len + prefix.size() / 2);
        EXPECT_EQ(ToHexString(Bytes(s.begin(), s.begin() + prefix.size() / 2)), prefix) << len;
    }

    CScript s;
    s << OP_1;
    try {
        // The value 256 does not fit in one byte. The comparison after the catch shows that the
        // script was left as it was before the throw.
        s << static_cast<ScriptOpcode>(256);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CScript::operator<<(): invalid opcode");
    }
    EXPECT_EQ(s, CScript() << OP_1);

    CScript big;
    big << Bytes(100, 1);
    // The push took 102 bytes, so a capacity of 28 afterwards means that clearing also gave up the
    // larger buffer.
    big.clear();
    EXPECT_TRUE(big.empty());
    EXPECT_EQ(big.capacity(), 28u);
}

TEST(ScriptWalkerTest, WitnessStack)
{
    CWitnessStack w;
    EXPECT_EQ(w.ToString(), "CScriptWitness()");
    EXPECT_EQ(w.SerializedSize(), 1u);
    w.stack = {Bytes{1}, Bytes{}};
    EXPECT_EQ(w.ToString(), "CScriptWitness(01, )");
    EXPECT_EQ(w.SerializedSize(), 1u + 2u + 1u);
    // The lengths sit on the compact-size steps: 252 still fits in one byte, 253 needs three and
    // 65536 needs five.
    w.stack = {Bytes(252, 0), Bytes(253, 0), Bytes(65536, 0)};
    EXPECT_EQ(w.SerializedSize(), 1u + (1 + 252) + (3 + 253) + (5 + 65536));
    // Here the item count itself crosses the step and takes three bytes, plus one zero length byte
    // per empty item.
    w.stack.assign(253, Bytes{});
    EXPECT_EQ(w.SerializedSize(), 3u + 253u);
}

TEST(ScriptIntegerTest, ArithmeticAndLimits)
{
    EXPECT_EQ(CScriptInteger::DEFAULT_MAX_SIZE, 4u);
    EXPECT_EQ((CScriptInteger(5) + CScriptInteger(-7)).GetInt64(), -2);
    EXPECT_EQ((CScriptInteger(5) - CScriptInteger(-7)).GetInt64(), 12);
    EXPECT_EQ((-CScriptInteger(5)).GetInt64(), -5);
    // GetInt32 clamps instead of wrapping: 2^31 becomes the largest int, and -2^31 - 1 becomes the
    // smallest.
    EXPECT_EQ(CScriptInteger(int64_t{1} << 31).GetInt32(), 2147483647);
    EXPECT_EQ(CScriptInteger(-(int64_t{1} << 31) - 1).GetInt32(), -2147483647 - 1);
    // The magnitude 0xff already uses the top bit, so the sign needs a byte of its own, 80.
    EXPECT_EQ(ToHexString(CScriptInteger::Serialize(-255)), "ff80");
    // The bytes carry no padding, as the last one is 01; five of them simply exceed the default
    // limit of four.
    EXPECT_THROW(CScriptInteger(Hex("0000000001"), false), scriptnum_error);
}

} // namespace
