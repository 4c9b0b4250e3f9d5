// Random, truncated and bit-flipped programs and witnesses: every input ends
// in one of the decoder's result codes, never in a crash, a hang or a read
// outside the buffer (these loops also run under the sanitizers).
#include <simplicity/alloc.h>
#include <simplicity/dag.h>
#include <simplicity/eval.h>
#include <simplicity/type_inference.h>

#include <test/simplicity/program_writer.h>

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

const std::set<int32_t> kDecodeCodes{kDataOutOfRange, kDataOutOfOrder, kFailCode, kReservedCode, kIllegalHidden, kStreamEnded, kHiddenRoot};
const std::set<int32_t> kCloseCodes{0, kTrailingBytes, kIllegalPadding};
const std::set<int32_t> kTypeCodes{0, kUnificationFailed, kOccursCheckFailed};
const std::set<int32_t> kWitnessCodes{0, kWitnessEnded, kMemoryExceeded};

/** Runs the whole front end on a program and a witness; returns the first failing code or 0. */
int32_t RunFrontEnd(const std::vector<unsigned char>& program, const std::vector<unsigned char>& witness)
{
    Bitstream s = initializeBitstream(program.data(), program.size());
    DagNode* dag = nullptr;
    NodeCensus census;
    const int32_t n = decodeProgramDag(&dag, &s, RefuseJets, &census);
    if (n <= 0) {
        EXPECT_TRUE(kDecodeCodes.count(n)) << n;
        EXPECT_EQ(dag, nullptr);
        return n;
    }
    const size_t len = (size_t)n;
    EXPECT_LE(len, program.size() * 2 + 1); // a node takes at least four bits
    int32_t r = finishBitstream(&s);
    EXPECT_TRUE(kCloseCodes.count(r)) << r;
    TypeNode* types = nullptr;
    if (r == 0) {
        r = inferTypes(&types, dag, len, &census, BuildWordTypeVars);
        EXPECT_TRUE(kTypeCodes.count(r)) << r;
    }
    if (r == 0) {
        Bitstream w = initializeBitstream(witness.data(), witness.size());
        r = readWitnessValues(dag, types, len, &w);
        EXPECT_TRUE(kWitnessCodes.count(r)) << r;
        if (r == 0) (void)finishBitstream(&w);
    }
    if (r == 0) {
        r = computeIdentityRoots(nullptr, dag, types, len);
        EXPECT_TRUE(r == 0 || r == kUnsharedSubexpression) << r;
        std::vector<Sha256Midstate> amr(len);
        computeAnnotatedRoots(amr.data(), dag, types, len);
    }
    if (r == 0 && dag[len - 1].sourceType == 0 && dag[len - 1].targetType == 0) {
        // Whatever decodes and types as a whole program also runs to a code.
        const int64_t budget = BUDGET_MAX;
        r = evalProgram(0xff, nullptr, nullptr, dag, types, len, 0, &budget, nullptr);
        EXPECT_TRUE(r == 0 || r == kBudgetExceeded || r == kMemoryExceeded || r == kAssertionFailed || r == kAntiDosCheckFailed)
            << r;
    }
    simplicityFree(types);
    simplicityFree(dag);
    return r;
}

TEST(SimplicityDecodeFuzz, RandomBytes)
{
    std::mt19937 rng(21);
    int decoded = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        std::vector<unsigned char> program(1 + rng() % 24), witness(rng() % 8);
        for (auto& b : program) b = (unsigned char)rng();
        for (auto& b : witness) b = (unsigned char)rng();
        // Small node counts make it past the count more often.
        if (iter % 2) program[0] &= 0x7f;
        if (RunFrontEnd(program, witness) >= 0) ++decoded;
    }
    (void)decoded;
}

struct Sample {
    std::vector<unsigned char> program;
    std::vector<unsigned char> witness;
    int32_t result; // of the whole front end and the run
};

