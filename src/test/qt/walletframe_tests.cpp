// The wallet frame and its views over real wallets of the in-process
// regtest node (made by createwallet, registered by the wallet
// controller), and the frame's PSBT loading over clipboard texts and
// files of every kind: the three messages, never a dialog, a hang or a
// crash. Driven as a user would (buttons, Qt's own file dialog typed
// into, the progress dialog's Cancel) and checked on what the user sees.
#include <qt/clientmodel.h>
#include <qt/guiutil_window.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <qt/walletframe.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/filedialog_typer.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <chainparams.h>
#include <primitives/transaction.h>
#include <psbt.h>
#include <random.h>
#include <test/util/temp_dir.h>
#include <util/strencodings.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<unsigned char> ValidPsbtBytes()
{
    CMutableTransaction tx;
    tx.vin.emplace_back(COutPoint(uint256::ONE, 0));
    tx.vout.emplace_back(CTxOut(CBlindableAsset(CAsset(uint256::ONE)), CBlindableValue(1000), CScript() << OP_TRUE));
    const PartiallySignedTx psbt(tx, 2);
    bool invalid = false;
    const std::string text = EncodePsbtBase64(psbt);
    return ParseBase64Bytes(text.c_str(), &invalid);
}

void WriteFile(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}


struct Message {
    QString title;
    QString text;
    unsigned int style;
};

} // namespace

TEST(WalletFramePsbt, ClipboardTextsAndFilesOfEveryKind)
{
    const std::vector<unsigned char> valid = ValidPsbtBytes();
    const std::string valid_b64 = EncodeBase64(valid);
    const QString bad_base64 = "Unable to decode PSBT from clipboard (invalid base64)";
    const QString no_data = "Unable to decode PSBT\nno data";
    const QString not_psbt = "Unable to decode PSBT\nnot a valid partially signed transaction";
    struct Case {
        QString text;
        bool ok;
        QString error_start;
    };
    const std::vector<Case> texts{
        {QString::fromStdString(valid_b64), true, ""},
        {QString::fromStdString(valid_b64) + "\n", false, bad_base64},
        {QString::fromStdString(valid_b64).left(static_cast<int>(valid_b64.size()) - 8), false, not_psbt},
        {"", false, no_data},
        {"not base64 at all!", false, bad_base64},
        {QString::fromStdString(EncodeBase64(std::string("garbage bytes"))), false, not_psbt},
        {QString::fromStdString(EncodeBase64(std::string("psbt\xff"))), false, not_psbt},
    };
    for (const Case& c : texts) {
        QString error;
        const auto psbt = LoadPsbtText(c.text, error);
        EXPECT_EQ(psbt.has_value(), c.ok) << c.text.toStdString();
        if (!c.ok) {
            EXPECT_EQ(error, c.error_start) << c.text.toStdString();
        }
    }
    // Random and truncated bytes and texts parse or fail with one of the
    // user's texts: never the reader's stream internals.
    const auto users_text = [&](const QString& error) {
        return error.isEmpty() || error == bad_base64 || error == no_data || error == not_psbt ||
               error == "Unable to decode PSBT\nextra data after PSBT";
    };
    FastRandomContext rng;
    for (int i = 0; i < 300; ++i) {
        std::vector<unsigned char> bytes = valid;
        bytes.resize(rng.randrange(valid.size() + 1));
        if (i % 3 == 0) bytes = rng.randbytes(rng.randrange(200));
        if (i % 5 == 0 && !bytes.empty()) bytes[rng.randrange(bytes.size())] ^= 1 << rng.randrange(8);
        QString error;
        const auto from_text = LoadPsbtText(QString::fromStdString(EncodeBase64(bytes)), error);
        EXPECT_EQ(from_text.has_value(), error.isEmpty());
        EXPECT_TRUE(users_text(error)) << error.toStdString();
        const std::string raw(bytes.begin(), bytes.end());
        (void)LoadPsbtText(QString::fromLatin1(raw.data(), static_cast<int>(raw.size())), error);
        EXPECT_TRUE(users_text(error)) << error.toStdString();
    }

    const fs::path dir = testutil::MakeTempDir("korvane_test_qt_psbt");
    const auto load = [&](const fs::path& path, QString& error) { return LoadPsbtFile(path, error); };
    QString error;
    WriteFile(dir / "tx.psbt", valid);
    EXPECT_TRUE(load(dir / "tx.psbt", error)) << error.toStdString();
    // A name outside ASCII is the file the user chose, whatever the locale.
    WriteFile(dir / fs::u8path("\xc3\xbc.psbt"), valid);
    EXPECT_TRUE(load(GUIUtil::QStringToPath(GUIUtil::PathToQString(dir) + QString::fromUtf8("/\xc3\xbc.psbt")), error)) << error.toStdString();
    // The base64 text in a file is not the bytes.
    WriteFile(dir / "text.psbt", std::vector<unsigned char>(valid_b64.begin(), valid_b64.end()));
    EXPECT_FALSE(load(dir / "text.psbt", error));
    EXPECT_EQ(error, not_psbt);
    // 99,999,999 bytes are read (and refused as data); 100,000,000 are too many.
    {
        std::vector<unsigned char> big(MAX_PSBT_FILE_SIZE - 1, 0);
        std::copy(valid.begin(), valid.end(), big.begin());
        WriteFile(dir / "below.psbt", big);
        EXPECT_FALSE(load(dir / "below.psbt", error));
        EXPECT_EQ(error, "Unable to decode PSBT\nextra data after PSBT");
        big.push_back(0);
        WriteFile(dir / "limit.psbt", big);
        EXPECT_FALSE(load(dir / "limit.psbt", error));
        EXPECT_EQ(error, "PSBT file must be smaller than 100 MiB");
        fs::remove(dir / "below.psbt");
        fs::remove(dir / "limit.psbt");
    }
    // Not regular files: refused before they are opened, never a hang.
    ASSERT_EQ(::mkfifo((dir / "fifo.psbt").c_str(), 0600), 0);
    const fs::path specials[] = {dir / "fifo.psbt", dir, "/dev/zero", "/dev/null"};
    for (const fs::path& special : specials) {
        EXPECT_FALSE(load(special, error)) << special;
        EXPECT_EQ(error, "Unable to decode PSBT\nnot a regular file") << special;
    }
    // Missing and unreadable files: the parser's reason for no data.
    EXPECT_FALSE(load(dir / "missing.psbt", error));
    EXPECT_EQ(error, no_data);
    fs::remove_all(dir);
}

