// The staking page: its frame without a wallet (nothing runs, the folds
// and their remembered state, the input rules, the copy button), the
// plain result readers and texts, the two drawing widgets' geometry, and
// the page on the in-process regtest node with real wallets: the registry
// refused on a chain without proof of stake, the banner, Stake refused
// before any command and by the node, Stake Max over a mined balance, the
// throttled show refresh, and a wallet named "a%41" beside a wallet "aA".
#include <qt/clientmodel.h>
#include <qt/collapsiblesection.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/stakingpage.h>
#include <qt/stakingwidgets.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>
#include <test/qt/staking_regtest.h>

#include <chainparams.h>
#include <key.h>
#include <key_io.h>
#include <rpc/util.h>
#include <util/strencodings.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTableWidget>
#include <QTest>
#include <QValidator>

#include <gtest/gtest.h>

#include <chainparams_globals.h>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool Expanded(StakingPage& page, const char* group)
{
    auto* box = page.findChild<QGroupBox*>(group);
    if (!box) return false;
    auto* section = box->findChild<CollapsibleSection*>();
    return section && section->isExpanded();
}

const char* const GROUPS[] = {"groupMine", "groupProduction", "groupStake", "groupUnstake", "groupPool",
                              "groupOperator", "groupRewards", "groupRegistry", "groupWatchOnly", "groupBlocks"};

/** Types text into an empty field as a user would; the validator drops
 *  what it refuses. */
class StakingPageFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SelectParams("regtest");
        QSettings().remove(QStringLiteral("CollapsibleSection"));
    }
    void TearDown() override { QSettings().remove(QStringLiteral("CollapsibleSection")); }
    const std::unique_ptr<const PlatformStyle> style{PlatformStyle::Instantiate(QStringLiteral("other"))};
};

} // namespace

TEST_F(StakingPageFrame, FoldsRememberedAndNothingRunsWithoutAWallet)
{
    {
        StakingPage page(style.get());
        EXPECT_TRUE(Expanded(page, "groupMine"));
        for (const char* group : GROUPS) {
            if (std::string(group) == "groupMine") continue;
            EXPECT_FALSE(Expanded(page, group)) << group;
        }
        EXPECT_EQ(page.findChild<QLabel*>("registeredStake")->text(), QString(QChar(0x2026)));
        EXPECT_TRUE(page.findChild<QLabel*>("productionBanner")->text().isEmpty());
        EXPECT_TRUE(page.findChild<QLabel*>("stakingStatus")->text().isEmpty());
        EXPECT_FALSE(page.findChild<QPushButton*>("collectButton")->isEnabled());
        EXPECT_EQ(page.findChild<QTableWidget*>("registryTable")->rowCount(), 0);
        EXPECT_TRUE(page.findChild<QLabel*>("stakingIntro")->text().contains("collect its fees."));
        // Without an unbonding period the two sentences meet with one space.
        EXPECT_TRUE(page.findChild<QLabel*>("stakingIntro")->text().contains("staked. The more you stake")) << page.findChild<QLabel*>("stakingIntro")->text().toStdString();
        bool ok = true;
        QString error;
        EXPECT_TRUE(page.callRpc("getblockcount", UniValue(UniValue::VARR), ok, error, false).isNull());
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "No wallet loaded.");
        EXPECT_EQ(page.walletUri(), "");
        // A Stake press without a wallet does nothing.
        page.findChild<QLineEdit*>("stakeAmount")->setText("5");
        page.onStake();
        EXPECT_TRUE(page.findChild<QLabel*>("stakeResult")->text().isEmpty());

        page.resize(820, 1400);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        EXPECT_FALSE(page.findChild<QPushButton*>("enableProductionButton")->isVisible());
        EXPECT_FALSE(page.findChild<QPushButton*>("unstakeBump")->isVisible());
        // The show event's refresh runs from the event loop: the banner from
        // the options alone, and still no command.
        ASSERT_TRUE(ProcessEventsUntil([&] { return page.refreshCount() == 1; }));
        EXPECT_TRUE(page.findChild<QLabel*>("productionBanner")->text().startsWith("Block production: off."));
        EXPECT_TRUE(SaveScreenshot(page, "staking_no_wallet"));
        // Fold "Your stake", unfold the registry: both survive a new page.
        page.findChild<QGroupBox*>("groupMine")->findChild<CollapsibleSection*>()->setExpanded(false);
        ExpandGroup(page, "groupRegistry");
    }
    StakingPage again(style.get());
    EXPECT_FALSE(Expanded(again, "groupMine"));
    EXPECT_TRUE(Expanded(again, "groupRegistry"));
    EXPECT_EQ(QSettings().value("CollapsibleSection/staking/registry"), QVariant(true));
}

