// The entry's fixed check order and result codes on small programs run under
// a taproot record whose commitment root is the program's own (or not), the
// whole-spend digest, allocation failures, and random programs and witnesses
// through the entry.
#include <simplicity/alloc.h>
#include <simplicity/errors.h>
#include <simplicity/eval.h>
#include <simplicity/quillon/env.h>
#include <simplicity/quillon/exec.h>
#include <simplicity/quillon/jets.h>
#include <test/simplicity/program_writer.h>

#include <crypto/sha256.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The encoding is a node count of 1 followed by one unit node. Its last byte ends in padding bits,
// which the padding case below relies on when it sets the lowest bit.
Bytes UnitProgram()
{
    ProgramWriter w;
    w.PositiveInteger(1);
    w.Unit();
    return w.Bytes();
}

// Owns one transaction record and one taproot record, built in the constructor and freed in the
// destructor. Keep a single owner per pair: a copied Envs would free the same two records twice.
// The byte buffers are members, so they live at least as long as the records built from them.
struct Envs {
    SimplicityTx* tx{nullptr};
    TapEnv* tap{nullptr};
    unsigned char txid[32] = {7};
    unsigned char genesis[32] = {9};
    // 33 bytes are a leaf version byte and a 32-byte internal key with no path after them, which
    // agrees with the path length 0 given to RawTapEnv.
    Bytes control = Bytes(33, 0xbe);
    // The given root becomes the one the taproot record commits to. Passing another program's root
    // is how a test gets a commitment mismatch without touching the program.
    explicit Envs(const Bytes& cmr)
    {
        RawTx raw;
        raw.txid = txid;
        tx = buildSimplicityTx(&raw);
        RawTapEnv rt{control.data(), cmr.data(), 0};
        tap = buildTapEnv(&rt);
    }
    ~Envs()
    {
        freeSimplicityTx(tx);
        freeTapEnv(tap);
    }
    // Runs the entry for input 0 on the shared records. An empty program or witness is passed as a
    // null pointer with length 0. The optional roots and verdict are only used by callers that
    // pass them.
    int32_t Run(const Bytes& program, const Bytes& witness, int64_t min_cost = 0, int64_t budget = BUDGET_MAX,
                const unsigned char* amr = nullptr, unsigned char* imr = nullptr, bool* verdict = nullptr)
    {
        // Starts at an odd value, so a run that returned true without storing a code would fail
        // the parity check below.
        int32_t code = 1;
        const bool v = simplicity_quillon_execSimplicity(&code, imr, tx, 0, tap, genesis, min_cost, budget, amr,
                                                         program.empty() ? nullptr : program.data(), program.size(),
                                                         witness.empty() ? nullptr : witness.data(), witness.size());
        if (verdict) *verdict = v;
        // The return value and the code must agree: even codes, 0 included, are verdicts, and an
        // odd code means none was reached.
        EXPECT_EQ(v, (code & 1) == 0);
        return code;
    }
};

TEST(SimplicityExec, CheckOrderAndResultCodes)
{
    // Each row below breaks one thing, so the expected code also shows which stage stops the run.
    const Bytes unit = UnitProgram();
    const Bytes verify = WitnessBitVerifyProgram();
    Bytes unit_padded = unit;
    unit_padded.back() |= 0x01;
    Bytes unit_trailing = unit;
    unit_trailing.push_back(0);
    ProgramWriter word;
    word.PositiveInteger(1);
    word.Word(1, {true});
    // Child arguments count back from the node itself. The pair at index 2 joins units 0 and 1,
    // and the comp at index 4 joins nodes 2 and 3. Units 0 and 1 get the same types and so equal
    // identity roots, while unit 3 has a product as its source and differs.
    ProgramWriter shared;
    shared.PositiveInteger(5);
    shared.Unit();
    shared.Unit();
    shared.Pair(2, 1);
    shared.Unit();
    shared.Comp(2, 1);
    ProgramWriter bad_types;
    bad_types.PositiveInteger(3);
    bad_types.Unit();
    bad_types.Take(1);
    bad_types.Comp(2, 1); // take needs a product where unit gives ONE

    // cmr_of is the program whose root the leaf commits to. It equals the program except in the
    // mismatch row and the empty row, where decoding ends before a root could matter.
    struct Case {
        const char* what;
        Bytes program, witness, cmr_of;
        int32_t code;
    };
    // The verify program reads one witness bit: 0x80 is a 1 with seven zero padding bits, and 0x81
    // sets the last padding bit. The unit program reads no witness, so even a single zero byte is
    // trailing.
    const std::vector<Case> cases = {
        {"empty program", {}, {}, unit, kStreamEnded},
        {"valid unit", unit, {}, unit, kNoError},
        {"root not the leaf's", unit, {}, verify, kCommitmentRootMismatch},
        {"trailing program byte", unit_trailing, {}, unit_trailing, kTrailingBytes},
        {"program padding not zero", unit_padded, {}, unit_padded, kIllegalPadding},
        {"unit to bit root", word.Bytes(), {}, word.Bytes(), kRootNotUnitToUnit},
        {"types do not unify", bad_types.Bytes(), {}, bad_types.Bytes(), kUnificationFailed},
        {"witness bit 1", verify, {0x80}, verify, kNoError},
        {"witness bit 0", verify, {0x00}, verify, kJetFailed},
        {"witness missing", verify, {}, verify, kWitnessEnded},
        {"witness trailing byte", verify, {0x80, 0x00}, verify, kWitnessTrailingBytes},
        {"witness padding not zero", verify, {0x81}, verify, kWitnessIllegalPadding},
        {"witness for a program without one", unit, {0x00}, unit, kWitnessTrailingBytes},
        {"two equal identity roots", shared.Bytes(), {}, shared.Bytes(), kUnsharedSubexpression},
    };
    for (const Case& c : cases) {
        Envs e(ProgramRootCmr(c.cmr_of));
        bool verdict = false;
        EXPECT_EQ(e.Run(c.program, c.witness, 0, BUDGET_MAX, nullptr, nullptr, &verdict), c.code) << c.what;
        // Failing codes are verdicts too, so every row must return true here.
        EXPECT_TRUE(verdict) << c.what;
    }
}

