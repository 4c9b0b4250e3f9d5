// Immediate finality on a real proof-of-stake chain: blocks with real VRF
// proofs and BLS committee certificates, stored and connected by best-chain
// activation, get their certificate verdicts as they connect, and the
// finality pass that follows every tip finalizes them.
#include <chain.h>
#include <chainparams.h>
#include <common/args.h>
#include <scheduler.h>
#include <validation_chainstate.h>
#include <validation_finality.h>
#include <validationinterface.h>

#include <test/util/chain/generated_pos_chain.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

class PosFinalityTest : public ::testing::Test
{
protected:
    std::filesystem::path m_dir;
    std::unique_ptr<PosTestChain> m_chain;
    std::unique_ptr<ChainstateManager> m_chainman;
    CChainState* m_chainstate{nullptr};
    /** The event bus delivers on it, as in the node. */
    CScheduler m_scheduler;

    void SetUp() override
    {
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
        m_dir = std::filesystem::temp_directory_path() / ("korvane_posfinality_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_dir);
        g_args.ForceSetArg("-datadir", m_dir.string());
        g_args.ForceSetArg("-posfinalitydelayms", "0");
        PosChainOptions options;
        options.height = 0;
        m_chain = std::make_unique<PosTestChain>(options);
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
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->ConnectBlock(Params().GenesisBlock(), state, genesis, m_chainstate->CoinsTip(), nullptr));
        m_chainstate->m_chain.SetTip(genesis);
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
        g_args.ForceSetArg("-posfinalitydelayms", "3000");
        g_args.ClearPathCache();
        std::filesystem::remove_all(m_dir);
    }

    /** The fixture's next certified block, stored and activated. */
    void ConnectNextBlock()
    {
        const CBlock block = m_chain->BuildBlock();
        m_chain->Append(block);
        {
            ChainLock lock(g_chain_lock);
            node::BlockManager& blockman = m_chainman->m_blockman;
            const FlatFilePos pos = blockman.SaveBlockToDisk(block, int(block.nHeight), m_chainstate->m_chain, nullptr);
            ASSERT_FALSE(pos.IsNull());
            CBlockIndex* pindex = blockman.AddToBlockIndex(block);
            // The committee's signature count, as block acceptance records it.
            pindex->m_pos_countersigs = uint16_t(m_chain->Options().committee_size);
            RecordBlockData(*m_chainstate, block, pindex, pos);
        }
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->ActivateBestChain(state, nullptr)) << state.ToString();
    }
};

TEST_F(PosFinalityTest, CertifiedBlocksBecomeFinalAsTheyConnect)
{
    for (int h = 1; h <= 3; ++h) {
        ConnectNextBlock();
        ChainLock lock(g_chain_lock);
        const CBlockIndex* tip = m_chainstate->m_chain.Tip();
        ASSERT_EQ(tip->nHeight, h);
        EXPECT_TRUE(tip->m_pos_certified_known && tip->m_pos_certified);
        int32_t height;
        uint256 hash;
        ASSERT_TRUE(GetPosImmediateFinal(height, hash));
        EXPECT_EQ(height, h);
        EXPECT_EQ(hash, tip->GetBlockHash());
    }
}

} // namespace
