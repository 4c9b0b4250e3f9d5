// OpenSSL's generic secp256k1 ECDSA, measured in the same run as a timing
// baseline for the curve library (black box; built only with OpenSSL).
#ifdef KORVANE_HAVE_OPENSSL
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <bench/interleaved.h>
#include <secp256k1.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

namespace {

// Measures OpenSSL's ECDSA signing and verification on secp256k1, first alone and then in
// alternation with the curve library on the same digest. This type owns a random OpenSSL key, a
// fixed digest of bytes 1 to 32 and a signature over it, all made in the constructor and freed in
// the destructor. One instance, reached through Key(), is shared by every benchmark here, and
// COurKey signs that same digest with its own key. The paired benchmarks hand both operations to
// one local helper, which publishes the times.
struct COpenSslKey {
    EC_KEY* key = nullptr;
    ECDSA_SIG* sig = nullptr;
    unsigned char digest[32];
    COpenSslKey()
    {
        for (int i = 0; i < 32; i++) digest[i] = (unsigned char)(i + 1);
        key = EC_KEY_new_by_curve_name(NID_secp256k1);
        EC_KEY_generate_key(key);
        sig = ECDSA_do_sign(digest, 32, key);
    }
    ~COpenSslKey()
    {
        ECDSA_SIG_free(sig);
        EC_KEY_free(key);
    }
};

COpenSslKey& Key()
{
    // Built on the first call and kept until the process exits, so key generation happens once.
    static COpenSslKey k;
    return k;
}

void secp256k1_openssl_ecdsa_verify_bench(benchmark::State& state)
{
    COpenSslKey& k = Key();
    for (auto _ : state) benchmark::DoNotOptimize(ECDSA_do_verify(k.digest, 32, k.sig, k.key));
}
BENCHMARK(secp256k1_openssl_ecdsa_verify_bench);

void secp256k1_openssl_ecdsa_sign_bench(benchmark::State& state)
{
    COpenSslKey& k = Key();
    for (auto _ : state) {
        // Each call allocates a new signature, which must be freed within the iteration; the time
        // therefore includes both.
        ECDSA_SIG* s = ECDSA_do_sign(k.digest, 32, k.key);
        benchmark::DoNotOptimize(s);
        ECDSA_SIG_free(s);
    }
}
BENCHMARK(secp256k1_openssl_ecdsa_sign_bench);

// One OpenSSL operation and one of ours per iteration (both under the same
// machine load); the counters give each time and OpenSSL's over ours.
template <typename F, typename G>
void Interleaved(benchmark::State& state, F openssl_op, G our_op)
{
    // The qualified name selects the shared timing helper instead of this function of the same
    // name.
    const bench_pair::CPairTimes t = bench_pair::Interleaved(state, openssl_op, our_op);
    state.counters["openssl_us"] = t.first_us;
    state.counters["ours_us"] = t.second_us;
    // Values above 1 mean OpenSSL is slower: 60 us against 20 us gives 3.
    state.counters["ratio"] = t.second_us > 0 ? t.first_us / t.second_us : 0;
}

struct COurKey {
    // This initialiser runs before the constructor body, which already needs the context.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    unsigned char sk[32];
    secp256k1_pubkey pk;
    secp256k1_ecdsa_signature sig;
    COurKey()
    {
        // Bytes 65 to 96 form a fixed secret that is non-zero and below the curve order, as key
        // creation requires.
        for (int i = 0; i < 32; i++) sk[i] = (unsigned char)(i + 65);
        if (!secp256k1_ec_pubkey_create(ctx, &pk, sk) || !secp256k1_ecdsa_sign(ctx, &sig, Key().digest, sk, nullptr, nullptr)) std::abort();
    }
    ~COurKey() { secp256k1_context_destroy(ctx); }
};

void secp256k1_vs_openssl_ecdsa_verify_bench(benchmark::State& state)
{
    COpenSslKey& k = Key();
    static COurKey ours;
    Interleaved(
        state, [&] { benchmark::DoNotOptimize(ECDSA_do_verify(k.digest, 32, k.sig, k.key)); },
        [&] { benchmark::DoNotOptimize(secp256k1_ecdsa_verify(ours.ctx, &ours.sig, k.digest, &ours.pk)); });
}
BENCHMARK(secp256k1_vs_openssl_ecdsa_verify_bench);

void secp256k1_vs_openssl_ecdsa_sign_bench(benchmark::State& state)
{
    COpenSslKey& k = Key();
    static COurKey ours;
    // Receives our signature and is overwritten by each call. Our side also increments the last
    // digest byte afterwards, so successive signatures cover changing messages.
    secp256k1_ecdsa_signature sig;
    Interleaved(
        state, [&] { ECDSA_SIG* s = ECDSA_do_sign(k.digest, 32, k.key); benchmark::DoNotOptimize(s); ECDSA_SIG_free(s); },
        [&] { benchmark::DoNotOptimize(secp256k1_ecdsa_sign(ours.ctx, &sig, k.digest, ours.sk, nullptr, nullptr)); k.digest[31]++; });
}
BENCHMARK(secp256k1_vs_openssl_ecdsa_sign_bench);

} // namespace
#endif
