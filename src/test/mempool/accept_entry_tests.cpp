// The entry points' contract around the checks: a test acceptance inserts
// and announces nothing, an acceptance is announced with the pool's
// sequence number, a refusal leaves no coin it pulled into the coins cache,
// a pool-less chain state answers "no-mempool", and relative locks count
// pool coins as confirmed in the next block.
#include <test/mempool/accept_fixture.h>

#include <validationinterface.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

class RecordingListener : public CValidationInterface
{
public:
    std::mutex m_mutex;
    std::vector<std::pair<uint256, uint64_t>> m_added;

    void TransactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_added.emplace_back(tx->GetHash(), mempool_sequence);
    }
};

class EntryTest : public AcceptFixture
{
public:
    std::shared_ptr<RecordingListener> m_listener = std::make_shared<RecordingListener>();

    void SetUp() override
    {
        AcceptFixture::SetUp();
        AddSharedValidationListener(m_listener);
    }

    std::vector<std::pair<uint256, uint64_t>> Added()
    {
        SyncWithValidationInterfaceQueue();
        std::lock_guard<std::mutex> lock(m_listener->m_mutex);
        return m_listener->m_added;
    }

    void FlushCoins()
    {
        ChainLock lock(g_chain_lock);
        ASSERT_TRUE(m_chainstate->CoinsTip().Flush());
    }
    bool Cached(const COutPoint& outpoint)
    {
        ChainLock lock(g_chain_lock);
        return m_chainstate->CoinsTip().IsCoinCached(outpoint);
    }
};

TEST_F(EntryTest, TestAcceptanceInsertsAndAnnouncesNothing)
{
    const auto coin = Fund(1);
    FlushCoins();
    const CMutableTransaction tx = Spend(coin, {Pay(90'000)});
    const MempoolAcceptResult tested = Submit(tx, /*test_accept=*/true);
    ExpectAccepted(tested);
    EXPECT_EQ(tested.m_base_fees, 10'000);
    EXPECT_EQ(tested.m_vsize, VSize(tx));
    EXPECT_EQ(m_pool->size(), 0u);
    EXPECT_TRUE(Added().empty());
    // Accepted, so the coin it read may stay cached.
    EXPECT_TRUE(Cached(coin[0].outpoint));

    const uint64_t sequence = m_pool->GetSequence();
    ExpectAccepted(Submit(tx));
    const auto added = Added();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].first, CTransaction(tx).GetHash());
    EXPECT_EQ(added[0].second, sequence);
    EXPECT_EQ(m_pool->GetSequence(), sequence + 1);
}

TEST_F(EntryTest, RefusalUncachesWhatItPulledIn)
{
    const auto coin = Fund(1);
    FlushCoins();
    ASSERT_FALSE(Cached(coin[0].outpoint));
    // Below the relay floor: refused after the inputs were read.
    ExpectRejected(Submit(Spend(coin, {Pay(100'000)})), "min relay fee not met");
    EXPECT_FALSE(Cached(coin[0].outpoint));
    EXPECT_TRUE(Added().empty());
}

TEST_F(EntryTest, ChainStateWithoutPoolAnswersNoMempool)
{
    const auto coin = Fund(1);
    const CMutableTransaction tx = Spend(coin, {Pay(90'000)});
    m_chainstate->m_mempool = nullptr;
    ChainLock lock(g_chain_lock);
    const MempoolAcceptResult result = m_chainman->ProcessMempoolTransaction(MakeTransactionRef(CTransaction(tx)), false);
    ExpectRejected(result, "no-mempool");
    EXPECT_EQ(result.m_state.GetResult(), TxValidationResult::TX_NO_MEMPOOL);
    m_chainstate->m_mempool = m_pool.get();
    ExpectAccepted(m_chainman->ProcessMempoolTransaction(MakeTransactionRef(CTransaction(tx)), false));
    EXPECT_TRUE(InPool(tx));
}

TEST_F(EntryTest, RelativeLockOnAPoolCoinWaitsForConfirmation)
{
    const auto coin = Fund(1);
    auto [parent, out] = Step(coin[0], 1'000);
    ExpectAccepted(Submit(parent));
    // Version 2 with a one-block relative lock: the parent's output counts
    // as confirmed in the next block, so the lock is not yet met.
    CMutableTransaction locked = Spend({out}, {Pay(98'000)}, 1);
    locked.nVersion = 2;
    p2wpkh_spends::SignInput(locked, 0, {out}, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
    ExpectRejected(Submit(locked), "non-BIP68-final");
    CMutableTransaction unlocked = Spend({out}, {Pay(98'000)}, 0);
    unlocked.nVersion = 2;
    p2wpkh_spends::SignInput(unlocked, 0, {out}, Genesis(), STANDARD_SCRIPT_VERIFY_FLAGS);
    ExpectAccepted(Submit(unlocked));
}

} // namespace
