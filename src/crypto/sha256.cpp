// SHA-256 hasher, the portable compression functions, the function slots,
// the processor check that fills them and the self-test that proves them.
#include <crypto/sha256.h>

#include <crypto/block_buffer.h>
#include <crypto/common.h>
#include <crypto/sha256_impl.h>
#include <crypto/sha256_lanes.h>

#include <crypto/check.h>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace sha256_standard {

// Compresses whole blocks into state, which holds native 32-bit words; with blocks = 0 the state
// stays as it was. It does no padding, so callers pass only complete 64-byte blocks.
void TransformBlocks(uint32_t* state, const unsigned char* input, size_t blocks)
{
    using namespace sha256_lanes;
    while (blocks--) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = ReadBE32(input + 4 * i);
        uint32_t s[8];
        for (int i = 0; i < 8; ++i) s[i] = state[i];
        Compress(s, w, std::make_index_sequence<64>{});
        // Adding the input state back is part of SHA-256 itself; the rounds alone could be run
        // backwards.
        for (int i = 0; i < 8; ++i) state[i] += s[i];
        input += 64;
    }
}

// Writes the 32-byte double SHA-256 of one 64-byte input. The whole input is loaded into w before
// the first output byte is written.
void DoubleHash64(unsigned char* out, const unsigned char* in)
{
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = ReadBE32(in + 4 * i);
    uint32_t r[8];
    sha256_lanes::DoubleHash(r, w);
    for (int i = 0; i < 8; ++i) WriteBE32(out + 4 * i, r[i]);
}

} // namespace sha256_standard

