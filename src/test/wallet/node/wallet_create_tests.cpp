// Transaction creation on an in-process confidential node: payments (to
// confidential and explicit addresses), subtract-fee recipients, funding a
// caller's transaction, and the failures a caller can cause. Every created
// transaction goes through the real mempool and is mined; the plan's
// per-asset inputs balance its outputs and the fee, which covers the
// required fee of the size.
#include <test/util/log_capture.h>
#include <test/util/wallet/wallet_node.h>

#include <assets/exchange_rates.h>
#include <chainparams_globals.h>
#include <issuance.h>
#include <logging.h>
#include <policy/policy.h>
#include <util/check.h>
#include <util/fees.h>
#include <wallet/blind_plan.h>
#include <wallet/fees.h>
#include <wallet/spend.h>

#include <gtest/gtest.h>

using namespace wallet;
using namespace wallet_test;

namespace {

// Runs wallet payments end to end between the node's funded wallet and a second wallet that acts
// as payee. A test funds m_wallet, builds recipients with Recipient, and passes them to Create,
// which gathers everything CreateTransaction returns into one Created. CheckBalanced then works on
// that result's clear-text plan, and AcceptAndMine sends the transaction to the node, mines it and
// loads it into m_wallet, so balances read afterwards include it. WalletIssuanceTest builds on the
// same helpers to create assets and reissue them. Other tests call coin selection and the fee
// functions directly, on the same wallet and node.
class WalletCreateTest : public WalletNodeTest
{
protected:
    std::shared_ptr<CWallet> m_payee;

    void SetUp() override
    {
        WalletNodeTest::SetUp();
        // The base SetUp has to run first, because the payee is built over the chain of m_node and
        // stored under m_dir.
        m_payee = MakeDescriptorWallet(&m_node->Chain(), m_dir->path(), "payee");
        ASSERT_TRUE(m_payee);
    }
    void TearDown() override
    {
        // The payee was made over the node's chain, so it is let go before the base class takes
        // the node down.
        m_payee.reset();
        WalletNodeTest::TearDown();
    }

    // An empty blinding key is what makes the output explicit. The amount and asset are not
    // checked here, so tests can pass -1 or overwrite the asset of the returned recipient to
    // provoke a refusal.
    WalletRecipient Recipient(CAmount amount, bool confidential, bool subtract = false)
    {
        const CScript script = NewScript(*m_payee);
        return {script, amount, m_pegged, confidential ? BlindingKeyOf(*m_payee, script) : CPubKey(), subtract};
    }

    // Holds what one creation attempt gave back. After a failure error has the text and tx stays
    // empty; after a success plan has the amounts and assets in clear, including those that are
    // commitments in tx.
    struct Created {
        bool ok{false};
        SharedTransaction tx;
        CAmount fee{0};
        int change_position{-1};
        bilingual_str error;
        BlindDetails plan;
    };

    Created Create(const std::vector<WalletRecipient>& recipients, const CCoinControl& cc = CCoinControl(), bool sign = true,
                   int change_position = -1)
    {
        Created c;
        // CreateTransaction both reads and writes the change position, so the requested value must
        // be in place before the call, and the field may hold a different one afterwards.
        c.change_position = change_position;
        SmartFeeDetail info;
        // The last argument is the issuance request; null makes this an ordinary payment. Handing
        // over the plan lets CheckBalanced see the amounts behind blinded outputs.
        c.ok = CreateTransaction(*m_wallet, recipients, c.tx, c.fee, c.change_position, c.error, cc, info, sign, &c.plan, nullptr);
        return c;
    }

