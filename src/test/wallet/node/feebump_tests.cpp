// Fee bumping on an in-process confidential node: an explicit wallet payment
// in the real mempool is replaced by its bump and marked replaced; every
// refusal (unknown, confirmed, confidential, non-replaceable, already
// bumped, rates the bump would not pay) leaves the wallet and the pool as
// they were. The caller-given-rate checks with the fee in an asset worth
// half the policy asset compare amounts of that asset throughout.
#include <test/util/wallet/create_fee_chain.h>
#include <test/util/wallet/failing_batch.h>
#include <test/util/wallet/wallet_node.h>

#include <assets/exchange_rates.h>
#include <chainparams_globals.h>
#include <confidential_validation.h>
#include <policy/policy.h>
#include <primitives/chainmode.h>
#include <util/moneystr.h>
#include <wallet/blind_plan.h>
#include <wallet/feebumper.h>
#include <wallet/receive.h>
#include <wallet/fees.h>
#include <wallet/spend.h>
#include <wallet/spend_size.h>

#include <gtest/gtest.h>

#include <optional>

using namespace wallet;
using namespace wallet_test;

namespace {

// Each test puts a payment in the wallet, asks for a bump, and compares the returned result,
// messages and fees with what the wallet and pool then hold. Pay sends through the real wallet and
// pool, while tests that need an exact old fee load a hand-built transaction into the wallet
// instead. Create only builds a replacement; signing and committing are separate calls that must
// follow in that order. The helpers share m_wallet, so a test that swaps it with UseFailingWallet
// does so before funding.
class FeeBumpTest : public WalletNodeTest
{
protected:
    /** A payment of the wallet committed to the pool: explicit unless
     *  confidential; replaceable unless told otherwise. */
    SharedTransaction Pay(CAmount amount, bool confidential = false, bool replaceable = true, std::optional<COutPoint> coin = std::nullopt)
    {
        // The counter gives each payment a payee wallet with a name of its own, so repeated calls
        // in one test do not collide in the shared directory.
        const std::shared_ptr<CWallet> payee = MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "payee" + std::to_string(++m_payees));
        EXPECT_TRUE(payee);
        if (!payee) return nullptr;
        const CScript script = NewScript(*payee);
        // An empty public key asks for no blinding, so the same recipient line serves explicit and
        // confidential payments.
        WalletRecipient recipient{script, amount, m_pegged, confidential ? BlindingKeyOf(*payee, script) : CPubKey(), false};
        CCoinControl cc;
        cc.m_signal_rbf = replaceable;
        // Naming the coin lets a test keep several payments apart, so that none of them has to
        // spend the change of another.
        if (coin) cc.SelectOutpoint(*coin);
        if (!confidential) {
            // Explicit change: the payment is explicit throughout.
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            CTxDestination change;
            bilingual_str error;
            // The destination is made without a blinding key, because blinded change would turn an
            // otherwise explicit payment into a confidential one, which a bump refuses.
            EXPECT_TRUE(m_wallet->GetNewChangeDestination(OutputType::BECH32, change, error, /*add_blinding_key=*/false));
            cc.m_change_destinations[m_pegged] = change;
        }
        SharedTransaction tx;
        CAmount fee{0};
        int change_position{-1};
        bilingual_str error;
        SmartFeeDetail info;
        BlindDetails plan;
        // Expectations are used here because the fatal assertions need a function returning void.
        // A failure therefore runs on to the null check below, and callers must test the returned
        // pointer.
        EXPECT_TRUE(CreateTransaction(*m_wallet, {recipient}, tx, fee, change_position, error, cc, info, /*sign=*/true,
                                      confidential ? &plan : nullptr))
            << error.untranslated;
        if (!tx) return nullptr;
        // The counter is read right before and after the commit, so m_commit_writes holds the
        // writes of CommitTransaction alone and not those of building the payment.
        const int writes_before = m_plan ? m_plan->writes.load() : 0;
        m_wallet->CommitTransaction(tx, {}, {}, confidential ? &plan : nullptr);
        if (m_plan) m_commit_writes = m_plan->writes - writes_before;
        // The streamed text is evaluated only when the expectation fails, so the extra Submit does
        // not run on success; on failure it supplies the pool's reason.
        EXPECT_TRUE(m_node->InMempool(tx->GetHash())) << m_node->Submit(*tx).m_state.ToString() << " " << tx->ToString();
        return tx;
    }

