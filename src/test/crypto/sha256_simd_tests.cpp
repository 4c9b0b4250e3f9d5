// The processor-specific SHA-256 functions against the portable ones and
// the FIPS 180-4 examples, the selection table, the C entry's resolution and
// the batch double hash's use of the lane slots.
#include <crypto/sha256.h>
#include <crypto/sha256_c_api.h>
#include <crypto/sha256_impl.h>
#include <test/crypto/hex.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using sha256::CpuFeatures;
using sha256::Slots;

/** Restores the process-wide slots when a test is done with them. */
class SlotsGuard
{
    Slots m_saved;

public:
    SlotsGuard() : m_saved(sha256::ActiveSlots()) {}
    ~SlotsGuard() { sha256::ActiveSlots() = m_saved; }
};

std::vector<unsigned char> RandomBytes(std::mt19937& rng, size_t n)
{
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

struct Transform {
    const char* name;
    sha256::TransformBlocksFn fn;
    bool (*available)(const CpuFeatures&);
};

struct DoubleHash {
    const char* name;
    sha256::DoubleHash64Fn fn;
    size_t lanes;
    bool (*available)(const CpuFeatures&);
};

#if defined(KORVANE_SHA256_X86)
bool HasSse41(const CpuFeatures& f) { return f.sse41; }
bool HasAvx2(const CpuFeatures& f) { return f.sse41 && f.avx2; }
bool HasShani(const CpuFeatures& f) { return f.sse41 && f.shani; }

const Transform kTransforms[] = {
    {"sse4", &sha256_sse4::TransformBlocks, HasSse41},
    {"x86_shani", &sha256_x86_shani::TransformBlocks, HasShani},
};

const DoubleHash kDoubleHashes[] = {
    {"sse4", &sha256_sse4::DoubleHash64, 1, HasSse41},
    {"x86_shani", &sha256_x86_shani::DoubleHash64, 1, HasShani},
    {"x86_shani_2way", &sha256_x86_shani::DoubleHash64_2way, 2, HasShani},
    {"sse41_4way", &sha256_sse41::DoubleHash64_4way, 4, HasSse41},
    {"avx2_8way", &sha256_avx2::DoubleHash64_8way, 8, HasAvx2},
};
#else
const Transform kTransforms[] = {};
const DoubleHash kDoubleHashes[] = {};
#endif

void PortableDoubleHash(unsigned char* out, const unsigned char* in, size_t lanes)
{
    for (size_t i = 0; i < lanes; ++i) sha256_standard::DoubleHash64(out + 32 * i, in + 64 * i);
}

// Every block transform gives the portable state for block counts 0, 1, 2,
// 3 and 8, random states and messages, and input at offsets 0 to 15.
TEST(Sha256Simd, TransformsMatchPortable)
{
    const CpuFeatures cpu = sha256::DetectCpuFeatures();
    std::mt19937 rng(1);
    for (const auto& t : kTransforms) {
        if (!t.available(cpu)) {
            GTEST_LOG_(INFO) << t.name << " not supported here";
            continue;
        }
        for (size_t blocks : {0, 1, 2, 3, 8}) {
            for (size_t offset = 0; offset < 16; ++offset) {
                std::vector<unsigned char> buf = RandomBytes(rng, 64 * blocks + 16);
                uint32_t want[8], got[8];
                for (auto& w : want) w = rng();
                std::memcpy(got, want, sizeof(got));
                sha256_standard::TransformBlocks(want, buf.data() + offset, blocks);
                t.fn(got, buf.data() + offset, blocks);
                ASSERT_EQ(0, std::memcmp(want, got, sizeof(got))) << t.name << " blocks " << blocks << " offset " << offset;
            }
        }
    }
}

// Each double hash equals the portable one lane by lane for all-zero,
// all-0xff and random inputs at odd addresses, and in place: the digests
// fill the first 32·N bytes and the rest of the input stays as it was.
TEST(Sha256Simd, DoubleHashesMatchPortableAlsoInPlace)
{
    const CpuFeatures cpu = sha256::DetectCpuFeatures();
    std::mt19937 rng(2);
    for (const auto& d : kDoubleHashes) {
        if (!d.available(cpu)) {
            GTEST_LOG_(INFO) << d.name << " not supported here";
            continue;
        }
        const size_t n = 64 * d.lanes;
        for (int pattern = 0; pattern < 6; ++pattern) {
            std::vector<unsigned char> in(n + 1);
            if (pattern == 0) std::fill(in.begin(), in.end(), 0x00);
            else if (pattern == 1) std::fill(in.begin(), in.end(), 0xff);
            else in = RandomBytes(rng, n + 1);
            const unsigned char* src = in.data() + 1; // odd address
            std::vector<unsigned char> want(32 * d.lanes), got(32 * d.lanes + 1);
            PortableDoubleHash(want.data(), src, d.lanes);
            d.fn(got.data() + 1, src);
            ASSERT_EQ(testhex::Str(got.data() + 1, want.size()), testhex::Str(want)) << d.name << " pattern " << pattern;

            std::vector<unsigned char> inplace(in.begin() + 1, in.end());
            d.fn(inplace.data(), inplace.data());
            ASSERT_EQ(testhex::Str(inplace.data(), want.size()), testhex::Str(want)) << d.name << " in place";
            ASSERT_EQ(0, std::memcmp(inplace.data() + want.size(), src + want.size(), n - want.size()))
                << d.name << " in place wrote past its digests";
        }
    }
}

// Lanes are independent: changing one message changes only its own digest,
// and digest i lands at out + 32i.
TEST(Sha256Simd, LanesAreIndependentAndInOrder)
{
    const CpuFeatures cpu = sha256::DetectCpuFeatures();
    std::mt19937 rng(3);
    for (const auto& d : kDoubleHashes) {
        if (d.lanes == 1 || !d.available(cpu)) continue;
        std::vector<unsigned char> in = RandomBytes(rng, 64 * d.lanes);
        std::vector<unsigned char> base(32 * d.lanes);
        d.fn(base.data(), in.data());
        for (size_t lane = 0; lane < d.lanes; ++lane) {
            std::vector<unsigned char> changed = in;
            changed[64 * lane + 17] ^= 0x40;
            std::vector<unsigned char> out(32 * d.lanes);
            d.fn(out.data(), changed.data());
            unsigned char single[32];
            sha256_standard::DoubleHash64(single, changed.data() + 64 * lane);
            for (size_t j = 0; j < d.lanes; ++j) {
                const bool same = std::memcmp(out.data() + 32 * j, base.data() + 32 * j, 32) == 0;
                EXPECT_EQ(same, j != lane) << d.name << " lane " << lane << " digest " << j;
            }
            EXPECT_EQ(0, std::memcmp(out.data() + 32 * lane, single, 32)) << d.name << " lane " << lane;
        }
    }
}

struct SelectionRow {
    const char* name;
    CpuFeatures features;
    const char* expected;
    bool has2, has4, has8;
};

const SelectionRow kSelectionRows[] = {
    {"sha_extensions", {true, true, true}, "x86_shani(1way,2way)", true, false, false},
    {"sse41_avx2", {true, true, false}, "sse4(1way),sse41(4way),avx2(8way)", false, true, true},
    {"sse41_only", {true, false, false}, "sse4(1way),sse41(4way)", false, true, false},
    {"no_sse41", {false, false, false}, "standard", false, false, false},
};

// Each row of the selection table installs its slots and name, and the
// self-test passes for every configuration this processor can run.
TEST(Sha256Simd, SelectionTableRows)
{
#if !defined(KORVANE_SHA256_X86)
    GTEST_SKIP() << "no x86 transforms in this build";
#else
    const CpuFeatures cpu = sha256::DetectCpuFeatures();
    for (const auto& row : kSelectionRows) {
        SlotsGuard guard;
        sha256::ActiveSlots() = Slots{&sha256_standard::TransformBlocks, &sha256_standard::DoubleHash64, nullptr, nullptr, nullptr};
        EXPECT_EQ(sha256::InstallFor(row.features), row.expected) << row.name;
        const Slots& s = sha256::ActiveSlots();
        EXPECT_EQ(s.double_hash64_2way != nullptr, row.has2) << row.name;
        EXPECT_EQ(s.double_hash64_4way != nullptr, row.has4) << row.name;
        EXPECT_EQ(s.double_hash64_8way != nullptr, row.has8) << row.name;
        const bool runnable = (!row.features.sse41 || cpu.sse41) && (!row.features.avx2 || cpu.avx2) &&
                              (!row.features.shani || cpu.shani);
        if (runnable) {
            EXPECT_TRUE(sha256::SelfTest()) << row.name;
        }
    }
#endif
}

TEST(Sha256Simd, DetectionPassesSelfTest)
{
    SlotsGuard guard;
    const std::string name = SHA256DetectImplementation();
    const CpuFeatures cpu = sha256::DetectCpuFeatures();
#if defined(KORVANE_SHA256_X86)
    if (cpu.shani) {
        EXPECT_EQ(name, "x86_shani(1way,2way)");
    } else if (cpu.sse41) {
        EXPECT_EQ(name.rfind("sse4(1way),sse41(4way)", 0), 0u);
    } else {
        EXPECT_EQ(name, "standard");
    }
#endif
    EXPECT_TRUE(sha256::SelfTest());
}

// Counting stand-ins for the slots: the batch hash uses the widest lane
// count first and then falls back to narrower ones.
int g_calls[9];
void Count1(unsigned char* out, const unsigned char* in) { ++g_calls[1]; PortableDoubleHash(out, in, 1); }
void Count2(unsigned char* out, const unsigned char* in) { ++g_calls[2]; PortableDoubleHash(out, in, 2); }
void Count4(unsigned char* out, const unsigned char* in) { ++g_calls[4]; PortableDoubleHash(out, in, 4); }
void Count8(unsigned char* out, const unsigned char* in) { ++g_calls[8]; PortableDoubleHash(out, in, 8); }

TEST(Sha256Simd, BatchUsesWidestLanesFirst)
{
    struct Case {
        const char* name;
        Slots slots;
        size_t count;
        int c1, c2, c4, c8;
    };
    const Case cases[] = {
        {"all_multi_lane", {&sha256_standard::TransformBlocks, Count1, nullptr, Count4, Count8}, 15, 3, 0, 1, 1},
        {"two_lane", {&sha256_standard::TransformBlocks, Count1, Count2, nullptr, nullptr}, 15, 1, 7, 0, 0},
        {"nothing", {&sha256_standard::TransformBlocks, Count1, Count2, Count4, Count8}, 0, 0, 0, 0, 0},
    };
    std::mt19937 rng(4);
    for (const auto& c : cases) {
        SlotsGuard guard;
        sha256::ActiveSlots() = c.slots;
        std::memset(g_calls, 0, sizeof(g_calls));
        std::vector<unsigned char> in = RandomBytes(rng, 64 * 15);
        std::vector<unsigned char> want(32 * 15);
        PortableDoubleHash(want.data(), in.data(), c.count);
        SHA256DoubleHash64(in.data(), in.data(), c.count);
        EXPECT_EQ(0, std::memcmp(in.data(), want.data(), 32 * c.count)) << c.name;
        EXPECT_EQ(g_calls[1], c.c1) << c.name;
        EXPECT_EQ(g_calls[2], c.c2) << c.name;
        EXPECT_EQ(g_calls[4], c.c4) << c.name;
        EXPECT_EQ(g_calls[8], c.c8) << c.name;
    }
}

} // namespace

