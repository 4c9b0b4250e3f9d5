// Surjection proofs and whitelist signatures.
#include "proof_test_util.h"

extern "C" {
#include <secp256k1/include/secp256k1_surjectionproof.h>
#include <secp256k1/include/secp256k1_whitelist.h>
}

using namespace prooftest;

namespace {

// Two gtest fixtures drive the surjection proof and whitelist signature calls of the library. In
// both, Make derives tags or keys from a small seed, so the values repeat from run to run, and
// returns them with the secrets that signing needs. A surjection round trip calls initialize,
// which picks the used inputs and reports the matching index, then generate with the blinding keys
// for that index, then verify; whitelist tests sign and verify directly. Refusal tests build byte
// strings by hand or change one part of a good proof, so that one rule at a time decides the
// result.
class SurjectionTest : public ProofTest {
protected:
    // The tags, blinding keys and blinded generators of the inputs share one index: blinds[i] and
    // fixed[i] produce eph[i]. The out_ members are the same three things for the output.
    struct Setup {
        std::vector<secp256k1_fixed_asset_tag> fixed;
        std::vector<std::array<unsigned char, 32>> blinds;
        std::vector<secp256k1_generator> eph;
        secp256k1_fixed_asset_tag out_fixed;
        std::array<unsigned char, 32> out_blind;
        secp256k1_generator out_eph;
    };

    // n inputs with distinct assets; the output carries the asset of input k.
    Setup Make(size_t n, size_t k, uint64_t seed) {
        Setup s;
        s.fixed.resize(n);
        s.eph.resize(n);
        for (size_t i = 0; i < n; i++) {
            // Tag seeds start at seed * 1000 and blinding seeds 500 above them, so the two ranges
            // stay apart as long as n is at most 500; the largest n used here is 256.
            FillBytes(s.fixed[i].data, 32, seed * 1000 + i);
            s.blinds.push_back(Scalar32(seed * 1000 + 500 + i));
            EXPECT_EQ(secp256k1_generator_generate_blinded(ctx, &s.eph[i], s.fixed[i].data, s.blinds[i].data()), 1);
        }
        s.out_fixed = s.fixed[k];
        // The output gets a blinding key of its own, so out_eph differs from eph[k] although both
        // commit to the same asset.
        s.out_blind = Scalar32(seed * 7 + 3);
        EXPECT_EQ(secp256k1_generator_generate_blinded(ctx, &s.out_eph, s.out_fixed.data, s.out_blind.data()), 1);
        return s;
    }
};

TEST_F(SurjectionTest, GenerateVerifyRoundTripSizes) {
    // The cases cover a single input, all inputs used, a match at the last position, and the
    // maximum of 256 inputs. With 100 inputs the bitmap needs 13 bytes and its last byte is only
    // partly filled.
    struct Case { size_t n, use, k; } cases[] = {{1, 1, 0}, {2, 1, 1}, {3, 3, 2}, {16, 3, 9}, {100, 3, 42},
                                                 {256, 3, 255}, {256, 256, 17}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.use << " of " << c.n);
        Setup s = Make(c.n, c.k, c.n * 31 + c.use);
        secp256k1_surjectionproof proof;
        // No case has an input 9999, so the later comparison with c.k shows that initialize really
        // wrote the index.
        size_t index = 9999;
        unsigned char seed[32];
        FillBytes(seed, 32, c.n);
        // The return value is the number of selections tried. Three inputs out of 256 include the
        // matching one with chance 3/256, about once in 85 tries, so the limit of 5000 leaves
        // ample room.
        int attempts = secp256k1_surjectionproof_initialize(ctx, &proof, &index, s.fixed.data(), c.n, c.use,
                                                            &s.out_fixed, 5000, seed);
        ASSERT_GE(attempts, 1);
        // When all inputs are used, the first selection must already contain the matching one.
        if (c.use == c.n) {
            EXPECT_EQ(attempts, 1);
        }
        ASSERT_EQ(index, c.k);
        EXPECT_EQ(secp256k1_surjectionproof_n_total_inputs(ctx, &proof), c.n);
        EXPECT_EQ(secp256k1_surjectionproof_n_used_inputs(ctx, &proof), c.use);
        ASSERT_EQ(secp256k1_surjectionproof_generate(ctx, &proof, s.eph.data(), c.n, &s.out_eph, index,
                                                     s.blinds[index].data(), s.out_blind.data()), 1);
        ASSERT_EQ(secp256k1_surjectionproof_verify(ctx, &proof, s.eph.data(), c.n, &s.out_eph), 1);

        size_t size = secp256k1_surjectionproof_serialized_size(ctx, &proof);
        // Two bytes of input count, one bitmap bit per input, then the 32-byte challenge and one
        // 32-byte s value per used input. For 3 of 100 that is 2 + 13 + 32 * 4 = 143.
        EXPECT_EQ(size, 2 + (c.n + 7) / 8 + 32 * (c.use + 1));
        Bytes ser(size);
        // The length argument goes in as the buffer's capacity and comes back as the bytes
        // written, so it is set again before the call that should succeed.
        size_t len = size - 1;
        EXPECT_EQ(secp256k1_surjectionproof_serialize(ctx, ser.data(), &len, &proof), 0) << "one byte short";
        len = size;
        ASSERT_EQ(secp256k1_surjectionproof_serialize(ctx, ser.data(), &len, &proof), 1);
        ASSERT_EQ(len, size);
        secp256k1_surjectionproof parsed;
        ASSERT_EQ(secp256k1_surjectionproof_parse(ctx, &parsed, ser.data(), ser.size()), 1);
        Bytes ser2(size);
        ASSERT_EQ(secp256k1_surjectionproof_serialize(ctx, ser2.data(), &len, &parsed), 1);
        EXPECT_EQ(ser, ser2);
        EXPECT_EQ(secp256k1_surjectionproof_verify(ctx, &parsed, s.eph.data(), c.n, &s.out_eph), 1);

        // Damage: the challenge, the last s value, or the claimed output.
        Bytes bad = ser;
        // The challenge starts right after count and bitmap, at byte 15 for 100 inputs. Parsing
        // still succeeds because it does not test the ring equation; only verify can notice the
        // change.
        bad[2 + (c.n + 7) / 8] ^= 1;
        ASSERT_EQ(secp256k1_surjectionproof_parse(ctx, &parsed, bad.data(), bad.size()), 1);
        EXPECT_EQ(secp256k1_surjectionproof_verify(ctx, &parsed, s.eph.data(), c.n, &s.out_eph), 0);
        bad = ser;
        bad.back() ^= 0x80;
        ASSERT_EQ(secp256k1_surjectionproof_parse(ctx, &parsed, bad.data(), bad.size()), 1);
        EXPECT_EQ(secp256k1_surjectionproof_verify(ctx, &parsed, s.eph.data(), c.n, &s.out_eph), 0);
        // Input k's own generator carries the right asset but another blinding key. A proof holds
        // for one exact output generator, not for the asset in general.
        EXPECT_EQ(secp256k1_surjectionproof_verify(ctx, &proof, s.eph.data(), c.n, &s.eph[c.k]), 0);
        // One input fewer contradicts the count stored in the proof. The single-input case is left
        // out because it would pass a count of zero.
        if (c.n > 1) {
            EXPECT_EQ(secp256k1_surjectionproof_verify(ctx, &proof, s.eph.data(), c.n - 1, &s.out_eph), 0);
        }
    }
}