    /** Accepted by the real pool, mined, and recorded by the wallet. */
    void AcceptAndMine(const CTransaction& tx)
    {
        // A failed ASSERT returns only from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        const MempoolAcceptResult result = m_node->Submit(tx);
        ASSERT_EQ(result.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << result.m_state.ToString();
        m_node->Mine(ForeignScript());
        // Having left the pool after the block was mined, the transaction can be recorded as
        // confirmed in the tip.
        ASSERT_FALSE(m_node->InMempool(tx.GetHash()));
        CatchUp();
        // The confirmed state names the current tip, so this must come after mining. Position 1 is
        // the first place behind the coinbase.
        LoadTx(*m_wallet, tx, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        ASSERT_NE(m_wallet->GetWalletTx(tx.GetHash()), nullptr);
    }

    /** Per asset, the plan's inputs equal its outputs (the fee output among
     *  them); the fee output pays at least the required fee of the size;
     *  no output pays the placeholder change script. */
    void CheckBalanced(const Created& c)
    {
        ASSERT_TRUE(c.ok) << c.error.untranslated;
        std::map<CAsset, CAmount> balance;
        // Inputs are added and outputs taken away per asset, so each sum must end at 0. A coin of
        // 10 that pays 3 and 2 leaves change of 5 less the fee, and the fee output takes the rest.
        // The plan is used because commitments in the transaction cannot be added up as numbers.
        for (size_t i = 0; i < c.plan.i_assets.size(); ++i) balance[c.plan.i_assets[i]] += c.plan.i_amounts[i];
        // The plan must have an amount for each output, the fee output included; otherwise an
        // output without an entry would be left out of the sums.
        ASSERT_EQ(c.plan.o_amounts.size(), c.tx->vout.size());
        for (size_t i = 0; i < c.plan.o_assets.size(); ++i) balance[c.plan.o_assets[i]] -= c.plan.o_amounts[i];
        for (const auto& [asset, rest] : balance) EXPECT_EQ(rest, 0) << asset.GetHex();
        // Starting at -1 makes a transaction without a fee output fail the comparison with c.fee,
        // even if that fee were 0.
        CAmount fee_out{-1};
        for (const CTxOut& out : c.tx->vout) {
            EXPECT_NE(out.scriptPubKey, CScript() << OP_0);
            if (out.IsFee()) fee_out = out.nValue.GetAmount();
        }
        EXPECT_EQ(fee_out, c.fee);
        // With both signature-operation arguments at 0 the size comes from the weight alone.
        const int64_t vsize = GetVirtualTransactionSize(*c.tx, 0, 0);
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_GE(c.fee, GetRequiredFee(*m_wallet, unsigned(vsize)));
    }
};

TEST_F(WalletCreateTest, PaysConfidentialAndExplicitRecipients)
{
    // One blinded and one explicit coin of 10 are on hand, so the wallet can spend either kind for
    // the 5 coins paid below.
    Fund(10 * COIN, /*blinded=*/true);
    Fund(10 * COIN);
    const Created c = Create({Recipient(3 * COIN, true), Recipient(2 * COIN, false)});
    CheckBalanced(c);
    ASSERT_NO_FATAL_FAILURE(AcceptAndMine(*c.tx));
    EXPECT_GT(c.plan.num_to_blind, 0);
    // The confidential payment is hidden and opens to the payee.
    bool opened = false;
    // Blinded change is a commitment too, and the payee is not expected to open it. It is
    // therefore enough that one of the committed outputs opens to exactly 3 coins.
    for (unsigned i = 0; i < c.tx->vout.size(); ++i) {
        if (!c.tx->vout[i].nValue.IsCommitment()) continue;
        LoadTx(*m_payee, *c.tx, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));
        std::lock_guard lock(m_payee->m_wallet_mutex);
        const CWalletTx* wtx = m_payee->GetWalletTx(c.tx->GetHash());
        ASSERT_NE(wtx, nullptr);
        if (wtx->GetOutputValueOut(*m_payee, i) == 3 * COIN) opened = true;
    }
    EXPECT_TRUE(opened);
    // The wallet's coins afterwards: the spent ones gone, its change there.
    const AssetAmountMap balances = GetSpendableBalances(*m_wallet);
    EXPECT_EQ(balances.at(m_pegged), 20 * COIN - 5 * COIN - c.fee);
}

TEST_F(WalletCreateTest, BlindedAmountsStayOutOfTheDefaultLog)
{
    // The category must be off before anything is created, or its lines would land in the text
    // that is searched for amounts.
    GetLogger().DisableCategory(BCLog::SELECTCOINS);
    // The odd digits make the amounts easy to find: with 100,000,000 units to a coin, this one is
    // 701234567 units and the payment below is 207654321, the two strings searched for.
    Fund(7 * COIN + 1234567, /*blinded=*/true);
    LogCapture log;
    const Created c = Create({Recipient(2 * COIN + 7654321, true)});
    CheckBalanced(c);
    const std::string text = log.Text();
    // This line is expected in the log and shows that the capture works; without it the absences
    // checked next would prove nothing.
    EXPECT_NE(text.find("Fee Calculation:"), std::string::npos);
    EXPECT_EQ(text.find("created blinded transaction"), std::string::npos);
    EXPECT_EQ(text.find("207654321"), std::string::npos);
    EXPECT_EQ(text.find("701234567"), std::string::npos);
    EXPECT_EQ(text.find(m_pegged.GetHex()), std::string::npos);
    // Under the category the line is there, and still no blinding factor.
    GetLogger().EnableCategory(BCLog::SELECTCOINS);
    log.Restart();
    const Created d = Create({Recipient(COIN, true)});
    GetLogger().DisableCategory(BCLog::SELECTCOINS);
    ASSERT_TRUE(d.ok) << d.error.untranslated;
    EXPECT_TRUE(log.Has("CreateTransaction created blinded transaction:"));
    for (const uint256& f : d.plan.i_amount_blinds) {
        // An explicit amount has a null blinding factor. Its hex is only zeros, so looking for it
        // would say nothing about a leak.
        if (!f.IsNull()) {
            EXPECT_FALSE(log.Has(f.GetHex()));
        }
    }
}

TEST_F(WalletCreateTest, SubtractFeeSplitsTheFeeOverRecipients)
{
    Fund(10 * COIN);
    // Three equal payments make the split visible: each starts at one coin, so what is missing
    // from an output is exactly that recipient's share of the fee.
    const Created c = Create({Recipient(COIN, false, true), Recipient(COIN, false, true), Recipient(COIN, false, true)});
    CheckBalanced(c);
    ASSERT_NO_FATAL_FAILURE(AcceptAndMine(*c.tx));
    std::vector<CAmount> paid;
    for (const CTxOut& out : c.tx->vout) {
        // The recipients carry the whole fee, so the change is a full 7 coins and the limit of one
        // coin keeps it out. What remains is the three payments in recipient order, wherever the
        // change was placed; the checks on paid[0] to paid[2] rest on that order.
        if (!out.IsFee() && out.nValue.GetAmount() <= COIN) paid.push_back(out.nValue.GetAmount());
    }
    ASSERT_EQ(paid.size(), 3u);
    CAmount reduced{0};
    for (CAmount p : paid) reduced += COIN - p;
    EXPECT_EQ(reduced, c.fee);
    // The first pays the remainder: 10 over three is 4, 3, 3.
    EXPECT_EQ(COIN - paid[0], c.fee / 3 + c.fee % 3);
    EXPECT_EQ(COIN - paid[1], c.fee / 3);
    EXPECT_EQ(COIN - paid[2], c.fee / 3);
}

TEST_F(WalletCreateTest, FundsACallersTransaction)
{
    Fund(5 * COIN);
    CMutableTransaction raw;
    // The caller's transaction starts with one explicit output and no inputs; funding has to add
    // the coin, the change and the fee.
    raw.vout.emplace_back(CBlindableAsset(m_pegged), CBlindableValue(2 * COIN), NewScript(*m_payee));
    CAmount fee{0};
    int position{-1};
    bilingual_str error;
    // The first true asks for the chosen coins to be locked, which is checked below. The empty set
    // names no output to subtract the fee from.
    ASSERT_TRUE(m_wallet->FundTransaction(raw, fee, position, error, true, {}, CCoinControl(), true)) << error.untranslated;
    ASSERT_EQ(raw.vin.size(), 1u);
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_TRUE(m_wallet->IsLockedCoin(raw.vin[0].prevout.hash, raw.vin[0].prevout.n));
        std::map<COutPoint, Coin> coins;
        const CWalletTx* prev = m_wallet->GetWalletTx(raw.vin[0].prevout.hash);
        ASSERT_NE(prev, nullptr);
        // A signature commits to the amount and script of the output being spent, so signing needs
        // that output by outpoint. It is taken from the wallet's own copy of the funding
        // transaction, here with height 1 and not a coinbase.
        coins.emplace(raw.vin[0].prevout, Coin(prev->tx->vout[raw.vin[0].prevout.n], 1, false));
        std::map<int, bilingual_str> errors;
        // Funding leaves the inputs unsigned, so this has to come before the transaction is
        // submitted. The 1 is SIGHASH_ALL.
        ASSERT_TRUE(m_wallet->SignTransaction(raw, coins, 1, errors));
    }
    ASSERT_NO_FATAL_FAILURE(AcceptAndMine(CTransaction(raw)));

