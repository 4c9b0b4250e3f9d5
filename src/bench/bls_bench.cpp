// BLS12-381: signing, verification (single, proof of possession, aggregate
// of 100 keys), hashing to G2, one pairing, and decoding with the subgroup
// check for each group.
#include <bls/bls.h>
#include <bls/constants.h>
#include <bls/hash_to_curve.h>
#include <bls/pairing.h>
#include <bls/point.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times BLS12-381 work at several levels, from whole signature operations through pairings down to
// single field multiplications. Material derives fixed secrets from small seeds and g_msg is the
// common message, so every run works on the same inputs. Each benchmark prepares its keys,
// signatures or points before its state loop, and only the loop is timed. The verification
// benchmarks turn a rejected result into a benchmark error. The functions are registered at the
// end under names without their Bench suffix.
std::vector<unsigned char> Material(unsigned char seed)
{
    std::vector<unsigned char> m(32);
    // Byte i is seed * 31 + i modulo 256, so seed 1 gives 31, 32 and so on up to 62. As 31 is odd,
    // different seeds always give a different first byte and hence different secrets.
    for (size_t i = 0; i < m.size(); ++i) m[i] = (unsigned char)(seed * 31 + i);
    return m;
}

const std::vector<unsigned char> g_msg(32, 0x5a);

void BlsSignBench(benchmark::State& state)
{
    const auto sk = Material(1);
    for (auto _ : state) benchmark::DoNotOptimize(BlsSign(sk, g_msg));
}

void BlsVerifySignatureBench(benchmark::State& state)
{
    const auto sk = Material(2);
    const auto pk = BlsPublicKeyFromSecret(sk);
    const auto sig = BlsSign(sk, g_msg);
    for (auto _ : state) {
        const bool ok = BlsVerifySignature(pk, g_msg, sig);
        // A rejected signature marks the run as failed, so its time is not mistaken for that of a
        // successful check.
        if (!ok) state.SkipWithError("verification failed");
        benchmark::DoNotOptimize(ok);
    }
}

void BlsVerifyPossessionBench(benchmark::State& state)
{
    const auto sk = Material(3);
    const auto pk = BlsPublicKeyFromSecret(sk);
    const auto pop = BlsProvePossession(sk);
    for (auto _ : state) {
        // No message is passed: a proof of possession is made from the secret alone and checked
        // against the public key it belongs to.
        const bool ok = BlsVerify(pk, pop);
        if (!ok) state.SkipWithError("verification failed");
        benchmark::DoNotOptimize(ok);
    }
}

void BlsVerifyAggregate100Bench(benchmark::State& state)
{
    std::vector<std::vector<unsigned char>> pks, sigs;
    for (int i = 0; i < 100; ++i) {
        // Seeds 10 to 109 fit in a byte, differ from one another and stay clear of seeds 1 to 6
        // used by the other benchmarks.
        const auto sk = Material((unsigned char)(10 + i));
        pks.push_back(BlsPublicKeyFromSecret(sk));
        sigs.push_back(BlsSign(sk, g_msg));
    }
    // All 100 keys signed the same message, which is why one message and one combined signature
    // are enough for the check. Signing and combining happen here, outside the timed loop.
    const auto agg = BlsAggregateSignatures(sigs);
    for (auto _ : state) {
        const bool ok = BlsVerifyAggregate(pks, g_msg, agg);
        if (!ok) state.SkipWithError("verification failed");
        benchmark::DoNotOptimize(ok);
    }
}

void BlsPublicKeyFromSecretBench(benchmark::State& state)
{
    const auto sk = Material(4);
    for (auto _ : state) benchmark::DoNotOptimize(BlsPublicKeyFromSecret(sk));
}

void BlsHashToG2Bench(benchmark::State& state)
{
    for (auto _ : state) {
        // The tag is the domain separation input of hashing to the curve: the same message under
        // another tag gives an unrelated point.
        benchmark::DoNotOptimize(bls::HashToG2(g_msg.data(), g_msg.size(),
                                               reinterpret_cast<const unsigned char*>(BLS_SIGNATURE_TAG.data()),
                                               BLS_SIGNATURE_TAG.size()));
    }
}

void BlsPairingBench(benchmark::State& state)
{
    // Converted to affine form up front, so the loop measures the pairing without the conversion.
    const bls::G1Affine p = bls::ToAffine(bls::G1Generator());
    const bls::G2Affine q = bls::ToAffine(bls::G2Generator());
    for (auto _ : state) benchmark::DoNotOptimize(bls::Pairing(p, q));
}

