// Confidential amount rules over real proofs: balance, range and surjection
// checks run at once and through a queue, the verdicts of queued checks on
// one and on eight threads, the coinbase and fee rules, and random damage to
// transactions and fee outputs.
#include <confidential_validation.h>

#include <chainparams.h>
#include <test/consensus/amount_fixture.h>
#include <test/primitives/mode_guard.h>
#include <test/primitives/robustness.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

#include <limits>

using namespace amount_fixture;

namespace {

// Each test builds transactions with maker, may damage them, and hands them to VerifyAmounts
// either directly through Verify or by way of a check list through Queued. The guard is the first
// member, so it is constructed before SetUp touches the mode flags and destroyed after the other
// members.
class AmountRules : public ::testing::Test
{
protected:
    ModeGuard guard{true};
    Maker maker;
    CAsset pegged;
    // A second asset beside the pegged one, for cases where a total over both assets would hide an
    // imbalance that the per-asset sums show.
    CAsset other = AssetOf(0x42);

    void SetUp() override
    {
        SelectParams("regtest");
        // The chain's selection sets the mode flags; these rules are the
        // confidential mode's.
        g_con_quillonmode = true;
        // Read here and not in a member initializer, because the parameters it comes from are
        // selected two steps earlier.
        pegged = Params().GetConsensus().pegged_asset;
    }

    /** The verdict of VerifyAmounts without a queue. */
    static bool Verify(const Built& b)
    {
        // With no queue the proofs are checked during the call, so the temporary CTransaction
        // lives long enough and the result is the full verdict.
        return VerifyAmounts(b.spent, CTransaction(b.mtx), false, nullptr, nullptr, false);
    }

    /** Queues the checks of b (VerifyAmounts must accept the queueing) and
     *  returns their verdicts: balance first, then range, then surjection. */
    static std::vector<Verdict> Queued(const Built& b, const CTransaction& tx, CCheckList& queue)
    {
        // A true result here means no more than that the checks were handed over; whether the
        // amounts hold is known once RunChecks has run them. The caller supplies tx, so it
        // outlives both steps.
        EXPECT_TRUE(VerifyAmounts(b.spent, tx, false, nullptr, &queue, false));
        return RunChecks(queue, 1);
    }