    // A blinded output cannot be funded.
    CMutableTransaction blinded = raw;
    blinded.vin.clear();
    // Only the form matters: 33 bytes make the value a commitment, with no known amount behind it.
    // Funding must refuse it because it could not work out how much to add.
    blinded.vout[0].nValue.vchCommitment.assign(33, 0x08);
    EXPECT_FALSE(m_wallet->FundTransaction(blinded, fee, position, error, false, {}, CCoinControl(), true));
    EXPECT_EQ(error.untranslated, "Pre-funded amounts must be non-blinded");
}

TEST_F(WalletCreateTest, CallerErrorsGiveTheirTexts)
{
    Fund(3 * COIN);
    // Each attempt is kept as a function so that it runs in the loop below, under its own name,
    // and not while the table is being built.
    struct Case {
        const char* name;
        std::function<Created()> run;
        std::string text;
    };
    const std::vector<Case> cases{
        {"no recipient", [&] { return Create({}); }, "Transaction must have at least one recipient"},
        {"negative", [&] { return Create({Recipient(-1, false)}); }, "Transaction amounts must not be negative"},
        {"no asset",
         [&] {
             WalletRecipient r = Recipient(COIN, false);
             // A default CAsset is null, which stands for no asset at all and is refused with its
             // own text.
             r.asset = CAsset();
             return Create({r});
         },
         "No asset provided for recipient"},
        {"dust", [&] { return Create({Recipient(1, false)}); }, "Transaction amount too small"},
        {"too much", [&] { return Create({Recipient(4 * COIN, false)}); }, "Insufficient funds"},
        {"change position", [&] { return Create({Recipient(COIN, false)}, CCoinControl(), true, 2); },
         "Transaction change output index out of range"},
        {"selected index past the outputs",
         [&] {
             CCoinControl cc;
             std::lock_guard lock(m_wallet->m_wallet_mutex);
             // The transaction exists in the wallet but has no output 999. The selection must end
             // as a lack of funds and not as a read past the outputs. The funding above ensures
             // that mapWallet has a first entry.
             cc.SelectOutpoint(COutPoint(m_wallet->mapWallet.begin()->first, 999));
             return Create({Recipient(COIN, false)}, cc);
         },
         "Insufficient funds"},
        {"subtract fee in another asset",
         [&] {
             WalletRecipient r = Recipient(COIN, false, true);
             // The changed byte yields an asset that is neither the fee asset nor the placeholder.
             // The wallet holds none of it, yet the text is not about funds, so the subtraction is
             // refused before coins are considered.
             r.asset = IssuancePlaceholderToken();
             r.asset.begin()[5] = 9;
             return Create({r});
         },
         "Cannot subtract the fee from an output of asset"},
        {"rate below the floor",
         [&] {
             CCoinControl cc;
             // GetMinimumFeeRate would raise such a rate to the floor. CreateTransaction must
             // refuse instead of paying more than the caller asked for, and zero passes only with
             // the override flag, which is not set here.
             cc.m_feerate = CFeeRate(0);
             return Create({Recipient(COIN, false)}, cc);
         },
         "Fee rate (0.000 rfa/vB) is lower than the minimum fee rate setting"},
    };
    for (const Case& c : cases) {
        const Created r = c.run();
        EXPECT_FALSE(r.ok) << c.name;
        // rfind with position 0 matches only at the start, so this is a prefix test. It leaves
        // room for texts that go on with details such as the asset.
        EXPECT_EQ(r.error.untranslated.rfind(c.text, 0), 0u) << c.name << ": " << r.error.untranslated;
        EXPECT_FALSE(r.tx) << c.name;
    }
}

TEST_F(WalletCreateTest, MaximalRecipientsSaturateToInsufficientFunds)
{
    Fund(3 * COIN);
    // With MAX_MONEY at 21 million coins, 5,000 payments come to about 1.05e19 units, above the
    // 9.22e18 a signed 64-bit amount can hold. A sum that wrapped would turn negative and seem
    // affordable; one that stops at the maximum is simply more than the wallet has.
    std::vector<WalletRecipient> recipients(5000, Recipient(MAX_MONEY, false));
    const Created c = Create(recipients);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error.untranslated, "Insufficient funds");
}

