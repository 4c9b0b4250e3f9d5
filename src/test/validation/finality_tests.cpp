// Proof-of-stake immediate finality: the pass over hand-built certified
// chains (delay, rival hold, fall-back after a reorganisation, the walk
// cache against verdict changes), and on real storage the finality gate
// with its release, the header rule with reconciliation off, the point
// across a restart and the 250 ms refresh on the real scheduler thread.
#include <test/validation/chainstate_fixture.h>

#include <arith_uint256.h>
#include <chain.h>
#include <logging.h>
#include <validation_checks.h>
#include <validation_finality.h>
#include <validation_pos.h>

#include <test/util/log_capture.h>
#include <test/util/wait_for_state.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

size_t CountLogLines(const std::string& text)
{
    return TestLog().Count(text);
}


/** A block tree of bare entries: enough for the finality pass, which reads
 *  only the links, heights, hashes, status and certificate verdicts. */
class HandTree
{
public:
    CBlockIndex* Genesis() { return Add(nullptr, false); }

    CBlockIndex* Add(CBlockIndex* prev, bool certified)
    {
        m_hashes.push_back(ArithToUint256(arith_uint256(++m_counter)));
        CBlockIndex& e = m_entries.emplace_back();
        e.phashBlock = &m_hashes.back();
        e.pprev = prev;
        e.nHeight = prev ? prev->nHeight + 1 : 0;
        e.nTx = 1;
        e.nChainTx = (prev ? prev->nChainTx : 0) + 1;
        e.nStatus = BLOCK_VALID_SCRIPTS | BLOCK_HAVE_DATA;
        e.m_pos_certified_known = true;
        e.m_pos_certified = certified;
        e.BuildSkip();
        m_by_hash[m_hashes.back()] = &e;
        return &e;
    }

    /** count entries on prev; certified(i) says which (i from 1). */
    template <typename F>
    CBlockIndex* Extend(CBlockIndex* prev, int count, F certified)
    {
        for (int i = 1; i <= count; ++i) prev = Add(prev, certified(i));
        return prev;
    }

    BlockIndexLookup Lookup()
    {
        return [this](const uint256& hash) -> CBlockIndex* {
            auto it = m_by_hash.find(hash);
            return it == m_by_hash.end() ? nullptr : it->second;
        };
    }

private:
    uint64_t m_counter{1000};
    std::deque<uint256> m_hashes;
    std::deque<CBlockIndex> m_entries;
    std::unordered_map<uint256, CBlockIndex*, node::BlockHasher> m_by_hash;
};

/** Proof of stake on, the finality options set, every finality state reset. */
class FinalityPassTest : public ::testing::Test
{
protected:
    bool m_saved_pos{g_con_pos};
    HandTree m_tree;

    void SetUp() override
    {
        g_con_pos = true;
        ResetPosFinalityState();
    }
    void TearDown() override
    {
        ResetPosFinalityState();
        g_args.ClearArgs();
        g_con_pos = m_saved_pos;
    }
    void Options(int delay_ms, int hold_ms)
    {
        g_args.ForceSetArg("-posfinalitydelayms", std::to_string(delay_ms));
        g_args.ForceSetArg("-posfinalityholdms", std::to_string(hold_ms));
    }
    int Pass(const CBlockIndex* tip)
    {
        ChainLock lock(g_chain_lock);
        RecomputePosImmediateFinality(tip, m_tree.Lookup());
        return GetPosImmediateFinalHeight();
    }
};

