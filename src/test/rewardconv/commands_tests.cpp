// The JSON forms the reward commands share: one swap record (which lock and
// refund objects show, blocks to go never negative, the parent height 0
// hiding the maker's refund) and one pass (quotes, txids and errors only
// when there, the switched-off reason), and the table's reward rows in
// their place.
#include <assets/asset_directory.h>
#include <test/util/wallet/command_list.h>
#include <wallet/rewardconv/files.h>
#include <wallet/rewardconv/pass.h>
#include <wallet/rewardconv/swaps.h>
#include <wallet/rpc/rewardconvert.h>
#include <wallet/rpc/wallet.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using wallet::XchainSwap;

std::vector<std::string> Keys(const UniValue& object) { return object.getKeys(); }

// The smallest record the tests start from. Lock times, leg txids and error keep their defaults,
// so a test sets just the fields whose effect on the JSON it wants to see.
XchainSwap Record(const std::string& state)
{
    XchainSwap s;
    s.state = state;
    s.time = 77;
    s.offer_id = "o1";
    s.maker_pubkey = "02ab";
    s.krv_amount = 150000000;
    s.drx_amount = 1000;
    return s;
}

TEST(RewardCommandJsonTest, SwapRecordShowsWhatIsThere)
{
    // With no txid of either leg set, neither lock nor refund object may appear although both
    // heights are given. The error key is there because the text is set.
    XchainSwap bare = Record("negotiating");
    bare.error = "no maker responded";
    EXPECT_EQ(Keys(wallet::SwapRecordToJson(bare, 1200, 800000)),
              (std::vector<std::string>{"state", "time", "offer_id", "maker", "asset", "amount", "drx_expected", "error"}));
    // The amount is compared as text, so its eight decimals count: 150000000 base units read
    // 1.50000000. A parent height of 0 must leave it unchanged.
    EXPECT_EQ(wallet::SwapRecordToJson(bare, 1200, 0)["amount"].getValStr(), "1.50000000");

    // Both legs are in place here. The lock times are chosen for round differences: 1500 - 1200 =
    // 300 blocks to our refund, 800144 - 800000 = 144 to the maker's.
    XchainSwap funded = Record("krv_funded");
    funded.krv_locktime = 1500;
    funded.drx_locktime = 800144;
    funded.drx_leg_txid = std::string(64, 'a');
    funded.drx_leg_vout = 1;
    funded.drx_leg_amount = 1000;
    funded.drx_leg_height = 799990;
    funded.krv_fund_txid = std::string(64, 'b');
    funded.krv_fund_vout = 2;

    // An empty ours or makers means that the refund object must be absent altogether, which
    // differs from 0: a refund already due is still shown, with 0 blocks to go.
    struct Case {
        std::string state;
        int32_t height, parent_height;
        bool fund;
        std::optional<int64_t> ours, makers;
    } cases[] = {
        {"krv_funded", 1200, 800000, true, 300, 144},
        {"krv_funded", 1600, 800200, true, 0, 0},       // due: never negative
        {"krv_funded", 1200, 0, true, 300, std::nullopt}, // parent unreadable
        {"drx_locked", 1200, 800000, false, std::nullopt, 144}, // nothing of ours locked
        {"refunded", 1200, 800000, true, std::nullopt, std::nullopt},
        {"odd_state", 1200, 800000, true, 300, 144},     // unknown states are unfinished
    };
    // Each case works on a fresh copy of the funded record, so a cleared txid or another state
    // does not carry over to the next one.
    for (const Case& c : cases) {
        XchainSwap s = funded;
        s.state = c.state;
        // Without the funding txid our_lock goes, and our_refund with it, while the maker's lock
        // and refund stay.
        if (!c.fund) s.krv_fund_txid.clear();
        // A finished swap keeps both locks as a record of what happened and gains refund_txid, but
        // drops both countdowns.
        if (c.state == "refunded") s.krv_refund_txid = std::string(64, 'c');
        const UniValue json = wallet::SwapRecordToJson(s, c.height, c.parent_height);
        EXPECT_EQ(json["maker_rudezu_lock"]["height"].getInt<int>(), 799990) << c.state;
        EXPECT_EQ(json.exists("our_lock"), c.fund) << c.state;
        EXPECT_EQ(json.exists("refund_txid"), c.state == "refunded");
        EXPECT_EQ(json.exists("our_refund"), c.ours.has_value()) << c.state << c.height;
        if (c.ours) {
            // Read only where the case expects the object: taking a number from an absent member
            // would throw instead of failing one expectation.
            EXPECT_EQ(json["our_refund"]["blocks_to_go"].getInt<int64_t>(), *c.ours);
        }
        EXPECT_EQ(json.exists("maker_refund"), c.makers.has_value()) << c.state << c.parent_height;
        if (c.makers) {
            EXPECT_EQ(json["maker_refund"]["blocks_to_go"].getInt<int64_t>(), *c.makers);
        }
    }
    const UniValue full = wallet::SwapRecordToJson(funded, 1200, 800000);
    // Keys keeps the order of insertion, so this pins the order of the members as well as their
    // presence.
    EXPECT_EQ(Keys(full), (std::vector<std::string>{"state", "time", "offer_id", "maker", "asset", "amount", "drx_expected",
                                                    "maker_rudezu_lock", "our_lock", "our_refund", "maker_refund"}));
    // A lock time far above a small height: the difference is taken in 64 bits.
    XchainSwap far = funded;
    // With height -1 the difference is 4294967295 + 1 = 4294967296, one more than 32 bits hold;
    // unsigned 32-bit arithmetic would wrap it to 0.
    far.krv_locktime = 0xffffffff;
    EXPECT_EQ(wallet::SwapRecordToJson(far, -1, 0)["our_refund"]["blocks_to_go"].getInt<int64_t>(), int64_t{0xffffffff} + 1);
}

