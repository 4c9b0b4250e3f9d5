// Acceptance of headers and blocks into the chain state: a header enters the
// block index once the header checks pass on a known parent; a block's data
// is stored once the block checks pass on its entry; a block template is
// checked on the tip without storing anything.
//
// A rejected header leaves no entry. A block that breaks a block rule is
// marked failed, except when its body did not match its header
// (BLOCK_MUTATED) or the verdict may change (BLOCK_TRY_LATER): a correct
// copy may arrive, and the same header is checked afresh when offered again.
// Connection to the active chain is activation's business, not acceptance's.
//
// AcceptBlockHeader, AcceptBlock and TestBlockValidity expect g_chain_lock
// held; ProcessNewBlockHeaders takes it itself and must be called without it.
#ifndef KORVANE_VALIDATION_ACCEPT_H
#define KORVANE_VALIDATION_ACCEPT_H

#include <chainparams.h>
#include <consensus/validation.h>
#include <flatfile.h>
#include <primitives/block.h>
#include <validation_chainstate.h>

#include <memory>
#include <vector>

/** A block more than this many heights above the tip, unrequested, is not stored. */
static constexpr int MAX_UNREQUESTED_BLOCK_LEAD = 288;

/** Adds the header to the block index after its checks. ppindex (may be
 *  null) receives its entry, also for a known header; known (may be null)
 *  tells whether the header was in the index already. */
[[nodiscard]] bool AcceptBlockHeader(ChainstateManager& chainman, const CBlockHeader& block, BlockValidationState& state,
                                     const CChainParameters& chainparams, CBlockIndex** ppindex = nullptr, bool* known = nullptr);

/** The moment (seconds, GetTimeSeconds) a new header last passed the
 *  contextual header checks in AcceptBlockHeader; 0 when none has since
 *  start. Any thread, no lock. */
[[nodiscard]] int64_t GetLastGoodHeaderTime();
/** Back to 0, as at start (tests). */
void ResetLastGoodHeaderTime();

/** AcceptBlockHeader for each header in order, stopping at the first
 *  failure; ppindex receives the last accepted entry and all_known whether
 *  every header was known. Takes g_chain_lock. */
[[nodiscard]] bool ProcessNewBlockHeaders(ChainstateManager& chainman, const std::vector<CBlockHeader>& headers,
                                          BlockValidationState& state, const CChainParameters& chainparams,
                                          const CBlockIndex** ppindex = nullptr, bool* all_known = nullptr);

/** Accepts the header, checks the block on its entry and stores its data.
 *  An unrequested block is stored only when it may matter (more work than
 *  the tip, not far ahead, enough chain work). dbp: the block's known
 *  position in the block files, or null. fNewBlock (may be null) is set when
 *  the block's data was written. */
[[nodiscard]] bool AcceptBlock(CChainState& chainstate, const std::shared_ptr<const CBlock>& pblock, BlockValidationState& state,
                               CBlockIndex** ppindex, bool fRequested, const FlatFilePos* dbp, bool* fNewBlock);

/** Whether block would connect on pindexPrev, the active tip: header,
 *  block and connection rules on a scratch entry and scratch coins view.
 *  Writes nothing. A refusal is the caller's to report (the state holds
 *  it); it is logged in the validation category only, never as an error. */
[[nodiscard]] bool TestBlockValidity(BlockValidationState& state, const CChainParameters& chainparams, CChainState& chainstate,
                                     const CBlock& block, CBlockIndex* pindexPrev, bool fCheckPOW = true,
                                     bool fCheckMerkleRoot = true);

#endif // KORVANE_VALIDATION_ACCEPT_H
