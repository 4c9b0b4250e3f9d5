#include <crypto/aes.h>

#include <support/cleanse.h>

#include <cstring>

namespace {

// ---- Bitsliced state ------------------------------------------------------
//
// Row r of the block lives in bits 4r..4r+3 of every slice, column c at bit
// 4r + c. Rotating a slice by 4 bits moves every row down by one, which is
// the multiplication of each column polynomial by x.

void LoadBytes(AesState& s, const unsigned char* in16)
{
    for (int i = 0; i < 8; ++i) s.slice[i] = 0;
    for (int k = 0; k < 16; ++k) {
        const int c = k >> 2, r = k & 3;
        const unsigned pos = 4 * r + c;
        for (int i = 0; i < 8; ++i) s.slice[i] |= uint16_t(((in16[k] >> i) & 1u) << pos);
    }
}

void SaveBytes(unsigned char* out16, const AesState& s)
{
    for (int k = 0; k < 16; ++k) {
        const int c = k >> 2, r = k & 3;
        const unsigned pos = 4 * r + c;
        unsigned v = 0;
        for (int i = 0; i < 8; ++i) v |= ((s.slice[i] >> pos) & 1u) << i;
        out16[k] = static_cast<unsigned char>(v);
    }
}

inline uint16_t Rot(uint16_t x, unsigned bits) { return uint16_t((x << bits) | (x >> (16 - bits))); }

inline void AddRoundKey(AesState& s, const AesState& rk)
{
    for (int i = 0; i < 8; ++i) s.slice[i] ^= rk.slice[i];
}

// ---- GF(2^8) on bit planes -------------------------------------------------

using Planes = uint16_t[8];

/** Reduce a 15-plane product modulo x^8 + x^4 + x^3 + x + 1 into out. */
inline void Reduce(uint16_t out[8], uint16_t p[15])
{
    for (int k = 14; k >= 8; --k) {
        p[k - 8] ^= p[k];
        p[k - 7] ^= p[k];
        p[k - 5] ^= p[k];
        p[k - 4] ^= p[k];
    }
    for (int i = 0; i < 8; ++i) out[i] = p[i];
}

inline void Mul(uint16_t out[8], const uint16_t a[8], const uint16_t b[8])
{
    uint16_t p[15] = {0};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) p[i + j] ^= uint16_t(a[i] & b[j]);
    }
    Reduce(out, p);
}

inline void Square(uint16_t out[8], const uint16_t a[8])
{
    uint16_t p[15] = {0};
    for (int i = 0; i < 8; ++i) p[2 * i] = a[i];
    Reduce(out, p);
}

/** x^254, the multiplicative inverse of every byte (0 stays 0). */
void Invert(uint16_t x[8])
{
    uint16_t x2[8], x3[8], x12[8], x15[8], t[8];
    Square(x2, x);
    Mul(x3, x2, x);
    Square(t, x3);
    Square(x12, t);
    Mul(x15, x12, x3);
    Square(t, x15);
    Square(t, t);
    Square(t, t);
    Square(t, t); // x^240
    Mul(t, t, x12); // x^252
    Mul(x, t, x2); // x^254
}

/** The S-box on all 16 bytes: inversion, then the affine output layer. */
void SubBytes(AesState& s)
{
    uint16_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = s.slice[i];
    Invert(v);
    constexpr unsigned char C = 0x63;
    for (int i = 0; i < 8; ++i) {
        s.slice[i] = uint16_t(v[i] ^ v[(i + 4) & 7] ^ v[(i + 5) & 7] ^ v[(i + 6) & 7] ^ v[(i + 7) & 7] ^
                              ((C >> i) & 1 ? 0xFFFF : 0));
    }
}

/** The inverse S-box: the inverse affine input layer, then inversion. */
void InvSubBytes(AesState& s)
{
    uint16_t v[8];
    constexpr unsigned char D = 0x05;
    for (int i = 0; i < 8; ++i) {
        v[i] = uint16_t(s.slice[(i + 2) & 7] ^ s.slice[(i + 5) & 7] ^ s.slice[(i + 7) & 7] ^ ((D >> i) & 1 ? 0xFFFF : 0));
    }
    Invert(v);
    for (int i = 0; i < 8; ++i) s.slice[i] = v[i];
}

