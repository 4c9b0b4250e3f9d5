/*
 * Prepares encoded Simplicity programs for tests, runs them and reads their roots. A program's
 * bytes are decoded into a node array and a census, typed, then evaluated, each stage starting
 * after the one before succeeded. A separate type table serves programs that use no jets.
 */
#include <test/simplicity/program_writer.h>

#include <simplicity/alloc.h>
#include <simplicity/bitstream.h>
#include <simplicity/dag.h>
#include <simplicity/eval.h>
#include <simplicity/quillon/jets.h>
#include <simplicity/sha256.h>

#include <gtest/gtest.h>

size_t BuildWordTypeVars(TypeVariable** out, size_t* word256Ix, size_t* extraVarStart, size_t extraVarLen)
{
    constexpr size_t count = 33;
    *out = static_cast<TypeVariable*>(simplicityMalloc(sizeof(TypeVariable) * (count + extraVarLen)));
    if (!*out) return 0;
    TypeVariable* v = *out;
    bindPrimitive(&v[0], ONE, nullptr, nullptr);
    bindPrimitive(&v[1], SUM, &v[0], &v[0]);
    // Each product pairs the previous entry with itself, so entry i is a word of 2^(i-1) bits:
    // entry 9 has 2^8 = 256 bits, entry 32 has 2^31.
    for (size_t i = 2; i < count; ++i) bindPrimitive(&v[i], PRODUCT, &v[i - 1], &v[i - 1]);
    *word256Ix = 9;
    *extraVarStart = count;
    // This is the index of the last word type, 32, not the number of entries; the caller's extra
    // variables start one later.
    return count - 1;
}

int32_t RefuseJets(DagNode*, Bitstream*) { return kDataOutOfRange; }

std::vector<unsigned char> WitnessBitVerifyProgram()
{
    ProgramWriter w;
    // The node count comes first: 3 is written as the bits 1, 0, 1.
    w.PositiveInteger(3);
    w.Witness();
    w.Text("11");
    w.Bit(false);
    w.PositiveInteger(1);
    w.PositiveInteger(1);
    // Two back is the witness, one back is the jet.
    w.Comp(2, 1);
    return w.Bytes();
}

void ExpectClosedProgramResult(const std::vector<unsigned char>& program, int32_t node_count, int32_t expected)
{
    Bitstream s = initializeBitstream(program.data(), program.size());
    DagNode* dag = nullptr;
    NodeCensus census;
    const int32_t decoded = decodeProgramDag(&dag, &s, decodeJet, &census);
    EXPECT_EQ(decoded, node_count);
    TypeNode* types = nullptr;
    if (decoded == node_count) {
        const int32_t inferred = inferTypes(&types, dag, size_t(node_count), &census, buildPrimitiveTypeVars);
        EXPECT_EQ(inferred, 0);
        if (inferred == 0) {
            const int64_t budget = BUDGET_MAX;
            EXPECT_EQ(evalProgram(CHECK_ALL, nullptr, nullptr, dag, types, size_t(node_count), 0, &budget, nullptr), expected);
        }
    }
    simplicityFree(types);
    simplicityFree(dag);
}

std::vector<unsigned char> ProgramRootCmr(const std::vector<unsigned char>& program)
{
    Bitstream s = initializeBitstream(program.data(), program.size());
    DagNode* dag = nullptr;
    NodeCensus census{};
    const int32_t n = decodeProgramDag(&dag, &s, decodeJet, &census);
    std::vector<unsigned char> out(32, 0);
    if (n > 0) sha256ToBytes(out.data(), &dag[n - 1].cmr);
    simplicityFree(dag);
    return out;
}