namespace sha256 {
namespace {

// Constant-initialised: hashing works in any static initialiser.
constinit Slots g_slots = PortableSlots();

// Results that follow from the test text: kSelfTestStates[i] is the state
// after compressing its first i blocks from H(0) without padding, and
// kSelfTestDigests holds the double SHA-256 of each of its eight blocks.
const uint32_t kSelfTestStates[9][8] = {
    {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
    {0x91f8ec6b, 0x4da10fe3, 0x1c9c292c, 0x45e18185, 0x435cc111, 0x3ca26f09, 0xeb954cae, 0x402a7069},
    {0xcabea5ac, 0x374fb97c, 0x182ad996, 0x7bd69cbf, 0x450ff900, 0xc1d2be8a, 0x6a41d505, 0xe6212dc3},
    {0xbcff09d6, 0x3e76f36e, 0x3ecb2501, 0x78866e97, 0xe1c1e2fd, 0x32f4eaff, 0x8aa6c4e5, 0xdfc024bc},
    {0xa08c5d94, 0x0a862f93, 0x6b7f2f40, 0x8f9fae76, 0x6d40439f, 0x79dcee0c, 0x3e39ff3a, 0xdc3bdbb1},
    {0x216a0895, 0x9f1a3662, 0xe99946f9, 0x87ba4364, 0x0fb5db2c, 0x12bed3d3, 0x6689c0c7, 0x292f1b04},
    {0xca3067f8, 0xbc8c2656, 0x37cb7e0d, 0x9b6b8b0f, 0x46dc380b, 0xf1287f57, 0xc42e4b23, 0x3fefe94d},
    {0x3e4c4039, 0xbb6fca8c, 0x6f27d2f7, 0x301e44a4, 0x8352ba14, 0x5769ce37, 0x48a1155f, 0xc0e1c4c6},
    {0xfe2fa9dd, 0x69d0862b, 0x1ae0db23, 0x471f9244, 0xf55c0145, 0xc30f9c3b, 0x40a84ea0, 0x5b8a266c},
};
// The digests stand in input order, so one table serves every width: an n-way function must
// reproduce the first 32 * n bytes.
const unsigned char kSelfTestDigests[256] = {
    0x09, 0x3a, 0xc4, 0xd0, 0x0f, 0xf7, 0x57, 0xe1, 0x72, 0x85, 0x79, 0x42, 0xfe, 0xe7, 0xe0, 0xa0,
    0xfc, 0x52, 0xd7, 0xdb, 0x07, 0x63, 0x45, 0xfb, 0x53, 0x14, 0x7d, 0x17, 0x22, 0x86, 0xf0, 0x52,
    0x48, 0xb6, 0x11, 0x9e, 0x6e, 0x48, 0x81, 0x6d, 0xcc, 0x57, 0x1f, 0xb2, 0x97, 0xa8, 0xd5, 0x25,
    0x9b, 0x82, 0xaa, 0x89, 0xe2, 0xfd, 0x2d, 0x56, 0xe8, 0x28, 0x83, 0x0b, 0xe2, 0xfa, 0x53, 0xb7,
    0xd6, 0x6b, 0x07, 0x85, 0x83, 0xb0, 0x10, 0xa2, 0xf5, 0x51, 0x3c, 0xf9, 0x60, 0x03, 0xab, 0x45,
    0x6c, 0x15, 0x6e, 0xef, 0xb5, 0xac, 0x3e, 0x6c, 0xdf, 0xb4, 0x92, 0x22, 0x2d, 0xce, 0xbf, 0x3e,
    0xe9, 0xe5, 0xf6, 0x29, 0x0e, 0x01, 0x4f, 0xd2, 0xd4, 0x45, 0x65, 0xb3, 0xbb, 0xf2, 0x4c, 0x16,
    0x37, 0x50, 0x3c, 0x6e, 0x49, 0x8c, 0x5a, 0x89, 0x2b, 0x1b, 0xab, 0xc4, 0x37, 0xd1, 0x46, 0xe9,
    0x3d, 0x0e, 0x85, 0xa2, 0x50, 0x73, 0xa1, 0x5e, 0x54, 0x37, 0xd7, 0x94, 0x17, 0x56, 0xc2, 0xd8,
    0xe5, 0x9f, 0xed, 0x4e, 0xae, 0x15, 0x42, 0x06, 0x0d, 0x74, 0x74, 0x5e, 0x24, 0x30, 0xce, 0xd1,
    0x9e, 0x50, 0xa3, 0x9a, 0xb8, 0xf0, 0x4a, 0x57, 0x69, 0x78, 0x67, 0x12, 0x84, 0x58, 0xbe, 0xc7,
    0x36, 0xaa, 0xee, 0x7c, 0x64, 0xa3, 0x76, 0xec, 0xff, 0x55, 0x41, 0x00, 0x2a, 0x44, 0x68, 0x4d,
    0xb6, 0x53, 0x9e, 0x1c, 0x95, 0xb7, 0xca, 0xdc, 0x7f, 0x7d, 0x74, 0x27, 0x5c, 0x8e, 0xa6, 0x84,
    0xb5, 0xac, 0x87, 0xa9, 0xf3, 0xff, 0x75, 0xf2, 0x34, 0xcd, 0x1a, 0x3b, 0x82, 0x2c, 0x2b, 0x4e,
    0x6a, 0x46, 0x30, 0xa6, 0x89, 0x86, 0x23, 0xac, 0xf8, 0xa5, 0x15, 0xe9, 0x0a, 0xaa, 0x1e, 0x9a,
    0xd7, 0x93, 0x6b, 0x28, 0xe4, 0x3b, 0xfd, 0x59, 0xc6, 0xed, 0x7c, 0x5f, 0xa5, 0x41, 0xcb, 0x51,
};

// One leading byte so that every function under test reads from an odd
// address; the text itself is the 512 bytes after it, no terminator.
const unsigned char kSelfTestInput[1 + 512 + 1] =
    "-Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore "
    "magna aliqua. Et molestie ac feugiat sed lectus vestibulum mattis ullamcorper. Morbi blandit cursus risus at "
    "ultrices mi tempus imperdiet nulla. Nunc congue nisi vita suscipit tellus mauris. Imperdiet proin fermentum leo "
    "vel orci. Massa tempor nec feugiat nisl pretium fusce id velit. Telus in metus vulputate eu scelerisque felis. Mi "
    "tempus imperdiet nulla malesuada pellentesque. Tristique magna sit.";

} // namespace

// Returns the live table, not a copy, so a change made by InstallFor takes effect at the next
// lookup. No lock is taken here, so install before other threads start hashing.
Slots& ActiveSlots() { return g_slots; }

namespace {
/** Whether compressing the first i blocks of the test text from H(0) with
 *  transform(state, blocks, i) gives the stored state, for i = 0 ... 8. */
template <typename Transform, typename Block>
bool MatchesStoredStates(Transform transform, const Block* blocks)
{
    // Each pass restarts from H(0), so the function's own block loop is tested at every length. i
    // = 0 checks that a call with no blocks leaves the state alone, and i = 8 uses all 512 bytes
    // of text.
    for (size_t i = 0; i <= 8; ++i) {
        uint32_t state[8];
        std::memcpy(state, kSelfTestStates[0], sizeof(state));
        transform(state, blocks, i);
        if (std::memcmp(state, kSelfTestStates[i], sizeof(state)) != 0) return false;
    }
    return true;
}
} // namespace

bool SelfTestTransform(TransformBlocksFn transform) { return MatchesStoredStates(transform, kSelfTestInput + 1); }

// Runs the same check on a function that takes message words already in native order instead of
// bytes.
bool SelfTestWordTransform(TransformWordsFn transform)
{
    uint32_t words[16 * 8];
    const unsigned char* data = kSelfTestInput + 1;
    for (size_t i = 0; i < 16 * 8; ++i) {
        // Joins four bytes with the first one highest: the text starts with "Lore", bytes 4c 6f 72
        // 65, which gives 0x4c6f7265.
        words[i] = (uint32_t(data[4 * i]) << 24) | (uint32_t(data[4 * i + 1]) << 16) | (uint32_t(data[4 * i + 2]) << 8) | data[4 * i + 3];
    }
    return MatchesStoredStates(transform, words);
}

// Tests the functions now in the slots, so it must run after they are installed. Empty multi-way
// slots are skipped, while transform_blocks and double_hash64 must be set. Word transforms are not
// covered here; SelfTestWordTransform checks those.
bool SelfTest()
{
    const unsigned char* data = kSelfTestInput + 1;
    if (!SelfTestTransform(g_slots.transform_blocks)) return false;
    unsigned char out[256];
    g_slots.double_hash64(out, data);
    if (std::memcmp(out, kSelfTestDigests, 32) != 0) return false;
    if (g_slots.double_hash64_2way) {
        g_slots.double_hash64_2way(out, data);
        if (std::memcmp(out, kSelfTestDigests, 64) != 0) return false;
    }
    if (g_slots.double_hash64_4way) {
        g_slots.double_hash64_4way(out, data);
        if (std::memcmp(out, kSelfTestDigests, 128) != 0) return false;
    }
    if (g_slots.double_hash64_8way) {
        g_slots.double_hash64_8way(out, data);
        if (std::memcmp(out, kSelfTestDigests, 256) != 0) return false;
    }
    return true;
}

CpuFeatures DetectCpuFeatures()
{
    CpuFeatures f;
#if defined(__x86_64__)
    unsigned int eax, ebx, ecx, edx;
    // Without leaf 1 nothing can be learned, so the features keep their default values.
    if (!__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx)) return f;
    const bool sse41 = (ecx >> 19) & 1;
    const bool osxsave = (ecx >> 27) & 1;
    const bool avx = (ecx >> 28) & 1;
    bool avx_state = false;
    // xgetbv faults unless the operating system has set OSXSAVE, so that bit must be tested before
    // the instruction runs.
    if (osxsave && avx) {
        uint32_t xcr0_lo, xcr0_hi;
        __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
        // Bits 1 and 2 say that the system saves the XMM and YMM registers, and AVX code needs
        // both. A value of 7 passes, while 3 gives 3 & 6 = 2 and fails.
        avx_state = (xcr0_lo & 6) == 6;
    }
    f.sse41 = sse41;
    // This call overwrites the registers, which is why the leaf 1 bits were copied out above.
    // Asking only when sse41 is set also means that shani and avx2 are not reported without it.
    if (sse41 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        f.avx2 = ((ebx >> 5) & 1) && avx_state;
        f.shani = (ebx >> 29) & 1;
    }
#endif
    return f;
}

// Overwrites only the slots that the features select and leaves the others as they were, so the
// outcome also depends on the table passed in. The returned name lists what was chosen.
std::string FillSlots(Slots& slots, const CpuFeatures& features)
{
    std::string name = "standard";
#if defined(KORVANE_SHA256_X86)
    // SHA-NI takes precedence even when AVX2 is present; this branch leaves the 4-way and 8-way
    // slots untouched.
    if (features.shani) {
        slots.transform_blocks = &sha256_x86_shani::TransformBlocks;
        slots.double_hash64 = &sha256_x86_shani::DoubleHash64;
        slots.double_hash64_2way = &sha256_x86_shani::DoubleHash64_2way;
        name = "x86_shani(1way,2way)";
    } else if (features.sse41) {
        slots.transform_blocks = &sha256_sse4::TransformBlocks;
        slots.double_hash64 = &sha256_sse4::DoubleHash64;
        name = "sse4(1way)";
        slots.double_hash64_4way = &sha256_sse41::DoubleHash64_4way;
        name += ",sse41(4way)";
        // The 8-way function joins the 4-way one rather than replacing it, so a remainder of four
        // to seven inputs still has a fast path.
        if (features.avx2) {
            slots.double_hash64_8way = &sha256_avx2::DoubleHash64_8way;
            name += ",avx2(8way)";
        }
    }
#endif
    return name;
}

std::string InstallFor(const CpuFeatures& features) { return FillSlots(g_slots, features); }

// Only the SHA-NI block function has a word-based partner. For others the result is null, and the
// caller must be ready for that.
TransformWordsFn WordTransformFor(TransformBlocksFn transform)
{
#if defined(KORVANE_SHA256_X86)
    if (transform == &sha256_x86_shani::TransformBlocks) return &sha256_x86_shani::TransformWords;
#endif
    (void)transform;
    return nullptr;
}

// Fills a local table that starts from the portable functions, so asking what a processor would
// use does not change the active slots.
TransformBlocksFn TransformFor(const CpuFeatures& features)
{
    Slots slots = PortableSlots();
    FillSlots(slots, features);
    return slots.transform_blocks;
}

} // namespace sha256

