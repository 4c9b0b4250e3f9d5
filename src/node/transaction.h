// Submitting a transaction on behalf of a wallet, the GUI or a command, and
// finding one by id.
//
// BroadcastTransaction enforces the caller's fee ceiling, skips what is
// already confirmed or already pending, optionally waits until every
// subscriber of the event bus has seen the new mempool entry, and hands
// the ids to the node's relay. It holds g_chain_lock from the coin check to
// the end of submission (the mempool lock inside it) and relays without
// it; the caller holds neither, and asks for waiting only when it is not on
// the event thread.
//
// LookupTransaction takes no node lock itself.
#ifndef KORVANE_NODE_TRANSACTION_H
#define KORVANE_NODE_TRANSACTION_H

#include <consensus/amount.h>
#include <primitives/transaction.h>
#include <util/error.h>

#include <string>

class CBlockIndex;
class CTxMemPool;
namespace node {
class BlockManager;
} // namespace node
class uint256;
namespace Consensus {
struct Params;
} // namespace Consensus

namespace node {

struct NodeContext;

/** The asset tx pays its fee in: the policy asset, or, on a confidential
 *  chain, that of its last explicit fee output. */
CAsset FeeAsset(const CTransaction& tx);

/** Submits tx to the mempool and, with relay, relays it. Values: OK,
 *  INPUTS_MISSING, ALREADY_CONFIRMED, MEMPOOL_REFUSED, MEMPOOL_FAILURE,
 *  FEE_ABOVE_MAXIMUM. err_string is written for mempool refusals only (the
 *  validation state's text). A max_tx_fee of 0 or less sets no ceiling.
 *  node must hold a chainstate manager and a mempool, and, with relay, a
 *  relay (broken invariants otherwise). */
[[nodiscard]] TransactionError BroadcastTransaction(NodeContext& node, SharedTransaction tx, std::string& err_string,
                                                    const CAmount& max_tx_fee, bool relay, bool wait_callback);

/** The transaction with that id from the mempool (when no block is given),
 *  the transaction index (g_txindex, when running; only the given block's
 *  entry when a block is given), or the given block (read through blockman);
 *  null when not found. block_hash is set for a confirmed result. */
[[nodiscard]] SharedTransaction LookupTransaction(const BlockManager& blockman, const CBlockIndex* block_index, const CTxMemPool* mempool, const uint256& hash,
                                                  const Consensus::Params& params, uint256& block_hash);

} // namespace node

#endif // KORVANE_NODE_TRANSACTION_H
