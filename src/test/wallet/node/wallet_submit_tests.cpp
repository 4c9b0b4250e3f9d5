// A wallet keeping its unconfirmed transactions alive through the chain
// interface of an in-process confidential node: submission and its
// refusals, the spent test, the tasks after loading (every pending
// transaction resubmitted, the precision of its issuances recorded, and
// relayed once the node has caught up, a payment whose input the node
// lacks tried again after each block, one recorded in a block the node
// has not connected held until the wallet has caught up and the node's
// chain can tell that block is not coming, the stored best block that
// bounds where such blocks stood),
// the delayed rebroadcast under mock time, conflicts and abandoning, and
// smart times.
#include <test/util/log_capture.h>
#include <test/util/net/scripted_peerman.h>
#include <test/util/wallet/wallet_node.h>

#include <assets/asset_directory.h>
#include <interfaces/chain.h>
#include <issuance.h>
#include <primitives/block_locator.h>
#include <wallet/best_block.h>
#include <wallet/walletdb.h>
#include <random.h>
#include <util/time.h>
#include <validation_import.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

class WalletSubmitTest : public WalletNodeTest
{
protected:
    /** The txids of "Submitting wtx" lines since capture began, in order. */
    static std::vector<std::string> Submitted(const LogCapture& log)
    {
        std::vector<std::string> out;
        const std::string marker = "Submitting wtx ";
        for (const std::string& line : log.Lines()) {
            const size_t at = line.find(marker);
            if (at != std::string::npos) out.push_back(line.substr(at + marker.size(), 64));
        }
        return out;
    }
    const CWalletTx& Get(const uint256& txid) { return m_wallet->mapWallet.at(txid); }
    /** Gives the node peers (a peer manager) that have answered it on
     *  headers, or not yet; the node owns it until its end. */
    testnet::ScriptedPeerManager& GivePeers(bool answered)
    {
        auto peerman = std::make_unique<testnet::ScriptedPeerManager>();
        testnet::ScriptedPeerManager& peers = *peerman;
        peers.m_answered_headers = answered;
        m_node->Context().peerman = std::move(peerman);
        return peers;
    }
    /** A locator as CChain::GetLocator would give it for a block above
     *  the node's tip on a branch of it (height at least the tip's): the
     *  entries above the tip are blocks the node does not know. */
    CBlockLocator LocatorAt(int height)
    {
        const int tip = m_node->Height();
        std::vector<uint256> have;
        int64_t step = 1;
        for (int64_t h = height;;) {
            have.push_back(h > tip ? GetRandHash() : m_node->Chain().getBlockHash(int(h)));
            if (h == 0) break;
            h = std::max<int64_t>(h - step, 0);
            if (have.size() > 10) step *= 2;
        }
        return CBlockLocator(std::move(have));
    }
    /** As before an unclean stop: the wallet's stored best block stands at
     *  height (above the node's tip when the node then lost blocks), and
     *  the load reads it. */
    void StoreBestBlock(int height)
    {
        const CBlockLocator locator = LocatorAt(height);
        m_wallet->chainStateFlushed(locator);
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->NoteStoredBestBlock(locator);
    }
    /** As a load reads it: locator is the stored best block (empty: none),
     *  whatever shape it has. */
    void SetStoredBestBlock(const CBlockLocator& locator)
    {
        ASSERT_TRUE(WalletBatch(m_wallet->GetDatabase()).WriteBestBlock(locator));
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->NoteStoredBestBlock(locator);
    }
    /** k entries the node does not know, then the genesis block. */
    CBlockLocator UnknownThenGenesis(size_t k)
    {
        std::vector<uint256> have(k);
        for (uint256& hash : have) hash = GetRandHash();
        have.push_back(m_node->Chain().getBlockHash(0));
        return CBlockLocator(std::move(have));
    }
    /** The stored best block's height. */
    std::optional<int> StoredBestHeight()
    {
        CBlockLocator locator;
        if (!WalletBatch(m_wallet->GetDatabase()).ReadBestBlock(locator)) return std::nullopt;
        return LocatorHeight(m_node->Chain(), locator);
    }
    bool Submit(const uint256& txid)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::string error;
        return m_wallet->SubmitTxToMempool(Get(txid), error, true);
    }
};

} // namespace

TEST_F(WalletSubmitTest, SubmissionRefusalsAndTheSpentTest)
{
    const auto coin = Fund(5 * COIN);
    const CTransaction spend = Spend(coin, 5 * COIN);
    LoadTx(*m_wallet, spend, TxStateInactive{});
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_TRUE(m_wallet->IsSpent(coin.first)) << "an unconfirmed spend counts";
    }

    // Refused without reaching the node: broadcasting off; a confirmed
    // transaction; an abandoned one.
    const LogCapture log;
    m_wallet->m_broadcast_transactions = false;
    EXPECT_FALSE(Submit(spend.GetHash()));
    m_wallet->m_broadcast_transactions = true;
    EXPECT_FALSE(Submit(coin.first.hash)) << "depth 1";
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        auto& wtx = m_wallet->mapWallet.at(spend.GetHash());
        wtx.m_state = TxStateInactive(/*abandoned=*/true);
        EXPECT_FALSE(m_wallet->IsSpent(coin.first)) << "an abandoned spend releases its input";
    }
    EXPECT_FALSE(Submit(spend.GetHash()));
    EXPECT_TRUE(Submitted(log).empty());

    // A refusal with released inputs releases them too.
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        auto& wtx = m_wallet->mapWallet.at(spend.GetHash());
        wtx.m_state = TxStateInactive(false);
        wtx.m_refusal = TxRefusal{"bad-txns-asset-paused", true};
        EXPECT_FALSE(m_wallet->IsSpent(coin.first));
        wtx.m_refusal.reset();
    }

    // Accepted: in the mempool at once, relayed, the refusal pass due.
    m_wallet->m_next_refusal_check = GetTimeSeconds() + 20;
    EXPECT_TRUE(Submit(spend.GetHash()));
    EXPECT_TRUE(m_node->InMempool(spend.GetHash()));
    EXPECT_TRUE(Get(spend.GetHash()).InMempool());
    EXPECT_EQ(m_wallet->m_next_refusal_check.load(), 0);
    EXPECT_EQ(Submitted(log), std::vector<std::string>{spend.GetHash().ToString()});
    EXPECT_EQ(log.Count("[w] Submitting wtx " + spend.GetHash().ToString() + " to mempool for relay"), 1u);
    const auto relayed = m_node->Relayed();
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].first, spend.GetHash());
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_TRUE(m_wallet->IsSpent(coin.first));
    EXPECT_FALSE(m_wallet->IsSpent(COutPoint(spend.GetHash(), 0)));
    EXPECT_FALSE(m_wallet->TransactionCanBeAbandoned(spend.GetHash())) << "in the mempool";
}

TEST_F(WalletSubmitTest, EveryPendingTransactionIsResubmittedByPositionThenTxid)
{
    std::vector<uint256> txids;
    for (int i = 0; i < 3; ++i) {
        const auto coin = Fund((i + 2) * COIN);
        const CTransaction spend = Spend(coin, (i + 2) * COIN);
        LoadTx(*m_wallet, spend, TxStateInactive{});
        txids.push_back(spend.GetHash());
    }
    // Positions 1, 0, 1: two share one (an old wallet, a lost position record).
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const int64_t positions[] = {1, 0, 1};
        for (int i = 0; i < 3; ++i) m_wallet->mapWallet.at(txids[i]).nOrderPos = positions[i];
    }
    std::vector<std::string> want{txids[1].ToString()};
    std::vector<uint256> same{txids[0], txids[2]};
    std::sort(same.begin(), same.end());
    for (const uint256& txid : same) want.push_back(txid.ToString());

    // A confirmed issuance of the wallet's: its precision is recorded.
    CMutableTransaction issuance;
    issuance.vin.emplace_back(OutsideOutpoint());
    issuance.vin[0].assetIssuance.nAmount = CBlindableValue(1000);
    issuance.vin[0].assetIssuance.assetEntropy = uint256S("0c");
    issuance.vin[0].assetIssuance.denomination = 3;
    issuance.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(COIN), NewScript(*m_wallet));
    LoadTx(*m_wallet, CTransaction(issuance), TxStateConfirmed(m_node->TipHash(), m_node->Height(), 2));
    uint256 entropy;
    GenerateAssetEntropy(entropy, issuance.vin[0].prevout, issuance.vin[0].assetIssuance.assetEntropy);
    CAsset issued;
    CalculateAsset(issued, entropy);

    const LogCapture log;
    m_wallet->RunPostLoadTasks();
    EXPECT_EQ(g_asset_directory.GetPrecision(issued), 3);
    ClearAssetDirectory();
    EXPECT_EQ(Submitted(log), want);
    for (const uint256& txid : txids) EXPECT_TRUE(m_node->InMempool(txid)) << txid.ToString();
    EXPECT_TRUE(m_node->Relayed().empty()) << "resubmission after loading does not relay";
}

