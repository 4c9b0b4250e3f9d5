// Spending the blinded change of earlier sends on the in-process
// confidential chain. Sends from explicit or blinded coins of one address,
// with partial spends allowed (the plan of the cheaper ungrouped selection
// is kept) and avoided (the address's coins go together); the change each
// leaves is blinded and its stored opening matches the chain's commitment.
// Each change is then spent as the reward conversion funds a swap leg (an
// explicit output, the wallet funding, blinding and signing it) and the
// blinded change of that leg, which the wallet opened from its range proof
// alone, by a plain send. The real pool accepts every spend; a funded
// transaction signed without blinding is refused (its confidential input
// does not balance its explicit outputs).
#include <test/util/wallet/tracking.h>
#include <test/util/wallet/wallet_node.h>

#include <blind.h>
#include <script/standard.h>
#include <wallet/blind_funded.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace wallet;
using namespace wallet_test;

namespace {

class BlindedChangeSpendTest : public WalletNodeTest
{
protected:
    std::shared_ptr<CWallet> m_payee;

    void SetUp() override
    {
        WalletNodeTest::SetUp();
        ListenToChain(m_wallet);
        m_payee = MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "payee");
        ASSERT_TRUE(m_payee);
    }
    void TearDown() override
    {
        m_payee.reset();
        // The chain's handler holds the wallet: it goes first, or the two
        // keep each other alive.
        if (m_wallet) m_wallet->m_chain_notifications_handler.reset();
        WalletNodeTest::TearDown();
    }

