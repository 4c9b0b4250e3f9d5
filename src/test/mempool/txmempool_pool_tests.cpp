// The pool over a real chain state: links and totals, ancestor and package
// limits, removal with reasons and notifications, prioritisation, queries,
// the coins view, and random operation sequences. Check() runs after every
// operation.
#include <test/mempool/txmempool_fixture.h>

#include <random.h>

#include <gtest/gtest.h>

namespace {

using Reason = MemPoolRemovalReason;

// Builds small transaction graphs in a pool, runs one pool operation on them and compares links,
// totals, removal notices and error texts with values worked out in advance. TakeCoin supplies a
// chain coin of 10 COIN, Spend builds a transaction over coins or earlier outputs, and Add enters
// it, parents before children. Removals come back through m_listener. Entries are read through
// mapTx under m_pool_lock, and changes to chain coins are made under g_chain_lock. A test that
// plays a block must also update CoinsTip() itself, because Check() holds the pool's inputs
// against those coins.
class MempoolPoolTest : public MempoolFixture
{
};

} // namespace

TEST_F(MempoolPoolTest, LinksAndTotalsFollowTheGraph)
{
    const COutPoint a = TakeCoin(), b = TakeCoin();
    const auto parent = Spend({a}, {4 * COIN, 4 * COIN}); // fee 2 COIN
    Add(parent);
    Check();
    // Two outputs of the same parent: one link each way.
    const auto child = Spend({COutPoint(parent->GetHash(), 0), COutPoint(parent->GetHash(), 1), b},
                             {17 * COIN}); // fee 1 COIN
    Add(child);
    Check();
    std::lock_guard lock(m_pool->m_pool_lock);
    const auto& pe = *m_pool->mapTx.find(parent->GetHash());
    const auto& ce = *m_pool->mapTx.find(child->GetHash());
    // The child spends two outputs of the parent, yet the link is counted per transaction, so the
    // size is 1 and not 2.
    EXPECT_EQ(ce.GetMemPoolParentsConst().size(), 1u);
    EXPECT_EQ(pe.GetMemPoolChildrenConst().size(), 1u);
    EXPECT_EQ(pe.GetCountWithDescendants(), 2u);
    EXPECT_EQ(pe.GetSizeWithDescendants(), pe.GetTxSize() + ce.GetTxSize());
    // Totals include the entry itself: the parent pays 10 - 8 = 2 COIN and the child 4 + 4 + 10 -
    // 17 = 1 COIN, which makes 3 seen from either end.
    EXPECT_EQ(pe.GetModFeesWithDescendants(), 3 * COIN);
    EXPECT_EQ(ce.GetCountWithAncestors(), 2u);
    EXPECT_EQ(ce.GetModFeesWithAncestors(), 3 * COIN);
    EXPECT_EQ(m_pool->GetTotalFee(), 3 * COIN);
    EXPECT_EQ(m_pool->GetTotalTxSize(), pe.GetTxSize() + ce.GetTxSize());
}