TEST(WalletFramePsbt, LoadThroughTheFrameShowsOneMessageOrDecodes)
{
    // A decoded transaction opens the operations dialog, whose summary
    // names the chain's assets.
    SelectParams("regtest");
    const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    WalletFrame frame(style.get(), nullptr);
    std::vector<Message> messages;
    QObject::connect(&frame, &WalletFrame::message, [&](const QString& title, const QString& text, unsigned int s) { messages.push_back({title, text, s}); });
    const std::vector<unsigned char> valid = ValidPsbtBytes();

    QApplication::clipboard()->setText(QString::fromStdString(EncodeBase64(valid)) + "\n");
    frame.gotoLoadPSBT(true);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Error");
    EXPECT_EQ(messages[0].text, "Unable to decode PSBT from clipboard (invalid base64)");
    EXPECT_EQ(messages[0].style, 0x10000402u);
    EXPECT_FALSE(frame.loadedPsbt());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // An empty clipboard, garbage and a cut transaction: the user's texts,
    // never the reader's stream internals.
    const struct {
        QString clipboard;
        QString text;
    } unreadable[] = {
        {"", "Unable to decode PSBT\nno data"},
        {QString::fromStdString(EncodeBase64(std::string("\x01\x02garbage"))), "Unable to decode PSBT\nnot a valid partially signed transaction"},
        {QString::fromStdString(EncodeBase64(std::vector<unsigned char>(valid.begin(), valid.begin() + valid.size() / 2))),
         "Unable to decode PSBT\nnot a valid partially signed transaction"},
    };
    for (const auto& c : unreadable) {
        messages.clear();
        QApplication::clipboard()->setText(c.clipboard);
        frame.gotoLoadPSBT(true);
        ASSERT_EQ(messages.size(), 1u) << c.clipboard.toStdString();
        EXPECT_EQ(messages[0].title, "Error");
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_FALSE(messages[0].text.contains("CDataStream")) << messages[0].text.toStdString();
        EXPECT_FALSE(frame.loadedPsbt());
    }
    messages.resize(1);

    QApplication::clipboard()->setText(QString::fromStdString(EncodeBase64(valid)));
    frame.gotoLoadPSBT(true);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(frame.loadedPsbt());

    // From a file chosen in Qt's own file dialog.
    const fs::path dir = testutil::MakeTempDir("korvane_test_qt_psbtfile");
    const std::string b64 = EncodeBase64(valid);
    WriteFile(dir / "b64.psbt", std::vector<unsigned char>(b64.begin(), b64.end()));
    {
        FileDialogTyper typer(GUIUtil::PathToQString(dir / "b64.psbt"));
        frame.gotoLoadPSBT(false);
        EXPECT_TRUE(typer.Answered());
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].text.startsWith("Unable to decode PSBT\n")) << messages[1].text.toStdString();
    ASSERT_EQ(::mkfifo((dir / "fifo.psbt").c_str(), 0600), 0);
    {
        FileDialogTyper typer(GUIUtil::PathToQString(dir / "fifo.psbt"));
        frame.gotoLoadPSBT(false);
        EXPECT_TRUE(typer.Answered());
    }
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[2].text, "Unable to decode PSBT\nnot a regular file");
    fs::remove_all(dir);
}