TEST_F(WalletCreateTest, HeavyTransactionIsRefused)
{
    // The payments below add up to 44 coins, so 300 coins leave the size as the only ground for
    // refusal. Even without its script, an explicit output takes 33 bytes for the asset, 9 for the
    // value and 1 for the nonce, a weight of 172, and 4,400 of them weigh 756,800.
    for (int i = 0; i < 3; ++i) Fund(100 * COIN);
    // About 4,400 explicit outputs weigh far more than 400,000.
    std::vector<WalletRecipient> recipients(4400, Recipient(COIN / 100, false));
    const Created c = Create(recipients);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error.untranslated, "Transaction too large");
}

TEST_F(WalletCreateTest, FeeRatesFollowCoinControlAndSettings)
{
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    const CFeeRate relay = m_node->Chain().relayMinFee();
    // Setting the wallet's minimum 500 above the relay fee makes it the higher of the two, so it
    // is the floor in the rows below.
    m_wallet->m_min_fee = CFeeRate(relay.GetFeePerK() + 500);
    const CFeeRate required = GetRequiredFeeRate(*m_wallet);
    EXPECT_EQ(required, m_wallet->m_min_fee);
    struct Case {
        const char* name;
        std::optional<CFeeRate> rate;
        bool override_rate;
        std::optional<unsigned> target;
        CFeeRate pay_tx_fee;
        CFeeRate fallback;
        CFeeRate expected;
        int reason;
    };
    // The rows follow the order of precedence: a rate in coin control, then the wallet's own fee
    // setting unless a target is given, then the fallback, as there is no estimate. Results below
    // the floor are raised to it, except for an overriding rate and for a fallback of 0, which
    // stays 0 to show that no rate could be found.
    const std::vector<Case> cases{
        {"override keeps zero", CFeeRate(0), true, std::nullopt, CFeeRate(0), CFeeRate(2000), CFeeRate(0), FEE_REASON_USER_FEE},
        {"explicit below floor", CFeeRate(1), false, std::nullopt, CFeeRate(0), CFeeRate(2000), required, FEE_REASON_MIN_REQUIRED},
        {"explicit above floor", CFeeRate(50000), false, std::nullopt, CFeeRate(0), CFeeRate(2000), CFeeRate(50000), FEE_REASON_USER_FEE},
        {"paytxfee", std::nullopt, false, std::nullopt, CFeeRate(30000), CFeeRate(2000), CFeeRate(30000), FEE_REASON_USER_FEE},
        {"paytxfee ignored with a target", std::nullopt, false, 3u, CFeeRate(30000), CFeeRate(40000), CFeeRate(40000),
         FEE_REASON_FALLBACK_FEE},
        {"no fallback", std::nullopt, false, std::nullopt, CFeeRate(0), CFeeRate(0), CFeeRate(0), FEE_REASON_FALLBACK_FEE},
        {"fallback below floor", std::nullopt, false, std::nullopt, CFeeRate(0), CFeeRate(1), required, FEE_REASON_MIN_REQUIRED},
    };
    for (const Case& c : cases) {
        CCoinControl cc;
        cc.m_feerate = c.rate;
        cc.m_override_fee_rate = c.override_rate;
        cc.m_confirm_target = c.target;
        // Both settings are written on each pass, so no row inherits a value from the one before.
        m_wallet->m_pay_tx_fee = c.pay_tx_fee;
        m_wallet->m_fallback_fee = c.fallback;
        SmartFeeDetail details;
        EXPECT_EQ(GetMinimumFeeRate(*m_wallet, cc, &details), c.expected) << c.name;
        EXPECT_EQ(details.reason, c.reason) << c.name;
        EXPECT_EQ(GetMinimumFeeRate(*m_wallet, cc, nullptr), c.expected) << c.name;
        // The fee has to follow from the same rate: 50,000 per 1,000 vbytes gives 12,500 for 250.
        EXPECT_EQ(GetMinimumFee(*m_wallet, 250, cc, nullptr), c.expected.GetFee(250)) << c.name;
    }
    // Discard: an empty estimate and a -discardfee below the dust rate.
    m_wallet->m_discard_rate = CFeeRate(0);
    EXPECT_EQ(GetDiscardRate(*m_wallet), m_node->Chain().relayDustFee());
    EXPECT_EQ(GetRequiredFee(*m_wallet, 1000), required.GetFee(1000));
}

