// Constant-time check of every operation that handles secrets. Secret
// inputs are marked undefined for valgrind's memcheck, which then reports
// any branch or memory index that depends on them; results are marked
// defined again before they are looked at. Without valgrind it only checks
// that the operations succeed.
#include <cstdio>
#include <cstring>

#include <secp256k1.h>
#include <secp256k1_ecdh.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_recovery.h>
#include <secp256k1_schnorrsig.h>

#ifdef KORVANE_HAVE_VALGRIND
#include <valgrind/memcheck.h>
// Changes only memcheck's record of which bytes are defined, never the bytes themselves, so the
// calls below still compute with the real key and seed.
#define SECRET(p, n) VALGRIND_MAKE_MEM_UNDEFINED((p), (n))
#define PUBLIC(p, n) VALGRIND_MAKE_MEM_DEFINED((p), (n))
#else
// Both arguments are still evaluated and then dropped, so main compiles to the same calls with or
// without valgrind.
#define SECRET(p, n) ((void)(p), (void)(n))
#define PUBLIC(p, n) ((void)(p), (void)(n))
#endif

static int g_failures = 0;

// Counts a failure and carries on, so one run reports all failing operations. The branch on ok is
// itself a use memcheck watches, so the caller must mark the value PUBLIC first.
static void Check(int ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "ct_secp256k1: %s failed\n", what);
        ++g_failures;
    }
}

int main()
{
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    unsigned char key[32], msg[32], seed[32];
    for (int iter = 0; iter < 3; iter++) {
        for (int i = 0; i < 32; i++) {
            // Gives 1..32 in round 0 and 35..66 in round 2. The first byte is neither zero nor
            // 0xFF, so each key is nonzero and below the group order.
            key[i] = (unsigned char)(i + 1 + 17 * iter);
            msg[i] = (unsigned char)(i + 100);
            seed[i] = (unsigned char)(i * 3 + iter);
        }
        int ret;

        SECRET(seed, 32);
        ret = secp256k1_context_randomize(ctx, seed);
        // The return value is computed from secret data and so counts as undefined too.
        PUBLIC(&ret, sizeof(ret));
        Check(ret, "context_randomize");

        secp256k1_pubkey pubkey;
        SECRET(key, 32);
        ret = secp256k1_ec_pubkey_create(ctx, &pubkey, key);
        PUBLIC(&ret, sizeof(ret));
        // The public key may be branched on, and ecdh below takes it as its public input.
        PUBLIC(&pubkey, sizeof(pubkey));
        Check(ret, "ec_pubkey_create");

        secp256k1_ecdsa_signature sig;
        ret = secp256k1_ecdsa_sign(ctx, &sig, msg, key, nullptr, nullptr);
        PUBLIC(&ret, sizeof(ret));
        Check(ret, "ecdsa_sign");

        secp256k1_ecdsa_recoverable_signature rsig;
        ret = secp256k1_ecdsa_sign_recoverable(ctx, &rsig, msg, key, nullptr, nullptr);
        PUBLIC(&ret, sizeof(ret));
        Check(ret, "ecdsa_sign_recoverable");

        unsigned char out[32];
        ret = secp256k1_ecdh(ctx, out, &pubkey, key, nullptr, nullptr);
        PUBLIC(&ret, sizeof(ret));
        Check(ret, "ecdh");

        ret = secp256k1_ec_seckey_verify(ctx, key);
        PUBLIC(&ret, sizeof(ret));
        Check(ret, "ec_seckey_verify");

        unsigned char tmp[32];
        // memcheck copies the undefined state along with the bytes, so tmp is secret without its
        // own SECRET. The three calls below change tmp in place, while key stays whole for
        // keypair_create.
        std::memcpy(tmp, key, 32);
        ret = secp256k1_ec_seckey_negate(ctx, tmp);
        PUBLIC(&ret, sizeof(ret));
        Check(ret, "ec_seckey_negate");
        ret = secp256k1_ec_seckey_tweak_add(ctx, tmp, msg);
        PUBLIC(&ret, sizeof(ret));
        Check(ret, "ec_seckey_tweak_add");
        ret = secp256k1_ec_seckey_tweak_mul(ctx, tmp, msg);
        PUBLIC(&ret, sizeof(ret));
        Check(ret, "ec_seckey_tweak_mul");

        secp256k1_keypair keypair;
        ret = secp256k1_keypair_create(ctx, &keypair, key);
        PUBLIC(&ret, sizeof(ret));
        // Only the 64 bytes after the 32-byte secret are public; the secret half stays undefined
        // for the signing and tweaking below.
        PUBLIC(&keypair.data[32], 64);
        Check(ret, "keypair_create");

        unsigned char sig64[64];
        ret = secp256k1_schnorrsig_sign32(ctx, sig64, msg, &keypair, nullptr);
        PUBLIC(&ret, sizeof(ret));
        Check(ret, "schnorrsig_sign32");

        // Overwrites keypair in place, so it comes after the signature made with the untweaked
        // pair.
        ret = secp256k1_keypair_xonly_tweak_add(ctx, &keypair, msg);
        PUBLIC(&ret, sizeof(ret));
        Check(ret, "keypair_xonly_tweak_add");

        PUBLIC(key, 32);
        PUBLIC(seed, 32);
    }
    secp256k1_context_destroy(ctx);
    // The exit status is the only summary: one failed Check in any round makes it 1.
    return g_failures == 0 ? 0 : 1;
}
