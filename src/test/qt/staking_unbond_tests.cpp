// The staking page's withdraw card, through its readers: the staked-coin
// tally and the card's texts, the "Unbonding:" row, the withdrawal's
// confirmation and the three result reports, with the odd shapes a result
// may take; random JSON through every reader, and random values through
// the amount and duration texts. On the in-process regtest node with real
// wallets: the card through a stake's life (staked, serving its wait, the
// block clock turning Withdraw on, Max, a partial withdrawal asked and
// sent, Speed up replacing it in the pool), with a wallet "aA" beside the
// page's "a%41" that nothing touches.
#include <qt/stakingpage.h>
#include <qt/walletmodel.h>
#include <qt/stakingpage_unbond.h>

#include <chainparams.h>
#include <chainparams_globals.h>
#include <qt/clientmodel.h>
#include <qt/collapsiblesection.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <test/primitives/robustness.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/staking_random_value.h>
#include <test/qt/staking_recent_chain.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/staking_regtest.h>

#include <univalue.h>

#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Checks the texts and states of withdrawing stake at two levels. The reader tests hand JSON
// straight to the staking functions and compare whole sentences, so an edit to a wording has to be
// made here too. The page tests drive the widgets by click and keyboard, then compare what the
// labels say with what the wallet answers over RPC. In both page tests state builds up from step
// to step: a stake must confirm and serve its wait before it can be withdrawn, and later steps
// rely on the amounts earlier ones left behind.
const QString UNIT = QStringLiteral("KRV");

// Turns a QString into a std::string for the comparisons, so that gtest prints readable text when
// one fails.
std::string S(const QString& text) { return text.toStdString(); }

} // namespace

// Feeds lists of staked outputs to TallyStakedCoins and passes the resulting tally on to the
// summary and hint functions. A wrong sum therefore shows up in the figures first and again in the
// sentences built from them.
TEST(StakingUnbondReaders, TallySummaryAndHints)
{
    // The fields are whether two-step unbonding is on, how many blocks its wait lasts, and whether
    // those are parent-chain blocks. With the first one false no claim wait is mentioned, so the
    // depth of 0 does not reach the texts.
    const staking::UnbondingRules off{false, 0, true};
    struct Case {
        const char* outputs;
        // Stake registered under the wallet's keys, whether or not the wallet holds the outputs.
        // It matters in the case with an empty list: 250'000'000 there gives the "2.5 KRV"
        // sentence in place of "Nothing is staked".
        int64_t own_registered;
        // Amounts in units of 0.00000001 KRV, so 150 KRV is 15'000'000'000. An output lands in one
        // of the three sums: one being withdrawn counts as pending even if it is also marked
        // withdrawable, and the rest split on the withdrawable flag.
        int64_t pending, withdrawable, unbonding;
        const char* earliest_status;
        const char* summary;
        const char* hint;
    };
    // In the case of odd members the sum of 300'000'000 is 1 + 2 KRV. The output of 1 stays locked
    // because its flags are not booleans, and its height "5" is text, so the real height 7
    // supplies the status "low" although 5 would be lower.
    const Case cases[] = {
        {"[]", 0, 0, 0, 0, "", "Nothing is staked from this wallet yet.", "Nothing is staked from this wallet, so there is nothing to withdraw."},
        {R"([{"amount": 150, "withdrawable": true}, {"amount": 50, "withdrawable": false, "spendable_height": 1200, "status": "S"}])", 0, 0, 15'000'000'000, 5'000'000'000, "S",
         "Withdrawable now: 150 KRV. Still unbonding: 50 KRV (S).", "Withdraw 150 KRV back to this wallet."},
        // The locked output without a height comes last; of equal heights
        // the first listed wins.
        {R"([{"amount": 1, "status": "first"}, {"amount": 2, "spendable_height": 900, "status": "second"}, {"amount": 3, "spendable_height": 900, "status": "third"}])", 0, 0, 0, 600'000'000, "second",
         "Still unbonding: 6 KRV — second. Nothing can be withdrawn before then; the stake keeps counting (and earning) the whole time.",
         "Nothing can be withdrawn yet: your 6 KRV is still serving its unbonding wait (second). It earns all the while."},
        {R"([{"amount": "10", "withdrawing": true, "withdrawable": true}])", 0, 1'000'000'000, 0, 0, "",
         "A withdrawal of 10 KRV has been sent and is waiting to confirm. Until it does, that amount still counts as your stake.",
         "A withdrawal of 10 KRV is already on its way and waiting to confirm."},
        // Pending plus locked: the locked sentence wins.
        {R"([{"amount": 10, "withdrawing": true}, {"amount": 5, "status": 7}])", 0, 1'000'000'000, 0, 500'000'000, "7",
         "Still unbonding: 5 KRV — 7. Nothing can be withdrawn before then; the stake keeps counting (and earning) the whole time.",
         "Nothing can be withdrawn yet: your 5 KRV is still serving its unbonding wait (7). It earns all the while."},
        {"[]", 250'000'000, 0, 0, 0, "",
         "Your 2.5 KRV of registered stake cannot be withdrawn from this wallet, because it does not have the transaction that created it — that stake was set up elsewhere.",
         "This wallet does not have the transaction that created your 2.5 KRV of registered stake, so it cannot withdraw it."},
        // Odd members: unreadable amounts are left out, booleans count only
        // as booleans, a height of another type counts as absent.
        {R"([{"amount": "x", "withdrawable": true}, {"amount": -1, "withdrawable": true}, {"amount": 1.000000001, "withdrawable": true},
             "no object", {"withdrawable": true}, {"amount": 1, "withdrawable": "true", "withdrawing": 1, "spendable_height": "5", "status": "odd"},
             {"amount": 2, "spendable_height": 7, "status": "low"}])",
         0, 0, 0, 300'000'000, "low", nullptr, nullptr},
        {R"([{"amount": 21000000, "withdrawable": true}, {"amount": 21000000, "withdrawable": true}])", 0, 0, 4'200'000'000'000'000, 0, "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const staking::StakeTally t = staking::TallyStakedCoins(Json(c.outputs));
        EXPECT_EQ(t.pending, c.pending) << c.outputs;
        EXPECT_EQ(t.withdrawable, c.withdrawable) << c.outputs;
        EXPECT_EQ(t.unbonding, c.unbonding) << c.outputs;
        EXPECT_EQ(S(t.earliest_status), c.earliest_status) << c.outputs;
        // A null text means the case checks the sums alone; comparing with a null pointer would
        // not work here.
        if (c.summary) {
            EXPECT_EQ(S(staking::StakedCoinsSummary(t, c.own_registered, off, UNIT)), c.summary) << c.outputs;
        }
        if (c.hint) {
            EXPECT_EQ(S(staking::WithdrawHint(t, c.own_registered, off, UNIT)), c.hint) << c.outputs;
        }
    }
    UniValue many(UniValue::VARR);
    // Three outputs of 21,000,000 KRV add up to 6.3 * 10^15 units, which a 64-bit sum holds and a
    // 32-bit one would not. The total is not capped at the size of a single output.
    for (int i = 0; i < 3; ++i) many.push_back(Json(R"({"amount": 21000000, "withdrawable": true})"));
    EXPECT_EQ(staking::TallyStakedCoins(many).withdrawable, 6'300'000'000'000'000);
    // An object where the list belongs tallies as nothing staked, even though it has an "amount"
    // of its own.
    EXPECT_EQ(staking::TallyStakedCoins(Json(R"({"amount": 5})")).withdrawable, 0);

    // With two-step unbonding: the claim wait is named.
    const staking::UnbondingRules on{true, 144, true};
    const staking::StakeTally t = staking::TallyStakedCoins(Json(R"([{"amount": 100, "withdrawable": true}])"));
    // A parent-chain block counts as ten minutes, so 144 blocks are 1,440 minutes, shown as 24
    // hours. The hint for the same tally names the blocks without the duration.
    EXPECT_EQ(S(staking::StakedCoinsSummary(t, 0, on, UNIT)),
              "Withdrawable now: 100 KRV. The unbonding wait for these coins has already been served. A withdrawal then waits 144 Rudezu blocks (about 24 hours) before it can be claimed.");
    EXPECT_EQ(S(staking::WithdrawHint(t, 0, on, UNIT)), "Withdraw 100 KRV: it leaves the stake when the withdrawal confirms and can be claimed 144 Rudezu blocks later.");
    EXPECT_TRUE(staking::WithdrawAmountToolTip(on, UNIT).contains("waits 144 Rudezu blocks (about 24 hours) before you can claim it into this wallet with Claim."));
    EXPECT_TRUE(staking::WithdrawAmountToolTip(off, UNIT).startsWith("What happens when you withdraw: the KRV comes back to this wallet as a normal incoming payment"));

    // Max: withdrawable outputs not being withdrawn.
    EXPECT_EQ(staking::WithdrawableNow(Json(R"([{"amount": 1, "withdrawable": true}, {"amount": 2, "withdrawable": true, "withdrawing": true}, {"amount": 4}])")), 100'000'000);
    EXPECT_EQ(staking::WithdrawableNow(Json(R"({"amount": 1})")), 0);
}

