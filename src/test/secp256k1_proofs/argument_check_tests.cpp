// The argument checks of every operation of the proof and MuSig2 modules:
// the exact text each one reports and the order they are made in. Entry k of
// a case makes argument check k and every later one fail at once, so the one
// reported must be check k: a check that is missing, misspelt or made out of
// order shows up as a wrong text (or as a crash on the argument it let by).
#include "proof_test_util.h"

#include <functional>

extern "C" {
#include <secp256k1/include/secp256k1_commitment.h>
#include <secp256k1/include/secp256k1_ellswift.h>
#include <secp256k1/include/secp256k1_extrakeys.h>
#include <secp256k1/include/secp256k1_generator.h>
#include <secp256k1/include/secp256k1_musig.h>
#include <secp256k1/include/secp256k1_rangeproof.h>
#include <secp256k1/include/secp256k1_surjectionproof.h>
#include <secp256k1/include/secp256k1_whitelist.h>
}

using namespace prooftest;

namespace {

// p when check i still passes (i < k), else NULL.
template <class T>
T* Arg(T* p, int i, int k) {
    // i is the place of the check in the order of checks, not the place of the parameter. With k =
    // 2, arguments 0 and 1 are passed as they are, while 2, 3 and later ones become null.
    return i < k ? p : nullptr;
}

// Builds one well-formed object of each kind, so that the tests can make any chosen argument good
// and the rest bad. Each test hands Expect a list of texts and a lambda that maps k to the
// arguments. The objects have to be real ones because the checks before k must pass on them.
class ArgumentChecks : public ProofTest {
protected:
    void SetUp() override {
        ProofTest::SetUp();
        sk = Scalar32(11);
        ASSERT_EQ(secp256k1_ec_pubkey_create(ctx, &pk, sk.data()), 1);
        ASSERT_EQ(secp256k1_keypair_create(ctx, &kp, sk.data()), 1);
        const secp256k1_pubkey* pks[1] = {&pk};
        // A group of one signer is enough for every later step. The aggregate key itself is not
        // wanted, so its output is null and only the cache is filled.
        ASSERT_EQ(secp256k1_musig_pubkey_agg(ctx, nullptr, &cache, pks, 1), 1);
        FillBytes(msg, 32, 5);
        // NewNonce reads msg and cache and writes pubnonce, so it has to come after the first two
        // are filled and before the nonces are aggregated.
        ASSERT_EQ(NewNonce(&secnonce), 1);
        const secp256k1_musig_pubnonce* pns[1] = {&pubnonce};
        ASSERT_EQ(secp256k1_musig_nonce_agg(ctx, &aggnonce, pns, 1), 1);
        ASSERT_EQ(secp256k1_musig_nonce_process(ctx, &session, &aggnonce, msg, &cache, nullptr), 1);
        // This spends secnonce. A test that signs again has to make a new one with NewNonce.
        ASSERT_EQ(secp256k1_musig_partial_sign(ctx, &psig, &secnonce, &kp, &cache, &session), 1);

        unsigned char tag[32];
        FillBytes(tag, 32, 6);
        ASSERT_EQ(secp256k1_generator_generate(ctx, &gen, tag), 1);
        blind = Scalar32(12);
        // The value 1000 and the blinding factor must be the same ones given to the range proof
        // below, which proves this commitment.
        ASSERT_EQ(secp256k1_pedersen_commit(ctx, &commit, blind.data(), 1000, &gen), 1);
        proof.resize(SECP256K1_RANGEPROOF_MAX_LENGTH);
        size_t plen = proof.size();
        // plen goes in as the buffer's capacity and comes back as the proof's length; the resize
        // that follows makes proof.size() the true length for the tests. The bytes of tag serve
        // here as the nonce too.
        ASSERT_EQ(secp256k1_rangeproof_sign(ctx, proof.data(), &plen, 0, &commit, blind.data(), tag, 0, 8, 1000,
                                            nullptr, 0, nullptr, 0, &gen), 1);
        proof.resize(plen);

        memset(&fixed_tag, 3, sizeof(fixed_tag));
        unsigned char seed[32] = {9};
        size_t index;
        // The only input tag equals the output tag, so the first draw must find a match. The
        // result is the number of draws used, hence exactly 1.
        ASSERT_EQ(secp256k1_surjectionproof_initialize(ctx, &sproof, &index, &fixed_tag, 1, 1, &fixed_tag, 10, seed),
                  1);
        // Shows that every call above passed its argument checks. Expect clears the count before
        // each of its own calls.
        ASSERT_EQ(illegal_count, 0);
    }