std::string SHA256DetectImplementation()
{
    using sha256::SelfTest;
    std::string name = sha256::InstallFor(sha256::DetectCpuFeatures());
    // The test reads the active slots, so it has to follow InstallFor to cover the functions just
    // chosen.
    KORVANE_CRYPTO_ASSERT(SelfTest());
    return name;
}

// Hashes count separate 64-byte inputs into count 32-byte digests, in order, using the widest
// function available and passing the remainder down. With 8-way and 4-way slots set, count = 13 is
// done as 8 + 4 + 1; count = 0 writes nothing.
void SHA256DoubleHash64(unsigned char* out, const unsigned char* in, size_t count)
{
    const sha256::Slots& slots = sha256::ActiveSlots();
    if (slots.double_hash64_8way) {
        while (count >= 8) {
            slots.double_hash64_8way(out, in);
            out += 256;
            in += 512;
            count -= 8;
        }
    }
    if (slots.double_hash64_4way) {
        while (count >= 4) {
            slots.double_hash64_4way(out, in);
            out += 128;
            in += 256;
            count -= 4;
        }
    }
    if (slots.double_hash64_2way) {
        while (count >= 2) {
            slots.double_hash64_2way(out, in);
            out += 64;
            in += 128;
            count -= 2;
        }
    }
    while (count > 0) {
        slots.double_hash64(out, in);
        out += 32;
        in += 64;
        --count;
    }
}

