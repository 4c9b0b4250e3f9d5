// The orphan pool: its bounds (weight, expiry schedule, count), its indexes
// kept in step, and random operation sequences checked after every step.
#include <txorphanage.h>

#include <primitives/block.h>
#include <script/script.h>
#include <util/time.h>

#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using NodeId = TxOrphanage::NodeId;

// Writes n little-endian into the first eight bytes and a fixed byte at the end, so different n
// give different hashes and even U(0) is not the null hash.
uint256 U(uint64_t n)
{
    uint256 h;
    for (int i = 0; i < 8; ++i) h.begin()[i] = uint8_t(n >> (8 * i));
    h.begin()[31] = 0x33;
    return h;
}

/** A transaction spending the given outpoints into outputs outputs; the tag
 *  makes otherwise equal transactions differ. */
SharedTransaction Spend(const std::vector<COutPoint>& prevouts, uint32_t outputs, uint64_t tag,
                        size_t script_len = 1, size_t witness_len = 0)
{
    CMutableTransaction mtx;
    for (const COutPoint& p : prevouts) mtx.vin.emplace_back(p);
    for (uint32_t i = 0; i < outputs; ++i) {
        const std::vector<unsigned char> bytes(script_len, OP_TRUE);
        CScript script(bytes.begin(), bytes.end());
        mtx.vout.emplace_back(CBlindableAsset(CAsset(U(1))), CBlindableValue(CAmount(1000 + i)), script);
    }
    // The tag is cut to 32 bits, so two tags that differ only above bit 31 would give the same
    // transaction.
    mtx.nLockTime = uint32_t(tag);
    // Only the first input gets a witness stack, so a non-zero witness_len needs at least one
    // prevout. Witness bytes change the full hash but not the txid.
    if (witness_len) {
        mtx.witness.vtxinwit.resize(mtx.vin.size());
        mtx.witness.vtxinwit[0].scriptWitness.stack = {std::vector<unsigned char>(witness_len, 0x42)};
    }
    return MakeTransactionRef(std::move(mtx));
}

/** A one-input transaction of exactly the weight asked for. */
SharedTransaction OfWeight(uint32_t weight)
{
    // A script byte adds four to the weight and a witness byte one, so script length alone cannot
    // reach each remainder modulo four. Each round of the outer loop adds a witness byte to shift
    // that remainder until some script length fits exactly.
    for (size_t wit = 0; wit < 200; ++wit) {
        const uint32_t base = TxOrphanage::Weight(*Spend({COutPoint(U(7), 0)}, 1, 0, 1, wit));
        // The weight asked for must not be below base, because the subtraction is unsigned. A gap
        // of 400 gives a guess of 101, and the inner loop then tries lengths 85 to 116. The window
        // is needed because the script's length prefix also grows, from one byte to five at about
        // 100000 bytes, so the guess overshoots slightly.
        const size_t guess = (weight - base) / 4 + 1;
        for (size_t len = guess > 16 ? guess - 16 : 1; len < guess + 16; ++len) {
            auto tx = Spend({COutPoint(U(7), 0)}, 1, 0, len, wit);
            if (TxOrphanage::Weight(*tx) == weight) return tx;
        }
    }
    // Callers have to check for null, which means that no combination tried had the exact weight.
    return nullptr;
}

// The sweep schedule is shared process-wide; each test runs on a mock clock
// far beyond the previous test's, and beyond the real clock.
class OrphanageTest : public ::testing::Test
{
protected:
    ModeGuard m_mode{true};
    int64_t m_base;
    TxOrphanage m_pool;
    // Held for the whole test body. Members are destroyed in reverse order, so the lock is
    // released before m_pool goes away.
    std::lock_guard<std::recursive_mutex> m_lock{g_orphan_lock};

