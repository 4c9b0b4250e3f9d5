// The committee signature operations: lengths and flags checked before any
// decoding, the identity key, tag separation, aggregation in any order,
// rejection of any bad later element, determinism, concurrent use, and
// random peer input that must never crash or hang.
#include <bls/bls.h>
#include <bls/constants.h>
#include <bls/hash_to_curve.h>
#include <bls/keygen.h>
#include <bls/point.h>

#include <test/bls/bls_test_util.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace bls;
using bls_test::CTestRng;
using bls_test::Hex;
using Bytes = std::vector<unsigned char>;

namespace {

Bytes Material(int seed)
{
    Bytes m(32);
    for (size_t i = 0; i < m.size(); ++i) m[i] = (unsigned char)(seed * 37 + i * 11 + 1);
    return m;
}

const Bytes g_msg(32, 0xa5);

/** An encoded point that decodes (on the curve) but lies outside the subgroup. */
template <typename Affine, size_t N>
Bytes OffSubgroupPoint(CTestRng& rng)
{
    for (;;) {
        Bytes b = rng.Bytes(N);
        b[0] = (unsigned char)(0x80 | (b[0] & 0x3F & ~0x40));
        b[0] &= 0x9F; // keep x small enough to be below p
        Affine a;
        if (Decompress(a, b.data()) == DecodeResult::OK && !InSubgroup_var(FromAffine(a))) return b;
    }
}

} // namespace

