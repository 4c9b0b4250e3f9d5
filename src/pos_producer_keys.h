// What a staker's keys give the committee: the BLS12-381 secret every
// committee member derives from its staking key, and, on chains with a
// public committee, the seats a set of member keys holds at a height and
// the certificate that names those members.
//
// The BLS secret is SHA-256("korvane/pos-bls/v1" || the key's 32 secret
// bytes): the producer, the gossip committee side, the BLS registration
// command and the wallet's stake registration all get the same BLS key pair
// from the same staking key, compressed or not. The secret lives in locked
// memory and is wiped when freed.
//
// The seat functions read the stake registry (it takes its own mutex for a
// snapshot); the caller must not hold it. Nothing here throws for data
// reasons.
#ifndef KORVANE_POS_PRODUCER_KEYS_H
#define KORVANE_POS_PRODUCER_KEYS_H

#include <key.h>
#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <set>
#include <vector>

class StakeRegistry;

/** The domain tag of the committee BLS secret (ASCII, no terminator). */
inline constexpr char COMMITTEE_BLS_DOMAIN_TAG[] = "korvane/pos-bls/v1";

/** The 32-byte committee BLS secret of a staking key; empty for an invalid
 *  key (every caller then treats the derivation as failed). */
[[nodiscard]] SecureByteVector DeriveCommitteeBlsSecret(const CKey& key);

/** The public-committee seats held at height by the given keys: the sum of
 *  the seat counts of the seat holders (ComputeCommitteeSeats) that are in
 *  the set. Keys without a seat add nothing. */
[[nodiscard]] int32_t CountHeldSeats(const StakeRegistry& registry, const uint256& seed, int32_t height,
                                     const std::set<CPubKey>& members);

/** The signer field of a public-committee certificate: bit i (bit i % 8 of
 *  byte i / 8) set when seat holder i is in the set; it ends with the byte
 *  of its highest set bit (empty when no holder is in the set). Also the
 *  seats those holders hold. */
struct PublicCommitteeSigners {
    std::vector<unsigned char> bitfield;
    int32_t seats{0};
};
[[nodiscard]] PublicCommitteeSigners PublicCommitteeSignersOf(const StakeRegistry& registry, const uint256& seed, int32_t height,
                                                              const std::set<CPubKey>& members);

/** The certificate of a public committee: leader signature, aggregate BLS
 *  signature, the signer field of the members, and the seats they hold
 *  once the seat rule applies at height (from -poshardeningheight, when
 *  that is at least 1); below it no seat count. */
[[nodiscard]] CScript BuildPublicCommitteeCertificate(const std::vector<unsigned char>& leader_signature,
                                                      const std::vector<unsigned char>& aggregate_signature,
                                                      const StakeRegistry& registry, const uint256& seed, int32_t height,
                                                      const std::set<CPubKey>& members);

#endif // KORVANE_POS_PRODUCER_KEYS_H
