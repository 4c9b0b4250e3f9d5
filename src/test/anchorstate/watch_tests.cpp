// The anchor watcher's pass over a hand-built active chain: runs of shared
// anchors, invalidating the lowest block whose anchor left the parent best
// chain, reconsidering it when the parent switches back, and what the pass
// does when the daemon is silent. Block validation's invalidation and
// activation are played by a small recording stand-in that moves the tip.
#include <test/anchorstate/anchorstate_fixture.h>

#include <atomic>

namespace {

/** Plays block validation: invalidation disconnects down to the entry and
 *  marks it failed; activation moves the tip to the most-work entry whose
 *  branch carries no failure. Records what it was asked. */
struct RecordingValidation {
    // Must be set before the actions are used, because invalidation reads the invalidation root
    // through it.
    ChainstateManager* chainman{nullptr};
    // Filled before the failure switches are looked at, so attempts that fail or are interrupted
    // are recorded too.
    std::vector<uint256> invalidated;
    std::vector<uint256> cleared;
    size_t activations{0};
    // Whether the manager's m_anchor_invalidation_root pointed at the block while it was being
    // invalidated.
    bool root_seen_during_invalidation{false};
    bool fail_invalidation{false};
    // Makes invalidation report success without marking the block or moving the tip, which is how
    // an interrupted run looks to the watcher.
    bool interrupt_invalidation{false};

    // Checks the entry and each ancestor, so a failure anywhere below rules the branch out even
    // where descendants carry no mark.
    static bool BranchOk(const CBlockIndex* e)
    {
        for (; e; e = e->pprev) {
            if (e->nStatus & BLOCK_FAILED_MASK) return false;
        }
        return true;
    }

    // The callbacks capture this, so the object must stay in place for as long as they can be
    // called. Actions not set here stay empty.
    AnchorWatchActions Actions()
    {
        AnchorWatchActions a;
        a.invalidate_block_branch = [this](CChainState& cs, CBlockIndex* entry, std::string& error) {
            ChainLock lock(g_chain_lock);
            root_seen_during_invalidation = chainman->m_anchor_invalidation_root == entry;
            invalidated.push_back(entry->GetBlockHash());
            if (fail_invalidation) {
                error = "disk full";
                return false;
            }
            if (interrupt_invalidation) return true;
            // Marks the active blocks above the entry. For entry 51 and tip 60, blocks 60 down to
            // 52 become failed children, 51 itself is marked failed, and the tip moves to 50.
            for (CBlockIndex* e = cs.m_chain.Tip(); e && e != entry; e = e->pprev) e->nStatus |= BLOCK_FAILED_CHILD;
            entry->nStatus |= BLOCK_FAILED_VALID;
            cs.m_chain.SetTip(entry->pprev);
            return true;
        };
        // Takes no chain lock, unlike the other two callbacks: the caller is expected to hold it,
        // as the tests of the real actions do.
        a.clear_block_failure = [this](CChainState& cs, CBlockIndex* entry) {
            cleared.push_back(entry->GetBlockHash());
            for (const auto& [hash, e] : cs.m_blockman.m_block_index) {
                // An entry whose ancestor at this height is the cleared block is that block or a
                // descendant, on whichever branch. Failures on lower blocks stay.
                if (e->GetAncestor(entry->nHeight) == entry) e->nStatus &= ~uint32_t{BLOCK_FAILED_MASK | BLOCK_ANCHOR_INVALIDATED};
            }
        };
        a.activate_best_chain = [this](CChainState& cs, std::string&) {
            ChainLock lock(g_chain_lock);
            ++activations;
            CBlockIndex* best = cs.m_chain.Tip();
            for (const auto& [hash, e] : cs.m_blockman.m_block_index) {
                // Needs strictly more work, so a branch with equal work does not displace the
                // current tip.
                if (BranchOk(e.get()) && (!best || e->nChainWork > best->nChainWork)) best = e.get();
            }
            cs.m_chain.SetTip(best);
            return true;
        };
        return a;
    }
};

class WatchTest : public AnchorStateTest
{
protected:
    FakeParentChain parent{31}; // tip 30
    RecordingValidation validation;
    std::vector<CBlockIndex*> chain; // chain[h] at height h
    uint256 anchor_a, anchor_b;