TEST_F(StakingPageFrame, InputRulesAndCopy)
{
    StakingPage page(style.get());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QLocale saved = QLocale();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // What a user typing sees in the field, and whether the field then
    // holds an acceptable value (a refused text is never acceptable).
    struct Case {
        const char* field;
        const char* typed;
        const char* shown;
        bool acceptable;
    };
    const Case cases[] = {
        {"stakeAmount", "1,5", "15", true},                   // no decimal comma, under a German locale too
        {"stakeAmount", "1.123456789", "1.12345678", true},   // a ninth decimal is refused
        {"stakeAmount", "25.50", "25.50", true},
        {"stakeAmount", "1000000000000001", "1000000000000001", false},
        {"unstakeAmount", "0.00000001", "0.00000001", true},
        {"delegateAmount", "1000000000000000", "1000000000000000", true},
        {"commission", "100.5", "100.5", false},
        {"commission", "100", "100", true},
        {"commission", "2.555", "2.55", true},
        {"commission", "1,5", "15", true},
        {"payoutHeight", "0", "0", false},
        {"payoutHeight", "-1", "1", true},                     // the minus sign is refused
        {"payoutHeight", "2000000001", "2000000001", false},
        {"payoutHeight", "2000000000", "2000000000", true},
    };
    for (const Case& c : cases) {
        auto* edit = page.findChild<QLineEdit*>(c.field);
        ASSERT_NE(edit, nullptr) << c.field;
        EXPECT_EQ(Typed(edit, c.typed), c.shown) << c.field << " " << c.typed;
        EXPECT_EQ(edit->hasAcceptableInput(), c.acceptable) << c.field << " " << c.typed;
    }
    QLocale::setDefault(saved);

    // Copy: nothing without a key; a shown key is copied and "Copied" shows
    // for a moment.
    auto* copy = page.findChild<QPushButton*>("copyWatchKey");
    QGuiApplication::clipboard()->setText("before");
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(copy->text(), "Copy");
    page.findChild<QLineEdit*>("watchKey")->setText("wpkh([d34db33f/84h/0h/0h]xpub6Dexample/0/*)");
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "wpkh([d34db33f/84h/0h/0h]xpub6Dexample/0/*)");
    EXPECT_EQ(copy->text(), "Copied");
    ASSERT_TRUE(ProcessEventsUntil([&] { return copy->text() == "Copy"; }));
}