TEST_F(WalletCreateTest, TipIsCurrentForEightHours)
{
    // The lambda returns a value, so a failed lookup can only be reported with EXPECT; ASSERT
    // needs a function returning void.
    const int64_t tip_time = [&] {
        int64_t t{0};
        EXPECT_TRUE(m_node->Chain().findBlock(m_node->TipHash(), interfaces::FoundBlock().time(t)));
        return t;
    }();
    const int64_t saved = GetMockTime();
    // Eight hours are 8 * 3,600 = 28,800 seconds. The limit itself still counts as current, and
    // one second more does not.
    SetMockTime(tip_time + 28800);
    EXPECT_TRUE(IsCurrentForAntiFeeSniping(m_node->Chain(), m_node->TipHash()));
    SetMockTime(tip_time + 28801);
    EXPECT_FALSE(IsCurrentForAntiFeeSniping(m_node->Chain(), m_node->TipHash()));
    // The mock time is shared by the whole process, so the earlier value is put back for the tests
    // that follow.
    SetMockTime(saved);
    // Asking about a block the chain does not know breaks a precondition, which is reported as an
    // exception and not as false.
    EXPECT_THROW(IsCurrentForAntiFeeSniping(m_node->Chain(), uint256::ONE), NonFatalCheckError);
    // Quillon mode (this chain): always 0.
    EXPECT_EQ(ChooseAntiFeeSnipingLockTime(m_node->Chain(), m_node->TipHash(), m_node->Height()), 0u);
}

TEST(AntiFeeSnipingLockTime, BackOffNeverGoesBelowZero)
{
    struct Case {
        int height, draw, back_off;
        uint32_t expected;
    };
    // Only a draw of 0 moves the lock time back: 1000 - 99 = 901 and 50 - 49 = 1, while 50 - 73
    // stops at 0, since a negative number would wrap in the unsigned result. Draws of 3 and 9
    // return the height unchanged, whatever the back-off.
    for (const Case& c : std::vector<Case>{{50, 0, 73, 0}, {50, 0, 50, 0}, {50, 0, 49, 1}, {50, 3, 73, 50}, {1000, 0, 99, 901},
                                           {1000, 9, 0, 1000}}) {
        EXPECT_EQ(AntiFeeSnipingLockTime(c.height, c.draw, c.back_off), c.expected) << c.height << " " << c.back_off;
    }
}

} // namespace

namespace {

// Adds asset creation to the payment helpers. Issue confirms its transaction and returns the ids
// that Reissue needs, whereas Reissue only creates one and leaves it to the caller to submit.
class WalletIssuanceTest : public WalletCreateTest
{
protected:
    struct Issued {
        CAsset asset;
        CAsset token;
        uint256 entropy;
    };

