/*
 * Checks the jet table against pinned counts, costs and commitment roots, and checks that the
 * code, function and types of each entry agree. Textual codes are turned into bits by CodeIntegers
 * and WriteCode and read back by decodeJet, whose node is compared with the table entry. Type
 * indexes are resolved to cell counts through PrimitiveTypeDag. The last test puts jets into whole
 * programs and takes them through decoding and type inference. The tests only read the table and
 * share no changing state, so they can run in any order.
 */
#include <simplicity/alloc.h>
#include <simplicity/jets_core.h>
#include <simplicity/jets_curve.h>
#include <simplicity/quillon/jets_intro.h>
#include <simplicity/quillon/jets.h>
#include <simplicity/type.h>

#include <test/simplicity/program_writer.h>

#include <crypto/sha256.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// "0-3-1-3-10" becomes {0, 3, 1, 3, 10}. A part that is not a number makes std::stoull throw.
std::vector<uint64_t> CodeIntegers(const std::string& code)
{
    std::vector<uint64_t> out;
    std::stringstream ss(code);
    std::string part;
    while (std::getline(ss, part, '-')) out.push_back(std::stoull(part));
    return out;
}

/** The bits of a jet code after the node prefix 1 1: the bit g, then the integers. */
void WriteCode(BitWriter& w, const std::vector<uint64_t>& code)
{
    // The first integer becomes one raw bit, since it may be 0 and the code for positive integers
    // starts at 1. The code must have at least this one element.
    w.Bit(code[0] == 1);
    for (size_t i = 1; i < code.size(); ++i) w.PositiveInteger(code[i]);
}

// Returns null for an unknown name. Several tests dereference the result at once, so a jet that is
// renamed in the catalogue must be renamed there too.
const JetInfo* FindJet(const std::string& name)
{
    for (size_t i = 0; i < jetCount(); ++i)
        if (name == jetInfo(i).name) return &jetInfo(i);
    return nullptr;
}

TEST(SimplicityJetTable, CatalogueShape)
{
    // The totals here are pinned, so adding, removing or repricing a jet means updating them
    // together with the table.
    ASSERT_EQ(jetCount(), 471u);
    std::set<std::string> names, codes;
    size_t core = 0, costly = 0;
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (size_t i = 0; i < jetCount(); ++i) {
        const JetInfo& j = jetInfo(i);
        // insert reports false in second when the element is already there, which exposes a
        // duplicate name; the next check does the same for codes.
        EXPECT_TRUE(names.insert(j.name).second) << j.name;
        EXPECT_TRUE(codes.insert(j.code).second) << j.code;
        // The first character of a code tells core jets from the rest: 368 start with 0, which
        // leaves 471 - 368 = 103 others.
        if (j.code[0] == '0') ++core;
        if (j.cost >= 1000) ++costly;
        lowest = std::min(lowest, j.cost);
        highest = std::max(highest, j.cost);
        // Both indexes are later used to subscript the array of primitive types, so they have to
        // lie below its length.
        EXPECT_LT(j.sourceIx, PRIMITIVE_TYPE_COUNT);
        EXPECT_LT(j.targetIx, PRIMITIVE_TYPE_COUNT);
    }
    EXPECT_EQ(core, 368u);
    EXPECT_EQ(costly, 38u);
    EXPECT_EQ(lowest, 38u);
    EXPECT_EQ(highest, 92813u);
    EXPECT_EQ(FindJet("low_1")->cost, 38u);
    EXPECT_EQ(FindJet("build_taptweak")->cost, 92813u);
    EXPECT_EQ(FindJet("sha_256_ctx_8_add_512")->cost, 5299u);
    EXPECT_EQ(FindJet("check_sig_verify")->cost, 50000u);
}

TEST(SimplicityJetTable, EveryIndexHasOneImplementation)
{
    for (size_t i = 0; i < jetCount(); ++i) {
        const char* name = jetInfo(i).name;
        EXPECT_NE(jetFunction(i), nullptr) << name;
        // Exactly one family knows the name, so the lookup order decides nothing.
        const int families = (simplicity_jets::findCoreJet(name) != nullptr) + (simplicity_jets::findCurveJet(name) != nullptr) +
                             (quillon_jets::findIntrospectionJet(name) != nullptr);
        EXPECT_EQ(families, 1) << name;
    }
    // The index just past the end must give null and not read beyond the table.
    EXPECT_EQ(jetFunction(jetCount()), nullptr);
}

