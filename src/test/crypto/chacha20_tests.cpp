// ChaCha20 keystream: published blocks, counter handling and partial blocks.
#include <crypto/chacha20.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testhex::Parse;
using testhex::Str;

namespace {

// Checks the ChaCha20 class through the calls a user makes: construct with a key and its length,
// optionally SetIV and Seek, then Keystream or Crypt. The table rows feed the first test, which
// produces each block by both output calls. The later tests take single reference blocks from
// Block and use them to check where a second call starts and how the key length selects a layout;
// one more follows the counter past 32 bits. Output calls move an object's counter on, so an
// object is built anew wherever a known starting position matters.
struct KeystreamCase {
    const char* name;
    const char* key;
    uint64_t iv;
    uint64_t block;
    const char* keystream;
};

// RFC 8439 appendix A.1 blocks (with the 96-bit nonce's last eight bytes as
// the 64-bit nonce and a zero first nonce word), and the 128-bit key block
// of the original 64-bit nonce cipher.
const KeystreamCase kKeystreamCases[] = {
    {"rfc8439_a1_1", "0000000000000000000000000000000000000000000000000000000000000000", 0, 0,
     "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
    {"rfc8439_a1_2", "0000000000000000000000000000000000000000000000000000000000000000", 0, 1,
     "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f"},
    {"rfc8439_a1_3", "0000000000000000000000000000000000000000000000000000000000000001", 0, 1,
     "3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a8eca00bbb4a73bdad192b5c42f73f2fd4e273644c8b36125a64addeb006c13a0"},
    {"rfc8439_a1_4", "00ff000000000000000000000000000000000000000000000000000000000000", 0, 2,
     "72d54dfbf12ec44b362692df94137f328fea8da73990265ec1bbbea1ae9af0ca13b25aa26cb4a648cb9b9d1be65b2c0924a66c54d545ec1b7374f4872e99f096"},
    {"rfc8439_a1_5", "0000000000000000000000000000000000000000000000000000000000000000", 0x0200000000000000ULL, 0,
     "c2c64d378cd536374ae204b9ef933fcd1a8b2288b3dfa49672ab765b54ee27c78a970e0e955c14f3a88e741b97c286f75f8fc299e8148362fa198a39531bed6d"},
    {"key128_zero", "00000000000000000000000000000000", 0, 0,
     "89670952608364fd00b2f90936f031c8e756e15dba04b8493d00429259b20f46cc04f111246b6c2ce066be3bfb32d9aa0fddfbc12123d4b9e44f34dca05a103f"},
};

TEST(ChaCha20, PublishedKeystreamBlocks)
{
    for (const auto& c : kKeystreamCases) {
        // The key length follows from the hex text: 64 digits give 32 bytes, and the 32 digits of
        // key128_zero give 16, which selects the other key layout.
        const auto key = Parse(c.key);
        ChaCha20 rng(key.data(), key.size());
        // The IV is the nonce's eight bytes read as a little-endian number, so a nonce whose last
        // byte is 02 appears in the table as 0x0200000000000000.
        rng.SetIV(c.iv);
        rng.Seek(c.block);
        std::vector<unsigned char> out(64);
        rng.Keystream(out.data(), out.size());
        EXPECT_EQ(Str(out), c.keystream) << c.name;
        // Crypt of zeros is the keystream itself.
        ChaCha20 enc(key.data(), key.size());
        // The IV and position are set again on a second object because the Keystream call has
        // already moved the first one past c.block.
        enc.SetIV(c.iv);
        enc.Seek(c.block);
        std::vector<unsigned char> zeros(64, 0), ct(64);
        enc.Crypt(zeros.data(), ct.data(), 64);
        EXPECT_EQ(Str(ct), c.keystream) << c.name;
    }
}

// Gives the 64 keystream bytes at one counter value from a new object. SetIV is not called, so the
// result may be compared only with objects that also keep the IV their constructor left.
std::vector<unsigned char> Block(const std::vector<unsigned char>& key, uint64_t block)
{
    ChaCha20 c(key.data(), key.size());
    c.Seek(block);
    std::vector<unsigned char> out(64);
    c.Keystream(out.data(), 64);
    return out;
}

// A partly used block is discarded: the next call starts at the next block.
TEST(ChaCha20, CounterAdvancesByBlocksBegun)
{
    const std::vector<unsigned char> key(32, 0x17);
    const auto b0 = Block(key, 0), b1 = Block(key, 1);
    struct Case {
        const char* name;
        std::vector<size_t> calls;
        // Each call counts its length divided by 64, rounded up: {1, 1} gives 1 + 1 = 2, {100}
        // gives 2 and {0} gives 0.
        uint64_t counter_after;
    };
    const Case cases[] = {{"zero_bytes", {0}, 0}, {"one_byte_twice", {1, 1}, 2}, {"hundred", {100}, 2},
                          {"exactly_two_blocks", {128}, 2}, {"one_block", {64}, 1}};
    for (const auto& c : cases) {
        ChaCha20 rng(key.data(), key.size());
        std::vector<unsigned char> got;
        for (size_t n : c.calls) {
            // The extra byte at index n is a guard that must keep 0xee. It also keeps the buffer
            // non-empty when n is 0.
            std::vector<unsigned char> part(n + 1, 0xee);
            rng.Keystream(part.data(), n);
            EXPECT_EQ(part[n], 0xee) << c.name << ": wrote past the requested bytes";
            got.insert(got.end(), part.begin(), part.begin() + n);
        }
        EXPECT_EQ(rng.Counter(), c.counter_after) << c.name;
        // If the rest of block 0 were carried over to the second call, got[1] would be b0[1]
        // instead of b1[0].
        if (c.calls == std::vector<size_t>{1, 1}) {
            EXPECT_EQ(got[0], b0[0]);
            EXPECT_EQ(got[1], b1[0]) << "second call must start at block 1";
        }
        if (c.calls == std::vector<size_t>{100}) {
            std::vector<unsigned char> want(b0);
            // 100 bytes are the 64 of block 0 plus the first 36 of block 1.
            want.insert(want.end(), b1.begin(), b1.begin() + 36);
            EXPECT_EQ(Str(got), Str(want));
        }
    }
}

TEST(ChaCha20, CounterCarriesIntoHighWord)
{
    const std::vector<unsigned char> key(32, 0x01);
    ChaCha20 c(key.data(), key.size());
    // This is the largest value the low 32 bits can hold. One more block must give 2^32; with the
    // carry lost, the counter would read 0.
    c.Seek(0xFFFFFFFFULL);
    unsigned char out[64];
    c.Keystream(out, 64);
    EXPECT_EQ(c.Counter(), 0x100000000ULL);
}

// Any key length other than 32 takes the 16-byte layout on the first 16
// bytes; Crypt of 65 bytes touches exactly 65 bytes and round-trips.
TEST(ChaCha20, ShortKeyLayoutAndCryptBounds)
{
    // The bytes run from 1 to 33 and are all different, so using another part of the key changes
    // the keystream.
    std::vector<unsigned char> key33(33);
    for (size_t i = 0; i < key33.size(); ++i) key33[i] = static_cast<unsigned char>(i + 1);
    const std::vector<unsigned char> key16(key33.begin(), key33.begin() + 16);
    EXPECT_EQ(Str(Block(key33, 0)), Str(Block(key16, 0)));
    // The first 32 bytes alone do take the 32-byte layout, where bytes 17 to 32 count. Without
    // this check, a cipher that ignored those bytes at any length would also pass the line above.
    EXPECT_NE(Str(Block(std::vector<unsigned char>(key33.begin(), key33.begin() + 32), 0)), Str(Block(key16, 0)));

    // 65 bytes are one full block and a single byte of the next, which exercises the partial-block
    // path; index 65 is the guard in ct and back.
    std::vector<unsigned char> msg(66, 0x5a), ct(66, 0xcc), back(66, 0xcc);
    // Decryption needs the keystream from the same starting point, and a has moved on after
    // encrypting, so b is a second object with the same key.
    ChaCha20 a(key16.data(), key16.size()), b(key16.data(), key16.size());
    a.Crypt(msg.data(), ct.data(), 65);
    EXPECT_EQ(ct[65], 0xcc);
    b.Crypt(ct.data(), back.data(), 65);
    EXPECT_EQ(Str(back.data(), 65), Str(msg.data(), 65));
    EXPECT_EQ(back[65], 0xcc);
}

} // namespace
