// BLS12-381 signatures for the proof-of-stake committee: the
// proof-of-possession scheme with minimal public keys (public keys are
// compressed G1 points of 48 bytes, signatures and proofs of possession
// compressed G2 points of 96 bytes), messages hashed to G2 with
// expand_message_xmd(SHA-256) and simplified SWU, no augmentation.
//
// Every function is stateless and may be called from any thread at the
// same time; none throws, logs or keeps a copy of its inputs. Results are
// a truth value or a byte vector that is empty on any failure. Secret key
// material (32 bytes) is turned into the secret scalar inside each call and
// the scalar is wiped before the call returns.
#ifndef KORVANE_BLS_BLS_H
#define KORVANE_BLS_BLS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

inline constexpr size_t BLS_SECRET_MATERIAL_SIZE = 32;
inline constexpr size_t BLS_SECRET_SCALAR_SIZE = 32;
inline constexpr size_t BLS_PUBKEY_SIZE = 48;
inline constexpr size_t BLS_SIGNATURE_SIZE = 96;
inline constexpr size_t BLS_MESSAGE_SIZE = 32;

/** Domain-separation tag for signing and verifying messages. */
inline constexpr std::string_view BLS_SIGNATURE_TAG{"BLS_SIG_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_"};
/** Domain-separation tag for making and checking proofs of possession. */
inline constexpr std::string_view BLS_POSSESSION_TAG{"BLS_POP_BLS12381G2_XMD:SHA-256_SSWU_RO_POP_"};

/** A secret scalar (big-endian, nonzero, below the group order). The bytes
 *  are wiped when the object is destroyed. */
class CBlsSecretScalar
{
public:
    unsigned char bytes[BLS_SECRET_SCALAR_SIZE]{};

    CBlsSecretScalar() = default;
    CBlsSecretScalar(const CBlsSecretScalar&) = delete;
    CBlsSecretScalar& operator=(const CBlsSecretScalar&) = delete;
    ~CBlsSecretScalar();
};

/** KeyGen (HKDF-SHA-256, empty key info) of exactly 32 bytes of key
 *  material. False, with `scalar` zeroed, for any other length. */
[[nodiscard]] bool BlsDeriveSecretKey(std::span<const unsigned char> material, CBlsSecretScalar& scalar) noexcept;

/** The 48-byte public key of the material, or empty. */
std::vector<unsigned char> BlsPublicKeyFromSecret(std::span<const unsigned char> material) noexcept;

/** The deterministic 96-byte signature of a 32-byte message, or empty. */
std::vector<unsigned char> BlsSign(std::span<const unsigned char> material, std::span<const unsigned char> message) noexcept;

/** The 96-byte proof of possession: the signature of the 48-byte public key
 *  under the possession tag; or empty. */
std::vector<unsigned char> BlsProvePossession(std::span<const unsigned char> material) noexcept;

/** True when `signature` (96 bytes) is a valid signature of `message` (32
 *  bytes) under `pubkey` (48 bytes): both points decode, lie in their
 *  subgroups, the key is not the identity, and the pairing check holds. */
[[nodiscard]] bool BlsVerifySignature(std::span<const unsigned char> pubkey, std::span<const unsigned char> message,
                                      std::span<const unsigned char> signature) noexcept;

/** True when `proof` (96 bytes) is a valid proof of possession of `pubkey`
 *  (48 bytes). */
[[nodiscard]] bool BlsVerify(std::span<const unsigned char> pubkey, std::span<const unsigned char> proof) noexcept;

/** True when `signature` is valid for `message` under the sum of the
 *  listed keys (every holder signed the same message). Makes no
 *  rogue-key defence: callers check each key's proof of possession first. */
[[nodiscard]] bool BlsVerifyAggregate(const std::vector<std::vector<unsigned char>>& pubkeys,
                                      std::span<const unsigned char> message, std::span<const unsigned char> signature) noexcept;

/** A public key decoded and checked once (on the curve, in G1, not the
 *  identity), so that aggregates over many such keys verify without decoding
 *  or checking every key again. Copyable; holds no secret. */
class CBlsCheckedPubKey
{
public:
    /** The checked form of a 48-byte key, or none. */
    [[nodiscard]] static std::optional<CBlsCheckedPubKey> FromBytes(std::span<const unsigned char> pubkey) noexcept;
    /** The 48-byte key it was made from. */
    const std::array<unsigned char, BLS_PUBKEY_SIZE>& Bytes() const { return m_bytes; }

private:
    friend struct BlsCheckedPubKeyAccess;
    CBlsCheckedPubKey() = default;
    std::array<unsigned char, BLS_PUBKEY_SIZE> m_bytes{};
    /** The decoded point, in the curve code's internal form. */
    alignas(uint64_t) std::array<unsigned char, 104> m_point{};
};

/** True when `signature` is valid for `message` under the sum of the
 *  checked keys: BlsVerifyAggregate without decoding or subgroup-checking
 *  the keys again (the sum and the signature are still checked). No
 *  rogue-key defence: callers check each key's proof of possession first. */
[[nodiscard]] bool BlsVerifyAggregateChecked(std::span<const CBlsCheckedPubKey> pubkeys, std::span<const unsigned char> message,
                                             std::span<const unsigned char> signature) noexcept;

/** The 48-byte sum of the keys (the identity encodes as 0xC0 and zeros);
 *  empty for an empty list or any bad element. */
std::vector<unsigned char> BlsAggregatePubKeys(const std::vector<std::vector<unsigned char>>& pubkeys) noexcept;

/** The 96-byte sum of the signatures; empty for an empty list or any bad
 *  element. */
std::vector<unsigned char> BlsAggregateSignatures(const std::vector<std::vector<unsigned char>>& signatures) noexcept;

#endif // KORVANE_BLS_BLS_H
