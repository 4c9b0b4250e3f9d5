// Internals of the SHA-256 unit shared with its instruction-set units and
// with the tests: the function slots, the functions that can fill them, the
// processor features the choice depends on, and the self-test.
//
// Functions of an instruction-set namespace may only run on a processor
// that has it; only the selection installs them, after checking.
#ifndef KORVANE_CRYPTO_SHA256_IMPL_H
#define KORVANE_CRYPTO_SHA256_IMPL_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace sha256 {

using TransformBlocksFn = void (*)(uint32_t* state, const unsigned char* input, size_t blocks);
using DoubleHash64Fn = void (*)(unsigned char* out, const unsigned char* in);
/** The block transform over blocks given as sixteen message words each
 *  (the words as integers, not bytes): for callers that keep their blocks
 *  in that form and would otherwise convert every block to bytes. */
using TransformWordsFn = void (*)(uint32_t* state, const uint32_t* words, size_t blocks);

/** The five slots. Multi-lane slots may be null (not installed). */
struct Slots {
    TransformBlocksFn transform_blocks;
    DoubleHash64Fn double_hash64;
    DoubleHash64Fn double_hash64_2way;
    DoubleHash64Fn double_hash64_4way;
    DoubleHash64Fn double_hash64_8way;
};

/** The process-wide slots (written by the selection, and by tests). */
Slots& ActiveSlots();

struct CpuFeatures {
    bool sse41{false};
    bool avx2{false};      //!< AVX2 reported and the OS saves AVX state
    bool shani{false};
};

/** What CPUID/XGETBV report on this processor. */
CpuFeatures DetectCpuFeatures();

/** Fills slots with the fastest functions a processor with these features
 *  runs and returns the implementation name. Never empties a slot. Does
 *  not self-test. */
std::string FillSlots(Slots& slots, const CpuFeatures& features);

/** FillSlots on the process-wide slots. */
std::string InstallFor(const CpuFeatures& features);

/** The block transform FillSlots picks for these features. */
TransformBlocksFn TransformFor(const CpuFeatures& features);

/** Checks the installed slot functions against stored results. */
bool SelfTest();

/** Checks one block transform against the same stored results. */
bool SelfTestTransform(TransformBlocksFn transform);

/** The word-form twin of a block transform of this layer, or null when it
 *  has none (the caller then converts its words to bytes). */
TransformWordsFn WordTransformFor(TransformBlocksFn transform);

/** Checks a word-form transform against the same stored results. */
bool SelfTestWordTransform(TransformWordsFn transform);

/** The transform korvane_sha256_transform() runs on this processor,
 *  resolved (and self-tested) on first use. */
TransformBlocksFn ResolvedTransform();

} // namespace sha256

namespace sha256_standard {
void TransformBlocks(uint32_t* state, const unsigned char* input, size_t blocks);
void DoubleHash64(unsigned char* out, const unsigned char* in);
} // namespace sha256_standard

namespace sha256 {
/** The slots as they start: the portable functions, no multi-lane ones. */
constexpr Slots PortableSlots()
{
    return Slots{&sha256_standard::TransformBlocks, &sha256_standard::DoubleHash64, nullptr, nullptr, nullptr};
}
} // namespace sha256

#if defined(KORVANE_SHA256_ACCEL) && defined(__x86_64__)
#define KORVANE_SHA256_X86 1
namespace sha256_sse4 {
void TransformBlocks(uint32_t* state, const unsigned char* input, size_t blocks);
void DoubleHash64(unsigned char* out, const unsigned char* in);
} // namespace sha256_sse4
namespace sha256_sse41 {
void DoubleHash64_4way(unsigned char* out, const unsigned char* in);
} // namespace sha256_sse41
namespace sha256_avx2 {
void DoubleHash64_8way(unsigned char* out, const unsigned char* in);
} // namespace sha256_avx2
namespace sha256_x86_shani {
void TransformBlocks(uint32_t* state, const unsigned char* input, size_t blocks);
void TransformWords(uint32_t* state, const uint32_t* words, size_t blocks);
void DoubleHash64(unsigned char* out, const unsigned char* in);
void DoubleHash64_2way(unsigned char* out, const unsigned char* in);
} // namespace sha256_x86_shani
#endif

#endif // KORVANE_CRYPTO_SHA256_IMPL_H