TEST(SimplicityExec, CostWindow)
{
    const Bytes verify = WitnessBitVerifyProgram();
    Envs e(ProgramRootCmr(verify));
    // A budget above BUDGET_MAX is accepted, not rejected as an argument.
    EXPECT_EQ(e.Run(verify, {0x80}, 0, BUDGET_MAX * 10), kNoError);
    EXPECT_EQ(e.Run(verify, {0x80}, 0, 0), kBudgetExceeded);
    // The budget is twice the minimum here, so only the lower bound can be missed: the program
    // costs less than BUDGET_MAX.
    EXPECT_EQ(e.Run(verify, {0x80}, BUDGET_MAX, BUDGET_MAX * 2), kOverweight);
}

TEST(SimplicityExec, RootsOnRequest)
{
    const Bytes verify = WitnessBitVerifyProgram();
    Envs e(ProgramRootCmr(verify));
    unsigned char imr[32] = {};
    unsigned char wrong_amr[32] = {1};
    EXPECT_EQ(e.Run(verify, {0x80}, 0, BUDGET_MAX, wrong_amr, imr), kAnnotatedRootMismatch);
    EXPECT_NE(Bytes(imr, imr + 32), Bytes(32, 0)); // written before the annotated check

    // The right annotated root passes.
    Bitstream s = initializeBitstream(verify.data(), verify.size());
    DagNode* dag = nullptr;
    NodeCensus census{};
    const int32_t n = decodeProgramDag(&dag, &s, decodeJet, &census);
    ASSERT_EQ(n, 3);
    TypeNode* types = nullptr;
    ASSERT_EQ(inferTypes(&types, dag, 3, &census, buildPrimitiveTypeVars), 0);
    // The same witness as in the runs. It must be read into the nodes before the annotated roots
    // are computed, because a witness node's annotated root covers its value.
    const unsigned char one[1] = {0x80};
    Bitstream ws = initializeBitstream(one, 1);
    ASSERT_EQ(readWitnessValues(dag, types, 3, &ws), 0);
    Sha256Midstate amrs[3];
    computeAnnotatedRoots(amrs, dag, types, 3);
    unsigned char amr[32];
    // The root is the last node, index 2 of 3.
    sha256ToBytes(amr, &amrs[2]);
    simplicityFree(types);
    simplicityFree(dag);
    unsigned char imr2[32] = {};
    EXPECT_EQ(e.Run(verify, {0x80}, 0, BUDGET_MAX, amr, imr2), kNoError);
    // The identity root is the same whether or not the annotated check passed.
    EXPECT_EQ(Bytes(imr, imr + 32), Bytes(imr2, imr2 + 32));
}

TEST(SimplicityExec, SigAllHashIsTheDigestOfItsParts)
{
    Envs e(ProgramRootCmr(UnitProgram()));
    Sha256Midstate genesis;
    sha256FromBytes(&genesis, e.genesis);
    // Four different index bytes make the expected byte order visible.
    const Sha256Midstate h = computeSigAllHash(&genesis, e.tx, e.tap, 0x01020304);
    // The message is 132 bytes: the genesis hash twice, the transaction hash, the taproot
    // environment hash, then the index with its high byte first.
    Bytes pre(e.genesis, e.genesis + 32);
    pre.insert(pre.end(), e.genesis, e.genesis + 32);
    unsigned char b[32];
    sha256ToBytes(b, &e.tx->txHash);
    pre.insert(pre.end(), b, b + 32);
    sha256ToBytes(b, &e.tap->tapEnvHash);
    pre.insert(pre.end(), b, b + 32);
    for (unsigned char c : {1, 2, 3, 4}) pre.push_back(c);
    unsigned char want[32];
    CSHA256().Write(pre.data(), pre.size()).Finalize(want);
    sha256ToBytes(b, &h);
    EXPECT_EQ(Bytes(b, b + 32), Bytes(want, want + 32));
}

