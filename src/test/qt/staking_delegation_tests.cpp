// The staking page's pool groups, through their readers: the delegator's
// view of listdelegations, the operator's lines per listpools answer, the
// delegation, collection and announcement reports, the refusal classes of
// a collection, the announcement's question and parameters per preset;
// random JSON through every reader and random commission texts. On the
// in-process regtest node with real wallets "a%41" (delegating) and "aA"
// (the pool): delegate, refusals, take back, collect, and the operator's
// view and announcement of "aA".
#include <qt/stakingpage.h>
#include <qt/walletmodel.h>
#include <qt/stakingpage_delegation.h>

#include <chainparams.h>
#include <pos/policy_asset.h>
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
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/staking_regtest.h>

#include <univalue.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The readers take the unit as an argument, so the tests pass this one and spell it out in the
// expected texts. The weights in the fixtures are whole numbers of the smallest unit, with
// 100000000 to one KRV: 150000000 reads as "1.50 KRV".
const QString UNIT = QStringLiteral("KRV");

// Lets a QString be compared with plain literals and lets gtest print a mismatch as readable text.
// The result is UTF-8, so signs such as "⚠" and "…" compare equal to the literals in this file.
std::string S(const QString& text) { return text.toStdString(); }

} // namespace

// Each row feeds one listdelegations answer to ReadDelegationStatus and checks everything the
// result carries: the paragraph, the count of delegated entries, whether a split pool is among
// them, and the alerts.
TEST(StakingDelegationReaders, DelegatorView)
{
    struct Case {
        const char* list;
        const char* paragraph;
        int delegated;
        bool split;
        int alerts;
    };
    // Only a JSON true counts as delegated: the text "true" and a missing member both leave the
    // entry out, which gives the "Not delegating" line and not the "No stake registered" line of
    // an empty list. In the two-entry row a pool_share of 0.25 becomes 25.00% and a commission_bp
    // of 500 becomes 5.00%. One split pool among several is enough to set split.
    const Case cases[] = {
        {"[]", "No stake registered yet, so there is nothing to delegate. Stake above first.", 0, false, 0},
        {R"([{"delegated": false, "weight": 5}, {"weight": 7}, {"delegated": "true"}])",
         "Not delegating: your stake signs for itself, and this wallet must be online and producing to earn from it.", 0, false, 0},
        // Two delegated entries, each with its pool's policy line, in order.
        {R"([{"delegated": true, "weight": 150000000, "signer": "02aa", "pool_share": 0.25, "policy_in_force": {"mode": "lottery", "commission_bp": 500}},
             {"delegated": true, "weight": 250000000, "signer": "03bb", "pool_share": 0.5, "policy_in_force": {"mode": "split", "commission_bp": 250}}])",
         "Delegated: 1.50 KRV of your stake signs for pool 02aa, which is 25.00% of that pool's weight.\n"
         "It pays one delegator per block, drawn by stake weight, keeping 5.00% commission. You earn your exact share over time, in occasional lumps rather than steadily.\n"
         "Delegated: 2.50 KRV of your stake signs for pool 03bb, which is 50.00% of that pool's weight.\n"
         "It pays every delegator its exact share, keeping 2.50% commission. What you earn collects in the pool's pot: use \"Collect my pool rewards\" to have your share paid to you. Leaving the pool forfeits what you have not collected.",
         2, true, 0},
        // A lottery pool alone leaves Collect off; odd members read as 0;
        // any other mode is the committed-address line.
        {R"([{"delegated": true, "weight": "1", "signer": "02aa", "pool_share": "x", "policy_in_force": {"mode": "direct"}}])",
         "Delegated: 0.00 KRV of your stake signs for pool 02aa, which is 0.00% of that pool's weight.\n"
         "It pays a committed address on every block. The chain stops it redirecting the reward silently, but does not check that address shares anything with you.",
         1, false, 0},
        // Alerts of an entry that is not delegated still count.
        {R"([{"delegated": false, "alerts": ["pool 02aa changes its policy in 5 blocks", 7]}, {"alerts": "not an array"}, "x"])",
         "Not delegating: your stake signs for itself, and this wallet must be online and producing to earn from it.", 0, false, 2},
    };
    for (const Case& c : cases) {
        const staking::DelegationStatus s = staking::ReadDelegationStatus(Json(c.list), UNIT);
        EXPECT_EQ(S(s.paragraph), c.paragraph) << c.list;
        EXPECT_EQ(s.delegated, c.delegated) << c.list;
        EXPECT_EQ(s.split, c.split) << c.list;
        // The last row expects 2: the text and the bare number 7 in its first entry each count,
        // while "alerts" given as text and an entry that is no object add nothing and do no harm.
        EXPECT_EQ(s.alerts.size(), c.alerts) << c.list;
    }
    // Each alert carries its own sign and a blank line separates neighbours, with nothing after
    // the last one.
    EXPECT_EQ(S(staking::AlertsText({"one", "two"})), "⚠ one\n\n⚠ two");
    // An answer that is not an array gives an empty paragraph, which differs from an empty array:
    // that one is a real answer and says that no stake is registered.
    EXPECT_EQ(staking::ReadDelegationStatus(Json(R"({})"), UNIT).paragraph, "");
}