namespace {

// A faulty function in any slot makes the self-test fail, so a bad
// transform can never be installed silently.
void BrokenTransform(uint32_t* state, const unsigned char* in, size_t blocks)
{
    sha256_standard::TransformBlocks(state, in, blocks);
    if (blocks == 3) state[7] ^= 1;
}
void BrokenDouble(unsigned char* out, const unsigned char* in) { sha256_standard::DoubleHash64(out, in); out[31] ^= 1; }
void BrokenLane4(unsigned char* out, const unsigned char* in)
{
    for (int i = 0; i < 4; ++i) sha256_standard::DoubleHash64(out + 32 * i, in + 64 * i);
    out[3 * 32] ^= 0x80; // only the last lane is wrong
}

TEST(Sha256Simd, SelfTestCatchesFaultySlots)
{
    const Slots good{&sha256_standard::TransformBlocks, &sha256_standard::DoubleHash64, nullptr, nullptr, nullptr};
    struct Case {
        const char* name;
        Slots slots;
    };
    const Case cases[] = {
        {"transform_wrong_after_three_blocks", {BrokenTransform, good.double_hash64, nullptr, nullptr, nullptr}},
        {"one_lane_double_hash", {good.transform_blocks, BrokenDouble, nullptr, nullptr, nullptr}},
        {"four_lane_last_lane", {good.transform_blocks, good.double_hash64, nullptr, BrokenLane4, nullptr}},
    };
    for (const auto& c : cases) {
        SlotsGuard guard;
        sha256::ActiveSlots() = c.slots;
        EXPECT_FALSE(sha256::SelfTest()) << c.name;
    }
    SlotsGuard guard;
    sha256::ActiveSlots() = good;
    EXPECT_TRUE(sha256::SelfTest());
}

} // namespace

