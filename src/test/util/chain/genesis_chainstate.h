// A chain state manager on real storage holding only the selected chain's
// genesis block, connected, as at a node's first start: the block-tree
// database and the coin database under the data directory's blocks and
// chainstate folders, the active chain state bound to pool (may be null).
// For tests and benchmarks that then feed blocks or headers to a node.
#ifndef KORVANE_TEST_UTIL_CHAIN_GENESIS_CHAINSTATE_H
#define KORVANE_TEST_UTIL_CHAIN_GENESIS_CHAINSTATE_H

#include <chainparams.h>
#include <common/args.h>
#include <validation.h>

#include <memory>

/** Null when the stores cannot be opened or the genesis block not connected. */
inline std::unique_ptr<ChainstateManager> ChainstateAtGenesis(CTxMemPool* pool, size_t coins_cache_bytes = 16 << 20)
{
    auto chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
    ChainLock lock(g_chain_lock);
    CChainState& chainstate = chainman->InitializeChainstate(pool);
    chainman->m_blockman.m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = g_args.GetBlocksDirPath() / "index"});
    if (!chainman->LoadBlockIndex() || !chainstate.LoadGenesisBlock()) return nullptr;
    chainstate.OpenCoinsDB(1 << 20, false, false);
    chainstate.InitCoinsCache(coins_cache_bytes);
    CBlockIndex* genesis = chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
    if (genesis == nullptr) return nullptr;
    BlockValidationState state;
    if (!chainstate.ConnectBlock(Params().GenesisBlock(), state, genesis, chainstate.CoinsTip(), nullptr)) return nullptr;
    chainstate.m_chain.SetTip(genesis);
    chainman->m_blockman.pindexBestHeader = genesis;
    return chainman;
}

#endif // KORVANE_TEST_UTIL_CHAIN_GENESIS_CHAINSTATE_H
