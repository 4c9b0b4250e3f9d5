// MuSig2 against the BIP-327 vectors, plus the spend-once rule of secret
// nonces, full sessions verified as BIP-340 signatures, and adaptor signatures.
#include "proof_test_util.h"

extern "C" {
#include <secp256k1/include/secp256k1_extrakeys.h>
#include <secp256k1/include/secp256k1_musig.h>
#include <secp256k1/include/secp256k1_schnorrsig.h>
}

using namespace prooftest;

namespace {

// Runs MuSig2 against JSON vectors and through complete signing rounds. The order of calls is the
// protocol's: aggregate keys into a cache, apply tweaks, combine public nonces, process them into
// a session, sign partially, then aggregate the partial signatures. MusigVectors turns the index
// lists of the vector files into library records and returns false for refused keys and tweaks, so
// that error cases can expect it. MusigSession makes its own signers and checks what happens to
// spent, mismatched and damaged records. Secret nonces built by hand start with kSecnonceMagic,
// which the library checks before it signs.
const unsigned char kSecnonceMagic[4] = {0x22, 0x0e, 0xdc, 0xf1};

// The BIP-340 tagged hash: SHA-256 over the tag's own hash written twice and then the data.
Bytes TaggedHash(const std::string& tag, const Bytes& data) {
    Bytes t = Sha256(Bytes(tag.begin(), tag.end()));
    TestSha256 h;
    h.Write(t).Write(t).Write(data);
    return h.Finalize();
}

class MusigVectors : public ProofTest {
protected:
    Json Load(const char* name) { return Json::Parse(ReadFile(name)); }

    // Reports a bad key by returning false and records no test failure, because error vectors need
    // the refusal as a normal result.
    bool ParseKey(const std::string& hex, secp256k1_pubkey* pk) {
        Bytes b = FromHex(hex);
        return secp256k1_ec_pubkey_parse(ctx, pk, b.data(), b.size()) == 1;
    }

    // Aggregates the listed keys into cache; false when a key does not parse.
    bool Aggregate(const Json& keys, const Json& idx, secp256k1_musig_keyagg_cache* cache,
                   secp256k1_xonly_pubkey* agg = nullptr) {
        // Sized once, so the pointers taken further down stay valid. An index may occur more than
        // once, since each position gets its own parsed copy.
        std::vector<secp256k1_pubkey> pks(idx.size());
        std::vector<const secp256k1_pubkey*> ptrs;
        for (size_t i = 0; i < idx.size(); i++) {
            // Leaves before aggregation, so cache and agg are not filled when a key is refused.
            if (!ParseKey(keys[(size_t)idx[i].n].s, &pks[i])) return false;
        }
        for (auto& p : pks) ptrs.push_back(&p);
        // agg and cache may each be null; callers pass just the output they need.
        EXPECT_EQ(secp256k1_musig_pubkey_agg(ctx, agg, cache, ptrs.data(), ptrs.size()), 1);
        return true;
    }

    // Applies the listed tweaks; false when one is refused.
    bool Tweak(secp256k1_musig_keyagg_cache* cache, const Json& tweaks, const Json& idx, const Json& xonly) {
        // Tweaks build on one another through the cache, so their order matters. A refusal stops
        // the loop and leaves the earlier tweaks applied.
        for (size_t i = 0; i < idx.size(); i++) {
            Bytes t = FromHex(tweaks[(size_t)idx[i].n].s);
            // The x-only form treats the current key as having an even y and negates it first if
            // needed; the plain form adds to the point as it is. Mixing them up gives another key.
            int r = xonly[i].b ? secp256k1_musig_pubkey_xonly_tweak_add(ctx, nullptr, cache, t.data())
                               : secp256k1_musig_pubkey_ec_tweak_add(ctx, nullptr, cache, t.data());
            if (!r) return false;
        }
        return true;
    }

    // Secret-nonce record from the BIP-327 form k1 || k2 || pk33.
    secp256k1_musig_secnonce Secnonce(const std::string& hex) {
        Bytes b = FromHex(hex);
        secp256k1_musig_secnonce s;
        memcpy(s.data, kSecnonceMagic, 4);
        memcpy(&s.data[4], b.data(), 64);
        secp256k1_pubkey pk;
        EXPECT_TRUE(ParseKey(ToHex(Bytes(b.begin() + 64, b.end())), &pk));
        // Copies the parsed key's internal 64 bytes, not the 33-byte form of the vector, because
        // signing compares this field with the keypair's point.
        memcpy(&s.data[68], pk.data, 64);
        return s;
    }