// The records are only read: threads verifying inputs of one transaction at
// once all reach their own verdicts.
TEST(SimplicityExec, ConcurrentRunsShareTheRecords)
{
    const Bytes verify = WitnessBitVerifyProgram();
    Envs e(ProgramRootCmr(verify));
    std::vector<std::thread> threads;
    // One int per thread, written by that thread alone and read after the joins, so no lock is
    // needed. A vector of bool would pack the slots into shared storage.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // At equal i, neighbouring threads expect opposite results, so a result leaking
                // between runs would show up in the counts.
                const bool pass = (i + t) % 2 == 0;
                int32_t code = 1;
                const unsigned char w = pass ? 0x80 : 0x00;
                const bool v = simplicity_quillon_execSimplicity(&code, nullptr, e.tx, (uint32_t)t, e.tap, e.genesis, 0, BUDGET_MAX,
                                                                 nullptr, verify.data(), verify.size(), &w, 1);
                if (!v || code != (pass ? kNoError : kJetFailed)) ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

size_t g_fail_at = 0;
size_t g_calls = 0;
// Calls are numbered from 0 and counted even when they succeed: with g_fail_at 2, the third
// allocation fails and later ones go through again.
bool FailNth(size_t) { return g_calls++ == g_fail_at; }

// An allocation that fails anywhere gives no verdict; every other run is the
// ordinary one.
TEST(SimplicityExec, AllocationFailureGivesNoVerdict)
{
    const Bytes verify = WitnessBitVerifyProgram();
    Envs e(ProgramRootCmr(verify));
    bool reached_end = false;
    for (g_fail_at = 0; g_fail_at < 64 && !reached_end; ++g_fail_at) {
        // The count restarts for each run, and the hook is set only around Run, so building the
        // records is not counted.
        g_calls = 0;
        simplicitySetAllocHook(FailNth);
        bool verdict = true;
        const int32_t code = e.Run(verify, {0x80}, 0, BUDGET_MAX, nullptr, nullptr, &verdict);
        simplicitySetAllocHook(nullptr);
        // The run ended before reaching the chosen allocation, so nothing failed. With 5
        // allocations, indexes 0 to 4 each fail one, and at index 5 the test is 5 <= 5.
        if (g_calls <= g_fail_at) {
            reached_end = true;
            EXPECT_EQ(code, kNoError);
            EXPECT_TRUE(verdict);
        } else {
            EXPECT_EQ(code, kAllocationFailed);
            EXPECT_FALSE(verdict);
        }
    }
    // Without this, a program needing 64 or more allocations would end the loop with the
    // successful run never tried.
    EXPECT_TRUE(reached_end);
}

// Random and mutated programs and witnesses, each under a leaf committing to
// its own root so that the later stages run too: every run ends with a
// verdict or no verdict for memory, and never outside the known codes.
TEST(SimplicityExec, RandomProgramsReachAVerdict)
{
    std::mt19937 rng(20261219);
    const Bytes seeds[] = {UnitProgram(), WitnessBitVerifyProgram()};
    for (int iter = 0; iter < 3000; ++iter) {
        Bytes program;
        // Odd rounds use up to 23 random bytes. Even rounds flip one to three bits of a seed
        // program and cut a quarter of them short, possibly to nothing; the flips come first
        // because they need a non-empty program.
        if (iter % 2) {
            program.resize(rng() % 24);
            for (auto& b : program) b = (unsigned char)rng();
        } else {
            program = seeds[rng() % 2];
            for (int k = 0, m = 1 + rng() % 3; k < m; ++k) program[rng() % program.size()] ^= (unsigned char)(1u << (rng() % 8));
            if (rng() % 4 == 0) program.resize(rng() % (program.size() + 1));
        }
        Bytes witness(rng() % 4);
        for (auto& b : witness) b = (unsigned char)rng();
        Envs e(ProgramRootCmr(program));
        bool verdict = false;
        // Half the runs get a budget of 0 to 99, so the cost limit is exercised as well.
        const int32_t code = e.Run(program, witness, 0, rng() % 2 ? BUDGET_MAX : (int64_t)(rng() % 100), nullptr, nullptr, &verdict);
        EXPECT_TRUE(code == 0 || (code < 0 && code >= -48 && code % 2 == 0)) << code;
        EXPECT_TRUE(verdict);
    }
}

} // namespace
