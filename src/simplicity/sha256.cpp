/*
 * Turns word blocks, byte blocks and bit strings into SHA-256 midstates. Word blocks go through
 * the replaceable function pointer; byte blocks skip straight to the selected byte transform, but
 * only while the pointer holds its default, so a replacement also receives the blocks passed in as
 * bytes. The selected transforms are resolved on first use and shared from then on. The bit string
 * digest hashes its whole blocks in bulk, collects the tail in a block of words, then pads it.
 */
#include <simplicity/sha256.h>

#include <crypto/sha256_impl.h>

namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie in 1 ... 31: with 0 the left shift would be by 32, which is undefined for a 32-bit
// value. The callers pass constants from 2 to 25.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t ReadBE32(const unsigned char* p)
{
    // Each byte is widened before its shift, as a byte promoted to int could be shifted into the
    // sign bit. Bytes 00 00 01 02 give 258.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

inline void WriteBE32(unsigned char* p, uint32_t x)
{
    p[0] = (unsigned char)(x >> 24);
    p[1] = (unsigned char)(x >> 16);
    p[2] = (unsigned char)(x >> 8);
    p[3] = (unsigned char)x;
}

inline void WriteBE64(unsigned char* p, uint64_t x)
{
    WriteBE32(p, (uint32_t)(x >> 32));
    WriteBE32(p + 4, (uint32_t)x);
}

/** The hashing layer's selected transform, in both its forms. Resolved once;
 *  the layer self-tests the byte form before handing it out, the word form
 *  is checked here before first use. */
struct SelectedTransforms {
    sha256::TransformBlocksFn bytes;
    sha256::TransformWordsFn words; //!< null when the transform has no word form
};

SelectedTransforms ResolveTransforms()
{
    SelectedTransforms t{sha256::ResolvedTransform(), nullptr};
    // Looked up from the byte form, so that both members belong to the same transform.
    t.words = sha256::WordTransformFor(t.bytes);
    // A word form that fails its test is dropped alone; the byte form stays in use and serves word
    // blocks too.
    if (t.words && !sha256::SelfTestWordTransform(t.words)) t.words = nullptr;
    return t;
}

const SelectedTransforms& Selected()
{
    // A function-local static is initialised once, even with several threads calling, and is ready
    // for a caller that runs during static initialisation.
    static const SelectedTransforms transforms = ResolveTransforms();
    return transforms;
}

sha256::TransformBlocksFn SelectedTransform() { return Selected().bytes; }

} // namespace

void sha256CompressAccelerated(uint32_t* state, const uint32_t* block)
{
    const SelectedTransforms& t = Selected();
    if (t.words) {
        t.words(state, block, 1);
        return;
    }
    unsigned char bytes[64];
    // Without a word form the words are serialised big-endian, the order in which the byte
    // transform reads them: 0x01020304 becomes 01 02 03 04.
    for (int i = 0; i < 16; ++i) WriteBE32(bytes + 4 * i, block[i]);
    t.bytes(state, bytes, 1);
}

// A plain variable without synchronisation: replace it only while no other thread is hashing.
Sha256CompressFn sha256CompressPointer = sha256CompressAccelerated;

void sha256InitialValue(uint32_t* state)
{
    static constexpr uint32_t iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    for (int i = 0; i < 8; ++i) state[i] = iv[i];
}

