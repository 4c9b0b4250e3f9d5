// The options dialog over the options model, driven as a user would: the
// notices on open, proxy fields typed (OK follows the validator), OK that
// writes and Cancel or Escape that do not, the reset with Cancel and Yes,
// the config-file button with its box and the captured open; the proxy
// validator over random texts. The three tabs are saved as screenshots.
#include <qt/forms/ui_optionsdialog.h>
#include <qt/guiutil_font.h>
#include <qt/optionsdialog.h>
#include <qt/optionsmodel.h>
#include <qt/qvalidatedlineedit.h>
#include <test/primitives/robustness.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/scripted_node.h>
#include <test/qt/screenshot.h>
#include <test/qt/settings_fixture.h>
#include <test/qt/url_catcher.h>
#include <test/util/temp_dir.h>

#include <netbase.h>
#include <util/fs_helpers.h>

#include <QDesktopServices>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// The tests drive the options dialog with real key and mouse events and then look at its widgets,
// at the model and at what QSettings holds. Each fixture test makes an OptionsModel, gives it the
// scripted node, and only then hands it to one or more dialogs. Edits stay in the dialog until OK
// is clicked, which is why the stored values are read after each way of closing it. Command-line
// options live in the global g_args and have to be set before the model that should notice them is
// made. The last test needs no fixture and runs the proxy validator alone.
class OptionsDialogTest : public GuiSettingsTest
{
protected:
    OptionsDialogTest() : GuiSettingsTest("korvane_test_qt_optionsdialog") {}

    // Models and dialogs are locals of the test bodies, so they are gone before this node is
    // destroyed.
    ScriptedNode m_node;

