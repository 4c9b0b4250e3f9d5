// One production step at a time, called directly on a real chain state:
// which key leads, when the slot opens, direct production against the gossip
// round, the delay each path returns, and no production while the node
// catches up to a better chain whose header it already knows.
#include <chain.h>
#include <logging.h>
#include <pos_producer.h>
#include <util/time.h>
#include <validation_finality.h>

#include <test/production/gossip_fabric.h>
#include <test/production/pos_node_fixture.h>
#include <test/validation/log_mark.h>
#include <validation_accept.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

CKey StrangerKey()
{
    CKey key;
    unsigned char secret[32];
    for (int i = 0; i < 32; ++i) secret[i] = static_cast<unsigned char>(0x3c ^ (i * 11));
    key.Set(secret, secret + 32, true);
    return key;
}

struct StepCase {
    std::string name;
    PosChainMode mode;
    int committee_size;
    /** Seconds the tip is stamped before the wall clock; none: the fixture's
     *  old block times, with block times mocked an hour back. */
    std::optional<int64_t> tip_age;
    /** Which keys the producer holds, given the stakers and the leader of
     *  the next height. */
    std::function<std::vector<CKey>(const std::vector<PosStaker>&, size_t leader)> keys;
    int64_t min_delay, max_delay; //!< the step's result
    bool produces;                //!< the tip rises by one
    int steps{1};
};

std::vector<CKey> AllKeys(const std::vector<PosStaker>& stakers, size_t)
{
    std::vector<CKey> keys;
    for (const PosStaker& s : stakers) keys.push_back(s.key);
    return keys;
}

TEST(ProducerStep, ChoosesTheLeaderTheSlotAndTheMode)
{
    const std::vector<StepCase> cases{
        {"every staker key, slot open: direct production", PosChainMode::VRF_PUBLIC_BLS, 7, std::nullopt, AllKeys, 1000, 1000, true},
        {"scheduled chain, every key, slot open", PosChainMode::SCHEDULED, 4, std::nullopt, AllKeys, 1000, 1000, true},
        {"scheduled chain, the leader's key alone, no committee", PosChainMode::SCHEDULED, 1, std::nullopt,
         [](const std::vector<PosStaker>& s, size_t leader) { return std::vector<CKey>{s[leader].key}; }, 1000, 1000, true},
        {"no keys", PosChainMode::VRF_PUBLIC_BLS, 7, std::nullopt, [](const std::vector<PosStaker>&, size_t) { return std::vector<CKey>{}; },
         1000, 1000, false},
        {"a key that stakes nothing", PosChainMode::VRF_PUBLIC_BLS, 7, std::nullopt,
         [](const std::vector<PosStaker>&, size_t) { return std::vector<CKey>{StrangerKey()}; }, 1000, 1000, false},
        {"one member key short of the quorum, no peers: only the round, never a proposal", PosChainMode::VRF_PUBLIC_BLS, 7,
         std::nullopt, [](const std::vector<PosStaker>& s, size_t leader) { return std::vector<CKey>{s[leader].key}; }, 1, 1000, false, 3},
        {"tip just made: the slot is half a minute away", PosChainMode::SCHEDULED, 1, 0, AllKeys, 5000, 5000, false},
        // The producer schedules by the real clock: the slot must stay
        // closed however slowly the machine gets from the tip to the step.
        {"tip 26 s old: the slot opens within four seconds", PosChainMode::SCHEDULED, 1, 26, AllKeys, 1, 4000, false},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.tip_age) SetMockTime(GetTimeSeconds() - 3600);
        {
            PosNodeOptions options;
            options.chain.mode = c.mode;
            options.chain.committee_size = c.committee_size;
            options.coins = 0;
            PosNode node(options);
            if (c.tip_age) {
                PosBlockFaults faults;
                faults.time = uint32_t(GetTimeSeconds() - *c.tip_age);
                ASSERT_TRUE(node.ProcessBlock(node.Chain().BuildBlock(faults)));
            }
            const int height = node.Height();
            const size_t leader = node.Chain().ElectedLeader(node.Chain().Tip());
            PosProducer producer(node.Chainman(), node.Pool(), Params(), nullptr, c.keys(node.Chain().Stakers(), leader));
            const LogMark mark;
            for (int i = 0; i < c.steps; ++i) {
                const int64_t delay = producer.Step();
                EXPECT_GE(delay, c.min_delay);
                EXPECT_LE(delay, c.max_delay);
            }
            SyncWithValidationInterfaceQueue();
            EXPECT_EQ(node.Height(), height + (c.produces ? 1 : 0));
            const std::string log = mark.Text();
            if (c.produces) {
                const std::string line = "PoS producer: created block " + node.Tip()->GetBlockHash().ToString() + " at height " +
                                         std::to_string(height + 1);
                EXPECT_NE(log.find(line), std::string::npos) << log;
            } else {
                EXPECT_EQ(log.find("PoS producer: created block"), std::string::npos) << log;
            }
        }
        SetMockTime(0);
        // Finality is process-wide: the next node's chain starts over.
        ResetPosFinalityState();
    }
}

