// Simplicity jet benchmarks: a whole program hashing 64 KiB through the
// SHA-256 context jets, timed in alternation with CSHA256 over the same bytes
// and with the bare compressions the program makes (bench/interleaved.h),
// and the time per milli-weight unit of single jets called through the jet
// calling convention.
#include <bench/interleaved.h>
#include <crypto/sha256.h>
#include <crypto/sha256_impl.h>
#include <simplicity/alloc.h>
#include <simplicity/dag.h>
#include <simplicity/eval.h>
#include <simplicity/frame.h>
#include <simplicity/quillon/env.h>
#include <simplicity/quillon/exec.h>
#include <simplicity/quillon/jets.h>

#include <bench/run_limits.h>
#include <bench/simplicity_bits.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bench_simplicity::Bits;

const JetInfo* FindJet(const char* name, size_t* ix = nullptr)
{
    for (size_t i = 0; i < jetCount(); ++i) {
        if (std::strcmp(jetInfo(i).name, name) == 0) {
            if (ix) *ix = i;
            return &jetInfo(i);
        }
    }
    return nullptr;
}

std::vector<unsigned char> RootCmr(const std::vector<unsigned char>& program)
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

/** Compressions made since the counter was last cleared, while installed. */
size_t g_compressions = 0;
void CountingCompress(uint32_t* state, const uint32_t* block)
{
    ++g_compressions;
    sha256CompressPortable(state, block);
}

// ratio = (a program hashing 64 KiB of witness data with
// sha_256_ctx_8_add_512 and checking the digest, run through the entry) /
// (CSHA256 over the same 64 KiB).
// overhead = the same program / (as many compressions as the program makes,
// every root and jet included, through the hashing layer's selected
// transform over consecutive blocks): what the interpreter adds to the
// hashing, whatever the processor's hashing costs.
void SimplicitySha256Jet64KiB(benchmark::State& state)
{
    constexpr size_t CHUNKS = 128, CHUNK = 512;
    std::vector<unsigned char> data(CHUNKS * CHUNK);
    std::mt19937_64 rng(64);
    for (auto& b : data) b = (unsigned char)rng(); // distinct chunks: no two witness nodes alike
    unsigned char digest[32];
    CSHA256().Write(data.data(), data.size()).Finalize(digest);

    // init; then per chunk: witness, pair(previous context, witness),
    // comp(pair, add_512) with one shared add_512 node; then finalize and
    // comp(pair(digest, witness), comp(eq_256, verify)).
    Bits p;
    const size_t nodes = 5 + 3 * (CHUNKS - 1) + 8;
    p.Positive(nodes);
    p.Jet(FindJet("sha_256_ctx_8_init")->code); // 0
    p.Witness();                                  // 1
    p.Pair(2, 1);                                 // 2
    p.Jet(FindJet("sha_256_ctx_8_add_512")->code); // 3
    p.Comp(2, 1);                                 // 4
    size_t ctx = 4, at = 5;
    for (size_t k = 1; k < CHUNKS; ++k) {
        p.Witness();                     // at
        p.Pair(at + 1 - ctx, 1);         // at + 1
        p.Comp(1, at + 2 - 3);           // at + 2
        ctx = at + 2;
        at += 3;
    }
    p.Jet(FindJet("sha_256_ctx_8_finalize")->code); // at
    p.Comp(at + 1 - ctx, 1);                         // at + 1: the digest
    p.Witness();                                     // at + 2
    p.Pair(2, 1);                                    // at + 3
    p.Jet(FindJet("eq_256")->code);                  // at + 4
    p.Jet(FindJet("verify")->code);                  // at + 5
    p.Comp(2, 1);                                    // at + 6
    p.Comp(4, 1);                                    // at + 7, the root
    const std::vector<unsigned char> program = p.bytes;
    std::vector<unsigned char> witness = data;
    witness.insert(witness.end(), digest, digest + 32);

    unsigned char txid[32] = {1};
    RawTx raw;
    raw.txid = txid;
    SimplicityTx* tx = buildSimplicityTx(&raw);
    const std::vector<unsigned char> cmr = RootCmr(program);
    const std::vector<unsigned char> control(33, 0xbe);
    RawTapEnv raw_tap{control.data(), cmr.data(), 0};
    TapEnv* tap = buildTapEnv(&raw_tap);
    const unsigned char genesis[32] = {2};

    int32_t code = 1;
    const auto run = [&] {
        const bool verdict = simplicity_quillon_execSimplicity(&code, nullptr, tx, 0, tap, genesis, 0, BUDGET_MAX, nullptr, program.data(),
                                                               program.size(), witness.data(), witness.size());
        if (!verdict) code = 1;
        benchmark::DoNotOptimize(code);
    };
    // Every compression goes through the pointer when it is not the
    // accelerated one: one counted run gives the program's number.
    const Sha256CompressFn selected = sha256CompressPointer;
    g_compressions = 0;
    sha256CompressPointer = CountingCompress;
    run();
    sha256CompressPointer = selected;
    const size_t compressions = g_compressions;
    std::vector<unsigned char> blocks(64 * compressions);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = data[i % data.size()];
    const sha256::TransformBlocksFn transform = sha256::ResolvedTransform();

    unsigned char out[32];
    uint32_t words[8] = {0};
    using clock = std::chrono::steady_clock;
    double program_us = 0, csha256_us = 0, compress_us = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        run();
        const auto t1 = clock::now();
        CSHA256().Write(data.data(), data.size()).Finalize(out);
        benchmark::DoNotOptimize(out);
        const auto t2 = clock::now();
        transform(words, blocks.data(), compressions);
        benchmark::DoNotOptimize(words);
        const auto t3 = clock::now();
        program_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
        csha256_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
        compress_us += std::chrono::duration<double, std::micro>(t3 - t2).count();
    }
    const double n = state.iterations() > 0 ? (double)state.iterations() : 1.0;
    freeTapEnv(tap);
    freeSimplicityTx(tx);
    if (code != 0) state.SkipWithError("the program did not hash the data to its digest");
    state.counters["program_us"] = program_us / n;
    state.counters["csha256_us"] = csha256_us / n;
    state.counters["compress_us"] = compress_us / n;
    state.counters["compressions"] = (double)compressions;
    state.counters["ratio"] = csha256_us > 0 ? program_us / csha256_us : 0;
    state.counters["overhead"] = compress_us > 0 ? program_us / compress_us : 0;
}
BENCHMARK(SimplicitySha256Jet64KiB)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

