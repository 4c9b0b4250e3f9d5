/*
 * Checks a signature by parsing r and s, recomputing the challenge e from r, the key's x and the
 * message, and comparing s G - e P with r. The SHA-256 state starts from a precomputed midstate,
 * so the two compressions must run in this order on the same state.
 */
#include <simplicity/curve_schnorr.h>

#include <simplicity/curve_ecmult.h>
#include <simplicity/sha256.h>

#include <cstring>

namespace simplicity_curve {

namespace {

/** SHA-256 state after absorbing the 64-byte prefix T || T, T = SHA-256("BIP0340/challenge"). */
constexpr uint32_t kChallengeMidstate[8] = {0x9cecba11, 0x23925381, 0x11679112, 0xd1627e0f,
                                            0x97c87550, 0x003cc765, 0x90f61164, 0x33e9b66a};

} // namespace

bool schnorrVerify(const unsigned char* sig64, const unsigned char* msg32, const Ge& key)
{
    uint64_t limbs[4];
    limbsFromBytes(limbs, sig64);
    if (feAtLeastPrime(limbs)) return false;
    const Fe r{{limbs[0], limbs[1], limbs[2], limbs[3]}};
    limbsFromBytes(limbs, sig64 + 32);
    if (scalarAtLeastOrder(limbs)) return false;
    const Scalar s{{limbs[0], limbs[1], limbs[2], limbs[3]}};

    // e = SHA-256(prefix || r || P.x || msg): 64 + 96 bytes, two blocks after the prefix.
    uint32_t state[8];
    std::memcpy(state, kChallengeMidstate, sizeof(state));
    unsigned char block[64];
    std::memcpy(block, sig64, 32);
    feToBytes(block + 32, key.x);
    sha256CompressBytes(state, block);
    std::memset(block, 0, sizeof(block));
    std::memcpy(block, msg32, 32);
    block[32] = 0x80;
    // The length counts the 64 prefix bytes too: 64 + 96 = 160 bytes, 1280 bits.
    const uint64_t bitLength = 160 * 8;
    for (int i = 0; i < 8; ++i) block[56 + i] = (unsigned char)(bitLength >> (56 - 8 * i));
    sha256CompressBytes(state, block);
    unsigned char digest[32];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = (unsigned char)(state[i] >> (24 - 8 * j));
    const Scalar e = scalarFromBytes(digest);

    const Ge rp = geSetGej(ecmult(gejFromGe(key), scalarNegate(e), s));
    // The flag is tested first because geSetGej gives infinity as (0, 0), whose y is even and
    // whose x would match r = 0.
    return !rp.infinity && !feIsOdd(rp.y) && feEqual(rp.x, r);
}

} // namespace simplicity_curve
