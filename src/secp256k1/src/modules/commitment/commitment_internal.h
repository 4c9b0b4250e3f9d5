/* Commitment internals shared by the range-proof module. */
#ifndef SECP256K1_MODULE_COMMITMENT_INTERNAL_H
#define SECP256K1_MODULE_COMMITMENT_INTERNAL_H

#include "../generator/generator_internal.h"
#include "../../../include/secp256k1_commitment.h"

/* Point of a commitment record (trusted: it was parsed or created). */
void secp256k1_pedersen_commitment_load(secp256k1_ge *ge, const secp256k1_pedersen_commitment *commit);

/* Record of a finite affine point (normalises a copy). */
void secp256k1_pedersen_commitment_save(secp256k1_pedersen_commitment *commit, const secp256k1_ge *ge);


#endif