    void SetUp() override
    {
        // As the program does at start: the dialog names the embedded
        // monospaced font, and Qt keeps the first answer for a family.
        GUIUtil::LoadFont(":/fonts/monospace");
        GuiSettingsTest::SetUp();
    }
    // Replaces the text as a user would, through key events, so that validators and edit signals
    // run. The old text is deleted first because typing an empty string sends no keys and would
    // leave it in place. The focus stays in the field afterwards; a caller that wants the check
    // made on leaving it must move the focus itself.
    static void Retype(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
};

TEST_F(OptionsDialogTest, NoticesOnOpenTraysAndTabs)
{
    OptionsModel model;
    model.setNode(m_node);
    // Set before the dialog gets the model, so the notice has to come from the state found on
    // opening and not from a later change.
    model.markRestartRequired(true);
    OptionsDialog dialog(nullptr, /*enableWallet=*/false);
    dialog.setModel(&model);
    Ui_OptionsDialog& ui = *dialog.ui();
    EXPECT_EQ(ui.statusLabel->text(), "Client restart required to activate changes.");
    EXPECT_EQ(ui.overriddenByCommandLineLabel->text(), "none");
    // No wallet tab without wallet support, no tray on this platform.
    EXPECT_EQ(ui.tabWidget->indexOf(ui.tabWallet), -1);
    // isVisibleTo tells whether the field would appear once the dialog does. isVisible would be
    // false for any child here, since the dialog is not shown yet.
    EXPECT_FALSE(ui.thirdPartyTxUrls->isVisibleTo(&dialog));
    EXPECT_FALSE(ui.showTrayIcon->isEnabled());
    EXPECT_FALSE(ui.showTrayIcon->isChecked());
    EXPECT_FALSE(ui.minimizeToTray->isEnabled());
    EXPECT_FALSE(ui.rudezuAtStartup->isEnabled());
    EXPECT_EQ(ui.lang->itemText(0), "(default)");
    EXPECT_EQ(ui.lang->itemData(0).toString(), "");
    EXPECT_EQ(ui.databaseCache->value(), 450);
    EXPECT_FALSE(ui.coinControlFeatures->isEnabled());
    dialog.resize(700, 520);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.showTab(OptionsDialog::Tab::Main);
    EXPECT_TRUE(SaveScreenshot(dialog, "optionsdialog_main_restart"));
    // OK does not write the tray keys it does not map.
    QSettings().setValue("fMinimizeToTray", true);
    QTest::mouseClick(ui.okButton, Qt::LeftButton);
    EXPECT_TRUE(QSettings().value("fMinimizeToTray").toBool());

    OptionsDialog with_wallet(nullptr, /*enableWallet=*/true);
    with_wallet.setModel(&model);
    EXPECT_NE(with_wallet.ui()->tabWidget->indexOf(with_wallet.ui()->tabWallet), -1);
    // An overridden option is named.
    g_args.ClearArgs();
    // ClearArgs dropped the chain and the data directory as well, so both are given again before
    // the new model is made.
    g_args.ForceSetArg("-chain", "regtest");
    g_args.ForceSetArg("-datadir", PathToUtf8String(m_dir.path()));
    g_args.ForceSetArg("-dbcache", "1000");
    OptionsModel overridden;
    overridden.setNode(m_node);
    OptionsDialog third(nullptr, false);
    third.setModel(&overridden);
    // Only -dbcache is named although -chain and -datadir are forced too. The entry ends with a
    // space, which is part of the expected text.
    EXPECT_EQ(third.ui()->overriddenByCommandLineLabel->text(), "-dbcache=1000 ");
}

TEST_F(OptionsDialogTest, ProxyFieldsTypedEnableAndDisableOk)
{
    OptionsModel model;
    model.setNode(m_node);
    OptionsDialog dialog(nullptr, true);
    dialog.setModel(&model);
    Ui_OptionsDialog& ui = *dialog.ui();
    dialog.resize(700, 520);
    dialog.show();
    dialog.showTab(OptionsDialog::Tab::Network);
    EXPECT_FALSE(ui.proxyIp->isEnabled());
    // The address and port fields stay disabled until this box is ticked, and a disabled field
    // could not take the typing below.
    QTest::mouseClick(ui.connectSocks, Qt::LeftButton);
    ASSERT_TRUE(ui.proxyIp->isEnabled());
    EXPECT_EQ(ui.proxyIp->text(), "127.0.0.1");
    EXPECT_EQ(ui.proxyPort->text(), "9050");
    EXPECT_TRUE(ui.okButton->isEnabled());
    const struct {
        const char* host;
        bool ok;
    } hosts[] = {
        {"10.0.0.1", true},
        {"::1", true},
        {"[::1]", true},
        {"10.0.0.1:9050", false}, // a port of its own
        {"[::1]:9050", false},
        {"example.com", false},   // not numeric
        {"", false},
        {"10.0.0.256", false},
    };
    // The port field keeps its valid 9050 throughout, so the host alone decides about OK. The
    // accepted hosts come first, and the refused ones each break one rule, such as 256 being too
    // large for a part of an IPv4 address.
    for (const auto& h : hosts) {
        Retype(ui.proxyIp, h.host);
        // Validation runs when the field loses the focus.
        ui.proxyPort->setFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(ui.okButton->isEnabled(), h.ok) << h.host;
        if (!h.ok) {
            EXPECT_EQ(ui.statusLabel->text(), "The supplied proxy address is invalid.") << h.host;
        }
        if (std::string(h.host) == "10.0.0.1:9050") {
            EXPECT_TRUE(SaveScreenshot(dialog, "optionsdialog_network_invalid_proxy"));
        }
    }
    // The loop ended on a refused host. A good one is put back first, so that port 0 is the only
    // reason left for OK to be disabled.
    Retype(ui.proxyIp, "::1");
    ui.proxyPort->setFocus();
    Retype(ui.proxyPort, "0");
    QCoreApplication::processEvents();
    // The focus is still in the port field, so a bad port is refused without leaving it.
    EXPECT_FALSE(ui.okButton->isEnabled());
    Retype(ui.proxyPort, "9150");
    QCoreApplication::processEvents();
    ASSERT_TRUE(ui.okButton->isEnabled());
    // OK writes the IPv6 host bracketed.
    QTest::mouseClick(ui.okButton, Qt::LeftButton);
    EXPECT_EQ(QSettings().value("addrProxy").toString(), "[::1]:9150");
    EXPECT_TRUE(QSettings().value("fUseProxy").toBool());
    EXPECT_TRUE(model.restartRequired());
}

TEST_F(OptionsDialogTest, ServerGivenElsewhereIsShownAsItRuns)
{
    // A bare "-server" (no text of its own) and "-noserver" on the command
    // line: the check box and the overridden line say what runs; OK leaves
    // the stored choice alone.
    const struct {
        // The value handed to -server; an empty one stands for the bare option.
        const char* given;
        bool runs;
        // The line names the value in force and not the text given, so the bare option is listed
        // as 1.
        const char* line;
    } cases[] = {{"", true, "-server=1 "}, {"1", true, "-server=1 "}, {"0", false, "-server=0 "}};
    for (const auto& c : cases) {
        // A fresh start: no option soft-set by the model of the case before.
        QSettings().clear();
        UseChain("regtest");
        g_args.ForceSetArg("-datadir", PathToUtf8String(m_dir.path()));
        g_args.ClearPathCache();
        // Forced before the model is made, so that the model finds the option already overridden.
        g_args.ForceSetArg("-server", c.given);
        OptionsModel model;
        model.setNode(m_node);
        EXPECT_EQ(model.overriddenByCommandLine(), c.line) << c.given;
        OptionsDialog dialog(nullptr, true);
        dialog.setModel(&model);
        dialog.show();
        dialog.showTab(OptionsDialog::Tab::Main);
        EXPECT_EQ(dialog.ui()->enableServer->isChecked(), c.runs) << c.given;
        EXPECT_EQ(dialog.ui()->overriddenByCommandLineLabel->text(), c.line) << c.given;
        if (std::string(c.given).empty()) {
            EXPECT_TRUE(SaveScreenshot(dialog, "options_server_on_command_line"));
        }
        QTest::mouseClick(dialog.ui()->okButton, Qt::LeftButton);
        // In the first two cases the box is ticked while the stored choice must stay false, which
        // shows that OK did not copy the overridden value into the settings. A missing key reads
        // as false as well.
        EXPECT_FALSE(QSettings().value("server").toBool()) << c.given;
        EXPECT_FALSE(model.restartRequired()) << c.given;
    }
}

TEST_F(OptionsDialogTest, ProxyPortsShowTheWholePort)
{
    OptionsModel model;
    model.setNode(m_node);
    OptionsDialog dialog(nullptr, true);
    dialog.setModel(&model);
    Ui_OptionsDialog& ui = *dialog.ui();
    dialog.show();
    // The widths measured below are only meaningful after the layout has run, which showing the
    // dialog brings about.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.showTab(OptionsDialog::Tab::Network);
    QTest::mouseClick(ui.connectSocks, Qt::LeftButton);
    // The Tor proxy has its own check box, and its port field is enabled by that one alone.
    QTest::mouseClick(ui.connectSocksTor, Qt::LeftButton);
    for (QLineEdit* port : {ui.proxyPort, ui.proxyPortTor}) {
        ASSERT_TRUE(port->isEnabled());
        EXPECT_EQ(port->text(), "9050");
        // The room the field gives its text (less its own 2 px a side)
        // holds the widest port.
        QStyleOptionFrame option;
        // QLineEdit fills in its own style option in a protected method, so the test builds the
        // same option by hand: state and font from the widget, then the full rectangle and the
        // frame width.
        option.initFrom(port);
        option.rect = port->rect();
        option.lineWidth = port->hasFrame() ? port->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, port) : 0;
        // The style takes off the frame and its padding, and the field's own text margins come off
        // after that. What remains is the room for the text.
        const QRect contents = port->style()->subElementRect(QStyle::SE_LineEditContents, &option, port).marginsRemoved(port->textMargins());
        // 65535 is the largest port and has five digits, one more than the 9050 shown by default,
        // so a field fitted to the default could still cut it off.
        EXPECT_GE(contents.width() - 4, port->fontMetrics().horizontalAdvance(QStringLiteral("65535"))) << port->objectName().toStdString();
        EXPECT_GE(contents.width() - 4, port->fontMetrics().horizontalAdvance(port->text())) << port->objectName().toStdString();
    }
    EXPECT_TRUE(SaveScreenshot(dialog, "options_network_proxy_ports"));
}

