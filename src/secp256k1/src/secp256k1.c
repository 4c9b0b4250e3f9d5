/* Public side of the curve library: contexts, public and secret keys,
 * ECDSA signatures, tagged hashes and scratch spaces. */
#include <stdlib.h>

#include "../include/secp256k1.h"
#include "../include/secp256k1_preallocated.h"
#include "context.h"
#include "ecdsa.h"
#include "der.h"
#include "eckey.h"
#include "ecmult.h"
#include "ecmult_gen.h"

/* Implements the library's exported functions for contexts, public and secret keys and ECDSA. A
   typical function checks its arguments, loads opaque bytes into scalars or points, computes, and
   saves the result. Functions that multiply the generator by a secret need a context whose
   ecmult_gen part is built; in the static context defined here it is not. With secret input,
   validity is carried in a flag and bad values are replaced through cmov, so both cases take the
   same path, while functions on public data return early. Wrong arguments go to the
   illegal-argument callback, internal failures to the error callback. */
static const secp256k1_context secp256k1_context_static_ = {
    { 0, {{0, 0, 0, 0}}, {{{0, 0, 0, 0, 0}}, {{0, 0, 0, 0, 0}}, 0}, {{0, 0, 0, 0, 0}} },
    { secp256k1_sha256_transform },
    { secp256k1_default_illegal_callback_fn, NULL },
    { secp256k1_default_error_callback_fn, NULL },
    0
};
/* Both names hold the same address, so the pointer comparisons in the callback setters recognise
   either. */
const secp256k1_context *const secp256k1_context_static = &secp256k1_context_static_;
const secp256k1_context *const secp256k1_context_no_precomp = &secp256k1_context_static_;

/* Checks that concern no context, or the static context itself, report
 * through the default illegal-argument callback. */
