// The console's wallet entries over the in-process regtest node with real
// wallets: "(none)" first, the first wallet preselected while the node
// window is hidden, the selector shown from two wallets on; lines that
// encrypt, unlock and create wallets typed into the console reach the
// selected wallet (a name with a blank travels percent-encoded) and are
// echoed and kept without their arguments; an unlock relocks after its
// timeout through the console's timer.
#include <qt/clientmodel.h>
#include <qt/forms/ui_rpcconsole.h>
#include <qt/platformstyle.h>
#include <qt/rpcconsole.h>
#include <test/qt/regtest_node.h>
#include <test/qt/rpcconsole_user.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

int64_t UnlockedUntil(WalletRegtestNode& node, const std::string& wallet)
{
    const UniValue info = node.WalletRpc(wallet, "getwalletinfo");
    if (!info.exists("unlocked_until")) return -1;
    return info["unlocked_until"].getInt<int64_t>();
}

bool Listed(WalletRegtestNode& node, const std::string& wallet)
{
    const UniValue list = node.Rpc("listwallets");
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].get_str() == wallet) return true;
    }
    return false;
}

} // namespace

TEST(RPCConsoleWallets, LinesThatEncryptUnlockAndCreateWallets)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    ClientModel model(node.Node(), nullptr);
    auto console = std::make_unique<RPCConsole>(node.Node(), style.get(), nullptr);
    Ui_RPCConsole& ui = *console->ui();
    console->setClientModel(&model, 0, 0, 0.0);

    node.Rpc("createwallet", Args({"w1"}));
    node.Rpc("createwallet", Args({"a b"}));
    ASSERT_EQ(ui.WalletSelector->count(), 1);
    EXPECT_EQ(ui.WalletSelector->itemText(0), "(none)");
    // The first wallet added while the window is hidden becomes the default.
    console->addWallet("w1", "w1");
    EXPECT_EQ(ui.WalletSelector->currentIndex(), 1);
    EXPECT_TRUE(ui.WalletSelector->isHidden());
    console->addWallet("a b", "a b");
    EXPECT_EQ(ui.WalletSelector->currentIndex(), 1);
    EXPECT_FALSE(ui.WalletSelector->isHidden());
    EXPECT_FALSE(ui.WalletSelectorLabel->isHidden());

    console->resize(1000, 600);
    console->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(console.get()));
    console->setTabFocus(RPCConsole::CONSOLE);

    // Encrypt w1 through the console.
    ASSERT_EQ(UnlockedUntil(node, "w1"), -1);
    ASSERT_TRUE(SubmitAndWait(*console, "encryptwallet hunter2"));
    EXPECT_TRUE(Output(*console).contains("Executing command using \"w1\" wallet")) << Output(*console).toStdString();
    EXPECT_EQ(console->commandHistory().last(), QString("encryptwallet(\u2026)"));
    EXPECT_EQ(UnlockedUntil(node, "w1"), 0);
    EXPECT_EQ(UnlockedUntil(node, "a b"), -1);

    // A wrong passphrase: the node's error, the line kept without it.
    ASSERT_TRUE(SubmitAndWait(*console, "walletpassphrase wrongpass 60"));
    EXPECT_TRUE(Output(*console).contains("The wallet passphrase entered was incorrect.")) << Output(*console).toStdString();
    EXPECT_EQ(console->commandHistory().last(), QString("walletpassphrase(\u2026)"));
    EXPECT_EQ(UnlockedUntil(node, "w1"), 0);

    // The right one unlocks; the console's timer locks it again.
    ASSERT_TRUE(SubmitAndWait(*console, "walletpassphrase(\"hunter2\", 1)"));
    EXPECT_EQ(console->commandHistory().last(), QString("walletpassphrase(\u2026)"));
    EXPECT_GT(UnlockedUntil(node, "w1"), 0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return UnlockedUntil(node, "w1") == 0; }));

    // A wallet whose name has a blank, chosen in the selector.
    ui.WalletSelector->setCurrentIndex(2);
    ASSERT_TRUE(SubmitAndWait(*console, "getwalletinfo"));
    EXPECT_TRUE(Output(*console).contains("Executing command using \"a b\" wallet"));
    EXPECT_TRUE(Output(*console).contains("\"walletname\": \"a b\"")) << Output(*console).toStdString();

    // The unnamed wallet: named as the selector names it, no empty quotes.
    node.Rpc("createwallet", Args({""}));
    console->addWallet("", "[default wallet]");
    ui.WalletSelector->setCurrentIndex(ui.WalletSelector->findText("[default wallet]"));
    ASSERT_TRUE(SubmitAndWait(*console, "getwalletinfo"));
    EXPECT_TRUE(Output(*console).contains("Executing command using \"[default wallet]\" wallet")) << Output(*console).toStdString();
    EXPECT_FALSE(Output(*console).contains("using \"\" wallet"));
    EXPECT_TRUE(Output(*console).contains("\"walletname\": \"\"")) << Output(*console).toStdString();
    console->removeWallet("");

    // A wallet created with a passphrase through the console.
    ASSERT_TRUE(SubmitAndWait(*console, "createwallet w3 false false s3cretpass"));
    EXPECT_EQ(console->commandHistory().last(), QString("createwallet(\u2026)"));
    EXPECT_TRUE(Listed(node, "w3"));
    EXPECT_EQ(UnlockedUntil(node, "w3"), 0);

    // No line shows or keeps a passphrase.
    for (const QString& secret : {QString("hunter2"), QString("wrongpass"), QString("s3cretpass")}) {
        EXPECT_FALSE(Output(*console).contains(secret)) << secret.toStdString();
        for (const QString& line : console->commandHistory()) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
    EXPECT_TRUE(SaveScreenshot(*console, "nodewindow_console_wallets"));

    // Back to one wallet: the selector hides; "(none)" addresses no wallet.
    ui.WalletSelector->setCurrentIndex(0);
    ASSERT_TRUE(SubmitAndWait(*console, "getblockcount"));
    EXPECT_TRUE(Output(*console).contains("Executing command without any wallet"));
    console->removeWallet("a b");
    EXPECT_EQ(ui.WalletSelector->count(), 2);
    EXPECT_TRUE(ui.WalletSelector->isHidden());

    console->setClientModel(nullptr);
    console.reset();
}