    OrphanageTest()
    {
        // Static, so it carries on from test to test: the first test runs at 5,100,000,000 and the
        // second at 5,200,000,000. The step dwarfs the 1200 second expiry, so a sweep scheduled by
        // one test is already overdue in the next.
        static int64_t next_base = 5'000'000'000;
        next_base += 100'000'000;
        m_base = next_base;
        SetMockTime(m_base);
    }
    // A mock time of zero switches back to the real clock for whatever runs after the fixture.
    ~OrphanageTest() override { SetMockTime(0); }
};

// The limit is inclusive: 400000 is stored and 400001 is not. The cases all spend the same
// outpoint, so this also shows that a conflict with a stored orphan is no reason to refuse one.
TEST_F(OrphanageTest, WeightLimit)
{
    struct Case {
        uint32_t weight;
        bool stored;
    };
    for (const Case& c : {Case{400000, true}, Case{400001, false}, Case{399999, true}, Case{420000, false}}) {
        const SharedTransaction tx = OfWeight(c.weight);
        ASSERT_TRUE(tx) << c.weight;
        EXPECT_EQ(m_pool.AddTx(tx, 1), c.stored) << c.weight;
        EXPECT_EQ(m_pool.HaveTx(GenTxid::Txid(tx->GetHash())), c.stored) << c.weight;
        m_pool.SanityCheck();
    }
}

TEST_F(OrphanageTest, DuplicateRefusedAndLookups)
{
    const auto tx = Spend({COutPoint(U(1), 0)}, 1, 1, 1, /*witness_len=*/3);
    // The crossed lookups below would prove nothing if both hashes were equal, hence the three
    // witness bytes.
    ASSERT_NE(tx->GetHash(), tx->GetFullHash());
    EXPECT_TRUE(m_pool.AddTx(tx, 4));
    // The second peer's copy is refused and does not replace the first sender: GetTx still reports
    // peer 4 below.
    EXPECT_FALSE(m_pool.AddTx(tx, 5));
    EXPECT_EQ(m_pool.Size(), 1u);
    EXPECT_TRUE(m_pool.HaveTx(GenTxid::Txid(tx->GetHash())));
    EXPECT_TRUE(m_pool.HaveTx(GenTxid::Wtxid(tx->GetFullHash())));
    EXPECT_FALSE(m_pool.HaveTx(GenTxid::Wtxid(tx->GetHash())));
    EXPECT_FALSE(m_pool.HaveTx(GenTxid::Txid(tx->GetFullHash())));
    const auto [got, peer] = m_pool.GetTx(tx->GetHash());
    EXPECT_EQ(got, tx);
    EXPECT_EQ(peer, 4);
    const auto [none, no_peer] = m_pool.GetTx(U(99));
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(no_peer, -1);
    // EraseTx returns the number of orphans removed, so an unknown hash and a second erase both
    // give 0.
    EXPECT_EQ(m_pool.EraseTx(U(99)), 0);
    EXPECT_EQ(m_pool.EraseTx(tx->GetHash()), 1);
    EXPECT_EQ(m_pool.EraseTx(tx->GetHash()), 0);
    m_pool.SanityCheck();
}