    /** Two blinded inputs of 60 and 50, two blinded outputs of 70 and 39, a fee of 1. */
    Built TwoByTwo(CAmount first_out = 70, const Options& opt = {})
    {
        // The inputs sum to 110 and so do 70 + 39 + 1. Passing 71 as first_out gives 111 out, with
        // commitments and proofs made for 71, so the balance is the one thing that is wrong. The
        // leg without a script is the fee output.
        return maker.Make({{pegged, 60, true}, {pegged, 50, true}},
                          {{pegged, first_out, true, PayScript(1)}, {pegged, 39, true, PayScript(2)}, {pegged, 1, false}}, opt);
    }
};

// The accepted shapes: blinded to blinded, explicit to blinded, explicit in two assets, and an
// issuance. The one refusal shows that an issued amount joins the input side and must come out
// again like a spent one.
TEST_F(AmountRules, BalancedTransactionsPass)
{
    EXPECT_TRUE(Verify(TwoByTwo()));
    // Explicit inputs, two blinded outputs and an explicit fee.
    EXPECT_TRUE(Verify(maker.Make({{pegged, 30, false}, {pegged, 20, false}},
                                  {{pegged, 25, true, PayScript(1)}, {pegged, 24, true, PayScript(2)}, {pegged, 1, false}})));
    // All explicit, two assets: balances per asset, needs no proofs.
    EXPECT_TRUE(Verify(maker.Make({{pegged, 10, false}, {other, 5, false}},
                                  {{pegged, 9, false, PayScript(1)}, {other, 5, false, PayScript(2)}, {pegged, 1, false}})));
    // An explicit issuance whose asset goes to an explicit output.
    EXPECT_TRUE(Verify(maker.Make({{pegged, 10, false, {}, 1000}},
                                  {{pegged, 10, false, PayScript(1)}, {CAsset(), 1000, false, PayScript(2), 0, true}})));
    // The pegged asset balances 10 to 10; the 1000 issued units have no output, so their asset's
    // sum is off by 1000.
    EXPECT_FALSE(Verify(maker.Make({{pegged, 10, false, {}, 1000}}, {{pegged, 10, false, PayScript(1)}})))
        << "the issued amount goes nowhere";
}

// Runs each damaged transaction three ways: inline for the overall verdict, queued for the verdict
// of the separate checks, and then its first failing check alone for the error code.
TEST_F(AmountRules, EachBrokenPropertyFailsOnlyItsCheck)
{
    struct Case {
        const char* name;
        std::function<Built()> make;
        // Applied to the finished transaction, after the proofs were made, so the proofs still
        // speak for the undamaged form.
        std::function<void(CMutableTransaction&)> damage;
        // Expected verdicts of the balance check and of the range and surjection checks of output
        // 0, the output the damage aims at.
        bool tally_ok, range_ok, surjection_ok;
        // The code of the first check that fails in queue order. It matters where two fail: the
        // swapped generator breaks both proofs of output 0, and the range check comes earlier in
        // the queue.
        ScriptError unqueued;
    };
    const auto none = [](CMutableTransaction&) {};
    // The swapped generator leaves the value commitments alone, so the balance still holds, while
    // the range and surjection proofs of that output were made for the old generator and both
    // fail. The reordered targets touch neither amounts nor range proofs.
    const std::vector<Case> cases = {
        {"one unit too many out, recommitted with valid proofs", [&] { return TwoByTwo(71); }, none, false, true, true,
         SCRIPT_ERR_PEDERSEN_TALLY},
        {"another valid generator on an output", [&] { return TwoByTwo(); },
         [&](CMutableTransaction& m) { m.vout[0].nAsset.vchCommitment = maker.OtherGenerator(pegged); }, true, false, false,
         SCRIPT_ERR_RANGEPROOF},
        {"surjection proofs over reordered targets", [&] { return TwoByTwo(70, {.reorder_targets = true}); }, none, true, true,
         false, SCRIPT_ERR_UNKNOWN_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Built b = c.make();
        c.damage(b.mtx);
        // Built after the damage, since a CTransaction is a fixed copy and would not see later
        // changes to b.mtx.
        const CTransaction tx(b.mtx);
        EXPECT_FALSE(VerifyAmounts(b.spent, tx, false, nullptr, nullptr, false));

        CCheckList queue;
        const auto verdicts = Queued(b, tx, queue);
        // One balance check, a range check per blinded output, then a
        // surjection check per blinded output.
        ASSERT_EQ(verdicts.size(), 5u);
        // Index 0 is the balance, 1 and 2 are the range checks of outputs 0 and 1, 3 and 4 their
        // surjection checks. The explicit fee output adds none.
        EXPECT_EQ(verdicts[0].passed, c.tally_ok);
        if (!c.tally_ok) {
            EXPECT_EQ(verdicts[0].error, SCRIPT_ERR_PEDERSEN_TALLY);
        }
        EXPECT_EQ(verdicts[1].passed, c.range_ok);
        if (!c.range_ok) {
            EXPECT_EQ(verdicts[1].error, SCRIPT_ERR_RANGEPROOF);
        }
        // The range proof of output 1 is untouched in the three cases, which shows that damage to
        // one output does not spill over to its neighbour.
        EXPECT_TRUE(verdicts[2].passed);
        EXPECT_EQ(verdicts[3].passed, c.surjection_ok);
        if (!c.surjection_ok) {
            // A failed surjection check has no code of its own and reports the general one.
            EXPECT_EQ(verdicts[3].error, SCRIPT_ERR_UNKNOWN_ERROR);
        }

        // Without a queue the first failing check reports its code.
        CCheckList single;
        std::unique_ptr<CCheck> first_failing;
        // Runs the queued checks a second time, in order, to find the first that fails. Moving it
        // out leaves a null entry behind in the list, so the loop must stop there and the list
        // must not be run again.
        for (auto& check : queue) {
            if (!(*check)()) {
                first_failing = std::move(check);
                break;
            }
        }
        // Stops the test before a null check would be handed on, should none of them fail.
        ASSERT_TRUE(first_failing);
        // With a null queue the check runs at once and its error code comes back as the return
        // value, where a queue would have taken ownership of it.
        EXPECT_EQ(RunOrQueueCheck(nullptr, std::move(first_failing)), c.unqueued);
    }
}

// The same transaction is built twice, with complete and with incomplete proofs, so the passing
// build shows that the amounts are right and the proofs alone make the difference.
TEST_F(AmountRules, SurjectionProofMissingTheIssuanceFails)
{
    // Input 0 issues 1000 of a new asset, which goes to an explicit output;
    // the blinded pegged outputs' proofs must cover the issued generator too.
    const auto make = [&](const Options& opt) {
        // Pegged: 60 + 50 in, 70 + 39 + 1 out. Issued asset: 1000 in, 1000 out. Both balance,
        // whatever the options do to the surjection targets.
        return maker.Make({{pegged, 60, true, {}, 1000}, {pegged, 50, true}},
                          {{pegged, 70, true, PayScript(1)}, {pegged, 39, true, PayScript(2)}, {pegged, 1, false},
                           {CAsset(), 1000, false, PayScript(3), 0, true}},
                          opt);
    };
    EXPECT_TRUE(Verify(make({})));
    Built missing = make({.drop_issuance_targets = true});
    EXPECT_FALSE(Verify(missing));
    CCheckList queue;
    const auto verdicts = Queued(missing, CTransaction(missing.mtx), queue);
    // Still five checks: one balance, two range and two surjection. The explicit output that takes
    // the issued asset needs no proofs.
    ASSERT_EQ(verdicts.size(), 5u);
    EXPECT_TRUE(verdicts[0].passed && verdicts[1].passed && verdicts[2].passed);
    // The verifier counts the issued asset among the possible sources, so a proof made over the
    // two spent generators alone does not fit its list.
    EXPECT_FALSE(verdicts[3].passed);
    EXPECT_EQ(verdicts[3].error, SCRIPT_ERR_UNKNOWN_ERROR);
}

// A proof must be present exactly where an output is blinded. Extra bytes on an explicit output
// are refused and not ignored, and a blinded output without its proof is refused and not skipped.
TEST_F(AmountRules, ProofsMustMatchTheOutputForm)
{
    Built explicit_tx = maker.Make({{pegged, 10, false}}, {{pegged, 9, false, PayScript(1)}, {pegged, 1, false}});
    // The later refusals mean something only if the transaction passes before a proof byte is
    // added.
    ASSERT_TRUE(Verify(explicit_tx));
    Built range_on_explicit = explicit_tx;
    range_on_explicit.mtx.witness.vtxoutwit[0].vchRangeproof = {0x01};
    EXPECT_FALSE(Verify(range_on_explicit));
    Built surjection_on_explicit = explicit_tx;
    surjection_on_explicit.mtx.witness.vtxoutwit[0].vchSurjectionproof = {0x01};
    EXPECT_FALSE(Verify(surjection_on_explicit));

    Built no_range = TwoByTwo();
    // Output 0 keeps both proofs, so the refusal has to come from looking at output 1 as well.
    no_range.mtx.witness.vtxoutwit[1].vchRangeproof.clear();
    EXPECT_FALSE(Verify(no_range));
    Built no_surjection = TwoByTwo();
    no_surjection.mtx.witness.vtxoutwit[1].vchSurjectionproof.clear();
    EXPECT_FALSE(Verify(no_surjection));
    Built no_witness = TwoByTwo();
    // The output witness list is now shorter than the outputs. Missing entries must count as
    // missing proofs, without reading past the end of the list.
    no_witness.mtx.witness.vtxoutwit.clear();
    EXPECT_FALSE(Verify(no_witness));
}

// Explicit amounts carry no proofs, so these cases rest on the sums and on the range of the single
// values.
TEST_F(AmountRules, ExplicitAmountEdges)
{
    struct Case {
        const char* name;
        std::vector<Leg> ins, outs;
        bool ok;
    };
    // In the zero cases the sums agree (9 + 0 + 1 = 10, or 0 + 10 = 10), so the verdict depends on
    // where the zero stands: allowed in an OP_RETURN or fee output, refused for a spendable script
    // or a spent coin. In the last case pegged balances 10 to 10 and the other asset has 3 in and
    // none out.
    const std::vector<Case> cases = {
        {"one unit too many out", {{pegged, 10, false}}, {{pegged, 10, false, PayScript(1)}, {pegged, 1, false}}, false},
        {"zero to a spendable script", {{pegged, 10, false}}, {{pegged, 9, false, PayScript(1)}, {pegged, 0, false, PayScript(2)}, {pegged, 1, false}}, false},
        {"zero to OP_RETURN", {{pegged, 10, false}}, {{pegged, 9, false, PayScript(1)}, {pegged, 0, false, CScript() << OP_RETURN}, {pegged, 1, false}}, true},
        {"zero fee output (empty script)", {{pegged, 10, false}}, {{pegged, 10, false, PayScript(1)}, {pegged, 0, false}}, true},
        {"zero input", {{pegged, 0, false}, {pegged, 10, false}}, {{pegged, 10, false, PayScript(1)}}, false},
        {"input above the money limit", {{pegged, MAX_MONEY + 1, false}}, {{pegged, 1, false, PayScript(1)}}, false},
        {"asset missing on the output side", {{pegged, 10, false}, {other, 3, false}}, {{pegged, 10, false, PayScript(1)}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Verify(maker.Make(c.ins, c.outs)), c.ok);
    }
}

TEST_F(AmountRules, IssuanceAmounts)
{
    // A non-pegged asset may be issued above the money limit; zero fails.
    const auto issued_id = [](const Built& b) {
        uint256 entropy;
        GenerateAssetEntropy(entropy, b.mtx.vin[0].prevout, b.mtx.vin[0].assetIssuance.assetEntropy);
        CAsset a;
        CalculateAsset(a, entropy);
        return a;
    };
    // The second amount is split over two outputs, MAX_MONEY and 5, so no single output exceeds
    // the limit though the issuance does.
    for (CAmount amount : {CAmount(1000), MAX_MONEY + 5}) {
        Built b = maker.Make({{pegged, 10, false, {}, amount}}, {{pegged, 10, false, PayScript(1)}});
        CTxOut out;
        out.nAsset.SetToAsset(issued_id(b));
        out.nValue.SetToAmount(amount > MAX_MONEY ? MAX_MONEY : amount);
        out.scriptPubKey = PayScript(2);
        b.mtx.vout.push_back(out);
        // The output was added by hand, so the witness list has to be brought back to the same
        // length as the outputs.
        b.mtx.witness.vtxoutwit.resize(b.mtx.vout.size());
        if (amount > MAX_MONEY) {
            // The remainder goes to a second output of the same asset.
            out.nValue.SetToAmount(amount - MAX_MONEY);
            b.mtx.vout.push_back(out);
            b.mtx.witness.vtxoutwit.resize(b.mtx.vout.size());
        }
        EXPECT_TRUE(Verify(b)) << amount;
        // The witness may be shorter than the inputs: an explicit issuance needs none.
        b.mtx.witness.vtxinwit.clear();
        EXPECT_TRUE(Verify(b)) << amount;
    }
    Built zero = maker.Make({{pegged, 10, false}}, {{pegged, 10, false, PayScript(1)}});
    // An amount set to zero differs from one left unset. Pegged still balances 10 to 10, so the
    // zero issuance is what gets refused.
    zero.mtx.vin[0].assetIssuance.nAmount.SetToAmount(0);
    EXPECT_FALSE(Verify(zero));
    // A token amount on a reissuance fails.
    Built reissue = maker.Make({{pegged, 10, false}}, {{pegged, 10, false, PayScript(1)}});
    // A non-zero nonce marks the issuance as a reissuance; the token amount set next belongs to a
    // first issuance.
    reissue.mtx.vin[0].assetIssuance.assetBlindingNonce = uint256::ONE;
    reissue.mtx.vin[0].assetIssuance.nInflationKeys.SetToAmount(5);
    EXPECT_FALSE(Verify(reissue));
}

TEST_F(AmountRules, EveryCheckIsQueuedNoneInline)
{
    // Every proof of this transaction is damaged: run inline, any of them
    // would fail VerifyAmounts.
    Built b = TwoByTwo(71);
    for (auto& w : b.mtx.witness.vtxoutwit) {
        // The size tests skip the fee output, whose proofs are empty, and keep the index inside
        // the vector. The blinded outputs' proofs are longer than these offsets; otherwise they
        // would stay intact and the last loop would fail.
        if (w.vchRangeproof.size() > 100) w.vchRangeproof[100] ^= 1;
        if (w.vchSurjectionproof.size() > 40) w.vchSurjectionproof[40] ^= 1;
    }
    const CTransaction tx(b.mtx);
    CCheckList queue;
    // Returning true is the proof that nothing ran inline, as any check run here would have failed
    // the call.
    ASSERT_TRUE(VerifyAmounts(b.spent, tx, false, nullptr, &queue, false));
    ASSERT_EQ(queue.size(), 5u);
    // A check that has not run carries the same code as a failed surjection check, so the code
    // alone does not tell the two apart; the passed flag does.
    for (auto& check : queue) EXPECT_EQ(check->GetScriptError(), SCRIPT_ERR_UNKNOWN_ERROR) << "not run yet";
    for (const Verdict& v : RunChecks(queue, 1)) EXPECT_FALSE(v.passed);
}

// Puts the checks of twelve transactions, sound and broken, in one list and compares the verdicts
// position by position, so both a wrong verdict and a shifted order would show.
TEST_F(AmountRules, EightThreadsGiveTheOneThreadVerdicts)
{
    std::vector<Built> txs;
    for (int i = 0; i < 12; ++i) {
        // Transactions 0, 3, 6 and 9 have one unit too many, 1, 5 and 9 have reordered targets,
        // and 2 and 7 get a foreign generator on output 1. That leaves 4, 8, 10 and 11 undamaged.
        Built b = TwoByTwo(i % 3 == 0 ? 71 : 70, {.reorder_targets = i % 4 == 1});
        if (i % 5 == 2) b.mtx.vout[1].nAsset.vchCommitment = maker.OtherGenerator(pegged);
        txs.push_back(std::move(b));
    }
    std::vector<CTransaction> held;
    // The checks run after this loop, so their transactions must stay alive until then. Reserving
    // the full size keeps emplace_back from moving the earlier ones to new addresses.
    held.reserve(txs.size());
    CCheckList queue;
    for (const Built& b : txs) {
        held.emplace_back(b.mtx);
        ASSERT_TRUE(VerifyAmounts(b.spent, held.back(), false, nullptr, &queue, false));
    }
    const auto one = RunChecks(queue, 1);
    // The same list is run again, so running it must neither use up the checks nor alter their
    // verdicts.
    const auto eight = RunChecks(queue, 8);
    ASSERT_EQ(one.size(), eight.size());
    size_t failures = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i], eight[i]) << i;
        failures += !one[i].passed;
    }
    // With both passing and failing checks present, the comparison cannot succeed merely because
    // the verdicts are uniform.
    EXPECT_GT(failures, 0u);
    EXPECT_LT(failures, one.size());
}