// Puts 25 of a 26-transaction chain in the pool and asks CollectAncestors about entries at and
// just past each limit. The last transaction stays outside as the candidate.
TEST_F(MempoolPoolTest, AncestorLimitsAreExceededOnlyStrictly)
{
    const auto chain = Chain(26);
    for (int i = 0; i < 25; ++i) {
        Add(chain[size_t(i)]);
    }
    Check();
    std::lock_guard lock(m_pool->m_pool_lock);
    struct Case {
        size_t index; // chain[index] has index in-pool ancestors
        uint64_t count_limit, size_limit;
        bool ok;
        std::string err;
    };
    // The size of the first transaction stands for all of them, so the limits below rely on Chain
    // building transactions of equal size.
    const uint64_t vsize = m_pool->mapTx.find(chain[0]->GetHash())->GetTxSize();
    for (const Case& c : std::vector<Case>{
             {24, 25, CTxMemPool::NO_LIMIT, true, ""},
             {25, 25, CTxMemPool::NO_LIMIT, false, "too many unconfirmed ancestors [limit: 25]"},
             {25, 26, CTxMemPool::NO_LIMIT, true, ""},
             {25, 26, 26 * vsize, true, ""},
             {25, 26, 26 * vsize - 1, false, "exceeds ancestor size limit [limit: " + std::to_string(26 * vsize - 1) + "]"},
         }) {
        EntrySet ancestors;
        std::string err;
        const CTxMemPoolEntry entry = Entry(chain[c.index]);
        // The candidate counts towards its own limits. With 24 ancestors, chain[24] makes 25 and
        // fits a limit of 25; chain[25] makes 26 and does not. By size, 26 * vsize fits exactly
        // and one byte less fails.
        const bool ok = m_pool->CollectAncestors(entry, ancestors, c.count_limit, c.size_limit, CTxMemPool::NO_LIMIT,
                                                 CTxMemPool::NO_LIMIT, err);
        EXPECT_EQ(ok, c.ok) << c.index << " " << err;
        if (!c.ok) {
            EXPECT_EQ(err, c.err);
        } else {
            // The collected set leaves out the candidate itself, so its size equals the index.
            EXPECT_EQ(ancestors.size(), c.index);
        }
    }
    // The chain's root has 25 in-pool members in its family: one more makes 26 > 25.
    EntrySet ancestors;
    std::string err;
    // Only the descendant count is limited here, so the ancestor limits cannot fail first and hide
    // the message under test.
    EXPECT_FALSE(m_pool->CollectAncestors(Entry(chain[25]), ancestors, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT, 25,
                                          CTxMemPool::NO_LIMIT, err));
    EXPECT_EQ(err, "too many descendants for tx " + chain[0]->GetHash().GetHex() + " [limit: 25]");
}

// Shows that direct parents alone can break the ancestor limit, with an error text of its own, and
// that a package is charged to its pool ancestors as a whole.
TEST_F(MempoolPoolTest, ParentCountAndPackageLimits)
{
    std::vector<COutPoint> outs;
    for (int i = 0; i < 25; ++i) {
        const auto p = Spend({TakeCoin()}, {9 * COIN});
        Add(p);
        outs.emplace_back(p->GetHash(), 0);
    }
    Check();
    std::lock_guard lock(m_pool->m_pool_lock);
    std::string err;
    EntrySet ancestors;
    // 25 direct parents plus the transaction itself make 26, over the limit of 25, so the error
    // names parents and not ancestors.
    const auto many = Spend(outs, {200 * COIN});
    EXPECT_FALSE(m_pool->CollectAncestors(Entry(many), ancestors, 25, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT,
                                          CTxMemPool::NO_LIMIT, err));
    EXPECT_EQ(err, "too many unconfirmed parents [limit: 25]");
    ancestors.clear();
    // With 24 parents the transaction is the 25th member, which the limit still allows.
    const auto fewer = Spend(std::vector<COutPoint>(outs.begin(), outs.begin() + 24), {200 * COIN});
    EXPECT_TRUE(m_pool->CollectAncestors(Entry(fewer), ancestors, 25, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT,
                                         CTxMemPool::NO_LIMIT, err));

    // A package that fails in the walk says "possibly".
    const auto pkg_child = Spend({outs[0]}, {8 * COIN});
    const auto pkg_grandchild = Spend({COutPoint(pkg_child->GetHash(), 0)}, {7 * COIN});
    // Neither package transaction is in the pool. The pooled parent counts itself plus both of
    // them, 1 + 2 = 3, so a limit of 2 fails and a limit of 3 passes.
    EXPECT_FALSE(m_pool->CheckPackageChainLimits({pkg_child, pkg_grandchild}, 25, CTxMemPool::NO_LIMIT, 2,
                                                 CTxMemPool::NO_LIMIT, err));
    EXPECT_EQ(err, "possibly too many descendants for tx " + outs[0].hash.GetHex() + " [limit: 2]");
    EXPECT_TRUE(m_pool->CheckPackageChainLimits({pkg_child, pkg_grandchild}, 25, CTxMemPool::NO_LIMIT, 3,
                                                CTxMemPool::NO_LIMIT, err));
}