TEST_F(FinalityPassTest, DelayDecidesWhenACertifiedTipBecomesFinal)
{
    // Without a delay a certified tip is final at once, and a rival cannot
    // hold it back; with one, the new tip waits while its older certified
    // parent is finalized meanwhile.
    Options(0, 30000);
    CBlockIndex* tip = m_tree.Extend(m_tree.Genesis(), 4, [](int) { return true; });
    ASSERT_TRUE(NoteCertifiedBlock(ArithToUint256(arith_uint256(7)), tip->nHeight));
    PosNoteCertifiedTip(tip);
    EXPECT_EQ(Pass(tip), 4);

    ResetPosFinalityState();
    constexpr int64_t DELAY_MS = 500;
    Options(DELAY_MS, 30000);
    const int64_t noted_ms = PosMonotonicMillis();
    PosNoteCertifiedTip(tip);
    // A pass that ended within the delay leaves the tip waiting (a slow
    // machine may be past the delay already: then only the wait below
    // tells).
    for (int i = 0; i < 2; ++i) {
        const int final_height = Pass(tip);
        if (PosMonotonicMillis() - noted_ms < DELAY_MS) { EXPECT_EQ(final_height, 3); }
    }
    int64_t final_after_ms = -1;
    ASSERT_TRUE(WaitForState([&] {
        if (Pass(tip) != 4) return std::string("the tip is not final after its delay");
        final_after_ms = PosMonotonicMillis() - noted_ms;
        return std::string();
    }));
    EXPECT_GE(final_after_ms, DELAY_MS) << "the tip was final before its delay";
    int32_t height;
    uint256 hash;
    ASSERT_TRUE(GetPosImmediateFinal(height, hash));
    EXPECT_EQ(hash, tip->GetBlockHash());
    EXPECT_GT(GetPosFinalityClock(), 0);
}

TEST_F(FinalityPassTest, RivalSightingHoldsItsHeightUntilTheWindowEnds)
{
    Options(50, 300);
    CBlockIndex* genesis = m_tree.Genesis();
    CBlockIndex* tip = m_tree.Extend(genesis, 6, [](int) { return true; });
    const CBlockIndex* at4 = tip->GetAncestor(4);
    // A certified rival of the block at height 4 that this node has not got.
    ASSERT_TRUE(NoteCertifiedBlock(ArithToUint256(arith_uint256(4444)), 4));
    ASSERT_FALSE(NoteCertifiedBlock(ArithToUint256(arith_uint256(4444)), 4));
    const int64_t seen_ms = GetCertifiedSightingsAt(4).at(ArithToUint256(arith_uint256(4444)));
    // Within the window the rival holds height 4 back (a slow machine may
    // be past it already; the fixed times below tell then).
    const int final_height = Pass(tip);
    if (PosMonotonicMillis() - seen_ms < 300) { EXPECT_EQ(final_height, 3); }
    // The window is open strictly: a sighting exactly one window old no longer holds.
    EXPECT_EQ(ListRivalCertifiedBlocks(at4, seen_ms + 299, m_tree.Lookup()).size(), 1u);
    EXPECT_TRUE(ListRivalCertifiedBlocks(at4, seen_ms + 300, m_tree.Lookup()).empty());
    // The block's own sighting is never its rival.
    ASSERT_TRUE(NoteCertifiedBlock(at4->GetBlockHash(), 4));
    EXPECT_EQ(ListRivalCertifiedBlocks(at4, seen_ms + 299, m_tree.Lookup()).size(), 1u);
    // With no hold window no sighting is a rival.
    Options(50, 0);
    EXPECT_TRUE(ListRivalCertifiedBlocks(at4, seen_ms, m_tree.Lookup()).empty());
    Options(50, 300);
    EXPECT_TRUE(WaitForState([&] {
        return ListRivalCertifiedBlocks(at4, PosMonotonicMillis(), m_tree.Lookup()).empty() ? std::string()
                                                                                           : "the rival still holds once its window ended";
    }));
    EXPECT_GE(PosMonotonicMillis() - seen_ms, 300);
    EXPECT_EQ(Pass(tip), 6);
}