TEST(StakingDelegationReaders, OperatorLines)
{
    // The key comes from the caller, not from the answer, and the summary shows its first ten
    // characters followed by an ellipsis.
    const std::string key = "02aabbccddeeff00112233445566778899aabbccddeeff00112233445566778899";
    QString summary, policy;
    // Only the first entry of "pools" is described; the trailing {"weight": 1} must leave no trace
    // in either text. The numbers work out as 1000000000 to 10.00 KRV, 250000000 to 2.50 and a
    // network_share of 0.125 to 12.50%. The reliability of 0.85 sits exactly on the limit and
    // still reads as on target.
    ASSERT_TRUE(staking::AppendOperatorLines(key, Json(R"({"pools": [{"weight": 1000000000, "delegated_weight": 250000000, "delegators": 3, "network_share": 0.125,
        "reliability": 0.85, "blocks_expected": 4, "blocks_produced": 4, "eligible": false,
        "policy_in_force": {"mode": "lottery", "activation": 120, "commission_bp": 500},
        "policy_pending": [{"activation": 300, "blocks_away": 40}, {"activation": 400, "blocks_away": 140}]}, {"weight": 1}]})"),
                                             UNIT, summary, policy));
    EXPECT_EQ(S(summary), "Your key 02aabbccdd… commands 10.00 KRV (12.50% of the network), of which 2.50 was lent to you by 3 delegator(s).\n"
                          "Recent production: 4 blocks against the 4.0 your weight was owed (on target).\n"
                          "This key is below the chain's minimum stake, so it cannot produce at all yet.\n");
    // Every pending policy gets its own line, in the order of the answer, after the one in force.
    EXPECT_EQ(S(policy), "Committed: lottery, you keep 5.00%. Binding since height 120.\n"
                         "Announced, binds at height 300 (40 blocks away). Your delegators can see it and leave until then.\n"
                         "Announced, binds at height 400 (140 blocks away). Your delegators can see it and leave until then.\n");
    // The first row is just under the limit: 0.8499 is BELOW target where 0.85 was not, and 2.26
    // expected blocks are shown rounded as 2.3. A null line means that no production sentence may
    // appear, which is the case when reliability is missing or is text instead of a number.
    const std::pair<const char*, const char*> verdicts[] = {
        {R"({"pools": [{"reliability": 0.8499, "blocks_expected": 2.26, "blocks_produced": 1}]})", "Recent production: 1 blocks against the 2.3 your weight was owed (BELOW target: check this node is online and producing).\n"},
        {R"({"pools": [{"blocks_expected": 2}]})", nullptr},
        {R"({"pools": [{"reliability": "1"}]})", nullptr},
    };
    for (const auto& [answer, line] : verdicts) {
        // AppendOperatorLines adds to the strings it is given and does not reset them. Without
        // clearing, the production line of an earlier row would still be found for a row that must
        // have none.
        summary.clear();
        policy.clear();
        ASSERT_TRUE(staking::AppendOperatorLines(key, Json(answer), UNIT, summary, policy)) << answer;
        EXPECT_EQ(summary.contains("Recent production"), line != nullptr) << answer;
        if (line) {
            // The match is at the end because the line about the key comes first. It also shows
            // that a missing "eligible" is not taken as false, since the minimum stake warning
            // would otherwise follow.
            EXPECT_TRUE(summary.endsWith(line)) << S(summary);
        }
        EXPECT_TRUE(policy.startsWith("Committed: nothing, so you keep every fee your blocks earn.")) << answer;
    }
    // A direct policy names no commission, while split turns 250 basis points into 2.50%. A row
    // without pending policies ends after the committed line, so the whole text is compared.
    const std::pair<const char*, const char*> committed[] = {
        {R"({"pools": [{"policy_in_force": {"mode": "direct", "activation": 9}}]})", "Committed: direct, every block pays a fixed script. Binding since height 9.\n"},
        {R"({"pools": [{"policy_in_force": {"mode": "split", "activation": 11, "commission_bp": 250}}]})", "Committed: split, you keep 2.50%. Binding since height 11.\n"},
    };
    for (const auto& [answer, line] : committed) {
        summary.clear();
        policy.clear();
        ASSERT_TRUE(staking::AppendOperatorLines(key, Json(answer), UNIT, summary, policy));
        EXPECT_EQ(S(policy), line);
    }
    // No entry: nothing appended.
    for (const char* none : {R"({"pools": []})", R"({"pools": {}})", R"({})", R"([])"}) {
        summary.clear();
        policy.clear();
        // False tells the caller that there is no pool entry for the key. The rows cover an empty
        // array, "pools" of the wrong type, a missing member and an answer that is itself an
        // array.
        EXPECT_FALSE(staking::AppendOperatorLines(key, Json(none), UNIT, summary, policy)) << none;
        EXPECT_TRUE(summary.isEmpty() && policy.isEmpty()) << none;
    }
}

