// The send page on a confidential chain that takes fees in any asset the
// node's fee policy accepts, against the in-process node with real wallets:
// assets rated by the node's own command, one priced through the reference
// price feed (a loopback feed of ours), one without a price, one listed at
// rate 0 and one left out. Checked as the user sees it: the acceptance line
// under the fee asset (amber: accepted but other block producers may not
// value it; red: refused), the fee asset following the sending asset until
// the user picks one, a send whose fee is paid in another asset (the
// confirmation's fee and totals, the transaction in the pool, mined and
// received), the high-fee warning above 30 in the reference currency only,
// and the inflation-key warning naming the asset once.
#include <qt/assetamounts.h>
#include <qt/clientmodel.h>
#include <qt/feeselectionwidget.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/node_scenario.h>
#include <test/qt/pegged_policy_asset.h>
#include <test/qt/reference_prices_reset.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/sendcoins_user.h>
#include <test/qt/wallet_node.h>
#include <test/util/http/loopback_http_server.h>

#include <assets/asset_directory.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <pos/policy_asset.h>
#include <referenceprices.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

using namespace sendpage;

namespace {

/** The reference price feed the node reads: a loopback server answering
 *  the prices the test sets. */
class PriceFeed
{
public:
    PriceFeed()
    {
        m_server.SetResponder([this](const LoopbackHttpServer::Request&) {
            std::lock_guard lock(m_mutex);
            return LoopbackHttpServer::Response{200, m_body};
        });
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_server.Port()) + "/prices"; }
    /** Serves the prices and has the node fetch them now. */
    int32_t Serve(const std::string& json)
    {
        {
            std::lock_guard lock(m_mutex);
            m_body = json;
        }
        return RefreshReferencePrices();
    }

private:
    LoopbackHttpServer m_server;
    std::mutex m_mutex;
    std::string m_body{"{}"};
};

/** Picks the item of that text as a user does with the keyboard (each step
 *  is a user's activation); false when the list has no such item. */
bool PickItem(QComboBox& combo, const QString& text)
{
    if (combo.findText(text) < 0) return false;
    combo.setFocus();
    QTest::keyClick(&combo, Qt::Key_Home);
    for (int i = 0; i < combo.count() && combo.currentText() != text; ++i) QTest::keyClick(&combo, Qt::Key_Down);
    return combo.currentText() == text;
}

CAsset AssetOf(const UniValue& hex)
{
    CAsset asset;
    asset.SetHex(hex.get_str());
    return asset;
}

/** The fee the transaction pays in each asset, as the node decodes it. */
std::map<std::string, std::string> FeesOf(WalletRegtestNode& node, const uint256& txid)
{
    const UniValue decoded = node.Rpc("getrawtransaction", Args({txid.GetHex(), true}));
    std::map<std::string, std::string> fees;
    const UniValue& fee = decoded["fee"];
    for (size_t i = 0; i < fee.size(); ++i) fees[fee.getKeys()[i]] = fee[i].getValStr();
    return fees;
}

double HighFeeValue(const QString& question)
{
    const QRegularExpressionMatch match = QRegularExpression("This fee is unusually high: ([0-9.]+) USD\\.").match(question);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

void AnyAssetFeeScenario(WalletRegtestNode& node, PriceFeed& feed);

} // namespace

TEST(SendPageAnyAssetFees, AcceptanceLinesFeeInAnotherAssetAndWarnings)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    ClearPageSettings();
    QSettings().remove("strReferenceCurrency");
    PriceFeed feed;
    WalletRegtestNode node(WalletRegtestNode::AnyAssetFeeChain({"-referencepricesurl=" + feed.Url(), "-referencepricespoll=0"}));
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    ASSERT_TRUE(g_con_quillonmode) << "the chain is confidential";
    ASSERT_TRUE(g_con_any_asset_fees);
    const ReferencePricesReset prices;
    const PeggedPolicyAsset policy;
    RunNodeScenario([&] { AnyAssetFeeScenario(node, feed); });
}

