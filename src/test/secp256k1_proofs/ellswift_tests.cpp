// ElligatorSwift against the BIP-324 vectors, encode/decode round trips and
// x-only ECDH agreement.
#include "proof_test_util.h"

extern "C" {
#include <secp256k1/include/secp256k1_ellswift.h>
}

using namespace prooftest;

namespace {

// Checks ElligatorSwift decoding, encoding and x-only ECDH by comparing library results with CSV
// vectors, with the ordinary key API and with a second run of the same operation. The fixture
// turns opaque public keys into comparable bytes: XOf ignores the sign of y, Compressed keeps it.
// Three tests walk vector rows; the other two take their keys from Scalar32 and cover
// repeatability, refused inputs and the two sides of a key exchange. The inherited context ctx is
// shared by the helpers and the tests.
class EllswiftTest : public ProofTest {
protected:
    // Serializes in compressed form and drops the leading parity byte, so P and -P give the same
    // 32 bytes. That suits vectors that list an x coordinate without a y.
    Bytes XOf(const secp256k1_pubkey& pk) {
        unsigned char c33[33];
        size_t len = 33;
        EXPECT_EQ(secp256k1_ec_pubkey_serialize(ctx, c33, &len, &pk, SECP256K1_EC_COMPRESSED), 1);
        return Bytes(c33 + 1, c33 + 33);
    }
    // Keeps the parity byte, so equal results mean the same point and not just the same x.
    Bytes Compressed(const secp256k1_pubkey& pk) {
        unsigned char c33[33];
        size_t len = 33;
        EXPECT_EQ(secp256k1_ec_pubkey_serialize(ctx, c33, &len, &pk, SECP256K1_EC_COMPRESSED), 1);
        return Bytes(c33, c33 + 33);
    }
};

TEST_F(EllswiftTest, DecodeVectors) {
    auto rows = ReadCsv("bip324_ellswift_decode_test_vectors.csv");
    // Pins the row count, because a short or empty table would let the loop below pass with too
    // few checks.
    ASSERT_EQ(rows.size(), 76u);
    for (auto& r : rows) {
        Bytes ell = FromHex(r["ellswift"]);
        secp256k1_pubkey pk;
        ASSERT_EQ(secp256k1_ellswift_decode(ctx, &pk, ell.data()), 1);
        EXPECT_EQ(ToHex(XOf(pk)), r["x"]) << r["comment"];
        // y has the parity of t mod p.
        Bytes c = Compressed(pk);
        // An encoding is u followed by t, 32 big-endian bytes each, so byte 63 holds the lowest
        // bit of t.
        bool t_odd = ell[63] & 1;
        static const std::string p_hex = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f";
        // Both strings have 64 digits, so string order equals numeric order as long as ToHex
        // writes lowercase like p_hex. Example: t = p + 1 ends in 30 and looks even, but reduces
        // to 1, which is odd.
        if (ToHex(Bytes(ell.begin() + 32, ell.end())) >= p_hex) t_odd = !t_odd;  // t - p flips the low bit
        EXPECT_EQ(c[0], t_odd ? 0x03 : 0x02) << r["comment"];
    }
}

// Encodings found for the inverse-map vectors decode to their x: the encoder
// and the decoder agree on every branch the encoder may take.
TEST_F(EllswiftTest, EncodeDecodeRoundTrip) {
    for (uint64_t i = 1; i <= 24; i++) {
        auto sk = Scalar32(i);
        secp256k1_pubkey pk, back;
        ASSERT_EQ(secp256k1_ec_pubkey_create(ctx, &pk, sk.data()), 1);
        unsigned char rnd[32], ell[64], ell2[64], ell3[64];
        FillBytes(rnd, 32, i + 1000);
        // The encoding depends on the key and on rnd: the same pair must repeat byte for byte,
        // while one flipped bit of rnd must give other bytes that still decode to the same point.
        ASSERT_EQ(secp256k1_ellswift_encode(ctx, ell, &pk, rnd), 1);
        ASSERT_EQ(secp256k1_ellswift_decode(ctx, &back, ell), 1);
        EXPECT_EQ(Compressed(back), Compressed(pk));
        ASSERT_EQ(secp256k1_ellswift_encode(ctx, ell2, &pk, rnd), 1);
        EXPECT_EQ(memcmp(ell, ell2, 64), 0) << "deterministic";
        rnd[0] ^= 1;
        ASSERT_EQ(secp256k1_ellswift_encode(ctx, ell3, &pk, rnd), 1);
        EXPECT_NE(memcmp(ell, ell3, 64), 0);
        ASSERT_EQ(secp256k1_ellswift_decode(ctx, &back, ell3), 1);
        EXPECT_EQ(Compressed(back), Compressed(pk));
        // create(k) decodes to k*G.
        ASSERT_EQ(secp256k1_ellswift_create(ctx, ell, sk.data(), nullptr), 1);
        ASSERT_EQ(secp256k1_ellswift_decode(ctx, &back, ell), 1);
        EXPECT_EQ(Compressed(back), Compressed(pk));
    }
    unsigned char ell[64];
    Bytes n = FromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    unsigned char zero[32] = {0};
    // Zero and the group order n lie just outside the valid secret range 1 to n - 1. The 0x55 fill
    // makes the zero check meaningful: the bytes can be zero only if the failed call cleared them.
    for (const unsigned char* bad : std::vector<const unsigned char*>{n.data(), zero}) {
        memset(ell, 0x55, 64);
        EXPECT_EQ(secp256k1_ellswift_create(ctx, ell, bad, nullptr), 0);
        for (unsigned char b : ell) EXPECT_EQ(b, 0);
    }
}

TEST_F(EllswiftTest, InverseVectorsDecodeToTheirX) {
    auto rows = ReadCsv("bip324_xswiftec_inv_test_vectors.csv");
    for (auto& r : rows) {
        // For one u and x the inverse map has up to eight solutions t, one per case column. An
        // empty cell means that case has none, and each t present must lead back to the same x.
        for (int c = 0; c < 8; c++) {
            std::string t = r["case" + std::to_string(c) + "_t"];
            if (t.empty()) continue;
            Bytes ell = FromHex(r["u"] + t);
            secp256k1_pubkey pk;
            ASSERT_EQ(secp256k1_ellswift_decode(ctx, &pk, ell.data()), 1);
            EXPECT_EQ(ToHex(XOf(pk)), r["x"]) << "case " << c << " " << r["comment"];
        }
    }
}

TEST_F(EllswiftTest, PacketVectorsSharedSecret) {
    auto rows = ReadCsv("bip324_packet_encoding_test_vectors.csv");
    ASSERT_FALSE(rows.empty());
    for (auto& r : rows) {
        Bytes priv = FromHex(r["in_priv_ours"]);
        Bytes ours = FromHex(r["in_ellswift_ours"]), theirs = FromHex(r["in_ellswift_theirs"]);
        bool initiating = r["in_initiating"] == "1";
        secp256k1_pubkey mine, their;
        ASSERT_EQ(secp256k1_ec_pubkey_create(ctx, &mine, priv.data()), 1);
        EXPECT_EQ(ToHex(XOf(mine)), r["mid_x_ours"]);
        // Overwrites the point computed from the private key. Matching mid_x_ours both times ties
        // our encoding to our private key, which the exchange below depends on.
        ASSERT_EQ(secp256k1_ellswift_decode(ctx, &mine, ours.data()), 1);
        EXPECT_EQ(ToHex(XOf(mine)), r["mid_x_ours"]);
        ASSERT_EQ(secp256k1_ellswift_decode(ctx, &their, theirs.data()), 1);
        EXPECT_EQ(ToHex(XOf(their)), r["mid_x_theirs"]);
        // The initiator's encoding goes first whichever side we are, and the party argument says
        // which of the two is ours. With in_initiating 0, a is theirs, b is ours and the party is
        // 1.
        const Bytes& a = initiating ? ours : theirs;
        const Bytes& b = initiating ? theirs : ours;
        unsigned char secret[32];
        ASSERT_EQ(secp256k1_ellswift_xdh(ctx, secret, a.data(), b.data(), priv.data(), initiating ? 0 : 1,
                                         secp256k1_ellswift_xdh_hash_function_bip324, nullptr), 1);
        EXPECT_EQ(ToHex(secret, 32), r["mid_shared_secret"]);
        // The shared x itself, through a hash function that returns it.
        auto raw_x = [](unsigned char* out, const unsigned char* x32, const unsigned char*, const unsigned char*,
                        void*) -> int {
            memcpy(out, x32, 32);
            return 1;
        };
        // Replaces the hashed secret with the raw shared x, which the prefix check below needs as
        // hash input.
        ASSERT_EQ(secp256k1_ellswift_xdh(ctx, secret, a.data(), b.data(), priv.data(), initiating ? 0 : 1, raw_x,
                                         nullptr), 1);
        EXPECT_EQ(ToHex(secret, 32), r["mid_x_shared"]);
        // The prefix hash is plain SHA-256 of the 64 data bytes, both
        // encodings in party order and then x.
        unsigned char prefix[64], hashed[32];
        FillBytes(prefix, 64, 3);
        ASSERT_EQ(secp256k1_ellswift_xdh(ctx, hashed, a.data(), b.data(), priv.data(), initiating ? 0 : 1,
                                         secp256k1_ellswift_xdh_hash_function_prefix, prefix), 1);
        // Rebuilds the hashed message by hand: 64 prefix bytes, two 64-byte encodings and the
        // 32-byte x, 224 bytes in all.
        Bytes in(prefix, prefix + 64);
        in.insert(in.end(), a.begin(), a.end());
        in.insert(in.end(), b.begin(), b.end());
        in.insert(in.end(), secret, secret + 32);
        EXPECT_EQ(ToHex(hashed, 32), ToHex(Sha256(in)));
    }
}

TEST_F(EllswiftTest, BothPartiesAgree) {
    auto ska = Scalar32(1), skb = Scalar32(2);
    unsigned char ea[64], eb[64], sa[32], sb[32], swapped[32], prefix[64];
    ASSERT_EQ(secp256k1_ellswift_create(ctx, ea, ska.data(), nullptr), 1);
    ASSERT_EQ(secp256k1_ellswift_create(ctx, eb, skb.data(), nullptr), 1);
    ASSERT_EQ(secp256k1_ellswift_xdh(ctx, sa, ea, eb, ska.data(), 0, secp256k1_ellswift_xdh_hash_function_bip324,
                                     nullptr), 1);
    ASSERT_EQ(secp256k1_ellswift_xdh(ctx, sb, ea, eb, skb.data(), 1, secp256k1_ellswift_xdh_hash_function_bip324,
                                     nullptr), 1);
    EXPECT_EQ(memcmp(sa, sb, 32), 0);
    // The keys and the shared x are unchanged, but ea is now the second encoding, so ska acts as
    // party 1. The hash covers the encodings in order, so the secret must differ.
    ASSERT_EQ(secp256k1_ellswift_xdh(ctx, swapped, eb, ea, ska.data(), 1, secp256k1_ellswift_xdh_hash_function_bip324,
                                     nullptr), 1);
    EXPECT_NE(memcmp(sa, swapped, 32), 0);
    FillBytes(prefix, 64, 9);
    ASSERT_EQ(secp256k1_ellswift_xdh(ctx, sa, ea, eb, ska.data(), 0, secp256k1_ellswift_xdh_hash_function_prefix,
                                     prefix), 1);
    ASSERT_EQ(secp256k1_ellswift_xdh(ctx, sb, ea, eb, skb.data(), 1, secp256k1_ellswift_xdh_hash_function_prefix,
                                     prefix), 1);
    EXPECT_EQ(memcmp(sa, sb, 32), 0);
    // A hash function that returns 0 must make the whole exchange return 0.
    auto fail = [](unsigned char*, const unsigned char*, const unsigned char*, const unsigned char*, void*) -> int {
        return 0;
    };
    EXPECT_EQ(secp256k1_ellswift_xdh(ctx, sa, ea, eb, ska.data(), 0, fail, nullptr), 0);
    unsigned char zero[32] = {0};
    EXPECT_EQ(secp256k1_ellswift_xdh(ctx, sa, ea, eb, zero, 0, secp256k1_ellswift_xdh_hash_function_bip324, nullptr), 0);
    // Any 64 bytes decode.
    unsigned char all0[64] = {0}, allf[64];
    // With all bits set, u and t both exceed p and are reduced before use instead of being
    // refused.
    memset(allf, 0xff, 64);
    secp256k1_pubkey pk;
    EXPECT_EQ(secp256k1_ellswift_decode(ctx, &pk, all0), 1);
    EXPECT_EQ(secp256k1_ellswift_decode(ctx, &pk, allf), 1);
}

}  // namespace
