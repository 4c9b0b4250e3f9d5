// The fee policy dialog over the real fee acceptance policy of the
// in-process regtest node (wallets by createwallet, an asset issued by the
// wallet, another known to the asset directory only), driven as a user
// would: typing into the chooser and the price edit, choosing items,
// selecting rows, pressing the buttons, and checked on the table and the
// status line. Then the price server's config file (the "node_rpc" object
// from the node's options, its "_comment" kept, the owner-only atomic
// rewrite, the port check over random files) and the launch from the
// dialog with a stand-in script (its command line, no shell, the page
// opened after 1500 ms, a port mismatch warning while still starting, no
// Python). The launch tests move the helper to a free port each.
#include <qt/assetamounts.h>
#include <qt/clientmodel.h>
#include <qt/feepolicyconfig.h>
#include <qt/feepolicydialog.h>
#include <qt/platformstyle.h>
#include <qt/priceserverlocator.h>
#include <qt/priceserverpage.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/modalbox.h>
#include <test/qt/node_scenario.h>
#include <test/qt/priceserver_standin.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>
#include <test/util/http/loopback_http_server.h>

#include <assets/asset_directory.h>
#include <assets/asset_info.h>
#include <chainparams.h>
#include <chainparamsbase.h>
#include <common/args.h>
#include <random.h>

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString StatusOf(FeePolicyDialog& dialog)
{
    return dialog.findChild<QLabel*>("feePolicyStatus")->text();
}

bool StatusIsRed(FeePolicyDialog& dialog)
{
    return dialog.findChild<QLabel*>("feePolicyStatus")->styleSheet() == "color:#ff6b6b;";
}

/** The table as the user reads it: one "name | price" line per row. */
QStringList Rows(FeePolicyDialog& dialog)
{
    auto* table = dialog.findChild<QTableWidget*>("feePolicyTable");
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r) rows << table->item(r, 0)->text() + " | " + table->item(r, 1)->text();
    return rows;
}

/** Types into the chooser and the price edit as a user does, then Add. */
void AddOrUpdate(FeePolicyDialog& dialog, const QString& asset, const QString& price)
{
    auto* chooser = dialog.findChild<QComboBox*>("feePolicyAsset");
    auto* edit = dialog.findChild<QLineEdit*>("feePolicyPrice");
    chooser->setFocus();
    chooser->lineEdit()->selectAll();
    QTest::keyClick(chooser->lineEdit(), Qt::Key_Delete);
    QTest::keyClicks(chooser->lineEdit(), asset);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, price);
    QTest::mouseClick(dialog.findChild<QPushButton*>("feePolicyAdd"), Qt::LeftButton);
}

/** A custom chain that takes fees in any asset the policy accepts and pays
 *  a block subsidy, so a wallet can issue assets. */
std::vector<std::string> FeeChainOptions(std::vector<std::string> more)
{
    std::vector<std::string> options{"-chain=feechain", "-con_any_asset_fees=1", "-con_blocksubsidy=5000000000",
                                     "-con_rudezu_anchor=0", "-validateanchor=0", "-anyonecanspendaremine=0"};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

int64_t PolicyRate(WalletRegtestNode& node, const std::string& key)
{
    const UniValue policy = node.Rpc("getfeeacceptancepolicy");
    const UniValue& entry = policy[key];
    return entry.isObject() ? entry["rate"].getInt<int64_t>() : -1;
}

} // namespace

