// The current coins of a list of outpoints, as the mempool and the active
// chain state see them: an output of a mempool transaction (height
// 0x7FFFFFFF, not coinbase), else the chain state's coin, else a cleared
// coin. An output that a mempool transaction spends is still returned.
//
// Takes g_chain_lock, then the mempool's lock, for the whole call.
#ifndef KORVANE_NODE_COIN_H
#define KORVANE_NODE_COIN_H

#include <primitives/coin.h>
#include <primitives/transaction.h>

#include <map>

class ChainstateManager;
class CTxMemPool;

namespace node {

/** Overwrites the coin of every entry. */
void FindCoins(const ChainstateManager& chainman, const CTxMemPool& mempool, std::map<COutPoint, Coin>& coins);

} // namespace node

#endif // KORVANE_NODE_COIN_H
