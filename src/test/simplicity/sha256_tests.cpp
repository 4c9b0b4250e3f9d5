/*
 * Checks the SHA-256 code, the initial values of the tagged roots and the sorting of hashes
 * against results worked out separately. Whole-byte digests are compared with CSHA256. Bit lengths
 * that CSHA256 cannot take are padded by hand and run through korvane_sha256_transform. One test
 * replaces the global sha256CompressPointer and restores it, so no other hashing through that
 * pointer may run at the same time. The sort tests work on arrays of pointers and check both the
 * order and that no record was lost or repeated.
 */
#include <simplicity/merkle_constants.h>
#include <simplicity/rsort.h>
#include <simplicity/sha256.h>

#include <crypto/sha256.h>
#include <crypto/sha256_c_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Sha256(const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> out(32);
    CSHA256().Write(data.data(), data.size()).Finalize(out.data());
    return out;
}

// Writes the state words out as the 32 digest bytes, so a midstate can be compared with what
// Sha256 returns.
std::vector<unsigned char> Bytes(const Sha256Midstate& m)
{
    std::vector<unsigned char> out(32);
    sha256ToBytes(out.data(), &m);
    return out;
}

TEST(SimplicitySha256, PortableCompressionMatchesTheLandedTransform)
{
    std::mt19937 rng(11);
    for (int iter = 0; iter < 500; ++iter) {
        uint32_t state[8], ref[8], block[16];
        unsigned char bytes[64];
        // Starts from random states, not the standard initial value, so the use of the incoming
        // state is tested too.
        for (auto& w : state) w = rng();
        for (int i = 0; i < 16; ++i) {
            block[i] = rng();
            // Keeps both forms of the block equal: each word is written with its high byte first,
            // so 0x01020304 becomes the bytes 1, 2, 3, 4.
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = (unsigned char)(block[i] >> (24 - 8 * b));
        }
        std::memcpy(ref, state, sizeof(ref));
        korvane_sha256_transform(ref, bytes, 1);
        uint32_t a[8], b[8];
        std::memcpy(a, state, sizeof(a));
        std::memcpy(b, state, sizeof(b));
        sha256Compress(a, block);
        sha256CompressBytes(b, bytes);
        ASSERT_EQ(0, std::memcmp(a, ref, sizeof(ref)));
        ASSERT_EQ(0, std::memcmp(b, ref, sizeof(ref)));
    }
}

TEST(SimplicitySha256, BitStringDigestOfWholeBytes)
{
    std::mt19937 rng(12);
    // The lengths sit around the padding limits: 55 bytes plus the 0x80 byte and the 8-byte length
    // just fill one block, while 56 need a second. 119 and 120 are the same limit one block later.
    for (size_t len : {0, 1, 3, 55, 56, 63, 64, 65, 119, 120, 200}) {
        std::vector<unsigned char> data(len + 1);
        for (auto& b : data) b = (unsigned char)rng();
        // Also from a view that starts inside a byte.
        for (size_t offset : {0, 3}) {
            // One byte more than the data needs, because an offset of 3 pushes the last bits into
            // the next byte.
            std::vector<unsigned char> shifted(len + 2, 0);
            for (size_t i = 0; i < len * 8; ++i) {
                const bool bit = (data[i / 8] >> (7 - i % 8)) & 1;
                const size_t j = i + offset;
                // Bits count from the high end of each byte, so with offset 3 the first bit lands
                // on mask 0x10.
                if (bit) shifted[j / 8] |= (unsigned char)(0x80 >> (j % 8));
            }
            const BitString s{shifted.data(), len * 8, offset};
            Sha256Midstate m;
            sha256BitString(&m, &s);
            EXPECT_EQ(Bytes(m), Sha256(std::vector<unsigned char>(data.begin(), data.begin() + len))) << len << " " << offset;
        }
    }
}

/** The digest of nbits bits, padded by hand and compressed with the landed transform. */
std::vector<unsigned char> ReferenceBitDigest(const std::vector<unsigned char>& msg, size_t nbits)
{
    // Rounds the message, the 1 bit and the 64-bit length up to whole blocks of 64 bytes: 447 bits
    // give 1023 / 512 = 1 block, and 448 give 1024 / 512 = 2.
    std::vector<unsigned char> padded((nbits + 1 + 64 + 511) / 512 * 64, 0);
    for (size_t i = 0; i < nbits; ++i)
        if ((msg[i / 8] >> (7 - i % 8)) & 1) padded[i / 8] |= (unsigned char)(0x80 >> (i % 8));
    padded[nbits / 8] |= (unsigned char)(0x80 >> (nbits % 8));
    // The length is counted in bits and fills the last 8 bytes, lowest byte at the very end.
    for (int b = 0; b < 8; ++b) padded[padded.size() - 1 - b] = (unsigned char)((uint64_t)nbits >> (8 * b));
    uint32_t state[8];
    sha256InitialValue(state);
    korvane_sha256_transform(state, padded.data(), padded.size() / 64);
    Sha256Midstate m;
    std::memcpy(m.s, state, sizeof(state));
    return Bytes(m);
}

