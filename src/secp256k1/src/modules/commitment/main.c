/* Pedersen commitments, blinding-factor sums and the balance test. */
#include "commitment_internal.h"

/* Rebuilds the point from its x and the low bit of the first byte. The result of the square root
   step is ignored, so the record must hold an x that parse or save has accepted. */
void secp256k1_pedersen_commitment_load(secp256k1_ge *ge, const secp256k1_pedersen_commitment *commit) {
    secp256k1_fe x;
    secp256k1_fe_set_b32_mod(&x, &commit->data[1]);
    (void)secp256k1_ge_set_xquad(ge, &x);
    if (commit->data[0] & 1) secp256k1_ge_neg(ge, ge);
}

void secp256k1_pedersen_commitment_save(secp256k1_pedersen_commitment *commit, const secp256k1_ge *ge) {
    secp256k1_fe x = ge->x, y = ge->y;
    secp256k1_fe_normalize_var(&x);
    secp256k1_fe_normalize_var(&y);
    /* Gives 0x08 when y is a square and 0x09 when not. As -1 is not a square in this field, just
       one of y and -y is, so one bit identifies the point. */
    commit->data[0] = (unsigned char)(0x09 ^ secp256k1_fe_is_square_var(&y));
    secp256k1_fe_get_b32(&commit->data[1], &x);
}

int secp256k1_pedersen_commitment_parse(const secp256k1_context *ctx, secp256k1_pedersen_commitment *commit,
                                        const unsigned char *input) {
    secp256k1_fe x;
    secp256k1_ge ge;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(commit != NULL);
    ARG_CHECK(input != NULL);
    /* Ignores the lowest bit, so 0x08 and 0x09 pass and 0x0a does not. */
    if ((input[0] & 0xfe) != 0x08) return 0;
    /* An x of p or more is refused, not reduced, so a point has one encoding only. */
    if (!secp256k1_fe_set_b32_limit(&x, &input[1])) return 0;
    if (!secp256k1_ge_set_xquad(&ge, &x)) return 0;
    /* Copied after the last check, so a failed parse leaves *commit unchanged. */
    memcpy(commit->data, input, 33);
    return 1;
}

/* The record already has the 33-byte wire format, so this is a plain copy. */
int secp256k1_pedersen_commitment_serialize(const secp256k1_context *ctx, unsigned char *output,
                                            const secp256k1_pedersen_commitment *commit) {
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(output != NULL);
    ARG_CHECK(commit != NULL);
    memcpy(output, commit->data, 33);
    return 1;
}

/* Computes blind * G + value * gen. Returns 0, with *commit unwritten, if blind is not below the
   group order or the sum is infinity. */
int secp256k1_pedersen_commit(const secp256k1_context *ctx, secp256k1_pedersen_commitment *commit,
                              const unsigned char *blind, uint64_t value, const secp256k1_generator *gen) {
    secp256k1_ge h, c;
    secp256k1_gej rj, vj;
    secp256k1_scalar r;
    int overflow, ret = 0;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(secp256k1_ecmult_gen_context_is_built(&ctx->ecmult_gen_ctx));
    ARG_CHECK(commit != NULL);
    ARG_CHECK(blind != NULL);
    ARG_CHECK(gen != NULL);
    secp256k1_generator_load(&h, gen);
    secp256k1_scalar_set_b32(&r, blind, &overflow);
    if (!overflow) {
        secp256k1_ecmult_gen(SECP256K1_PROOF_GEN_CTX(ctx), &rj, &r);
        secp256k1_pedersen_ecmult_small(&vj, value, &h);
        SECP256K1_PROOF_GEJ_ADD_VAR(&rj, &rj, &vj);
        /* Infinity has no x to store. A zero blind with a zero value ends here. */
        if (!secp256k1_gej_is_infinity(&rj)) {
            secp256k1_ge_set_gej(&c, &rj);
            secp256k1_pedersen_commitment_save(commit, &c);
            ret = 1;
        }
        secp256k1_memclear(&rj, sizeof(rj));
        secp256k1_memclear(&vj, sizeof(vj));
        secp256k1_memclear(&c, sizeof(c));
    }
    secp256k1_scalar_clear(&r);
    return ret;
}

/* Adds the first npositive factors and subtracts the rest, modulo the group order. With n = 3 and
   npositive = 2 the result is b0 + b1 - b2; with n = 0 it is zero. */
int secp256k1_pedersen_blind_sum(const secp256k1_context *ctx, unsigned char *blind_out,
                                 const unsigned char * const *blinds, size_t n, size_t npositive) {
    secp256k1_scalar acc, x;
    size_t i;
    int overflow;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(blind_out != NULL);
    ARG_CHECK(blinds != NULL);
    for (i = 0; i < n; i++) ARG_CHECK(blinds[i] != NULL);
    ARG_CHECK(npositive <= n);
    secp256k1_scalar_set_int(&acc, 0);
    for (i = 0; i < n; i++) {
        secp256k1_scalar_set_b32(&x, blinds[i], &overflow);
        /* An out-of-range factor ends the sum with blind_out untouched and the partial secrets
           wiped. */
        if (overflow) {
            secp256k1_scalar_clear(&acc);
            secp256k1_scalar_clear(&x);
            return 0;
        }
        secp256k1_scalar_cond_negate(&x, i >= npositive);
        secp256k1_scalar_add(&acc, &acc, &x);
    }
    secp256k1_scalar_get_b32(blind_out, &acc);
    secp256k1_scalar_clear(&acc);
    secp256k1_scalar_clear(&x);
    return 1;
}

