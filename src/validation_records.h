// The record rules: stake records (delegations, payout announcements, BLS
// registrations inside staking outputs), reward-pot claims and supervision
// records, checked against the stake registry and against the records seen
// before in the same block or template.
//
// CheckPosRecordRules judges one transaction within a caller's context (an
// empty one per transaction for the mempool, one per template for block
// assembly); it changes the context only when the transaction passes. The
// block functions are block connection's: the same rules with block-wide
// sets over the block's undo data. All are called under g_chain_lock; the
// registry's lookups take its own mutex. Failures are values (a reject
// reason, for blocks a state), never exceptions.
#ifndef KORVANE_VALIDATION_RECORDS_H
#define KORVANE_VALIDATION_RECORDS_H

#include <consensus/validation.h>
#include <pos/record_check_context.h>
#include <primitives/block.h>
#include <primitives/coin.h>
#include <primitives/transaction.h>

#include <string>
#include <vector>

class CBlockUndo;
namespace Consensus {
struct Params;
}

/** Payout records of the split mode count at height: always without a
 *  split-payout height; on a chain whose guard genesis is set and is not
 *  its own genesis at every height; else from that height on. */
[[nodiscard]] bool IsSplitPayoutActive(const Consensus::Params& params, int height);

/** The record rules for tx in a block at height, spent being the coins its
 *  inputs spend in input order. On failure reason names the rule (and, for
 *  "bad-pot-claim", pot_claim_text explains it) and context is unchanged. */
[[nodiscard]] bool CheckPosRecordRules(const CTransaction& tx, const std::vector<Coin>& spent, int height,
                                       const Consensus::Params& params, RecordCheckContext& context, std::string& reason,
                                       std::string& pot_claim_text);

/** The stake record rules of a whole block whose spent coins are in undo
 *  (one record per non-coinbase transaction, in block order). */
[[nodiscard]] bool CheckBlockRecordRules(const CBlock& block, const CBlockUndo& undo, int height, const Consensus::Params& params,
                                         BlockValidationState& state);

/** The supervision record rules of a whole block (in force from the
 *  hardening height). */
[[nodiscard]] bool CheckBlockSupervisionRules(const CBlock& block, const CBlockUndo& undo, BlockValidationState& state);

/** The reward-pot claim rule for every non-coinbase transaction of a block
 *  once split payouts are active at height. */
[[nodiscard]] bool CheckBlockPotClaims(const CBlock& block, const CBlockUndo& undo, int height, const Consensus::Params& params,
                                       BlockValidationState& state);

#endif // KORVANE_VALIDATION_RECORDS_H
