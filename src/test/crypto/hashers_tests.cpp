// RIPEMD-160, SHA-1 and SHA3-256 against published digests, and every
// hasher's independence from how its input is cut into writes.
#include <crypto/ripemd160.h>
#include <crypto/sha1.h>
#include <crypto/sha3.h>
#include <crypto/sha512.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testhex::Bytes;
using testhex::Str;

namespace {

// Hashes whole messages, compares the hex digests with published ones, then feeds the same bytes
// in pieces and expects no change. Digest serves the hashers that take a pointer and a length and
// name their OUTPUT_SIZE; Sha3 does the same for SHA3_256, which is handed whole ranges and
// therefore has its own piece loop instead of CheckPieces. Counting supplies input that depends on
// position, so lost or swapped bytes show up in the digest. An object is used as Write, then
// Finalize, with Reset before it hashes a new message.
template <typename H>
std::string Digest(const std::vector<unsigned char>& m)
{
    unsigned char out[H::OUTPUT_SIZE];
    H().Write(m.data(), m.size()).Finalize(out);
    return Str(out, sizeof(out));
}

std::string Sha3(const std::vector<unsigned char>& m)
{
    unsigned char out[32];
    SHA3_256().Write(m).Finalize(out);
    return Str(out, 32);
}

// With 64-byte blocks this is exactly 1000000 / 64 = 15625 blocks, so for RIPEMD-160 and SHA-1 the
// padding falls in a block of its own.
const std::string kMillionA(1000000, 'a');
// 56 bytes are the shortest message whose padding spills over in a 64-byte block: 56 + 1 marker
// byte + 8 length bytes = 65.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes fill one 64-byte block and leave 48, and 48 + 9 bytes of padding still fit in the
// second.
const std::string k896 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

TEST(Ripemd160, PublishedDigests)
{
    const std::pair<std::string, const char*> cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {k448, "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {kMillionA, "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    // The label is cut to 20 characters so that a failure on the million-byte message stays
    // readable.
    for (const auto& [msg, want] : cases) EXPECT_EQ(Digest<CRIPEMD160>(Bytes(msg)), want) << msg.substr(0, 20);
}

TEST(Sha1, PublishedDigests)
{
    const std::pair<std::string, const char*> cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {k896, "a49b2446a02c645bf419f995b67091253a04a259"},
        {kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [msg, want] : cases) EXPECT_EQ(Digest<CSHA1>(Bytes(msg)), want) << msg.substr(0, 20);
}

// The values wrap after 255, so v[256] is 0 again. Inputs are still told apart by their length.
std::vector<unsigned char> Counting(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i);
    return v;
}

TEST(Sha3, PublishedDigestsAndRateBoundaries)
{
    const std::pair<std::vector<unsigned char>, const char*> cases[] = {
        {Bytes(""), "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {Bytes("abc"), "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {Bytes(k448), "41c0dba2a9d6240849100376a8235e2c82e1b9998a999e21db32dd97496d3376"},
        {Bytes(k896), "916f6061fe879741ca6469b43971dfdb28b1a32dc36cb3254e812be27aad1d18"},
        {Bytes(kMillionA), "5c8875ae474a3634ba4fd55ec85bffd661f32aca75c6d699d0cdcb6c115891c1"},
        // 135 bytes: the domain byte and the final pad bit share one byte.
        {Counting(135), "fded8fd9d6551c601eeb3b7c6bc5e5cfd8aad1d015b7e9aaa9c9b9475231d5e2"},
        // 136 bytes: a whole rate block, padding goes into a fresh one.
        {Counting(136), "cf3ccff92480a29160c2d38317c430e14749bfee1788106957dfe73f8c4930e5"},
    };
    // The label is the length because these messages include raw bytes that would not print well.
    for (const auto& [msg, want] : cases) EXPECT_EQ(Sha3(msg), want) << msg.size() << " bytes";
}

// Writing in pieces (empty pieces, pieces ending on block boundaries,
// pieces that exactly fill a pending block) gives the one-write digest;
// Reset then the same input repeats it; writing on after Finalize differs.
template <typename H>
void CheckPieces(const char* name)
{
    const std::vector<unsigned char> msg = Counting(700);
    const std::string want = Digest<H>(msg);
    // Each list must add up to the 700 bytes of msg: a larger sum would read past its end and a
    // smaller one would hash a shorter message. In {63, 1, 64, 572} the single byte completes a
    // 64-byte block and a whole block follows with nothing pending; {127, 1, 0, 128, 444} does the
    // same for the 128-byte blocks of SHA-512.
    const std::vector<std::vector<size_t>> splits = {
        {0, 1, 7, 8, 9, 0, 64, 128, 483}, {63, 1, 64, 572}, {127, 1, 0, 128, 444}, {1, 1, 1, 697}, {136, 136, 428}};
    for (const auto& split : splits) {
        H h;
        size_t pos = 0;
        for (size_t piece : split) {
            h.Write(msg.data() + pos, piece);
            pos += piece;
        }
        unsigned char out[H::OUTPUT_SIZE];
        h.Finalize(out);
        EXPECT_EQ(Str(out, sizeof(out)), want) << name;
        // Reset has to drop both the chaining state and any buffered bytes, or the second digest
        // would depend on the first message.
        h.Reset().Write(msg.data(), msg.size()).Finalize(out);
        EXPECT_EQ(Str(out, sizeof(out)), want) << name << " after Reset";
        // Reset is left out here on purpose: the extra byte goes on top of the state that Finalize
        // left, so the digest must not be that of msg.
        h.Write(msg.data(), 1).Finalize(out);
        EXPECT_NE(Str(out, sizeof(out)), want) << name << " continuing after Finalize";
    }
}

TEST(Hashers, PiecesGiveTheSameDigest)
{
    CheckPieces<CSHA512>("sha512");
    CheckPieces<CRIPEMD160>("ripemd160");
    CheckPieces<CSHA1>("sha1");
    const std::vector<unsigned char> msg = Counting(700);
    const std::string want = Sha3(msg);
    // The Keccak state is made of 8-byte lanes. Pieces of 8 stay aligned with them, while 7 and 9
    // end at a shifting offset inside a lane.
    for (size_t piece : {1, 7, 8, 9}) {
        SHA3_256 h;
        for (size_t pos = 0; pos < msg.size(); pos += piece) {
            // The last piece is clipped to what remains: with pieces of 9, 77 of them cover 693
            // bytes and the final one has 7.
            h.Write(std::span<const unsigned char>(msg).subspan(pos, std::min(piece, msg.size() - pos)));
        }
        unsigned char out[32];
        h.Finalize(out);
        EXPECT_EQ(Str(out, 32), want) << "sha3 pieces of " << piece;
        h.Reset().Write(msg).Finalize(out);
        EXPECT_EQ(Str(out, 32), want) << "sha3 after Reset";
    }
}

TEST(Sha3DeathTest, WrongOutputSizeStops)
{
    unsigned char out[20];
    // The check ends the process, so the statement runs in a child process and the test looks at
    // its error output. The text is a regular expression, which is why the parentheses are
    // escaped.
    EXPECT_DEATH(SHA3_256().Finalize(out), "output.size\\(\\) == OUTPUT_SIZE");
}

} // namespace