TEST_F(SurjectionTest, InitializeLimitsAndRetries) {
    // One more than the maximum of 256, so the oversized call below still points at 257 real tags.
    std::vector<secp256k1_fixed_asset_tag> tags(257);
    for (size_t i = 0; i < tags.size(); i++) FillBytes(tags[i].data, 32, i + 1);
    secp256k1_fixed_asset_tag absent;
    memset(absent.data, 0xee, 32);
    secp256k1_surjectionproof proof;
    size_t index;
    unsigned char seed[32] = {1};
    EXPECT_EQ(secp256k1_surjectionproof_initialize(ctx, &proof, &index, tags.data(), 257, 3, &tags[0], 10, seed), 0);
    ExpectIllegal("n_input_tags <= SECP256K1_SURJECTIONPROOF_MAX_N_INPUTS");
    // Using 4 of 3 inputs cannot be satisfied. Every call that reports an illegal argument is
    // followed by its own ExpectIllegal, so the reports do not pile up.
    EXPECT_EQ(secp256k1_surjectionproof_initialize(ctx, &proof, &index, tags.data(), 3, 4, &tags[0], 10, seed), 0);
    ExpectIllegal("n_input_tags_to_use <= n_input_tags");
    EXPECT_GE(secp256k1_surjectionproof_initialize(ctx, &proof, &index, tags.data(), 256, 3, &tags[5], 1000, seed), 1);
    EXPECT_EQ(index, 5u);
    // No input carries the output's asset: every attempt is spent, result 0.
    for (size_t iters : {size_t(0), size_t(1), size_t(7)}) {
        EXPECT_EQ(secp256k1_surjectionproof_initialize(ctx, &proof, &index, tags.data(), 10, 3, &absent, iters, seed),
                  0) << iters;
    }
    // Running out of attempts, even with a limit of zero, is an ordinary failure and must not be
    // reported as an illegal argument.
    EXPECT_EQ(illegal_count, 0);
}

