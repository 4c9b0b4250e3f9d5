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

#include <test/validation/pos_chainstate_fixture.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

class PosFinalityTest : public PosChainstateFixture
{
protected:
    PosFinalityTest() { m_finality_delay_ms = 0; }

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