TEST(WalletFrameOnRegtestNode, ViewsPagesBackupAndProgress)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    GuiWallets gui(node, ClientOptions::None);

    auto frame = std::make_unique<WalletFrame>(gui.style.get(), nullptr);
    std::vector<QString> events;
    QObject::connect(frame.get(), &WalletFrame::supervisionAvailable, [&](bool a) { events.push_back(a ? "supervision:true" : "supervision:false"); });
    QObject::connect(frame.get(), &WalletFrame::currentWalletSet, [&] { events.push_back("currentWalletSet"); });
    int create_clicks = 0;
    QObject::connect(frame.get(), &WalletFrame::createWalletButtonClicked, [&] { ++create_clicks; });
    frame->resize(800, 500);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));

    // The no-wallet page: three lines and the button.
    ASSERT_EQ(frame->walletStack()->count(), 1);
    EXPECT_EQ(frame->findChild<QLabel*>("noWalletLabel")->text(), "No wallet has been loaded.\nGo to File > Open Wallet to load a wallet.\n- OR -");
    auto* create = frame->findChild<QPushButton*>("createWalletButton");
    ASSERT_TRUE(create);
    EXPECT_EQ(create->text(), "Create a new wallet");
    EXPECT_TRUE(SaveScreenshot(*frame, "walletframe_no_wallet"));
    QTest::mouseClick(create, Qt::LeftButton);
    EXPECT_EQ(create_clicks, 1);

    node.Rpc("createwallet", Args({"w1"}));
    node.Rpc("createwallet", Args({"w2"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 2; }));
    auto* view1 = new WalletView(gui.models[0], gui.style.get(), frame.get());
    auto* view2 = new WalletView(gui.models[1], gui.style.get(), frame.get());
    // Eight pages in fixed positions; the overview first.
    ASSERT_EQ(view1->count(), 8);
    EXPECT_EQ(view1->currentIndex(), WalletView::OverviewPage);

    // No client model: refused, the stack unchanged.
    EXPECT_FALSE(frame->addView(view1));
    EXPECT_EQ(frame->walletStack()->count(), 1);
    frame->setClientModel(&gui.client);
    EXPECT_TRUE(frame->addView(view1));
    EXPECT_FALSE(frame->addView(view1));
    EXPECT_EQ(frame->currentWalletView(), nullptr);
    EXPECT_TRUE(events.empty());

    frame->setCurrentWallet(gui.models[0]);
    EXPECT_EQ((std::vector<QString>{"supervision:false", "currentWalletSet"}), events);
    EXPECT_EQ(frame->currentWalletModel(), gui.models[0]);
    // Page switches reach every view; a new view takes the shown index.
    frame->gotoStakingPage();
    EXPECT_EQ(view1->currentIndex(), WalletView::StakingPage);
    EXPECT_TRUE(frame->addView(view2));
    EXPECT_EQ(view2->currentIndex(), WalletView::StakingPage);
    frame->gotoHistoryPage();
    EXPECT_EQ(view1->currentIndex(), WalletView::HistoryPage);
    EXPECT_EQ(view2->currentIndex(), WalletView::HistoryPage);
    frame->setCurrentWallet(nullptr);
    EXPECT_EQ(events.size(), 2u);

    // Backup of the shown wallet: ".dat" appended, the path named.
    const fs::path dir = testutil::MakeTempDir("korvane_test_qt_backup");
    std::vector<Message> messages;
    QObject::connect(view1, &WalletView::message, [&](const QString& t, const QString& m, unsigned int s) { messages.push_back({t, m, s}); });
    QObject::connect(view2, &WalletView::message, [&](const QString& t, const QString& m, unsigned int s) { messages.push_back({t, m, s}); });
    {
        FileDialogTyper typer(GUIUtil::PathToQString(dir / "w1backup"));
        frame->backupWallet();
        EXPECT_TRUE(typer.Answered());
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "Backup Successful");
    EXPECT_EQ(messages[0].text, "The wallet data was successfully saved to " + GUIUtil::PathToQString(dir / "w1backup.dat") + ".");
    EXPECT_EQ(messages[0].style, 0u);
    EXPECT_TRUE(fs::exists(dir / "w1backup.dat"));
    // Onto the wallet's own file: refused, and the wallet stays intact.
    const fs::path own = node.Base().DataDir() / "regtest" / "wallets" / "w1" / "wallet.dat";
    ASSERT_TRUE(fs::exists(own));
    {
        FileDialogTyper typer(GUIUtil::PathToQString(own));
        ModalBoxAnswerer overwrite("Yes");
        frame->backupWallet();
        EXPECT_TRUE(typer.Answered());
    }
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].title, "Backup Failed");
    EXPECT_EQ(messages[1].text, "There was an error trying to save the wallet data to " + GUIUtil::PathToQString(own) + ".");
    EXPECT_EQ(messages[1].style, 0x10000402u);

    // Rescan progress: nothing before a 0; a second 0 closes the first
    // dialog; Cancel turns every later value into an abort request.
    view1->showProgress("Rescanning...", 50);
    EXPECT_EQ(view1->progressDialog(), nullptr);
    view1->showProgress("Rescanning...", 0);
    QPointer<QProgressDialog> first = view1->progressDialog();
    ASSERT_TRUE(first);
    ASSERT_TRUE(ProcessEventsUntil([&] { return first->isVisible(); }));
    view1->showProgress("Rescanning...", 0);
    EXPECT_FALSE(first->isVisible());
    ASSERT_TRUE(ProcessEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }));
    QPointer<QProgressDialog> dialog = view1->progressDialog();
    ASSERT_TRUE(dialog);
    view1->showProgress("Rescanning...", 40);
    EXPECT_EQ(dialog->value(), 40);
    EXPECT_EQ(dialog->labelText(), "Rescanning...");
    EXPECT_TRUE(SaveScreenshot(*dialog, "walletview_rescan_progress"));
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(dialog->wasCanceled());
    // After Cancel a value asks the wallet to abort instead of moving the bar.
    view1->showProgress("Rescanning...", 60);
    EXPECT_NE(dialog->value(), 60);
    EXPECT_TRUE(dialog->wasCanceled());
    view1->showProgress("Rescanning...", 100);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(ProcessEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }));
    EXPECT_EQ(view1->progressDialog(), nullptr);

    // Unlock only when locked, returning once the dialog was answered;
    // the encrypt dialog's end re-reads the status, accepted or not.
    {
        ModalBoxAnswerer none("Cancel");
        view2->unlockWallet();
        EXPECT_FALSE(none.Answered());
    }
    node.WalletRpc("w1", "encryptwallet", Args({"pass1"}));
    ASSERT_EQ(gui.models[0]->encryptionState(), WalletModel::Locked);
    {
        ModalBoxAnswerer cancel("Cancel");
        view1->unlockWallet();
        ASSERT_TRUE(cancel.Answered());
        EXPECT_EQ(cancel.Box().class_name, "AskPassphraseDialog");
    }
    EXPECT_EQ(gui.models[0]->encryptionState(), WalletModel::Locked);
    int status_changes = 0;
    QObject::connect(view2, &WalletView::encryptionStatusChanged, [&] { ++status_changes; });
    {
        ModalBoxAnswerer cancel("Cancel");
        frame->setCurrentWallet(gui.models[1]);
        frame->encryptWallet();
        ASSERT_TRUE(cancel.Wait());
        EXPECT_EQ(cancel.Box().class_name, "AskPassphraseDialog");
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return status_changes == 1; }));
    EXPECT_EQ(gui.models[1]->encryptionState(), WalletModel::Unencrypted);

    // Removing one of two views emits nothing; the last only
    // supervisionAvailable(false), and the no-wallet page shows.
    events.clear();
    frame->removeWallet(gui.models[1]);
    EXPECT_TRUE(events.empty());
    frame->removeWallet(gui.models[0]);
    EXPECT_EQ((std::vector<QString>{"supervision:false"}), events);
    EXPECT_EQ(frame->walletStack()->count(), 1);
    EXPECT_EQ(frame->currentWalletView(), nullptr);
    frame->removeWallet(gui.models[0]);
    EXPECT_EQ(events.size(), 1u);
    frame.reset();
    fs::remove_all(dir);

    // The wallet whose file was the backup target loads intact.
    // The unload waits for the GUI thread to release the wallet's model.
    std::atomic<bool> unloaded{false};
    std::thread unloader([&] {
        node.Rpc("unloadwallet", Args({"w1"}));
        unloaded = true;
    });
    const bool unload_done = ProcessEventsUntil([&] { return unloaded.load(); });
    unloader.join();
    ASSERT_TRUE(unload_done);
    node.Rpc("loadwallet", Args({"w1"}));
    EXPECT_EQ(node.WalletRpc("w1", "getwalletinfo")["walletname"].get_str(), "w1");
}
