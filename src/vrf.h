// Verifiable random function of the staker sortition: an elliptic-curve VRF
// over secp256k1 with SHA-256, laid out like the ECVRF of RFC 9381 with
// try-and-increment hashing to the curve, but with its own suite byte (0xFF),
// its own nonce derivation and stricter acceptance rules.
//
// Only the holder of a key can compute the 81-byte proof of an input; anyone
// with the compressed public key can verify it, and a proof determines a
// unique 32-byte output. Proving is deterministic.
//
// Proof: Gamma (33-byte compressed point) || c (16 bytes) || s (32-byte
// scalar). The challenge c is used as a 32-byte scalar whose upper 16 bytes
// are zero.
//
// Every failure is a result (empty proof, false, empty output); nothing
// throws or logs. No state survives a call except the process-wide curve
// context, created once and afterwards only read: any thread may prove and
// verify at any time. Copies of secrets are wiped on every exit.
#ifndef KORVANE_VRF_H
#define KORVANE_VRF_H

#include <key.h>
#include <pubkey.h>

#include <secp256k1.h>

#include <array>
#include <cstddef>
#include <span>
#include <vector>

inline constexpr size_t VRF_PROOF_SIZE = 81;
inline constexpr size_t VRF_OUTPUT_SIZE = 32;
inline constexpr size_t VRF_POINT_SIZE = 33;
inline constexpr size_t VRF_CHALLENGE_SIZE = 16;
/** First byte of every hash input of this VRF. */
inline constexpr unsigned char VRF_SUITE = 0xFF;

using VrfPointBytes = std::array<unsigned char, VRF_POINT_SIZE>;

/** The process-wide curve context of this VRF (signing and verification,
 *  randomised once from the strong random source). */
const secp256k1_context* GetVrfContext();

/** The proof of alpha under key; empty when the key is invalid or its public
 *  key is not compressed, or on any curve failure. */
std::vector<unsigned char> VrfProve(const CKey& key, std::span<const unsigned char> alpha);

/** True, with the 32-byte output in `output`, when `proof` is a valid proof of
 *  alpha under the compressed key `pubkey`; false otherwise (output cleared). */
[[nodiscard]] bool VrfVerify(const CPubKey& pubkey, std::span<const unsigned char> alpha,
                             std::span<const unsigned char> proof, std::vector<unsigned char>& output);

/** The output a proof determines, or empty when it is not 81 bytes or its
 *  Gamma does not parse. The proof is NOT verified. */
std::vector<unsigned char> VrfProofToHash(std::span<const unsigned char> proof);

/** Try-and-increment hashing of (PK_string, alpha) to a point with even y;
 *  false when none of the 256 candidates is a point. */
[[nodiscard]] bool VrfHashToCurve(std::span<const unsigned char> pk_string, std::span<const unsigned char> alpha,
                                  secp256k1_pubkey& point);

/** 16 zero bytes, then the first 16 bytes of the hash of the five 33-byte
 *  point strings (given in the order Y, H, Gamma, U, V). */
std::array<unsigned char, 32> VrfChallenge(std::span<const unsigned char> p1, std::span<const unsigned char> p2,
                                           std::span<const unsigned char> p3, std::span<const unsigned char> p4,
                                           std::span<const unsigned char> p5);

/** scalar·point for an arbitrary point, in constant time in the scalar;
 *  false when the scalar is zero or not below the group order. */
[[nodiscard]] bool VrfPointMultiply(const secp256k1_pubkey& point, const unsigned char* scalar32,
                                    secp256k1_pubkey& product);

/** The 33-byte compressed form of a point. */
[[nodiscard]] bool VrfSerializePoint(const secp256k1_pubkey& point, VrfPointBytes& out);

namespace vrf_detail {
/** The curve part of VrfProve, from the 32 secret bytes and their 33-byte
 *  compressed public key (which the caller derived from them). Kept apart
 *  from the key layer so that it can be checked for constant time alone. */
std::vector<unsigned char> ProveWithSecret(const unsigned char* secret32, std::span<const unsigned char> pk_string,
                                           std::span<const unsigned char> alpha);
} // namespace vrf_detail

#endif // KORVANE_VRF_H