TEST(ProducerStep, ATipMovedUnderTheCollectedHeightResetsTheRound)
{
    struct Case {
        std::string name;
        bool sideways; //!< the tip is invalidated and a rival replaces it; else the proposal itself connects
        bool resets;
    };
    const std::vector<Case> cases{
        {"a different block at the same height", true, true},
        {"the proposed block, one height up", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMockTime(GetTimeSeconds() - 3600);
        {
            PosNodeOptions options;
            options.coins = 0;
            PosNode node(options);
            const int h = node.Height();
            // A key that never leads: the steps below only track the tip.
            PosProducer producer(node.Chainman(), node.Pool(), Params(), nullptr, {StrangerKey()});
            EXPECT_EQ(producer.Step(), 1000);

            // A leader's proposal for the next height is collected.
            const auto proposal = std::make_shared<const CBlock>(node.Chain().BuildBlock());
            EXPECT_EQ(producer.OnProposal(proposal), POS_GOSSIP_RELAY);
            EXPECT_NE(producer.FindProposal(proposal->GetHash()), nullptr);

            if (c.sideways) {
                // A rival of the tip, stamped later, on the tip's parent.
                PosBlockFaults later;
                later.time = node.Tip()->nTime + 7;
                const CBlock rival = node.Chain().BuildBlock(later, node.Chain().Entry(h - 1));
                ASSERT_NE(rival.GetHash(), node.Tip()->GetBlockHash());
                ASSERT_TRUE(node.Chainman().ProcessNewBlock(Params(), std::make_shared<const CBlock>(rival), true, nullptr));
                // The anchor watcher's move: the tip is invalidated, and the
                // rival takes its height.
                CBlockIndex* tip = node.Tip();
                BlockValidationState state;
                ASSERT_TRUE(node.Chainstate().InvalidateFromBlock(state, tip)) << state.ToString();
                SyncWithValidationInterfaceQueue();
                ASSERT_NE(node.Tip()->GetBlockHash(), tip->GetBlockHash());
                ASSERT_LE(node.Height(), h);
            } else {
                ASSERT_TRUE(node.ProcessBlock(*proposal));
            }

            const LogMark mark;
            EXPECT_EQ(producer.Step(), 1000);
            EXPECT_EQ(mark.Logged("resetting round state (parent-chain reorg recovery)"), c.resets) << mark.Text();
            // A reset empties the collection.
            EXPECT_EQ(producer.FindProposal(proposal->GetHash()) == nullptr, c.resets);
            // The tip is tracked: the next step over it changes nothing.
            const LogMark again;
            EXPECT_EQ(producer.Step(), 1000);
            EXPECT_FALSE(again.Logged("resetting round state"));
        }
        SetMockTime(0);
        // Finality is process-wide: the next node's chain starts over.
        ResetPosFinalityState();
    }
}

TEST(ProducerStep, NothingIsMadeWhileABetterChainsHeaderIsAheadOfTheTip)
{
    // A node catching up (restarted, say) knows the network's next block by
    // its header before the body connects: a block made on its tip now
    // would follow a chain the network has left. The step holds until the
    // tip reaches the header, or until a header whose body never comes has
    // held it for POS_CATCH_UP_HOLD_MS.
    struct Case {
        std::string name;
        bool body_arrives; //!< else the hold runs out
    };
    for (const Case& c : {Case{"the body connects", true}, Case{"the body never comes", false}}) {
        SCOPED_TRACE(c.name);
        SetMockTime(GetTimeSeconds() - 3600);
        {
            PosNodeOptions options;
            options.chain.mode = PosChainMode::VRF_PUBLIC_BLS;
            options.chain.committee_size = 7;
            options.coins = 0;
            PosNode node(options);
            const int h = node.Height();
            const CBlock next = node.Chain().BuildBlock();
            BlockValidationState state;
            ASSERT_TRUE(ProcessNewBlockHeaders(node.Chainman(), {next.GetBlockHeader()}, state, Params())) << state.ToString();
            PosProducer producer(node.Chainman(), node.Pool(), Params(), nullptr, AllKeys(node.Chain().Stakers(), 0));

            const LogMark mark;
            for (int i = 0; i < 3; ++i) EXPECT_EQ(producer.Step(), 500);
            SyncWithValidationInterfaceQueue();
            EXPECT_EQ(node.Height(), h) << "a block was made on the tip the network left";
            EXPECT_FALSE(mark.Logged("PoS producer: created block")) << mark.Text();

            if (c.body_arrives) {
                ASSERT_TRUE(node.ProcessBlock(next));
            } else {
                PosProducerTestAccess::CatchUpSinceMs(producer) -= POS_CATCH_UP_HOLD_MS;
            }
            EXPECT_EQ(producer.Step(), 1000);
            SyncWithValidationInterfaceQueue();
            EXPECT_EQ(node.Height(), h + (c.body_arrives ? 2 : 1)) << mark.Text();
            EXPECT_TRUE(mark.Logged("PoS producer: created block " + node.Tip()->GetBlockHash().ToString())) << mark.Text();
            EXPECT_FALSE(mark.Logged("ERROR:")) << mark.Text();
        }
        SetMockTime(0);
        ResetPosFinalityState();
    }
}

TEST(ProducerStep, ACandidateRefusedByItsValidityTestIsNoErrorOfAGivenBlock)
{
    // A template or proposal that its own validity test refuses (here a VRF
    // proof of another input, as a proof made for a tip that moved would
    // be) is the caller's verdict to report; the same block handed to the
    // chain is an error of that block.
    SetMockTime(GetTimeSeconds() - 3600);
    {
        PosNodeOptions options;
        options.chain.mode = PosChainMode::VRF_PUBLIC_BLS;
        options.chain.committee_size = 7;
        options.coins = 0;
        PosNode node(options);
        PosBlockFaults faults;
        faults.corrupt_vrf_proof = true;
        const CBlock bad = node.Chain().BuildBlock(faults);

        const LogMark checked;
        BlockValidationState state;
        {
            ChainLock lock(g_chain_lock);
            EXPECT_FALSE(TestBlockValidity(state, Params(), node.Chainstate(), bad, node.Tip(), false, true));
        }
        EXPECT_EQ(state.GetRejectReason(), "bad-posvrf-invalid");
        EXPECT_FALSE(checked.Logged("ERROR:")) << checked.Text();

        const LogMark given;
        EXPECT_FALSE(node.ProcessBlock(bad));
        EXPECT_TRUE(given.Logged("ERROR: AcceptBlock: bad-posvrf-invalid")) << given.Text();
    }
    SetMockTime(0);
    ResetPosFinalityState();
}

} // namespace