TEST_F(OrphanageTest, SharedOutpointAndChildren)
{
    const auto parent = Spend({COutPoint(U(50), 0)}, 3, 0);
    const auto a = Spend({COutPoint(parent->GetHash(), 0)}, 1, 1);
    // This orphan shares output 0 with the other child and also spends output 2, so it is
    // reachable through two outpoints but must appear once in the work set.
    const auto b = Spend({COutPoint(parent->GetHash(), 0), COutPoint(parent->GetHash(), 2)}, 1, 2);
    const auto unrelated = Spend({COutPoint(U(51), 0)}, 1, 3);
    ASSERT_TRUE(m_pool.AddTx(a, 1));
    ASSERT_TRUE(m_pool.AddTx(b, 2));
    ASSERT_TRUE(m_pool.AddTx(unrelated, 2));
    std::set<uint256> work;
    m_pool.AddChildrenToWorkSet(*parent, work);
    EXPECT_EQ(work, (std::set<uint256>{a->GetHash(), b->GetHash()}));
    EXPECT_EQ(m_pool.Size(), 3u);

    // The entry for output 0 must lose only this child. Dropping the whole entry would hide the
    // sibling that still spends it.
    EXPECT_EQ(m_pool.EraseTx(a->GetHash()), 1);
    m_pool.SanityCheck();
    work.clear();
    m_pool.AddChildrenToWorkSet(*parent, work);
    EXPECT_EQ(work, std::set<uint256>{b->GetHash()});
    EXPECT_EQ(m_pool.EraseTx(b->GetHash()), 1);
    // The work set is added to and not reset by the call, so it is cleared before each new query.
    work.clear();
    m_pool.AddChildrenToWorkSet(*parent, work);
    EXPECT_TRUE(work.empty());
    m_pool.SanityCheck();
}

TEST_F(OrphanageTest, EraseFromEveryListPositionKeepsIndexesInStep)
{
    for (size_t victim = 0; victim < 5; ++victim) {
        // Each round builds the same five transactions, so a shared pool would refuse the four
        // survivors of the previous round as duplicates.
        TxOrphanage pool;
        std::vector<SharedTransaction> txs;
        for (uint64_t i = 0; i < 5; ++i) {
            txs.push_back(Spend({COutPoint(U(100 + i), 0)}, 1, i));
            ASSERT_TRUE(pool.AddTx(txs.back(), NodeId(i)));
        }
        EXPECT_EQ(pool.EraseTx(txs[victim]->GetHash()), 1);
        pool.SanityCheck();
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(pool.HaveTx(GenTxid::Txid(txs[i]->GetHash())), i != victim);
    }
}

TEST_F(OrphanageTest, ErasedByPeerAndByBlock)
{
    const auto p1a = Spend({COutPoint(U(1), 0)}, 1, 1);
    const auto p1b = Spend({COutPoint(U(2), 0)}, 1, 2);
    const auto p2 = Spend({COutPoint(U(3), 0)}, 1, 3);
    const auto p3 = Spend({COutPoint(U(4), 1)}, 1, 4);
    for (const auto& [tx, peer] : std::vector<std::pair<SharedTransaction, NodeId>>{{p1a, 1}, {p1b, 1}, {p2, 2}, {p3, 3}}) {
        ASSERT_TRUE(m_pool.AddTx(tx, peer));
    }
    m_pool.EraseForPeer(1);
    EXPECT_EQ(m_pool.Size(), 2u);
    m_pool.SanityCheck();

    CBlock unrelated;
    // Same hash as the outpoint of p3 but index 0 instead of 1, so it is no conflict and nothing
    // may be erased.
    unrelated.vtx.push_back(Spend({COutPoint(U(4), 0)}, 1, 9));
    m_pool.EraseForBlock(unrelated);
    EXPECT_EQ(m_pool.Size(), 2u);

    // p2 itself in a block, and a conflict of p3 (same outpoint, other tx).
    CBlock block;
    block.vtx.push_back(p2);
    block.vtx.push_back(Spend({COutPoint(U(4), 1)}, 2, 10));
    block.vtx.push_back(p2); // a repeated txid is harmless
    m_pool.EraseForBlock(block);
    EXPECT_EQ(m_pool.Size(), 0u);
    m_pool.SanityCheck();
}

// The return value is the number evicted: a cap equal to the size evicts none, five against a cap
// of three evicts two, and a cap of zero empties the pool. The clock stands still, so expiry plays
// no part.
TEST_F(OrphanageTest, LimitEvictsDownToTheCap)
{
    for (uint64_t i = 0; i < 5; ++i) ASSERT_TRUE(m_pool.AddTx(Spend({COutPoint(U(200 + i), 0)}, 1, i), 1));
    EXPECT_EQ(m_pool.LimitOrphans(5), 0u);
    EXPECT_EQ(m_pool.LimitOrphans(3), 2u);
    EXPECT_EQ(m_pool.Size(), 3u);
    m_pool.SanityCheck();
    EXPECT_EQ(m_pool.LimitOrphans(0), 3u);
    EXPECT_EQ(m_pool.Size(), 0u);
    m_pool.SanityCheck();
}