// ---- Row and column steps --------------------------------------------------

/** Column c of row r takes the bit of column (c + r) mod 4 (inverse: c - r). */
template <bool INVERSE>
void ShiftRowsImpl(AesState& s)
{
    for (int i = 0; i < 8; ++i) {
        const uint16_t x = s.slice[i];
        uint16_t y = x & 0x000F;
        for (unsigned r = 1; r < 4; ++r) {
            const unsigned n = (x >> (4 * r)) & 0xF;
            const unsigned m = INVERSE ? ((n << r) | (n >> (4 - r))) & 0xF : ((n >> r) | (n << (4 - r))) & 0xF;
            y |= uint16_t(m << (4 * r));
        }
        s.slice[i] = y;
    }
}

/** Every byte times {02}. */
inline void Xtime(uint16_t out[8], const uint16_t in[8])
{
    const uint16_t top = in[7];
    out[7] = in[6];
    out[6] = in[5];
    out[5] = in[4];
    out[4] = uint16_t(in[3] ^ top);
    out[3] = uint16_t(in[2] ^ top);
    out[2] = in[1];
    out[1] = uint16_t(in[0] ^ top);
    out[0] = top;
}

/** b = {02}(a + x^3 a) + x a + x^2 a + x^3 a, i.e. a times
 *  {03}x^3 + {01}x^2 + {01}x + {02}. */
void MixColumns(AesState& s)
{
    uint16_t t[8], d[8];
    for (int i = 0; i < 8; ++i) t[i] = uint16_t(s.slice[i] ^ Rot(s.slice[i], 12));
    Xtime(d, t);
    for (int i = 0; i < 8; ++i) {
        s.slice[i] = uint16_t(d[i] ^ Rot(s.slice[i], 4) ^ Rot(s.slice[i], 8) ^ Rot(s.slice[i], 12));
    }
}

/** MixColumns, then times {04}x^2 + {05}: together {0b}x^3 + {0d}x^2 +
 *  {09}x + {0e}. */
void InvMixColumns(AesState& s)
{
    MixColumns(s);
    uint16_t t[8], t2[8], t4[8];
    for (int i = 0; i < 8; ++i) t[i] = uint16_t(s.slice[i] ^ Rot(s.slice[i], 8));
    Xtime(t2, t);
    Xtime(t4, t2);
    for (int i = 0; i < 8; ++i) s.slice[i] ^= t4[i];
}

// ---- Cipher ----------------------------------------------------------------

void EncryptBlock(const AesState* rk, int rounds, unsigned char* out, const unsigned char* in)
{
    AesState s;
    LoadBytes(s, in);
    AddRoundKey(s, rk[0]);
    for (int round = 1; round < rounds; ++round) {
        SubBytes(s);
        ShiftRowsImpl<false>(s);
        MixColumns(s);
        AddRoundKey(s, rk[round]);
    }
    SubBytes(s);
    ShiftRowsImpl<false>(s);
    AddRoundKey(s, rk[rounds]);
    SaveBytes(out, s);
    CleanseMemory(&s, sizeof(s));
}

void DecryptBlock(const AesState* rk, int rounds, unsigned char* out, const unsigned char* in)
{
    AesState s;
    LoadBytes(s, in);
    AddRoundKey(s, rk[rounds]);
    for (int round = rounds - 1; round >= 1; --round) {
        ShiftRowsImpl<true>(s);
        InvSubBytes(s);
        AddRoundKey(s, rk[round]);
        InvMixColumns(s);
    }
    ShiftRowsImpl<true>(s);
    InvSubBytes(s);
    AddRoundKey(s, rk[0]);
    SaveBytes(out, s);
    CleanseMemory(&s, sizeof(s));
}

/** The key schedule: words of 4 bytes, the S-box applied through the
 *  bitsliced circuit (one column of a working state), so the expansion is as
 *  free of key-dependent lookups as the cipher. */
