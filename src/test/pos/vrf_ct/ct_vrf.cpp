// Constant-time check of VRF proving. The secret is marked undefined for
// valgrind's memcheck, which then reports any branch or memory index that
// depends on it; the proof is marked defined again before it is looked at.
// Built against the checking copy of the curve library, whose own
// declassification points are live. Without valgrind it only checks that
// the proofs verify.
#include <vrf.h>

#include <cstdio>
#include <cstring>

#ifdef KORVANE_HAVE_VALGRIND
#include <valgrind/memcheck.h>
#define SECRET(p, n) VALGRIND_MAKE_MEM_UNDEFINED((p), (n))
#define PUBLIC(p, n) VALGRIND_MAKE_MEM_DEFINED((p), (n))
#else
#define SECRET(p, n) ((void)(p), (void)(n))
#define PUBLIC(p, n) ((void)(p), (void)(n))
#endif

int main()
{
    int failures = 0;
    for (int iter = 0; iter < 3; ++iter) {
        unsigned char secret[32];
        for (int i = 0; i < 32; ++i) secret[i] = static_cast<unsigned char>(i + 1 + 29 * iter);
        const unsigned char alpha[5] = {'s', 'l', 'o', 't', static_cast<unsigned char>(iter)};

        secp256k1_pubkey point;
        unsigned char pk[33];
        size_t pk_len = sizeof(pk);
        if (!secp256k1_ec_pubkey_create(GetVrfContext(), &point, secret) ||
            !secp256k1_ec_pubkey_serialize(GetVrfContext(), pk, &pk_len, &point, SECP256K1_EC_COMPRESSED)) {
            std::fprintf(stderr, "ct_vrf: key setup failed\n");
            return 1;
        }

        SECRET(secret, sizeof(secret));
        std::vector<unsigned char> proof = vrf_detail::ProveWithSecret(secret, std::span<const unsigned char>(pk, 33), alpha);
        PUBLIC(secret, sizeof(secret));
        PUBLIC(proof.data(), proof.size());
        size_t size = proof.size();
        PUBLIC(&size, sizeof(size));

        std::vector<unsigned char> output;
        if (size != VRF_PROOF_SIZE || !VrfVerify(CPubKey(std::span<const unsigned char>(pk, 33)), alpha, proof, output)) {
            std::fprintf(stderr, "ct_vrf: proof %d does not verify\n", iter);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
