// Size limit, expiry, the rolling minimum fee, and upkeep after chain
// changes: reorganisation evictions, re-attaching block transactions,
// revaluing fees and premature coinbase spends. Check() after every step.
#include <test/mempool/txmempool_fixture.h>

#include <assets/exchange_rates.h>

#include <gtest/gtest.h>

namespace {

using Reason = MemPoolRemovalReason;

class MempoolUpkeepTest : public MempoolFixture
{
};

} // namespace

TEST_F(MempoolUpkeepTest, TrimAtTheLimitKeepsOneByteOverEvicts)
{
    // Three independent transactions of rising fee; the cheapest goes first.
    std::vector<SharedTransaction> txs;
    for (CAmount fee : {1000, 5000, 9000}) {
        txs.push_back(Spend({TakeCoin()}, {10 * COIN - fee}));
        Add(txs.back());
    }
    Check();
    std::lock_guard lock(m_pool->m_pool_lock);
    const uint64_t usage = m_pool->MemoryUsage();
    m_pool->TrimToSize(usage);
    Check();
    EXPECT_EQ(m_pool->size(), 3u);
    EXPECT_EQ(m_pool->GetRollingMinFeeRate(usage).GetFeePerK(), 0);

    m_pool->TrimToSize(usage - 1);
    Check();
    EXPECT_EQ(m_pool->size(), 2u);
    EXPECT_FALSE(m_pool->exists(GenTxid::Txid(txs[0]->GetHash())));
    const auto removals = m_listener.Take();
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].reason, Reason::SIZELIMIT);
    // The minimum now is the evicted rate plus the incremental relay fee.
    const uint64_t vsize = Entry(txs[0]).GetTxSize();
    const CAmount expected = CFeeRate(1000, uint32_t(vsize)).GetFeePerK() + DEFAULT_INCREMENTAL_RELAY_FEE;
    EXPECT_EQ(m_pool->GetRollingMinFeeRate(usage).GetFeePerK(), expected);
}

TEST_F(MempoolUpkeepTest, TrimEvictsWholePackagesAndListsFreedCoins)
{
    // The parent's package rate (250 for two) is below the child's own
    // (150 for one), so the parent's whole family is the cheapest.
    const auto parent = Spend({TakeCoin()}, {10 * COIN - 100});
    const auto child = Spend({COutPoint(parent->GetHash(), 0)}, {10 * COIN - 250});
    const auto rich = Spend({TakeCoin()}, {9 * COIN});
    for (const auto& tx : {parent, child, rich}) Add(tx);
    Check();
    std::lock_guard lock(m_pool->m_pool_lock);
    std::vector<COutPoint> freed;
    m_pool->TrimToSize(m_pool->MemoryUsage() - 1, &freed);
    Check();
    EXPECT_EQ(m_pool->size(), 1u);
    EXPECT_EQ(m_listener.Take().size(), 2u);
    // The child's input was the removed parent's output: both listed, since
    // no pool transaction spends from either transaction any more.
    ASSERT_EQ(freed.size(), 2u);
}

