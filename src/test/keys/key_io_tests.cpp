// Key and address text forms: every decoder error text for a table of
// malformed strings, round trips (also confidential and in parent mode),
// and WIF private keys.
#include <base58.h>
#include <bech32.h>
#include <blech32.h>
#include <key.h>
#include <key_io.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testhex::Parse;

namespace {

ChainPrefixes TestPrefixes()
{
    ChainPrefixes p;
    p.base58Prefixes[ChainPrefixes::PUBKEY_ADDRESS] = {235};
    p.base58Prefixes[ChainPrefixes::SCRIPT_ADDRESS] = {75};
    p.base58Prefixes[ChainPrefixes::BLINDED_ADDRESS] = {4};
    p.base58Prefixes[ChainPrefixes::SECRET_KEY] = {239};
    p.parent_base58Prefixes[0] = {111};
    p.parent_base58Prefixes[1] = {196};
    p.bech32_hrp = "qrt";
    p.blech32_hrp = "ql";
    p.parent_bech32_hrp = "dxrt";
    p.parent_blech32_hrp = "dxrt";
    return p;
}

std::vector<unsigned char> Bytes(size_t n, unsigned char v) { return std::vector<unsigned char>(n, v); }

std::vector<unsigned char> Cat(std::vector<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string Bech(bech32::Encoding enc, const std::string& hrp, unsigned version, const std::vector<unsigned char>& program)
{
    std::vector<uint8_t> values = {static_cast<uint8_t>(version)};
    ConvertBits<8, 5, true>([&](uint8_t c) { values.push_back(c); }, program.begin(), program.end());
    return bech32::Encode(enc, hrp, values);
}

std::string Blech(blech32::Encoding enc, const std::string& hrp, unsigned version, const std::vector<unsigned char>& bytes)
{
    std::vector<uint8_t> values = {static_cast<uint8_t>(version)};
    ConvertBits<8, 5, true>([&](uint8_t c) { values.push_back(c); }, bytes.begin(), bytes.end());
    return blech32::Encode(enc, hrp, values);
}

CPubKey BlindingKey()
{
    CKey k;
    const auto secret = Parse("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b14e5c9");
    k.Set(secret.begin(), secret.end(), true);
    return k.GetPubKey();
}

/** 33 bytes beginning 0x02 whose x is not on the curve (x = 7). */
std::vector<unsigned char> OffCurveKey()
{
    auto v = Bytes(33, 0);
    v[0] = 0x02;
    v[32] = 0x07;
    return v;
}

TEST(KeyIo, DecoderErrorTexts)
{
    const ChainPrefixes p = TestPrefixes();
    const auto key = BlindingKey();
    const std::vector<unsigned char> key_bytes(key.begin(), key.end());
    auto bad_header_key = key_bytes;
    bad_header_key[0] = 0x04;
    std::string broken_checksum = Bech(bech32::Encoding::BECH32, "qrt", 0, Bytes(20, 0x11));
    broken_checksum[10] = broken_checksum[10] == 'q' ? 'p' : 'q';
    std::string good_b58 = EncodeBase58Check(Cat({{235}, Bytes(20, 1)}));
    std::string bad_b58 = good_b58;
    bad_b58[4] = bad_b58[4] == 'a' ? 'b' : 'a';
    std::string long_blech = Blech(blech32::Encoding::BLECH32, "ql", 0, Cat({key_bytes, Bytes(32, 3)}));
    long_blech[20] = long_blech[20] == 'q' ? 'p' : 'q';

    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"upper_case_null_is_not_special", "NULL", "Invalid checksum or length of Base58 address"},
        {"base58_checksum", bad_b58, "Invalid checksum or length of Base58 address"},
        {"not_base58_nor_bech32", "0abcdef", "Not a valid Bech32 or Base58 encoding"},
        {"base58_right_prefix_wrong_length", EncodeBase58Check(Cat({{235}, Bytes(19, 1)})), "Invalid length for Base58 address"},
        {"base58_wrong_prefix", EncodeBase58Check(Cat({{7}, Bytes(20, 1)})), "Invalid prefix for Base58-encoded address"},
        {"bech32_other_chain", Bech(bech32::Encoding::BECH32, "dxrt", 0, Bytes(20, 1)), "Invalid prefix for Bech32 address"},
        {"v0_with_bech32m", Bech(bech32::Encoding::BECH32M, "qrt", 0, Bytes(20, 1)), "Version 0 witness address must use Bech32 checksum"},
        {"v1_with_bech32", Bech(bech32::Encoding::BECH32, "qrt", 1, Bytes(32, 1)), "Version 1+ witness address must use Bech32m checksum"},
        {"v0_bad_size", Bech(bech32::Encoding::BECH32, "qrt", 0, Bytes(25, 1)), "Invalid Bech32 v0 address data size"},
        {"version_17", Bech(bech32::Encoding::BECH32M, "qrt", 17, Bytes(20, 1)), "Invalid Bech32 address witness version"},
        {"v2_one_byte", Bech(bech32::Encoding::BECH32M, "qrt", 2, Bytes(1, 1)), "Invalid Bech32 address data size"},
        {"v2_41_bytes", Bech(bech32::Encoding::BECH32M, "qrt", 2, Bytes(41, 1)), "Invalid Bech32 address data size"},
        {"bech32_broken_checksum", broken_checksum, "Invalid Bech32 checksum"},
        {"blech32_other_chain", Blech(blech32::Encoding::BLECH32, "dxrt", 0, Cat({key_bytes, Bytes(20, 1)})), "Invalid prefix for Blech32 address"},
        {"blech32_v0_with_blech32m", Blech(blech32::Encoding::BLECH32M, "ql", 0, Cat({key_bytes, Bytes(20, 1)})), "Version 0 witness address must use Blech32 checksum"},
        {"blech32_v1_with_blech32", Blech(blech32::Encoding::BLECH32, "ql", 1, Cat({key_bytes, Bytes(32, 1)})), "Version 1+ witness address must use Blech32m checksum"},
        {"blech32_v0_bad_size", Blech(blech32::Encoding::BLECH32, "ql", 0, Cat({key_bytes, Bytes(25, 1)})), "Invalid Blech32 v0 address data size"},
        {"blech32_version_17", Blech(blech32::Encoding::BLECH32M, "ql", 17, Cat({key_bytes, Bytes(20, 1)})), "Invalid Blech32 address witness version"},
        {"blech32_v2_one_byte", Blech(blech32::Encoding::BLECH32M, "ql", 2, Cat({key_bytes, Bytes(1, 1)})), "Invalid Blech32 address data size"},
        // Strings whose checksum holds but that carry no program: each has
        // a text of its own (the command that reports it used to fail its
        // internal check on the empty text).
        {"blech32_shorter_than_a_key", Blech(blech32::Encoding::BLECH32, "ql", 0, Bytes(33, 2)), "Invalid Blech32 address data size"},
        {"bech32_empty_data", bech32::Encode(bech32::Encoding::BECH32, "qrt", {}), "Empty Bech32 data section"},
        {"bech32m_empty_data", bech32::Encode(bech32::Encoding::BECH32M, "a", {}), "Empty Bech32 data section"},
        {"bech32_padding_left_over", bech32::Encode(bech32::Encoding::BECH32M, "qrt", {1, 31}), "Invalid padding in Bech32 data section"},
        {"blech32_empty_data", blech32::Encode(blech32::Encoding::BLECH32, "ql", {}), "Empty Blech32 data section"},
        {"blech32_padding_left_over", blech32::Encode(blech32::Encoding::BLECH32M, "ql", {1, 31}), "Invalid padding in Blech32 data section"},
        {"blech32_too_long_for_the_locator", long_blech, "Bech32 string too long"},
        // A confidential address whose key is unusable used to come back as a
        // plain address, so that a sender would pay in the clear.
        {"blinded_base58_key_header_04", EncodeBase58Check(Cat({{4}, {235}, bad_header_key, Bytes(20, 1)})), "Invalid blinding key in Base58 address"},
        {"blinded_base58_key_off_curve", EncodeBase58Check(Cat({{4}, {75}, OffCurveKey(), Bytes(20, 1)})), "Invalid blinding key in Base58 address"},
        {"blech32_key_header_04", Blech(blech32::Encoding::BLECH32, "ql", 0, Cat({bad_header_key, Bytes(20, 1)})), "Invalid blinding key in Blech32 address"},
        {"blech32_key_off_curve", Blech(blech32::Encoding::BLECH32M, "ql", 1, Cat({OffCurveKey(), Bytes(32, 1)})), "Invalid blinding key in Blech32 address"},
    };
    for (const auto& c : cases) {
        std::string error = "unset";
        std::vector<int> positions;
        const AddressData d = DecodeAddress(c.text, p, false, error, &positions);
        EXPECT_EQ(d.kind, AddressKind::NONE) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }

    // The locator positions: one wrong character, and everything from 90 on.
    std::string error;
    std::vector<int> positions;
    DecodeAddress(broken_checksum, p, false, error, &positions);
    EXPECT_EQ(positions, std::vector<int>{10});
    DecodeAddress(long_blech, p, false, error, &positions);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), 90);
    EXPECT_EQ(positions.back(), int(long_blech.size()) - 1);
}

TEST(KeyIo, NullAndUnknownWitness)
{
    const ChainPrefixes p = TestPrefixes();
    std::string error = "kept";
    EXPECT_EQ(DecodeAddress("null", p, false, error).kind, AddressKind::NULLDATA);
    EXPECT_EQ(error, "kept") << "null leaves the error text alone";
    AddressData null_data;
    null_data.kind = AddressKind::NULLDATA;
    EXPECT_EQ(EncodeAddress(null_data, p, false), "null");
    EXPECT_EQ(EncodeAddress(AddressData{}, p, false), "");

    const AddressData v1_20 = DecodeAddress(Bech(bech32::Encoding::BECH32M, "qrt", 1, Bytes(20, 5)), p, false, error);
    EXPECT_EQ(v1_20.kind, AddressKind::WITNESS_UNKNOWN) << "version 1 with 20 bytes is not taproot";
    EXPECT_EQ(v1_20.witness_version, 1u);
    AddressData bad_unknown;
    bad_unknown.kind = AddressKind::WITNESS_UNKNOWN;
    bad_unknown.witness_version = 17;
    bad_unknown.program = Bytes(20, 1);
    EXPECT_EQ(EncodeAddress(bad_unknown, p, false), "");
}