// Lines that carry keys of block production and committee signing, and a
// wallet passphrase, typed into the console as a user types them: no line
// shows its key, none keeps it in the history, and Ctrl+Z in the emptied
// prompt brings nothing back.
TEST(RPCConsoleWallets, KeyLinesAreNeverEchoedKeptOrUndone)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    ClientModel model(node.Node(), nullptr);
    auto console = std::make_unique<RPCConsole>(node.Node(), style.get(), nullptr);
    console->setClientModel(&model, 0, 0, 0.0);
    node.Rpc("createwallet", Args({"w1"}));
    console->addWallet("w1", "w1");
    console->resize(1000, 600);
    console->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(console.get()));
    console->setTabFocus(RPCConsole::CONSOLE);
    QLineEdit* input = console->ui()->lineEdit;

    const struct {
        const char* method;
        QString line;
        QString secret;
    } lines[] = {
        {"startposproducer", "startposproducer [\"cKeySecretStart1\"]", "cKeySecretStart1"},
        {"generateposblock", "generateposblock cKeySecretGenerate2 [\"cKeySecretCommittee3\"]", "cKeySecret"},
        {"getposblocktemplate", "getposblocktemplate cKeySecretLeader4", "cKeySecretLeader4"},
        {"submitposblock", "submitposblock 00 cKeySecretLeader5 00", "cKeySecretLeader5"},
        {"vrfprove", "vrfprove cKeySecretVrf6 00", "cKeySecretVrf6"},
        {"getblsregistration", "getblsregistration(\"cKeySecretBls7\")", "cKeySecretBls7"},
        {"musignonce", "musignonce s1 cKeySecretNonce8 [] 00", "cKeySecretNonce8"},
        {"musigpartialsign", "musigpartialsign s1 cKeySecretSign9 [] [] 00", "cKeySecretSign9"},
        {"walletpassphrase", "walletpassphrase hunter2secret 10", "hunter2secret"},
        {"walletpassphrasechange", "walletpassphrasechange oldSecretWord1 newSecretWord2", "SecretWord"},
    };
    for (const auto& c : lines) {
        input->setText(QString());
        input->setFocus();
        QTest::keyClicks(input, c.line);
        QTest::keyClick(input, Qt::Key_Return);
        ASSERT_TRUE(ProcessEventsUntil([&] { return !console->commandRunning(); })) << c.method;
        EXPECT_EQ(console->commandHistory().last(), QString::fromLatin1(c.method) + QString("(\u2026)")) << c.method;
        EXPECT_TRUE(input->text().isEmpty()) << c.method;
        // Undo in the prompt: the submitted line is not in its history.
        QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(input->text().isEmpty()) << c.method << ": " << input->text().toStdString();
        EXPECT_FALSE(input->isUndoAvailable()) << c.method;
    }
    const QString output = console->ui()->messagesWidget->toPlainText();
    // An argument the console cannot read is not quoted back either.
    EXPECT_TRUE(output.contains("Error: The arguments of startposproducer could not be read (not shown: they may hold a secret)")) << output.toStdString();
    for (const auto& c : lines) {
        EXPECT_FALSE(output.contains(c.secret)) << c.method;
        for (const QString& kept : console->commandHistory()) EXPECT_FALSE(kept.contains(c.secret)) << kept.toStdString();
    }
    EXPECT_TRUE(SaveScreenshot(*console, "nodewindow_console_key_lines"));
    console->setClientModel(nullptr);
    console.reset();
}
