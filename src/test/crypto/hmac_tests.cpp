// HMAC-SHA256 and HMAC-SHA512 against RFC 4231, and the key-block rule at
// the block size.
#include <crypto/hmac_sha256.h>
#include <crypto/hmac_sha512.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testhex::Parse;
using testhex::Str;

namespace {

// Computes HMACs over whole messages and compares them as hex with the RFC 4231 values, then tests
// how the key is prepared around the block size. Hmac256 and Hmac512 wrap one construct, Write,
// Finalize sequence each, so a test only states key and message. The second test calls the plain
// hash classes to build the shortened key itself, and compares HMACs made with the long key and
// with its digest. The streaming case at the end uses the class directly, because the helpers
// write in one go.
std::string Hmac256(const std::vector<unsigned char>& key, const std::vector<unsigned char>& msg)
{
    unsigned char out[32];
    CHMAC_SHA256(key.data(), key.size()).Write(msg.data(), msg.size()).Finalize(out);
    return Str(out, 32);
}

std::string Hmac512(const std::vector<unsigned char>& key, const std::vector<unsigned char>& msg)
{
    unsigned char out[64];
    CHMAC_SHA512(key.data(), key.size()).Write(msg.data(), msg.size()).Finalize(out);
    return Str(out, 64);
}

struct Rfc4231Case {
    const char* name;
    std::vector<unsigned char> key;
    std::vector<unsigned char> data;
    const char* sha256; // the first 32 hex digits only for the truncation case
    // Also shortened to 32 hex digits in the truncation case, where a full value has 128.
    const char* sha512;
};

TEST(Hmac, Rfc4231)
{
    // 131 bytes exceed both block sizes, 64 for SHA-256 and 128 for SHA-512, so one key takes the
    // hash-first path in both.
    const std::vector<unsigned char> long_key(131, 0xaa);
    const Rfc4231Case cases[] = {
        {"case1", std::vector<unsigned char>(20, 0x0b), testhex::Bytes("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        {"case2", testhex::Bytes("Jefe"), testhex::Bytes("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
        {"case3", std::vector<unsigned char>(20, 0xaa), std::vector<unsigned char>(50, 0xdd),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe",
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39bf3e848279a722c806b485a47e67c807b946a337bee8942674278859e13292fb"},
        {"case4", Parse("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<unsigned char>(50, 0xcd),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b",
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3dba91ca5c11aa25eb4d679275cc5788063a5f19741120c4f2de2adebeb10a298dd"},
        {"case5_truncated", std::vector<unsigned char>(20, 0x0c), testhex::Bytes("Test With Truncation"),
         "a3b6167473100ee06e0c796c2955552b", "415fad6271580a531d4179bc891d87a6"},
        {"case6_long_key", long_key, testhex::Bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {"case7_long_key_and_data", long_key,
         testhex::Bytes("This is a test using a larger than block-size key and a larger than block-size data. The key "
                        "needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
    };
    for (const auto& c : cases) {
        const std::string want256 = c.sha256, want512 = c.sha512;
        // The result is cut to the length of the expected text. A 64-digit value is compared in
        // full, and the 32 digits of case5_truncated cover just the first 128 bits.
        EXPECT_EQ(Hmac256(c.key, c.data).substr(0, want256.size()), want256) << c.name;
        EXPECT_EQ(Hmac512(c.key, c.data).substr(0, want512.size()), want512) << c.name;
    }
}

// A key of exactly the block size is used as it is; one byte more is
// hashed first, so it equals HMAC under the digest of the key.
TEST(Hmac, KeyAtBlockSizeIsNotHashed)
{
    const std::vector<unsigned char> msg = testhex::Bytes("message");
    // These lengths sit on either side of the limit for SHA-256: 64 bytes fill the key block
    // exactly and 65 no longer fit.
    std::vector<unsigned char> k64(64, 0x42), k65(65, 0x42);
    unsigned char d[32];
    CSHA256().Write(k65.data(), k65.size()).Finalize(d);
    // The 32-byte digest is shorter than a block, so it is used as a key without more hashing and
    // zero-padded. Both calls therefore start from the same key block.
    EXPECT_EQ(Hmac256(k65, msg), Hmac256(std::vector<unsigned char>(d, d + 32), msg));
    CSHA256().Write(k64.data(), k64.size()).Finalize(d);
    // The inequality is what shows that the 64-byte key was not hashed. An implementation that
    // hashed from 64 bytes on would still pass the 65-byte check.
    EXPECT_NE(Hmac256(k64, msg), Hmac256(std::vector<unsigned char>(d, d + 32), msg));

    // The same pair of checks for SHA-512, whose block is 128 bytes and whose digest, used as the
    // replacement key, is 64.
    std::vector<unsigned char> k128(128, 0x42), k129(129, 0x42);
    unsigned char d512[64];
    CSHA512().Write(k129.data(), k129.size()).Finalize(d512);
    EXPECT_EQ(Hmac512(k129, msg), Hmac512(std::vector<unsigned char>(d512, d512 + 64), msg));
    CSHA512().Write(k128.data(), k128.size()).Finalize(d512);
    EXPECT_NE(Hmac512(k128, msg), Hmac512(std::vector<unsigned char>(d512, d512 + 64), msg));
    // An empty key is the all-zero key block; pieces equal one write.
    EXPECT_EQ(Hmac256({}, msg), Hmac256(std::vector<unsigned char>(64, 0), msg));
    unsigned char out[32];
    // "message" has 7 bytes, so writes of 3 and 4 cover it exactly.
    CHMAC_SHA256(k64.data(), 64).Write(msg.data(), 3).Write(msg.data() + 3, 4).Finalize(out);
    EXPECT_EQ(Str(out, 32), Hmac256(k64, msg));
}

} // namespace
