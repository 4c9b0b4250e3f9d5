// Submitting and finding transactions: every outcome of a broadcast with
// its text, the fee ceiling (equal passes; fees in any asset count at their
// worth), relay and the unbroadcast set, waiting until subscribers saw the
// entry, and the lookup order (mempool, then the given block).
#include <test/interfaces/node_context_fixture.h>

#include <index/txindex.h>
#include <node/transaction.h>
#include <util/check.h>
#include <validationinterface.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>

namespace {

using BroadcastTest = NodeContextFixture;

/** Counts the pool additions the bus delivers. */
class AddedCounter : public CValidationInterface
{
public:
    std::atomic<int> added{0};
    void TransactionAddedToMempool(const SharedTransaction&, uint64_t) override { ++added; }
};

} // namespace

TEST_F(BroadcastTest, OutcomesAndTheirTexts)
{
    const auto coins = Fund(3);
    std::string err;

    // 0: accepted, relayed with its witness id, kept as unbroadcast.
    const CMutableTransaction ok = Spend({coins[0]}, {Pay(90'000)});
    const SharedTransaction ok_tx = MakeTransactionRef(ok);
    EXPECT_EQ(node::BroadcastTransaction(m_node, ok_tx, err, 0, true, false), TransactionError::OK);
    EXPECT_TRUE(err.empty());
    EXPECT_TRUE(m_chain->isInMempool(ok_tx->GetHash()));
    EXPECT_TRUE(m_chain->isUnbroadcast(ok_tx->GetHash()));
    ASSERT_EQ(Relayed().size(), 1u);
    EXPECT_EQ(Relayed()[0], std::make_pair(ok_tx->GetHash(), ok_tx->GetFullHash()));
    // Already pending: OK again, nothing submitted twice, announced again.
    EXPECT_EQ(node::BroadcastTransaction(m_node, ok_tx, err, 1, true, false), TransactionError::OK);
    EXPECT_EQ(Relayed().size(), 2u);
    EXPECT_EQ(m_pool->size(), 1u);

    // 1: inputs missing, the text begins with the reason.
    CMutableTransaction orphan = Spend({coins[1]}, {Pay(90'000)});
    orphan.vin[0].prevout.n = 77;
    EXPECT_EQ(node::BroadcastTransaction(m_node, MakeTransactionRef(orphan), err, 0, true, false), TransactionError::INPUTS_MISSING);
    EXPECT_EQ(err.rfind("bad-txns-inputs-missingorspent", 0), 0u) << err;

    // 2: an output already in the coin set; nothing relayed, text untouched.
    const CBlock block = MakeBlock(nullptr, {});
    Connect(block);
    err = "untouched";
    EXPECT_EQ(node::BroadcastTransaction(m_node, block.vtx[0], err, 0, true, false), TransactionError::ALREADY_CONFIRMED);
    EXPECT_EQ(err, "untouched");
    EXPECT_EQ(Relayed().size(), 2u);

    // 4: refused by policy (fee below the relay floor).
    err.clear();
    const CMutableTransaction cheap = Spend({coins[1]}, {Pay(100'000)});
    EXPECT_EQ(node::BroadcastTransaction(m_node, MakeTransactionRef(cheap), err, 0, false, false), TransactionError::MEMPOOL_REFUSED);
    EXPECT_FALSE(err.empty());

    // A chain state without its pool refuses ("no-mempool"); the acceptance
    // has no outcome in the error mode, which would map to MEMPOOL_FAILURE.
    m_chainstate->m_mempool = nullptr;
    err.clear();
    const TransactionError no_pool = node::BroadcastTransaction(m_node, MakeTransactionRef(Spend({coins[2]}, {Pay(90'000)})), err, 0, false, false);
    m_chainstate->m_mempool = m_pool.get();
    EXPECT_EQ(no_pool, TransactionError::MEMPOOL_REFUSED);
    EXPECT_EQ(err.rfind("no-mempool", 0), 0u) << err;
}

TEST_F(BroadcastTest, FeeCeiling)
{
    const auto coins = Fund(2);
    std::string err;
    // 10,000 units of fee: a ceiling one below refuses (9), equal passes.
    const SharedTransaction tx = MakeTransactionRef(Spend({coins[0]}, {Pay(90'000)}));
    EXPECT_EQ(node::BroadcastTransaction(m_node, tx, err, 9'999, true, false), TransactionError::FEE_ABOVE_MAXIMUM);
    EXPECT_FALSE(m_chain->isInMempool(tx->GetHash()));
    EXPECT_TRUE(Relayed().empty());
    EXPECT_EQ(node::BroadcastTransaction(m_node, tx, err, 10'000, true, false), TransactionError::OK);

    // Fees in any asset count at their worth: 3,000 units at 2.0 are 6,000.
    g_con_any_asset_fees = true;
    ExchangeRateMap::GetInstance().ReplaceAll({{g_policy_asset, 200'000'000}});
    const SharedTransaction priced = MakeTransactionRef(Spend({coins[1]}, {Pay(97'000)}));
    EXPECT_EQ(node::BroadcastTransaction(m_node, priced, err, 5'999, false, false), TransactionError::FEE_ABOVE_MAXIMUM);
    EXPECT_EQ(node::BroadcastTransaction(m_node, priced, err, 6'000, false, false), TransactionError::OK);
}

TEST_F(BroadcastTest, WaitingReturnsAfterSubscribersSawTheEntry)
{
    AddedCounter counter;
    RegisterValidationInterface(&counter);
    const auto coins = Fund(1);
    std::string err;
    EXPECT_EQ(node::BroadcastTransaction(m_node, MakeTransactionRef(Spend({coins[0]}, {Pay(90'000)})), err, 0, false, true),
              TransactionError::OK);
    EXPECT_EQ(counter.added.load(), 1);
    RemoveValidationListener(&counter);
}

TEST_F(BroadcastTest, MissingServicesAreBrokenInvariants)
{
    const auto coins = Fund(1);
    const SharedTransaction tx = MakeTransactionRef(Spend({coins[0]}, {Pay(90'000)}));
    std::string err;
    node::NodeContext empty;
    EXPECT_THROW((void)node::BroadcastTransaction(empty, tx, err, 0, false, false), NonFatalCheckError);
    m_node.relay_transaction = nullptr;
    EXPECT_THROW((void)node::BroadcastTransaction(m_node, tx, err, 0, true, false), NonFatalCheckError);
    EXPECT_FALSE(m_chain->isInMempool(tx->GetHash()));
}

TEST_F(BroadcastTest, LookupTriesTheMempoolThenTheGivenBlock)
{
    const auto coins = Fund(1);
    const SharedTransaction pending = MakeTransactionRef(Spend({coins[0]}, {Pay(90'000)}));
    std::string err;
    ASSERT_EQ(node::BroadcastTransaction(m_node, pending, err, 0, false, false), TransactionError::OK);
    const CBlock block = MakeBlock(nullptr, {});
    const CBlockIndex* index = Connect(block);
    const Consensus::Params& params = Params().GetConsensus();
    node::BlockManager& blockman = m_chainman->m_blockman;

    uint256 block_hash;
    EXPECT_EQ(node::LookupTransaction(blockman, nullptr, m_pool.get(), pending->GetHash(), params, block_hash), pending);
    EXPECT_TRUE(block_hash.IsNull());
    const uint256 coinbase = block.vtx[0]->GetHash();
    EXPECT_EQ(node::LookupTransaction(blockman, index, m_pool.get(), coinbase, params, block_hash)->GetHash(), coinbase);
    EXPECT_EQ(block_hash, block.GetHash());
    // With a block given the mempool is not asked.
    block_hash.SetNull();
    EXPECT_EQ(node::LookupTransaction(blockman, index, m_pool.get(), pending->GetHash(), params, block_hash), nullptr);
    EXPECT_EQ(node::LookupTransaction(blockman, nullptr, nullptr, pending->GetHash(), params, block_hash), nullptr);
    EXPECT_EQ(node::LookupTransaction(blockman, nullptr, m_pool.get(), uint256::ONE, params, block_hash), nullptr);
    EXPECT_TRUE(block_hash.IsNull());
}

TEST_F(BroadcastTest, LookupAsksTheTransactionIndexForItsOwnBlockOnly)
{
    const CBlock first = MakeBlock(nullptr, {});
    const CBlockIndex* first_index = Connect(first);
    const CBlock second = MakeBlock(nullptr, {});
    const CBlockIndex* second_index = Connect(second);
    g_txindex = std::make_unique<TxIndex>(1 << 20, /*memory_only=*/true, /*wipe=*/true);
    // Stopped and released however the test ends.
    struct IndexGuard {
        ~IndexGuard()
        {
            g_txindex->Interrupt();
            g_txindex->Stop();
            g_txindex.reset();
        }
    } guard;
    ASSERT_TRUE(g_txindex->Start(*m_chainstate));
    // The sync thread catches up on the stored blocks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!g_txindex->GetSummary().synced) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the index never caught up, at height "
                                                              << g_txindex->GetSummary().best_block_height;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(g_txindex->BlockUntilSyncedToCurrentChain());

    const Consensus::Params& params = Params().GetConsensus();
    node::BlockManager& blockman = m_chainman->m_blockman;
    const uint256 coinbase = first.vtx[0]->GetHash();
    uint256 block_hash;
    const SharedTransaction found = node::LookupTransaction(blockman, nullptr, m_pool.get(), coinbase, params, block_hash);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetHash(), coinbase);
    EXPECT_EQ(block_hash, first.GetHash());
    block_hash.SetNull();
    EXPECT_NE(node::LookupTransaction(blockman, first_index, nullptr, coinbase, params, block_hash), nullptr);
    EXPECT_EQ(block_hash, first.GetHash());
    // Indexed in another block than the one given: the given block is read,
    // and it does not hold the transaction.
    block_hash.SetNull();
    EXPECT_EQ(node::LookupTransaction(blockman, second_index, nullptr, coinbase, params, block_hash), nullptr);
    EXPECT_TRUE(block_hash.IsNull());
}