TEST_F(MempoolUpkeepTest, RollingMinimumDecaysOnlyAfterABlockWithItsHalfLife)
{
    struct Case {
        const char* what;
        double usage_share; // pool usage as a share of the limit
        int64_t halflife;
    };
    for (const Case& c : {Case{"under a quarter", 0.2, 3 * 3600}, Case{"under half", 0.4, 6 * 3600},
                          Case{"half or more", 0.6, 12 * 3600}}) {
        SetMockTime(m_now);
        m_pool->Clear();
        Add(Spend({TakeCoin()}, {9 * COIN}));
        std::lock_guard lock(m_pool->m_pool_lock);
        const uint64_t limit = uint64_t(double(m_pool->MemoryUsage()) / c.usage_share);
        m_pool->BumpRollingMinFee(CFeeRate(1'000'000));
        SetMockTime(m_now + 100000);
        EXPECT_EQ(m_pool->GetRollingMinFeeRate(limit).GetFeePerK(), 1'000'000) << c.what << ": frozen before a block";

        SetMockTime(m_now);
        {
            ChainLock chain_lock(g_chain_lock);
            m_pool->RemoveForConnectedBlock({}, 4);
        }
        SetMockTime(m_now + 10);
        EXPECT_EQ(m_pool->GetRollingMinFeeRate(limit).GetFeePerK(), 1'000'000) << c.what << ": within 10 s";
        SetMockTime(m_now + c.halflife);
        EXPECT_EQ(m_pool->GetRollingMinFeeRate(limit).GetFeePerK(), 500'000) << c.what;
        Check();
    }
}

TEST_F(MempoolUpkeepTest, RollingMinimumDropsToZeroBelowHalfTheIncrementalFee)
{
    std::lock_guard lock(m_pool->m_pool_lock);
    m_pool->BumpRollingMinFee(CFeeRate(1100));
    {
        ChainLock chain_lock(g_chain_lock);
        m_pool->RemoveForConnectedBlock({}, 4);
    }
    // 1100 halves to 550: still at least 500, reported as the 1000 floor.
    SetMockTime(m_now + 3 * 3600);
    EXPECT_EQ(m_pool->GetRollingMinFeeRate(1'000'000).GetFeePerK(), DEFAULT_INCREMENTAL_RELAY_FEE);
    // 275: below half the incremental fee, so the minimum is gone.
    SetMockTime(m_now + 6 * 3600);
    EXPECT_EQ(m_pool->GetRollingMinFeeRate(1'000'000).GetFeePerK(), 0);
}

TEST_F(MempoolUpkeepTest, ExpiryKeepsTheBoundaryAndTakesDescendants)
{
    const auto old_parent = Spend({TakeCoin()}, {9 * COIN});
    const auto young_child = Spend({COutPoint(old_parent->GetHash(), 0)}, {8 * COIN});
    const auto boundary = Spend({TakeCoin()}, {9 * COIN});
    Add(old_parent, m_now - 100);
    Add(young_child, m_now + 100);
    Add(boundary, m_now);
    Check();
    std::lock_guard lock(m_pool->m_pool_lock);
    EXPECT_EQ(m_pool->ExpireOlderThan(m_now), 2);
    Check();
    EXPECT_EQ(m_pool->size(), 1u);
    EXPECT_TRUE(m_pool->exists(GenTxid::Txid(boundary->GetHash())));
    for (const auto& r : m_listener.Take()) EXPECT_EQ(r.reason, Reason::EXPIRY);
}

TEST_F(MempoolUpkeepTest, ReorgEvictsWhatThePredicateNamesAndRefreshesLockPoints)
{
    const auto keep = Spend({TakeCoin()}, {9 * COIN});
    const auto drop = Spend({TakeCoin()}, {9 * COIN});
    const auto drop_child = Spend({COutPoint(drop->GetHash(), 0)}, {8 * COIN});
    // keep's lock points name the tip, which the reorganisation removes.
    CBlockIndex* old_tip = m_chainstate->m_chain.Tip();
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        EntryLockPoints lp;
        lp.maxInputBlock = old_tip;
        m_pool->InsertEntry(Entry(keep, std::nullopt, lp));
    }
    Add(drop);
    Add(drop_child);
    Check();
    {
        ChainLock chain_lock(g_chain_lock);
        m_chainstate->m_chain.SetTip(old_tip->pprev);
        std::lock_guard lock(m_pool->m_pool_lock);
        m_pool->RemoveAfterReorg(m_chainstate->m_chain, [&](txiter it) {
            if (!TestLockPointValidity(m_chainstate->m_chain, it->GetLockPoints())) {
                m_pool->SetLockPointsOf(it, EntryLockPoints{});
            }
            return it->GetTxid() == drop->GetHash();
        });
        m_chainstate->m_chain.SetTip(old_tip);
    }
    Check();
    EXPECT_EQ(m_pool->size(), 1u);
    const auto removals = m_listener.Take();
    ASSERT_EQ(removals.size(), 2u);
    for (const auto& r : removals) EXPECT_EQ(r.reason, Reason::REORG);
}