    secp256k1_keypair Keypair(const std::string& skhex) {
        Bytes sk = FromHex(skhex);
        secp256k1_keypair kp;
        EXPECT_EQ(secp256k1_keypair_create(ctx, &kp, sk.data()), 1);
        return kp;
    }
};

TEST_F(MusigVectors, KeyAggregation) {
    Json v = Load("bip327_key_agg_vectors.json");
    for (size_t i = 0; i < v["valid_test_cases"].size(); i++) {
        const Json& c = v["valid_test_cases"][i];
        secp256k1_musig_keyagg_cache cache;
        secp256k1_xonly_pubkey agg;
        ASSERT_TRUE(Aggregate(v["pubkeys"], c["key_indices"], &cache, &agg));
        unsigned char x[32];
        ASSERT_EQ(secp256k1_xonly_pubkey_serialize(ctx, x, &agg), 1);
        Bytes want = FromHex(c["expected"].s);
        EXPECT_EQ(ToHex(x, 32), ToHex(want)) << "valid case " << i;
        // The cache's full point has the same x.
        secp256k1_pubkey full;
        ASSERT_EQ(secp256k1_musig_pubkey_get(ctx, &full, &cache), 1);
        unsigned char c33[33];
        size_t len = 33;
        ASSERT_EQ(secp256k1_ec_pubkey_serialize(ctx, c33, &len, &full, SECP256K1_EC_COMPRESSED), 1);
        // Skips the parity byte, since the vectors state the x coordinate alone.
        EXPECT_EQ(ToHex(c33 + 1, 32), ToHex(want));
    }
    for (size_t i = 0; i < v["error_test_cases"].size(); i++) {
        const Json& c = v["error_test_cases"][i];
        secp256k1_musig_keyagg_cache cache;
        bool agg_ok = Aggregate(v["pubkeys"], c["key_indices"], &cache);
        // The error type decides where the refusal must happen: a bad contribution fails while its
        // key is parsed, the other cases aggregate normally and fail at a tweak.
        if (c["error"]["type"].s == "invalid_contribution") {
            EXPECT_FALSE(agg_ok) << "error case " << i << ": the key must not parse";
        } else {
            ASSERT_TRUE(agg_ok);
            EXPECT_FALSE(Tweak(&cache, v["tweaks"], c["tweak_indices"], c["is_xonly"])) << "error case " << i;
        }
    }
}

TEST_F(MusigVectors, KeySortVectorsWithAggregationOrder) {
    Json v = Load("bip327_key_sort_vectors.json");
    std::vector<secp256k1_pubkey> pks(v["pubkeys"].size());
    std::vector<const secp256k1_pubkey*> ptrs;
    for (size_t i = 0; i < pks.size(); i++) {
        ASSERT_TRUE(ParseKey(v["pubkeys"][i].s, &pks[i]));
        ptrs.push_back(&pks[i]);
    }
    // Reorders the pointer array and leaves pks in file order.
    ASSERT_EQ(secp256k1_ec_pubkey_sort(ctx, ptrs.data(), ptrs.size()), 1);
    for (size_t i = 0; i < ptrs.size(); i++) {
        unsigned char c33[33];
        size_t len = 33;
        ASSERT_EQ(secp256k1_ec_pubkey_serialize(ctx, c33, &len, ptrs[i], SECP256K1_EC_COMPRESSED), 1);
        // Passing the vector's hex through FromHex and ToHex removes differences in letter case
        // before the comparison.
        EXPECT_EQ(ToHex(c33, 33), ToHex(FromHex(v["sorted_pubkeys"][i].s))) << i;
    }
    // Aggregation itself takes the order it is given: sorting is the caller's step.
    Json idx = Json::Parse("[0,1,2,3,4,5]");
    secp256k1_xonly_pubkey a, b;
    ASSERT_TRUE(Aggregate(v["pubkeys"], idx, nullptr, &a));
    ASSERT_TRUE(Aggregate(v["sorted_pubkeys"], idx, nullptr, &b));
    EXPECT_NE(memcmp(a.data, b.data, 64), 0);
}

TEST_F(MusigVectors, NonceGeneration) {
    Json v = Load("bip327_nonce_gen_vectors.json");
    // Counts the cases that were not skipped, so the check after the loop fails if the message
    // filter drops more than intended.
    int run = 0;
    for (size_t i = 0; i < v["test_cases"].size(); i++) {
        const Json& c = v["test_cases"][i];
        // The API takes a 32-byte message or none.
        if (!c["msg"].is_null() && c["msg"].s.size() != 64) continue;
        run++;
        Bytes rand = FromHex(c["rand_"].s);
        secp256k1_pubkey pk;
        ASSERT_TRUE(ParseKey(c["pk"].s, &pk));
        // An empty buffer stands for an absent input and becomes a null pointer in the call below.
        Bytes sk, msg, extra;
        if (!c["sk"].is_null()) sk = FromHex(c["sk"].s);
        if (!c["msg"].is_null()) msg = FromHex(c["msg"].s);
        if (!c["extra_in"].is_null()) extra = FromHex(c["extra_in"].s);
        secp256k1_musig_keyagg_cache cache;
        bool have_cache = !c["aggpk"].is_null();
        if (have_cache) {
            // A cache whose aggregate key has the vector's x (only x is hashed).
            Bytes x = FromHex(c["aggpk"].s);
            secp256k1_xonly_pubkey xo;
            ASSERT_EQ(secp256k1_xonly_pubkey_parse(ctx, &xo, x.data()), 1);
            // Builds a partial cache by hand: marker, then the key's 64 bytes, the rest zero. That
            // is enough for nonce generation but not for signing, which needs the remaining
            // fields.
            memset(cache.data, 0, sizeof(cache.data));
            const unsigned char magic[4] = {0xf4, 0xad, 0xbb, 0xdf};
            memcpy(cache.data, magic, 4);
            memcpy(&cache.data[4], xo.data, 64);
        }
        secp256k1_musig_secnonce sec;
        secp256k1_musig_pubnonce pub;
        ASSERT_EQ(secp256k1_musig_nonce_gen(ctx, &sec, &pub, rand.data(), sk.empty() ? nullptr : sk.data(), &pk,
                                            msg.empty() ? nullptr : msg.data(), have_cache ? &cache : nullptr,
                                            extra.empty() ? nullptr : extra.data()), 1) << i;
        // The library clears the caller's randomness after use, so that a second call with the
        // same buffer cannot repeat the nonce.
        for (unsigned char b : rand) EXPECT_EQ(b, 0) << "randomness consumed";
        Bytes want_sec = FromHex(c["expected_secnonce"].s);
        // Skips the 4 marker bytes and compares k1 and k2. The vector's last 33 bytes, the public
        // key, are left out because the record stores it in another form.
        EXPECT_EQ(ToHex(sec.data + 4, 64), ToHex(Bytes(want_sec.begin(), want_sec.begin() + 64))) << i;
        unsigned char pub66[66];
        ASSERT_EQ(secp256k1_musig_pubnonce_serialize(ctx, pub66, &pub), 1);
        EXPECT_EQ(ToHex(pub66, 66), ToHex(FromHex(c["expected_pubnonce"].s))) << i;
    }
    EXPECT_EQ(run, 2);
}

TEST_F(MusigVectors, NonceAggregation) {
    Json v = Load("bip327_nonce_agg_vectors.json");
    for (size_t i = 0; i < v["valid_test_cases"].size(); i++) {
        const Json& c = v["valid_test_cases"][i];
        // Parsed nonces live in this presized vector while p points into it.
        std::vector<secp256k1_musig_pubnonce> n(c["pnonce_indices"].size());
        std::vector<const secp256k1_musig_pubnonce*> p;
        for (size_t j = 0; j < n.size(); j++) {
            Bytes b = FromHex(v["pnonces"][(size_t)c["pnonce_indices"][j].n].s);
            ASSERT_EQ(secp256k1_musig_pubnonce_parse(ctx, &n[j], b.data()), 1);
            p.push_back(&n[j]);
        }
        secp256k1_musig_aggnonce agg, back;
        ASSERT_EQ(secp256k1_musig_nonce_agg(ctx, &agg, p.data(), p.size()), 1);
        unsigned char out[66];
        ASSERT_EQ(secp256k1_musig_aggnonce_serialize(ctx, out, &agg), 1);
        EXPECT_EQ(ToHex(out, 66), ToHex(FromHex(c["expected"].s))) << i;
        ASSERT_EQ(secp256k1_musig_aggnonce_parse(ctx, &back, out), 1);
        // Covers the whole record, 4 marker bytes and two 64-byte points, so parsing the
        // serialized form restores it exactly.
        EXPECT_EQ(memcmp(back.data, agg.data, 132), 0);
    }
    for (size_t i = 0; i < v["error_test_cases"].size(); i++) {
        const Json& c = v["error_test_cases"][i];
        // The vector names the faulty signer by its position in the case's list; just that
        // contribution is parsed, as aggregation is not reached.
        size_t bad = (size_t)c["error"]["signer"].n;
        Bytes b = FromHex(v["pnonces"][(size_t)c["pnonce_indices"][bad].n].s);
        secp256k1_musig_pubnonce n;
        EXPECT_EQ(secp256k1_musig_pubnonce_parse(ctx, &n, b.data()), 0) << i;
    }
    // 33 zero bytes are infinity only in an aggregate nonce.
    unsigned char zeros66[66] = {0};
    secp256k1_musig_pubnonce pn;
    secp256k1_musig_aggnonce an;
    EXPECT_EQ(secp256k1_musig_pubnonce_parse(ctx, &pn, zeros66), 0);
    // The sum of several nonces can cancel to infinity, so the aggregate format has an encoding
    // for it; a single signer's nonce must be a real point.
    EXPECT_EQ(secp256k1_musig_aggnonce_parse(ctx, &an, zeros66), 1);
}

TEST_F(MusigVectors, SignAndVerify) {
    Json v = Load("bip327_sign_verify_vectors.json");
    secp256k1_keypair kp = Keypair(v["sk"].s);
    // Fills cache first and then session, because processing the nonce hashes the aggregate key
    // held in the cache. It reads just key_indices and aggnonce_index from the case, and the final
    // null means no adaptor point.
    auto session_for = [&](const Json& c, const Bytes& msg, secp256k1_musig_session* session,
                           secp256k1_musig_keyagg_cache* cache) {
        EXPECT_TRUE(Aggregate(v["pubkeys"], c["key_indices"], cache));
        Bytes an = FromHex(v["aggnonces"][(size_t)c["aggnonce_index"].n].s);
        secp256k1_musig_aggnonce agg;
        EXPECT_EQ(secp256k1_musig_aggnonce_parse(ctx, &agg, an.data()), 1);
        EXPECT_EQ(secp256k1_musig_nonce_process(ctx, session, &agg, msg.data(), cache, nullptr), 1);
    };
    int run = 0;
    for (size_t i = 0; i < v["valid_test_cases"].size(); i++) {
        const Json& c = v["valid_test_cases"][i];
        Bytes msg = FromHex(v["msgs"][(size_t)c["msg_index"].n].s);
        // The session API takes 32-byte messages; the count after the loop makes sure exactly four
        // cases got through.
        if (msg.size() != 32) continue;
        run++;
        secp256k1_musig_session session;
        secp256k1_musig_keyagg_cache cache;
        session_for(c, msg, &session, &cache);
        // Built anew for each case, because signing wipes the record.
        secp256k1_musig_secnonce sec = Secnonce(v["secnonces"][0].s);
        secp256k1_musig_partial_sig psig;
        ASSERT_EQ(secp256k1_musig_partial_sign(ctx, &psig, &sec, &kp, &cache, &session), 1) << i;
        unsigned char out[32];
        ASSERT_EQ(secp256k1_musig_partial_sig_serialize(ctx, out, &psig), 1);
        EXPECT_EQ(ToHex(out, 32), ToHex(FromHex(c["expected"].s))) << i;
        // The signer's own nonce and key verify it.
        size_t si = (size_t)c["signer_index"].n;
        Bytes pn = FromHex(v["pnonces"][(size_t)c["nonce_indices"][si].n].s);
        secp256k1_musig_pubnonce pub;
        ASSERT_EQ(secp256k1_musig_pubnonce_parse(ctx, &pub, pn.data()), 1);
        secp256k1_pubkey pk;
        ASSERT_TRUE(ParseKey(v["pubkeys"][(size_t)c["key_indices"][si].n].s, &pk));
        EXPECT_EQ(secp256k1_musig_partial_sig_verify(ctx, &psig, &pub, &pk, &cache, &session), 1) << i;
    }
    EXPECT_EQ(run, 4);
    for (size_t i = 0; i < v["verify_fail_test_cases"].size(); i++) {
        const Json& c = v["verify_fail_test_cases"][i];
        Bytes sig = FromHex(c["sig"].s);
        secp256k1_musig_partial_sig psig;
        if (!secp256k1_musig_partial_sig_parse(ctx, &psig, sig.data())) continue;  // s >= n: refused at parse
        // A small case object with the two fields session_for reads: aggregate nonce 0 and the key
        // list added below.
        Json cc = Json::Parse("{\"aggnonce_index\":0}");
        secp256k1_musig_session session;
        secp256k1_musig_keyagg_cache cache;
        cc.o.push_back({"key_indices", c["key_indices"]});
        session_for(cc, FromHex(v["msgs"][0].s), &session, &cache);
        size_t si = (size_t)c["signer_index"].n;
        Bytes pn = FromHex(v["pnonces"][(size_t)c["nonce_indices"][si].n].s);
        secp256k1_musig_pubnonce pub;
        ASSERT_EQ(secp256k1_musig_pubnonce_parse(ctx, &pub, pn.data()), 1);
        secp256k1_pubkey pk;
        ASSERT_TRUE(ParseKey(v["pubkeys"][(size_t)c["key_indices"][si].n].s, &pk));
        // The value is a well-formed scalar but does not match this signer, nonce and session, so
        // the equation must fail and not the parser.
        EXPECT_EQ(secp256k1_musig_partial_sig_verify(ctx, &psig, &pub, &pk, &cache, &session), 0) << i;
    }
    Bytes n = FromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
    secp256k1_musig_partial_sig psig;
    EXPECT_EQ(secp256k1_musig_partial_sig_parse(ctx, &psig, n.data()), 0);
    // Lowers the last byte from 0x41 to 0x40, which gives the largest scalar the parser accepts.
    n[31] = 0x40;
    EXPECT_EQ(secp256k1_musig_partial_sig_parse(ctx, &psig, n.data()), 1) << "n - 1";
    // Errors: invalid keys and aggregate nonces do not parse; a zero secret
    // nonce is refused and stays spent.
    for (size_t i = 0; i < v["sign_error_test_cases"].size(); i++) {
        const Json& c = v["sign_error_test_cases"][i];
        // Not every error object names a contribution; an empty string sends such cases to the
        // secret-nonce branch.
        const std::string contrib = c["error"].has("contrib") ? c["error"]["contrib"].s : "";
        if (contrib == "pubkey") {
            secp256k1_musig_keyagg_cache cache;
            EXPECT_FALSE(Aggregate(v["pubkeys"], c["key_indices"], &cache)) << i;
        } else if (contrib == "aggnonce") {
            Bytes an = FromHex(v["aggnonces"][(size_t)c["aggnonce_index"].n].s);
            secp256k1_musig_aggnonce agg;
            EXPECT_EQ(secp256k1_musig_aggnonce_parse(ctx, &agg, an.data()), 0) << i;
        } else if (c["secnonce_index"].n == 1) {
            secp256k1_musig_session session;
            secp256k1_musig_keyagg_cache cache;
            session_for(c, FromHex(v["msgs"][0].s), &session, &cache);
            // Entry 1 is the zero nonce. Keys, aggregate nonce and message are valid here, so the
            // refusal must come from the secret nonce.
            secp256k1_musig_secnonce sec = Secnonce(v["secnonces"][1].s);
            secp256k1_musig_partial_sig out;
            EXPECT_EQ(secp256k1_musig_partial_sign(ctx, &out, &sec, &kp, &cache, &session), 0);
            ExpectIllegal("!is_zero");
        }
    }
}

TEST_F(MusigVectors, TweakedSigning) {
    Json v = Load("bip327_tweak_vectors.json");
    secp256k1_keypair kp = Keypair(v["sk"].s);
    Bytes msg = FromHex(v["msg"].s), an = FromHex(v["aggnonce"].s);
    for (size_t i = 0; i < v["valid_test_cases"].size(); i++) {
        const Json& c = v["valid_test_cases"][i];
        secp256k1_musig_keyagg_cache cache;
        ASSERT_TRUE(Aggregate(v["pubkeys"], c["key_indices"], &cache));
        // Tweaks come before the nonce is processed, because the session fixes its challenge from
        // the key as it stands in the cache at that time.
        ASSERT_TRUE(Tweak(&cache, v["tweaks"], c["tweak_indices"], c["is_xonly"])) << i;
        secp256k1_musig_aggnonce agg;
        ASSERT_EQ(secp256k1_musig_aggnonce_parse(ctx, &agg, an.data()), 1);
        secp256k1_musig_session session;
        ASSERT_EQ(secp256k1_musig_nonce_process(ctx, &session, &agg, msg.data(), &cache, nullptr), 1);
        // The same vector nonce signs each case, which works just because a new record is built
        // from it every time.
        secp256k1_musig_secnonce sec = Secnonce(v["secnonce"].s);
        secp256k1_musig_partial_sig psig;
        ASSERT_EQ(secp256k1_musig_partial_sign(ctx, &psig, &sec, &kp, &cache, &session), 1);
        unsigned char out[32];
        ASSERT_EQ(secp256k1_musig_partial_sig_serialize(ctx, out, &psig), 1);
        EXPECT_EQ(ToHex(out, 32), ToHex(FromHex(c["expected"].s))) << i;
    }
    const Json& e = v["error_test_cases"][0];
    secp256k1_musig_keyagg_cache cache;
    ASSERT_TRUE(Aggregate(v["pubkeys"], e["key_indices"], &cache));
    // A byte copy for the comparison below. It matches only if the refused tweak is the first in
    // the list, since Tweak keeps the changes made before a refusal.
    secp256k1_musig_keyagg_cache before = cache;
    EXPECT_FALSE(Tweak(&cache, v["tweaks"], e["tweak_indices"], e["is_xonly"]));
    EXPECT_EQ(memcmp(before.data, cache.data, sizeof(cache.data)), 0) << "cache unchanged by a refused tweak";
}

TEST_F(MusigVectors, SignatureAggregation) {
    Json v = Load("bip327_sig_agg_vectors.json");
    Bytes msg = FromHex(v["msg"].s);
    for (size_t i = 0; i < v["valid_test_cases"].size(); i++) {
        const Json& c = v["valid_test_cases"][i];
        secp256k1_musig_keyagg_cache cache;
        secp256k1_xonly_pubkey agg_pk;
        // agg_pk is written before the tweaks and so does not belong to the final signature; the
        // tweaked key is read from the cache further down.
        ASSERT_TRUE(Aggregate(v["pubkeys"], c["key_indices"], &cache, &agg_pk));
        ASSERT_TRUE(Tweak(&cache, v["tweaks"], c["tweak_indices"], c["is_xonly"]));
        Bytes an = FromHex(c["aggnonce"].s);
        secp256k1_musig_aggnonce agg;
        ASSERT_EQ(secp256k1_musig_aggnonce_parse(ctx, &agg, an.data()), 1);
        secp256k1_musig_session session;
        ASSERT_EQ(secp256k1_musig_nonce_process(ctx, &session, &agg, msg.data(), &cache, nullptr), 1);
        std::vector<secp256k1_musig_partial_sig> ps(c["psig_indices"].size());
        std::vector<const secp256k1_musig_partial_sig*> pp;
        for (size_t j = 0; j < ps.size(); j++) {
            Bytes b = FromHex(v["psigs"][(size_t)c["psig_indices"][j].n].s);
            ASSERT_EQ(secp256k1_musig_partial_sig_parse(ctx, &ps[j], b.data()), 1);
            pp.push_back(&ps[j]);
        }
        unsigned char sig[64];
        // The partial signatures are summed with values kept in the session, so it must be the one
        // built from the same tweaked cache.
        ASSERT_EQ(secp256k1_musig_partial_sig_agg(ctx, sig, &session, pp.data(), pp.size()), 1);
        EXPECT_EQ(ToHex(sig, 64), ToHex(FromHex(c["expected"].s))) << i;
        secp256k1_pubkey full;
        secp256k1_xonly_pubkey xq;
        ASSERT_EQ(secp256k1_musig_pubkey_get(ctx, &full, &cache), 1);
        // BIP-340 verification takes an x-only key, and the null argument drops the parity that
        // the conversion could return.
        ASSERT_EQ(secp256k1_xonly_pubkey_from_pubkey(ctx, &xq, nullptr, &full), 1);
        EXPECT_EQ(secp256k1_schnorrsig_verify(ctx, sig, msg.data(), 32, &xq), 1) << i;
    }
    const Json& e = v["error_test_cases"][0];
    // Position 1 holds the invalid contribution; the refusal comes at parsing, before aggregation.
    Bytes bad = FromHex(v["psigs"][(size_t)e["psig_indices"][1].n].s);
    secp256k1_musig_partial_sig p;
    EXPECT_EQ(secp256k1_musig_partial_sig_parse(ctx, &p, bad.data()), 0);
}

// BIP-327 DeterministicSign built from the public pieces: the nonces are
// derived here and placed in a secret-nonce record.
TEST_F(MusigVectors, DeterministicSigning) {
    Json v = Load("bip327_det_sign_vectors.json");
    Bytes sk = FromHex(v["sk"].s);
    secp256k1_keypair kp = Keypair(v["sk"].s);
    secp256k1_pubkey mypk;
    ASSERT_EQ(secp256k1_keypair_pub(ctx, &mypk, &kp), 1);
    for (size_t i = 0; i < v["valid_test_cases"].size(); i++) {
        const Json& c = v["valid_test_cases"][i];
        Bytes msg = FromHex(v["msgs"][(size_t)c["msg_index"].n].s);
        if (msg.size() != 32) continue;
        secp256k1_musig_keyagg_cache cache;
        ASSERT_TRUE(Aggregate(v["pubkeys"], c["key_indices"], &cache));
        // This file stores tweak values inside the case and not as indices into a common list, so
        // the Tweak helper does not fit.
        for (size_t t = 0; t < c["tweaks"].size(); t++) {
            Bytes tw = FromHex(c["tweaks"][t].s);
            int r = c["is_xonly"][t].b ? secp256k1_musig_pubkey_xonly_tweak_add(ctx, nullptr, &cache, tw.data())
                                       : secp256k1_musig_pubkey_ec_tweak_add(ctx, nullptr, &cache, tw.data());
            ASSERT_EQ(r, 1);
        }
        secp256k1_pubkey q;
        // Read after the tweaks: the nonce hash below covers the tweaked key, and an earlier copy
        // would give different nonces.
        ASSERT_EQ(secp256k1_musig_pubkey_get(ctx, &q, &cache), 1);
        secp256k1_xonly_pubkey xq;
        unsigned char aggpk[32];
        ASSERT_EQ(secp256k1_xonly_pubkey_from_pubkey(ctx, &xq, nullptr, &q), 1);
        ASSERT_EQ(secp256k1_xonly_pubkey_serialize(ctx, aggpk, &xq), 1);
        // Works on a copy, so the mask from one case does not carry over to the next. Without
        // extra randomness the secret key goes into the hash unmasked.
        Bytes skp = sk;
        if (!c["rand"].is_null()) {
            Bytes m = TaggedHash("MuSig/aux", FromHex(c["rand"].s));
            for (size_t b = 0; b < 32; b++) skp[b] ^= m[b];
        }
        Bytes other = FromHex(c["aggothernonce"].s);
        secp256k1_musig_secnonce sec;
        // Same layout as in Secnonce: marker at 0, the two nonces at 4 and 36, the public key at
        // 68.
        memcpy(sec.data, kSecnonceMagic, 4);
        memcpy(&sec.data[68], mypk.data, 64);
        secp256k1_pubkey r[2];
        for (int k = 0; k < 2; k++) {
            // The hashed message is key, other nonce, aggregate key, length, message and nonce
            // number: 32 + 66 + 32 + 8 + 32 + 1 = 171 bytes. The order is part of the scheme, and
            // the last byte is what makes the two nonces differ.
            Bytes in = skp;
            in.insert(in.end(), other.begin(), other.end());
            in.insert(in.end(), aggpk, aggpk + 32);
            Bytes len8(8, 0);
            // The length is an 8-byte big-endian number. Setting the last byte is enough because
            // messages here have 32 bytes, 0x20.
            len8[7] = (unsigned char)msg.size();
            in.insert(in.end(), len8.begin(), len8.end());
            in.insert(in.end(), msg.begin(), msg.end());
            in.push_back((unsigned char)k);
            Bytes kk = TaggedHash("MuSig/deterministic/nonce", in);
            // Reduction mod n only matters with probability 2^-128.
            memcpy(&sec.data[4 + 32 * k], kk.data(), 32);
            // Also catches a hash that is zero or not below n, since creating a key from it would
            // return 0.
            ASSERT_EQ(secp256k1_ec_pubkey_create(ctx, &r[k], kk.data()), 1);
        }
        unsigned char pub66[66];
        size_t len = 33;
        ASSERT_EQ(secp256k1_ec_pubkey_serialize(ctx, pub66, &len, &r[0], SECP256K1_EC_COMPRESSED), 1);
        // len is both capacity and result, so it is set again before the second point is written.
        len = 33;
        ASSERT_EQ(secp256k1_ec_pubkey_serialize(ctx, pub66 + 33, &len, &r[1], SECP256K1_EC_COMPRESSED), 1);
        // expected[0] is the public nonce and expected[1] the partial signature.
        EXPECT_EQ(ToHex(pub66, 66), ToHex(FromHex(c["expected"][0].s))) << i;
        secp256k1_musig_pubnonce mine, theirs;
        ASSERT_EQ(secp256k1_musig_pubnonce_parse(ctx, &mine, pub66), 1);
        ASSERT_EQ(secp256k1_musig_pubnonce_parse(ctx, &theirs, other.data()), 1);
        // theirs is already the sum of the other signers' nonces. Adding ours gives the full
        // aggregate, since the order of point additions does not matter.
        const secp256k1_musig_pubnonce* both[2] = {&mine, &theirs};
        secp256k1_musig_aggnonce agg;
        ASSERT_EQ(secp256k1_musig_nonce_agg(ctx, &agg, both, 2), 1);
        secp256k1_musig_session session;
        ASSERT_EQ(secp256k1_musig_nonce_process(ctx, &session, &agg, msg.data(), &cache, nullptr), 1);
        secp256k1_musig_partial_sig psig;
        ASSERT_EQ(secp256k1_musig_partial_sign(ctx, &psig, &sec, &kp, &cache, &session), 1);
        unsigned char out[32];
        ASSERT_EQ(secp256k1_musig_partial_sig_serialize(ctx, out, &psig), 1);
        EXPECT_EQ(ToHex(out, 32), ToHex(FromHex(c["expected"][1].s))) << i;
    }
    // Error cases: a key or the other signers' nonce that does not parse, a tweak >= n.
    for (size_t i = 0; i < v["error_test_cases"].size(); i++) {
        const Json& c = v["error_test_cases"][i];
        const std::string contrib = c["error"].has("contrib") ? c["error"]["contrib"].s : "";
        if (contrib == "pubkey") {
            secp256k1_musig_keyagg_cache cache;
            EXPECT_FALSE(Aggregate(v["pubkeys"], c["key_indices"], &cache)) << i;
        } else if (contrib == "aggothernonce") {
            Bytes other = FromHex(c["aggothernonce"].s);
            secp256k1_musig_pubnonce p;
            EXPECT_EQ(secp256k1_musig_pubnonce_parse(ctx, &p, other.data()), 0) << i;
        } else if (c["tweaks"].size() > 0) {
            secp256k1_musig_keyagg_cache cache;
            ASSERT_TRUE(Aggregate(v["pubkeys"], c["key_indices"], &cache));
            Bytes tw = FromHex(c["tweaks"][0].s);
            // The plain tweak call is used whatever is_xonly says, because a value of n or more is
            // refused in both forms.
            EXPECT_EQ(secp256k1_musig_pubkey_ec_tweak_add(ctx, nullptr, &cache, tw.data()), 0) << i;
        }
    }
}

// A whole committee round: 10 signers, tweaked key, BIP-340 verification,
// and the rule that a secret nonce signs once.
class MusigSession : public ProofTest {};

TEST_F(MusigSession, TenSignersVerifyAsSchnorrAndNoncesAreSpent) {
    const size_t n = 10;
    // These vectors get their final size here, so the pointer lists built from them stay valid to
    // the end of the test.
    std::vector<secp256k1_keypair> kps(n);
    std::vector<secp256k1_pubkey> pks(n);
    std::vector<const secp256k1_pubkey*> pkp;
    for (size_t i = 0; i < n; i++) {
        auto sk = Scalar32(100 + i);
        ASSERT_EQ(secp256k1_keypair_create(ctx, &kps[i], sk.data()), 1);
        ASSERT_EQ(secp256k1_keypair_pub(ctx, &pks[i], &kps[i]), 1);
        pkp.push_back(&pks[i]);
    }
    secp256k1_musig_keyagg_cache cache;
    ASSERT_EQ(secp256k1_musig_pubkey_agg(ctx, nullptr, &cache, pkp.data(), n), 1);
    auto tweak = Scalar32(7);
    // Done before nonces are made, as the cache goes into nonce generation and the session, and
    // all signers must work with the same tweaked key.
    ASSERT_EQ(secp256k1_musig_pubkey_xonly_tweak_add(ctx, nullptr, &cache, tweak.data()), 1);
    unsigned char msg[32];
    FillBytes(msg, 32, 1);
    std::vector<secp256k1_musig_secnonce> secs(n);
    std::vector<secp256k1_musig_pubnonce> pubs(n);
    std::vector<const secp256k1_musig_pubnonce*> pubp;
    for (size_t i = 0; i < n; i++) {
        // The counter replaces random input and must not repeat for a given secret key, or the
        // nonce would repeat. Here it runs from 1 to 10, with a different key each time.
        ASSERT_EQ(secp256k1_musig_nonce_gen_counter(ctx, &secs[i], &pubs[i], i + 1, &kps[i], msg, &cache, nullptr), 1);
        pubp.push_back(&pubs[i]);
    }
    secp256k1_musig_aggnonce agg;
    ASSERT_EQ(secp256k1_musig_nonce_agg(ctx, &agg, pubp.data(), n), 1);
    secp256k1_musig_session session;
    ASSERT_EQ(secp256k1_musig_nonce_process(ctx, &session, &agg, msg, &cache, nullptr), 1);
    std::vector<secp256k1_musig_partial_sig> ps(n);
    std::vector<const secp256k1_musig_partial_sig*> pp;
    for (size_t i = 0; i < n; i++) {
        secp256k1_musig_secnonce copy = secs[i];
        ASSERT_EQ(secp256k1_musig_partial_sign(ctx, &ps[i], &secs[i], &kps[i], &cache, &session), 1);
        // The wipe covers the whole record, including the marker, and that is why the second
        // signing attempt below is refused at the marker check.
        for (unsigned char b : secs[i].data) ASSERT_EQ(b, 0) << "secret nonce wiped after use";
        EXPECT_EQ(secp256k1_musig_partial_sig_verify(ctx, &ps[i], &pubs[i], &pks[i], &cache, &session), 1);
        // Signer 0 is left out because pubs[0] is its own nonce; for the others it is the wrong
        // one and verification must fail.
        if (i > 0) {
            EXPECT_EQ(secp256k1_musig_partial_sig_verify(ctx, &ps[i], &pubs[0], &pks[i], &cache, &session), 0);
        }
        pp.push_back(&ps[i]);
        (void)copy;
    }
    // Regression: a spent secret nonce cannot sign again.
    secp256k1_musig_partial_sig again;
    // Marker that shows whether the refused call wrote to its output.
    memset(again.data, 0x77, sizeof(again.data));
    EXPECT_EQ(secp256k1_musig_partial_sign(ctx, &again, &secs[0], &kps[0], &cache, &session), 0);
    ExpectIllegal("secp256k1_memcmp_var(&secnonce->data[0], secp256k1_musig_secnonce_magic, 4) == 0");
    EXPECT_EQ(again.data[0], 0x77) << "partial signature untouched";

    unsigned char sig[64];
    ASSERT_EQ(secp256k1_musig_partial_sig_agg(ctx, sig, &session, pp.data(), n), 1);
    secp256k1_pubkey q;
    secp256k1_xonly_pubkey xq;
    ASSERT_EQ(secp256k1_musig_pubkey_get(ctx, &q, &cache), 1);
    ASSERT_EQ(secp256k1_xonly_pubkey_from_pubkey(ctx, &xq, nullptr, &q), 1);
    // The verifier sees an ordinary single-key signature; nothing in the call tells it that ten
    // signers took part.
    EXPECT_EQ(secp256k1_schnorrsig_verify(ctx, sig, msg, 32, &xq), 1);
}

TEST_F(MusigSession, SecnonceForAnotherKeyIsSpentAndRefused) {
    auto sk1 = Scalar32(1), sk2 = Scalar32(2);
    secp256k1_keypair k1, k2;
    ASSERT_EQ(secp256k1_keypair_create(ctx, &k1, sk1.data()), 1);
    ASSERT_EQ(secp256k1_keypair_create(ctx, &k2, sk2.data()), 1);
    secp256k1_pubkey p1, p2;
    ASSERT_EQ(secp256k1_keypair_pub(ctx, &p1, &k1), 1);
    ASSERT_EQ(secp256k1_keypair_pub(ctx, &p2, &k2), 1);
    const secp256k1_pubkey* pks[2] = {&p1, &p2};
    secp256k1_musig_keyagg_cache cache;
    ASSERT_EQ(secp256k1_musig_pubkey_agg(ctx, nullptr, &cache, pks, 2), 1);
    unsigned char msg[32] = {5};
    secp256k1_musig_secnonce s1, s2;
    secp256k1_musig_pubnonce n1, n2;
    ASSERT_EQ(secp256k1_musig_nonce_gen_counter(ctx, &s1, &n1, 1, &k1, msg, &cache, nullptr), 1);
    ASSERT_EQ(secp256k1_musig_nonce_gen_counter(ctx, &s2, &n2, 1, &k2, msg, &cache, nullptr), 1);
    const secp256k1_musig_pubnonce* ns[2] = {&n1, &n2};
    secp256k1_musig_aggnonce agg;
    ASSERT_EQ(secp256k1_musig_nonce_agg(ctx, &agg, ns, 2), 1);
    secp256k1_musig_session session;
    ASSERT_EQ(secp256k1_musig_nonce_process(ctx, &session, &agg, msg, &cache, nullptr), 1);
    secp256k1_musig_partial_sig ps;
    // s1 carries the public key of k1, so signing with k2 must be refused: the nonce record and
    // the keypair have to belong to the same signer.
    EXPECT_EQ(secp256k1_musig_partial_sign(ctx, &ps, &s1, &k2, &cache, &session), 0);
    ExpectIllegal("secp256k1_fe_equal(&pk.x, &keypair_pk.x) && secp256k1_fe_equal(&pk.y, &keypair_pk.y)");
    // The nonce is wiped even though no signature was made, so it cannot be tried again with the
    // right key.
    for (unsigned char b : s1.data) ASSERT_EQ(b, 0);
    // An invalid secret key gives a zero secret nonce and a public nonce.
    Bytes n = FromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
    unsigned char rnd[32];
    FillBytes(rnd, 32, 3);
    secp256k1_musig_secnonce bad;
    secp256k1_musig_pubnonce badpub;
    // The secret key equals n, one past the largest valid value; the call returns 0 and leaves a
    // zero record that cannot sign.
    EXPECT_EQ(secp256k1_musig_nonce_gen(ctx, &bad, &badpub, rnd, n.data(), &p1, nullptr, nullptr, nullptr), 0);
    for (unsigned char b : bad.data) ASSERT_EQ(b, 0);
    unsigned char zero[32] = {0};
    // The key is valid this time, but zero session randomness is refused, since it is also what a
    // used buffer looks like after the wipe.
    EXPECT_EQ(secp256k1_musig_nonce_gen(ctx, &bad, &badpub, zero, sk1.data(), &p1, nullptr, nullptr, nullptr), 0);
    // Both refusals are ordinary return values and do not go through the illegal-argument
    // callback. The count must already have been cleared after the mismatch above.
    EXPECT_EQ(illegal_count, 0);
}

TEST_F(MusigSession, AdaptorSignatures) {
    auto sk1 = Scalar32(11), sk2 = Scalar32(12), adaptor = Scalar32(13);
    secp256k1_keypair k[2];
    secp256k1_pubkey p[2], t;
    ASSERT_EQ(secp256k1_keypair_create(ctx, &k[0], sk1.data()), 1);
    ASSERT_EQ(secp256k1_keypair_create(ctx, &k[1], sk2.data()), 1);
    for (int i = 0; i < 2; i++) ASSERT_EQ(secp256k1_keypair_pub(ctx, &p[i], &k[i]), 1);
    // t is the public point of the adaptor secret; signers need just the point, and the secret
    // comes in later to complete the signature.
    ASSERT_EQ(secp256k1_ec_pubkey_create(ctx, &t, adaptor.data()), 1);
    const secp256k1_pubkey* pks[2] = {&p[0], &p[1]};
    secp256k1_musig_keyagg_cache cache;
    secp256k1_xonly_pubkey agg_pk;
    ASSERT_EQ(secp256k1_musig_pubkey_agg(ctx, &agg_pk, &cache, pks, 2), 1);
    // Repeats with new messages and nonces, because the parity of the final nonce can differ from
    // round to round and changes the sign of the adaptor step.
    for (uint64_t round = 0; round < 4; round++) {
        unsigned char msg[32];
        FillBytes(msg, 32, 50 + round);
        secp256k1_musig_secnonce s[2];
        secp256k1_musig_pubnonce n[2];
        // Both signers use the same counter, which is allowed because their keys differ; for each
        // key it moves from 10 to 13 over the rounds.
        for (int i = 0; i < 2; i++)
            ASSERT_EQ(secp256k1_musig_nonce_gen_counter(ctx, &s[i], &n[i], 10 + round, &k[i], msg, &cache, nullptr), 1);
        const secp256k1_musig_pubnonce* np[2] = {&n[0], &n[1]};
        secp256k1_musig_aggnonce agg;
        ASSERT_EQ(secp256k1_musig_nonce_agg(ctx, &agg, np, 2), 1);
        secp256k1_musig_session session;
        // Passing t shifts the final nonce by the adaptor point, so the partial signatures add up
        // to a value that is short by the adaptor secret.
        ASSERT_EQ(secp256k1_musig_nonce_process(ctx, &session, &agg, msg, &cache, &t), 1);
        secp256k1_musig_partial_sig ps[2];
        for (int i = 0; i < 2; i++)
            ASSERT_EQ(secp256k1_musig_partial_sign(ctx, &ps[i], &s[i], &k[i], &cache, &session), 1);
        const secp256k1_musig_partial_sig* pp[2] = {&ps[0], &ps[1]};
        unsigned char pre[64], sig[64], inplace[64], got[32];
        ASSERT_EQ(secp256k1_musig_partial_sig_agg(ctx, pre, &session, pp, 2), 1);
        EXPECT_EQ(secp256k1_schnorrsig_verify(ctx, pre, msg, 32, &agg_pk), 0) << "pre-signature is not a signature";
        int parity;
        // The parity tells adapt and extract whether the secret is added or subtracted; both calls
        // must get the value from this session.
        ASSERT_EQ(secp256k1_musig_nonce_parity(ctx, &parity, &session), 1);
        ASSERT_EQ(secp256k1_musig_adapt(ctx, sig, pre, adaptor.data(), parity), 1);
        EXPECT_EQ(secp256k1_schnorrsig_verify(ctx, sig, msg, 32, &agg_pk), 1);
        // Repeats the step with the same buffer as input and output, which must give the same
        // bytes.
        memcpy(inplace, pre, 64);
        ASSERT_EQ(secp256k1_musig_adapt(ctx, inplace, inplace, adaptor.data(), parity), 1);
        EXPECT_EQ(memcmp(inplace, sig, 64), 0);
        // The two signatures differ in s by the adaptor secret, so whoever holds both can recover
        // it.
        ASSERT_EQ(secp256k1_musig_extract_adaptor(ctx, got, sig, pre, parity), 1);
        EXPECT_EQ(memcmp(got, adaptor.data(), 32), 0);
    }
    unsigned char sig[64] = {0}, pre[64] = {0};
    // Parity must be 0 or 1; the value 2 is a misuse of the API and raises the callback, unlike
    // the out-of-range adaptor below.
    EXPECT_EQ(secp256k1_musig_adapt(ctx, sig, pre, adaptor.data(), 2), 0);
    ExpectIllegal("nonce_parity == 0 || nonce_parity == 1");
    Bytes n = FromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
    EXPECT_EQ(secp256k1_musig_adapt(ctx, sig, pre, n.data(), 0), 0) << "adaptor of n";
    EXPECT_EQ(memcmp(sig + 32, pre + 32, 32), 0) << "s unchanged: the adaptor reduced to zero";
}

TEST_F(MusigSession, DamagedRecordsAreRefused) {
    auto sk = Scalar32(21);
    secp256k1_pubkey p;
    ASSERT_EQ(secp256k1_ec_pubkey_create(ctx, &p, sk.data()), 1);
    const secp256k1_pubkey* pks[1] = {&p};
    secp256k1_musig_keyagg_cache cache;
    ASSERT_EQ(secp256k1_musig_pubkey_agg(ctx, nullptr, &cache, pks, 1), 1);
    // Changes one bit within the 4-byte marker at the start; the key data behind it stays intact,
    // so the marker check alone causes the refusals.
    cache.data[0] ^= 1;
    // A valid scalar with its first byte set to 1, so the tweak itself gives no reason to refuse.
    unsigned char tw[32] = {1};
    secp256k1_pubkey out;
    EXPECT_EQ(secp256k1_musig_pubkey_ec_tweak_add(ctx, &out, &cache, tw), 0);
    ExpectIllegal("secp256k1_memcmp_var(ptr, secp256k1_musig_keyagg_cache_magic, 4) == 0");
    // Reading from the cache makes the same check as changing it, and each refusal is matched by
    // its own ExpectIllegal.
    EXPECT_EQ(secp256k1_musig_pubkey_get(ctx, &out, &cache), 0);
    ExpectIllegal("secp256k1_memcmp_var(ptr, secp256k1_musig_keyagg_cache_magic, 4) == 0");
    secp256k1_musig_pubnonce pn;
    // A zeroed record has no marker, which is how a public nonce that was not filled in is
    // recognized.
    memset(pn.data, 0, sizeof(pn.data));
    unsigned char out66[66];
    EXPECT_EQ(secp256k1_musig_pubnonce_serialize(ctx, out66, &pn), 0);
    ExpectIllegal("secp256k1_memcmp_var(&nonce->data[0], secp256k1_musig_pubnonce_magic, 4) == 0");
    // The cache is an output here, so its damaged marker plays no part; the key count of zero is
    // what gets refused.
    EXPECT_EQ(secp256k1_musig_pubkey_agg(ctx, nullptr, &cache, pks, 0), 0);
    ExpectIllegal("n_pubkeys > 0");
}

}  // namespace