    struct Bump {
        FeeBumpResult result{FeeBumpResult::OK};
        std::vector<bilingual_str> errors;
        // Minus one is no possible fee, so a fee that CreateFeeBump did not fill in can be told
        // from a real one. Several refusals are expected to report the old fee all the same.
        CAmount old_fee{-1};
        CAmount new_fee{-1};
        CMutableTransaction mtx;
    };
    // Runs only the building stage against m_wallet and gathers its output arguments. The returned
    // mtx still has to be signed and committed by the caller.
    Bump Create(const uint256& txid, const CCoinControl& cc = CCoinControl())
    {
        Bump b;
        b.result = CreateFeeBump(*m_wallet, txid, cc, b.errors, b.old_fee, b.new_fee, b.mtx);
        return b;
    }
    // Yields an empty string when there are no messages, so it can be streamed into a failing
    // assertion whatever the result was.
    static std::string First(const Bump& b) { return b.errors.empty() ? std::string() : b.errors.front().untranslated; }

    size_t WalletTxCount()
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->mapWallet.size();
    }
    // Answers with two different markers for a missing transaction and a missing key, so a
    // comparison cannot mistake one for the other.
    std::string MapValue(const uint256& txid, const std::string& key)
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        const CWalletTx* wtx = m_wallet->GetWalletTx(txid);
        if (!wtx) return "<no tx>";
        const auto it = wtx->mapValue.find(key);
        return it == wtx->mapValue.end() ? "<none>" : it->second;
    }

    /** Replaces the wallet by one whose store refuses writes as planned. */
    FailurePlan& UseFailingWallet()
    {
        // Coins funded earlier belong to the wallet being replaced, so this has to run before Fund
        // and Pay.
        m_wallet = MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "failing", /*failing=*/true);
        {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            // Pay expects its transaction in the pool right after the commit, which needs
            // broadcasting switched on for this new wallet too.
            m_wallet->m_broadcast_transactions = true;
        }
        // The cast holds only because the wallet was made with failing set. In the other tests
        // m_plan stays null, which tells Pay not to count writes.
        m_plan = &static_cast<FailingDatabase&>(m_wallet->GetDatabase()).plan;
        return *m_plan;
    }

    int m_payees{0};
    FailurePlan* m_plan{nullptr};
    /** Record writes of the last commit of Pay (with a failing wallet). */
    int m_commit_writes{0};
};

TEST_F(FeeBumpTest, ExplicitPaymentIsReplacedInThePool)
{
    Fund(10 * COIN);
    const SharedTransaction old_tx = Pay(3 * COIN);
    ASSERT_TRUE(old_tx);
    const uint256 old_txid = old_tx->GetHash();
    EXPECT_TRUE(CanBumpFee(*m_wallet, old_txid));
    EXPECT_TRUE(CanReplaceTransaction(*m_wallet, old_txid));
    EXPECT_TRUE(GetBumpFeeRefusal(*m_wallet, old_txid).empty());

    Bump b = Create(old_txid);
    ASSERT_EQ(b.result, FeeBumpResult::OK) << First(b);
    EXPECT_TRUE(b.errors.empty());
    // The old fee must equal the amount in the transaction's own fee output, read here
    // independently of the bump code.
    EXPECT_EQ(b.old_fee, GetFeeMap(*old_tx).at(m_pegged));
    EXPECT_GT(b.new_fee, b.old_fee);
    // The payment is carried over unchanged and every output is explicit.
    bool payment_kept = false;
    // Whole outputs are compared, so asset, amount and script must all match. The amount test
    // keeps change from counting as the payment: 10 coins less 3 paid leaves under 7, never
    // exactly 3.
    for (const CTxOut& out : b.mtx.vout) {
        EXPECT_TRUE(out.nValue.IsExplicit() && out.nAsset.IsExplicit());
        for (const CTxOut& old_out : old_tx->vout) {
            if (out == old_out && out.nValue.GetAmount() == 3 * COIN) payment_kept = true;
        }
    }
    EXPECT_TRUE(payment_kept);

    // The inputs are signed only now, since any change to the outputs after signing would
    // invalidate the signatures.
    ASSERT_TRUE(SignFeeBump(*m_wallet, b.mtx));
    uint256 new_txid;
    std::vector<bilingual_str> errors;
    ASSERT_EQ(CommitFeeBump(*m_wallet, old_txid, std::move(b.mtx), errors, new_txid), FeeBumpResult::OK);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(m_node->InMempool(new_txid));
    EXPECT_FALSE(m_node->InMempool(old_txid));
    // The link is recorded in both directions. The mark on the old transaction is what the later
    // attempts to bump it run into.
    EXPECT_EQ(MapValue(old_txid, "replaced_by_txid"), new_txid.GetHex());
    EXPECT_EQ(MapValue(new_txid, "replaces_txid"), old_txid.GetHex());

    // Bumped once: the old transaction is refused from now on, by creation
    // and by a second commit, and nothing changes.
    const size_t count = WalletTxCount();
    const std::string already = tinyformat::format("Cannot bump transaction %s which was already bumped by transaction %s",
                                                   old_txid.GetHex(), new_txid.GetHex());
    const Bump again = Create(old_txid);
    EXPECT_EQ(again.result, FeeBumpResult::WALLET_ERROR);
    EXPECT_EQ(First(again), already);
    EXPECT_FALSE(CanBumpFee(*m_wallet, old_txid));
    uint256 unused;
    std::vector<bilingual_str> commit_errors;
    // The empty transaction shows that the refusal rests on the old id alone: the message is about
    // the earlier bump and not about the transaction handed in.
    EXPECT_EQ(CommitFeeBump(*m_wallet, old_txid, CMutableTransaction(), commit_errors, unused), FeeBumpResult::WALLET_ERROR);
    ASSERT_EQ(commit_errors.size(), 1u);
    EXPECT_EQ(commit_errors[0].untranslated, already);
    EXPECT_EQ(WalletTxCount(), count);
    EXPECT_TRUE(m_node->InMempool(new_txid));

    // The replacement is itself bumpable, and is mined.
    EXPECT_TRUE(CanBumpFee(*m_wallet, new_txid));
    m_node->Mine(ForeignScript());
    EXPECT_FALSE(m_node->InMempool(new_txid));
}