TEST_F(MempoolUpkeepTest, StaleLockPointsAfterReorgAreAnInternalError)
{
    const auto tx = Spend({TakeCoin()}, {9 * COIN});
    CBlockIndex* old_tip = m_chainstate->m_chain.Tip();
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        EntryLockPoints lp;
        lp.maxInputBlock = old_tip;
        m_pool->InsertEntry(Entry(tx, std::nullopt, lp));
    }
    ChainLock chain_lock(g_chain_lock);
    m_chainstate->m_chain.SetTip(old_tip->pprev);
    std::lock_guard lock(m_pool->m_pool_lock);
    EXPECT_THROW(m_pool->RemoveAfterReorg(m_chainstate->m_chain, [](txiter) { return false; }), NonFatalCheckError);
    m_chainstate->m_chain.SetTip(old_tip);
}

TEST_F(MempoolUpkeepTest, ReattachedBlockTransactionsRelinkAndEvictOverLimitChildren)
{
    // A chain of 4 in the pool; a block takes the first two away, then a
    // disconnection brings them back (re-inserted, as the reorganisation
    // upkeep does, parents first) without links to the two left behind.
    const auto chain = Chain(4);
    for (const auto& tx : chain) Add(tx);
    Check();
    {
        ChainLock chain_lock(g_chain_lock);
        std::lock_guard lock(m_pool->m_pool_lock);
        m_pool->RemoveForConnectedBlock({chain[0], chain[1]}, 4);
        AddTxOutputsToCache(m_chainstate->CoinsTip(), *chain[1], 4);
    }
    Check();
    {
        ChainLock chain_lock(g_chain_lock);
        (void)m_chainstate->CoinsTip().MarkCoinSpent(COutPoint(chain[1]->GetHash(), 0));
        std::lock_guard lock(m_pool->m_pool_lock);
        // Re-inserted on their own: their in-pool children are found by
        // the re-attach pass, not by insertion.
        for (size_t i = 0; i < 2; ++i) {
            EntrySet ancestors;
            std::string err;
            (void)m_pool->CollectAncestors(Entry(chain[i]), ancestors, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT,
                                           CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT, err);
            m_pool->InsertEntry(Entry(chain[i]), ancestors);
        }
        // Ancestor count limit 3: chain[3] would have 4 with its ancestors.
        m_pool->ReattachBlockTransactions({chain[0]->GetHash(), chain[1]->GetHash()}, CTxMemPool::NO_LIMIT, 3);
    }
    Check();
    EXPECT_EQ(m_pool->size(), 3u);
    const auto removals = m_listener.Take();
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0].txid, chain[3]->GetHash());
    EXPECT_EQ(removals[0].reason, Reason::SIZELIMIT);
    std::lock_guard lock(m_pool->m_pool_lock);
    EXPECT_EQ(m_pool->mapTx.find(chain[2]->GetHash())->GetCountWithAncestors(), 3u);
    EXPECT_EQ(m_pool->mapTx.find(chain[0]->GetHash())->GetCountWithDescendants(), 3u);
}

