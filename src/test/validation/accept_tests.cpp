// Acceptance of headers and blocks of the generated regtest chain into a
// chain state on real storage: a failing header keeps the ones before it
// and leaves no entry of its own, a branch being invalidated by the anchor
// watcher is answered "try later" without a trace, a body that does not
// match its header is not held against the header while a broken block rule
// is, checking a block template writes nothing, and the node keeps the
// moment a header last passed the contextual checks.
#include <test/util/chain/generated_chain.h>
#include <test/util/process_state.h>
#include <test/validation/chainstate_fixture.h>

#include <consensus/merkle.h>
#include <consensus/validation.h>
#include <pow.h>
#include <validation_accept.h>
#include <validation_connect.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

class AcceptTest : public ChainstateFixture
{
protected:
    static const GeneratedChain& Gen() { return SharedGeneratedChain(); }

    static void Reseal(CBlock& block)
    {
        block.fChecked = false;
        block.hashMerkleRoot = BlockMerkleRoot(block);
        while (!CheckProofOfWork(block.GetHash(), block.nBits, Params().GetConsensus())) ++block.nNonce;
    }

    CBlockIndex* Lookup(const uint256& hash)
    {
        ChainLock lock(g_chain_lock);
        return m_chainman->m_blockman.LookupBlockIndex(hash);
    }
};

TEST_F(AcceptTest, HeaderRunFailingAtItsThirdKeepsTheFirstTwo)
{
    std::vector<CBlockHeader> headers;
    for (int h = 1; h <= 3; ++h) headers.push_back(Gen().blocks[size_t(h)].GetBlockHeader());
    // The third header's proof no longer holds.
    while (CheckProofOfWork(headers[2].GetHash(), headers[2].nBits, Params().GetConsensus())) ++headers[2].nNonce;

    BlockValidationState state;
    const CBlockIndex* last = nullptr;
    bool all_known = false;
    EXPECT_FALSE(ProcessNewBlockHeaders(*m_chainman, headers, state, Params(), &last, &all_known));
    EXPECT_TRUE(state.IsInvalid());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetBlockHash(), headers[1].GetHash());
    EXPECT_NE(Lookup(headers[0].GetHash()), nullptr);
    EXPECT_NE(Lookup(headers[1].GetHash()), nullptr);
    EXPECT_EQ(Lookup(headers[2].GetHash()), nullptr);
    EXPECT_FALSE(all_known);

    // Offered again, the two are known and accepted without a new entry.
    headers.pop_back();
    state = {};
    EXPECT_TRUE(ProcessNewBlockHeaders(*m_chainman, headers, state, Params(), &last, &all_known)) << state.ToString();
    EXPECT_TRUE(all_known);
}

TEST_F(AcceptTest, TryLaterLeavesNoEntryAndTheHeaderComesBack)
{
    const std::vector<CBlockHeader> first = {Gen().blocks[1].GetBlockHeader(), Gen().blocks[2].GetBlockHeader()};
    BlockValidationState state;
    ASSERT_TRUE(ProcessNewBlockHeaders(*m_chainman, first, state, Params()));
    CBlockIndex* parent = Lookup(first[1].GetHash());
    ASSERT_NE(parent, nullptr);
    const CBlockHeader third = Gen().blocks[3].GetBlockHeader();
    {
        // The anchor watcher is invalidating the branch at the parent.
        ChainLock lock(g_chain_lock);
        parent->nStatus |= BLOCK_FAILED_VALID;
        m_chainman->m_anchor_invalidation_root = parent;
        BlockValidationState try_later;
        EXPECT_FALSE(AcceptBlockHeader(*m_chainman, third, try_later, Params()));
        EXPECT_EQ(try_later.GetResult(), BlockValidationResult::BLOCK_TRY_LATER);
        EXPECT_EQ(try_later.GetRejectReason(), "bad-prevblk-anchor-orphaned");
        EXPECT_EQ(m_chainman->m_blockman.LookupBlockIndex(third.GetHash()), nullptr);

        // The known parent itself is answered the same way, not "duplicate".
        BlockValidationState again;
        EXPECT_FALSE(AcceptBlockHeader(*m_chainman, first[1], again, Params()));
        EXPECT_EQ(again.GetResult(), BlockValidationResult::BLOCK_TRY_LATER);
        EXPECT_EQ(again.GetRejectReason(), "duplicate-anchor-orphaned");

        // Without the watcher a failed parent is the header's fault.
        m_chainman->m_anchor_invalidation_root = nullptr;
        BlockValidationState bad;
        EXPECT_FALSE(AcceptBlockHeader(*m_chainman, third, bad, Params()));
        EXPECT_EQ(bad.GetResult(), BlockValidationResult::BLOCK_INVALID_PREV);
        EXPECT_EQ(bad.GetRejectReason(), "bad-prevblk");

        // Reconsidered, the branch takes the header.
        parent->nStatus &= ~uint32_t{BLOCK_FAILED_VALID};
        BlockValidationState ok;
        CBlockIndex* entry = nullptr;
        EXPECT_TRUE(AcceptBlockHeader(*m_chainman, third, ok, Params(), &entry)) << ok.ToString();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->pprev, parent);
    }
}