TEST_F(FeeBumpTest, ReplacementStaysCommittedWhenTheMarkingFails)
{
    // The failing wallet comes before the funding, so that the coin, the payment and the bump all
    // belong to the same store.
    FailurePlan& plan = UseFailingWallet();
    Fund(10 * COIN);
    const SharedTransaction old_tx = Pay(3 * COIN);
    ASSERT_TRUE(old_tx);
    // The count from Pay stands in for the writes the bump's own commit will make, and the refused
    // write is placed one past it. If 20 writes were done and a commit takes 3, writes 21 to 23
    // pass and number 24 fails. A count of zero would make the commit itself fail.
    ASSERT_GT(m_commit_writes, 0);
    Bump b = Create(old_tx->GetHash());
    ASSERT_EQ(b.result, FeeBumpResult::OK) << First(b);
    ASSERT_TRUE(SignFeeBump(*m_wallet, b.mtx));
    // The commit's writes go through; the marking's write is refused.
    plan.fail_write_at = plan.writes + m_commit_writes + 1;
    uint256 new_txid;
    std::vector<bilingual_str> errors;
    // The result is still OK because the replacement has already been committed and cannot be
    // taken back by a failed mark. Callers have to read the error list even on success.
    EXPECT_EQ(CommitFeeBump(*m_wallet, old_tx->GetHash(), std::move(b.mtx), errors, new_txid), FeeBumpResult::OK);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].untranslated, "Created new bumpfee transaction but could not mark the original transaction as replaced");
    EXPECT_TRUE(m_node->InMempool(new_txid));
    // This link is part of the new transaction's own record, written by the commit before the
    // marking, so it survives the failure.
    EXPECT_EQ(MapValue(new_txid, "replaces_txid"), old_tx->GetHash().GetHex());
}

TEST_F(FeeBumpTest, NonReplaceableBumpSignalsNoReplacement)
{
    Fund(10 * COIN);
    const SharedTransaction old_tx = Pay(3 * COIN);
    ASSERT_TRUE(old_tx);
    CCoinControl cc;
    cc.m_signal_rbf = false;
    const Bump b = Create(old_tx->GetHash(), cc);
    ASSERT_EQ(b.result, FeeBumpResult::OK) << First(b);
    // BIP 125 treats a sequence below 0xfffffffe as a replacement signal. This is therefore the
    // highest value that does not signal while still leaving the lock time in force.
    for (const CTxIn& txin : b.mtx.vin) EXPECT_EQ(txin.nSequence, 0xfffffffeu);
    // Building a replacement does not evict the old payment; only a commit could do that.
    EXPECT_TRUE(m_node->InMempool(old_tx->GetHash()));
}

