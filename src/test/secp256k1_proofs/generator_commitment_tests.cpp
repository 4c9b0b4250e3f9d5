// Asset generators and Pedersen commitments.
#include "proof_test_util.h"

extern "C" {
#include <secp256k1/include/secp256k1_commitment.h>
#include <secp256k1/include/secp256k1_generator.h>
}

using namespace prooftest;

namespace {

// Checks asset generators and Pedersen commitments by recomputing their sums through other calls
// and by feeding encodings and scalars at the edge of the valid range. GeneratorTest converts a
// generator to a public key, so that the key API can confirm curve membership and the blinding
// equation. CommitmentTest makes one generator in SetUp, which Commit then uses; the balance tests
// feed blinding sums into commitments and let the tally decide. The group order in kOrderHex is
// the smallest scalar that is out of range. Several tests fill an output with a marker byte first,
// to show that a failed call leaves it alone.
const char* kOrderHex = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

class GeneratorTest : public ProofTest {
protected:
    // The generator as an uncompressed public key, for checks with the key API.
    secp256k1_pubkey AsPubkey(const secp256k1_generator& gen) {
        unsigned char u[65];
        u[0] = 0x04;
        memcpy(&u[1], gen.data, 64);
        secp256k1_pubkey pk;
        EXPECT_EQ(secp256k1_ec_pubkey_parse(ctx, &pk, u, 65), 1);
        return pk;
    }
    // Leaves out the 04 prefix, so the 64 bytes line up with gen.data.
    Bytes Uncompressed(const secp256k1_pubkey& pk) {
        unsigned char out[65];
        size_t len = 65;
        EXPECT_EQ(secp256k1_ec_pubkey_serialize(ctx, out, &len, &pk, SECP256K1_EC_UNCOMPRESSED), 1);
        return Bytes(out + 1, out + 65);
    }
};

TEST_F(GeneratorTest, ZeroTagKnownAnswer) {
    unsigned char tag[32] = {0};
    secp256k1_generator gen;
    ASSERT_EQ(secp256k1_generator_generate(ctx, &gen, tag), 1);
    EXPECT_EQ(ToHex(gen.data, 32), "eececc507afa39bcded2c67dc921115c5ebc290d85caa2eab0c61428214f5341");
    EXPECT_EQ(ToHex(gen.data + 32, 32), "82bce09d1e023bb9b5b34caf60e68ff432f2c99fb465b8bdebbfb0eb52c0613f");
    // The derived point lies on the curve.
    AsPubkey(gen);
}

TEST_F(GeneratorTest, ParseSerializeRoundTripAndNegation) {
    for (uint64_t seed = 1; seed <= 8; seed++) {
        unsigned char tag[32];
        FillBytes(tag, 32, seed);
        secp256k1_generator gen, back, neg;
        ASSERT_EQ(secp256k1_generator_generate(ctx, &gen, tag), 1);
        unsigned char ser[33], ser2[33];
        ASSERT_EQ(secp256k1_generator_serialize(ctx, ser, &gen), 1);
        // Must hold before the prefix flip below, which relies on 0x0a and 0x0b differing in just
        // the lowest bit.
        ASSERT_TRUE(ser[0] == 0x0a || ser[0] == 0x0b);
        ASSERT_EQ(secp256k1_generator_parse(ctx, &back, ser), 1);
        EXPECT_EQ(memcmp(back.data, gen.data, 64), 0);
        ASSERT_EQ(secp256k1_generator_serialize(ctx, ser2, &back), 1);
        EXPECT_EQ(memcmp(ser, ser2, 33), 0);
        // The other prefix with the same x is the negated point.
        ser[0] ^= 1;
        ASSERT_EQ(secp256k1_generator_parse(ctx, &neg, ser), 1);
        EXPECT_EQ(memcmp(neg.data, gen.data, 32), 0);
        // A curve point with the same x but another y can only be the negation, so inequality is
        // enough here.
        EXPECT_NE(memcmp(neg.data + 32, gen.data + 32, 32), 0);
    }
}

TEST_F(GeneratorTest, ParseRefusesBadEncodings) {
    unsigned char tag[32] = {7};
    secp256k1_generator gen, out;
    ASSERT_EQ(secp256k1_generator_generate(ctx, &gen, tag), 1);
    unsigned char ser[33];
    ASSERT_EQ(secp256k1_generator_serialize(ctx, ser, &gen), 1);
    // Marker for the final loop: the refused parses below all write to this one record, and none
    // may change it.
    memset(out.data, 0x5a, 64);
    struct Case { const char* what; unsigned char prefix; bool x_is_p; } cases[] = {
        {"public-key prefix 02", 0x02, false}, {"public-key prefix 03", 0x03, false},
        {"commitment prefix 08", 0x08, false}, {"prefix 0c", 0x0c, false}, {"x equal to p", 0x0a, true},
    };
    for (const auto& c : cases) {
        unsigned char in[33];
        memcpy(in, ser, 33);
        in[0] = c.prefix;
        // The prefix in this case is a valid 0a, so the refusal must come from x, which has to be
        // below the field prime p.
        if (c.x_is_p) memcpy(&in[1], FromHex("fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f").data(), 32);
        EXPECT_EQ(secp256k1_generator_parse(ctx, &out, in), 0) << c.what;
    }
    // An x with no point on the curve (x = 5: 5^3 + 7 = 132 is not a square mod p).
    unsigned char off[33] = {0x0a};
    off[32] = 5;
    EXPECT_EQ(secp256k1_generator_parse(ctx, &out, off), 0);
    for (int i = 0; i < 64; i++) EXPECT_EQ(out.data[i], 0x5a) << "output touched on failure";
}

TEST_F(GeneratorTest, BlindedIsUnblindedPlusRG) {
    unsigned char tag[32];
    FillBytes(tag, 32, 99);
    secp256k1_generator h, hb;
    ASSERT_EQ(secp256k1_generator_generate(ctx, &h, tag), 1);
    unsigned char zero[32] = {0};
    ASSERT_EQ(secp256k1_generator_generate_blinded(ctx, &hb, tag, zero), 1);
    EXPECT_EQ(memcmp(h.data, hb.data, 64), 0) << "zero blinding factor";

    auto r = Scalar32(5);
    ASSERT_EQ(secp256k1_generator_generate_blinded(ctx, &hb, tag, r.data()), 1);
    // Computes H + r*G a second way, with the public-key functions, and compares it with the
    // blinded generator.
    secp256k1_pubkey rg, hp = AsPubkey(h), sum;
    ASSERT_EQ(secp256k1_ec_pubkey_create(ctx, &rg, r.data()), 1);
    const secp256k1_pubkey* parts[2] = {&hp, &rg};
    ASSERT_EQ(secp256k1_ec_pubkey_combine(ctx, &sum, parts, 2), 1);
    EXPECT_EQ(ToHex(Uncompressed(sum)), ToHex(hb.data, 64));

    // A blinding factor equal to the group order reduces to zero: the record
    // holds the unblinded generator and the result reports the overflow.
    Bytes n = FromHex(kOrderHex);
    // Before this call hb holds H + r*G, so the match below shows that the record is written even
    // though the result is 0.
    EXPECT_EQ(secp256k1_generator_generate_blinded(ctx, &hb, tag, n.data()), 0);
    EXPECT_EQ(memcmp(h.data, hb.data, 64), 0);
}

class CommitmentTest : public ProofTest {
protected:
    // The base setup runs first because generating the shared generator already uses the inherited
    // context.
    void SetUp() override {
        ProofTest::SetUp();
        unsigned char tag[32];
        FillBytes(tag, 32, 4242);
        ASSERT_EQ(secp256k1_generator_generate(ctx, &gen, tag), 1);
    }
    // Commits to v under the fixture's generator and expects success; calls meant to fail go to
    // the library directly.
    secp256k1_pedersen_commitment Commit(const unsigned char* blind, uint64_t v) {
        secp256k1_pedersen_commitment c;
        EXPECT_EQ(secp256k1_pedersen_commit(ctx, &c, blind, v, &gen), 1);
        return c;
    }
    secp256k1_generator gen;
};

TEST_F(CommitmentTest, CommitmentsAddUp) {
    auto ra = Scalar32(1), rb = Scalar32(2);
    const unsigned char* blinds[2] = {ra.data(), rb.data()};
    unsigned char rsum[32];
    // The last two arguments are the list length and the number of leading factors to add; with 2
    // and 2 nothing is subtracted, so rsum = ra + rb.
    ASSERT_EQ(secp256k1_pedersen_blind_sum(ctx, rsum, blinds, 2, 2), 1);
    auto ca = Commit(ra.data(), 1000), cb = Commit(rb.data(), 234), csum = Commit(rsum, 1234);
    const secp256k1_pedersen_commitment* pos[1] = {&csum};
    const secp256k1_pedersen_commitment* neg[2] = {&ca, &cb};
    // The tally holds when the first list minus the second is the point at infinity: values 1234 -
    // 1000 - 234 = 0, and rsum cancels ra + rb.
    EXPECT_EQ(secp256k1_pedersen_verify_tally(ctx, pos, 1, neg, 2), 1);
    // Off by one unit of value, or a blinding factor off: no balance.
    auto cbad = Commit(rsum, 1235);
    // Now one unit of value is left over, 1235 - 1234 = 1, while the blinding factors still
    // cancel.
    pos[0] = &cbad;
    EXPECT_EQ(secp256k1_pedersen_verify_tally(ctx, pos, 1, neg, 2), 0);
    EXPECT_EQ(secp256k1_pedersen_verify_tally(ctx, nullptr, 0, nullptr, 0), 1) << "empty lists balance";
}

TEST_F(CommitmentTest, ParseSerializeAndEdgeCases) {
    auto r = Scalar32(3);
    auto c = Commit(r.data(), 77);
    unsigned char ser[33];
    ASSERT_EQ(secp256k1_pedersen_commitment_serialize(ctx, ser, &c), 1);
    ASSERT_TRUE(ser[0] == 0x08 || ser[0] == 0x09);
    secp256k1_pedersen_commitment back;
    ASSERT_EQ(secp256k1_pedersen_commitment_parse(ctx, &back, ser), 1);
    // The parsed record is expected to hold the serialized bytes themselves, prefix included.
    EXPECT_EQ(memcmp(back.data, ser, 33), 0);
    ser[0] = 0x0a;
    EXPECT_EQ(secp256k1_pedersen_commitment_parse(ctx, &back, ser), 0) << "generator prefix";

    unsigned char zero[32] = {0};
    secp256k1_pedersen_commitment untouched;
    // Marker shared by the two refused commitments below, which must both leave the output as it
    // was.
    memset(untouched.data, 0x33, 33);
    EXPECT_EQ(secp256k1_pedersen_commit(ctx, &untouched, zero, 0, &gen), 0) << "0*G + 0*H is infinity";
    Bytes n = FromHex(kOrderHex);
    EXPECT_EQ(secp256k1_pedersen_commit(ctx, &untouched, n.data(), 5, &gen), 0) << "blind >= n";
    for (int i = 0; i < 33; i++) EXPECT_EQ(untouched.data[i], 0x33);
    // Zero blinding (an explicit amount) and zero amount are both fine.
    Commit(zero, 5);
    Commit(r.data(), 0);
}

TEST_F(CommitmentTest, BlindSumSignsAndChecks) {
    auto a = Scalar32(10), b = Scalar32(11);
    const unsigned char* blinds[2] = {a.data(), b.data()};
    unsigned char out[32], out2[32];
    // With one positive factor the first is added and the second subtracted.
    ASSERT_EQ(secp256k1_pedersen_blind_sum(ctx, out, blinds, 2, 1), 1);   // a - b
    // This list points into out, so out must still hold a - b when the second call runs; that call
    // writes to out2.
    const unsigned char* blinds2[2] = {out, b.data()};
    ASSERT_EQ(secp256k1_pedersen_blind_sum(ctx, out2, blinds2, 2, 2), 1); // (a - b) + b
    EXPECT_EQ(memcmp(out2, a.data(), 32), 0);
    ASSERT_EQ(secp256k1_pedersen_blind_sum(ctx, out, nullptr, 0, 0), 0) << "null list";
    ExpectIllegal("blinds != NULL");
    ASSERT_EQ(secp256k1_pedersen_blind_sum(ctx, out, blinds, 2, 3), 0);
    ExpectIllegal("npositive <= n");
    Bytes n = FromHex(kOrderHex);
    const unsigned char* bad[1] = {n.data()};
    EXPECT_EQ(secp256k1_pedersen_blind_sum(ctx, out, bad, 1, 1), 0);
}

// Transactions with blinded asset generators balance exactly when the last
// blinding factor comes from blind_generator_blind_sum.
TEST_F(CommitmentTest, GeneratorBlindSumBalances) {
    // gseed selects the blinding factor of the asset generator, rseed that of the commitment.
    // Inputs come first in a transaction, and n_inputs marks where the outputs start.
    struct Entry { uint64_t value; uint64_t gseed; uint64_t rseed; };
    struct Tx {
        std::vector<Entry> entries;
        size_t n_inputs;
    };
    // Input and output values match in each row, for example 50 + 70 = 30 + 90, because blinding
    // factors cannot make up for a difference in value.
    const std::vector<Tx> txs = {
        {{{100, 1, 2}, {100, 3, 4}}, 1},                           // 1 in, 1 out
        {{{50, 5, 6}, {70, 7, 8}, {30, 9, 10}, {90, 11, 12}}, 2},  // 2 in, 2 out
        {{{0, 13, 14}, {5, 15, 16}, {5, 17, 18}}, 2},              // zero-valued input
        {{{500, 21, 22}, {500, 21, 23}}, 1},                       // 1 in, 1 out, one generator blind
    };
    unsigned char tag[32];
    FillBytes(tag, 32, 77);
    for (size_t t = 0; t < txs.size(); t++) {
        const auto& e = txs[t].entries;
        const size_t n_inputs = txs[t].n_inputs;
        std::vector<std::array<unsigned char, 32>> gb, rb;
        std::vector<uint64_t> values;
        for (auto& x : e) {
            gb.push_back(Scalar32(x.gseed));
            rb.push_back(Scalar32(x.rseed));
            values.push_back(x.value);
        }
        std::vector<const unsigned char*> gptr;
        std::vector<unsigned char*> rptr;
        // Pointers are collected in a second loop, after gb and rb have stopped growing, since
        // push_back may move the elements.
        for (size_t i = 0; i < e.size(); i++) {
            gptr.push_back(gb[i].data());
            rptr.push_back(rb[i].data());
        }
        // Rewrites the last entry of rb through rptr so that the sum of value * generator blind +
        // value blind is equal on both sides. In the first transaction, with generator blinds g1
        // and g2 and input blind r1, it becomes r1 + 100 * (g1 - g2).
        ASSERT_EQ(secp256k1_pedersen_blind_generator_blind_sum(ctx, values.data(), gptr.data(), rptr.data(),
                                                               e.size(), n_inputs), 1);
        std::vector<secp256k1_pedersen_commitment> commits(e.size());
        for (size_t i = 0; i < e.size(); i++) {
            secp256k1_generator g;
            // The entries share one tag and so one asset; just the blinding of the generator
            // differs. This must follow the call above, because the commitments use the adjusted
            // rb.
            ASSERT_EQ(secp256k1_generator_generate_blinded(ctx, &g, tag, gb[i].data()), 1);
            ASSERT_EQ(secp256k1_pedersen_commit(ctx, &commits[i], rb[i].data(), values[i], &g), 1);
        }
        std::vector<const secp256k1_pedersen_commitment*> ins, outs;
        for (size_t i = 0; i < e.size(); i++) (i < n_inputs ? ins : outs).push_back(&commits[i]);
        EXPECT_EQ(secp256k1_pedersen_verify_tally(ctx, outs.data(), outs.size(), ins.data(), ins.size()), 1)
            << "transaction " << t;
        // One input and one output of the same value and generator blind:
        // the output's value blind is the input's.
        if (e.size() == 2 && e[0].value == e[1].value && e[0].gseed == e[1].gseed) {
            EXPECT_EQ(rb[1], rb[0]) << "transaction " << t;
        }
    }
    // Every call needs at least one output.
    uint64_t v[1] = {1};
    auto g0 = Scalar32(1), r0 = Scalar32(2);
    const unsigned char* gp[1] = {g0.data()};
    unsigned char* rp[1] = {r0.data()};
    // One entry that is also an input leaves no output whose factor could be adjusted.
    EXPECT_EQ(secp256k1_pedersen_blind_generator_blind_sum(ctx, v, gp, rp, 1, 1), 0);
    ExpectIllegal("n_total > n_inputs");
}

}  // namespace