TEST_F(WalletSubmitTest, PendingTransactionsAreRelayedOnceTheNodeHasCaughtUp)
{
    // Loading submits without relay; once the node has caught up (as this
    // one has), the next pass submits again with relay, and the node keeps
    // retrying the announcement until a peer asks for the transaction.
    const CTransaction spend = Spend(Fund(3 * COIN), 3 * COIN);
    LoadTx(*m_wallet, spend, TxStateInactive{});
    const LogCapture log;
    m_wallet->RunPostLoadTasks();
    ASSERT_TRUE(m_node->InMempool(spend.GetHash()));
    EXPECT_TRUE(m_node->Relayed().empty());
    EXPECT_FALSE(m_node->Chain().isUnbroadcast(spend.GetHash()));

    ASSERT_TRUE(m_node->Chain().isTipAtBestHeader());
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(Submitted(log), (std::vector<std::string>{spend.GetHash().ToString(), spend.GetHash().ToString()}));
    EXPECT_EQ(m_node->Relayed().size(), 1u);
    EXPECT_TRUE(m_node->Chain().isUnbroadcast(spend.GetHash())) << "retried until a peer asks for it";
    EXPECT_EQ(log.Count("[w] ResubmitOnceCaughtUp: resubmit 1 pending transactions"), 1u);

    // Once per load.
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(m_node->Relayed().size(), 1u);
    EXPECT_EQ(Submitted(log).size(), 2u);

    // Without broadcasting there is nothing to do after a load.
    m_wallet->m_broadcast_transactions = false;
    m_wallet->RunPostLoadTasks();
    m_wallet->m_broadcast_transactions = true;
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(Submitted(log).size(), 2u);
}

TEST_F(WalletSubmitTest, NothingIsRelayedWhileABlockOfTheBestHeaderIsStillToCome)
{
    const CTransaction spend = Spend(Fund(3 * COIN), 3 * COIN);
    LoadTx(*m_wallet, spend, TxStateInactive{});
    m_wallet->RunPostLoadTasks();
    ASSERT_TRUE(m_node->InMempool(spend.GetHash()));
    {
        // The node has heard of a block past its tip: a header with more work.
        struct HeaderAhead {
            ChainstateManager& chainman;
            CBlockIndex ahead;
            CBlockIndex* saved{nullptr};
            explicit HeaderAhead(ChainstateManager& c) : chainman(c)
            {
                ChainLock lock(g_chain_lock);
                CBlockIndex* tip = chainman.ActiveTip();
                ahead.pprev = tip;
                ahead.nHeight = tip->nHeight + 1;
                ahead.nChainWork = tip->nChainWork + 1;
                saved = chainman.m_blockman.pindexBestHeader;
                chainman.m_blockman.pindexBestHeader = &ahead;
            }
            ~HeaderAhead()
            {
                ChainLock lock(g_chain_lock);
                chainman.m_blockman.pindexBestHeader = saved;
            }
        } header_ahead(m_node->Chainman());
        ASSERT_FALSE(m_node->Chain().isTipAtBestHeader());
        const LogCapture log;
        m_wallet->ResubmitOnceCaughtUp();
        EXPECT_TRUE(m_node->Relayed().empty());
        EXPECT_EQ(log.Count("[w] "), 0u) << log.Text();
    }
    // Once that block is in, the pass held back comes.
    ASSERT_TRUE(m_node->Chain().isTipAtBestHeader());
    m_wallet->ResubmitOnceCaughtUp();
    ASSERT_EQ(m_node->Relayed().size(), 1u);
    EXPECT_EQ(m_node->Relayed()[0].first, spend.GetHash());
}

