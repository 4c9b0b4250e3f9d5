/* The SHA-256 block transform for C code (the curve library): the fastest
 * single-stream compression this processor runs.
 *
 * korvane_sha256_transform(state, blocks, n) compresses the n 64-byte
 * blocks at `blocks` (any alignment; n may be 0) into the eight chaining
 * words `state`, as FIPS 180-4 does for message blocks: no padding, no
 * byte order change of the state. The implementation is chosen on the first
 * call from the processor's features (CPUID), self-tested (a wrong result
 * stops the program), and cached for the life of the process; later calls
 * cost one indirect call. Safe from any number of threads, including on the
 * first call, and independent of SHA256DetectImplementation().
 * Branch-free and without data-dependent memory access, as every SHA-256
 * transform of this layer is, so it may hash secrets. */
#ifndef KORVANE_CRYPTO_SHA256_C_API_H
#define KORVANE_CRYPTO_SHA256_C_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void korvane_sha256_transform(uint32_t *state, const unsigned char *blocks, size_t n_blocks);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_CRYPTO_SHA256_C_API_H */