TEST(BlsApi, LengthsAreCheckedFirst)
{
    const Bytes sk = Material(1);
    const Bytes pk = BlsPublicKeyFromSecret(sk);
    const Bytes sig = BlsSign(sk, g_msg);
    ASSERT_EQ(pk.size(), 48u);
    ASSERT_EQ(sig.size(), 96u);
    ASSERT_TRUE(BlsVerifySignature(pk, g_msg, sig));
    struct Case {
        const char* name;
        size_t pk_len, msg_len, sig_len, sk_len;
    };
    const std::vector<Case> cases = {
        {"47-byte key", 47, 32, 96, 32}, {"49-byte key", 49, 32, 96, 32}, {"31-byte message", 48, 31, 96, 32},
        {"33-byte message", 48, 33, 96, 32}, {"95-byte signature", 48, 32, 95, 32}, {"97-byte signature", 48, 32, 97, 32},
        {"31-byte secret", 48, 32, 96, 31}, {"33-byte secret", 48, 32, 96, 33}, {"empty inputs", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Longer inputs keep the valid bytes as their prefix.
        auto resize = [](Bytes v, size_t n) { v.resize(n, 0); return v; };
        const Bytes p = resize(pk, c.pk_len), m = resize(g_msg, c.msg_len), s = resize(sig, c.sig_len), k = resize(sk, c.sk_len);
        const bool verify_ok = c.pk_len == 48 && c.msg_len == 32 && c.sig_len == 96;
        EXPECT_EQ(BlsVerifySignature(p, m, s), verify_ok) << c.name;
        EXPECT_EQ(BlsVerifyAggregate({p}, m, s), verify_ok) << c.name;
        EXPECT_EQ(BlsVerify(p, BlsProvePossession(sk)), c.pk_len == 48) << c.name;
        EXPECT_EQ(BlsSign(k, m).empty(), c.sk_len != 32 || c.msg_len != 32) << c.name;
        EXPECT_EQ(BlsPublicKeyFromSecret(k).empty(), c.sk_len != 32) << c.name;
        EXPECT_EQ(BlsProvePossession(k).empty(), c.sk_len != 32) << c.name;
        CBlsSecretScalar scalar;
        EXPECT_EQ(BlsDeriveSecretKey(k, scalar), c.sk_len == 32) << c.name;
        EXPECT_EQ(BlsAggregatePubKeys({p}).empty(), c.pk_len != 48) << c.name;
        EXPECT_EQ(BlsAggregateSignatures({s}).empty(), c.sig_len != 96) << c.name;
    }
    EXPECT_TRUE(BlsAggregatePubKeys({}).empty());
    EXPECT_TRUE(BlsAggregateSignatures({}).empty());
    EXPECT_FALSE(BlsVerifyAggregate({}, g_msg, sig));
}

TEST(BlsApi, CompressionFlagIsRequired)
{
    const Bytes sk = Material(2);
    Bytes pk = BlsPublicKeyFromSecret(sk);
    Bytes sig = BlsSign(sk, g_msg);
    Bytes pop = BlsProvePossession(sk);
    ASSERT_TRUE(BlsVerify(pk, pop));
    Bytes pk_bad = pk, sig_bad = sig, pop_bad = pop;
    pk_bad[0] &= 0x7F;
    sig_bad[0] &= 0x7F;
    pop_bad[0] &= 0x7F;
    EXPECT_FALSE(BlsVerifySignature(pk_bad, g_msg, sig));
    EXPECT_FALSE(BlsVerifySignature(pk, g_msg, sig_bad));
    EXPECT_FALSE(BlsVerify(pk_bad, pop));
    EXPECT_FALSE(BlsVerify(pk, pop_bad));
    EXPECT_TRUE(BlsAggregatePubKeys({pk_bad}).empty());
    EXPECT_TRUE(BlsAggregateSignatures({sig_bad}).empty());
    EXPECT_FALSE(BlsVerifyAggregate({pk_bad}, g_msg, sig));
}

TEST(BlsApi, IdentityKeyNeverVerifies)
{
    Bytes identity(48, 0);
    identity[0] = 0xC0;
    Bytes identity_sig(96, 0);
    identity_sig[0] = 0xC0;
    const Bytes sig = BlsSign(Material(3), g_msg);
    EXPECT_FALSE(BlsVerifySignature(identity, g_msg, identity_sig));
    EXPECT_FALSE(BlsVerifySignature(identity, g_msg, sig));
    EXPECT_FALSE(BlsVerify(identity, identity_sig));
    EXPECT_FALSE(BlsVerify(identity, BlsProvePossession(Material(3))));
    EXPECT_FALSE(BlsVerifyAggregate({identity}, g_msg, identity_sig));
    // A key and its negation sum to the identity, which must not verify the
    // identity signature either.
    const Bytes pk = BlsPublicKeyFromSecret(Material(3));
    Bytes neg = pk;
    neg[0] ^= 0x20;
    EXPECT_EQ(BlsAggregatePubKeys({pk, neg}), identity);
    EXPECT_FALSE(BlsVerifyAggregate({pk, neg}, g_msg, identity_sig));
}

TEST(BlsApi, PossessionProofsAreBoundToTagAndKey)
{
    const Bytes sk1 = Material(4), sk2 = Material(5);
    const Bytes pk1 = BlsPublicKeyFromSecret(sk1), pk2 = BlsPublicKeyFromSecret(sk2);
    const Bytes pop1 = BlsProvePossession(sk1);
    EXPECT_TRUE(BlsVerify(pk1, pop1));
    EXPECT_FALSE(BlsVerify(pk2, pop1));
    // A signature of the same 48 key bytes under the signature tag is not a
    // proof of possession.
    CBlsSecretScalar scalar;
    ASSERT_TRUE(BlsDeriveSecretKey(sk1, scalar));
    const G2 h = HashToG2(pk1.data(), pk1.size(), reinterpret_cast<const unsigned char*>(BLS_SIGNATURE_TAG.data()),
                          BLS_SIGNATURE_TAG.size());
    Bytes wrong_tag(96);
    Compress(wrong_tag.data(), MulSecret(h, scalar.bytes));
    EXPECT_NE(wrong_tag, pop1);
    EXPECT_FALSE(BlsVerify(pk1, wrong_tag));
    // And a signature never passes as a proof, nor a proof as a signature
    // of a 32-byte message.
    const Bytes sig = BlsSign(sk1, g_msg);
    EXPECT_FALSE(BlsVerify(pk1, sig));
    EXPECT_FALSE(BlsVerifySignature(pk1, g_msg, pop1));
}

TEST(BlsApi, DerivationIsDeterministic)
{
    const Bytes sk = Material(6);
    EXPECT_EQ(BlsPublicKeyFromSecret(sk), BlsPublicKeyFromSecret(sk));
    EXPECT_EQ(BlsSign(sk, g_msg), BlsSign(sk, g_msg));
    EXPECT_EQ(BlsProvePossession(sk), BlsProvePossession(sk));
    EXPECT_NE(BlsSign(sk, g_msg), BlsSign(Material(7), g_msg));
    CBlsSecretScalar a, b;
    ASSERT_TRUE(BlsDeriveSecretKey(sk, a));
    ASSERT_TRUE(BlsDeriveSecretKey(sk, b));
    EXPECT_TRUE(std::equal(a.bytes, a.bytes + 32, b.bytes));
    // The scalar is KeyGen of the material; the public key is its multiple.
    unsigned char direct[32];
    KeyGen(direct, sk.data(), sk.size(), nullptr, 0);
    EXPECT_TRUE(std::equal(a.bytes, a.bytes + 32, direct));
    Bytes pk(48);
    Compress(pk.data(), MulSecret(G1Generator(), a.bytes));
    EXPECT_EQ(pk, BlsPublicKeyFromSecret(sk));
}

TEST(BlsApi, AggregateVerification)
{
    std::vector<Bytes> pks, sigs;
    for (int i = 0; i < 5; ++i) {
        pks.push_back(BlsPublicKeyFromSecret(Material(10 + i)));
        sigs.push_back(BlsSign(Material(10 + i), g_msg));
    }
    // One signer: the same verdict as the single verification.
    EXPECT_TRUE(BlsVerifyAggregate({pks[0]}, g_msg, sigs[0]));
    EXPECT_EQ(BlsAggregateSignatures({sigs[0]}), sigs[0]);
    EXPECT_EQ(BlsAggregatePubKeys({pks[0]}), pks[0]);
    EXPECT_FALSE(BlsVerifyAggregate({pks[1]}, g_msg, sigs[0]));
    // Any order of either list.
    const Bytes agg = BlsAggregateSignatures(sigs);
    ASSERT_EQ(agg.size(), 96u);
    std::vector<Bytes> pks_rev(pks.rbegin(), pks.rend()), sigs_rot = sigs;
    std::rotate(sigs_rot.begin(), sigs_rot.begin() + 2, sigs_rot.end());
    EXPECT_EQ(BlsAggregateSignatures(sigs_rot), agg);
    EXPECT_EQ(BlsAggregatePubKeys(pks_rev), BlsAggregatePubKeys(pks));
    EXPECT_TRUE(BlsVerifyAggregate(pks, g_msg, agg));
    EXPECT_TRUE(BlsVerifyAggregate(pks_rev, g_msg, agg));
    // The aggregate key verifies the aggregate signature on its own.
    EXPECT_TRUE(BlsVerifySignature(BlsAggregatePubKeys(pks), g_msg, agg));
    // A missing signer, an extra key, another message: all refused.
    EXPECT_FALSE(BlsVerifyAggregate(std::vector<Bytes>(pks.begin(), pks.end() - 1), g_msg, agg));
    std::vector<Bytes> extra = pks;
    extra.push_back(BlsPublicKeyFromSecret(Material(99)));
    EXPECT_FALSE(BlsVerifyAggregate(extra, g_msg, agg));
    Bytes other = g_msg;
    other[0] ^= 1;
    EXPECT_FALSE(BlsVerifyAggregate(pks, other, agg));
}

TEST(BlsApi, BadLaterElementRejectsTheWholeList)
{
    CTestRng rng(11);
    std::vector<Bytes> pks, sigs;
    for (int i = 0; i < 3; ++i) {
        pks.push_back(BlsPublicKeyFromSecret(Material(20 + i)));
        sigs.push_back(BlsSign(Material(20 + i), g_msg));
    }
    const Bytes agg = BlsAggregateSignatures(sigs);
    ASSERT_TRUE(BlsVerifyAggregate(pks, g_msg, agg));
    const Bytes g1_off = OffSubgroupPoint<G1Affine, 48>(rng);
    const Bytes g2_off = OffSubgroupPoint<G2Affine, 96>(rng);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil_key, spoil_sig;
    };
    const std::vector<Case> cases = {
        {"short", [](Bytes& b) { b.pop_back(); }, [](Bytes& b) { b.pop_back(); }},
        {"long", [](Bytes& b) { b.push_back(0); }, [](Bytes& b) { b.push_back(0); }},
        {"no compression flag", [](Bytes& b) { b[0] &= 0x7F; }, [](Bytes& b) { b[0] &= 0x7F; }},
        {"outside the subgroup", [&](Bytes& b) { b = g1_off; }, [&](Bytes& b) { b = g2_off; }},
    };
    for (const auto& c : cases) {
        std::vector<Bytes> bad_pks = pks, bad_sigs = sigs;
        c.spoil_key(bad_pks[2]);
        c.spoil_sig(bad_sigs[1]);
        EXPECT_FALSE(BlsVerifyAggregate(bad_pks, g_msg, agg)) << c.name;
        EXPECT_TRUE(BlsAggregatePubKeys(bad_pks).empty()) << c.name;
        EXPECT_TRUE(BlsAggregateSignatures(bad_sigs).empty()) << c.name;
    }
    // In the first position an off-subgroup point is only decoded; the sum
    // is then outside the subgroup and the verification still refuses it.
    std::vector<Bytes> first_off = pks;
    first_off[0] = g1_off;
    EXPECT_EQ(BlsAggregatePubKeys(first_off).size(), 48u);
    EXPECT_FALSE(BlsVerifyAggregate(first_off, g_msg, agg));
    Bytes g2_off_sig = g2_off;
    EXPECT_FALSE(BlsVerifySignature(pks[0], g_msg, g2_off_sig));
    EXPECT_FALSE(BlsVerifySignature(g1_off, g_msg, sigs[0]));
}