// Draws skip bytes at or above 256 - (256 mod n) so that every index is
// equally likely: with 3 inputs the byte 255 is skipped, with 256 it is used.
TEST_F(SurjectionTest, DrawsSkipBiasedBytes) {
    std::vector<secp256k1_fixed_asset_tag> tags(256);
    for (size_t i = 0; i < tags.size(); i++) FillBytes(tags[i].data, 32, i + 1);
    secp256k1_surjectionproof proof;
    size_t index = 999;
    // The selection takes its first random bytes straight from the seed. For 3 inputs, 256 mod 3
    // is 1, so the bound is 255 and byte 255 is dropped; for 256 inputs the remainder is 0 and
    // nothing is dropped.
    unsigned char seed[32] = {255, 1};
    // 255 skipped, then 1: input 1 on the first attempt. (Taken as 255 mod 3
    // = 0, the first attempt would miss.)
    EXPECT_EQ(secp256k1_surjectionproof_initialize(ctx, &proof, &index, tags.data(), 3, 1, &tags[1], 10, seed), 1);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(secp256k1_surjectionproof_n_used_inputs(ctx, &proof), 1u);
    // Input i is bit i % 8 of bitmap byte i / 8, so input 1 alone gives 0x02.
    EXPECT_EQ(proof.used_inputs[0], 0x02);
    EXPECT_EQ(secp256k1_surjectionproof_initialize(ctx, &proof, &index, tags.data(), 256, 1, &tags[255], 10, seed), 1);
    EXPECT_EQ(index, 255u);
}

TEST_F(SurjectionTest, ParseRefusals) {
    secp256k1_surjectionproof proof;
    // Two count bytes and a 32-byte challenge. Zero inputs need no bitmap and no s values, so 34
    // bytes is the exact length and parsing accepts it; the refusal is left to verify.
    Bytes zero_inputs(34, 0);
    EXPECT_EQ(secp256k1_surjectionproof_parse(ctx, &proof, zero_inputs.data(), zero_inputs.size()), 1);
    EXPECT_EQ(secp256k1_surjectionproof_n_total_inputs(ctx, &proof), 0u);
    secp256k1_generator g;
    unsigned char tag[32] = {3};
    ASSERT_EQ(secp256k1_generator_generate(ctx, &g, tag), 1);
    EXPECT_EQ(secp256k1_surjectionproof_verify(ctx, &proof, &g, 0, &g), 0) << "no inputs";

    // Where possible the length is right, so that only the named defect can cause the refusal. The
    // count is little-endian: 0x01 0x01 is 257, with a 33-byte bitmap. Nine inputs take two bitmap
    // bytes, and 0x02 in the second marks a tenth input that does not exist; two bits are set,
    // hence 32 * 3 bytes after it. In the last case bitmap 0x03 calls for 96 bytes but only 64
    // follow.
    struct Case { const char* what; Bytes in; } cases[] = {
        {"empty", {}},
        {"one byte", {1}},
        {"257 inputs", [] { Bytes b = {0x01, 0x01}; b.resize(2 + 33 + 64, 0); b[2] = 1; return b; }()},
        {"bitmap missing", {0x09, 0x00, 0x01}},
        {"padding bit of 9 inputs", [] { Bytes b = {0x09, 0x00, 0x01, 0x02}; b.resize(4 + 32 * 3, 0); return b; }()},
        {"trailing byte", [] { Bytes b = {0x01, 0x00, 0x01}; b.resize(3 + 64 + 1, 0); return b; }()},
        {"missing s value", [] { Bytes b = {0x02, 0x00, 0x03}; b.resize(3 + 64, 0); return b; }()},
    };
    for (const auto& c : cases) {
        // data() of an empty vector may be null, so a real pointer with length 0 is passed and the
        // length alone is tested.
        EXPECT_EQ(secp256k1_surjectionproof_parse(ctx, &proof, c.in.empty() ? zero_inputs.data() : c.in.data(),
                                                  c.in.size()), 0) << c.what;
    }
    // Counterpart of the padding case: same length and same number of set bits, but the second
    // bitmap byte marks input 8, the last real one.
    Bytes ok = {0x09, 0x00, 0x01, 0x01};
    ok.resize(4 + 32 * 3, 0);
    EXPECT_EQ(secp256k1_surjectionproof_parse(ctx, &proof, ok.data(), ok.size()), 1);
}

