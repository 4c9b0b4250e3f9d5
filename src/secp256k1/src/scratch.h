/* Scratch space: a bump allocator over caller-supplied memory, with
 * checkpoints. Blocks are zero-filled and 16-byte aligned relative to data.
 * Running out of room returns NULL without a callback; a damaged magic is
 * reported through the error callback. One thread at a time. */
#ifndef SECP256K1_SCRATCH_H
#define SECP256K1_SCRATCH_H

#include "util.h"

typedef struct secp256k1_scratch_space_struct {
    unsigned char magic[8]; /* "scratch" and its terminating zero */
    void *data;
    size_t alloc_size;
    size_t max_size;
} secp256k1_scratch;

static SECP256K1_INLINE void secp256k1_scratch_init(secp256k1_scratch *s, void *data, size_t size) {
    memcpy(s->magic, "scratch", 8);
    s->data = data;
    s->alloc_size = 0;
    s->max_size = size;
}

static SECP256K1_INLINE size_t secp256k1_scratch_checkpoint(const secp256k1_callback *error_callback, const secp256k1_scratch *scratch) {
    if (secp256k1_memcmp_var(scratch->magic, "scratch", 8) != 0) {
        secp256k1_callback_call(error_callback, "invalid scratch space");
        return 0;
    }
    return scratch->alloc_size;
}

static SECP256K1_INLINE void secp256k1_scratch_apply_checkpoint(const secp256k1_callback *error_callback, secp256k1_scratch *scratch, size_t checkpoint) {
    if (secp256k1_memcmp_var(scratch->magic, "scratch", 8) != 0) {
        secp256k1_callback_call(error_callback, "invalid scratch space");
        return;
    }
    if (checkpoint > scratch->alloc_size) {
        secp256k1_callback_call(error_callback, "invalid checkpoint");
        return;
    }
    scratch->alloc_size = checkpoint;
}

static SECP256K1_INLINE void *secp256k1_scratch_alloc(const secp256k1_callback *error_callback, secp256k1_scratch *scratch, size_t size) {
    void *ret;
    size_t rounded = (size + 15) & ~(size_t)15;
    if (rounded < size) return NULL;
    if (secp256k1_memcmp_var(scratch->magic, "scratch", 8) != 0) {
        secp256k1_callback_call(error_callback, "invalid scratch space");
        return NULL;
    }
    if (rounded > scratch->max_size - scratch->alloc_size) return NULL;
    ret = (void *)((unsigned char *)scratch->data + scratch->alloc_size);
    memset(ret, 0, rounded);
    scratch->alloc_size += rounded;
    return ret;
}

#endif