TEST_F(AmountRules, CoinbaseClaimsAtMostTheFees)
{
    // A single default input, which spends no outpoint, is what makes the transaction a coinbase.
    const auto coinbase = [&](std::vector<std::pair<CAsset, CAmount>> pays) {
        CMutableTransaction m;
        m.vin.resize(1);
        for (const auto& [asset, amount] : pays) m.vout.emplace_back(CBlindableAsset(asset), CBlindableValue(amount), PayScript(7));
        return CTransaction(m);
    };
    const AssetAmountMap fees{{pegged, 100}, {other, 5}};
    EXPECT_TRUE(CheckCoinbaseAmounts(coinbase({{pegged, 100}, {other, 5}}), fees));
    // Claiming less than the fees is allowed, here 60 of 100 and nothing of the other asset.
    EXPECT_TRUE(CheckCoinbaseAmounts(coinbase({{pegged, 60}}), fees));
    EXPECT_FALSE(CheckCoinbaseAmounts(coinbase({{pegged, 101}}), fees));
    // The limit holds per asset: 6 is far below the 105 units of both assets together, but above
    // the 5 collected in this one.
    EXPECT_FALSE(CheckCoinbaseAmounts(coinbase({{other, 6}}), fees));
    // An asset without an entry in the fee map has a limit of zero.
    EXPECT_FALSE(CheckCoinbaseAmounts(coinbase({{AssetOf(0x77), 1}}), fees));
    EXPECT_FALSE(CheckCoinbaseAmounts(coinbase({{pegged, 0}}), fees)) << "zero to a spendable script";
    // Fees the caller summed far out of range do not wrap.
    EXPECT_FALSE(CheckCoinbaseAmounts(coinbase({{pegged, MAX_MONEY}}), {{pegged, std::numeric_limits<CAmount>::min()}}));
}