    // A fresh nonce pair for pk (the secret nonce is spent by every signing).
    int NewNonce(secp256k1_musig_secnonce* sn) {
        unsigned char rand[32];
        // The seed is raised before use, so the first nonce uses 101 and no two calls share their
        // randomness.
        FillBytes(rand, 32, ++nonce_seed);
        // Also overwrites the member pubnonce, which then no longer belongs to the signature made
        // in SetUp. The argument checks only need it to be well formed.
        return secp256k1_musig_nonce_gen(ctx, sn, &pubnonce, rand, sk.data(), &pk, msg, &cache, nullptr);
    }

    // Runs call(k) for every k and expects result 0 with texts[k] reported.
    void Expect(const char* op, const std::vector<std::string>& texts, const std::function<int(int)>& call) {
        // The number of texts sets the range of k. With three texts k runs from 0 to 2, so even
        // the last call still has its final check failing and no call is expected to succeed.
        for (int k = 0; k < (int)texts.size(); k++) {
            // Count and text are cleared each time, so a stale report from the previous k cannot
            // satisfy the comparison.
            illegal_count = 0;
            last_illegal.clear();
            EXPECT_EQ(call(k), 0) << op << " check " << k;
            // Exactly one report shows that the operation returned at the first failed check.
            // Going on to the next bad argument would raise the count to 2.
            EXPECT_EQ(illegal_count, 1) << op << " check " << k;
            EXPECT_EQ(last_illegal, texts[k]) << op << " check " << k;
        }
    }

