// The library's own SHA-256 (its compression against the FIPS 180-4
// examples and the crypto layer's portable transform, splits, self-test,
// compression hook), tagged midstates recomputed from their tags, nonce
// functions, DER readers, scratch space and bit counting.
#include <gtest/gtest.h>

#include <crypto/hmac_sha256.h>
#include <crypto/sha256.h>
#include <crypto/sha256_impl.h>
#include <secp256k1.h>

#include <random>

#include "secp256k1_test_util.h"

extern "C" {
#include "der.h"
#include "hash.h"
#include "scratch.h"
}

using namespace secp_test;

namespace {

// Hashes data in pieces: each entry of splits is the length of one write, and a final write takes
// whatever is left. The entries must not add up to more than data.size(), or the remaining length
// would wrap around.
std::string Sha256Hex(const std::vector<size_t>& splits, const std::string& data)
{
    secp256k1_sha256 h;
    secp256k1_sha256_initialize(&h);
    size_t pos = 0;
    for (size_t n : splits) {
        secp256k1_sha256_write(&secp256k1_hash_ctx_default, &h, (const unsigned char*)data.data() + pos, n);
        pos += n;
    }
    secp256k1_sha256_write(&secp256k1_hash_ctx_default, &h, (const unsigned char*)data.data() + pos, data.size() - pos);
    unsigned char out[32];
    secp256k1_sha256_finalize(&secp256k1_hash_ctx_default, &h, out);
    return ToHex(out, 32);
}

// Leaves the state as it was, standing for a compression function that does nothing.
void IdentityCompression(uint32_t*, const unsigned char*, size_t) {}
// Runs the real compression and then flips one bit of the last state word, so the self-test must
// compare the whole state to notice.
void FlipCompression(uint32_t* s, const unsigned char* b, size_t n)
{
    secp256k1_sha256_transform(s, b, n);
    s[7] ^= 0x80000000u;
}
// Counts calls to CountingCompression. It is shared by the whole test, so it is set back to 0 just
// before each stretch that is measured.
int g_calls = 0;
void CountingCompression(uint32_t* s, const unsigned char* b, size_t n)
{
    g_calls++;
    secp256k1_sha256_transform(s, b, n);
}

} // namespace

// The compression every context uses, on the padded FIPS 180-4 examples
// from H(0) (one and two blocks), and against the crypto layer's portable
// transform on runs of 1 to 20 random blocks from random states, aligned or
// not.
TEST(Secp256k1HashTest, TransformMatchesFipsExamplesAndPortable)
{
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> m(c.message.begin(), c.message.end());
        // Padding is a 0x80 byte, zeros up to 56 mod 64, then the bit length in 8 bytes. "abc"
        // takes 3 + 1 + 52 + 8 = 64 bytes, one block; the 56-byte message has no room left for the
        // length and grows to 128 bytes, two blocks.
        m.push_back(0x80);
        while (m.size() % 64 != 56) m.push_back(0);
        const uint64_t bits = 8 * uint64_t{c.message.size()};
        // The length is written with its highest byte first; for "abc" it is 24 bits, so only the
        // last byte is nonzero.
        for (int i = 7; i >= 0; i--) m.push_back((unsigned char)(bits >> (8 * i)));
        // The transform updates the state in place, so each message needs its own copy of the
        // initial values.
        uint32_t s[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        secp256k1_sha256_transform(s, m.data(), m.size() / 64);
        unsigned char out[32];
        for (int i = 0; i < 8; i++) secp256k1_write_be32(out + 4 * i, s[i]);
        EXPECT_EQ(ToHex(out, 32), c.digest) << c.message;
    }
    // A fixed seed makes the blocks and states the same on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (size_t blocks = 1; blocks <= 20; blocks++) {
        // Starting three bytes into the buffer gives the transform input that is not aligned to a
        // word.
        for (size_t offset : {0, 3}) {
            std::vector<unsigned char> buf(64 * blocks + offset);
            for (unsigned char& b : buf) b = (unsigned char)rng();
            uint32_t want[8], got[8];
            for (uint32_t& w : want) w = rng();
            // Both transforms must start from the same random state; the copy is taken before
            // either one changes it.
            std::memcpy(got, want, sizeof(got));
            sha256_standard::TransformBlocks(want, buf.data() + offset, blocks);
            secp256k1_sha256_transform(got, buf.data() + offset, blocks);
            ASSERT_EQ(0, std::memcmp(want, got, sizeof(got))) << blocks << " blocks, offset " << offset;
        }
    }
}