TEST_F(OptionsDialogTest, OkWritesCancelAndEscapeDoNot)
{
    OptionsModel model;
    model.setNode(m_node);
    // Both rounds and the dialog after them share one model, so a value leaking out of a dismissed
    // dialog would show up in the next check.
    for (const char* close : {"Cancel", "Escape"}) {
        OptionsDialog dialog(nullptr, true);
        dialog.setModel(&model);
        dialog.show();
        // The cache size is a spin box; the keys have to go to the line edit inside it.
        Retype(dialog.ui()->databaseCache->findChild<QLineEdit*>(), "500");
        // The notice appears as soon as the value is edited, before anything is written.
        EXPECT_EQ(dialog.ui()->statusLabel->text(), "Client restart required to activate changes.");
        if (std::string(close) == "Cancel") {
            QTest::mouseClick(dialog.ui()->cancelButton, Qt::LeftButton);
        } else {
            // The key is sent to the spin box and not to the dialog, so it also has to get past
            // the field to close the window.
            QTest::keyClick(dialog.ui()->databaseCache, Qt::Key_Escape);
        }
        EXPECT_FALSE(dialog.isVisible()) << close;
        EXPECT_EQ(QSettings().value("nDatabaseCache").toLongLong(), 450) << close;
    }
    OptionsDialog dialog(nullptr, true);
    dialog.setModel(&model);
    dialog.show();
    // The same typing as in the loop, so the button clicked is the only difference between 450
    // kept and 500 stored.
    Retype(dialog.ui()->databaseCache->findChild<QLineEdit*>(), "500");
    QTest::mouseClick(dialog.ui()->okButton, Qt::LeftButton);
    EXPECT_EQ(QSettings().value("nDatabaseCache").toLongLong(), 500);
    EXPECT_TRUE(model.restartRequired());
}

