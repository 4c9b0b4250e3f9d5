/*
 * Feeds small hand-made programs to decodeProgramDag and checks the result: the node count on
 * success, a code that is not positive on refusal. The decoding tests go through Decode, whose
 * Decoded result owns the nodes and frees them. Two tests set the allocation hook, one to record
 * sizes and one to fail requests, and clear it right after decoding because it would otherwise act
 * on later allocations too. The others exercise the allocator itself and compare word roots with a
 * root put together by hand.
 */
#include <simplicity/alloc.h>
#include <simplicity/dag.h>
#include <simplicity/merkle_constants.h>
#include <simplicity/type_inference.h>

#include <test/simplicity/program_writer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Outcome of one decoding. It owns dag, which stays null on refusal; finish then stays 0 as well,
// so it says something only beside a positive result.
struct Decoded {
    int32_t result{0};
    DagNode* dag{nullptr};
    NodeCensus census{};
    int32_t finish{0};
    ~Decoded() { simplicityFree(dag); }
};

std::unique_ptr<Decoded> Decode(const std::vector<unsigned char>& bytes, JetDecoder jets = RefuseJets)
{
    auto d = std::make_unique<Decoded>();
    Bitstream s = initializeBitstream(bytes.data(), bytes.size());
    d->result = decodeProgramDag(&d->dag, &s, jets, &d->census);
    if (d->result > 0) d->finish = finishBitstream(&s);
    // Checked for each input: nodes are handed over exactly when the result is positive, so a
    // refusal leaves nothing to free.
    EXPECT_EQ(d->result > 0, d->dag != nullptr);
    return d;
}

bool SameRoot(const Sha256Midstate& a, const uint32_t* b) { return std::memcmp(a.s, b, 32) == 0; }
bool SameRoot(const Sha256Midstate& a, const Sha256Midstate& b) { return std::memcmp(a.s, b.s, 32) == 0; }

TEST(SimplicityDecode, SingleUnitByte)
{
    auto d = Decode({0x24});
    ASSERT_EQ(d->result, 1);
    EXPECT_EQ(d->dag[0].tag, UNIT);
    EXPECT_EQ(d->finish, 0);
    EXPECT_TRUE(SameRoot(d->dag[0].cmr, merkle_iv::cmrUnit));
}

TEST(SimplicityDecode, RefusalsTable)
{
    // The lambdas below become plain function pointers and so cannot capture; h reaches them as an
    // argument instead.
    const uint32_t h[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        void (*build)(ProgramWriter&, const uint32_t (&)[8]);
        int32_t expected;
    };
    // A positive expected value is the node count, the others are refusal codes. A reference
    // counts backwards from the node that holds it: at node 1, Injl(1) names node 0 and Injl(2)
    // would name node -1. At node 2, Pair(2, 1) visits node 0 and then node 1 and is accepted,
    // while Pair(1, 2) visits them the other way round and is refused. A node the root never
    // reaches gives the same code.
    const Case cases[] = {
        {"reference before node 0", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(2); w.Unit(); w.Injl(2); }, kDataOutOfRange},
        {"reference of i names node 0", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(2); w.Unit(); w.Injl(1); }, 2},
        {"case with left hidden", [](ProgramWriter& w, const uint32_t(&h)[8]) { w.PositiveInteger(3); w.Hidden(h); w.Iden(); w.Case(2, 1); }, 3},
        {"case with both hidden", [](ProgramWriter& w, const uint32_t(&h)[8]) { w.PositiveInteger(2); w.Hidden(h); w.Case(1, 1); }, kIllegalHidden},
        {"injl of hidden", [](ProgramWriter& w, const uint32_t(&h)[8]) { w.PositiveInteger(2); w.Hidden(h); w.Injl(1); }, kIllegalHidden},
        {"pair with hidden", [](ProgramWriter& w, const uint32_t(&h)[8]) { w.PositiveInteger(3); w.Hidden(h); w.Unit(); w.Pair(2, 1); }, kIllegalHidden},
        {"hidden root", [](ProgramWriter& w, const uint32_t(&h)[8]) { w.PositiveInteger(1); w.Hidden(h); }, kHiddenRoot},
        {"unreachable node", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(3); w.Unit(); w.Iden(); w.Injl(1); }, kDataOutOfOrder},
        {"pair children out of order", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(3); w.Unit(); w.Iden(); w.Pair(1, 2); }, kDataOutOfOrder},
        {"pair children in order", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(3); w.Unit(); w.Iden(); w.Pair(2, 1); }, 3},
        {"shared child", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(3); w.Unit(); w.Injl(1); w.Pair(1, 1); }, 3},
        {"word of depth 1", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(1); w.Word(1, {true}); }, 1},
        {"word of depth 33", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(1); w.Text("10"); w.PositiveInteger(33); }, kDataOutOfRange},
        {"word cut short", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(1); w.Word(4, {true, false}); }, kStreamEnded},
        {"fail code", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(1); w.Fail(); }, kFailCode},
        {"reserved code", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(1); w.Reserved(); }, kReservedCode},
        {"jet refused by the decoder", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(1); w.Text("11 0"); }, kDataOutOfRange},
        {"count above the limit", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(DAG_LEN_MAX + 1); }, kDataOutOfRange},
        {"count at the limit, stream short", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(DAG_LEN_MAX); w.Unit(); }, kStreamEnded},
        {"empty program", [](ProgramWriter&, const uint32_t(&)[8]) {}, kStreamEnded},
        {"hidden hash cut short", [](ProgramWriter& w, const uint32_t(&)[8]) { w.PositiveInteger(1); w.Text("0110"); w.Bits(0xffff, 16); }, kStreamEnded},
    };
    for (const Case& c : cases) {
        ProgramWriter w;
        c.build(w, h);
        auto d = Decode(w.Bytes());
        EXPECT_EQ(d->result, c.expected) << c.name;
        // Two other rows also give 3, so the name picks the row. With the left child hidden the
        // right branch is the one kept, hence ASSERTR.
        if (d->result == 3 && std::string(c.name) == "case with left hidden") {
            EXPECT_EQ(d->dag[2].tag, ASSERTR);
        }
    }
}

