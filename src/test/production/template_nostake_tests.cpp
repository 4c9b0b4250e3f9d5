// Templates on a chain without proof of stake (regtest over a real chain
// state): a pool transaction that breaks the block is not dropped behind
// the caller's back; the consensus test's error is raised instead.
#include <chain.h>
#include <chainparams.h>
#include <node/miner.h>

#include <test/mempool/accept_fixture.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class NoStakeTemplateTest : public AcceptFixture
{
};

TEST_F(NoStakeTemplateTest, BadPoolTransactionRaisesTheValidityError)
{
    const auto coins = Fund(2);
    const CMutableTransaction good = Step(coins[0], 2000).first;
    ExpectAccepted(Submit(good));
    CMutableTransaction bad = Step(coins[1], 5000).first;
    bad.witness.vtxinwit[0].scriptWitness.stack[0][10] ^= 0x01;
    {
        ChainLock lock(g_chain_lock);
        std::lock_guard<std::recursive_mutex> pool_lock(m_pool->m_pool_lock);
        m_pool->InsertEntry(CTxMemPoolEntry(MakeTransactionRef(CTransaction(bad)), 5000, Pegged(), 5000, GetTimeSecondsMockable(),
                                            uint32_t(m_chainstate->m_chain.Height()), false, 4, EntryLockPoints{}));
    }
    node::BlockTemplateBuilder builder(*m_chainstate, *m_pool, Params());
    try {
        (void)builder.CreateNewBlock(CScript() << OP_TRUE);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("CreateNewBlock: TestBlockValidity failed: ", 0), 0u) << e.what();
    }

    // Without the bad entry the same pool gives a template with the good one.
    {
        ChainLock lock(g_chain_lock);
        std::lock_guard<std::recursive_mutex> pool_lock(m_pool->m_pool_lock);
        m_pool->RemoveWithDescendants(CTransaction(bad), MemPoolRemovalReason::CONFLICT);
    }
    std::unique_ptr<node::BlockTemplate> tmpl = builder.CreateNewBlock(CScript() << OP_TRUE);
    ASSERT_NE(tmpl, nullptr);
    ASSERT_EQ(tmpl->block.vtx.size(), 2u);
    EXPECT_EQ(tmpl->block.vtx[1]->GetHash(), CTransaction(good).GetHash());
}

} // namespace
