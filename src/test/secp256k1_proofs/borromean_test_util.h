// A Borromean signature over deterministic rings, for the tests of the
// verifiers: members x*G with x from a seed, the secret member of ring i at
// secidx[i], random scalars elsewhere, signed by secp256k1_borromean_sign.
#ifndef KORVANE_TEST_SECP256K1_PROOFS_BORROMEAN_TEST_UTIL_H
#define KORVANE_TEST_SECP256K1_PROOFS_BORROMEAN_TEST_UTIL_H

#include "proof_test_util.h"

#include <vector>

extern "C" {
#include "modules/rangeproof/borromean.h"
}

namespace prooftest {

struct SignedRings {
    std::vector<size_t> rsizes, secidx, first;  // first[i]: index of ring i's member 0
    std::vector<secp256k1_gej> pubs;
    std::vector<secp256k1_scalar> s, k, sec;
    unsigned char m[32], e0[32];
    int signed_ok = 0;  // what secp256k1_borromean_sign returned

    SignedRings(const secp256k1_context* ctx, const std::vector<size_t>& sizes, const std::vector<size_t>& secret_at,
                uint64_t seed)
        : rsizes(sizes), secidx(secret_at), first(sizes.size()), k(sizes.size()), sec(sizes.size()) {
        size_t total = 0;
        for (size_t i = 0; i < rsizes.size(); i++) {
            first[i] = total;
            total += rsizes[i];
        }
        pubs.resize(total);
        s.resize(total);
        for (size_t i = 0; i < rsizes.size(); i++) {
            for (size_t j = 0; j < rsizes[i]; j++) {
                secp256k1_scalar x = Below(seed + 53 * i + j);
                if (j == secidx[i]) sec[i] = x;
                secp256k1_ecmult_gen(&ctx->ecmult_gen_ctx, &pubs[first[i] + j], &x);
                s[first[i] + j] = Below(seed + 100000 + first[i] + j);
            }
            k[i] = Below(seed + 200000 + i);
        }
        FillBytes(m, 32, seed + 300000);
        signed_ok = secp256k1_borromean_sign(ctx, e0, s.data(), pubs.data(), k.data(), sec.data(), rsizes.data(),
                                             secidx.data(), rsizes.size(), m);
    }

    size_t Total() const { return pubs.size(); }

private:
    // A scalar from the seed, below 2^255 and so below the group order.
    static secp256k1_scalar Below(uint64_t seed) {
        unsigned char b[32];
        FillBytes(b, 32, seed);
        b[0] &= 0x7f;
        secp256k1_scalar x;
        secp256k1_scalar_set_b32(&x, b, nullptr);
        return x;
    }
};

}  // namespace prooftest

#endif
