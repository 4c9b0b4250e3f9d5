// Aggregate verification over keys checked once: the same verdicts as the
// byte-level aggregate check, and the checks a key must pass to be held in
// checked form (on the curve, in G1, not the identity).
#include <bls/bls.h>
#include <bls/point.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Material(unsigned char seed)
{
    Bytes m(32);
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<unsigned char>(seed * 7 + i * 3 + 1);
    return m;
}

/** A compressed G1 encoding of a curve point outside the subgroup. */
Bytes OffSubgroupKey()
{
    for (unsigned char x = 1; x < 200; ++x) {
        Bytes bytes(BLS_PUBKEY_SIZE, 0);
        bytes[0] = 0x80;
        bytes[47] = x;
        bls::G1Affine point;
        if (bls::Decompress(point, bytes.data()) == bls::DecodeResult::OK && !bls::InSubgroup_var(bls::FromAffine(point))) {
            return bytes;
        }
    }
    return {};
}

} // namespace

TEST(BlsCheckedKeys, AggregateVerdictsMatchTheByteLevelCheck)
{
    const Bytes message(32, 0x42);
    std::vector<Bytes> keys, sigs;
    std::vector<CBlsCheckedPubKey> checked;
    for (unsigned char i = 0; i < 12; ++i) {
        keys.push_back(BlsPublicKeyFromSecret(Material(i)));
        sigs.push_back(BlsSign(Material(i), message));
        auto key = CBlsCheckedPubKey::FromBytes(keys.back());
        ASSERT_TRUE(key);
        EXPECT_EQ(Bytes(key->Bytes().begin(), key->Bytes().end()), keys.back());
        checked.push_back(*key);
    }
    const Bytes aggregate = BlsAggregateSignatures(sigs);
    ASSERT_EQ(aggregate.size(), BLS_SIGNATURE_SIZE);

    const Bytes other_message(32, 0x43);
    Bytes broken_sig = aggregate;
    broken_sig[50] ^= 1;
    struct Case {
        const char* name;
        size_t key_count;
        Bytes msg, sig;
        bool valid;
    } cases[] = {
        {"all signers", 12, message, aggregate, true},
        {"a signer missing", 11, message, aggregate, false},
        {"other message", 12, other_message, aggregate, false},
        {"broken signature", 12, message, broken_sig, false},
        {"short signature", 12, message, Bytes(aggregate.begin(), aggregate.end() - 1), false},
        {"short message", 12, Bytes(31, 0x42), aggregate, false},
        {"no keys", 0, message, aggregate, false},
    };
    for (const Case& c : cases) {
        const std::vector<Bytes> key_bytes(keys.begin(), keys.begin() + c.key_count);
        const std::span<const CBlsCheckedPubKey> key_points(checked.data(), c.key_count);
        EXPECT_EQ(BlsVerifyAggregate(key_bytes, c.msg, c.sig), c.valid) << c.name;
        EXPECT_EQ(BlsVerifyAggregateChecked(key_points, c.msg, c.sig), c.valid) << c.name;
    }

    // One signer alone agrees with the single-signature check.
    EXPECT_TRUE(BlsVerifyAggregateChecked(std::span<const CBlsCheckedPubKey>(checked.data(), 1), message, sigs[0]));
    EXPECT_TRUE(BlsVerifySignature(keys[0], message, sigs[0]));

    // A key and its negation sum to the identity: refused as by the byte check.
    Bytes negated = keys[0];
    negated[0] ^= 0x20; // the sign flag of the compressed form
    auto negated_key = CBlsCheckedPubKey::FromBytes(negated);
    ASSERT_TRUE(negated_key);
    const std::vector<CBlsCheckedPubKey> cancelling{checked[0], *negated_key};
    EXPECT_FALSE(BlsVerifyAggregate({keys[0], negated}, message, sigs[0]));
    EXPECT_FALSE(BlsVerifyAggregateChecked(cancelling, message, sigs[0]));
}

TEST(BlsCheckedKeys, OnlyKeysInTheGroupAreAccepted)
{
    const Bytes off_subgroup = OffSubgroupKey();
    ASSERT_EQ(off_subgroup.size(), BLS_PUBKEY_SIZE);
    Bytes identity(BLS_PUBKEY_SIZE, 0);
    identity[0] = 0xC0;
    Bytes uncompressed_flag = BlsPublicKeyFromSecret(Material(1));
    uncompressed_flag[0] &= 0x7F;
    Bytes not_on_curve(BLS_PUBKEY_SIZE, 0xFF);
    const Bytes good = BlsPublicKeyFromSecret(Material(1));
    for (const Bytes& bad : {off_subgroup, identity, uncompressed_flag, not_on_curve, Bytes(good.begin(), good.end() - 1), Bytes{}}) {
        EXPECT_FALSE(CBlsCheckedPubKey::FromBytes(bad));
    }
    EXPECT_TRUE(CBlsCheckedPubKey::FromBytes(good));
}
