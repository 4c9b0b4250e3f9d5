// A chain state in a temporary data directory for benchmarks over the
// generated chain's 2,000-input block: the blocks up to it are stored and
// indexed, and the coins tip holds the coin set below it.
#ifndef KORVANE_BENCH_BIG_BLOCK_CHAINSTATE_H
#define KORVANE_BENCH_BIG_BLOCK_CHAINSTATE_H

#include <bench/chainstate_env.h>
#include <test/util/chain/generated_chain.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <validation.h>

#include <memory>
#include <string>

struct BigBlockChainstate {
    BenchDataDir dir;
    std::unique_ptr<ChainstateManager> chainman;
    CChainState* chainstate{nullptr};
    CBlock block;
    CBlockIndex* pindex{nullptr};

    /** name: a word for the temporary directory. */
    explicit BigBlockChainstate(const std::string& name) : dir(name)
    {
        const GeneratedChain& gen = SharedGeneratedChain();
        const int h = gen.options.big_block_height;
        block = gen.blocks[size_t(h)];

        chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        chainstate = &OpenBenchChainstate(*chainman, {.coin_db_bytes = 1 << 20, .coin_db_in_memory = true,
                                                      .coin_cache_bytes = size_t(256) << 20});
        ChainLock lock(g_chain_lock);
        node::BlockManager& blockman = chainman->m_blockman;
        for (int i = 1; i <= h; ++i) {
            const CBlock& b = gen.blocks[size_t(i)];
            const FlatFilePos pos = blockman.SaveBlockToDisk(b, i, chainstate->m_chain, nullptr);
            CBlockIndex* entry = blockman.AddToBlockIndex(b);
            RecordBlockData(*chainstate, b, entry, pos);
            if (i == h) pindex = entry;
        }
        CCoinsViewCache& tip = chainstate->CoinsTip();
        for (const auto& [outpoint, coin] : gen.CoinsAt(h - 1)) tip.InsertCoin(outpoint, Coin(coin), false);
        tip.SetBestBlock(gen.blocks[size_t(h - 1)].GetHash());
    }
};

#endif // KORVANE_BENCH_BIG_BLOCK_CHAINSTATE_H
