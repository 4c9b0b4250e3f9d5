// Range proofs: signing, verification, rewinding, the header and size rules,
// and refusal of damaged proofs.
#include "proof_test_util.h"

extern "C" {
#include <secp256k1/include/secp256k1_rangeproof.h>
#include "modules/commitment/commitment_internal.h"
#include "modules/generator/generator_internal.h"
#include "modules/rangeproof/borromean.h"
#include "modules/rangeproof/rangeproof_internal.h"
}

using namespace prooftest;

namespace {

class RangeproofTest : public ProofTest {
protected:
    void SetUp() override {
        ProofTest::SetUp();
        unsigned char tag[32];
        FillBytes(tag, 32, 31337);
        ASSERT_EQ(secp256k1_generator_generate(ctx, &gen, tag), 1);
        blind = Scalar32(77);
        nonce = Scalar32(88);
    }

    struct Made {
        secp256k1_pedersen_commitment commit;
        Bytes proof;
    };

    Made Sign(uint64_t value, uint64_t min_value, int exp, int min_bits, const Bytes& msg = {},
              const Bytes& extra = {}) {
        Made m;
        EXPECT_EQ(secp256k1_pedersen_commit(ctx, &m.commit, blind.data(), value, &gen), 1);
        m.proof.resize(SECP256K1_RANGEPROOF_MAX_LENGTH);
        size_t plen = m.proof.size();
        int ok = secp256k1_rangeproof_sign(ctx, m.proof.data(), &plen, min_value, &m.commit, blind.data(),
                                           nonce.data(), exp, min_bits, value, msg.empty() ? nullptr : msg.data(),
                                           msg.size(), extra.empty() ? nullptr : extra.data(), extra.size(), &gen);
        EXPECT_EQ(ok, 1) << "value " << value << " min " << min_value << " exp " << exp << " bits " << min_bits;
        m.proof.resize(ok ? plen : 0);
        return m;
    }

    int Verify(const Made& m, const Bytes& proof, const Bytes& extra = {}) {
        uint64_t mn, mx;
        return secp256k1_rangeproof_verify(ctx, &mn, &mx, &m.commit, proof.data(), proof.size(),
                                           extra.empty() ? nullptr : extra.data(), extra.size(), &gen);
    }

