// Internal routines with fixed answers: the hash-to-curve map, the MuSig2
// key-aggregation coefficient and the Borromean ring signature core.
#include "proof_test_util.h"
#include "borromean_test_util.h"

extern "C" {
#include "modules/generator/generator_internal.h"
#include "modules/musig/musig_internal.h"
#include "modules/rangeproof/borromean.h"
#include "modules/rangeproof/rangeproof_internal.h"
}

using namespace prooftest;

namespace {

// Takes the element by value, so normalizing changes only the copy. The normalization has to come
// first: secp256k1_fe_get_b32 needs a normalized element, and only then do equal field values give
// equal bytes.
Bytes FeBytes(secp256k1_fe f) {
    secp256k1_fe_normalize_var(&f);
    Bytes b(32);
    secp256k1_fe_get_b32(b.data(), &f);
    return b;
}

class ProofInternal : public ProofTest {};

TEST_F(ProofInternal, SvdwOfZeroAndOfNegatedInput) {
    unsigned char t[32] = {0};
    secp256k1_ge p;
    secp256k1_generator_svdw(&p, t);
    // t = 0: x = d (a cube root of unity), y = 8^((p+1)/4).
    EXPECT_EQ(ToHex(FeBytes(p.x)), "851695d49a83f8ef919bb86153cbcb16630fb68aed0a766a3ec693d68e6afa40");
    // A square has two roots, r and p - r. secp256k1_fe_sqrt computes a^((p+1)/4), so comparing
    // bytes with it also pins which sign the map picks for y.
    secp256k1_fe eight, root;
    secp256k1_fe_set_int(&eight, 8);
    ASSERT_TRUE(secp256k1_fe_sqrt(&root, &eight));
    EXPECT_EQ(FeBytes(p.y), FeBytes(root));

    // p - t gives the same x and the negated y; every output is on the curve,
    // whichever of the three candidates the input selects.
    Bytes pbytes = FromHex("fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f");
    for (uint64_t seed = 1; seed <= 64; seed++) {
        unsigned char t1[32];
        FillBytes(t1, 32, seed);
        // With the top bit clear the value is below 2^255 and therefore below p. The load does not
        // reduce it, and t2 becomes exactly p - t1.
        t1[0] &= 0x7f;
        secp256k1_fe tf, pf, negt;
        secp256k1_fe_set_b32_mod(&tf, t1);
        // The last argument is the magnitude bound of the input, which is 1 for a freshly loaded
        // element. The result is not normalized, so it must be normalized before its bytes are
        // written to t2.
        secp256k1_fe_negate(&negt, &tf, 1);
        unsigned char t2[32];
        secp256k1_fe_normalize_var(&negt);
        secp256k1_fe_get_b32(t2, &negt);
        secp256k1_ge a, b;
        secp256k1_generator_svdw(&a, t1);
        secp256k1_generator_svdw(&b, t2);
        EXPECT_TRUE(secp256k1_ge_is_valid_var(&a)) << seed;
        EXPECT_EQ(FeBytes(a.x), FeBytes(b.x)) << seed;
        secp256k1_fe_negate(&pf, &b.y, 1);
        EXPECT_EQ(FeBytes(a.y), FeBytes(pf)) << seed;
    }
}

TEST_F(ProofInternal, KeyAggCoefficientKnownAnswer) {
    unsigned char l[32] = {0};
    secp256k1_ge g = secp256k1_ge_const_g, none, neg;
    secp256k1_ge_set_infinity(&none);
    secp256k1_scalar r;
    unsigned char out[32];
    // Infinity stands for "no second key": G cannot match it, so the coefficient comes from the
    // hash.
    secp256k1_musig_keyaggcoef_internal(ctx, &r, l, &g, &none);
    secp256k1_scalar_get_b32(out, &r);
    EXPECT_EQ(ToHex(out, 32), "b4073eb145476d1cd03c2e9034d76d1fe6b2e8e88bd12f0b624cdd65e451a82a");
    // The negation of G as second key is a different point: still hashed.
    secp256k1_ge_neg(&neg, &g);
    // G and its negation share x, so a comparison by x alone would wrongly give 1 here. The
    // expected value equals the one above because the second key is only compared and does not
    // enter the hash.
    secp256k1_musig_keyaggcoef_internal(ctx, &r, l, &g, &neg);
    secp256k1_scalar_get_b32(out, &r);
    EXPECT_EQ(ToHex(out, 32), "b4073eb145476d1cd03c2e9034d76d1fe6b2e8e88bd12f0b624cdd65e451a82a");
    // The second key itself gets coefficient 1.
    secp256k1_ge g2 = secp256k1_ge_const_g;
    // g2 is a separate copy, so the match has to be by point value and not by address.
    secp256k1_musig_keyaggcoef_internal(ctx, &r, l, &g, &g2);
    EXPECT_TRUE(secp256k1_scalar_is_one(&r));
}

TEST_F(ProofInternal, BorromeanHashLayout) {
    unsigned char e[32], m[32], out[32];
    FillBytes(e, 32, 1);
    FillBytes(m, 32, 2);
    secp256k1_borromean_hash(ctx, out, e, 32, m, 2, 5);
    Bytes want_in(e, e + 32);
    want_in.insert(want_in.end(), m, m + 32);
    // The last two arguments, 2 and 5, enter the hash after e and m, each as four big-endian
    // bytes. The whole preimage is 32 + 32 + 4 + 4 = 72 bytes.
    for (unsigned char b : {0, 0, 0, 2, 0, 0, 0, 5}) want_in.push_back(b);
    EXPECT_EQ(ToHex(out, 32), ToHex(Sha256(want_in)));
}

// Rings of sizes 1, 2 and 4 with the secret at every position.
TEST_F(ProofInternal, BorromeanSignVerify) {
    const size_t rsizes[3] = {1, 2, 4};
    for (size_t pos2 = 0; pos2 < 2; pos2++) {
        for (size_t pos4 = 0; pos4 < 4; pos4++) {
            // A ring of one has only position 0, so the two loops cover all 2 * 4 = 8 placements
            // of the secrets.
            const size_t secidx[3] = {0, pos2, pos4};
            secp256k1_gej pubs[7];
            secp256k1_scalar s[7], k[3], sec[3];
            size_t count = 0;
            for (size_t i = 0; i < 3; i++) {
                // count runs on across the rings because pubs and s are flat arrays: ring 0 owns
                // index 0, ring 1 owns 1 and 2, ring 2 owns 3 to 6.
                for (size_t j = 0; j < rsizes[i]; j++, count++) {
                    unsigned char b[32];
                    FillBytes(b, 32, 100 * i + 10 * j + pos2 + 1000 * pos4 + 1);
                    // Clearing the top bit keeps the value below the group order, so nothing is
                    // reduced and the overflow flag can be left out.
                    b[0] &= 0x7f;
                    secp256k1_scalar x;
                    secp256k1_scalar_set_b32(&x, b, nullptr);
                    // Only the key at the chosen position is kept for signing. The other members
                    // of the ring contribute just their public keys.
                    if (j == secidx[i]) sec[i] = x;
                    secp256k1_ecmult_gen(&ctx->ecmult_gen_ctx, &pubs[count], &x);
                    // Every member starts with a filled s. Signing uses those of the other members
                    // as they are and replaces the one at the secret position with k - e*sec.
                    FillBytes(b, 32, 7777 + count);
                    b[0] &= 0x7f;
                    secp256k1_scalar_set_b32(&s[count], b, nullptr);
                }
                unsigned char kb[32];
                FillBytes(kb, 32, 555 + i);
                kb[0] &= 0x7f;
                secp256k1_scalar_set_b32(&k[i], kb, nullptr);
            }
            unsigned char m[32], e0[32];
            FillBytes(m, 32, 42);
            ASSERT_EQ(secp256k1_borromean_sign(ctx, e0, s, pubs, k, sec, rsizes, secidx, 3, m), 1);
            secp256k1_scalar ev[7];
            EXPECT_EQ(secp256k1_borromean_verify(ctx, ev, e0, s, pubs, rsizes, 3, m), 1);
            // Each damage is undone before the next one, so every rejection below has a single
            // cause.
            e0[5] ^= 0x10;
            EXPECT_EQ(secp256k1_borromean_verify(ctx, nullptr, e0, s, pubs, rsizes, 3, m), 0);
            e0[5] ^= 0x10;
            m[0] ^= 1;
            EXPECT_EQ(secp256k1_borromean_verify(ctx, nullptr, e0, s, pubs, rsizes, 3, m), 0);
            m[0] ^= 1;
            // Index 3 is the first member of the ring of four, after 1 + 2 earlier members.
            secp256k1_scalar keep = s[3];
            secp256k1_scalar_set_int(&s[3], 0);
            EXPECT_EQ(secp256k1_borromean_verify(ctx, nullptr, e0, s, pubs, rsizes, 3, m), 0) << "zero s";
            s[3] = keep;
            // Accepting again shows that e0, m and s were restored exactly, so the rejections
            // above came from the changes alone.
            EXPECT_EQ(secp256k1_borromean_verify(ctx, nullptr, e0, s, pubs, rsizes, 3, m), 1);
        }
    }
}

// Verification walks rings side by side in groups; signing walks them one
// after another. Layouts past one group (32 rings), with mixed sizes and a
// ring that ends before the others, must close to the same e0, report the
// challenge each member was checked with, and notice damage in any group.
TEST_F(ProofInternal, BorromeanVerifyAcrossRingGroups) {
    struct Layout {
        size_t nrings;
        size_t cycle;  // ring i has 1 + (i % cycle) members, at most 4
    };
    // With groups of 32, the 33-ring layout leaves one ring of size 1 + (32 % 4) = 1 in a second
    // group, 64 fills two groups exactly, and 70 needs a third group of 6.
    const Layout layouts[] = {{1, 1}, {32, 4}, {33, 4}, {40, 4}, {64, 3}, {70, 2}};
    for (const Layout& lay : layouts) {
        std::vector<size_t> sizes(lay.nrings), at(lay.nrings);
        for (size_t i = 0; i < lay.nrings; i++) {
            sizes[i] = 1 + (i % lay.cycle);
            // The remainder keeps the position inside the ring while varying it: ring 2 with three
            // members gives 14 % 3 = 2, ring 3 with four gives 21 % 4 = 1.
            at[i] = (i * 7) % sizes[i];
        }
        SignedRings r(ctx, sizes, at, 1);
        ASSERT_EQ(r.signed_ok, 1);
        // These are references into r, so changing s below changes r.s, and r must outlive them.
        const std::vector<size_t> &rsizes = r.rsizes, &secidx = r.secidx, &first = r.first;
        std::vector<secp256k1_scalar>& s = r.s;
        const unsigned char *m = r.m, *e0 = r.e0;
        const secp256k1_gej* pubs = r.pubs.data();
        std::vector<secp256k1_scalar> ev(r.Total());
        ASSERT_EQ(secp256k1_borromean_verify(ctx, ev.data(), e0, s.data(), pubs, rsizes.data(), lay.nrings, m), 1)
            << lay.nrings;
        // At the secret member s = k - e*sec, so e = (k - s) / sec.
        for (size_t i = 0; i < lay.nrings; i++) {
            // Recovers the challenge from the signer's k and sec alone, independently of the
            // verifier, and compares it with what the verifier wrote to ev at the same flat index.
            secp256k1_scalar e, inv, negs;
            secp256k1_scalar_negate(&negs, &s[first[i] + secidx[i]]);
            secp256k1_scalar_add(&e, &r.k[i], &negs);
            secp256k1_scalar_inverse_var(&inv, &r.sec[i]);
            secp256k1_scalar_mul(&e, &e, &inv);
            EXPECT_TRUE(secp256k1_scalar_eq(&e, &ev[first[i] + secidx[i]])) << lay.nrings << " ring " << i;
        }
        // Damage in the last ring (past the first group when there is one).
        size_t victim = first[lay.nrings - 1];
        // Adding one always changes a scalar, even at the top of the range where it wraps to zero,
        // so the damage cannot be a no-op.
        secp256k1_scalar keep = s[victim], one;
        secp256k1_scalar_set_int(&one, 1);
        secp256k1_scalar_add(&s[victim], &s[victim], &one);
        EXPECT_EQ(secp256k1_borromean_verify(ctx, nullptr, e0, s.data(), pubs, rsizes.data(), lay.nrings, m), 0)
            << lay.nrings;
        s[victim] = keep;
    }
}

// Fixed inputs for the generator of ring secrets and s values: a commitment that is a known
// multiple of G, G itself as generator, a nonce and a two-byte header. Tests vary one input at a
// time against these.
class RangeproofStream : public ProofTest {
protected:
    void SetUp() override {
        ProofTest::SetUp();
        unsigned char b[32];
        FillBytes(b, 32, 3);
        b[0] &= 0x7f;
        secp256k1_scalar x;
        secp256k1_scalar_set_b32(&x, b, nullptr);
        secp256k1_gej j;
        secp256k1_ecmult_gen(&ctx->ecmult_gen_ctx, &j, &x);
        // The multiplication yields Jacobian coordinates, while the routines under test take
        // affine points.
        secp256k1_ge_set_gej(&commit, &j);
        gen = secp256k1_ge_const_g;
        FillBytes(nonce, 32, 9);
    }
    secp256k1_ge commit, gen;
    unsigned char nonce[32];
    const unsigned char header[2] = {0x40, 0x04};
};

TEST_F(RangeproofStream, RingSecretsSumToZeroAndSlotsHoldTheDraws) {
    // Ten members in all, which sizes s. The buffer still reserves four 32-byte slots per ring, so
    // the last ring uses slots 8 and 9 and leaves 10 and 11 alone.
    const size_t rsizes[3] = {4, 4, 2};
    std::vector<unsigned char> prep(RANGEPROOF_PREP_BYTES, 0), prep2(RANGEPROOF_PREP_BYTES, 0);
    secp256k1_scalar sec[3], s[10], sec2[3], s2[10];
    ASSERT_EQ(secp256k1_rangeproof_genrand(ctx, sec, s, prep.data(), rsizes, 3, nonce, &commit, header, 2, &gen), 1);
    secp256k1_scalar sum;
    secp256k1_scalar_add(&sum, &sec[0], &sec[1]);
    secp256k1_scalar_add(&sum, &sum, &sec[2]);
    EXPECT_TRUE(secp256k1_scalar_is_zero(&sum));
    // Rules out the trivial case in which the sum is zero because every secret is.
    EXPECT_FALSE(secp256k1_scalar_is_zero(&sec[0]));
    // With an all-zero buffer each used slot holds the raw draw, which is s.
    size_t n = 0;
    for (size_t i = 0; i < 3; i++) {
        for (size_t j = 0; j < 4; j++) {
            const unsigned char* slot = &prep[(4 * i + j) * 32];
            if (j < rsizes[i]) {
                unsigned char sb[32];
                // n advances only for members that exist, since s is packed without gaps while the
                // slots are not.
                secp256k1_scalar_get_b32(sb, &s[n++]);
                EXPECT_EQ(memcmp(sb, slot, 32), 0) << i << "/" << j;
            } else {
                for (int b = 0; b < 32; b++) ASSERT_EQ(slot[b], 0) << "absent member's slot untouched";
            }
        }
    }
    // A non-zero buffer: the slot holds draw XOR old contents, s follows it.
    for (size_t b = 0; b < prep2.size(); b++) prep2[b] = (unsigned char)(b * 7);
    // The call overwrites the buffer in place, so the old contents must be saved for the XOR
    // check.
    std::vector<unsigned char> old = prep2;
    ASSERT_EQ(secp256k1_rangeproof_genrand(ctx, sec2, s2, prep2.data(), rsizes, 3, nonce, &commit, header, 2, &gen), 1);
    for (size_t b = 0; b < 32; b++) EXPECT_EQ(prep2[b], (unsigned char)(prep[b] ^ old[b]));
    for (size_t i = 0; i < 3; i++) EXPECT_TRUE(secp256k1_scalar_eq(&sec[i], &sec2[i])) << "secrets do not see the buffer";
    // Another header gives another stream.
    const unsigned char other[2] = {0x40, 0x05};
    // prep2 still holds the previous output. That does not disturb the comparison, because the
    // secrets were just shown not to depend on the buffer.
    ASSERT_EQ(secp256k1_rangeproof_genrand(ctx, sec2, s2, prep2.data(), rsizes, 3, nonce, &commit, other, 2, &gen), 1);
    EXPECT_FALSE(secp256k1_scalar_eq(&sec[0], &sec2[0]));
}

TEST_F(RangeproofStream, OneRingAndNoRing) {
    const size_t one[1] = {2};
    std::vector<unsigned char> prep(RANGEPROOF_PREP_BYTES, 0);
    secp256k1_scalar sec[1], s[2];
    ASSERT_EQ(secp256k1_rangeproof_genrand(ctx, sec, s, prep.data(), one, 1, nonce, &commit, header, 2, &gen), 1);
    // The last ring's secret balances the sum of the earlier ones. With a single ring that sum is
    // empty, so its secret is zero, while the s values are still drawn.
    EXPECT_TRUE(secp256k1_scalar_is_zero(&sec[0]));
    EXPECT_FALSE(secp256k1_scalar_is_zero(&s[1]));
    std::vector<unsigned char> untouched(RANGEPROOF_PREP_BYTES, 0x5a), copy = untouched;
    // Zero rings is accepted: the call returns 1 and leaves every byte of the buffer as it was.
    EXPECT_EQ(secp256k1_rangeproof_genrand(ctx, sec, s, untouched.data(), one, 0, nonce, &commit, header, 0, &gen), 1);
    EXPECT_EQ(untouched, copy);
}

TEST_F(RangeproofStream, PointFormTellsTheResidueOfY) {
    unsigned char a[33], b[33];
    secp256k1_ge neg;
    secp256k1_ge_neg(&neg, &commit);
    secp256k1_rangeproof_serialize_point(a, &commit);
    secp256k1_rangeproof_serialize_point(b, &neg);
    EXPECT_EQ(memcmp(a + 1, b + 1, 32), 0);
    // A point and its negation share x and have opposite y. As p is 3 mod 4, -1 is not a square,
    // so exactly one of the two y values is, and the first bytes must be 0 and 1 in some order.
    EXPECT_EQ(a[0] ^ b[0], 1);
    secp256k1_fe y = commit.y;
    secp256k1_fe_normalize_var(&y);
    EXPECT_EQ(a[0], secp256k1_fe_is_square_var(&y) ? 0 : 1);
}

}  // namespace
