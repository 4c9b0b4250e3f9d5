/* Fixed-tag hash starting states (see proof_tags.h). */
#include "proof_tags.h"

/* Lets a tagged hash start right after its 64-byte tag block instead of compressing it each time.
   proof_sha256_tagged_fixed indexes this table with a SECP256K1_PROOF_TAG_* value and uses just
   the midstate, not the string. Rows are positional: they must follow the enum order, since a
   swapped pair would still compile but hash under the wrong tag. */
const secp256k1_proof_tag_midstate secp256k1_proof_tag_midstates[SECP256K1_PROOF_TAG_COUNT] = {
    {"KeyAgg list",
     {0xb399d5e0ul, 0xc8fff302ul, 0x6badac71ul, 0x07c5b7f1ul, 0x9701e2eful, 0x2a72ecf8ul, 0x201a4c7bul, 0xab148a38ul}},
    {"KeyAgg coefficient",
     {0x6ef02c5aul, 0x06a480deul, 0x1f298665ul, 0x1d1134f2ul, 0x56a0b063ul, 0x52da4147ul, 0xf280d9d4ul, 0x4484be15ul}},
    {"MuSig/aux",
     {0xa19e884bul, 0xf463fe7eul, 0x2f18f9a2ul, 0xbeb0f9fful, 0x0f37e8b0ul, 0x06ebd26ful, 0xe3b243d2ul, 0x522fb150ul}},
    {"MuSig/nonce",
     {0x07101b64ul, 0x18003414ul, 0x0391bc43ul, 0x0e6258eeul, 0x29d26b72ul, 0x8343937eul, 0xb7a0a4fbul, 0xff568a30ul}},
    {"MuSig/noncecoef",
     {0x2c7d5a45ul, 0x06bf7e53ul, 0x89be68a6ul, 0x971254c0ul, 0x60ac12d2ul, 0x72846dcdul, 0x6c81212ful, 0xde7a2500ul}},
    {"secp256k1_ellswift_encode",
     {0xd1a6524bul, 0x028594b3ul, 0x96e42f4eul, 0x1037a177ul, 0x1b8fcb8bul, 0x56023885ul, 0x2560ede1ul, 0xd626b715ul}},
    {"secp256k1_ellswift_create",
     {0xd29e1bf5ul, 0xf7025f42ul, 0x9b024773ul, 0x094cb7d5ul, 0xe59ed789ul, 0x03bc9786ul, 0x68335b35ul, 0x4e363b53ul}},
};