TEST(StakingDelegationReaders, ReportsAndRefusalClasses)
{
    // Selects the chain before g_policy_asset is read below. The choice is global state and is not
    // undone when the test ends.
    SelectParams("regtest");
    // 2550000000 is shown as 25.50 KRV. With no previous_signer the text opens with "Delegated".
    EXPECT_EQ(S(staking::DelegateResultText(Json(R"({"txid": "d1", "delegated_weight": 2550000000})"), "02aa", UNIT)),
              "Delegated 25.50 KRV of stake weight to 02aa.\nTransaction: d1\nIt takes effect when this confirms. Your coins stay yours: leaving spends only the record.");
    // The mere presence of previous_signer, even as null, turns the opening into "Re-pointed". The
    // missing delegated_weight reads as 0.00, staked keeps the eight decimals of the answer, and
    // staked, authorization_txid and note each add a line of their own in a fixed order.
    EXPECT_EQ(S(staking::DelegateResultText(Json(R"({"txid": "d2", "previous_signer": null, "staked": 5.00000000, "authorization_txid": "a1", "note": "n"})"), "03bb", UNIT)),
              "Re-pointed 0.00 KRV of stake weight to 03bb.\nTransaction: d2\nStaked 5.00000000 KRV and lent it in the same transaction."
              "\nIt takes effect when this confirms. Your coins stay yours: leaving spends only the record."
              "\nA small payment to your staking key went out first (a1): the record spends it, which is how the network knows the delegation is yours.\nn");

    const std::string pegged = g_policy_asset.GetHex();
    const std::string other_id(64, 'c');
    // What a payout paid names an asset known only by its id whole.
    const std::string& other = other_id;
    // The payout is built by hand because its members are named by asset ids, one of which is
    // known only at run time. Numbers made from text keep their digits, so "1.25000000" is not
    // shortened on the way to the report.
    UniValue payout(UniValue::VOBJ);
    UniValue mine(UniValue::VOBJ);
    mine.pushKV(pegged, UniValue(UniValue::VNUM, "1.25000000"));
    UniValue all(UniValue::VOBJ);
    all.pushKV(pegged, UniValue(UniValue::VNUM, "3.00000000"));
    all.pushKV(other_id, UniValue(UniValue::VNUM, "7"));
    payout.pushKV("paid_to_you", mine);
    payout.pushKV("distributed", all);
    payout.pushKV("delegators_paid", 3);
    payout.pushKV("txid", "p1");
    // Takes the asset's display name from the formatter itself: everything after the first space
    // of "1.25000000 <name>". The expected texts below then hold whatever name the chain gives its
    // policy asset, and the next check makes sure that it is not simply empty.
    const QString pegged_name = formatAssetAmountList(mine).section(' ', 1, -1);
    EXPECT_FALSE(pegged_name.isEmpty());
    // Entries are joined by a comma in the order they were added, and each amount keeps its own
    // digits: "3.00000000" beside a plain "7".
    EXPECT_EQ(S(formatAssetAmountList(all)), S("3.00000000 " + pegged_name + ", 7 ") + other);
    EXPECT_EQ(S(staking::CollectResultText(payout)),
              S("Collected. Your share: 1.25000000 " + pegged_name + ", to your staking key.\nIn all, 3.00000000 " + pegged_name + ", 7 ") + other +
                  " went to 3 delegator(s) of your group.\nTransaction: p1. The coins arrive once it confirms.");
    // An empty paid_to_you means that the payout served others only. The two spaces after "In
    // all," are where the list of the missing "distributed" would stand, and delegators_paid given
    // as text reads as 0.
    EXPECT_TRUE(staking::CollectResultText(Json(R"({"paid_to_you": {}, "delegators_paid": "2"})")).startsWith("Collected, for other delegators: nothing in this payout was yours.\nIn all,  went to 0 delegator(s)"));
    // Anything but an object gives an empty list, and a member name that is no asset id is printed
    // as it stands.
    EXPECT_EQ(formatAssetAmountList(Json(R"([1])")), "");
    EXPECT_EQ(S(formatAssetAmountList(Json(R"({"not-an-id": "1"})"))), "1 not-an-id");

    // Each row holds the command's error, how the shown text must start, and whether it is a real
    // error. The first six are ordinary states of a pot and not failures. Matching heeds upper and
    // lower case: "Nothing To Pay" and "Broadcast refused" miss the classes of "nothing to pay
    // yet" and "failed to broadcast" and land in the general one, which quotes the detail.
    const std::tuple<const char*, const char*, bool> refusals[] = {
        {"nothing to pay yet", "Nothing to collect right now.", false},
        {"no pot outputs", "Nothing to collect right now.", false},
        {"pot outputs still inside coinbase maturity", "Nothing to collect right now.", false},
        {"no delegator's share is payable", "Nothing to collect right now.", false},
        {"the payout is not yet worth its fee", "Not worth collecting yet:", false},
        {"the reserve cannot cover the fee", "Not worth collecting yet:", false},
        {"failed to broadcast the claim: txn-mempool-conflict", "The network did not accept the payout, so nothing happened: no coins moved and nothing was lost. Try again in a few minutes; if it keeps failing, check that this wallet is up to date. (Detail: failed to broadcast the claim: txn-mempool-conflict)", true},
        {"Broadcast refused", "Could not collect the pool rewards. No coins moved. (Detail: Broadcast refused)", true},
        {"Nothing To Pay", "Could not collect the pool rewards. No coins moved. (Detail: Nothing To Pay)", true},
    };
    for (const auto& [error, start, is_error] : refusals) {
        // Starts as the opposite of what is expected, so a call that leaves the flag untouched
        // fails the check.
        bool flagged = !is_error;
        EXPECT_TRUE(staking::CollectFailureText(error, flagged).startsWith(start)) << error;
        EXPECT_EQ(flagged, is_error) << error;
    }

    // The address line and the closing line on the small payment appear only because the answer
    // has "address" and "authorization_txid"; the next case lacks both and goes without them.
    EXPECT_EQ(S(staking::AnnounceResultText(Json(R"({"txid": "x1", "activation": 240, "notice_blocks": 144, "address": "kr1q", "authorization_txid": "a2"})"))),
              "Announced. Transaction: x1\nIt binds at height 240 (the notice period is 144 blocks).\nEvery block will pay: kr1q"
              "\nUntil that height your delegators can read it and leave, which is what the wait is for."
              "\nA small payment to your signing key went out first (a2): the announcement spends it, which is how the network knows the policy is yours.");
    // An activation given as text reads as height 0 rather than being converted, and a missing
    // notice_blocks reads as 0 too.
    EXPECT_EQ(S(staking::AnnounceResultText(Json(R"({"txid": "x1", "activation": "240"})"))),
              "Announced. Transaction: x1\nIt binds at height 0 (the notice period is 0 blocks).\nUntil that height your delegators can read it and leave, which is what the wait is for.");
}

