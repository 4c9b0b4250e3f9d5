// Random and truncated scripts, witnesses and numbers through the verifier,
// the evaluator and the script walkers: every input ends in a result, never
// a crash, an assertion or undefined behaviour (these loops also run under
// the sanitizers).
#include <test/script/script_test_util.h>

#include <gtest/gtest.h>

#include <random>

using namespace script_test;

namespace {

// Builds pseudo-random scripts, witnesses and flag sets and feeds them to the verifier, the
// evaluator, the script walkers and the number decoder. Each test owns a generator with a fixed
// seed, so its inputs repeat from run to run. All draws share one random stream, so adding,
// removing or reordering a draw changes every later input of that test. Outcomes are mostly not
// predicted: the tests check that result and error code agree, and that sizes and counts stay
// within bounds.
class Fuzzer
{
    std::mt19937_64 m_rng;

public:
    explicit Fuzzer(uint64_t seed) : m_rng(seed) {}

    uint64_t Next() { return m_rng(); }
    // The result lies in 0 to n-1. For n of 0 it is 0, and nothing is drawn from the stream.
    size_t Below(size_t n) { return n ? static_cast<size_t>(m_rng() % n) : 0; }

    Bytes RandomBytes(size_t max_len)
    {
        // The +1 makes `max_len` itself reachable; an empty vector is possible too.
        Bytes b(Below(max_len + 1));
        for (auto& c : b) c = static_cast<unsigned char>(m_rng());
        return b;
    }

    /** A script built from operations, so that evaluation gets past the
     *  first few bytes: small pushes, numbers, stack and flow opcodes. */
    CScript OpScript(size_t ops)
    {
        static const unsigned char kCommon[] = {OP_DUP, OP_DROP, OP_SWAP, OP_IF, OP_NOTIF, OP_ELSE, OP_ENDIF, OP_VERIFY, OP_ADD, OP_SUB,
                                                OP_EQUAL, OP_PICK, OP_ROLL, OP_SIZE, OP_DEPTH, OP_TOALTSTACK, OP_FROMALTSTACK, OP_2DUP,
                                                OP_3DUP, OP_2ROT, OP_CHECKSIG, OP_CHECKMULTISIG, OP_CHECKSIGADD, OP_CODESEPARATOR,
                                                OP_CHECKLOCKTIMEVERIFY, OP_CHECKSEQUENCEVERIFY, OP_WITHIN, OP_SHA256, OP_1ADD, OP_NEGATE};
        CScript s;
        for (size_t i = 0; i < ops; ++i) {
            switch (Below(4)) {
            // Gives -5 to 34, which covers the values -1 to 16 that have their own opcodes and
            // values on both sides that need a data push.
            case 0: s.PushInt64(static_cast<int64_t>(Below(40)) - 5); break;
            // One time in four the push may reach 80 bytes, past the 75 that a single length byte
            // can express.
            case 1: s << RandomBytes(Below(4) == 0 ? 80 : 9); break;
            case 2: s.push_back(kCommon[Below(sizeof(kCommon))]); break;
            // A raw byte may be a push opcode that swallows the operations after it or runs off
            // the end of the script.
            default: s.push_back(static_cast<unsigned char>(Next())); break;
            }
        }
        return s;
    }

    CScript AnyScript()
    {
        // Half of the scripts are built from operations, the other half are plain bytes.
        if (Below(2)) return OpScript(Below(40));
        const Bytes b = RandomBytes(120);
        return CScript(b);
    }

    CWitnessStack AnyWitness()
    {
        CWitnessStack w;
        const size_t n = Below(6);
        // An item of up to 600 bytes, allowed one time in eight, can exceed the usual 520-byte
        // limit on stack elements.
        for (size_t i = 0; i < n; ++i) w.stack.push_back(RandomBytes(Below(8) == 0 ? 600 : 70));
        return w;
    }