TEST(SimplicityJetTable, EveryCodeDecodesToItsJetAndStopsThere)
{
    for (size_t i = 0; i < jetCount(); ++i) {
        const JetInfo& j = jetInfo(i);
        BitWriter w;
        WriteCode(w, CodeIntegers(j.code));
        // Taken before the three extra bits are added, so it is the length of the code alone, to
        // be compared with what the decoder consumed.
        const size_t bits = w.BitCount();
        w.Bits(0x5, 3); // what follows belongs to the next node
        Bitstream s = initializeBitstream(w.Bytes().data(), w.Bytes().size());
        DagNode node{};
        ASSERT_EQ(decodeJet(&node, &s), 0) << j.name;
        EXPECT_EQ(node.tag, JET);
        EXPECT_EQ(node.jet, jetFunction(i)) << j.name;
        EXPECT_EQ(0, std::memcmp(node.cmr.s, j.cmr.s, 32)) << j.name;
        EXPECT_EQ(node.cost, j.cost);
        EXPECT_EQ(node.sourceIx, j.sourceIx);
        EXPECT_EQ(node.targetIx, j.targetIx);
        // Whole bytes left behind times 8, plus the bits used in the current byte. For an 11-bit
        // code in a two-byte stream, one byte is behind and 3 bits are used: 8 + 3 = 11.
        const size_t consumed = (w.Bytes().size() - s.len) * 8 + s.offset;
        EXPECT_EQ(consumed, bits) << j.name;
        // Every proper prefix of the code is no leaf: cut there, the stream ends inside it.
        BitWriter cut;
        WriteCode(cut, CodeIntegers(j.code));
        std::vector<unsigned char> bytes = cut.Bytes();
        // Only when the bit count is a multiple of 8 is the last byte free of padding, so that
        // dropping it removes exactly eight bits of the code, for example from 16 to 8.
        if (cut.BitCount() % 8 == 0) {
            Bitstream t = initializeBitstream(bytes.data(), bytes.size() - 1);
            DagNode other{};
            EXPECT_LT(decodeJet(&other, &t), 0) << j.name;
        }
    }
}

TEST(SimplicityJetTable, DecodingCases)
{
    // A null jet marks a code that must be rejected, with result giving the expected error.
    struct Case {
        const char* code;
        int32_t result;
        const char* jet;
    };
    const Case cases[] = {
        {"0-2-3-5", 0, "add_32"},
        {"1-2-3", 0, "check_lock_distance"},
        {"0-1-12-1", kDataOutOfRange, nullptr}, // no all_1
        {"0-1-11-1", 0, "some_1"},
        {"0-3-1-3-10", 0, "sha_256_ctx_8_add_512"},
        {"0-3-1-3-11", kDataOutOfRange, nullptr},
        {"0-6-1", kDataOutOfRange, nullptr},    // no core family 6
        {"0-1-2-2", kDataOutOfRange, nullptr},  // no 2-bit words
        {"0-2-6-1", kDataOutOfRange, nullptr},
        {"0-4-31", kDataOutOfRange, nullptr},
        {"0-4-45", kDataOutOfRange, nullptr},
        {"1-4-51", kDataOutOfRange, nullptr},
        {"0-4-46", 0, "hash_to_curve"},
        {"1-1-35", 0, "build_taptweak"},
    };
    for (const Case& c : cases) {
        BitWriter w;
        WriteCode(w, CodeIntegers(c.code));
        // Eight more bits keep the stream from running out, so a bad code has to be refused for
        // its value, as kDataOutOfRange, and not as kStreamEnded.
        w.Bits(0xff, 8);
        Bitstream s = initializeBitstream(w.Bytes().data(), w.Bytes().size());
        DagNode node{};
        EXPECT_EQ(decodeJet(&node, &s), c.result) << c.code;
        if (c.jet) {
            // Comparing roots is enough to identify the jet, because CommitmentRoots checks that
            // no two entries share one.
            EXPECT_EQ(0, std::memcmp(node.cmr.s, FindJet(c.jet)->cmr.s, 32)) << c.code;
        }
    }
    // The stream ends right after g.
    Bitstream empty = initializeBitstream(nullptr, 0);
    // This stream holds no bits, so not even g can be read. In the next one, seven of the eight
    // bits are read first; the last serves as g and the integer after it is missing.
    DagNode node{};
    EXPECT_EQ(decodeJet(&node, &empty), kStreamEnded);
    const unsigned char onlyG = 0x00;
    Bitstream s = initializeBitstream(&onlyG, 1);
    ASSERT_EQ(readBits(7, &s), 0);
    EXPECT_EQ(decodeJet(&node, &s), kStreamEnded);
    // An integer of 2^31 or more.
    BitWriter big;
    big.Bit(false);
    big.PositiveInteger(1ull << 31);
    Bitstream b = initializeBitstream(big.Bytes().data(), big.Bytes().size());
    EXPECT_EQ(decodeJet(&node, &b), kDataOutOfRange);
}

