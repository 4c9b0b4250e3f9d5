// Committing created transactions and following the node's refusals, on an
// in-process confidential node: a commit stores the caller's data and reaches
// the mempool; one that cannot be stored is never broadcast; a consensus
// refusal releases the inputs, a refusal that lifts resubmits in the same
// pass; abandoning walks the unconfirmed descendants; replacement and
// erasure of chosen transactions.
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_node.h>

#include <chainparams_globals.h>
#include <issuance.h>
#include <supervision.h>
#include <supervision_registry.h>
#include <supervision_rules.h>
#include <util/check.h>
#include <util/time.h>
#include <wallet/blind_plan.h>
#include <wallet/context.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

class WalletCommitTest : public WalletNodeTest
{
protected:
    std::vector<std::pair<uint256, ChangeType>> m_changes;
    boost::signals2::scoped_connection m_conn;
    int m_failing_count{0};

    void SetUp() override
    {
        WalletNodeTest::SetUp();
        Watch();
    }
    void Watch()
    {
        m_conn = m_wallet->NotifyTransactionChanged.connect([this](const uint256& txid, ChangeType ct) { m_changes.emplace_back(txid, ct); });
    }
    /** Replaces the wallet by one whose store refuses writes as planned. */
    FailurePlan& UseFailingWallet()
    {
        m_conn.disconnect();
        m_wallet = MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "failing" + std::to_string(m_failing_count++), /*failing=*/true);
        {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            m_wallet->m_broadcast_transactions = true;
        }
        Watch();
        return static_cast<FailingDatabase&>(m_wallet->GetDatabase()).plan;
    }

    /** coin spent into one foreign output of `out` and an explicit fee,
     *  signed by the wallet; lock time as given. */
    CTransaction SpendTo(const std::pair<COutPoint, CTxOut>& coin, CAmount out, CAmount fee, uint32_t lock_time = 0)
    {
        CMutableTransaction mtx;
        mtx.nLockTime = lock_time;
        mtx.vin.emplace_back(coin.first, CScript(), 0xfffffffd);
        mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(out), ForeignScript());
        mtx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(fee), CScript());
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_TRUE(m_wallet->SignTransaction(mtx));
        return CTransaction(mtx);
    }
    const CWalletTx& Get(const uint256& txid)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->mapWallet.at(txid);
    }
    bool Spent(const COutPoint& outpoint)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->IsSpent(outpoint);
    }
    /** A refusal pass due now. */
    void Pass()
    {
        m_wallet->m_next_refusal_check = 0;
        m_wallet->CheckRefusedTransactions();
    }
};

} // namespace

TEST_F(WalletCommitTest, ACommitStoresTheCallersDataAndReachesTheMempool)
{
    const auto coin = Fund(5 * COIN);
    const CTransaction spend = SpendTo(coin, 5 * COIN - 10'000, 10'000);
    BlindDetails details;
    details.o_pubkeys.assign(2, CPubKey());
    details.o_amounts = {5 * COIN - 10'000, 10'000};
    details.o_amount_blinds.assign(2, uint256());
    details.o_assets.assign(2, m_pegged);
    details.o_asset_blinds.assign(2, uint256());
    m_changes.clear();
    const LogCapture log;
    m_wallet->CommitTransaction(MakeTransactionRef(spend), {{"comment", "rent"}}, {{"Message", "x"}}, &details);

    EXPECT_TRUE(m_node->InMempool(spend.GetHash()));
    const CWalletTx& wtx = Get(spend.GetHash());
    EXPECT_TRUE(wtx.InMempool());
    EXPECT_EQ(wtx.mapValue.at("comment"), "rent");
    EXPECT_EQ(wtx.vOrderForm, (CWalletTx::OrderForm{{"Message", "x"}}));
    EXPECT_EQ(wtx.fTimeReceivedIsTxTime, 1u);
    EXPECT_TRUE(wtx.fFromMe);
    EXPECT_EQ(wtx.mapValue.at("blindingdata").size(), 2 * CWalletTx::BLINDING_DATA_ENTRY_SIZE);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_EQ(wtx.GetOutputValueOut(*m_wallet, 0), 5 * COIN - 10'000);
    }
    EXPECT_TRUE(Spent(coin.first));
    EXPECT_TRUE(log.Has("[w] CommitTransaction:\n"));
    EXPECT_TRUE(log.Has("[w] AddToWallet " + spend.GetHash().ToString() + "  new"));
    const std::vector<std::pair<uint256, ChangeType>> want{{spend.GetHash(), CT_NEW}, {coin.first.hash, CT_UPDATED}};
    EXPECT_EQ(m_changes, want);

    // The same transaction again: its record already holds values.
    EXPECT_THROW(m_wallet->CommitTransaction(MakeTransactionRef(spend), {}, {}), NonFatalCheckError);
}