    secp256k1_generator gen;
    std::array<unsigned char, 32> blind, nonce;
};

// Sign, verify, rewind for the exponent / minimum-bits combinations in use
// and at the edges, with the header and length every case must produce.
TEST_F(RangeproofTest, SignVerifyRewindTable) {
    struct Case {
        uint64_t value, min_value;
        int exp, min_bits;
        size_t len;          // expected proof length (0: do not check)
        int info_exp, info_mantissa;
        uint64_t info_min, info_max;
    };
    const uint64_t M = UINT64_MAX;
    const Case cases[] = {
        {0, 0, 0, 0, 98, 0, 1, 0, 1},                              // one ring of two
        {0, 0, 0, 52, 4166, 0, 52, 0, (1ULL << 52) - 1},           // the common case, value 0
        {123456789, 0, 0, 52, 4166, 0, 52, 0, (1ULL << 52) - 1},   // the common case
        {(1ULL << 52) - 1, 0, 0, 52, 4166, 0, 52, 0, (1ULL << 52) - 1},
        {1ULL << 52, 0, 0, 52, 0, 0, 53, 0, (1ULL << 53) - 1},     // a bit more than asked
        {1, 1, 0, 52, 0, 0, 52, 1, (1ULL << 52)},                  // minimum 1 (blinding uses 0 or 1)
        {12345, 0, 2, 0, 0, 2, 7, 45, 45 + 127 * 100},             // digits below 10^2 join the minimum
        {1ULL << 63, 0, 0, 0, 5126, 0, 64, 0, M},                  // exponent forced to 0, 32 rings
        {M, 0, 0, 64, 5126, 0, 64, 0, M},                          // the largest value
        {0, 0, -1, 0, 65, -1, 0, 0, 0},                            // exact value 0
        {5000, 0, -1, 0, 73, -1, 0, 5000, 5000},                   // exact value, minimum carried
        {M, M, 0, 0, 73, -1, 0, M, M},                             // minimum 2^64-1: exact value
        {1000, 1000, 0, 0, 0, 0, 1, 1000, 1001},                   // v = 0 above a minimum
        {7, 0, 0, 3, 0, 0, 3, 0, 7},                               // two rings of 4 and 2, one sign byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " min " << c.min_value << " exp " << c.exp
                                        << " bits " << c.min_bits);
        // Room for a message: 128 bytes per ring but the last.
        const size_t rings = c.info_mantissa ? (size_t)(c.info_mantissa + 1) / 2 : 1;
        Bytes msg(std::min<size_t>(64, 128 * (rings - 1)));
        FillBytes(msg.data(), msg.size(), c.value ^ 0x5555);
        Made m = Sign(c.value, c.min_value, c.exp, c.min_bits, msg);
        ASSERT_FALSE(m.proof.empty());
        if (c.len) {
            EXPECT_EQ(m.proof.size(), c.len);
        }
        int e, mant;
        uint64_t mn, mx;
        ASSERT_EQ(secp256k1_rangeproof_info(ctx, &e, &mant, &mn, &mx, m.proof.data(), m.proof.size()), 1);
        EXPECT_EQ(e, c.info_exp);
        EXPECT_EQ(mant, c.info_mantissa);
        EXPECT_EQ(mn, c.info_min);
        EXPECT_EQ(mx, c.info_max);
        EXPECT_LE(m.proof.size(), secp256k1_rangeproof_max_size(ctx, c.value, c.min_bits < 0 ? 0 : c.min_bits) + 10);
        ASSERT_EQ(secp256k1_rangeproof_verify(ctx, &mn, &mx, &m.commit, m.proof.data(), m.proof.size(), nullptr, 0,
                                              &gen), 1);
        EXPECT_EQ(mn, c.info_min);
        EXPECT_EQ(mx, c.info_max);
        EXPECT_LE(mn, c.value);
        EXPECT_GE(mx, c.value);
        unsigned char rblind[32], out[4096];
        uint64_t rvalue = 0;
        size_t outlen = sizeof(out);
        ASSERT_EQ(secp256k1_rangeproof_rewind(ctx, rblind, &rvalue, out, &outlen, nonce.data(), &mn, &mx,
                                              &m.commit, m.proof.data(), m.proof.size(), nullptr, 0, &gen), 1);
        EXPECT_EQ(rvalue, c.value);
        EXPECT_EQ(memcmp(rblind, blind.data(), 32), 0);
        const size_t points = c.info_mantissa ? 2 * (size_t)c.info_mantissa : 1;
        EXPECT_EQ(outlen, points > 2 ? 32 * (points - 2) : 0);
        ASSERT_GE(outlen, msg.size());
        if (!msg.empty()) {
            EXPECT_EQ(memcmp(out, msg.data(), msg.size()), 0);
        }
        for (size_t i = msg.size(); i < outlen; i++) ASSERT_EQ(out[i], 0) << "padding at " << i;
    }
}

TEST_F(RangeproofTest, HeaderBytesOfKnownCases) {
    Made zero = Sign(0, 0, 0, 0);
    EXPECT_EQ(ToHex(Bytes(zero.proof.begin(), zero.proof.begin() + 2)), "4000");
    Made exact0 = Sign(0, 0, -1, 0);
    EXPECT_EQ(exact0.proof[0], 0x00);
    Made exact = Sign(5000, 0, -1, 0);
    EXPECT_EQ(ToHex(Bytes(exact.proof.begin(), exact.proof.begin() + 9)), "200000000000001388");
    Made e2 = Sign(12345, 0, 2, 0);
    EXPECT_EQ(ToHex(Bytes(e2.proof.begin(), e2.proof.begin() + 10)), "6206000000000000002d");
}

