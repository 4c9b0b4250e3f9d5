// A chain state on real storage over the proof-of-stake test chain: a
// temporary data directory, the block-tree and coin databases, the genesis
// block connected, the event bus on a real scheduler thread, and blocks
// built by the test chain on the chain state's own index entries (so that
// branches fork wherever a test likes) and offered through block
// acceptance, then activated. Finality is held back for the whole test
// (longest delay) unless a derived fixture shortens the delay, so that
// activation alone decides which branch wins.
#ifndef KORVANE_TEST_VALIDATION_POS_CHAINSTATE_FIXTURE_H
#define KORVANE_TEST_VALIDATION_POS_CHAINSTATE_FIXTURE_H

#include <chain.h>
#include <chainparams.h>
#include <common/args.h>
#include <scheduler.h>
#include <validation_accept.h>
#include <validation_chainstate.h>
#include <validation_finality.h>
#include <validationinterface.h>

#include <test/util/temp_dir.h>
#include <test/util/chain/generated_pos_chain.h>

#include <test/util/validation_state.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

class PosChainstateFixture : public ::testing::Test
{
protected:
    std::filesystem::path m_dir;
    std::unique_ptr<PosTestChain> m_chain;
    std::unique_ptr<ChainstateManager> m_chainman;
    CChainState* m_chainstate{nullptr};
    CScheduler m_scheduler;
    /** The test chain's options and the finality delay; a derived fixture
     *  may change them in its constructor. */
    PosChainOptions m_options;
    int64_t m_finality_delay_ms{MAX_POS_FINALITY_DELAY_MS};

    void SetUp() override
    {
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
        m_dir = testutil::MakeTempDir("korvane_poschain");
        g_args.ForceSetArg("-datadir", m_dir.string());
        g_args.ForceSetArg("-checkblockindex", "1");
        g_args.ForceSetArg("-posfinalitydelayms", std::to_string(m_finality_delay_ms));
        m_options.height = 0;
        m_chain = std::make_unique<PosTestChain>(m_options);
        ResetPosFinalityState();
        g_args.ClearPathCache();
        m_chainman = std::make_unique<ChainstateManager>(g_args.GetBlocksDirPath());
        ChainLock lock(g_chain_lock);
        m_chainstate = &m_chainman->InitializeChainstate(nullptr);
        m_chainman->m_blockman.m_block_tree_db = std::make_unique<CBlockTreeDatabase>(DBOptions{.path = g_args.GetBlocksDirPath() / "index"});
        ASSERT_TRUE(m_chainman->LoadBlockIndex());
        ASSERT_TRUE(m_chainstate->LoadGenesisBlock());
        m_chainstate->OpenCoinsDB(1 << 20, false, false);
        m_chainstate->InitCoinsCache(4 << 20);
        CBlockIndex* genesis = m_chainman->m_blockman.LookupBlockIndex(Params().GenesisBlock().GetHash());
        ASSERT_NE(genesis, nullptr);
        CCoinsViewCache view(&m_chainstate->CoinsTip());
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->ConnectBlock(Params().GenesisBlock(), state, genesis, view, nullptr)) << state.ToString();
        ASSERT_TRUE(view.Flush());
        m_chainstate->m_chain.SetTip(genesis);
        m_chainstate->PruneBlockIndexCandidates();
    }

    void TearDown() override
    {
        SyncWithValidationInterfaceQueue();
        m_scheduler.stop();
        MainSignalsInstance().RunQueuedCallbacksNow();
        MainSignalsInstance().DetachScheduler();
        ResetPosFinalityState();
        {
            ChainLock lock(g_chain_lock);
            m_chainstate = nullptr;
            m_chainman.reset();
        }
        m_chain.reset();
        g_args.ClearArgs();
        g_args.ClearPathCache();
        std::filesystem::remove_all(m_dir);
    }

    CBlockIndex* Lookup(const uint256& hash)
    {
        ChainLock lock(g_chain_lock);
        return m_chainman->m_blockman.LookupBlockIndex(hash);
    }
    CBlockIndex* Genesis() { return Lookup(Params().GenesisBlock().GetHash()); }
    CBlockIndex* Tip()
    {
        ChainLock lock(g_chain_lock);
        return m_chainstate->m_chain.Tip();
    }

    /** Offers block through block acceptance, as a requested block. */
    bool Offer(const CBlock& block, BlockValidationState& state, CBlockIndex** pindex = nullptr)
    {
        ChainLock lock(g_chain_lock);
        CBlockIndex* entry = nullptr;
        const bool ok = AcceptBlock(*m_chainstate, std::make_shared<const CBlock>(block), state, &entry, true, nullptr, nullptr);
        if (pindex) *pindex = entry;
        return ok;
    }

    /** A certified block on parent (accepted and indexed) with faults. */
    CBlock Build(CBlockIndex* parent, const PosBlockFaults& faults = {}) const { return m_chain->BuildBlock(faults, parent); }

    void Activate()
    {
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->ActivateBestChain(state, nullptr)) << state.ToString();
        SyncWithValidationInterfaceQueue();
    }
};

#endif // KORVANE_TEST_VALIDATION_POS_CHAINSTATE_FIXTURE_H