TEST_F(WalletCommitTest, WithoutBroadcastingOrWithRefusalsNothingFailsTheCaller)
{
    // Broadcasting off: stored, the node never asked.
    const auto coin = Fund(3 * COIN);
    const CTransaction spend = SpendTo(coin, 3 * COIN - 10'000, 10'000);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_broadcast_transactions = false;
    }
    m_wallet->CommitTransaction(MakeTransactionRef(spend), {}, {});
    EXPECT_FALSE(m_node->InMempool(spend.GetHash()));
    EXPECT_TRUE(Get(spend.GetHash()).isInactive());
    EXPECT_TRUE(m_node->Relayed().empty());
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_broadcast_transactions = true;
    }

    // A foreign input (no record here) and a refusal by the node: logged.
    const auto other = Fund(2 * COIN);
    CMutableTransaction mtx(SpendTo(other, 2 * COIN - 10'000, 10'000));
    mtx.vin.emplace_back(OutsideOutpoint());
    const LogCapture log;
    EXPECT_NO_THROW(m_wallet->CommitTransaction(MakeTransactionRef(CTransaction(mtx)), {}, {}));
    EXPECT_TRUE(m_wallet->GetWalletTx(mtx.GetHash()));
    EXPECT_TRUE(log.Has("[w] CommitTransaction(): Transaction cannot be broadcast immediately, "));
    EXPECT_FALSE(m_node->InMempool(mtx.GetHash()));
}

TEST_F(WalletCommitTest, ATransactionThatCannotBeStoredIsNotBroadcast)
{
    // The first write of a commit stores the order position, the second
    // the transaction record.
    for (const int failing_write : {1, 2}) {
        FailurePlan& plan = UseFailingWallet();
        const auto coin = Fund(2 * COIN);
        const CTransaction spend = SpendTo(coin, 2 * COIN - 10'000, 10'000);
        plan.fail_write_at = plan.writes + failing_write;
        try {
            m_wallet->CommitTransaction(MakeTransactionRef(spend), {{"comment", "c"}}, {});
            ADD_FAILURE() << "no error for write " << failing_write;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("CommitTransaction: ", 0), 0u) << e.what();
        }
        EXPECT_FALSE(m_node->InMempool(spend.GetHash())) << failing_write;
        EXPECT_TRUE(m_node->Relayed().empty());
    }
}

TEST_F(WalletCommitTest, AConsensusRefusalReleasesTheInputs)
{
    const auto coin = Fund(2 * COIN);
    // Pays out more than it spends: a consensus failure.
    const CTransaction unbalanced = SpendTo(coin, 3 * COIN, 10'000);
    LoadTx(*m_wallet, unbalanced, TxStateInactive{});
    ASSERT_TRUE(Spent(coin.first));

    const LogCapture log;
    Pass();
    const CWalletTx& wtx = Get(unbalanced.GetHash());
    ASSERT_TRUE(wtx.m_refusal);
    EXPECT_TRUE(wtx.m_refusal->inputs_released);
    EXPECT_EQ(log.Count("[w] Transaction " + unbalanced.GetHash().ToString() + " refused by the node: " + wtx.m_refusal->reject_reason +
                        " (inputs released)"),
              1u);
    EXPECT_FALSE(Spent(coin.first)) << "its input is spendable again";

    // The same refusal again logs nothing; a pass within 20 seconds does nothing.
    Pass();
    m_wallet->CheckRefusedTransactions();
    EXPECT_EQ(log.Count("refused by the node"), 1u);

    // All wallets of a context, through the periodic task's body.
    WalletContext context;
    ASSERT_TRUE(AddWallet(context, m_wallet));
    m_wallet->m_next_refusal_check = 0;
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->mapWallet.at(unbalanced.GetHash()).m_refusal.reset();
    }
    RecheckRefusedTransactions(context);
    EXPECT_EQ(log.Count("refused by the node"), 2u);
    EXPECT_TRUE(RemoveWallet(context, m_wallet, std::nullopt));
}