    /** Issues amount of a new asset and one token to the wallet itself. */
    Issued Issue(CAmount amount, bool blind)
    {
        const CScript to_asset = NewScript(*m_wallet);
        const CScript to_token = NewScript(*m_wallet);
        // The ids of a new asset and its token depend on the first input, which is known only
        // after coins are chosen. Placeholders therefore mark the two outputs until then.
        std::vector<WalletRecipient> recipients{
            {to_asset, amount, IssuancePlaceholderAsset(), blind ? BlindingKeyOf(*m_wallet, to_asset) : CPubKey(), false},
            {to_token, COIN, IssuancePlaceholderToken(), blind ? BlindingKeyOf(*m_wallet, to_token) : CPubKey(), false},
        };
        IssuanceRequest issuance;
        issuance.blind_issuance = blind;
        // The contract hash goes into the entropy together with the outpoint, so the same value is
        // needed again below to work out the ids.
        issuance.contract_hash = GetRandHash();
        Created c;
        SmartFeeDetail info;
        c.ok = CreateTransaction(*m_wallet, recipients, c.tx, c.fee, c.change_position, c.error, CCoinControl(), info, true, &c.plan,
                                 &issuance);
        EXPECT_TRUE(c.ok) << c.error.untranslated;
        // The empty result has a null asset, which callers check before using the ids.
        if (!c.ok) return {};
        EXPECT_NO_FATAL_FAILURE(AcceptAndMine(*c.tx));
        Issued issued;
        // The ids are recomputed from the input that carries the issuance, entropy first because
        // both derive from it. The token also depends on whether the amount was blinded, so a
        // wrong flag gives a token the wallet does not hold.
        GenerateAssetEntropy(issued.entropy, c.tx->vin[0].prevout, issuance.contract_hash);
        CalculateAsset(issued.asset, issued.entropy);
        CalculateReissuanceToken(issued.token, issued.entropy, blind);
        EXPECT_EQ(c.tx->vin[0].assetIssuance.nAmount.IsCommitment(), blind);
        const AssetAmountMap balances = GetSpendableBalances(*m_wallet);
        // at() throws for an asset that is absent, so a missing one is counted as 0 and fails the
        // comparison instead.
        EXPECT_EQ(balances.count(issued.asset) ? balances.at(issued.asset) : 0, amount);
        EXPECT_EQ(balances.count(issued.token) ? balances.at(issued.token) : 0, COIN);
        return issued;
    }

    Created Reissue(const Issued& issued, CAmount amount, bool with_plan)
    {
        const CScript to_asset = NewScript(*m_wallet);
        const CScript to_token = NewScript(*m_wallet);
        // Reissuing requires spending the token, so the wallet pays the whole token amount back to
        // itself and can reissue again later.
        std::vector<WalletRecipient> recipients{
            {to_asset, amount, IssuancePlaceholderAsset(), BlindingKeyOf(*m_wallet, to_asset), false},
            {to_token, COIN, issued.token, BlindingKeyOf(*m_wallet, to_token), false},
        };
        IssuanceRequest issuance;
        issuance.reissue_asset = issued.asset;
        issuance.reissue_token = issued.token;
        issuance.entropy = issued.entropy;
        Created c;
        SmartFeeDetail info;
        c.ok = CreateTransaction(*m_wallet, recipients, c.tx, c.fee, c.change_position, c.error, CCoinControl(), info, true,
                                 with_plan ? &c.plan : nullptr, &issuance);
        return c;
    }
};

TEST_F(WalletIssuanceTest, BlindedIssuanceAndReissuance)
{
    Fund(10 * COIN, /*blinded=*/true);
    const Issued issued = Issue(1000 * COIN, /*blind=*/true);
    ASSERT_FALSE(issued.asset.IsNull());
    // Without a plan the amount stays explicit, which does not derive the
    // token that was issued blinded.
    const Created mismatch = Reissue(issued, 5 * COIN, /*with_plan=*/false);
    EXPECT_FALSE(mismatch.ok);
    EXPECT_EQ(mismatch.error.untranslated,
              "Cannot build this reissuance: the issuance amount's blinding does not match the reissuance token that was issued. A token "
              "issued blinded requires a blinded reissuance amount, and one issued explicitly requires an explicit amount.");
    // The refused attempt sent nothing, so the token is still unspent and the same request can be
    // repeated with a plan.
    const Created c = Reissue(issued, 5 * COIN, /*with_plan=*/true);
    ASSERT_TRUE(c.ok) << c.error.untranslated;
    ASSERT_NO_FATAL_FAILURE(AcceptAndMine(*c.tx));
    const AssetAmountMap balances = GetSpendableBalances(*m_wallet);
    // The total is the 1,000 coins first issued plus 5 reissued; the token came back whole.
    EXPECT_EQ(balances.at(issued.asset), 1005 * COIN);
    EXPECT_EQ(balances.at(issued.token), COIN);
}

} // namespace