TEST_F(AcceptTest, MismatchedBodyIsNotMarkedFailedABrokenRuleIs)
{
    ChainLock lock(g_chain_lock);
    struct Case {
        const char* name;
        std::function<void(CBlock&)> mutate;
        const char* reason;
        bool marked_failed;
    };
    const std::vector<Case> cases = {
        {"merkle root", [](CBlock& b) {
             b.hashMerkleRoot = uint256::ONE;
             while (!CheckProofOfWork(b.GetHash(), b.nBits, Params().GetConsensus())) ++b.nNonce;
         }, "bad-txnmrklroot", false},
        {"coinbase height", [](CBlock& b) {
             CMutableTransaction cb(*b.vtx[0]);
             cb.vin[0].scriptSig = CScript() << int64_t(7) << OP_0;
             b.vtx[0] = MakeTransactionRef(std::move(cb));
             Reseal(b);
         }, "bad-cb-height", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CBlock block = Gen().blocks[1];
        // A copy carries the original's "checked" mark, which an earlier
        // test may have set on the shared block: the changed body must be
        // checked afresh.
        block.fChecked = false;
        c.mutate(block);
        auto shared = std::make_shared<const CBlock>(block);
        BlockValidationState state;
        CBlockIndex* pindex = nullptr;
        bool fresh = true;
        EXPECT_FALSE(AcceptBlock(*m_chainstate, shared, state, &pindex, true, nullptr, &fresh));
        EXPECT_EQ(state.GetRejectReason(), c.reason);
        EXPECT_FALSE(fresh);
        ASSERT_NE(pindex, nullptr);
        EXPECT_EQ((pindex->nStatus & BLOCK_FAILED_VALID) != 0, c.marked_failed);
        EXPECT_FALSE(pindex->nStatus & BLOCK_HAVE_DATA);
    }

    // The block itself is stored and becomes a candidate.
    auto good = std::make_shared<const CBlock>(Gen().blocks[1]);
    BlockValidationState state;
    CBlockIndex* pindex = nullptr;
    bool fresh = false;
    EXPECT_TRUE(AcceptBlock(*m_chainstate, good, state, &pindex, true, nullptr, &fresh)) << state.ToString();
    EXPECT_TRUE(fresh);
    ASSERT_NE(pindex, nullptr);
    EXPECT_TRUE(pindex->nStatus & BLOCK_HAVE_DATA);
    EXPECT_TRUE(m_chainstate->setBlockIndexCandidates.count(pindex));

    // Offered again it is not written twice.
    EXPECT_TRUE(AcceptBlock(*m_chainstate, good, state, &pindex, true, nullptr, &fresh));
    EXPECT_FALSE(fresh);
}

TEST_F(AcceptTest, TestBlockValidityWritesNothing)
{
    // Checking the node's own template is no header from the network: the
    // parent-chain status must not take it for one.
    ResetLastGoodHeaderTime();
    MockTimeGuard mock(int64_t(Gen().blocks[1].nTime) + 1000);
    ChainLock lock(g_chain_lock);
    {
        // The coin set starts at the genesis block.
        CCoinsViewCache view(&m_chainstate->CoinsTip());
        BlockValidationState state;
        CBlockIndex* genesis = m_chainstate->m_chain.Tip();
        ASSERT_TRUE(m_chainstate->ConnectBlock(Gen().blocks[0], state, genesis, view, nullptr));
        ASSERT_TRUE(view.Flush());
    }
    const uint256 best_before = m_chainstate->CoinsTip().GetBestBlock();
    const size_t entries_before = m_chainman->m_blockman.m_block_index.size();
    const size_t candidates_before = m_chainstate->setBlockIndexCandidates.size();
    const size_t dirty_before = m_chainman->m_blockman.m_dirty_blockindex.size();

    CBlock broken = Gen().blocks[1];
    CMutableTransaction cb(*broken.vtx[0]);
    cb.vout[0].nValue = CBlindableValue(cb.vout[0].nValue.GetAmount() + 1);
    broken.vtx[0] = MakeTransactionRef(std::move(cb));
    Reseal(broken);

    struct Case {
        const CBlock* block;
        bool valid;
        const char* reason;
    };
    // A copy: checking marks the block checked, and the shared chain's
    // blocks stay unmarked for the tests that change copies of them.
    const CBlock good = Gen().blocks[1];
    for (const Case& c : {Case{&good, true, ""}, Case{&broken, false, "bad-cb-amount"}}) {
        BlockValidationState state;
        EXPECT_EQ(TestBlockValidity(state, Params(), *m_chainstate, *c.block, m_chainstate->m_chain.Tip()), c.valid)
            << state.ToString();
        EXPECT_EQ(state.GetRejectReason(), c.reason);
        EXPECT_EQ(m_chainstate->CoinsTip().GetBestBlock(), best_before);
        EXPECT_FALSE(m_chainstate->CoinsTip().HaveCoin(COutPoint(c.block->vtx[0]->GetHash(), 0)));
        EXPECT_EQ(m_chainman->m_blockman.m_block_index.size(), entries_before);
        EXPECT_EQ(m_chainstate->setBlockIndexCandidates.size(), candidates_before);
        EXPECT_EQ(m_chainman->m_blockman.m_dirty_blockindex.size(), dirty_before);
        EXPECT_EQ(GetLastGoodHeaderTime(), 0);
    }
}

} // namespace