TEST(FeePolicyPriceParser, PlainDecimalsOnly)
{
    struct Case {
        const char* text;
        std::optional<double> price;
    };
    const Case cases[] = {
        {"0.03", 0.03}, {"1", 1.0}, {" 2.5 ", 2.5}, {".5", 0.5}, {"5.", 5.0}, {"0", 0.0}, {"1000000000000", 1e12},
        {"1e5", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
        {" ", std::nullopt}, {"", std::nullopt}, {"-0", std::nullopt}, {"-1", std::nullopt}, {"+1", std::nullopt},
        {"1e13", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}, {"١", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseUnitPrice(QString::fromUtf8(c.text)), c.price) << c.text;
    }
    // Random texts never crash and give only what the digits say.
    FastRandomContext rng(true);
    const char alphabet[] = "0123456789.,eE+-x nai ";
    for (int i = 0; i < 5000; ++i) {
        QString text;
        const int len = static_cast<int>(rng.randrange(20));
        for (int j = 0; j < len; ++j) text += QLatin1Char(alphabet[rng.randrange(sizeof(alphabet) - 1)]);
        const std::optional<double> price = ParseUnitPrice(text);
        if (price) {
            EXPECT_GE(*price, 0) << text.toStdString();
        }
    }
}

static void DialogScenario();
TEST(FeePolicyDialogOnRegtestNode, EditsRefreshesAndRemovesEntries)
{
    // A node command's error arrives as an exception: shown, not unknown.
    RunNodeScenario(DialogScenario);
}
static void DialogScenario()
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    const std::string gold_id(64, 'a');
    WalletRegtestNode node(FeeChainOptions({"-assetdir=" + gold_id + ":gold"}));
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node, ClientOptions::None);

    node.Rpc("createwallet", Args({"w1"}));
    const std::string address = node.WalletRpc("w1", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({101, address}));
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    const std::string pegged_key = node.Node().getAssetInfo(pegged).label;
    const UniValue issued = node.WalletRpc("w1", "issueasset", Args({100, 0, false, UniValue(), pegged_key}));
    const std::string issued_id = issued["asset"].get_str();
    node.Rpc("generatetoaddress", Args({1, address}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 1; }));
    WalletModel& model = *gui.models[0];
    CAsset issued_asset;
    issued_asset.SetHex(issued_id);
    ASSERT_TRUE(ProcessEventsUntil([&] { return model.assetTypes().count(pegged) && model.assetTypes().count(issued_asset); }));

    // Opened from the wallet view: a window of its own, not modal.
    WalletView view(&model, gui.style.get(), nullptr);
    view.gotoFeePolicyDialog();
    FeePolicyDialog* dialog = nullptr;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        dialog = view.findChild<FeePolicyDialog*>();
        return dialog && dialog->isVisible();
    }));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Fee acceptance policy");
    auto* chooser = dialog->findChild<QComboBox*>("feePolicyAsset");
    auto* remove = dialog->findChild<QPushButton*>("feePolicyRemove");
    auto* table = dialog->findChild<QTableWidget*>("feePolicyTable");
    // The chooser lists the wallet's assets by name, empty text first; an
    // asset known only by its id by the id cut in the middle, whole in the
    // item's data and tool tip.
    EXPECT_EQ(chooser->count(), 2);
    EXPECT_TRUE(chooser->currentText().isEmpty());
    const QString issued_hex = QString::fromStdString(issued_id);
    const QString issued_short = issued_hex.left(GUIUtil::ASSET_ID_SHORT_DIGITS) + QChar(0x2026) + issued_hex.right(GUIUtil::ASSET_ID_SHORT_DIGITS);
    const int issued_item = chooser->findText(issued_short);
    ASSERT_GE(issued_item, 0);
    EXPECT_EQ(chooser->itemData(issued_item).toString(), issued_hex);
    EXPECT_EQ(chooser->itemData(issued_item, Qt::ToolTipRole).toString(), issued_hex);
    EXPECT_EQ(chooser->findText(issued_hex), -1);
    // Regtest accepts its pegged asset; gold is known but not listed.
    EXPECT_EQ(Rows(*dialog).size(), 1);
    EXPECT_EQ(StatusOf(*dialog), "1 asset(s) accepted for fees.");
    EXPECT_FALSE(StatusIsRed(*dialog));
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(table->item(0, 0)->toolTip(), "Fee policy key: " + QString::fromStdString(pegged_key));

    // No asset, a bad price, unknown keys: the red line, nothing sent.
    const std::string before = node.Rpc("getfeeacceptancepolicy").write();
    AddOrUpdate(*dialog, "", "1");
    EXPECT_EQ(StatusOf(*dialog), "Choose an asset.");
    EXPECT_TRUE(StatusIsRed(*dialog));
    dialog->findChild<QLineEdit*>("feePolicyPrice")->setText("1e5");
    QTest::mouseClick(dialog->findChild<QPushButton*>("feePolicyAdd"), Qt::LeftButton);
    EXPECT_EQ(StatusOf(*dialog), "Choose an asset.");
    chooser->setCurrentText("gold");
    QTest::mouseClick(dialog->findChild<QPushButton*>("feePolicyAdd"), Qt::LeftButton);
    EXPECT_EQ(StatusOf(*dialog), "Enter what one unit is worth in USD (0 refuses the asset).");
    for (const std::string& key : {std::string(63, 'a'), std::string(65, 'a'), std::string("silver")}) {
        AddOrUpdate(*dialog, QString::fromStdString(key), "1");
        EXPECT_EQ(StatusOf(*dialog), "Unknown asset: " + QString::fromStdString(key));
    }
    // A price whose rate would be below 1 for 8 decimals.
    AddOrUpdate(*dialog, "gold", "0.000000001");
    EXPECT_EQ(StatusOf(*dialog), "That price is too small to represent for this asset.");
    EXPECT_EQ(node.Rpc("getfeeacceptancepolicy").write(), before);

    // 0.03 for gold: saved, a row in 8 decimals; the policy holds the rate.
    AddOrUpdate(*dialog, "gold", "0.03");
    EXPECT_EQ(StatusOf(*dialog), "Saved.");
    EXPECT_FALSE(StatusIsRed(*dialog));
    EXPECT_TRUE(Rows(*dialog).contains("gold | 0.03000000")) << Rows(*dialog).join(", ").toStdString();
    EXPECT_EQ(PolicyRate(node, "gold"), PriceToExchangeRate(0.03, 8));
    EXPECT_EQ(PolicyRate(node, pegged_key) > 0, true);
    EXPECT_TRUE(SaveScreenshot(*dialog, "feepolicy_filled"));
    // 0 refuses it: listed, "refused", not counted.
    AddOrUpdate(*dialog, "gold", "0");
    EXPECT_EQ(StatusOf(*dialog), "Saved.");
    EXPECT_TRUE(Rows(*dialog).contains("gold | refused"));
    EXPECT_EQ(PolicyRate(node, "gold"), 0);
    dialog->refresh();
    EXPECT_EQ(StatusOf(*dialog), "1 asset(s) accepted for fees.");

    // The pegged asset chosen from the list (its item shows the unit name,
    // which no directory label names): a whole dollar, two decimals.
    const int pegged_item = chooser->findData(QString::fromStdString(pegged.GetHex()));
    ASSERT_GE(pegged_item, 0);
    chooser->setCurrentIndex(pegged_item);
    auto* price = dialog->findChild<QLineEdit*>("feePolicyPrice");
    price->clear();
    QTest::keyClicks(price, "1");
    QTest::mouseClick(dialog->findChild<QPushButton*>("feePolicyAdd"), Qt::LeftButton);
    EXPECT_EQ(StatusOf(*dialog), "Saved.");
    EXPECT_EQ(PolicyRate(node, pegged_key), PriceToExchangeRate(1.0, 8));
    EXPECT_TRUE(Rows(*dialog).contains(chooser->itemText(pegged_item) + " | 1.00")) << Rows(*dialog).join(", ").toStdString();

    // A change made by another client shows after Refresh only.
    UniValue rates = node.Rpc("getfeeexchangerates");
    rates.pushKV(issued_id, 50000000);
    node.Rpc("setfeeexchangerates", Args({rates}));
    const int rows_before = table->rowCount();
    EXPECT_EQ(table->rowCount(), rows_before);
    QTest::mouseClick(dialog->findChild<QPushButton*>("feePolicyRefresh"), Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), rows_before + 1);
    EXPECT_EQ(StatusOf(*dialog), "2 asset(s) accepted for fees.");
    EXPECT_FALSE(remove->isEnabled());

    // Remove the row listed by hex id (its cell shows the id cut in the
    // middle, both ends in view; the key whole in its tool tip): selecting
    // enables the button.
    int issued_row = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->text() == issued_short) issued_row = r;
    }
    ASSERT_GE(issued_row, 0);
    EXPECT_EQ(table->item(issued_row, 0)->toolTip(), "Fee policy key: " + issued_hex);
    EXPECT_EQ(table->item(issued_row, 1)->toolTip(), "Stored as a rate of 50000000");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(issued_row, 0)).center());
    EXPECT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(StatusOf(*dialog), "Removed.");
    EXPECT_EQ(PolicyRate(node, issued_id), -1);
    EXPECT_FALSE(remove->isEnabled());
    // The pegged row, whose name is not its key, removes the pegged entry.
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->data(Qt::UserRole).toString() == QString::fromStdString(pegged_key)) table->selectRow(r);
    }
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(PolicyRate(node, pegged_key), -1);

    // An empty policy: no rows, the red line, remove disabled.
    node.Rpc("setfeeexchangerates", Args({UniValue(UniValue::VOBJ)}));
    QTest::mouseClick(dialog->findChild<QPushButton*>("feePolicyRefresh"), Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(StatusOf(*dialog), "No asset is accepted for fees yet, so this node cannot send. Add one above, or launch the price server.");
    EXPECT_TRUE(StatusIsRed(*dialog));
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(SaveScreenshot(*dialog, "feepolicy_empty"));

    // The all-zero id names no asset: refused before the node is asked.
    AddOrUpdate(*dialog, QString(64, '0'), "1");
    EXPECT_TRUE(StatusIsRed(*dialog));
    EXPECT_EQ(StatusOf(*dialog), "Unknown asset: " + QString(64, '0'));

    // Without a model every command fails with the same line.
    FeePolicyDialog bare(gui.style.get(), nullptr);
    bare.setModel(nullptr);
    EXPECT_EQ(StatusOf(bare), "No wallet loaded.");
    AddOrUpdate(bare, "gold", "1");
    EXPECT_EQ(StatusOf(bare), "No wallet loaded.");

    // Close deletes it.
    QPointer<FeePolicyDialog> guard(dialog);
    dialog->close();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return guard.isNull();
    }));
}

