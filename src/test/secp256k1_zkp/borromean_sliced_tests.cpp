// Borromean verification from 2^64 multiples of the ring members (the form
// range proofs use) against signatures made by the plain signer: the same
// verdicts and the same per-member challenges as the plain verification,
// across ring groups and sizes, and refusal when a 2^64 multiple is wrong.
#include "zkp_test_util.h"

#include <vector>

extern "C" {
#include "modules/rangeproof/borromean.h"
}

using namespace zkptest;

namespace {

class BorromeanSliced : public ZkpTest {};

TEST_F(BorromeanSliced, AgreesWithPlainVerification) {
    struct Layout {
        size_t nrings;
        size_t cycle;  // ring i has 1 + (i % cycle) members
    };
    // One ring (no shared tables), the range-proof shape of 26 rings of
    // four, a full group and one past it, and mixed sizes whose positions
    // drop below the table threshold.
    const Layout layouts[] = {{1, 4}, {26, 1}, {32, 4}, {33, 4}, {40, 2}};
    for (const Layout& lay : layouts) {
        SCOPED_TRACE(testing::Message() << lay.nrings << " rings, cycle " << lay.cycle);
        std::vector<size_t> rsizes(lay.nrings), secidx(lay.nrings), first(lay.nrings);
        size_t total = 0;
        for (size_t i = 0; i < lay.nrings; i++) {
            rsizes[i] = lay.cycle == 1 ? 4 : 1 + (i % lay.cycle);
            secidx[i] = (i * 5) % rsizes[i];
            first[i] = total;
            total += rsizes[i];
        }
        std::vector<secp256k1_gej> pubs(total), hi(total);
        std::vector<secp256k1_scalar> s(total), k(lay.nrings), sec(lay.nrings), ev_plain(total), ev_sliced(total);
        for (size_t i = 0; i < lay.nrings; i++) {
            for (size_t j = 0; j < rsizes[i]; j++) {
                unsigned char b[32];
                FillBytes(b, 32, 53 * i + j + 3);
                b[0] &= 0x7f;
                secp256k1_scalar x;
                secp256k1_scalar_set_b32(&x, b, nullptr);
                if (j == secidx[i]) sec[i] = x;
                secp256k1_ecmult_gen(&ctx->ecmult_gen_ctx, &pubs[first[i] + j], &x);
                hi[first[i] + j] = pubs[first[i] + j];
                for (int d = 0; d < 64; d++) secp256k1_gej_double_var(&hi[first[i] + j], &hi[first[i] + j], nullptr);
                FillBytes(b, 32, 4000 + first[i] + j);
                b[0] &= 0x7f;
                secp256k1_scalar_set_b32(&s[first[i] + j], b, nullptr);
            }
            unsigned char kb[32];
            FillBytes(kb, 32, 900 + i);
            kb[0] &= 0x7f;
            secp256k1_scalar_set_b32(&k[i], kb, nullptr);
        }
        unsigned char m[32], e0[32];
        FillBytes(m, 32, 78);
        ASSERT_EQ(secp256k1_borromean_sign(ctx, e0, s.data(), pubs.data(), k.data(), sec.data(), rsizes.data(),
                                           secidx.data(), lay.nrings, m), 1);
        ASSERT_EQ(secp256k1_borromean_verify(ctx, ev_plain.data(), e0, s.data(), pubs.data(), rsizes.data(),
                                             lay.nrings, m), 1);
        ASSERT_EQ(secp256k1_borromean_verify_sliced(ctx, ev_sliced.data(), e0, s.data(), pubs.data(), hi.data(),
                                                    rsizes.data(), lay.nrings, m), 1);
        for (size_t i = 0; i < total; i++) EXPECT_TRUE(secp256k1_scalar_eq(&ev_plain[i], &ev_sliced[i])) << i;

        // A wrong 2^64 multiple (2^64 * P + P) of the first member changes
        // its point and the ring no longer closes. (With fewer than four
        // rings side by side the multiples go unused.)
        if (lay.nrings >= 4) {
            secp256k1_gej keep = hi[0];
            secp256k1_gej_add_var(&hi[0], &hi[0], &pubs[0], nullptr);
            EXPECT_EQ(secp256k1_borromean_verify_sliced(ctx, nullptr, e0, s.data(), pubs.data(), hi.data(),
                                                        rsizes.data(), lay.nrings, m), 0);
            hi[0] = keep;
        }
        const size_t victim = first[lay.nrings - 1] + rsizes[lay.nrings - 1] - 1;

        // Damage to a scalar is noticed by both forms.
        secp256k1_scalar one;
        secp256k1_scalar_set_int(&one, 1);
        secp256k1_scalar_add(&s[victim], &s[victim], &one);
        EXPECT_EQ(secp256k1_borromean_verify(ctx, nullptr, e0, s.data(), pubs.data(), rsizes.data(), lay.nrings, m), 0);
        EXPECT_EQ(secp256k1_borromean_verify_sliced(ctx, nullptr, e0, s.data(), pubs.data(), hi.data(), rsizes.data(),
                                                    lay.nrings, m), 0);
    }
}

}  // namespace
