// The staking page's recent blocks: the reader of getposrecentblocks over
// answers of every shape (own blocks among others, fees under labels, ids
// and names that are neither, sums that would overflow), and the page on a
// proof-of-stake chain the in-process node produces on, with a wallet that
// holds the producer's key: its blocks on the stripe and in the table with
// the fees they carried, the summaries, the last-block line, and a failing
// command leaving what was shown.
#include <qt/clientmodel.h>
#include <qt/collapsiblesection.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/stakingpage.h>
#include <qt/stakingpage_recent.h>
#include <qt/stakingwidgets.h>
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
#include <chainparams_globals.h>
#include <key_io.h>
#include <random.h>
#include <rpc/util.h>
#include <util/strencodings.h>

#include <QBitArray>
#include <QPushButton>
#include <QRegularExpression>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

const std::string OWN = "02" + std::string(64, 'a');
const std::string OTHER = "03" + std::string(64, 'b');

/** A getposrecentblocks answer of n blocks, newest first, heights
 *  100 + n - 1 down to 100; own_positions (0 = newest) are OWN's. */
UniValue Blocks(int n, std::initializer_list<int> own_positions)
{
    UniValue blocks(UniValue::VARR);
    for (int i = 0; i < n; ++i) {
        UniValue b(UniValue::VOBJ);
        bool own = false;
        for (int p : own_positions) own |= p == i;
        b.pushKV("height", 100 + n - 1 - i);
        b.pushKV("time", 1'700'000'000 - 60 * i);
        b.pushKV("wait", 60);
        b.pushKV("producer", own ? OWN : OTHER);
        b.pushKV("txs", i);
        b.pushKV("fees", UniValue(UniValue::VOBJ));
        blocks.push_back(b);
    }
    UniValue answer(UniValue::VOBJ);
    answer.pushKV("scanned", n);
    answer.pushKV("from_height", 100);
    answer.pushKV("to_height", 100 + n - 1);
    answer.pushKV("blocks", blocks);
    return answer;
}

class StakingRecentReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams("regtest");
        LoadAssetDirectoryFromOptions({GOLD.GetHex() + ":GOLD"}, "rudezu");
    }
    void TearDown() override { ClearAssetDirectory(); }
    const CAsset GOLD{uint256S(std::string(63, '0') + "7")};
};

} // namespace