// Follows the "Unbonding:" row from JSON to text: ReadUnbonding sums the outputs and keeps the
// depth and unit, and UnbondingRowText writes a sentence for each group that holds an amount.
TEST(StakingUnbondReaders, UnbondingRowRulesAndDurations)
{
    // The unit and depth: "block" counts this chain's blocks.
    const staking::UnbondingState blocks = staking::ReadUnbonding(Json(R"({"active": true, "unbond_depth": 60, "unit": "block", "outputs": [{"amount": 2}]})"));
    EXPECT_TRUE(blocks.active);
    EXPECT_EQ(blocks.depth, 60);
    EXPECT_FALSE(blocks.parent_blocks);
    // The output has neither "claimable" nor "remaining", so its wait has not started. A block of
    // this chain counts as one minute, which makes 60 blocks 60 minutes.
    EXPECT_EQ(S(staking::UnbondingRowText(blocks, UNIT)), "2 KRV starts its wait of 60 blocks (about 60 minutes) when the withdrawal confirms.");
    const staking::UnbondingState parent = staking::ReadUnbonding(Json(R"({"active": false, "unbond_depth": 144, "unit": "parent-chain block"})"));
    EXPECT_TRUE(parent.parent_blocks);
    EXPECT_EQ(S(staking::BlockDurationText(parent.depth, parent.parent_blocks)), "about 24 hours");
    // 288 blocks of ten minutes are 48 hours, which is shown in days, while 24 hours is still
    // shown in hours. A count of zero is raised to one minute, and the wording stays plural.
    EXPECT_EQ(S(staking::BlockDurationText(288, true)), "about 2 days");
    EXPECT_EQ(S(staking::BlockDurationText(0, true)), "about 1 minutes");
    // "unit" absent, of another type or "blocks": parent-chain blocks.
    for (const char* odd : {R"({})", R"({"unit": 5})", R"({"unit": "blocks"})", R"({"unit": "Block"})"}) {
        EXPECT_TRUE(staking::ReadUnbonding(Json(odd)).parent_blocks) << odd;
    }
    // Depths and flags of another type count as absent; a depth outside 32
    // bits too.
    for (const char* odd : {R"({"active": "true", "unbond_depth": "60"})", R"({"active": 1, "unbond_depth": 4294967296})", R"({"unbond_depth": 1.5})"}) {
        // 4294967296 is 2^32. Cut down to 32 bits it would happen to be 0 as well, but as an
        // out-of-range value it is treated like the text "60" and the fraction 1.5: the depth
        // stays at 0.
        const staking::UnbondingState s = staking::ReadUnbonding(Json(odd));
        EXPECT_FALSE(s.active) << odd;
        EXPECT_EQ(s.depth, 0) << odd;
    }

    // Three sentences: 5 claimable, 3 waiting (next in 10), 2 not started.
    const staking::UnbondingState three = staking::ReadUnbonding(Json(R"({"active": true, "unbond_depth": 144, "unit": "parent-chain block", "outputs": [
        {"amount": 5, "claimable": true}, {"amount": 1, "remaining": 30}, {"amount": 2, "remaining": 10}, {"amount": 2},
        {"amount": "bad", "claimable": true}, {"amount": 9, "claimable": "yes", "remaining": "4"}, 17]})"));
    // The total is 5 + 1 + 2 + 2 + 9 = 19 KRV; the output with amount "bad" and the bare 17 add
    // nothing. The 9 has its flag and its count as text, so it joins the 2 that have not started,
    // which gives the 11 KRV of the last sentence. Of the remaining counts 30 and 10 the smaller
    // is kept.
    EXPECT_EQ(three.total, 1'900'000'000);
    EXPECT_EQ(three.claimable, 500'000'000);
    EXPECT_EQ(three.remaining, 10);
    EXPECT_EQ(S(staking::UnbondingRowText(three, UNIT)),
              "5 KRV can be claimed now. 3 KRV is waiting; the next amount can be claimed in 10 Rudezu blocks (about 100 minutes). "
              "11 KRV starts its wait of 144 Rudezu blocks (about 24 hours) when the withdrawal confirms.");
    EXPECT_EQ(S(staking::ClaimToolTip(three.claimable, UNIT)), "Move 5 KRV to a fresh address of this wallet, as a normal incoming payment. The network fee is paid out of it.");
    EXPECT_EQ(S(staking::ClaimToolTip(0, UNIT)), "Nothing has finished its unbonding wait yet.");
    // With no amount in any group the row text is empty, not a sentence about 0 KRV.
    EXPECT_EQ(S(staking::UnbondingRowText(staking::ReadUnbonding(Json(R"({"outputs": {}})")), UNIT)), "");
    EXPECT_EQ(staking::ReadUnbonding(Json(R"([1])")).total, 0);
}

