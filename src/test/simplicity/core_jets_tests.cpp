#include <simplicity/alloc.h>
#include <simplicity/eval.h>
#include <simplicity/frame.h>
#include <simplicity/jets_core.h>
#include <simplicity/quillon/jets.h>

#include <test/simplicity/program_writer.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Field {
    uint64_t value;
    int width;
};

/** Calls a jet with the fields as its input (after `lead` unrelated cells
 *  that the read cursor has already passed) and returns its output cells. */
bool CallJet(const char* name, const std::vector<Field>& in, size_t outCells, std::vector<bool>* out, size_t lead = 5)
{
    JetFunction jet = simplicity_jets::findCoreJet(name);
    EXPECT_NE(jet, nullptr) << name;
    size_t inCells = lead;
    for (const Field& f : in) inCells += (size_t)f.width;
    std::vector<UWORD> src(roundUWord(inCells) + 1, 0);
    Frame w = initWriteFrame(inCells, src.data());
    writeBits64(&w, 0x15, (int)lead);
    for (const Field& f : in) writeBits64(&w, f.value, f.width);
    Frame r = initReadFrame(inCells, src.data() + roundUWord(inCells));
    advanceBits(&r, lead);
    const Frame before = r;
    std::vector<UWORD> dst(roundUWord(outCells) + 1, 0);
    Frame o = initWriteFrame(outCells, dst.data());
    const bool ok = jet(&o, r, nullptr);
    EXPECT_EQ(r.offset, before.offset); // the caller's frame is not moved
    if (!ok) return false;
    EXPECT_EQ(o.offset, 0u) << name; // exactly the output's cells
    Frame back = initReadFrame(outCells, dst.data() + roundUWord(outCells));
    out->clear();
    for (size_t i = 0; i < outCells; ++i) out->push_back(readBit(&back));
    return true;
}

uint64_t Number(const std::vector<bool>& bits, size_t from, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 1) | (bits[from + i] ? 1 : 0);
    return v;
}

TEST(SimplicityCoreJets, BitwiseAgainstPlainArithmetic)
{
    std::mt19937_64 rng(41);
    std::vector<bool> out;
    for (int width : {1, 8, 16, 32, 64}) {
        const uint64_t mask = width == 64 ? ~0ull : ((1ull << width) - 1);
        const std::string n = std::to_string(width);
        for (int iter = 0; iter < 200; ++iter) {
            uint64_t a = rng() & mask, b = rng() & mask, c = rng() & mask;
            if (iter % 7 == 0) b = a;
            if (iter % 11 == 0) a = mask;
            if (iter % 13 == 0) a = 0;
            struct Row {
                std::string jet;
                std::vector<Field> in;
                uint64_t expected;
                int outWidth;
            };
            std::vector<Row> rows = {
                {"low_" + n, {}, 0, width},
                {"high_" + n, {}, mask, width},
                {"complement_" + n, {{a, width}}, ~a & mask, width},
                {"and_" + n, {{a, width}, {b, width}}, a & b, width},
                {"or_" + n, {{a, width}, {b, width}}, a | b, width},
                {"xor_" + n, {{a, width}, {b, width}}, a ^ b, width},
                {"maj_" + n, {{a, width}, {b, width}, {c, width}}, (a & b) | (a & c) | (b & c), width},
                {"xor_xor_" + n, {{a, width}, {b, width}, {c, width}}, a ^ b ^ c, width},
                {"ch_" + n, {{a, width}, {b, width}, {c, width}}, ((a & b) | (~a & c)) & mask, width},
                {"some_" + n, {{a, width}}, a != 0, 1},
                {"eq_" + n, {{a, width}, {b, width}}, a == b, 1},
            };
            if (width > 1) {
                rows.push_back({"all_" + n, {{a, width}}, a == mask, 1});
                rows.push_back({"one_" + n, {}, 1, width});
            }
            for (const Row& row : rows) {
                ASSERT_TRUE(CallJet(row.jet.c_str(), row.in, (size_t)row.outWidth, &out)) << row.jet;
                ASSERT_EQ(Number(out, 0, (size_t)row.outWidth), row.expected) << row.jet << " " << a << " " << b << " " << c;
            }
        }
    }
    EXPECT_EQ(simplicity_jets::findCoreJet("all_1"), nullptr); // there is no such jet
}

TEST(SimplicityCoreJets, VerifyAndEq256)
{
    std::vector<bool> out;
    EXPECT_TRUE(CallJet("verify", {{1, 1}}, 0, &out));
    EXPECT_FALSE(CallJet("verify", {{0, 1}}, 0, &out));
    std::vector<Field> same, differ;
    for (int i = 0; i < 8; ++i) same.push_back({0x01020304u * (uint64_t)(i + 1) & 0xffffffffu, 32});
    same.insert(same.end(), same.begin(), same.end());
    differ = same;
    differ[15].value ^= 1;
    ASSERT_TRUE(CallJet("eq_256", same, 1, &out));
    EXPECT_TRUE(out[0]);
    ASSERT_TRUE(CallJet("eq_256", differ, 1, &out));
    EXPECT_FALSE(out[0]);
}

TEST(SimplicityCoreJets, LockParsing)
{
    std::vector<bool> out;
    for (uint32_t v : {0u, 499999999u, 500000000u, 0xffffffffu}) {
        ASSERT_TRUE(CallJet("parse_lock", {{v, 32}}, 33, &out));
        EXPECT_EQ(out[0], v >= 500000000u) << v;
        EXPECT_EQ(Number(out, 1, 32), v);
    }
    struct Case {
        uint32_t v;
        bool present;
        bool time;
        uint16_t value;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, false, false, 0}, {0x80000000u, false, false, 0}, {0x7FFFFFFFu, true, true, 0xFFFF},
        {0x00410005u, true, true, 5}, {0x00010005u, true, false, 5},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CallJet("parse_sequence", {{c.v, 32}}, 18, &out));
        EXPECT_EQ(out[0], c.present) << c.v;
        if (c.present) {
            EXPECT_EQ(out[1], c.time) << c.v;
            EXPECT_EQ(Number(out, 2, 16), c.value) << c.v;
        }
    }
}

TEST(SimplicityCoreJets, VerifyInsideAProgram)
{
    // comp (word b) verify, decoded through the jet table and run.
    for (bool b : {true, false}) {
        ProgramWriter w;
        w.PositiveInteger(3);
        w.Word(1, {b});
        w.Text("11");
        w.Bit(false);
        w.PositiveInteger(1);
        w.PositiveInteger(1); // verify: 0-1-1
        w.Comp(2, 1);
        const std::vector<unsigned char> bytes = w.Bytes();
        Bitstream s = initializeBitstream(bytes.data(), bytes.size());
        DagNode* dag = nullptr;
        NodeCensus census;
        ASSERT_EQ(decodeProgramDag(&dag, &s, decodeJet, &census), 3);
        TypeNode* types = nullptr;
        ASSERT_EQ(inferTypes(&types, dag, 3, &census, buildPrimitiveTypeVars), 0);
        const int64_t budget = BUDGET_MAX;
        EXPECT_EQ(evalProgram(CHECK_ALL, nullptr, nullptr, dag, types, 3, 0, &budget, nullptr), b ? 0 : kJetFailed);
        simplicityFree(types);
        simplicityFree(dag);
    }
}

} // namespace