    /** Every coin the wallet could spend now is locked. */
    void LockEverything()
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<COutput> coins;
        AvailableCoins(*m_wallet, coins);
        for (const COutput& c : coins) m_wallet->LockCoin(COutPoint(c.wtx->GetHash(), c.n));
    }

    /** Three confirmed coins of one COIN on one new address of the wallet
     *  (one group), explicit or blinded to the wallet's key. */
    void FundOneAddress(bool blinded)
    {
        const CScript script = NewScript(*m_wallet);
        const CPubKey key = blinded ? BlindingKeyOf(*m_wallet, script) : CPubKey();
        const auto tx = m_node->Pay({{script, COIN, key}, {script, COIN, key}, {script, COIN, key}});
        ASSERT_TRUE(tx) << m_node->LastRefusal();
        m_node->Mine(ForeignScript());
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_NE(m_wallet->GetWalletTx(tx->GetHash()), nullptr);
    }

    /** The confidential payee's script and key. */
    WalletRecipient Payee(CAmount amount)
    {
        const CScript script = NewScript(*m_payee);
        return {script, amount, m_pegged, BlindingKeyOf(*m_payee, script), false};
    }

    /** The wallet's own blinded outputs of tx (its change). */
    std::vector<COutPoint> BlindedChangeOf(const CTransaction& tx)
    {
        std::vector<COutPoint> out;
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        for (uint32_t n = 0; n < tx.vout.size(); ++n) {
            if (m_wallet->IsMine(tx.vout[n]) != ISMINE_NO && tx.vout[n].nValue.IsCommitment()) out.emplace_back(tx.GetHash(), n);
        }
        return out;
    }

    CAmount ValueOf(const COutPoint& coin)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->GetWalletTx(coin.hash)->GetOutputValueOut(*m_wallet, coin.n);
    }

    /** The wallet's opening of a coin matches the commitments on the chain. */
    void ExpectOpens(const COutPoint& coin)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const CWalletTx* wtx = m_wallet->GetWalletTx(coin.hash);
        ASSERT_NE(wtx, nullptr);
        const CTxOut& out = wtx->tx->vout[coin.n];
        const CAmount value = wtx->GetOutputValueOut(*m_wallet, coin.n);
        ASSERT_GT(value, 0);
        EXPECT_TRUE(VerifyCommitmentOpening(out.nValue, out.nAsset, value, wtx->GetOutputAsset(*m_wallet, coin.n),
                                            wtx->GetOutputAmountBlindingFactor(*m_wallet, coin.n),
                                            wtx->GetOutputAssetBlindingFactor(*m_wallet, coin.n)))
            << coin.ToString();
    }

    /** A send of amount to the confidential payee, committed (stored with
     *  its plan and handed to the pool) and mined; the send. */
    SharedTransaction Send(const CCoinControl& cc, CAmount amount)
    {
        SharedTransaction tx;
        CAmount fee{0};
        int change_position{-1};
        bilingual_str error;
        SmartFeeDetail info;
        BlindDetails plan;
        plan.ignore_blind_fail = true;
        if (!CreateTransaction(*m_wallet, {Payee(amount)}, tx, fee, change_position, error, cc, info, /*sign=*/true, &plan, nullptr)) {
            ADD_FAILURE() << error.untranslated;
            return nullptr;
        }
        m_wallet->CommitTransaction(tx, {}, {}, &plan);
        EXPECT_TRUE(m_node->InMempool(tx->GetHash())) << "the committed send was refused";
        m_node->Mine(ForeignScript());
        return tx;
    }

    /** The coin spent as a swap leg is funded: one explicit output of half
     *  its value to a script-hash lock, the wallet adding change and fee
     *  (the coin kept as the first input), blinded, signed and broadcast.
     *  The leg, or null when it was refused. */
    SharedTransaction FundLeg(const COutPoint& coin)
    {
        const CAmount value = ValueOf(coin);
        CMutableTransaction tx;
        tx.vin.emplace_back(coin);
        const CScript lock_script = GetScriptForDestination(ScriptHash(CScript() << OP_TRUE));
        tx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(value / 2), lock_script);
        CAmount fee{0};
        int change_position{-1};
        bilingual_str error;
        if (!m_wallet->FundTransaction(tx, fee, change_position, error, /*lock_unspents=*/true, {}, CCoinControl(), /*ignore_blind_fail=*/true)) {
            ADD_FAILURE() << error.untranslated;
            return nullptr;
        }
        EXPECT_EQ(tx.vin.size(), 1u);
        EXPECT_EQ(tx.vin.at(0).prevout, coin);
        {
            // Signed as funded, the explicit outputs do not balance the input.
            CMutableTransaction unblinded = tx;
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            EXPECT_TRUE(m_wallet->SignTransaction(unblinded));
            const MempoolAcceptResult refused = m_node->Submit(CTransaction(unblinded));
            EXPECT_EQ(refused.m_state.GetRejectReason(), "bad-txns-in-ne-out");
        }
        if (!BlindFundedTransaction(*m_wallet, tx, /*ignore_blind_fail=*/true, error)) {
            ADD_FAILURE() << error.untranslated;
            return nullptr;
        }
        {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            if (!m_wallet->SignTransaction(tx)) {
                ADD_FAILURE() << "the leg was not signed";
                return nullptr;
            }
        }
        const SharedTransaction leg = MakeTransactionRef(tx);
        const auto output = std::find_if(leg->vout.begin(), leg->vout.end(), [&](const CTxOut& o) { return o.scriptPubKey == lock_script; });
        EXPECT_TRUE(output != leg->vout.end() && output->nValue.IsExplicit() && output->nAsset.IsExplicit()) << "the leg stays explicit";
        std::string refusal;
        if (!m_wallet->chain().broadcastTransaction(leg, m_wallet->m_default_max_tx_fee, true, refusal)) {
            ADD_FAILURE() << "the leg was refused: " << refusal;
            return nullptr;
        }
        m_node->Mine(ForeignScript());
        return leg;
    }
};

} // namespace