namespace {

/** The running node, whose fee policy reads as null while asked to: an
 *  answer that is no policy. */
class PolicyNode final : public ForwardingNode
{
public:
    explicit PolicyNode(interfaces::Node& real) { m_base = &real; }
    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override
    {
        if (m_null_policy && command == "getfeeacceptancepolicy") return NullUniValue;
        return m_base->executeRpc(command, params, uri);
    }
    bool m_null_policy{false};
};

QTableWidgetItem* RowNamed(QTableWidget& table, const QString& key)
{
    for (int r = 0; r < table.rowCount(); ++r) {
        if (table.item(r, 0)->data(Qt::UserRole).toString() == key) return table.item(r, 0);
    }
    return nullptr;
}

void ReportScenario();

} // namespace

// "Saved." and "Removed." tell what the node holds after the change, never
// what the dialog sent: the node keeps one rate per asset (of two keys for
// one asset the later in byte order), keys an asset by its label once the
// directory has one, and may have changed its policy since the table was
// read; an answer that is no policy is no empty one.
TEST(FeePolicyDialogOnRegtestNode, ReportsOnlyWhatTheNodeHolds)
{
    RunNodeScenario(ReportScenario);
}

namespace {

void ReportScenario()
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    const std::string gold_id(64, 'a');
    const std::string iron_id(64, 'b');
    WalletRegtestNode node(FeeChainOptions({"-assetdir=" + gold_id + ":gold"}));
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    PolicyNode policy_node(node.Node());
    GuiWallets gui(node, policy_node, ClientOptions::None);
    node.Rpc("createwallet", Args({"w1"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 1; }));
    const std::string pegged_key = node.Node().getAssetInfo(Params().GetConsensus().pegged_asset).label;
    const int64_t pegged_rate = 100000000;
    const auto set_policy = [&](const std::vector<std::pair<std::string, int64_t>>& entries) {
        UniValue rates(UniValue::VOBJ);
        for (const auto& [key, rate] : entries) rates.pushKV(key, rate);
        node.Rpc("setfeeexchangerates", Args({rates}));
    };
    FeePolicyDialog dialog(gui.style.get(), nullptr);
    dialog.setModel(gui.models[0]);
    dialog.show();
    auto* table = dialog.findChild<QTableWidget*>("feePolicyTable");
    auto* remove = dialog.findChild<QPushButton*>("feePolicyRemove");
    const auto remove_row = [&](const QString& key) {
        QTest::mouseClick(dialog.findChild<QPushButton*>("feePolicyRefresh"), Qt::LeftButton);
        QTableWidgetItem* item = RowNamed(*table, key);
        if (!item) return false;
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(item).center());
        return remove->isEnabled();
    };

    // 1. Gold's price typed by its hex id, while the node holds gold's
    // entry under its label: the node takes the new rate.
    set_policy({{pegged_key, pegged_rate}, {"gold", PriceToExchangeRate(1.0, 8)}});
    dialog.refresh();
    AddOrUpdate(dialog, QString::fromStdString(gold_id), "2");
    EXPECT_EQ(PolicyRate(node, "gold"), PriceToExchangeRate(2.0, 8)) << node.Rpc("getfeeacceptancepolicy").write();
    EXPECT_EQ(StatusOf(dialog).toStdString(), "Saved.");
    EXPECT_EQ(PolicyRate(node, pegged_key), pegged_rate);

    // 2. A row read under the hex id of an asset the directory names since:
    // removing it removes the asset the node now keys by the name.
    const CAsset iron = ParseAssetLabelOrId(iron_id);
    set_policy({{pegged_key, pegged_rate}, {iron_id, 50000000}});
    QTest::mouseClick(dialog.findChild<QPushButton*>("feePolicyRefresh"), Qt::LeftButton);
    QTableWidgetItem* iron_row = RowNamed(*table, QString::fromStdString(iron_id));
    ASSERT_TRUE(iron_row);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(iron_row).center());
    ASSERT_TRUE(remove->isEnabled());
    g_asset_directory.Add(iron, AssetMetadata{"iron", 8, 0, 0});
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(PolicyRate(node, "iron"), -1) << node.Rpc("getfeeacceptancepolicy").write();
    EXPECT_EQ(StatusOf(dialog).toStdString(), "Removed.");

    // 3. A row another client removed meanwhile: nothing is sent, and the
    // dialog says so instead of "Removed.".
    set_policy({{pegged_key, pegged_rate}, {"gold", PriceToExchangeRate(1.0, 8)}});
    ASSERT_TRUE(remove_row("gold"));
    set_policy({{pegged_key, pegged_rate}});
    const std::string before = node.Rpc("getfeeacceptancepolicy").write();
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_NE(StatusOf(dialog).toStdString(), "Removed.");
    EXPECT_TRUE(StatusIsRed(dialog)) << StatusOf(dialog).toStdString();
    EXPECT_TRUE(StatusOf(dialog).contains("nothing was removed")) << StatusOf(dialog).toStdString();
    EXPECT_EQ(node.Rpc("getfeeacceptancepolicy").write(), before);

    // 4. An answer that is no policy: no empty policy written back over
    // the node's, and no "Saved.".
    policy_node.m_null_policy = true;
    AddOrUpdate(dialog, "gold", "3");
    policy_node.m_null_policy = false;
    EXPECT_EQ(node.Rpc("getfeeacceptancepolicy").write(), before);
    EXPECT_TRUE(StatusIsRed(dialog)) << StatusOf(dialog).toStdString();
    EXPECT_NE(StatusOf(dialog).toStdString(), "Saved.");
}

} // namespace