TEST_F(RangeproofTest, MessageAndExtraCommitment) {
    Bytes msg(64), extra = FromHex("0014d3b4b5c2a1f9e8d7c6b5a4938271605f4e3d2c1b");
    FillBytes(msg.data(), msg.size(), 5);
    Made m = Sign(123456789, 0, 0, 52, msg, extra);
    EXPECT_EQ(Verify(m, m.proof, extra), 1);
    EXPECT_EQ(Verify(m, m.proof), 0) << "extra commitment left out";
    Bytes other = extra;
    other[other.size() - 1] ^= 1;
    EXPECT_EQ(Verify(m, m.proof, other), 0) << "other extra commitment";

    unsigned char out[4096], rblind[32];
    size_t outlen = sizeof(out);
    uint64_t v, mn, mx;
    ASSERT_EQ(secp256k1_rangeproof_rewind(ctx, rblind, &v, out, &outlen, nonce.data(), &mn, &mx, &m.commit,
                                          m.proof.data(), m.proof.size(), extra.data(), extra.size(), &gen), 1);
    // Capacity is every position but the amount block and the real last digit.
    EXPECT_EQ(outlen, 32u * (104 - 2));
    EXPECT_EQ(memcmp(out, msg.data(), msg.size()), 0);
    for (size_t i = msg.size(); i < outlen; i++) ASSERT_EQ(out[i], 0) << "padding at " << i;
    EXPECT_EQ(v, 123456789u);

    // The exactly-64-bytes reading of blinding.
    outlen = 64;
    ASSERT_EQ(secp256k1_rangeproof_rewind(ctx, nullptr, nullptr, out, &outlen, nonce.data(), &mn, &mx, &m.commit,
                                          m.proof.data(), m.proof.size(), extra.data(), extra.size(), &gen), 1);
    EXPECT_EQ(outlen, 64u);
    EXPECT_EQ(memcmp(out, msg.data(), 64), 0);
}

TEST_F(RangeproofTest, MessageCapacityIsEnforced) {
    secp256k1_pedersen_commitment c;
    ASSERT_EQ(secp256k1_pedersen_commit(ctx, &c, blind.data(), 7, &gen), 1);
    Bytes proof(SECP256K1_RANGEPROOF_MAX_LENGTH), msg(128 * 1 + 1, 0x11);
    size_t plen = proof.size();
    // min_bits 3: two rings, room for 128 bytes.
    EXPECT_EQ(secp256k1_rangeproof_sign(ctx, proof.data(), &plen, 0, &c, blind.data(), nonce.data(), 0, 3, 7,
                                        msg.data(), msg.size(), nullptr, 0, &gen), 0);
    EXPECT_EQ(plen, proof.size()) << "*plen unchanged on failure";
    EXPECT_EQ(secp256k1_rangeproof_sign(ctx, proof.data(), &plen, 0, &c, blind.data(), nonce.data(), 0, 3, 7,
                                        msg.data(), 128, nullptr, 0, &gen), 1);
    plen = proof.size();
    EXPECT_EQ(secp256k1_rangeproof_sign(ctx, proof.data(), &plen, 0, &c, blind.data(), nonce.data(), -1, 0, 7,
                                        msg.data(), 1, nullptr, 0, &gen), 0) << "no message on exact values";
    // The exact-value space test asks for header + 96 bytes although 64 are written.
    secp256k1_pedersen_commitment c0;
    ASSERT_EQ(secp256k1_pedersen_commit(ctx, &c0, blind.data(), 0, &gen), 1);
    plen = 1 + 95;
    EXPECT_EQ(secp256k1_rangeproof_sign(ctx, proof.data(), &plen, 0, &c0, blind.data(), nonce.data(), -1, 0, 0,
                                        nullptr, 0, nullptr, 0, &gen), 0);
    plen = 1 + 96;
    EXPECT_EQ(secp256k1_rangeproof_sign(ctx, proof.data(), &plen, 0, &c0, blind.data(), nonce.data(), -1, 0, 0,
                                        nullptr, 0, nullptr, 0, &gen), 1);
    EXPECT_EQ(plen, 65u);
    // Parameter range.
    const struct { int exp, bits; uint64_t value, min; } bad[] = {{-2, 0, 7, 0}, {19, 0, 7, 0}, {0, 65, 7, 0},
                                                                   {0, -1, 7, 0}, {0, 0, 7, 8}};
    for (const auto& b : bad) {
        plen = proof.size();
        EXPECT_EQ(secp256k1_rangeproof_sign(ctx, proof.data(), &plen, b.min, &c, blind.data(), nonce.data(), b.exp,
                                            b.bits, b.value, nullptr, 0, nullptr, 0, &gen), 0);
    }
}

TEST_F(RangeproofTest, RewindWithWrongNonceFails) {
    Made m = Sign(4242, 0, 0, 52, Bytes(64, 0x42));
    auto other = Scalar32(12345);
    unsigned char out[64];
    size_t outlen = sizeof(out);
    uint64_t v, mn, mx;
    unsigned char rblind[32];
    EXPECT_EQ(secp256k1_rangeproof_rewind(ctx, rblind, &v, out, &outlen, other.data(), &mn, &mx, &m.commit,
                                          m.proof.data(), m.proof.size(), nullptr, 0, &gen), 0);
    EXPECT_EQ(outlen, 0u);
}