// The digest must not depend on how the input is cut into writes, which exercises the buffering of
// partial blocks.
TEST(Secp256k1HashTest, Sha256AnySplit)
{
    EXPECT_EQ(Sha256Hex({}, ""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // At 63 bytes only the 0x80 byte still fits in the first block, so the length moves into a
    // second one.
    const std::string text = "For this sample, this 63-byte string will be used as input data";
    EXPECT_EQ(Sha256Hex({}, text), "f08a78cbbaee082b052ae0708f32fa1e50c5c421aa772ba5dbb406a2ea6be342");
    std::string data;
    for (int i = 0; i < 300; i++) data += (char)(i * 7);
    const std::string one = Sha256Hex({}, data);
    // The splits stop short of a block, fill one exactly, step one byte past it, cover several
    // blocks and include empty writes. The helper adds the rest of the 300 bytes as a last write.
    for (const std::vector<size_t>& s : std::vector<std::vector<size_t>>{{1, 1, 1}, {63, 1}, {64}, {65}, {64, 64, 64, 1}, {200}, {0, 0, 10}}) {
        EXPECT_EQ(Sha256Hex(s, data), one);
    }
    // 299 writes of one byte, and the helper's final write supplies the 300th.
    std::vector<size_t> bytes(299, 1);
    EXPECT_EQ(Sha256Hex(bytes, data), one);
}

// Every message length from 0 to 200 bytes (so every place the padding can
// start, one final block or two) gives the crypto layer's digest, from the
// initial state and from a midstate.
TEST(Secp256k1HashTest, DigestsMatchCryptoLayerAtEveryLength)
{
    // 264 bytes is the 64-byte prefix plus the longest tail of 200, so the midstate half of the
    // loop stays inside the buffer.
    std::vector<unsigned char> data(264);
    for (size_t i = 0; i < data.size(); i++) data[i] = (unsigned char)(i * 29 + 3);
    for (size_t len = 0; len <= 200; len++) {
        unsigned char want[32], got[32];
        CSHA256().Write(data.data(), len).Finalize(want);
        secp256k1_sha256 h;
        secp256k1_sha256_initialize(&h);
        secp256k1_sha256_write(&secp256k1_hash_ctx_default, &h, data.data(), len);
        secp256k1_sha256_finalize(&secp256k1_hash_ctx_default, &h, got);
        ASSERT_EQ(ToHex(got, 32), ToHex(want, 32)) << len;
        // From the midstate after the first 64 bytes.
        CSHA256().Write(data.data(), 64 + len).Finalize(want);
        secp256k1_sha256_initialize(&h);
        secp256k1_sha256_write(&secp256k1_hash_ctx_default, &h, data.data(), 64);
        secp256k1_sha256 m;
        // After exactly 64 bytes the state is a clean block boundary with nothing buffered, so the
        // eight words alone are enough to resume. The new object must still count those 64 bytes,
        // because the padding encodes the total length.
        secp256k1_sha256_initialize_midstate(&m, h.s);
        secp256k1_sha256_write(&secp256k1_hash_ctx_default, &m, data.data() + 64, len);
        secp256k1_sha256_finalize(&secp256k1_hash_ctx_default, &m, got);
        ASSERT_EQ(ToHex(got, 32), ToHex(want, 32)) << "midstate, " << len;
    }
}

// The self-test must accept the real compression and reject faulty ones, and a context must run
// that check before it swaps its compression function.
TEST(Secp256k1HashTest, SelfTestAndHook)
{
    EXPECT_TRUE(secp256k1_selftest_sha256(secp256k1_sha256_transform));
    EXPECT_FALSE(secp256k1_selftest_sha256(IdentityCompression));
    EXPECT_FALSE(secp256k1_selftest_sha256(FlipCompression));
    // An installed compression function carries all of the context's hashing.
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
    CCallbackLog log;
    // Refusals are collected in the log, which lets the test go on and read the message.
    secp256k1_context_set_illegal_callback(ctx, CCallbackLog::Fn, &log);
    secp256k1_context_set_sha256_compression(ctx, (void (*)(unsigned int*, const unsigned char*, size_t))CountingCompression);
    EXPECT_TRUE(log.m_texts.empty());
    // Installing the function already ran it through the self-test, so the counter is cleared to
    // count only the hashing that follows.
    g_calls = 0;
    unsigned char out[32], tag[3] = {'a', 'b', 'c'};
    ASSERT_TRUE(secp256k1_tagged_sha256(ctx, out, tag, 3, tag, 3));
    EXPECT_GT(g_calls, 0);
    // A bad function is refused and the previous one stays.
    secp256k1_context_set_sha256_compression(ctx, (void (*)(unsigned int*, const unsigned char*, size_t))FlipCompression);
    // The logged text is the condition that failed, which shows the refusal came from the
    // self-test.
    EXPECT_EQ(log.Last(), "secp256k1_selftest_sha256(fn_compression)");
    // Calls still reach CountingCompression, so the rejected function did not replace it.
    g_calls = 0;
    ASSERT_TRUE(secp256k1_tagged_sha256(ctx, out, tag, 3, tag, 3));
    EXPECT_GT(g_calls, 0);
    // A null pointer brings back the built-in compression, so the counter must stay at 0.
    secp256k1_context_set_sha256_compression(ctx, nullptr);
    g_calls = 0;
    ASSERT_TRUE(secp256k1_tagged_sha256(ctx, out, tag, 3, tag, 3));
    EXPECT_EQ(g_calls, 0);
    secp256k1_context_destroy(ctx);
}

// Recomputes the stored hash states from their definitions. A wrong constant would still give
// hashes that look plausible, so each word is compared.
TEST(Secp256k1HashTest, MidstatesMatchTheirTags)
{
    // Each stored midstate equals the state after SHA-256(tag) || SHA-256(tag).
    struct Case {
        const char* tag;
        const uint32_t* mid;
    } cases[] = {
        {"BIP0340/challenge", secp256k1_midstate_bip340_challenge},
        {"BIP0340/nonce", secp256k1_midstate_bip340_nonce},
        {"BIP0340/aux", secp256k1_midstate_bip340_aux},
        {"bip324_ellswift_xonly_ecdh", secp256k1_midstate_bip324_ellswift_xonly_ecdh},
    };
    for (const Case& c : cases) {
        unsigned char th[32];
        secp256k1_sha256 h;
        secp256k1_sha256_initialize(&h);
        secp256k1_sha256_write(&secp256k1_hash_ctx_default, &h, (const unsigned char*)c.tag, std::strlen(c.tag));
        secp256k1_sha256_finalize(&secp256k1_hash_ctx_default, &h, th);
        uint32_t s[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        unsigned char block[64];
        // The 32-byte tag hash written twice fills one 64-byte block exactly, so a single
        // compression with no padding gives the midstate.
        std::memcpy(block, th, 32);
        std::memcpy(block + 32, th, 32);
        secp256k1_sha256_transform(s, block, 1);
        for (int i = 0; i < 8; i++) EXPECT_EQ(s[i], c.mid[i]) << c.tag << " word " << i;
        secp256k1_sha256 t;
        // The general initializer, which hashes the tag at run time, must reach the same state and
        // must count 64 bytes as already absorbed.
        secp256k1_sha256_initialize_tagged(&secp256k1_hash_ctx_default, &t, (const unsigned char*)c.tag, std::strlen(c.tag));
        EXPECT_EQ(t.bytes, 64u);
        for (int i = 0; i < 8; i++) EXPECT_EQ(t.s[i], c.mid[i]);
    }
    // The fixed zero-key HMAC states are those of keying with 32 zero bytes.
    {
        secp256k1_hmac_sha256 hmac;
        const unsigned char zero_key[32] = {0};
        // HMAC pads the key to a full block and absorbs it into the inner and outer hashes with
        // different masks. Each side has then taken 64 bytes, and its state can be stored as a
        // constant.
        secp256k1_hmac_sha256_initialize(&secp256k1_hash_ctx_default, &hmac, zero_key);
        EXPECT_EQ(hmac.inner.bytes, 64u);
        EXPECT_EQ(hmac.outer.bytes, 64u);
        for (int i = 0; i < 8; i++) {
            EXPECT_EQ(hmac.inner.s[i], secp256k1_midstate_hmac_zero_key_inner[i]) << "inner word " << i;
            EXPECT_EQ(hmac.outer.s[i], secp256k1_midstate_hmac_zero_key_outer[i]) << "outer word " << i;
        }
    }
    // The BIP-340 zero mask is the aux tagged hash of 32 zero bytes.
    secp256k1_sha256 h;
    unsigned char zero[32] = {0}, out[32];
    // Resumes from the stored aux state checked above instead of hashing the tag again.
    secp256k1_sha256_initialize_midstate(&h, secp256k1_midstate_bip340_aux);
    secp256k1_sha256_write(&secp256k1_hash_ctx_default, &h, zero, 32);
    secp256k1_sha256_finalize(&secp256k1_hash_ctx_default, &h, out);
    EXPECT_EQ(0, std::memcmp(out, secp256k1_bip340_zero_mask, 32));
}

// Rebuilds each nonce from lower-level hash calls, so that a change in the order, masking or
// framing of the inputs would show.
TEST(Secp256k1HashTest, NonceFunctions)
{
    const secp256k1_hash_ctx* hc = &secp256k1_hash_ctx_default;
    unsigned char key[32], pk[32], msg[32], a[32], b[32], zero[32] = {0};
    // The three inputs follow different patterns, so swapping two of them would change the result.
    for (int i = 0; i < 32; i++) {
        key[i] = (unsigned char)(i + 1);
        pk[i] = (unsigned char)(2 * i);
        msg[i] = (unsigned char)(3 * i);
    }
    // The name has 13 characters and the literal carries an explicit zero byte after them. Length
    // 13 selects the plain name, and length 14 below includes that zero.
    const unsigned char* tag = (const unsigned char*)"BIP0340/nonce\0";
    ASSERT_TRUE(nonce_function_bip340(hc, a, msg, 32, key, pk, tag, 13, nullptr));
    ASSERT_TRUE(nonce_function_bip340(hc, b, msg, 32, key, pk, tag, 13, zero));
    EXPECT_EQ(0, std::memcmp(a, b, 32)) << "absent data = 32 zero bytes";
    // The fixed midstate path equals the generic tagged path.
    secp256k1_sha256 h;
    unsigned char masked[32];
    // Absent extra data counts as 32 zero bytes, whose tagged hash is the stored mask; the key is
    // XORed with it before hashing.
    for (int i = 0; i < 32; i++) masked[i] = key[i] ^ secp256k1_bip340_zero_mask[i];
    secp256k1_sha256_initialize_tagged(hc, &h, tag, 13);
    secp256k1_sha256_write(hc, &h, masked, 32);
    secp256k1_sha256_write(hc, &h, pk, 32);
    secp256k1_sha256_write(hc, &h, msg, 32);
    secp256k1_sha256_finalize(hc, &h, b);
    EXPECT_EQ(0, std::memcmp(a, b, 32));
    ASSERT_TRUE(nonce_function_bip340(hc, b, msg, 32, key, pk, tag, 14, nullptr));
    EXPECT_NE(0, std::memcmp(a, b, 32)) << "a trailing zero byte is part of the tag";
    // The tag is required, and a null one makes the function fail instead of hashing without it.
    EXPECT_FALSE(nonce_function_bip340(hc, b, msg, 32, key, pk, nullptr, 0, nullptr));

    // RFC 6979: a digest at or above n gives the nonce of its reduction;
    // data and algo16 change the seed; counters step the generator.
    unsigned char big[32], red[32];
    // All ones is 2^256 - 1, which is at least n and below 2n, so its reduction is that value
    // minus n, the constant held in red.
    std::memset(big, 0xFF, 32);
    std::vector<unsigned char> r = FromHex("000000000000000000000000000000014551231950B75FC4402DA1732FC9BEBE");
    std::memcpy(red, r.data(), 32);
    ASSERT_TRUE(nonce_function_rfc6979(hc, a, big, key, nullptr, nullptr, 0));
    ASSERT_TRUE(nonce_function_rfc6979(hc, b, red, key, nullptr, nullptr, 0));
    EXPECT_EQ(0, std::memcmp(a, b, 32));
    unsigned char algo[16] = {'x'};
    std::vector<std::string> seen;
    // Bit 0 of mode adds the algorithm name and bit 1 the extra data, so modes 0 to 3 cover
    // neither, name only, data only and both.
    for (int mode = 0; mode < 4; mode++) {
        ASSERT_TRUE(nonce_function_rfc6979(hc, a, msg, key, (mode & 1) ? algo : nullptr, (mode & 2) ? pk : nullptr, 0));
        seen.push_back(ToHex(a, 32));
    }
    // std::unique removes only neighbouring duplicates, so the list has to be sorted for the check
    // to find any repeated nonce.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    // Counter c is the (c+1)-th generator output.
    secp256k1_rfc6979_hmac_sha256 rng;
    unsigned char seed[64];
    // The seed is the key followed by the digest. Here msg starts with a zero byte and so is below
    // n, which means reduction leaves it unchanged and it can be copied directly.
    std::memcpy(seed, key, 32);
    std::memcpy(seed + 32, msg, 32);
    secp256k1_rfc6979_hmac_sha256_initialize(hc, &rng, seed, 64);
    for (unsigned c = 0; c < 3; c++) {
        // This generator keeps running across the loop, while the nonce function starts over on
        // each call and must step past c earlier outputs.
        secp256k1_rfc6979_hmac_sha256_generate(hc, &rng, b, 32);
        ASSERT_TRUE(nonce_function_rfc6979(hc, a, msg, key, nullptr, nullptr, c));
        EXPECT_EQ(0, std::memcmp(a, b, 32)) << c;
    }
    // The ECDH hash uses the parity of y.
    unsigned char y[32] = {0}, out1[32], out2[32];
    ASSERT_TRUE(ecdh_hash_function_sha256(hc, out1, pk, y));
    // Only the last byte of y changes, from 0 to 1, which turns the parity odd and the prefix from
    // 02 to 03. The expected hash is then SHA-256 over 03 and the 32 bytes of x.
    y[31] = 1;
    ASSERT_TRUE(ecdh_hash_function_sha256(hc, out2, pk, y));
    unsigned char comp[33] = {0x03};
    std::memcpy(comp + 1, pk, 32);
    secp256k1_sha256_initialize(&h);
    secp256k1_sha256_write(hc, &h, comp, 33);
    secp256k1_sha256_finalize(hc, &h, a);
    EXPECT_EQ(0, std::memcmp(a, out2, 32));
    EXPECT_NE(0, std::memcmp(out1, out2, 32));
}

namespace {

/** RFC 6979 section 3.2, steps b to h, written out over the crypto layer's
 *  HMAC-SHA256 with K and V kept as bytes. */
class CReferenceDrbg
{
    unsigned char m_k[32], m_v[32];
    // Set after the first request, because the key update belongs between requests and not before
    // the first one.
    bool m_retry{false};

    // HMAC of msg under the current K. The output may be m_k itself, as the key has been absorbed
    // before the result is written.
    void Mac(unsigned char* out, const std::vector<unsigned char>& msg)
    {
        CHMAC_SHA256(m_k, 32).Write(msg.data(), msg.size()).Finalize(out);
    }
    // Returns a copy of V with tail appended, so the caller can overwrite m_v while the message is
    // still in use.
    std::vector<unsigned char> V(const std::vector<unsigned char>& tail = {}) const
    {
        std::vector<unsigned char> m(m_v, m_v + 32);
        m.insert(m.end(), tail.begin(), tail.end());
        return m;
    }

public:
    // Starts from V = 01...01 and K = 00...00 and mixes the seed in twice, with separator 0x00 and
    // then 0x01. In each round V is recomputed under the new K, so the two Mac calls cannot be
    // swapped. An empty seed still feeds the separator.
    explicit CReferenceDrbg(const std::vector<unsigned char>& seed)
    {
        std::memset(m_v, 0x01, 32);
        std::memset(m_k, 0x00, 32);
        for (unsigned char sep : {0x00, 0x01}) {
            std::vector<unsigned char> tail{sep};
            tail.insert(tail.end(), seed.begin(), seed.end());
            Mac(m_k, V(tail));
            Mac(m_v, V());
        }
    }
    // Each 32-byte block of output advances V once. A partial block is cut and its remainder
    // dropped, so 33 bytes advance V twice and the next request does not continue inside a block.
    void Generate(unsigned char* out, size_t len)
    {
        if (m_retry) {
            Mac(m_k, V({0x00}));
            Mac(m_v, V());
        }
        while (len > 0) {
            Mac(m_v, V());
            const size_t now = std::min<size_t>(len, 32);
            std::memcpy(out, m_v, now);
            out += now;
            len -= now;
        }
        m_retry = true;
    }
};

} // namespace

// The generator against the plain RFC 6979 steps: seeds of the lengths the
// library feeds it (none, a key, key and digest, with extra data, with the
// algorithm name, a range proof's longer seed), then requests that retry
// after whole, partial and multi-block outputs.
TEST(Secp256k1HashTest, Rfc6979GeneratorMatchesPlainSteps)
{
    std::mt19937 rng(17);
    for (size_t seedlen : {0, 32, 64, 96, 112, 161}) {
        std::vector<unsigned char> seed(seedlen);
        for (unsigned char& b : seed) b = (unsigned char)rng();
        CReferenceDrbg want(seed);
        secp256k1_rfc6979_hmac_sha256 got;
        // An empty seed is passed as a null pointer with length 0.
        secp256k1_rfc6979_hmac_sha256_initialize(&secp256k1_hash_ctx_default, &got, seedlen ? seed.data() : nullptr, seedlen);
        // All requests go to the same pair of generators, so the state left by one request is
        // tested by the next. The short ones, 20, 1 and 33, check that unused bytes are thrown
        // away.
        for (size_t len : {32, 32, 20, 64, 1, 33}) {
            unsigned char a[64], b[64];
            want.Generate(a, len);
            secp256k1_rfc6979_hmac_sha256_generate(&secp256k1_hash_ctx_default, &got, b, len);
            ASSERT_EQ(ToHex(b, len), ToHex(a, len)) << "seed " << seedlen << " request " << len;
        }
        secp256k1_rfc6979_hmac_sha256_finalize(&got);
    }
}

TEST(Secp256k1DerTest, LengthsAndIntegers)
{
    // 128 needs the long form 8180, but 127 must use the short form, so 817F is refused, as is
    // 820080 with its leading zero. 80 and FF give no definite length, 89 announces nine length
    // octets, and the last row claims 128 bytes where only 127 follow.
    struct LenCase {
        const char* hex;
        size_t extra; // bytes that follow the length octets
        int ok;
        size_t len;
    } lens[] = {
        {"7F", 127, 1, 127}, {"8180", 128, 1, 128}, {"817F", 127, 0, 0}, {"820080", 128, 0, 0},
        {"80", 10, 0, 0}, {"FF", 10, 0, 0}, {"89010000000000000000", 10, 0, 0}, {"8180", 127, 0, 0},
    };
    for (const LenCase& c : lens) {
        std::vector<unsigned char> in = FromHex(c.hex);
        // Adds the content bytes that the length refers to; their values do not matter, only how
        // many remain.
        in.resize(in.size() + c.extra, 0);
        const unsigned char* p = in.data();
        size_t len;
        EXPECT_EQ(secp256k1_der_read_len(&len, &p, in.data() + in.size()), c.ok) << c.hex;
        if (c.ok) {
            EXPECT_EQ(len, c.len);
        }
    }
    const std::string n = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141";
    const std::string nm1 = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364140";
    // Two kinds of bad integer are kept apart. Broken encodings, such as needless padding, an
    // empty body or a wrong tag, fail. Well-formed values that are negative or not below n succeed
    // but read as zero, as 020180 and the row holding n show.
    struct IntCase {
        std::string hex;
        int ok;
        std::string value; // big-endian hex when ok
    } ints[] = {
        {"020100", 1, "00"}, {"0202007F", 0, ""}, {"02020080", 1, "80"}, {"020180", 1, "00"}, {"0201FF", 1, "00"},
        {"0202FF7F", 1, "00"}, {"0202FF80", 0, ""}, {"022100" + std::string("80") + std::string(62, '1'), 1, "80" + std::string(62, '1')},
        {"0221" + std::string(66, '1'), 1, "00"}, {"022100" + n, 1, "00"}, {"022100" + nm1, 1, nm1}, {"0220" + n, 0, ""},
        {"0200", 0, ""}, {"030100", 0, ""},
    };
    for (const IntCase& c : ints) {
        std::vector<unsigned char> in = FromHex(c.hex);
        const unsigned char* p = in.data();
        // Starting from one shows that a result of zero was really written by the parser.
        secp256k1_scalar s = secp256k1_scalar_one;
        EXPECT_EQ(secp256k1_der_parse_integer(&s, &p, in.data() + in.size()), c.ok) << c.hex;
        if (c.ok) {
            unsigned char b[32];
            secp256k1_scalar_get_b32(b, &s);
            std::string v = c.value;
            // The expected value is padded on the left to 64 digits and lowered in case, to match
            // the form ToHex prints.
            EXPECT_EQ(ToHex(b, 32), std::string(64 - v.size(), '0') + [&] { std::string l = v; for (char& ch : l) ch = (char)std::tolower(ch); return l; }()) << c.hex;
            EXPECT_EQ(p, in.data() + in.size());
        }
        // A wrong tag must be noticed before the cursor moves, so the caller can still read the
        // element as something else.
        if (c.hex.substr(0, 2) == "03") {
            EXPECT_EQ(p, in.data()) << "cursor unmoved";
        }
    }
    // The set bits are 8 + 1 + 1 = 10, and a length of zero must count nothing.
    const unsigned char bits[3] = {0xFF, 0x01, 0x80};
    EXPECT_EQ(secp256k1_count_bits_set(bits, 3), 10);
    EXPECT_EQ(secp256k1_count_bits_set(bits, 0), 0);
}

// Walks a 64-byte scratch space through allocation, exhaustion, rollback and a damaged header,
// checking which failures are silent and which reach the callback.
TEST(Secp256k1ScratchTest, AllocCheckpointsAndMagic)
{
    CCallbackLog log;
    secp256k1_callback cb = {CCallbackLog::Fn, &log};
    alignas(16) unsigned char mem[64];
    secp256k1_scratch s;
    secp256k1_scratch_init(&s, mem, sizeof(mem));
    // A request for zero bytes returns the current position and uses up nothing.
    EXPECT_EQ(secp256k1_scratch_alloc(&cb, &s, 0), (void*)mem);
    EXPECT_EQ(s.alloc_size, 0u);
    size_t cp = secp256k1_scratch_checkpoint(&cb, &s);
    EXPECT_NE(secp256k1_scratch_alloc(&cb, &s, 1), nullptr);
    // One byte is rounded up to 16 so that the next allocation stays aligned.
    EXPECT_EQ(s.alloc_size, 16u);
    // Rounding this size up to a multiple of 16 would wrap past SIZE_MAX to a small number; the
    // request must be refused instead of appearing to fit.
    EXPECT_EQ(secp256k1_scratch_alloc(&cb, &s, SIZE_MAX - 10), nullptr);
    // 16 + 48 fills the 64 bytes exactly, so the next request, even for one byte, has no room.
    EXPECT_NE(secp256k1_scratch_alloc(&cb, &s, 48), nullptr);
    EXPECT_EQ(secp256k1_scratch_alloc(&cb, &s, 1), nullptr);
    EXPECT_TRUE(log.m_texts.empty()) << "exhaustion is silent";
    // A checkpoint beyond the 64 bytes in use cannot have come from this space, so it is reported
    // and the allocation level stays as it was.
    secp256k1_scratch_apply_checkpoint(&cb, &s, 1000);
    EXPECT_EQ(log.Last(), "invalid checkpoint");
    EXPECT_EQ(s.alloc_size, 64u);
    // The checkpoint was taken at level 0, so applying it releases both later allocations at once.
    secp256k1_scratch_apply_checkpoint(&cb, &s, cp);
    EXPECT_EQ(s.alloc_size, 0u);
    s.magic[0] = 'X';
    // The log is cleared so that the three calls below can be counted: each must report the
    // damaged magic exactly once and return its failure value where it has one.
    log.m_texts.clear();
    EXPECT_EQ(secp256k1_scratch_checkpoint(&cb, &s), 0u);
    EXPECT_EQ(secp256k1_scratch_alloc(&cb, &s, 1), nullptr);
    secp256k1_scratch_apply_checkpoint(&cb, &s, 0);
    ASSERT_EQ(log.m_texts.size(), 3u);
    for (const std::string& t : log.m_texts) EXPECT_EQ(t, "invalid scratch space");
}