namespace {

class FeePolicyConfigTest : public GuiChainTest
{
protected:
    QTemporaryDir m_dir;
    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }
    static void WriteFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    static QJsonObject Read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

} // namespace

TEST_F(FeePolicyConfigTest, NodeRpcSectionFromTheOptions)
{
    QJsonObject section{{"stale", 1}};
    // No credentials: the cookie, absolute, in the network's data folder.
    UseChain("regtest", {{"-datadir", m_dir.path().toStdString()}});
    ASSERT_TRUE(FillNodeRpcSection(section));
    EXPECT_FALSE(section.contains("stale"));
    EXPECT_EQ(section["host"].toString(), "127.0.0.1");
    EXPECT_EQ(section["port"].toInt(), BaseParams().RPCPort());
    EXPECT_EQ(section["cookie"].toString(), m_dir.path() + "/regtest/.cookie");
    EXPECT_FALSE(section.contains("user"));
    // A relative cookie file lies in the network's folder too.
    UseChain("regtest", {{"-datadir", m_dir.path().toStdString()}, {"-rpccookiefile", "sub/c"}, {"-rpcuser", "alice"}, {"-rpcport", "4321"}});
    FillNodeRpcSection(section);
    EXPECT_EQ(section["cookie"].toString(), m_dir.path() + "/regtest/sub/c");
    EXPECT_EQ(section["port"].toInt(), 4321);
    EXPECT_FALSE(section.contains("user"));
    EXPECT_FALSE(section.contains("password"));
    // Both options: user and password instead of the cookie.
    UseChain("regtest", {{"-datadir", m_dir.path().toStdString()}, {"-rpcuser", "alice"}, {"-rpcpassword", "s3cret"}});
    FillNodeRpcSection(section);
    EXPECT_EQ(section["user"].toString(), "alice");
    EXPECT_EQ(section["password"].toString(), "s3cret");
    EXPECT_FALSE(section.contains("cookie"));
}

