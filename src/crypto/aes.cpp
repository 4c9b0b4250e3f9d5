#include <crypto/aes.h>

#include <support/cleanse.h>

#include <cstring>

namespace {

// ---- Bitsliced state ------------------------------------------------------
//
// Row r of the block lives in bits 4r..4r+3 of every slice, column c at bit
// 4r + c. Rotating a slice by 4 bits moves every row down by one, which is
// the multiplication of each column polynomial by x.

/** Bit k of v goes to bit 4(k mod 4) + k div 4: the 4x4 transpose that turns
 *  byte order (column-major) into slice order (row-major). Its own inverse. */
inline uint16_t Transpose4x4(uint16_t v)
{
    uint16_t t = uint16_t((v ^ (v >> 3)) & 0x0A0A);
    v = uint16_t(v ^ t ^ (t << 3));
    t = uint16_t((v ^ (v >> 6)) & 0x00CC);
    return uint16_t(v ^ t ^ (t << 6));
}

/** Bit 0 of each of the eight bytes of x, as an 8-bit number (byte j to
 *  bit j). */
inline uint64_t GatherLowBits(uint64_t x)
{
    x &= 0x0101010101010101ULL;
    x = (x | (x >> 7)) & 0x0003000300030003ULL;
    x = (x | (x >> 14)) & 0x0000000F0000000FULL;
    return (x | (x >> 28)) & 0xFFULL;
}

/** The inverse: bit j of g to bit 0 of byte j. */
inline uint64_t SpreadToBytes(uint64_t g)
{
    g = (g | (g << 28)) & 0x0000000F0000000FULL;
    g = (g | (g << 14)) & 0x0003000300030003ULL;
    return (g | (g << 7)) & 0x0101010101010101ULL;
}

inline uint64_t ReadLE64Bytes(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void LoadBytes(AesState& s, const unsigned char* in16)
{
    const uint64_t lo = ReadLE64Bytes(in16), hi = ReadLE64Bytes(in16 + 8);
    for (int i = 0; i < 8; ++i) {
        const uint64_t v = GatherLowBits(lo >> i) | (GatherLowBits(hi >> i) << 8);
        s.slice[i] = Transpose4x4(static_cast<uint16_t>(v));
    }
}

void SaveBytes(unsigned char* out16, const AesState& s)
{
    uint64_t lo = 0, hi = 0;
    for (int i = 0; i < 8; ++i) {
        const uint16_t v = Transpose4x4(s.slice[i]);
        lo |= SpreadToBytes(v & 0xFF) << i;
        hi |= SpreadToBytes(v >> 8) << i;
    }
    for (int i = 0; i < 8; ++i) {
        out16[i] = static_cast<unsigned char>(lo >> (8 * i));
        out16[8 + i] = static_cast<unsigned char>(hi >> (8 * i));
    }
}

inline uint16_t Rot(uint16_t x, unsigned bits) { return uint16_t((x << bits) | (x >> (16 - bits))); }

inline void AddRoundKey(AesState& s, const AesState& rk)
{
    for (int i = 0; i < 8; ++i) s.slice[i] ^= rk.slice[i];
}

// ---- The S-box on bit planes ------------------------------------------------
//
// The inversion in GF(2^8) runs in an isomorphic tower of fields,
// GF(((2^2)^2)^2): GF(4) = GF(2)[w]/(w^2 + w + 1), GF(16) = GF(4)[z]/(z^2 + z
// + w), GF(256) = GF(16)[y]/(y^2 + y + wz). A tower byte keeps its low GF(16)
// half in bits 0..3 and its high half (the y coefficient) in bits 4..7; a
// GF(16) value keeps its GF(4) halves the same way (z coefficient high), and
// a GF(4) value its w coefficient in bit 1. Inversion there needs a handful of
// small multiplications instead of a long exponentiation. The two basis
// changes and the affine steps of the S-box are fixed XOR layers: one pair
// per direction around the shared inversion. Only AND, XOR and NOT are used.

struct Gf4 {
    uint16_t h, l;
};
struct Gf16 {
    Gf4 h, l;
};

inline Gf4 operator^(const Gf4& a, const Gf4& b) { return {uint16_t(a.h ^ b.h), uint16_t(a.l ^ b.l)}; }
inline Gf16 operator^(const Gf16& a, const Gf16& b) { return {a.h ^ b.h, a.l ^ b.l}; }

inline Gf4 Gf4Mul(const Gf4& a, const Gf4& b)
{
    const uint16_t t = uint16_t((a.h ^ a.l) & (b.h ^ b.l));
    const uint16_t ll = uint16_t(a.l & b.l);
    return {uint16_t(t ^ ll), uint16_t((a.h & b.h) ^ ll)};
}
/** Times w. */
inline Gf4 Gf4TimesW(const Gf4& a) { return {uint16_t(a.h ^ a.l), a.h}; }
/** The square, which in GF(4) is also the inverse (0 stays 0). */
inline Gf4 Gf4Square(const Gf4& a) { return {a.h, uint16_t(a.h ^ a.l)}; }

inline Gf16 Gf16Mul(const Gf16& a, const Gf16& b)
{
    const Gf4 hh = Gf4Mul(a.h, b.h);
    const Gf4 ll = Gf4Mul(a.l, b.l);
    const Gf4 mid = Gf4Mul(a.h ^ a.l, b.h ^ b.l);
    return {mid ^ ll, Gf4TimesW(hh) ^ ll};
}

/** (h z + l)^-1 = (h z + h + l) / (w h^2 + h l + l^2); 0 stays 0. */
inline Gf16 Gf16Inverse(const Gf16& a)
{
    const Gf4 d = Gf4TimesW(Gf4Square(a.h)) ^ Gf4Mul(a.h, a.l) ^ Gf4Square(a.l);
    const Gf4 d_inv = Gf4Square(d);
    return {Gf4Mul(a.h, d_inv), Gf4Mul(a.h ^ a.l, d_inv)};
}

inline Gf16 Gf16Square(const Gf16& a)
{
    return {{uint16_t(a.h.h), uint16_t(a.h.l ^ a.h.h)}, {uint16_t(a.l.h ^ a.h.l), uint16_t(a.l.l ^ a.l.h ^ a.h.h)}};
}
/** Times the constant wz of the top field's modulus, after squaring. */
inline Gf16 Gf16SquareTimesL(const Gf16& a)
{
    return {{uint16_t(a.l.l ^ a.h.h), uint16_t(a.l.h ^ a.h.l ^ a.h.h)}, {uint16_t(a.h.l ^ a.h.h), uint16_t(a.h.l)}};
}

/** (h y + l)^-1 = (h y + h + l) / (wz h^2 + h l + l^2) on the eight planes
 *  of tower bytes; 0 stays 0. */
void TowerInverse(uint16_t t[8])
{
    const Gf16 lo{{t[3], t[2]}, {t[1], t[0]}};
    const Gf16 hi{{t[7], t[6]}, {t[5], t[4]}};
    const Gf16 d = Gf16SquareTimesL(hi) ^ Gf16Mul(hi, lo) ^ Gf16Square(lo);
    const Gf16 d_inv = Gf16Inverse(d);
    const Gf16 new_hi = Gf16Mul(hi, d_inv);
    const Gf16 new_lo = Gf16Mul(hi ^ lo, d_inv);
    t[0] = new_lo.l.l;
    t[1] = new_lo.l.h;
    t[2] = new_lo.h.l;
    t[3] = new_lo.h.h;
    t[4] = new_hi.l.l;
    t[5] = new_hi.l.h;
    t[6] = new_hi.h.l;
    t[7] = new_hi.h.h;
}

/** Forward input layer: the polynomial basis (bit i: x^i) to the tower. */
inline void TowerFromPoly(uint16_t out[8], const uint16_t in[8])
{
    out[0] = uint16_t(in[0] ^ in[1]);
    out[1] = uint16_t(in[2] ^ in[4] ^ in[5]);
    out[2] = uint16_t(in[2] ^ in[3] ^ in[4] ^ in[7]);
    out[3] = uint16_t(in[3] ^ in[5] ^ in[6]);
    out[4] = uint16_t(in[4] ^ in[5] ^ in[6]);
    out[5] = uint16_t(in[2] ^ in[3]);
    out[6] = uint16_t(in[1] ^ in[2] ^ in[3] ^ in[4] ^ in[6] ^ in[7]);
    out[7] = uint16_t(in[5] ^ in[7]);
}
/** Forward output layer: back to the polynomial basis, then the S-box's
 *  affine map and its constant 0x63. */
inline void SboxOutputLayer(uint16_t out[8], const uint16_t in[8])
{
    out[0] = uint16_t(~(in[0] ^ in[1] ^ in[3] ^ in[4] ^ in[6]));
    out[1] = uint16_t(~(in[0] ^ in[2] ^ in[4] ^ in[5]));
    out[2] = uint16_t(in[0] ^ in[3] ^ in[5] ^ in[7]);
    out[3] = uint16_t(in[0] ^ in[1] ^ in[3] ^ in[4] ^ in[7]);
    out[4] = uint16_t(in[0] ^ in[1] ^ in[2] ^ in[3] ^ in[4] ^ in[5] ^ in[7]);
    out[5] = uint16_t(~(in[2] ^ in[4] ^ in[5] ^ in[6]));
    out[6] = uint16_t(~(in[4] ^ in[5]));
    out[7] = uint16_t(in[2] ^ in[3] ^ in[5]);
}
/** Inverse input layer: the inverse affine map (with the constant), then to
 *  the tower. */
inline void InvSboxInputLayer(uint16_t out[8], const uint16_t in[8])
{
    out[0] = uint16_t(~(in[0] ^ in[2] ^ in[3] ^ in[5] ^ in[6] ^ in[7]));
    out[1] = uint16_t(~(in[2] ^ in[3] ^ in[6]));
    out[2] = uint16_t(~(in[0] ^ in[1] ^ in[2] ^ in[3] ^ in[5] ^ in[7]));
    out[3] = uint16_t(in[3] ^ in[4] ^ in[7]);
    out[4] = uint16_t(in[0] ^ in[1] ^ in[2] ^ in[4] ^ in[5] ^ in[6] ^ in[7]);
    out[5] = uint16_t(~(in[0] ^ in[1] ^ in[2] ^ in[4] ^ in[5] ^ in[7]));
    out[6] = uint16_t(~(in[0] ^ in[1] ^ in[2] ^ in[3] ^ in[6] ^ in[7]));
    out[7] = uint16_t(in[1] ^ in[2] ^ in[6] ^ in[7]);
}
/** Inverse output layer: the tower back to the polynomial basis. */
inline void PolyFromTower(uint16_t out[8], const uint16_t in[8])
{
    out[0] = uint16_t(in[0] ^ in[4] ^ in[5] ^ in[6] ^ in[7]);
    out[1] = uint16_t(in[4] ^ in[5] ^ in[6] ^ in[7]);
    out[2] = uint16_t(in[1] ^ in[2] ^ in[5] ^ in[7]);
    out[3] = uint16_t(in[1] ^ in[2] ^ in[7]);
    out[4] = uint16_t(in[1] ^ in[2] ^ in[3] ^ in[4] ^ in[7]);
    out[5] = uint16_t(in[1] ^ in[3] ^ in[4] ^ in[5]);
    out[6] = uint16_t(in[2] ^ in[4] ^ in[5] ^ in[7]);
    out[7] = uint16_t(in[1] ^ in[3] ^ in[4] ^ in[5] ^ in[7]);
}

void SubBytes(AesState& s)
{
    uint16_t t[8];
    TowerFromPoly(t, s.slice);
    TowerInverse(t);
    SboxOutputLayer(s.slice, t);
}

void InvSubBytes(AesState& s)
{
    uint16_t t[8];
    InvSboxInputLayer(t, s.slice);
    TowerInverse(t);
    PolyFromTower(s.slice, t);
}

// ---- Row and column steps --------------------------------------------------

/** Column c of row r takes the bit of column (c + r) mod 4 (inverse: c - r):
 *  a rotation of the row's four bits by r, done with fixed masks. */
inline uint16_t ShiftRowsSlice(uint16_t x)
{
    return uint16_t((x & 0x000F) | ((x >> 1) & 0x0070) | ((x << 3) & 0x0080) | ((x >> 2) & 0x0300) | ((x << 2) & 0x0C00) |
                    ((x >> 3) & 0x1000) | ((x << 1) & 0xE000));
}
inline uint16_t InvShiftRowsSlice(uint16_t x)
{
    return uint16_t((x & 0x000F) | ((x << 1) & 0x00E0) | ((x >> 3) & 0x0010) | ((x >> 2) & 0x0300) | ((x << 2) & 0x0C00) |
                    ((x >> 1) & 0x7000) | ((x << 3) & 0x8000));
}
template <bool INVERSE>
void ShiftRowsImpl(AesState& s)
{
    for (int i = 0; i < 8; ++i) s.slice[i] = INVERSE ? InvShiftRowsSlice(s.slice[i]) : ShiftRowsSlice(s.slice[i]);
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

namespace {

/** Reverses the bit order inside each byte. */
inline uint64_t ReverseBitsInBytes(uint64_t x)
{
    x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    return ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
}
inline uint64_t Reverse64(uint64_t x) { return __builtin_bswap64(ReverseBitsInBytes(x)); }

/** GHASH numbers bits from the most significant bit of byte 0: reading
 *  eight bytes little endian and reversing each byte puts the coefficient
 *  of x^i at bit i. */
inline uint64_t LoadPoly(const unsigned char* p) { return ReverseBitsInBytes(ReadLE64Bytes(p)); }
inline void StorePoly(unsigned char* p, uint64_t v)
{
    v = ReverseBitsInBytes(v);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

/** Low 64 bits of the carry-less product x * y, with ordinary multiplications
 *  of operands thinned to every fourth bit: a sum of at most 15 terms in a
 *  bit position never carries into the next position of the same class
 *  (only the top position can collect 16, and its carry falls off the word).
 *  Integer multiplication takes the same time for every operand. */
inline uint64_t ClmulLow(uint64_t x, uint64_t y)
{
    constexpr uint64_t M0 = 0x1111111111111111ULL, M1 = 0x2222222222222222ULL, M2 = 0x4444444444444444ULL,
                       M3 = 0x8888888888888888ULL;
    const uint64_t x0 = x & M0, x1 = x & M1, x2 = x & M2, x3 = x & M3;
    const uint64_t y0 = y & M0, y1 = y & M1, y2 = y & M2, y3 = y & M3;
    const uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    const uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    const uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    const uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    return (z0 & M0) | (z1 & M1) | (z2 & M2) | (z3 & M3);
}

/** The 128-bit carry-less product of x and y (x_rev, y_rev: the reversed
 *  words): the high half is the reversed low product of the reversed words,
 *  shifted by one. */
inline void Clmul128(uint64_t out[2], uint64_t x, uint64_t y, uint64_t x_rev, uint64_t y_rev)
{
    out[0] = ClmulLow(x, y);
    out[1] = Reverse64(ClmulLow(x_rev, y_rev)) >> 1;
}

} // namespace

GcmHasher::GcmHasher(const unsigned char h[16])
{
    m_h[0] = LoadPoly(h);
    m_h[1] = LoadPoly(h + 8);
    m_h_rev[0] = Reverse64(m_h[0]);
    m_h_rev[1] = Reverse64(m_h[1]);
    m_h_rev[2] = Reverse64(m_h[0] ^ m_h[1]);
}
GcmHasher::~GcmHasher()
{
    CleanseMemory(m_acc, sizeof(m_acc));
    CleanseMemory(m_h, sizeof(m_h));
    CleanseMemory(m_h_rev, sizeof(m_h_rev));
}

void GcmHasher::UpdateBlock(const unsigned char block[16])
{
    const uint64_t a0 = m_acc[0] ^ LoadPoly(block);
    const uint64_t a1 = m_acc[1] ^ LoadPoly(block + 8);
    // Karatsuba over 64-bit halves: three 128-bit products.
    uint64_t lo[2], hi[2], mid[2];
    Clmul128(lo, a0, m_h[0], Reverse64(a0), m_h_rev[0]);
    Clmul128(hi, a1, m_h[1], Reverse64(a1), m_h_rev[1]);
    Clmul128(mid, a0 ^ a1, m_h[0] ^ m_h[1], Reverse64(a0 ^ a1), m_h_rev[2]);
    mid[0] ^= lo[0] ^ hi[0];
    mid[1] ^= lo[1] ^ hi[1];
    uint64_t c0 = lo[0], c1 = lo[1] ^ mid[0], c2 = hi[0] ^ mid[1], c3 = hi[1];
    // Reduce modulo x^128 + x^7 + x^2 + x + 1: fold the top word, then the
    // next one (x^128 = x^7 + x^2 + x + 1).
    c1 ^= c3 ^ (c3 << 1) ^ (c3 << 2) ^ (c3 << 7);
    c2 ^= (c3 >> 63) ^ (c3 >> 62) ^ (c3 >> 57);
    c0 ^= c2 ^ (c2 << 1) ^ (c2 << 2) ^ (c2 << 7);
    c1 ^= (c2 >> 63) ^ (c2 >> 62) ^ (c2 >> 57);
    m_acc[0] = c0;
    m_acc[1] = c1;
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
    StorePoly(out, m_acc[0]);
    StorePoly(out + 8, m_acc[1]);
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