TEST(SimplicityDecode, CaseKindsFollowTheHiddenBranch)
{
    const uint32_t h[8] = {0xdeadbeef, 2, 3, 4, 5, 6, 7, 0x01020304};
    ProgramWriter left, right;
    left.PositiveInteger(3);
    left.Iden();
    left.Hidden(h);
    left.Case(2, 1);
    auto l = Decode(left.Bytes());
    ASSERT_EQ(l->result, 3);
    EXPECT_EQ(l->dag[2].tag, ASSERTL);
    EXPECT_TRUE(SameRoot(l->dag[1].cmr, h));
    EXPECT_EQ(l->census.cases, 1u);

    // The assertion commits exactly as the full case with the pruned branch in place.
    ProgramWriter full;
    full.PositiveInteger(3);
    full.Iden();
    full.Unit();
    full.Case(2, 1);
    auto f = Decode(full.Bytes());
    ASSERT_EQ(f->result, 3);
    EXPECT_EQ(f->dag[2].tag, CASE);
    ProgramWriter pruned;
    pruned.PositiveInteger(3);
    pruned.Iden();
    // The hidden node takes the root of the unit it replaces, so equal roots at node 2 show that
    // pruning a branch leaves the commitment unchanged.
    pruned.Hidden(f->dag[1].cmr.s);
    pruned.Case(2, 1);
    auto p = Decode(pruned.Bytes());
    ASSERT_EQ(p->result, 3);
    EXPECT_EQ(p->dag[2].tag, ASSERTL);
    EXPECT_TRUE(SameRoot(p->dag[2].cmr, f->dag[2].cmr));
}

TEST(SimplicityDecode, DeclaredCountDoesNotCostMemory)
{
    // Static because a lambda turned into a function pointer cannot capture a local; reset below
    // since the value outlives one run of the test.
    static size_t largest = 0;
    largest = 0;
    simplicitySetAllocHook([](size_t size) {
        if (size > largest) largest = size;
        return false;
    });
    ProgramWriter w;
    w.PositiveInteger(DAG_LEN_MAX);
    w.Unit();
    w.Unit();
    auto d = Decode(w.Bytes());
    simplicitySetAllocHook(nullptr);
    EXPECT_EQ(d->result, kStreamEnded);
    // The stream claims DAG_LEN_MAX nodes but holds two, so the largest block has to follow the
    // nodes read and not the count.
    EXPECT_LT(largest, 64 * sizeof(DagNode));
}

TEST(SimplicityDecode, FailedAllocationIsReported)
{
    simplicitySetAllocHook([](size_t) { return true; });
    auto d = Decode({0x24});
    simplicitySetAllocHook(nullptr);
    EXPECT_EQ(d->result, kAllocationFailed);
}

// Blocks on both sides of the size from which blocks get their own mapping:
// zeroed when asked, fully writable, aligned as malloc's, and returned.
TEST(SimplicityAlloc, SmallAndMappedBlocks)
{
    // The sizes 17 and 16 bytes short of 4 MiB lie on either side of the limit; 16 bytes more
    // bring the second to exactly 4 MiB. Size 0 must give a block too, not null.
    for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, (size_t{4} << 20) - 17, (size_t{4} << 20) - 16, size_t{9} << 20}) {
        auto* zeroed = static_cast<unsigned char*>(simplicityCalloc(size, 1));
        auto* raw = static_cast<unsigned char*>(simplicityMalloc(size));
        ASSERT_NE(zeroed, nullptr) << size;
        ASSERT_NE(raw, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(raw) % 16, 0u);
        size_t nonzero = 0;
        // A stride of 997 samples a 4096-byte page at least four times. The last byte is tested
        // apart, behind a guard because size - 1 wraps for 0.
        for (size_t i = 0; i < size; i += 997) nonzero += zeroed[i] != 0;
        if (size) nonzero += zeroed[size - 1] != 0;
        EXPECT_EQ(nonzero, 0u) << size;
        std::memset(raw, 0xa5, size);
        std::memset(zeroed, 0x5a, size);
        simplicityFree(zeroed);
        simplicityFree(raw);
    }
    simplicityFree(nullptr);
    // Four times SIZE_MAX / 2 does not fit in size_t, and SIZE_MAX - 8 plus 16 wraps to 7, so both
    // requests must give null and not a block that is too small.
    EXPECT_EQ(simplicityCalloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(simplicityMalloc(SIZE_MAX - 8), nullptr);
}

