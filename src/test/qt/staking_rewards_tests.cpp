// The staking page's rewards group: the readers of liststakingrewards,
// getrewardautoconvert and listrewardswaps over answers of every shape, the
// choice of the conversion target among the combo's items (a labelled
// asset found by its id), and the group on a proof-of-stake chain the
// in-process node produces on, with a wallet that holds the producer's key:
// its rewards, conversion switched on by the box and saved from typed
// minimums (refused texts never sent, odd ones answered by the wallet),
// a stored slippage the combo does not offer, a labelled target surviving
// a refresh and a Save, and swaps left in flight with "Carry these on now".
#include <qt/clientmodel.h>
#include <qt/collapsiblesection.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/stakingpage.h>
#include <qt/stakingpage_rewards.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/staking_recent_chain.h>
#include <test/qt/staking_regtest.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>
#include <test/util/random_json.h>

#include <assets/asset_directory.h>
#include <chainparams.h>
#include <key_io.h>
#include <random.h>
#include <rpc/util.h>
#include <util/strencodings.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

const CAsset GOLD{uint256S(std::string(63, '0') + "7")};

class StakingRewardsReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams("regtest");
        LoadAssetDirectoryFromOptions({GOLD.GetHex() + ":GOLD"}, "rudezu");
    }
    void TearDown() override { ClearAssetDirectory(); }
};

} // namespace

TEST_F(StakingRewardsReaders, RewardRowsAndStatusLines)
{
    const std::string id = "abcdef0123456789" + std::string(48, '0');
    // Two ids alike but for their last digit: an id is cut in the middle,
    // so that the rows tell them apart.
    const std::string near = "abcdef0123456789" + std::string(47, '0') + "1";
    const auto rows = staking::RewardRows(Json(R"({"totals": [
        {"asset": ")" + id + R"(", "assetlabel": "GOLD", "mature": 1.50000000, "immature": 0.00010000},
        {"asset": ")" + id + R"(", "mature": "2", "immature": null},
        {"asset": ")" + near + R"(", "mature": "3", "immature": null},
        {"asset": "not an id of 64 digits", "mature": "4", "immature": null},
        7]})"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::array<QString, 3>{"GOLD", "1.50000000", "0.00010000"}));
    // A table's cells: the first and last eight digits.
    EXPECT_EQ(rows[1], (std::array<QString, 3>{"abcdef01…00000000", "2", ""}));
    EXPECT_EQ(rows[2], (std::array<QString, 3>{"abcdef01…00000001", "3", ""}));
    EXPECT_EQ(rows[3], (std::array<QString, 3>{"not an i…4 digits", "4", ""}));
    for (const char* odd : {R"({"totals": {}})", R"([1])", R"({"rewards": []})"}) EXPECT_TRUE(staking::RewardRows(Json(odd)).empty()) << odd;

    const std::pair<const char*, QStringList> lines[] = {
        {R"({"enabled": false, "relay": ""})",
         {"Rewards are being kept as they are.", "No KrvDEX relay is configured, so nothing can be converted: set -krvoburl."}},
        {R"({"enabled": "yes", "relay": "http://127.0.0.1:1/"})", {"Rewards are being kept as they are."}},
        {R"({"enabled": true, "considered": [], "relay": 5})",
         {"Nothing to convert right now. Rewards are gathered per asset until a batch is worth converting."}},
        {R"({"enabled": true, "considered": [{"asset": "aa", "assetlabel": "GOLD", "amount": 0.50000000, "reason": "No market for this pair"}, 3,
             {"asset": "0123456789abcdef", "amount": "1", "reason": "not yet worth converting"}]})",
         {"0.50000000 GOLD — No market for this pair", "1 0123456789abcdef — not yet worth converting"}},
    };
    for (const auto& [json, expected] : lines) EXPECT_EQ(staking::ConvertStatusLines(Json(json)), expected) << json;
}