TEST_F(WalletCommitTest, ALiftedRefusalIsResubmittedInTheSamePass)
{
    const auto coin = Fund(2 * COIN);
    const int height = m_node->Height();
    // Final only once two more blocks are in: refused by policy meanwhile.
    const CTransaction later = SpendTo(coin, 2 * COIN - 10'000, 10'000, uint32_t(height + 2));
    LoadTx(*m_wallet, later, TxStateInactive{});
    const LogCapture log;
    Pass();
    ASSERT_TRUE(Get(later.GetHash()).m_refusal);
    EXPECT_FALSE(Get(later.GetHash()).m_refusal->inputs_released);
    EXPECT_TRUE(log.Has("refused by the node: " + Get(later.GetHash()).m_refusal->reject_reason + "\n"));
    EXPECT_FALSE(log.Has("(inputs released)"));
    EXPECT_TRUE(Spent(coin.first)) << "a policy refusal keeps the inputs spent";

    m_node->Mine(ForeignScript(), 2);
    CatchUp();
    Pass();
    EXPECT_FALSE(Get(later.GetHash()).m_refusal);
    EXPECT_TRUE(log.Has("[w] Transaction " + later.GetHash().ToString() + " is no longer refused by the node\n"));
    EXPECT_TRUE(m_node->InMempool(later.GetHash())) << "resubmitted in the same pass";
    EXPECT_TRUE(Get(later.GetHash()).InMempool());
}