// Confirms a pooled parent together with an outside transaction that spends the same coin as a
// pooled one. The parent leaves without notice, its child stays, and the double-spent transaction
// leaves with its descendant.
TEST_F(MempoolPoolTest, ConnectedBlockRemovesSilentlyAndAnnouncesConflicts)
{
    const COutPoint shared = TakeCoin();
    const auto parent = Spend({TakeCoin()}, {9 * COIN});
    const auto child = Spend({COutPoint(parent->GetHash(), 0)}, {8 * COIN});
    const auto loser = Spend({shared}, {9 * COIN});
    const auto loser_child = Spend({COutPoint(loser->GetHash(), 0)}, {8 * COIN});
    for (const auto& tx : {parent, child, loser, loser_child}) Add(tx);
    Check();
    // One delta is set on a transaction that will lose to the block and one on a transaction the
    // block confirms; both must be gone at the end.
    m_pool->PrioritiseTransaction(loser->GetHash(), 5);
    m_pool->PrioritiseTransaction(parent->GetHash(), 5);

    const auto winner = Spend({shared}, {9 * COIN - 1});
    const uint64_t seq_before = m_pool->GetSequence();
    {
        ChainLock chain_lock(g_chain_lock);
        std::lock_guard lock(m_pool->m_pool_lock);
        m_pool->RemoveForConnectedBlock({parent, winner}, 4);
        for (const auto& tx : {parent, winner}) {
            // Plays the block on the chain's coins: inputs are spent and outputs created. Without
            // this the remaining child would spend an output found neither in the pool nor on
            // chain, and Check() would fail.
            for (const CTxIn& in : tx->vin) (void)m_chainstate->CoinsTip().MarkCoinSpent(in.prevout);
            AddTxOutputsToCache(m_chainstate->CoinsTip(), *tx, 4);
        }
    }
    Check();
    // Block removal consumes a number but says nothing; the conflict and its
    // descendant are announced.
    EXPECT_EQ(m_pool->GetSequence(), seq_before + 3);
    const auto removals = m_listener.Take();
    ASSERT_EQ(removals.size(), 2u);
    for (const auto& r : removals) {
        EXPECT_EQ(r.reason, Reason::CONFLICT);
        EXPECT_TRUE(r.txid == loser->GetHash() || r.txid == loser_child->GetHash());
        EXPECT_GT(r.sequence, seq_before);
    }
    EXPECT_EQ(m_pool->size(), 1u);
    std::lock_guard lock(m_pool->m_pool_lock);
    const auto& ce = *m_pool->mapTx.find(child->GetHash());
    // The confirmed parent no longer counts, so the child's ancestor totals shrink back to the
    // child alone.
    EXPECT_EQ(ce.GetCountWithAncestors(), 1u);
    EXPECT_EQ(ce.GetSizeWithAncestors(), ce.GetTxSize());
    EXPECT_TRUE(m_pool->GetFeeDeltas().empty());
}

TEST_F(MempoolPoolTest, StoredDeltaAppliesAtInsertionAndKeepsDepthOrder)
{
    const auto a = Spend({TakeCoin()}, {10 * COIN - 1000});
    const auto b = Spend({TakeCoin()}, {10 * COIN - 2000});
    // The delta is set before the transaction exists in the pool, so it has to be stored by txid
    // and applied on insertion.
    m_pool->PrioritiseTransaction(a->GetHash(), 5000);
    Add(a);
    Add(b);
    Check();
    EXPECT_EQ(m_pool->LookupInfo(GenTxid::Txid(a->GetHash())).nFeeDelta, 5000);
    // The reported fee stays the 1000 actually paid; the delta is reported separately and only the
    // modified fee adds them, 1000 + 5000 = 6000.
    EXPECT_EQ(m_pool->LookupInfo(GenTxid::Wtxid(a->GetFullHash())).fee, 1000);
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        EXPECT_EQ(m_pool->mapTx.find(a->GetHash())->GetModifiedFee(), 6000);
        // The ancestor-score order sees the delta.
        EXPECT_EQ(m_pool->mapTx.get<by_ancestor_feerate>().begin()->GetTxid(), a->GetHash());
    }
    // The depth-and-score order does not: b pays more itself.
    std::vector<uint256> txids;
    // Both entries have no parents, so depth ties and the paid fee decides: 2000 for b against
    // 1000 for a.
    m_pool->ListTxids(txids);
    ASSERT_EQ(txids.size(), 2u);
    EXPECT_EQ(txids[0], b->GetHash());
    EXPECT_TRUE(m_pool->RanksBefore(b->GetHash(), a->GetHash(), false));
    EXPECT_FALSE(m_pool->RanksBefore(uint256::ONE, uint256::ONE, false));
    // An id that is not in the pool ranks before a pooled one, and two equal absent ids do not
    // rank before each other, which keeps the order strict.
    EXPECT_TRUE(m_pool->RanksBefore(uint256::ONE, a->GetHash(), false));
    EXPECT_FALSE(m_pool->RanksBefore(a->GetHash(), uint256::ONE, false));
}

