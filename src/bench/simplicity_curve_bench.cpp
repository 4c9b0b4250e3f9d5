// The expensive curve jets of the Simplicity interpreter, each called through
// the jet calling convention on a fixed valid input; the counter ns_per_mwu is
// the time of one call divided by the jet's cost in milli-weight units, so
// jets priced consistently show similar values.
#include <simplicity/curve_ecmult.h>
#include <simplicity/curve_group.h>
#include <simplicity/frame.h>
#include <simplicity/jets_curve.h>
#include <simplicity/quillon/jets.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace simplicity_curve;

namespace {

// Measures single curve jets against their listed cost. Each benchmark lays out its jet's input as
// a vector of bits, in the order the jet reads its fields, and passes it to RunJet with the width
// of the output. RunJet packs the bits into a frame once, calls the jet repeatedly on it, and
// divides the time per call by what JetCost finds under the same name.
uint32_t JetCost(const char* name)
{
    for (size_t i = 0; i < jetCount(); ++i)
        if (std::strcmp(jetInfo(i).name, name) == 0) return jetInfo(i).cost;
    // A name not in the table leaves the time per call undivided.
    return 1;
}

void PutBytes(std::vector<bool>* bits, const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        for (int k = 7; k >= 0; --k) bits->push_back((p[i] >> k) & 1);
}
void PutFe(std::vector<bool>* bits, const Fe& a)
{
    unsigned char b[32];
    feToBytes(b, a);
    PutBytes(bits, b, 32);
}
void PutScalar(std::vector<bool>* bits, const Scalar& a)
{
    unsigned char b[32];
    scalarToBytes(b, a);
    PutBytes(bits, b, 32);
}

void RunJet(benchmark::State& state, const char* name, const std::vector<bool>& input, size_t outCells)
{
    const JetFunction jet = simplicity_jets::findCurveJet(name);
    std::vector<UWORD> src(roundUWord(input.size()) + 1, 0);
    Frame w = initWriteFrame(input.size(), src.data());
    for (bool b : input) writeBit(&w, b);
    // The extra word keeps the buffer non-empty even for a jet with no output cells.
    std::vector<UWORD> dst(roundUWord(outCells) + 1, 0);
    bool ok = true;
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        // Frames carry a position that moves with use, so each pass makes new ones over the same
        // words. The read frame is given the address after the input's words, the write frame the
        // start of its buffer.
        const Frame r = initReadFrame(input.size(), src.data() + roundUWord(input.size()));
        Frame o = initWriteFrame(outCells, dst.data());
        // One failing pass leaves ok false for the whole run.
        ok &= jet(&o, r, nullptr);
        benchmark::DoNotOptimize(dst.data());
    }
    // Processor time, so that a loaded machine does not inflate the figure.
    const double ns = (double)(std::clock() - start) * 1e9 / CLOCKS_PER_SEC;
    if (!ok) state.SkipWithError("the jet failed");
    state.counters["ns_per_mwu"] = ns / ((double)state.iterations() * (double)JetCost(name));
}

Scalar ScalarOf(uint64_t seed)
{
    // Fixed words make runs comparable; seed 1 turns the second into 0x0123456789ABCDEE.
    Scalar s{{seed * 0x9E3779B97F4A7C15ull, seed ^ 0x0123456789ABCDEFull, ~seed, 0x7FFFFFFFFFFFFFFFull}};
    return s;
}

void SimplicityCurveLinearCombination1(benchmark::State& state)
{
    // The zero scalar leaves only the generator's multiple; rescaling keeps the point but changes
    // its coordinates, so that z is not simply 1.
    const Gej p = gejRescale(ecmult(gejInfinity(), scalarFromInt(0), ScalarOf(1)), feFromInt(12345));
    std::vector<bool> in;
    PutScalar(&in, ScalarOf(2));
    PutFe(&in, p.x);
    PutFe(&in, p.y);
    PutFe(&in, p.z);
    PutScalar(&in, ScalarOf(3));
    // The input is five 256-bit values, 1280 bits; the 768 output cells hold three coordinates.
    RunJet(state, "linear_combination_1", in, 768);
}

void SimplicityCurveHashToCurve(benchmark::State& state)
{
    std::vector<bool> in;
    unsigned char seed[32];
    for (int i = 0; i < 32; ++i) seed[i] = (unsigned char)(i * 11 + 1);
    PutBytes(&in, seed, 32);
    RunJet(state, "hash_to_curve", in, 512);
}

void SimplicityCurveBip340Verify(benchmark::State& state)
{
    // BIP-340 test vector 1: key, message, signature.
    const std::string hex =
        "DFF1D77F2A671C5F36183726DB2341BE58FEAE1DA2DECED843240F7B502BA659"
        "243F6A8885A308D313198A2E03707344A4093822299F31D0082EFA98EC4E6C89"
        "6896BD60EEAE296DB48A229FF71DFE071BDE413E6D43F917DC8DCF8C78DE3341"
        "8906D11AC976ABCCB20B091292BFF4EA897EFCB639EA871CFA95F6DE339E4B0A";
    std::vector<unsigned char> bytes;
    // Two digits per byte: 256 digits give 128 bytes, 32 each for key and message and 64 for the
    // signature.
    for (size_t i = 0; i < hex.size(); i += 2) bytes.push_back((unsigned char)std::stoi(hex.substr(i, 2), nullptr, 16));
    std::vector<bool> in;
    PutBytes(&in, bytes.data(), bytes.size());
    // With no output cells, the verdict is the jet's return value alone, which RunJet checks.
    RunJet(state, "bip_0340_verify", in, 0);
}

} // namespace

BENCHMARK(SimplicityCurveLinearCombination1);
BENCHMARK(SimplicityCurveHashToCurve);
BENCHMARK(SimplicityCurveBip340Verify);
