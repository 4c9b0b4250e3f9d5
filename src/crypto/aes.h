// AES (128-, 192- and 256-bit keys), CBC with PKCS #7 padding, and
// AES-256-GCM with a 96-bit nonce and a 128-bit tag.
//
// The block cipher is bitsliced: a block is eight 16-bit bit planes and every
// step (the S-box included) is a fixed sequence of bitwise operations and
// rotations, so no memory access or branch depends on the key or the data.
// GHASH multiplies with masks, never branching or indexing on H or the data.
// Contexts and cipher objects are immutable after construction and may serve
// several threads at once; the GCM functions keep all state local. Nothing
// here allocates except the GCM outputs.
#ifndef KORVANE_CRYPTO_AES_H
#define KORVANE_CRYPTO_AES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

static constexpr int AES_BLOCKSIZE = 16;
static constexpr int AES256_KEYSIZE = 32;
static constexpr size_t AES_GCM_NONCE_SIZE = 12;
static constexpr size_t AES_GCM_TAG_SIZE = 16;

/** One block, bitsliced: bit i of byte b[4c + r] (row r, column c) is bit
 *  4r + c of slice[i]. */
struct AesState {
    uint16_t slice[8];
};

struct Aes128Context {
    AesState rk[11];
};
struct Aes192Context {
    AesState rk[13];
};
struct Aes256Context {
    AesState rk[15];
};

/** Expand a 16-, 24- or 32-byte key into the context's round keys. */
void Aes128Init(Aes128Context* ctx, const unsigned char* key16);
void Aes192Init(Aes192Context* ctx, const unsigned char* key24);
void Aes256Init(Aes256Context* ctx, const unsigned char* key32);

/** Encrypt or decrypt n independent 16-byte blocks from in to out (16·n
 *  bytes each; in and out may be the same buffer). */
void Aes128EncryptBlocks(const Aes128Context* ctx, size_t n, unsigned char* out, const unsigned char* in);
void Aes128DecryptBlocks(const Aes128Context* ctx, size_t n, unsigned char* out, const unsigned char* in);
void Aes192EncryptBlocks(const Aes192Context* ctx, size_t n, unsigned char* out, const unsigned char* in);
void Aes192DecryptBlocks(const Aes192Context* ctx, size_t n, unsigned char* out, const unsigned char* in);
void Aes256EncryptBlocks(const Aes256Context* ctx, size_t n, unsigned char* out, const unsigned char* in);
void Aes256DecryptBlocks(const Aes256Context* ctx, size_t n, unsigned char* out, const unsigned char* in);

/** Single-block AES-256 encryption under a key fixed at construction. */
class CAes256Encryptor
{
    Aes256Context m_ctx;

public:
    explicit CAes256Encryptor(const unsigned char key[AES256_KEYSIZE]);
    ~CAes256Encryptor();
    void Encrypt(unsigned char ciphertext[AES_BLOCKSIZE], const unsigned char plaintext[AES_BLOCKSIZE]) const;
};

/** Single-block AES-256 decryption under a key fixed at construction. */
class CAes256Decryptor
{
    Aes256Context m_ctx;

public:
    explicit CAes256Decryptor(const unsigned char key[AES256_KEYSIZE]);
    ~CAes256Decryptor();
    void Decrypt(unsigned char plaintext[AES_BLOCKSIZE], const unsigned char ciphertext[AES_BLOCKSIZE]) const;
};

/** AES-256-CBC encryption. Each call starts a fresh chain from the vector
 *  given at construction. */
class CAes256CbcEncryptor
{
    Aes256Context m_ctx;
    const bool m_pad;
    unsigned char m_iv[AES_BLOCKSIZE];

public:
    CAes256CbcEncryptor(const unsigned char key[AES256_KEYSIZE], const unsigned char iv[AES_BLOCKSIZE], bool pad);
    ~CAes256CbcEncryptor();
    /** Bytes written to out, 0 on refusal: missing buffers, size not
     *  positive, (without padding) size not a multiple of 16, or a padded
     *  length that does not fit the result. out must hold size bytes, or
     *  (size / 16 + 1) · 16 with padding. */
    [[nodiscard]] int Encrypt(const unsigned char* data, int size, unsigned char* out) const;
};

/** AES-256-CBC decryption; out must hold size bytes and not overlap data. */
class CAes256CbcDecryptor
{
    Aes256Context m_ctx;
    const bool m_pad;
    unsigned char m_iv[AES_BLOCKSIZE];

public:
    CAes256CbcDecryptor(const unsigned char key[AES256_KEYSIZE], const unsigned char iv[AES_BLOCKSIZE], bool pad);
    ~CAes256CbcDecryptor();
    /** Plaintext bytes, 0 on refusal (missing buffers, size not a positive
     *  multiple of 16) or bad padding, which is checked in constant time. A
     *  well-padded plaintext of no bytes also gives 0. Padding bytes stay in
     *  out either way. */
    [[nodiscard]] int Decrypt(const unsigned char* data, int size, unsigned char* out) const;
};

/** GHASH accumulator under hash key H (16 bytes). Values are kept as
 *  polynomials with bit i of the two words the coefficient of x^i; H also
 *  with its words bit-reversed, as the multiplication needs them. */
class GcmHasher
{
    uint64_t m_acc[2]{0, 0};
    uint64_t m_h[2];
    uint64_t m_h_rev[3];

public:
    explicit GcmHasher(const unsigned char h[16]);
    ~GcmHasher();
    /** Absorb bytes in 16-byte pieces, the last one zero-padded. */
    void Update(std::span<const unsigned char> bytes);
    /** XOR the 16-byte block in and multiply by H. */
    void UpdateBlock(const unsigned char block[16]);
    void Get(unsigned char out[16]) const;
};

/** Ciphertext (as long as plaintext) followed by the 16-byte tag. */
std::vector<unsigned char> AesGcmSeal(std::span<const unsigned char, AES256_KEYSIZE> key,
                                      std::span<const unsigned char, AES_GCM_NONCE_SIZE> nonce,
                                      std::span<const unsigned char> plaintext, std::span<const unsigned char> aad);

/** True when the tag over aad and the ciphertext matches (constant-time
 *  compare); out then holds the plaintext. False for a sealed string under
 *  16 bytes or any mismatch; out is then untouched. */
[[nodiscard]] bool AesGcmOpen(std::span<const unsigned char, AES256_KEYSIZE> key,
                              std::span<const unsigned char, AES_GCM_NONCE_SIZE> nonce, std::span<const unsigned char> sealed,
                              std::span<const unsigned char> aad, std::vector<unsigned char>& out);

#endif // KORVANE_CRYPTO_AES_H