TEST_F(OptionsDialogTest, ResetAsksAndConfigButtonOpensTheFile)
{
    OptionsModel model;
    model.setNode(m_node);
    OptionsDialog dialog(nullptr, true);
    dialog.setModel(&model);
    dialog.show();
    QSignalSpy quit(&dialog, &OptionsDialog::quitOnReset);
    // A stored value to watch: it must survive Cancel and be gone after Yes.
    QSettings().setValue("language", "de");

    // The click does not return while the box is open, so it is passed as a function to the
    // helper, which presses the named button and returns what the box showed.
    ModalBox box = AnswerModalBox([&] { QTest::mouseClick(dialog.ui()->resetButton, Qt::LeftButton); }, "Cancel");
    EXPECT_EQ(box.title, "Confirm options reset");
    EXPECT_EQ(box.text, "Client restart required to activate changes.<br><br>Client will be shut down. Do you want to proceed?");
    EXPECT_EQ(box.buttons, (QStringList{"Yes", "Cancel"}));
    EXPECT_EQ(quit.count(), 0);
    EXPECT_EQ(QSettings().value("language").toString(), "de");
    box = AnswerModalBox([&] { QTest::mouseClick(dialog.ui()->resetButton, Qt::LeftButton); }, "Yes");
    EXPECT_EQ(quit.count(), 1);
    // The reset mark is present although the other settings were cleared, so it must be set after
    // the clearing or be spared by it.
    EXPECT_TRUE(QSettings().value("fReset").toBool());
    EXPECT_FALSE(QSettings().contains("language"));
    EXPECT_FALSE(dialog.isVisible());

    UrlCatcher desktop;
    // From here on Qt hands file URLs to the catcher's open slot, so no editor is started and the
    // URL can be examined.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    // The reset closed the first dialog, so the button is tried on a new one.
    OptionsDialog again(nullptr, true);
    again.setModel(&model);
    again.show();
    box = AnswerModalBox([&] { QTest::mouseClick(again.ui()->openRudezuConfButton, Qt::LeftButton); }, "Cancel");
    EXPECT_EQ(box.title, "Configuration options");
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_TRUE(desktop.opened.isEmpty());
    box = AnswerModalBox([&] { QTest::mouseClick(again.ui()->openRudezuConfButton, Qt::LeftButton); }, "Continue");
    EXPECT_EQ(box.buttons, (QStringList{"Continue", "Cancel"}));
    // Exactly one URL, which also shows that the earlier Cancel opened nothing late. The check has
    // to stop the test, because the next line reads element 0.
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_TRUE(desktop.opened[0].toLocalFile().endsWith("quillon.conf")) << desktop.opened[0].toString().toStdString();
    // The handler is registered for the whole process while the catcher is a local of this test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    again.showTab(OptionsDialog::Tab::Main);
    again.ui()->tabWidget->setCurrentWidget(again.ui()->tabDisplay);
    again.resize(700, 520);
    EXPECT_TRUE(SaveScreenshot(again, "optionsdialog_display"));
}

TEST(ProxyAddressValidator, AcceptsANumericAddressWithoutAPort)
{
    ProxyAddressValidator validator(nullptr);
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    robustness::Rng rng(0x76616c6964ULL);
    // Mostly characters that occur in IPv4, IPv6 and bracketed forms, so some texts come close to
    // real addresses, plus a percent sign, a space and a control character.
    const QString alphabet = "0123456789:[].abf% \x01";
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = int(rng.Below(20));
        for (int i = 0; i < length; ++i) text += alphabet[int(rng.Below(alphabet.size()))];
        int pos = 0;
        const QValidator::State state = validator.validate(text, pos);
        // The validator decides at once: a half-typed address is either accepted or invalid, with
        // no state in between.
        ASSERT_NE(state, QValidator::Intermediate);
        if (state == QValidator::Acceptable) {
            // 9050 is only the port to fall back on, so the result depends on whether the text is
            // a numeric address.
            EXPECT_TRUE(ResolveNumericService(text.toStdString(), 9050).IsValid()) << text.toStdString();
            // Starts at 0 so that a port split off from the text would show. An accepted text must
            // leave it there, since the port has a field of its own.
            uint16_t port = 0;
            std::string host;
            SplitHostAndPort(text.toStdString(), port, host);
            EXPECT_EQ(port, 0) << text.toStdString();
        }
    }
}

} // namespace

