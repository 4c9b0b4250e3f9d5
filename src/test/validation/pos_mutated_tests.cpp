// A block body whose committee certificate fails, end to end: the copy
// with a short certificate arrives while its parent is not yet the tip, so
// acceptance can only store it; activation connects the parent, then finds
// the certificate short of the quorum the parent now hands down. The body
// is refused as mutated and discarded, its entry is not marked failed and
// stays known, and the correct copy of the same header, offered later, is
// stored and connects.
#include <test/validation/pos_chainstate_fixture.h>
#include <test/validation/log_mark.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PosMutatedTest : public PosChainstateFixture
{
};

TEST_F(PosMutatedTest, ACertificateFailureDiscardsTheBodyAndTheCorrectCopyConnects)
{
    BlockValidationState state;
    CBlockIndex* first = nullptr;
    ASSERT_TRUE(Offer(Build(Genesis()), state, &first)) << state.ToString();
    ASSERT_NE(first, nullptr);

    // The header is final before the certificate is made: both copies of
    // the second block share it, and only the signer list differs.
    const CBlock good = Build(first);
    PosBlockFaults short_cert;
    short_cert.signers = std::vector<size_t>{0, 1, 2, 3};
    const CBlock bad = Build(first, short_cert);
    ASSERT_EQ(bad.GetHash(), good.GetHash());
    ASSERT_NE(bad.proof.solution, good.proof.solution);

    CBlockIndex* second = nullptr;
    ASSERT_TRUE(Offer(bad, state, &second)) << "not on the tip: stored to be judged at connection; " << state.ToString();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->nStatus & BLOCK_HAVE_DATA);

    const LogMark mark;
    Activate();
    EXPECT_EQ(Tip(), first) << "the parent connects, the mutated body does not";
    EXPECT_NE(mark.Text().find("discarding stored body of " + good.GetHash().ToString()), std::string::npos) << mark.Text();
    {
        ChainLock lock(g_chain_lock);
        EXPECT_FALSE(second->nStatus & BLOCK_HAVE_DATA) << "the body is discarded";
        EXPECT_FALSE(second->nStatus & BLOCK_FAILED_MASK) << "a mutated body says nothing about its header";
        EXPECT_EQ(m_chainman->m_blockman.LookupBlockIndex(good.GetHash()), second) << "the entry stays known";
        EXPECT_FALSE(m_chainstate->setBlockIndexCandidates.count(second));
    }

    // The correct copy arrives: stored again under the same entry, judged
    // on the tip now, and connected.
    CBlockIndex* again = nullptr;
    ASSERT_TRUE(Offer(good, state, &again)) << state.ToString();
    EXPECT_EQ(again, second);
    Activate();
    EXPECT_EQ(Tip(), second);
    {
        ChainLock lock(g_chain_lock);
        EXPECT_TRUE(second->nStatus & BLOCK_HAVE_DATA);
        EXPECT_FALSE(second->nStatus & BLOCK_FAILED_MASK);
    }
}

} // namespace
