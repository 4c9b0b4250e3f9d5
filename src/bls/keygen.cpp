// HKDF-based key generation and the constant-time reduction modulo r.
#include <bls/keygen.h>

#include <bls/constants.h>
#include <bls/wipe.h>
#include <crypto/hmac_sha256.h>
#include <crypto/sha256.h>

#include <cstdint>
#include <cstring>

namespace bls {

using u128 = unsigned __int128;

void ReduceModR48(unsigned char out[32], const unsigned char in[48])
{
    // Shift the input in one bit at a time: acc = 2 acc + bit, then
    // subtract r unless that borrows. acc < r < 2^255 keeps 2 acc + 1 in
    // four limbs; every step runs the same instructions.
    uint64_t acc[4] = {0, 0, 0, 0};
    for (int i = 0; i < 384; ++i) {
        const uint64_t bit = (in[i >> 3] >> (7 - (i & 7))) & 1;
        acc[3] = (acc[3] << 1) | (acc[2] >> 63);
        acc[2] = (acc[2] << 1) | (acc[1] >> 63);
        acc[1] = (acc[1] << 1) | (acc[0] >> 63);
        acc[0] = (acc[0] << 1) | bit;
        uint64_t t[4];
        uint64_t borrow = 0;
        for (int k = 0; k < 4; ++k) {
            const u128 d = (u128)acc[k] - GROUP_ORDER[k] - borrow;
            t[k] = (uint64_t)d;
            borrow = (uint64_t)(d >> 64) & 1;
        }
        const uint64_t keep = 0 - borrow; // all ones: acc < r, keep it
        for (int k = 0; k < 4; ++k) acc[k] = (acc[k] & keep) | (t[k] & ~keep);
    }
    for (int k = 0; k < 4; ++k) {
        for (int b = 0; b < 8; ++b) out[(3 - k) * 8 + b] = (unsigned char)(acc[k] >> (56 - 8 * b));
    }
    Wipe(acc, sizeof(acc));
}

void KeyGen(unsigned char sk_out[32], const unsigned char* ikm, size_t ikm_len,
            const unsigned char* key_info, size_t key_info_len)
{
    static constexpr char salt_text[] = "BLS-SIG-KEYGEN-SALT-";
    static constexpr unsigned char zero = 0;
    static constexpr unsigned char length_be[2] = {0, 48};
    unsigned char salt[32];
    size_t salt_len = sizeof(salt_text) - 1;
    std::memcpy(salt, salt_text, salt_len);
    unsigned char prk[32];
    unsigned char okm[64];
    for (;;) {
        CSHA256().Write(salt, salt_len).Finalize(salt);
        salt_len = 32;
        // HKDF-Extract(salt, IKM || I2OSP(0, 1))
        CHMAC_SHA256(salt, salt_len).Write(ikm, ikm_len).Write(&zero, 1).Finalize(prk);
        // HKDF-Expand(PRK, key_info || I2OSP(48, 2), 48): two blocks.
        const unsigned char one = 1, two = 2;
        CHMAC_SHA256(prk, sizeof(prk)).Write(key_info, key_info_len).Write(length_be, 2).Write(&one, 1).Finalize(okm);
        CHMAC_SHA256(prk, sizeof(prk)).Write(okm, 32).Write(key_info, key_info_len).Write(length_be, 2).Write(&two, 1).Finalize(okm + 32);
        ReduceModR48(sk_out, okm);
        unsigned char nonzero = 0;
        for (int i = 0; i < 32; ++i) nonzero |= sk_out[i];
        if (nonzero) break;
    }
    Wipe(prk, sizeof(prk));
    Wipe(okm, sizeof(okm));
}

} // namespace bls
