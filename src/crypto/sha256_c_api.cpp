// The C entry to the block transform: resolved once, on first use, into a
// cached function pointer. Racing first calls each resolve and store the same
// pointer, so the slot needs no lock, only atomic access.
#include <crypto/sha256_c_api.h>

#include <crypto/check.h>
#include <crypto/sha256_impl.h>

#include <atomic>

namespace {

void ResolveAndTransform(uint32_t* state, const unsigned char* blocks, size_t n_blocks);

constinit std::atomic<sha256::TransformBlocksFn> g_transform{&ResolveAndTransform};

sha256::TransformBlocksFn Resolve()
{
    const sha256::TransformBlocksFn fn = sha256::TransformFor(sha256::DetectCpuFeatures());
    KORVANE_CRYPTO_ASSERT(sha256::SelfTestTransform(fn));
    g_transform.store(fn, std::memory_order_release);
    return fn;
}

void ResolveAndTransform(uint32_t* state, const unsigned char* blocks, size_t n_blocks)
{
    Resolve()(state, blocks, n_blocks);
}

} // namespace

namespace sha256 {

TransformBlocksFn ResolvedTransform()
{
    const TransformBlocksFn fn = g_transform.load(std::memory_order_acquire);
    return fn == &ResolveAndTransform ? Resolve() : fn;
}

} // namespace sha256

extern "C" void korvane_sha256_transform(uint32_t* state, const unsigned char* blocks, size_t n_blocks)
{
    g_transform.load(std::memory_order_acquire)(state, blocks, n_blocks);
}