TEST(StakingDelegationReaders, AnnouncementQuestionAndParameters)
{
    // The arguments are the mode, the commission in basis points and whether a raw script was
    // entered. The last one decides, for direct, between "the script you entered, byte for byte"
    // and "the committed address". The closing words on the notice period are checked on split
    // with no commission.
    EXPECT_TRUE(staking::AnnounceQuestionText("split", 500, false).contains("You keep 5.00% as commission."));
    EXPECT_TRUE(staking::AnnounceQuestionText("lottery", 250, false).startsWith("From the activation height on, every block you produce must pay one of your delegators, drawn by stake weight, and you keep 2.50% of blocks as commission."));
    EXPECT_TRUE(staking::AnnounceQuestionText("direct", 0, true).startsWith("From the activation height on, every block you produce must pay the script you entered, byte for byte."));
    EXPECT_TRUE(staking::AnnounceQuestionText("direct", 0, false).startsWith("From the activation height on, every block you produce must pay the committed address."));
    EXPECT_TRUE(staking::AnnounceQuestionText("split", 0, false).endsWith("\n\nIt cannot take effect immediately: the chain requires a notice period first, so your delegators can read it and leave before it binds. Until then your current arrangement stands.\n\nAnnounce it?"));

    // The parameters per preset, as the preset table gives them.
    struct Case {
        const char* data;
        const char* typed;
        bool signer_shown;
        const char* height;
        const char* pay_to;
        const char* script;
        const char* params; // nullptr: no command
    };
    // The command takes its parameters by position: mode, signer, height, address, commission, an
    // unused place that stays null, and script. Gaps are filled with null and the list ends at the
    // last place the mode needs. Typed percent counts only for ":ask": "2.5" gives 250 and "0.01"
    // gives 1, while "9" beside "split:0" is ignored. The height 77 is dropped for split, as only
    // custom passes one on, and a script displaces the address. Custom without a script yields no
    // command.
    const Case cases[] = {
        {"split:0", "9", false, "", "", "", R"(["split",null,null,null,0])"},
        {"split:500", "", true, "", "", "", R"(["split","02key",null,null,500])"},
        {"split:ask", "100", false, "", "", "", R"(["split",null,null,null,10000])"},
        {"split:ask", "2.5", false, "77", "", "", R"(["split",null,null,null,250])"},
        {"lottery:ask", "0.01", false, "", "", "", R"(["lottery",null,null,null,1])"},
        {"direct:0", "", false, "", "", "", R"(["direct",null,null,null])"},
        {"direct:0", "", true, "", "kr1qpay", "", R"(["direct","02key",null,"kr1qpay"])"},
        {"custom", "", false, "", "", "0014ab", R"(["direct",null,null,null,null,null,"0014ab"])"},
        {"custom", "", false, "1500", "kr1qpay", "0014ab", R"(["direct",null,1500,null,null,null,"0014ab"])"},
        // A height JSON does not read goes as its text, never as null.
        {"custom", "", false, "-", "", "0014ab", R"(["direct",null,"-",null,null,null,"0014ab"])"},
        {"custom", "", false, "", "", "", nullptr},
    };
    for (const Case& c : cases) {
        staking::PayoutForm form;
        // Custom is no mode of its own: PayoutMode must map it to "direct", and form.custom alone
        // tells the two apart.
        form.mode = staking::PayoutMode(c.data);
        form.custom = QString(c.data) == "custom";
        // Direct carries no commission, so the typed text is not even read for it.
        form.commission_bp = form.mode == "direct" ? 0 : staking::PayoutCommissionBp(c.data, c.typed);
        form.signer_shown = c.signer_shown;
        form.signer = "02key";
        form.height = c.height;
        form.pay_to = c.pay_to;
        form.script = c.script;
        UniValue params;
        const bool run = staking::AnnounceParams(form, params);
        EXPECT_EQ(run, c.params != nullptr) << c.data;
        // Compares only when both sides exist. After a failed check above, c.params may be null
        // and must not be compared with a string.
        if (run && c.params) {
            EXPECT_EQ(params.write(), c.params) << c.data << " " << c.typed;
        }
    }
    // A shown chooser with an empty text leaves the choice to the wallet.
    staking::PayoutForm empty_signer;
    // Only mode and signer_shown are set, so the expected line also pins the defaults of a
    // PayoutForm: no height and a commission of 0.
    empty_signer.mode = "split";
    empty_signer.signer_shown = true;
    UniValue params;
    ASSERT_TRUE(staking::AnnounceParams(empty_signer, params));
    EXPECT_EQ(params.write(), R"(["split",null,null,null,0])");
}