// Rewinding with the creator's nonce still checks the whole proof: damage
// anywhere but in the member that carries the value block makes it fail.
TEST_F(RangeproofTest, RewindWithTheRightNonceChecksTheProof) {
    Made m = Sign(987654321, 0, 0, 52, Bytes(32, 0x17));
    const auto rewind = [&](const Bytes& p) {
        unsigned char out[64], rblind[32];
        size_t outlen = sizeof(out);
        uint64_t v = 0, mn, mx;
        const int ok = secp256k1_rangeproof_rewind(ctx, rblind, &v, out, &outlen, nonce.data(), &mn, &mx, &m.commit, p.data(),
                                                   p.size(), nullptr, 0, &gen);
        return ok == 1 && v == 987654321 ? 1 : ok == 1 ? -1 : 0;
    };
    ASSERT_EQ(rewind(m.proof), 1);
    const size_t n = m.proof.size();
    // Header, a digit commitment, e0, the first s; the last s of the proof
    // (the last ring's last member) may carry the value block itself.
    for (size_t off : {size_t(1), size_t(14), n - 32 * 104 - 32 + 5, n - 32 * 104 + 3}) {
        Bytes p = m.proof;
        p[off] ^= 0x01;
        EXPECT_EQ(rewind(p), 0) << "byte " << off;
    }
}

// A proof from a peer: any single flipped bit, a missing or an extra byte
// must make it fail, never read outside it, never abort.
TEST_F(RangeproofTest, DamagedProofsFail) {
    Made m = Sign(123456789, 1, 0, 52);
    ASSERT_EQ(Verify(m, m.proof), 1);
    const size_t n = m.proof.size();
    // Header, sign bytes, first and last digit commitment, e0, first and last s.
    const size_t offsets[] = {0, 1, 2, 9, 10, 13, 14, 14 + 31, n - 32 * 104 - 32 - 32, n - 32 * 104 - 32,
                              n - 32 * 104, n - 32 * 104 + 17, n - 33, n - 1};
    for (size_t off : offsets) {
        for (int bit : {0, 7}) {
            Bytes p = m.proof;
            p[off] ^= (unsigned char)(1 << bit);
            EXPECT_EQ(Verify(m, p), 0) << "bit " << bit << " of byte " << off;
        }
    }
    for (size_t len : {size_t(0), size_t(1), size_t(64), size_t(65), size_t(100), n / 2, n - 32, n - 1}) {
        Bytes p(m.proof.begin(), m.proof.begin() + len);
        // Exact-size buffers let a sanitizer see any read past the end.
        EXPECT_EQ(Verify(m, p), 0) << "truncated to " << len;
    }
    Bytes p = m.proof;
    p.push_back(0);
    EXPECT_EQ(Verify(m, p), 0) << "one byte appended";
    // Another commitment.
    secp256k1_pedersen_commitment other;
    ASSERT_EQ(secp256k1_pedersen_commit(ctx, &other, blind.data(), 123456788, &gen), 1);
    uint64_t mn, mx;
    EXPECT_EQ(secp256k1_rangeproof_verify(ctx, &mn, &mx, &other, m.proof.data(), n, nullptr, 0, &gen), 0);
}

// A proof of the value 0 with one ring of two members (header 40 00:
// exponent 0, mantissa 1, no minimum), signed here member by member as the
// signer does, so that the scalar of the other member (1) can be chosen:
// member 0 is the commitment blind*G itself and the real one, its nonce the
// stream's first draw, so that rewinding recovers the blind.
struct HandSigned {
    secp256k1_pedersen_commitment commit;
    Bytes proof;
    Bytes stream1;  // the stream's draw for member 1 (its s is that XOR the amount block)
};