TEST_F(StakingRewardsReaders, SwapRowsAndStages)
{
    EXPECT_EQ(staking::SwapStageText("negotiating"), "agreeing terms");
    EXPECT_EQ(staking::SwapStageText("drx_locked"), "the maker has locked its Rudezu");
    EXPECT_EQ(staking::SwapStageText("krv_funded"), "your asset is locked, waiting on the maker");
    EXPECT_EQ(staking::SwapStageText("refunded"), "refunded");
    EXPECT_EQ(staking::SwapStageText("Negotiating"), "Negotiating");

    const auto rows = staking::SwapRows(Json(R"([
        {"state": "krv_funded", "asset": "aa", "assetlabel": "GOLD", "amount": 1.50000000, "drx_expected": 0.00001000, "our_refund": {"locktime": 9, "blocks_to_go": 3}},
        {"state": "krv_funded", "asset": "aa", "assetlabel": "GOLD", "amount": 1, "drx_expected": 1, "our_refund": {"blocks_to_go": 0}, "maker_refund": {"blocks_to_go": 5}},
        {"state": "drx_locked", "asset": "aa", "assetlabel": "GOLD", "amount": 1, "drx_expected": 1, "our_refund": {"blocks_to_go": "3"}},
        {"state": "negotiating", "asset": "aa", "assetlabel": "GOLD", "amount": 1, "drx_expected": 1, "maker_refund": {"blocks_to_go": 2}},
        {"state": "refunded", "asset": "aa", "assetlabel": "GOLD", "amount": 1, "drx_expected": 1, "error": "no maker responded"},
        {"asset": "aa", "assetlabel": "GOLD", "amount": 1, "drx_expected": 1, "our_refund": {"blocks_to_go": 99999999999}, "error": ""},
        "not a swap"])"));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (std::array<QString, 4>{"1.50000000 GOLD", "0.00001000 DRX", "your asset is locked, waiting on the maker", "your asset returns to you in 3 block(s)"}));
    EXPECT_EQ(rows[1][3], "your asset is due back now; the wallet is taking it");
    EXPECT_EQ(rows[2][3], "your asset is due back now; the wallet is taking it");
    EXPECT_EQ(rows[3][3], "nothing of yours is locked in this one yet");
    EXPECT_EQ(rows[4][2], "refunded");
    EXPECT_EQ(rows[4][3], " — no maker responded");
    // No state: an empty stage; a count beyond what the text can hold is
    // not made up.
    EXPECT_EQ(rows[5][2], "");
    EXPECT_EQ(rows[5][3], "your asset is due back now; the wallet is taking it");
    EXPECT_TRUE(staking::SwapRows(Json(R"({"state": "krv_funded"})")).empty());
}

TEST_F(StakingRewardsReaders, TargetMatchedByAssetId)
{
    // The combo's items carry getbalances' names (labels where assets
    // have them); the wallet reports a chosen asset by its hex id.
    const QStringList items{"rudezu", "rudezu", "GOLD", QString::fromStdString(std::string(63, '0') + "9")};
    const std::tuple<QString, int> cases[] = {
        {"rudezu", 0}, {"", 0}, {"DRX", 0}, {"drx", 0},
        {QString::fromStdString(GOLD.GetHex()), 2}, {"GOLD", 2},
        {QString::fromStdString(std::string(63, '0') + "9"), 3},
        {QString::fromStdString(std::string(63, '0') + "8"), -1},
        {"SILVER", -1}, {"gold", -1},
    };
    for (const auto& [target, index] : cases) EXPECT_EQ(staking::TargetItemIndex(items, target), index) << target.toStdString();
    EXPECT_EQ(staking::TargetItemIndex({}, "rudezu"), -1);
    EXPECT_TRUE(staking::IsParentCoinTarget("DRX"));
    EXPECT_FALSE(staking::IsParentCoinTarget("Drx"));
}

namespace {

/** The wallet's own folder in the node's data directory. */
std::filesystem::path WalletFolder(const fs::path& datadir, const std::string& wallet)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(datadir)) {
        if (entry.is_directory() && entry.path().filename() == wallet && std::filesystem::exists(entry.path() / "wallet.dat")) return entry.path();
    }
    throw std::runtime_error("no folder of wallet " + wallet);
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream file(path, std::ios::trunc);
    file << text;
}

} // namespace

