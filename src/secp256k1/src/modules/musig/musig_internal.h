/* MuSig2 record layouts, loaders and tagged-hash starts. Internal. */
#ifndef SECP256K1_MODULE_MUSIG_INTERNAL_H
#define SECP256K1_MODULE_MUSIG_INTERNAL_H

#include "../generator/proof_base.h"
#include "../../../include/secp256k1_extrakeys.h"
#include "../../../include/secp256k1_musig.h"

/* Defines how MuSig2 state sits in opaque byte records and converts it to and from working
   structs. Each record type starts with its own four-byte magic, and the loaders here check it
   before reading on, so an uninitialised or mismatched record is reported as an illegal argument.
   Save and load share fixed offsets, so a layout change must be made on both sides. */
static const unsigned char musig_keyagg_cache_magic[4] = {0xf4, 0xad, 0xbb, 0xdf};
static const unsigned char musig_secnonce_magic[4] = {0x22, 0x0e, 0xdc, 0xf1};
static const unsigned char musig_pubnonce_magic[4] = {0xf5, 0x7a, 0x3d, 0xa0};
static const unsigned char musig_aggnonce_magic[4] = {0xa8, 0xb7, 0xe4, 0x67};
static const unsigned char musig_session_cache_magic[4] = {0x9d, 0xed, 0xe9, 0x17};
static const unsigned char musig_partial_sig_magic[4] = {0xeb, 0xfb, 0x1a, 0x32};

/* The names below are the ones the argument-check texts quote. */
#define secp256k1_musig_keyagg_cache_magic musig_keyagg_cache_magic
#define secp256k1_musig_secnonce_magic musig_secnonce_magic
#define secp256k1_musig_pubnonce_magic musig_pubnonce_magic
#define secp256k1_musig_aggnonce_magic musig_aggnonce_magic
#define secp256k1_musig_session_cache_magic musig_session_cache_magic
#define secp256k1_musig_partial_sig_magic musig_partial_sig_magic

typedef struct {
    /* Current aggregate key, including tweaks, with its real y parity. */
    secp256k1_ge pk;
    /* First key that differs from the first one in the list, or infinity if all are equal. */
    secp256k1_ge second_pk;
    unsigned char pk_hash[32];
    /* Sum of the tweaks so far, with its sign flipped whenever pk was negated. */
    secp256k1_scalar tweak;
    /* 1 if the untweaked aggregate enters pk negated, else 0. */
    int parity_acc;
} secp256k1_keyagg_cache_internal;

typedef struct {
    /* Parity that decides whether a secret adaptor is added or subtracted. */
    int fin_nonce_parity;
    unsigned char fin_nonce[32];
    secp256k1_scalar noncecoef;
    secp256k1_scalar challenge;
    secp256k1_scalar s_part;
} secp256k1_musig_session_internal;

/* Layout: magic at 0, pk at 4, second_pk at 68, pk_hash at 132, parity at 164, tweak at 165,
   ending at byte 197. */
static SECP256K1_INLINE void secp256k1_keyagg_cache_save(secp256k1_musig_keyagg_cache *cache,
                                                     const secp256k1_keyagg_cache_internal *c) {
    unsigned char *p = cache->data;
    memcpy(p, musig_keyagg_cache_magic, 4);
    secp256k1_ge_to_bytes(&p[4], &c->pk);
    /* The _ext form is needed because second_pk may be infinity; pk may not be. */
    secp256k1_ge_to_bytes_ext(&p[68], &c->second_pk);
    memcpy(&p[132], c->pk_hash, 32);
    p[164] = (unsigned char)(c->parity_acc & 1);
    secp256k1_scalar_get_b32(&p[165], &c->tweak);
}

static SECP256K1_INLINE int secp256k1_keyagg_cache_load(const secp256k1_context *ctx, secp256k1_keyagg_cache_internal *c,
                                                    const secp256k1_musig_keyagg_cache *cache) {
    const unsigned char *ptr = cache->data;
    /* ARG_CHECK returns 0 from this function on a mismatch, before c is touched, and needs the
       name ctx in scope. */
    ARG_CHECK(secp256k1_memcmp_var(ptr, secp256k1_musig_keyagg_cache_magic, 4) == 0);
    secp256k1_ge_from_bytes(&c->pk, &ptr[4]);
    secp256k1_ge_from_bytes_ext(&c->second_pk, &ptr[68]);
    memcpy(c->pk_hash, &ptr[132], 32);
    c->parity_acc = ptr[164] & 1;
    secp256k1_scalar_set_b32(&c->tweak, &ptr[165], NULL);
    return 1;
}

static SECP256K1_INLINE int secp256k1_musig_session_load(const secp256k1_context *ctx, secp256k1_musig_session_internal *s,
                                               const secp256k1_musig_session *session) {
    /* Layout: magic at 0, nonce parity at 4, then four 32-byte values at 5, 37, 69 and 101, ending
       at byte 133. */
    const unsigned char *ptr = session->data;
    ARG_CHECK(secp256k1_memcmp_var(ptr, secp256k1_musig_session_cache_magic, 4) == 0);
    s->fin_nonce_parity = ptr[4];
    memcpy(s->fin_nonce, &ptr[5], 32);
    secp256k1_scalar_set_b32(&s->noncecoef, &ptr[37], NULL);
    secp256k1_scalar_set_b32(&s->challenge, &ptr[69], NULL);
    secp256k1_scalar_set_b32(&s->s_part, &ptr[101], NULL);
    return 1;
}

/* Key-aggregation coefficient of pk (not infinity; normalised in place). */
void secp256k1_musig_keyaggcoef_internal(const secp256k1_context *ctx, secp256k1_scalar *r,
                                         const unsigned char *pk_hash, secp256k1_ge *pk,
                                         const secp256k1_ge *second_pk);

#endif