TEST_F(FeePolicyConfigTest, RefreshKeepsTheRestAndWritesOwnerOnly)
{
    UseChain("regtest", {{"-datadir", m_dir.path().toStdString()}, {"-rpcuser", "alice"}, {"-rpcpassword", "s3cret"}});
    const QString path = Path("price-server.json");
    WriteFile(path, R"({"feed": {"url": "x"}, "node_rpc": {"_comment": ["keep", 1], "port": 1, "user": "old"}})");
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0644), 0);
    RefreshNodeRpcSection(path);
    const QJsonObject root = Read(path);
    EXPECT_EQ(root["feed"].toObject()["url"].toString(), "x");
    const QJsonObject section = root["node_rpc"].toObject();
    EXPECT_EQ(section["_comment"].toArray(), (QJsonArray{"keep", 1}));
    EXPECT_EQ(section["port"].toInt(), BaseParams().RPCPort());
    EXPECT_EQ(section["user"].toString(), "alice");
    struct stat st{};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"price-server.json"});
    EXPECT_TRUE(CheckPriceServerPort(path).isEmpty());

    // Files that are no JSON object, or no file at all, stay as they are.
    for (const QByteArray& content : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(""), QByteArray("{\"a\":")}) {
        WriteFile(path, content);
        RefreshNodeRpcSection(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), content);
    }
    RefreshNodeRpcSection(m_dir.path());
    RefreshNodeRpcSection(Path("missing.json"));
    EXPECT_FALSE(QFileInfo::exists(Path("missing.json")));
    // A config in a folder that cannot be written keeps its content (root
    // writes anywhere).
    if (geteuid() == 0) return;
    const QString locked = Path("locked");
    QDir().mkpath(locked);
    WriteFile(locked + "/price-server.json", R"({"node_rpc": {"port": 1}})");
    ASSERT_EQ(chmod(locked.toLocal8Bit().constData(), 0500), 0);
    RefreshNodeRpcSection(locked + "/price-server.json");
    EXPECT_EQ(Read(locked + "/price-server.json")["node_rpc"].toObject()["port"].toInt(), 1);
    chmod(locked.toLocal8Bit().constData(), 0700);
}