TEST(RewardCommandJsonTest, PassShowsQuotesTxidsAndErrorsOnlyWhenThere)
{
    wallet::RewardPassResult pass;
    pass.ran = true;
    // Three default outpoints will do, because the row shows how many there are and not which.
    wallet::RewardGroupOutcome quiet;
    quiet.asset = CAsset(uint256::ONE);
    quiet.outpoints.resize(3);
    quiet.total = 12;
    quiet.verdict.code = 1;
    // The other two groups are copies of quiet, so the rows differ just by what is set after the
    // copy.
    wallet::RewardGroupOutcome quoted = quiet;
    // Receiving 9000 where 10000 would be par is 1000 short, and 1000 * 10000 / 10000 gives the
    // 1000 basis points expected below.
    quoted.quote = wallet::ConversionQuote{9000, 10000, true};
    quoted.verdict.code = 0;
    quoted.converted = true; // a txid the pass did not learn is still shown
    quoted.error = "the maker declined: busy";
    wallet::RewardGroupOutcome above = quiet;
    // A quote above par, 12000 against 10000, must show a slippage of 0 and not a negative one.
    above.quote = wallet::ConversionQuote{12000, 10000, true};
    pass.considered = {quiet, quoted, above};
    pass.errors = {"book unreadable: x"};
    wallet::RewardConvertSettings settings;
    // Conversion is enabled here, yet the first row must still say that it is switched off: a
    // row's reason does not follow this flag.
    settings.enabled = true;

    const UniValue json = wallet::ConversionPassToJson(pass, settings);
    EXPECT_EQ(Keys(json), (std::vector<std::string>{"enabled", "target", "ran", "considered", "errors"}));
    EXPECT_EQ(json["target"].get_str(), "rudezu");
    const UniValue& rows = json["considered"];
    // No quote, txid or error key may appear for a group that has none, rather than an empty value
    // a caller could mistake for a result.
    EXPECT_EQ(Keys(rows[0]), (std::vector<std::string>{"asset", "amount", "outputs", "converts", "reason"}));
    EXPECT_EQ(rows[0]["reason"].get_str(), "automatic conversion is switched off");
    EXPECT_EQ(rows[0]["outputs"].getInt<int>(), 3);
    EXPECT_FALSE(rows[0]["converts"].get_bool());
    EXPECT_EQ(Keys(rows[1]), (std::vector<std::string>{"asset", "amount", "outputs", "converts", "reason", "would_receive", "slippage_bp",
                                                       "txid", "error"}));
    EXPECT_EQ(rows[1]["slippage_bp"].getInt<int>(), 1000);
    EXPECT_EQ(rows[1]["txid"].get_str(), "");
    EXPECT_EQ(rows[2]["slippage_bp"].getInt<int>(), 0);
    EXPECT_EQ(json["errors"][0].get_str(), "book unreadable: x");

    // With no target set the JSON names the default, rudezu; a chosen asset is shown as the hex of
    // its id instead.
    settings.target = CAsset(uint256::ONE);
    EXPECT_EQ(wallet::ConversionPassToJson(pass, settings)["target"].get_str(), uint256::ONE.GetHex());
}

TEST(RewardCommandJsonTest, TableHoldsAllHundredElevenRowsInOrder)
{
    // With the reward conversion rows in place, the table is the whole list:
    // a row missing, doubled, moved or in another category fails here.
    wallet::SetRewardCommandFactories(wallet::RewardCommandFactories());
    std::vector<std::pair<std::string, std::string>> actual;
    for (const CRPCCommand& row : wallet::GetWalletCommandTable()) actual.emplace_back(row.m_name, row.m_category);
    // Pins the length of the expected list itself, so a row dropped from both the table and the
    // list still fails.
    ASSERT_EQ(wallet_test::WalletCommandRows().size(), 111u);
    EXPECT_EQ(actual, wallet_test::WalletCommandRows());
}

TEST(RewardCommandJsonTest, TableHoldsTheRewardRowsAfterTheRewardList)
{
    // Set again here so that this test also passes when run alone, without the one before it.
    wallet::SetRewardCommandFactories(wallet::RewardCommandFactories());
    std::vector<std::string> names;
    for (const CRPCCommand& row : wallet::GetWalletCommandTable()) names.push_back(row.m_name);
    const auto at = std::find(names.begin(), names.end(), "liststakingrewards");
    // Fatal, because the range below starts one past this position and must not be formed from the
    // end.
    ASSERT_NE(at, names.end());
    // The end of the range is exclusive: at + 1 up to at + 7 covers six names. The table must
    // therefore hold at least six rows after liststakingrewards.
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 7),
              (std::vector<std::string>{"getrewardautoconvert", "setrewardautoconvert", "convertrewards", "listrewardswaps",
                                        "resumerewardswaps", "getkrvdexstatus"}));
}

} // namespace
