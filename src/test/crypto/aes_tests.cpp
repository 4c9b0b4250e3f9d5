// AES: published vectors for the block cipher, CBC and GCM; CBC padding and
// refusals; GCM authentication failures; random and truncated ciphertexts;
// agreement with OpenSSL on random inputs when it is available.
#include <crypto/aes.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifdef KORVANE_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

using testhex::Parse;
using testhex::Str;

namespace {

// Runs the AES classes and functions against stored vectors, against themselves in reverse, and
// against damaged input. ReadVectors picks the rows of one kind from a text file, and the tests
// turn their hex fields into bytes; a lone "-" stands for an empty field, which splitting on
// spaces could not otherwise express. Key32 and Nonce then fit those bytes to the fixed arrays
// that the GCM calls take. The CBC padding tests pair padded and unpadded ciphers under one key
// and vector, so that one shows what the other adds or removes. Random tests use fixed seeds, so a
// failure repeats on the next run.
std::vector<unsigned char> Field(const std::string& f) { return f == "-" ? std::vector<unsigned char>{} : Parse(f); }

std::vector<std::vector<std::string>> ReadVectors(const std::string& kind)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/crypto/aes_vectors.txt");
    // An ASSERT cannot be used in a function that returns a value. If the file cannot be read the
    // result is empty, and the row count asserted by each caller stops the test before any row is
    // indexed.
    EXPECT_TRUE(f.good());
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::vector<std::string> fields;
        std::string w;
        while (ls >> w) fields.push_back(w);
        // The kind is dropped, so row[0] in the tests is the first field after it.
        if (!fields.empty() && fields[0] == kind) rows.emplace_back(fields.begin() + 1, fields.end());
    }
    return rows;
}

// Shorter input leaves zeros at the end. The copy has no bound of its own, so callers must pass at
// most 32 bytes; Nonce has the same rule with 12.
std::array<unsigned char, 32> Key32(const std::vector<unsigned char>& v)
{
    std::array<unsigned char, 32> k{};
    std::copy(v.begin(), v.end(), k.begin());
    return k;
}
std::array<unsigned char, 12> Nonce(const std::vector<unsigned char>& v)
{
    std::array<unsigned char, 12> n{};
    std::copy(v.begin(), v.end(), n.begin());
    return n;
}

TEST(AesBlock, PublishedExamplesForEveryKeyLength)
{
    const auto rows = ReadVectors("block");
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
        const auto key = Parse(row[0]), plain = Parse(row[1]), expected = Parse(row[2]);
        unsigned char out[16], back[16];
        // The key length in bytes selects the cipher, so one set of rows covers all three.
        // Decryption starts from the block just produced, not from the expected one.
        switch (key.size()) {
        case 16: {
            Aes128Context ctx;
            Aes128Init(&ctx, key.data());
            Aes128EncryptBlocks(&ctx, 1, out, plain.data());
            Aes128DecryptBlocks(&ctx, 1, back, out);
            break;
        }
        case 24: {
            Aes192Context ctx;
            Aes192Init(&ctx, key.data());
            Aes192EncryptBlocks(&ctx, 1, out, plain.data());
            Aes192DecryptBlocks(&ctx, 1, back, out);
            break;
        }
        case 32: {
            CAes256Encryptor enc(key.data());
            CAes256Decryptor dec(key.data());
            enc.Encrypt(out, plain.data());
            dec.Decrypt(back, out);
            break;
        }
        default:
            // FAIL leaves the test here, so the comparisons below never read unfilled buffers.
            FAIL() << "key length " << key.size();
        }
        EXPECT_EQ(Str(out, 16), Str(expected)) << row[0];
        EXPECT_EQ(Str(back, 16), Str(plain)) << row[0];
    }
}

