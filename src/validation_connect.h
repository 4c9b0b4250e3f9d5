// Block connection: CChainState::ConnectBlock (declared with the chain
// state) applies one block on top of a coins view whose best block is the
// block's parent. It re-runs the context-free block checks, checks every
// transaction against the coins it spends (inputs, per-asset fees, relative
// lock times, the signature-operation budget, scripts and confidential
// amounts, the latter two deferred to the check queue when it has workers),
// checks the coinbase against the block reward and, unless it only checks,
// writes the undo data and moves the view's best block to the block.
//
// It never writes the coin database: the caller owns the view and flushes
// or discards it. On false the view may hold partial effects. The caller
// holds g_chain_lock; the counters below are touched only under it.
#ifndef KORVANE_VALIDATION_CONNECT_H
#define KORVANE_VALIDATION_CONNECT_H

#include <pubkey.h>
#include <script/script.h>
#include <validation_chainstate.h>

#include <cstdint>

/** The assumed-valid block (-assumevalid; all zero: none). Below it, on a
 *  header chain with enough work and more than two weeks of proof ahead,
 *  scripts and confidential amounts are not checked. Set by start-up. */
extern uint256 hashAssumeValid;

/** Proof-equivalent seconds a block must lie below the best header for its
 *  scripts to be skipped under the assumed-valid block. */
static constexpr int64_t ASSUMED_VALID_MIN_PROOF_SECONDS = 60 * 60 * 24 * 7 * 2;

/** Process-wide connection statistics: blocks that passed the block checks
 *  (genesis included) and microsecond totals of the connection stages. */
struct ConnectBlockTimings {
    int64_t blocks_total{0};
    int64_t check_us{0};
    int64_t fork_us{0};
    int64_t connect_us{0};
    int64_t verify_us{0};
    int64_t index_us{0};
};
extern ConnectBlockTimings g_connect_timings;

/** The script a proof-of-stake block led by leader on top of parent pays
 *  every valued coinbase output to: the payee the leader's payout policy in
 *  force draws among its delegators, else the leader's key hash. Block
 *  connection demands it; block production pays it. */
[[nodiscard]] CScript LeaderPayee(const CPubKey& leader, const CBlockIndex* parent, const Consensus::Params& consensus);

#endif // KORVANE_VALIDATION_CONNECT_H