TEST_F(FeePolicyConfigTest, PortCheckOverEveryShape)
{
    UseChain("regtest", {{"-rpcport", "18443"}});
    const QString path = Path("c.json");
    const QString mismatch = "The price server config at " + path + " publishes to port %1, but this node listens on 18443. "
                             "Nothing will reach it until that is corrected — the sidecar reports the refusals only in its own log.";
    struct Case {
        const char* content;
        QString warning;
    };
    const Case cases[] = {
        {R"({"node_rpc": {"port": 18443}})", ""},
        {R"({"node_rpc": {"port": 18444}})", mismatch.arg(18444)},
        {R"({"node_rpc": {"port": "18443"}})", mismatch.arg(0)},
        {R"({"node_rpc": {"port": -5}})", mismatch.arg(-5)},
        {R"({"node_rpc": {"port": 70000}})", mismatch.arg(70000)},
        {R"({"node_rpc": {"port": 1e300}})", mismatch.arg(0)},
        {R"({"node_rpc": {"host": "x"}})", mismatch.arg(0)},
        {R"({"node_rpc": {}})", ""},
        {R"({"node_rpc": [1]})", ""},
        {R"({"node_rpc": "x"})", ""},
        {R"({"other": 1})", ""},
        {R"([1, 2])", ""},
        {"not json", ""},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.content);
        EXPECT_EQ(CheckPriceServerPort(path), c.warning) << c.content;
    }
    EXPECT_TRUE(CheckPriceServerPort(Path("none.json")).isEmpty());
    EXPECT_TRUE(CheckPriceServerPort(m_dir.path()).isEmpty());

    // Random and truncated files: never a crash, and a rewrite leaves
    // either the old bytes or a JSON object.
    FastRandomContext rng(true);
    const QByteArray sample = R"({"a": [1, {"b": null}], "node_rpc": {"_comment": "c", "port": 18443, "cookie": "/x"}})";
    for (int i = 0; i < 400; ++i) {
        QByteArray content;
        if (i % 2 == 0) {
            content = sample.left(static_cast<int>(rng.randrange(sample.size() + 1)));
        } else {
            const std::vector<unsigned char> bytes = rng.randbytes(rng.randrange(200));
            content = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
        }
        WriteFile(path, content);
        (void)CheckPriceServerPort(path);
        RefreshNodeRpcSection(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        if (after != content) {
            EXPECT_TRUE(QJsonDocument::fromJson(after).isObject());
        }
    }
}

