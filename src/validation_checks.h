// Header and block checks. CheckBlockHeader and CheckBlock need no context
// beyond the consensus parameters; ContextualCheckBlockHeader and
// ContextualCheckBlock need the parent entry and run every rule that depends
// on the chain below the header (challenge, checkpoints, times, height,
// version, dynamic-federation entries; lock times, coinbase height and
// witnesses, witness commitment, weight).
//
// All checks are pure: they read their arguments and the settings fixed at
// start-up, write nothing, and record the verdict in the state (result,
// reject reason, debug text). Headers and blocks come from peers: every
// malformed input ends in a verdict, never in a crash. Callers of the
// contextual checks hold the chain-state lock (the entries they walk must
// not change under them).
#ifndef KORVANE_VALIDATION_CHECKS_H
#define KORVANE_VALIDATION_CHECKS_H

#include <consensus/amount.h>
#include <consensus/tx_check.h>
#include <consensus/validation.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <versionbits.h>

#include <cstdint>
#include <string>

class CBlockIndex;
class CChainParameters;
namespace Consensus {
struct Params;
}
namespace node {
class BlockManager;
}

/** A header may be at most this many seconds ahead of the adjusted time. */
static constexpr int64_t MAX_FUTURE_BLOCK_TIME = 2 * 60 * 60;
/** The block weight limit when the chain sets none. */
static constexpr uint32_t DEFAULT_MAX_BLOCK_WEIGHT = 4'000'000;
/** The limit of the legacy signature-operation count, times the scale. */
static constexpr int64_t MAX_BLOCK_SIGOPS_COST = 80'000;
/** Version bits reserved for future header extensions of dynamic-federation headers. */
static constexpr uint32_t DYNAFED_HF_EXTENSION_BITS = 0x07800000;
/** Lock-time flag: use the median time past of the tip as the cutoff. */
static constexpr int LOCKTIME_MEDIAN_TIME_PAST = 1 << 1;

/** The process-wide cache of deployment states, guarded by its own mutex. */
extern VersionBitsCache g_versionbitscache;
/** Whether the chain parameters' checkpoints are enforced (-checkpoints). */
extern bool g_checkpoints_enabled;

/** The weight limit in force: the chain's setting, or the default for 0. */
[[nodiscard]] uint32_t MaxBlockWeight(const Consensus::Params& params);

/** The index of the last coinbase output carrying a witness commitment
 *  (a script of at least 38 bytes starting 6a 24 aa 21 a9 ed), or -1. */
[[nodiscard]] int GetWitnessCommitmentIndex(const CBlock& block);

/** The header's proof, unless it is the genesis header or fCheckProof is off. */
[[nodiscard]] bool CheckBlockHeader(const CBlockHeader& block, BlockValidationState& state, const Consensus::Params& params,
                                    bool fCheckProof = true);

/** Every rule of a header that depends on its parent (which must not be
 *  null) and on the node's adjusted time. */
[[nodiscard]] bool ContextualCheckBlockHeader(const CBlockHeader& block, BlockValidationState& state, const node::BlockManager& blockman,
                                              const CChainParameters& chainparams, const CBlockIndex* pindexPrev, int64_t nAdjustedTime);

/** The proof-of-stake finality rules of a header at height (parent prev):
 *  nothing at or below the checkpoint-finalized block or forking below it,
 *  and the configured (-poscheckpoint) checkpoints. Part of
 *  ContextualCheckBlockHeader on proof-of-stake chains. */
[[nodiscard]] bool CheckPosFinalityRules(const CBlockHeader& block, BlockValidationState& state, const node::BlockManager& blockman,
                                         const CBlockIndex& prev, int height);

/** The dynamic-federation header rules once the deployment is active for
 *  the block after pindexPrev. */
[[nodiscard]] bool CheckDynaFedHeaderRules(const CBlockHeader& block, BlockValidationState& state, const CChainParameters& chainparams,
                                           const CBlockIndex* pindexPrev);

/** The context-free block rules. A block that passed them with both flags
 *  on is remembered (fChecked) and passes again at once. */
[[nodiscard]] bool CheckBlock(const CBlock& block, BlockValidationState& state, const Consensus::Params& params, bool fCheckProof = true,
                              bool fCheckMerkleRoot = true);

/** The block rules that depend on the parent entry (null only for a block
 *  at height 0, which needs a CSV height above 0). */
[[nodiscard]] bool ContextualCheckBlock(const CBlock& block, BlockValidationState& state, const Consensus::Params& params,
                                        const CBlockIndex* pindexPrev);

/** Whether tx is final in the block after active_chain_tip (not null). */
[[nodiscard]] bool IsFinalForNextBlock(const CBlockIndex* active_chain_tip, const CTransaction& tx, int flags);

/** The block subsidy at a height: the initial subsidy halved every interval, 0 after 64 halvings. */
[[nodiscard]] CAmount BlockSubsidyAtHeight(int height, const Consensus::Params& params);

// Unbonding for the next block.
class CCoinsViewCache;
/** Whether tx would break the unbonding rules in the block after tip (not
 *  when proof of stake or the rules are off, nor without a tip); the rule's
 *  reason is left in reason. Coins above the tip count as not yet made. */
[[nodiscard]] bool PosUnbondingFailsNextBlock(const CTransaction& tx, const CCoinsViewCache& view, const CBlockIndex* tip,
                                              const Consensus::Params& params, std::string& reason);

#endif // KORVANE_VALIDATION_CHECKS_H
