// Borromean verification from 2^64 multiples of the ring members (the form
// range proofs use) against signatures made by the plain signer: the same
// verdicts and the same per-member challenges as the plain verification,
// across ring groups and sizes, and refusal when a 2^64 multiple is wrong.
#include "proof_test_util.h"
#include "borromean_test_util.h"

#include <vector>

using namespace prooftest;

namespace {

class BorromeanSliced : public ProofTest {};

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
        std::vector<size_t> sizes(lay.nrings), at(lay.nrings);
        for (size_t i = 0; i < lay.nrings; i++) {
            sizes[i] = lay.cycle == 1 ? 4 : 1 + (i % lay.cycle);
            at[i] = (i * 5) % sizes[i];
        }
        SignedRings r(ctx, sizes, at, 3);
        ASSERT_EQ(r.signed_ok, 1);
        const std::vector<size_t> &rsizes = r.rsizes, &first = r.first;
        std::vector<secp256k1_scalar>& s = r.s;
        const std::vector<secp256k1_gej>& pubs = r.pubs;
        const unsigned char *m = r.m, *e0 = r.e0;
        const size_t total = r.Total();
        std::vector<secp256k1_scalar> ev_plain(total), ev_sliced(total);
        std::vector<secp256k1_gej> hi(pubs);
        for (secp256k1_gej& h : hi) {
            for (int d = 0; d < 64; d++) secp256k1_gej_double_var(&h, &h, nullptr);
        }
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
            // Infinity among the multiples (a point off the curve may have
            // it) leaves that position's tables unbuilt: its members go
            // through the plain multiplication and the verdict stands.
            const secp256k1_gej keep1 = hi[first[1]];
            secp256k1_gej_set_infinity(&hi[first[1]]);
            EXPECT_EQ(secp256k1_borromean_verify_sliced(ctx, ev_sliced.data(), e0, s.data(), pubs.data(), hi.data(),
                                                        rsizes.data(), lay.nrings, m), 1);
            for (size_t i = 0; i < total; i++) EXPECT_TRUE(secp256k1_scalar_eq(&ev_plain[i], &ev_sliced[i])) << i;
            hi[first[1]] = keep1;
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