// Regression: a proof whose bitmap uses no input has an empty ring, and its
// verification would only compare e0 with SHA-256 of the message, which
// anyone can compute from the tags: the forgery below. Verification must
// refuse a proof that uses no input.
TEST_F(SurjectionTest, NoInputUsedForgeryIsRefused) {
    Setup s = Make(3, 1, 11);
    // The message: SHA-256 over the 33-byte forms of the input tags, then the
    // output tag (0x02 or 0x03 by the parity of y, then x).
    Bytes all;
    auto append = [&](const secp256k1_generator& g) {
        // This reads the generator's internal bytes directly: x in the first 32, y in the last 32,
        // big-endian, so byte 63 holds the parity of y.
        all.push_back((unsigned char)(0x02 | (g.data[63] & 1)));
        all.insert(all.end(), g.data, g.data + 32);
    };
    for (const auto& g : s.eph) append(g);
    append(s.out_eph);
    // The inner hash is the message over 4 * 33 = 132 bytes; the outer one is the challenge an
    // empty ring would be compared with.
    const Bytes e0 = Sha256(Sha256(all));
    Bytes forged = {0x03, 0x00, 0x00};  // three inputs, none used
    forged.insert(forged.end(), e0.begin(), e0.end());
    secp256k1_surjectionproof proof;
    // The 35 bytes are well formed for a proof with no used input, so parsing must accept them for
    // the check in verify to be reached.
    ASSERT_EQ(secp256k1_surjectionproof_parse(ctx, &proof, forged.data(), forged.size()), 1);
    EXPECT_EQ(secp256k1_surjectionproof_n_used_inputs(ctx, &proof), 0u);
    EXPECT_EQ(secp256k1_surjectionproof_verify(ctx, &proof, s.eph.data(), s.eph.size(), &s.out_eph), 0);
}