TEST_F(MempoolPoolTest, AncestryCountsAndLargestFamily)
{
    // Two parentless roots: r1 with 3 descendants in all, r2 with 2; x spends both.
    const auto r1 = Spend({TakeCoin()}, {5 * COIN, 4 * COIN});
    const auto r2 = Spend({TakeCoin()}, {9 * COIN});
    const auto r1c = Spend({COutPoint(r1->GetHash(), 1)}, {3 * COIN});
    const auto x = Spend({COutPoint(r1->GetHash(), 0), COutPoint(r2->GetHash(), 0)}, {13 * COIN});
    for (const auto& tx : {r1, r2, r1c, x}) Add(tx);
    Check();
    // The outputs start at 7, a value none of the results has, so a result that is not written
    // shows up.
    size_t anc = 7, desc = 7, anc_size = 7;
    CAmount anc_fees = 7;
    m_pool->GetAncestryCounts(x->GetHash(), anc, desc, &anc_size, &anc_fees);
    EXPECT_EQ(anc, 3u);
    // This is the larger of the two root families, each counting its root: r1, r1c and x make 3,
    // while r2 and x make 2.
    EXPECT_EQ(desc, 3u);
    EXPECT_EQ(anc_fees, 3 * COIN);
    m_pool->GetAncestryCounts(uint256::ONE, anc, desc, &anc_size, &anc_fees);
    EXPECT_EQ(anc, 0u);
    EXPECT_EQ(desc, 0u);
    // For an unknown txid the two counts become 0, but the fee output keeps the value of the
    // previous call.
    EXPECT_EQ(anc_fees, 3 * COIN);
}

// Removal must work from the outputs of a transaction that has no entry of its own: its two
// spenders are found through them, and s1c follows as a descendant of s1.
TEST_F(MempoolPoolTest, RemoveWithDescendantsOfAnAbsentTransaction)
{
    const auto absent = Spend({TakeCoin()}, {5 * COIN, 4 * COIN});
    const auto s0 = Spend({COutPoint(absent->GetHash(), 0)}, {4 * COIN});
    const auto s1 = Spend({COutPoint(absent->GetHash(), 1)}, {3 * COIN});
    const auto s1c = Spend({COutPoint(s1->GetHash(), 0)}, {2 * COIN});
    const auto other = Spend({TakeCoin()}, {9 * COIN});
    {
        // The spenders' coin does not exist on chain yet: add the absent
        // parent's outputs to the chain's coins as if it were confirmed.
        ChainLock lock(g_chain_lock);
        AddTxOutputsToCache(m_chainstate->CoinsTip(), *absent, 4);
    }
    for (const auto& tx : {s0, s1, s1c, other}) Add(tx);
    Check();
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        m_pool->RemoveWithDescendants(*absent, Reason::REORG);
    }
    Check();
    EXPECT_EQ(m_pool->size(), 1u);
    EXPECT_EQ(m_listener.Take().size(), 3u);
}

// Clearing drops the entries and their totals, but fee deltas and the unbroadcast set are kept by
// txid and outlive them.
TEST_F(MempoolPoolTest, ClearKeepsDeltasAndUnbroadcast)
{
    const auto a = Spend({TakeCoin()}, {9 * COIN});
    Add(a);
    m_pool->AddUnbroadcastTx(a->GetHash());
    m_pool->AddUnbroadcastTx(uint256::ONE); // not in the pool: not added
    m_pool->PrioritiseTransaction(a->GetHash(), 10);
    m_pool->Clear();
    Check();
    EXPECT_EQ(m_pool->size(), 0u);
    EXPECT_EQ(m_pool->GetTotalTxSize(), 0u);
    EXPECT_EQ(m_pool->GetUnbroadcastTxs(), std::set<uint256>{a->GetHash()});
    EXPECT_EQ(m_pool->GetFeeDeltas().at(a->GetHash()), 10);
    // Memory usage of an empty pool: only the stored delta.
    EXPECT_EQ(m_pool->MemoryUsage(), 96u);
}