namespace {

TEST_F(WalletIssuanceTest, PaysTwoAssetsWithTheFeeInAThird)
{
    Fund(10 * COIN, /*blinded=*/true);
    const Issued fee_asset = Issue(1000 * COIN, /*blind=*/false);
    const Issued other = Issue(500 * COIN, /*blind=*/true);
    ASSERT_FALSE(fee_asset.asset.IsNull());
    ASSERT_FALSE(other.asset.IsNull());
    // Put back however the test ends.
    struct AnyAssetFees {
        bool saved{g_con_any_asset_fees};
        AnyAssetFees() { g_con_any_asset_fees = true; }
        ~AnyAssetFees()
        {
            ExchangeRateMap::GetInstance().ResetToPolicyAsset();
            g_con_any_asset_fees = saved;
        }
    } any_asset_fees;
    // The fee asset is worth half the policy asset.
    ExchangeRateMap::GetInstance().ReplaceAll({{m_pegged, 100000000}, {fee_asset.asset, 50000000}});

    CCoinControl cc;
    cc.m_fee_asset = fee_asset.asset;
    WalletRecipient second = Recipient(10 * COIN, true);
    second.asset = other.asset;
    // The payments use the policy asset and the second asset while the fee uses a third, so
    // CheckBalanced has to find each of the three sums at zero on its own.
    const Created c = Create({Recipient(COIN, true), second}, cc);
    CheckBalanced(c);
    bool fee_in_asset = false;
    for (const CTxOut& out : c.tx->vout) {
        if (out.IsFee()) fee_in_asset = out.nAsset.GetAsset() == fee_asset.asset;
    }
    EXPECT_TRUE(fee_in_asset);
    EXPECT_NO_FATAL_FAILURE(AcceptAndMine(*c.tx));

    // An asset without a rate is refused before anything is selected.
    cc.m_fee_asset = other.asset;
    const Created refused = Create({Recipient(COIN, false)}, cc);
    EXPECT_EQ(refused.error.untranslated, "The chosen fee asset is not accepted (no exchange rate on this node); choose a different fee asset");
}

} // namespace