class HandSignedRangeproofTest : public RangeproofTest {
protected:
    // other_s(stream1) gives the 32 bytes of member 1's scalar.
    template <typename F>
    HandSigned Make(F other_s) {
        HandSigned h;
        EXPECT_EQ(secp256k1_pedersen_commit(ctx, &h.commit, blind.data(), 0, &gen), 1);
        secp256k1_ge commit, genp;
        secp256k1_pedersen_commitment_load(&commit, &h.commit);
        secp256k1_generator_load(&genp, &gen);
        const unsigned char header[2] = {0x40, 0x00};
        const size_t rsizes[1] = {2}, secidx[1] = {0};
        secp256k1_scalar sec[1], s[2], k[1], x;
        std::vector<unsigned char> prep(RANGEPROOF_PREP_BYTES, 0);
        (void)secp256k1_rangeproof_genrand(ctx, sec, s, prep.data(), rsizes, 1, nonce.data(), &commit, header, 2, &genp);
        h.stream1.assign(prep.begin() + 32, prep.begin() + 64);
        k[0] = s[0];
        const Bytes s1 = other_s(h.stream1);
        int overflow = 0;
        secp256k1_scalar_set_b32(&s[1], s1.data(), &overflow);
        EXPECT_EQ(overflow, 0);
        secp256k1_scalar_set_b32(&x, blind.data(), nullptr);
        secp256k1_gej pubs[2];
        secp256k1_gej_set_ge(&pubs[0], &commit);
        secp256k1_ge neg_h;
        secp256k1_ge_neg(&neg_h, &genp);
        secp256k1_gej_add_ge_var(&pubs[1], &pubs[0], &neg_h, nullptr);
        // The message: SHA-256 of both points in the proof's point form and the header.
        unsigned char point[33];
        Bytes hashed;
        secp256k1_rangeproof_serialize_point(point, &commit);
        hashed.insert(hashed.end(), point, point + 33);
        secp256k1_rangeproof_serialize_point(point, &genp);
        hashed.insert(hashed.end(), point, point + 33);
        hashed.insert(hashed.end(), header, header + 2);
        const Bytes m = Sha256(hashed);
        unsigned char e0[32];
        EXPECT_EQ(secp256k1_borromean_sign(ctx, e0, s, pubs, k, &x, rsizes, secidx, 1, m.data()), 1);
        h.proof.assign(header, header + 2);
        h.proof.insert(h.proof.end(), e0, e0 + 32);
        for (const auto& si : s) {
            unsigned char b[32];
            secp256k1_scalar_get_b32(b, &si);
            h.proof.insert(h.proof.end(), b, b + 32);
        }
        return h;
    }

    // The amount block for v: 0x80, seven zero bytes, then v three times.
    static Bytes AmountBlock(uint64_t v) {
        Bytes b(32, 0);
        b[0] = 0x80;
        for (int rep = 0; rep < 3; rep++) {
            for (int i = 0; i < 8; i++) b[8 + 8 * rep + i] = (unsigned char)(v >> (56 - 8 * i));
        }
        return b;
    }
    static Bytes Xor(Bytes a, const Bytes& b) {
        for (size_t i = 0; i < a.size(); i++) a[i] ^= b[i];
        return a;
    }

    int Verify(const HandSigned& h, const Bytes& proof) {
        uint64_t mn, mx;
        return secp256k1_rangeproof_verify(ctx, &mn, &mx, &h.commit, proof.data(), proof.size(), nullptr, 0, &gen);
    }
    // Rewinds with the nonce; *outlen receives the message length reported.
    int Rewind(const HandSigned& h, const Bytes& proof, uint64_t* value, size_t* outlen) {
        unsigned char out[64], rblind[32];
        *outlen = sizeof(out);
        uint64_t mn, mx;
        return secp256k1_rangeproof_rewind(ctx, rblind, value, out, outlen, nonce.data(), &mn, &mx, &h.commit,
                                           proof.data(), proof.size(), nullptr, 0, &gen);
    }
};

// The construction matches the signer's: with an honest amount block the
// proof verifies and rewinds to its value.
TEST_F(HandSignedRangeproofTest, HonestProofVerifiesAndRewinds) {
    const HandSigned h = Make([](const Bytes& stream1) { return Xor(stream1, AmountBlock(0)); });
    EXPECT_EQ(Verify(h, h.proof), 1);
    uint64_t value = 99;
    size_t outlen = 0;
    EXPECT_EQ(Rewind(h, h.proof, &value, &outlen), 1);
    EXPECT_EQ(value, 0u);
}