TEST_F(OrphanageTest, SweepOfAnEmptyPoolWaitsTwentyMinutes)
{
    EXPECT_EQ(m_pool.LimitOrphans(100), 0u); // sweep: next one at base + 1200
    // Going back 1000 seconds puts the expiry at base - 1000 + 1200 = base + 200, well before the
    // sweep already scheduled for base + 1200.
    SetMockTime(m_base - 1000);
    ASSERT_TRUE(m_pool.AddTx(Spend({COutPoint(U(1), 0)}, 1, 1), 1)); // expires at base + 200
    SetMockTime(m_base + 1199);
    EXPECT_EQ(m_pool.LimitOrphans(100), 0u);
    EXPECT_EQ(m_pool.Size(), 1u) << "expired, but no sweep is due yet";
    SetMockTime(m_base + 1200);
    EXPECT_EQ(m_pool.LimitOrphans(100), 0u) << "expired orphans are not counted";
    EXPECT_EQ(m_pool.Size(), 0u);
}

// The next sweep is set from the earliest expiry left in the pool plus 300 seconds: base + 1200 +
// 300 = base + 1500. The second orphan arrives at base + 1140, expires at base + 2340 and so
// outlives that sweep.
TEST_F(OrphanageTest, NextSweepFiveMinutesAfterTheNextExpiry)
{
    const auto x = Spend({COutPoint(U(1), 0)}, 1, 1);
    ASSERT_TRUE(m_pool.AddTx(x, 1)); // expires at base + 1200
    SetMockTime(m_base + 1140);
    EXPECT_EQ(m_pool.LimitOrphans(100), 0u); // sweep: x expires in 60 s, next sweep at base + 1500
    const auto y = Spend({COutPoint(U(2), 0)}, 1, 2);
    ASSERT_TRUE(m_pool.AddTx(y, 1));
    // By now x has been expired for 299 seconds, yet it stays until the sweep falls due one second
    // later.
    SetMockTime(m_base + 1499);
    (void)m_pool.LimitOrphans(100);
    EXPECT_TRUE(m_pool.HaveTx(GenTxid::Txid(x->GetHash())));
    SetMockTime(m_base + 1500);
    (void)m_pool.LimitOrphans(100);
    EXPECT_FALSE(m_pool.HaveTx(GenTxid::Txid(x->GetHash())));
    EXPECT_TRUE(m_pool.HaveTx(GenTxid::Txid(y->GetHash())));
    m_pool.SanityCheck();
}

// The expiry bound is inclusive. No sweep has run in this test yet, so the single LimitOrphans
// call is already due to sweep.
TEST_F(OrphanageTest, ExpiryAtExactlyNowIsErased)
{
    ASSERT_TRUE(m_pool.AddTx(Spend({COutPoint(U(1), 0)}, 1, 1), 1));
    SetMockTime(m_base + TxOrphanage::ORPHAN_TX_EXPIRE_TIME);
    (void)m_pool.LimitOrphans(100);
    EXPECT_EQ(m_pool.Size(), 0u);
}