TEST_F(MempoolPoolTest, CoinsViewLayersPackagePoolAndChain)
{
    const COutPoint chain_coin = TakeCoin();
    const auto pooled = Spend({TakeCoin()}, {9 * COIN});
    Add(pooled);
    ChainLock lock(g_chain_lock);
    CCoinsViewMemPool view(&m_chainstate->CoinsTip(), *m_pool);
    Coin coin;
    ASSERT_TRUE(view.GetCoin(COutPoint(pooled->GetHash(), 0), coin));
    EXPECT_EQ(coin.nHeight, MEMPOOL_HEIGHT);
    EXPECT_FALSE(coin.fCoinBase);
    EXPECT_FALSE(view.GetCoin(COutPoint(pooled->GetHash(), 1), coin));
    // HaveCoin does not see a pool output that GetCoin finds, so the two are not interchangeable
    // on this view.
    EXPECT_FALSE(view.HaveCoin(COutPoint(pooled->GetHash(), 0)));
    ASSERT_TRUE(view.GetCoin(chain_coin, coin));
    EXPECT_EQ(coin.nHeight, 1u);

    // A package transaction's outputs become visible; adding it again
    // changes nothing.
    const auto pkg = Spend({COutPoint(pooled->GetHash(), 0)}, {8 * COIN, 1234});
    EXPECT_FALSE(view.GetCoin(COutPoint(pkg->GetHash(), 1), coin));
    view.AddPackageOutputs(pkg);
    view.AddPackageOutputs(pkg);
    ASSERT_TRUE(view.GetCoin(COutPoint(pkg->GetHash(), 1), coin));
    EXPECT_EQ(coin.out.nValue.GetAmount(), 1234);
    EXPECT_EQ(coin.nHeight, MEMPOOL_HEIGHT);
}

