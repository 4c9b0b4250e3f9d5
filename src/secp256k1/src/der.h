/* DER (X.690) readers for lengths and INTEGERs, over a cursor that never
 * reaches the end pointer. 1 on success, 0 on any malformed encoding; on
 * failure the cursor is meaningless. */
#ifndef SECP256K1_DER_H
#define SECP256K1_DER_H

#include "scalar.h"

/* Decodes one DER INTEGER into a scalar and moves the caller's cursor past it. The integer reader
   checks the tag, lets the length reader decode the size and confirm that many bytes remain, then
   refuses padded encodings. A negative or too large value still returns 1 but sets the scalar to
   0, so success alone does not mean the value was in range. */
static SECP256K1_INLINE int secp256k1_der_read_len(size_t *len, const unsigned char **sigp, const unsigned char *sigend) {
    size_t lenleft;
    unsigned char b1;
    *len = 0;
    if (*sigp >= sigend) return 0;
    b1 = *((*sigp)++);
    if (b1 == 0xFF) return 0;
    if ((b1 & 0x80) == 0) {
        *len = b1;
        return 1;
    }
    if (b1 == 0x80) return 0;
    lenleft = b1 & 0x7F;
    if (lenleft > (size_t)(sigend - *sigp)) return 0;
    if (**sigp == 0) return 0;
    /* A longer length would shift its top bytes out of size_t. */
    if (lenleft > sizeof(size_t)) return 0;
    while (lenleft > 0) {
        *len = (*len << 8) | **sigp;
        (*sigp)++;
        lenleft--;
    }
    if (*len > (size_t)(sigend - *sigp)) return 0;
    /* Such lengths must use the short form: 81 7F is refused even when 127 bytes follow. */
    if (*len < 128) return 0;
    return 1;
}

static SECP256K1_INLINE int secp256k1_der_parse_integer(secp256k1_scalar *r, const unsigned char **sig, const unsigned char *sigend) {
    int overflow = 0;
    unsigned char ra[32] = {0};
    size_t rlen;
    if (*sig == sigend || **sig != 0x02) return 0;
    (*sig)++;
    if (secp256k1_der_read_len(&rlen, sig, sigend) == 0) return 0;
    if (rlen == 0 || rlen > (size_t)(sigend - *sig)) return 0;
    /* A leading zero may only keep the sign bit clear: 00 80 is 128, 00 7F is refused. */
    if (**sig == 0x00 && rlen > 1 && (((*sig)[1]) & 0x80) == 0x00) return 0;
    if (**sig == 0xFF && rlen > 1 && (((*sig)[1]) & 0x80) == 0x80) return 0;
    if ((**sig & 0x80) == 0x80) overflow = 1;
    if (**sig == 0x00) {
        rlen--;
        (*sig)++;
    }
    if (rlen > 32) overflow = 1;
    if (!overflow) {
        if (rlen) memcpy(ra + 32 - rlen, *sig, rlen);
        secp256k1_scalar_set_b32(r, ra, &overflow);
    }
    if (overflow) secp256k1_scalar_set_int(r, 0);
    (*sig) += rlen;
    return 1;
}

#endif