TEST_F(FeeBumpTest, EstimatedRateClearsTheOldRateAndTheIncrementalFloor)
{
    Fund(10 * COIN);
    const SharedTransaction old_tx = Pay(2 * COIN);
    ASSERT_TRUE(old_tx);
    // The lock is held to the end of the test because wtx points into the wallet's own map and is
    // handed to the estimator.
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    const CWalletTx* wtx = m_wallet->GetWalletTx(old_tx->GetHash());
    ASSERT_NE(wtx, nullptr);
    const CAmount old_fee = GetFeeMap(*old_tx).at(m_pegged);
    const CFeeRate old_rate(old_fee, uint32_t(GetVirtualTransactionSize(*old_tx, 0, 0)));
    // The node's incremental relay fee is below the wallet's floor of 5000.
    ASSERT_LT(m_node->Chain().relayIncrementalFee().GetFeePerK(), 5000);
    // The literal 5000 below is right only while the node's incremental fee stays under it, which
    // the preceding assertion pins. An old rate of 3333 per kvB gives 3333 + 1 + 5000 = 8334,
    // unless the wallet's minimum rate is higher and wins.
    const CFeeRate rate = EstimateBumpFeeRate(*m_wallet, *wtx, old_fee, CCoinControl());
    EXPECT_EQ(rate.GetFeePerK(), std::max(old_rate.GetFeePerK() + 1 + 5000, GetMinimumFeeRate(*m_wallet, CCoinControl(), nullptr).GetFeePerK()));
    EXPECT_GE(rate.GetFeePerK(), old_rate.GetFeePerK() + 5001);
}