#define ARG_CHECK_NO_RETURN_DEFAULT(cond) \
    (SECP256K1_UNLIKELY(!(cond)) ? (secp256k1_callback_call(&secp256k1_default_illegal_callback, #cond), 0) : 1)

/* Checks the built-in SHA-256 before a context is set up. No context exists at that point, so a
   failure goes to the default error callback. */
void secp256k1_selftest(void) {
    if (!secp256k1_selftest_sha256(secp256k1_sha256_transform)) {
        secp256k1_callback_call(&secp256k1_default_error_callback, "self test failed");
    }
}

/* Doubles as the check of the flags: a result of 0 means they were refused, and both create
   functions stop on it. */
size_t secp256k1_context_preallocated_size(unsigned int flags) {
    if (SECP256K1_UNLIKELY((flags & SECP256K1_FLAGS_TYPE_MASK) != SECP256K1_FLAGS_TYPE_CONTEXT)) {
        secp256k1_callback_call(&secp256k1_default_illegal_callback, "Invalid flags");
        return 0;
    }
    if (SECP256K1_UNLIKELY(flags & SECP256K1_FLAGS_BIT_CONTEXT_DECLASSIFY)) {
        secp256k1_callback_call(&secp256k1_default_illegal_callback, "Declassify flag requires running with memory checking");
        return 0;
    }
    return sizeof(secp256k1_context);
}

size_t secp256k1_context_preallocated_clone_size(const secp256k1_context *ctx) {
    ARG_CHECK(secp256k1_context_is_proper(ctx));
    return sizeof(secp256k1_context);
}

/* Builds the context in the caller's memory, which must be suitably aligned and hold
   secp256k1_context_preallocated_size(flags) bytes. The result has the address of prealloc and the
   memory stays the caller's, so it is ended with secp256k1_context_preallocated_destroy, which
   does not free it. */
secp256k1_context *secp256k1_context_preallocated_create(void *prealloc, unsigned int flags) {
    secp256k1_context *ret;
    secp256k1_selftest();
    if (secp256k1_context_preallocated_size(flags) == 0) return NULL;
    ret = (secp256k1_context *)prealloc;
    ret->illegal_callback = secp256k1_default_illegal_callback;
    ret->error_callback = secp256k1_default_error_callback;
    ret->hash_ctx.fn_sha256_compression = secp256k1_sha256_transform;
    ret->declassify = 0;
    secp256k1_ecmult_gen_context_build(&ret->ecmult_gen_ctx);
    return ret;
}

/* Allocates with malloc, so the result is to be released with secp256k1_context_destroy. Bad flags
   are caught before the allocation. */
secp256k1_context *secp256k1_context_create(unsigned int flags) {
    size_t size = secp256k1_context_preallocated_size(flags);
    secp256k1_context *ctx;
    if (size == 0) return NULL;
    ctx = (secp256k1_context *)malloc(size);
    if (ctx == NULL) {
        secp256k1_callback_call(&secp256k1_default_error_callback, "Out of memory");
        return NULL;
    }
    if (secp256k1_context_preallocated_create(ctx, flags) == NULL) {
        free(ctx);
        return NULL;
    }
    return ctx;
}

secp256k1_context *secp256k1_context_preallocated_clone(const secp256k1_context *ctx, void *prealloc) {
    ARG_CHECK(prealloc != NULL);
    ARG_CHECK(secp256k1_context_is_proper(ctx));
    /* The copy takes over the callbacks with their data pointers, the chosen SHA-256 function and
       the state of the generator multiplication. */
    memcpy(prealloc, ctx, sizeof(secp256k1_context));
    return (secp256k1_context *)prealloc;
}

secp256k1_context *secp256k1_context_clone(const secp256k1_context *ctx) {
    secp256k1_context *ret;
    void *mem;
    ARG_CHECK(secp256k1_context_is_proper(ctx));
    mem = malloc(sizeof(secp256k1_context));
    if (mem == NULL) {
        secp256k1_callback_call(&ctx->error_callback, "Out of memory");
    }
    ret = secp256k1_context_preallocated_clone(ctx, mem);
    return ret;
}

/* Ends the context but leaves its memory to the caller. Null is ignored. */
void secp256k1_context_preallocated_destroy(secp256k1_context *ctx) {
    if (ctx == NULL) return;
    ARG_CHECK_VOID(ctx == NULL || secp256k1_context_is_proper(ctx));
    secp256k1_ecmult_gen_context_clear(&ctx->ecmult_gen_ctx);
}

void secp256k1_context_destroy(secp256k1_context *ctx) {
    if (ctx == NULL) return;
    ARG_CHECK_VOID(ctx == NULL || secp256k1_context_is_proper(ctx));
    /* Clearing comes first, as ctx must not be touched after free. */
    secp256k1_context_preallocated_destroy(ctx);
    free(ctx);
}

/* The test compares pointers instead of calling secp256k1_context_is_proper, so a copy of the
   static context can still be given its own callback. data is stored as a bare pointer and has to
   stay valid for as long as the callback may use it. */
void secp256k1_context_set_illegal_callback(secp256k1_context *ctx, void (*fun)(const char *message, void *data), const void *data) {
    if (!ARG_CHECK_NO_RETURN_DEFAULT(ctx != secp256k1_context_static)) return;
    /* Null brings back the default handler. */
    if (fun == NULL) fun = secp256k1_default_illegal_callback_fn;
    ctx->illegal_callback.fn = fun;
    ctx->illegal_callback.data = data;
}

/* Follows the rules of secp256k1_context_set_illegal_callback, but for internal failures, such as
   running out of memory in secp256k1_scratch_space_create. */
void secp256k1_context_set_error_callback(secp256k1_context *ctx, void (*fun)(const char *message, void *data), const void *data) {
    if (!ARG_CHECK_NO_RETURN_DEFAULT(ctx != secp256k1_context_static)) return;
    if (fun == NULL) fun = secp256k1_default_error_callback_fn;
    ctx->error_callback.fn = fun;
    ctx->error_callback.data = data;
}

/* Sets the SHA-256 block function for hashing done through this context. A given function is
   installed only after it passes the self test; if it fails, the former one stays in place. Null
   selects the built-in one. */
void secp256k1_context_set_sha256_compression(secp256k1_context *ctx, void (*fn_compression)(unsigned int *state, const unsigned char *blocks64, size_t n_blocks)) {
    secp256k1_sha256_compression_function fn = (secp256k1_sha256_compression_function)fn_compression;
    ARG_CHECK_VOID(secp256k1_context_is_proper(ctx));
    if (fn == NULL) {
        ctx->hash_ctx.fn_sha256_compression = secp256k1_sha256_transform;
        return;
    }
    {
        secp256k1_sha256_compression_function fn_compression = fn;
        ARG_CHECK_VOID(secp256k1_selftest_sha256(fn_compression));
        ctx->hash_ctx.fn_sha256_compression = fn_compression;
    }
}

/* Renews the blinding of generator multiplications. Their results stay the same and only
   intermediate values change. ctx is written to, so no other thread may use it meanwhile. */
int secp256k1_context_randomize(secp256k1_context *ctx, const unsigned char *seed32) {
    ARG_CHECK(secp256k1_context_is_proper(ctx));
    secp256k1_ecmult_gen_blind(&ctx->ecmult_gen_ctx, &ctx->hash_ctx, seed32);
    return 1;
}

/* A single allocation holds the header followed by size usable bytes, so one free releases both. */
secp256k1_scratch_space *secp256k1_scratch_space_create(const secp256k1_context *ctx, size_t size) {
    /* Header size rounded up to a multiple of 16, so that the data area starts at an aligned
       distance: 32 stays 32, 33 would become 48. */
    const size_t base = (sizeof(secp256k1_scratch) + 15) & ~(size_t)15;
    void *mem;
    /* Keeps base + size from wrapping round to a small allocation. */
    if (size > SIZE_MAX - base) return NULL;
    mem = malloc(base + size);
    if (mem == NULL) {
        secp256k1_callback_call(&ctx->error_callback, "Out of memory");
        return NULL;
    }
    secp256k1_scratch_init((secp256k1_scratch *)mem, (unsigned char *)mem + base, size);
    return (secp256k1_scratch_space *)mem;
}

/* A block whose magic does not match is reported and not freed, as nothing shows that it came from
   secp256k1_scratch_space_create. */
void secp256k1_scratch_space_destroy(const secp256k1_context *ctx, secp256k1_scratch_space *scratch) {
    if (scratch == NULL) return;
    if (secp256k1_memcmp_var(scratch->magic, "scratch", 8) != 0) {
        secp256k1_callback_call(&ctx->error_callback, "invalid scratch space");
        return;
    }
    memset(scratch->magic, 0, sizeof(scratch->magic));
    free(scratch);
}

/* ---- Public keys ---- */

int secp256k1_pubkey_load(const secp256k1_context *ctx, secp256k1_ge *ge, const secp256k1_pubkey *pubkey) {
    secp256k1_ge_from_bytes(ge, pubkey->data);
    /* x = 0 marks a zeroed key, the state in which failing functions here leave their output. No
       valid key is lost, since 7 is not a square in the field and the curve has no point with x =
       0. */
    ARG_CHECK(!secp256k1_fe_is_zero(&ge->x));
    return 1;
}

/* ge must not be infinity, which has no form in these bytes; callers rule it out beforehand. */
void secp256k1_pubkey_save(secp256k1_pubkey *pubkey, secp256k1_ge *ge) {
    secp256k1_ge_to_bytes(pubkey->data, ge);
}

/* Accepts 33-byte compressed keys and 65-byte uncompressed or hybrid ones. Length and tag have to
   match each other; any other combination gives 0. */
static int secp256k1_eckey_pubkey_parse(secp256k1_ge *elem, const unsigned char *pub, size_t size) {
    if (size == 33 && (pub[0] == SECP256K1_TAG_PUBKEY_EVEN || pub[0] == SECP256K1_TAG_PUBKEY_ODD)) {
        secp256k1_fe x;
        /* Fails when x is not below the field size or x^3 + 7 has no square root. Of the two
           roots, the tag selects the one with the matching parity. */
        return secp256k1_fe_set_b32_limit(&x, pub + 1) && secp256k1_ge_set_xo_var(elem, &x, pub[0] == SECP256K1_TAG_PUBKEY_ODD);
    } else if (size == 65 && (pub[0] == SECP256K1_TAG_PUBKEY_UNCOMPRESSED || pub[0] == SECP256K1_TAG_PUBKEY_HYBRID_EVEN || pub[0] == SECP256K1_TAG_PUBKEY_HYBRID_ODD)) {
        secp256k1_fe x, y;
        if (!secp256k1_fe_set_b32_limit(&x, pub + 1) || !secp256k1_fe_set_b32_limit(&y, pub + 33)) return 0;
        secp256k1_ge_set_xy(elem, &x, &y);
        /* A hybrid key states y in full and its parity in the tag as well. The two have to agree:
           an odd tag with an even y is refused. */
        if ((pub[0] == SECP256K1_TAG_PUBKEY_HYBRID_EVEN || pub[0] == SECP256K1_TAG_PUBKEY_HYBRID_ODD) &&
            secp256k1_fe_is_odd(&y) != (pub[0] == SECP256K1_TAG_PUBKEY_HYBRID_ODD)) {
            return 0;
        }
        /* x and y were taken as sent, so the curve equation must be checked. A compressed key
           needs no such step because its y is computed from x. */
        return secp256k1_ge_is_valid_var(elem);
    }
    return 0;
}

/* pub must have room for 33 or 65 bytes according to compressed; the caller checks that. elem is
   normalised in place, since bytes and parity are defined only for a normalised field element. */
static int secp256k1_eckey_pubkey_serialize(secp256k1_ge *elem, unsigned char *pub, size_t *size, int compressed) {
    if (secp256k1_ge_is_infinity(elem)) return 0;
    secp256k1_fe_normalize_var(&elem->x);
    secp256k1_fe_normalize_var(&elem->y);
    secp256k1_fe_get_b32(&pub[1], &elem->x);
    if (compressed) {
        *size = 33;
        pub[0] = secp256k1_fe_is_odd(&elem->y) ? SECP256K1_TAG_PUBKEY_ODD : SECP256K1_TAG_PUBKEY_EVEN;
    } else {
        *size = 65;
        pub[0] = SECP256K1_TAG_PUBKEY_UNCOMPRESSED;
        secp256k1_fe_get_b32(&pub[33], &elem->y);
    }
    return 1;
}

int secp256k1_ec_pubkey_parse(const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const unsigned char *input, size_t inputlen) {
    secp256k1_ge Q;
    ARG_CHECK(pubkey != NULL);
    /* Zeroed before the input is examined, so a failed parse leaves a key that
       secp256k1_pubkey_load refuses. */
    memset(pubkey, 0, sizeof(*pubkey));
    ARG_CHECK(input != NULL);
    if (!secp256k1_eckey_pubkey_parse(&Q, input, inputlen)) return 0;
    secp256k1_pubkey_save(pubkey, &Q);
    secp256k1_ge_clear(&Q);
    return 1;
}

/* Gives the verdict of secp256k1_ec_pubkey_parse without producing a key. For compressed input it
   asks only whether a root exists, not what it is. */
int secp256k1_ec_pubkey_check_var(const secp256k1_context *ctx, const unsigned char *input, size_t inputlen) {
    secp256k1_ge Q;
    ARG_CHECK(input != NULL);
    if (inputlen == 33 && (input[0] == SECP256K1_TAG_PUBKEY_EVEN || input[0] == SECP256K1_TAG_PUBKEY_ODD)) {
        secp256k1_fe x;
        /* A square x^3 + 7 has two roots, one of each parity: either tag
         * then names a point. */
        return secp256k1_fe_set_b32_limit(&x, input + 1) && secp256k1_ge_x_on_curve_var(&x);
    }
    return secp256k1_eckey_pubkey_parse(&Q, input, inputlen);
}

int secp256k1_ec_pubkey_serialize(const secp256k1_context *ctx, unsigned char *output, size_t *outputlen, const secp256k1_pubkey *pubkey, unsigned int flags) {
    secp256k1_ge Q;
    size_t len;
    int ret = 0;
    ARG_CHECK(outputlen != NULL);
    /* On entry *outputlen is the room in output. It is tested against the requested format before
       anything is written. */
    ARG_CHECK(*outputlen >= ((flags & SECP256K1_FLAGS_BIT_COMPRESSION) ? 33u : 65u));
    /* Keeps the full room for the memset below. From here on *outputlen is 0 until serialisation
       succeeds, so a failure never reports a length. */
    len = *outputlen;
    *outputlen = 0;
    ARG_CHECK(output != NULL);
    memset(output, 0, len);
    ARG_CHECK(pubkey != NULL);
    ARG_CHECK((flags & SECP256K1_FLAGS_TYPE_MASK) == SECP256K1_FLAGS_TYPE_COMPRESSION);
    if (secp256k1_pubkey_load(ctx, &Q, pubkey)) {
        ret = secp256k1_eckey_pubkey_serialize(&Q, output, &len, flags & SECP256K1_FLAGS_BIT_COMPRESSION);
        if (ret) *outputlen = len;
    }
    return ret;
}

/* Orders keys by their 33-byte compressed form, so the tag byte decides first: keys with an even y
   come before those with an odd y, and x decides within each group. The sign of the result is that
   of a byte comparison. */
int secp256k1_ec_pubkey_cmp(const secp256k1_context *ctx, const secp256k1_pubkey *pubkey0, const secp256k1_pubkey *pubkey1) {
    unsigned char out[2][33];
    const secp256k1_pubkey *pk[2];
    int i;
    pk[0] = pubkey0;
    pk[1] = pubkey1;
    for (i = 0; i < 2; i++) {
        size_t out_size = sizeof(out[i]);
        /* A key that cannot be serialised counts as 33 zero bytes. */
        if (!secp256k1_ec_pubkey_serialize(ctx, out[i], &out_size, pk[i], SECP256K1_EC_COMPRESSED)) {
            memset(out[i], 0, sizeof(out[i]));
        }
    }
    return secp256k1_memcmp_var(out[0], out[1], sizeof(out[0]));
}

static void secp256k1_pubkey_sort_swap(const secp256k1_pubkey **a, size_t i, size_t j) {
    const secp256k1_pubkey *t = a[i];
    a[i] = a[j];
    a[j] = t;
}

/* Restores the max-heap at i, whose children sit at 2 * i + 1 and 2 * i + 2. Both subtrees must
   already be heaps. The larger child moves up until neither exceeds the entry. */
static void secp256k1_pubkey_sort_sift_down(const secp256k1_context *ctx, const secp256k1_pubkey **a, size_t i, size_t size) {
    /* Entries from size / 2 on have no children: with size 5, index 2 would have its first child
       at 5, past the end. */
    while (i < size / 2) {
        size_t first = 2 * i + 1, second = 2 * i + 2;
        /* The second child can be missing: with size 4, index 1 has a child at 3 but none at 4.
           The bound is tested first, so a[second] is not read in that case. */
        if (second < size && secp256k1_ec_pubkey_cmp(ctx, a[second], a[first]) >= 0) {
            if (secp256k1_ec_pubkey_cmp(ctx, a[second], a[i]) > 0) {
                secp256k1_pubkey_sort_swap(a, i, second);
                i = second;
            } else {
                break;
            }
        } else {
            if (secp256k1_ec_pubkey_cmp(ctx, a[first], a[i]) > 0) {
                secp256k1_pubkey_sort_swap(a, i, first);
                i = first;
            } else {
                break;
            }
        }
    }
}

/* Heapsort on the array of pointers: it needs no extra memory, and the keys themselves stay where
   they are. The order of equal keys is not preserved. */
int secp256k1_ec_pubkey_sort(const secp256k1_context *ctx, const secp256k1_pubkey **pubkeys, size_t n_pubkeys) {
    size_t i, m;
    ARG_CHECK(pubkeys != NULL);
    for (i = 0; i < n_pubkeys; i++) {
        /* Each pointer is checked before the first swap, so a null entry leaves the array in its
           original order. */
        ARG_CHECK(pubkeys[i] != NULL);
    }
    if (n_pubkeys < 2) return 1;
    /* Heapifies from the last parent back to the root. Testing i before the decrement ends the
       loop at 0 without the unsigned index running below it. */
    for (i = n_pubkeys / 2; i-- > 0;) {
        secp256k1_pubkey_sort_sift_down(ctx, pubkeys, i, n_pubkeys);
    }
    /* The largest remaining key moves to the end and the heap shrinks by one, so the array comes
       out ascending. */
    for (m = n_pubkeys; m > 1; m--) {
        secp256k1_pubkey_sort_swap(pubkeys, 0, m - 1);
        secp256k1_pubkey_sort_sift_down(ctx, pubkeys, 0, m - 1);
    }
    return 1;
}

int secp256k1_ec_pubkey_negate(const secp256k1_context *ctx, secp256k1_pubkey *pubkey) {
    int ret;
    secp256k1_ge p;
    ARG_CHECK(pubkey != NULL);
    ret = secp256k1_pubkey_load(ctx, &p, pubkey);
    /* The point is already in p, so the key can be blanked here; it stays zero if loading failed. */
    memset(pubkey, 0, sizeof(*pubkey));
    if (ret) {
        secp256k1_ge_neg(&p, &p);
        secp256k1_pubkey_save(pubkey, &p);
    }
    return ret;
}

/* Adds n points. The output is zeroed before the inputs are read, so pubnonce must not be one of
   them. */
int secp256k1_ec_pubkey_combine(const secp256k1_context *ctx, secp256k1_pubkey *pubnonce, const secp256k1_pubkey *const *pubnonces, size_t n) {
    size_t i;
    secp256k1_gej Qj;
    secp256k1_ge Q;
    ARG_CHECK(pubnonce != NULL);
    memset(pubnonce, 0, sizeof(*pubnonce));
    ARG_CHECK(n >= 1);
    ARG_CHECK(pubnonces != NULL);
    secp256k1_gej_set_infinity(&Qj);
    for (i = 0; i < n; i++) {
        ARG_CHECK(pubnonces[i] != NULL);
        if (!secp256k1_pubkey_load(ctx, &Q, pubnonces[i])) return 0;
        secp256k1_gej_add_ge(&Qj, &Qj, &Q);
    }
    /* Points can cancel, as P and its negation do, and infinity cannot be stored as a public key. */
    if (secp256k1_gej_is_infinity(&Qj)) return 0;
    secp256k1_ge_set_gej(&Q, &Qj);
    secp256k1_pubkey_save(pubnonce, &Q);
    return 1;
}

/* key = key + tweak*G; 0 when the tweak is not below n or the sum is
 * infinity. Variable time (public data). */
static int secp256k1_eckey_pubkey_tweak_add(secp256k1_ge *key, const secp256k1_scalar *tweak) {
    secp256k1_gej pt;
    secp256k1_gej_set_ge(&pt, key);
    /* 1 * key + tweak * G in a single double multiplication. */
    secp256k1_ecmult(&pt, &pt, &secp256k1_scalar_one, tweak);
    /* Reached when the tweak is the negation of the key's own secret. */
    if (secp256k1_gej_is_infinity(&pt)) return 0;
    secp256k1_ge_set_gej_var(key, &pt);
    return 1;
}

/* Refuses a tweak of n or more instead of reducing it. A zero tweak is allowed and keeps the
   point. p is changed only on success. */
int secp256k1_ec_pubkey_tweak_add_helper(secp256k1_ge *p, const unsigned char *tweak32) {
    secp256k1_scalar term;
    int overflow = 0;
    secp256k1_scalar_set_b32(&term, tweak32, &overflow);
    return !overflow && secp256k1_eckey_pubkey_tweak_add(p, &term);
}

int secp256k1_ec_pubkey_tweak_add(const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const unsigned char *tweak32) {
    secp256k1_ge p;
    int ret;
    ARG_CHECK(pubkey != NULL);
    ARG_CHECK(tweak32 != NULL);
    ret = secp256k1_pubkey_load(ctx, &p, pubkey);
    /* From here on a failure leaves a zeroed key: it is written again only if both the load and
       the tweak succeed. */
    memset(pubkey, 0, sizeof(*pubkey));
    ret = ret && secp256k1_ec_pubkey_tweak_add_helper(&p, tweak32);
    if (ret) secp256k1_pubkey_save(pubkey, &p);
    return ret;
}

/* Multiplies the key by a scalar. Unlike the additive tweak, zero is refused here, because 0 * P
   is infinity. */
int secp256k1_ec_pubkey_tweak_mul(const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const unsigned char *tweak32) {
    secp256k1_ge p;
    secp256k1_scalar factor;
    int ret;
    int overflow = 0;
    ARG_CHECK(pubkey != NULL);
    ARG_CHECK(tweak32 != NULL);
    secp256k1_scalar_set_b32(&factor, tweak32, &overflow);
    /* When the tweak overflows, the load is skipped and p stays unset, so p may be used only under
       ret. */
    ret = !overflow && secp256k1_pubkey_load(ctx, &p, pubkey);
    memset(pubkey, 0, sizeof(*pubkey));
    if (ret) {
        /* The key has been zeroed by now, so this early return leaves no usable output. */
        if (secp256k1_scalar_is_zero(&factor)) return 0;
        {
            secp256k1_gej pt;
            secp256k1_gej_set_ge(&pt, &p);
            /* Null means no multiple of the generator is added. */
            secp256k1_ecmult(&pt, &pt, &factor, NULL);
            /* Needs no test for infinity: the group order is prime and the factor non-zero, so a
               finite point stays finite. */
            secp256k1_ge_set_gej_var(&p, &pt);
        }
        secp256k1_pubkey_save(pubkey, &p);
    }
    return ret;
}

/* ---- Secret keys ---- */

int secp256k1_ec_seckey_verify(const secp256k1_context *ctx, const unsigned char *seckey) {
    secp256k1_scalar sec;
    int ret;
    ARG_CHECK(seckey != NULL);
    ret = secp256k1_scalar_set_b32_seckey(&sec, seckey);
    secp256k1_scalar_clear(&sec);
    return ret;
}

/* p = k*G for a valid k; an invalid key computes with 1. Constant time. */
int secp256k1_ec_pubkey_create_helper(const secp256k1_ecmult_gen_context *ecmult_gen_ctx, secp256k1_scalar *seckey_scalar, secp256k1_ge *p, const unsigned char *seckey) {
    secp256k1_gej pj;
    int ret;
    ret = secp256k1_scalar_set_b32_seckey(seckey_scalar, seckey);
    /* Swaps in 1 without a branch, so validity shows only in ret. A zero scalar would otherwise
       give infinity, which the callers cannot save. */
    secp256k1_scalar_cmov(seckey_scalar, &secp256k1_scalar_one, !ret);
    secp256k1_ecmult_gen(ecmult_gen_ctx, &pj, seckey_scalar);
    secp256k1_ge_set_gej(p, &pj);
    secp256k1_gej_clear(&pj);
    return ret;
}

/* Needs a context with the generator part built. The order of the checks matters: pubkey is zeroed
   before the later ones can return. */
int secp256k1_ec_pubkey_create(const secp256k1_context *ctx, secp256k1_pubkey *pubkey, const unsigned char *seckey) {
    secp256k1_ge p;
    secp256k1_scalar seckey_scalar;
    int ret;
    ARG_CHECK(pubkey != NULL);
    memset(pubkey, 0, sizeof(*pubkey));
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    ARG_CHECK(seckey != NULL);
    ret = secp256k1_ec_pubkey_create_helper(&ctx->ecmult_gen_ctx, &seckey_scalar, &p, seckey);
    secp256k1_pubkey_save(pubkey, &p);
    /* For an invalid key the saved point is that of the secret 1, so it has to be blanked. Saving
       first and blanking afterwards keeps the steps the same for valid and invalid keys. */
    secp256k1_memczero(pubkey, sizeof(*pubkey), !ret);
    secp256k1_scalar_clear(&seckey_scalar);
    secp256k1_ge_clear(&p);
    return ret;
}

/* Replaces the key by n minus the key. */
int secp256k1_ec_seckey_negate(const secp256k1_context *ctx, unsigned char *seckey) {
    secp256k1_scalar sec;
    int ret;
    ARG_CHECK(seckey != NULL);
    ret = secp256k1_scalar_set_b32_seckey(&sec, seckey);
    /* An invalid key becomes 0, whose negation is 0 as well, so a failure overwrites seckey with
       zeros. */
    secp256k1_scalar_cmov(&sec, &secp256k1_scalar_zero, !ret);
    secp256k1_scalar_negate(&sec, &sec);
    secp256k1_scalar_get_b32(seckey, &sec);
    secp256k1_scalar_clear(&sec);
    return ret;
}

/* Works in place. It matches secp256k1_ec_pubkey_tweak_add: the tweaked secret belongs to the
   equally tweaked public key. */
int secp256k1_ec_seckey_tweak_add(const secp256k1_context *ctx, unsigned char *seckey, const unsigned char *tweak32) {
    secp256k1_scalar sec;
    int ret;
    ARG_CHECK(seckey != NULL);
    ARG_CHECK(tweak32 != NULL);
    ret = secp256k1_scalar_set_b32_seckey(&sec, seckey);
    /* Runs even for an invalid key; & joins both results without skipping a step. */
    ret &= secp256k1_ec_seckey_tweak_add_core(&sec, tweak32);
    /* Covers an invalid key, a tweak of n or more, and a sum of 0: in each case 32 zero bytes are
       written back. */
    secp256k1_scalar_cmov(&sec, &secp256k1_scalar_zero, !ret);
    secp256k1_scalar_get_b32(seckey, &sec);
    secp256k1_scalar_clear(&sec);
    return ret;
}

int secp256k1_ec_seckey_tweak_mul(const secp256k1_context *ctx, unsigned char *seckey, const unsigned char *tweak32) {
    secp256k1_scalar factor, sec;
    int ret, overflow = 0;
    ARG_CHECK(seckey != NULL);
    ARG_CHECK(tweak32 != NULL);
    secp256k1_scalar_set_b32(&factor, tweak32, &overflow);
    ret = secp256k1_scalar_set_b32_seckey(&sec, seckey);
    /* Testing the inputs is enough: n is prime, so the product of two non-zero scalars is never 0. */
    ret &= (!overflow) & !secp256k1_scalar_is_zero(&factor);
    secp256k1_scalar_mul(&sec, &sec, &factor);
    secp256k1_scalar_cmov(&sec, &secp256k1_scalar_zero, !ret);
    secp256k1_scalar_get_b32(seckey, &sec);
    secp256k1_scalar_clear(&sec);
    secp256k1_scalar_clear(&factor);
    return ret;
}

/* ---- ECDSA ---- */

void secp256k1_ecdsa_signature_load(const secp256k1_context *ctx, secp256k1_scalar *r, secp256k1_scalar *s, const secp256k1_ecdsa_signature *sig) {
    int i;
    (void)ctx;
    /* Bytes 0..31 hold r and 32..63 hold s, limb by limb with the lowest byte first, whatever the
       byte order of the machine. Byte 8 * i + j supplies bits 8 * j and up of limb i, so byte 9 is
       bits 8..15 of r->d[1]. */
    for (i = 0; i < 4; i++) {
        int j;
        r->d[i] = 0;
        s->d[i] = 0;
        for (j = 0; j < 8; j++) {
            r->d[i] |= (uint64_t)sig->data[8 * i + j] << (8 * j);
            s->d[i] |= (uint64_t)sig->data[32 + 8 * i + j] << (8 * j);
        }
    }
}

/* The exact reverse of secp256k1_ecdsa_signature_load; a change of layout has to be made in both.
   This is not the compact format, which is big-endian. */
void secp256k1_ecdsa_signature_save(secp256k1_ecdsa_signature *sig, const secp256k1_scalar *r, const secp256k1_scalar *s) {
    int i;
    for (i = 0; i < 4; i++) {
        int j;
        for (j = 0; j < 8; j++) {
            sig->data[8 * i + j] = (unsigned char)(r->d[i] >> (8 * j));
            sig->data[32 + 8 * i + j] = (unsigned char)(s->d[i] >> (8 * j));
        }
    }
}

/* Reads a DER sequence of exactly two integers, r and s, advancing sig through each helper. */
static int secp256k1_ecdsa_sig_parse(secp256k1_scalar *rr, secp256k1_scalar *rs, const unsigned char *sig, size_t size) {
    const unsigned char *sigend = sig + size;
    size_t rlen;
    if (sig == sigend || *(sig++) != 0x30) return 0;
    if (secp256k1_der_read_len(&rlen, &sig, sigend) == 0) return 0;
    /* The stated length must equal what is left of the input, so both truncated input and trailing
       bytes are refused. */
    if (rlen != (size_t)(sigend - sig)) return 0;
    if (!secp256k1_der_parse_integer(rr, &sig, sigend)) return 0;
    if (!secp256k1_der_parse_integer(rs, &sig, sigend)) return 0;
    /* Catches extra bytes inside the sequence, after the second integer. */
    if (sig != sigend) return 0;
    return 1;
}

static int secp256k1_ecdsa_sig_serialize(unsigned char *sig, size_t *size, const secp256k1_scalar *ar, const secp256k1_scalar *as) {
    /* One zero byte plus 32 value bytes. DER integers are signed, so a value whose top bit is set
       needs the zero in front to stay positive. */
    unsigned char r[33] = {0}, s[33] = {0};
    unsigned char *rp = r, *sp = s;
    size_t lenR = 33, lenS = 33;
    secp256k1_scalar_get_b32(&r[1], ar);
    secp256k1_scalar_get_b32(&s[1], as);
    /* Drops leading zeros as long as the next byte has its top bit clear: 00 00 7F shrinks to 7F,
       while 00 80 keeps its zero. One byte is left for the value 0. */
    while (lenR > 1 && rp[0] == 0 && rp[1] < 0x80) { lenR--; rp++; }
    while (lenS > 1 && sp[0] == 0 && sp[1] < 0x80) { lenS--; sp++; }
    /* With too little room, *size tells the caller the length needed and sig stays untouched. */
    if (*size < 6 + lenS + lenR) {
        *size = 6 + lenS + lenR;
        return 0;
    }
    *size = 6 + lenS + lenR;
    sig[0] = 0x30;
    /* At most 4 + 33 + 33 = 70, which is below 128, so the short form with one length byte is
       enough. */
    sig[1] = (unsigned char)(4 + lenS + lenR);
    sig[2] = 0x02;
    sig[3] = (unsigned char)lenR;
    memcpy(sig + 4, rp, lenR);
    sig[4 + lenR] = 0x02;
    sig[5 + lenR] = (unsigned char)lenS;
    memcpy(sig + lenR + 6, sp, lenS);
    return 1;
}

int secp256k1_ecdsa_signature_parse_der(const secp256k1_context *ctx, secp256k1_ecdsa_signature *sig, const unsigned char *input, size_t inputlen) {
    secp256k1_scalar r, s;
    ARG_CHECK(sig != NULL);
    ARG_CHECK(input != NULL);
    if (secp256k1_ecdsa_sig_parse(&r, &s, input, inputlen)) {
        secp256k1_ecdsa_signature_save(sig, &r, &s);
        return 1;
    }
    /* Leaves r = s = 0, a signature that secp256k1_ecdsa_sig_verify refuses. */
    memset(sig, 0, sizeof(*sig));
    return 0;
}

/* Reads r and s as 32 big-endian bytes each. A value of n or more is refused, not reduced. Zero
   passes here and is rejected at verification. */
int secp256k1_ecdsa_signature_parse_compact(const secp256k1_context *ctx, secp256k1_ecdsa_signature *sig, const unsigned char *input64) {
    secp256k1_scalar r, s;
    int ret = 1, overflow = 0;
    ARG_CHECK(sig != NULL);
    ARG_CHECK(input64 != NULL);
    secp256k1_scalar_set_b32(&r, &input64[0], &overflow);
    /* Folded into ret at once, because the next call overwrites overflow. */
    ret &= !overflow;
    secp256k1_scalar_set_b32(&s, &input64[32], &overflow);
    ret &= !overflow;
    if (ret) {
        secp256k1_ecdsa_signature_save(sig, &r, &s);
    } else {
        memset(sig, 0, sizeof(*sig));
    }
    return ret;
}

/* *outputlen is the size of the buffer on entry and the length of the signature on return, also
   when the buffer was too small. */
int secp256k1_ecdsa_signature_serialize_der(const secp256k1_context *ctx, unsigned char *output, size_t *outputlen, const secp256k1_ecdsa_signature *sig) {
    secp256k1_scalar r, s;
    ARG_CHECK(output != NULL);
    ARG_CHECK(outputlen != NULL);
    ARG_CHECK(sig != NULL);
    secp256k1_ecdsa_signature_load(ctx, &r, &s, sig);
    return secp256k1_ecdsa_sig_serialize(output, outputlen, &r, &s);
}

int secp256k1_ecdsa_signature_serialize_compact(const secp256k1_context *ctx, unsigned char *output64, const secp256k1_ecdsa_signature *sig) {
    secp256k1_scalar r, s;
    ARG_CHECK(output64 != NULL);
    ARG_CHECK(sig != NULL);
    secp256k1_ecdsa_signature_load(ctx, &r, &s, sig);
    secp256k1_scalar_get_b32(&output64[0], &r);
    secp256k1_scalar_get_b32(&output64[32], &s);
    return 1;
}

/* Returns 1 when s was above n / 2. (r, s) and (r, n - s) fit the same message and key, and
   secp256k1_ecdsa_verify takes only the low form. sigout may be null to ask without converting,
   and may equal sigin, which is loaded first. */
int secp256k1_ecdsa_signature_normalize(const secp256k1_context *ctx, secp256k1_ecdsa_signature *sigout, const secp256k1_ecdsa_signature *sigin) {
    secp256k1_scalar r, s;
    int ret;
    ARG_CHECK(sigin != NULL);
    secp256k1_ecdsa_signature_load(ctx, &r, &s, sigin);
    ret = secp256k1_scalar_is_high(&s);
    if (sigout != NULL) {
        if (ret) secp256k1_scalar_negate(&s, &s);
        secp256k1_ecdsa_signature_save(sigout, &r, &s);
    }
    return ret;
}

/* Computes pr = (message / s) * G + (r / s) * pubkey and checks that its x, reduced modulo n,
   equals r. It does not ask for a low s; that test is in secp256k1_ecdsa_verify. */
int secp256k1_ecdsa_sig_verify(const secp256k1_scalar *sigr, const secp256k1_scalar *sigs, const secp256k1_ge *pubkey, const secp256k1_scalar *message) {
    unsigned char c[32];
    secp256k1_scalar sn, u1, u2;
    secp256k1_fe xr;
    secp256k1_gej pubkeyj, pr;
    /* s is about to be inverted and so cannot be 0, and r = 0 would remove the public key from the
       equation. */
    if (secp256k1_scalar_is_zero(sigr) || secp256k1_scalar_is_zero(sigs)) return 0;
    secp256k1_scalar_inverse_var(&sn, sigs);
    secp256k1_scalar_mul(&u1, &sn, message);
    secp256k1_scalar_mul(&u2, &sn, sigr);
    secp256k1_gej_set_ge(&pubkeyj, pubkey);
    secp256k1_ecmult(&pr, &pubkeyj, &u2, &u1);
    if (secp256k1_gej_is_infinity(&pr)) return 0;
    secp256k1_scalar_get_b32(c, sigr);
    /* The result can be ignored: sigr is below n, and n is below the field size. */
    secp256k1_fe_set_b32_limit(&xr, c);
    /* Compares against the Jacobian point directly, which spares the field inversion of a
       conversion to affine form. */
    if (secp256k1_gej_eq_x_var(&xr, &pr)) return 1;
    /* x was reduced modulo n when signing and the field is slightly larger than n, so x may also
       have been r + n. That fits in the field only when r < p - n; otherwise the addition would
       wrap round to an unrelated x. */
    if (secp256k1_fe_cmp_var(&xr, &secp256k1_ecdsa_const_p_minus_order) >= 0) return 0;
    secp256k1_fe_add(&xr, &secp256k1_ecdsa_const_order_as_fe);
    return secp256k1_gej_eq_x_var(&xr, &pr);
}

/* A high s is refused even if the equation holds, so signatures from other signers may first need
   secp256k1_ecdsa_signature_normalize. */
int secp256k1_ecdsa_verify(const secp256k1_context *ctx, const secp256k1_ecdsa_signature *sig, const unsigned char *msghash32, const secp256k1_pubkey *pubkey) {
    secp256k1_ge q;
    secp256k1_scalar r, s, m;
    ARG_CHECK(msghash32 != NULL);
    ARG_CHECK(sig != NULL);
    ARG_CHECK(pubkey != NULL);
    /* A hash of n or more is reduced, matching what the signer does. */
    secp256k1_scalar_set_b32(&m, msghash32, NULL);
    secp256k1_ecdsa_signature_load(ctx, &r, &s, sig);
    return (!secp256k1_scalar_is_high(&s) &&
            secp256k1_pubkey_load(ctx, &q, pubkey) &&
            secp256k1_ecdsa_sig_verify(&r, &s, &q, &m));
}

/* The exported function type has no room for a hash context, so this wrapper supplies the default
   one. Signing with a null noncefp hashes through ctx instead. */
static int nonce_function_rfc6979_public(unsigned char *nonce32, const unsigned char *msg32, const unsigned char *key32, const unsigned char *algo16, void *data, unsigned int counter) {
    return nonce_function_rfc6979(&secp256k1_hash_ctx_default, nonce32, msg32, key32, algo16, data, counter);
}

const secp256k1_nonce_function secp256k1_nonce_function_rfc6979 = nonce_function_rfc6979_public;
const secp256k1_nonce_function secp256k1_nonce_function_default = nonce_function_rfc6979_public;

/* Computes s = (message + r * seckey) / nonce, where r is the x of nonce * G modulo n. seckey and
   nonce must be valid and non-zero. The result 0 asks the caller to try another nonce. */
static int secp256k1_ecdsa_sig_sign(const secp256k1_ecmult_gen_context *ctx, secp256k1_scalar *sigr, secp256k1_scalar *sigs, const secp256k1_scalar *seckey, const secp256k1_scalar *message, const secp256k1_scalar *nonce, int *recid) {
    unsigned char b[32];
    secp256k1_gej rp;
    secp256k1_ge r;
    secp256k1_scalar n;
    int overflow = 0;
    int high;
    secp256k1_ecmult_gen(ctx, &rp, nonce);
    secp256k1_ge_set_gej(&r, &rp);
    secp256k1_gej_clear(&rp);
    secp256k1_fe_normalize(&r.x);
    secp256k1_fe_normalize(&r.y);
    secp256k1_fe_get_b32(b, &r.x);
    secp256k1_scalar_set_b32(sigr, b, &overflow);
    /* Bit 1 records that x was n or more before reduction, bit 0 that y is odd. Together with r
       they identify the point R. */
    if (recid) *recid = (overflow << 1) | secp256k1_fe_is_odd(&r.y);
    secp256k1_scalar_mul(&n, sigr, seckey);
    secp256k1_scalar_add(&n, &n, message);
    secp256k1_scalar_inverse(sigs, nonce);
    secp256k1_scalar_mul(sigs, sigs, &n);
    secp256k1_scalar_clear(&n);
    secp256k1_ge_clear(&r);
    secp256k1_memclear(b, sizeof(b));
    high = secp256k1_scalar_is_high(sigs);
    /* Puts out only the lower of s and n - s, the form secp256k1_ecdsa_verify accepts. The choice
       is made by mask, not by a branch. */
    secp256k1_scalar_cond_negate(sigs, high);
    /* Negating s amounts to using the negated R, whose y has the other parity, so bit 0 flips
       along with it. */
    if (recid) *recid ^= high;
    return (int)(!secp256k1_scalar_is_zero(sigr)) & (int)(!secp256k1_scalar_is_zero(sigs));
}

/* Signs with the first usable nonce. On failure r, s and, if given, recid come back as 0. */
int secp256k1_ecdsa_sign_inner(const secp256k1_context *ctx, secp256k1_scalar *r, secp256k1_scalar *s, int *recid, const unsigned char *msg32, const unsigned char *seckey, secp256k1_nonce_function noncefp, const void *noncedata) {
    secp256k1_scalar sec, non, msg;
    int ret = 0;
    int is_sec_valid;
    unsigned char nonce32[32];
    unsigned int count = 0;
    *r = secp256k1_scalar_zero;
    *s = secp256k1_scalar_zero;
    if (recid) *recid = 0;
    is_sec_valid = secp256k1_scalar_set_b32_seckey(&sec, seckey);
    /* An invalid key is replaced by 1 so that the loop runs as for a valid one; is_sec_valid turns
       the result into a failure at the end. */
    secp256k1_scalar_cmov(&sec, &secp256k1_scalar_one, !is_sec_valid);
    secp256k1_scalar_set_b32(&msg, msg32, NULL);
    for (;;) {
        int is_nonce_valid;
        if (noncefp != NULL) {
            ret = noncefp(nonce32, msg32, seckey, NULL, (void *)noncedata, count);
        } else {
            ret = nonce_function_rfc6979(&ctx->hash_ctx, nonce32, msg32, seckey, NULL, noncedata, count);
        }
        /* A nonce function that returns 0 ends signing; it is not asked again. */
        if (!ret) break;
        is_nonce_valid = secp256k1_scalar_set_b32_seckey(&non, nonce32);
        /* Retrying an invalid nonce, or a zero r or s, leaks nothing that
         * a working nonce function can produce in practice. */
        secp256k1_declassify(&is_nonce_valid, sizeof(is_nonce_valid));
        if (is_nonce_valid) {
            ret = secp256k1_ecdsa_sig_sign(&ctx->ecmult_gen_ctx, r, s, &sec, &msg, &non, recid);
            secp256k1_declassify(&ret, sizeof(ret));
            if (ret) break;
        }
        /* Tells the nonce function that its last value was rejected. A deterministic function
           would otherwise repeat it and the loop would not end. */
        count++;
    }
    secp256k1_memclear(nonce32, sizeof(nonce32));
    secp256k1_scalar_clear(&msg);
    secp256k1_scalar_clear(&non);
    secp256k1_scalar_clear(&sec);
    /* ret is 1 here only after a completed signature, so this combines it with the validity of the
       key. */
    ret &= is_sec_valid;
    secp256k1_scalar_cmov(r, &secp256k1_scalar_zero, !ret);
    secp256k1_scalar_cmov(s, &secp256k1_scalar_zero, !ret);
    if (recid) {
        const int zero = 0;
        secp256k1_int_cmov(recid, &zero, !ret);
    }
    return ret;
}

/* A null noncefp selects the RFC 6979 function. The context must have its generator part built. */
int secp256k1_ecdsa_sign(const secp256k1_context *ctx, secp256k1_ecdsa_signature *signature, const unsigned char *msghash32, const unsigned char *seckey, secp256k1_nonce_function noncefp, const void *noncedata) {
    secp256k1_scalar r, s;
    int ret;
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    ARG_CHECK(msghash32 != NULL);
    ARG_CHECK(signature != NULL);
    ARG_CHECK(seckey != NULL);
    ret = secp256k1_ecdsa_sign_inner(ctx, &r, &s, NULL, msghash32, seckey, noncefp, noncedata);
    /* Saved on failure as well, when r and s are 0, so the caller never keeps stale bytes in
       signature. */
    secp256k1_ecdsa_signature_save(signature, &r, &s);
    return ret;
}

/* The tag separates uses of the hash: the same message under two different tags gives unrelated
   results. msg must not be null, even when msglen is 0. */
int secp256k1_tagged_sha256(const secp256k1_context *ctx, unsigned char *hash32, const unsigned char *tag, size_t taglen, const unsigned char *msg, size_t msglen) {
    secp256k1_sha256 sha;
    ARG_CHECK(hash32 != NULL);
    ARG_CHECK(tag != NULL);
    ARG_CHECK(msg != NULL);
    secp256k1_sha256_initialize_tagged(&ctx->hash_ctx, &sha, tag, taglen);
    secp256k1_sha256_write(&ctx->hash_ctx, &sha, msg, msglen);
    secp256k1_sha256_finalize(&ctx->hash_ctx, &sha, hash32);
    secp256k1_sha256_clear(&sha);
    return 1;
}