namespace {

/** The message followed by its FIPS 180-4 padding: 0x80, zeros up to 56
 *  mod 64, then the bit length as a big-endian 64-bit number. */
std::vector<unsigned char> Padded(const std::string& msg)
{
    std::vector<unsigned char> v(msg.begin(), msg.end());
    const uint64_t bits = uint64_t{msg.size()} * 8;
    v.push_back(0x80);
    while (v.size() % 64 != 56) v.push_back(0);
    for (int i = 7; i >= 0; --i) v.push_back(static_cast<unsigned char>(bits >> (8 * i)));
    return v;
}

std::string StateHex(const uint32_t (&s)[8])
{
    unsigned char b[32];
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) b[4 * i + j] = static_cast<unsigned char>(s[i] >> (24 - 8 * j));
    }
    return testhex::Str(b, 32);
}

/** Every block transform this processor runs: the portable one, each
 *  instruction-set unit it supports, and the C entry (whichever it chose). */
std::vector<Transform> RunnableTransforms()
{
    const CpuFeatures cpu = sha256::DetectCpuFeatures();
    std::vector<Transform> all{{"standard", &sha256_standard::TransformBlocks, nullptr}};
    for (const auto& t : kTransforms) {
        if (t.available(cpu)) all.push_back(t);
    }
    all.push_back({"korvane_sha256_transform", &korvane_sha256_transform, nullptr});
    return all;
}