TEST_F(FeeBumpTest, RefusalsChangeNothing)
{
    const auto blinded_coin = Fund(10 * COIN, /*blinded=*/true);
    const auto coin_a = Fund(10 * COIN);
    const auto coin_b = Fund(10 * COIN);
    // Each payment is given its own coin. Were one to spend another's change, the first would have
    // a descendant and be refused for that reason, hiding the refusal under test.
    const SharedTransaction confidential = Pay(COIN, /*confidential=*/true, /*replaceable=*/true, blinded_coin.first);
    const SharedTransaction final_tx = Pay(COIN, /*confidential=*/false, /*replaceable=*/false, coin_a.first);
    const SharedTransaction explicit_tx = Pay(COIN, /*confidential=*/false, /*replaceable=*/true, coin_b.first);
    ASSERT_TRUE(confidential && final_tx && explicit_tx);
    // A confirmed receipt (of an asset no payment here spends).
    CAsset other;
    other.begin()[0] = 0x4c;
    const CTransaction receipt = MakeTx({OutsideOutpoint()}, {{NewScript(*m_wallet), COIN, other}});
    // The confirmed state is handed to the wallet directly, so no block has to be mined and the
    // three payments stay in the pool.
    LoadTx(*m_wallet, receipt, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
    const std::string confidential_text = "This transaction is confidential. Increasing the fee rewrites its amounts in the clear, which can "
                                          "only be done to a transparent transaction.";
    EXPECT_EQ(GetBumpFeeRefusal(*m_wallet, confidential->GetHash()).untranslated, confidential_text);
    EXPECT_FALSE(CanBumpFee(*m_wallet, confidential->GetHash()));
    // Being replaceable and being open to a fee bump are separate questions: a confidential
    // payment passes the first and fails the second.
    EXPECT_TRUE(CanReplaceTransaction(*m_wallet, confidential->GetHash()));
    EXPECT_FALSE(CanBumpFee(*m_wallet, GetRandHash()));
    // An empty refusal is not a permission. For an unknown id this returns no text although
    // CanBumpFee is false, so callers need both answers.
    EXPECT_TRUE(GetBumpFeeRefusal(*m_wallet, GetRandHash()).empty());

    CCoinControl low;
    low.m_feerate = CFeeRate(1000);
    CCoinControl high;
    // At 100 coins per kvB even a 200 vB replacement would owe 20 coins, so the maximum-fee limit
    // is certain to be hit.
    high.m_feerate = CFeeRate(100 * COIN);
    struct Case {
        const char* name;
        uint256 txid;
        CCoinControl cc;
        FeeBumpResult result;
        std::string text; // the start of the first message
    };
    // The ids and texts are arranged so that each row fails for one reason. The two rate rows
    // share a payment that is otherwise bumpable, which leaves the rate as the only cause.
    const std::vector<Case> cases{
        {"unknown", GetRandHash(), CCoinControl(), FeeBumpResult::INVALID_ADDRESS_OR_KEY, "Invalid or non-wallet transaction id"},
        {"confirmed", receipt.GetHash(), CCoinControl(), FeeBumpResult::WALLET_ERROR,
         "Transaction has been mined, or is conflicted with a mined transaction"},
        {"confidential", confidential->GetHash(), CCoinControl(), FeeBumpResult::WALLET_ERROR, confidential_text},
        {"not replaceable", final_tx->GetHash(), CCoinControl(), FeeBumpResult::WALLET_ERROR, "Transaction is not BIP 125 replaceable"},
        {"rate not above the old one", explicit_tx->GetHash(), low, FeeBumpResult::INVALID_PARAMETER, "Insufficient total fee 0."},
        {"fee above -maxtxfee", explicit_tx->GetHash(), high, FeeBumpResult::WALLET_ERROR, "Specified or calculated fee "},
    };
    for (const Case& c : cases) {
        const size_t count = WalletTxCount();
        const Bump b = Create(c.txid, c.cc);
        EXPECT_EQ(b.result, c.result) << c.name;
        ASSERT_EQ(b.errors.size(), 1u) << c.name;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Some messages go on with amounts that depend on the transaction's size.
        EXPECT_EQ(b.errors[0].untranslated.rfind(c.text, 0), 0u) << c.name << ": " << b.errors[0].untranslated;
        EXPECT_EQ(WalletTxCount(), count) << c.name;
    }
    // Checked after all the refusals together: every payment is still in the pool and none carries
    // a replacement mark.
    for (const auto& tx : {confidential, final_tx, explicit_tx}) {
        EXPECT_TRUE(m_node->InMempool(tx->GetHash()));
        EXPECT_EQ(MapValue(tx->GetHash(), "replaced_by_txid"), "<none>");
    }

    // Commit refusals: an error list already holding a message, and ids of
    // no wallet transaction.
    uint256 out;
    // The id belongs to a payment not yet bumped, so the earlier message is what causes the
    // refusal. The list must come back with that one message and no second one.
    std::vector<bilingual_str> errors{Untranslated("earlier")};
    EXPECT_EQ(CommitFeeBump(*m_wallet, explicit_tx->GetHash(), CMutableTransaction(), errors, out), FeeBumpResult::MISC_ERROR);
    EXPECT_EQ(errors.size(), 1u);
    for (const uint256& id : {uint256(), GetRandHash()}) {
        // Without clearing, the message of the previous round would itself cause MISC_ERROR, and
        // the id would no longer be what is tested.
        errors.clear();
        EXPECT_EQ(CommitFeeBump(*m_wallet, id, CMutableTransaction(), errors, out), FeeBumpResult::MISC_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].untranslated, "Invalid or non-wallet transaction id");
    }
}