TEST_F(AmountRules, FeeMapAndFeeRange)
{
    // An output with an empty script is a fee. The last output pays 7 to a script, so counting it
    // by mistake would turn 3 + 4 = 7 into 14.
    const auto with_fees = [&](std::vector<CAmount> amounts) {
        CMutableTransaction m;
        for (CAmount a : amounts) m.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(a), CScript());
        m.vout.emplace_back(CBlindableAsset(pegged), CBlindableValue(CAmount(7)), PayScript(1)); // not a fee
        return CTransaction(m);
    };
    EXPECT_EQ(GetFeeMap(with_fees({3, 4})), (AssetAmountMap{{pegged, 7}}));
    EXPECT_TRUE(HasValidFee(with_fees({3, 4})));
    EXPECT_FALSE(HasValidFee(with_fees({0})));
    // Both amounts are in range by themselves; their sum, MAX_MONEY + 1, is not.
    EXPECT_FALSE(HasValidFee(with_fees({MAX_MONEY, 1})));
    EXPECT_FALSE(HasValidFee(with_fees({-1})));
    // Sums past the type's range hold at its bound instead of wrapping.
    const CAmount top = std::numeric_limits<CAmount>::max();
    EXPECT_EQ(GetFeeMap(with_fees({top, top})).at(pegged), top);
    // The lower bound holds the same way: the smallest value plus -1 stays the smallest value.
    EXPECT_EQ(GetFeeMap(with_fees({std::numeric_limits<CAmount>::min(), -1})).at(pegged), std::numeric_limits<CAmount>::min());
    {
        // Plain mode has no fee outputs, so an empty script means nothing special: the map stays
        // empty and the fee rule has nothing to refuse. The inner guard limits the switch to this
        // block.
        ModeGuard plain(false);
        CMutableTransaction m;
        m.vout.emplace_back(CBlindableAsset(CAsset()), CBlindableValue(CAmount(5)), CScript());
        EXPECT_TRUE(GetFeeMap(CTransaction(m)).empty());
        EXPECT_TRUE(HasValidFee(CTransaction(m)));
    }
}