TEST(StakingDelegationReaders, RandomJsonAndCommissionTextsNeverThrow)
{
    SelectParams("regtest");
    // A fixed seed gives the same sequence on every run, so a failure can be repeated.
    robustness::Rng rng(0xde1e6a7e);
    // These are the member names the readers look for, plus two that have the form of asset ids.
    // With arbitrary names the random objects would seldom get past a reader's first lookup.
    const std::vector<std::string> keys{"alerts", "delegated", "signer", "weight", "pool_share", "policy_in_force", "mode", "commission_bp",
                                        "pools", "delegated_weight", "delegators", "network_share", "reliability", "blocks_expected",
                                        "blocks_produced", "eligible", "activation", "policy_pending", "blocks_away", "txid", "previous_signer",
                                        "staked", "authorization_txid", "note", "paid_to_you", "distributed", "delegators_paid", "address",
                                        "notice_blocks", std::string(64, 'a'), g_policy_asset.GetHex()};
    // Values at the edges of the number types: 2147483648 is one more than a 32-bit int holds,
    // 12345678901234567890 exceeds a signed 64-bit integer, 1e300 fits only a double, and
    // 0.8499999 lies just under the reliability limit.
    const char* numbers[] = {"0", "-1", "0.85", "1e300", "-1e300", "12345678901234567890", "1e-320", "2147483648", "0.8499999"};
    // "\xff" is not valid UTF-8, so the conversion to QString is exercised as well.
    const char* texts[] = {"", "split", "lottery", "direct", "x", "\xff", "broadcast"};
    const StakingValueWords words{keys, numbers, texts};
    // Beside real presets there are malformed ones: empty, a lone colon, too many colons, and a
    // number too large for 64 bits.
    const char* presets[] = {"split:0", "split:500", "split:ask", "lottery:ask", "direct:0", "custom", "", ":", "a:b:c", "x:99999999999999999999"};
    // Includes the Arabic-Indic digit three, which Unicode counts as a digit although it is not
    // one of 0 to 9, and a letter outside ASCII.
    const QString alphabet = QStringLiteral("0123456789.,-+eE xé٣");
    for (int i = 0; i < 4000; ++i) {
        const UniValue v = StakingRandomValue(rng, words);
        const staking::DelegationStatus s = staking::ReadDelegationStatus(v, UNIT);
        EXPECT_GE(s.delegated, 0);
        if (!s.alerts.isEmpty()) {
            EXPECT_TRUE(staking::AlertsText(s.alerts).startsWith("⚠ "));
        }
        QString summary, policy;
        // This result and those of the next calls are dropped on purpose: the check is that
        // nothing throws, whatever the type of the value or its members.
        staking::AppendOperatorLines("02ab", v, UNIT, summary, policy);
        staking::DelegateResultText(v, "02ab", UNIT);
        staking::CollectResultText(v);
        staking::AnnounceResultText(v);
        formatAssetAmountList(v);
        // The commission field: any text reads as -1 or a basis point
        // count within 0..10000.
        QString typed;
        // Builds a text of 0 to 8 characters, so the empty field comes up too.
        for (int n = static_cast<int>(rng.Below(9)); n > 0; --n) typed += alphabet[static_cast<int>(rng.Below(alphabet.size()))];
        const char* data = presets[rng.Below(std::size(presets))];
        const int64_t bp = staking::PayoutCommissionBp(data, typed);
        // Only the ":ask" presets take their commission from the typed text, so only they are held
        // to the range. -1 stands for a text that is refused; "100" gives the upper end, 10000.
        if (QString(data).endsWith(":ask")) {
            EXPECT_TRUE(bp == -1 || (bp >= 0 && bp <= 10000)) << S(typed);
        }
        bool is_error = false;
        // The same random text serves as an error message, which has to fall into some class
        // without throwing.
        staking::CollectFailureText(typed, is_error);
    }
}