TEST_F(FeeBumpTest, GivenRateChecksCompareInTheFeeAsset)
{
    ASSERT_TRUE(g_con_quillonmode);
    // Both the flag and the rate table are global. The destructor restores them also when a fatal
    // assertion leaves the test early, and saved is initialised before the constructor body
    // overwrites the flag.
    struct AnyAssetFees {
        bool saved{g_con_any_asset_fees};
        AnyAssetFees() { g_con_any_asset_fees = true; }
        ~AnyAssetFees()
        {
            ExchangeRateMap::GetInstance().ResetToPolicyAsset();
            g_con_any_asset_fees = saved;
        }
    } any_asset_fees;
    CAsset half;
    half.begin()[0] = 0x4b;
    half.begin()[31] = 0x02;
    // The fee asset is worth half the policy asset.
    ExchangeRateMap::GetInstance().ReplaceAll({{m_pegged, 100000000}, {half, 50000000}});

    // A confirmed receipt of the asset, and an unconfirmed replaceable
    // spend of it that pays 1000 of it as fee.
    const CTransaction receipt = MakeTx({OutsideOutpoint()}, {{NewScript(*m_wallet), 10 * COIN, half}});
    LoadTx(*m_wallet, receipt, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
    CMutableTransaction spend;
    // The sequence 0xfffffffd signals replaceability; without it the bump would be refused before
    // any fee is compared.
    spend.vin.emplace_back(COutPoint(receipt.GetHash(), 0), CScript(), 0xfffffffd);
    spend.vout.emplace_back(CBlindableAsset(half), CBlindableValue(10 * COIN - 1000), ForeignScript());
    // The output with the empty script is the fee. Together with the payment it adds up to the 10
    // coins of the input, and there is no change output.
    spend.vout.emplace_back(CBlindableAsset(half), CBlindableValue(1000), CScript());
    const CTransaction old_tx(spend);
    // The transaction is known to the wallet alone and was never sent to the pool, so its fee can
    // be chosen freely.
    LoadTx(*m_wallet, old_tx, TxStateInactive{}, uint32_t(GetTimeSeconds()));

    uint32_t max_size{0};
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // Required: 100000 per kvB of the policy asset, 200000 of this asset.
        m_wallet->m_min_fee = CFeeRate(100000);
        // The hand-built spend carries no signature, so its own size is too small. The expected
        // fees below use the estimated signed size.
        max_size = uint32_t(EstimateSignedTxSize(old_tx, *m_wallet, nullptr).vsize);
    }
    ASSERT_GT(max_size, 0u);

    // 60000 per kvB is 120000 of the asset: above the old fee and the
    // incremental part, but short of the required fee in the asset.
    CCoinControl cc;
    cc.m_feerate = CFeeRate(60000);
    const Bump short_of_required = Create(old_tx.GetHash(), cc);
    EXPECT_EQ(short_of_required.result, FeeBumpResult::INVALID_PARAMETER);
    EXPECT_EQ(short_of_required.old_fee, 1000);
    // With a size of 200 vB, the required 100000 per kvB is 20000 of the policy asset, hence 40000
    // of this one. The offered 60000 per kvB comes to 24000 of it and falls short.
    const CAmount required_in_asset = CFeeRate(100000).GetFeeInAsset(max_size, half);
    EXPECT_EQ(required_in_asset, CFeeRate(200000).GetFee(max_size));
    EXPECT_EQ(First(short_of_required),
              tinyformat::format("Insufficient total fee (cannot be less than required fee %s)", FormatMoney(required_in_asset)));

    // 150000 per kvB clears every fee check; the maximum-fee limit holds
    // its value in the policy asset, half the amount of the asset.
    cc.m_feerate = CFeeRate(150000);
    // For 200 vB, 150000 per kvB makes 60000 of the asset, worth 30000 in the policy asset. A
    // limit of 29999 must refuse and 30000 must pass; comparing the raw 60000 with the limit would
    // refuse both.
    const CAmount total_in_asset = CFeeRate(150000).GetFeeInAsset(max_size, half);
    const CAmount total_value = ExchangeRateMap::GetInstance().ValueInPolicyAsset(total_in_asset, half);
    // If value and amount were equal, the test could not tell which of the two is held against the
    // limit.
    ASSERT_LT(total_value, total_in_asset);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        m_wallet->m_default_max_tx_fee = total_value - 1;
    }
    const Bump too_high = Create(old_tx.GetHash(), cc);
    EXPECT_EQ(too_high.result, FeeBumpResult::WALLET_ERROR);
    EXPECT_EQ(First(too_high), tinyformat::format("Specified or calculated fee %s is too high (cannot be higher than -maxtxfee %s)",
                                                  FormatMoney(total_value), FormatMoney(total_value - 1)));
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // The limit is inclusive: a fee worth exactly the maximum is accepted.
        m_wallet->m_default_max_tx_fee = total_value;
    }
    const Bump passes = Create(old_tx.GetHash(), cc);
    // The overall result is left open, and only the two fee messages must be absent. With no
    // errors the loop has nothing to check.
    for (const bilingual_str& e : passes.errors) {
        EXPECT_EQ(e.untranslated.find("Insufficient total fee"), std::string::npos) << e.untranslated;
        EXPECT_EQ(e.untranslated.find("-maxtxfee"), std::string::npos) << e.untranslated;
    }
}

} // namespace

