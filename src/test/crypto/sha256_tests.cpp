/*
 * Checks the SHA-256 and SHA-512 hashers against published digests, then against themselves, so
 * that the way input is cut into writes cannot change a result. The batch double hash is compared
 * with two passes of the single hasher. The midstate tests save a partly fed hasher as bytes, load
 * it into another and continue both; they also pin the byte layout and the vectors that loading
 * must refuse. Finalize leaves a used state behind, so a hasher needs Reset before it takes a new
 * message.
 */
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
    // A std::string because the million-byte message is built at run time, unlike the literals
    // around it.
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
    // The factor 7 is odd, so these 200 values are all distinct modulo 256 (index 36 gives 255,
    // index 37 gives 6). A dropped, repeated or moved byte therefore changes the message.
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i * 7 + 3);
    for (size_t len = 0; len <= msg.size(); ++len) {
        unsigned char want[32];
        CSHA256().Write(msg.data(), len).Finalize(want);
        unsigned char want512[64];
        CSHA512().Write(msg.data(), len).Finalize(want512);
        // Cuts 0 and len make one of the two writes empty, so a zero-length write must not affect
        // the digest.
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
        // The second pass hashes the 32 raw digest bytes, not their hex form.
        CSHA256().Write(h1, 32).Finalize(want.data() + 32 * i);
    }
    std::vector<unsigned char> out(32 * 15);
    SHA256DoubleHash64(out.data(), in.data(), 15);
    EXPECT_EQ(Str(out), Str(want));
    // In place, result i lands at offset 32 * i while its input starts at 64 * i, so result 1
    // overwrites the second half of input 0. The call destroys its input and must stay after the
    // one that fills out.
    SHA256DoubleHash64(in.data(), in.data(), 15);
    // Only the first 480 of the 960 bytes hold digests now.
    EXPECT_EQ(Str(in.data(), 32 * 15), Str(want));
}

} // namespace