// The point (0, 2) of E: y^2 = x^3 + 4 has order 3 (x = 0 is a flex), so it
// lies on the curve but outside G1, and e(T, Q) = 1 for every Q in G2.
// Without the key's subgroup check it forges: pk + T verifies with pk's
// own signature, and the key T verifies the identity signature for any
// message and as its own proof of possession.
TEST(BlsApi, SmallOrderKeyForgeriesAreRefused)
{
    Bytes t_bytes(48, 0);
    t_bytes[0] = 0x80;
    G1Affine t;
    ASSERT_EQ(Decompress(t, t_bytes.data()), DecodeResult::OK);
    const G1 tp = FromAffine(t);
    ASSERT_FALSE(IsIdentity(tp));
    ASSERT_TRUE(IsIdentity(Add(Double(tp), tp))) << "T has order 3";
    ASSERT_FALSE(InSubgroup_var(tp));

    const Bytes pk = BlsPublicKeyFromSecret(Material(40));
    const Bytes sig = BlsSign(Material(40), g_msg);
    ASSERT_TRUE(BlsVerifySignature(pk, g_msg, sig));
    G1Affine pk_point;
    ASSERT_EQ(Decompress(pk_point, pk.data()), DecodeResult::OK);
    Bytes shifted(48);
    Compress(shifted.data(), Add(FromAffine(pk_point), tp));
    Bytes identity_sig(96, 0);
    identity_sig[0] = 0xC0;

    EXPECT_FALSE(BlsVerifySignature(shifted, g_msg, sig)) << "pk + T with pk's signature";
    EXPECT_FALSE(BlsVerifyAggregate({shifted}, g_msg, sig));
    EXPECT_FALSE(BlsVerifySignature(t_bytes, g_msg, identity_sig)) << "T with the identity signature";
    EXPECT_FALSE(BlsVerify(t_bytes, identity_sig)) << "T's proof of possession";
    // As a later element the key is refused when the list is decoded.
    const Bytes pk2 = BlsPublicKeyFromSecret(Material(41));
    EXPECT_TRUE(BlsAggregatePubKeys({pk2, t_bytes}).empty());
    EXPECT_TRUE(BlsAggregatePubKeys({pk2, shifted}).empty());
    EXPECT_FALSE(BlsVerifyAggregate({pk, t_bytes}, g_msg, sig)) << "pk and T sum to pk + T";
}