namespace {

TEST_F(FeeBumpTest, DescendantsInTheWalletAreCheckedBeforeThePool)
{
    Fund(10 * COIN);
    const SharedTransaction old_tx = Pay(3 * COIN);
    ASSERT_TRUE(old_tx);
    // The wallet spends the old transaction's change in the pool.
    std::optional<std::pair<COutPoint, CTxOut>> change;
    for (uint32_t n = 0; n < old_tx->vout.size(); ++n) {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // The fee output is skipped first, and the owning wallet then decides which remaining
        // output is its change.
        if (!old_tx->vout[n].IsFee() && OutputIsChange(*m_wallet, old_tx->vout[n])) change = {{COutPoint(old_tx->GetHash(), n), old_tx->vout[n]}};
    }
    ASSERT_TRUE(change);
    const CTransaction child = Spend(*change, change->second.nValue.GetAmount());
    // The commit places the child in the wallet and in the pool. Both descendant checks would now
    // apply, so the message expected next also shows which one comes first.
    m_wallet->CommitTransaction(MakeTransactionRef(child), {}, {});
    ASSERT_TRUE(m_node->InMempool(child.GetHash()));

    const Bump in_wallet = Create(old_tx->GetHash());
    EXPECT_EQ(in_wallet.result, FeeBumpResult::INVALID_PARAMETER);
    EXPECT_EQ(First(in_wallet), "Transaction has descendants in the wallet");

    // A wallet that does not know the child learns of it from the pool.
    const std::shared_ptr<CWallet> other = MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "other");
    ASSERT_TRUE(other);
    // This wallet is given the parent only. Its own records show no descendant, so the refusal has
    // to come from asking the pool.
    LoadTx(*other, *old_tx, TxStateInactive{}, uint32_t(GetTimeSeconds()));
    Bump in_pool;
    in_pool.result = CreateFeeBump(*other, old_tx->GetHash(), CCoinControl(), in_pool.errors, in_pool.old_fee, in_pool.new_fee, in_pool.mtx);
    EXPECT_EQ(in_pool.result, FeeBumpResult::INVALID_PARAMETER);
    EXPECT_EQ(First(in_pool), "Transaction has descendants in the mempool");
    EXPECT_TRUE(m_node->InMempool(old_tx->GetHash()));
}

TEST_F(FeeBumpTest, GivenRateMessages)
{
    // The wallet keeps a pointer to this wrapper, so the wrapper is declared first and destroyed
    // last.
    FeeAnswerChain chain(m_node->Chain());
    chain.m_mempool_min = CFeeRate(50000);
    const std::shared_ptr<CWallet> w = MakeDescriptorWallet(&chain, m_dir->path(), "fees");
    ASSERT_TRUE(w);
    const CTransaction receipt = MakeTx({OutsideOutpoint()}, {{NewScript(*w), 10 * COIN, m_pegged}});
    LoadTx(*w, receipt, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
    CMutableTransaction spend;
    spend.vin.emplace_back(COutPoint(receipt.GetHash(), 0), CScript(), 0xfffffffd);
    spend.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(10 * COIN - 100000), ForeignScript());
    spend.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(100000), CScript());
    const CTransaction old_tx(spend);
    LoadTx(*w, old_tx, TxStateInactive{}, uint32_t(GetTimeSeconds()));
    uint32_t max_size{0};
    {
        std::lock_guard lock(w->m_wallet_mutex);
        max_size = uint32_t(EstimateSignedTxSize(old_tx, *w, nullptr).vsize);
    }
    ASSERT_GT(max_size, 0u);

    // Does what Create does, but for the wallet on the wrapped chain, with only the rate changing
    // between calls.
    auto bump = [&](CAmount per_k) {
        Bump b;
        CCoinControl cc;
        cc.m_feerate = CFeeRate(per_k);
        b.result = CreateFeeBump(*w, old_tx.GetHash(), cc, b.errors, b.old_fee, b.new_fee, b.mtx);
        return b;
    };
    // Below the pool's minimum: refused before any total is compared.
    const Bump below_pool = bump(20000);
    EXPECT_EQ(below_pool.result, FeeBumpResult::WALLET_ERROR);
    // The message shows rates in coins per kvB: 20000 is 0.0002 and the pool's minimum of 50000 is
    // 0.0005.
    EXPECT_EQ(First(below_pool), "New fee rate (0.0002) is lower than the minimum fee rate (0.0005) to get into the mempool -- ");
    EXPECT_EQ(below_pool.old_fee, 100000);

    // Above it, but short of the old fee plus the incremental fee.
    const Bump short_of_old = bump(60000);
    // The old fee is turned into a rate and charged again at the signed size, so it can exceed the
    // 100000 paid. If the unsigned spend had 100 vB and the signed one 170, the old part would be
    // 170000 and the incremental part 850, while 60000 per kvB offers only 10200.
    const CAmount old_part = CFeeRate(100000, uint32_t(GetVirtualTransactionSize(old_tx, 0, 0))).GetFee(max_size);
    const CAmount incremental_part = CFeeRate(5000).GetFee(max_size);
    EXPECT_EQ(short_of_old.result, FeeBumpResult::INVALID_PARAMETER);
    EXPECT_EQ(First(short_of_old), tinyformat::format("Insufficient total fee %s, must be at least %s (oldFee %s + incrementalFee %s)",
                                                      FormatMoney(CFeeRate(60000).GetFee(max_size)),
                                                      FormatMoney(old_part + incremental_part), FormatMoney(old_part),
                                                      FormatMoney(incremental_part)));
}

} // namespace

