// The pool's supervision sweep as the chain state runs it: after a block
// whose outputs carry supervision records or declarations is connected (the
// registry has applied it by then), and once at start-up after the
// registry is rebuilt and the pool loaded. Callers hold g_chain_lock; the
// pool lock is taken here.
#ifndef KORVANE_VALIDATION_SUPERVISION_POOL_H
#define KORVANE_VALIDATION_SUPERVISION_POOL_H

#include <primitives/block.h>

class CChainState;

/** Whether some output of block is a supervision declaration or record of
 *  its own asset: only such a block can make a pool transaction invalid
 *  through the supervision state. */
[[nodiscard]] bool BlockCarriesSupervision(const CBlock& block);

/** Evicts from chainstate's pool (when it has one) every transaction the
 *  supervision registry now invalidates, judged over the chain's coins
 *  with the pool's outputs available. Start-up calls it once. */
void RemoveStaleSupervisionFromMempool(CChainState& chainstate);

#endif // KORVANE_VALIDATION_SUPERVISION_POOL_H
