// Coin lookup over the mempool and the active chain state (see coin.h).
#include <node/coin.h>

#include <txmempool.h>
#include <validation_chainstate.h>

#include <mutex>

namespace node {

void FindCoins(const ChainstateManager& chainman, const CTxMemPool& mempool, std::map<COutPoint, Coin>& coins)
{
    ChainLock lock(g_chain_lock);
    std::lock_guard<std::recursive_mutex> pool_lock(mempool.m_pool_lock);
    CCoinsViewCache& chain_view = chainman.GetActiveChainstate().CoinsTip();
    CCoinsViewMemPool mempool_view(&chain_view, mempool);
    for (auto& [outpoint, coin] : coins) {
        if (!mempool_view.GetCoin(outpoint, coin)) coin.Clear();
    }
}

} // namespace node