const uint32_t kH0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The FIPS 180-4 example messages, padded by hand, compressed from H(0):
// the final state is the digest, whether the blocks go in one call or one
// call per block.
TEST(Sha256Simd, EveryTransformGivesTheFipsDigests)
{
    struct Case {
        const char* name;
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two_block_448_bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"two_block_896_bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"million_a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& t : RunnableTransforms()) {
        for (const auto& c : cases) {
            const std::vector<unsigned char> m = Padded(c.message);
            const size_t blocks = m.size() / 64;
            uint32_t whole[8], stepwise[8];
            std::memcpy(whole, kH0, sizeof(whole));
            std::memcpy(stepwise, kH0, sizeof(stepwise));
            t.fn(whole, m.data(), blocks);
            EXPECT_EQ(StateHex(whole), c.digest) << t.name << " " << c.name;
            for (size_t i = 0; i < blocks; ++i) t.fn(stepwise, m.data() + 64 * i, 1);
            EXPECT_EQ(StateHex(stepwise), c.digest) << t.name << " " << c.name << " block by block";
        }
    }
}

// Runs of 1 to 20 random blocks from random states at unaligned addresses
// give the portable result; zero blocks leave the state alone.
TEST(Sha256Simd, EveryTransformMatchesPortableOnRunsUpToTwentyBlocks)
{
    std::mt19937 rng(5);
    for (const auto& t : RunnableTransforms()) {
        for (size_t blocks = 0; blocks <= 20; ++blocks) {
            for (size_t offset : {0, 1, 7}) {
                std::vector<unsigned char> buf = RandomBytes(rng, 64 * blocks + 8);
                uint32_t want[8], got[8], start[8];
                for (auto& w : start) w = rng();
                std::memcpy(want, start, sizeof(want));
                std::memcpy(got, start, sizeof(got));
                sha256_standard::TransformBlocks(want, buf.data() + offset, blocks);
                t.fn(got, buf.data() + offset, blocks);
                ASSERT_EQ(0, std::memcmp(want, got, sizeof(got))) << t.name << " blocks " << blocks << " offset " << offset;
                if (blocks == 0) {
                    ASSERT_EQ(0, std::memcmp(start, got, sizeof(got))) << t.name;
                }
            }
        }
    }
}