TEST(SimplicityJetTable, CommitmentRoots)
{
    struct Pinned {
        const char* name;
        uint32_t cmr[8];
    };
    const Pinned pinned[] = {
        {"verify", {0x343e6dc1, 0x6b3f52e8, 0x3e3b4ccc, 0x99b8c6f9, 0x6a074fe3, 0x99327af3, 0x64bc285e, 0x299745a2}},
        {"low_1", {0xf27b69bb, 0x091609f5, 0x9e003305, 0x0d01a5bc, 0x77ff07d9, 0x42707a79, 0xcf5ee410, 0xa998a043}},
        {"add_32", {0x3d767446, 0x6ed69e1d, 0xbedcd480, 0x57a9e628, 0x8c222532, 0xfbc50480, 0x49928cfb, 0x77f829d9}},
        {"sha_256_block", {0x0c97a008, 0xade87bb1, 0xe0ac06b7, 0xd0313023, 0x362858ef, 0x90ec14ec, 0x9cb95f0d, 0xa964e008}},
        {"bip_0340_verify", {0xc9c45a8a, 0xec865914, 0x3bfe2af6, 0xead48d4e, 0x0542453a, 0xcae84b9b, 0xbb97656b, 0x670bdfdd}},
        {"sig_all_hash", {0x6ac53d3f, 0x93b8caf3, 0xea8534ae, 0x612abd32, 0x325d2b0f, 0xec17de36, 0xaf0f71aa, 0x978f7cde}},
    };
    std::map<std::string, const uint32_t*> pins;
    for (const Pinned& p : pinned) {
        // Later only the presence of a name in this map is used, to exempt the pinned jets from
        // the derived formula.
        pins[p.name] = p.cmr;
        EXPECT_EQ(0, std::memcmp(FindJet(p.name)->cmr.s, p.cmr, 32)) << p.name;
    }
    // Every other root: SHA-256(T || T || name), T = SHA-256("SimplicityJet/quillon").
    const std::string tag = "SimplicityJet/quillon";
    unsigned char t[32];
    CSHA256().Write(reinterpret_cast<const unsigned char*>(tag.data()), tag.size()).Finalize(t);
    std::set<std::vector<uint32_t>> roots;
    for (size_t i = 0; i < jetCount(); ++i) {
        const JetInfo& j = jetInfo(i);
        // Done before the pinned names are skipped, so the final count covers them as well and
        // shows that all roots differ.
        roots.insert(std::vector<uint32_t>(j.cmr.s, j.cmr.s + 8));
        if (pins.count(j.name)) continue;
        unsigned char d[32];
        // The name is hashed without its terminating zero. Renaming a jet therefore changes its
        // root, and with it the root of each program that uses the jet.
        CSHA256().Write(t, 32).Write(t, 32).Write(reinterpret_cast<const unsigned char*>(j.name), std::strlen(j.name)).Finalize(d);
        Sha256Midstate expected;
        // The digest is bytes while the table stores 32-bit words, so it is converted first;
        // comparing the raw bytes would depend on the machine's byte order.
        sha256FromBytes(&expected, d);
        EXPECT_EQ(0, std::memcmp(j.cmr.s, expected.s, 32)) << j.name;
    }
    EXPECT_EQ(roots.size(), jetCount());
}