namespace {

void AnyAssetFeeScenario(WalletRegtestNode& node, PriceFeed& feed)
{
    qRegisterMetaType<interfaces::WalletBalances>();
    qRegisterMetaType<SendAssetsRecipient>();
    qRegisterMetaType<WalletModel*>();
    GuiWallets gui(node);
    node.Rpc("createwallet", Args({"payer"}));
    node.Rpc("createwallet", Args({"payee"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 2; }));
    WalletModel* payer = gui.Named("payer");
    const std::string mine_to = node.WalletRpc("payer", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({101, mine_to}));

    // Five assets of the payer's own. gold: rated, registered and priced;
    // silver: rated and registered, no price; copper: rated and priced, not
    // registered (and the node reads no registry); lead: listed at rate 0;
    // tin: not listed.
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    std::map<std::string, CAsset> assets;
    CAsset gold_key;
    // Their amounts differ: gold is the accepted asset worth most.
    const std::map<std::string, int> amounts{{"gold", 1000}, {"silver", 500}, {"copper", 200}, {"lead", 100}, {"tin", 100}};
    for (const char* name : {"gold", "silver", "copper", "lead", "tin"}) {
        const bool with_key = std::string(name) == "gold";
        const UniValue issued = node.WalletRpc("payer", "issueasset", Args({amounts.at(name), with_key ? 1 : 0, false, UniValue(), pegged.GetHex()}));
        assets[name] = AssetOf(issued["asset"]);
        if (with_key) gold_key = AssetOf(issued["token"]);
        const bool registered = std::string(name) == "gold" || std::string(name) == "silver";
        // tin's label is markup: shown as text, escaped where the text is rich.
        const std::string label = std::string(name) == "tin" ? "<i>tin</i>" : name;
        g_asset_directory.Add(assets[name], AssetMetadata{label, 8, 0, static_cast<uint8_t>(registered ? 1 : 0)});
    }
    node.Rpc("generatetoaddress", Args({1, mine_to}));
    node.RateFeeAssets({{pegged.GetHex(), 100000000},
                        {assets["gold"].GetHex(), 100000000},
                        {assets["silver"].GetHex(), 100000000},
                        {assets["copper"].GetHex(), 100000000},
                        {assets["lead"].GetHex(), 0}});
    ASSERT_EQ(feed.Serve(R"({"GOLD": 1000, "COPPER": 2})"), 2);
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const std::set<CAsset> held = payer->assetTypes();
        for (const auto& [name, asset] : assets) {
            if (!held.count(asset)) return false;
        }
        return held.count(gold_key) == 1;
    }));

    SendCoinsDialog page(gui.style.get());
    page.setClientModel(&gui.client);
    page.setModel(payer);
    std::vector<Message> messages;
    QObject::connect(&page, &SendCoinsDialog::message, [&](const QString& t, const QString& m, unsigned int s) { messages.push_back({t, m, s}); });
    std::vector<uint256> sent;
    QObject::connect(&page, &SendCoinsDialog::coinsSent, [&](const uint256& txid) { sent.push_back(txid); });
    page.resize(940, 980);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(page.form()->buttonChooseFee, Qt::LeftButton);
    FeeSelectionWidget& fees = *page.feeSelection();
    auto* fee_list = fees.findChild<QComboBox*>("feeAssetList");
    auto* acceptance = fees.findChild<QLabel*>("feeAcceptanceLine");
    ASSERT_TRUE(fee_list && acceptance);
    ASSERT_TRUE(fee_list->isVisible()) << "frameFee " << page.form()->frameFee->isVisible() << " selection " << page.form()->frameFeeSelection->isVisible()
                                       << " entry asset " << GUIUtil::AssetDisplayName(EntryAt(page, 0)->assetAmount().first).toStdString()
                                       << " parent frame " << page.parentFeeFrame()->isVisible() << " list hidden " << fee_list->isHidden();
    // The list: the policy asset first, then the held assets, tokens left out.
    EXPECT_EQ(fee_list->itemData(0).toString().toStdString(), pegged.GetHex());
    EXPECT_EQ(fee_list->findData(QString::fromStdString(gold_key.GetHex())), -1);

    // The acceptance line of each fee asset.
    const QString later_rbf = "Replace-By-Fee is on, so you can switch the fee to another asset later if it does not confirm.";
    const QString accepts = "This node accepts it, so the payment may confirm only in a block this node produces. ";
    const QString rejected = "The transaction would be rejected by your own node before it ever reached a block producer. ";
    struct LineCase {
        QString asset;
        QString text; //!< empty: no line
        QString colour;
        QString screenshot;
    };
    const std::vector<LineCase> lines{
        {"gold", "", "", ""},
        {"silver", "No published market price for silver, so other block producers' price servers cannot value it. " + accepts + later_rbf, "#ffb84d",
         "sendcoins_anyfee_amber_unpriced"},
        {"copper", "This node reads no Asset Registry, so it cannot tell whether copper is published on one. If it is not, the price servers other block producers run will not discover it. " + accepts + later_rbf,
         "#ffb84d", ""},
        {"lead", "This node's fee policy lists lead at rate 0, which refuses it. " + rejected + "Pick an accepted asset, or set a price for lead under Settings → Fee acceptance.",
         "#ff6b6b", "sendcoins_anyfee_red_rate_zero"},
        {"<i>tin</i>", "<i>tin</i> is not in this node's fee whitelist. " + rejected + "Pick an accepted asset, or set a price for <i>tin</i> under Settings → Fee acceptance.",
         "#ff6b6b", ""},
    };
    for (const LineCase& c : lines) {
        SCOPED_TRACE(c.asset.toStdString());
        ASSERT_TRUE(PickItem(*fee_list, c.asset));
        EXPECT_EQ(fees.selectedAsset(), assets[c.asset == "<i>tin</i>" ? "tin" : c.asset.toStdString()]);
        EXPECT_TRUE(fees.userPickedAsset());
        EXPECT_EQ(acceptance->isVisible(), !c.text.isEmpty());
        if (c.text.isEmpty()) continue;
        EXPECT_EQ(acceptance->text(), c.text);
        EXPECT_TRUE(acceptance->styleSheet().contains(c.colour)) << acceptance->styleSheet().toStdString();
        if (!c.screenshot.isEmpty()) {
            EXPECT_TRUE(SaveScreenshot(page, c.screenshot));
        }
    }
    // A refused asset has no rate to show.
    EXPECT_EQ(fees.formatRate(1000).toStdString(), "unavailable — this node does not accept fees in &lt;i&gt;tin&lt;/i&gt;");
    EXPECT_EQ(acceptance->textFormat(), Qt::PlainText);
    // Without Replace-By-Fee the amber line says to turn it on.
    ASSERT_TRUE(PickItem(*fee_list, "silver"));
    page.form()->optInRBF->setChecked(false);
    EXPECT_TRUE(acceptance->text().endsWith("Turn on Replace-By-Fee below so you can switch the fee to another asset later if it does not confirm."))
        << acceptance->text().toStdString();
    page.form()->optInRBF->setChecked(true);
    EXPECT_TRUE(acceptance->text().endsWith(later_rbf));

    // The fee asset follows the sending asset until the user picks one: an
    // accepted asset pays its own fee; for a refused one the accepted asset
    // worth most in the wallet (gold) pays.
    page.clear();
    EXPECT_FALSE(fees.userPickedAsset());
    const QString to = QString::fromStdString(node.WalletRpc("payee", "getnewaddress").get_str());
    auto* entry_assets = EntryAt(page, 0)->findChild<QComboBox*>("payAmountAsset");
    ASSERT_TRUE(entry_assets);
    ASSERT_TRUE(PickItem(*entry_assets, "silver"));
    EXPECT_EQ(fees.selectedAsset(), assets["silver"]);
    EXPECT_FALSE(acceptance->isHidden());
    ASSERT_TRUE(PickItem(*entry_assets, "lead"));
    EXPECT_EQ(fees.selectedAsset(), assets["gold"]);
    EXPECT_TRUE(acceptance->isHidden());
    ASSERT_TRUE(PickItem(*fee_list, "copper"));
    ASSERT_TRUE(PickItem(*entry_assets, "gold"));
    EXPECT_EQ(fees.selectedAsset(), assets["copper"]);
    // Cleared: the entry sends the policy asset, which pays its own fee.
    page.clear();
    EXPECT_FALSE(fees.userPickedAsset());
    EXPECT_EQ(fees.selectedAsset(), pegged);

    // A send of silver whose fee is paid in gold. With gold at 10,000,000
    // USD the fee of a few thousand atoms is worth far above 30: the
    // high-fee warning, the fee named in gold, totals without a pegged line.
    entry_assets = EntryAt(page, 0)->findChild<QComboBox*>("payAmountAsset");
    ASSERT_TRUE(PickItem(*entry_assets, "silver"));
    TypeRecipient(*EntryAt(page, 0), to, "1");
    ASSERT_TRUE(PickItem(*fee_list, "gold"));
    ASSERT_EQ(feed.Serve(R"({"GOLD": 10000000, "COPPER": 2})"), 2);
    double high_value = 0;
    {
        UserAnswers answers{{"Cancel", "sendcoins_confirmation_fee_in_gold_high"}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u) << (messages.empty() ? "" : messages.back().text.toStdString());
        const QString& question = answers.Boxes()[0].text;
        EXPECT_TRUE(question.contains(QRegularExpression("<b>Transaction fee</b> \\([0-9.]+ kB\\): <span style='color:#ff6b6b; font-weight:bold;'>[0-9]+\\.[0-9]+ gold</span>")))
            << question.toStdString();
        EXPECT_FALSE(question.contains("KRV")) << question.toStdString();
        EXPECT_TRUE(question.contains(QRegularExpression("<b>Total Amount</b>: <b>(1 silver;<br />[0-9]+\\.[0-9]+ gold|[0-9]+\\.[0-9]+ gold;<br />1 silver)")))
            << question.toStdString();
        high_value = HighFeeValue(question);
        EXPECT_GT(high_value, 30.0) << question.toStdString();
        EXPECT_TRUE(question.contains("Nothing prevents you from paying it"));
        EXPECT_FALSE(question.contains("inflation key"));
    }
    ASSERT_GT(high_value, 0.0);
    EXPECT_TRUE(sent.empty());
    // The same fee priced at 31 and at 29 USD: the warning above 30 only.
    const double fee_units = high_value / 10000000.0;
    const auto price_for = [&](double value) { return std::to_string(value / fee_units); };
    ASSERT_EQ(feed.Serve("{\"GOLD\": " + price_for(31) + "}"), 1);
    {
        UserAnswers answers{{"Cancel", ""}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u);
        EXPECT_GT(HighFeeValue(answers.Boxes()[0].text), 30.0) << answers.Boxes()[0].text.toStdString();
    }
    ASSERT_EQ(feed.Serve("{\"GOLD\": " + price_for(29) + "}"), 1);
    {
        UserAnswers answers{{"Send", "sendcoins_confirmation_fee_in_gold"}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u);
        EXPECT_FALSE(answers.Boxes()[0].text.contains("unusually high")) << answers.Boxes()[0].text.toStdString();
    }
    ASSERT_EQ(sent.size(), 1u) << (messages.empty() ? "" : messages.back().text.toStdString());
    {
        const std::map<std::string, std::string> paid = FeesOf(node, sent[0]);
        ASSERT_EQ(paid.size(), 1u);
        EXPECT_EQ(paid.begin()->first, assets["gold"].GetHex());
        EXPECT_GT(std::stod(paid.begin()->second), 0.0);
    }
    node.Rpc("generatetoaddress", Args({1, mine_to}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.Named("payee")->wallet().getBalances().balance[assets["silver"]] == COIN; }))
        << node.WalletRpc("payee", "getbalances").write();

    // More gold than the wallet holds, while it holds other assets too: the
    // balance message, not a failed creation.
    entry_assets = EntryAt(page, 0)->findChild<QComboBox*>("payAmountAsset");
    ASSERT_TRUE(PickItem(*entry_assets, "gold"));
    ASSERT_TRUE(PickItem(*fee_list, "gold"));
    TypeRecipient(*EntryAt(page, 0), to, "1000");
    messages.clear();
    QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.back().title, "Send Coins");
    EXPECT_EQ(messages.back().text, "The amount exceeds your balance.");
    page.clear();

    // Gold's inflation key to two recipients, the fee in gold at a high
    // price: both warnings in one confirmation, the asset named once.
    ASSERT_EQ(feed.Serve(R"({"GOLD": 10000000})"), 1);
    const QString key_name = "Inflation key (gold)";
    ASSERT_TRUE(PickItem(*EntryAt(page, 0)->findChild<QComboBox*>("payAmountAsset"), key_name));
    TypeRecipient(*EntryAt(page, 0), to, "0.3");
    SendCoinsEntry* second = page.addEntry();
    ASSERT_TRUE(PickItem(*second->findChild<QComboBox*>("payAmountAsset"), key_name));
    TypeRecipient(*second, QString::fromStdString(node.WalletRpc("payee", "getnewaddress").get_str()), "0.2");
    ASSERT_TRUE(PickItem(*fee_list, "gold"));
    {
        UserAnswers answers{{"Cancel", "sendcoins_confirmation_inflation_key_high_fee"}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u) << (messages.empty() ? "" : messages.back().text.toStdString());
        const QString& question = answers.Boxes()[0].text;
        EXPECT_EQ(question.count("You are sending an inflation key (gold)."), 1) << question.toStdString();
        EXPECT_TRUE(question.contains("Whoever receives it can mint that asset in any quantity, for ever."));
        EXPECT_GT(HighFeeValue(question), 30.0) << question.toStdString();
        EXPECT_TRUE(answers.Boxes()[0].detailed.contains("0.30000000 " + key_name)) << answers.Boxes()[0].detailed.toStdString();
    }
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(page.form()->entries->count(), 2);

    // An asset no directory names, and its inflation key: the confirmation
    // names what is paid by the asset's whole id (an issuer can match the
    // digits at both ends of another id at small cost); the key's warning
    // cuts the id to 8 + 8 digits, and the asset box names it so.
    const UniValue unnamed_issue = node.WalletRpc("payer", "issueasset", Args({50, 1, false, UniValue(), pegged.GetHex()}));
    const CAsset unnamed = AssetOf(unnamed_issue["asset"]);
    const CAsset unnamed_key = AssetOf(unnamed_issue["token"]);
    node.Rpc("generatetoaddress", Args({1, mine_to}));
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const std::set<CAsset> held = payer->assetTypes();
        return held.count(unnamed) == 1 && held.count(unnamed_key) == 1;
    }));
    const QString unnamed_hex = QString::fromStdString(unnamed.GetHex());
    const QString unnamed_short = unnamed_hex.left(8) + QChar(0x2026) + unnamed_hex.right(8);
    struct WholeIdCase {
        QString item;
        QString amount;
        QString line;
        bool key;
    };
    for (const WholeIdCase& c : std::vector<WholeIdCase>{
             {unnamed_short, "2", "2 " + unnamed_hex + " from wallet 'payer' to ", false},
             {"Inflation key (" + unnamed_short + ")", "0.1", "0.10000000 Inflation key (" + unnamed_hex + ") from wallet 'payer' to ", true}}) {
        page.clear();
        ASSERT_TRUE(PickItem(*EntryAt(page, 0)->findChild<QComboBox*>("payAmountAsset"), c.item)) << c.item.toStdString();
        TypeRecipient(*EntryAt(page, 0), to, c.amount);
        ASSERT_TRUE(PickItem(*fee_list, "gold"));
        UserAnswers answers{{"Cancel", c.key ? "sendcoins_confirmation_unnamed_key" : "sendcoins_confirmation_unnamed_asset"}};
        QTest::mouseClick(page.form()->sendButton, Qt::LeftButton);
        ASSERT_EQ(answers.Boxes().size(), 1u) << (messages.empty() ? "" : messages.back().text.toStdString());
        const QString shown = answers.Boxes()[0].text + "\n" + answers.Boxes()[0].detailed;
        EXPECT_TRUE(shown.contains(c.line)) << c.line.toStdString() << " in " << shown.toStdString();
        EXPECT_EQ(shown.contains("You are sending an inflation key (" + unnamed_short + ")."), c.key) << shown.toStdString();
    }
    EXPECT_EQ(sent.size(), 1u);

    // A node that accepts no fee asset at all: the red line whatever the
    // asset.
    page.clear();
    node.RateFeeAssets({});
    fees.refresh();
    EXPECT_EQ(acceptance->text(), "This node accepts no asset for transaction fees yet, so nothing can be sent. Set prices by hand or launch the price server under Settings → Fee acceptance. Receiving is not affected.");
    EXPECT_TRUE(acceptance->styleSheet().contains("#ff6b6b"));
    EXPECT_TRUE(SaveScreenshot(page, "sendcoins_anyfee_none_accepted"));
}

} // namespace