/** Valid unit-to-unit programs that between them use every kind of node. */
std::vector<Sample> Samples()
{
    std::vector<Sample> out;
    const uint32_t h[8] = {0x11111111, 2, 3, 4, 5, 6, 7, 8};
    {
        // comp (pair witness unit) (case (take unit) (drop unit)), witness a bit.
        ProgramWriter w;
        w.PositiveInteger(7);
        w.Witness();
        w.Unit();
        w.Pair(2, 1);
        w.Take(2);
        w.Drop(3);
        w.Case(2, 1);
        w.Comp(4, 1);
        out.push_back({w.Bytes(), {0x80}, kAntiDosCheckFailed}); // the left branch never runs
    }
    {
        // The same with the right branch pruned.
        ProgramWriter w;
        w.PositiveInteger(7);
        w.Witness();
        w.Unit();
        w.Pair(2, 1);
        w.Take(2);
        w.Hidden(h);
        w.Case(2, 1);
        w.Comp(4, 1);
        out.push_back({w.Bytes(), {0x00}, 0});
    }
    {
        // comp (disconnect iden (comp (injr (injl word)) unit)) unit.
        ProgramWriter w;
        w.PositiveInteger(9);
        w.Iden();
        w.Word(4, std::vector<bool>{true, false, true, true, false, false, true, false});
        w.Injl(1);
        w.Injr(1);
        w.Unit();
        w.Comp(2, 1);
        w.Disconnect(6, 1);
        w.Unit();
        w.Comp(2, 1);
        out.push_back({w.Bytes(), {}, 0});
    }
    return out;
}

TEST(SimplicityDecodeFuzz, TruncatedAndFlippedPrograms)
{
    for (const Sample& sample : Samples()) {
        const std::vector<unsigned char>& program = sample.program;
        ASSERT_EQ(RunFrontEnd(program, sample.witness), sample.result);
        for (size_t cut = 0; cut < program.size(); ++cut) {
            EXPECT_NE(RunFrontEnd(std::vector<unsigned char>(program.begin(), program.begin() + cut), sample.witness), 0);
        }
        std::vector<unsigned char> witness = sample.witness;
        witness.push_back(0x5a);
        for (size_t bit = 0; bit < program.size() * 8; ++bit) {
            std::vector<unsigned char> flipped = program;
            flipped[bit / 8] ^= (unsigned char)(0x80 >> (bit % 8));
            for (size_t cut = 0; cut <= witness.size(); ++cut)
                (void)RunFrontEnd(flipped, std::vector<unsigned char>(witness.begin(), witness.begin() + cut));
        }
    }
}

TEST(SimplicityDecodeFuzz, RandomWellFormedNodeStreams)
{
    // Streams of random but well-formed nodes reach the order, hidden-node,
    // typing and witness checks much more often than random bytes do.
    std::mt19937 rng(22);
    for (int iter = 0; iter < 3000; ++iter) {
        ProgramWriter w;
        const size_t n = 1 + rng() % 12;
        w.PositiveInteger(n);
        for (size_t i = 0; i < n; ++i) {
            auto ref = [&] { return (uint64_t)(1 + rng() % (i + 1)); };
            const unsigned kind = i == 0 ? 8 + rng() % 4 : rng() % 12;
            switch (kind) {
            case 0: w.Comp(ref(), ref()); break;
            case 1: w.Case(ref(), ref()); break;
            case 2: w.Pair(ref(), ref()); break;
            case 3: w.Disconnect(ref(), ref()); break;
            case 4: w.Injl(ref()); break;
            case 5: w.Injr(ref()); break;
            case 6: if (rng() % 2) w.Take(ref()); else w.Drop(ref()); break;
            case 7: { const uint32_t h[8] = {(uint32_t)rng(), 0, 0, 0, 0, 0, 0, 0}; w.Hidden(h); break; }
            case 8: w.Iden(); break;
            case 9: w.Unit(); break;
            case 10: w.Witness(); break;
            default: {
                const int depth = 1 + (int)(rng() % 5);
                std::vector<bool> v((size_t)1 << (depth - 1));
                for (size_t k = 0; k < v.size(); ++k) v[k] = rng() & 1;
                w.Word(depth, v);
                break;
            }
            }
        }
        std::vector<unsigned char> witness(rng() % 4);
        for (auto& b : witness) b = (unsigned char)rng();
        (void)RunFrontEnd(w.Bytes(), witness);
    }
}

} // namespace