TEST_F(WalletSubmitTest, APaymentWhoseInputTheNodeLacksIsTriedAgainAfterEachBlockUntilTaken)
{
    // The payment spends an output of a transaction the node does not have
    // (it was confirmed in a block the node lost in an unclean stop).
    const auto parent = m_node->Pay({{NewScript(*m_wallet), 4 * COIN}});
    ASSERT_TRUE(parent) << m_node->LastRefusal();
    {
        ChainLock lock(g_chain_lock);
        std::lock_guard<std::recursive_mutex> pool_lock(m_node->Mempool().m_pool_lock);
        m_node->Mempool().RemoveWithDescendants(*parent, MemPoolRemovalReason::EXPIRY);
    }
    ASSERT_FALSE(m_node->InMempool(parent->GetHash()));
    const CTransaction payment = Spend({COutPoint(parent->GetHash(), 0), parent->vout[0]}, 4 * COIN);
    LoadTx(*m_wallet, payment, TxStateInactive{});
    const uint256 txid = payment.GetHash();

    const LogCapture log;
    m_wallet->RunPostLoadTasks();
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_FALSE(m_node->InMempool(txid));
    EXPECT_EQ(Submitted(log).size(), 2u) << "at load, then with relay";
    EXPECT_TRUE(log.Has("[w] ResubmitOnceCaughtUp: 1 pending transactions wait for their inputs"));
    // No block since the failure: nothing to try.
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(Submitted(log).size(), 2u);

    // A block without the parent: tried, still missing its input.
    m_node->Mine(ForeignScript());
    CatchUp();
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(Submitted(log).size(), 3u);
    EXPECT_FALSE(m_node->InMempool(txid));
    EXPECT_TRUE(m_node->Relayed().empty());

    // The block holding the parent: taken and relayed.
    ASSERT_EQ(m_node->Submit(*parent).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
    m_node->Mine(ForeignScript());
    CatchUp();
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_TRUE(m_node->InMempool(txid));
    EXPECT_TRUE(Get(txid).InMempool());
    ASSERT_EQ(m_node->Relayed().size(), 1u);
    EXPECT_EQ(m_node->Relayed()[0].first, txid);
    EXPECT_EQ(log.Count("[w] ResubmitOnceCaughtUp: resubmit 1 pending transactions"), 1u);

    // Taken: later blocks try nothing more.
    m_node->Mine(ForeignScript());
    CatchUp();
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(Submitted(log).size(), 4u);
}

TEST_F(WalletSubmitTest, ATransactionRecordedInABlockWaitsUntilTheWalletHasCaughtUpWithTheNode)
{
    // As after an unclean stop: the records place three transactions in
    // blocks the node does not have on its chain at load (its chain state
    // restarts from its last flush and connects the later blocks again
    // after the wallet is loaded). One block comes back; two never do: the
    // node's chain grows past where they stood without them. Before it
    // wrote the records the wallet stored its best block at the tip, one
    // below their blocks. A peer has answered the node on headers, which
    // tells nothing about blocks above that peer's chain.
    GivePeers(/*answered=*/true);
    const CTransaction reconnected = Spend(Fund(2 * COIN), 2 * COIN);
    const CTransaction lost = Spend(Fund(3 * COIN), 3 * COIN);
    const CTransaction unconflicted = Spend(Fund(4 * COIN), 4 * COIN);
    const CTransaction pending = Spend(Fund(5 * COIN), 5 * COIN);
    const int above = m_node->Height() + 1;
    StoreBestBlock(m_node->Height());
    LoadTx(*m_wallet, reconnected, TxStateConfirmed(GetRandHash(), above, 1));
    LoadTx(*m_wallet, lost, TxStateConfirmed(GetRandHash(), above, 2));
    LoadTx(*m_wallet, unconflicted, TxStateConflicted(GetRandHash(), above));
    LoadTx(*m_wallet, pending, TxStateInactive{});
    for (const CTransaction* tx : {&reconnected, &lost, &unconflicted}) {
        EXPECT_EQ(m_wallet->GetTxDepthInMainChain(Get(tx->GetHash())), 0) << "no block of the chain holds it yet";
    }

    // The load submits only what was pending; nothing held reaches the
    // node by any path meanwhile.
    const LogCapture log;
    m_wallet->RunPostLoadTasks();
    EXPECT_EQ(Submitted(log), std::vector<std::string>{pending.GetHash().ToString()});
    EXPECT_TRUE(m_node->InMempool(pending.GetHash()));
    for (const CTransaction* tx : {&reconnected, &lost, &unconflicted}) {
        EXPECT_FALSE(m_node->InMempool(tx->GetHash())) << tx->GetHash().ToString();
        EXPECT_FALSE(Submit(tx->GetHash())) << "held: " << tx->GetHash().ToString();
    }
    m_wallet->m_next_refusal_check = 0;
    m_wallet->CheckRefusedTransactions();
    EXPECT_EQ(Submitted(log).size(), 1u);

    // The node connects the block again (here: the payment mined anew), and
    // is at its best header; the wallet has not heard of that block yet, so
    // nothing is relayed.
    ASSERT_EQ(m_node->Submit(reconnected).m_result_type, MempoolAcceptResult::ResultType::ACCEPTED);
    m_node->Mine(ForeignScript());
    ASSERT_TRUE(m_node->Chain().isTipAtBestHeader());
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(Submitted(log).size(), 1u);
    EXPECT_TRUE(m_node->Relayed().empty());

    // Heard of: the block confirms the payment (and the pending one the
    // block took from the mempool). The other two blocks stood at that
    // block's height: the chain has not grown past them yet. (The first
    // record's block is not known either: the payment is confirmed in
    // another; held or not, it is pending no more.)
    const auto hear_tip = [&] {
        CBlock block;
        ASSERT_TRUE(m_node->Chain().findBlock(m_node->TipHash(), interfaces::FoundBlock().data(block)));
        m_wallet->blockConnected(block, m_node->Height());
    };
    hear_tip();
    EXPECT_EQ(m_wallet->GetTxDepthInMainChain(Get(reconnected.GetHash())), 1);
    EXPECT_EQ(m_wallet->GetTxDepthInMainChain(Get(pending.GetHash())), 1);
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(Submitted(log).size(), 1u);
    EXPECT_EQ(log.Count("[w] ResubmitOnceCaughtUp: 3 transactions held at height " + std::to_string(above) +
                        " until the node knows their blocks or its chain passes height " + std::to_string(above)),
              1u)
        << log.Text();
    // One block more: the two whose blocks are gone are pending, and the
    // pass relays them.
    m_node->Mine(ForeignScript());
    hear_tip();
    m_wallet->ResubmitOnceCaughtUp();
    std::vector<std::string> submitted = Submitted(log);
    ASSERT_EQ(submitted.size(), 3u);
    std::sort(submitted.begin() + 1, submitted.end());
    std::vector<std::string> want{lost.GetHash().ToString(), unconflicted.GetHash().ToString()};
    std::sort(want.begin(), want.end());
    want.insert(want.begin(), pending.GetHash().ToString());
    EXPECT_EQ(submitted, want);
    EXPECT_TRUE(m_node->InMempool(lost.GetHash()));
    EXPECT_TRUE(m_node->InMempool(unconflicted.GetHash()));
    EXPECT_EQ(m_node->Relayed().size(), 2u);
}

TEST_F(WalletSubmitTest, ATransactionRecordedInABlockStaysHeldUntilTheNodesChainCanTell)
{
    // As after an unclean stop whose block index was not written either:
    // the node lost the blocks past its last flush (here: the tip), and the
    // wallet's stored best block stands lost blocks above it. A record in a
    // block the node does not know stays held while the node's chain stands
    // at or below the bound (the stored best block plus one), whatever its
    // peers answer; once the chain grows past it, the record is released
    // and submitted. A block the node knows off its active chain is settled
    // at once. Records name no height (the loader gives -1).
    const CTransaction off_chain = Spend(Fund(6 * COIN), 6 * COIN);
    uint256 stale_block;
    {
        // A block the node holds but took off its chain, replaced by another.
        stale_block = m_node->Mine(ForeignScript()).at(0);
        CBlockIndex* entry = nullptr;
        {
            ChainLock lock(g_chain_lock);
            entry = m_node->Chainman().m_blockman.LookupBlockIndex(stale_block);
        }
        ASSERT_NE(entry, nullptr);
        BlockValidationState state;
        ASSERT_TRUE(m_node->Chainman().GetActiveChainstate().InvalidateFromBlock(state, entry));
        m_node->Mine(ForeignScript(), 2);
        CatchUp();
        ASSERT_NE(m_node->Chain().getBlockHash(entry->nHeight), stale_block);
    }
    struct Row {
        const char* name;
        std::optional<uint256> block; // none: a block the node never heard of
        bool conflicted;
        bool settled_at_once;
    };
    const Row rows[] = {
        {"confirmed in a block the node does not know", std::nullopt, false, false},
        {"conflicted by a block the node does not know", std::nullopt, true, false},
        {"confirmed in a block the node holds off its chain", stale_block, false, true},
    };
    std::vector<CTransaction> txs;
    for (size_t i = 0; i < std::size(rows); ++i) {
        txs.push_back(rows[i].settled_at_once ? off_chain : Spend(Fund(2 * COIN), 2 * COIN));
    }
    const CTransaction pending = Spend(Fund(5 * COIN), 5 * COIN);
    // Twelve lost blocks: the stored locator's first known entry is its
    // twelfth, one of those spaced two apart.
    constexpr int LOST = 12;
    const int flushed = m_node->Height();
    StoreBestBlock(flushed + LOST);
    const int bound = flushed + LOST + 1;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const uint256 block = rows[i].block.value_or(GetRandHash());
        LoadTx(*m_wallet, txs[i], rows[i].conflicted ? TxState(TxStateConflicted(block, -1)) : TxState(TxStateConfirmed(block, -1, 1)));
        EXPECT_EQ(m_wallet->GetTxDepthInMainChain(Get(txs[i].GetHash())), 0) << rows[i].name;
    }
    LoadTx(*m_wallet, pending, TxStateInactive{});
    EXPECT_EQ(m_wallet->m_held_height_bound, bound);

    const LogCapture log;
    m_wallet->RunPostLoadTasks();
    ASSERT_TRUE(m_node->Chain().isTipAtBestHeader()) << "no peer: the tip counts as caught up";
    std::vector<std::string> want{pending.GetHash().ToString()};
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (rows[i].settled_at_once) want.push_back(txs[i].GetHash().ToString());
    }
    want.push_back(pending.GetHash().ToString());
    const auto expect_held = [&](const std::string& when) {
        for (size_t i = 0; i < std::size(rows); ++i) {
            if (rows[i].settled_at_once) continue;
            EXPECT_FALSE(m_node->InMempool(txs[i].GetHash())) << rows[i].name << ", " << when;
            EXPECT_FALSE(Submit(txs[i].GetHash())) << "held: " << rows[i].name << ", " << when;
        }
        EXPECT_EQ(Submitted(log), want) << when;
    };
    const auto grow_to = [&](int height) {
        m_node->Mine(ForeignScript(), height - m_node->Height());
        CatchUp();
        m_wallet->ResubmitOnceCaughtUp();
    };
    // The node alone at its last flush: the pending payment goes out, with
    // relay; of the records only what the node can place. A flush of the
    // node's chain state, below the bound, leaves the stored best block as
    // it was: after a second unclean stop it still bounds the records.
    m_wallet->chainStateFlushed(m_node->Chain().getTipLocator());
    EXPECT_EQ(StoredBestHeight(), flushed + LOST);
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(log.Count("[w] ResubmitOnceCaughtUp: 2 transactions held at height " + std::to_string(flushed) +
                        " until the node knows their blocks or its chain passes height " + std::to_string(bound)),
              1u)
        << log.Text();
    expect_held("at the last flush");
    // A peer behind (its chain is the node's) has answered on headers, and
    // the node's own chain grows, up to the bound: still held.
    GivePeers(/*answered=*/true);
    m_wallet->ResubmitOnceCaughtUp();
    expect_held("a peer behind answered");
    grow_to(flushed + LOST);
    expect_held("the chain where the lost best block stood");
    grow_to(bound);
    expect_held("the chain at the bound");
    EXPECT_EQ(log.Count("[w] ResubmitOnceCaughtUp: 2 transactions held at height " + std::to_string(bound) + " until"), 1u)
        << "a sign at each block: " << log.Text();
    // Past the bound: released, submitted and relayed.
    grow_to(bound + 1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (rows[i].settled_at_once) continue;
        want.push_back(txs[i].GetHash().ToString());
        EXPECT_TRUE(m_node->InMempool(txs[i].GetHash())) << rows[i].name;
    }
    std::vector<std::string> submitted = Submitted(log);
    ASSERT_EQ(submitted.size(), want.size());
    std::sort(submitted.end() - 2, submitted.end());
    std::sort(want.end() - 2, want.end());
    EXPECT_EQ(submitted, want);
    EXPECT_EQ(m_node->Relayed().size(), want.size() - 1);
    EXPECT_EQ(log.Count("[w] ResubmitOnceCaughtUp: 2 held transactions released"), 1u) << log.Text();
    EXPECT_EQ(m_wallet->m_held_height_bound, -1) << "nothing held any more";
    m_wallet->chainStateFlushed(m_node->Chain().getTipLocator());
    EXPECT_EQ(StoredBestHeight(), m_node->Height());
}

