// Where a proof-of-stake block's payout must go. A signer that announced a
// payout policy binds every block it leads from the policy's activation
// height on: mode 1 ("direct") pays the policy's script, mode 2 ("lottery")
// pays the operator with probability commission/10000 and otherwise one
// participant drawn by stake weight, mode 3 ("split") pays the operator with
// that probability and otherwise the pool's pot. Without a policy the leader
// itself is paid. The draws read a seed taken from the parent-chain anchor of
// an ancestor block, so no producer can steer them.
//
// Everything here is a pure function of its inputs: the caller passes the
// policy in force for the leader at the height (the stake registry's
// policy with the greatest activation height not above it, or none) and the
// leader's participants (staker -> current weight of every staker whose
// effective signer is the leader, ordered by key).
#ifndef KORVANE_POS_PAYOUT_H
#define KORVANE_POS_PAYOUT_H

#include <consensus/params.h>
#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>

class CBlockIndex;

/** Basis points of a whole commission. */
inline constexpr uint32_t PAYOUT_COMMISSION_SCALE = 10000;

/** "direct" (1), "lottery" (2), "split" (3); "leader" for any other mode. */
std::string PayoutModeName(uint8_t mode);

/** The payout seed of the block after `index` (its parent): below the
 *  hardening height, or at heights 1 and 2, the next height's sortition
 *  seed; from the hardening height on a tagged hash of the anchor two
 *  blocks further down and the height. 32 zero bytes without an index. */
uint256 ComputePayoutSeed(const CBlockIndex* index, const Consensus::Params& params);

/** The first 8 bytes of SHA-256(seed ‖ tag), little-endian. */
uint64_t PayoutDrawNumber(const uint256& seed, std::span<const unsigned char> tag);

/** OP_DUP OP_HASH160 push(HASH160(key)) OP_EQUALVERIFY OP_CHECKSIG. */
CScript MakeP2PKHScript(const CPubKey& key);

/** The script a payout must pay under a policy of the given mode, payout
 *  script and commission, for leader, participants and seed. */
CScript DrawPayoutScript(const CPubKey& leader, uint8_t mode, const CScript& payout_script, uint32_t commission,
                         const std::map<CPubKey, int64_t>& participants, const uint256& seed);

/** The script the payout of a block led by `leader` must pay, given the
 *  policy in force (a payout policy record with `mode`, `payout_script`
 *  and `commission`; null when the leader has none at the height). */
template <typename Policy>
CScript DrawPayoutRecipient(const CPubKey& leader, const Policy* policy_in_force,
                            const std::map<CPubKey, int64_t>& participants, const uint256& seed)
{
    if (policy_in_force == nullptr) return MakeP2PKHScript(leader);
    return DrawPayoutScript(leader, policy_in_force->mode, policy_in_force->payout_script, policy_in_force->commission,
                            participants, seed);
}

#endif // KORVANE_POS_PAYOUT_H