TEST_F(MempoolUpkeepTest, RevalueFeesFollowsTheExchangeRates)
{
    ExchangeRateMap& rates = ExchangeRateMap::GetInstance();
    const auto saved = rates.Snapshot();
    const CAsset policy = Params().GetConsensus().pegged_asset;
    CAsset other;
    other.id.data()[0] = 0x42;
    rates.ReplaceAll({{policy, 100000000}, {other, 300000000}});

    // Entries as acceptance builds them for fees in another asset: the
    // amount paid, and its value at the rate of the time.
    const auto in_other = Spend({TakeCoin()}, {10 * COIN - 1000});
    const auto zero_fee = Spend({TakeCoin()}, {10 * COIN});
    const auto child = Spend({COutPoint(in_other->GetHash(), 0)}, {10 * COIN - 2000});
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        for (const auto& [tx, amount] : {std::pair{in_other, CAmount(1000)}, std::pair{zero_fee, CAmount(0)}}) {
            m_pool->InsertEntry(CTxMemPoolEntry(tx, amount, other, rates.ValueInPolicyAsset(amount, other), m_now, 3,
                                                false, 0, EntryLockPoints{}));
        }
    }
    Add(child);
    Check();
    const unsigned updates = m_pool->GetUpdateCount();
    m_pool->RevalueFees(); // nothing changed: nothing touched
    EXPECT_EQ(m_pool->GetUpdateCount(), updates);

    rates.ReplaceAll({{policy, 100000000}, {other, 50000000}});
    m_pool->RevalueFees();
    Check();
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        EXPECT_EQ(m_pool->mapTx.find(in_other->GetHash())->GetFeeValue(), 500);
        EXPECT_EQ(m_pool->mapTx.find(child->GetHash())->GetModFeesWithAncestors(), 500 + 1000);
        EXPECT_EQ(m_pool->GetTotalFee(), 500 + 1000);
    }

    // The asset's rate is gone: its positive fee is worth nothing and leaves
    // with its descendant; the zero fee stays.
    rates.ReplaceAll({{policy, 100000000}});
    m_pool->RevalueFees();
    Check();
    EXPECT_EQ(m_pool->size(), 1u);
    EXPECT_TRUE(m_pool->exists(GenTxid::Txid(zero_fee->GetHash())));
    for (const auto& r : m_listener.Take()) EXPECT_EQ(r.reason, Reason::EXPIRY);
    rates.ReplaceAll(saved);
}

TEST_F(MempoolUpkeepTest, PrematureCoinbaseSpendsAreEvictedWithDescendants)
{
    // A coinbase output of the tip, spent right away.
    const CBlockIndex* tip = m_chainstate->m_chain.Tip();
    uint256 cb_txid;
    cb_txid.data()[0] = 0xcb;
    const COutPoint cb(cb_txid, 0);
    {
        ChainLock lock(g_chain_lock);
        m_chainstate->CoinsTip().InsertCoin(cb, Coin(Output(10 * COIN), tip->nHeight, true), false);
    }
    m_values[cb] = 10 * COIN;
    const auto spend = Spend({cb}, {9 * COIN});
    const auto child = Spend({COutPoint(spend->GetHash(), 0)}, {8 * COIN});
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        const CAmount fee = COIN;
        m_pool->InsertEntry(CTxMemPoolEntry(spend, fee, Params().GetConsensus().pegged_asset, fee, m_now, 3, true, 0,
                                            EntryLockPoints{}));
    }
    Add(child);
    ChainLock lock(g_chain_lock);
    std::lock_guard pool_lock(m_pool->m_pool_lock);
    EXPECT_TRUE(m_pool->SpendsPrematureCoinbase(*m_pool->mapTx.find(spend->GetHash()), m_chainstate->CoinsTip(),
                                                tip->nHeight + 99));
    EXPECT_FALSE(m_pool->SpendsPrematureCoinbase(*m_pool->mapTx.find(spend->GetHash()), m_chainstate->CoinsTip(),
                                                 tip->nHeight + 100));
    m_pool->removeImmatureCoinbaseSpends(m_chainstate->CoinsTip(), tip->nHeight + 100);
    EXPECT_EQ(m_pool->size(), 2u);
    m_pool->removeImmatureCoinbaseSpends(m_chainstate->CoinsTip(), tip->nHeight + 1);
    EXPECT_EQ(m_pool->size(), 0u);
}