    std::array<unsigned char, 32> sk{}, blind{};
    unsigned char msg[32];
    // Counter behind NewNonce; it starts well above the fixed seeds 5 and 6 of SetUp.
    uint64_t nonce_seed = 100;
    secp256k1_pubkey pk;
    secp256k1_keypair kp;
    secp256k1_musig_keyagg_cache cache;
    // Holds a spent nonce once SetUp is done.
    secp256k1_musig_secnonce secnonce;
    secp256k1_musig_pubnonce pubnonce;
    secp256k1_musig_aggnonce aggnonce;
    secp256k1_musig_session session;
    secp256k1_musig_partial_sig psig;
    secp256k1_generator gen;
    secp256k1_pedersen_commitment commit;
    // Trimmed to the real proof length in SetUp.
    Bytes proof;
    secp256k1_fixed_asset_tag fixed_tag;
    secp256k1_surjectionproof sproof;
};

TEST_F(ArgumentChecks, MusigKeysAndNonces) {
    const secp256k1_pubkey* pks[1] = {&pk};
    // An array that is itself valid but has a null entry, for the check on the elements.
    const secp256k1_pubkey* nullpks[1] = {nullptr};
    unsigned char t32[32] = {1}, b66[66];
    secp256k1_xonly_pubkey xpk;
    secp256k1_pubkey out;
    // Tweaking changes the cache in place, so these calls work on a copy and the fixture's cache
    // keeps its state.
    secp256k1_musig_keyagg_cache c2 = cache;
    Expect("pubkey_agg", {"pubkeys != NULL", "n_pubkeys > 0", "pubkeys[i] != NULL"}, [&](int k) {
        // k = 0 passes a null array, k = 1 an array with count 0, and k = 2 the same array with
        // count 1, so that its null entry is looked at.
        return secp256k1_musig_pubkey_agg(ctx, &xpk, nullptr, k > 0 ? (k > 2 ? pks : nullpks) : nullptr, k > 1 ? 1 : 0);
    });
    Expect("pubkey_get", {"agg_pk != NULL", "keyagg_cache != NULL"},
           [&](int k) { return secp256k1_musig_pubkey_get(ctx, Arg(&out, 0, k), Arg(&cache, 1, k)); });
    Expect("ec_tweak_add", {"keyagg_cache != NULL", "tweak32 != NULL"},
           [&](int k) { return secp256k1_musig_pubkey_ec_tweak_add(ctx, &out, Arg(&c2, 0, k), Arg(t32, 1, k)); });
    Expect("xonly_tweak_add", {"keyagg_cache != NULL", "tweak32 != NULL"},
           [&](int k) { return secp256k1_musig_pubkey_xonly_tweak_add(ctx, &out, Arg(&c2, 0, k), Arg(t32, 1, k)); });
    secp256k1_musig_pubnonce pn;
    secp256k1_musig_aggnonce an;
    ASSERT_EQ(secp256k1_musig_pubnonce_serialize(ctx, b66, &pubnonce), 1);
    Expect("pubnonce_parse", {"nonce != NULL", "in66 != NULL"},
           [&](int k) { return secp256k1_musig_pubnonce_parse(ctx, Arg(&pn, 0, k), Arg(b66, 1, k)); });
    Expect("pubnonce_serialize", {"out66 != NULL", "nonce != NULL"},
           [&](int k) { return secp256k1_musig_pubnonce_serialize(ctx, Arg(b66, 0, k), Arg(&pubnonce, 1, k)); });
    Expect("aggnonce_parse", {"nonce != NULL", "in66 != NULL"},
           [&](int k) { return secp256k1_musig_aggnonce_parse(ctx, Arg(&an, 0, k), Arg(b66, 1, k)); });
    Expect("aggnonce_serialize", {"out66 != NULL", "nonce != NULL"},
           [&](int k) { return secp256k1_musig_aggnonce_serialize(ctx, Arg(b66, 0, k), Arg(&aggnonce, 1, k)); });
    secp256k1_musig_secnonce sn;
    Expect("nonce_gen", {"secnonce != NULL", "session_secrand32 != NULL", "pubnonce != NULL", "pubkey != NULL"},
           [&](int k) {
               // Filled inside the lambda, so each call starts from the same 32 bytes whatever an
               // earlier call did to its buffer.
               unsigned char rand[32];
               FillBytes(rand, 32, 77);
               // The checks do not follow the parameter list: the randomness is check 1 though it
               // is passed after the public nonce, which is check 2. The indexes given to Arg keep
               // that order.
               return secp256k1_musig_nonce_gen(ctx, Arg(&sn, 0, k), Arg(&pn, 2, k), Arg(rand, 1, k), sk.data(),
                                                Arg(&pk, 3, k), msg, &cache, nullptr);
           });
    Expect("nonce_gen_counter", {"secnonce != NULL", "keypair != NULL", "pubnonce != NULL"}, [&](int k) {
        // Here too the public nonce is passed early but checked last, after the key pair. The
        // counter value 7 has no check of its own.
        return secp256k1_musig_nonce_gen_counter(ctx, Arg(&sn, 0, k), Arg(&pn, 2, k), 7, Arg(&kp, 1, k), msg, &cache,
                                                 nullptr);
    });
    const secp256k1_musig_pubnonce* pns[1] = {&pubnonce};
    const secp256k1_musig_pubnonce* nullpns[1] = {nullptr};
    Expect("nonce_agg", {"aggnonce != NULL", "pubnonces != NULL", "n_pubnonces > 0", "pubnonces[i] != NULL"},
           [&](int k) {
               // The array turns non-null at k = 2 and the count turns 1 at k = 3. The null array,
               // the zero count and the null entry are thus each reported once.
               return secp256k1_musig_nonce_agg(ctx, Arg(&an, 0, k), k > 1 ? (k > 3 ? pns : nullpns) : nullptr,
                                                k > 2 ? 1 : 0);
           });
}

TEST_F(ArgumentChecks, MusigSessionsAndAdaptors) {
    secp256k1_musig_session s2;
    Expect("nonce_process", {"session != NULL", "aggnonce != NULL", "msg32 != NULL", "keyagg_cache != NULL"},
           [&](int k) {
               return secp256k1_musig_nonce_process(ctx, Arg(&s2, 0, k), Arg(&aggnonce, 1, k), Arg(msg, 2, k),
                                                    Arg(&cache, 3, k), nullptr);
           });
    secp256k1_musig_partial_sig ps;
    Expect("partial_sign", {"secnonce != NULL", "partial_sig != NULL", "keypair != NULL", "keyagg_cache != NULL",
                            "session != NULL"},
           [&](int k) {
               secp256k1_musig_secnonce sn;
               // Signing spends the nonce, so every call needs a new one. If making it fails, -1
               // cannot be mistaken for the 0 that Expect waits for.
               if (NewNonce(&sn) != 1) return -1;
               // The secret nonce is check 0 although the output signature comes before it in the
               // parameter list.
               int r = secp256k1_musig_partial_sign(ctx, Arg(&ps, 1, k), Arg(&sn, 0, k), Arg(&kp, 2, k),
                                                    Arg(&cache, 3, k), Arg(&session, 4, k));
               // Spent whenever the record itself was good, even if a later check failed.
               static const secp256k1_musig_secnonce zero{};
               // At k = 0 the function receives null instead of sn, so there is nothing to wipe
               // and the comparison would fail.
               if (k > 0) {
                   EXPECT_EQ(memcmp(&sn, &zero, sizeof(sn)), 0) << "check " << k;
               }
               return r;
           });
    Expect("partial_sig_verify", {"partial_sig != NULL", "pubnonce != NULL", "pubkey != NULL", "keyagg_cache != NULL",
                                  "session != NULL"},
           [&](int k) {
               // NewNonce has replaced pubnonce since psig was made, so the two do not match. That
               // is of no consequence, since every call stops at a null argument.
               return secp256k1_musig_partial_sig_verify(ctx, Arg(&psig, 0, k), Arg(&pubnonce, 1, k), Arg(&pk, 2, k),
                                                         Arg(&cache, 3, k), Arg(&session, 4, k));
           });
    unsigned char sig64[64], b32[32];
    const secp256k1_musig_partial_sig* sigs[1] = {&psig};
    const secp256k1_musig_partial_sig* nullsigs[1] = {nullptr};
    Expect("partial_sig_agg",
           {"sig64 != NULL", "session != NULL", "partial_sigs != NULL", "n_sigs > 0", "partial_sigs[i] != NULL"},
           [&](int k) {
               // For k = 2 the array is null, for k = 3 it is present with count 0, and for k = 4
               // the count is 1 and the entry is null.
               return secp256k1_musig_partial_sig_agg(ctx, Arg(sig64, 0, k), Arg(&session, 1, k),
                                                      k > 2 ? (k > 4 ? sigs : nullsigs) : nullptr, k > 3 ? 1 : 0);
           });
    ASSERT_EQ(secp256k1_musig_partial_sig_serialize(ctx, b32, &psig), 1);
    Expect("partial_sig_parse", {"sig != NULL", "in32 != NULL"},
           [&](int k) { return secp256k1_musig_partial_sig_parse(ctx, Arg(&ps, 0, k), Arg(b32, 1, k)); });
    Expect("partial_sig_serialize", {"out32 != NULL", "sig != NULL"},
           [&](int k) { return secp256k1_musig_partial_sig_serialize(ctx, Arg(b32, 0, k), Arg(&psig, 1, k)); });
    int parity;
    Expect("nonce_parity", {"nonce_parity != NULL", "session != NULL"},
           [&](int k) { return secp256k1_musig_nonce_parity(ctx, Arg(&parity, 0, k), Arg(&session, 1, k)); });
    unsigned char pre[64] = {0}, t32[32] = {0};
    Expect("adapt",
           {"sig64 != NULL", "pre_sig64 != NULL", "sec_adaptor32 != NULL", "nonce_parity == 0 || nonce_parity == 1"},
           [&](int k) {
               // Parity 2 lies just above the allowed values 0 and 1. It is passed for every k up
               // to 3, so at k = 3 it is the only bad argument left.
               return secp256k1_musig_adapt(ctx, Arg(sig64, 0, k), Arg(pre, 1, k), Arg(t32, 2, k), k > 3 ? 1 : 2);
           });
    Expect("extract_adaptor",
           {"sec_adaptor32 != NULL", "sig64 != NULL", "pre_sig64 != NULL", "nonce_parity == 0 || nonce_parity == 1"},
           [&](int k) {
               // Tests the other side of the range: -1 lies just below it, where adapt above uses
               // 2.
               return secp256k1_musig_extract_adaptor(ctx, Arg(t32, 0, k), Arg(sig64, 1, k), Arg(pre, 2, k),
                                                      k > 3 ? 0 : -1);
           });
}

TEST_F(ArgumentChecks, EllswiftGeneratorsAndCommitments) {
    unsigned char ell[64], ell2[64], rnd[32] = {1}, out[33];
    ASSERT_EQ(secp256k1_ellswift_create(ctx, ell, sk.data(), nullptr), 1);
    // The copy is the output buffer of the create calls and the second party's encoding in the key
    // exchange calls.
    memcpy(ell2, ell, 64);
    secp256k1_pubkey p2;
    Expect("ellswift_encode", {"ell64 != NULL", "pubkey != NULL", "rnd32 != NULL"},
           [&](int k) { return secp256k1_ellswift_encode(ctx, Arg(ell, 0, k), Arg(&pk, 1, k), Arg(rnd, 2, k)); });
    Expect("ellswift_create", {"ell64 != NULL", "seckey32 != NULL"},
           [&](int k) { return secp256k1_ellswift_create(ctx, Arg(ell2, 0, k), Arg(sk.data(), 1, k), nullptr); });
    Expect("ellswift_decode", {"pubkey != NULL", "ell64 != NULL"},
           [&](int k) { return secp256k1_ellswift_decode(ctx, Arg(&p2, 0, k), Arg(ell, 1, k)); });
    Expect("ellswift_xdh", {"output != NULL", "ell_a64 != NULL", "ell_b64 != NULL", "seckey32 != NULL", "hashfp != NULL"},
           [&](int k) {
               return secp256k1_ellswift_xdh(ctx, Arg(out, 0, k), Arg(ell, 1, k), Arg(ell2, 2, k),
                                             Arg(sk.data(), 3, k), 0,
                                             k > 4 ? secp256k1_ellswift_xdh_hash_function_bip324 : nullptr, nullptr);
           });
    secp256k1_generator g2;
    unsigned char key[32] = {4};
    ASSERT_EQ(secp256k1_generator_serialize(ctx, out, &gen), 1);
    Expect("generator_parse", {"gen != NULL", "input != NULL"},
           [&](int k) { return secp256k1_generator_parse(ctx, Arg(&g2, 0, k), Arg(out, 1, k)); });
    Expect("generator_serialize", {"output != NULL", "gen != NULL"},
           [&](int k) { return secp256k1_generator_serialize(ctx, Arg(out, 0, k), Arg(&gen, 1, k)); });
    Expect("generator_generate", {"gen != NULL", "key32 != NULL"},
           [&](int k) { return secp256k1_generator_generate(ctx, Arg(&g2, 0, k), Arg(key, 1, k)); });
    Expect("generator_generate_blinded", {"gen != NULL", "key32 != NULL", "blind32 != NULL"}, [&](int k) {
        return secp256k1_generator_generate_blinded(ctx, Arg(&g2, 0, k), Arg(key, 1, k), Arg(blind.data(), 2, k));
    });
    secp256k1_pedersen_commitment c2;
    // Reuses the 33-byte buffer that held the serialized generator.
    ASSERT_EQ(secp256k1_pedersen_commitment_serialize(ctx, out, &commit), 1);
    Expect("commitment_parse", {"commit != NULL", "input != NULL"},
           [&](int k) { return secp256k1_pedersen_commitment_parse(ctx, Arg(&c2, 0, k), Arg(out, 1, k)); });
    Expect("commitment_serialize", {"output != NULL", "commit != NULL"},
           [&](int k) { return secp256k1_pedersen_commitment_serialize(ctx, Arg(out, 0, k), Arg(&commit, 1, k)); });
    Expect("pedersen_commit", {"commit != NULL", "blind != NULL", "gen != NULL"}, [&](int k) {
        // The value 5 is not checked, so the index goes from the blinding factor, check 1,
        // straight to the generator, check 2.
        return secp256k1_pedersen_commit(ctx, Arg(&c2, 0, k), Arg(blind.data(), 1, k), 5, Arg(&gen, 2, k));
    });
    const unsigned char* blinds[1] = {blind.data()};
    const unsigned char* nullblinds[1] = {nullptr};
    unsigned char bout[32];
    Expect("blind_sum", {"blind_out != NULL", "blinds != NULL", "blinds[i] != NULL", "npositive <= n"}, [&](int k) {
        // The entries are checked before the counts are compared. At k = 2 both are wrong, a null
        // entry and 2 positives out of 1, and the null entry must be reported. At k = 3 the entry
        // is good and only the count is left.
        return secp256k1_pedersen_blind_sum(ctx, Arg(bout, 0, k), k > 1 ? (k > 2 ? blinds : nullblinds) : nullptr, 1,
                                            k > 3 ? 1 : 2);
    });
    const secp256k1_pedersen_commitment* cs[1] = {&commit};
    const secp256k1_pedersen_commitment* nullcs[1] = {nullptr};
    Expect("verify_tally", {"!pcnt || (commits != NULL)", "!ncnt || (ncommits != NULL)", "commits[i] != NULL",
                            "ncommits[i] != NULL"},
           [&](int k) {
               // Both counts are 1, which makes a null array illegal on either side. The two
               // arrays are checked before any entry: k = 1 has a null entry in the first list and
               // a null second list, and the second list must be reported. At k = 2 both lists
               // hold a null entry and the first is named.
               return secp256k1_pedersen_verify_tally(ctx, k > 0 ? (k > 2 ? cs : nullcs) : nullptr, 1,
                                                      k > 1 ? (k > 3 ? cs : nullcs) : nullptr, 1);
           });
    uint64_t values[2] = {1, 1};
    unsigned char gb0[32] = {0}, gb1[32] = {0}, r0[32] = {0}, r1[32] = {0};
    const unsigned char* gbs[2] = {gb0, gb1};
    // Only the second entry is null, so the check has to get past a good entry before it finds the
    // bad one.
    const unsigned char* nullgbs[2] = {gb0, nullptr};
    unsigned char* rs[2] = {r0, r1};
    unsigned char* nullrs[2] = {r0, nullptr};
    Expect("blind_generator_blind_sum",
           {"n_total == 0 || value != NULL", "n_total == 0 || generator_blind != NULL",
            "n_total == 0 || blinding_factor != NULL", "n_total > n_inputs", "generator_blind[i] != NULL",
            "blinding_factor[i] != NULL"},
           [&](int k) {
               // At k = 3 total and inputs are both 2, which breaks n_total > n_inputs; this must
               // be reported ahead of the null entries already in both arrays. From k = 4 the
               // input count is 1. Then the null generator blind is named at k = 4 and the null
               // blinding factor at k = 5.
               return secp256k1_pedersen_blind_generator_blind_sum(ctx, Arg(values, 0, k),
                                                                   k > 1 ? (k > 4 ? gbs : nullgbs) : nullptr,
                                                                   k > 2 ? (k > 5 ? rs : nullrs) : nullptr, 2,
                                                                   k > 3 ? 1 : 2);
           });
}

TEST_F(ArgumentChecks, RangeproofWhitelistSurjection) {
    int e, m;
    uint64_t mn, mx, v;
    Expect("rangeproof_info", {"exp != NULL", "mantissa != NULL", "min_value != NULL", "max_value != NULL",
                               "proof != NULL"},
           [&](int k) {
               return secp256k1_rangeproof_info(ctx, Arg(&e, 0, k), Arg(&m, 1, k), Arg(&mn, 2, k), Arg(&mx, 3, k),
                                                Arg(proof.data(), 4, k), proof.size());
           });
    Expect("rangeproof_verify", {"commit != NULL", "proof != NULL", "min_value != NULL", "max_value != NULL",
                                 "extra_commit != NULL || extra_commit_len == 0", "gen != NULL"},
           [&](int k) {
               // Commitment and proof are checked before the two range outputs, although they come
               // after them in the parameter list. The extra data pointer is null throughout:
               // length 1 makes that illegal up to k = 4, and length 0 makes it legal for k = 5.
               return secp256k1_rangeproof_verify(ctx, Arg(&mn, 2, k), Arg(&mx, 3, k), Arg(&commit, 0, k),
                                                  Arg(proof.data(), 1, k), proof.size(), nullptr, k > 4 ? 0 : 1,
                                                  Arg(&gen, 5, k));
           });
    unsigned char bo[32], mo[64], nonce[32] = {1};
    size_t outlen = sizeof(mo);
    Expect("rangeproof_rewind", {"commit != NULL", "proof != NULL", "min_value != NULL", "max_value != NULL",
                                 "message_out != NULL || outlen == NULL", "nonce != NULL",
                                 "extra_commit != NULL || extra_commit_len == 0", "gen != NULL"},
           [&](int k) {
               // bo and v have no check in the list and are passed valid each time. outlen is
               // never null, so a null message buffer breaks check 4.
               return secp256k1_rangeproof_rewind(ctx, bo, &v, Arg(mo, 4, k), &outlen, Arg(nonce, 5, k),
                                                  Arg(&mn, 2, k), Arg(&mx, 3, k), Arg(&commit, 0, k),
                                                  Arg(proof.data(), 1, k), proof.size(), nullptr, k > 6 ? 0 : 1,
                                                  Arg(&gen, 7, k));
           });
    // A buffer of its own, so that signing cannot overwrite the fixture's proof.
    Bytes p2(SECP256K1_RANGEPROOF_MAX_LENGTH);
    size_t plen = p2.size();
    Expect("rangeproof_sign", {"proof != NULL", "plen != NULL", "commit != NULL", "blind != NULL", "nonce != NULL",
                               "message != NULL || msg_len == 0", "extra_commit != NULL || extra_commit_len == 0",
                               "gen != NULL"},
           [&](int k) {
               // Message and extra data are null throughout and are made bad by their lengths
               // alone. At k = 5 both lengths are 1 and the message is reported; at k = 6 only the
               // extra data still has length 1; at k = 7 both are 0 and the generator is what is
               // missing.
               return secp256k1_rangeproof_sign(ctx, Arg(p2.data(), 0, k), Arg(&plen, 1, k), 0, Arg(&commit, 2, k),
                                                Arg(blind.data(), 3, k), Arg(nonce, 4, k), 0, 8, 1000, nullptr,
                                                k > 5 ? 0 : 1, nullptr, k > 6 ? 0 : 1, Arg(&gen, 7, k));
           });

    secp256k1_whitelist_signature ws;
    secp256k1_pubkey keys[2] = {pk, pk};
    auto sk2 = Scalar32(13);
    Expect("whitelist_sign", {"sig != NULL", "online_pubkeys != NULL", "offline_pubkeys != NULL", "n_keys <= MAX_KEYS",
                              "sub_pubkey != NULL", "online_seckey != NULL", "summed_seckey != NULL", "index < n_keys"},
           [&](int k) {
               // Up to k = 3 the call claims 256 keys while the array has two, so the limit must
               // be enforced before any key is read. From k = 4 the count is 2. Index 2 is then
               // one past the last key and is reported at k = 7, once all pointers are good.
               return secp256k1_whitelist_sign(ctx, Arg(&ws, 0, k), Arg(keys, 1, k), Arg(keys, 2, k), k > 3 ? 2 : 256,
                                               Arg(&pk, 4, k), Arg(sk.data(), 5, k), Arg(sk2.data(), 6, k),
                                               k > 7 ? 0 : 2);
           });
    Expect("whitelist_verify", {"sig != NULL", "online_pubkeys != NULL", "offline_pubkeys != NULL", "sub_pubkey != NULL"},
           [&](int k) {
               // The list for this operation has no entry for the key count, so the true count of
               // 2 is passed for every k.
               return secp256k1_whitelist_verify(ctx, Arg(&ws, 0, k), Arg(keys, 1, k), Arg(keys, 2, k), 2,
                                                 Arg(&pk, 3, k));
           });
    unsigned char wbuf[33 + 64] = {2};
    size_t wlen = sizeof(wbuf);
    Expect("whitelist_parse", {"sig != NULL", "input != NULL"}, [&](int k) {
        return secp256k1_whitelist_signature_parse(ctx, Arg(&ws, 0, k), Arg(wbuf, 1, k), sizeof(wbuf));
    });
    Expect("whitelist_serialize", {"output != NULL", "output_len != NULL", "sig != NULL"}, [&](int k) {
        return secp256k1_whitelist_signature_serialize(ctx, Arg(wbuf, 0, k), Arg(&wlen, 1, k), Arg(&ws, 2, k));
    });

    secp256k1_surjectionproof sp;
    unsigned char sbuf[SECP256K1_SURJECTIONPROOF_SERIALIZATION_BYTES_MAX];
    size_t slen = sizeof(sbuf);
    // slen changes from the buffer's capacity to the length written, and the parse calls below
    // pass it as their input length.
    ASSERT_EQ(secp256k1_surjectionproof_serialize(ctx, sbuf, &slen, &sproof), 1);
    Expect("surjection_parse", {"proof != NULL", "input != NULL"},
           [&](int k) { return secp256k1_surjectionproof_parse(ctx, Arg(&sp, 0, k), Arg(sbuf, 1, k), slen); });
    Expect("surjection_serialize", {"output != NULL", "outputlen != NULL", "proof != NULL"}, [&](int k) {
        return secp256k1_surjectionproof_serialize(ctx, Arg(sbuf, 0, k), Arg(&slen, 1, k), Arg(&sproof, 2, k));
    });
    // With a single check there is only k = 0, so the argument is ignored and the proof is always
    // null. The cast turns the returned size into the int that Expect compares with 0.
    Expect("surjection_n_total_inputs", {"proof != NULL"},
           [&](int) { return (int)secp256k1_surjectionproof_n_total_inputs(ctx, nullptr); });
    Expect("surjection_n_used_inputs", {"proof != NULL"},
           [&](int) { return (int)secp256k1_surjectionproof_n_used_inputs(ctx, nullptr); });
    Expect("surjection_serialized_size", {"proof != NULL"},
           [&](int) { return (int)secp256k1_surjectionproof_serialized_size(ctx, nullptr); });
    size_t index;
    unsigned char seed[32] = {9};
    Expect("surjection_initialize",
           {"proof != NULL", "input_index != NULL", "fixed_input_tags != NULL", "fixed_output_tag != NULL",
            "random_seed32 != NULL", "n_input_tags <= SECP256K1_SURJECTIONPROOF_MAX_N_INPUTS",
            "n_input_tags_to_use <= SECP256K1_SURJECTIONPROOF_MAX_USED_INPUTS", "n_input_tags_to_use <= n_input_tags"},
           [&](int k) {
               // Up to k = 5 both counts are 257, and the limit on the total is reported first. At
               // k = 6 the total is 1 and the 257 to use break their own limit. At k = 7 the 2 to
               // use are within that limit but more than the one tag given. All three count checks
               // must come before the tags are read, as fixed_tag is a single object. The output
               // tag is check 3, though it is passed after the counts.
               return secp256k1_surjectionproof_initialize(ctx, Arg(&sp, 0, k), Arg(&index, 1, k),
                                                           Arg(&fixed_tag, 2, k), k > 5 ? 1 : 257, k > 7 ? 1 : (k > 6 ? 2 : 257),
                                                           Arg(&fixed_tag, 3, k), 10, Arg(seed, 4, k));
           });
    Expect("surjection_allocate_initialized", {"proof_out_p != NULL"}, [&](int) {
        // Only the place for the new proof is null; the other arguments are the good ones from
        // SetUp.
        return secp256k1_surjectionproof_allocate_initialized(ctx, nullptr, &index, &fixed_tag, 1, 1, &fixed_tag, 10,
                                                              seed);
    });
    secp256k1_surjectionproof empty = sproof;
    // Clearing the bitmap leaves a proof that uses no input, which is what the check
    // n_used_pubkeys > 0 refuses.
    memset(empty.used_inputs, 0, sizeof(empty.used_inputs));
    unsigned char ib[32] = {0}, ob[32] = {0};
    Expect("surjection_generate", {"proof != NULL", "ephemeral_input_tags != NULL", "ephemeral_output_tag != NULL",
                                   "input_blinding_key != NULL", "output_blinding_key != NULL", "n_used_pubkeys > 0"},
           [&](int k) {
               // The cleared proof is passed from k = 1 on. It has to get through the pointer
               // checks, so its lack of used inputs is reported only at k = 5, when the tags and
               // both blinding keys are present.
               return secp256k1_surjectionproof_generate(ctx, k > 0 ? (k > 5 ? &sproof : &empty) : nullptr,
                                                         Arg(&gen, 1, k), 1, Arg(&gen, 2, k), 0, Arg(ib, 3, k),
                                                         Arg(ob, 4, k));
           });
    Expect("surjection_verify", {"proof != NULL", "ephemeral_input_tags != NULL", "ephemeral_output_tag != NULL"},
           [&](int k) {
               // One generator stands for both the input and the output tag, with an input count
               // of 1.
               return secp256k1_surjectionproof_verify(ctx, Arg(&sproof, 0, k), Arg(&gen, 1, k), 1, Arg(&gen, 2, k));
           });
}

}  // namespace
