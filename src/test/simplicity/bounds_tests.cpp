/*
 * Checks the resource totals computed for a program without running it, and the verdicts when they
 * break a budget, a minimum cost or the cell limit. Most programs are node arrays filled by hand,
 * whose types are indices into the table from WordTypes; analyseTypes has to run on that table
 * first. The assertion case instead goes through writing, decoding and type inference. The
 * allocation hook outlives a single call, so the test that sets it also clears it.
 */
#include <simplicity/alloc.h>
#include <simplicity/bounds.h>
#include <simplicity/type_inference.h>

#include <test/simplicity/program_writer.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Totals {
    int32_t result;
    uint32_t cells, words, frames, cost;
};

// The totals are returned along with a refusal, and the tests read them after kMemoryExceeded and
// kBudgetExceeded too.
Totals Bounds(const DagNode* dag, const TypeNode* types, size_t len, uint32_t minCost, uint32_t maxCost)
{
    Totals t{};
    t.result = analyseBounds(&t.cells, &t.words, &t.frames, &t.cost, dag, types, len, CELLS_MAX, minCost, maxCost);
    return t;
}

/** ONE, the bit and the words up to 2^31 bits, analysed. */
std::vector<TypeNode> WordTypes(size_t extra = 0)
{
    std::vector<TypeNode> t(33 + extra);
    for (auto& n : t) n = TypeNode{};
    t[0].kind = ONE;
    t[1] = TypeNode{{0, 0}, 0, 0, {}, 0, SUM};
    // Each entry pairs the one before it, so index i stands for 2^(i-1) bits: 9 is 256 bits and 21
    // is 2^20 bits.
    for (size_t i = 2; i <= 32; ++i) t[i] = TypeNode{{i - 1, i - 1}, 0, 0, {}, 0, PRODUCT};
    return t;
}

TEST(SimplicityBounds, PartCases)
{
    std::vector<TypeNode> types = WordTypes();
    analyseTypes(types.data(), types.size());

    // unit alone: nothing but its two empty frames, 0.1 weight unit.
    DagNode unit{};
    unit.tag = UNIT;
    Totals u = Bounds(&unit, types.data(), 1, 0, UINT32_MAX);
    EXPECT_EQ(u.result, 0);
    EXPECT_EQ(u.cells, 0u);
    EXPECT_EQ(u.words, 0u);
    EXPECT_EQ(u.frames, 2u);
    EXPECT_EQ(u.cost, 100u);
    // Budget 0 refuses everything; cost equal to the minimum is overweight, one more milli-unit passes.
    EXPECT_EQ(Bounds(&unit, types.data(), 1, 0, 0).result, kBudgetExceeded);
    EXPECT_EQ(Bounds(&unit, types.data(), 1, 0, 99).result, kBudgetExceeded);
    EXPECT_EQ(Bounds(&unit, types.data(), 1, 100, UINT32_MAX).result, kOverweight);
    EXPECT_EQ(Bounds(&unit, types.data(), 1, 99, UINT32_MAX).result, 0);

    // comp iden iden on a 256-bit input: B = 256, cost 100 + 256 + 356 + 356.
    DagNode comp[2]{};
    comp[0].tag = IDEN;
    comp[0].sourceType = comp[0].targetType = 9;
    comp[1].tag = COMP;
    comp[1].child[0] = comp[1].child[1] = 0;
    comp[1].sourceType = comp[1].targetType = 9;
    Totals c = Bounds(comp, types.data(), 2, 0, UINT32_MAX);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.cost, 1068u);
    // The input frame, the output frame and the frame between the two halves of comp exist at the
    // same time, each of 256 cells.
    EXPECT_EQ(c.cells, 256u + 256u + 256u);
    EXPECT_EQ(c.words, 16u + 16u + 16u);
    EXPECT_EQ(c.frames, 3u);
    // The cell limit 0x500000: three 2^20-bit frames fit, three 2^21-bit ones do not.
    comp[0].sourceType = comp[0].targetType = comp[1].sourceType = comp[1].targetType = 21; // 2^20 bits
    Totals fits = Bounds(comp, types.data(), 2, 0, UINT32_MAX);
    EXPECT_EQ(fits.result, 0);
    EXPECT_EQ(fits.cells, 3u << 20);
    comp[0].sourceType = comp[0].targetType = comp[1].sourceType = comp[1].targetType = 22; // 2^21 bits
    Totals over = Bounds(comp, types.data(), 2, 0, UINT32_MAX);
    EXPECT_EQ(over.result, kMemoryExceeded);
    EXPECT_EQ(over.cells, 3u << 21);
}

TEST(SimplicityBounds, CostSaturatesAndHiddenBranchesAddNothing)
{
    std::vector<TypeNode> types = WordTypes(1);
    types[33] = TypeNode{{0, 0}, 0, 0, {}, 0, PRODUCT}; // 1 x 1
    analyseTypes(types.data(), types.size());
    DagNode dag[3]{};
    dag[0].tag = JET;
    dag[0].cost = 0xF0000000u;
    dag[1].tag = PAIR;
    dag[1].child[0] = dag[1].child[1] = 0;
    dag[1].targetType = 33;
    // Two jets of 0xF0000000 exceed 32 bits. A wrapped sum would be about 3758 million, below this
    // budget of 4000 million, and would pass; the saturated sum is refused.
    Totals t = Bounds(dag, types.data(), 2, 0, 4000050000u);
    EXPECT_EQ(t.cost, UINT32_MAX);
    EXPECT_EQ(t.result, kBudgetExceeded);
    EXPECT_EQ(Bounds(dag, types.data(), 2, 0, UINT32_MAX).result, 0);

    // An assertion costs its visible branch plus 100.
    const uint32_t h[8] = {1};
    ProgramWriter w;
    w.PositiveInteger(4);
    w.Iden();
    w.Take(1);
    w.Hidden(h);
    // Children are given as distances back from node 3: 2 reaches the take node and 1 the hidden
    // node, which makes this an assertion with its left branch visible.
    w.Case(2, 1);
    const std::vector<unsigned char> bytes = w.Bytes();
    Bitstream s = initializeBitstream(bytes.data(), bytes.size());
    DagNode* prog = nullptr;
    NodeCensus census;
    ASSERT_EQ(decodeProgramDag(&prog, &s, RefuseJets, &census), 4);
    TypeNode* ptypes = nullptr;
    ASSERT_EQ(inferTypes(&ptypes, prog, 4, &census, BuildWordTypeVars), 0);
    Totals a = Bounds(prog, ptypes, 4, 0, UINT32_MAX);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.cost, 100u + 100u + 100u); // assertl (take iden) hidden, all of unit size
    simplicityFree(ptypes);
    simplicityFree(prog);

    // The hook makes each allocation fail. The same call succeeded above, so the new result comes
    // from the allocation alone.
    simplicitySetAllocHook([](size_t) { return true; });
    EXPECT_EQ(Bounds(dag, types.data(), 2, 0, UINT32_MAX).result, kAllocationFailed);
    simplicitySetAllocHook(nullptr);
}

} // namespace