TEST_F(SurjectionTest, GenerateRefusesOutputEqualToAnInput) {
    Setup s = Make(3, 1, 5);
    secp256k1_surjectionproof proof;
    size_t index;
    unsigned char seed[32] = {9};
    ASSERT_GE(secp256k1_surjectionproof_initialize(ctx, &proof, &index, s.fixed.data(), 3, 3, &s.out_fixed, 10, seed), 1);
    // Output and input 1 are the same generator with the same blinding key, so both the difference
    // of the points and the difference of the keys are zero. That leaves no usable ring member or
    // secret, and generate must fail.
    EXPECT_EQ(secp256k1_surjectionproof_generate(ctx, &proof, s.eph.data(), 3, &s.eph[1], index,
                                                 s.blinds[1].data(), s.blinds[1].data()), 0);
    // An index that is not used still signs (at ring position 0) but proves nothing true.
    unsigned char kOrder[32];
    // The group order itself is the smallest value that is out of range for a key. The temporary
    // from FromHex lives until the end of this statement, long enough for the copy.
    memcpy(kOrder, FromHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141").data(), 32);
    EXPECT_EQ(secp256k1_surjectionproof_generate(ctx, &proof, s.eph.data(), 3, &s.out_eph, index, kOrder,
                                                 s.out_blind.data()), 0) << "blinding key >= n";
}

TEST_F(SurjectionTest, AllocateAndDestroy) {
    Setup s = Make(4, 2, 8);
    secp256k1_surjectionproof* proof = nullptr;
    size_t index;
    unsigned char seed[32] = {4};
    ASSERT_GE(secp256k1_surjectionproof_allocate_initialized(ctx, &proof, &index, s.fixed.data(), 4, 2, &s.out_fixed,
                                                             100, seed), 1);
    ASSERT_NE(proof, nullptr);
    EXPECT_EQ(secp256k1_surjectionproof_generate(ctx, proof, s.eph.data(), 4, &s.out_eph, index,
                                                 s.blinds[index].data(), s.out_blind.data()), 1);
    EXPECT_EQ(secp256k1_surjectionproof_verify(ctx, proof, s.eph.data(), 4, &s.out_eph), 1);
    secp256k1_surjectionproof_destroy(proof);
    secp256k1_fixed_asset_tag absent;
    memset(absent.data, 0xee, 32);
    // After destroy, proof still holds the old address. The failed call has to overwrite it with
    // null, which the check below can tell apart from leaving it alone.
    EXPECT_EQ(secp256k1_surjectionproof_allocate_initialized(ctx, &proof, &index, s.fixed.data(), 4, 2, &absent, 3,
                                                             seed), 0);
    EXPECT_EQ(proof, nullptr);
    secp256k1_surjectionproof_destroy(nullptr);
}

class WhitelistTest : public ProofTest {
protected:
    // online[i] and offline[i] form one whitelist entry, with their secrets at the same index; sub
    // is the key being whitelisted.
    struct Keys {
        std::vector<secp256k1_pubkey> online, offline;
        std::vector<std::array<unsigned char, 32>> online_sk, offline_sk;
        secp256k1_pubkey sub;
        std::array<unsigned char, 32> sub_sk;
    };
    Keys Make(size_t n, uint64_t seed) {
        Keys k;
        k.online.resize(n);
        k.offline.resize(n);
        for (size_t i = 0; i < n; i++) {
            // Online keys take even seed offsets and offline keys odd ones, so no two secrets in a
            // set share a seed.
            k.online_sk.push_back(Scalar32(seed * 1000 + 2 * i));
            k.offline_sk.push_back(Scalar32(seed * 1000 + 2 * i + 1));
            EXPECT_EQ(secp256k1_ec_pubkey_create(ctx, &k.online[i], k.online_sk[i].data()), 1);
            EXPECT_EQ(secp256k1_ec_pubkey_create(ctx, &k.offline[i], k.offline_sk[i].data()), 1);
        }
        k.sub_sk = Scalar32(seed * 77 + 5);
        EXPECT_EQ(secp256k1_ec_pubkey_create(ctx, &k.sub, k.sub_sk.data()), 1);
        return k;
    }
    // Returns offline secret i plus the sub secret modulo the group order, which is the second
    // secret whitelist_sign expects. The addition works in place on a copy, so the Keys stay
    // unchanged.
    std::array<unsigned char, 32> Summed(const Keys& k, size_t i) {
        std::array<unsigned char, 32> s = k.offline_sk[i];
        EXPECT_EQ(secp256k1_ec_seckey_tweak_add(ctx, s.data(), k.sub_sk.data()), 1);
        return s;
    }
};

TEST_F(WhitelistTest, SignVerifySerializeSizes) {
    // 255 is the largest count allowed, and it is signed at its last index.
    struct Case { size_t n, index; } cases[] = {{1, 0}, {3, 2}, {10, 4}, {255, 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Keys k = Make(c.n, c.n);
        auto summed = Summed(k, c.index);
        secp256k1_whitelist_signature sig, sig2;
        ASSERT_EQ(secp256k1_whitelist_sign(ctx, &sig, k.online.data(), k.offline.data(), c.n, &k.sub,
                                           k.online_sk[c.index].data(), summed.data(), c.index), 1);
        ASSERT_EQ(secp256k1_whitelist_verify(ctx, &sig, k.online.data(), k.offline.data(), c.n, &k.sub), 1);
        ASSERT_EQ(secp256k1_whitelist_sign(ctx, &sig2, k.online.data(), k.offline.data(), c.n, &k.sub,
                                           k.online_sk[c.index].data(), summed.data(), c.index), 1);
        // Only the challenge and n s values are compared; the array has a fixed size and bytes
        // past 32 * (n + 1) are not part of the signature.
        EXPECT_EQ(memcmp(sig.data, sig2.data, 32 * (c.n + 1)), 0) << "deterministic";
        EXPECT_EQ(secp256k1_whitelist_signature_n_keys(&sig), c.n);

        // One count byte, the 32-byte challenge and 32 bytes per key: 129 bytes for 3 keys.
        Bytes ser(33 + 32 * c.n);
        size_t len = ser.size() - 1;
        EXPECT_EQ(secp256k1_whitelist_signature_serialize(ctx, ser.data(), &len, &sig), 0);
        EXPECT_EQ(len, ser.size() - 1) << "length unchanged on failure";
        len = ser.size();
        ASSERT_EQ(secp256k1_whitelist_signature_serialize(ctx, ser.data(), &len, &sig), 1);
        secp256k1_whitelist_signature parsed;
        ASSERT_EQ(secp256k1_whitelist_signature_parse(ctx, &parsed, ser.data(), ser.size()), 1);
        EXPECT_EQ(secp256k1_whitelist_verify(ctx, &parsed, k.online.data(), k.offline.data(), c.n, &k.sub), 1);
        Bytes longer = ser;
        longer.push_back(0);
        EXPECT_EQ(secp256k1_whitelist_signature_parse(ctx, &parsed, longer.data(), longer.size()), 0);

        // Swapped lists, a different sub key, a count mismatch, a damaged s.
        EXPECT_EQ(secp256k1_whitelist_verify(ctx, &sig, k.offline.data(), k.online.data(), c.n, &k.sub), 0);
        EXPECT_EQ(secp256k1_whitelist_verify(ctx, &sig, k.online.data(), k.offline.data(), c.n, &k.online[0]), 0);
        if (c.n > 1) {
            EXPECT_EQ(secp256k1_whitelist_verify(ctx, &sig, k.online.data(), k.offline.data(), c.n - 1, &k.sub), 0);
        }
        parsed = sig;
        // s value i starts at 32 * (i + 1), so this is the final byte of the last one: byte 127
        // for 3 keys.
        parsed.data[32 * c.n + 31] ^= 1;
        EXPECT_EQ(secp256k1_whitelist_verify(ctx, &parsed, k.online.data(), k.offline.data(), c.n, &k.sub), 0);
    }
}

TEST_F(WhitelistTest, ArgumentLimits) {
    Keys k = Make(2, 3);
    auto summed = Summed(k, 0);
    // 256 valid keys, one over the limit, so the count is the only thing wrong with the call.
    std::vector<secp256k1_pubkey> many(256, k.online[0]);
    secp256k1_whitelist_signature sig;
    EXPECT_EQ(secp256k1_whitelist_sign(ctx, &sig, many.data(), many.data(), 256, &k.sub, k.online_sk[0].data(),
                                       summed.data(), 0), 0);
    ExpectIllegal("n_keys <= MAX_KEYS");
    // With no keys, index 0 is already out of range, so the index check is the one that reports.
    EXPECT_EQ(secp256k1_whitelist_sign(ctx, &sig, k.online.data(), k.offline.data(), 0, &k.sub, k.online_sk[0].data(),
                                       summed.data(), 0), 0);
    ExpectIllegal("index < n_keys");
    // A wrong summed key signs nothing that verifies.
    auto wrong = Summed(k, 1);
    if (secp256k1_whitelist_sign(ctx, &sig, k.online.data(), k.offline.data(), 2, &k.sub, k.online_sk[0].data(),
                                 wrong.data(), 0)) {
        EXPECT_EQ(secp256k1_whitelist_verify(ctx, &sig, k.online.data(), k.offline.data(), 2, &k.sub), 0);
    }
    EXPECT_EQ(secp256k1_whitelist_signature_parse(ctx, &sig, k.sub.data, 0), 0) << "empty input";
}

// Regression: with zero keys the ring is empty and verification would only
// compare e0 with SHA-256(msg32), which anyone can compute. Both parsing and
// verification must refuse a count of zero.
TEST_F(WhitelistTest, ZeroKeyForgeryIsRefused) {
    Keys k = Make(1, 9);
    unsigned char sub33[33];
    size_t len = 33;
    ASSERT_EQ(secp256k1_ec_pubkey_serialize(ctx, sub33, &len, &k.sub, SECP256K1_EC_COMPRESSED), 1);
    Bytes msg32 = Sha256(Bytes(sub33, sub33 + 33));
    Bytes e0 = Sha256(msg32);
    // A zero count followed by the challenge is 33 bytes, exactly the length for no keys, so the
    // refusal must come from the count.
    Bytes forged = {0x00};
    forged.insert(forged.end(), e0.begin(), e0.end());
    secp256k1_whitelist_signature sig;
    EXPECT_EQ(secp256k1_whitelist_signature_parse(ctx, &sig, forged.data(), forged.size()), 0);
    // Since parsing refuses these bytes, the struct is filled by hand to reach verify. The call
    // also passes 0 keys, so a count mismatch cannot be what fails.
    sig.n_keys = 0;
    memcpy(sig.data, e0.data(), 32);
    EXPECT_EQ(secp256k1_whitelist_verify(ctx, &sig, k.online.data(), k.offline.data(), 0, &k.sub), 0);
}

}  // namespace