TEST_F(WalletSubmitTest, TheStoredBestBlockStandsAtMostOneBelowEveryRecordsBlock)
{
    // Before a record placing a transaction in a block more than one above
    // the stored best block is written, the stored best block moves to that
    // block's parent (never the block itself: a load rescans from it). A
    // record at most one above it, or below it, leaves it.
    const CTransaction conflicted = Spend(Fund(2 * COIN), 2 * COIN);
    LoadTx(*m_wallet, conflicted, TxStateInactive{});
    std::vector<CTransaction> paid;
    for (int i = 0; i < 3; ++i) paid.push_back(Spend(Fund(COIN), COIN));
    const int start = m_node->Height();
    const uint256 start_hash = m_node->TipHash();
    StoreBestBlock(start);
    struct Row {
        const char* name;
        int mined;       // blocks mined first; the record names the tip
        bool conflict;   // a conflict walk writes it, not a confirmation
        int stored_then; // the stored best block's height after, from start
    };
    const Row rows[] = {
        {"confirmed one above", 1, false, 0},
        {"confirmed three above", 2, false, 2},
        {"conflicted two above", 1, true, 3},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        m_node->Mine(ForeignScript(), row.mined);
        CatchUp();
        if (row.conflict) {
            m_wallet->MarkConflicted(m_node->TipHash(), m_node->Height(), conflicted.GetHash());
            ASSERT_TRUE(Get(conflicted.GetHash()).isConflicted()) << row.name;
        } else {
            ASSERT_NE(m_wallet->AddToWallet(MakeTransactionRef(paid[i]), TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), nullptr),
                      nullptr)
                << row.name;
        }
        EXPECT_EQ(StoredBestHeight(), start + row.stored_then) << row.name;
    }
    // A record in a block below the stored best block leaves it.
    ASSERT_NE(m_wallet->AddToWallet(MakeTransactionRef(paid[2]), TxStateConfirmed(start_hash, start, 1), nullptr), nullptr);
    EXPECT_EQ(StoredBestHeight(), start + 3);
}

TEST_F(WalletSubmitTest, ALocatorsHeightCountsFromItsFirstBlockTheNodeKnows)
{
    // The node's own locator of its tip with its first entries made blocks
    // the node does not know (as after the loss of its latest blocks): the
    // first known entry lies among the first eleven (one apart) or later
    // ones (2, 4, 8 ... apart); the height is exact either way.
    m_node->Mine(ForeignScript(), 60);
    const int tip = m_node->Height();
    const CBlockLocator own = m_node->Chain().getTipLocator();
    EXPECT_EQ(LocatorAt(tip).vHave, own.vHave) << "the test's locators are the node's";
    for (const size_t lost : {0, 1, 10, 11, 12, 13, 14, 15}) {
        ASSERT_LT(lost + 1, own.vHave.size()) << "a known entry above the genesis block";
        CBlockLocator locator = own;
        for (size_t i = 0; i < lost; ++i) locator.vHave[i] = GetRandHash();
        EXPECT_EQ(LocatorHeight(m_node->Chain(), locator), tip) << lost << " entries unknown";
    }
    for (const int height : {0, 1, 5, 11, 12, 30}) {
        EXPECT_EQ(LocatorHeight(m_node->Chain(), LocatorAt(height)), height) << "a locator on the chain at " << height;
        EXPECT_EQ(LocatorHeight(m_node->Chain(), LocatorAt(tip + height)), tip + height) << height << " above the tip";
    }
    EXPECT_EQ(LocatorHeight(m_node->Chain(), CBlockLocator{}), std::nullopt) << "empty";
    EXPECT_EQ(LocatorHeight(m_node->Chain(), CBlockLocator(std::vector<uint256>{GetRandHash(), GetRandHash()})), std::nullopt)
        << "no block the node knows";
    // Only the genesis block known, at the end of a short locator (a low
    // block's reaches it early): the height is at most its distance.
    EXPECT_EQ(LocatorHeight(m_node->Chain(), CBlockLocator(std::vector<uint256>{GetRandHash(), GetRandHash(), m_node->Chain().getBlockHash(0)})),
              2);
    // Every entry but the genesis block unknown: at least the tip.
    CBlockLocator genesis_only = own;
    for (size_t i = 0; i + 1 < genesis_only.vHave.size(); ++i) genesis_only.vHave[i] = GetRandHash();
    EXPECT_GE(LocatorHeight(m_node->Chain(), genesis_only).value_or(-1), tip);
    // A hostile locator: thousands of unknown entries, longer than any int
    // height's locator, place nothing.
    EXPECT_EQ(LocatorHeight(m_node->Chain(), UnknownThenGenesis(5000)), std::nullopt);
}

