// The interpreter and the verifier against the case table in
// src/test/data/script/script_cases.txt, plus the rules that are easier to
// state as a loop than as rows: the success-opcode set, the error texts and
// the evaluator's handling of the execution state.
#include <test/script/script_test_util.h>

#include <gtest/gtest.h>

#include <crypto/ripemd160.h>

#include <algorithm>
#include <fstream>
#include <set>

using namespace script_test;

namespace {

// Strips spaces only; tabs and carriage returns stay. For " a b " the first kept index is 1 and
// the last is 3, so substr(1, 3) gives "a b". Text of spaces alone returns early, since substr
// would throw on a start of npos.
std::string Trim(const std::string& s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// One row of the table, its seven text fields in file order and still unparsed. The line number
// goes into the failure trace, so that a failing case can be found in the file.
struct Case {
    int line;
    std::string sig, spk, witness, kind, flags, expected, note;
};

// Reads the table row by row. A file that cannot be opened gives an empty vector rather than an
// error, and it is the size check in TableOfCases that catches this.
std::vector<Case> LoadCases()
{
    std::vector<Case> cases;
    std::ifstream in(std::string(KORVANE_TEST_DATA_DIR) + "/script/script_cases.txt");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so that n stays the line number an
        // editor shows.
        ++n;
        if (Trim(line).empty() || Trim(line)[0] == '#') continue;
        std::vector<std::string> f;
        size_t start = 0;
        // Each '|' ends a field and the text after the last one is pushed below, so "a|b" gives
        // "a" and then "b". Empty fields are kept. There is no escape, so no field, not even the
        // note, can contain a '|'.
        for (size_t pos; (pos = line.find('|', start)) != std::string::npos; start = pos + 1) f.push_back(Trim(line.substr(start, pos - start)));
        f.push_back(Trim(line.substr(start)));
        // A row needs exactly six separators. Throwing here stops a shifted row from being run
        // with its fields in the wrong places.
        if (f.size() != 7) throw std::runtime_error("malformed case line " + std::to_string(n));
        cases.push_back({n, f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return cases;
}

struct KindOptions {
    std::string kind;
    std::map<std::string, std::string> opts;
};

// Splits "p2wsh;badhash" into the kind "p2wsh" and an option "badhash" with an empty value;
// "leaf=c0" gives the value "c0". Spaces around ';' or '=' are not trimmed and would become part
// of a name. A repeated option keeps its last value.
KindOptions ParseKind(const std::string& text)
{
    KindOptions k;
    std::istringstream in(text);
    std::string part;
    std::getline(in, k.kind, ';');
    while (std::getline(in, part, ';')) {
        const auto eq = part.find('=');
        k.opts[part.substr(0, eq)] = eq == std::string::npos ? "" : part.substr(eq + 1);
    }
    return k;
}

/** The spend a row describes: input script, output script and witness. */
struct Spend {
    CScript script_sig, script_pubkey;
    CWitnessStack witness;
};

// Wraps the row's script in the output type that its kind names, and adds to the row's own input
// data whatever that type needs to reveal the script. Options that a kind does not use are ignored
// without an error, so a misspelt one leaves an ordinary spend. The "nodata" option is read by
// TableOfCases, not here.
Spend BuildSpend(const Case& c)
{
    const KindOptions k = ParseKind(c.kind);
    Spend s;
    s.script_sig = Assemble(c.sig);
    const CScript script = Assemble(c.spk);
    s.witness.stack = ParseItems(c.witness);
    const Bytes script_bytes(script.begin(), script.end());
    // HASH160 is RIPEMD-160 over SHA-256, which gives the 20 bytes that a pay-to-script-hash
    // output compares.
    const auto p2sh_of = [](const Bytes& redeem) {
        unsigned char sha[32];
        CSHA256().Write(redeem.data(), redeem.size()).Finalize(sha);
        Bytes h(20);
        CRIPEMD160().Write(sha, 32).Finalize(h.data());
        CScript out;
        out << OP_HASH160 << h << OP_EQUAL;
        return out;
    };
    if (k.kind == "bare") {
        s.script_pubkey = script;
    } else if (k.kind == "p2sh") {
        // Appended after the row's own pushes, because the redeem script must be the top stack
        // item when the hash is checked.
        s.script_sig << script_bytes;
        s.script_pubkey = p2sh_of(script_bytes);
    } else if (k.kind == "p2wsh" || k.kind == "p2sh-p2wsh") {
        Bytes program = Sha256(script_bytes);
        // One flipped bit is enough: the witness script pushed below no longer hashes to the
        // program in the output.
        if (k.opts.count("badhash")) program[0] ^= 1;
        s.witness.stack.push_back(script_bytes);
        CScript v0;
        v0 << OP_0 << program;
        if (k.kind == "p2wsh") {
            s.script_pubkey = v0;
        } else {
            const Bytes redeem(v0.begin(), v0.end());
            // The redeem script is 34 bytes: OP_0, a length byte and a 32-byte hash. A direct push
            // would hold it. Writing OP_PUSHDATA1 and the length by hand pushes the same bytes in
            // a longer form, which the stream operator would not produce.
            if (k.opts.count("longpush")) {
                s.script_sig << OP_PUSHDATA1;
                s.script_sig.push_back(static_cast<unsigned char>(redeem.size()));
                s.script_sig.insert(s.script_sig.end(), redeem.begin(), redeem.end());
            } else {
                s.script_sig << redeem;
            }
            s.script_pubkey = p2sh_of(redeem);
        }
    } else if (k.kind == "tapscript") {
        // The leaf version is read as hexadecimal, while the "nodes", "controlsize" and "size"
        // values are decimal.
        const uint8_t leaf = k.opts.count("leaf") ? static_cast<uint8_t>(std::stoul(k.opts.at("leaf"), nullptr, 16)) : TAPROOT_LEAF_TAPSCRIPT;
        std::vector<Bytes> nodes;
        if (k.opts.count("nodes")) {
            for (unsigned i = 0; i < std::stoul(k.opts.at("nodes")); ++i) nodes.push_back(Sha256(Bytes{static_cast<unsigned char>(i), 0x5a}));
        }
        // The control block ends with the path nodes. Without one, the flip of its last byte
        // further down would hit the internal key instead of a node.
        if (k.opts.count("badnode") && nodes.empty()) nodes.push_back(Sha256(Bytes{1}));
        TapLeafSpend leaf_spend = MakeTapLeaf(InternalKey(), leaf, script, nodes);
        // An output key of even parity, so that the control byte is the bare
        // leaf version.
        for (unsigned char i = 0; k.opts.count("even") && (leaf_spend.control[0] & 1); ++i) {
            // Each try commits to a different one-node path, which changes the tweak and with it
            // the output key, whose parity is even about half the time. This replaces any path
            // built from the "nodes" option.
            std::vector<Bytes> path{Sha256(Bytes{i, 0xee})};
            leaf_spend = MakeTapLeaf(InternalKey(), leaf, script, path);
        }
        // The low bit of the control byte states the parity of the output key. Flipping it leaves
        // the key and program alone but makes the claim wrong.
        if (k.opts.count("badparity")) leaf_spend.control[0] ^= 1;
        if (k.opts.count("badnode")) leaf_spend.control.back() ^= 1;
        if (k.opts.count("controlsize")) {
            // The leaf byte and the 32-byte key make 33 bytes, then resize cuts or pads with
            // zeros. A size of 34, for example, is no longer 33 plus a multiple of 32. The output
            // still commits to the original leaf.
            Bytes control{leaf};
            const Bytes key = InternalKey();
            control.insert(control.end(), key.begin(), key.end());
            control.resize(std::stoul(k.opts.at("controlsize")));
            leaf_spend.control = control;
        }
        // The order is fixed by taproot: the script, then the control block, then an annex if
        // there is one. The verifier takes them from the end of the stack.
        s.witness.stack.push_back(script_bytes);
        s.witness.stack.push_back(leaf_spend.control);
        if (k.opts.count("annex")) s.witness.stack.push_back(Hex(k.opts.at("annex")));
        // Pads with an annex-tagged last item, one zero byte at a time. A target can be stepped
        // over, as when the item's length prefix grows from one byte to three at 253 bytes, or may
        // lie below the starting size. Both end in the exception rather than in a case of the
        // wrong size.
        if (k.opts.count("size")) {
            const size_t target = std::stoul(k.opts.at("size"));
            s.witness.stack.push_back(Bytes{ANNEX_TAG});
            while (s.witness.SerializedSize() < target) s.witness.stack.back().push_back(0);
            if (s.witness.SerializedSize() != target) throw std::runtime_error("cannot pad the witness to the size asked");
        }
        s.script_pubkey = WitnessV1(leaf_spend.program);
    } else {
        throw std::runtime_error("unknown kind " + k.kind);
    }
    return s;
}

TEST(ScriptCasesTest, TableOfCases)
{
    const auto cases = LoadCases();
    // Guards against a missing or truncated table, with which the loop would pass without testing
    // much.
    ASSERT_GT(cases.size(), 300u);
    for (const Case& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.note);
        const Spend spend = BuildSpend(c);
        const uint32_t flags = ParseFlags(c.flags);
        const ScriptError expected = ErrorByName(c.expected);
        const SpendingTx tx(spend.script_pubkey, 100000, spend.witness);
        // This option changes only which checker is used; the transaction and witness stay the
        // same.
        const bool no_data = ParseKind(c.kind).opts.count("nodata") > 0;
        const TransactionSignatureChecker checker = no_data ? tx.CheckerWithoutData() : tx.Checker();
        // Not one of the 90 defined codes, so a verifier that returned without setting err could
        // not match the expected result by chance.
        ScriptError err = static_cast<ScriptError>(999);
        const bool ok = VerifyScript(spend.script_sig, spend.script_pubkey, &spend.witness, flags, checker, &err);
        EXPECT_EQ(ErrorName(err), ErrorName(expected));
        // The return value and the error code must agree: true goes with SCRIPT_ERR_NO_ERROR and
        // with no other code.
        EXPECT_EQ(ok, expected == SCRIPT_ERR_NO_ERROR);
    }
}

TEST(ScriptErrorTest, EveryCodeHasItsText)
{
    const auto& table = ErrorTable();
    ASSERT_EQ(table.size(), 90u);
    for (uint32_t code = 0; code < 90; ++code) {
        // The index is the code, so the codes must run from 0 to 89 without a gap or a change of
        // order.
        EXPECT_EQ(table[code].code, code);
        EXPECT_EQ(ScriptErrorString(code), table[code].text) << code;
    }
    // Covers the first value past the table, one well beyond it, and values with the top bit set,
    // which would turn negative if handled as signed.
    for (uint32_t code : {90u, 1000u, 0x80000000u, 0xffffffffu}) EXPECT_EQ(ScriptErrorString(code), "unknown error");
}

// Every opcode in an unexecuted branch of a tapscript: the success opcodes
// decide the spend before evaluation, all others are skipped.
TEST(TapscriptTest, SuccessOpcodeSet)
{
    // Written out by hand, not derived from IsOpSuccess, so that the two can be checked against
    // each other. It has 9 + 5 + 26 = 40 members, and 0xff is not one of them.
    const std::set<unsigned> success = [] {
        std::set<unsigned> s{0x50, 0x62, 0x89, 0x8a, 0x8d, 0x8e, 0x95, 0x96, 0x97};
        for (unsigned v = 0xbb; v <= 0xbf; ++v) s.insert(v);
        for (unsigned v = 0xe5; v <= 0xfe; ++v) s.insert(v);
        return s;
    }();
    // Starts after the push opcodes, which would take the bytes that follow as their data. The
    // counter is wider than a byte, so it can pass 0xff and end the loop.
    for (unsigned v = OP_PUSHDATA4 + 1; v <= 0xff; ++v) {
        EXPECT_EQ(IsOpSuccess(static_cast<ScriptOpcode>(v)), success.count(v) > 0) << v;
        // The branch opcodes act even in an unexecuted branch.
        if (v >= OP_IF && v <= OP_ENDIF) continue;
        CScript leaf;
        // The script is 0 IF v ENDIF 1. The zero makes the branch unexecuted, and the closing 1
        // leaves the single true item that a tapscript spend must end with.
        leaf << OP_0 << OP_IF;
        leaf.push_back(static_cast<unsigned char>(v));
        leaf << OP_ENDIF << OP_1;
        const TapLeafSpend t = MakeTapLeaf(InternalKey(), TAPROOT_LEAF_TAPSCRIPT, leaf);
        CWitnessStack w;
        w.stack = {Bytes(leaf.begin(), leaf.end()), t.control};
        const CScript spk = WitnessV1(t.program);
        const SpendingTx tx(spk, 1000, w);
        const uint32_t flags = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_TAPROOT_RULES;
        ScriptError err;
        const bool is_success = success.count(v) > 0;
        const bool disabled = v == OP_2MUL || v == OP_2DIV || v == OP_MUL || v == OP_DIV || v == OP_MOD;
        EXPECT_TRUE(VerifyScript(CScript(), spk, &w, flags, tx.Checker(), &err)) << v << " " << ErrorName(err);
        // The same spend with one more flag: a success opcode now makes it fail, while a skipped
        // opcode still passes. The error compared below comes from this second call.
        EXPECT_EQ(VerifyScript(CScript(), spk, &w, flags | SCRIPT_VERIFY_DISCOURAGE_SUCCESS_OPCODES, tx.Checker(), &err), !is_success) << v;
        EXPECT_EQ(err, is_success ? SCRIPT_ERR_RESERVED_OP_SUCCESS : SCRIPT_ERR_NO_ERROR) << v;
        // The disabled arithmetic opcodes are success opcodes in tapscript
        // and fail everywhere else, also unexecuted.
        if (disabled) {
            EXPECT_TRUE(is_success) << v;
        }
    }
}

TEST(EvaluateScriptTest, CodeSeparatorPositionAndEmptyScript)
{
    // The base checker is enough here, because none of these scripts checks a signature.
    BaseSignatureChecker checker;
    ScriptStack stack{{1}};
    ScriptExecutionState execdata;
    ScriptError err;
    EXPECT_TRUE(EvaluateScript(stack, CScript(), 0, checker, SigVersion::BASE, execdata, &err));
    EXPECT_EQ(err, SCRIPT_ERR_NO_ERROR);
    EXPECT_EQ(stack, (ScriptStack{{1}}));
    EXPECT_TRUE(execdata.m_codeseparator_pos_init);
    // All ones stands for "no separator executed", which cannot be confused with a separator at
    // position 0.
    EXPECT_EQ(execdata.m_codeseparator_pos, 0xFFFFFFFFu);

    // Positions count every operation from 0, pushes included; an
    // unexecuted separator does not move it.
    const CScript script = Assemble("1 [aabb] CODESEPARATOR 0 IF CODESEPARATOR ENDIF CODESEPARATOR DROP");
    EXPECT_TRUE(EvaluateScript(stack, script, 0, checker, SigVersion::WITNESS_V0, execdata, &err)) << ErrorName(err);
    // Counting from 0: 1, [aabb], CODESEPARATOR at 2, 0, IF, the skipped CODESEPARATOR at 5, ENDIF
    // at 6, and the last CODESEPARATOR at 7. The skipped one still takes up a number.
    EXPECT_EQ(execdata.m_codeseparator_pos, 7u);
    // Each evaluation starts again from "none".
    EXPECT_TRUE(EvaluateScript(stack, Assemble("NOP"), 0, checker, SigVersion::BASE, execdata, &err));
    EXPECT_EQ(execdata.m_codeseparator_pos, 0xFFFFFFFFu);
}

TEST(EvaluateScriptTest, FailureLeavesTheStackAsItWas)
{
    BaseSignatureChecker checker;
    ScriptStack stack;
    ScriptError err;
    EXPECT_FALSE(EvaluateScript(stack, Assemble("1 2 3 ADD VERIFY RETURN"), 0, checker, SigVersion::BASE, &err));
    EXPECT_EQ(err, SCRIPT_ERR_OP_RETURN_ENCOUNTERED);
    // Nothing is rolled back to the empty stack passed in. ADD leaves 1 and 5, VERIFY takes the 5,
    // and RETURN fails with the 1 still there. A caller must therefore not expect its original
    // stack after a failure.
    EXPECT_EQ(stack, (ScriptStack{{1}}));
    // A null error pointer is allowed.
    EXPECT_FALSE(EvaluateScript(stack, Assemble("RETURN"), 0, checker, SigVersion::BASE, nullptr));
}

TEST(InterpreterHelpersTest, PopstackAndTruth)
{
    ScriptStack stack;
    try {
        popstack(stack);
        // Reached only if popstack did not throw; FAIL then ends the test.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "popstack(): stack empty");
    }
    // Zero of any length is false, and so is negative zero, whose sign bit sits in the last byte.
    // That is why "0080" is false, while "8000" is true: its 80 is not in the last position.
    const std::pair<std::string, bool> truth[] = {{"", false}, {"00", false}, {"80", false}, {"0000", false}, {"0080", false},
                                                  {"8000", true}, {"01", true}, {"0001", true}, {"81", true}};
    for (const auto& [hex, value] : truth) EXPECT_EQ(StackValueIsTrue(Hex(hex)), value) << hex;
}

TEST(InterpreterHelpersTest, MinimalPushes)
{
    struct Row {
        size_t size;
        unsigned char fill;
        ScriptOpcode op;
        bool minimal;
    };
    // The shortest form is a direct push up to 75 bytes, OP_PUSHDATA1 up to 255 and OP_PUSHDATA2
    // up to 65535; past that the helper accepts either opcode listed. A single byte of 1 to 16, or
    // 0x81, has its own opcode. A single zero byte does not, as OP_0 pushes empty data.
    const Row rows[] = {
        // Data that a small-number opcode pushes is never minimal as a push.
        {0, 0, OP_0, true},           {0, 0, OP_PUSHDATA1, false}, {1, 5, static_cast<ScriptOpcode>(1), false},
        {1, 16, OP_PUSHDATA1, false}, {1, 0x81, static_cast<ScriptOpcode>(1), false},             {1, 0, static_cast<ScriptOpcode>(1), true},
        {1, 17, static_cast<ScriptOpcode>(1), true},               {75, 1, static_cast<ScriptOpcode>(75), true},
        {75, 1, OP_PUSHDATA1, false}, {76, 1, OP_PUSHDATA1, true}, {255, 1, OP_PUSHDATA1, true}, {256, 1, OP_PUSHDATA1, false},
        {256, 1, OP_PUSHDATA2, true}, {65535, 1, OP_PUSHDATA4, false}, {65536, 1, OP_PUSHDATA4, true}, {65536, 1, OP_PUSHDATA2, true},
    };
    // Parentheses matter here: they build size copies of fill, where braces would build a two-byte
    // vector.
    for (const Row& r : rows) EXPECT_EQ(IsMinimalPush(Bytes(r.size, r.fill), r.op), r.minimal) << r.size << " " << int(r.op);
}

// Removal works at operation boundaries only, repeats at one boundary, and
// stops at an operation that cannot be read, keeping the rest as it is.
TEST(InterpreterHelpersTest, RemoveSignaturePushes)
{
    struct Row {
        std::string script, pattern, result;
        int found;
    };
    // In the first row, two copies of 020102 stand at the same boundary and both go, leaving 7501.
    // In the third, the first 00 goes, 75 is kept as an operation, and the two zeros after it go
    // as well, for a count of 3.
    const Row rows[] = {
        {"0201020201027501", "020102", "7501", 2},
        {"03020102", "020102", "03020102", 0},        // inside a push: not an operation boundary
        {"00750000", "00", "75", 3},                  // the empty signature's push
        {"020102" "4d01", "020102", "4d01", 1},       // truncated tail copied unchanged
        {"4d01020102", "020102", "4d01020102", 0},    // unreadable from the start
        {"", "00", "", 0},
    };
    for (const Row& r : rows) {
        CScript script(Hex(r.script));
        // Edits the script in place and returns the number of copies removed, so both the count
        // and the remaining bytes are checked.
        EXPECT_EQ(RemoveSignaturePushes(script, CScript(Hex(r.pattern))), r.found) << r.script;
        EXPECT_EQ(ToHexString(Bytes(script.begin(), script.end())), r.result) << r.script;
    }
    // An empty pattern has to be treated as matching nothing, since it would otherwise match at
    // each boundary without moving forward.
    CScript unchanged(Hex("0102"));
    EXPECT_EQ(RemoveSignaturePushes(unchanged, CScript()), 0);
}

TEST(InterpreterHelpersTest, StrictDer)
{
    // The layout is 30, length, 02, R length, R, 02, S length, S, hash type. The length leaves out
    // itself, the leading 30 and the hash type, so the first row's 9 bytes carry 06. R and S are
    // signed, so a value starting at 80 or above needs a zero in front, and a zero is refused
    // elsewhere.
    const std::pair<std::string, bool> rows[] = {
        {"300602010102010101", true},
        {"3006020101020101", false},           // no hash-type byte: lengths disagree
        {"300702020080020101" "01", true},     // R needs its zero byte
        {"30070202000102010101", false},       // needless zero
        {"300602018102010101", false},         // negative R
        {"300602010102018101", false},         // negative S
        {"300602000102010101", false},         // empty R
        {"3005020002010101", false},           // too short
        {"310602010102010101", false},
        {"300603010102010101", false},
        {"300602010103010101", false},
        {"", false},
    };
    for (const auto& [hex, strict] : rows) EXPECT_EQ(IsStrictDerSignature(Hex(hex)), strict) << hex;
}

} // namespace

namespace {

/** SHA-256(SHA-256(tag) || SHA-256(tag) || data), built by hand. */
uint256 TaggedSha256(const std::string& tag, const Bytes& data)
{
    // The tag's digest goes in twice, filling one 64-byte SHA-256 block before the data. Building
    // it from plain SHA-256 keeps the expected values independent of the hashers under test.
    const Bytes t = Sha256(Bytes(tag.begin(), tag.end()));
    Bytes msg = t;
    msg.insert(msg.end(), t.begin(), t.end());
    msg.insert(msg.end(), data.begin(), data.end());
    const Bytes h = Sha256(msg);
    uint256 out;
    std::copy(h.begin(), h.end(), out.begin());
    return out;
}

} // namespace

// The taproot hashes are this chain's own: each tag ends in "/quillon", so
// no commitment or signature made for another chain's taproot applies here.
TEST(TapscriptTest, TaggedHashesAreTheChainsOwn)
{
    const Bytes script = Hex("51ac");
    // A leaf commits to its version, the script length as a compact size, and the script. The 0x02
    // is the length of the two-byte script above.
    Bytes leaf_msg{TAPROOT_LEAF_TAPSCRIPT, 0x02};
    leaf_msg.insert(leaf_msg.end(), script.begin(), script.end());
    EXPECT_EQ(TapLeafHash(TAPROOT_LEAF_TAPSCRIPT, script), TaggedSha256("TapLeaf/quillon", leaf_msg));
    // Pins the constant itself, since the leaf check above uses it on both sides and would pass
    // with another value.
    EXPECT_EQ(TAPROOT_LEAF_TAPSCRIPT, 0xc4);

    // Branches hash the smaller child first.
    const Bytes a(32, 0x01), b(32, 0x02);
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    EXPECT_EQ(TapBranchHash(b, a), TaggedSha256("TapBranch/quillon", ab));
    // Swapping the arguments gives the same hash, so a path needs no record of which side each
    // node was on.
    EXPECT_EQ(TapBranchHash(a, b), TaggedSha256("TapBranch/quillon", ab));

    const Bytes x = InternalKey();
    // Without a script tree the tweak covers the key alone. A null root adds nothing to the
    // message, which is different from adding 32 zero bytes.
    EXPECT_EQ(CSchnorrPubKey(x).ComputeTapTweakHash(nullptr), TaggedSha256("TapTweak/quillon", x));
    uint256 root;
    root.data()[3] = 7;
    Bytes x_root = x;
    // The root is appended in its stored byte order, not in the reversed order that uint256 uses
    // for display.
    x_root.insert(x_root.end(), root.begin(), root.end());
    EXPECT_EQ(CSchnorrPubKey(x).ComputeTapTweakHash(&root), TaggedSha256("TapTweak/quillon", x_root));
}

// The range-proof hash-type flag is bit 22, whatever the reader calls it.
TEST(ScriptFlagsTest, RangeProofHashTypeBit)
{
    static_assert(SCRIPT_VERIFY_RANGEPROOF_HASHTYPE == 0x400000u);
    // Ties the name used in the flags column of the case table to the same bit as the constant: 1
    // << 22 is 0x400000.
    EXPECT_EQ(ParseFlags("RANGEPROOF_HASHTYPE"), 0x400000u);
}