using StakingPoolsOnRegtestNode = TwoWalletStakingTest;

// One long run on a single node, where chain, mempool and page texts carry over from step to step.
// Several checks compare with what the step before left behind, so moving or removing a step can
// break later ones.
TEST_F(StakingPoolsOnRegtestNode, DelegateTakeBackCollectAndAnnounce)
{
    // The delegator "a%41" and the pool "aA".
    TwoWalletStakingNode& gui = *m_gui;
    WalletRegtestNode& node = gui.node;
    // Percent-decoding "a%41" gives "aA", the name of the other wallet. A name decoded once too
    // often would send the delegator's commands to the pool's wallet, which is what the checks on
    // "aA" further down would show.
    WalletModel* delegator_model = gui.wallets->Polled(gui.odd);
    WalletModel* pool_model = gui.wallets->Polled(gui.plain);
    const std::string address = node.WalletRpc("a%41", "getnewaddress").get_str();
    const std::string pool_address = node.WalletRpc("aA", "getnewaddress").get_str();
    PosCommands pos;
    // The pool's block is mined first so that the 101 blocks for the delegator also bury it. The
    // delegator's own first block then has 100 on top, which gives both wallets a coinbase old
    // enough to spend.
    pos.Mine(node, 1, pool_address);
    pos.Mine(node, 101, address);
    const std::string pool_key = find_value(node.WalletRpc("aA", "getaddressinfo", Args({pool_address})), "pubkey").get_str();
    // Stakes are registered by public key and not by address, hence the getaddressinfo calls. Both
    // registrations wait in the mempool until the single block mined before the page is built.
    node.WalletRpc("aA", "registerstake", Args({pool_key, 7}));
    const std::string own_address = node.WalletRpc("a%41", "getnewaddress").get_str();
    const std::string own_key = find_value(node.WalletRpc("a%41", "getaddressinfo", Args({own_address})), "pubkey").get_str();
    node.WalletRpc("a%41", "registerstake", Args({own_key, "25.5"}));
    pos.Mine(node, 1, address);

    StakingPage page(gui.Style());
    page.setWalletModel(delegator_model);
    page.resize(820, 1700);
    // The groups are opened because the test clicks the buttons inside them, and a mouse click
    // needs a visible widget.
    ExpandGroup(page, "groupPool");
    ExpandGroup(page, "groupOperator");
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // findChild goes by object name and type and returns null when nothing matches, so a widget
    // renamed in the page has to be renamed here too.
    auto* pool_status = page.findChild<QLabel*>("poolStatus");
    auto* key_edit = page.findChild<QLineEdit*>("poolKey");
    auto* amount_edit = page.findChild<QLineEdit*>("delegateAmount");
    auto* delegate = page.findChild<QPushButton*>("delegateButton");
    auto* undelegate = page.findChild<QPushButton*>("undelegateButton");
    auto* collect = page.findChild<QPushButton*>("collectButton");
    auto* result = page.findChild<QLabel*>("poolResult");
    EXPECT_EQ(pool_status->text(), "Not delegating: your stake signs for itself, and this wallet must be online and producing to earn from it.") << pool_status->text().toStdString();
    // The wallet has stake but lends none, so there is nothing to take back and no pot to collect
    // from.
    EXPECT_FALSE(undelegate->isEnabled());
    EXPECT_FALSE(collect->isEnabled());

    // A key of spaces: refused before any question.
    key_edit->setText("   ");
    {
        // A box that opened would be answered (and counted) here.
        ModalBoxAnswerer no_question("No");
        QTest::mouseClick(delegate, Qt::LeftButton);
        EXPECT_FALSE(no_question.Answered());
    }
    EXPECT_EQ(result->text(), "Pick a pool from the table, or paste its signer public key.");
    EXPECT_EQ(result->styleSheet(), "color:#ff6b6b;");
    // A key that is no public key reaches the command after the question.
    Typed(key_edit, "02" + QString(64, 'z'));
    // The click does not return while the modal box is open. It is therefore handed over as a
    // function, so that the answer can be arranged before the box appears.
    ModalBox box = AnswerModalBox([&] { QTest::mouseClick(delegate, Qt::LeftButton); }, "Yes");
    EXPECT_EQ(box.title, "Delegate to this pool?");
    EXPECT_TRUE(box.text.startsWith("Your stake's block-signing rights go to:\n\n02zzzz")) << box.text.toStdString();
    EXPECT_EQ(box.buttons, QStringList({"Yes", "No"}));
    EXPECT_TRUE(result->text().startsWith("Delegating failed: ")) << result->text().toStdString();
    // "No" changes nothing, not even the result.
    Typed(key_edit, QString::fromStdString(pool_key));
    // Holds the refusal of the previous try. Had "No" run the command, or cleared the label, the
    // text would differ.
    const QString kept = result->text();
    AnswerModalBox([&] { QTest::mouseClick(delegate, Qt::LeftButton); }, "No");
    EXPECT_EQ(result->text(), kept);
    // An amount JSON does not read (".") reaches the command as text: its
    // refusal, never "lend what is already staked".
    amount_edit->setText(".");
    AnswerModalBox([&] { QTest::mouseClick(delegate, Qt::LeftButton); }, "Yes");
    EXPECT_TRUE(result->text().startsWith("Delegating failed: ")) << result->text().toStdString();
    // Asks the wallet itself and not the page: after two refused commands and one "No", no entry
    // may be marked as delegated.
    EXPECT_EQ(CountMarked(node.WalletRpc("a%41", "listdelegations"), "delegated"), 0u);
    // Empty: lend the stake there is. Regtest keeps no stake registry, so
    // the record lends nothing yet, and the wallet's note says so.
    amount_edit->clear();
    AnswerModalBox([&] { QTest::mouseClick(delegate, Qt::LeftButton); }, "Yes");
    // An assertion and not an expectation, since the steps that follow need the delegation to have
    // been sent. The 0.00 is the weight lent at this moment, not a failure.
    ASSERT_TRUE(result->text().startsWith(QString::fromStdString("Delegated 0.00 KRV of stake weight to " + pool_key + ".\nTransaction: "))) << result->text().toStdString();
    // The line break at the end of the expected text matters: it shows that one more line, the
    // wallet's note, follows.
    EXPECT_TRUE(result->text().contains("\nIt takes effect when this confirms. Your coins stay yours: leaving spends only the record.\n")) << result->text().toStdString();
    // The red of the earlier refusals must be gone once a command succeeds.
    EXPECT_EQ(result->styleSheet(), "");
    EXPECT_EQ(page.findChild<QLabel*>("stakingStatus")->text(), "Delegation sent. It takes effect once the transaction confirms.");
    // Confirms the delegation and takes it out of the mempool, which the check for an empty
    // mempool after "No" relies on. The refresh makes the page read the new state at once.
    pos.Mine(node, 1, address);
    page.refresh();
    // Nothing of "aA" was lent.
    EXPECT_EQ(CountMarked(node.WalletRpc("aA", "listdelegations"), "delegated"), 0u);
    EXPECT_TRUE(SaveScreenshot(page, "staking_pool_delegated"));

    // Collect for a wallet no pool holds: the command's refusal, in the
    // class of anything else, red.
    page.onCollectPoolRewards();
    EXPECT_TRUE(result->text().startsWith("Could not collect the pool rewards. No coins moved. (Detail: ")) << result->text().toStdString();
    EXPECT_EQ(result->styleSheet(), "color:#ff6b6b;");

    // Take it back: No changes nothing; Yes spends the record.
    const QString before_no = result->text();
    box = AnswerModalBox([&] { page.onUndelegate(); }, "No");
    EXPECT_EQ(box.title, "Take your stake back?");
    EXPECT_TRUE(box.text.startsWith("Your stake's weight will count for you again from the next confirmation, and the pool loses it.")) << box.text.toStdString();
    EXPECT_EQ(result->text(), before_no);
    // Proves on the node, and not just by the label, that "No" sent no transaction.
    EXPECT_TRUE(node.Rpc("getrawmempool").empty());
    AnswerModalBox([&] { page.onUndelegate(); }, "Yes");
    // The regtest pool takes no spend of a delegation record: the refusal.
    EXPECT_TRUE(result->text().startsWith("Could not take the stake back: ")) << result->text().toStdString();
    EXPECT_EQ(result->styleSheet(), "color:#ff6b6b;");

    // The operator's view of "aA": regtest keeps no stake registry, so no
    // key of it is a pool yet and Announce is off. The announcement's own
    // checks still hold when it runs.
    StakingPage pool_page(gui.Style());
    pool_page.setWalletModel(pool_model);
    pool_page.resize(820, 1700);
    ExpandGroup(pool_page, "groupOperator");
    pool_page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pool_page));
    EXPECT_EQ(pool_page.findChild<QLabel*>("operatorStatus")->text(), staking::NoPoolKeyText());
    EXPECT_EQ(pool_page.findChild<QLabel*>("operatorPolicy")->text(), "");
    // The group is expanded and the window is shown, so being invisible here means that the
    // chooser itself is hidden, as there is no key to choose from.
    EXPECT_FALSE(pool_page.findChild<QComboBox*>("payoutSigner")->isVisible());
    auto* announce = pool_page.findChild<QPushButton*>("announceButton");
    EXPECT_FALSE(announce->isEnabled());
    auto* combo = pool_page.findChild<QComboBox*>("payoutPreset");
    auto* op_result = pool_page.findChild<QLabel*>("operatorResult");
    // Presets are picked by their position in the list: 2 asks for a commission, 5 is custom and 1
    // keeps 5%. Inserting or reordering presets in the page shifts these numbers.
    combo->setCurrentIndex(2);
    pool_page.findChild<QLineEdit*>("commission")->setText(".");
    {
        ModalBoxAnswerer no_question("No");
        // Announce is disabled for this wallet, so the slot is called directly here and below. "."
        // is no number, and the commission is checked before the question, so no box may open.
        pool_page.onAnnouncePayout();
        EXPECT_FALSE(no_question.Answered());
    }
    EXPECT_EQ(op_result->text(), "Commission must be between 0 and 100 percent.");
    // The custom preset: an empty script is refused after Yes.
    combo->setCurrentIndex(5);
    // Unlike the commission, the missing script is only noticed after the question has been
    // answered, so the box does appear and has to be answered with "Yes".
    box = AnswerModalBox([&] { pool_page.onAnnouncePayout(); }, "Yes");
    EXPECT_EQ(box.title, "Announce this payout policy?");
    EXPECT_EQ(box.buttons, QStringList({"Yes", "No"}));
    EXPECT_EQ(op_result->text(), "Enter the payout script to commit to, in hex.");
    // A script of odd hex: the command's refusal.
    Typed(pool_page.findChild<QLineEdit*>("payoutScript"), "0014a");
    // Five hex digits leave half a byte over. The page passes the text on as it is and shows the
    // command's own refusal.
    AnswerModalBox([&] { pool_page.onAnnouncePayout(); }, "Yes");
    EXPECT_TRUE(op_result->text().startsWith("Could not announce: ")) << op_result->text().toStdString();
    // "No" changes nothing; "Share, keeping 5%" announced with Yes.
    op_result->clear();
    combo->setCurrentIndex(1);
    box = AnswerModalBox([&] { pool_page.onAnnouncePayout(); }, "No");
    EXPECT_TRUE(box.text.contains("You keep 5.00% as commission.")) << box.text.toStdString();
    EXPECT_TRUE(op_result->text().isEmpty());
    AnswerModalBox([&] { pool_page.onAnnouncePayout(); }, "Yes");
    EXPECT_TRUE(op_result->text().startsWith("Announced. Transaction: ")) << op_result->text().toStdString();
    // The notice period is taken from the chain's own setting, so this expectation follows it when
    // the value changes.
    EXPECT_TRUE(op_result->text().contains(QString("(the notice period is %1 blocks).\nUntil that height your delegators can read it and leave, which is what the wait is for.").arg(g_pos_payout_notice))) << op_result->text().toStdString();
    EXPECT_EQ(op_result->styleSheet(), "");
    EXPECT_EQ(pool_page.findChild<QLabel*>("stakingStatus")->text(), "Payout policy announced. It binds after the notice period.");
    // Exactly one transaction, the announcement. The refused tries and the "No" left nothing
    // behind, and a separate small payment to the signing key would have made it two.
    EXPECT_EQ(node.Rpc("getrawmempool").size(), 1u);
    EXPECT_TRUE(SaveScreenshot(pool_page, "staking_operator_announced"));
}