    uint32_t AnyFlags()
    {
        static const uint32_t kSets[] = {
            0,
            SCRIPT_VERIFY_P2SH,
            SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS,
            SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_TAPROOT_RULES | SCRIPT_VERIFY_CLEAN_STACK,
            SCRIPT_VERIFY_BARE_WITNESS_V0,
        };
        // Any of the rule bits, over a consistent base.
        const uint32_t extra = static_cast<uint32_t>(Next()) & ~(SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_CLEAN_STACK |
                                                               SCRIPT_VERIFY_BARE_WITNESS_V0);
        return kSets[Below(5)] | extra;
    }
};

// Success must come with NO_ERROR, and failure with a real code below the count. Callers do not
// preset `err`, so this relies on the call having written it either way.
void ExpectOneError(bool ok, ScriptError err)
{
    if (ok) {
        EXPECT_EQ(err, SCRIPT_ERR_NO_ERROR);
    } else {
        EXPECT_NE(err, SCRIPT_ERR_NO_ERROR);
        EXPECT_LT(static_cast<uint32_t>(err), static_cast<uint32_t>(SCRIPT_ERR_ERROR_COUNT));
    }
}

TEST(ScriptFuzzTest, VerifyRandomSpends)
{
    Fuzzer f(1);
    // One transaction serves all rounds. Its recorded spent script stays OP_TRUE while the script
    // under test varies.
    const SpendingTx tx(CScript() << OP_TRUE, 5000);
    const TransactionSignatureChecker checker = tx.Checker();
    const TransactionSignatureChecker no_data = tx.CheckerWithoutData();
    for (int i = 0; i < 3000; ++i) {
        const CScript sig = f.AnyScript();
        CScript spk = f.AnyScript();
        // Some outputs in the witness-program forms, so those paths run.
        switch (f.Below(5)) {
        // Lengths run from 0 to 40, so the 20-byte key hash and 32-byte script hash forms turn up
        // among invalid lengths.
        case 0: spk = CScript() << OP_0 << f.RandomBytes(40); break;
        // Lengths run from 0 to 33, which includes the 32 bytes of a taproot output key.
        case 1: spk = WitnessV1(f.RandomBytes(33)); break;
        default: break;
        }
        const CWitnessStack w = f.AnyWitness();
        const uint32_t flags = f.AnyFlags();
        ScriptError err;
        const bool ok = VerifyScript(sig, spk, &w, flags, f.Below(4) ? checker : no_data, &err);
        ExpectOneError(ok, err);
        // Every prefix of the output script too.
        const CScript cut(spk.begin(), spk.begin() + f.Below(spk.size() + 1));
        // One cut is drawn per round, from empty to the whole script, and it may fall in the
        // middle of a push.
        const bool cut_ok = VerifyScript(sig, cut, &w, flags, checker, &err);
        ExpectOneError(cut_ok, err);
    }
}

// Random leaves under a valid commitment, so that the tapscript itself runs.
TEST(ScriptFuzzTest, RandomTapscriptsUnderValidCommitment)
{
    Fuzzer f(2);
    const uint32_t base = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS | SCRIPT_VERIFY_TAPROOT_RULES;
    int evaluated = 0;
    for (int i = 0; i < 1500; ++i) {
        const CScript leaf = f.Below(3) ? f.OpScript(f.Below(60)) : CScript(f.RandomBytes(100));
        std::vector<Bytes> path;
        // Zero to two nodes of 32 bytes each, giving control blocks of 33, 65 or 97 bytes.
        for (size_t n = f.Below(3); n > 0; --n) path.push_back(Sha256(f.RandomBytes(8)));
        const TapLeafSpend t = MakeTapLeaf(InternalKey(), TAPROOT_LEAF_TAPSCRIPT, leaf, path);
        CWitnessStack w = f.AnyWitness();
        // The order is fixed by taproot: script arguments first, then the leaf, the control block
        // and, if present, the annex last.
        w.stack.push_back(Bytes(leaf.begin(), leaf.end()));
        w.stack.push_back(t.control);
        if (f.Below(4) == 0) w.stack.push_back(Bytes{ANNEX_TAG, 7});
        const CScript spk = WitnessV1(t.program);
        const SpendingTx tx(spk, 7000, w);
        const uint32_t flags = base | (static_cast<uint32_t>(f.Next()) & ~(SCRIPT_VERIFY_CLEAN_STACK | SCRIPT_VERIFY_BARE_WITNESS_V0));
        ScriptError err;
        const bool ok = VerifyScript(CScript(), spk, &w, flags, f.Below(5) ? tx.Checker() : tx.CheckerWithoutData(), &err);
        ExpectOneError(ok, err);
        // The commitment held: any failure comes from the leaf itself.
        EXPECT_NE(err, SCRIPT_ERR_WITNESS_PROGRAM_HASH_MISMATCH);
        EXPECT_NE(err, SCRIPT_ERR_TAPROOT_CONTROL_SIZE);
        // Leaves that stop on an unknown opcode are not counted. More than 300 of the 1500 must
        // get a different result, so the test cannot pass with leaves that nearly all die that
        // way.
        if (err != SCRIPT_ERR_OPCODE_NOT_UNDERSTOOD || ok) ++evaluated;
    }
    EXPECT_GT(evaluated, 300);
}

TEST(ScriptFuzzTest, EvaluateUnderEverySigVersion)
{
    Fuzzer f(3);
    BaseSignatureChecker checker;
    for (int i = 0; i < 3000; ++i) {
        const CScript script = f.AnyScript();
        for (const SigVersion v : {SigVersion::BASE, SigVersion::WITNESS_V0, SigVersion::TAPSCRIPT}) {
            ScriptStack stack = f.AnyWitness().stack;
            ScriptExecutionState execdata;
            // The evaluator is called directly here, so the test fills in the state that the
            // taproot path would otherwise prepare for a tapscript.
            execdata.m_validation_weight_left_init = true;
            execdata.m_validation_weight_left = static_cast<int64_t>(f.Below(200));
            execdata.m_annex_init = true;
            execdata.m_tapleaf_hash_init = true;
            ScriptError err;
            const bool ok = EvaluateScript(stack, script, static_cast<uint32_t>(f.Next()), checker, v, execdata, &err);
            ExpectOneError(ok, err);
            // A charge may take the budget below zero, but evaluation must stop there. Starting
            // from 0, one charge ends exactly at `-SIGCHECK_BUDGET_COST`, the lowest value
            // allowed.
            EXPECT_GE(execdata.m_validation_weight_left, -SIGCHECK_BUDGET_COST);
            if (v != SigVersion::BASE) {
                // This run shares `execdata` with the one above, so its weight starts from
                // whatever that run left.
                const bool run_ok = RunWitnessScript(f.AnyWitness().stack, script, 0, v, checker, execdata, &err);
                ExpectOneError(run_ok, err);
            }
        }
    }
}

TEST(ScriptFuzzTest, WalkersOnRandomBytes)
{
    Fuzzer f(4);
    const uint32_t flags = SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS;
    for (int i = 0; i < 5000; ++i) {
        const CScript s(f.RandomBytes(f.Below(3) == 0 ? 300 : 40));
        size_t ops = 0;
        CScript::const_iterator pc = s.begin();
        ScriptOpcode op;
        Bytes data;
        // The loop ends at the end of the script or at a push whose data is cut short.
        while (s.GetOp(pc, op, data)) {
            EXPECT_LE(pc, s.end());
            ++ops;
        }
        // Each operation takes at least one byte, so there cannot be more operations than bytes.
        EXPECT_LE(ops, s.size());
        EXPECT_LE(pc, s.end());
        const bool push_only = s.IsPushOnly();
        if (push_only) {
            EXPECT_EQ(s.GetSigOpCount(true), 0u);
        }
        (void)s.HasValidOps();
        // The accurate count reads the key number in front of a multisig, while the other assumes
        // the maximum of 20. For OP_2 OP_CHECKMULTISIG that is 2 against 20.
        EXPECT_LE(s.GetSigOpCount(true), s.GetSigOpCount(false));
        const CScript other(f.RandomBytes(40));
        (void)s.GetSigOpCount(other);
        uint256 genesis;
        CScript dest;
        (void)s.IsPegoutScript(genesis, dest);
        int version;
        Bytes program;
        if (s.IsWitnessProgram(version, program)) {
            // The two extra bytes are the version opcode and the push length: a 32-byte program
            // makes a 34-byte script.
            EXPECT_EQ(program.size() + 2, s.size());
        }
        const CWitnessStack w = f.AnyWitness();
        (void)WitnessSigOpCount(other, s, &w, flags);
        // Removal edits the script in place, so it works on a copy that may shrink but not grow.
        CScript copy = s;
        (void)RemoveSignaturePushes(copy, CScript() << f.RandomBytes(3));
        EXPECT_LE(copy.size(), s.size());
        for (unsigned char b : s) (void)GetOpName(static_cast<ScriptOpcode>(b));
    }
}

TEST(ScriptFuzzTest, ScriptNumbersOnRandomBytes)
{
    Fuzzer f(5);
    for (int i = 0; i < 20000; ++i) {
        const Bytes b = f.RandomBytes(10);
        const bool minimal = f.Below(2);
        // Limits of 1 to 9 bytes against inputs of 0 to 10 give both accepted and oversized
        // numbers. Refusals arrive as `scriptnum_error`; another exception type would fail the
        // test.
        const size_t max_size = 1 + f.Below(9);
        try {
            const CScriptInteger n(b, minimal, max_size);
            EXPECT_LE(b.size(), max_size);
            // A minimal encoding is the number's own serialization.
            if (minimal) {
                EXPECT_EQ(CScriptInteger::Serialize(n.GetInt64()), b);
            }
            const int32_t clamped = n.GetInt32();
            // Values outside the 32-bit range are clamped to its nearest end, not wrapped.
            EXPECT_TRUE(clamped == n.GetInt64() || clamped == INT32_MAX || clamped == INT32_MIN);
            // Four bytes hold a magnitude of at most 2^31-1, and twice that fits easily in 64
            // bits.
            if (b.size() <= 4) {
                // Small operands cannot overflow the arithmetic.
                (void)(n + n);
                (void)(n - n);
                (void)(-n);
            }
        } catch (const scriptnum_error&) {
        }
    }
}

} // namespace