TEST(SimplicitySha256, BitStringDigestPadsAtBitGranularity)
{
    std::mt19937 rng(13);
    // 130 bytes are 1040 bits, one more than the longest length tried.
    std::vector<unsigned char> msg(130);
    for (auto& b : msg) b = (unsigned char)rng();
    // 447 bits leave room for the 1 bit and the length in one block; 448 do not.
    for (size_t nbits : {1, 5, 7, 9, 446, 447, 448, 449, 511, 512, 513, 1000, 1039}) {
        const BitString s{msg.data(), nbits, 0};
        Sha256Midstate m;
        sha256BitString(&m, &s);
        EXPECT_EQ(Bytes(m), ReferenceBitDigest(msg, nbits)) << nbits;
    }
    // Strings starting inside a byte and spanning several whole blocks, with
    // the selected transform and with the portable one.
    std::vector<unsigned char> big(700);
    for (auto& b : big) b = (unsigned char)rng();
    for (const Sha256CompressFn compress : {sha256CompressPointer, sha256CompressPortable}) {
        // The list in the loop header was filled before any change, so its first entry is still
        // the selected transform. The saved pointer must be put back before the function ends, and
        // so the checks in between use EXPECT: a failing ASSERT would return early and leave the
        // replacement in place.
        const Sha256CompressFn saved = sha256CompressPointer;
        sha256CompressPointer = compress;
        for (size_t offset : {0, 1, 3, 7, 8, 13}) {
            for (size_t nbits : {511, 512, 4096, 4097, 5000}) {
                // Moves the same bits to offset 0, since the reference digest can only start at a
                // whole byte.
                std::vector<unsigned char> shifted(big.size(), 0);
                for (size_t i = 0; i < nbits; ++i) {
                    const size_t from = offset + i;
                    if (big[from / 8] >> (7 - from % 8) & 1) shifted[i / 8] |= (unsigned char)(0x80 >> (i % 8));
                }
                const BitString s{big.data(), nbits, offset};
                Sha256Midstate m;
                sha256BitString(&m, &s);
                EXPECT_EQ(Bytes(m), ReferenceBitDigest(shifted, nbits)) << offset << " " << nbits;
            }
        }
        sha256CompressPointer = saved;
    }
}

/** The tagged-hash midstate after SHA256(tag) || SHA256(tag). */
Sha256Midstate TagMidstate(const std::string& tag)
{
    // The two copies of the tag's 32-byte hash fill one 64-byte block exactly. A single
    // compression therefore gives the midstate, with no padding and no length added.
    std::vector<unsigned char> t = Sha256(std::vector<unsigned char>(tag.begin(), tag.end()));
    unsigned char block[64];
    std::memcpy(block, t.data(), 32);
    std::memcpy(block + 32, t.data(), 32);
    Sha256Midstate m;
    sha256InitialValue(m.s);
    sha256CompressBytes(m.s, block);
    return m;
}

