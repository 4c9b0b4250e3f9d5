// OpenSSL's generic secp256k1 ECDSA, measured in the same run as a timing
// baseline for the curve library (black box; built only with OpenSSL).
#ifdef KORVANE_HAVE_OPENSSL
#include <benchmark/benchmark.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

namespace {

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
        ECDSA_SIG* s = ECDSA_do_sign(k.digest, 32, k.key);
        benchmark::DoNotOptimize(s);
        ECDSA_SIG_free(s);
    }
}
BENCHMARK(secp256k1_openssl_ecdsa_sign_bench);

} // namespace
#endif