// Builds the confirmation from a WithdrawPlan that is changed step by step, so each block below
// inherits the fields it does not set. The result reports after it are read straight from JSON.
TEST(StakingUnbondReaders, WithdrawalConfirmationAndReports)
{
    const staking::UnbondingRules off{false, 0, true};
    // An own stake of 100 in a network of 1,000, withdrawing 40.
    staking::WithdrawPlan plan;
    // Units of 0.00000001 KRV again: 40 of 100 staked, in a network of 1,000. The share before is
    // 100 / 1,000 = 10.00%. Withdrawn stake leaves the network total too, so the share after is 60
    // / 960 = 6.25%, not 60 / 1,000.
    plan.amount = 4'000'000'000;
    plan.own_stake = 10'000'000'000;
    plan.network_total = 100'000'000'000.0;
    plan.partial = true;
    QString text = staking::WithdrawConfirmText(plan, off, UNIT);
    EXPECT_TRUE(text.startsWith("You are about to withdraw 40 KRV from your stake.\n\nThe KRV returns to this wallet at a fresh receiving address")) << S(text);
    EXPECT_TRUE(text.contains("\n\nWhen the withdrawal confirms, your registered stake drops from 100 to 60 KRV, and your share of the network stake goes from 10.00% to about 6.25%. You will be elected to produce blocks (and collect their fees) correspondingly less often.\n\nThe rest of your stake keeps staking.")) << S(text);
    EXPECT_FALSE(text.contains("Collect your pool rewards first."));
    // A whole withdrawal: no re-staking paragraph; a pool named once; a
    // split pool adds the collect-first paragraph.
    plan.partial = false;
    plan.pools = staking::ReadLentPools(Json(R"([{"delegated": true, "signer": "02aa", "policy_in_force": {"mode": "lottery"}},
        {"delegated": true, "signer": "02aa", "policy_in_force": {"mode": "split"}}, {"delegated": false, "signer": "03bb", "policy_in_force": {"mode": "split"}},
        {"delegated": "true", "signer": "03cc"}])"));
    // The second entry names the same signer, so the list does not grow, yet its "split" mode
    // still sets the flag. The entry with "delegated" false adds neither its signer nor its split
    // mode, and the text "true" does not count as a boolean.
    EXPECT_EQ(plan.pools.signers, QStringList{"02aa"});
    EXPECT_TRUE(plan.pools.split);
    text = staking::WithdrawConfirmText(plan, off, UNIT);
    // The amount is still 40 of 100; the partial flag alone decides whether this paragraph
    // appears.
    EXPECT_FALSE(text.contains("The rest of your stake keeps staking."));
    EXPECT_TRUE(text.contains(" This stake is lent to pool 02aa: the pool loses its weight, and you stop earning from the pool for it.\n\nCollect your pool rewards first.")) << S(text);
    // No network total: the stake sentence ends with ".".
    plan.network_total = 0;
    // The pools are emptied as well, because their sentence follows the stake sentence and the
    // endsWith check below would not hold with it.
    plan.pools = {};
    text = staking::WithdrawConfirmText(plan, {true, 60, false}, UNIT);
    EXPECT_TRUE(text.endsWith("your registered stake drops from 100 to 60 KRV.")) << S(text);
    EXPECT_TRUE(text.contains("The KRV does not come back right away.")) << S(text);
    EXPECT_TRUE(text.contains("after 60 blocks (about 60 minutes)")) << S(text);
    // Shares below 0.001 have three decimals.
    EXPECT_EQ(S(staking::SharePercentText(0.0005)), "0.050");
    // The limit itself belongs to the two-decimal side: 0.001 is 0.10 percent, while 0.0005 is
    // 0.050 percent.
    EXPECT_EQ(S(staking::SharePercentText(0.001)), "0.10");
    // The network total: numbers only.
    EXPECT_EQ(staking::NetworkTotal(Json(R"({"a": 100, "b": "50", "c": 2.5, "d": 7})")), 107);
    // In the object above, 100 + 7 gives 107: the text "50" is left out, and so is the fractional
    // 2.5. A list has no such members and totals 0.
    EXPECT_EQ(staking::NetworkTotal(Json(R"([100])")), 0);

    // The reports quote the command's texts as written.
    EXPECT_EQ(S(staking::WithdrawResultText(Json(R"({"txid": "t1", "destination": "kr1q", "amount": 1.50000000, "fee": 0.00001000})"), off, UNIT)),
              "Withdrew 1.50000000 KRV to kr1q (network fee 0.00001000 KRV).\nTransaction: t1");
    // Amounts appear with the digits the JSON carries, so 3.00000000 keeps its zeros and "2" stays
    // "2", whether the value is a number or a text. The JSON gives no depth here, so the 60 comes
    // from the page's rules. The shares are turned into percentages: 0.0625 becomes 6.25%.
    EXPECT_EQ(S(staking::WithdrawResultText(Json(R"({"txid": "t2", "amount": "2", "fee": "0.1", "unbonding": true, "restaked": 3.00000000, "share_before": 0.1, "share_after": 0.0625})"), {true, 60, false}, UNIT)),
              "Withdrew 2 KRV into unbonding (network fee 0.1 KRV). It can be claimed 60 blocks (about 60 minutes) after the withdrawal confirms.\nTransaction: t2"
              "\nRe-staked remainder: 3.00000000 KRV (its unbonding clock restarted).\nShare of the network stake once it confirms: 10.00% → 6.25%.");
    // A depth given wins; one outside 32 bits or of another type falls back
    // to the page's; a share that is no number leaves its sentence out.
    EXPECT_TRUE(staking::WithdrawResultText(Json(R"({"unbonding": true, "unbond_depth": 10})"), {true, 60, false}, UNIT).contains("claimed 10 blocks"));
    // The share sentence needs both values as numbers. The first answer has the earlier share as
    // text, the second has no later share, and either is enough to drop the sentence.
    for (const char* odd : {R"({"unbonding": true, "unbond_depth": 4294967296, "share_before": "0.1", "share_after": 0.2})",
                            R"({"unbonding": true, "unbond_depth": "10", "share_before": 0.1})"}) {
        const QString r = staking::WithdrawResultText(Json(odd), {true, 60, false}, UNIT);
        EXPECT_TRUE(r.contains("claimed 60 blocks")) << odd;
        EXPECT_FALSE(r.contains("Share of the network stake")) << odd;
    }
    // Absent fields read as empty text, which leaves the double spaces. The report is still
    // written in full and nothing is thrown.
    EXPECT_EQ(S(staking::WithdrawResultText(Json(R"([])"), off, UNIT)), "Withdrew  KRV to  (network fee  KRV).\nTransaction: ");
    EXPECT_EQ(S(staking::ClaimResultText(Json(R"({"amount": 4.99990000, "fee": 0.00010000, "destination": "kr1z", "txid": "c1"})"), UNIT)),
              "Claimed 4.99990000 KRV to kr1z (network fee 0.00010000 KRV).\nTransaction: c1");
    EXPECT_EQ(S(staking::BumpResultText(Json(R"({"txid": "b1", "old_fee": 0.0001, "fee": 0.0002, "amount": 9.9998, "destination": "unbonding"})"), UNIT)),
              "Withdrawal re-sent with a higher fee: 0.0002 KRV instead of 0.0001 KRV.\n9.9998 KRV now goes into unbonding.\nTransaction: b1");
    // Only the exact word "unbonding" selects the other sentence. An address, no destination at
    // all, or a capital letter all give "You now receive".
    for (const char* other : {R"({"txid": "b1", "destination": "kr1q"})", R"({"txid": "b1"})", R"({"txid": "b1", "destination": "Unbonding"})"}) {
        EXPECT_TRUE(staking::BumpResultText(Json(other), UNIT).contains("\nYou now receive ")) << other;
    }
}