TEST(SimplicitySha256, RootInitialValuesAreTheirTagMidstates)
{
    struct Row {
        const char* tag;
        const uint32_t* iv;
    };
    using namespace merkle_iv;
    // The literals are split after \x1f because a hex escape takes in every hex digit that
    // follows: in "\x1fcomp" the c would become part of the escape.
    const Row rows[] = {
        {"Commitment\x1f" "comp", cmrComp}, {"Commitment\x1f" "case", cmrCase}, {"Commitment\x1f" "pair", cmrPair},
        {"Commitment\x1f" "disconnect", cmrDisconnect}, {"Commitment\x1f" "injl", cmrInjl}, {"Commitment\x1f" "injr", cmrInjr},
        {"Commitment\x1f" "take", cmrTake}, {"Commitment\x1f" "drop", cmrDrop}, {"Commitment\x1f" "iden", cmrIden},
        {"Commitment\x1f" "unit", cmrUnit}, {"Commitment\x1f" "witness", cmrWitness}, {"Jet", jet},
        {"Identity", identity}, {"Identity\x1f" "disconnect", imrDisconnect}, {"Identity\x1f" "witness", imrWitness},
        {"Hidden", imrHidden},
        {"Annotated\x1f" "comp", amrComp}, {"Annotated\x1f" "case", amrCase}, {"Annotated\x1f" "assertl", amrAssertl},
        {"Annotated\x1f" "assertr", amrAssertr}, {"Annotated\x1f" "pair", amrPair}, {"Annotated\x1f" "disconnect", amrDisconnect},
        {"Annotated\x1f" "injl", amrInjl}, {"Annotated\x1f" "injr", amrInjr}, {"Annotated\x1f" "take", amrTake},
        {"Annotated\x1f" "drop", amrDrop}, {"Annotated\x1f" "iden", amrIden}, {"Annotated\x1f" "unit", amrUnit},
        {"Annotated\x1f" "witness", amrWitness},
        {"Type\x1f" "unit", tmrOne}, {"Type\x1f" "sum", tmrSum}, {"Type\x1f" "prod", tmrProduct},
    };
    for (const Row& r : rows) {
        // All tags share this prefix, so the row "Jet" stands for the full tag "Simplicity\x1f"
        // "Jet".
        const Sha256Midstate m = TagMidstate(std::string("Simplicity\x1f") + r.tag);
        EXPECT_EQ(0, std::memcmp(m.s, r.iv, sizeof(m.s))) << r.tag;
    }
}

TEST(SimplicitySort, SortsByBytesInMemoryOrder)
{
    std::mt19937 rng(14);
    for (size_t count : {0, 1, 2, 3, 300, 5000}) {
        // Records are 40 bytes long, but only the first 32 are the key that the order check
        // compares.
        std::vector<std::array<unsigned char, 40>> records(count);
        for (auto& r : records) {
            for (auto& b : r) b = (unsigned char)rng();
            // Many records that share long prefixes and differ late.
            if (rng() % 2) std::memset(r.data(), 0x42, 30);
        }
        std::vector<const void*> keys;
        for (auto& r : records) keys.push_back(r.data());
        ASSERT_TRUE(sortHashes(keys.data(), keys.size()));
        for (size_t i = 1; i < keys.size(); ++i) ASSERT_LE(std::memcmp(keys[i - 1], keys[i], 32), 0);
        std::vector<const void*> expected;
        for (auto& r : records) expected.push_back(r.data());
        // Sorting both lists by address shows that they hold the same pointers. It destroys the
        // key order, so it has to come after the check above.
        std::sort(keys.begin(), keys.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(keys, expected); // a permutation of the same records
    }
    // Keys that differ only in their last byte.
    std::vector<std::array<unsigned char, 32>> last(4);
    const unsigned char tails[] = {9, 3, 200, 0};
    for (size_t i = 0; i < 4; ++i) last[i][31] = tails[i];
    std::vector<const void*> keys;
    for (auto& r : last) keys.push_back(r.data());
    ASSERT_TRUE(sortHashes(keys.data(), keys.size()));
    // 200 comes last, which also shows that bytes are compared as unsigned.
    const unsigned char order[] = {0, 3, 9, 200};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(static_cast<const unsigned char*>(keys[i])[31], order[i]);
}

TEST(SimplicitySort, DuplicateCheck)
{
    std::vector<Sha256Midstate> hashes(1000000);
    std::mt19937 rng(15);
    for (size_t i = 0; i < hashes.size(); ++i) {
        for (auto& w : hashes[i].s) w = rng();
        // The index in the first word makes the hashes distinct for certain, where random words
        // alone would make it only likely.
        hashes[i].s[0] = (uint32_t)i; // all distinct
    }
    EXPECT_EQ(hasDuplicateHashes(hashes.data(), 0), 0);
    EXPECT_EQ(hasDuplicateHashes(hashes.data(), 1), 0);
    EXPECT_EQ(hasDuplicateHashes(hashes.data(), hashes.size()), 0);
    // The two equal entries lie far apart, so comparing neighbours in the given order would miss
    // them.
    hashes[777777] = hashes[3];
    EXPECT_EQ(hasDuplicateHashes(hashes.data(), hashes.size()), 1);
    Sha256Midstate two[2];
    std::memset(two, 0xab, sizeof(two));
    EXPECT_EQ(hasDuplicateHashes(two, 2), 1);
    // One changed bit in the last word is enough to make the pair distinct, so the whole hash must
    // be compared.
    two[1].s[7] ^= 1;
    EXPECT_EQ(hasDuplicateHashes(two, 2), 0);
}

} // namespace
