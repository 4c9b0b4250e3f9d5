/*
 * Runs programs through evalProgram and checks the returned code and, where there is one, the
 * output frame. Build takes written programs through the steps in the order they depend on each
 * other: decoding fills the nodes and the census, type inference needs both, and reading the
 * witness needs the types. Execute then runs the result from unit to unit with a chosen set of
 * checks. Tests that need an input, a jet or an odd witness type fill in nodes and types by hand
 * and call evalProgram directly.
 */
#include <simplicity/alloc.h>
#include <simplicity/eval.h>
#include <simplicity/merkle_constants.h>
#include <simplicity/type_inference.h>

#include <test/simplicity/program_writer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

/** A decoded, typed program with its witness values read. */
struct Program {
    // The streams are opened over these buffers, and a BitString refers to its bytes by pointer,
    // so they are kept for as long as the nodes.
    std::vector<unsigned char> bytes, witness;
    DagNode* dag{nullptr};
    TypeNode* types{nullptr};
    size_t len{0};
    ~Program()
    {
        simplicityFree(dag);
        simplicityFree(types);
    }
};

std::unique_ptr<Program> Build(const std::function<void(ProgramWriter&)>& build, std::vector<unsigned char> witness = {})
{
    auto p = std::make_unique<Program>();
    ProgramWriter w;
    build(w);
    p->bytes = w.Bytes();
    p->witness = std::move(witness);
    Bitstream s = initializeBitstream(p->bytes.data(), p->bytes.size());
    NodeCensus census;
    const int32_t n = decodeProgramDag(&p->dag, &s, RefuseJets, &census);
    EXPECT_GT(n, 0);
    // EXPECT_GT only records the failure, so stop here: there are no nodes to type. The caller
    // then gets len 0 and null types.
    if (n <= 0) return p;
    p->len = (size_t)n;
    EXPECT_EQ(inferTypes(&p->types, p->dag, p->len, &census, BuildWordTypeVars), 0);
    Bitstream ws = initializeBitstream(p->witness.data(), p->witness.size());
    EXPECT_EQ(readWitnessValues(p->dag, p->types, p->len, &ws), 0);
    return p;
}

// The two null pointers are the output and input frames, so the program has to go from unit to
// unit. The budget is a by-value copy because evalProgram wants its address.
int32_t Execute(const Program& p, unsigned char checks, int64_t budget = BUDGET_MAX)
{
    return evalProgram(checks, nullptr, nullptr, p.dag, p.types, p.len, 0, &budget, nullptr);
}

