// The producer on a chain whose committee certifies with one MuSig2
// signature: with every member key its own step makes a block that the
// chain state connects; with fewer selected members than the quorum (the
// other members' keys sit on other nodes) it makes none at all, rather than
// a block that validation refuses once per slot.
#include <block_proof.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/params.h>
#include <pos/sortition.h>
#include <pos/stake_registry.h>
#include <pos_producer.h>
#include <pos_producer_direct.h>
#include <util/time.h>
#include <validation_finality.h>
#include <vrf.h>

#include <test/production/pos_node_fixture.h>
#include <test/validation/log_mark.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int COMMITTEE = 4;

/** A node of an aggregate-committee chain at its genesis block, an hour
 *  old by the mock clock, so that the next slot is open; the clock and the
 *  process-wide finality state are restored on the way out. */
class AggregateCommitteeTest : public ::testing::Test
{
protected:
    void SetUp() override { Open(false); }

    void Open(bool anchors)
    {
        m_node.reset();
        SetMockTime(GetTimeSeconds() - 3600);
        PosNodeOptions options;
        options.chain.anchors = anchors;
        options.chain.mode = PosChainMode::VRF_MUSIG;
        options.chain.stakers = COMMITTEE;
        options.chain.committee_size = COMMITTEE;
        options.chain.height = 0;
        options.blocks = 0;
        options.coins = 0;
        m_node = std::make_unique<PosNode>(options);
    }

    void TearDown() override
    {
        m_node.reset();
        SetMockTime(0);
        ResetPosFinalityState();
    }

    const std::vector<PosStaker>& Stakers() { return m_node->Chain().Stakers(); }
    size_t Leader() { return m_node->Chain().ElectedLeader(m_node->Tip()); }

    /** Whether staker i is drawn into the next height's committee. */
    bool Selected(size_t i)
    {
        const StakeRegistry& registry = GetStakeRegistry();
        const uint256 seed = NextHeightSeed(m_node->Tip());
        const std::span<const unsigned char> input(seed.begin(), seed.size());
        const std::vector<unsigned char> proof = VrfProve(Stakers()[i].key, input);
        std::vector<unsigned char> output;
        if (proof.empty() || !VrfVerify(Stakers()[i].pubkey, input, proof, output)) return false;
        return IsSortitionSelected(uint256(output), registry.GetSignerWeight(Stakers()[i].pubkey), registry.TotalEligibleStake());
    }

    /** The leader's key first, then other selected members' keys, so that
     *  exactly one selected member short of the quorum is held. */
    std::vector<CKey> OneShortOfTheQuorum(size_t& selected)
    {
        const size_t leader = Leader();
        const size_t want = CommitteeQuorum(COMMITTEE) - 1;
        std::vector<CKey> keys{Stakers()[leader].key};
        selected = Selected(leader) ? 1 : 0;
        for (size_t i = 0; i < Stakers().size() && selected < want; ++i) {
            if (i == leader || !Selected(i)) continue;
            keys.push_back(Stakers()[i].key);
            ++selected;
        }
        return keys;
    }

    /** Direct production led by the first key, the others as committee,
     *  expected to fail: its error text and code. */
    std::string RefusedProduction(const std::vector<CKey>& keys, PosProduceError& code)
    {
        PosBlockResult result;
        std::string error;
        const std::vector<CKey> committee(keys.begin() + 1, keys.end());
        EXPECT_FALSE(ProducePosBlock(m_node->Chainman(), m_node->Pool(), Params(), keys.front(), committee, result, error, code));
        SyncWithValidationInterfaceQueue();
        return error;
    }

    /** Block index entries that validation marked failed. */
    size_t FailedEntries()
    {
        ChainLock lock(g_chain_lock);
        size_t failed = 0;
        for (const auto& [hash, entry] : m_node->Chainman().m_blockman.m_block_index) {
            if (entry->nStatus & BLOCK_FAILED_MASK) ++failed;
        }
        return failed;
    }

    CBlock TipBlock()
    {
        CBlock block;
        ChainLock lock(g_chain_lock);
        EXPECT_TRUE(m_node->Chainman().m_blockman.ReadBlockFromDisk(block, *m_node->Chainstate().m_chain.Tip()));
        return block;
    }