TEST_F(BlindedChangeSpendTest, TheBlindedChangeOfGroupedAndUngroupedSendsIsSpent)
{
    struct Case {
        const char* name;
        bool blinded_coins;
        bool avoid_partial_spends;
    };
    const std::vector<Case> cases{
        {"explicit coins, ungrouped kept", false, false},
        {"explicit coins, grouped", false, true},
        {"blinded coins, ungrouped kept", true, false},
        {"blinded coins, grouped", true, true},
    };
    // The sends first, each from a fresh address's three coins alone.
    std::vector<std::pair<std::string, COutPoint>> changes;
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            LockEverything();
            ASSERT_NO_FATAL_FAILURE(FundOneAddress(c.blinded_coins));
            CCoinControl cc;
            cc.m_avoid_partial_spends = c.avoid_partial_spends;
            const SharedTransaction send = Send(cc, 4 * COIN / 10);
            ASSERT_TRUE(send);
            // One coin is the cheaper selection; grouped takes the address's three.
            EXPECT_EQ(send->vin.size(), c.avoid_partial_spends ? 3u : 1u);
            const std::vector<COutPoint> change = BlindedChangeOf(*send);
            ASSERT_EQ(change.size(), 1u) << "the change is blinded";
            ExpectOpens(change[0]);
            changes.emplace_back(c.name, change[0]);
        }
    }
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->UnlockAllCoins();
    }
    // Each change funds a leg; the leg's change goes on in a plain send.
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const SharedTransaction leg = FundLeg(change);
        ASSERT_TRUE(leg);
        EXPECT_FALSE(m_node->InMempool(leg->GetHash())) << "the leg was mined";
        const std::vector<COutPoint> leg_change = BlindedChangeOf(*leg);
        ASSERT_EQ(leg_change.size(), 1u) << "the leg's change is blinded";
        ExpectOpens(leg_change[0]);
        CCoinControl cc;
        cc.m_allow_other_inputs = true;
        cc.SelectOutpoint(leg_change[0]);
        const SharedTransaction send = Send(cc, ValueOf(leg_change[0]) / 2);
        ASSERT_TRUE(send);
        EXPECT_EQ(send->vin.size(), 1u);
        EXPECT_TRUE(std::any_of(send->vin.begin(), send->vin.end(), [&](const CTxIn& in) { return in.prevout == leg_change[0]; }));
    }
}

TEST_F(BlindedChangeSpendTest, BlindingAFundedTransactionRefusesWhatItCannotBalance)
{
    // One explicit coin, paid to a confidential address: the lone output to
    // blind has nothing to balance it.
    LockEverything();
    ASSERT_NO_FATAL_FAILURE(FundOneAddress(/*blinded=*/false));
    const WalletRecipient payee = Payee(COIN / 2);
    CMutableTransaction tx;
    tx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(payee.amount), payee.script);
    tx.vout[0].nNonce = NonceForKey(payee.blinding_pubkey);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        std::vector<COutput> coins;
        AvailableCoins(*m_wallet, coins);
        ASSERT_FALSE(coins.empty());
        tx.vin.emplace_back(COutPoint(coins[0].wtx->GetHash(), coins[0].n));
    }
    const CScript script = NewScript(*m_wallet);
    tx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(COIN / 2 - 50'000), script);
    tx.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(CAmount{50'000}), CScript());

    bilingual_str error;
    CMutableTransaction strict = tx;
    EXPECT_FALSE(BlindFundedTransaction(*m_wallet, strict, /*ignore_blind_fail=*/false, error));
    EXPECT_EQ(error.untranslated, "Transaction output could not be blinded as there are no blinded inputs and no other blinded outputs.");
    EXPECT_EQ(strict.vout[0].nNonce, tx.vout[0].nNonce) << "unchanged on failure";

    CMutableTransaction lenient = tx;
    ASSERT_TRUE(BlindFundedTransaction(*m_wallet, lenient, /*ignore_blind_fail=*/true, error));
    EXPECT_TRUE(lenient.vout[0].nNonce.IsNull() && lenient.vout[0].nValue.IsExplicit()) << "left explicit";

    // Keyed change beside it: both blinded, and the pool takes it.
    CMutableTransaction both = tx;
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        both.vout[1].nNonce = NonceForKey(m_wallet->GetBlindingPubKey(script));
    }
    ASSERT_TRUE(BlindFundedTransaction(*m_wallet, both, /*ignore_blind_fail=*/false, error)) << error.untranslated;
    EXPECT_TRUE(both.vout[0].nValue.IsCommitment() && both.vout[1].nValue.IsCommitment());
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_TRUE(m_wallet->SignTransaction(both));
    }
    const MempoolAcceptResult accepted = m_node->Submit(CTransaction(both));
    EXPECT_EQ(accepted.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << accepted.m_state.ToString();

    // An input the wallet does not hold.
    CMutableTransaction foreign = tx;
    foreign.vin[0].prevout = COutPoint(uint256::ONE, 0);
    EXPECT_FALSE(BlindFundedTransaction(*m_wallet, foreign, /*ignore_blind_fail=*/true, error));
    EXPECT_EQ(error.untranslated, "Cannot blind the transaction: an input is not a coin of this wallet that it can open");
}