TEST_F(StakingRecentReaders, StripeRowsAndShapes)
{
    const std::set<std::string> own{OWN};
    // 100 blocks, the newest and the tenth-newest own: the rightmost bar
    // and the tenth from the right, two rows newest first.
    const staking::RecentBlocks hundred = staking::ReadRecentBlocks(Blocks(100, {0, 9}), own);
    ASSERT_TRUE(hundred.usable);
    ASSERT_EQ(hundred.stripe.size(), 100u);
    for (size_t i = 0; i < 100; ++i) EXPECT_EQ(hundred.stripe[i], i == 99 || i == 90) << i;
    ASSERT_EQ(hundred.rows.size(), 2u);
    EXPECT_EQ(hundred.rows[0].height, "199");
    EXPECT_EQ(hundred.rows[1].height, "190");
    EXPECT_EQ(hundred.rows[0].time, staking::BlockTimeText(1'700'000'000));
    EXPECT_EQ(hundred.rows[0].wait, "60 s");
    EXPECT_EQ(hundred.rows[1].txs, "9");
    EXPECT_EQ(hundred.rows[0].fees, QString(QChar(0x2014)));
    EXPECT_EQ(hundred.newest_height, 199);
    EXPECT_EQ(hundred.newest_time, 1'700'000'000);
    EXPECT_EQ(hundred.scanned, 100);
    EXPECT_EQ(hundred.to_height, 199);

    // Shapes: (answer, usable, stripe, own rows, scanned).
    const std::tuple<const char*, bool, std::vector<bool>, size_t, int64_t> shapes[] = {
        {R"({"scanned": 7, "blocks": []})", true, {}, 0, 7},
        {R"({"blocks": []})", true, {}, 0, 0},
        {R"({"scanned": 3})", false, {}, 0, 0},
        {R"({"scanned": 3, "blocks": {}})", false, {}, 0, 0},
        {R"([1, 2])", false, {}, 0, 0},
        {R"({"scanned": "3", "blocks": [5, "x", null]})", true, {false, false, false}, 0, 0},
        // A missing or non-text producer never matches; a key's case counts.
        {R"({"scanned": 4, "blocks": [{"height": 1}, {"producer": 7}, {"producer": "02AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}, {"producer": "02aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}]})",
         true, {true, false, false, false}, 1, 4},
    };
    for (const auto& [json, usable, stripe, rows, scanned] : shapes) {
        const staking::RecentBlocks r = staking::ReadRecentBlocks(Json(json), own);
        EXPECT_EQ(r.usable, usable) << json;
        EXPECT_EQ(r.stripe, stripe) << json;
        EXPECT_EQ(r.rows.size(), rows) << json;
        EXPECT_EQ(r.scanned, scanned) << json;
    }
    // An own block whose members are of other types: empty cells, never a
    // made-up number.
    const staking::RecentBlocks odd = staking::ReadRecentBlocks(Json(R"({"blocks": [{"producer": ")" + OWN + R"(", "height": "5", "time": 1.5, "wait": null, "txs": -1}]})"), own);
    ASSERT_EQ(odd.rows.size(), 1u);
    EXPECT_EQ(odd.rows[0].height, "");
    EXPECT_EQ(odd.rows[0].time, "");
    EXPECT_EQ(odd.rows[0].wait, "");
    EXPECT_EQ(odd.rows[0].txs, "-1");
    EXPECT_EQ(odd.newest_height, 0);
}

TEST_F(StakingRecentReaders, FeesByAssetJoinedAndSaturating)
{
    const std::set<std::string> own{OWN};
    const CAsset other_asset(uint256S(std::string(63, '0') + "5"));
    const std::string other = other_asset.GetHex();
    const std::string gold = GOLD.GetHex();
    const std::string unknown_id = std::string(63, '0') + "9";
    // Fees in two assets (one named by its label, one by an id the
    // directory does not know), an unknown label, the
    // all-zero id, a negative and a non-number amount: the last four are
    // left out of the texts and the sums.
    const UniValue answer = Json(R"({"scanned": 2, "blocks": [
        {"producer": ")" + OWN + R"(", "height": 11, "fees": {")" + other + R"(": 0.0001, "GOLD": 2.5, "SILVER": 1, ")" + std::string(64, '0') + R"(": 3, ")" + unknown_id + R"(": -1, ")" + gold + R"(": "x"}},
        {"producer": ")" + OWN + R"(", "height": 10, "fees": {")" + gold + R"(": 0.5}}]})");
    const staking::RecentBlocks r = staking::ReadRecentBlocks(answer, own);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].fees.count(" + "), 1) << r.rows[0].fees.toStdString();
    EXPECT_TRUE(r.rows[0].fees.endsWith("2.50000000 GOLD")) << r.rows[0].fees.toStdString();
    EXPECT_EQ(r.rows[1].fees, "0.50000000 GOLD");
    ASSERT_EQ(r.fees.size(), 2u);
    EXPECT_EQ(r.fees.at(other_asset), 10'000);
    EXPECT_EQ(r.fees.at(GOLD), 300'000'000);

    // A reissued asset has no cap: ten blocks of nearly 10^10 coins each
    // sum past 64 bits, and the sum saturates instead of wrapping.
    std::string many = R"({"blocks": [)";
    for (int i = 0; i < 10; ++i) many += std::string(i ? "," : "") + R"({"producer": ")" + OWN + R"(", "fees": {"GOLD": 9999999999.99999999}})";
    const staking::RecentBlocks huge = staking::ReadRecentBlocks(Json(many + "]}"), own);
    ASSERT_EQ(huge.rows.size(), 10u);
    ASSERT_EQ(huge.fees.count(GOLD), 1u) << huge.rows[0].fees.toStdString();
    EXPECT_EQ(huge.fees.at(GOLD), std::numeric_limits<CAmount>::max());
}