TEST_F(AmountRules, RandomDamageFailsCleanly)
{
    // Bytes of every field a peer controls are scattered; each variant must
    // verify or fail as a value, inline and through the queue alike.
    const Built base = maker.Make({{pegged, 60, true, {}, 1000}, {pegged, 50, true}},
                                  {{pegged, 70, true, PayScript(1)}, {pegged, 39, true, PayScript(2)}, {pegged, 1, false}});
    // A fixed seed repeats the same draws on each run, so a failing iteration can be found again.
    robustness::Rng rng(0x616d6f756e74ULL);
    // Flips one bit, cuts the end off, overwrites the contents or inserts one byte. The size + 1
    // bounds keep the draw valid for an empty vector and let an insertion land at the very end;
    // the bit flip needs an existing byte and skips empty ones.
    const auto scatter = [&](std::vector<unsigned char>& bytes) {
        switch (rng.Below(4)) {
        case 0: if (!bytes.empty()) bytes[rng.Below(bytes.size())] ^= uint8_t(1u << rng.Below(8)); break;
        case 1: bytes.resize(rng.Below(bytes.size() + 1)); break;
        case 2: for (auto& b : bytes) b = uint8_t(rng.Next()); break;
        default: bytes.insert(bytes.begin() + long(rng.Below(bytes.size() + 1)), uint8_t(rng.Next())); break;
        }
    };
    for (int i = 0; i < 300; ++i) {
        // Starts from a fresh copy, so damage does not pile up and each variant has one field
        // changed.
        Built b = base;
        switch (rng.Below(6)) {
        case 0: scatter(b.mtx.vout[rng.Below(3)].nAsset.vchCommitment); break;
        case 1: scatter(b.mtx.vout[rng.Below(3)].nValue.vchCommitment); break;
        case 2: scatter(b.mtx.witness.vtxoutwit[rng.Below(3)].vchRangeproof); break;
        case 3: scatter(b.mtx.witness.vtxoutwit[rng.Below(3)].vchSurjectionproof); break;
        case 4: scatter(b.spent[rng.Below(2)].nAsset.vchCommitment); break;
        default: scatter(b.mtx.vin[0].assetIssuance.nAmount.vchCommitment); break;
        }
        const CTransaction tx(b.mtx);
        bool inline_ok = false;
        EXPECT_NO_THROW(inline_ok = VerifyAmounts(b.spent, tx, false, nullptr, nullptr, false));
        CCheckList queue;
        bool queued_ok = false;
        EXPECT_NO_THROW(queued_ok = VerifyAmounts(b.spent, tx, false, nullptr, &queue, false));
        // Once queueing succeeds, the checks taken together must give the inline verdict. If
        // queueing is refused, the fault was found before any proof ran, and the inline call must
        // refuse as well.
        if (queued_ok) {
            bool all = true;
            for (const Verdict& v : RunChecks(queue, 1)) all = all && v.passed;
            EXPECT_EQ(all, inline_ok);
        } else {
            EXPECT_FALSE(inline_ok);
        }
    }
    // Feeds the fee and coinbase rules amounts from the full 64-bit range, negative ones included.
    // No result is compared; the calls only have to return, whatever the sums do.
    for (int i = 0; i < 2000; ++i) {
        CMutableTransaction m;
        const size_t n = 1 + rng.Below(4);
        for (size_t k = 0; k < n; ++k) {
            // With two possible assets and up to four outputs, amounts of one asset often meet in
            // the same sum. About two outputs in three have an empty script and count as fees.
            m.vout.emplace_back(CBlindableAsset(AssetOf(uint8_t(rng.Below(2)))), CBlindableValue(CAmount(rng.Next())),
                                rng.Below(3) ? CScript() : PayScript(1));
        }
        const CTransaction tx(m);
        (void)GetFeeMap(tx);
        (void)HasValidFee(tx);
        CMutableTransaction cb = m;
        cb.vin.resize(1);
        (void)CheckCoinbaseAmounts(CTransaction(cb), {{AssetOf(0), CAmount(rng.Next())}});
    }
}

} // namespace