/** comp (pair witness unit) (case (take unit) BRANCH): the witness bit picks the branch. */
void CaseProgram(ProgramWriter& w, bool pruneRight)
{
    const uint32_t h[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    // References count backwards. Pair at node 2 joins witness (0) and unit (1); take at node 3
    // and drop at node 4 both reach back to unit; case at node 5 has nodes 3 and 4 as branches;
    // comp at node 6 feeds node 2 into node 5. A first witness bit of 0 goes left, 1 goes right.
    w.PositiveInteger(7);
    w.Witness();
    w.Unit();
    w.Pair(2, 1);
    w.Take(2);
    if (pruneRight) {
        w.Hidden(h);
    } else {
        w.Drop(3);
    }
    w.Case(2, 1);
    w.Comp(4, 1);
}

TEST(SimplicityEval, UnitAndTheAntiDosChecks)
{
    auto unit = Build([](ProgramWriter& w) { w.PositiveInteger(1); w.Unit(); });
    EXPECT_EQ(Execute(*unit, CHECK_ALL), 0);

    auto left = Build([](ProgramWriter& w) { CaseProgram(w, false); }, {0x00});
    EXPECT_EQ(Execute(*left, 0), 0);
    EXPECT_EQ(Execute(*left, CHECK_EXEC), kAntiDosCheckFailed); // the right branch never ran
    EXPECT_EQ(Execute(*left, CHECK_ALL), kAntiDosCheckFailed);
    auto right = Build([](ProgramWriter& w) { CaseProgram(w, false); }, {0x80});
    EXPECT_EQ(Execute(*right, 0), 0);
    EXPECT_EQ(Execute(*right, CHECK_ALL), kAntiDosCheckFailed);

    // An assertion need only be entered; taking its pruned branch fails.
    auto assertl = Build([](ProgramWriter& w) { CaseProgram(w, true); }, {0x00});
    EXPECT_EQ(Execute(*assertl, CHECK_ALL), 0);
    auto pruned = Build([](ProgramWriter& w) { CaseProgram(w, true); }, {0x80});
    EXPECT_EQ(Execute(*pruned, CHECK_ALL), kAssertionFailed);

    // The static refusals come first.
    EXPECT_EQ(Execute(*unit, CHECK_ALL, 0), kBudgetExceeded);
    int64_t budget = 1;
    EXPECT_EQ(evalProgram(CHECK_ALL, nullptr, nullptr, unit->dag, unit->types, 1, 1, &budget, nullptr), kOverweight);
    // Set only now, after Build has made its own allocations, so that the one that fails is made
    // by evalProgram.
    simplicitySetAllocHook([](size_t) { return true; });
    EXPECT_EQ(Execute(*unit, CHECK_ALL), kAllocationFailed);
    simplicitySetAllocHook(nullptr);
}

std::vector<uint32_t> ReadWords(const std::vector<UWORD>& out, size_t cells, int count)
{
    std::vector<UWORD> copy = out;
    Frame r = initReadFrame(cells, copy.data() + roundUWord(cells));
    std::vector<uint32_t> words;
    for (int i = 0; i < count; ++i) words.push_back(read32(&r));
    return words;
}

TEST(SimplicityEval, DisconnectShowsTheSecondChildsRoot)
{
    // disconnect iden unit: the first child passes on the root of unit, then the input.
    auto p = Build([](ProgramWriter& w) { w.PositiveInteger(3); w.Iden(); w.Unit(); w.Disconnect(2, 1); });
    // All ones at first, so a zero cell of the root that was left unwritten would show. 16 words
    // of 16 cells hold the 256 bits.
    std::vector<UWORD> out(16, 0xffff);
    int64_t budget = BUDGET_MAX;
    ASSERT_EQ(evalProgram(CHECK_ALL, out.data(), nullptr, p->dag, p->types, p->len, 0, &budget, nullptr), 0);
    const std::vector<uint32_t> words = ReadWords(out, 256, 8);
    EXPECT_EQ(0, std::memcmp(words.data(), merkle_iv::cmrUnit, 32));
}

TEST(SimplicityEval, ValuesInAndOut)
{
    // Hand-typed nodes: 0 ONE, 1 bit, 2..32 words, 33 (2^2 + 1).
    std::vector<TypeNode> types(34);
    for (auto& n : types) n = TypeNode{};
    types[0].kind = ONE;
    types[1] = TypeNode{{0, 0}, 0, 0, {}, 0, SUM};
    // Type i is a pair of two types i - 1 and so has 2^(i-1) bits: type 2 has 2, type 5 has 16.
    // Children have lower indices than the types built from them.
    for (size_t i = 2; i <= 32; ++i) types[i] = TypeNode{{i - 1, i - 1}, 0, 0, {}, 0, PRODUCT};
    types[33] = TypeNode{{2, 0}, 0, 0, {}, 0, SUM};
    analyseTypes(types.data(), types.size());
    int64_t budget = BUDGET_MAX;

    // iden on a 16-bit word copies its input.
    DagNode iden{};
    iden.tag = IDEN;
    iden.sourceType = iden.targetType = 5;
    std::vector<UWORD> in{0xBEEF}, out{0};
    ASSERT_EQ(evalProgram(CHECK_ALL, out.data(), in.data(), &iden, types.data(), 1, 0, &budget, nullptr), 0);
    EXPECT_EQ(out[0], 0xBEEF);

    // A witness value of 1 + 2^2 type: tag, padding, value.
    struct Case {
        unsigned char bits;
        size_t len;
        unsigned tag, rest;
    };
    // 0x80 with length 1 is the bit 1: the right side, unit, with no value bits. 0x40 with length
    // 3 is 010, the left side with value 2, and 0x60 is 011, value 3. In the frame each takes
    // three cells, so for the right side the last two are padding and are not compared.
    const Case cases[] = {{0x80, 1, 1, 0}, {0x40, 3, 0, 2}, {0x60, 3, 0, 3}};
    for (const Case& c : cases) {
        DagNode wit{};
        wit.tag = WITNESS;
        wit.targetType = 33;
        wit.compactValue = BitString{&c.bits, c.len, 0};
        std::vector<UWORD> o{0};
        ASSERT_EQ(evalProgram(CHECK_ALL, o.data(), nullptr, &wit, types.data(), 1, 0, &budget, nullptr), 0);
        Frame r = initReadFrame(3, o.data() + 1);
        EXPECT_EQ(readBit(&r), c.tag == 1);
        if (c.tag == 0) {
            EXPECT_EQ(readBits64(&r, 2), c.rest);
        }
    }
}

// Reads from its own copy of the source frame, so the caller's position does not move, while
// writing through dst does advance the caller's frame.
bool NotJet(Frame* dst, Frame src, const ExecEnv*)
{
    writeBit(dst, !readBit(&src));
    return true;
}
bool FailingJet(Frame*, Frame, const ExecEnv*) { return false; }

TEST(SimplicityEval, JetsRunOnTheirFrames)
{
    std::vector<TypeNode> types(3);
    for (auto& n : types) n = TypeNode{};
    types[0].kind = ONE;
    types[1] = TypeNode{{0, 0}, 0, 0, {}, 0, SUM};
    types[2] = TypeNode{{1, 1}, 0, 0, {}, 0, PRODUCT};
    analyseTypes(types.data(), types.size());
    int64_t budget = BUDGET_MAX;
    // pair (not) (drop? no: iden): the machine's read frame is unchanged by the jet, so iden sees the same bit.
    DagNode dag[3]{};
    dag[0].tag = JET;
    dag[0].jet = NotJet;
    dag[0].sourceType = 1;
    dag[0].targetType = 1;
    dag[1].tag = IDEN;
    dag[1].sourceType = dag[1].targetType = 1;
    dag[2].tag = PAIR;
    // Children in a node are absolute indices, unlike the backward references a ProgramWriter
    // takes.
    dag[2].child[0] = 0;
    dag[2].child[1] = 1;
    dag[2].sourceType = 1;
    dag[2].targetType = 2;
    for (bool bit : {false, true}) {
        // A one-cell frame occupies the lowest bit of its word, so the input word is simply 0 or
        // 1.
        std::vector<UWORD> in{(UWORD)(bit ? 1 : 0)}, out{0};
        ASSERT_EQ(evalProgram(CHECK_ALL, out.data(), in.data(), dag, types.data(), 3, 0, &budget, nullptr), 0);
        Frame r = initReadFrame(2, out.data() + 1);
        EXPECT_EQ(readBit(&r), !bit);
        EXPECT_EQ(readBit(&r), bit);
    }
    dag[0].jet = FailingJet;
    std::vector<UWORD> in{1}, out{0x1234};
    EXPECT_EQ(evalProgram(CHECK_ALL, out.data(), in.data(), dag, types.data(), 3, 0, &budget, nullptr), kJetFailed);
    EXPECT_EQ(out[0], 0x1234); // untouched on failure
}

TEST(SimplicityEval, TailCompositionsStayInTheirBounds)
{
    // comp iden (comp iden (... (comp iden iden))) on 256-bit words: each
    // second child is a tail call that reuses the frames of the level before.
    auto q = Build([](ProgramWriter& w) {
        const int depth = 2000;
        w.PositiveInteger(depth + 5);
        w.Word(9, std::vector<bool>(256, true));
        w.Iden();
        w.Comp(1, 1);
        // The word is node 0, iden node 1 and the first comp node 2. This comp is node i + 2, so i
        // + 1 leads back to iden and 1 to the comp before. The last one is node 2001; with the
        // comp on the word, unit and the outer comp that makes 2005 nodes, depth + 5.
        for (int i = 1; i < depth; ++i) w.Comp((uint64_t)i + 1, 1); // comp iden (the composition before)
        w.Comp(depth + 2, 1);                         // comp (word) (chain)
        w.Unit();
        w.Comp(2, 1);
    });
    ASSERT_GT(q->len, 0u);
    EXPECT_EQ(Execute(*q, CHECK_ALL), 0);
}

} // namespace