TEST_F(OrphanageTest, RandomSequencesKeepIndexesConsistent)
{
    robustness::Rng rng(0x0f0f);
    // Maps the txid of each orphan expected in the pool to the peer that sent it.
    std::map<uint256, NodeId> model;
    // Keeps what was ever built, including refused and erased transactions, so later picks also
    // hit hashes the pool no longer holds.
    std::vector<SharedTransaction> made;
    // A small outpoint space so orphans share and conflict on outpoints, and
    // some spend earlier orphans' outputs.
    for (int step = 0; step < 3000; ++step) {
        switch (rng.Below(7)) {
        case 0:
        case 1:
        case 2: {
            std::vector<COutPoint> ins;
            const int n = 1 + int(rng.Below(3));
            for (int i = 0; i < n; ++i) {
                if (!made.empty() && rng.Below(3) == 0) {
                    // Transactions added here have two outputs, so index 0 or 1 names a real
                    // output of the earlier one.
                    ins.emplace_back(made[rng.Below(made.size())]->GetHash(), uint32_t(rng.Below(2)));
                } else {
                    ins.emplace_back(U(rng.Below(20)), uint32_t(rng.Below(2)));
                }
            }
            auto tx = Spend(ins, 2, rng.Below(1000), 1, rng.Below(2) ? 2 : 0);
            const NodeId peer = NodeId(rng.Below(4));
            const bool stored = m_pool.AddTx(tx, peer);
            // The model is keyed by txid, so a copy differing only in its witness counts as a
            // duplicate and must be refused.
            EXPECT_EQ(stored, !model.count(tx->GetHash()));
            if (stored) model.emplace(tx->GetHash(), peer);
            made.push_back(tx);
            break;
        }
        case 3:
            if (!made.empty()) {
                const uint256 h = made[rng.Below(made.size())]->GetHash();
                // Both erases return 0 or 1, so this compares the results and updates the model in
                // the same step.
                EXPECT_EQ(m_pool.EraseTx(h), int(model.erase(h)));
            }
            break;
        case 4: {
            const NodeId peer = NodeId(rng.Below(4));
            m_pool.EraseForPeer(peer);
            for (auto it = model.begin(); it != model.end();) it = it->second == peer ? model.erase(it) : std::next(it);
            break;
        }
        case 5: {
            const uint32_t cap = uint32_t(rng.Below(30));
            const size_t before = m_pool.Size();
            const uint32_t evicted = m_pool.LimitOrphans(cap);
            // The mock clock never moves in this test, so nothing expires and the count is exact:
            // 34 orphans with a cap of 29 give 5.
            EXPECT_EQ(evicted, before > cap ? before - cap : 0);
            // The test does not predict which orphans are evicted, so the model drops those the
            // pool no longer has.
            for (auto it = model.begin(); it != model.end();) {
                it = m_pool.HaveTx(GenTxid::Txid(it->first)) ? std::next(it) : model.erase(it);
            }
            break;
        }
        default: {
            CBlock block;
            // These tags start at 5000 while the orphans' tags stay below 1000, so no block
            // transaction is itself an orphan and erasure can come only from a conflicting
            // outpoint.
            for (int i = 0; i < 2; ++i) block.vtx.push_back(Spend({COutPoint(U(rng.Below(20)), uint32_t(rng.Below(2)))}, 1, 5000 + step));
            std::set<COutPoint> spent;
            for (const auto& tx : block.vtx) spent.insert(tx->vin[0].prevout);
            m_pool.EraseForBlock(block);
            for (auto it = model.begin(); it != model.end();) {
                const auto [tx, peer] = m_pool.GetTx(it->first);
                if (!tx) {
                    it = model.erase(it);
                    continue;
                }
                // An orphan may have up to three inputs, and one spent input is enough to make it
                // a conflict, so each input is checked.
                for (const CTxIn& in : tx->vin) EXPECT_FALSE(spent.count(in.prevout)) << "a conflicting orphan survived";
                ++it;
            }
            break;
        }
        }
        m_pool.SanityCheck();
        ASSERT_EQ(m_pool.Size(), model.size()) << "step " << step;
        // EXPECT failures do not end a test, so this stops at the first bad step instead of
        // repeating the failure for thousands more.
        if (HasFailure()) return;
    }
}

} // namespace