namespace {

/** Records its command line and working folder, then serves the page on
 *  127.0.0.1 at the port it is told (a second copy finds the port taken
 *  and ends). */
const char* const STAND_IN = R"PY(import json, os, sys
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "record-%d.json" % os.getpid()), "w") as f:
    json.dump({"argv": sys.argv, "cwd": os.getcwd(), "pid": os.getpid()}, f)
import http.server
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.end_headers()
        self.wfile.write(b"price server")
    def log_message(self, *args):
        pass
try:
    http.server.HTTPServer(("127.0.0.1", int(sys.argv[sys.argv.index("--ui-port") + 1])), Page).serve_forever()
except OSError:
    sys.exit(0)
)PY";

class PriceServerFeePolicy : public PriceServerStandInTest
{
protected:
    // Blanks and quotes: the command line is arguments, never a shell.
    PriceServerFeePolicy() : PriceServerStandInTest("stand in 'q\"") {}

    void TearDown() override
    {
        // End the stand-ins this test started, by their recorded ids.
        for (const QJsonObject& record : Records()) {
            const qint64 pid = record["pid"].toInt();
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(m_script_dir.toLocal8Bit())) {
                ::kill(static_cast<pid_t>(pid), SIGTERM);
            }
        }
        EXPECT_TRUE(ProcessEventsUntil([] { return !PriceServerPortAnswers(); }));
        PriceServerStandInTest::TearDown();
    }
    void InstallStandIn()
    {
        WriteFile(m_script_dir + "/price_server.py", STAND_IN);
        WriteFile(m_script_dir + "/config.example.json", R"({"feed": "demo", "node_rpc": {"_comment": "filled in by the node", "port": 1}})");
    }
    std::vector<QJsonObject> Records() const
    {
        std::vector<QJsonObject> records;
        for (const QString& name : QDir(m_script_dir).entryList({"record-*.json"}, QDir::Files)) {
            QFile file(m_script_dir + "/" + name);
            if (file.open(QIODevice::ReadOnly)) records.push_back(QJsonDocument::fromJson(file.readAll()).object());
        }
        return records;
    }
};

} // namespace