void ExpandKey(AesState* rk, int nk, int rounds, const unsigned char* key)
{
    const int total_words = 4 * (rounds + 1);
    unsigned char w[60][4];
    for (int i = 0; i < nk; ++i) std::memcpy(w[i], key + 4 * i, 4);
    unsigned char rcon = 0x01;
    for (int i = nk; i < total_words; ++i) {
        unsigned char col[4];
        std::memcpy(col, w[i - 1], 4);
        const int p = i % nk;
        if (p == 0 || (nk == 8 && p == 4)) {
            unsigned char block[16] = {0};
            std::memcpy(block, col, 4);
            AesState s;
            LoadBytes(s, block);
            SubBytes(s);
            SaveBytes(block, s);
            std::memcpy(col, block, 4);
            CleanseMemory(&s, sizeof(s));
            CleanseMemory(block, sizeof(block));
            if (p == 0) {
                const unsigned char t = col[0];
                col[0] = static_cast<unsigned char>(col[1] ^ rcon);
                col[1] = col[2];
                col[2] = col[3];
                col[3] = t;
                rcon = static_cast<unsigned char>((rcon << 1) ^ ((rcon >> 7) * 0x1b));
            }
        }
        for (int b = 0; b < 4; ++b) w[i][b] = static_cast<unsigned char>(w[i - nk][b] ^ col[b]);
        CleanseMemory(col, sizeof(col));
    }
    for (int r = 0; r <= rounds; ++r) LoadBytes(rk[r], &w[4 * r][0]);
    CleanseMemory(w, sizeof(w));
}

inline uint64_t ReadBE64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

inline void WriteBE64(unsigned char* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = static_cast<unsigned char>(v);
        v >>= 8;
    }
}

} // namespace

void Aes128Init(Aes128Context* ctx, const unsigned char* key16) { ExpandKey(ctx->rk, 4, 10, key16); }
void Aes192Init(Aes192Context* ctx, const unsigned char* key24) { ExpandKey(ctx->rk, 6, 12, key24); }
void Aes256Init(Aes256Context* ctx, const unsigned char* key32) { ExpandKey(ctx->rk, 8, 14, key32); }

void Aes128EncryptBlocks(const Aes128Context* ctx, size_t n, unsigned char* out, const unsigned char* in)
{
    for (size_t i = 0; i < n; ++i) EncryptBlock(ctx->rk, 10, out + 16 * i, in + 16 * i);
}
void Aes128DecryptBlocks(const Aes128Context* ctx, size_t n, unsigned char* out, const unsigned char* in)
{
    for (size_t i = 0; i < n; ++i) DecryptBlock(ctx->rk, 10, out + 16 * i, in + 16 * i);
}
void Aes192EncryptBlocks(const Aes192Context* ctx, size_t n, unsigned char* out, const unsigned char* in)
{
    for (size_t i = 0; i < n; ++i) EncryptBlock(ctx->rk, 12, out + 16 * i, in + 16 * i);
}
void Aes192DecryptBlocks(const Aes192Context* ctx, size_t n, unsigned char* out, const unsigned char* in)
{
    for (size_t i = 0; i < n; ++i) DecryptBlock(ctx->rk, 12, out + 16 * i, in + 16 * i);
}
void Aes256EncryptBlocks(const Aes256Context* ctx, size_t n, unsigned char* out, const unsigned char* in)
{
    for (size_t i = 0; i < n; ++i) EncryptBlock(ctx->rk, 14, out + 16 * i, in + 16 * i);
}
void Aes256DecryptBlocks(const Aes256Context* ctx, size_t n, unsigned char* out, const unsigned char* in)
{
    for (size_t i = 0; i < n; ++i) DecryptBlock(ctx->rk, 14, out + 16 * i, in + 16 * i);
}

CAes256Encryptor::CAes256Encryptor(const unsigned char key[AES256_KEYSIZE]) { Aes256Init(&m_ctx, key); }
CAes256Encryptor::~CAes256Encryptor() { CleanseMemory(&m_ctx, sizeof(m_ctx)); }
void CAes256Encryptor::Encrypt(unsigned char ciphertext[AES_BLOCKSIZE], const unsigned char plaintext[AES_BLOCKSIZE]) const
{
    Aes256EncryptBlocks(&m_ctx, 1, ciphertext, plaintext);
}