/** The primitive types frozen into a type DAG (components precede their users). */
std::vector<TypeNode> PrimitiveTypeDag()
{
    TypeVariable* vars = nullptr;
    size_t w256 = 0, fresh = 0;
    EXPECT_EQ(buildPrimitiveTypeVars(&vars, &w256, &fresh, 0), PRIMITIVE_TYPE_COUNT - 1);
    // Index 9 is the 256-bit word, as the word of 2^(d - 1) bits sits at index d.
    EXPECT_EQ(w256, 9u);
    EXPECT_EQ(fresh, PRIMITIVE_TYPE_COUNT);
    std::vector<TypeNode> dag(PRIMITIVE_TYPE_COUNT);
    for (size_t i = 0; i < PRIMITIVE_TYPE_COUNT; ++i) {
        dag[i] = TypeNode{};
        EXPECT_TRUE(vars[i].isBound);
        // A variable without a parent stands for itself, so its binding can be read directly,
        // without following links to a representative.
        EXPECT_EQ(vars[i].parent, nullptr);
        dag[i].kind = vars[i].bound.kind;
        if (dag[i].kind != ONE) {
            dag[i].typeArg[0] = (size_t)(vars[i].bound.arg[0] - vars);
            dag[i].typeArg[1] = (size_t)(vars[i].bound.arg[1] - vars);
            // Components at strictly smaller indexes rule out cycles and let sizes be worked out
            // from the front of the array to the back.
            EXPECT_LT(dag[i].typeArg[0], i);
            EXPECT_LT(dag[i].typeArg[1], i);
        }
    }
    // The nodes now hold indexes and no pointers into vars, so it can be released before the
    // analysis.
    simplicityFree(vars);
    analyseTypes(dag.data(), dag.size());
    return dag;
}

TEST(SimplicityJetTable, PrimitiveTypes)
{
    const std::vector<TypeNode> dag = PrimitiveTypeDag();
    EXPECT_EQ(dag[0].kind, ONE);
    EXPECT_EQ(dag[1].kind, SUM);
    // Words double in size with each index: 1 cell at index 1, 32 at index 6 and 2^31 at index 32,
    // which still fits the 32-bit count.
    for (size_t d = 1; d <= 32; ++d) EXPECT_EQ(dag[d].bitSize, (uint32_t)1 << (d - 1));
    std::set<std::vector<uint32_t>> roots;
    // Equal types have equal type roots, so a type listed twice would make the set smaller than
    // the catalogue.
    for (const TypeNode& t : dag) roots.insert(std::vector<uint32_t>(t.tmr.s, t.tmr.s + 8));
    EXPECT_EQ(roots.size(), PRIMITIVE_TYPE_COUNT); // each type once

    // Cell counts of jet types as the jets' layouts give them.
    struct Cells {
        const char* jet;
        uint32_t source, target;
    };
    // A product adds the cells of its parts, and a sum takes one cell plus its larger side. add_32
    // gives a carry and a word, 1 + 32 = 33; an optional outpoint is 1 + 256 + 32 = 289; a buffer
    // of up to 511 bytes is 9 flags and 8 * 511 data cells, 4097.
    const Cells cells[] = {
        {"verify", 1, 0}, {"add_32", 64, 33}, {"full_add_8", 17, 9}, {"full_multiply_64", 256, 128},
        {"div_mod_128_64", 192, 128}, {"left_shift_with_32", 41, 32}, {"full_left_shift_64_32", 96, 96},
        {"sha_256_block", 768, 256}, {"sha_256_ctx_8_init", 0, 830}, {"sha_256_ctx_8_add_512", 830 + 4096, 830},
        {"sha_256_ctx_8_add_buffer_511", 830 + 4097, 830}, {"sha_256_ctx_8_finalize", 830, 256},
        {"fe_square_root", 256, 257}, {"gej_normalize", 768, 513}, {"gej_ge_add_ex", 1280, 1024},
        {"decompress", 257, 513}, {"linear_verify_1", 1536, 0}, {"point_verify_1", 1026, 0},
        {"bip_0340_verify", 1024, 0}, {"check_sig_verify", 1280, 0}, {"hash_to_curve", 256, 512},
        {"parse_lock", 32, 33}, {"parse_sequence", 32, 18},
        {"input_prev_outpoint", 32, 289}, {"input_asset", 32, 259}, {"input_amount", 32, 517},
        {"input_annex_hash", 32, 258}, {"input_sequence", 32, 33}, {"current_prev_outpoint", 0, 288},
        {"current_amount", 0, 516}, {"current_annex_hash", 0, 257}, {"output_nonce", 32, 260},
        {"output_null_datum", 64, 261}, {"output_is_fee", 32, 2}, {"total_fee", 256, 64},
        {"input_pegin", 32, 258}, {"input_issuance", 32, 3}, {"input_issuance_asset_amount", 32, 260},
        {"current_issuance_token_amount", 0, 259}, {"input_issuance_asset_proof", 32, 257},
        {"tappath", 8, 257}, {"tapleaf_version", 0, 8}, {"check_lock_distance", 16, 0},
        {"outpoint_hash", 830 + 257 + 288, 830}, {"asset_amount_hash", 830 + 516, 830},
        {"nonce_hash", 830 + 259, 830}, {"calculate_issuance_entropy", 544, 256}, {"input_hash", 32, 257},
    };
    for (const Cells& c : cells) {
        const JetInfo* j = FindJet(c.jet);
        ASSERT_NE(j, nullptr) << c.jet;
        EXPECT_EQ(dag[j->sourceIx].bitSize, c.source) << c.jet;
        EXPECT_EQ(dag[j->targetIx].bitSize, c.target) << c.jet;
    }
}

