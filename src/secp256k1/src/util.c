/*
 * Pairs each default handler with a ready-made callback object; both handlers end in abort(), so
 * control does not return to the code that reported the problem.
 */
#include <stdio.h>
#include <stdlib.h>

#include "util.h"

void secp256k1_default_illegal_callback_fn(const char *str, void *data) {
    (void)data;
    fprintf(stderr, "[ecc] illegal argument: %s\n", str);
    abort();
}

void secp256k1_default_error_callback_fn(const char *str, void *data) {
    (void)data;
    fprintf(stderr, "[ecc] internal consistency check failed: %s\n", str);
    abort();
}

/* secp256k1_callback_call passes the NULL on as data, which the handler ignores. */
const secp256k1_callback secp256k1_default_illegal_callback = { secp256k1_default_illegal_callback_fn, NULL };
const secp256k1_callback secp256k1_default_error_callback = { secp256k1_default_error_callback_fn, NULL };