// A child whose refusal is lifted before its parent's is submitted then
// without its parent, refused for the missing input, and holds no refusal a
// later pass could see lifted: its parent's lifting brings it along.
TEST_F(WalletCommitTest, ALiftedParentBringsTheChildLiftedBeforeIt)
{
    const auto coin = Fund(2 * COIN);
    const int height = m_node->Height();
    // The parent, final two blocks on, pays the wallet; the child, final
    // one block on, spends that.
    CMutableTransaction paying;
    paying.nLockTime = uint32_t(height + 2);
    paying.vin.emplace_back(coin.first, CScript(), 0xfffffffd);
    paying.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(2 * COIN - 10'000), NewScript(*m_wallet));
    paying.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(10'000), CScript());
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_TRUE(m_wallet->SignTransaction(paying));
    }
    const CTransaction parent(paying);
    LoadTx(*m_wallet, parent, TxStateInactive{});
    const CTransaction child = SpendTo({COutPoint(parent.GetHash(), 0), parent.vout[0]}, 2 * COIN - 20'000, 10'000, uint32_t(height + 1));
    LoadTx(*m_wallet, child, TxStateInactive{});
    Pass();
    ASSERT_TRUE(Get(parent.GetHash()).m_refusal);

    m_node->Mine(ForeignScript(), 1);
    CatchUp();
    Pass();
    ASSERT_TRUE(Get(parent.GetHash()).m_refusal) << "the parent is not final yet";
    EXPECT_FALSE(m_node->InMempool(child.GetHash()));

    m_node->Mine(ForeignScript(), 1);
    CatchUp();
    Pass();
    EXPECT_TRUE(m_node->InMempool(parent.GetHash()));
    EXPECT_TRUE(m_node->InMempool(child.GetHash())) << "the child comes along with its parent";
}

TEST_F(WalletCommitTest, AbandoningWalksTheUnconfirmedDescendants)
{
    const auto coin = Fund(4 * COIN);
    const CTransaction parent = SpendTo(coin, 4 * COIN - 10'000, 10'000);
    // A child spending the parent's output, a grandchild spending the child.
    const CTransaction child = MakeTx({COutPoint(parent.GetHash(), 0)}, {{NewScript(*m_wallet), 2 * COIN, m_pegged}});
    const CTransaction grandchild = MakeTx({COutPoint(child.GetHash(), 0)}, {{NewScript(*m_wallet), COIN, m_pegged}});
    LoadTx(*m_wallet, parent, TxStateInactive{});
    LoadTx(*m_wallet, child, TxStateInactive{});
    LoadTx(*m_wallet, grandchild, TxStateInactive(/*abandoned=*/true));
    // A conflicted child is left as it is.
    const CTransaction conflicted = MakeTx({COutPoint(parent.GetHash(), 1)}, {{NewScript(*m_wallet), 5'000, m_pegged}});
    LoadTx(*m_wallet, conflicted, TxStateConflicted(m_node->TipHash(), m_node->Height()));

    // In the mempool: refused.
    const auto in_pool = Fund(COIN);
    const CTransaction pooled = SpendTo(in_pool, COIN - 10'000, 10'000);
    m_wallet->CommitTransaction(MakeTransactionRef(pooled), {}, {});
    ASSERT_TRUE(m_node->InMempool(pooled.GetHash()));
    EXPECT_FALSE(m_wallet->AbandonWalletTx(pooled.GetHash()));
    EXPECT_FALSE(m_wallet->AbandonWalletTx(coin.first.hash)) << "confirmed";

    m_changes.clear();
    EXPECT_TRUE(m_wallet->AbandonWalletTx(parent.GetHash()));
    EXPECT_TRUE(Get(parent.GetHash()).isAbandoned());
    EXPECT_TRUE(Get(child.GetHash()).isAbandoned());
    EXPECT_TRUE(Get(conflicted.GetHash()).isConflicted());
    const std::vector<std::pair<uint256, ChangeType>> want{{parent.GetHash(), CT_UPDATED}, {child.GetHash(), CT_UPDATED}};
    EXPECT_EQ(m_changes, want) << "the already abandoned grandchild is left alone";
    EXPECT_FALSE(Spent(coin.first));
}

TEST_F(WalletCommitTest, AFailedRecordWriteIsReported)
{
    FailurePlan& plan = UseFailingWallet();
    const auto coin = Fund(2 * COIN);
    const CTransaction spend = SpendTo(coin, 2 * COIN - 10'000, 10'000);
    LoadTx(*m_wallet, spend, TxStateInactive{});
    plan.fail_write_at = plan.writes + 1;
    EXPECT_FALSE(m_wallet->AbandonWalletTx(spend.GetHash()));
    EXPECT_TRUE(Get(spend.GetHash()).isAbandoned()) << "memory changes anyway";

    const auto other = Fund(2 * COIN);
    const CTransaction replaced = SpendTo(other, 2 * COIN - 10'000, 10'000);
    m_wallet->CommitTransaction(MakeTransactionRef(replaced), {}, {});
    ASSERT_TRUE(m_node->InMempool(replaced.GetHash()));
    const uint256 replacement = GetRandHash();
    plan.fail_write_at = plan.writes + 1;
    const LogCapture log;
    m_changes.clear();
    EXPECT_FALSE(m_wallet->MarkReplaced(replaced.GetHash(), replacement));
    EXPECT_TRUE(log.Has("[failing0] MarkReplaced: Updating batch tx " + replaced.GetHash().ToString() + " failed"));
    EXPECT_EQ(Get(replaced.GetHash()).mapValue.at("replaced_by_txid"), replacement.ToString());
    EXPECT_TRUE(Get(replaced.GetHash()).InMempool()) << "the node still holds it";
    EXPECT_EQ(m_changes, (std::vector<std::pair<uint256, ChangeType>>{{replaced.GetHash(), CT_UPDATED}}));
}

TEST_F(WalletCommitTest, ErasingChosenTransactions)
{
    const auto coin = Fund(2 * COIN);
    const CTransaction spend = SpendTo(coin, 2 * COIN - 10'000, 10'000);
    // A double spend of the same coin stays a spender after the other goes.
    const CTransaction rival = SpendTo(coin, 2 * COIN - 20'000, 20'000);
    m_wallet->CommitTransaction(MakeTransactionRef(spend), {}, {});
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_broadcast_transactions = false;
    }
    m_wallet->CommitTransaction(MakeTransactionRef(rival), {}, {});
    std::vector<uint256> in{spend.GetHash(), GetRandHash()};
    std::vector<uint256> out;
    m_changes.clear();
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_EQ(m_wallet->ZapSelectTx(in, out), WalletLoadStatus::Loaded);
        EXPECT_EQ(m_wallet->m_tx_ordered.size(), m_wallet->mapWallet.size());
    }
    EXPECT_EQ(out, std::vector<uint256>{spend.GetHash()});
    EXPECT_FALSE(m_wallet->GetWalletTx(spend.GetHash()));
    EXPECT_EQ(m_changes, (std::vector<std::pair<uint256, ChangeType>>{{spend.GetHash(), CT_DELETED}}));
    EXPECT_TRUE(Spent(coin.first)) << "the rival still spends the coin";
}

TEST_F(WalletCommitTest, APausedAssetRefusalReleasesInputsAndItsLiftingResubmits)
{
    // Supervised assets in force from the next block, over the process registry.
    struct Restore {
        int height = g_supervised_assets_height;
        ~Restore()
        {
            GetSupervisionRegistry().Clear();
            g_supervised_assets_height = height;
        }
    } restore;
    g_supervised_assets_height = 1;
    InstallSupervisionRules();
    GetSupervisionRegistry().Clear();

    // The wallet issues a supervised asset from a coin of its own.
    const auto coin = Fund(2 * COIN);
    CKey operational, recovery;
    operational.MakeNewKey(true);
    recovery.MakeNewKey(true);
    const auto x_only = [](const CKey& key) {
        const CPubKey pub = key.GetPubKey();
        return CSchnorrPubKey(std::span<const unsigned char>(pub.begin() + 1, 32));
    };
    const SupervisionPolicy policy{1, SUPERVISION_FEATURE_PAUSE, x_only(operational), x_only(recovery)};
    const uint256 contract = uint256::ONE;
    const uint256 entropy = ComputeSupervisedAssetEntropy(coin.first, contract, policy);
    CAsset asset, token;
    CalculateAsset(asset, entropy);
    CalculateReissuanceToken(token, entropy, false);
    const CScript owner = NewScript(*m_wallet);
    CMutableTransaction issue;
    issue.vin.emplace_back(coin.first, CScript(), 0xfffffffd);
    issue.vin[0].assetIssuance.assetEntropy = contract;
    issue.vin[0].assetIssuance.nAmount.SetToAmount(1000);
    issue.vin[0].assetIssuance.nInflationKeys.SetToAmount(1);
    issue.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(1000), owner);
    issue.vout.emplace_back(CBlindableAsset(token), CBlindableValue(1), owner);
    issue.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(0), MakeSupervisionPolicyScript(asset, policy));
    issue.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(2 * COIN - 20'000), owner);
    issue.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(20'000), CScript());
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_TRUE(m_wallet->SignTransaction(issue));
    }
    const MempoolAcceptResult issued = m_node->Submit(CTransaction(issue));
    ASSERT_EQ(issued.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << issued.m_state.ToString();
    m_node->Mine(ForeignScript());
    CatchUp();
    LoadTx(*m_wallet, CTransaction(issue), TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1));
    ASSERT_TRUE(GetSupervisionRegistry().IsSupervised(asset));

    // A spend of the asset, with the fee from the issuance's change.
    CMutableTransaction spend;
    spend.vin.emplace_back(COutPoint(issue.GetHash(), 0), CScript(), 0xfffffffd);
    spend.vin.emplace_back(COutPoint(issue.GetHash(), 3), CScript(), 0xfffffffd);
    spend.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(1000), ForeignScript());
    spend.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(2 * COIN - 40'000), NewScript(*m_wallet));
    spend.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(20'000), CScript());
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_TRUE(m_wallet->SignTransaction(spend));
    }
    LoadTx(*m_wallet, CTransaction(spend), TxStateInactive{});
    ASSERT_TRUE(Spent(COutPoint(issue.GetHash(), 0)));

    // Paused: refused as a consensus failure, the inputs released.
    GetSupervisionRegistry().AddFreeze(asset, uint256());
    const LogCapture log;
    Pass();
    EXPECT_TRUE(log.Has("[w] Transaction " + spend.GetHash().ToString() + " refused by the node: bad-txns-asset-paused (inputs released)\n"));
    EXPECT_FALSE(Spent(COutPoint(issue.GetHash(), 0)));
    EXPECT_FALSE(Spent(COutPoint(issue.GetHash(), 3)));
    EXPECT_FALSE(m_node->InMempool(spend.GetHash()));

    // The pause lifted: no longer refused, resubmitted in the same pass.
    GetSupervisionRegistry().RemoveFreeze(asset, uint256());
    Pass();
    EXPECT_TRUE(log.Has("[w] Transaction " + spend.GetHash().ToString() + " is no longer refused by the node\n"));
    EXPECT_TRUE(m_node->InMempool(spend.GetHash()));
    EXPECT_TRUE(Spent(COutPoint(issue.GetHash(), 0)));
}