CAes256Decryptor::CAes256Decryptor(const unsigned char key[AES256_KEYSIZE]) { Aes256Init(&m_ctx, key); }
CAes256Decryptor::~CAes256Decryptor() { CleanseMemory(&m_ctx, sizeof(m_ctx)); }
void CAes256Decryptor::Decrypt(unsigned char plaintext[AES_BLOCKSIZE], const unsigned char ciphertext[AES_BLOCKSIZE]) const
{
    Aes256DecryptBlocks(&m_ctx, 1, plaintext, ciphertext);
}

CAes256CbcEncryptor::CAes256CbcEncryptor(const unsigned char key[AES256_KEYSIZE], const unsigned char iv[AES_BLOCKSIZE], bool pad)
    : m_pad(pad)
{
    Aes256Init(&m_ctx, key);
    std::memcpy(m_iv, iv, AES_BLOCKSIZE);
}
CAes256CbcEncryptor::~CAes256CbcEncryptor()
{
    CleanseMemory(&m_ctx, sizeof(m_ctx));
    CleanseMemory(m_iv, sizeof(m_iv));
}

int CAes256CbcEncryptor::Encrypt(const unsigned char* data, int size, unsigned char* out) const
{
    if (!data || !out || size <= 0) return 0;
    if (!m_pad && size % AES_BLOCKSIZE != 0) return 0;
    // The padded length must be representable as the result.
    if (m_pad && size / AES_BLOCKSIZE >= INT32_MAX / AES_BLOCKSIZE) return 0;

    unsigned char chain[AES_BLOCKSIZE];
    std::memcpy(chain, m_iv, AES_BLOCKSIZE);
    int written = 0;
    for (; size - written >= AES_BLOCKSIZE; written += AES_BLOCKSIZE) {
        for (int i = 0; i < AES_BLOCKSIZE; ++i) chain[i] ^= data[written + i];
        Aes256EncryptBlocks(&m_ctx, 1, out + written, chain);
        std::memcpy(chain, out + written, AES_BLOCKSIZE);
    }
    if (m_pad) {
        const int k = size - written;
        for (int i = 0; i < k; ++i) chain[i] ^= data[written + i];
        for (int i = k; i < AES_BLOCKSIZE; ++i) chain[i] ^= static_cast<unsigned char>(AES_BLOCKSIZE - k);
        Aes256EncryptBlocks(&m_ctx, 1, out + written, chain);
        written += AES_BLOCKSIZE;
    }
    CleanseMemory(chain, sizeof(chain));
    return written;
}

CAes256CbcDecryptor::CAes256CbcDecryptor(const unsigned char key[AES256_KEYSIZE], const unsigned char iv[AES_BLOCKSIZE], bool pad)
    : m_pad(pad)
{
    Aes256Init(&m_ctx, key);
    std::memcpy(m_iv, iv, AES_BLOCKSIZE);
}
CAes256CbcDecryptor::~CAes256CbcDecryptor()
{
    CleanseMemory(&m_ctx, sizeof(m_ctx));
    CleanseMemory(m_iv, sizeof(m_iv));
}