TEST_F(MempoolPoolTest, RandomOperationSequencesKeepThePoolConsistent)
{
    // The fixed seed makes each run repeat the same sequence, so a failing step can be reproduced.
    FastRandomContext rng(uint256::ONE);
    std::vector<COutPoint> spendable; // pool outputs not yet spent
    for (int step = 0; step < 400; ++step) {
        const uint64_t op = rng.randrange(10);
        // An empty pool forces an insertion, because the other operations include picking a random
        // entry, which needs at least one.
        if (op < 6 || m_pool->size() == 0) {
            std::vector<COutPoint> ins;
            const int n_in = 1 + int(rng.randrange(3));
            for (int i = 0; i < n_in; ++i) {
                if (!spendable.empty() && rng.randrange(3) != 0) {
                    const size_t k = size_t(rng.randrange(spendable.size()));
                    ins.push_back(spendable[k]);
                    // A chosen output is taken off the list at once, so neither this transaction
                    // nor a later one spends it twice.
                    spendable.erase(spendable.begin() + long(k));
                } else {
                    ins.push_back(TakeCoin());
                }
            }
            CAmount total = 0;
            for (const auto& in : ins) total += m_values.at(in);
            const CAmount fee = CAmount(rng.randrange(50000) + 1);
            const int n_out = 1 + int(rng.randrange(3));
            // The division rounds down and the remainder goes to the fee. With 10 COIN in, a drawn
            // fee of 2 and three outputs, each gets 333333332 and the real fee is 4.
            std::vector<CAmount> outs(size_t(n_out), (total - fee) / n_out);
            const auto tx = Spend(ins, outs, uint32_t(step));
            // Entry times spread over 1000 seconds from m_now, while the expiry cutoff below stays
            // within the first 200, so expiry tends to take some entries and leave others.
            Add(tx, m_now + int64_t(rng.randrange(1000)));
            for (uint32_t n = 0; n < outs.size(); ++n) spendable.emplace_back(tx->GetHash(), n);
        } else if (op == 6) {
            std::vector<uint256> txids;
            m_pool->ListTxids(txids);
            m_pool->PrioritiseTransaction(txids[size_t(rng.randrange(txids.size()))], CAmount(rng.randrange(20000)) - 10000);
        } else if (op == 7) {
            std::lock_guard lock(m_pool->m_pool_lock);
            m_pool->TrimToSize(m_pool->MemoryUsage() * 3 / 4);
        } else if (op == 8) {
            std::lock_guard lock(m_pool->m_pool_lock);
            (void)m_pool->ExpireOlderThan(m_now + int64_t(rng.randrange(200)));
        } else {
            // A block confirms a random parentless entry.
            std::lock_guard lock(m_pool->m_pool_lock);
            SharedTransaction pick;
            // Only a parentless entry may be confirmed, as a block cannot hold a child without its
            // parent. A non-empty pool has at least one, so pick is set even if no coin flip ends
            // the loop early.
            for (const auto& e : m_pool->mapTx) {
                if (e.GetMemPoolParentsConst().empty()) {
                    pick = e.GetSharedTx();
                    if (rng.randbits(1)) break;
                }
            }
            ChainLock chain_lock(g_chain_lock);
            m_pool->RemoveForConnectedBlock({pick}, 4);
            // Its outputs are confirmed coins now.
            AddTxOutputsToCache(m_chainstate->CoinsTip(), *pick, 4);
            for (const CTxIn& in : pick->vin) (void)m_chainstate->CoinsTip().MarkCoinSpent(in.prevout);
        }
        // Outputs of transactions that left the pool (other than confirmed
        // ones) are no longer spendable.
        {
            ChainLock chain_lock(g_chain_lock);
            // Evicted transactions take their outputs with them; an input drawn from one would
            // exist nowhere and break the next insertion's check. Outputs of confirmed
            // transactions survive through the chain's coins.
            std::erase_if(spendable, [&](const COutPoint& o) {
                return !m_pool->exists(GenTxid::Txid(o.hash)) && !m_chainstate->CoinsTip().HaveCoin(o);
            });
        }
        ASSERT_NO_THROW(Check()) << "step " << step;
    }
}

TEST_F(MempoolPoolTest, CheckNoticesAnEntryWhoseCoinTheChainSpent)
{
    const COutPoint coin = TakeCoin();
    const auto tx = Spend({coin}, {9 * COIN});
    Add(tx);
    Check();
    {
        // A block spent the coin, but the pool was not told.
        ChainLock lock(g_chain_lock);
        ASSERT_TRUE(m_chainstate->CoinsTip().MarkCoinSpent(coin));
    }
    try {
        Check();
        ADD_FAILURE() << "the check passed a pool spending a spent coin";
    } catch (const NonFatalCheckError& e) {
        // The message carries the text of the failed condition, so this proves that the coin
        // lookup failed and not some other check. Rewording that condition in the pool means
        // changing this string too.
        EXPECT_NE(std::string(e.what()).find("mempoolDuplicate.HaveCoin(txin.prevout) || txin.m_is_pegin"), std::string::npos);
    }
    // Frequency 0 checks nothing.
    m_pool->SetCheckFrequency(0);
    EXPECT_NO_THROW(Check());
}

TEST_F(MempoolPoolTest, RemoveMatchingTakesDescendantsWithTheReorgReason)
{
    const auto a = Spend({TakeCoin()}, {9 * COIN});
    const auto a_child = Spend({COutPoint(a->GetHash(), 0)}, {8 * COIN});
    const auto b = Spend({TakeCoin()}, {9 * COIN});
    for (const auto& tx : {a, a_child, b}) Add(tx);
    {
        std::lock_guard lock(m_pool->m_pool_lock);
        // The predicate names only the first transaction; its child is removed as a descendant,
        // which gives the two notices below.
        m_pool->RemoveMatching([&](const CTransaction& tx) { return tx.GetHash() == a->GetHash(); });
        m_pool->RemoveMatching([](const CTransaction&) { return false; });
    }
    Check();
    EXPECT_EQ(m_pool->size(), 1u);
    const auto removals = m_listener.Take();
    ASSERT_EQ(removals.size(), 2u);
    for (const auto& r : removals) EXPECT_EQ(r.reason, Reason::REORG);
}