void BlsG1DecompressCheckedBench(benchmark::State& state)
{
    const auto pk = BlsPublicKeyFromSecret(Material(5));
    for (auto _ : state) {
        bls::G1Affine a;
        // Decoding yields a point on the curve, but the curve also has points outside the
        // prime-order subgroup, hence the second test. It is skipped when decoding fails, so it
        // never sees an unset point.
        const bool ok = bls::Decompress(a, pk.data()) == bls::DecodeResult::OK && bls::InSubgroup_var(bls::FromAffine(a));
        benchmark::DoNotOptimize(ok);
    }
}

void BlsG2DecompressCheckedBench(benchmark::State& state)
{
    // Signatures are points in G2 and public keys points in G1, so this is the counterpart of the
    // benchmark above for the other group.
    const auto sig = BlsSign(Material(6), g_msg);
    for (auto _ : state) {
        bls::G2Affine a;
        const bool ok = bls::Decompress(a, sig.data()) == bls::DecodeResult::OK && bls::InSubgroup_var(bls::FromAffine(a));
        benchmark::DoNotOptimize(ok);
    }
}

// Field and pairing building blocks: a dependent chain, so each step waits
// for the previous result.
void BlsFpMulBench(benchmark::State& state)
{
    // Both start values are non-zero and a field has no zero divisors, so the running product
    // never collapses to zero however long the loop runs.
    bls::Fp a = bls::G1_GEN_X, b = bls::G1_GEN_Y;
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}

void BlsFpSqrBench(benchmark::State& state)
{
    bls::Fp a = bls::G1_GEN_X;
    for (auto _ : state) {
        // After n passes a holds the start value raised to the power 2^n.
        a = bls::Sqr(a);
        benchmark::DoNotOptimize(a);
    }
}

void BlsFp2MulBench(benchmark::State& state)
{
    bls::Fp2 a = bls::G2_GEN_X, b = bls::G2_GEN_Y;
    for (auto _ : state) {
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}

void BlsFp2SqrBench(benchmark::State& state)
{
    bls::Fp2 a = bls::G2_GEN_X;
    for (auto _ : state) {
        a = bls::Sqr(a);
        benchmark::DoNotOptimize(a);
    }
}

void BlsMillerLoop2Bench(benchmark::State& state)
{
    // The second pair holds the doubled generators, so the two pairs differ in both groups. Two
    // pairs is the shape of a signature check, which compares two pairings and can share one loop
    // between them.
    const bls::G1Affine ps[2] = {bls::ToAffine(bls::G1Generator()), bls::ToAffine(bls::Double(bls::G1Generator()))};
    const bls::G2Affine qs[2] = {bls::ToAffine(bls::G2Generator()), bls::ToAffine(bls::Double(bls::G2Generator()))};
    for (auto _ : state) benchmark::DoNotOptimize(bls::MillerLoop(ps, qs, 2));
}

void BlsFinalExponentiationBench(benchmark::State& state)
{
    const bls::G1Affine p = bls::ToAffine(bls::G1Generator());
    const bls::G2Affine q = bls::ToAffine(bls::G2Generator());
    // A real Miller loop result for one pair, computed once, so the loop below times only the
    // final exponentiation, the other half of a pairing.
    const bls::Fp12 f = bls::MillerLoop(&p, &q, 1);
    for (auto _ : state) benchmark::DoNotOptimize(bls::FinalExponentiation(f));
}

} // namespace

// The field benchmarks set no unit and are reported in the library's default nanoseconds; the
// larger operations below use microseconds.
BENCHMARK(BlsFpMulBench)->Name("BlsFpMul");
BENCHMARK(BlsFpSqrBench)->Name("BlsFpSqr");
BENCHMARK(BlsFp2MulBench)->Name("BlsFp2Mul");
BENCHMARK(BlsFp2SqrBench)->Name("BlsFp2Sqr");
BENCHMARK(BlsMillerLoop2Bench)->Name("BlsMillerLoop/2pairs")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlsFinalExponentiationBench)->Name("BlsFinalExponentiation")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlsSignBench)->Name("BlsSign")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlsVerifySignatureBench)->Name("BlsVerifySignature")->Unit(benchmark::kMicrosecond);
// Reported under the name of the function it calls, this is the possession check; checking a
// signature on a message is the entry above.
BENCHMARK(BlsVerifyPossessionBench)->Name("BlsVerify")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlsVerifyAggregate100Bench)->Name("BlsVerifyAggregate/100keys")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlsPublicKeyFromSecretBench)->Name("BlsPublicKeyFromSecret")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlsHashToG2Bench)->Name("BlsHashToG2")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlsPairingBench)->Name("BlsPairing")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlsG1DecompressCheckedBench)->Name("BlsG1DecompressSubgroupCheck")->Unit(benchmark::kMicrosecond);
BENCHMARK(BlsG2DecompressCheckedBench)->Name("BlsG2DecompressSubgroupCheck")->Unit(benchmark::kMicrosecond);