// The C entry runs the single-stream transform the slot selection picks for
// this processor, whether or not the slots were ever filled.
TEST(Sha256CEntry, RunsTheSelectedTransform)
{
    EXPECT_EQ(sha256::ResolvedTransform(), sha256::TransformFor(sha256::DetectCpuFeatures()));
    EXPECT_EQ(sha256::ResolvedTransform(), sha256::ResolvedTransform()) << "resolved once, then cached";
    struct Row {
        const char* name;
        CpuFeatures features;
        sha256::TransformBlocksFn expected;
    };
    const Row rows[] = {
#if defined(KORVANE_SHA256_X86)
        {"sha_extensions", {true, true, true}, &sha256_x86_shani::TransformBlocks},
        {"sse41_avx2", {true, true, false}, &sha256_sse4::TransformBlocks},
        {"sse41_only", {true, false, false}, &sha256_sse4::TransformBlocks},
#endif
        {"no_sse41", {false, false, false}, &sha256_standard::TransformBlocks},
    };
    for (const auto& row : rows) EXPECT_EQ(sha256::TransformFor(row.features), row.expected) << row.name;
    EXPECT_TRUE(sha256::SelfTestTransform(sha256::ResolvedTransform()));
}

} // namespace

// The word-form twin compresses the same blocks to the same states as its
// byte-form transform, and only transforms with a twin report one.
TEST(Sha256WordForm, MatchesItsByteTransform)
{
    EXPECT_EQ(sha256::WordTransformFor(&sha256_standard::TransformBlocks), nullptr);
#if defined(KORVANE_SHA256_X86)
    EXPECT_EQ(sha256::WordTransformFor(&sha256_sse4::TransformBlocks), nullptr);
    if (!sha256::DetectCpuFeatures().shani) GTEST_SKIP() << "no SHA extensions on this processor";
    const sha256::TransformWordsFn words = sha256::WordTransformFor(&sha256_x86_shani::TransformBlocks);
    ASSERT_NE(words, nullptr);
    EXPECT_TRUE(sha256::SelfTestWordTransform(words));
    std::mt19937 rng(48);
    for (size_t blocks : {0, 1, 2, 7}) {
        std::vector<unsigned char> bytes(64 * blocks);
        std::vector<uint32_t> w(16 * blocks);
        for (size_t i = 0; i < w.size(); ++i) {
            w[i] = (uint32_t)rng();
            for (int b = 0; b < 4; ++b) bytes[4 * i + b] = (unsigned char)(w[i] >> (24 - 8 * b));
        }
        uint32_t a[8], b[8];
        for (int i = 0; i < 8; ++i) a[i] = b[i] = (uint32_t)rng();
        sha256_x86_shani::TransformBlocks(a, bytes.data(), blocks);
        words(b, w.data(), blocks);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof(a))) << blocks;
    }
#endif
}