// Calls whose result is not compared are here for their side of the test: an exception from any of
// them fails it. The checks that do compare hold for every input, such as sums that do not go
// below zero.
TEST(StakingUnbondReaders, RandomJsonAndValuesNeverThrow)
{
    // The seed is fixed, so a failure comes back with the same values on the next run.
    robustness::Rng rng(0x57a4e);
    // These are names the readers look up. Random names would hardly match one, and the objects
    // would be read as empty instead of reaching the code behind each field.
    const std::vector<std::string> keys{"amount", "withdrawing", "withdrawable", "spendable_height", "status", "active", "unbond_depth", "unit",
                                        "outputs", "claimable", "remaining", "delegated", "signer", "policy_in_force", "mode", "txid",
                                        "destination", "fee", "restaked", "unbonding", "share_before", "share_after", "old_fee"};
    // The numbers sit at the edges of the conversions: too large for a signed 64-bit integer, just
    // past 32 bits, finer than eight decimals, negative, and so small that a double holds it only
    // in reduced precision.
    const char* numbers[] = {"0", "-1", "1.5", "1e300", "-1e300", "12345678901234567890", "-0.000000001", "21000000", "4294967296", "0.00000001", "1e-320"};
    // Some texts look like other types, such as "true" and "1.5", and the last one is not valid
    // UTF-8.
    const char* texts[] = {"", "block", "split", "true", "1.5", "x", "unbonding", "\xff\xfe"};
    const StakingValueWords words{keys, numbers, texts};
    for (int i = 0; i < 4000; ++i) {
        const UniValue v = StakingRandomValue(rng, words);
        const staking::StakeTally t = staking::TallyStakedCoins(v);
        EXPECT_GE(t.pending, 0);
        EXPECT_GE(t.withdrawable, 0);
        EXPECT_GE(t.unbonding, 0);
        // The own stake and the depth are random bits cast to signed types, so negative values
        // come up here as well.
        staking::StakedCoinsSummary(t, static_cast<int64_t>(rng.Next()), {rng.Below(2) == 1, static_cast<int32_t>(rng.Next()), rng.Below(2) == 1}, UNIT);
        staking::WithdrawHint(t, 0, {true, 5, true}, UNIT);
        EXPECT_GE(staking::WithdrawableNow(v), 0);
        const staking::UnbondingState u = staking::ReadUnbonding(v);
        // What can be claimed is part of the total, so the total may equal it but not fall below
        // it.
        EXPECT_GE(u.total, u.claimable);
        staking::UnbondingRowText(u, UNIT);
        staking::ReadLentPools(v);
        staking::NetworkTotal(v);
        staking::WithdrawResultText(v, {true, 3, false}, UNIT);
        staking::ClaimResultText(v, UNIT);
        staking::BumpResultText(v, UNIT);
        // The page's amount and duration texts over any value.
        const uint64_t amount = rng.Next();
        EXPECT_FALSE(formatAmountPlain(amount).isEmpty());
        // Shifting by 0 to 63 bits spreads the counts over all magnitudes, so minutes, hours and
        // days all come up. An unshifted value can have its top bit set and become negative in the
        // cast; the text must still start with "about ".
        const int64_t blocks = static_cast<int64_t>(rng.Next() >> rng.Below(64));
        EXPECT_TRUE(staking::BlockDurationText(blocks, rng.Below(2) == 1).startsWith("about ")) << blocks;
    }
    // The digits are grouped as coins and eight decimals: 100 KRV, written without trailing zeros.
    EXPECT_EQ(S(formatAmountPlain(100'00000000)), "100");
}

using StakingWithdrawOnRegtestNode = TwoWalletStakingTest;

// Blocks are mined by hand here, so the test decides when a stake confirms and when its wait is
// over. Two-step unbonding is not in effect, and the withdrawal itself is refused on this chain,
// so the test ends with the error paths.
TEST_F(StakingWithdrawOnRegtestNode, CardFollowsTheStakeAndAsksBeforeWithdrawing)
{
    TwoWalletStakingNode& gui = *m_gui;
    WalletRegtestNode& node = gui.node;
    WalletModel* odd = gui.wallets->Polled(gui.odd);
    // "%41" is the percent-encoding of "A". A wallet name decoded once too often on its way to a
    // command would turn "a%41" into "aA" and reach the other wallet, which the checks on "aA"
    // below would show.
    const std::string address = node.WalletRpc("a%41", "getnewaddress").get_str();
    const std::string other_address = node.WalletRpc("aA", "getnewaddress").get_str();
    PosCommands pos;
    // The order matters: the last 100 blocks bury the single block paid to "aA", so that its
    // reward is mature when registerstake spends it below.
    pos.Mine(node, 101, address);
    pos.Mine(node, 1, other_address);
    pos.Mine(node, 100, address);
    // "aA" stakes too: nothing the page of "a%41" does may touch it.
    const std::string other_key = find_value(node.WalletRpc("aA", "getaddressinfo", Args({other_address})), "pubkey").get_str();
    node.WalletRpc("aA", "registerstake", Args({other_key, 7}));

    StakingPage page(gui.Style());
    page.setWalletModel(odd);
    page.resize(820, 1700);
    // Widgets in a folded group are not visible, so the isVisible checks and the clicks below need
    // both groups open.
    ExpandGroup(page, "groupUnstake");
    ExpandGroup(page, "groupStake");
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* info = page.findChild<QLabel*>("unstakeInfo");
    auto* withdraw = page.findChild<QPushButton*>("unstakeButton");
    auto* bump = page.findChild<QPushButton*>("unstakeBump");
    auto* amount = page.findChild<QLineEdit*>("unstakeAmount");
    auto* result = page.findChild<QLabel*>("unstakeResult");
    auto* status = page.findChild<QLabel*>("stakingStatus");
    EXPECT_EQ(info->text(), "Nothing is staked from this wallet yet.");
    EXPECT_FALSE(withdraw->isEnabled());
    EXPECT_FALSE(bump->isVisible());
    EXPECT_EQ(withdraw->toolTip(), "Nothing is staked from this wallet, so there is nothing to withdraw.");
    EXPECT_FALSE(page.findChild<QLabel*>("unbondingLabel")->isVisible());

    // Stake through the page; mined, the stake serves its wait.
    Typed(page.findChild<QLineEdit*>("stakeAmount"), "25.50");
    QTest::mouseClick(page.findChild<QPushButton*>("stakeButton"), Qt::LeftButton);
    ASSERT_TRUE(page.findChild<QLabel*>("stakeResult")->text().startsWith("Staked 25.50 KRV.")) << page.findChild<QLabel*>("stakeResult")->text().toStdString();
    pos.Mine(node, 1, address);
    page.refresh();
    EXPECT_TRUE(info->text().startsWith("Still unbonding: 25.5 KRV — ")) << info->text().toStdString();
    EXPECT_FALSE(withdraw->isEnabled());
    // Called directly because the button is off and would ignore a click. The slot has to refuse
    // by itself, with the same sentence the hint gives.
    page.onUnstake();
    EXPECT_TRUE(result->text().startsWith("Nothing can be withdrawn yet: ")) << result->text().toStdString();
    EXPECT_EQ(result->styleSheet(), "color:#ff6b6b;");

    // The block clock re-reads the card while the page is shown: the wait
    // served, Withdraw turns on without a refresh.
    const int refreshes = page.refreshCount();
    pos.Mine(node, 10, address);
    // The block notice arrives through the event loop, so the label changes only while events are
    // processed.
    ASSERT_TRUE(ProcessEventsUntil([&] { return info->text().startsWith("Withdrawable now: 25.5 KRV."); })) << info->text().toStdString();
    EXPECT_TRUE(withdraw->isEnabled());
    EXPECT_EQ(withdraw->toolTip(), "Withdraw 25.5 KRV back to this wallet.");
    // The count has not moved: the card was re-read by the block handler alone, not by a full
    // refresh of the page.
    EXPECT_EQ(page.refreshCount(), refreshes);
    // Hidden, the page follows no block.
    page.hide();
    // A marker: any re-reading of the card would overwrite it, so finding it unchanged proves that
    // nothing was read.
    info->setText("unchanged");
    pos.Mine(node, 1, address);
    const int count = node.Node().getNumBlocks();
    Q_EMIT gui.Client().numBlocksChanged(count, QDateTime::currentDateTime(), 1.0, false, SynchronizationState::POST_INIT);
    EXPECT_EQ(info->text(), "unchanged");
    // Taken before show(), because showing the page starts a refresh. Waiting for that one keeps
    // it from overwriting the marker set further down.
    const int shown_refreshes = page.refreshCount();
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.refreshCount() > shown_refreshes; }));
    // Shown: the handler takes this count (a late notice of it changes
    // nothing); header tips, the initial download, reindexing and an
    // unchanged count re-read nothing; a new block tip does.
    Q_EMIT gui.Client().numBlocksChanged(count, QDateTime::currentDateTime(), 1.0, false, SynchronizationState::POST_INIT);
    info->setText("unchanged");
    const std::tuple<int, bool, SynchronizationState> quiet[] = {
        {count + 5, true, SynchronizationState::POST_INIT},
        {count + 6, false, SynchronizationState::INIT_DOWNLOAD},
        {count + 7, false, SynchronizationState::INIT_REINDEX},
        {count, false, SynchronizationState::POST_INIT},
    };
    // Each notice differs from one that counts in a single respect: the header flag, one of the
    // two sync states, or the block count already taken.
    for (const auto& [blocks, header, state] : quiet) {
        Q_EMIT gui.Client().numBlocksChanged(blocks, QDateTime::currentDateTime(), 1.0, header, state);
        EXPECT_EQ(info->text(), "unchanged") << blocks;
    }
    // One above the count taken before is enough, though it lies below the ignored counts + 5 to +
    // 7. The handler goes by the number in the notice; the chain itself has not grown.
    Q_EMIT gui.Client().numBlocksChanged(count + 1, QDateTime::currentDateTime(), 1.0, false, SynchronizationState::POST_INIT);
    EXPECT_TRUE(info->text().startsWith("Withdrawable now: 25.5 KRV.")) << info->text().toStdString();
    page.refresh();

    // Max; more than there is; an amount that does not read.
    QTest::mouseClick(page.findChild<QPushButton*>("unstakeMax"), Qt::LeftButton);
    EXPECT_EQ(amount->text(), "25.5");
    EXPECT_EQ(result->text(), "Ready to withdraw 25.5 KRV — everything currently available. The network fee is taken out of this amount.");
    Typed(amount, "30");
    // The refusal comes before the question. With a box opened here the click would not return, as
    // nothing is set up to answer it.
    QTest::mouseClick(withdraw, Qt::LeftButton);
    EXPECT_EQ(result->text(), "Only 25.5 KRV can be withdrawn right now.");
    amount->setText(".");
    QTest::mouseClick(withdraw, Qt::LeftButton);
    EXPECT_EQ(result->text(), "Enter a positive KRV amount, or leave the field empty to withdraw everything available.");

    // Exactly what is withdrawable counts as everything: no re-staking.
    Typed(amount, "25.5");
    // The question box is modal and the click does not return until it is closed, so the click is
    // handed to the helper, which presses the named button and gives back the title and text.
    ModalBox whole = AnswerModalBox([&] { QTest::mouseClick(withdraw, Qt::LeftButton); }, "Cancel");
    EXPECT_EQ(whole.title, "Withdraw stake?");
    EXPECT_TRUE(whole.text.startsWith("You are about to withdraw 25.5 KRV from your stake.")) << whole.text.toStdString();
    EXPECT_FALSE(whole.text.contains("The rest of your stake keeps staking."));

    // A part: the question says what happens; Cancel runs nothing.
    Typed(amount, "10");
    ModalBox box = AnswerModalBox([&] { QTest::mouseClick(withdraw, Qt::LeftButton); }, "Cancel");
    EXPECT_EQ(box.title, "Withdraw stake?");
    EXPECT_TRUE(box.text.startsWith("You are about to withdraw 10 KRV from your stake.\n\nThe KRV returns to this wallet")) << box.text.toStdString();
    // Regtest keeps no stake registry: no network share to speak of.
    EXPECT_TRUE(box.text.contains("\n\nWhen the withdrawal confirms, your registered stake drops from 25.5 to 15.5 KRV.\n\nThe rest of your stake keeps staking.")) << box.text.toStdString();
    // Asked of the wallet and not of the page: after Cancel no staked output is marked as being
    // withdrawn.
    EXPECT_EQ(CountMarked(node.WalletRpc("a%41", "liststakeutxos"), "withdrawing"), 0u);
    // Yes: withdrawstake runs on "a%41" with the typed part; the regtest
    // pool takes no stake spend, and the refusal is shown, Withdraw on
    // again, the typed amount kept.
    box = AnswerModalBox([&] { QTest::mouseClick(withdraw, Qt::LeftButton); }, "Yes");
    EXPECT_EQ(box.title, "Withdraw stake?");
    EXPECT_TRUE(result->text().startsWith("The withdrawal failed: ")) << result->text().toStdString();
    EXPECT_EQ(result->styleSheet(), "color:#ff6b6b;");
    EXPECT_EQ(status->styleSheet(), "color:#ff6b6b;");
    EXPECT_TRUE(withdraw->isEnabled());
    EXPECT_EQ(amount->text(), "10");
    // The refused transaction did not stay in the pool, and the check after it shows that "aA" had
    // nothing marked either.
    EXPECT_TRUE(node.Rpc("getrawmempool").empty());
    EXPECT_EQ(CountMarked(node.WalletRpc("aA", "liststakeutxos"), "withdrawing"), 0u);
    EXPECT_TRUE(SaveScreenshot(page, "staking_withdraw_card"));

    // Speed up and Claim with nothing to act on: Cancel runs nothing, Yes
    // shows the command's refusal.
    box = AnswerModalBox([&] { page.onUnstakeBump(); }, "Cancel");
    EXPECT_EQ(box.title, "Speed up the withdrawal?");
    EXPECT_EQ(result->text().startsWith("The withdrawal failed: "), true);
    AnswerModalBox([&] { page.onUnstakeBump(); }, "Yes");
    EXPECT_TRUE(result->text().startsWith("Could not speed up the withdrawal: ")) << result->text().toStdString();
    EXPECT_TRUE(bump->isEnabled());
    AnswerModalBox([&] { page.onClaimUnbonded(); }, "Yes");
    EXPECT_TRUE(result->text().startsWith("Could not claim: ")) << result->text().toStdString();
    EXPECT_TRUE(page.findChild<QPushButton*>("claimButton")->isEnabled());
}

