// A wallet keeping its unconfirmed transactions alive through the chain
// interface of an in-process confidential node: submission and its
// refusals, the spent test, the tasks after loading (every pending
// transaction resubmitted, the precision of its issuances recorded, and
// relayed once the node has caught up, a payment whose input the node
// lacks tried again after each block, one recorded in a block the node
// has not connected held until the wallet has caught up and the node's
// chain can tell where that block stands),
// the delayed rebroadcast under mock time, conflicts and abandoning, and
// smart times.
#include <test/util/log_capture.h>
#include <test/util/net/scripted_peerman.h>
#include <test/util/wallet/wallet_node.h>

#include <assets/asset_directory.h>
#include <interfaces/chain.h>
#include <issuance.h>
#include <random.h>
#include <util/time.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <algorithm>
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
    // after the wallet is loaded). One block comes back; two never do. A
    // peer has answered the node on headers: once caught up, the node's
    // chain is that peer's, and a block it does not know is not on it.
    GivePeers(/*answered=*/true);
    const CTransaction reconnected = Spend(Fund(2 * COIN), 2 * COIN);
    const CTransaction lost = Spend(Fund(3 * COIN), 3 * COIN);
    const CTransaction unconflicted = Spend(Fund(4 * COIN), 4 * COIN);
    const CTransaction pending = Spend(Fund(5 * COIN), 5 * COIN);
    const int above = m_node->Height() + 1;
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
    // block took from the mempool), and the pass after loading relays what
    // is pending now: the two whose blocks are gone.
    CBlock block;
    ASSERT_TRUE(m_node->Chain().findBlock(m_node->TipHash(), interfaces::FoundBlock().data(block)));
    m_wallet->blockConnected(block, m_node->Height());
    EXPECT_EQ(m_wallet->GetTxDepthInMainChain(Get(reconnected.GetHash())), 1);
    EXPECT_EQ(m_wallet->GetTxDepthInMainChain(Get(pending.GetHash())), 1);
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
    // the node lost the blocks past its last flush and only a peer can
    // bring them back. This node has no peer, so its stale tip counts as
    // caught up; a record in a block it does not know stays unsettled
    // however far its own chain grows, and is released only once a peer
    // has answered it on headers. A block it knows off its active chain is
    // settled at once. Records name no height (the loader gives -1).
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
        bool released_without_peer;
    };
    const Row rows[] = {
        {"confirmed in a block the node does not know", std::nullopt, false, false},
        {"conflicted by a block the node does not know", std::nullopt, true, false},
        {"confirmed in a block the node holds off its chain", stale_block, false, true},
    };
    std::vector<CTransaction> txs;
    for (size_t i = 0; i < std::size(rows); ++i) {
        txs.push_back(rows[i].released_without_peer ? off_chain : Spend(Fund(2 * COIN), 2 * COIN));
    }
    const CTransaction pending = Spend(Fund(5 * COIN), 5 * COIN);
    for (size_t i = 0; i < std::size(rows); ++i) {
        const uint256 block = rows[i].block.value_or(GetRandHash());
        LoadTx(*m_wallet, txs[i], rows[i].conflicted ? TxState(TxStateConflicted(block, -1)) : TxState(TxStateConfirmed(block, -1, 1)));
        EXPECT_EQ(m_wallet->GetTxDepthInMainChain(Get(txs[i].GetHash())), 0) << rows[i].name;
    }
    LoadTx(*m_wallet, pending, TxStateInactive{});

    const LogCapture log;
    m_wallet->RunPostLoadTasks();
    ASSERT_TRUE(m_node->Chain().isTipAtBestHeader()) << "no peer: the tip counts as caught up";
    ASSERT_FALSE(m_node->Chain().hasBestHeaderFromPeer());
    // The passes without a peer, the second after blocks: the pending
    // payment goes out, with relay, at the first; of the records only what
    // the node can place.
    std::vector<std::string> want{pending.GetHash().ToString()};
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (rows[i].released_without_peer) want.push_back(txs[i].GetHash().ToString());
    }
    want.push_back(pending.GetHash().ToString());
    m_wallet->ResubmitOnceCaughtUp();
    m_node->Mine(ForeignScript(), 3);
    CatchUp();
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(Submitted(log), want);
    EXPECT_EQ(m_node->Relayed().size(), want.size() - 1);
    EXPECT_EQ(log.Count("[w] ResubmitOnceCaughtUp: 2 transactions held until the node knows their blocks or hears a peer's chain"), 1u)
        << log.Text();
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (rows[i].released_without_peer) continue;
        EXPECT_FALSE(m_node->InMempool(txs[i].GetHash())) << rows[i].name;
        EXPECT_FALSE(Submit(txs[i].GetHash())) << "held: " << rows[i].name;
    }

    // A peer that has not answered on headers yet settles nothing; once it
    // has, the node's tip is at that peer's chain, which lacks the blocks:
    // the records are pending, submitted and relayed at the next pass.
    testnet::ScriptedPeerManager& peer = GivePeers(/*answered=*/false);
    ASSERT_TRUE(m_node->Chain().isTipAtBestHeader());
    m_wallet->ResubmitOnceCaughtUp();
    EXPECT_EQ(Submitted(log), want) << "nothing heard from the peer yet";
    peer.m_answered_headers = true;
    m_wallet->ResubmitOnceCaughtUp();
    for (size_t i = 0; i < std::size(rows); ++i) {
        if (rows[i].released_without_peer) continue;
        want.push_back(txs[i].GetHash().ToString());
        EXPECT_TRUE(m_node->InMempool(txs[i].GetHash())) << rows[i].name;
    }
    EXPECT_EQ(Submitted(log), want);
    EXPECT_EQ(m_node->Relayed().size(), want.size() - 1);
    EXPECT_EQ(log.Count("[w] ResubmitOnceCaughtUp: 2 held transactions released"), 1u) << log.Text();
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