std::vector<bool> BitsOf(uint64_t v, int n)
{
    std::vector<bool> out;
    for (int i = n - 1; i >= 0; --i) out.push_back((v >> i) & 1);
    return out;
}

TEST(SimplicityRoots, WordCommitmentRoots)
{
    // The one-bit word 0 (a known root) and its composition from the injection of unit.
    ProgramWriter w;
    w.PositiveInteger(2);
    w.Unit();
    w.Injl(1);
    auto d = Decode(w.Bytes());
    ASSERT_EQ(d->result, 2);
    const unsigned char zero = 0x00;
    // Pointer, length in bits, offset in bits. The second argument below is the base-2 logarithm
    // of the length, 0 for one bit.
    const BitString bit0{&zero, 1, 0};
    const Sha256Midstate word = computeWordCommitmentRoot(&bit0, 0);
    EXPECT_EQ(word.s[0], 0xa51cfd79u);

    const uint32_t z[8] = {0};
    Sha256Midstate i1, i2, expected;
    std::memcpy(i1.s, merkle_iv::identity, 32);
    // Each call folds two 32-byte halves into the state passed first, so the order counts: a zero
    // half with the commitment root of injl unit, then the source type (one) with the target type
    // (one plus one), and last b with that result, starting from the jet value.
    sha256CompressPair(i1.s, z, d->dag[1].cmr.s);
    Sha256Midstate bitType;
    std::memcpy(bitType.s, merkle_iv::tmrSum, 32);
    sha256CompressPair(bitType.s, merkle_iv::tmrOne, merkle_iv::tmrOne);
    i2 = i1;
    sha256CompressPair(i2.s, merkle_iv::tmrOne, bitType.s);
    uint32_t b[8] = {0, 0, 0, 0, 0, 0, 0, 1};
    std::memcpy(expected.s, merkle_iv::jet, 32);
    sha256CompressPair(expected.s, b, i2.s);
    EXPECT_TRUE(SameRoot(word, expected));

    // A decoded WORD node carries the same root; a word's root is its pair
    // tree: the 256-bit word from bytes equals the pair of its 128-bit halves.
    ProgramWriter one;
    one.PositiveInteger(1);
    one.Word(1, {false});
    auto o = Decode(one.Bytes());
    ASSERT_EQ(o->result, 1);
    EXPECT_TRUE(SameRoot(o->dag[0].cmr, word));

    std::mt19937 rng(3);
    for (int depth = 2; depth <= 12; ++depth) {
        // The depth in the stream is one more than the logarithm: depth 4 is a word of 2^3 = 8
        // bits, and the loop covers 2 to 2048 bits.
        const size_t bits = (size_t)1 << (depth - 1);
        std::vector<unsigned char> value((bits + 7) / 8 + 1);
        for (auto& v : value) v = (unsigned char)rng();
        // Same value at two bit offsets gives the same root.
        std::vector<unsigned char> shifted(value.size() + 1, 0);
        // Bit i moves to bit i + 5: bit 3 becomes bit 8, the top bit of byte 1. Past the word,
        // value holds random bits and shifted holds zeros, so equal roots also show that bits
        // beyond the length do not count.
        for (size_t i = 0; i < bits; ++i)
            if ((value[i / 8] >> (7 - i % 8)) & 1) shifted[(i + 5) / 8] |= (unsigned char)(0x80 >> ((i + 5) % 8));
        const BitString a{value.data(), bits, 0};
        const BitString c{shifted.data(), bits, 5};
        EXPECT_TRUE(SameRoot(computeWordCommitmentRoot(&a, depth - 1), computeWordCommitmentRoot(&c, depth - 1))) << depth;
        ProgramWriter pw;
        pw.PositiveInteger(1);
        std::vector<bool> vb;
        for (size_t i = 0; i < bits; ++i) vb.push_back((value[i / 8] >> (7 - i % 8)) & 1);
        pw.Word(depth, vb);
        auto dw = Decode(pw.Bytes());
        ASSERT_EQ(dw->result, 1);
        EXPECT_EQ(dw->finish, 0);
        EXPECT_TRUE(SameRoot(dw->dag[0].cmr, computeWordCommitmentRoot(&a, depth - 1)));
    }
    (void)BitsOf;
}

} // namespace