std::vector<AddressData> AllKinds(const CPubKey& blinding)
{
    auto make = [&](AddressKind kind, unsigned version, size_t n) {
        AddressData a;
        a.kind = kind;
        a.witness_version = version;
        a.program = Bytes(n, static_cast<unsigned char>(n + version));
        a.blinding_pubkey = blinding;
        return a;
    };
    return {make(AddressKind::PKHASH, 0, 20),
            make(AddressKind::SCRIPTHASH, 0, 20),
            make(AddressKind::WITNESS_V0_KEYHASH, 0, 20),
            make(AddressKind::WITNESS_V0_SCRIPTHASH, 0, 32),
            make(AddressKind::WITNESS_V1_TAPROOT, 1, 32),
            make(AddressKind::WITNESS_UNKNOWN, 2, 2),
            make(AddressKind::WITNESS_UNKNOWN, 16, 40)};
}

// Every kind round-trips, plain and confidential, for this chain and in
// parent mode. Regression: blinded Base58 addresses in parent mode were
// written with this chain's inner prefix and read with the parent's.
TEST(KeyIo, RoundTripsIncludingConfidentialAndParentMode)
{
    const ChainPrefixes p = TestPrefixes();
    for (const CPubKey& blinding : {CPubKey(), BlindingKey()}) {
        for (bool parent : {false, true}) {
            for (AddressData a : AllKinds(blinding)) {
                if (a.kind != AddressKind::WITNESS_UNKNOWN) a.witness_version = a.kind == AddressKind::WITNESS_V1_TAPROOT ? 1 : 0;
                const std::string text = EncodeAddress(a, p, parent);
                ASSERT_FALSE(text.empty());
                std::string error;
                const AddressData back = DecodeAddress(text, p, parent, error);
                EXPECT_EQ(error, "") << text;
                EXPECT_TRUE(back == a) << text << (parent ? " (parent mode)" : "");
            }
        }
    }
}