namespace {

std::string Hex(const std::vector<unsigned char>& v) { return Str(v); }

// The serialized midstate is what scripts keep on their stack: its layout
// is fixed byte for byte.
TEST(Sha256Midstate, LayoutAndRoundTrip)
{
    CSHA256 fresh;
    EXPECT_EQ(Hex(fresh.SerializeMidstate()),
              "6a09e667bb67ae853c6ef372a54ff53a510e527f9b05688c1f83d9ab5be0cd19"
              "0000000000000000");
    const unsigned char abc[3] = {'a', 'b', 'c'};
    CSHA256 three;
    three.Write(abc, 3);
    const auto v3 = three.SerializeMidstate();
    // 32 bytes of state, 8 of bit count and the 3 bytes still waiting for a full block.
    ASSERT_EQ(v3.size(), 43u);
    // Three bytes are 24 bits, 0x18, and the count is stored lowest byte first, unlike the
    // big-endian state words before it.
    EXPECT_EQ(Hex(std::vector<unsigned char>(v3.begin() + 32, v3.end())), "1800000000000000616263");

    // Any state reloads into a hasher that continues identically.
    std::vector<unsigned char> msg(150);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<unsigned char>(i);
    // The cuts sit around the 64-byte block: 63 leaves an almost full buffer, 64 an empty one, 65
    // a single byte, and 150 is two blocks plus 22 bytes.
    for (size_t cut : {0, 1, 63, 64, 65, 100, 150}) {
        CSHA256 a;
        a.Write(msg.data(), cut);
        CSHA256 b;
        b.Write(abc, 3); // some other state, to be replaced
        ASSERT_TRUE(b.LoadMidstate(a.SerializeMidstate())) << cut;
        unsigned char da[32], db[32];
        // Both hashers take the whole message again, so each digest covers cut + 150 bytes and
        // crosses at least two more block ends.
        a.Write(msg.data(), msg.size()).Finalize(da);
        b.Write(msg.data(), msg.size()).Finalize(db);
        EXPECT_EQ(Str(da, 32), Str(db, 32)) << cut;
    }

    // After exactly one block, Midstate is the compression without padding.
    CSHA256 one;
    one.Write(msg.data(), 64);
    unsigned char mid[32];
    uint64_t bits = 0;
    one.Midstate(mid, &bits, nullptr);
    EXPECT_EQ(bits, 512u);
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    sha256_standard::TransformBlocks(state, msg.data(), 1);
    for (int i = 0; i < 8; ++i) {
        // Rebuilds a word from big-endian bytes, so 6a 09 e6 67 becomes 0x6a09e667. The casts come
        // before the shifts because a byte of 0x80 or more, promoted to int, would not fit after a
        // shift by 24.
        EXPECT_EQ((uint32_t(mid[4 * i]) << 24) | (uint32_t(mid[4 * i + 1]) << 16) | (uint32_t(mid[4 * i + 2]) << 8) | mid[4 * i + 3],
                  state[i]);
    }
}

TEST(Sha256Midstate, RejectedVectorsLeaveTheHasherAlone)
{
    const unsigned char abc[3] = {'a', 'b', 'c'};
    CSHA256 base;
    base.Write(abc, 3);
    const auto good = base.SerializeMidstate();

    // One byte short of the 40 that state and bit count always take.
    std::vector<unsigned char> short39(good.begin(), good.begin() + 39);
    std::vector<unsigned char> bits4 = CSHA256().SerializeMidstate();
    // Index 32 is the lowest byte of the bit count. The size stays valid at 40, but 4 bits is not
    // a whole number of bytes.
    bits4[32] = 4;
    std::vector<unsigned char> len41 = CSHA256().SerializeMidstate();
    len41.push_back(0x00); // bit count says nothing is pending
    struct Case {
        const char* name;
        std::vector<unsigned char> v;
    };
    for (const auto& c : {Case{"39_bytes", short39}, Case{"bit_count_4", bits4}, Case{"41_bytes_nothing_pending", len41}}) {
        CSHA256 h;
        // Gives the hasher a state of its own, so a load that fails halfway would show up in the
        // comparison with good.
        h.Write(abc, 3);
        EXPECT_FALSE(h.LoadMidstate(c.v)) << c.name;
        EXPECT_EQ(h.SerializeMidstate(), good) << c.name;
    }
}

// At the largest byte count the length field can hold, only empty writes
// are accepted.
TEST(Sha256Midstate, BoundedWriteAtTheLimit)
{
    std::vector<unsigned char> v = CSHA256().SerializeMidstate();
    const uint64_t bits = ~uint64_t{0} - 7; // 2^64 - 8
    for (int i = 0; i < 8; ++i) v[32 + i] = static_cast<unsigned char>(bits >> (8 * i));
    // 2^64 - 8 bits are 2^61 - 1 bytes, which is 63 modulo 64. The vector must therefore carry 63
    // pending bytes after the 40 fixed ones, or loading would refuse it.
    v.resize(40 + 63, 0x5a);
    CSHA256 h;
    ASSERT_TRUE(h.LoadMidstate(v));
    const unsigned char byte = 1;
    EXPECT_TRUE(h.BoundedWrite(&byte, 0));
    // One more byte would bring the bit count to 2^64, which wraps to 0. The refused write must
    // also leave the state as it was, which the next check compares.
    EXPECT_FALSE(h.BoundedWrite(&byte, 1));
    EXPECT_EQ(h.SerializeMidstate(), v);
    CSHA256 small;
    EXPECT_TRUE(small.BoundedWrite(&byte, 1));
}

TEST(Sha256, FinalizeDoesNotReset)
{
    const unsigned char abc[3] = {'a', 'b', 'c'};
    CSHA256 h;
    unsigned char d1[32], d2[32], d3[32];
    h.Write(abc, 3).Finalize(d1);
    // Continues from what the first Finalize left, so it does not give the digest of "abc" again.
    h.Finalize(d2);
    EXPECT_NE(Str(d1, 32), Str(d2, 32));
    h.Reset().Write(abc, 3).Finalize(d3);
    EXPECT_EQ(Str(d1, 32), Str(d3, 32));
}

} // namespace
