// Context-free transaction checks: the rules a transaction must meet on its
// own, before any coin lookup or script check. Pure function of the
// transaction, MAX_MONEY and g_con_quillonmode; any thread, no locks.
#ifndef KORVANE_CONSENSUS_TX_CHECK_H
#define KORVANE_CONSENSUS_TX_CHECK_H

#include <consensus/validation.h>

class CTransaction;

/** Largest block weight; a transaction's no-witness size times 4 may not exceed it. */
static constexpr unsigned int MAX_BLOCK_WEIGHT = 4000000;
static constexpr int WITNESS_SCALE_FACTOR = 4;

/** True when every check passes (state untouched); otherwise the first
 *  failing check's reject reason is recorded as TX_CONSENSUS and false returned. */
[[nodiscard]] bool CheckTransaction(const CTransaction& tx, TxValidationState& state);

#endif // KORVANE_CONSENSUS_TX_CHECK_H