TEST(StakingPageOnProducingChain, RecentBlocksOfTheWalletsKey)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    BeginStakingPageTest();
    const ProducingChain chain = MakeProducingChain("guistakerecent", 1000);
    WalletRegtestNode node(chain.options);
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node);
    WalletModel* model = gui.Polled(gui.Create("producer", {false, false, "", false, true}));
    ASSERT_TRUE(model);

    StakingPage page(gui.style.get());
    ExpandGroup(page, "groupRegistry");
    page.resize(900, 1400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.setWalletModel(model);
    // Before the wallet holds the producer's key nothing is its own.
    auto* blocks_label = page.findChild<QLabel*>("blocksLabel");
    auto* summary = page.findChild<QLabel*>("productionSummary");
    auto* fees = page.findChild<QLabel*>("feesLabel");
    auto* last = page.findChild<QLabel*>("lastBlock");
    auto* table = page.findChild<QTableWidget*>("blocksTable");
    auto* stripe = page.findChild<BlockStripe*>("blockStripe");
    EXPECT_TRUE(summary->text().startsWith("None of the last ")) << summary->text().toStdString();
    EXPECT_TRUE(summary->text().endsWith(" blocks were produced by this node.")) << summary->text().toStdString();
    EXPECT_EQ(fees->text(), "Fees collected over them: none");
    EXPECT_TRUE(last->isHidden());
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_TRUE(blocks_label->text().startsWith("Nothing yet in the last ")) << blocks_label->text().toStdString();

    // The wallet takes the producer's key; a payment from the genesis coin
    // leaves a fee for the block that confirms it.
    const UniValue imported = ImportStakerKey(node, "producer", chain.key);
    for (const UniValue& r : imported.getValues()) ASSERT_TRUE(find_value(r, "success").get_bool()) << imported.write();
    const std::string address = node.WalletRpc("producer", "getnewaddress").get_str();
    const std::string paid = PayFromGenesis(node, AddressScript(node, "producer", address), 1000 * COIN, 10'000);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const UniValue out = node.Rpc("gettxout", Args({paid, 0, false}));
        return out.isObject() && find_value(out, "confirmations").getInt<int>() >= 1;
    })) << "the payment was not mined";

    // Refresh (the cache is emptied by the button): every block is the
    // wallet key's, on the stripe and in the table, newest first.
    QTest::mouseClick(page.findChild<QPushButton*>("refreshButton"), Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.findChild<QPushButton*>("refreshButton")->isEnabled() && table->rowCount() > 0; }));
    // The page's own numbers: the blocks grow every second, so they are
    // read off what it shows, and checked for agreement.
    const QRegularExpression summary_form("^(\\d+) of the last (\\d+) blocks were produced by this node\\.$");
    const QRegularExpressionMatch match = summary_form.match(summary->text());
    ASSERT_TRUE(match.hasMatch()) << summary->text().toStdString();
    const int scanned = match.captured(2).toInt();
    EXPECT_EQ(match.captured(1).toInt(), table->rowCount());
    ASSERT_GT(scanned, 0);
    EXPECT_EQ(stripe->blocks().size(), scanned);
    EXPECT_EQ(stripe->blocks().count(true), scanned) << "one producer: every bar is the wallet's";
    EXPECT_EQ(table->rowCount(), scanned);
    const UniValue recent = node.Rpc("getposrecentblocks", Args({100}));
    for (int row = 1; row < table->rowCount(); ++row) {
        EXPECT_GT(table->item(row - 1, 0)->text().toInt(), table->item(row, 0)->text().toInt()) << "newest first";
    }
    for (int row = 0; row < table->rowCount(); ++row) EXPECT_TRUE(table->item(row, 2)->text().endsWith(" s"));
    // The block that confirmed the payment carried its fee, in KRV.
    int paid_height = -1;
    for (const UniValue& b : find_value(recent, "blocks").getValues()) {
        const UniValue& block_fees = find_value(b, "fees");
        for (const UniValue& amount : block_fees.getValues()) {
            if (AmountFromJson(amount, false) > 0) paid_height = find_value(b, "height").getInt<int>();
        }
    }
    ASSERT_GE(paid_height, 0) << recent.write();
    bool fee_row = false;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString fee_text = table->item(row, 4)->text();
        if (table->item(row, 0)->text().toInt() == paid_height) {
            fee_row = true;
            EXPECT_TRUE(fee_text.startsWith("0.0001")) << fee_text.toStdString();
            EXPECT_TRUE(fee_text.endsWith(" KRV")) << fee_text.toStdString();
        }
    }
    EXPECT_TRUE(fee_row);
    EXPECT_TRUE(fees->text().startsWith("Fees collected over them: 0.0001")) << fees->text().toStdString();
    EXPECT_FALSE(last->isHidden());
    EXPECT_TRUE(last->text().startsWith(QString("Last block produced: %1, at ").arg(table->item(0, 0)->text()))) << last->text().toStdString();
    EXPECT_TRUE(blocks_label->text().startsWith(QString("Every block below paid you its fees. Blocks scanned: %1 (heights ").arg(scanned))) << blocks_label->text().toStdString();
    // Folded sections say it in their summary.
    auto* production_box = page.findChild<QGroupBox*>("groupProduction");
    EXPECT_TRUE(production_box->title().contains(QString("of the last %1 blocks").arg(scanned))) << production_box->title().toStdString();

    // The picture: producing, every group open, a dozen blocks made.
    ASSERT_TRUE(ProcessEventsUntil([&] { return node.Rpc("getblockcount").getInt<int>() >= 12; })) << node.Rpc("getblockcount").write();
    for (QGroupBox* box : page.findChildren<QGroupBox*>()) {
        if (auto* section = box->findChild<CollapsibleSection*>()) section->setExpanded(true);
    }
    page.resize(900, 4200);
    page.refresh();
    EXPECT_TRUE(page.findChild<QLabel*>("productionBanner")->text().startsWith("Block production: ON. 1 key(s) hold an eligible stake."))
        << page.findChild<QLabel*>("productionBanner")->text().toStdString();
    EXPECT_TRUE(SaveScreenshot(page, "staking_producing_recent_blocks"));

    // A failing command changes only the label: without its wallet model
    // every command of the page refuses; the table and stripe stay.
    const int rows_before = table->rowCount();
    const int bars_before = stripe->blocks().size();
    page.hide();
    page.setWalletModel(nullptr);
    page.updateRecentBlocks();
    EXPECT_EQ(blocks_label->text(), "Recent blocks unavailable: No wallet loaded.");
    EXPECT_EQ(table->rowCount(), rows_before);
    EXPECT_EQ(stripe->blocks().size(), bars_before);
    EXPECT_TRUE(summary->text().endsWith(" blocks were produced by this node."));
    QSettings().remove(QStringLiteral("CollapsibleSection"));
}

