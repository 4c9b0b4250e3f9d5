// getposfinality and getcheckpointinfo: the gate, both finality points and
// what holds them, over a real proof-of-stake chain state.
#include <test/rpc/pos_rpc_fixture.h>

#include <anchor.h>
#include <anchor_checkpoints.h>
#include <anchor_finality.h>
#include <pos/configured.h>
#include <validation_finality.h>

namespace {

// Both commands sit behind the same gate: without proof of stake each call ends in error -1 with
// this exact text, not in an empty result. The method name is streamed so that a failure inside
// the loop tells which command broke.
TEST_F(PosRpcPlainTest, FinalityCommandsRefuseChainsWithoutStake)
{
    for (const char* method : {"getposfinality", "getcheckpointinfo"}) {
        const RpcOutcome out = Call(method);
        EXPECT_EQ(out.code(), -1) << method;
        EXPECT_EQ(out.message(), "Proof-of-Stake (con_pos) is not enabled on this chain") << method;
    }
}

// Both arguments are set in BeforeNode, which SetUp calls ahead of the PosNode constructor, so
// they are already in place while the node is being built.
class PosFinalityRpcTest : public PosRpcNodeTest
{
protected:
    void BeforeNode() override
    {
        m_setup->SetArg("-posfinalitydelayms", "0");
        m_setup->SetArg("-posfinalityholdms", "12345");
    }
    PosNodeOptions NodeOptions() const override
    {
        // Starting from the base options keeps its coins = 0; only the block count differs.
        PosNodeOptions options = PosRpcNodeTest::NodeOptions();
        options.blocks = 3;
        return options;
    }
};

TEST_F(PosFinalityRpcTest, ReportsTheImmediateFinalityPoint)
{
    const UniValue result = CallOk("getposfinality");
    EXPECT_EQ(KeysOf(result), (std::vector<std::string>{"finalized_height", "finalized_hash", "window_ms", "hold_ms", "held_by"}));
    const int height = result["finalized_height"].getInt<int>();
    // Asserted, not just expected, because the height next indexes the active chain and the entry
    // found there is dereferenced.
    ASSERT_GE(height, 1);
    ASSERT_LE(height, m_node->Height());
    {
        ChainLock lock(g_chain_lock);
        EXPECT_EQ(result["finalized_hash"].get_str(), m_node->Chainman().ActiveChain()[height]->GetBlockHash().GetHex());
    }
    EXPECT_EQ(result["window_ms"].getInt<int64_t>(), 0);
    EXPECT_EQ(result["hold_ms"].getInt<int64_t>(), 12345);
    EXPECT_TRUE(result["held_by"].isArray());
    EXPECT_TRUE(result["held_by"].empty());
}

TEST_F(PosFinalityRpcTest, NothingFinalOmitsTheHash)
{
    // The node already has its blocks at this point. Dropping only the finality state gives a
    // chain with blocks but no final point, which the reply shows as height -1 and a missing hash
    // key, not as a null hash.
    ResetPosFinalityState();
    const UniValue result = CallOk("getposfinality");
    EXPECT_EQ(result["finalized_height"].getInt<int>(), -1);
    EXPECT_FALSE(result.exists("finalized_hash"));
    EXPECT_EQ(KeysOf(result), (std::vector<std::string>{"finalized_height", "window_ms", "hold_ms", "held_by"}));
}

/** The checkpoint store and point, set for one test and emptied after. */
class CheckpointStateGuard
{
public:
    // Clearing on entry as well removes whatever the node or an earlier test left behind. The
    // configured checkpoints are cleared only by the destructor, so a test that counts them has to
    // call ClearStaticCheckpoints itself.
    CheckpointStateGuard() { Clear(); }
    ~CheckpointStateGuard()
    {
        Clear();
        ClearStaticCheckpoints();
    }
    static void Clear()
    {
        // All four globals change under one hold of the mutex, so a reader that takes it cannot
        // see an emptied store beside an old finalized height.
        std::lock_guard lock(g_anchor_state_mutex);
        g_pos_checkpoints.clear();
        g_checkpoint_conflicts.clear();
        g_checkpoint_finalized_height = -1;
        g_checkpoint_finalized_hash.SetNull();
    }
};

// Sets the first and last stored bytes. GetHex prints the bytes in reverse, so Hash(1, 0x05) reads
// as 05 at the start and 01 at the end, while ordering by stored bytes looks at the 1 first.
uint256 Hash(uint8_t first, uint8_t last)
{
    uint256 h;
    h.begin()[0] = first;
    h.begin()[31] = last;
    return h;
}

TEST_F(PosFinalityRpcTest, CheckpointInfoListsStoreConflictsAndConfiguredByHeight)
{
    CheckpointStateGuard guard;
    ClearStaticCheckpoints();
    std::string error;
    // Height 20 is added before height 5, so finding 5 first in the reply shows that the list is
    // ordered by height and not by insertion.
    ASSERT_TRUE(AddStaticCheckpoint(20, Hash(2, 0x20), error)) << error;
    ASSERT_TRUE(AddStaticCheckpoint(5, Hash(1, 0x05), error)) << error;
    m_setup->SetArg("-poscheckpointdepth", "0");

    // Nothing finalized yet: height -1, no hash.
    UniValue result = CallOk("getcheckpointinfo");
    EXPECT_EQ(KeysOf(result), (std::vector<std::string>{"depth", "finalized_height", "checkpoints", "conflicts", "configured"}));
    EXPECT_EQ(result["depth"].getInt<int>(), 0);
    EXPECT_EQ(result["finalized_height"].getInt<int>(), -1);
    ASSERT_EQ(result["configured"].size(), 2u);
    EXPECT_EQ(result["configured"][0]["height"].getInt<int>(), 5);
    EXPECT_EQ(result["configured"][0]["blockhash"].get_str(), Hash(1, 0x05).GetHex());
    EXPECT_EQ(result["configured"][1]["height"].getInt<int>(), 20);
    EXPECT_EQ(KeysOf(result["configured"][0]), (std::vector<std::string>{"height", "blockhash"}));

    // The fields are the committed hash, the committed height, the height reported as drx_height,
    // and the parent hash.
    const PosCheckpointRecord a{Hash(9, 1), 7, 100, Hash(3, 3)};
    // 4294967295 is the largest unsigned 32-bit value. It would turn into -1 if the command wrote
    // it through a signed 32-bit integer, which is why it is read back as int64_t below.
    const PosCheckpointRecord b{Hash(1, 2), 4294967295u, 101, Hash(4, 4)};
    {
        // The inner scope releases the mutex before the command is called again.
        std::lock_guard lock(g_anchor_state_mutex);
        for (const PosCheckpointRecord& r : {a, b}) {
            g_pos_checkpoints.emplace(PosCheckpointKey{r.parent_hash, r.committed_height, r.committed_hash}, r);
        }
        g_checkpoint_conflicts = {b};
        g_checkpoint_finalized_height = 7;
        g_checkpoint_finalized_hash = a.committed_hash;
    }
    m_setup->SetArg("-poscheckpointdepth", "2016");
    result = CallOk("getcheckpointinfo");
    EXPECT_EQ(result["depth"].getInt<int>(), 2016);
    EXPECT_EQ(result["finalized_height"].getInt<int>(), 7);
    EXPECT_EQ(result["finalized_hash"].get_str(), a.committed_hash.GetHex());
    ASSERT_EQ(result["checkpoints"].size(), 2u);
    // Store order: the committed hash's stored bytes first (b's first byte is 1).
    const UniValue& first = result["checkpoints"][0];
    EXPECT_EQ(KeysOf(first), (std::vector<std::string>{"blockhash", "height", "drx_height", "drx_hash"}));
    EXPECT_EQ(first["blockhash"].get_str(), b.committed_hash.GetHex());
    EXPECT_EQ(first["height"].getInt<int64_t>(), 4294967295);
    EXPECT_EQ(first["drx_height"].getInt<int>(), 101);
    EXPECT_EQ(first["drx_hash"].get_str(), b.parent_hash.GetHex());
    ASSERT_EQ(result["conflicts"].size(), 1u);
    // Comparing the written JSON covers keys, their order and values at once: a conflict must look
    // exactly like the same record in the checkpoint list.
    EXPECT_EQ(result["conflicts"][0].write(), first.write());
}

} // namespace