TEST_F(WalletSubmitTest, AStoredLocatorIsPlacedOnlyWhereAChainsLocatorCouldStand)
{
    m_node->Mine(ForeignScript(), 40);
    const int tip = m_node->Height();
    const CBlockLocator own = m_node->Chain().getTipLocator();
    // The length follows from the height.
    for (const int64_t height : {int64_t{0}, int64_t{1}, int64_t{10}, int64_t{11}, int64_t{12}, int64_t{13}, int64_t{14}, int64_t{17},
                                 int64_t{18}, int64_t{1000}, int64_t{100'000}, int64_t{std::numeric_limits<int>::max()}}) {
        EXPECT_EQ(LocatorLength(height), LocatorAt(int(height)).vHave.size()) << height;
    }
    EXPECT_EQ(LocatorLength(std::numeric_limits<int>::max()), MAX_LOCATOR_LENGTH);
    using Kind = LocatorPlace::Kind;
    constexpr int64_t INT_TOP = std::numeric_limits<int>::max();
    struct Row {
        const char* name;
        CBlockLocator locator;
        Kind kind;
        int64_t low, high;
    };
    std::vector<uint256> shuffled = own.vHave;
    std::swap(shuffled[2], shuffled[5]);
    std::vector<uint256> padded(3);
    for (uint256& hash : padded) hash = GetRandHash();
    padded.insert(padded.end(), own.vHave.begin(), own.vHave.end());
    std::vector<uint256> cut(own.vHave.begin(), own.vHave.end() - 1);
    const uint256 genesis = m_node->Chain().getBlockHash(0);
    std::vector<uint256> other_last = own.vHave;
    other_last.back() = m_node->Chain().getBlockHash(1);
    const Row rows[] = {
        {"the node's own", own, Kind::PLACED, tip, tip},
        {"the genesis block alone", CBlockLocator(std::vector<uint256>{genesis}), Kind::PLACED, 0, 0},
        // Only the genesis block known: the range the length allows.
        {"1 unknown entry", UnknownThenGenesis(1), Kind::PLACED, 1, 1},
        {"11 unknown entries", UnknownThenGenesis(11), Kind::PLACED, 11, 11},
        {"12 unknown entries", UnknownThenGenesis(12), Kind::PLACED, 12, 13},
        {"18 unknown entries", UnknownThenGenesis(18), Kind::PLACED, 138, 265},
        {"27 unknown entries (a block near 100,000)", UnknownThenGenesis(27), Kind::PLACED, 65'546, 131'081},
        {"30 unknown entries", UnknownThenGenesis(30), Kind::PLACED, 524'298, 1'048'585},
        {"40 unknown entries", UnknownThenGenesis(40), Kind::PLACED, 536'870'922, 1'073'741'833},
        {"41 unknown entries (the longest an int height has)", UnknownThenGenesis(41), Kind::PLACED, 1'073'741'834, INT_TOP},
        // No chain's locator.
        {"42 unknown entries", UnknownThenGenesis(42), Kind::NONE, 0, 0},
        {"5000 unknown entries", UnknownThenGenesis(5000), Kind::NONE, 0, 0},
        {"empty", CBlockLocator{}, Kind::NONE, 0, 0},
        {"two entries out of place", CBlockLocator(shuffled), Kind::NONE, 0, 0},
        {"unknown entries in front of the node's", CBlockLocator(padded), Kind::NONE, 0, 0},
        {"the genesis block cut off", CBlockLocator(cut), Kind::NONE, 0, 0},
        {"the genesis block first", CBlockLocator(std::vector<uint256>{genesis, GetRandHash()}), Kind::NONE, 0, 0},
        {"the node's own, a known block other than the genesis block last", CBlockLocator(other_last), Kind::NONE, 0, 0},
        {"unknown entries, a known block other than the genesis block last", CBlockLocator(std::vector<uint256>{GetRandHash(), GetRandHash(), m_node->Chain().getBlockHash(2)}), Kind::NONE, 0, 0},
        // Nothing known yet (as while a reindex has not loaded its blocks).
        {"no block known", CBlockLocator(std::vector<uint256>{GetRandHash(), GetRandHash(), GetRandHash()}), Kind::UNPLACED, 2, 2},
    };
    for (const Row& row : rows) {
        const LocatorPlace place = PlaceLocator(m_node->Chain(), row.locator);
        EXPECT_EQ(place.kind, row.kind) << row.name;
        if (place.kind == Kind::NONE || row.kind == Kind::NONE) continue;
        EXPECT_EQ(place.low, row.low) << row.name;
        EXPECT_EQ(place.high, row.high) << row.name;
    }
    // Stored bytes of any kind: read or refused, and placed within an int
    // height when placed. Some are locators of the chain cut, padded or
    // mixed with unknown entries.
    FastRandomContext rng(/*deterministic=*/true);
    for (int round = 0; round < 2000; ++round) {
        CBlockLocator locator;
        if (round % 2 == 0) {
            std::vector<unsigned char> bytes = rng.randbytes(rng.randrange(4 + 1 + 50 * 32));
            if (bytes.size() > 4) bytes[4] = static_cast<unsigned char>(rng.randrange(60));
            CDataStream stream(std::span<const uint8_t>(bytes.data(), bytes.size()), SER_STORAGE, 0);
            try {
                stream >> locator;
            } catch (const std::exception&) {
                continue;
            }
        } else {
            std::vector<uint256> have = LocatorAt(int(rng.randrange(uint64_t(tip) * 3))).vHave;
            const size_t changes = rng.randrange(4);
            for (size_t i = 0; i < changes && !have.empty(); ++i) {
                const size_t at = rng.randrange(have.size());
                switch (rng.randrange(3)) {
                case 0: have[at] = GetRandHash(); break;
                case 1: have.erase(have.begin() + at); break;
                default: have.insert(have.begin() + at, m_node->Chain().getBlockHash(int(rng.randrange(uint64_t(tip) + 1)))); break;
                }
            }
            locator = CBlockLocator(std::move(have));
        }
        const LocatorPlace place = PlaceLocator(m_node->Chain(), locator);
        if (place.kind == Kind::NONE) continue;
        ASSERT_LE(locator.vHave.size(), MAX_LOCATOR_LENGTH);
        ASSERT_LE(0, place.low);
        ASSERT_LE(place.low, place.high);
        ASSERT_LE(place.high, INT_TOP);
        EXPECT_EQ(LocatorLength(place.low), locator.vHave.size()) << "round " << round;
        EXPECT_EQ(LocatorLength(place.high), locator.vHave.size()) << "round " << round;
    }
}

TEST_F(WalletSubmitTest, HeldRecordsAreBoundByWhatTheStoredBestBlockCanTell)
{
    // One record in a block the node does not know, held at load; the
    // stored best block read with it decides how far the node's chain must
    // grow before it is released. The node here is out of its initial
    // download with nothing to import: where the stored best block places
    // nothing, or places its block by its length only, the node's tip
    // stands in for it. A flush of the node's tip replaces the stored best
    // block unless it stands below the bound.
    struct Row {
        const char* name;
        std::function<CBlockLocator(int)> locator; // of the tip at load
        std::function<int64_t(int)> bound;         // the bound at load, of the tip
        bool tip_stands_in;                        // the tip's line is logged
    };
    const auto unknown_then_genesis = [&](size_t k) { return [this, k](int) { return UnknownThenGenesis(k); }; };
    const auto unknown = [](size_t k) {
        return [k](int) {
            std::vector<uint256> have(k);
            for (uint256& hash : have) hash = GetRandHash();
            return CBlockLocator(std::move(have));
        };
    };
    const auto fixed = [](int64_t bound) { return [bound](int) { return bound; }; };
    const auto above_tip = [](int64_t by) { return [by](int tip) { return tip + by; }; };
    const Row rows[] = {
        {"no stored best block", [](int) { return CBlockLocator{}; }, above_tip(1), true},
        {"5000 unknown entries", unknown_then_genesis(5000), above_tip(1), true},
        {"42 unknown entries", unknown_then_genesis(42), above_tip(1), true},
        // Exactly placed by its length alone: a block at height 3.
        {"3 unknown entries, then the genesis block", unknown_then_genesis(3), fixed(4), false},
        // Placed by the range its length allows: not exact once caught up.
        {"20 unknown entries, then the genesis block", unknown_then_genesis(20), above_tip(1), true},
        {"30 unknown entries, then the genesis block", unknown_then_genesis(30), above_tip(1), true},
        {"41 unknown entries, then the genesis block", unknown_then_genesis(41), above_tip(1), true},
        // No entry known.
        {"3 unknown entries", unknown(3), above_tip(1), true},
        {"20 unknown entries", unknown(20), above_tip(1), true},
        {"30 unknown entries", unknown(30), above_tip(1), true},
        {"41 unknown entries", unknown(41), above_tip(1), true},
        {"two lost blocks", [this](int tip) { return LocatorAt(tip + 2); }, above_tip(3), false},
    };
    for (const Row& row : rows) {
        const CTransaction tx = Spend(Fund(2 * COIN), 2 * COIN);
        const int tip = m_node->Height();
        const int64_t bound = row.bound(tip);
        const CBlockLocator locator = row.locator(tip);
        {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            m_wallet->m_held_for_block.clear();
        }
        const LogCapture log;
        SetStoredBestBlock(locator);
        LoadTx(*m_wallet, tx, TxStateConfirmed(GetRandHash(), -1, 1));
        EXPECT_EQ(m_wallet->m_held_height_bound, bound) << row.name;
        EXPECT_EQ(log.Has("no stored best block bounds where they stood: the node's tip at height " + std::to_string(tip) + " stands in"),
                  row.tip_stands_in)
            << row.name << ": " << log.Text();
        // The flush guard: while held, a flush below the bound keeps the
        // stored best block; one that bounds as much replaces it.
        const bool flush_kept = bound > tip + 1;
        m_wallet->chainStateFlushed(m_node->Chain().getTipLocator());
        CBlockLocator stored;
        ASSERT_TRUE(WalletBatch(m_wallet->GetDatabase()).ReadBestBlock(stored));
        EXPECT_EQ(stored.vHave == locator.vHave, flush_kept) << row.name;
        EXPECT_EQ(stored.vHave == m_node->Chain().getTipLocator().vHave, !flush_kept) << row.name;
        // Up to the bound the record is held; one past it, released.
        const int64_t last = std::max<int64_t>(bound + 1, tip);
        ASSERT_LE(last, tip + 20) << row.name;
        for (int64_t height = tip; height <= last; ++height) {
            if (m_node->Height() < height) m_node->Mine(ForeignScript());
            CatchUp();
            m_wallet->ResubmitOnceCaughtUp();
            EXPECT_EQ(m_node->InMempool(tx.GetHash()), height > bound) << row.name << " at height " << height;
        }
        EXPECT_EQ(m_wallet->m_held_height_bound, -1) << row.name << ": nothing held";
        // Nothing held: the next flush replaces it, whatever it was.
        m_wallet->chainStateFlushed(m_node->Chain().getTipLocator());
        EXPECT_EQ(StoredBestHeight(), m_node->Height()) << row.name;
        // The next row's record spends a coin of its own.
        m_node->Mine(ForeignScript());
        CatchUp();
    }
}

TEST_F(WalletSubmitTest, AStoredBestBlockTheNodeCannotPlaceExactlyCountsAsNoneOnceItHasCaughtUp)
{
    // A damaged or foreign stored best block (entries the node does not
    // know, with or without the genesis block last), with nothing held or
    // one record held in a block the node does not know. While the node
    // imports, its blocks may still come: a locator of no known entry is
    // kept by a flush, and one placed by its length bounds the record by
    // the highest its length allows (a flush below that keeps it). Once
    // the node is done importing, one it cannot place exactly counts as
    // none: the tip stands in for the record, which is released once the
    // chain passes it, and the next flush stores the tip, from which the
    // next load goes on.
    constexpr int64_t INT_TOP = std::numeric_limits<int>::max();
    struct Row {
        size_t unknown;
        bool genesis_last;
        int64_t importing_bound; // while importing, with the record held
    };
    const Row rows[] = {
        {3, false, -1},  {20, false, -1},   {30, false, -1},        {41, false, -1},
        {3, true, 4},    {20, true, 1'034}, {30, true, 1'048'586},  {41, true, INT_TOP + 1},
    };
    m_node->Mine(ForeignScript(), 6);
    CatchUp();
    for (const Row& row : rows) {
        for (const bool held : {false, true}) {
            const std::string name = std::to_string(row.unknown) + " unknown entries" + (row.genesis_last ? ", then the genesis block" : "") +
                                     (held ? ", a record held" : ", nothing held");
            const std::optional<CTransaction> tx = held ? std::optional(Spend(Fund(2 * COIN), 2 * COIN)) : std::nullopt;
            {
                std::lock_guard lock(m_wallet->m_wallet_mutex);
                m_wallet->m_held_for_block.clear();
            }
            CBlockLocator locator = row.genesis_last ? UnknownThenGenesis(row.unknown) : CBlockLocator{};
            if (!row.genesis_last) {
                for (size_t i = 0; i < row.unknown; ++i) locator.vHave.push_back(GetRandHash());
            }
            const bool exact = PlaceLocator(m_node->Chain(), locator).Exact();
            const int tip = m_node->Height();
            ASSERT_GT(tip, 4) << "the exact one stands below the tip";
            const LogCapture log;
            {
                ImportingScope importing;
                SetStoredBestBlock(locator);
                if (tx) LoadTx(*m_wallet, *tx, TxStateConfirmed(GetRandHash(), -1, 1));
                EXPECT_EQ(m_wallet->m_held_height_bound, held ? row.importing_bound : -1) << name;
                m_wallet->chainStateFlushed(m_node->Chain().getTipLocator());
                CBlockLocator stored;
                ASSERT_TRUE(WalletBatch(m_wallet->GetDatabase()).ReadBestBlock(stored));
                const bool kept = !row.genesis_last || (held && !exact);
                EXPECT_EQ(stored.vHave == locator.vHave, kept) << name << ", while importing";
            }
            // Done importing: the first look places it for good.
            m_wallet->ResubmitOnceCaughtUp();
            if (tx) {
                EXPECT_EQ(m_wallet->m_held_height_bound, exact ? -1 : tip + 1) << name;
                EXPECT_EQ(log.Has("the node's tip at height " + std::to_string(tip) + " stands in"), !exact) << name << ": " << log.Text();
                EXPECT_EQ(m_node->InMempool(tx->GetHash()), exact) << name << ": released at once below the tip";
            }
            m_wallet->chainStateFlushed(m_node->Chain().getTipLocator());
            EXPECT_EQ(StoredBestHeight(), tip) << name << ": the first flush once caught up stores the tip";
            CBlockLocator stored;
            ASSERT_TRUE(WalletBatch(m_wallet->GetDatabase()).ReadBestBlock(stored));
            EXPECT_EQ(m_node->Chain().findLocatorFork(stored), tip) << name << ": the next load rescans from the tip, not block 0";
            for (int height = tip + 1; height <= tip + 2; ++height) {
                m_node->Mine(ForeignScript());
                CatchUp();
                m_wallet->ResubmitOnceCaughtUp();
                // (The exact one, released at once, is mined by the first.)
                if (tx && !exact) {
                    EXPECT_EQ(m_node->InMempool(tx->GetHash()), height > tip + 1) << name << " at height " << height;
                }
            }
            EXPECT_EQ(m_wallet->m_held_height_bound, -1) << name << ": nothing held for ever";
        }
    }
}

TEST_F(WalletSubmitTest, ARaiseWaitsWhileTheStoredBestBlockIsPlacedByItsLengthOnly)
{
    // The stored best block known by its genesis block only, its length
    // putting it in [26, 41], while the node imports. Records name blocks
    // whose parents lie inside that range: each may stand below the stored
    // one or above it, so the raise waits (the highest of them, not the
    // last) and the stored one stays. Once the node is done importing the
    // stored one counts as none and the next record stores the parent of
    // the highest block named.
    std::vector<CTransaction> paid;
    for (int i = 0; i < 3; ++i) paid.push_back(Spend(Fund(COIN), COIN));
    ASSERT_LE(m_node->Height(), 32);
    m_node->Mine(ForeignScript(), 32 - m_node->Height());
    CatchUp();
    const CBlockLocator stored = UnknownThenGenesis(15);
    const LocatorPlace place = PlaceLocator(m_node->Chain(), stored);
    ASSERT_EQ(place.kind, LocatorPlace::Kind::PLACED);
    ASSERT_EQ(place.low, 26);
    ASSERT_EQ(place.high, 41);
    const auto record_at = [&](const CTransaction& tx, int height) {
        ASSERT_NE(m_wallet->AddToWallet(MakeTransactionRef(tx), TxStateConfirmed(m_node->Chain().getBlockHash(height), height, 1), nullptr),
                  nullptr)
            << height;
    };
    const auto read = [&] {
        CBlockLocator locator;
        EXPECT_TRUE(WalletBatch(m_wallet->GetDatabase()).ReadBestBlock(locator));
        return locator.vHave;
    };
    {
        ImportingScope importing;
        SetStoredBestBlock(stored);
        record_at(paid[0], 32);
        EXPECT_EQ(read(), stored.vHave) << "a parent inside the range: waits";
        record_at(paid[1], 28);
        EXPECT_EQ(read(), stored.vHave) << "a lower one waits too";
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_EQ(m_wallet->m_raise_height, 32) << "the higher one waiting covers the lower";
    }
    record_at(paid[2], 30);
    EXPECT_EQ(StoredBestHeight(), 31) << "the parent of the highest block named";
}

TEST_F(WalletSubmitTest, AFlushOneBelowTheStoredBestBlockKeepsItWhileSomethingIsHeld)
{
    // The stored best block one below the tip, a record held: a flush one
    // below it (a reorganisation onto a shorter branch, a chain state
    // rebuilt) would lower the bound a second unclean stop finds; a flush
    // one above it replaces it.
    const CTransaction tx = Spend(Fund(2 * COIN), 2 * COIN);
    m_node->Mine(ForeignScript(), 3);
    CatchUp();
    const int tip = m_node->Height();
    const auto locator_at = [&](int height) {
        CBlockLocator locator;
        EXPECT_TRUE(m_node->Chain().findAncestorByHeight(m_node->TipHash(), height, interfaces::FoundBlock().locator(locator)));
        return locator;
    };
    SetStoredBestBlock(locator_at(tip - 1));
    LoadTx(*m_wallet, tx, TxStateConfirmed(GetRandHash(), -1, 1));
    ASSERT_EQ(m_wallet->m_held_height_bound, tip);
    m_wallet->chainStateFlushed(locator_at(tip - 2));
    EXPECT_EQ(StoredBestHeight(), tip - 1) << "one below: kept";
    m_wallet->chainStateFlushed(locator_at(tip));
    EXPECT_EQ(StoredBestHeight(), tip) << "one above: replaced";
}

TEST_F(WalletSubmitTest, WithoutAStoredBestBlockTheTipStandsInOnlyOnceTheNodeIsDoneImporting)
{
    // While the node imports blocks (a reindex, -loadblock) its tip says
    // nothing of where the wallet's blocks stood: a record held then is
    // bounded only at the first look after the import, by the tip then.
    const CTransaction tx = Spend(Fund(2 * COIN), 2 * COIN);
    const LogCapture log;
    {
        ImportingScope importing;
        ASSERT_FALSE(m_node->Chain().isReadyToBroadcast());
        SetStoredBestBlock(CBlockLocator{});
        LoadTx(*m_wallet, tx, TxStateConfirmed(GetRandHash(), -1, 1));
        EXPECT_EQ(m_wallet->m_held_height_bound, -1) << "nothing to go by while the node imports";
        m_wallet->RunPostLoadTasks();
        m_node->Mine(ForeignScript(), 2);
        CatchUp();
        m_wallet->ResubmitOnceCaughtUp();
        EXPECT_EQ(m_wallet->m_held_height_bound, -1);
        EXPECT_FALSE(m_node->InMempool(tx.GetHash()));
    }
    EXPECT_EQ(log.Count("1 transactions held for blocks the node does not know; their height is bounded once the node has caught up"), 1u)
        << log.Text();
    const int tip = m_node->Height();
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(m_wallet->m_held_height_bound, tip + 1);
    EXPECT_TRUE(log.Has("the node's tip at height " + std::to_string(tip) + " stands in")) << log.Text();
    for (int height = tip + 1; height <= tip + 2; ++height) {
        m_node->Mine(ForeignScript());
        CatchUp();
        m_wallet->ResubmitOnceCaughtUp();
        EXPECT_EQ(m_node->InMempool(tx.GetHash()), height == tip + 2) << "at height " << height;
    }
}

TEST_F(WalletSubmitTest, AStoredBestBlockTheNodeCannotPlaceYetIsNotMovedDown)
{
    // A stored best block of which the node knows the genesis block only,
    // during a reindex, before its blocks are loaded again: a record
    // naming a block whose parent lies within the range the locator allows
    // may stand below it. The raise waits, leaving the stored one, until
    // the stored best block can be told; a flush of the node's tip, with
    // nothing held, then settles it.
    const CTransaction paid = Spend(Fund(COIN), COIN);
    const auto inside = [&] {
        const int64_t parent = m_node->Height() - 1;
        const size_t length = LocatorLength(parent);
        return parent > LocatorDistance(length - 2) + 1 && parent < LocatorDistance(length - 1);
    };
    while (m_node->Height() < 16 || !inside()) m_node->Mine(ForeignScript());
    CatchUp();
    const int parent = m_node->Height() - 1;
    const CBlockLocator stored = UnknownThenGenesis(LocatorLength(parent) - 1);
    const LocatorPlace place = PlaceLocator(m_node->Chain(), stored);
    ASSERT_EQ(place.kind, LocatorPlace::Kind::PLACED);
    ASSERT_LT(place.low, parent);
    ASSERT_GT(place.high, parent);
    {
        ImportingScope reindexing;
        SetStoredBestBlock(stored);
        ASSERT_NE(m_wallet->AddToWallet(MakeTransactionRef(paid), TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), nullptr),
                  nullptr);
        CBlockLocator read;
        ASSERT_TRUE(WalletBatch(m_wallet->GetDatabase()).ReadBestBlock(read));
        EXPECT_EQ(read.vHave, stored.vHave) << "not moved to a parent that may stand below it";
    }
    m_wallet->chainStateFlushed(m_node->Chain().getTipLocator());
    EXPECT_EQ(StoredBestHeight(), m_node->Height());
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_EQ(m_wallet->m_raise_height, 0) << "settled by the flush at the tip";
    }
}

TEST_F(WalletSubmitTest, AStoredBestBlockPlacedAsTheNodeLearnsItsBlocksIsNotMovedDown)
{
    // The stored best block is a locator of this chain's block 21, read
    // by a node that has only the genesis block (placed by its length in
    // [18, 25]); the node then loads the blocks up to it, so it is placed
    // exactly. A record naming block 20, while the node still imports,
    // and one naming block 19 after: both parents stand below the stored
    // best block, which stays (a second unclean stop still finds it).
    m_node->Mine(ForeignScript(), 21 - m_node->Height());
    const int stored_height = m_node->Height();
    ASSERT_EQ(stored_height, 21);
    const CBlockLocator stored = m_node->Chain().getTipLocator();
    std::vector<std::shared_ptr<const CBlock>> blocks;
    {
        ChainLock lock(g_chain_lock);
        const CChain& chain = m_node->Chainman().ActiveChain();
        for (int height = 1; height <= stored_height; ++height) {
            auto block = std::make_shared<CBlock>();
            ASSERT_TRUE(m_node->Chainman().m_blockman.ReadBlockFromDisk(*block, *chain[height])) << height;
            blocks.push_back(std::move(block));
        }
    }
    // A node of the same chain that knows none of them yet.
    m_wallet.reset();
    m_node.reset();
    m_dir.reset();
    m_dir = std::make_unique<TempDir>("korvane_walletnode_learns");
    m_node = std::make_unique<InProcessNode>(NodeChain::CONFIDENTIAL);
    ASSERT_TRUE(m_node->Ok());
    m_wallet = MakeDescriptorWallet(&m_node->Chain(), m_dir->path());
    ASSERT_TRUE(m_wallet);
    const LocatorPlace at_load = PlaceLocator(m_node->Chain(), stored);
    ASSERT_EQ(at_load.kind, LocatorPlace::Kind::PLACED);
    ASSERT_EQ(at_load.low, 18);
    ASSERT_EQ(at_load.high, 25);
    SetStoredBestBlock(stored);
    for (const auto& block : blocks) ASSERT_TRUE(m_node->Chainman().ProcessNewBlock(Params(), block, true, nullptr));
    SyncWithValidationInterfaceQueue();
    CatchUp();
    ASSERT_EQ(m_node->Height(), stored_height);
    ASSERT_TRUE(PlaceLocator(m_node->Chain(), stored).Exact());
    const auto record_at = [&](int height) {
        CMutableTransaction mtx;
        mtx.vin.emplace_back(COutPoint(GetRandHash(), 0));
        mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(COIN), ForeignScript());
        ASSERT_NE(m_wallet->AddToWallet(MakeTransactionRef(CTransaction(mtx)),
                                        TxStateConfirmed(m_node->Chain().getBlockHash(height), height, 0), nullptr),
                  nullptr)
            << height;
    };
    {
        ImportingScope importing;
        record_at(20);
        EXPECT_EQ(StoredBestHeight(), stored_height) << "while importing";
    }
    record_at(19);
    EXPECT_EQ(StoredBestHeight(), stored_height) << "once done importing";
    CBlockLocator read;
    ASSERT_TRUE(WalletBatch(m_wallet->GetDatabase()).ReadBestBlock(read));
    EXPECT_EQ(read.vHave, stored.vHave);
}

TEST_F(WalletSubmitTest, ARecordInAWalletWithoutAStoredBestBlockStoresItsBlocksParent)
{
    // No stored best block (a salvaged wallet): the first record naming a
    // block stores that block's parent, so a later load can bound it.
    const CTransaction paid = Spend(Fund(COIN), COIN);
    SetStoredBestBlock(CBlockLocator{});
    ASSERT_EQ(StoredBestHeight(), std::nullopt);
    m_node->Mine(ForeignScript(), 2);
    CatchUp();
    ASSERT_NE(m_wallet->AddToWallet(MakeTransactionRef(paid), TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), nullptr), nullptr);
    EXPECT_EQ(StoredBestHeight(), m_node->Height() - 1);
    // A stored best block no chain could have written is replaced alike.
    SetStoredBestBlock(UnknownThenGenesis(5000));
    m_node->Mine(ForeignScript());
    CatchUp();
    ASSERT_NE(m_wallet->AddToWallet(MakeTransactionRef(paid), TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), nullptr), nullptr);
    EXPECT_EQ(StoredBestHeight(), m_node->Height() - 1);
}

TEST_F(WalletSubmitTest, RebroadcastWaitsTwelveToThirtySixHours)
{
    const int64_t start = GetTimeSeconds();
    // Two pending transactions: received 300 s and 299 s before the tip
    // update the wallet heard last.
    const CTransaction old_enough = Spend(Fund(3 * COIN), 3 * COIN);
    const CTransaction too_recent = Spend(Fund(4 * COIN), 4 * COIN);
    LoadTx(*m_wallet, old_enough, TxStateInactive{}, uint32_t(start - 300));
    LoadTx(*m_wallet, too_recent, TxStateInactive{}, uint32_t(start - 299));
    m_wallet->updatedBlockTip();
    ASSERT_EQ(m_wallet->m_best_block_time.load(), start);

    const LogCapture log;
    m_wallet->ResendWalletTransactions();
    EXPECT_TRUE(Submitted(log).empty()) << "the first pass after start only schedules";
    const int64_t next = m_wallet->m_next_resend;
    EXPECT_GE(next, start + 12 * 3600);
    EXPECT_LT(next, start + 36 * 3600);

    SetMockTime(next - 1);
    m_wallet->ResendWalletTransactions();
    EXPECT_TRUE(Submitted(log).empty());
    SetMockTime(next);
    m_wallet->ResendWalletTransactions();
    EXPECT_EQ(Submitted(log), std::vector<std::string>{old_enough.GetHash().ToString()});
    EXPECT_EQ(log.Count("[w] ResendWalletTransactions: resubmit 1 unconfirmed transactions"), 1u);
    EXPECT_TRUE(m_node->InMempool(old_enough.GetHash()));
    EXPECT_FALSE(m_node->InMempool(too_recent.GetHash()));
    EXPECT_EQ(m_node->Relayed().size(), 1u);
    EXPECT_GE(m_wallet->m_next_resend, next + 12 * 3600);
}

TEST_F(WalletSubmitTest, SmartTimes)
{
    const auto coin = Fund(COIN);
    int64_t block_time = 0;
    ASSERT_TRUE(m_node->Chain().findBlock(m_node->TipHash(), interfaces::FoundBlock().time(block_time)));
    const TxState in_block = TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1);
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    CWalletTx& funding = m_wallet->mapWallet.at(coin.first.hash);
    const auto smart = [&](unsigned int received, const TxState& state, bool rescanning = false) {
        CWalletTx wtx(funding.tx, state);
        wtx.nTimeReceived = received;
        return int64_t(m_wallet->ComputeTimeSmart(wtx, rescanning));
    };
    // Only wallet entry: the funding transaction, smart time set here.
    const struct {
        int64_t entry_time;
        int64_t received;
        int64_t want;
    } cases[] = {
        {1, block_time + 100, block_time},             // block earlier than receipt: the block time
        {1, block_time - 100, block_time - 100},       // block later: the receive time
        {block_time + 200, block_time + 100, block_time + 200}, // a later entry within 300 s wins
        {block_time + 401, block_time + 100, block_time},       // one more than 300 s later is skipped
    };
    for (const auto& c : cases) {
        funding.nTimeSmart = uint32_t(c.entry_time);
        EXPECT_EQ(smart(uint32_t(c.received), in_block), c.want) << c.entry_time << " " << c.received;
    }
    EXPECT_EQ(smart(uint32_t(block_time + 100000), in_block, true), block_time) << "rescanning: the block's max time";
    EXPECT_EQ(smart(777, TxStateInMempool{}), 777);
    const LogCapture log;
    EXPECT_EQ(smart(555, TxStateConfirmed(uint256S("0abc"), 1, 0)), 555);
    EXPECT_TRUE(log.Has("ComputeTimeSmart: found " + funding.GetHash().ToString() + " in block "));
}