/* True when the sum of commits equals the sum of ncommits. Two empty lists balance. */
int secp256k1_pedersen_verify_tally(const secp256k1_context *ctx, const secp256k1_pedersen_commitment * const *commits,
                                    size_t pcnt, const secp256k1_pedersen_commitment * const *ncommits, size_t ncnt) {
    secp256k1_gej acc;
    secp256k1_ge add;
    size_t i;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(!pcnt || (commits != NULL));
    ARG_CHECK(!ncnt || (ncommits != NULL));
    for (i = 0; i < pcnt; i++) ARG_CHECK(commits[i] != NULL);
    for (i = 0; i < ncnt; i++) ARG_CHECK(ncommits[i] != NULL);
    secp256k1_gej_set_infinity(&acc);
    for (i = 0; i < ncnt; i++) {
        secp256k1_pedersen_commitment_load(&add, ncommits[i]);
        SECP256K1_PROOF_GEJ_ADD_GE_VAR(&acc, &acc, &add);
    }
    /* One negation of the negative total replaces one for each of its members. */
    secp256k1_gej_neg(&acc, &acc);
    for (i = 0; i < pcnt; i++) {
        secp256k1_pedersen_commitment_load(&add, commits[i]);
        SECP256K1_PROOF_GEJ_ADD_GE_VAR(&acc, &acc, &add);
    }
    return secp256k1_gej_is_infinity(&acc);
}

/* Changes the last blinding factor so that the sum of value * generator_blind + blinding_factor
   over the outputs equals that over the first n_inputs entries. The other factors are only read. */
int secp256k1_pedersen_blind_generator_blind_sum(const secp256k1_context *ctx, const uint64_t *value,
                                                 const unsigned char * const *generator_blind,
                                                 unsigned char * const *blinding_factor, size_t n_total,
                                                 size_t n_inputs) {
    secp256k1_scalar sum, tmp, r;
    unsigned char vb[32] = {0};
    size_t i;
    int overflow, ret = 1;
    VERIFY_CHECK(ctx != NULL);
    ARG_CHECK(n_total == 0 || value != NULL);
    ARG_CHECK(n_total == 0 || generator_blind != NULL);
    ARG_CHECK(n_total == 0 || blinding_factor != NULL);
    /* Ensures at least one entry after the inputs, so the factor rewritten below belongs to an
       output. */
    ARG_CHECK(n_total > n_inputs);
    for (i = 0; i < n_total; i++) {
        ARG_CHECK(generator_blind[i] != NULL);
        ARG_CHECK(blinding_factor[i] != NULL);
    }
    secp256k1_scalar_set_int(&sum, 0);
    secp256k1_scalar_set_int(&r, 0);
    for (i = 0; i < n_total; i++) {
        secp256k1_scalar a, g;
        secp256k1_write_be64(&vb[24], value[i]);
        /* Only the low 8 bytes are ever filled, so the number is below the group order and
           overflow need not be asked for. */
        secp256k1_scalar_set_b32(&a, vb, NULL);
        secp256k1_scalar_set_b32(&g, generator_blind[i], &overflow);
        if (overflow) ret = 0;
        secp256k1_scalar_mul(&a, &a, &g);
        secp256k1_scalar_set_b32(&r, blinding_factor[i], &overflow);
        if (overflow) ret = 0;
        secp256k1_scalar_add(&a, &a, &r);
        secp256k1_scalar_cond_negate(&a, i < n_inputs);
        secp256k1_scalar_add(&sum, &sum, &a);
        secp256k1_scalar_clear(&a);
        secp256k1_scalar_clear(&g);
        /* Leaves after a and g are wiped; sum and r are wiped below on both paths. */
        if (!ret) break;
    }
    /* Input (value 5, blind 2, factor 3) gives 13 and output (5, 1, 4) gives 9, so sum = -4. The
       new factor is 4 + 4 = 8, and 5 + 8 = 13. */
    if (ret) {
        /* r holds the last entry's blinding factor: the new one is r - sum. */
        secp256k1_scalar_negate(&tmp, &sum);
        secp256k1_scalar_add(&tmp, &tmp, &r);
        secp256k1_scalar_get_b32(blinding_factor[n_total - 1], &tmp);
        secp256k1_scalar_clear(&tmp);
    }
    secp256k1_scalar_clear(&sum);
    secp256k1_scalar_clear(&r);
    secp256k1_memclear(vb, sizeof(vb));
    return ret;
}