TEST(SimplicityJetTable, ProgramsWithJetsAreTyped)
{
    // Returns 0 for a well-typed program from unit to unit, otherwise the first error met. Once
    // decoding has succeeded, each later step runs only while r is 0, and both arrays are released
    // on the single way out.
    auto run = [](const std::function<void(ProgramWriter&)>& build) {
        ProgramWriter w;
        build(w);
        const std::vector<unsigned char> bytes = w.Bytes();
        Bitstream s = initializeBitstream(bytes.data(), bytes.size());
        DagNode* dag = nullptr;
        NodeCensus census;
        int32_t n = decodeProgramDag(&dag, &s, decodeJet, &census);
        if (n < 0) return n;
        int32_t r = finishBitstream(&s);
        TypeNode* types = nullptr;
        if (r == 0) r = inferTypes(&types, dag, (size_t)n, &census, buildPrimitiveTypeVars);
        // The root is the last node decoded, and type index 0 is the unit type.
        if (r == 0 && (dag[n - 1].sourceType != 0 || dag[n - 1].targetType != 0)) r = kRootNotUnitToUnit;
        simplicityFree(types);
        simplicityFree(dag);
        return r;
    };
    auto jet = [](ProgramWriter& w, const char* name) {
        w.Text("11");
        WriteCode(w, CodeIntegers(FindJet(name)->code));
    };
    const std::vector<bool> word32(32, true);
    // comp (pair (word 32) (word 32)) (comp add_32 unit)
    EXPECT_EQ(run([&](ProgramWriter& w) {
        // The program starts with its node count, and children are given as distances back. At
        // index 6 the last comp reaches back 4 to the pair at index 2 and 1 to the comp at index
        // 5, which joins add_32 and unit.
        w.PositiveInteger(7);
        w.Word(6, word32);
        w.Word(6, std::vector<bool>(32, false));
        w.Pair(2, 1);
        jet(w, "add_32");
        w.Unit();
        w.Comp(2, 1);
        w.Comp(4, 1);
    }), 0);
    // add_32 after a single word: its input is a pair of words.
    EXPECT_EQ(run([&](ProgramWriter& w) {
        // The same layout without the second word and the pair: the outer comp joins a 32-cell
        // output to a 64-cell input, which cannot be unified.
        w.PositiveInteger(5);
        w.Word(6, word32);
        jet(w, "add_32");
        w.Unit();
        w.Comp(2, 1);
        w.Comp(4, 1);
    }), kUnificationFailed);
    // comp (word 1) verify: the unit-to-unit assertion.
    EXPECT_EQ(run([&](ProgramWriter& w) {
        // A word of depth 1 has a single bit, just what verify takes, and verify returns unit, so
        // the composition runs from unit to unit. Only types are checked; nothing is executed.
        w.PositiveInteger(3);
        w.Word(1, {true});
        jet(w, "verify");
        w.Comp(2, 1);
    }), 0);
    // A jet alone is not unit to unit.
    EXPECT_EQ(run([&](ProgramWriter& w) { w.PositiveInteger(1); jet(w, "sha_256_block"); }), kRootNotUnitToUnit);
}

} // namespace