TEST_F(WalletSubmitTest, ConflictsAndAbandoning)
{
    const auto coin = Fund(5 * COIN);
    const CTransaction first = Spend(coin, 5 * COIN, 10'000);
    const CTransaction second = Spend(coin, 5 * COIN, 20'000);
    const CTransaction lone = Spend(Fund(2 * COIN), 2 * COIN);
    LoadTx(*m_wallet, first, TxStateInactive{});
    LoadTx(*m_wallet, second, TxStateInactive{});
    LoadTx(*m_wallet, lone, TxStateInactive{});
    // Every notification for the tip was delivered: no wait.
    m_wallet->WaitUntilSyncedWithChain();
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    EXPECT_EQ(m_wallet->GetConflicts(first.GetHash()), (std::set<uint256>{first.GetHash(), second.GetHash()}));
    EXPECT_EQ(m_wallet->GetTxConflicts(m_wallet->mapWallet.at(second.GetHash())), std::set<uint256>{first.GetHash()});
    EXPECT_TRUE(m_wallet->GetConflicts(lone.GetHash()).empty());
    EXPECT_TRUE(m_wallet->GetConflicts(uint256S("01")).empty());
    EXPECT_TRUE(m_wallet->TransactionCanBeAbandoned(lone.GetHash()));
    EXPECT_FALSE(m_wallet->TransactionCanBeAbandoned(coin.first.hash)) << "confirmed";
    EXPECT_FALSE(m_wallet->TransactionCanBeAbandoned(uint256S("01"))) << "unknown";
    EXPECT_EQ(m_wallet->GetWalletTx(uint256S("01")), nullptr);
}