TEST(StakingTexts, AmountsDurationsAndParameters)
{
    const std::pair<uint64_t, const char*> amounts[] = {
        {150'000'000, "1.5"}, {100'000'000, "1"}, {0, "0"}, {12345, "0.00012345"}, {10'000'000'000, "100"}, {50'000'000, "0.5"}, {10'000, "0.0001"}};
    for (const auto& [units, text] : amounts) EXPECT_EQ(formatAmountPlain(units), text) << units;
    // Never a stray point or exponent, whatever the amount.
    for (uint64_t units : {uint64_t{1}, uint64_t{99'999'999}, std::numeric_limits<uint64_t>::max(), uint64_t{2'100'000'000'000'000}}) {
        const QString text = formatAmountPlain(units);
        EXPECT_FALSE(text.endsWith('.')) << text.toStdString();
        EXPECT_FALSE(text.contains('e')) << text.toStdString();
    }

    const std::tuple<int64_t, bool, const char*> durations[] = {
        {288, true, "about 2 days"}, {144, true, "about 24 hours"}, {1, true, "about 10 minutes"},
        {60, false, "about 60 minutes"}, {0, false, "about 1 minutes"}, {20160, false, "about 14 days"}};
    for (const auto& [blocks, parent, text] : durations) EXPECT_EQ(staking::BlockDurationText(blocks, parent), text) << blocks;

    // Typed amounts JSON takes go as numbers with the typed text; the rest
    // go as strings, never as null.
    const std::pair<const char*, bool> params[] = {{"25.50", true}, {"14.0", true}, {"1", true}, {".", false}, {".5", false}, {"5.", false}, {"00.5", false}};
    for (const auto& [text, number] : params) {
        const UniValue v = staking::AmountParam(text);
        EXPECT_FALSE(v.isNull()) << text;
        EXPECT_EQ(v.isNum(), number) << text;
        EXPECT_EQ(v.getValStr(), text);
    }
}

TEST(StakingReaders, RegistryRowsBannerKeysAndBalance)
{
    SelectParams("regtest");
    UniValue registry;
    ASSERT_TRUE(registry.read(R"({"02aa": 150000000, "03bb": 0, "02cc": "7", "03dd": -3, "02ee": 1e300})"));
    const auto rows = staking::RegistryRows(registry);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], std::make_pair(QString("02aa"), QString("1.5")));
    EXPECT_EQ(rows[1].second, "0");
    EXPECT_EQ(rows[2].second, "0");  // a weight given as a string
    EXPECT_EQ(rows[3].second, "0");  // negative
    EXPECT_EQ(rows[4].second, "0");  // out of range
    EXPECT_TRUE(staking::RegistryRows(UniValue("not an object")).empty());

    // The banner's count: distinct decodable keys at or above the floor.
    // The signing context for this test only: a node started later in the
    // process starts its own, and a second start is refused.
    struct SigningContext {
        SigningContext() { ECC_Start(); }
        ~SigningContext() { ECC_Stop(); }
    } signing;
    ECCVerifyHandle verify;
    CKey a, b;
    a.MakeNewKey(true);
    b.MakeNewKey(true);
    const std::string wif_a = EncodeSecret(a), wif_b = EncodeSecret(b);
    const auto hex = [](const CKey& k) {
        const CPubKey p = k.GetPubKey();
        return ToHexString(std::span<const uint8_t>(p.data(), p.size()));
    };
    UniValue weights(UniValue::VOBJ);
    weights.pushKV(hex(a), 10'000'000'000);
    weights.pushKV(hex(b), 9'999'999'999);
    const int64_t min = 10'000'000'000;
    EXPECT_EQ(staking::EligibleProducerKeys({wif_a}, weights, min), 1);       // exactly the floor
    EXPECT_EQ(staking::EligibleProducerKeys({wif_a, wif_a}, weights, min), 1); // given twice counts once
    EXPECT_EQ(staking::EligibleProducerKeys({wif_b}, weights, min), 0);
    EXPECT_EQ(staking::EligibleProducerKeys({"garbage", "", wif_a}, weights, min), 1);
    EXPECT_EQ(staking::EligibleProducerKeys({wif_b}, weights, 0), 1);         // floor 1 base unit
    EXPECT_EQ(staking::EligibleProducerKeys({wif_a}, UniValue(UniValue::VARR), min), 0);

    const std::string policy(64, 'f');
    const std::pair<const char*, int64_t> balances[] = {
        {R"({"rudezu": 1.0})", 100'000'000},
        {R"({"other": 5, "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff": 2, "rudezu": 3})", 200'000'000},
        {R"({"other": 5})", 0},
        {R"(0.5)", 50'000'000},
        {R"("0.25")", 25'000'000},
        {R"([1])", 0},
        {R"({"rudezu": "lots"})", 0},
    };
    for (const auto& [json, units] : balances) {
        UniValue v;
        ASSERT_TRUE(v.read(json)) << json;
        EXPECT_EQ(staking::PeggedBalance(v, policy), units) << json;
    }
}

TEST(StakingWidgets, BarFillAndStripeGeometry)
{
    EXPECT_EQ(StakeShareBar::fillWidth(0, 300), 0);
    EXPECT_EQ(StakeShareBar::fillWidth(0.001, 300), 2);
    EXPECT_EQ(StakeShareBar::fillWidth(0.5, 300), 150);
    EXPECT_EQ(StakeShareBar::fillWidth(7, 300), 300);
    EXPECT_EQ(StakeShareBar::fillWidth(std::nan(""), 300), 0);
    StakeShareBar bar(nullptr);
    bar.setShare(std::nan(""));
    EXPECT_EQ(bar.share(), 0);
    bar.setShare(2);
    EXPECT_EQ(bar.share(), 1);
    EXPECT_EQ(bar.height(), 8);

    int left = -1, width = -1;
    for (int i : {0, 1, 2, 99}) {
        BlockStripe::barGeometry(i, 100, 300, left, width);
        EXPECT_EQ(left, 3 * i);
        EXPECT_EQ(width, 2);
    }
    BlockStripe::barGeometry(3, 400, 300, left, width);
    EXPECT_EQ(left, 2);  // truncate(0.75 * 3)
    EXPECT_EQ(width, 1);
    BlockStripe stripe(nullptr);
    EXPECT_EQ(stripe.height(), 10);
    QBitArray flags(10);
    flags.setBit(9);
    stripe.setBlocks(flags);
    EXPECT_TRUE(stripe.blocks().testBit(9));
    stripe.resize(300, 10);
    EXPECT_FALSE(stripe.grab().isNull());
}

using StakingPageOnRegtestNode = TwoWalletStakingTest;

TEST_F(StakingPageOnRegtestNode, RegistryRefusedStakeChecksMaxAndOddWalletNames)
{
    TwoWalletStakingNode& gui = *m_gui;
    WalletRegtestNode& node = gui.node;
    WalletModel* odd = gui.wallets->Polled(gui.odd);
    WalletModel* plain = gui.plain;
    const std::string address = node.WalletRpc("a%41", "getnewaddress").get_str();
    node.Rpc("generatetoaddress", Args({101, address}));

    StakingPage page(gui.Style());
    page.setWalletModel(odd);
    EXPECT_EQ(page.refreshCount(), 1);
    // The page of "a%41" talks to "a%41", never to "aA".
    bool ok = false;
    QString rpc_error;
    const UniValue info = page.callRpc("getwalletinfo", UniValue(UniValue::VARR), ok, rpc_error, true);
    ASSERT_TRUE(ok) << rpc_error.toStdString();
    EXPECT_EQ(find_value(info, "walletname").get_str(), "a%41");
    EXPECT_EQ(page.walletUri(), "/wallet/a%2541");
    (void)plain;

    // Regtest runs no proof of stake, as the node answers: the page says so
    // in every value, invites nobody to stake, and its actions are off.
    auto* registry_label = page.findChild<QLabel*>("registryLabel");
    const QString no_registry = "This chain does not run proof of stake: it has no stake registry.";
    EXPECT_EQ(registry_label->text(), no_registry);
    auto* banner = page.findChild<QLabel*>("productionBanner");
    EXPECT_EQ(banner->text(), "Block production: not available on this chain.");
    EXPECT_EQ(banner->styleSheet(), "QLabel{padding:8px;border-radius:4px;background:#fff3cd;color:#856404;}");
    EXPECT_EQ(page.findChild<QLabel*>("stakingIntro")->text(),
              "This chain does not run proof of stake: nothing can be staked, lent to a pool or produced here.");
    for (const char* value : {"registeredStake", "networkShare", "drawLabel", "productionSummary", "feesLabel", "lastBlock"}) {
        EXPECT_EQ(page.findChild<QLabel*>(value)->text(), QString(QChar(0x2014))) << value;
    }
    auto* amount = page.findChild<QLineEdit*>("stakeAmount");
    auto* result = page.findChild<QLabel*>("stakeResult");
    auto* stake = page.findChild<QPushButton*>("stakeButton");
    auto* status = page.findChild<QLabel*>("stakingStatus");
    auto* refresh = page.findChild<QPushButton*>("refreshButton");
    page.resize(820, 1600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ExpandGroup(page, "groupStake");
    EXPECT_FALSE(stake->isEnabled());
    EXPECT_FALSE(amount->isEnabled());
    EXPECT_FALSE(page.findChild<QPushButton*>("stakeMax")->isEnabled());
    EXPECT_FALSE(page.findChild<QPushButton*>("enableProductionButton")->isVisible());
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        if (button == refresh) continue;
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    }
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_TRUE(SaveScreenshot(page, "staking_regtest_no_proof_of_stake"));
    // A node that answers with a registry gives the actions back.
    {
        const bool saved_pos = g_con_pos;
        g_con_pos = true;
        page.refresh();
        g_con_pos = saved_pos;
    }
    EXPECT_TRUE(stake->isEnabled());
    EXPECT_TRUE(amount->isEnabled());
    EXPECT_TRUE(registry_label->text().startsWith("0 block-signing key(s)")) << registry_label->text().toStdString();

    // Stake: the typed text is checked before any command runs.
    const std::pair<const char*, const char*> refusals[] = {
        {"", "Enter an amount of KRV to stake."}, {"   ", "Enter an amount of KRV to stake."}, {"0", "Enter a positive KRV amount."}};
    for (const auto& [typed, text] : refusals) {
        amount->setText(typed);
        QTest::mouseClick(stake, Qt::LeftButton);
        EXPECT_EQ(result->text(), text) << typed;
        EXPECT_EQ(result->styleSheet(), "color:#ff6b6b;");
        EXPECT_EQ(status->text(), text);
        EXPECT_EQ(status->styleSheet(), "color:#ff6b6b;");
    }
    // The minimum in the chain's own amount form, not rounded to coins.
    const int64_t saved_min = g_pos_min_stake;
    const std::tuple<int64_t, const char*, const char*> minimums[] = {
        {10'000'000'000, "99.99999999", "Minimum stake on this network is 100 KRV - a smaller stake would never count."},
        {50'000'000, "0.4", "Minimum stake on this network is 0.5 KRV - a smaller stake would never count."},
    };
    for (const auto& [min, typed, text] : minimums) {
        g_pos_min_stake = min;
        result->clear();
        Typed(amount, typed);
        QTest::mouseClick(stake, Qt::LeftButton);
        EXPECT_EQ(result->text(), text) << typed;
    }
    g_pos_min_stake = saved_min;
    // A stake on a chain without proof of stake: the node's refusal.
    Typed(amount, "25.50");
    QTest::mouseClick(stake, Qt::LeftButton);
    EXPECT_TRUE(result->text().startsWith("Staking failed: ")) << result->text().toStdString();

    {
        // With proof of stake switched on for the wallet's commands, the
        // typed amount is registered as typed, production goes on for the
        // new key, and the stake output is mined. Blocks here are mined by
        // work, so proof of stake is off while they are made.
        const bool saved_pos = g_con_pos;
        g_con_pos = true;
        Typed(amount, "  25.50 ");
        QTest::mouseClick(stake, Qt::LeftButton);
        const QString text = result->text();
        EXPECT_TRUE(text.startsWith("Staked 25.50 KRV.\nRegistration txid: ")) << text.toStdString();
        EXPECT_TRUE(text.contains("\nStaking public key: 0")) << text.toStdString();
        EXPECT_TRUE(text.contains("\n\nBlock production is now ON for this key, automatically, no restart.")) << text.toStdString();
        EXPECT_EQ(result->styleSheet(), "");
        EXPECT_EQ(status->text(), "Staked. Block production is on. The stake counts once the transaction confirms.");
        EXPECT_EQ(status->styleSheet(), "color:#3ecf7a;");
        const QString key = text.section("Staking public key: ", 1).section('\n', 0, 0);
        g_con_pos = false;
        node.Rpc("generatetoaddress", Args({1, address}));
        g_con_pos = true;
        const UniValue utxos = node.WalletRpc("a%41", "liststakeutxos");
        ASSERT_TRUE(utxos.isArray());
        ASSERT_EQ(utxos.size(), 1u);
        EXPECT_EQ(find_value(utxos[0], "amount").getValStr(), "25.50000000");
        EXPECT_EQ(find_value(utxos[0], "pubkey").get_str(), key.toStdString());
        EXPECT_TRUE(find_value(utxos[0], "confirmed").get_bool());
        // Nothing was staked on the wallet "aA".
        EXPECT_EQ(node.WalletRpc("aA", "liststakeutxos").size(), 0u);
        // The watch-only key: the first external public descriptor, from its
        // start; the copied text holds no private key, also on an unlocked
        // wallet.
        // The registry answers now: the refresh reaches the views after it.
        page.refresh();
        EXPECT_TRUE(registry_label->text().startsWith("0 block-signing key(s), each with its own stake and the stake lent to it — updated at ")) << registry_label->text().toStdString();
        EXPECT_EQ(page.findChild<QLabel*>("registeredStake")->text(), "none yet — stake below to start producing");
        EXPECT_EQ(page.findChild<QLabel*>("networkShare")->text(), "nothing is staked on the network yet");
        // "a%41" is a legacy wallet: no master public key, the note says why.
        ExpandGroup(page, "groupWatchOnly");
        auto* watch = page.findChild<QLineEdit*>("watchKey");
        EXPECT_TRUE(watch->text().isEmpty());
        EXPECT_EQ(watch->placeholderText(), "not available for this wallet");
        EXPECT_TRUE(page.findChild<QLabel*>("watchKeyNote")->isVisible());
        EXPECT_TRUE(page.findChild<QLabel*>("watchKeyNote")->text().startsWith("This wallet is a legacy (non-descriptor) wallet, which has no single master public key to hand out."));
        EXPECT_TRUE(SaveScreenshot(page, "staking_regtest_staked"));

        // A descriptor wallet: the first external public descriptor, from
        // its start; the copied text holds no private key although the
        // wallet is unlocked.
        node.Rpc("createwallet", Args({"desc", false, false, "", false, true}));
        ASSERT_TRUE(ProcessEventsUntil([&] { return gui.wallets->models.size() == 3; }));
        StakingPage desc_page(gui.Style());
        desc_page.setWalletModel(gui.wallets->models[2]);
        auto* desc_watch = desc_page.findChild<QLineEdit*>("watchKey");
        const QString shown = desc_watch->text();
        EXPECT_EQ(desc_watch->cursorPosition(), 0);
        EXPECT_TRUE(desc_page.findChild<QLabel*>("watchKeyNote")->isHidden());
        // The wallet's extended private keys, none of which the page shows
        // (three letters such as "prv" also turn up inside a public key).
        QStringList private_keys;
        const UniValue with_keys = node.WalletRpc("desc", "listdescriptors", Args({true}));
        for (const UniValue& d : find_value(with_keys, "descriptors").getValues()) {
            const std::string text = find_value(d, "desc").get_str();
            const size_t at = text.find("tprv");
            if (at != std::string::npos) private_keys.push_back(QString::fromStdString(text.substr(at, text.find_first_of("/)", at) - at)));
        }
        EXPECT_FALSE(private_keys.isEmpty());
        const auto holds_private_key = [&](const QString& text) {
            return std::any_of(private_keys.begin(), private_keys.end(), [&](const QString& key) { return text.contains(key); });
        };
        EXPECT_FALSE(holds_private_key(shown)) << shown.toStdString();
        std::string first_external;
        const UniValue listed = node.WalletRpc("desc", "listdescriptors");
        for (const UniValue& d : find_value(listed, "descriptors").getValues()) {
            if (!find_value(d, "internal").isTrue()) {
                first_external = find_value(d, "desc").get_str();
                break;
            }
        }
        EXPECT_EQ(shown.toStdString(), first_external);
        desc_page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desc_page));
        QTest::mouseClick(desc_page.findChild<QPushButton*>("copyWatchKey"), Qt::LeftButton);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
        EXPECT_FALSE(holds_private_key(QGuiApplication::clipboard()->text()));
        desc_page.hide();
        g_con_pos = saved_pos;
    }
    // Max: the mined balance less the fee reserve, in the field; nothing
    // staked.
    const int64_t balance = AmountFromJson(node.WalletRpc("a%41", "getbalance").isObject() ? find_value(node.WalletRpc("a%41", "getbalance"), "rudezu") : node.WalletRpc("a%41", "getbalance"));
    ASSERT_GT(balance, 10'000);
    QTest::mouseClick(page.findChild<QPushButton*>("stakeMax"), Qt::LeftButton);
    EXPECT_EQ(amount->text(), formatAmountPlain(balance - 10'000));
    EXPECT_EQ(result->text(), QString("Ready to stake %1 KRV — your whole balance except 0.0001 KRV, kept aside to pay the transaction's network fee.").arg(formatAmountPlain(balance - 10'000)));
    EXPECT_EQ(status->styleSheet(), "color:#3ecf7a;");
    EXPECT_TRUE(SaveScreenshot(page, "staking_regtest_refused"));

    // The empty wallet "aA": Max says the balance is not enough.
    StakingPage empty_page(gui.Style());
    empty_page.setWalletModel(plain);
    empty_page.onStakeMax();
    EXPECT_EQ(empty_page.findChild<QLabel*>("stakeResult")->text(), "Your balance (0 KRV) is not enough to stake and still pay the transaction fee.");

    // Two shows within two seconds at one height refresh once; after a new
    // block the next show refreshes again.
    const int before = page.refreshCount();
    page.hide();
    page.show();
    page.hide();
    page.show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_LE(page.refreshCount(), before + 1);
    const int after_shows = page.refreshCount();
    node.Rpc("generatetoaddress", Args({1, address}));
    page.hide();
    page.show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.refreshCount() == after_shows + 1; }));

    // Refresh: "Refreshing…" and disabled until the delayed refresh ran.
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(refresh->text(), "Refreshing…");
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_EQ(registry_label->text(), "Refreshing the stake registry…");
    ASSERT_TRUE(ProcessEventsUntil([&] { return refresh->isEnabled(); }));
    EXPECT_EQ(refresh->text(), "Refresh");
    EXPECT_EQ(registry_label->text(), no_registry);
    EXPECT_FALSE(stake->isEnabled());
}

TEST(StakingReaders, SummaryTextsDelegationsAndDraw)
{
    const QString unit = "KRV";
    // Share and its texts.
    EXPECT_EQ(staking::RegisteredStakeText(150'000'000, 0, 0, unit), "1.5 KRV");
    EXPECT_EQ(staking::NetworkShareText(staking::StakeShare(150'000'000, 150'000'000), 150'000'000, 1, 0, unit),
              "100.00% of 1.5 KRV staked on the network (1 block-signing key(s), 0 delegation(s))");
    EXPECT_EQ(staking::NetworkShareText(0.0004, 10'000'000'000, 3, 2, unit).left(6), "0.040%");
    EXPECT_EQ(staking::NetworkShareText(0.001, 10'000'000'000, 3, 2, unit).left(5), "0.10%");
    EXPECT_EQ(staking::RegisteredStakeText(0, 0, 0, unit), "none yet — stake below to start producing");
    EXPECT_EQ(staking::NetworkShareText(0, 0, 0, 0, unit), "nothing is staked on the network yet");
    EXPECT_EQ(staking::StakeShare(5, 0), 0);
    EXPECT_EQ(staking::RegisteredStakeText(300'000'000, 100'000'000, 1, unit), "3 KRV: 2 signing on this node, 1 lent to 1 pool(s)");
    EXPECT_EQ(staking::RegisteredStakeText(300'000'000, 300'000'000, 1, unit), "3 KRV, lent to 1 pool(s): the pool signs blocks with it");

    // Delegations: two to one signer are one pool; odd entries count 0;
    // sums saturate.
    UniValue list;
    ASSERT_TRUE(list.read(R"([{"weight": 100, "delegated": true, "signer": "02aa"},
                              {"weight": 50, "delegated": true, "signer": "02aa"},
                              {"weight": 7, "delegated": false},
                              "not an object",
                              {"weight": "9", "delegated": true, "signer": "02AA"}])"));
    const staking::DelegationTally tally = staking::TallyDelegations(list);
    EXPECT_EQ(tally.weights, 157);
    EXPECT_EQ(tally.lent, 150);
    EXPECT_EQ(tally.pools, QStringList({"02aa", "02AA"}));
    UniValue huge;
    ASSERT_TRUE(huge.read(R"([{"weight": 9223372036854775807, "delegated": true, "signer": "x"}, {"weight": 9223372036854775807, "delegated": true, "signer": "x"}])"));
    EXPECT_EQ(staking::TallyDelegations(huge).weights, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(staking::TallyDelegations(UniValue("x")).weights, 0);

    // The draw line.
    const int64_t now = 1'700'000'000;
    const std::pair<const char*, const char*> draws[] = {
        {R"({"producing": false})", "not producing — no draw is made for this node"},
        {R"({"height": 5})", "not producing — no draw is made for this node"},
        {R"({"producing": true, "best_slot": -1})", "no eligible stake — your keys are not in this block's draw"},
        {R"({"producing": true})", "no eligible stake — your keys are not in this block's draw"},
        {R"({"producing": true, "best_slot": 0, "height": 12, "best_propose_at": 1700000000})", "slot 0 — you offer block 12 now; it stands if no lower draw offers too"},
        {R"({"producing": true, "best_slot": 2, "height": 12, "best_propose_at": 1700000060})", "slot 2 — you offer block 12 in about 60 s; it stands if no lower draw offers too"},
        // An answer of another shape: said so, no empty place.
        {R"([1])", "unavailable: the answer was not of the expected form"},
    };
    for (const auto& [json, text] : draws) {
        UniValue v;
        ASSERT_TRUE(v.read(json)) << json;
        EXPECT_EQ(staking::DrawText(true, v, QString(), now), text) << json;
    }
    EXPECT_EQ(staking::DrawText(false, UniValue(), "boom", now), "unavailable: boom");
    EXPECT_EQ(staking::DrawText(false, UniValue(), " ", now), "unavailable: no reason was given");
}

TEST(StakingReaders, PayoutPresetParameters)
{
    const std::tuple<const char*, const char*, const char*, int64_t> cases[] = {
        {"split:ask", "100", "split", 10000}, {"split:ask", "2.5", "split", 250}, {"split:ask", "0.01", "split", 1},
        {"split:ask", "0", "split", 0}, {"split:ask", "", "split", -1}, {"split:ask", "100.5", "split", -1},
        {"split:ask", "1,5", "split", -1}, {"split:ask", ".", "split", -1}, {"split:ask", "-1", "split", -1},
        {"lottery:ask", "5", "lottery", 500}, {"split:0", "77", "split", 0}, {"split:500", "", "split", 500},
        {"direct:0", "9", "direct", 0}, {"custom", "9", "direct", 0}, {"a:b:c", "", "a", 0}, {"split:x", "", "split", 0},
    };
    for (const auto& [data, typed, mode, bp] : cases) {
        EXPECT_EQ(staking::PayoutMode(data), mode) << data;
        EXPECT_EQ(staking::PayoutCommissionBp(data, typed), bp) << data << " " << typed;
    }
}

TEST_F(StakingPageFrame, PayoutPresetRowsAndHints)
{
    StakingPage page(style.get());
    ExpandGroup(page, "groupOperator");
    page.resize(820, 1400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto* combo = page.findChild<QComboBox*>("payoutPreset");
    EXPECT_EQ(combo->currentIndex(), 1);
    auto* hint = page.findChild<QLabel*>("payoutHint");
    auto* commission = page.findChild<QLineEdit*>("commission");
    // Index 0 to 5, each with the rows it needs.
    combo->setCurrentIndex(0);
    EXPECT_TRUE(hint->text().contains("You take nothing beyond what your own stake earns")) << hint->text().toStdString();
    EXPECT_FALSE(commission->isVisible());
    combo->setCurrentIndex(1);
    EXPECT_TRUE(hint->text().contains("You keep 5% as commission.")) << hint->text().toStdString();
    combo->setCurrentIndex(2);
    EXPECT_TRUE(commission->isVisible());
    EXPECT_TRUE(hint->text().contains("You keep the commission you set below as commission."));
    EXPECT_EQ(page.payoutCommissionBp(), -1);
    Typed(commission, "2.5");
    EXPECT_EQ(page.payoutCommissionBp(), 250);
    EXPECT_TRUE(SaveScreenshot(page, "staking_operator_commission"));
    combo->setCurrentIndex(3);
    EXPECT_EQ(page.payoutMode(), "lottery");
    EXPECT_TRUE(hint->text().startsWith("Every block you produce pays ONE of your delegators"));
    combo->setCurrentIndex(4);
    EXPECT_TRUE(page.findChild<QLineEdit*>("payTo")->isVisible());
    EXPECT_FALSE(commission->isVisible());
    combo->setCurrentIndex(5);
    EXPECT_EQ(page.payoutMode(), "direct");
    EXPECT_TRUE(page.findChild<QLineEdit*>("payoutScript")->isVisible());
    EXPECT_TRUE(page.findChild<QLineEdit*>("payoutHeight")->isVisible());
    EXPECT_FALSE(page.findChild<QLineEdit*>("payTo")->isVisible());
    EXPECT_TRUE(SaveScreenshot(page, "staking_operator_custom"));
    // The long preset texts do not widen the page beyond its window.
    EXPECT_LE(page.findChild<QGroupBox*>("groupOperator")->minimumSizeHint().width(), 700);
}

TEST_F(StakingPageFrame, ConfirmAsksYesOrCancel)
{
    StakingPage page(style.get());
    page.resize(600, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const std::tuple<const char*, QMessageBox::StandardButton> answers[] = {
        {"Yes", QMessageBox::Yes}, {"Cancel", QMessageBox::Cancel}, {"", QMessageBox::Cancel}};
    for (const auto& [press, expected] : answers) {
        QMessageBox::StandardButton pressed = QMessageBox::NoButton;
        const ModalBox box = AnswerModalBox([&] { pressed = page.confirm("Withdraw?", "Withdraw 5 KRV?"); }, press);
        EXPECT_EQ(pressed, expected) << press;
        EXPECT_EQ(box.title, "Withdraw?");
        EXPECT_EQ(box.text, "Withdraw 5 KRV?");
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.buttons.size(), 2);
        EXPECT_TRUE(box.buttons.contains("Yes") && box.buttons.contains("Cancel"));
    }
}