// A signature shifted out of G2 by a point T of the cofactor part ([r] P for
// a point P of E'): refused as a later element of an aggregate, and by the
// verifications. (Shifting does not keep the pairing value outside G2, so
// the verification's own subgroup check cannot be shown by a forgery that
// would pass without it; the aggregate's refusal is what it guards.)
TEST(BlsApi, SignatureOutsideTheSubgroupIsRefused)
{
    CTestRng rng(12);
    G2Affine p;
    for (;;) {
        Bytes b = rng.Bytes(96);
        b[0] = (unsigned char)(0x80 | (b[0] & 0x1F));
        if (Decompress(p, b.data()) == DecodeResult::OK) break;
    }
    const G2 t = MulPublic_var(FromAffine(p), GROUP_ORDER, 4);
    ASSERT_FALSE(IsIdentity(t));
    ASSERT_FALSE(InSubgroup_var(t));

    const Bytes pk = BlsPublicKeyFromSecret(Material(42));
    const Bytes sig = BlsSign(Material(42), g_msg);
    G2Affine sig_point;
    ASSERT_EQ(Decompress(sig_point, sig.data()), DecodeResult::OK);
    Bytes shifted(96);
    Compress(shifted.data(), Add(FromAffine(sig_point), t));
    Bytes t_bytes(96);
    Compress(t_bytes.data(), t);

    EXPECT_FALSE(BlsVerifySignature(pk, g_msg, shifted));
    EXPECT_FALSE(BlsVerifyAggregate({pk}, g_msg, shifted));
    const Bytes other = BlsSign(Material(43), g_msg);
    EXPECT_TRUE(BlsAggregateSignatures({other, shifted}).empty());
    EXPECT_TRUE(BlsAggregateSignatures({other, t_bytes}).empty());
    EXPECT_FALSE(BlsAggregateSignatures({sig, other}).empty());
}

