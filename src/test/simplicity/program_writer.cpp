#include <test/simplicity/program_writer.h>

#include <simplicity/alloc.h>
#include <simplicity/bitstream.h>
#include <simplicity/dag.h>
#include <simplicity/quillon/jets.h>
#include <simplicity/sha256.h>

size_t BuildWordTypeVars(TypeVariable** out, size_t* word256Ix, size_t* extraVarStart, size_t extraVarLen)
{
    constexpr size_t count = 33;
    *out = static_cast<TypeVariable*>(simplicityMalloc(sizeof(TypeVariable) * (count + extraVarLen)));
    if (!*out) return 0;
    TypeVariable* v = *out;
    bindPrimitive(&v[0], ONE, nullptr, nullptr);
    bindPrimitive(&v[1], SUM, &v[0], &v[0]);
    for (size_t i = 2; i < count; ++i) bindPrimitive(&v[i], PRODUCT, &v[i - 1], &v[i - 1]);
    *word256Ix = 9;
    *extraVarStart = count;
    return count - 1;
}

int32_t RefuseJets(DagNode*, Bitstream*) { return kDataOutOfRange; }

std::vector<unsigned char> WitnessBitVerifyProgram()
{
    ProgramWriter w;
    w.PositiveInteger(3);
    w.Witness();
    w.Text("11");
    w.Bit(false);
    w.PositiveInteger(1);
    w.PositiveInteger(1);
    w.Comp(2, 1);
    return w.Bytes();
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
