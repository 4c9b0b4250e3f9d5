// Contextual header rules of an anchored proof-of-stake chain that only the
// header check enforces: the minimum spacing of blocks, and an unchanged
// parent-chain anchor hash that claims another height (the anchor is then
// neither new nor the parent's, and would go unverified).
#include <anchor.h>
#include <anchor_checkpoints.h>
#include <chain.h>
#include <chainparams.h>
#include <common/args.h>
#include <node/blockstorage.h>
#include <pos/configured.h>
#include <validation_checks.h>
#include <validation_finality.h>

#include <test/util/chain/generated_pos_chain.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class PosHeaderRulesTest : public ::testing::Test
{
protected:
    std::unique_ptr<PosTestChain> m_chain;
    node::BlockManager m_blockman{fs::path("unused-blocks")};

    void SetUp() override
    {
        // No finalized block or configured checkpoint constrains these heights.
        {
            std::lock_guard lock(g_anchor_state_mutex);
            g_checkpoint_finalized_height = -1;
            g_checkpoint_finalized_hash.SetNull();
        }
        ClearStaticCheckpoints();
        ResetPosFinalityState();
        g_args.ForceSetArg("-posblockspacing", "60");
        PosChainOptions options;
        options.anchors = true; // with -validateanchor=0: nobody is asked about a new anchor
        options.height = 2;
        m_chain = std::make_unique<PosTestChain>(options);
    }
    void TearDown() override
    {
        m_chain.reset();
        g_args.LockSettings([](util::Settings& s) { s.forced_values.erase("posblockspacing"); });
        SelectParams("regtest");
    }

    /** The header of the next block, stamped seconds after its parent. */
    CBlockHeader Next(int64_t seconds) const
    {
        PosBlockFaults faults;
        faults.time = uint32_t(int64_t{m_chain->Tip()->nTime} + seconds);
        return m_chain->BuildBlock(faults).GetBlockHeader();
    }

    bool Check(const CBlockHeader& header, BlockValidationState& state) const
    {
        return ContextualCheckBlockHeader(header, state, m_blockman, Params(), m_chain->Tip(), int64_t{header.nTime} + 60);
    }
};

TEST_F(PosHeaderRulesTest, BlocksCloserThanTheSpacingAreRefused)
{
    ASSERT_EQ(Params().GetConsensus().pos_block_spacing, 60);
    BlockValidationState state;
    EXPECT_TRUE(Check(Next(60), state)) << state.ToString();
    state = {};
    EXPECT_FALSE(Check(Next(59), state));
    EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_INVALID_HEADER);
    EXPECT_EQ(state.GetRejectReason(), "bad-pos-spacing");
    EXPECT_EQ(state.GetDebugMessage(), "block is closer to its parent than the minimum block spacing");
}

TEST_F(PosHeaderRulesTest, TheParentsAnchorHashAtAnotherHeightIsRefused)
{
    ASSERT_GT(Params().GetConsensus().pos_hardening_height, 0);
    const CBlockIndex& parent = *m_chain->Tip();
    ASSERT_FALSE(parent.m_anchor_hash.IsNull());
    const struct {
        const char* name;
        uint32_t gain;
        bool same_hash;
        const char* reason; //!< empty: accepted
    } cases[] = {
        {"the parent's anchor again", 0, true, ""},
        {"the parent's hash one height up", 1, true, "bad-anchor-height-conflict"},
        {"the parent's hash five heights up", 5, true, "bad-anchor-height-conflict"},
        {"a new anchor one height up", 1, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CBlockHeader header = Next(60);
        header.nAnchorHeight = parent.m_anchor_height + c.gain;
        if (c.same_hash) header.hashAnchorBlock = parent.m_anchor_hash;
        BlockValidationState state;
        const bool ok = Check(header, state);
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(ok) << state.ToString();
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_INVALID_HEADER);
            EXPECT_EQ(state.GetRejectReason(), c.reason);
        }
    }
}

} // namespace
