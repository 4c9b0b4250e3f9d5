// The claim of a split pool's second-generation rewards: the pool's rounds
// (continuing round outputs first, then one fresh round per epoch and asset
// of its mature pots), one bucket of each paid, at most 50 rounds a claim.
// The weights behind a round are read from the stake registry once per
// round and bucketed in one pass, so a claim without a controller costs one
// registry read per round, not one per bucket.
//
// The caller holds cs_wallet; the registry takes its own mutex inside its
// reads. Failures are RPC error objects.
#ifndef KORVANE_WALLET_RPC_POOL_CLAIMS_H
#define KORVANE_WALLET_RPC_POOL_CLAIMS_H

#include <consensus/amount.h>
#include <pos/stake_registry.h>
#include <primitives/asset.h>
#include <primitives/transaction.h>
#include <pubkey.h>

#include <map>
#include <optional>
#include <utility>
#include <vector>

class UniValue;

namespace wallet {

class CWallet;

/** One round a claim pays a bucket of. */
struct PlannedRound {
    CAsset asset;
    RoundData record;
    /** What the round holds on chain now. */
    CAmount value{0};
    std::vector<std::pair<COutPoint, PotEntry>> swept;
    /** A round opened by this claim from plain pots (weights read once). */
    bool fresh{false};
    StakeRegistry::KeyWeights weights;
    int bucket{-1};
    std::map<CPubKey, int64_t> shares;
    CAmount payout{0};
};

/** The shares of every bucket of a round from one set of weights: what
 *  ComputeBucketShares gives bucket by bucket. */
std::vector<std::map<CPubKey, int64_t>> ComputeAllBucketShares(const CPubKey& pool, const RoundData& terms,
                                                               const StakeRegistry::KeyWeights& weights);
/** Bit bucket of the round's paid bitmap is set. */
bool BucketPaid(const RoundData& round, uint32_t bucket);
/** The rounds a claim at next_height pays and the bucket of each: the
 *  controller's bucket when given, else the unpaid bucket owed the most
 *  (the lower on ties); at most 50. */
std::vector<PlannedRound> PlanPoolRounds(const CPubKey& signer, const std::optional<CPubKey>& controller,
                                         const std::map<COutPoint, PotEntry>& pots, int next_height);
/** Builds, checks and broadcasts the claim; its result object. */
UniValue ClaimPoolRounds(CWallet& wallet, const CPubKey& signer, const std::optional<CPubKey>& controller,
                         const std::map<COutPoint, PotEntry>& pots, int next_height);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_POOL_CLAIMS_H
