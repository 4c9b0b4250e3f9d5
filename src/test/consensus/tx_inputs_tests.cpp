// The input checks over a coins cache on an in-memory base view: balance in
// both modes and through the queue, missing coins, coinbase maturity with
// and without the chain's override, peg-in inputs without a usable proof,
// fee range rules, and the signature-operation costs read from the coins.
#include <consensus/tx_inputs.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <coins.h>
#include <script/verify_flags.h>
#include <test/consensus/amount_fixture.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>
#include <tinyformat.h>
#include <util/moneystr.h>

#include <gtest/gtest.h>

using namespace amount_fixture;

namespace {

// Saves the two maturity globals when constructed and writes them back when destroyed, also when a
// failed ASSERT leaves the test early. It must be created before the globals are changed.
struct MaturityGuard {
    int maturity = g_coinbase_maturity, height = g_coinbase_maturity_height;
    ~MaturityGuard()
    {
        g_coinbase_maturity = maturity;
        g_coinbase_maturity_height = height;
    }
};

// Tests build a transaction with maker, put its spent outputs into view with AddCoins and run
// Check. Fees and claimed peg-ins collect in the fixture over the Check calls of one test, so a
// later call sees what earlier ones added.
class InputRules : public ::testing::Test
{
protected:
    ModeGuard guard{true};
    Maker maker;
    CAsset pegged;
    // Declared before view, which holds a pointer to it; members are destroyed in reverse order,
    // so the base outlives the cache.
    CCoinsView base;
    CCoinsViewCache view{&base};
    // Filled by CheckTxInputs and also read by it: the running total is range-checked, as a
    // block's fees would be.
    AssetAmountMap fees;
    std::set<PeginKey> pegins;

    void SetUp() override
    {
        SelectParams("regtest");
        g_con_quillonmode = true;
        pegged = Params().GetConsensus().pegged_asset;
    }

    /** Puts b's spent outputs into the view as coins at height, coinbase or not. */
    void AddCoins(const Built& b, int height = 1, bool coinbase = false)
    {
        // Pairs spent output i with input i, so b.mtx.vin needs at least as many entries as
        // b.spent. Inputs beyond b.spent get no coin.
        for (size_t i = 0; i < b.spent.size(); ++i) view.InsertCoin(b.mtx.vin[i].prevout, Coin(b.spent[i], height, coinbase), false);
    }