// Regression: a blinding key that is set but off the curve gave a plain
// address without any error, so the payer paid in the clear; a valid but
// uncompressed one gave a payload that no decoder accepts. Both are refused
// for every kind, in both modes.
TEST(KeyIo, EncodingRefusesUnusableBlindingKeys)
{
    const ChainPrefixes p = TestPrefixes();
    const auto off = OffCurveKey();
    CKey uncompressed;
    const auto secret = Parse("c90fdaa22168c234c4c6628b80dc1cd129024e088a67cc74020bbea63b14e5c9");
    uncompressed.Set(secret.begin(), secret.end(), false);
    const struct {
        CPubKey key;
        const char* error;
    } cases[] = {
        {CPubKey(off.begin(), off.end()), "Invalid blinding key for confidential address"},
        {uncompressed.GetPubKey(), "Uncompressed blinding key for confidential address"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.key.IsValid());
        for (bool parent : {false, true}) {
            for (AddressData a : AllKinds(c.key)) {
                std::string error;
                EXPECT_EQ(EncodeAddress(a, p, parent, error), "") << c.error;
                EXPECT_EQ(error, c.error);
                EXPECT_EQ(EncodeAddress(a, p, parent), "") << c.error;
            }
        }
    }
    // No blinding key at all is the plain address, without an error.
    std::string error = "unset";
    EXPECT_FALSE(EncodeAddress(AllKinds(CPubKey())[0], p, false, error).empty());
    EXPECT_EQ(error, "");
}

// Regression: plain forms were all tried before the blinded ones, so with a
// script prefix that equals blinded prefix + key prefix + a blinding key, a
// blinded key-hash payload was read as a plain script hash. The order is key
// hash, blinded key hash, script hash, blinded script hash.
TEST(KeyIo, Base58FormsAreTriedInOrder)
{
    const auto key = BlindingKey();
    const std::vector<unsigned char> key_bytes(key.begin(), key.end());
    ChainPrefixes p = TestPrefixes();
    const auto& pk = p.base58Prefixes[ChainPrefixes::PUBKEY_ADDRESS];
    const auto& blind = p.base58Prefixes[ChainPrefixes::BLINDED_ADDRESS];
    p.base58Prefixes[ChainPrefixes::SCRIPT_ADDRESS] = Cat({blind, pk, key_bytes});
    const auto hash = Bytes(20, 0x5e);

    std::string error;
    const AddressData got = DecodeAddress(EncodeBase58Check(Cat({blind, pk, key_bytes, hash})), p, false, error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(got.kind, AddressKind::PKHASH);
    EXPECT_TRUE(got.blinding_pubkey == key);
    EXPECT_EQ(got.program, hash);

    // A plain key hash still comes first of all.
    const AddressData plain = DecodeAddress(EncodeBase58Check(Cat({pk, hash})), p, false, error);
    EXPECT_EQ(plain.kind, AddressKind::PKHASH);
    EXPECT_FALSE(plain.blinding_pubkey.IsValid());
}

TEST(KeyIo, SecretText)
{
    ChainPrefixes p;
    SelectChainPrefixes(p);
    const auto secret = Parse("0c28fca386c7a227600b2fe50b7cae11ec86d3bf1fbe471be89827e19d72aa1d");
    for (bool compressed : {false, true}) {
        CKey key;
        key.Set(secret.begin(), secret.end(), compressed);
        const std::string wif = EncodeSecret(key);
        // The regression-test chain's secret-key prefix, 239.
        EXPECT_EQ(wif, compressed ? "cMzLdeGd5vEqxB8B6VFQoRopQ3sLAAvEzDAoQgvX54xwofSWj1fx"
                                  : "91gGn1HgSap6CbU12F6z3pJri26xzp7Ay1VW6NHCoEayNXwRpu2");
        const CKey back = DecodeSecret(wif);
        EXPECT_TRUE(back.IsValid());
        EXPECT_EQ(back.IsCompressed(), compressed);
        EXPECT_TRUE(back == key);
    }
    // A 33-byte body must end in 0x01; another prefix is not a key of this chain.
    EXPECT_FALSE(DecodeSecret(EncodeBase58Check(Cat({{239}, secret, {2}}))).IsValid());
    EXPECT_FALSE(DecodeSecret(EncodeBase58Check(Cat({{128}, secret, {1}}))).IsValid());
    EXPECT_FALSE(DecodeSecret(EncodeBase58Check(Cat({{239}, Bytes(31, 1)}))).IsValid());
    EXPECT_FALSE(DecodeSecret("not a key").IsValid());
}

} // namespace
