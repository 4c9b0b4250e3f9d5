// Reward pots and the rule for claiming them. A pot output (a pool's
// collected block rewards) is spendable by anyone; a transaction that spends
// pots is valid only if it pays every delegator of the pool exactly its
// share (shares below 1000 units are not paid at all), keeps at most 1/99 of
// what it delivers for itself, and puts what is left back into one pot of
// the same pool per asset.
//
// Pots and split rounds made from the records-v2 height on are claimed
// round by round (pos/round_claims.h); CheckPotClaim hands those claims on.
// Shares follow the stake registry's delegator weights at each pot's
// creation height. The checks read outputs from peers: every failure is a
// false result with a message, nothing throws, and all sums are taken in
// 128 bits so that no amount can wrap them.
#ifndef KORVANE_POS_POT_CLAIMS_H
#define KORVANE_POS_POT_CLAIMS_H

#include <primitives/coin.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

/** The least share that may be paid to a delegator. */
static constexpr int64_t MIN_POT_SHARE = 1000;
/** A claim may withhold at most 1/POT_WITHHOLD_DIVISOR of what it delivers. */
static constexpr int64_t POT_WITHHOLD_DIVISOR = 99;

/** One first-generation pot a claim spends. */
struct PotClaimEntry {
    int height{0};
    int64_t amount{0};
    uint256 asset;
};

/** What a set of pots owes: per delegator and asset, and the pot totals. */
struct RewardPotMap {
    std::map<CPubKey, std::map<uint256, int64_t>> m_owed;
    std::map<uint256, int64_t> m_pot_totals;
};

/** The script a delegator is paid to: version-0 witness key hash of key. */
CScript DelegatorPayoutScript(const CPubKey& key);

/** The shares of pool's delegators in pots: each pot less 1%, split by the
 *  delegator weights at the pot's height (the 100 heaviest only, once the
 *  hardening rules are in force at that height). */
RewardPotMap ComputePotShares(const CPubKey& pool, const std::vector<PotClaimEntry>& pots);

/** The claim rule for tx judged at height, over its spent coins in input
 *  order. A transaction that spends no pot passes. */
[[nodiscard]] bool CheckPotClaim(const CTransaction& tx, const std::vector<Coin>& spent, int height, std::string& message);

#endif // KORVANE_POS_POT_CLAIMS_H
