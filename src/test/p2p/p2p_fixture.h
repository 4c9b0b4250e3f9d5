// Shared set-up of the peer-layer tests: regtest selected (the generated
// chain and the block checks read it), and a real pool holding real
// transactions of the generated chain, inserted as acceptance inserts them.
// Each test selects the chain itself and leaves the logger's categories as
// it found them.
#ifndef KORVANE_TEST_P2P_P2P_FIXTURE_H
#define KORVANE_TEST_P2P_P2P_FIXTURE_H

#include <chainparams.h>
#include <logging.h>
#include <primitives/block.h>
#include <test/util/chain/generated_chain.h>
#include <txmempool.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class P2PFixture : public ::testing::Test
{
protected:
    std::unique_ptr<CTxMemPool> m_pool;
    uint32_t m_saved_categories{0};

    void SetUp() override
    {
        SelectParams("regtest");
        m_saved_categories = GetLogger().GetCategoryMask();
        m_pool = std::make_unique<CTxMemPool>(nullptr, 0);
    }

    void TearDown() override
    {
        m_pool.reset();
        GetLogger().DisableCategory(~m_saved_categories);
        GetLogger().EnableCategory(m_saved_categories);
    }

    static const GeneratedChain& Gen() { return SharedGeneratedChain(); }

    /** The first main-branch block at or above height with at least
     *  min_txs transactions. */
    static const CBlock& BlockWith(size_t min_txs, int height = 101)
    {
        const auto& blocks = Gen().blocks;
        for (size_t h = size_t(height); h < blocks.size(); ++h) {
            if (blocks[h].vtx.size() >= min_txs) return blocks[h];
        }
        ADD_FAILURE() << "no block with " << min_txs << " transactions";
        return blocks.back();
    }

    void AddToPool(const SharedTransaction& tx)
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        m_pool->InsertEntry(CTxMemPoolEntry(tx, 1000, Params().GetConsensus().pegged_asset, 1000, 1, 1, false, 0, EntryLockPoints{}));
    }

    /** Every non-coinbase transaction of the block into the pool, but the
     *  positions in skip. */
    void PoolHolds(const CBlock& block, const std::vector<size_t>& skip = {})
    {
        for (size_t i = 1; i < block.vtx.size(); ++i) {
            if (std::find(skip.begin(), skip.end(), i) == skip.end()) AddToPool(block.vtx[i]);
        }
    }
};

#endif // KORVANE_TEST_P2P_P2P_FIXTURE_H
