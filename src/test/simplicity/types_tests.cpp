#include <simplicity/alloc.h>
#include <simplicity/dag.h>
#include <simplicity/merkle_constants.h>
#include <simplicity/type.h>
#include <simplicity/type_inference.h>

#include <test/simplicity/program_writer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <pthread.h>
#include <memory>
#include <vector>

namespace {

/** A decoded and typed program. */
struct Typed {
    std::vector<unsigned char> bytes;
    int32_t decoded{0};
    int32_t typed{1};
    DagNode* dag{nullptr};
    TypeNode* types{nullptr};
    ~Typed()
    {
        simplicityFree(dag);
        simplicityFree(types);
    }
    const TypeNode& Source(size_t i) const { return types[dag[i].sourceType]; }
    const TypeNode& Target(size_t i) const { return types[dag[i].targetType]; }
};

std::unique_ptr<Typed> Infer(const std::function<void(ProgramWriter&)>& build)
{
    auto t = std::make_unique<Typed>();
    ProgramWriter w;
    build(w);
    t->bytes = w.Bytes();
    Bitstream s = initializeBitstream(t->bytes.data(), t->bytes.size());
    NodeCensus census;
    t->decoded = decodeProgramDag(&t->dag, &s, RefuseJets, &census);
    if (t->decoded > 0) t->typed = inferTypes(&t->types, t->dag, (size_t)t->decoded, &census, BuildWordTypeVars);
    EXPECT_EQ(t->typed == 0, t->types != nullptr);
    return t;
}

bool SameRoot(const Sha256Midstate& a, const Sha256Midstate& b) { return std::memcmp(a.s, b.s, 32) == 0; }

TEST(SimplicityTypes, InferenceCases)
{
    auto unit = Infer([](ProgramWriter& w) { w.PositiveInteger(1); w.Unit(); });
    ASSERT_EQ(unit->typed, 0);
    EXPECT_EQ(unit->dag[0].sourceType, 0u);
    EXPECT_EQ(unit->dag[0].targetType, 0u);
    EXPECT_EQ(unit->types[0].kind, ONE);
    EXPECT_EQ(unit->types[0].bitSize, 0u);

    auto iden = Infer([](ProgramWriter& w) { w.PositiveInteger(1); w.Iden(); });
    ASSERT_EQ(iden->typed, 0);
    EXPECT_EQ(iden->dag[0].sourceType, 0u);
    EXPECT_EQ(iden->dag[0].targetType, 0u);

    auto injl = Infer([](ProgramWriter& w) { w.PositiveInteger(2); w.Unit(); w.Injl(1); });
    ASSERT_EQ(injl->typed, 0);
    EXPECT_EQ(injl->dag[1].targetType, 1u);
    EXPECT_EQ(injl->types[1].kind, SUM);
    EXPECT_EQ(injl->types[1].typeArg[0], 0u);
    EXPECT_EQ(injl->types[1].typeArg[1], 0u);
    EXPECT_EQ(injl->types[1].bitSize, 1u);

    // comp (injl unit) unit: the middle type is the bit, the whole is unit to unit.
    auto comp = Infer([](ProgramWriter& w) { w.PositiveInteger(4); w.Unit(); w.Injl(1); w.Unit(); w.Comp(2, 1); });
    ASSERT_EQ(comp->typed, 0);
    EXPECT_EQ(comp->dag[3].sourceType, 0u);
    EXPECT_EQ(comp->dag[3].targetType, 0u);
    EXPECT_EQ(comp->Source(2).kind, SUM);
    EXPECT_EQ(comp->Source(2).bitSize, 1u);

    // The middle type would have to be a sum and a product.
    auto clash = Infer([](ProgramWriter& w) { w.PositiveInteger(4); w.Unit(); w.Injl(1); w.Take(2); w.Comp(2, 1); });
    EXPECT_EQ(clash->decoded, 4);
    EXPECT_EQ(clash->typed, kUnificationFailed);

    // A type equal to its own product with itself.
    auto cycle = Infer([](ProgramWriter& w) { w.PositiveInteger(3); w.Iden(); w.Pair(1, 1); w.Comp(1, 1); });
    EXPECT_EQ(cycle->decoded, 3);
    EXPECT_EQ(cycle->typed, kOccursCheckFailed);

    // take (injl unit): (1 x c) -> 2 with c free, frozen to unit.
    auto take = Infer([](ProgramWriter& w) { w.PositiveInteger(3); w.Unit(); w.Injl(1); w.Take(1); });
    ASSERT_EQ(take->typed, 0);
    EXPECT_EQ(take->Source(2).kind, PRODUCT);
    EXPECT_EQ(take->Source(2).bitSize, 0u);
    EXPECT_EQ(take->Target(2).kind, SUM);

    // A word constant: unit to the word of its depth.
    auto word = Infer([](ProgramWriter& w) { w.PositiveInteger(1); w.Word(4, std::vector<bool>(8, true)); });
    ASSERT_EQ(word->typed, 0);
    EXPECT_EQ(word->Source(0).kind, ONE);
    EXPECT_EQ(word->Target(0).bitSize, 8u);
}

TEST(SimplicityTypes, AssertionLeavesTheHiddenBranchFree)
{
    const uint32_t h[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // assertl (drop iden) hidden: source (1 + c) x (1 x 1)... the hidden side adds nothing.
    auto t = Infer([&](ProgramWriter& w) { w.PositiveInteger(4); w.Iden(); w.Take(1); w.Hidden(h); w.Case(2, 1); });
    ASSERT_EQ(t->decoded, 4);
    ASSERT_EQ(t->dag[3].tag, ASSERTL);
    ASSERT_EQ(t->typed, 0);
    const TypeNode& src = t->Source(3);
    ASSERT_EQ(src.kind, PRODUCT);
    const TypeNode& sum = t->types[src.typeArg[0]];
    ASSERT_EQ(sum.kind, SUM);
    EXPECT_EQ(sum.typeArg[1], 0u); // the pruned side's type is free, hence unit
}

TEST(SimplicityTypes, AnalysesTable)
{
    // ONE, bit, words of 2^k bits up to 2^31, product of two 2^31-bit words, sums.
    std::vector<TypeNode> t(40);
    for (auto& n : t) n = TypeNode{};
    t[0].kind = ONE;
    t[1] = TypeNode{{0, 0}, 0, 0, {}, 0, SUM};
    for (size_t i = 2; i <= 32; ++i) t[i] = TypeNode{{i - 1, i - 1}, 0, 0, {}, 0, PRODUCT};
    t[33] = TypeNode{{32, 32}, 0, 0, {}, 0, PRODUCT}; // 2^32 cells: saturated
    t[34] = TypeNode{{33, 0}, 0, 0, {}, 0, SUM};       // keeps the saturated size
    t[35] = TypeNode{{0, 1}, 0, 0, {}, 0, PRODUCT};    // 1 x 2: skips to the bit
    t[36] = TypeNode{{1, 0}, 0, 0, {}, 0, PRODUCT};    // 2 x 1
    t[37] = TypeNode{{0, 35}, 0, 0, {}, 0, PRODUCT};   // 1 x (1 x 2): collapses to the bit
    t[38] = TypeNode{{0, 0}, 0, 0, {}, 0, PRODUCT};    // 1 x 1: both empty
    t[39] = TypeNode{{34, 1}, 0, 0, {}, 0, PRODUCT};
    analyseTypes(t.data(), t.size());
    EXPECT_EQ(t[0].bitSize, 0u);
    EXPECT_EQ(t[0].skip, 0u);
    EXPECT_EQ(0, std::memcmp(t[0].tmr.s, merkle_iv::tmrOne, 32));
    EXPECT_EQ(t[1].bitSize, 1u);
    for (size_t k = 1; k <= 31; ++k) EXPECT_EQ(t[k + 1].bitSize, (uint32_t)1 << k) << k;
    EXPECT_EQ(t[33].bitSize, UINT32_MAX);
    EXPECT_EQ(t[34].bitSize, UINT32_MAX);
    EXPECT_EQ(t[39].bitSize, UINT32_MAX);
    EXPECT_EQ(t[35].skip, 1u);
    EXPECT_EQ(t[36].skip, 1u);
    EXPECT_EQ(t[37].skip, 1u);
    EXPECT_EQ(t[38].skip, 0u);
    EXPECT_EQ(t[5].skip, 5u);
    // The word roots agree with the table used for word constants.
    for (size_t k = 0; k <= 32; ++k) EXPECT_TRUE(SameRoot(t[k].tmr, wordTypeRoots()[k])) << k;
    EXPECT_FALSE(SameRoot(t[35].tmr, t[36].tmr));
}

/** One WITNESS node of the given target type, read from the witness bits. */
int32_t ReadOneWitness(std::vector<TypeNode>& types, size_t target, const std::vector<unsigned char>& witness, BitString* value, Bitstream* rest)
{
    analyseTypes(types.data(), types.size());
    DagNode node{};
    node.tag = WITNESS;
    node.targetType = target;
    *rest = initializeBitstream(witness.data(), witness.size());
    const int32_t r = readWitnessValues(&node, types.data(), 1, rest);
    *value = node.compactValue;
    return r;
}

TEST(SimplicityWitness, CompactValuesFollowTheType)
{
    // 0 ONE, 1 bit, 2 2-bit word, 3 (2^2 + 1), 4 (2 x (2^2 + 1)), 5 and 6 the 4- and 8-bit
    // words, 7 (2^8 x 2). Witness bits are written in whole bytes, zero padded.
    std::vector<TypeNode> types(8);
    for (auto& n : types) n = TypeNode{};
    types[0].kind = ONE;
    types[1] = TypeNode{{0, 0}, 0, 0, {}, 0, SUM};
    types[2] = TypeNode{{1, 1}, 0, 0, {}, 0, PRODUCT};
    types[3] = TypeNode{{2, 0}, 0, 0, {}, 0, SUM};
    types[4] = TypeNode{{1, 3}, 0, 0, {}, 0, PRODUCT};
    types[5] = TypeNode{{2, 2}, 0, 0, {}, 0, PRODUCT};
    types[6] = TypeNode{{5, 5}, 0, 0, {}, 0, PRODUCT};
    types[7] = TypeNode{{6, 1}, 0, 0, {}, 0, PRODUCT};
    struct Case {
        size_t type;
        const char* bits;
        int32_t result;
        size_t len;
    };
    const Case cases[] = {
        {0, "", 0, 0},
        {1, "", kWitnessEnded, 0},
        {1, "1", 0, 1},
        {2, "10", 0, 2},
        {7, "11111111", kWitnessEnded, 0},
        {7, "111111111", 0, 9},
        {3, "1", 0, 1},      // the right side is unit: no padding is read
        {3, "011", 0, 3},
        {4, "11", 0, 2},
        {4, "0011", 0, 4},
        {0, "1", 0, 0},      // nothing read; the caller's close refuses the bit
    };
    for (const Case& c : cases) {
        BitWriter w;
        w.Text(c.bits);
        BitString value{};
        Bitstream rest{};
        std::vector<TypeNode> copy = types;
        EXPECT_EQ(ReadOneWitness(copy, c.type, w.Bytes(), &value, &rest), c.result) << c.type << " " << c.bits;
        if (c.result == 0) {
            EXPECT_EQ(value.len, c.len) << c.type << " " << c.bits;
        }
    }
}

TEST(SimplicityWitness, TooLargeAndDeepTypes)
{
    std::vector<TypeNode> words(25);
    for (auto& n : words) n = TypeNode{};
    words[0].kind = ONE;
    words[1] = TypeNode{{0, 0}, 0, 0, {}, 0, SUM};
    for (size_t i = 2; i < words.size(); ++i) words[i] = TypeNode{{i - 1, i - 1}, 0, 0, {}, 0, PRODUCT};
    BitString value{};
    Bitstream rest{};
    // 2^23 cells is above the limit, even with an empty witness.
    EXPECT_EQ(ReadOneWitness(words, 24, {}, &value, &rest), kMemoryExceeded);
    // 2^22 cells is allowed and reads 2^22 bits.
    std::vector<unsigned char> bytes((1u << 22) / 8, 0x5a);
    EXPECT_EQ(ReadOneWitness(words, 23, bytes, &value, &rest), 0);
    EXPECT_EQ(value.len, 1u << 22);
    EXPECT_EQ(finishBitstream(&rest), 0);

    // A right-nested chain of 200000 sums 1 + (1 + (...)), all taking the right side.
    const size_t depth = 200000;
    std::vector<TypeNode> chain(depth + 1);
    chain[0] = TypeNode{};
    chain[0].kind = ONE;
    for (size_t i = 1; i <= depth; ++i) chain[i] = TypeNode{{0, i - 1}, 0, 0, {}, 0, SUM};
    std::vector<unsigned char> ones(depth / 8, 0xff);
    EXPECT_EQ(ReadOneWitness(chain, depth, ones, &value, &rest), 0);
    EXPECT_EQ(value.len, depth);
    // A left-nested chain of products (((2 x 2) x 2) ...).
    std::vector<TypeNode> prods(depth + 2);
    prods[0] = TypeNode{};
    prods[0].kind = ONE;
    prods[1] = TypeNode{{0, 0}, 0, 0, {}, 0, SUM};
    prods[2] = TypeNode{{1, 1}, 0, 0, {}, 0, PRODUCT};
    for (size_t i = 3; i < prods.size(); ++i) prods[i] = TypeNode{{i - 1, 1}, 0, 0, {}, 0, PRODUCT};
    std::vector<unsigned char> bits((depth + 1) / 8 + 1, 0);
    EXPECT_EQ(ReadOneWitness(prods, depth + 1, bits, &value, &rest), 0);
    EXPECT_EQ(value.len, depth + 1);
}

TEST(SimplicityRoots, IdentityRootsAndSharing)
{
    // Two disconnects that differ only in their second child: same CMR, different IMR.
    auto a = Infer([](ProgramWriter& w) { w.PositiveInteger(3); w.Iden(); w.Unit(); w.Disconnect(2, 1); });
    auto b = Infer([](ProgramWriter& w) { w.PositiveInteger(3); w.Iden(); w.Iden(); w.Disconnect(2, 1); });
    ASSERT_EQ(a->typed, 0);
    ASSERT_EQ(b->typed, 0);
    EXPECT_EQ(a->Target(2).bitSize, 256u);
    EXPECT_TRUE(SameRoot(a->dag[2].cmr, b->dag[2].cmr));
    Sha256Midstate ia, ib;
    ASSERT_EQ(computeIdentityRoots(&ia, a->dag, a->types, 3), 0);
    ASSERT_EQ(computeIdentityRoots(&ib, b->dag, b->types, 3), 0);
    EXPECT_FALSE(SameRoot(ia, ib));

    // Two equal iden nodes of the same types.
    auto twins = Infer([](ProgramWriter& w) { w.PositiveInteger(3); w.Iden(); w.Iden(); w.Pair(2, 1); });
    ASSERT_EQ(twins->typed, 0);
    EXPECT_EQ(computeIdentityRoots(nullptr, twins->dag, twins->types, 3), kUnsharedSubexpression);

    // Failed scratch allocation.
    simplicitySetAllocHook([](size_t) { return true; });
    EXPECT_EQ(computeIdentityRoots(&ia, a->dag, a->types, 3), kAllocationFailed);
    simplicitySetAllocHook(nullptr);
}

TEST(SimplicityRoots, AnnotatedRootsCommitToTypes)
{
    // iden at unit and iden at the bit: same commitment, different annotation.
    auto u = Infer([](ProgramWriter& w) { w.PositiveInteger(1); w.Iden(); });
    auto bit = Infer([](ProgramWriter& w) { w.PositiveInteger(4); w.Unit(); w.Injl(1); w.Iden(); w.Comp(2, 1); });
    ASSERT_EQ(u->typed, 0);
    ASSERT_EQ(bit->typed, 0);
    EXPECT_TRUE(SameRoot(u->dag[0].cmr, bit->dag[2].cmr));
    Sha256Midstate amrU[1], amrBit[4];
    computeAnnotatedRoots(amrU, u->dag, u->types, 1);
    computeAnnotatedRoots(amrBit, bit->dag, bit->types, 4);
    EXPECT_FALSE(SameRoot(amrU[0], amrBit[2]));
    // iden at unit: compress(AMR iden; 0 || TMR(ONE)).
    Sha256Midstate expected;
    std::memcpy(expected.s, merkle_iv::amrIden, 32);
    const uint32_t zero[8] = {0};
    sha256CompressPair(expected.s, zero, merkle_iv::tmrOne);
    EXPECT_TRUE(SameRoot(amrU[0], expected));
}

/** Runs f on a thread whose stack is only 256 KiB, so that any walk that
 *  recursed over a deep program or type would overflow it. */
void OnSmallStack(const std::function<void()>& f)
{
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(SimplicityTypes, DeepChainsNeedNoRecursion)
{
    // unit, then 200000 nested injections, then compose down to unit: every
    // walk (decoding, order check, inference, freezing, roots) is iterative.
    const size_t depth = 200000;
    std::vector<unsigned char> injections, compositions;
    {
        ProgramWriter w;
        w.PositiveInteger(depth + 3);
        w.Unit();
        for (size_t i = 0; i < depth; ++i) w.Injl(1);
        w.Unit();
        w.Comp(2, 1);
        injections = w.Bytes();
    }
    {
        // A chain of 200000 compositions, each of the one before with itself.
        ProgramWriter w;
        w.PositiveInteger(depth + 1);
        w.Iden();
        for (size_t i = 0; i < depth; ++i) w.Comp(1, 1);
        compositions = w.Bytes();
    }
    struct Outcome {
        int32_t decoded{0}, typed{1}, imr{1};
        uint32_t deepSize{0};
    };
    auto run = [](const std::vector<unsigned char>& bytes, size_t deepNode, bool annotate, Outcome* out) {
        Bitstream s = initializeBitstream(bytes.data(), bytes.size());
        DagNode* dag = nullptr;
        TypeNode* types = nullptr;
        NodeCensus census;
        out->decoded = decodeProgramDag(&dag, &s, RefuseJets, &census);
        if (out->decoded <= 0) return;
        const size_t len = (size_t)out->decoded;
        out->typed = inferTypes(&types, dag, len, &census, BuildWordTypeVars);
        if (out->typed == 0) {
            out->deepSize = types[dag[deepNode].targetType].bitSize;
            out->imr = computeIdentityRoots(nullptr, dag, types, len);
            if (annotate) {
                auto* amr = static_cast<Sha256Midstate*>(simplicityMalloc(sizeof(Sha256Midstate) * len));
                computeAnnotatedRoots(amr, dag, types, len);
                simplicityFree(amr);
            }
        }
        simplicityFree(types);
        simplicityFree(dag);
    };
    Outcome a, b;
    OnSmallStack([&] {
        run(injections, depth, true, &a);
        run(compositions, 0, false, &b);
    });
    EXPECT_EQ(a.decoded, (int32_t)(depth + 3));
    EXPECT_EQ(a.typed, 0);
    EXPECT_EQ(a.deepSize, depth);
    EXPECT_EQ(a.imr, 0);
    EXPECT_EQ(b.decoded, (int32_t)(depth + 1));
    EXPECT_EQ(b.typed, 0);
    EXPECT_EQ(b.imr, 0);
}

} // namespace
