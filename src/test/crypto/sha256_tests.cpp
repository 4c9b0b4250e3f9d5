#include <crypto/sha256.h>
#include <crypto/sha256_impl.h>
#include <crypto/sha512.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <string>

using testhex::Bytes;
using testhex::Str;

namespace {

std::string Sha256Hex(const std::vector<unsigned char>& msg)
{
    unsigned char out[32];
    CSHA256().Write(msg.data(), msg.size()).Finalize(out);
    return Str(out, 32);
}

std::string Sha512Hex(const std::vector<unsigned char>& msg)
{
    unsigned char out[64];
    CSHA512().Write(msg.data(), msg.size()).Finalize(out);
    return Str(out, 64);
}

struct DigestCase {
    const char* name;
    std::string message;
    const char* sha256;
    const char* sha512;
};

// FIPS 180-4 example messages plus the padding boundaries (55/56 bytes for
// SHA-256, 111/112 for SHA-512).
const DigestCase kDigestCases[] = {
    {"empty", "",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"abc", "abc",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"two_block_448_bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
    {"two_block_896_bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    {"million_a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
};

TEST(Sha256, PublishedDigests)
{
    for (const auto& c : kDigestCases) {
        EXPECT_EQ(Sha256Hex(Bytes(c.message)), c.sha256) << c.name;
        EXPECT_EQ(Sha512Hex(Bytes(c.message)), c.sha512) << c.name;
    }
}

// Every split of a message into two writes gives the one-write digest,
// across all the padding boundaries (lengths 0..200).
TEST(Sha256, SplitWritesMatchOneWrite)
{
    std::vector<unsigned char> msg(200);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i * 7 + 3);
    for (size_t len = 0; len <= msg.size(); ++len) {
        unsigned char want[32];
        CSHA256().Write(msg.data(), len).Finalize(want);
        unsigned char want512[64];
        CSHA512().Write(msg.data(), len).Finalize(want512);
        for (size_t cut = 0; cut <= len; ++cut) {
            unsigned char got[32];
            CSHA256().Write(msg.data(), cut).Write(msg.data() + cut, len - cut).Finalize(got);
            ASSERT_EQ(Str(got, 32), Str(want, 32)) << "len " << len << " cut " << cut;
            unsigned char got512[64];
            CSHA512().Write(msg.data(), cut).Write(msg.data() + cut, len - cut).Finalize(got512);
            ASSERT_EQ(Str(got512, 64), Str(want512, 64)) << "len " << len << " cut " << cut;
        }
    }
}

} // namespace

namespace {

// The portable functions pass the start-up self-test and the batch double
// hash agrees with two passes of the hasher, also in place.
TEST(Sha256, PortableDoubleHashMatchesHasher)
{
    EXPECT_TRUE(sha256::SelfTest());
    std::vector<unsigned char> in(64 * 15);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 131 + 17);
    std::vector<unsigned char> want(32 * 15);
    for (size_t i = 0; i < 15; ++i) {
        unsigned char h1[32];
        CSHA256().Write(in.data() + 64 * i, 64).Finalize(h1);
        CSHA256().Write(h1, 32).Finalize(want.data() + 32 * i);
    }
    std::vector<unsigned char> out(32 * 15);
    SHA256DoubleHash64(out.data(), in.data(), 15);
    EXPECT_EQ(Str(out), Str(want));
    SHA256DoubleHash64(in.data(), in.data(), 15);
    EXPECT_EQ(Str(in.data(), 32 * 15), Str(want));
}

} // namespace