TEST(AesBlock, ManyBlocksInPlaceMatchOneByOne)
{
    const auto key = Parse("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    Aes256Context ctx;
    Aes256Init(&ctx, key.data());
    std::vector<unsigned char> buf(16 * 5);
    // Multiplying by 7 gives 80 different byte values, so the five blocks all differ and a block
    // that is swapped or repeated shows up.
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<unsigned char>(i * 7);
    const auto orig = buf;
    std::vector<unsigned char> single(buf.size());
    for (size_t b = 0; b < 5; ++b) Aes256EncryptBlocks(&ctx, 1, single.data() + 16 * b, orig.data() + 16 * b);
    // Input and output are the same buffer: each block has to be read before it is overwritten,
    // also where several are handled together. The reference blocks above were made from the copy
    // in orig.
    Aes256EncryptBlocks(&ctx, 5, buf.data(), buf.data());
    EXPECT_EQ(buf, single);
    Aes256DecryptBlocks(&ctx, 5, buf.data(), buf.data());
    EXPECT_EQ(buf, orig);
}

TEST(AesCbc, PublishedChainWithoutPadding)
{
    const auto rows = ReadVectors("cbc");
    ASSERT_EQ(rows.size(), 1u);
    const auto key = Parse(rows[0][0]), iv = Parse(rows[0][1]), plain = Parse(rows[0][2]), cipher = Parse(rows[0][3]);
    // With padding off the output is as long as the input, so buffers of the plaintext's size are
    // enough. Padding would add a further 16 bytes to whole blocks.
    CAes256CbcEncryptor enc(key.data(), iv.data(), false);
    CAes256CbcDecryptor dec(key.data(), iv.data(), false);
    std::vector<unsigned char> out(plain.size()), back(plain.size());
    ASSERT_EQ(enc.Encrypt(plain.data(), plain.size(), out.data()), (int)plain.size());
    EXPECT_EQ(Str(out), Str(cipher));
    // The vector is not advanced: a second call repeats the first.
    std::vector<unsigned char> again(plain.size());
    ASSERT_EQ(enc.Encrypt(plain.data(), plain.size(), again.data()), (int)plain.size());
    EXPECT_EQ(again, out);
    ASSERT_EQ(dec.Decrypt(cipher.data(), cipher.size(), back.data()), (int)plain.size());
    EXPECT_EQ(back, plain);
}

// All four ciphers share one key and vector. raw decrypts what enc wrote without stripping the
// padding, which makes the pad bytes visible, and raw_enc produces ciphertexts whose last block
// ends in whatever bytes a test wants dec to judge.
class AesCbcPadding : public ::testing::Test
{
protected:
    // The key and vector must stay declared before the ciphers, since members are initialised in
    // order of declaration and the ciphers read both when constructed.
    const std::vector<unsigned char> key = Parse("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const std::vector<unsigned char> iv = Parse("000102030405060708090a0b0c0d0e0f");
    CAes256CbcEncryptor enc{key.data(), iv.data(), true};
    CAes256CbcDecryptor dec{key.data(), iv.data(), true};
    CAes256CbcDecryptor raw{key.data(), iv.data(), false};
    CAes256CbcEncryptor raw_enc{key.data(), iv.data(), false};

    /** CBC ciphertext of a chosen final plaintext block (padding unchecked). */
    std::vector<unsigned char> CipherOfBlock(const std::vector<unsigned char>& block)
    {
        std::vector<unsigned char> out(16);
        EXPECT_EQ(raw_enc.Encrypt(block.data(), 16, out.data()), 16);
        return out;
    }
};

TEST_F(AesCbcPadding, LengthsAndPadBytes)
{
    struct Case {
        int in_len;
        int out_len;
        unsigned char pad;
    };
    // The pad fills up to the next multiple of 16 and each pad byte holds the pad's length: 33
    // bytes need 15 more, so 48 bytes ending in 0x0f. A length that is already a multiple gets a
    // whole extra block, 16 becoming 32.
    for (const Case c : {Case{1, 16, 0x0f}, Case{15, 16, 0x01}, Case{16, 32, 0x10}, Case{31, 32, 0x01}, Case{33, 48, 0x0f}}) {
        std::vector<unsigned char> in(c.in_len, 0xa5), out(c.out_len), plain(c.out_len);
        ASSERT_EQ(enc.Encrypt(in.data(), c.in_len, out.data()), c.out_len) << c.in_len;
        ASSERT_EQ(raw.Decrypt(out.data(), c.out_len, plain.data()), c.out_len);
        for (int i = c.in_len; i < c.out_len; ++i) EXPECT_EQ(plain[i], c.pad) << c.in_len << " byte " << i;
        EXPECT_TRUE(std::equal(in.begin(), in.end(), plain.begin()));
        std::vector<unsigned char> back(c.out_len);
        EXPECT_EQ(dec.Decrypt(out.data(), c.out_len, back.data()), c.in_len);
        EXPECT_TRUE(std::equal(in.begin(), in.end(), back.begin()));
    }
}

// A return of 0 does not tell an error from an empty plaintext: a block made of padding alone is
// valid and gives 0 as well.
TEST_F(AesCbcPadding, RefusalsAndBadPaddingAllGiveZero)
{
    unsigned char buf[64] = {0}, out[64];
    EXPECT_EQ(enc.Encrypt(buf, 0, out), 0);
    EXPECT_EQ(enc.Encrypt(nullptr, 16, out), 0);
    EXPECT_EQ(enc.Encrypt(buf, 16, nullptr), 0);
    EXPECT_EQ(enc.Encrypt(buf, -16, out), 0);
    EXPECT_EQ(raw_enc.Encrypt(buf, 17, out), 0);
    // The same cipher accepts two whole blocks, so the 17 above was refused for its length.
    EXPECT_EQ(raw_enc.Encrypt(buf, 32, out), 32);
    EXPECT_EQ(dec.Decrypt(buf, 0, out), 0);
    EXPECT_EQ(dec.Decrypt(buf, 17, out), 0);
    EXPECT_EQ(dec.Decrypt(nullptr, 16, out), 0);
    EXPECT_EQ(raw.Decrypt(buf, 17, out), 0);

    struct Case {
        const char* name;
        const char* last_block;
        int expected;
    };
    // The last byte must be 1 to 16 and that many final bytes must equal it. In 03 03 02 the last
    // byte asks for two bytes of 02 but finds 03 before it; 03 03 03 is good and leaves 16 - 3 =
    // 13. The block of 0x11 is uniform, so only the range check can refuse it, 17 being over 16.
    const Case cases[] = {
        {"full pad block (an empty plaintext)", "10101010101010101010101010101010", 0},
        {"zero pad byte", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa00", 0},
        {"pad byte 0x11", "11111111111111111111111111111111", 0},
        {"03 03 02", "aaaaaaaaaaaaaaaaaaaaaaaaaa030302", 0},
        {"good 03 03 03", "aaaaaaaaaaaaaaaaaaaaaaaaaa030303", 13},
        {"good 01", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa01", 15},
        {"pad byte 0xff", "ffffffffffffffffffffffffffffffff", 0},
    };
    for (const Case& c : cases) {
        const auto cipher = CipherOfBlock(Parse(c.last_block));
        unsigned char plain[16];
        EXPECT_EQ(dec.Decrypt(cipher.data(), 16, plain), c.expected) << c.name;
    }
}

TEST(AesCbc, RandomAndTruncatedCiphertextsFailCleanly)
{
    std::mt19937 rng(12);
    const auto key = Parse("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = Parse("000102030405060708090a0b0c0d0e0f");
    CAes256CbcEncryptor enc(key.data(), iv.data(), true);
    CAes256CbcDecryptor dec(key.data(), iv.data(), true);
    for (int iter = 0; iter < 2000; ++iter) {
        const int len = rng() % 80;
        std::vector<unsigned char> data(len);
        for (auto& b : data) b = static_cast<unsigned char>(rng());
        // Even rounds, and odd ones with no data, send the random bytes straight to the decryptor.
        if (iter % 2 == 1 && len > 0) {
            // A real ciphertext, truncated or with a byte changed.
            std::vector<unsigned char> sealed(len / 16 * 16 + 16);
            ASSERT_EQ(enc.Encrypt(data.data(), len, sealed.data()), (int)sealed.size());
            // The + 1 lets the full length be drawn too, so some ciphertexts go through uncut. A
            // cut to nothing is also possible, hence the test for empty before the modulo below.
            sealed.resize(rng() % (sealed.size() + 1));
            if (!sealed.empty() && rng() % 2) sealed[rng() % sealed.size()] ^= 1;
            data = sealed;
        }
        // The extra byte gives the output a real address even when data is empty, so an empty
        // input is the only thing wrong with that call.
        std::vector<unsigned char> out(data.size() + 1);
        const int n = dec.Decrypt(data.empty() ? nullptr : data.data(), data.size(), out.data());
        EXPECT_GE(n, 0);
        EXPECT_LE(n, (int)data.size());
        // A length that is no whole number of blocks must give 0. For whole blocks 0 cannot be
        // demanded, because random bytes sometimes decrypt to valid padding by chance, so just the
        // range of the result is checked.
        if (data.size() % 16 != 0 || data.empty()) {
            EXPECT_EQ(n, 0);
        } else if (n != 0) {
            // Good padding removes 1 to 16 bytes.
            EXPECT_GE(n, (int)data.size() - 16);
            EXPECT_LT(n, (int)data.size());
        }
    }
}

TEST(AesGcm, PublishedVectors)
{
    const auto rows = ReadVectors("gcm");
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) {
        const auto key = Key32(Parse(row[0]));
        const auto nonce = Nonce(Parse(row[1]));
        const auto aad = Field(row[2]), plain = Field(row[3]), cipher = Field(row[4]), tag = Parse(row[5]);
        const auto sealed = AesGcmSeal(key, nonce, plain, aad);
        // A sealed string is the ciphertext followed directly by the 16-byte tag.
        std::vector<unsigned char> expected = cipher;
        expected.insert(expected.end(), tag.begin(), tag.end());
        EXPECT_EQ(Str(sealed), Str(expected)) << row[0];
        // Starts with stale bytes to show that opening replaces the contents and does not append
        // to them.
        std::vector<unsigned char> out{1, 2, 3};
        ASSERT_TRUE(AesGcmOpen(key, nonce, sealed, aad, out));
        EXPECT_EQ(out, plain);
    }
}

TEST(AesGcm, ZeroKeyEmptyTextIsTheBareTag)
{
    const std::array<unsigned char, 32> key{};
    const std::array<unsigned char, 12> nonce{};
    const auto sealed = AesGcmSeal(key, nonce, {}, {});
    EXPECT_EQ(Str(sealed), "530f8afbc74536b9a963b4f1c4cb738b");
    // The leftover byte must be gone after a successful open, although there is no plaintext to
    // write.
    std::vector<unsigned char> out{9};
    EXPECT_TRUE(AesGcmOpen(key, nonce, sealed, {}, out));
    EXPECT_TRUE(out.empty());
}

TEST(AesGcm, EveryFlippedBitIsRefusedAndLeavesOutput)
{
    std::array<unsigned char, 32> key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i);
    std::array<unsigned char, 12> nonce{};
    nonce[0] = 7;
    const std::vector<unsigned char> plain(37, 0x5a), aad = testhex::Bytes("header");
    const auto sealed = AesGcmSeal(key, nonce, plain, aad);
    ASSERT_EQ(sealed.size(), plain.size() + 16);
    const std::vector<unsigned char> sentinel{0xde, 0xad};
    // Covers ciphertext and tag alike: 37 + 16 = 53 bytes, or 424 bits. Bit 300, for example, is
    // in byte 37, the first of the tag, with mask 1 << 4.
    for (size_t bit = 0; bit < sealed.size() * 8; ++bit) {
        auto bad = sealed;
        bad[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        // A fresh copy each time, so a refused open that wrote even part of the plaintext would be
        // caught.
        auto out = sentinel;
        EXPECT_FALSE(AesGcmOpen(key, nonce, bad, aad, out)) << bit;
        EXPECT_EQ(out, sentinel);
    }
    for (size_t bit = 0; bit < aad.size() * 8; ++bit) {
        auto bad_aad = aad;
        bad_aad[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        auto out = sentinel;
        EXPECT_FALSE(AesGcmOpen(key, nonce, sealed, bad_aad, out));
        EXPECT_EQ(out, sentinel);
    }
    auto other_key = key;
    // The change is in the last byte of the key, so a key read only in part would be noticed.
    other_key[31] ^= 1;
    auto other_nonce = nonce;
    other_nonce[11] ^= 0x80;
    // One buffer serves the three refusals below and is compared once at the end, as none of them
    // may touch it.
    auto out = sentinel;
    EXPECT_FALSE(AesGcmOpen(other_key, nonce, sealed, aad, out));
    EXPECT_FALSE(AesGcmOpen(key, other_nonce, sealed, aad, out));
    // 15 bytes cannot hold even the tag.
    EXPECT_FALSE(AesGcmOpen(key, nonce, std::span(sealed).first(15), aad, out));
    EXPECT_EQ(out, sentinel);
}

TEST(AesGcm, RandomAndTruncatedSealedStringsFailCleanly)
{
    std::mt19937 rng(34);
    std::array<unsigned char, 32> key{};
    std::array<unsigned char, 12> nonce{};
    for (auto& b : key) b = static_cast<unsigned char>(rng());
    for (int iter = 0; iter < 1000; ++iter) {
        std::vector<unsigned char> plain(rng() % 70);
        for (auto& b : plain) b = static_cast<unsigned char>(rng());
        std::vector<unsigned char> sealed = AesGcmSeal(key, nonce, plain, {});
        // At least 16 because of the tag, so the modulo below is never by zero, and it yields a
        // length strictly shorter than the original.
        const size_t full = sealed.size();
        switch (iter % 3) {
        case 0: sealed.resize(rng() % full); break;                      // truncated
        case 1: for (auto& b : sealed) b = static_cast<unsigned char>(rng()); break; // random
        // The tag is read from the end, so one more byte shifts both the tag and the ciphertext
        // and the check fails.
        default: sealed.push_back(0); break;                             // extended
        }
        std::vector<unsigned char> out{1};
        EXPECT_FALSE(AesGcmOpen(key, nonce, sealed, {}, out));
        EXPECT_EQ(out, std::vector<unsigned char>{1});
    }
}

#ifdef KORVANE_HAVE_OPENSSL
std::vector<unsigned char> OpenSslCbc(const std::vector<unsigned char>& key, const std::vector<unsigned char>& iv,
                                      const std::vector<unsigned char>& in, bool pad)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Padding adds at most one block. Update writes the whole blocks and Final the rest: 33 bytes
    // give 32 and then 16, and the two counts together set the final size.
    std::vector<unsigned char> out(in.size() + 16);
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
    // Has to follow the init call, which sets up the context the padding setting belongs to.
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    EVP_EncryptUpdate(ctx, out.data(), &n1, in.data(), in.size());
    EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n1 + n2);
    return out;
}

std::vector<unsigned char> OpenSslGcm(const std::array<unsigned char, 32>& key, const std::array<unsigned char, 12>& nonce,
                                      const std::vector<unsigned char>& plain, const std::vector<unsigned char>& aad)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> out(plain.size() + 16);
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data());
    // A null output marks the bytes as additional data, which must go in before any plaintext. Its
    // count lands in n and is not used.
    if (!aad.empty()) EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), aad.size());
    if (!plain.empty()) EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), plain.size());
    // GCM does not hold back a partial block, so the plaintext's length is also the ciphertext's.
    // The tag can be fetched only after this call and goes right behind the ciphertext, the layout
    // AesGcmSeal returns.
    EVP_EncryptFinal_ex(ctx, out.data() + plain.size(), &n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

TEST(AesReference, CbcAndGcmAgreeWithOpenSslOnRandomInputs)
{
    std::mt19937 rng(56);
    for (int iter = 0; iter < 300; ++iter) {
        // data has at least one byte because the CBC encryptor returns 0 for an empty input, where
        // OpenSSL would write a full pad block.
        std::vector<unsigned char> key(32), iv(16), data(1 + rng() % 100), aad(rng() % 40);
        for (auto* v : {&key, &iv, &data, &aad}) {
            for (auto& b : *v) b = static_cast<unsigned char>(rng());
        }
        CAes256CbcEncryptor enc(key.data(), iv.data(), true);
        std::vector<unsigned char> out(data.size() / 16 * 16 + 16);
        ASSERT_EQ(enc.Encrypt(data.data(), data.size(), out.data()), (int)out.size());
        EXPECT_EQ(Str(out), Str(OpenSslCbc(key, iv, data, true)));

        const auto k = Key32(key);
        const auto nonce = Nonce(std::vector<unsigned char>(iv.begin(), iv.begin() + 12));
        // Emptied only after the CBC comparison, so that every fifth round tries GCM with no
        // plaintext, at times with additional data alone.
        if (iter % 5 == 0) data.clear();
        EXPECT_EQ(Str(AesGcmSeal(k, nonce, data, aad)), Str(OpenSslGcm(k, nonce, data, aad)));
    }
}
#endif

} // namespace