    // The default height of 200 lies well above the height of 1 that AddCoins gives its coins.
    // Callers pass a fresh or still valid state, since a rejection is recorded in it.
    bool Check(const CTransaction& tx, TxValidationState& state, int spend_height = 200, CCheckList* queue = nullptr, bool script_checks = true)
    {
        return Consensus::CheckTxInputs(tx, state, view, spend_height, fees, pegins, queue, false, script_checks, {});
    }
};

TEST_F(InputRules, BalanceDecidesAndFeesAccumulate)
{
    const Built good = maker.Make({{pegged, 60, true}, {pegged, 50, true}},
                                  {{pegged, 70, true, PayScript(1)}, {pegged, 39, true, PayScript(2)}, {pegged, 1, false}});
    AddCoins(good);
    TxValidationState state;
    EXPECT_TRUE(Check(CTransaction(good.mtx), state)) << state.ToString();
    // The single fee output of 1 is what the accepted transaction adds to the map (60 + 50 in, 70
    // + 39 + 1 out).
    EXPECT_EQ(fees, (AssetAmountMap{{pegged, 1}}));

    // One unit more on the first output: 111 out against 110 in, with proofs that are valid for
    // the amounts they commit to.
    const Built over = maker.Make({{pegged, 60, true}, {pegged, 50, true}},
                                  {{pegged, 71, true, PayScript(1)}, {pegged, 39, true, PayScript(2)}, {pegged, 1, false}});
    AddCoins(over);
    const CTransaction over_tx(over.mtx);
    EXPECT_FALSE(Check(over_tx, state));
    EXPECT_EQ(state.GetResult(), TxValidationResult::TX_CONSENSUS);
    EXPECT_EQ(state.GetRejectReason(), "bad-txns-in-ne-out");
    EXPECT_EQ(state.GetDebugMessage(), "value in != value out");

    // Through a queue the same transaction passes here and its balance check
    // fails later with the tally code.
    CCheckList queue;
    TxValidationState queued;
    // The balance is now left to the queued check, so a true result is provisional until the queue
    // has run.
    EXPECT_TRUE(Check(over_tx, queued, 200, &queue));
    ASSERT_FALSE(queue.empty());
    const auto verdicts = RunChecks(queue, 1);
    // The balance check is queued first, so its verdict is at index 0.
    EXPECT_FALSE(verdicts[0].passed);
    EXPECT_EQ(verdicts[0].error, SCRIPT_ERR_PEDERSEN_TALLY);

    // Without script checks the amounts are not looked at.
    TxValidationState unchecked;
    // Turning script checks off skips the amount proofs as well, so the transaction refused above
    // goes through.
    EXPECT_TRUE(Check(over_tx, unchecked, 200, nullptr, false));
}

TEST_F(InputRules, PlainModeComparesExplicitTotals)
{
    // Set after SetUp turned the flag on; the fixture's guard puts the old value back. Amounts in
    // this mode have no asset, hence the null CAsset in the legs.
    g_con_quillonmode = false;
    const Built over = maker.Make({{CAsset(), 10, false}}, {{CAsset(), 11, false, PayScript(1)}});
    AddCoins(over);
    TxValidationState state;
    EXPECT_FALSE(Check(CTransaction(over.mtx), state));
    EXPECT_EQ(state.GetRejectReason(), "bad-txns-in-belowout");
    EXPECT_EQ(state.GetDebugMessage(), "value in (" + FormatMoney(10) + ") < value out (" + FormatMoney(11) + ")");

    const Built fine = maker.Make({{CAsset(), 10, false}}, {{CAsset(), 7, false, PayScript(1)}});
    AddCoins(fine);
    TxValidationState ok;
    EXPECT_TRUE(Check(CTransaction(fine.mtx), ok)) << ok.ToString();
    // Plain mode has no fee output; the fee is what the outputs leave over, 10 - 7 = 3, filed
    // under the null asset. The exact match also shows that the refused transaction added nothing.
    EXPECT_EQ(fees, (AssetAmountMap{{CAsset(), 3}}));
}

TEST_F(InputRules, MissingCoinsAndCoinbaseMaturity)
{
    const Built b = maker.Make({{pegged, 10, false}}, {{pegged, 9, false, PayScript(1)}, {pegged, 1, false}});
    const CTransaction tx(b.mtx);
    TxValidationState missing;
    // Runs before AddCoins, so the view does not know the coin yet.
    EXPECT_FALSE(Check(tx, missing));
    EXPECT_EQ(missing.GetResult(), TxValidationResult::TX_MISSING_INPUTS);
    // Pins the numeric value of the result as well as its name, so reordering the enum would be
    // noticed.
    EXPECT_EQ(int(missing.GetResult()), 5);
    EXPECT_EQ(missing.GetRejectReason(), "bad-txns-inputs-missingorspent");
    EXPECT_EQ(missing.GetDebugMessage(), "CheckTxInputs: inputs missing/spent");

    // From here on the coin exists, as a coinbase output of height 100; the depth in the cases
    // below is the spending height less 100.
    AddCoins(b, 100, true);
    MaturityGuard restore;
    struct Case {
        int maturity, from_height, spend_height;
        bool ok;
    };
    // With the override at 0 the usual depth of 100 applies: 199 gives 99 and fails, 200 gives 100
    // and passes. An override of 10 lets height 110 through and stops 109. In the last case
    // neither the coin's height nor the spending height reaches 300, so depth 10 is measured
    // against 100 again.
    const Case cases[] = {
        {0, 0, 199, false}, // depth 99
        {0, 0, 200, true},
        {10, 1, 110, true},
        {10, 1, 109, false},
        {10, 300, 110, false}, // the override does not apply yet
    };
    for (const Case& c : cases) {
        g_coinbase_maturity = c.maturity;
        g_coinbase_maturity_height = c.from_height;
        TxValidationState state;
        EXPECT_EQ(Check(tx, state, c.spend_height), c.ok) << c.spend_height << " " << state.ToString();
        if (!c.ok) {
            EXPECT_EQ(int(state.GetResult()), 6);
            EXPECT_EQ(state.GetRejectReason(), "bad-txns-premature-spend-of-coinbase");
            EXPECT_EQ(state.GetDebugMessage(), tinyformat::format("tried to spend coinbase at depth %d", c.spend_height - 100));
        }
    }
}

// No coins are added here: a peg-in takes its value from its proof and not from the view, so the
// refusal must name the witness and not a missing input.
TEST_F(InputRules, PeginWithoutUsableProofIsRefused)
{
    Built b = maker.Make({{pegged, 10, false}}, {{pegged, 9, false, PayScript(1)}, {pegged, 1, false}});
    b.mtx.vin[0].m_is_pegin = true;
    // The input has no witness entry at all, which must read as an absent proof and not as an
    // index past the end.
    b.mtx.witness.vtxinwit.clear();
    TxValidationState no_witness;
    EXPECT_FALSE(Check(CTransaction(b.mtx), no_witness));
    EXPECT_EQ(int(no_witness.GetResult()), 7);
    EXPECT_EQ(no_witness.GetRejectReason(), "bad-pegin-witness");
    EXPECT_EQ(no_witness.GetDebugMessage(), "");

    b.mtx.witness.vtxinwit.resize(1);
    // Now a stack of six items is there, but filled with arbitrary bytes, so the refusal has to
    // come from examining the contents.
    b.mtx.witness.vtxinwit[0].m_pegin_witness.stack = {std::vector<unsigned char>(8, 1), std::vector<unsigned char>(32, 2),
                                                      std::vector<unsigned char>(32, 3), {0x51}, {0x00}, {0x00}};
    TxValidationState bad_proof;
    EXPECT_FALSE(Check(CTransaction(b.mtx), bad_proof));
    EXPECT_EQ(bad_proof.GetRejectReason(), "bad-pegin-witness");
    // A refused claim must leave no key in the set, or a later valid claim of the same deposit in
    // the same block would be turned down as a duplicate.
    EXPECT_TRUE(pegins.empty());
}

TEST_F(InputRules, FeeRanges)
{
    // The sums agree, 10 in and 10 + 0 out, so the fee output of zero is the reason for the
    // refusal.
    const Built zero_fee = maker.Make({{pegged, 10, false}}, {{pegged, 10, false, PayScript(1)}, {pegged, 0, false}});
    AddCoins(zero_fee);
    TxValidationState state;
    EXPECT_FALSE(Check(CTransaction(zero_fee.mtx), state));
    EXPECT_EQ(state.GetRejectReason(), "bad-txns-fee-outofrange");

    const Built fee = maker.Make({{pegged, 10, false}}, {{pegged, 8, false, PayScript(1)}, {pegged, 2, false}});
    AddCoins(fee);
    // The transaction's own fee of 2 is in range, but added to this total it gives MAX_MONEY + 1,
    // which the block-wide limit refuses.
    fees[pegged] = MAX_MONEY - 1;
    TxValidationState total;
    EXPECT_FALSE(Check(CTransaction(fee.mtx), total));
    EXPECT_EQ(total.GetRejectReason(), "bad-block-total-fee-outofrange");
}

TEST_F(InputRules, SigOpCostReadsTheSpentScripts)
{
    // A pay-to-script-hash coin whose redeem script holds two key checks.
    const CScript redeem = CScript() << OP_CHECKSIG << OP_CHECKSIG;
    Built b = maker.Make({{pegged, 10, false}}, {{pegged, 9, false, PayScript(1)}, {pegged, 1, false}});
    std::vector<unsigned char> redeem_bytes(redeem.begin(), redeem.end());
    // The hash is filler and does not match the redeem script. Counting does not compare the two;
    // it takes the last push of scriptSig as the redeem script.
    b.spent[0].scriptPubKey = CScript() << OP_HASH160 << std::vector<unsigned char>(20, 0x33) << OP_EQUAL;
    b.mtx.vin[0].scriptSig = CScript() << redeem_bytes;
    AddCoins(b);
    const CTransaction tx(b.mtx);
    EXPECT_EQ(GetP2SHSigOpCount(tx, view), 2u);
    // Operations outside the witness weigh four each, so the two key checks cost 8. Without the
    // P2SH flag the redeem script is not opened and the cost is 0.
    EXPECT_EQ(GetTransactionSigOpCost(tx, view, SCRIPT_VERIFY_P2SH), 8);
    EXPECT_EQ(GetTransactionSigOpCost(tx, view, 0), 0);

    // A peg-in with a witness list shorter than its inputs adds nothing; the
    // ordinary input spends a version-0 key hash, one operation.
    Built p = maker.Make({{pegged, 10, false}, {pegged, 5, false}}, {{pegged, 14, false, PayScript(1)}, {pegged, 1, false}});
    p.mtx.vin[1].m_is_pegin = true;
    p.mtx.witness.vtxinwit.resize(1);
    Built coins_of_p = p;
    // Both lists are cut to one entry so that AddCoins supplies a coin for the ordinary input
    // alone. The peg-in has none, and the cost must come out without one.
    coins_of_p.spent.resize(1);
    coins_of_p.mtx.vin.resize(1);
    AddCoins(coins_of_p);
    // Witness operations are not scaled by four, so the one key hash spend costs 1.
    EXPECT_EQ(GetTransactionSigOpCost(CTransaction(p.mtx), view, SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS), 1);
}

TEST_F(InputRules, RandomInputsFailCleanly)
{
    // Peg-in marks, witness stacks, issuance fields and values a peer
    // controls, scattered: every variant passes or is rejected as a value.
    const Built base_tx = maker.Make({{pegged, 60, true}, {pegged, 50, false}},
                                     {{pegged, 70, true, PayScript(1)}, {pegged, 39, false, PayScript(2)}, {pegged, 1, false}});
    // The coins are added once and serve all iterations, as the variants change the transaction
    // and not the view.
    AddCoins(base_tx);
    robustness::Rng rng(0x696e70757473ULL);
    for (int i = 0; i < 400; ++i) {
        Built b = base_tx;
        const size_t in = size_t(rng.Below(2));
        switch (rng.Below(5)) {
        case 0: b.mtx.vin[in].m_is_pegin = true; break;
        // Gives the input a stack of 0 to 7 items of up to 39 bytes, marked as a peg-in half of
        // the time. In half of the draws the witness list is then cut to 0 or 1 entries, fewer
        // than the two inputs.
        case 1: {
            b.mtx.vin[in].m_is_pegin = rng.Below(2) == 0;
            auto& stack = b.mtx.witness.vtxinwit[in].m_pegin_witness.stack;
            stack.resize(rng.Below(8));
            for (auto& item : stack) item.assign(size_t(rng.Below(40)), uint8_t(rng.Next()));
            if (rng.Below(2)) b.mtx.witness.vtxinwit.resize(rng.Below(2));
            break;
        }
        // The mask keeps the random index clear of the bits outside the index range, so the change
        // amounts to pointing at another output, usually one without a coin.
        case 2: b.mtx.vin[in].prevout.n = uint32_t(rng.Next()) & COutPoint::OUTPOINT_INDEX_MASK; break;
        case 3: b.mtx.vin[in].assetIssuance.nAmount.SetToAmount(CAmount(rng.Next())); break;
        default: b.mtx.vout[rng.Below(3)].nValue.SetToAmount(CAmount(rng.Next())); break;
        }
        const CTransaction tx(b.mtx);
        TxValidationState state;
        // Fresh containers for each variant; with the fixture's own, fees and claims of earlier
        // iterations could decide the verdict of a later one.
        AssetAmountMap fee_map;
        std::set<PeginKey> spent;
        bool ok = false;
        EXPECT_NO_THROW(ok = Consensus::CheckTxInputs(tx, state, view, 200, fee_map, spent, nullptr, false, true, {}));
        // The return value and the state must agree, so a caller may rely on either.
        EXPECT_EQ(ok, state.IsValid());
        // The cost is read from the spent scripts, so it is asked for only when the view has the
        // inputs; a variant with a changed outpoint may lack one.
        if (view.HasAllInputs(tx)) {
            EXPECT_NO_THROW((void)GetTransactionSigOpCost(tx, view, SCRIPT_VERIFY_P2SH | SCRIPT_VERIFY_WITNESS));
        }
    }
}

} // namespace