// This chain produces its own blocks, so the test waits for each state through ProcessEventsUntil
// where the test above mines. The amounts carry through: 100 staked, 40 withdrawn and claimed, and
// the remaining 60 delegated and taken back.
TEST(StakingPageOnProducingChain, WithdrawIntoUnbondingClaimDelegateAndTakeBack)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    BeginStakingPageTest();
    // Two-step unbonding from the start, a wait of 3 blocks, and stakes
    // that unlock 3 blocks after they confirm.
    const ProducingChain chain = MakeProducingChain("guistakeunbond", 1000, {"-posunbonding=3", "-posunbonddepth=3", "-posunbondheight=1"});
    TwoWalletStakingNode gui(chain.options);
    std::string error;
    ASSERT_TRUE(gui.Start(error, {false, false, "", false, true})) << error;
    WalletRegtestNode& node = gui.node;
    WalletModel* model = gui.wallets->Polled(gui.odd);
    const std::string address = node.WalletRpc("a%41", "getnewaddress").get_str();
    const std::string paid = PayFromGenesis(node, AddressScript(node, "a%41", address), 1000 * COIN, 10'000);
    // With its last argument false gettxout leaves out the pool, so it answers with an object only
    // once the payment is in a block. Staking before that could find nothing to spend.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const UniValue out = node.Rpc("gettxout", Args({paid, 0, false}));
        return out.isObject() && find_value(out, "confirmations").getInt<int>() >= 1;
    })) << "the funding was not mined";

    // Written before the page is built, so that its sections find the open state when they are
    // created. The last line of the test removes the settings again.
    for (const char* group : {"stake", "unstake", "pool"}) QSettings().setValue(QString("CollapsibleSection/staking/%1").arg(group), true);
    StakingPage page(gui.Style());
    page.resize(900, 2000);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.setWalletModel(model);
    auto* info = page.findChild<QLabel*>("unstakeInfo");
    auto* result = page.findChild<QLabel*>("unstakeResult");
    auto* claim = page.findChild<QPushButton*>("claimButton");
    auto* row_label = page.findChild<QLabel*>("unbondingLabel");

    // Stake through the page; the card follows the blocks to withdrawable.
    Typed(page.findChild<QLineEdit*>("stakeAmount"), "100");
    QTest::mouseClick(page.findChild<QPushButton*>("stakeButton"), Qt::LeftButton);
    ASSERT_TRUE(page.findChild<QLabel*>("stakeResult")->text().startsWith("Staked 100 KRV.")) << page.findChild<QLabel*>("stakeResult")->text().toStdString();
    // No refresh is called: the stake has to confirm and then wait its 3 blocks while the page
    // follows the chain.
    ASSERT_TRUE(ProcessEventsUntil([&] { return info->text().startsWith("Withdrawable now: 100 KRV."); })) << info->text().toStdString();
    EXPECT_TRUE(info->text().endsWith(" A withdrawal then waits 3 blocks (about 3 minutes) before it can be claimed.")) << info->text().toStdString();
    EXPECT_TRUE(page.findChild<QPushButton*>("unstakeButton")->isEnabled());

    // A part into unbonding: the question names the wait, the report the
    // depth and the re-staked remainder; the refresh shows it on its way.
    Typed(page.findChild<QLineEdit*>("unstakeAmount"), "40");
    const ModalBox box = AnswerModalBox([&] { QTest::mouseClick(page.findChild<QPushButton*>("unstakeButton"), Qt::LeftButton); }, "Yes");
    EXPECT_TRUE(box.text.contains("The KRV does not come back right away.")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("after 3 blocks (about 3 minutes)")) << box.text.toStdString();
    // Unlike on the hand-mined chain, a network total is known here, so the question includes the
    // share sentence.
    EXPECT_TRUE(box.text.contains(", and your share of the network stake goes from ")) << box.text.toStdString();
    // The amount as the command wrote it: the 40 less the network fee.
    ASSERT_TRUE(result->text().startsWith("Withdrew 39.9999")) << result->text().toStdString();
    EXPECT_TRUE(result->text().contains(" KRV into unbonding (network fee 0.0000")) << result->text().toStdString();
    EXPECT_TRUE(result->text().contains(" It can be claimed 3 blocks (about 3 minutes) after the withdrawal confirms.\nTransaction: ")) << result->text().toStdString();
    // The whole stake of 100 is spent, 40 goes into unbonding and the other 60 is staked again.
    // The fee comes out of the 40, so the remainder is a full 60.
    EXPECT_TRUE(result->text().contains("\nRe-staked remainder: 60")) << result->text().toStdString();
    // Nothing of "aA" was touched.
    EXPECT_EQ(node.WalletRpc("aA", "liststakeutxos").size(), 0u);
    // Confirmed, the row shows the unbonding amount; past the wait, Claim.
    ASSERT_TRUE(ProcessEventsUntil([&] { return row_label->isVisible() && claim->isEnabled(); })) << row_label->text().toStdString();
    EXPECT_TRUE(row_label->text().contains(" KRV can be claimed now.")) << row_label->text().toStdString();
    EXPECT_TRUE(claim->toolTip().startsWith("Move ")) << claim->toolTip().toStdString();
    EXPECT_TRUE(SaveScreenshot(page, "staking_unbonding_row"));
    AnswerModalBox([&] { QTest::mouseClick(claim, Qt::LeftButton); }, "Yes");
    EXPECT_TRUE(result->text().startsWith("Claimed ")) << result->text().toStdString();
    EXPECT_EQ(page.findChild<QLabel*>("stakingStatus")->text(), "Unbonded stake claimed. It is spendable once the transaction confirms.");
    // The claimed output stays listed until the claim confirms, so the delegation starts from a
    // settled wallet.
    ASSERT_TRUE(ProcessEventsUntil([&] { return find_value(node.WalletRpc("a%41", "listunbonding"), "outputs").empty(); }));

    // Delegate to the chain's producer: its policy-less pool raises the
    // wallet's alert; Take my stake back ends it.
    auto* pool_status = page.findChild<QLabel*>("poolStatus");
    auto* pool_result = page.findChild<QLabel*>("poolResult");
    Typed(page.findChild<QLineEdit*>("poolKey"), QString::fromStdString(chain.pubkey_hex));
    AnswerModalBox([&] { QTest::mouseClick(page.findChild<QPushButton*>("delegateButton"), Qt::LeftButton); }, "Yes");
    // The 60.00 is the remainder staked again by the partial withdrawal, here written with two
    // decimals.
    ASSERT_TRUE(pool_result->text().startsWith(QString::fromStdString("Delegated 60.00 KRV of stake weight to " + chain.pubkey_hex + ".\nTransaction: "))) << pool_result->text().toStdString();
    // The list is asked again on each pass, because an entry turns to delegated only when the
    // transaction has taken effect.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const UniValue list = node.WalletRpc("a%41", "listdelegations");
        for (const UniValue& e : list.getValues()) {
            if (find_value(e, "delegated").isTrue()) return true;
        }
        return false;
    })) << node.WalletRpc("a%41", "listdelegations").write();
    // Folded by the user, the group opens for the alert.
    auto* pool_section = page.findChild<QGroupBox*>("groupPool")->findChild<CollapsibleSection*>();
    pool_section->setExpanded(false);
    // It is the refresh that opens the section for an alert. Folding it again below without a
    // refresh leaves it folded, and then the group's title has to carry the alert count.
    page.refresh();
    EXPECT_TRUE(pool_section->isExpanded());
    EXPECT_TRUE(pool_status->text().startsWith(QString::fromStdString("Delegated: 60.00 KRV of your stake signs for pool " + chain.pubkey_hex + ", which is "))) << pool_status->text().toStdString();
    auto* warning = page.findChild<QLabel*>("poolWarning");
    EXPECT_TRUE(warning->isVisible());
    EXPECT_TRUE(warning->text().startsWith(QString::fromStdString("⚠ pool " + chain.pubkey_hex))) << warning->text().toStdString();
    EXPECT_TRUE(page.findChild<QPushButton*>("undelegateButton")->isEnabled());
    EXPECT_FALSE(page.findChild<QPushButton*>("collectButton")->isEnabled());
    pool_section->setExpanded(false);
    EXPECT_TRUE(page.findChild<QGroupBox*>("groupPool")->title().contains("⚠ 1 alert(s)")) << page.findChild<QGroupBox*>("groupPool")->title().toStdString();
    // Opened again so that the screenshot shows the alert and the click on the button inside the
    // group can land.
    pool_section->setExpanded(true);
    EXPECT_TRUE(SaveScreenshot(page, "staking_pool_alerts"));
    AnswerModalBox([&] { QTest::mouseClick(page.findChild<QPushButton*>("undelegateButton"), Qt::LeftButton); }, "Yes");
    EXPECT_TRUE(pool_result->text().startsWith("Reclaimed. Transaction: ")) << pool_result->text().toStdString();
    // Waits for the wallet to list no delegated entry, since the "Reclaimed" text only reports
    // that the transaction was sent.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const UniValue list = node.WalletRpc("a%41", "listdelegations");
        for (const UniValue& e : list.getValues()) {
            if (find_value(e, "delegated").isTrue()) return false;
        }
        return true;
    }));
    // The fold states live in the application's settings, outside the page, and would carry over
    // into tests that run later.
    QSettings().remove(QStringLiteral("CollapsibleSection"));
}
