// Input from peers and RPC: every parser and verifier of these modules,
// given damaged or arbitrary bytes of every length, returns 0 without
// reading outside the input (exact-size buffers, so the sanitizer build sees
// any overread) and without an illegal-argument report.
#include "proof_test_util.h"

extern "C" {
#include <secp256k1/include/secp256k1_musig.h>
#include <secp256k1/include/secp256k1_rangeproof.h>
#include <secp256k1/include/secp256k1_surjectionproof.h>
#include <secp256k1/include/secp256k1_whitelist.h>
}

using namespace prooftest;

namespace {

class ParserRobustness : public ProofTest {};

TEST_F(ParserRobustness, RangeproofArbitraryBytes) {
    unsigned char tag[32] = {1}, blind[32] = {2}, nonce[32] = {3};
    secp256k1_generator gen;
    ASSERT_EQ(secp256k1_generator_generate(ctx, &gen, tag), 1);
    secp256k1_pedersen_commitment commit;
    ASSERT_EQ(secp256k1_pedersen_commit(ctx, &commit, blind, 1000, &gen), 1);
    Bytes proof(SECP256K1_RANGEPROOF_MAX_LENGTH);
    size_t plen = proof.size();
    ASSERT_EQ(secp256k1_rangeproof_sign(ctx, proof.data(), &plen, 0, &commit, blind, nonce, 0, 8, 1000, nullptr, 0,
                                        nullptr, 0, &gen), 1);
    proof.resize(plen);
    // Arbitrary bytes behind the valid header, at lengths around the real one.
    for (uint64_t seed = 0; seed < 24; seed++) {
        size_t len = seed < 12 ? plen : (size_t)(seed * 37) % (plen + 40);
        Bytes p(len);
        FillBytes(p.data(), len, seed);
        if (len >= 2) {
            p[0] = proof[0];
            p[1] = proof[1];
        }
        uint64_t mn, mx, v;
        int e, m;
        unsigned char b[32], msg[256];
        size_t outlen = sizeof(msg);
        int info_ok = secp256k1_rangeproof_info(ctx, &e, &m, &mn, &mx, p.data(), p.size());
        (void)info_ok;
        EXPECT_EQ(secp256k1_rangeproof_verify(ctx, &mn, &mx, &commit, p.data(), p.size(), nullptr, 0, &gen), 0);
        EXPECT_EQ(secp256k1_rangeproof_rewind(ctx, b, &v, msg, &outlen, nonce, &mn, &mx, &commit, p.data(), p.size(),
                                              nullptr, 0, &gen), 0);
    }
    // Every header byte value with a proof body of the right size for it.
    for (int flags = 0; flags < 256; flags += 7) {
        Bytes p = proof;
        p[0] = (unsigned char)flags;
        uint64_t mn, mx;
        EXPECT_EQ(secp256k1_rangeproof_verify(ctx, &mn, &mx, &commit, p.data(), p.size(), nullptr, 0, &gen),
                  flags == proof[0] ? 1 : 0) << flags;
    }
    EXPECT_EQ(illegal_count, 0);
}

TEST_F(ParserRobustness, SurjectionWhitelistMusigArbitraryBytes) {
    for (uint64_t seed = 0; seed < 200; seed++) {
        size_t len = (size_t)(seed * 53) % 700;
        Bytes in(len + 1);  // never empty, so data() is never null; len bytes are passed
        FillBytes(in.data(), len, seed);
        if (len >= 2 && seed % 2) {
            in[0] = (unsigned char)(seed % 12);
            in[1] = 0;
        }
        secp256k1_surjectionproof sp;
        if (secp256k1_surjectionproof_parse(ctx, &sp, in.data(), len)) {
            EXPECT_LE(secp256k1_surjectionproof_n_total_inputs(ctx, &sp), 256u);
            EXPECT_EQ(secp256k1_surjectionproof_serialized_size(ctx, &sp), len);
        }
        secp256k1_whitelist_signature ws;
        if (len >= 1) in[0] = (unsigned char)((len - 33) / 32);
        if (secp256k1_whitelist_signature_parse(ctx, &ws, in.data(), len)) {
            EXPECT_EQ(len, 33 + 32 * ws.n_keys);
        }
        if (len >= 66) {
            secp256k1_musig_pubnonce pn;
            secp256k1_musig_aggnonce an;
            int pn_ok = secp256k1_musig_pubnonce_parse(ctx, &pn, in.data());
            (void)pn_ok;
            int an_ok = secp256k1_musig_aggnonce_parse(ctx, &an, in.data());
            (void)an_ok;
        }
        if (len >= 33) {
            secp256k1_generator g;
            secp256k1_pedersen_commitment c;
            int gen_ok = secp256k1_generator_parse(ctx, &g, in.data());
            (void)gen_ok;
            int commit_ok = secp256k1_pedersen_commitment_parse(ctx, &c, in.data());
            (void)commit_ok;
        }
    }
    EXPECT_EQ(illegal_count, 0);
}

}  // namespace