TEST_F(FinalityPassTest, OnlyUnresolvedRivalsHoldFinalityBack)
{
    Options(50, 30000);
    struct Case {
        const char* name;
        bool failed;
        bool have_chain_data;
        int expected_final;
    };
    const Case cases[] = {
        {"rival without its data", false, false, 2},
        {"failed rival", true, false, 5},
        {"rival with all its data", false, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPosFinalityState();
        HandTree tree;
        CBlockIndex* genesis = tree.Genesis();
        CBlockIndex* tip = tree.Extend(genesis, 5, [](int) { return true; });
        CBlockIndex* rival = tree.Add(tip->GetAncestor(2), true);
        if (c.failed) rival->nStatus |= BLOCK_FAILED_VALID;
        if (!c.have_chain_data) rival->nChainTx = 0;
        ASSERT_TRUE(NoteCertifiedBlock(rival->GetBlockHash(), rival->nHeight));
        ChainLock lock(g_chain_lock);
        RecomputePosImmediateFinality(tip, tree.Lookup());
        EXPECT_EQ(GetPosImmediateFinalHeight(), c.expected_final);
    }
}

TEST_F(FinalityPassTest, ReorganisationFallsBackToTheHighestCertifiedCommonAncestor)
{
    Options(0, 30000);
    struct Case {
        const char* name;
        bool fork_point_certified;
        int expected_final;
    };
    const Case cases[] = {{"certified fork point", true, 3}, {"uncertified fork point", false, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPosFinalityState();
        HandTree tree;
        CBlockIndex* b2 = tree.Extend(tree.Genesis(), 2, [](int) { return true; });
        CBlockIndex* b3 = tree.Add(b2, c.fork_point_certified);
        CBlockIndex* main_tip = tree.Extend(b3, 2, [](int) { return true; });
        CBlockIndex* side_tip = tree.Extend(b3, 3, [](int) { return false; });
        ChainLock lock(g_chain_lock);
        RecomputePosImmediateFinality(main_tip, tree.Lookup());
        ASSERT_EQ(GetPosImmediateFinalHeight(), 5);
        RecomputePosImmediateFinality(side_tip, tree.Lookup());
        EXPECT_EQ(GetPosImmediateFinalHeight(), c.expected_final);
    }
}

TEST_F(FinalityPassTest, UncertifiedBlocksNeverLowerThePoint)
{
    Options(0, 30000);
    CBlockIndex* b3 = m_tree.Extend(m_tree.Genesis(), 3, [](int) { return true; });
    CBlockIndex* tip = m_tree.Extend(b3, 3, [](int) { return false; });
    EXPECT_EQ(Pass(tip), 3);
    EXPECT_EQ(Pass(tip), 3);
    CBlockIndex* longer = m_tree.Extend(tip, 2, [](int) { return false; });
    EXPECT_EQ(Pass(longer), 3);
    // No certified block at all: nothing is final, not even genesis.
    HandTree bare;
    CBlockIndex* bare_tip = bare.Extend(bare.Genesis(), 4, [](int) { return false; });
    ResetPosFinalityState();
    ChainLock lock(g_chain_lock);
    RecomputePosImmediateFinality(bare_tip, bare.Lookup());
    EXPECT_EQ(GetPosImmediateFinalHeight(), -1);
}

TEST_F(FinalityPassTest, AVerdictChangeReachesThePassDespiteTheWalkCache)
{
    Options(0, 30000);
    CBlockIndex* b2 = m_tree.Extend(m_tree.Genesis(), 2, [](int) { return true; });
    CBlockIndex* tip = m_tree.Extend(b2, 3, [](int) { return false; });
    EXPECT_EQ(Pass(tip), 2);
    // The block at height 4 turns out certified after all.
    CBlockIndex* b4 = tip->pprev;
    b4->m_pos_certified = true;
    BumpCertificationGeneration();
    EXPECT_EQ(Pass(tip), 4);
}

TEST_F(FinalityPassTest, ReleaseIsUsedUpOrWithdrawnAsTheTipMoves)
{
    Options(0, 30000);
    CBlockIndex* b2 = m_tree.Extend(m_tree.Genesis(), 2, [](int) { return true; });
    CBlockIndex* main_tip = m_tree.Extend(b2, 3, [](int) { return true; });
    CBlockIndex* side = m_tree.Extend(b2, 4, [](int) { return true; });
    EXPECT_EQ(Pass(main_tip->pprev), 4);

    // The released branch's block reached: the release is used up.
    ReleasePosFinality(3, side->GetAncestor(3)->GetBlockHash());
    PosFinalityReleaseOnTip(side);
    int32_t height;
    uint256 hash;
    EXPECT_FALSE(GetPosFinalityRelease(height, hash));

    // The local branch advanced beyond what was final at the grant: withdrawn, logged.
    ReleasePosFinality(3, side->GetAncestor(3)->GetBlockHash());
    EXPECT_EQ(Pass(main_tip), 5);
    const size_t before = CountLogLines("withdrawing the release");
    PosFinalityReleaseOnTip(main_tip);
    EXPECT_FALSE(GetPosFinalityRelease(height, hash));
    EXPECT_EQ(CountLogLines("withdrawing the release"), before + 1);

    // Not advanced: the release stays.
    ReleasePosFinality(3, side->GetAncestor(3)->GetBlockHash());
    PosFinalityReleaseOnTip(main_tip);
    EXPECT_TRUE(GetPosFinalityRelease(height, hash));
}

/** Finality on real storage: a regtest chain with proof of stake on and the
 *  certificate verdicts set on the entries directly. */
class FinalityChainTest : public ChainstateFixture
{
protected:
    bool m_saved_pos{g_con_pos};
    bool m_saved_anchor{g_con_rudezu_anchor};

    void SetUp() override
    {
        ChainstateFixture::SetUp();
        g_con_pos = true;
        ResetPosFinalityState();
        g_args.ForceSetArg("-posfinalitydelayms", "0");
        // Real connection starts from a coin set whose best block is genesis.
        ChainLock lock(g_chain_lock);
        m_chainstate->CoinsTip().SetBestBlock(m_chainstate->m_chain[0]->GetBlockHash());
    }
    void TearDown() override
    {
        ResetPosFinalityState();
        ChainstateFixture::TearDown();
        g_con_pos = m_saved_pos;
        g_con_rudezu_anchor = m_saved_anchor;
    }
    static void Certify(CBlockIndex* pindex)
    {
        pindex->m_pos_certified_known = true;
        pindex->m_pos_certified = true;
        pindex->nStatus |= BLOCK_CERT_KNOWN | BLOCK_CERTIFIED;
    }
    /** n certified blocks on the tip. */
    CBlockIndex* ConnectCertified(int n)
    {
        CBlockIndex* tip = nullptr;
        for (int i = 0; i < n; ++i) {
            tip = ConnectNext(0);
            Certify(tip);
        }
        return tip;
    }
    /** n stored blocks on prev, not connected. */
    CBlockIndex* StoreBranch(const CBlockIndex* prev, int n)
    {
        CBlockIndex* pindex = nullptr;
        for (int i = 0; i < n; ++i) {
            pindex = Store(MakeBlock(prev, {}));
            prev = pindex;
        }
        return pindex;
    }
    void Refresh() { PosRefreshImmediateFinality(*m_chainman); }
    /** Stores n certified blocks on prev. */
    std::vector<CBlockIndex*> StoreCertified(const CBlockIndex* prev, int n)
    {
        std::vector<CBlockIndex*> out;
        for (int i = 0; i < n; ++i) {
            CBlockIndex* pindex = Store(MakeBlock(prev, {}));
            ChainLock lock(g_chain_lock);
            // The verdict is part of the candidate order.
            const bool candidate = m_chainstate->setBlockIndexCandidates.erase(pindex) != 0;
            Certify(pindex);
            if (candidate) m_chainstate->setBlockIndexCandidates.insert(pindex);
            out.push_back(pindex);
            prev = pindex;
        }
        return out;
    }
    void Activate()
    {
        BlockValidationState state;
        ASSERT_TRUE(m_chainstate->ActivateBestChain(state, nullptr)) << state.ToString();
    }
};

TEST_F(FinalityChainTest, ActivationNeverLeavesTheFinalizedBlock)
{
    // The regtest blocks carry no stake proofs: they connect with proof of
    // stake off; from then on no block needs connecting.
    g_con_pos = false;
    CBlockIndex* genesis = m_chainstate->m_chain[0];
    const std::vector<CBlockIndex*> main = StoreCertified(genesis, 3);
    Activate();
    ASSERT_EQ(m_chainstate->m_chain.Tip(), main[2]);
    g_con_pos = true;
    Refresh();
    ASSERT_EQ(GetPosImmediateFinalHeight(), 3);

    // A rival from genesis with far more work.
    const CBlockIndex* rival_tip = StoreBranch(genesis, 8);
    const std::string refusal = "not activating candidate " + rival_tip->GetBlockHash().GetHex();
    const size_t before = CountLogLines(refusal);
    Activate();
    EXPECT_EQ(m_chainstate->m_chain.Tip(), main[2]);
    EXPECT_EQ(CountLogLines(refusal), before + 1);
    EXPECT_GT(GetLastPosFinalReject(), 0);
    {
        ChainLock lock(g_chain_lock);
        EXPECT_EQ(m_chainstate->setBlockIndexCandidates.count(const_cast<CBlockIndex*>(rival_tip)), 0u);
        // Brought back, it is refused again without a second log line.
        m_chainstate->RestoreCandidates();
    }
    Activate();
    EXPECT_EQ(m_chainstate->m_chain.Tip(), main[2]);
    EXPECT_EQ(CountLogLines(refusal), before + 1);

    ChainLock lock(g_chain_lock);
    // A release for another branch leaves the rival out.
    const CBlockIndex* other = StoreBranch(genesis, 2);
    ReleasePosFinality(1, other->GetAncestor(1)->GetBlockHash());
    m_chainstate->RestoreCandidates();
    EXPECT_NE(m_chainstate->FindMostWorkChain(), rival_tip);
    // Only a release naming the rival's branch lets the best-chain search pick it.
    ReleasePosFinality(1, rival_tip->GetAncestor(1)->GetBlockHash());
    m_chainstate->RestoreCandidates();
    EXPECT_EQ(m_chainstate->FindMostWorkChain(), rival_tip);
}

TEST_F(FinalityChainTest, APointThatMovesDownLetsTheBranchesItKeptOutCompeteAgain)
{
    g_con_pos = false;
    CBlockIndex* genesis = m_chainstate->m_chain[0];
    const std::vector<CBlockIndex*> main = StoreCertified(genesis, 3);
    Activate();
    g_con_pos = true;
    Refresh();
    ASSERT_EQ(GetPosImmediateFinalHeight(), 3);
    // A heavier branch above main's first block: the gate keeps it out.
    CBlockIndex* heavy = StoreBranch(main[0], 8);
    Activate();
    ASSERT_EQ(m_chainstate->m_chain.Tip(), main[2]);

    // The tip falls back to main's first block (as a disconnection would
    // leave it) and the point follows it down: the heavy branch, above the
    // new point, is a candidate again and the tree is consistent.
    ChainLock lock(g_chain_lock);
    m_chainstate->m_chain.SetTip(main[0]);
    for (CBlockIndex* e : main) m_chainstate->setBlockIndexCandidates.insert(e);
    m_chainstate->UpdateTip(main[0]);
    EXPECT_EQ(GetPosImmediateFinalHeight(), 1);
    EXPECT_TRUE(m_chainstate->setBlockIndexCandidates.count(heavy));
    EXPECT_FALSE(PosFinalityGateRefuses(*m_chainstate, heavy));
    m_chainstate->CheckBlockTree();
}

TEST_F(FinalityChainTest, GateRefusesForksBelowThePointUntilAReleaseNamesTheBranch)
{
    CBlockIndex* tip = ConnectCertified(5);
    Refresh();
    ASSERT_EQ(GetPosImmediateFinalHeight(), 5);
    const CBlockIndex* fork = tip->GetAncestor(2);
    CBlockIndex* rival = StoreBranch(fork, 6);
    CBlockIndex* other = StoreBranch(fork, 5);
    CBlockIndex* above = StoreBranch(tip, 1);

    ChainLock lock(g_chain_lock);
    EXPECT_TRUE(PosFinalityGateRefuses(*m_chainstate, rival));
    EXPECT_TRUE(PosFinalityGateRefuses(*m_chainstate, other));
    EXPECT_FALSE(PosFinalityGateRefuses(*m_chainstate, above));
    EXPECT_FALSE(PosFinalityGateRefuses(*m_chainstate, tip->GetAncestor(3)));

    ReleasePosFinality(3, rival->GetAncestor(3)->GetBlockHash());
    EXPECT_FALSE(PosFinalityGateRefuses(*m_chainstate, rival));
    EXPECT_TRUE(PosFinalityGateRefuses(*m_chainstate, other));
    PosRevokeReconcileRelease("test over");
    EXPECT_TRUE(PosFinalityGateRefuses(*m_chainstate, rival));

    // Anchored chains without anchor validation follow work alone.
    g_con_rudezu_anchor = true;
    g_args.ForceSetArg("-validateanchor", "0");
    EXPECT_FALSE(PosFinalityGateRefuses(*m_chainstate, rival));
    g_args.ForceSetArg("-validateanchor", "1");
    EXPECT_TRUE(PosFinalityGateRefuses(*m_chainstate, rival));
    g_con_rudezu_anchor = false;

    // A finalized block that turned out failed no longer binds.
    tip->nStatus |= BLOCK_FAILED_VALID;
    EXPECT_FALSE(PosFinalityGateRefuses(*m_chainstate, rival));
    tip->nStatus &= ~uint32_t{BLOCK_FAILED_VALID};
}

TEST_F(FinalityChainTest, HeaderForkingBelowThePointIsRefusedForNowWithoutReconciliation)
{
    CBlockIndex* tip = ConnectCertified(4);
    Refresh();
    ASSERT_EQ(GetPosImmediateFinalHeight(), 4);
    const CBlockIndex* fork = tip->GetAncestor(2);
    const CBlock below = MakeBlock(fork, {});
    const CBlock on_top = MakeBlock(tip, {});

    ChainLock lock(g_chain_lock);
    BlockValidationState state;
    // Reconciliation on: the gate alone guards the point.
    EXPECT_TRUE(CheckPosFinalityRules(below, state, m_chainman->m_blockman, *fork, fork->nHeight + 1));

    g_args.ForceSetArg("-posreconcile", "0");
    const size_t before = CountLogLines("forks at/below the immediately-finalized block");
    EXPECT_TRUE(CheckPosFinalityRules(on_top, state, m_chainman->m_blockman, *tip, tip->nHeight + 1));
    EXPECT_FALSE(CheckPosFinalityRules(below, state, m_chainman->m_blockman, *fork, fork->nHeight + 1));
    EXPECT_EQ(state.GetResult(), BlockValidationResult::BLOCK_TRY_LATER);
    EXPECT_EQ(state.GetRejectReason(), "bad-fork-prior-to-pos-final");
    EXPECT_EQ(CountLogLines("forks at/below the immediately-finalized block"), before + 1);
    EXPECT_GT(GetLastPosFinalReject(), 0);
    // A header at the finalized height itself forks at the point.
    BlockValidationState at_state;
    EXPECT_FALSE(CheckPosFinalityRules(MakeBlock(tip->pprev, {}), at_state, m_chainman->m_blockman, *tip->pprev, tip->nHeight));
    EXPECT_EQ(at_state.GetRejectReason(), "bad-fork-prior-to-pos-final");
}

TEST_F(FinalityChainTest, ThePointSurvivesARestart)
{
    CBlockIndex* tip = ConnectCertified(4);
    ConnectNext(0);
    Refresh();
    ASSERT_EQ(GetPosImmediateFinalHeight(), 4);
    const uint256 finalized = tip->GetBlockHash();
    m_chainstate->ForceFlushStateToDisk();

    // A new process: nothing in memory, the certificate verdicts not yet
    // known, the delay running again.
    Close();
    ResetPosFinalityState();
    g_args.ForceSetArg("-posfinalitydelayms", "3000");
    Open();
    const size_t before = CountLogLines("PoS finality: restored finalized point " + finalized.GetHex() + " (height 4); finalized now " +
                                        finalized.GetHex() + " (height 4)");
    PosRestoreImmediateFinality(*m_chainman);
    int32_t height;
    uint256 hash;
    ASSERT_TRUE(GetPosImmediateFinal(height, hash));
    EXPECT_EQ(height, 4);
    EXPECT_EQ(hash, finalized);
    EXPECT_EQ(CountLogLines("PoS finality: restored finalized point " + finalized.GetHex() + " (height 4); finalized now " +
                            finalized.GetHex() + " (height 4)"),
              before + 1);

    // A stored block the index does not know restores nothing.
    ASSERT_TRUE(m_chainman->m_blockman.m_block_tree_db->WriteFinalizedPoint(ArithToUint256(arith_uint256(12345))));
    PosRestoreImmediateFinality(*m_chainman);
    EXPECT_EQ(GetPosImmediateFinalHeight(), -1);

    // Nothing stored (the point was never set): none restored.
    ResetPosFinalityState();
    m_chainstate->ForceFlushStateToDisk();
    Close();
    Open();
    PosRestoreImmediateFinality(*m_chainman);
    EXPECT_EQ(GetPosImmediateFinalHeight(), -1);
    EXPECT_GE(CountLogLines("PoS finality: restored finalized point none (height -1); finalized now none (height -1)"), 1u);
}

TEST_F(FinalityChainTest, RefreshOnTheSchedulerFinalizesAnAgedTip)
{
    g_args.ForceSetArg("-posfinalitydelayms", "100");
    CBlockIndex* tip = ConnectCertified(3);
    {
        ChainLock lock(g_chain_lock);
        PosNoteCertifiedTip(tip);
    }
    ASSERT_TRUE(SchedulePosFinalityRefresh(m_scheduler, *m_chainman));
    // The first tick finds the tip too young and finalizes its parent; a
    // tick after the delay finalizes the tip.
    EXPECT_TRUE(WaitForState([] {
        const int32_t seen = GetPosImmediateFinalHeight();
        return seen == 3 ? std::string() : "the refresh finalized height " + std::to_string(seen) + ", not the tip at 3";
    }));

    g_args.ForceSetArg("-posfinalitydelayms", "0");
    EXPECT_FALSE(SchedulePosFinalityRefresh(m_scheduler, *m_chainman));
}

TEST_F(FinalityChainTest, FinalityInfoListsPendingRivalsAboveThePoint)
{
    g_args.ForceSetArg("-posfinalitydelayms", "50");
    CBlockIndex* tip = ConnectCertified(4);
    EXPECT_TRUE(PosGetFinalityInfo(*m_chainman).rivals.empty());
    const uint256 rival = ArithToUint256(arith_uint256(99));
    ASSERT_TRUE(NoteCertifiedBlock(rival, 3));
    Refresh();
    const PosFinalityInfo info = PosGetFinalityInfo(*m_chainman);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.hash, tip->GetAncestor(2)->GetBlockHash());
    ASSERT_EQ(info.rivals.size(), 1u);
    EXPECT_EQ(info.rivals[0].first, 3);
    EXPECT_EQ(info.rivals[0].second, rival);
}

TEST_F(FinalityChainTest, TheRefreshDropsSightingsFarBelowTheTip)
{
    for (int i = 0; i < 105; ++i) ConnectNext(0);
    ASSERT_TRUE(NoteCertifiedBlock(ArithToUint256(arith_uint256(3)), 3));
    ASSERT_TRUE(NoteCertifiedBlock(ArithToUint256(arith_uint256(5)), 5));
    Refresh();
    EXPECT_TRUE(GetCertifiedSightingsAt(3).empty());
    EXPECT_EQ(GetCertifiedSightingsAt(5).size(), 1u);
}

} // namespace
