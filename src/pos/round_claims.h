// Split rounds: from the records-v2 height on, the pots of one pool made in
// one split epoch and one asset form a round that pays the stakers behind
// the pool when the epoch began. Stakers are hashed into a power-of-two
// number of buckets; each claim pays one bucket of every round it touches
// and carries the rest forward in a round output whose paid bitmap gains
// one bit, until the last bucket is paid and the remainder closes into a
// pot. Shares are relative to the total weight recorded in the round.
//
// Like the first-generation rule, every failure is a false result with a
// message at the first rule broken; sums are 128-bit.
#ifndef KORVANE_POS_ROUND_CLAIMS_H
#define KORVANE_POS_ROUND_CLAIMS_H

#include <pos/stake_registry.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/** The height a coin created in the mempool is judged at. */
static constexpr uint32_t MEMPOOL_HEIGHT_MARKER = 0x7FFFFFFF;

/** The bucket of staker among n (a power of two): the first four bytes,
 *  little-endian, of SHA-256("KRVBKT" || salt || key), masked by n - 1. */
uint32_t PotBucketIndex(const uint256& salt, const CPubKey& staker, uint32_t buckets);

/** Clear bits among the round's buckets. */
uint32_t CountUnpaidBuckets(const RoundData& round);

/** What bucket b of a round owes each of its stakers (shares of at least
 *  1000 units only). */
std::map<CPubKey, int64_t> ComputeBucketShares(const CPubKey& pool, const RoundData& terms, uint32_t bucket);

/** The claim rule over rounds, for a claim that touches a pot or round of
 *  the records-v2 generation. */
[[nodiscard]] bool CheckRoundClaim(const CTransaction& tx, const std::vector<Coin>& spent, std::string& message);

#endif // KORVANE_POS_ROUND_CLAIMS_H
