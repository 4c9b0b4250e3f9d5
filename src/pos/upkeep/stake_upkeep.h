// Keeping the stake registry in step with the active chain, one block at a
// time. When a block becomes the tip its staking, pot and split-round
// outputs, delegation and payout records (created and spent) become registry
// mutations; when the tip is disconnected they are undone from the block and
// its undo data (the coins it spent). Proof-of-stake chains only, blocks
// above height 0 only.
//
// Called on the validation thread under g_chain_lock; each mutation takes
// the registry mutex by itself, so readers that take only that mutex may see
// a block half applied. Neither operation fails: mismatching removals are
// silent, and undo data shorter than the block (which the block files never
// give) is read only as far as it goes.
#ifndef KORVANE_POS_UPKEEP_STAKE_UPKEEP_H
#define KORVANE_POS_UPKEEP_STAKE_UPKEEP_H

class CBlock;
class CBlockUndo;

/** Applies the block that just became the tip at height. */
void PosApplyBlockStake(const CBlock& block, const CBlockUndo& undo, int height);
/** Reverses PosApplyBlockStake for the block at height that was just
 *  disconnected. */
void PosUndoBlockStake(const CBlock& block, const CBlockUndo& undo, int height);

#endif // KORVANE_POS_UPKEEP_STAKE_UPKEEP_H