namespace {

TEST_F(WalletCreateTest, ManyMaximalCoinsSelectWithoutWrapping)
{
    // A foreign-looking receipt of 5,000 maximal coins of one asset.
    CAsset big;
    big.begin()[0] = 0x5a;
    big.begin()[31] = 0x01;
    std::vector<TestOutput> outputs;
    const CScript script = NewScript(*m_wallet);
    for (int i = 0; i < 5000; ++i) outputs.push_back({script, MAX_MONEY, big});
    const CTransaction receipt = MakeTx({OutsideOutpoint()}, outputs);
    // The receipt goes straight into the wallet and not through the node, which lets it hold
    // amounts that were never issued.
    LoadTx(*m_wallet, receipt, TxStateConfirmed(m_node->TipHash(), m_node->Height(), 1), uint32_t(GetTimeSeconds()));

    std::lock_guard lock(m_wallet->m_wallet_mutex);
    std::vector<COutput> coins;
    AvailableCoins(*m_wallet, coins);
    ASSERT_EQ(coins.size(), 5000u);
    const AssetAmountMap balances = GetSpendableBalances(*m_wallet);
    // The sum of 5,000 maximal coins does not fit a signed 64-bit amount, so the balance stays at
    // the largest value instead of wrapping.
    EXPECT_EQ(balances.at(big), std::numeric_limits<CAmount>::max());

    CoinSelectionParams params;
    // Selection in the coins' own asset (all three algorithms see them).
    params.m_fee_asset = big;
    params.m_effective_feerate = CFeeRate(1000);
    // Seven maximal amounts still fit, at about 1.47e16 units. No coin exceeds MAX_MONEY, so at
    // least seven inputs are needed.
    const AssetAmountMap targets{{big, 7 * MAX_MONEY}};
    const auto result = SelectInputs(*m_wallet, coins, targets, CCoinControl(), params);
    ASSERT_TRUE(result);
    const AssetAmountMap selected = result->GetSelectedValue();
    EXPECT_GE(selected.at(big), 7 * MAX_MONEY);
    EXPECT_GE(result->GetInputSet().size(), 7u);
}

TEST_F(WalletCreateTest, AvailableCoinsFilters)
{
    const auto a = Fund(3 * COIN);
    Fund(3 * COIN, /*blinded=*/true);
    Fund(3 * COIN);
    std::lock_guard lock(m_wallet->m_wallet_mutex);
    std::vector<COutput> coins;
    // The limits are the smallest coin, the largest coin and the sum at which to stop: 3 coins
    // fall short of 5, and 3 + 3 = 6 reach it. The list is refilled on each call, as the smaller
    // counts below show.
    AvailableCoins(*m_wallet, coins, nullptr, 1, MAX_MONEY, 5 * COIN);
    EXPECT_EQ(coins.size(), 2u); // stops once the sum reaches 5
    AvailableCoins(*m_wallet, coins, nullptr, 1, MAX_MONEY, MAX_MONEY, 1);
    EXPECT_EQ(coins.size(), 1u);
    CCoinControl cc;
    // Without automatic inputs only coins the caller selected may be listed, so an empty selection
    // gives an empty list.
    cc.m_add_inputs = false;
    AvailableCoins(*m_wallet, coins, &cc);
    EXPECT_TRUE(coins.empty());
    cc.SelectOutpoint(a.first);
    AvailableCoins(*m_wallet, coins, &cc);
    ASSERT_EQ(coins.size(), 1u);
    EXPECT_EQ(coins[0].wtx->GetHash(), a.first.hash);
    CCoinControl explicit_only;
    explicit_only.m_explicit_only = true;
    AvailableCoins(*m_wallet, coins, &explicit_only);
    EXPECT_EQ(coins.size(), 2u);
    for (const COutput& c : coins) EXPECT_FALSE(IsOutputConfidential(*c.wtx, c.n));
    AvailableCoins(*m_wallet, coins, nullptr, 1, 2 * COIN); // the pegged maximum
    EXPECT_TRUE(coins.empty());
    // Locking takes the coin out of the list although it is still unspent, leaving the other two.
    ASSERT_TRUE(m_wallet->LockCoin(a.first));
    AvailableCoins(*m_wallet, coins);
    EXPECT_EQ(coins.size(), 2u);
}

TEST_F(WalletCreateTest, RandomRequestsSucceedIntoThePoolOrFailWithAText)
{
    std::vector<std::pair<COutPoint, CTxOut>> funded;
    // This gives coins of 1, 2, 3 and 4, with those of 2 and 4 blinded, 10 coins in all.
    for (int i = 0; i < 4; ++i) funded.push_back(Fund((i + 1) * COIN, /*blinded=*/i % 2 == 1));
    // These are the starts of the refusals a request may meet. Any other text fails the round.
    const std::vector<std::string> texts{
        "Transaction must have at least one recipient",
        "Transaction amounts must not be negative",
        "No asset provided for recipient",
        "Transaction amount too small",
        "Insufficient funds",
        "Transaction change output index out of range",
        "Cannot subtract the fee from an output of asset",
        "Fee rate (",
        "The transaction amount is too small to pay the fee",
        "The transaction amount is too small to send after the fee has been deducted",
        "Transaction needs a change address",
    };
    // The fixed seed draws the same numbers on each run of a build, so a failing round can be
    // repeated.
    FastRandomContext rng(uint256::ONE);
    CAsset unknown;
    unknown.begin()[0] = 0x77;
    int successes = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<WalletRecipient> recipients;
        for (uint64_t n = rng.randrange(4); n > 0; --n) {
            // Amounts run from 0 to just under 6 coins. One draw in twenty takes 7 coins off,
            // which makes any of them negative.
            WalletRecipient r = Recipient(CAmount(rng.randrange(6 * COIN)) - (rng.randrange(20) == 0 ? 7 * COIN : 0),
                                          rng.randrange(2) == 1, rng.randrange(4) == 0);
            if (rng.randrange(10) == 0) r.asset = unknown;
            if (rng.randrange(20) == 0) r.asset = CAsset();
            recipients.push_back(r);
        }
        CCoinControl cc;
        if (rng.randrange(3) == 0) {
            const auto& coin = funded[rng.randrange(funded.size())];
            // One selection in four names output 50, which the funding transaction is not expected
            // to have, so invalid choices are tried too.
            cc.SelectOutpoint(rng.randrange(4) == 0 ? COutPoint(coin.first.hash, 50) : coin.first);
            cc.m_allow_other_inputs = rng.randrange(2) == 1;
        }
        if (rng.randrange(5) == 0) cc.m_feerate = CFeeRate(CAmount(rng.randrange(20000)));
        // This gives -1 to 3; with at most three recipients, the higher positions are often out of
        // range.
        const int position = int(rng.randrange(5)) - 1;
        Created c;
        {
            c.change_position = position;
            SmartFeeDetail info;
            c.ok = CreateTransaction(*m_wallet, recipients, c.tx, c.fee, c.change_position, c.error, cc, info, true, &c.plan, nullptr);
        }
        if (c.ok) {
            ++successes;
            CheckBalanced(c);
            // The acceptance is only a trial: nothing enters the pool or is committed to the
            // wallet, so each round starts from the same four coins.
            const MempoolAcceptResult accept = m_node->Chain().testMempoolAccept(c.tx);
            EXPECT_EQ(accept.m_result_type, MempoolAcceptResult::ResultType::ACCEPTED) << round << ": " << accept.m_state.ToString();
        } else {
            const bool known = std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return c.error.untranslated.rfind(t, 0) == 0; });
            EXPECT_TRUE(known) << round << ": " << c.error.untranslated;
        }
    }
    // Without a minimum of successes the test would also pass if nearly all requests were refused.
    EXPECT_GT(successes, 5);
}

} // namespace
