// The two-step exit from staking. A staking output may be spent only into
// stake again or into an unbonding record of the same key (less a fee of at
// most what the transaction pays in the policy asset and about 1% of the
// stake it spends); an unbonding record may be spent only once the unbonding
// depth has passed since the block that created it.
//
// Points in time are block heights, or parent-chain anchor heights on
// anchored chains; the caller chooses by the point function it passes. The
// check reads the spent coins through a lookup (an absent coin reads as
// empty) and never throws for data reasons.
#ifndef KORVANE_POS_UNBONDING_H
#define KORVANE_POS_UNBONDING_H

#include <primitives/coin.h>
#include <primitives/transaction.h>

#include <cstdint>
#include <functional>
#include <string>

/** The coin an outpoint names, empty when there is none. */
using UnbondingCoinLookup = std::function<Coin(const COutPoint&)>;
/** The point (height or anchor height) of the block at a coin's creation
 *  height on the chain being judged, or -1 when there is none. */
using UnbondingPointOfHeight = std::function<int64_t(int64_t)>;

/** True when tx passes both steps at spend point `spend_point`; on failure
 *  reason is "bad-unbond-premature" or "bad-unbond-required". */
[[nodiscard]] bool CheckPosUnbonding(const CTransaction& tx, const UnbondingCoinLookup& coins, uint32_t spend_point,
                                     const UnbondingPointOfHeight& point_of_height, uint32_t depth, std::string& reason);

#endif // KORVANE_POS_UNBONDING_H