CSHA256::CSHA256() { Reset(); }

CSHA256& CSHA256::Reset()
{
    std::memcpy(s, sha256_lanes::H0, sizeof(s));
    bytes = 0;
    return *this;
}

CSHA256& CSHA256::Write(const unsigned char* data, size_t len)
{
    // The slot is looked up at each call, so a hasher begun before detection can go on with the
    // newly installed function: all of them share one state format.
    crypto_block::WriteBlocks(buf, bytes, data, len, [this](const unsigned char* blocks, size_t n) {
        sha256::ActiveSlots().transform_blocks(s, blocks, n);
    });
    return *this;
}

void CSHA256::Finalize(unsigned char hash[OUTPUT_SIZE])
{
    // Padding must come first, because Midstate only writes out the current state. Afterwards the
    // state includes the padding, so call Reset before hashing another message.
    crypto_block::WritePadding64<true>(*this, bytes);
    Midstate(hash);
}

// The state covers whole blocks only; the bytes after the last full block come back through
// pending, which needs room for up to 63. After 100 bytes, hash covers the first 64, bit_count is
// 800 and pending receives 36.
void CSHA256::Midstate(unsigned char hash[OUTPUT_SIZE], uint64_t* bit_count, unsigned char* pending) const
{
    for (int i = 0; i < 8; ++i) WriteBE32(hash + 4 * i, s[i]);
    if (bit_count) *bit_count = bytes << 3;
    if (pending) std::memcpy(pending, buf, bytes % 64);
}

// Layout: 32 bytes of big-endian state, the bit count as 8 little-endian bytes, then the
// unprocessed bytes. After 100 bytes of input the result is 40 + 36 = 76 bytes long.
std::vector<unsigned char> CSHA256::SerializeMidstate() const
{
    const size_t n = bytes % 64;
    std::vector<unsigned char> v(40 + n);
    for (int i = 0; i < 8; ++i) WriteBE32(v.data() + 4 * i, s[i]);
    WriteLE64(v.data() + 32, bytes << 3);
    std::memcpy(v.data() + 40, buf, n);
    return v;
}

// Restores what SerializeMidstate wrote. Every check comes before the first assignment, so a false
// return leaves the hasher unchanged.
bool CSHA256::LoadMidstate(const std::vector<unsigned char>& v)
{
    if (v.size() < 40) return false;
    const uint64_t bits = ReadLE64(v.data() + 32);
    if (bits % 8 != 0) return false;
    const size_t n = (bits / 8) % 64;
    // The bit count fixes the exact length: 800 bits are 100 bytes, 100 % 64 = 36, so only a
    // 76-byte vector is accepted. As n is below 64, the copy fits in the block buffer.
    if (v.size() != 40 + n) return false;
    for (int i = 0; i < 8; ++i) s[i] = ReadBE32(v.data() + 4 * i);
    bytes = bits / 8;
    std::memcpy(buf, v.data() + 40, n);
    return true;
}

bool CSHA256::BoundedWrite(const unsigned char* data, size_t len)
{
    // Compares by subtraction because bytes + len could wrap around. The first test keeps
    // MAX_BYTES - bytes from wrapping, since plain Write does not check the limit. Reaching
    // MAX_BYTES exactly is allowed; on false nothing is hashed.
    if (bytes > MAX_BYTES || MAX_BYTES - bytes < len) return false;
    Write(data, len);
    return true;
}