/** Calls one jet through the calling convention on random input, or on
 *  input that starts with the bytes of given, and reports nanoseconds per
 *  milli-weight unit of its cost. A jet that fails on it is an error of the
 *  benchmark: its input must be one the jet accepts. */
void JetNsPerMilliWeight(benchmark::State& state, const char* name, size_t inCells, size_t outCells, bool context = false,
                         const std::vector<unsigned char>& given = {})
{
    size_t ix = 0;
    const JetInfo* info = FindJet(name, &ix);
    const JetFunction jet = info ? jetFunction(ix) : nullptr;
    if (!jet) {
        state.SkipWithError("the jet is not built");
        for (auto _ : state) {
        }
        return;
    }
    std::vector<UWORD> src(roundUWord(inCells) + 1, 0), dst(roundUWord(outCells) + 1, 0);
    std::mt19937_64 rng(7);
    for (auto& w : src) w = (UWORD)rng();
    if (context) {
        // Keep the context's block count far below 2^55 so that it is valid.
        Frame fix = initWriteFrame(inCells, src.data());
        skipBits(&fix, 510);
        writeBits64(&fix, 1, 64);
    }
    if (!given.empty()) {
        Frame fix = initWriteFrame(inCells, src.data());
        writeBytes(&fix, given.data(), given.size());
    }
    bool ok = true;
    const Frame read = initReadFrame(inCells, src.data() + roundUWord(inCells));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Frame w = initWriteFrame(outCells, dst.data());
        ok &= jet(&w, read, nullptr);
        benchmark::DoNotOptimize(dst.data());
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (!ok) state.SkipWithError("the jet failed");
    const double units = (double)(state.iterations() > 0 ? state.iterations() : 1) * info->cost;
    state.counters["ns_per_milli_weight"] = ns / units;
}

void SimplicityJetSha256Add512(benchmark::State& state) { JetNsPerMilliWeight(state, "sha_256_ctx_8_add_512", 830 + 4096, 830, true); }
BENCHMARK(SimplicityJetSha256Add512)->MinTime(BenchMinTime(0.5));
void SimplicityJetCalculateIssuanceEntropy(benchmark::State& state) { JetNsPerMilliWeight(state, "calculate_issuance_entropy", 544, 256); }
BENCHMARK(SimplicityJetCalculateIssuanceEntropy)->MinTime(BenchMinTime(0.5));
void SimplicityJetBuildTapleafSimplicity(benchmark::State& state) { JetNsPerMilliWeight(state, "build_tapleaf_simplicity", 256, 256); }
BENCHMARK(SimplicityJetBuildTapleafSimplicity)->MinTime(BenchMinTime(0.5));
void SimplicityJetBuildTapbranch(benchmark::State& state) { JetNsPerMilliWeight(state, "build_tapbranch", 512, 256); }
BENCHMARK(SimplicityJetBuildTapbranch)->MinTime(BenchMinTime(0.5));
void SimplicityJetBuildTaptweak(benchmark::State& state)
{
    // A random 256-bit key is the x coordinate of no curve point about every
    // other time, and the jet refuses it: the internal key is the
    // generator's x, the commitment random.
    const std::vector<unsigned char> key = {0x79, 0xbe, 0x66, 0x7e, 0xf9, 0xdc, 0xbb, 0xac, 0x55, 0xa0, 0x62, 0x95, 0xce, 0x87, 0x0b, 0x07,
                                            0x02, 0x9b, 0xfc, 0xdb, 0x2d, 0xce, 0x28, 0xd9, 0x59, 0xf2, 0x81, 0x5b, 0x16, 0xf8, 0x17, 0x98};
    JetNsPerMilliWeight(state, "build_taptweak", 512, 256, false, key);
}
BENCHMARK(SimplicityJetBuildTaptweak)->MinTime(BenchMinTime(0.5));

} // namespace
