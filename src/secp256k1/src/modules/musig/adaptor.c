/* MuSig2 adaptor signatures: completing and extracting with a secret adaptor. */
#include "musig_internal.h"

/* Turns a pre-signature into a full signature with a secret adaptor t, and recovers t from the
   two. Both directions need the parity of the final nonce, which is read from the session: the s
   halves differ by +t for parity 0 and by -t for parity 1. A caller passes the same parity to
   adapting and extracting, or the result is wrong. */
int secp256k1_musig_nonce_parity(const secp256k1_context *ctx, int *nonce_parity,
                                 const secp256k1_musig_session *session) {
    secp256k1_musig_session_internal s;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(nonce_parity != NULL);
    ARG_CHECK(session != NULL);
    if (!secp256k1_musig_session_load(ctx, &s, session)) return 0;
    *nonce_parity = s.fin_nonce_parity;
    return 1;
}

int secp256k1_musig_adapt(const secp256k1_context *ctx, unsigned char *sig64, const unsigned char *pre_sig64,
                          const unsigned char *sec_adaptor32, int nonce_parity) {
    secp256k1_scalar s, t;
    int overflow, ret;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(sig64 != NULL);
    ARG_CHECK(pre_sig64 != NULL);
    ARG_CHECK(sec_adaptor32 != NULL);
    ARG_CHECK(nonce_parity == 0 || nonce_parity == 1);
    secp256k1_scalar_set_b32(&s, &pre_sig64[32], &overflow);
    if (overflow) return 0;
    secp256k1_scalar_set_b32(&t, sec_adaptor32, &overflow);
    /* An out-of-range adaptor is reported at the end, after sig64 has been written. */
    ret = !overflow;
    secp256k1_scalar_cond_negate(&t, nonce_parity);
    secp256k1_scalar_add(&s, &s, &t);
    secp256k1_scalar_get_b32(&sig64[32], &s);
    /* s was read before any write and memmove tolerates overlap, so sig64 and pre_sig64 may be the
       same buffer. */
    memmove(sig64, pre_sig64, 32);
    secp256k1_scalar_clear(&t);
    return ret;
}

int secp256k1_musig_extract_adaptor(const secp256k1_context *ctx, unsigned char *sec_adaptor32,
                                    const unsigned char *sig64, const unsigned char *pre_sig64, int nonce_parity) {
    secp256k1_scalar t, s;
    int overflow, ret;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(sec_adaptor32 != NULL);
    ARG_CHECK(sig64 != NULL);
    ARG_CHECK(pre_sig64 != NULL);
    ARG_CHECK(nonce_parity == 0 || nonce_parity == 1);
    secp256k1_scalar_set_b32(&t, &sig64[32], &overflow);
    ret = !overflow;
    secp256k1_scalar_negate(&t, &t);
    secp256k1_scalar_set_b32(&s, &pre_sig64[32], &overflow);
    if (overflow) return 0;
    secp256k1_scalar_add(&t, &t, &s);
    /* At this point t holds pre_s - s. With parity 0, s = pre_s + t, so the difference is -t and
       must be negated; with parity 1 it is already t. */
    secp256k1_scalar_cond_negate(&t, !nonce_parity);
    secp256k1_scalar_get_b32(sec_adaptor32, &t);
    secp256k1_scalar_clear(&t);
    return ret;
}