// Regression guard: a scalar of a proof written as s + n (the group order),
// which reads as s once reduced, must be refused, not reduced: otherwise
// one proof has many encodings.
TEST_F(HandSignedRangeproofTest, ScalarNotBelowTheOrderIsRefused) {
    // Member 1's scalar is 1, so that 1 + n still fits in 32 bytes.
    const HandSigned h = Make([](const Bytes&) {
        Bytes one(32, 0);
        one[31] = 1;
        return one;
    });
    ASSERT_EQ(Verify(h, h.proof), 1);
    Bytes p = h.proof;
    const Bytes n_plus_1 = FromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142");
    std::copy(n_plus_1.begin(), n_plus_1.end(), p.end() - 32);
    EXPECT_EQ(Verify(h, p), 0);
    uint64_t value = 0;
    size_t outlen = 0;
    EXPECT_EQ(Rewind(h, p, &value, &outlen), 0);
}

// A proof whose amount block names a member of the last ring that does not
// exist (digit 2 or 3 in a ring of two) verifies, but rewinding must refuse
// it and report no message rather than read past the ring.
TEST_F(HandSignedRangeproofTest, AmountBlockBeyondTheLastRingIsRefused) {
    for (uint64_t forged : {2u, 3u}) {
        const HandSigned h = Make([&](const Bytes& stream1) { return Xor(stream1, AmountBlock(forged)); });
        ASSERT_EQ(Verify(h, h.proof), 1) << forged;
        uint64_t value = 77;
        size_t outlen = 0;
        EXPECT_EQ(Rewind(h, h.proof, &value, &outlen), 0) << forged;
        EXPECT_EQ(outlen, 0u) << forged;
    }
}

TEST_F(RangeproofTest, PaddingSignBitIsRefused) {
    // Mantissa 3: two rings, one sign byte whose bits 1..7 must be zero.
    Made m = Sign(7, 0, 0, 3);
    ASSERT_EQ(Verify(m, m.proof), 1);
    for (int bit = 1; bit < 8; bit++) {
        Bytes p = m.proof;
        p[2] |= (unsigned char)(1 << bit);
        EXPECT_EQ(Verify(m, p), 0) << "padding bit " << bit;
    }
}

TEST_F(RangeproofTest, HeaderRules) {
    struct Case { const char* what; Bytes header; int ok; int exp, mant; uint64_t mn, mx; };
    const Case cases[] = {
        {"exact 0", FromHex("00"), 1, -1, 0, 0, 0},
        {"exact with minimum", FromHex("200000000000000007"), 1, -1, 0, 7, 7},
        {"exp 18, one bit", FromHex("5200"), 1, 18, 1, 0, 1000000000000000000ULL},
        {"exp 19", FromHex("5300"), 0, 0, 0, 0, 0},
        {"mantissa byte 64", FromHex("4040"), 0, 0, 0, 0, 0},
        {"mantissa 64 with exp 1", FromHex("413f"), 0, 0, 0, 0, 0},
        {"mantissa 64", FromHex("403f"), 1, 0, 64, 0, UINT64_MAX},
        {"minimum overflows the range", FromHex("603f0000000000000001"), 0, 0, 0, 0, 0},
        {"top bit set", FromHex("80"), 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Bytes p = c.header;
        p.resize(65, 0);
        int e, mant;
        uint64_t mn, mx;
        int r = secp256k1_rangeproof_info(ctx, &e, &mant, &mn, &mx, p.data(), p.size());
        EXPECT_EQ(r, c.ok) << c.what;
        if (r && c.ok) {
            EXPECT_EQ(e, c.exp) << c.what;
            EXPECT_EQ(mant, c.mant) << c.what;
            EXPECT_EQ(mn, c.mn) << c.what;
            EXPECT_EQ(mx, c.mx) << c.what;
        }
    }
    Bytes shortp(64, 0);
    int e, mant;
    uint64_t mn, mx;
    EXPECT_EQ(secp256k1_rangeproof_info(ctx, &e, &mant, &mn, &mx, shortp.data(), shortp.size()), 0);
}

TEST_F(RangeproofTest, MaxSizeKnownAnswers) {
    struct Case { uint64_t max; int bits; size_t size; } cases[] = {
        {0, 0, 106}, {1, 0, 106}, {UINT64_MAX, 0, 5134}, {0, 64, 5134}, {0, 52, 4174}, {(1ULL << 52) - 1, 0, 4174},
        {1ULL << 52, 52, 4174 + 32 * 3}, {7, 0, 10 + 32 * (10 - 2) + 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(secp256k1_rangeproof_max_size(ctx, c.max, c.bits), c.size) << c.max << "/" << c.bits;
    }
}

}  // namespace