TEST(StakingPageOnProducingChain, RewardsConversionAndSwaps)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    BeginStakingPageTest();
    const ProducingChain chain = MakeProducingChain("guistakerewards", 1000, {"-assetdir=" + GOLD.GetHex() + ":GOLD"});
    WalletRegtestNode node(chain.options);
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node);
    WalletModel* model = gui.Polled(gui.Create("producer", {false, false, "", false, true}));
    ASSERT_TRUE(model);
    auto setting = [&] { return node.WalletRpc("producer", "getrewardautoconvert"); };

    StakingPage page(gui.style.get());
    ExpandGroup(page, "groupRewards");
    page.resize(900, 2400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.setWalletModel(model);
    auto* rewards = page.findChild<QTableWidget*>("rewardsTable");
    auto* check = page.findChild<QCheckBox*>("convertCheck");
    auto* form = page.findChild<QWidget*>("convertForm");
    auto* status = page.findChild<QLabel*>("convertStatus");
    auto* target = page.findChild<QComboBox*>("convertTarget");
    auto* minimum = page.findChild<QLineEdit*>("convertMin");
    auto* slippage = page.findChild<QComboBox*>("convertSlippage");
    auto* save = page.findChild<QPushButton*>("convertSave");
    auto* swaps_box = page.findChild<QWidget*>("swapsBox");
    auto* swaps = page.findChild<QTableWidget*>("swapsTable");

    // Nothing earned: one row over the three columns.
    ASSERT_EQ(rewards->rowCount(), 1);
    EXPECT_EQ(rewards->item(0, 0)->text(), "No staking rewards yet. A block pays its own fees, so rewards appear once a block you (or your pool) produced carried some.");
    EXPECT_EQ(rewards->columnSpan(0, 0), 3);
    // Off, and no relay configured.
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(status->text(), "Rewards are being kept as they are.\nNo KrvDEX relay is configured, so nothing can be converted: set -krvoburl.");
    EXPECT_FALSE(swaps_box->isVisible());
    ASSERT_GE(target->count(), 1);
    EXPECT_EQ(target->itemText(0), "DRX (Rudezu)");
    EXPECT_EQ(target->itemData(0).toString(), "rudezu");

    // The wallet takes the producer's key; a payment leaves a fee, which
    // the next block pays the wallet as a staking reward.
    const UniValue imported = ImportStakerKey(node, "producer", chain.key);
    for (const UniValue& r : imported.getValues()) ASSERT_TRUE(find_value(r, "success").get_bool()) << imported.write();
    const std::string address = node.WalletRpc("producer", "getnewaddress").get_str();
    PayFromGenesis(node, AddressScript(node, "producer", address), 1000 * COIN, 10'000);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !find_value(node.WalletRpc("producer", "liststakingrewards"), "totals").empty(); }));
    page.refresh();
    const UniValue totals = find_value(node.WalletRpc("producer", "liststakingrewards"), "totals");
    ASSERT_EQ(rewards->rowCount(), static_cast<int>(totals.size()));
    EXPECT_EQ(rewards->columnSpan(0, 0), 1);
    EXPECT_EQ(rewards->item(0, 0)->text().toStdString(), find_value(totals[0], "assetlabel").isStr() ? find_value(totals[0], "assetlabel").get_str() : find_value(totals[0], "asset").get_str().substr(0, 12) + "…");
    // The amounts as the wallet wrote them, eight decimals.
    EXPECT_EQ(rewards->item(0, 1)->text().count('.'), 1);
    EXPECT_EQ(rewards->item(0, 1)->text().section('.', 1).size(), 8) << rewards->item(0, 1)->text().toStdString();
    // The target list: the parent coin, then the wallet's balances.
    ASSERT_GE(target->count(), 2);
    EXPECT_EQ(target->itemText(1), target->itemData(1).toString());

    // Switched on by the box: the wallet holds it, the form shows.
    QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(8, check->height() / 2));
    EXPECT_TRUE(find_value(setting(), "enabled").get_bool());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(status->text().endsWith("\nNo KrvDEX relay is configured, so nothing can be converted: set -krvoburl.")) << status->text().toStdString();

    // Typed minimums: refused before any call, or sent as typed.
    auto save_with = [&](const QString& typed) {
        minimum->clear();
        minimum->setFocus();
        QTest::keyClicks(minimum, typed);
        QTest::mouseClick(save, Qt::LeftButton);
    };
    const std::string stored_min = find_value(setting(), "min_receive").getValStr();
    for (const char* refused : {"-1", "abc", "1,5", "."}) {
        save_with(refused);
        EXPECT_EQ(status->text(), "That is not an amount.") << refused;
        EXPECT_EQ(find_value(setting(), "min_receive").getValStr(), stored_min) << refused;
    }
    slippage->setCurrentIndex(2);
    save_with("0.25");
    EXPECT_EQ(status->text(), "Saved.");
    EXPECT_EQ(find_value(setting(), "min_receive").getValStr(), "0.25000000");
    EXPECT_EQ(find_value(setting(), "max_slippage_bp").getInt<int>(), 200);
    // The form shows what the wallet now holds.
    EXPECT_EQ(minimum->text(), "0.25000000");
    // Empty keeps the stored minimum; zero is a minimum like any other.
    save_with("");
    EXPECT_EQ(status->text(), "Saved.");
    EXPECT_EQ(find_value(setting(), "min_receive").getValStr(), "0.25000000");
    save_with("0");
    EXPECT_EQ(status->text(), "Saved.");
    EXPECT_EQ(find_value(setting(), "min_receive").getValStr(), "0.00000000");
    // Texts JSON takes as no number go as text, answered by the wallet's
    // own reader (as a null they kept the stored minimum behind "Saved.").
    for (const char* odd : {".5", "5.", "00.5"}) {
        save_with("0");
        save_with(odd);
        EXPECT_EQ(status->text(), "Invalid amount") << odd;
        EXPECT_EQ(find_value(setting(), "min_receive").getValStr(), "0.00000000") << odd;
    }
    // An amount the wallet refuses: its error text after the form was re-read.
    save_with("1e99");
    EXPECT_NE(status->text(), "Saved.");
    EXPECT_FALSE(status->text().isEmpty());

    // A stored slippage the combo does not offer leaves the selection.
    node.WalletRpc("producer", "setrewardautoconvert", Args({true, "rudezu", UniValue(), 300}));
    slippage->setCurrentIndex(1);
    page.refresh();
    EXPECT_EQ(slippage->currentIndex(), 1);

    // A labelled target the wallet holds none of: its own item, selected,
    // and a Save keeps it (it used to fall back to the parent coin).
    node.WalletRpc("producer", "setrewardautoconvert", Args({true, "GOLD", UniValue(), 100}));
    EXPECT_EQ(find_value(setting(), "target").get_str(), GOLD.GetHex());
    page.refresh();
    EXPECT_EQ(target->currentData().toString().toStdString(), GOLD.GetHex());
    EXPECT_EQ(target->currentText(), "GOLD");
    save_with("0.5");
    EXPECT_EQ(status->text(), "Saved.");
    EXPECT_EQ(find_value(setting(), "target").get_str(), GOLD.GetHex());
    // Refreshes do not call the wallet back through the box or the combo.
    auto instruction = [&] {
        const UniValue now = setting();
        return find_value(now, "enabled").write() + find_value(now, "target").write() + find_value(now, "min_receive").write() +
               find_value(now, "max_slippage_bp").write();
    };
    const std::string before = instruction();
    page.refresh();
    page.refresh();
    EXPECT_EQ(instruction(), before);

    // Swaps in flight, from the wallet's swap file: one funded and waiting
    // on the maker, one stale negotiation, one finished (left out).
    const std::filesystem::path swap_file = WalletFolder(node.Base().DataDir(), "producer") / "xchainswaps.json";
    const int height = node.Rpc("getblockcount").getInt<int>();
    const std::string pegged = Params().GetConsensus().pegged_asset.GetHex();
    const std::string base = R"("time": 1700000000, "maker_pubkey": "02)" + std::string(64, 'a') + R"(", "asset": ")" + pegged + R"(", "krv_amount": 150000000, "drx_amount": 1000)";
    const std::string funded = "{" + base + R"(, "state": "krv_funded", "offer_id": "f", "krv_locktime": )" + std::to_string(height + 1000) +
                               R"(, "drx_locktime": 500, "drx_leg_txid": ")" + std::string(64, 'a') + R"(", "drx_leg_vout": 1, "drx_leg_amount": 1000, "drx_leg_height": 300, "krv_fund_txid": ")" +
                               std::string(64, 'b') + R"(", "krv_fund_vout": 0})";
    const std::string refunded = "{" + base + R"(, "state": "refunded", "offer_id": "r", "krv_refund_txid": ")" + std::string(64, 'c') + R"("})";
    const std::string negotiating = "{" + base + R"(, "state": "negotiating", "offer_id": "n", "error": "no maker responded"})";
    WriteText(swap_file, "[" + refunded + "," + funded + "," + negotiating + "]");
    page.refresh();
    ASSERT_TRUE(swaps_box->isVisible());
    ASSERT_EQ(swaps->rowCount(), 2);
    EXPECT_TRUE(swaps->item(0, 0)->text().startsWith("1.50000000 ")) << swaps->item(0, 0)->text().toStdString();
    EXPECT_EQ(swaps->item(0, 1)->text(), "0.00001000 DRX");
    EXPECT_EQ(swaps->item(0, 2)->text(), "your asset is locked, waiting on the maker");
    EXPECT_TRUE(swaps->item(0, 3)->text().startsWith("your asset returns to you in ")) << swaps->item(0, 3)->text().toStdString();
    EXPECT_EQ(swaps->item(1, 2)->text(), "agreeing terms");
    EXPECT_TRUE(swaps->item(1, 3)->text().endsWith(" — no maker responded")) << swaps->item(1, 3)->text().toStdString();
    EXPECT_TRUE(page.findChild<QLabel*>("convertStatus")->isVisible());
    EXPECT_TRUE(SaveScreenshot(page, "staking_rewards_conversion_swaps"));

    // "Carry these on now": the funded swap stays unfinished.
    auto* resume = page.findChild<QPushButton*>("resumeSwaps");
    status->clear();
    QTest::mouseClick(resume, Qt::LeftButton);
    EXPECT_TRUE(resume->isEnabled());
    EXPECT_NE(status->text(), "Every swap is finished.");
    EXPECT_TRUE(swaps_box->isVisible());
    ASSERT_GE(swaps->rowCount(), 1);
    EXPECT_EQ(swaps->item(0, 2)->text(), "your asset is locked, waiting on the maker");
    // With only finished swaps left: "Every swap is finished." and the
    // view goes.
    WriteText(swap_file, "[" + refunded + "]");
    QTest::mouseClick(resume, Qt::LeftButton);
    EXPECT_EQ(status->text(), "Every swap is finished.");
    EXPECT_FALSE(swaps_box->isVisible());

    // Without its model the page asks nothing: the table empties, the
    // swaps view hides.
    page.setWalletModel(nullptr);
    page.updateRewards();
    EXPECT_EQ(rewards->rowCount(), 0);
    page.hide();
    QSettings().remove(QStringLiteral("CollapsibleSection"));
}

