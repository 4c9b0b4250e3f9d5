// The one-time UTXO recovery a chain may configure: at one height a fixed
// list of unspent outputs is retired and a fixed list of outputs created in
// their place, without a transaction in the block. Block connection applies
// it into an undo record appended after those of the block's transactions;
// disconnection restores the retired coins from that record and removes the
// created ones, which are named by the synthetic recovery transaction.
//
// The recovery is all or nothing: a retire outpoint that is not an unspent
// coin, or one named twice, skips it whole (the undo record stays empty), so
// a disconnection always finds exactly what connection did. Called under
// g_chain_lock on the caller's coins view.
#ifndef KORVANE_VALIDATION_RECOVERY_H
#define KORVANE_VALIDATION_RECOVERY_H

#include <consensus/params.h>
#include <primitives/transaction.h>

class CCoinsViewCache;
class CTxUndo;

/** Version 2, lock time 0, one input per retired outpoint (empty script,
 *  final sequence), one explicit output per created entry, in list order. */
[[nodiscard]] SharedTransaction MakeUtxoRecoveryTx(const Consensus::UtxoRecovery& recovery);

/** Retires the outpoints into undo (in list order) and creates the outputs
 *  as coins of height, or changes nothing and logs why it was skipped. */
void ApplyUtxoRecovery(const Consensus::UtxoRecovery& recovery, CCoinsViewCache& view, int height, CTxUndo& undo);

#endif // KORVANE_VALIDATION_RECOVERY_H