int CAes256CbcDecryptor::Decrypt(const unsigned char* data, int size, unsigned char* out) const
{
    if (!data || !out || size <= 0 || size % AES_BLOCKSIZE != 0) return 0;

    const unsigned char* prev = m_iv;
    for (int off = 0; off < size; off += AES_BLOCKSIZE) {
        Aes256DecryptBlocks(&m_ctx, 1, out + off, data + off);
        for (int i = 0; i < AES_BLOCKSIZE; ++i) out[off + i] ^= prev[i];
        prev = data + off;
    }
    if (!m_pad) return size;

    // Constant time over the whole last block: v is the pad length (0 when
    // out of range); every byte is compared whatever v is.
    const unsigned char* last = out + size - AES_BLOCKSIZE;
    const unsigned v_raw = last[AES_BLOCKSIZE - 1];
    // bad = 1 when v_raw is 0 or above 16.
    const unsigned zero = ((v_raw - 1u) >> 8) & 1u;         // v_raw == 0
    const unsigned over = ((16u - v_raw) >> 8) & 1u;        // v_raw > 16
    unsigned bad = zero | over;
    const unsigned v = v_raw & (0u - (bad ^ 1u));
    unsigned diff = 0;
    for (unsigned i = 0; i < AES_BLOCKSIZE; ++i) {
        // in_pad = 1 when byte i is among the last v bytes: i >= 16 - v.
        const unsigned in_pad = 1u ^ (((i - (AES_BLOCKSIZE - v)) >> 8) & 1u);
        diff |= (last[i] ^ v) & (0u - in_pad);
    }
    bad |= ((0u - diff) >> 8) & 1u;
    const unsigned good_mask = 0u - (bad ^ 1u);
    return static_cast<int>(static_cast<unsigned>(size - static_cast<int>(v)) & good_mask);
}

// ---- GCM -------------------------------------------------------------------

GcmHasher::GcmHasher(const unsigned char h[16]) : m_h_hi(ReadBE64(h)), m_h_lo(ReadBE64(h + 8)) {}
GcmHasher::~GcmHasher()
{
    CleanseMemory(&m_hi, sizeof(m_hi));
    CleanseMemory(&m_lo, sizeof(m_lo));
}

void GcmHasher::UpdateBlock(const unsigned char block[16])
{
    const uint64_t x_hi = m_hi ^ ReadBE64(block);
    const uint64_t x_lo = m_lo ^ ReadBE64(block + 8);
    // Bit-serial multiplication by H, bit 0 the most significant bit of byte
    // 0. Every step runs whatever the bits are: masks, never branches.
    uint64_t z_hi = 0, z_lo = 0, v_hi = x_hi, v_lo = x_lo;
    for (int i = 0; i < 128; ++i) {
        const uint64_t bit = i < 64 ? (m_h_hi >> (63 - i)) & 1 : (m_h_lo >> (127 - i)) & 1;
        const uint64_t take = 0 - bit;
        z_hi ^= v_hi & take;
        z_lo ^= v_lo & take;
        const uint64_t carry = 0 - (v_lo & 1);
        v_lo = (v_lo >> 1) | (v_hi << 63);
        v_hi = (v_hi >> 1) ^ (0xE100000000000000ULL & carry);
    }
    m_hi = z_hi;
    m_lo = z_lo;
}

void GcmHasher::Update(std::span<const unsigned char> bytes)
{
    while (!bytes.empty()) {
        unsigned char block[16] = {0};
        const size_t n = bytes.size() < 16 ? bytes.size() : 16;
        std::memcpy(block, bytes.data(), n);
        UpdateBlock(block);
        bytes = bytes.subspan(n);
        CleanseMemory(block, sizeof(block));
    }
}

void GcmHasher::Get(unsigned char out[16]) const
{
    WriteBE64(out, m_hi);
    WriteBE64(out + 8, m_lo);
}