TEST_F(AcceptTest, LastGoodHeaderTimeIsWhenANewHeaderPassedTheContextualChecks)
{
    ResetLastGoodHeaderTime();
    const int64_t t0 = int64_t(Gen().blocks[3].nTime) + 1000;
    MockTimeGuard mock(t0);
    EXPECT_EQ(GetLastGoodHeaderTime(), 0) << "none yet";

    // Refused before the contextual checks (its proof fails) or by them (its
    // time is not above the median of its parents'): no time is kept.
    CBlockHeader bad_proof = Gen().blocks[1].GetBlockHeader();
    while (CheckProofOfWork(bad_proof.GetHash(), bad_proof.nBits, Params().GetConsensus())) ++bad_proof.nNonce;
    CBlockHeader too_old = Gen().blocks[1].GetBlockHeader();
    too_old.nTime = Gen().blocks[0].nTime;
    while (!CheckProofOfWork(too_old.GetHash(), too_old.nBits, Params().GetConsensus())) ++too_old.nNonce;
    for (const CBlockHeader& header : {bad_proof, too_old}) {
        BlockValidationState state;
        EXPECT_FALSE(ProcessNewBlockHeaders(*m_chainman, {header}, state, Params()));
        EXPECT_TRUE(state.IsInvalid());
        EXPECT_EQ(GetLastGoodHeaderTime(), 0) << state.ToString();
    }

    BlockValidationState state;
    ASSERT_TRUE(ProcessNewBlockHeaders(*m_chainman, {Gen().blocks[1].GetBlockHeader()}, state, Params())) << state.ToString();
    EXPECT_EQ(GetLastGoodHeaderTime(), t0);

    // A known header runs no checks again; the next new one moves the time.
    mock.Set(t0 + 700);
    ASSERT_TRUE(ProcessNewBlockHeaders(*m_chainman, {Gen().blocks[1].GetBlockHeader()}, state, Params()));
    EXPECT_EQ(GetLastGoodHeaderTime(), t0);
    ASSERT_TRUE(ProcessNewBlockHeaders(*m_chainman, {Gen().blocks[2].GetBlockHeader()}, state, Params())) << state.ToString();
    EXPECT_EQ(GetLastGoodHeaderTime(), t0 + 700);
    ResetLastGoodHeaderTime();
}

TEST_F(AcceptTest, AHeaderOnABranchThatFailedIsNoGoodHeader)
{
    // Blocks 1 and 2 are known as headers only; block 1 then fails to
    // connect. Block 3 passes the contextual checks, yet its branch failed.
    BlockValidationState state;
    ASSERT_TRUE(ProcessNewBlockHeaders(*m_chainman, {Gen().blocks[1].GetBlockHeader(), Gen().blocks[2].GetBlockHeader()},
                                       state, Params()))
        << state.ToString();
    CBlockIndex* failed = Lookup(Gen().blocks[1].GetHash());
    ASSERT_NE(failed, nullptr);
    {
        ChainLock lock(g_chain_lock);
        failed->nStatus |= BLOCK_FAILED_VALID;
        m_chainman->m_failed_blocks.insert(failed);
    }
    ResetLastGoodHeaderTime();
    MockTimeGuard mock(int64_t(Gen().blocks[3].nTime) + 1000);
    BlockValidationState refused;
    EXPECT_FALSE(ProcessNewBlockHeaders(*m_chainman, {Gen().blocks[3].GetBlockHeader()}, refused, Params()));
    EXPECT_EQ(refused.GetRejectReason(), "bad-prevblk");
    EXPECT_EQ(GetLastGoodHeaderTime(), 0);
    ResetLastGoodHeaderTime();
}