    void SetUp() override
    {
        AnchorStateTest::SetUp();
        g_con_pos = false; // no checkpoint scan: the watcher's own calls only
        parent.Install(daemon);
        anchor_a = parent.At(10);
        anchor_b = parent.At(20);
        chain.push_back(AddEntry(nullptr, 0, uint256()));
        // Blocks 1 to 50 share the anchor at parent height 10 and blocks 51 to 60 the one at 20. A
        // fork between 10 and 20 therefore spoils the upper run alone.
        for (int h = 1; h <= 60; ++h) chain.push_back(AddEntry(chain.back(), h <= 50 ? 10 : 20, h <= 50 ? anchor_a : anchor_b));
        SetTip(chain.back());
        validation.chainman = m_chainman.get();
        SetAnchorWatchActions(validation.Actions());
    }
    CBlockIndex* Tip()
    {
        ChainLock lock(g_chain_lock);
        return m_chainstate->m_chain.Tip();
    }
    /** The parent drops its blocks above fork_height for a longer branch. */
    void ParentReorg(int32_t fork_height)
    {
        parent.Rewind(fork_height);
        // Forty blocks lift the new branch above the old tip of 30: a fork at 15 ends at 55, one
        // at 5 ends at 45.
        for (int i = 0; i < 40; ++i) parent.Extend(5);
    }
};

TEST_F(WatchTest, RunsOfSharedAnchors)
{
    const std::vector<AnchorRun> runs = CollectAnchorRuns(*m_chainman);
    ASSERT_EQ(runs.size(), 2u);
    // Runs come newest first, and each is named by its lowest block, the one to invalidate if the
    // anchor is stale. The genesis block has a null anchor and starts no run.
    EXPECT_EQ(runs[0].block_hash, chain[51]->GetBlockHash());
    EXPECT_EQ(runs[0].anchor_height, 20);
    EXPECT_EQ(runs[0].anchor_hash, anchor_b);
    EXPECT_EQ(runs[1].block_hash, chain[1]->GetBlockHash());
    EXPECT_EQ(runs[1].anchor_hash, anchor_a);
}

TEST_F(WatchTest, SwitchedOffDoesNothing)
{
    g_args.ForceSetArg("-validateanchor", "0");
    AnchorWatchTask(*m_chainman);
    // Switched back on, so that the second pass is stopped by the consensus flag alone.
    g_args.ForceSetArg("-validateanchor", "1");
    g_con_rudezu_anchor = false;
    AnchorWatchTask(*m_chainman);
    EXPECT_TRUE(daemon.Requests().empty());
}

TEST_F(WatchTest, UnmovedParentAndCachedChainMakeOneRequest)
{
    AnchorWatchTask(*m_chainman);
    EXPECT_TRUE(validation.invalidated.empty());
    EXPECT_EQ(validation.activations, 1u); // the retry tick
    const size_t before = daemon.Requests().size();
    AnchorWatchTask(*m_chainman);
    // The second pass finds the tip unmoved and the verdicts cached, so it asks for the best block
    // hash and nothing else.
    EXPECT_EQ(daemon.Requests().size() - before, 1u);
    EXPECT_EQ(Calls("getbestblockhash"), 2u);
}

TEST_F(WatchTest, StaleAnchorInvalidatesItsRunThenReconsidersOnSwitchBack)
{
    // Records parent tip 30 and the verdicts, so that the next pass sees a reorganisation and not
    // a first start.
    AnchorWatchTask(*m_chainman);
    const uint256 old_parent_tip = parent.At(30);
    ParentReorg(15); // B (parent 20) leaves the best chain, A (parent 10) stays

    uint64_t mark = LogMark();
    AnchorWatchTask(*m_chainman);
    const uint256 b51 = chain[51]->GetBlockHash();
    ASSERT_EQ(validation.invalidated, std::vector<uint256>{b51});
    EXPECT_TRUE(validation.root_seen_during_invalidation);
    // The root is set for the length of the invalidation only and must not be left pointing at the
    // block.
    EXPECT_EQ(m_chainman->m_anchor_invalidation_root, nullptr);
    EXPECT_EQ(Tip(), chain[50]);
    EXPECT_TRUE(chain[51]->nStatus & BLOCK_ANCHOR_INVALIDATED);
    EXPECT_EQ(GetAnchorRecoverySet(), std::vector<uint256>{b51});
    EXPECT_EQ(LogCount("Parent chain reorganization detected: invalidating block " + b51.GetHex() + " (and descendants)", mark), 1u);

    // The parent switches back: the block is reconsidered and restored.
    parent.SwitchTo(old_parent_tip);
    // Brings the old branch to 80, past the 55 of the branch it replaces.
    for (int i = 0; i < 50; ++i) parent.Extend(6);
    mark = LogMark();
    AnchorWatchTask(*m_chainman);
    EXPECT_EQ(LogCount("Anchor " + anchor_b.GetHex() + " (height 20) of block " + b51.GetHex() + " is canonical again; reconsidering", mark), 1u);
    EXPECT_EQ(validation.cleared, std::vector<uint256>{b51});
    // Clearing 51 also cleared the marks on 52 to 60, so activation can go all the way back to the
    // old tip.
    EXPECT_EQ(Tip(), chain[60]);
    EXPECT_EQ(GetAnchorRecoverySet(), std::vector<uint256>{b51}) << "leaves the set on the next pass";
    AnchorWatchTask(*m_chainman);
    EXPECT_TRUE(GetAnchorRecoverySet().empty());
}

TEST_F(WatchTest, BothAnchorsStaleInvalidatesTheLowestRun)
{
    AnchorWatchTask(*m_chainman);
    ParentReorg(5);
    AnchorWatchTask(*m_chainman);
    // The fork at 5 is below both anchors. Invalidating block 1 takes the upper run with it, so
    // block 51 gets no call of its own.
    EXPECT_EQ(validation.invalidated, std::vector<uint256>{chain[1]->GetBlockHash()});
    EXPECT_EQ(Tip(), chain[0]);
}

TEST_F(WatchTest, SilentDaemonInvalidatesNothingAboveWhatItCouldJudge)
{
    AnchorWatchTask(*m_chainman);
    ParentReorg(15);
    // A's verdict cannot be had; B reads stale first, so block 51 goes.
    const uint256 a = anchor_a;
    FakeParentChain* p = &parent;
    // Anchor A gets an error, and other hashes get -1 confirmations, which is how the daemon
    // reports a block off its best chain.
    daemon.SetMethod("getblockheader", [a, p](const UniValue& params) -> UniValue {
        if (uint256S(params[0].get_str()) == a) throw UniValue("busy");
        UniValue r(UniValue::VOBJ);
        r.pushKV("height", 20);
        r.pushKV("confirmations", -1);
        (void)p;
        return r;
    });
    {
        std::lock_guard lock(g_anchor_state_mutex);
        // The first pass cached both verdicts; they must go, or the replies set up above might not
        // be asked for.
        ClearAnchorVerdicts();
        g_last_parent_tip = parent.At(parent.Height()); // unmoved: no classification
    }
    AnchorWatchTask(*m_chainman);
    // Anchor A without a verdict is not taken as stale, so the invalidation stops at the run known
    // to be bad.
    EXPECT_EQ(validation.invalidated, std::vector<uint256>{chain[51]->GetBlockHash()});

    // The tip's run silent: nothing is invalidated, the retry tick runs.
    daemon.SetMethod("getblockheader", [](const UniValue&) -> UniValue { throw UniValue("busy"); });
    {
        std::lock_guard lock(g_anchor_state_mutex);
        ClearAnchorVerdicts();
    }
    // Earlier passes have activated already, so the check below compares with this count.
    const size_t activations = validation.activations;
    AnchorWatchTask(*m_chainman);
    EXPECT_EQ(validation.invalidated.size(), 1u);
    EXPECT_EQ(validation.activations, activations + 1);
}

TEST_F(WatchTest, FailedAndInterruptedInvalidations)
{
    AnchorWatchTask(*m_chainman);
    ParentReorg(15);
    validation.fail_invalidation = true;
    uint64_t mark = LogMark();
    AnchorWatchTask(*m_chainman);
    // The reason given by the failed action must reach the log.
    EXPECT_EQ(LogCount("WARNING: failed to invalidate block " + chain[51]->GetBlockHash().GetHex() + " after parent chain reorganization: disk full", mark), 1u);
    // A block that was not invalidated must not enter the recovery set, or it would be tracked for
    // a reconsideration it does not need.
    EXPECT_TRUE(GetAnchorRecoverySet().empty());
    EXPECT_EQ(m_chainman->m_anchor_invalidation_root, nullptr);

    validation.fail_invalidation = false;
    validation.interrupt_invalidation = true;
    mark = LogMark();
    // The failed attempt left block 51 active with its anchor still stale, so this pass tries it
    // again.
    AnchorWatchTask(*m_chainman);
    EXPECT_EQ(LogCount("was interrupted; undoing it so the next start can redo it", mark), 1u);
    // The action reported success but the block carries no failure mark; the watcher takes that as
    // an interruption and clears the block.
    EXPECT_EQ(validation.cleared, std::vector<uint256>{chain[51]->GetBlockHash()});
    EXPECT_TRUE(GetAnchorRecoverySet().empty());
    EXPECT_EQ(Tip(), chain[60]);
}

TEST_F(WatchTest, RecoverySetHousekeeping)
{
    uint256 unknown = FakeParentChain::MakeHash(99, 99);
    // An entry whose ancestor failed for another reason is not reconsidered.
    CBlockIndex* side_root = AddEntry(chain[40], 10, anchor_a);
    // This entry carries the anchor mark, but its parent failed without one, so clearing the entry
    // alone could not make the branch usable.
    CBlockIndex* side = AddEntry(side_root, 10, anchor_a);
    side_root->nStatus |= BLOCK_FAILED_VALID;
    side->nStatus |= BLOCK_FAILED_VALID | BLOCK_ANCHOR_INVALIDATED;
    SeedAnchorInvalidated({});
    const uint64_t mark = LogMark();
    // One entry of each kind: a hash not in the block index, a block under a failed parent, and a
    // block on the active chain.
    SeedAnchorInvalidated({unknown, side->GetBlockHash(), chain[30]->GetBlockHash()});
    EXPECT_EQ(LogCount("Anchor: seeded 3 previously-invalidated block(s)", mark), 1u);
    // The line counted below is logged under this category, which is switched off again after the
    // pass because the logger is shared.
    GetLogger().EnableCategory(BCLog::VALIDATION);
    AnchorWatchTask(*m_chainman);
    GetLogger().DisableCategory(BCLog::VALIDATION);
    // Unknown and active entries leave; the blocked one stays.
    EXPECT_EQ(GetAnchorRecoverySet(), std::vector<uint256>{side->GetBlockHash()});
    EXPECT_EQ(LogCount("Anchor watcher: not reconsidering " + side->GetBlockHash().GetHex(), mark), 1u);
    EXPECT_TRUE(validation.cleared.empty());
}

TEST_F(WatchTest, TickLogsWhatEscapes)
{
    SetAnchorWatchActions({});
    AnchorWatchActions a;
    // A pass that invalidates nothing still runs its retry activation, so a throw from here is
    // certain to reach the tick.
    a.activate_best_chain = [](CChainState&, std::string&) -> bool { throw std::runtime_error("boom"); };
    SetAnchorWatchActions(a);
    uint64_t mark = LogMark();
    RunAnchorWatchTick(*m_chainman);
    EXPECT_EQ(LogCount("WARNING: anchor watcher tick failed, retrying next interval: boom", mark), 1u);
    // An int is no std::exception, so it needs the handler that catches everything and has no
    // message to log.
    a.activate_best_chain = [](CChainState&, std::string&) -> bool { throw 7; };
    SetAnchorWatchActions(a);
    mark = LogMark();
    RunAnchorWatchTick(*m_chainman);
    EXPECT_EQ(LogCount("WARNING: anchor watcher tick failed (non-standard exception)", mark), 1u);

    // The loop ends at once on a shutdown request.
    StartShutdown();
    // With an interval of 3600 the test would stall here if the loop slept before noticing the
    // request.
    AnchorWatchLoop(*m_chainman, 3600);
    // Withdraws the global request, so that later tests do not start in a shutdown.
    AbortShutdown();
}

} // namespace