    std::unique_ptr<PosNode> m_node;
};

TEST_F(AggregateCommitteeTest, TheStepWithEveryMemberKeyMakesABlockTheChainConnects)
{
    std::vector<CKey> keys;
    size_t selected = 0;
    for (size_t i = 0; i < Stakers().size(); ++i) {
        keys.push_back(Stakers()[i].key);
        if (Selected(i)) ++selected;
    }
    ASSERT_GE(selected, CommitteeQuorum(COMMITTEE)) << "the fixture's stakers make a quorum";
    const int height = m_node->Height();
    PosProducer producer(m_node->Chainman(), m_node->Pool(), Params(), nullptr, keys);
    const LogMark mark;
    EXPECT_EQ(producer.Step(), 1000);
    SyncWithValidationInterfaceQueue();
    ASSERT_EQ(m_node->Height(), height + 1) << mark.Text();
    EXPECT_TRUE(mark.Logged("PoS producer: created block " + m_node->Tip()->GetBlockHash().ToString())) << mark.Text();
    EXPECT_EQ(FailedEntries(), 0u);

    // The block names every selected member, commits to their aggregate key
    // and carries the leader's signature and the one aggregate signature.
    const CBlock block = TipBlock();
    const std::optional<PosChallenge> challenge = ParsePosChallenge(block.proof.challenge);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->aggregate_key.size(), 32u);
    EXPECT_EQ(ExtractCommitteeCommitments(block).size(), selected);
    EXPECT_TRUE(CheckProof(block, Params().GetConsensus()));
}

TEST_F(AggregateCommitteeTest, TooFewOwnMembersMakeNoBlockForValidationToRefuse)
{
    size_t selected = 0;
    const std::vector<CKey> keys = OneShortOfTheQuorum(selected);
    ASSERT_GE(selected, 1u) << "the fixture draws at least one member among the held keys";
    const uint256 tip = m_node->Tip()->GetBlockHash();
    const std::string short_text = "Only " + std::to_string(selected) +
                                   " of the provided keys are sortition-selected committee members for this slot; quorum is " +
                                   std::to_string(CommitteeQuorum(COMMITTEE)) + " of an expected committee of " + std::to_string(COMMITTEE);

    // Direct production says why and submits nothing.
    PosProduceError code{PosProduceError::NONE};
    const std::string error = RefusedProduction(keys, code);
    EXPECT_EQ(code, PosProduceError::FAILED);
    EXPECT_EQ(error, short_text);
    EXPECT_EQ(m_node->Tip()->GetBlockHash(), tip);
    EXPECT_EQ(FailedEntries(), 0u);

    // The producer's steps likewise: no block, nothing refused.
    PosProducer producer(m_node->Chainman(), m_node->Pool(), Params(), nullptr, keys);
    const LogMark mark;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(producer.Step(), 1000);
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(m_node->Tip()->GetBlockHash(), tip);
    EXPECT_EQ(FailedEntries(), 0u);
    EXPECT_FALSE(mark.Logged("PoS producer: created block")) << mark.Text();
    EXPECT_FALSE(mark.Logged("bad-posvrf-agg-quorum")) << mark.Text();
}

TEST_F(AggregateCommitteeTest, OnAnAnchoredChainTheTemplateDecidesWhetherTheBlockEscapes)
{
    // A block whose anchor rises by three parent-chain blocks may name fewer
    // members than the quorum: only the assembled block shows whether it
    // does, so assembly runs and its validity test gives the verdict (here
    // assembly stops earlier: no parent-chain daemon answers for an anchor).
    Open(true);
    size_t selected = 0;
    const std::vector<CKey> keys = OneShortOfTheQuorum(selected);
    ASSERT_GE(selected, 1u);
    const uint256 tip = m_node->Tip()->GetBlockHash();
    PosProduceError code{PosProduceError::NONE};
    const std::string error = RefusedProduction(keys, code);
    EXPECT_EQ(code, PosProduceError::FAILED);
    EXPECT_EQ(error.rfind("Block assembly failed: ", 0), 0u) << error;
    EXPECT_EQ(error.find("Only "), std::string::npos) << error;
    EXPECT_EQ(m_node->Tip()->GetBlockHash(), tip);
    EXPECT_EQ(FailedEntries(), 0u);
}

} // namespace