TEST(BlsApi, ConcurrentCallsAgree)
{
    const Bytes sk = Material(30);
    const Bytes pk = BlsPublicKeyFromSecret(sk);
    const Bytes sig = BlsSign(sk, g_msg);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                if (BlsSign(sk, g_msg) != sig) ++failures[t];
                if (!BlsVerifySignature(pk, g_msg, sig)) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << t;
}

TEST(BlsApi, RandomPeerInputIsHandled)
{
    // Random 48- and 96-byte strings with every combination of the three
    // flag bits go to every decoder and verifier; each call must return.
    CTestRng rng(12);
    const Bytes sk = Material(40);
    const Bytes pk = BlsPublicKeyFromSecret(sk);
    const Bytes sig = BlsSign(sk, g_msg);
    int decoded = 0;
    for (int flags = 0; flags < 8; ++flags) {
        for (int i = 0; i < 24; ++i) {
            Bytes k = rng.Bytes(48), s = rng.Bytes(96);
            k[0] = (unsigned char)((flags << 5) | (k[0] & 0x1F));
            s[0] = (unsigned char)((flags << 5) | (s[0] & 0x1F));
            if (i % 4 == 0) k[0] &= 0xE0; // small x: below p, often on the curve
            if (i % 4 == 1) s[0] &= 0xE0;
            G1Affine a;
            G2Affine b;
            decoded += Decompress(a, k.data()) == DecodeResult::OK;
            decoded += Decompress(b, s.data()) == DecodeResult::OK;
            EXPECT_FALSE(BlsVerifySignature(k, g_msg, sig));
            EXPECT_FALSE(BlsVerifySignature(pk, g_msg, s));
            EXPECT_FALSE(BlsVerify(k, s));
            EXPECT_FALSE(BlsVerify(pk, s));
            EXPECT_FALSE(BlsVerifyAggregate({pk, k}, g_msg, sig));
            EXPECT_FALSE(BlsVerifyAggregate({k}, g_msg, s));
            (void)BlsAggregatePubKeys({k, pk});
            (void)BlsAggregatePubKeys({pk, k});
            (void)BlsAggregateSignatures({s, sig});
            (void)BlsAggregateSignatures({sig, s});
        }
    }
    // With the compression flag set, about half of the small-x strings
    // decode; the test would mean little if none did.
    EXPECT_GT(decoded, 0);
}