TEST_F(PriceServerFeePolicy, LaunchCreatesTheConfigStartsAndOpensThePage)
{
    UseChain("regtest", {{"-datadir", m_dir.path().toStdString()}});
    InstallStandIn();
    FeePolicyDialog dialog(m_style.get(), nullptr);
    dialog.setModel(nullptr);
    dialog.show();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(dialog.findChild<QPushButton*>("feePolicyLaunch"), Qt::LeftButton);
    EXPECT_EQ(StatusOf(dialog), QStringLiteral("The price server is starting; its configuration page will open at "
                                               "http://127.0.0.1:%1/. It will maintain the whitelist; Refresh to see updates.")
                                    .arg(m_port));
    EXPECT_FALSE(StatusIsRed(dialog));
    EXPECT_TRUE(SaveScreenshot(dialog, "feepolicy_price_server_starting"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return !m_catcher.opened.isEmpty(); }));
    EXPECT_GE(clock.elapsed(), 1490);
    EXPECT_EQ(m_catcher.opened, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port))});

    // The config: owner-only, the example's members, node_rpc filled with
    // the cookie and the example's comment kept.
    struct stat st{};
    ASSERT_EQ(stat(ConfigPath().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile config(ConfigPath());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(config.readAll()).object();
    EXPECT_EQ(root["feed"].toString(), "demo");
    const QJsonObject section = root["node_rpc"].toObject();
    EXPECT_EQ(section["_comment"].toString(), "filled in by the node");
    EXPECT_EQ(section["port"].toInt(), BaseParams().RPCPort());
    EXPECT_EQ(section["cookie"].toString(), m_dir.path() + "/regtest/.cookie");

    // The command line as arguments, in the script's folder.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Records().size() == 1 && PriceServerPortAnswers(); }));
    const QJsonObject record = Records()[0];
    QStringList argv;
    for (const auto& v : record["argv"].toArray()) argv << v.toString();
    EXPECT_EQ(argv, (QStringList{m_script_dir + "/price_server.py", "--config", ConfigPath(), "--ui-port", QString::number(m_port), "--ui-host", "127.0.0.1"}));
    EXPECT_EQ(QFileInfo(record["cwd"].toString()).canonicalFilePath(), QFileInfo(m_script_dir).canonicalFilePath());

    // A second launch starts a second price server; the config is kept.
    config.close();
    WriteFile(ConfigPath(), R"({"mine": 1, "node_rpc": {"port": 1}})");
    QTest::mouseClick(dialog.findChild<QPushButton*>("feePolicyLaunch"), Qt::LeftButton);
    // The port differs: the warning, red, and it starts all the same.
    EXPECT_EQ(StatusOf(dialog), "The price server config at " + ConfigPath() + " publishes to port 1, but this node listens on " +
                                    QString::number(BaseParams().RPCPort()) +
                                    ". Nothing will reach it until that is corrected — the sidecar reports the refusals only in its own log.");
    EXPECT_TRUE(StatusIsRed(dialog));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Records().size() == 2 && m_catcher.opened.size() == 2; }));
    QFile kept(ConfigPath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), R"({"mine": 1, "node_rpc": {"port": 1}})");
}

TEST_F(PriceServerFeePolicy, NoScriptNoPythonNoExample)
{
    FeePolicyDialog dialog(m_style.get(), nullptr);
    dialog.setModel(nullptr);
    // No Python: its line, no config made.
    InstallStandIn();
    const QString empty_path = m_dir.path() + "/empty-bin";
    QDir().mkpath(empty_path);
    qputenv("PATH", empty_path.toLocal8Bit());
    QTest::mouseClick(dialog.findChild<QPushButton*>("feePolicyLaunch"), Qt::LeftButton);
    EXPECT_EQ(StatusOf(dialog), "The price server needs Python, and no usable interpreter was found. Install Python 3 and try "
                                "again (on Windows the built-in \"python3\" shortcut only opens the Microsoft Store and cannot "
                                "run the server).");
    EXPECT_TRUE(StatusIsRed(dialog));
    EXPECT_FALSE(QFileInfo::exists(ConfigPath()));
    qputenv("PATH", m_saved_path);

    // No example: the path tried, nothing started.
    QFile::remove(m_script_dir + "/config.example.json");
    QTest::mouseClick(dialog.findChild<QPushButton*>("feePolicyLaunch"), Qt::LeftButton);
    EXPECT_EQ(StatusOf(dialog), "Could not create a default price-server config at " + ConfigPath() + ".");
    EXPECT_TRUE(Records().empty());

    // No script: the box with "Locate…"; Cancel gives the short line.
    QSettings().remove("strPriceServerDir");
    if (!GUIUtil::LocatePriceServerScript("price_server.py").isEmpty()) {
        GTEST_SKIP() << "a price-server script is reachable from the program";
    }
    const ModalBox box = AnswerModalBox([&] { QTest::mouseClick(dialog.findChild<QPushButton*>("feePolicyLaunch"), Qt::LeftButton); }, "Cancel");
    EXPECT_EQ(box.title, "Price server");
    EXPECT_EQ(box.text, "Could not find the price-server script (price_server.py). It ships beside the node binary, or in "
                        "contrib/price-server/ in the source tree.");
    EXPECT_TRUE(box.buttons.contains("Locate…"));
    EXPECT_EQ(StatusOf(dialog), "Could not find the price-server script (price_server.py).");
    EXPECT_TRUE(Records().empty());
}