TEST_F(StakingRewardsReaders, RandomAnswersReadCleanly)
{
    FastRandomContext rng(uint256::ONE);
    const std::vector<std::string> keys{"totals", "asset", "assetlabel", "mature", "immature", "enabled", "considered", "amount",
                                        "reason", "relay", "state", "drx_expected", "our_refund", "maker_refund", "blocks_to_go",
                                        "error", "krv_funded", "negotiating", "rudezu", "GOLD"};
    const JsonVocabulary words{keys,
                               {"0", "-1", "1.5", "1e300", "12345678901234567890", "3", "99999999999"},
                               {"", "<&\">"}};
    for (int i = 0; i < 3000; ++i) {
        const UniValue v = RandomJson(rng, words);
        const auto rewards = staking::RewardRows(v);
        if (!v.isObject() || !find_value(v, "totals").isArray()) {
            EXPECT_TRUE(rewards.empty());
        }
        EXPECT_FALSE(staking::ConvertStatusLines(v).isEmpty()) << v.write();
        const auto swaps = staking::SwapRows(v);
        if (!v.isArray()) {
            EXPECT_TRUE(swaps.empty());
        }
        for (const auto& row : swaps) EXPECT_TRUE(row[1].endsWith(" DRX"));
        QStringList items{"rudezu"};
        if (v.isArray()) {
            for (const UniValue& e : v.getValues()) items << QString::fromStdString(e.isStr() ? e.get_str() : e.write());
        }
        const QString target = QString::fromStdString(v.isStr() ? v.get_str() : v.write());
        const int index = staking::TargetItemIndex(items, target);
        EXPECT_TRUE(index >= -1 && index < items.size());
    }
}