TEST_F(StakingRecentReaders, RandomAnswersReadCleanly)
{
    FastRandomContext rng(uint256::ONE);
    const std::vector<std::string> keys{"blocks", "scanned", "from_height", "to_height", "height", "time", "wait", "producer", "txs",
                                        "fees", "GOLD", OWN, GOLD.GetHex(), std::string(64, '0')};
    const std::set<std::string> own{OWN};
    const JsonVocabulary words{keys,
                               {"0", "-1", "1.5", "1e300", "12345678901234567890", "-0.000000001", "7", "9999999999.99999999"},
                               {"GOLD", "<&\">"}};
    for (int i = 0; i < 3000; ++i) {
        const UniValue v = RandomJson(rng, words);
        const staking::RecentBlocks r = staking::ReadRecentBlocks(v, own);
        if (!r.usable) {
            EXPECT_TRUE(r.stripe.empty() && r.rows.empty()) << v.write();
            continue;
        }
        EXPECT_EQ(r.stripe.size(), find_value(v, "blocks").size()) << v.write();
        EXPECT_EQ(static_cast<size_t>(std::count(r.stripe.begin(), r.stripe.end(), true)), r.rows.size()) << v.write();
        for (const auto& [asset, amount] : r.fees) {
            EXPECT_FALSE(asset.IsNull());
            EXPECT_GE(amount, 0);
        }
    }
}
