// The producer's anchor-recovery hold: which invalidated, certified block at
// the height being produced (or its certified descendant) holds production.
#include <test/util/wait_for_state.h>
#include <test/anchorstate/anchorstate_fixture.h>

#include <anchor_recovery.h>

#include <future>
#include <thread>

namespace {

// Builds a small chain whose next block x was invalidated over its anchor, then asks
// FindAnchorRecoveryBlock whether x holds production at height h. SetUp gives x both failure bits
// and puts it in g_anchor_recovery_set, but leaves it uncertified, so a test has to certify x or a
// descendant before the hold appears. The tests then change one condition at a time and call
// Find() again. The last one checks which lock the search needs when the set is empty.
class RecoveryTest : public AnchorStateTest
{
protected:
    CBlockIndex* p{nullptr}; // the block built on, at height h - 1
    CBlockIndex* x{nullptr}; // child of p, invalidated by the watcher
    int32_t h{0};
    const uint256 x_anchor = FakeParentChain::MakeHash(40, 3);

    void SetUp() override
    {
        AnchorStateTest::SetUp();
        p = AddChain(nullptr, 6, [](int) { return std::make_pair(1, FakeParentChain::MakeHash(1, 0)); });
        SetTip(p);
        h = p->nHeight + 1;
        x = AddEntry(p, 40, x_anchor);
        x->nStatus |= BLOCK_FAILED_VALID | BLOCK_ANCHOR_INVALIDATED;
        std::lock_guard lock(g_anchor_state_mutex);
        g_anchor_recovery_set.insert(x->GetBlockHash());
    }
    // Sets both fields, because the search counts a mark that is known and true.
    static void Certify(CBlockIndex* e)
    {
        e->m_pos_certified_known = true;
        e->m_pos_certified = true;
    }
    std::optional<uint256> Find() { return FindAnchorRecoveryBlock(*m_chainman, p->GetBlockHash(), h); }
};

TEST_F(RecoveryTest, CertifiedInvalidatedChildHolds)
{
    EXPECT_EQ(Find(), std::nullopt) << "not certified, no certified descendant";
    Certify(x);
    EXPECT_EQ(Find(), x->GetBlockHash());
    // A mark that is known but false does not count.
    x->m_pos_certified = false;
    EXPECT_EQ(Find(), std::nullopt);
}

TEST_F(RecoveryTest, CertifiedDescendantHoldsForTheChild)
{
    // With x at height h, the certified block sits at h + 2 and the one between is uncertified.
    // The answer is still x, the block at the height being produced.
    CBlockIndex* below = AddEntry(x, 40, x_anchor);
    CBlockIndex* descendant = AddEntry(below, 40, x_anchor);
    Certify(descendant);
    EXPECT_EQ(Find(), x->GetBlockHash());
}

TEST_F(RecoveryTest, OtherCertifiedSiblingDoesNotHold)
{
    CBlockIndex* y = AddEntry(p, 41, FakeParentChain::MakeHash(41, 0));
    Certify(y);
    EXPECT_EQ(Find(), std::nullopt);
}

TEST_F(RecoveryTest, CasesThatReleaseTheHold)
{
    Certify(x);
    // Proves the hold exists first, so each nullopt below comes from the one condition changed.
    ASSERT_EQ(Find(), x->GetBlockHash());

    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_anchor_bad_cache.insert(AnchorRef{40, x_anchor});
    }
    EXPECT_EQ(Find(), std::nullopt) << "anchor known stale";
    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_anchor_bad_cache.clear();
    }

    // The block before p is at h - 2, so its next height would be h - 1, not h.
    EXPECT_EQ(FindAnchorRecoveryBlock(*m_chainman, p->pprev->GetBlockHash(), h), std::nullopt) << "height does not follow prev";
    // A sibling of p at h - 1: the height now fits, but x is not its child.
    CBlockIndex* other = AddEntry(p->pprev, 1, FakeParentChain::MakeHash(1, 0));
    EXPECT_EQ(FindAnchorRecoveryBlock(*m_chainman, other->GetBlockHash(), h), std::nullopt) << "another parent";

    x->nStatus &= ~uint32_t{BLOCK_ANCHOR_INVALIDATED};
    EXPECT_EQ(Find(), std::nullopt) << "failed for another reason";
    x->nStatus |= BLOCK_ANCHOR_INVALIDATED;

    for (bool* flag : {&g_con_pos, &g_con_rudezu_anchor}) {
        *flag = false;
        EXPECT_EQ(Find(), std::nullopt);
        *flag = true;
    }
    g_args.ForceSetArg("-validateanchor", "0");
    EXPECT_EQ(Find(), std::nullopt);
    g_args.ForceSetArg("-validateanchor", "1");
    // With each condition restored the hold returns, so none of the cases above left a lasting
    // effect.
    EXPECT_EQ(Find(), x->GetBlockHash());
}

TEST_F(RecoveryTest, EmptySetNeedsNoChainLock)
{
    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_anchor_recovery_set.clear();
    }
    std::promise<void> locked;
    std::promise<void> release;
    std::thread holder([&] {
        ChainLock lock(g_chain_lock);
        locked.set_value();
        release.get_future().wait();
    });
    // The search may start only once the holder owns the lock, or it could finish early and prove
    // nothing.
    locked.get_future().wait();
    auto result = std::async(std::launch::async, [&] { return Find(); });
    // A search that took the chain lock would wait for the holder forever.
    const bool prompt = result.wait_for(STATE_WAIT_LIMIT) == std::future_status::ready;
    // Released before any check, so that a blocked search can end and the holder can be joined.
    release.set_value();
    holder.join();
    EXPECT_TRUE(prompt);
    EXPECT_EQ(result.get(), std::nullopt);
}

} // namespace