namespace {

/** Counter-mode pass from a private copy of counter; the first piece uses
 *  counter + 1 (the last four bytes as a big-endian number, wrapping). */
void GcmCounterCrypt(const Aes256Context& ctx, const unsigned char counter[16], const unsigned char* in, size_t len, unsigned char* out)
{
    unsigned char ctr[16], ks[16];
    std::memcpy(ctr, counter, 16);
    uint32_t n = (uint32_t(ctr[12]) << 24) | (uint32_t(ctr[13]) << 16) | (uint32_t(ctr[14]) << 8) | ctr[15];
    for (size_t off = 0; off < len; off += 16) {
        ++n;
        ctr[12] = static_cast<unsigned char>(n >> 24);
        ctr[13] = static_cast<unsigned char>(n >> 16);
        ctr[14] = static_cast<unsigned char>(n >> 8);
        ctr[15] = static_cast<unsigned char>(n);
        Aes256EncryptBlocks(&ctx, 1, ks, ctr);
        const size_t piece = len - off < 16 ? len - off : 16;
        for (size_t i = 0; i < piece; ++i) out[off + i] = static_cast<unsigned char>(in[off + i] ^ ks[i]);
        CleanseMemory(ks, sizeof(ks));
    }
    CleanseMemory(ctr, sizeof(ctr));
}

void GcmComputeTag(const Aes256Context& ctx, const unsigned char h[16], const unsigned char j0[16], std::span<const unsigned char> aad,
                   std::span<const unsigned char> ciphertext, unsigned char tag[16])
{
    GcmHasher hasher(h);
    hasher.Update(aad);
    hasher.Update(ciphertext);
    unsigned char lengths[16];
    WriteBE64(lengths, uint64_t(aad.size()) * 8);
    WriteBE64(lengths + 8, uint64_t(ciphertext.size()) * 8);
    hasher.UpdateBlock(lengths);
    unsigned char s[16], ek[16];
    hasher.Get(s);
    Aes256EncryptBlocks(&ctx, 1, ek, j0);
    for (int i = 0; i < 16; ++i) tag[i] = static_cast<unsigned char>(s[i] ^ ek[i]);
    CleanseMemory(s, sizeof(s));
    CleanseMemory(ek, sizeof(ek));
}

/** The key context, H and J0 of one GCM call, wiped when it ends. */
struct GcmSetup {
    Aes256Context ctx;
    unsigned char h[16];
    unsigned char j0[16];

    GcmSetup(std::span<const unsigned char, AES256_KEYSIZE> key, std::span<const unsigned char, AES_GCM_NONCE_SIZE> nonce)
    {
        Aes256Init(&ctx, key.data());
        const unsigned char zero[16] = {0};
        Aes256EncryptBlocks(&ctx, 1, h, zero);
        std::memcpy(j0, nonce.data(), 12);
        j0[12] = 0;
        j0[13] = 0;
        j0[14] = 0;
        j0[15] = 1;
    }
    ~GcmSetup()
    {
        CleanseMemory(&ctx, sizeof(ctx));
        CleanseMemory(h, sizeof(h));
        CleanseMemory(j0, sizeof(j0));
    }
    GcmSetup(const GcmSetup&) = delete;
    GcmSetup& operator=(const GcmSetup&) = delete;
};

} // namespace

std::vector<unsigned char> AesGcmSeal(std::span<const unsigned char, AES256_KEYSIZE> key,
                                      std::span<const unsigned char, AES_GCM_NONCE_SIZE> nonce,
                                      std::span<const unsigned char> plaintext, std::span<const unsigned char> aad)
{
    GcmSetup setup(key, nonce);
    std::vector<unsigned char> sealed(plaintext.size() + AES_GCM_TAG_SIZE, 0);
    if (!plaintext.empty()) GcmCounterCrypt(setup.ctx, setup.j0, plaintext.data(), plaintext.size(), sealed.data());
    GcmComputeTag(setup.ctx, setup.h, setup.j0, aad, std::span<const unsigned char>(sealed.data(), plaintext.size()),
                  sealed.data() + plaintext.size());
    return sealed;
}

bool AesGcmOpen(std::span<const unsigned char, AES256_KEYSIZE> key, std::span<const unsigned char, AES_GCM_NONCE_SIZE> nonce,
                std::span<const unsigned char> sealed, std::span<const unsigned char> aad, std::vector<unsigned char>& out)
{
    if (sealed.size() < AES_GCM_TAG_SIZE) return false;
    const size_t len = sealed.size() - AES_GCM_TAG_SIZE;
    GcmSetup setup(key, nonce);
    unsigned char tag[16];
    GcmComputeTag(setup.ctx, setup.h, setup.j0, aad, sealed.first(len), tag);
    unsigned char diff = 0;
    for (size_t i = 0; i < AES_GCM_TAG_SIZE; ++i) diff |= static_cast<unsigned char>(tag[i] ^ sealed[len + i]);
    CleanseMemory(tag, sizeof(tag));
    if (diff != 0) return false;
    std::vector<unsigned char> plain(len);
    if (len != 0) GcmCounterCrypt(setup.ctx, setup.j0, sealed.data(), len, plain.data());
    out = std::move(plain);
    return true;
}
