// Curve-library benchmarks: the signature paths the node runs (and Schnorr
// against ECDSA verification, interleaved), the field and scalar primitives
// under them, and a 100-point Pippenger batch.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <bench/interleaved.h>
#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

extern "C" {
#include <secp256k1/src/ecmult.h>
#include <secp256k1/src/field.h>
#include <secp256k1/src/scalar.h>
}

namespace {

// Fixed keys and signatures shared by the benchmarks below. The verification benchmarks depend on
// sig, ssig and vmsg staying as the constructor leaves them.
struct CBenchKeys {
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    unsigned char sk[32];
    unsigned char msg[32];  // stepped by the signing benchmarks
    unsigned char vmsg[32]; // what sig and ssig sign; never changed
    secp256k1_pubkey pk;
    secp256k1_ecdsa_signature sig;
    secp256k1_keypair kp;
    secp256k1_xonly_pubkey xpk;
    unsigned char ssig[64];
    CBenchKeys()
    {
        for (int i = 0; i < 32; i++) {
            // The secret is the bytes 65 to 96 and the message 1 to 32, so each run of the program
            // works on the same inputs.
            sk[i] = (unsigned char)(i + 65);
            msg[i] = (unsigned char)(i + 1);
        }
        // The copy is taken before any signing benchmark steps msg. Both signatures below are made
        // while msg still equals vmsg, which is why they verify against vmsg later.
        std::memcpy(vmsg, msg, 32);
        unsigned char seed[32] = {7};
        // The order matters: the keypair must exist before the x-only key is taken from it and
        // before the Schnorr signature is made. The chain stops at the first failure, and the
        // program then aborts rather than time unusable data.
        bool ok = secp256k1_context_randomize(ctx, seed) &&
                  secp256k1_ec_pubkey_create(ctx, &pk, sk) &&
                  secp256k1_ecdsa_sign(ctx, &sig, msg, sk, nullptr, nullptr) &&
                  secp256k1_keypair_create(ctx, &kp, sk) &&
                  secp256k1_keypair_xonly_pub(ctx, &xpk, nullptr, &kp) &&
                  secp256k1_schnorrsig_sign32(ctx, ssig, msg, &kp, nullptr);
        if (!ok) std::abort();
    }
    ~CBenchKeys() { secp256k1_context_destroy(ctx); }
};

// Built on first use and shared from then on. The signing benchmarks write to msg without a lock,
// so they must run on one thread.
CBenchKeys& Keys()
{
    static CBenchKeys k;
    return k;
}

void secp256k1_ecdsa_verify_bench(benchmark::State& state)
{
    CBenchKeys& k = Keys();
    for (auto _ : state) benchmark::DoNotOptimize(secp256k1_ecdsa_verify(k.ctx, &k.sig, k.vmsg, &k.pk));
}
BENCHMARK(secp256k1_ecdsa_verify_bench);

void secp256k1_schnorrsig_verify_bench(benchmark::State& state)
{
    CBenchKeys& k = Keys();
    for (auto _ : state) benchmark::DoNotOptimize(secp256k1_schnorrsig_verify(k.ctx, k.ssig, k.vmsg, 32, &k.xpk));
}
BENCHMARK(secp256k1_schnorrsig_verify_bench);

// One ECDSA and one Schnorr verification of the same key and message per
// iteration, so both see the same load; ratio is Schnorr's time over
// ECDSA's.
void secp256k1_schnorr_vs_ecdsa_verify_bench(benchmark::State& state)
{
    CBenchKeys& k = Keys();
    const bench_pair::CPairTimes t = bench_pair::Interleaved(
        state, [&] { benchmark::DoNotOptimize(secp256k1_ecdsa_verify(k.ctx, &k.sig, k.vmsg, &k.pk)); },
        [&] { benchmark::DoNotOptimize(secp256k1_schnorrsig_verify(k.ctx, k.ssig, k.vmsg, 32, &k.xpk)); });
    state.counters["ecdsa_us"] = t.first_us;
    state.counters["schnorr_us"] = t.second_us;
    // Here the second time is divided by the first, so a value below 1 means that Schnorr
    // verification is the faster one.
    state.counters["ratio"] = t.first_us > 0 ? t.second_us / t.first_us : 0;
}
BENCHMARK(secp256k1_schnorr_vs_ecdsa_verify_bench);

void secp256k1_ecdsa_sign_bench(benchmark::State& state)
{
    CBenchKeys& k = Keys();
    secp256k1_ecdsa_signature sig;
    for (auto _ : state) {
        benchmark::DoNotOptimize(secp256k1_ecdsa_sign(k.ctx, &sig, k.msg, k.sk, nullptr, nullptr));
        // Stepping the message changes the derived nonce, so successive rounds do not repeat
        // identical work. The byte wraps from 255 to 0, giving 256 different messages in a cycle.
        // The change outlasts this benchmark, because k is shared.
        k.msg[0]++;
    }
}
BENCHMARK(secp256k1_ecdsa_sign_bench);

void secp256k1_schnorrsig_sign32_bench(benchmark::State& state)
{
    CBenchKeys& k = Keys();
    unsigned char sig[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(secp256k1_schnorrsig_sign32(k.ctx, sig, k.msg, &k.kp, nullptr));
        // This steps a different byte from the ECDSA benchmark; vmsg is untouched by both.
        k.msg[1]++;
    }
}
BENCHMARK(secp256k1_schnorrsig_sign32_bench);

// The RFC 6979 nonce derivation alone (the SHA-256 share of ECDSA signing).
void secp256k1_nonce_function_rfc6979_bench(benchmark::State& state)
{
    CBenchKeys& k = Keys();
    unsigned char msg[32], nonce[32];
    // A local copy is stepped here, so the shared message keeps its value.
    std::memcpy(msg, k.vmsg, 32);
    for (auto _ : state) {
        benchmark::DoNotOptimize(secp256k1_nonce_function_rfc6979(nonce, msg, k.sk, nullptr, nullptr, 0));
        msg[0]++;
    }
}
BENCHMARK(secp256k1_nonce_function_rfc6979_bench);

void secp256k1_ec_pubkey_create_bench(benchmark::State& state)
{
    CBenchKeys& k = Keys();
    secp256k1_pubkey pk;
    for (auto _ : state) benchmark::DoNotOptimize(secp256k1_ec_pubkey_create(k.ctx, &pk, k.sk));
}
BENCHMARK(secp256k1_ec_pubkey_create_bench);

void secp256k1_ecdh_bench(benchmark::State& state)
{
    CBenchKeys& k = Keys();
    unsigned char out[32];
    // A null hash function selects the library's default, SHA-256 over the compressed shared
    // point. Using the key's own public point as the peer is enough, as the multiplication is the
    // same work for another valid point.
    for (auto _ : state) benchmark::DoNotOptimize(secp256k1_ecdh(k.ctx, out, &k.pk, k.sk, nullptr, nullptr));
}
BENCHMARK(secp256k1_ecdh_bench);

secp256k1_fe BenchFe(unsigned char seed)
{
    unsigned char b[32];
    // The sum is cut to one byte: seed 1 gives 31, 38, 45 and so on up to 248, while seed 2 starts
    // at 62 and ends at 279 - 256 = 23.
    for (int i = 0; i < 32; i++) b[i] = (unsigned char)(seed * 31 + i * 7);
    secp256k1_fe r;
    // Reducing modulo the field prime means that no byte pattern is refused, so there is no result
    // to check.
    secp256k1_fe_set_b32_mod(&r, b);
    return r;
}

void secp256k1_field_mul_bench(benchmark::State& state)
{
    secp256k1_fe a = BenchFe(1), b = BenchFe(2);
    for (auto _ : state) {
        // The product is fed back as the next input, so each multiplication must wait for the one
        // before and cannot be moved out of the loop. The output may share storage with the first
        // operand, but b must remain a separate object.
        secp256k1_fe_mul(&a, &a, &b);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(secp256k1_field_mul_bench);

void secp256k1_field_sqr_bench(benchmark::State& state)
{
    secp256k1_fe a = BenchFe(3);
    for (auto _ : state) {
        secp256k1_fe_sqr(&a, &a);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(secp256k1_field_sqr_bench);

void secp256k1_field_inv_bench(benchmark::State& state)
{
    secp256k1_fe a = BenchFe(4), one;
    secp256k1_fe_set_int(&one, 1);
    for (auto _ : state) {
        secp256k1_fe_inv(&a, &a);
        // Inverting twice gives back the starting value, so without this addition the loop would
        // alternate between two inputs. Adding one keeps the input changing.
        secp256k1_fe_add(&a, &one);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(secp256k1_field_inv_bench);

void secp256k1_field_inv_var_bench(benchmark::State& state)
{
    secp256k1_fe a = BenchFe(5), one;
    secp256k1_fe_set_int(&one, 1);
    for (auto _ : state) {
        // The running time of this variant depends on its input, so the changing value matters
        // more here than in the constant-time benchmark.
        secp256k1_fe_inv_var(&a, &a);
        secp256k1_fe_add(&a, &one);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(secp256k1_field_inv_var_bench);

void secp256k1_scalar_inverse_bench(benchmark::State& state)
{
    unsigned char b[32];
    for (int i = 0; i < 32; i++) b[i] = (unsigned char)(i * 13 + 5);
    secp256k1_scalar a;
    // The null last argument drops the overflow report; a value at or above the group order would
    // simply be reduced.
    secp256k1_scalar_set_b32(&a, b, nullptr);
    for (auto _ : state) {
        secp256k1_scalar_inverse(&a, &a);
        // As with the field inverse, adding one stops the loop from switching between a value and
        // its inverse.
        secp256k1_scalar_add(&a, &a, &secp256k1_scalar_one);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(secp256k1_scalar_inverse_bench);

void secp256k1_scalar_inverse_var_bench(benchmark::State& state)
{
    unsigned char b[32];
    for (int i = 0; i < 32; i++) b[i] = (unsigned char)(i * 11 + 3);
    secp256k1_scalar a;
    secp256k1_scalar_set_b32(&a, b, nullptr);
    for (auto _ : state) {
        secp256k1_scalar_inverse_var(&a, &a);
        secp256k1_scalar_add(&a, &a, &secp256k1_scalar_one);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(secp256k1_scalar_inverse_var_bench);

struct CMultiData {
    std::vector<secp256k1_scalar> scalars;
    std::vector<secp256k1_ge> points;
};

// Hands the multiplication its idx-th scalar and point. It does no bounds check, so the point
// count passed to the batch must not exceed the size of the two vectors. Returning 1 signals
// success; 0 would make the batch fail.
int MultiCallback(secp256k1_scalar* sc, secp256k1_ge* pt, size_t idx, void* data)
{
    CMultiData* d = static_cast<CMultiData*>(data);
    *sc = d->scalars[idx];
    *pt = d->points[idx];
    return 1;
}

void secp256k1_ecmult_pippenger_100_bench(benchmark::State& state)
{
    const size_t n = 100;
    CMultiData d;
    secp256k1_gej acc;
    secp256k1_gej_set_ge(&acc, &secp256k1_ge_const_g);
    for (size_t i = 0; i < n; i++) {
        unsigned char b[32];
        for (int j = 0; j < 32; j++) b[j] = (unsigned char)(i * 37 + j * 11 + 1);
        secp256k1_scalar s;
        secp256k1_scalar_set_b32(&s, b, nullptr);
        d.scalars.push_back(s);
        // Doubling and adding the generator G takes the accumulator from G to 3G, 7G, 15G and so
        // on: round i stores (2^(i+2) - 1)G. The 100 points are therefore distinct and none is the
        // point at infinity.
        secp256k1_gej_double_var(&acc, &acc, nullptr);
        secp256k1_gej_add_ge_var(&acc, &acc, &secp256k1_ge_const_g, nullptr);
        // The conversion to affine form may rewrite its input, so it works on a copy and the
        // accumulator carries on unchanged.
        secp256k1_gej copy = acc;
        secp256k1_ge p;
        secp256k1_ge_set_gej_var(&p, &copy);
        d.points.push_back(p);
    }
    CBenchKeys& k = Keys();
    // The scratch space is sized for exactly n points at the window chosen for n. Raising the
    // point count without resizing it could make the batch fail for lack of room. It is reused
    // across iterations, so its allocation is not timed.
    secp256k1_scratch_space* scratch = secp256k1_scratch_space_create(k.ctx, secp256k1_pippenger_scratch_size(n, secp256k1_pippenger_bucket_window(n)));
    secp256k1_callback cb = {[](const char*, void*) {}, nullptr};
    for (auto _ : state) {
        secp256k1_gej r;
        // The fourth argument is a scalar for the generator, so the first scalar is used twice:
        // the result is scalars[0] * G plus the sum over the 100 pairs. The final 0 is the offset
        // at which the callback's indices start.
        benchmark::DoNotOptimize(secp256k1_ecmult_pippenger_batch(&cb, scratch, &r, &d.scalars[0], MultiCallback, &d, n, 0));
        benchmark::DoNotOptimize(r);
    }
    secp256k1_scratch_space_destroy(k.ctx, scratch);
}
BENCHMARK(secp256k1_ecmult_pippenger_100_bench);

} // namespace