void sha256CompressPortable(uint32_t* state, const uint32_t* block)
{
    uint32_t w[64];
    // The first 16 schedule words are the block itself; each later one reaches back as far as 16
    // places, so the expansion starts at 16.
    for (int t = 0; t < 16; ++t) w[t] = block[t];
    for (int t = 16; t < 64; ++t) {
        const uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    // The rounds work on copies because the old state is added back at the end. All sums wrap
    // modulo 2^32, as the standard requires.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
        const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[t] + w[t];
        const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

void sha256CompressBlocks(uint32_t* state, const unsigned char* blocks, size_t n)
{
    // Strings shorter than one block arrive here with n = 0 and leave the state as it is.
    if (n == 0) return;
    // One call for all n blocks lets the transform process several together; a replaced pointer
    // instead gets them one by one below.
    if (sha256CompressPointer == sha256CompressAccelerated) {
        SelectedTransform()(state, blocks, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) sha256CompressBytes(state, blocks + 64 * i);
}

void sha256CompressBytes(uint32_t* state, const unsigned char* block)
{
    if (sha256CompressPointer == sha256CompressAccelerated) {
        SelectedTransform()(state, block, 1);
        return;
    }
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) words[i] = ReadBE32(block + 4 * i);
    sha256Compress(state, words);
}

void sha256BitString(Sha256Midstate* out, const BitString* s)
{
    sha256InitialValue(out->s);
    uint32_t block[16] = {0};
    size_t count = 0; // bits consumed
    size_t pos = 0;   // bit position inside the current block
    // Whole blocks first, then whole bytes, then the remaining bits one at a
    // time.
    const size_t whole = s->len / 512;
    // On a byte boundary the message bytes already lie in memory as the transform needs them, so
    // they are hashed in place. An offset of 16 starts at arr + 2.
    if (s->offset % 8 == 0) {
        sha256CompressBlocks(out->s, s->arr + s->offset / 8, whole);
        count = 512 * whole;
    } else {
        // Gathered a few blocks at a time, so that the transform runs on
        // several blocks per call.
        constexpr size_t BATCH = 8;
        unsigned char bytes[64 * BATCH];
        for (size_t done = 0; done < whole;) {
            // The last batch may be shorter: 19 whole blocks run as 8, 8 and 3.
            const size_t n = whole - done < BATCH ? whole - done : BATCH;
            // Eight 64-bit reads make one block. count moves on only after the batch, so it is the
            // base of every read here.
            for (size_t i = 0; i < 8 * n; ++i) WriteBE64(bytes + 8 * i, getBits64(s, count + 64 * i, 64));
            sha256CompressBlocks(out->s, bytes, n);
            count += 512 * n;
            done += n;
        }
    }
    // Fewer than 512 bits are left. pos is a multiple of 8 here, so a byte never straddles two
    // words; at pos 8 it is shifted left by 16.
    while (count + 8 <= s->len) {
        const uint32_t byte = getByte(s, count);
        block[pos / 32] |= byte << (24 - (pos % 32));
        pos += 8;
        count += 8;
        if (pos == 512) {
            sha256Compress(out->s, block);
            for (auto& w : block) w = 0;
            pos = 0;
        }
    }
    while (count < s->len) {
        if (getBit(s, count)) block[pos / 32] |= 1u << (31 - (pos % 32));
        ++pos;
        ++count;
        if (pos == 512) {
            sha256Compress(out->s, block);
            for (auto& w : block) w = 0;
            pos = 0;
        }
    }
    SIMPLICITY_ASSERT("simplicity/sha256", count == s->len);
    // The padding's 1 bit directly follows the message: after 3 bits it is bit 28 of the first
    // word.
    block[pos / 32] |= 1u << (31 - (pos % 32));
    ++pos;
    // The length takes the last 64 bits of a block. A tail of 447 bits still fits with its marker
    // (pos 448); one of 448 bits needs a further block, zero up to the length.
    if (pos > 448) {
        sha256Compress(out->s, block);
        for (auto& w : block) w = 0;
    }
    const uint64_t bits = (uint64_t)s->len;
    block[14] = (uint32_t)(bits >> 32);
    block[15] = (uint32_t)bits;
    sha256Compress(out->s, block);
}

void sha256FromBytes(Sha256Midstate* out, const unsigned char* bytes)
{
    for (int i = 0; i < 8; ++i) out->s[i] = ReadBE32(bytes + 4 * i);
}

void sha256ToBytes(unsigned char* bytes, const Sha256Midstate* in)
{
    for (int i = 0; i < 8; ++i) {
        bytes[4 * i] = (unsigned char)(in->s[i] >> 24);
        bytes[4 * i + 1] = (unsigned char)(in->s[i] >> 16);
        bytes[4 * i + 2] = (unsigned char)(in->s[i] >> 8);
        bytes[4 * i + 3] = (unsigned char)in->s[i];
    }
}