namespace {

TEST_F(FeeBumpTest, FeeAssetHeldOnlyBlindedIsNamed)
{
    ASSERT_TRUE(g_con_quillonmode);
    // Restores the global flag and rates on every way out of the test, including a failed
    // assertion.
    struct AnyAssetFees {
        bool saved{g_con_any_asset_fees};
        AnyAssetFees() { g_con_any_asset_fees = true; }
        ~AnyAssetFees()
        {
            ExchangeRateMap::GetInstance().ResetToPolicyAsset();
            g_con_any_asset_fees = saved;
        }
    } any_asset_fees;
    CAsset blinded_asset;
    blinded_asset.begin()[0] = 0x4d;
    ExchangeRateMap::GetInstance().ReplaceAll({{m_pegged, 100000000}, {blinded_asset, 100000000}});

    // An explicit, replaceable spend the wallet could bump in the policy
    // asset, and the other asset held only in a blinded coin.
    const CTransaction receipt = MakeTx({OutsideOutpoint()}, {{NewScript(*m_wallet), 10 * COIN, m_pegged}});
    LoadTx(*m_wallet, receipt, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
    // The script is kept in a variable because the blinding key has to be the one belonging to
    // that same script.
    const CScript blinded_script = NewScript(*m_wallet);
    // The input is given as 6 coins of the asset, which the outputs of 5 and 1 use up exactly;
    // blinded amounts still have to balance.
    const CTransaction blinded_receipt =
        MakeTx({OutsideOutpoint()}, {{blinded_script, 5 * COIN, blinded_asset, BlindingKeyOf(*m_wallet, blinded_script)},
                                     {ForeignScript(), COIN, blinded_asset, BlindingKeyOf(*m_wallet, NewScript(*m_wallet))}},
               0, {6 * COIN}, {blinded_asset});
    LoadTx(*m_wallet, blinded_receipt, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // These two checks rule out other causes: the coin must really be confidential, and the
        // wallet must be able to open and count it. Otherwise a refusal could simply mean that the
        // asset is not held.
        ASSERT_TRUE(IsOutputConfidential(*m_wallet->GetWalletTx(blinded_receipt.GetHash()), 0));
        ASSERT_EQ(GetSpendableBalances(*m_wallet).count(blinded_asset), 1u) << "the wallet opens its blinded coin";
    }
    CMutableTransaction spend;
    spend.vin.emplace_back(COutPoint(receipt.GetHash(), 0), CScript(), 0xfffffffd);
    spend.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(10 * COIN - 1000), ForeignScript());
    spend.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(1000), CScript());
    const CTransaction old_tx(spend);
    LoadTx(*m_wallet, old_tx, TxStateInactive{}, uint32_t(GetTimeSeconds()));

    CCoinControl cc;
    // Only the fee asset is set and no rate, so the choice of asset is what leads to the refusal.
    cc.m_fee_asset = blinded_asset;
    const Bump b = Create(old_tx.GetHash(), cc);
    EXPECT_EQ(b.result, FeeBumpResult::WALLET_ERROR);
    EXPECT_EQ(First(b), "Cannot bump the fee in this asset: the wallet holds it only in confidential outputs, and a fee bump has to be "
                        "an unblinded transaction. Bump in another asset, or send the confidential balance to yourself unblinded first.");
    EXPECT_EQ(b.errors.size(), 1u);
    EXPECT_EQ(b.old_fee, 1000);
}

} // namespace
