// The options dialog form as its user meets it before the dialog fills it
// in: the page it opens on, the default button, the label mnemonics, the
// start state of every check box, the fixed proxy field widths and the font
// choice.
#include <test/qt/chain_fixture.h>
#include <test/qt/form_owners.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// Works the options dialog form with keys and mouse clicks and checks which widget responds, what
// is checked and how wide the fields are. Each test has its own owner, whose recorded slot calls
// show which button a key press really triggered. Tests of behaviour and layout show the dialog
// first and use ShowPage to reach widgets on other pages, because focus, mnemonics and geometry
// depend on the page being in front. The translation test instead builds a second owner under a
// translator and only reads its texts.
class OptionsForm : public GuiChainTest
{
protected:
    OptionsOwner owner;

    void ShowPage(QWidget* page)
    {
        owner.ui.tabWidget->setCurrentWidget(page);
        // Lets the posted layout and show events run, so that the fields have their final widths
        // and can take the focus when the caller goes on.
        QApplication::processEvents();
    }
};

// A point half the height in from the left edge and halfway down: (10, 10) for a button 20 high.
// QTest clicks the middle of a widget by default, which in a wide box with a short text or none
// can fall outside the part that reacts. It holds for a left-to-right layout, where the indicator
// is on the left.
QPoint OnIndicator(const QWidget* button) { return {button->height() / 2, button->height() / 2}; }

} // namespace

TEST_F(OptionsForm, OpensOnMainAndReturnPressesOkFromAnyFieldOrButton)
{
    ASSERT_TRUE(ShowActive(owner));
    EXPECT_EQ(owner.windowTitle(), QStringLiteral("Options"));
    EXPECT_TRUE(owner.isModal());
    EXPECT_EQ(owner.ui.tabWidget->currentWidget(), owner.ui.tabMain);
    const QStringList pages{QStringLiteral("&Main"), QStringLiteral("W&allet"), QStringLiteral("&Network"), QStringLiteral("&Window"), QStringLiteral("&Display")};
    ASSERT_EQ(owner.ui.tabWidget->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i) EXPECT_EQ(owner.ui.tabWidget->tabText(i), pages[i]);

    EXPECT_TRUE(owner.ui.okButton->isDefault());
    for (QPushButton* button : {owner.ui.okButton, owner.ui.cancelButton, owner.ui.resetButton, owner.ui.openRudezuConfButton}) {
        SCOPED_TRACE(button->objectName().toStdString());
        // A button with autoDefault on becomes the dialog's default while it has the focus and
        // takes Return itself. With it off, the button passes the key up to the dialog, which
        // clicks its default button.
        EXPECT_FALSE(button->autoDefault());
        // A focused push button does not take Return for itself: OK does.
        owner.calls.clear();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        // The log must hold this one call and nothing else, so a focused button that was clicked
        // along with OK would fail too.
        EXPECT_EQ(Log(owner.calls), "on_okButton_clicked");
        EXPECT_TRUE(owner.ui.okButton->isDefault());
    }
    owner.calls.clear();
    owner.ui.prune->setFocus();
    // A check box does not handle Return, so the key travels up to the dialog. The box staying
    // unchecked shows that it was not toggled on the way.
    QTest::keyClick(owner.ui.prune, Qt::Key_Return);
    EXPECT_EQ(Log(owner.calls), "on_okButton_clicked");
    EXPECT_FALSE(owner.ui.prune->isChecked());
}

TEST_F(OptionsForm, EachLabelMnemonicMovesTheFocusToItsFieldAndSharedKeysCycle)
{
    struct Case {
        const char* page;
        Qt::Key key;
        std::vector<QWidget*> targets; // every widget the key reaches, the tab bar for a page label
    };
    QWidget* tab_bar = owner.ui.tabWidget->tabBar();
    // Each row gives the page's object name, the key pressed with Alt, and the widgets it has to
    // reach. The number of targets also sets how often the key is pressed, so a shared key needs
    // all its targets listed.
    const std::vector<Case> cases{
        {"tabMain", Qt::Key_V, {owner.ui.threadsScriptVerif}},
        {"tabMain", Qt::Key_D, {owner.ui.databaseCache, tab_bar}}, // shared with the "&Display" page label
        {"tabWallet", Qt::Key_E, {owner.ui.externalSignerPath}},
        {"tabNetwork", Qt::Key_I, {owner.ui.proxyIp, owner.ui.proxyIpTor}},
        {"tabNetwork", Qt::Key_P, {owner.ui.proxyPort, owner.ui.proxyPortTor}},
        {"tabDisplay", Qt::Key_L, {owner.ui.lang}},
        {"tabDisplay", Qt::Key_U, {owner.ui.unit}},
        {"tabDisplay", Qt::Key_T, {owner.ui.thirdPartyTxUrls}},
    };
    ASSERT_TRUE(ShowActive(owner));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " Alt+" + QKeySequence(c.key).toString().toStdString());
        QWidget* page = owner.findChild<QWidget*>(QString::fromLatin1(c.page));
        ASSERT_NE(page, nullptr);
        ShowPage(page);
        // Starts each case with the focus outside the target fields, so that reaching one is the
        // work of the key and not left over from the case before.
        owner.ui.tabWidget->setFocus();
        std::set<QWidget*> reached;
        for (size_t press = 0; press < c.targets.size(); ++press) {
            // Each press may move the focus, so the next one goes to whatever holds it now, as it
            // would from a real keyboard.
            QTest::keyClick(QApplication::focusWidget(), c.key, Qt::AltModifier);
            reached.insert(QApplication::focusWidget());
            // Alt+D on the main page reaches databaseCache with one press and switches to the
            // display page with the other. The switch is what shows that the page label was
            // reached, so it is recorded as the tab bar, and the page is then brought back for the
            // next press.
            if (owner.ui.tabWidget->currentWidget() != page) reached.insert(tab_bar); // the page label switched the page
            ShowPage(page);
        }
        for (QWidget* target : c.targets) EXPECT_EQ(reached.count(target), 1u) << target->objectName().toStdString();
    }
}

TEST_F(OptionsForm, CheckBoxesStartAsTheFormLeavesThemAndTheReachBoxesAreInert)
{
    ASSERT_TRUE(ShowActive(owner));
    // findChildren searches all levels, so boxes on every page are covered, and one added to the
    // form later is checked without a change here. Only showTrayIcon may start checked.
    for (const QCheckBox* box : owner.findChildren<QCheckBox*>()) {
        EXPECT_EQ(box->isChecked(), box == owner.ui.showTrayIcon) << box->objectName().toStdString();
    }
    ShowPage(owner.ui.tabNetwork);
    for (QCheckBox* reach : {owner.ui.proxyReachIPv4, owner.ui.proxyReachIPv6, owner.ui.proxyReachTor}) {
        SCOPED_TRACE(reach->objectName().toStdString());
        EXPECT_FALSE(reach->isEnabled());
        EXPECT_TRUE(reach->text().isEmpty());
        EXPECT_EQ(reach->toolTip(), QStringLiteral("Shows if the supplied default SOCKS5 proxy is used to reach peers via this network type."));
        // Aims at the indicator, so that the box staying unchecked is due to its being disabled
        // and not to a click that missed.
        QTest::mouseClick(reach, Qt::LeftButton, Qt::NoModifier, OnIndicator(reach));
        EXPECT_FALSE(reach->isChecked());
    }
    EXPECT_EQ(owner.ui.proxyReachIPv4Label->text(), QStringLiteral("IPv4"));
    EXPECT_EQ(owner.ui.proxyReachIPv6Label->text(), QStringLiteral("IPv6"));
    EXPECT_EQ(owner.ui.proxyReachTorLabel->text(), QStringLiteral("Tor"));
    // A braced list in a range-based for needs one element type. The casts bring the two address
    // fields, whose class derives from QLineEdit, to the type of the others.
    for (const QLineEdit* edit : {static_cast<QLineEdit*>(owner.ui.proxyIp), owner.ui.proxyPort, static_cast<QLineEdit*>(owner.ui.proxyIpTor),
                                  owner.ui.proxyPortTor, owner.ui.externalSignerPath, owner.ui.thirdPartyTxUrls}) {
        EXPECT_TRUE(edit->text().isEmpty()) << edit->objectName().toStdString();
    }
    EXPECT_TRUE(owner.ui.statusLabel->text().isEmpty());
    EXPECT_TRUE(owner.ui.overriddenByCommandLineLabel->text().isEmpty());
    EXPECT_EQ(owner.ui.lang->count(), 0);
    EXPECT_EQ(owner.ui.unit->count(), 0);
}

TEST_F(OptionsForm, ProxyFieldsKeepTheirWidthsInANarrowAndAWideDialog)
{
    // The same dialog goes through both widths, first before it is shown and then while it is
    // open. If its least width were 600, the passes would run at 600 and 1200.
    for (const int width : {560, 1200}) {
        SCOPED_TRACE(width);
        owner.resize(width, 440);
        ASSERT_TRUE(ShowActive(owner));
        ShowPage(owner.ui.tabNetwork);
        // A request narrower than the pages' own least width gives that width.
        EXPECT_EQ(owner.width(), std::max(width, owner.minimumSizeHint().width()));
        EXPECT_EQ(owner.ui.proxyIp->width(), 140);
        EXPECT_EQ(owner.ui.proxyIpTor->width(), 140);
        EXPECT_EQ(owner.ui.proxyPort->width(), 55);
        EXPECT_EQ(owner.ui.proxyPortTor->width(), 55);
    }
}

TEST_F(OptionsForm, FontChoicesExcludeEachOtherStartUncheckedAndShowTheirSamples)
{
    ASSERT_TRUE(ShowActive(owner));
    ShowPage(owner.ui.tabDisplay);
    QRadioButton* embedded = owner.ui.embeddedFont_radioButton;
    QRadioButton* system = owner.ui.systemFont_radioButton;
    // The form selects neither font, so both stay off until the owner or the user picks one.
    EXPECT_FALSE(embedded->isChecked());
    EXPECT_FALSE(system->isChecked());
    // The %1 is still in the text because the form only supplies the pattern; putting a font name
    // in its place is left to the owner.
    EXPECT_EQ(embedded->text(), QStringLiteral("embedded \"%1\""));
    EXPECT_EQ(system->text(), QStringLiteral("closest matching \"%1\""));
    QTest::mouseClick(embedded, Qt::LeftButton, Qt::NoModifier, OnIndicator(embedded));
    EXPECT_TRUE(embedded->isChecked());
    QTest::mouseClick(system, Qt::LeftButton, Qt::NoModifier, OnIndicator(system));
    EXPECT_TRUE(system->isChecked());
    EXPECT_FALSE(embedded->isChecked());

    for (const QLabel* one : {owner.ui.embeddedFont_label_1, owner.ui.systemFont_label_1}) EXPECT_EQ(one->text(), QStringLiteral("111.11111111 DRX"));
    for (const QLabel* nine : {owner.ui.embeddedFont_label_9, owner.ui.systemFont_label_9}) EXPECT_EQ(nine->text(), QStringLiteral("909.09090909 DRX"));
    // The samples stand at the right end of their rows, beyond the choice.
    EXPECT_GT(owner.ui.embeddedFont_label_1->x(), embedded->x() + embedded->width());
    // x() counts from the left edge of the parent widget, so these comparisons mean something only
    // while the samples and the buttons share one parent.
    EXPECT_EQ(owner.ui.embeddedFont_label_1->x(), owner.ui.systemFont_label_1->x());
}

TEST_F(OptionsForm, TextsComeFromTheOptionsContextExceptSamplesAndThePlaceholder)
{
    const MarkingTranslator translator(QStringLiteral("OptionsDialog"));
    // Set up after the translator, since the form reads its texts at that moment; the fixture's
    // owner was built too early for this.
    OptionsOwner translated;
    const Ui_OptionsDialog& u = translated.ui;
    EXPECT_EQ(translated.windowTitle(), Marked(QStringLiteral("Options")));
    EXPECT_EQ(u.tabWidget->tabText(4), Marked(QStringLiteral("&Display")));
    // The mark goes around the source text with %1 still in it. Filling in the name before
    // translating would give a string that no translation entry matches.
    EXPECT_EQ(u.openRudezuConfButton->toolTip(), Marked(QStringLiteral("Open the %1 configuration file from the working directory.")));
    EXPECT_EQ(u.rudezuAtStartup->text(), Marked(QStringLiteral("&Start %1 on system login")));
    EXPECT_EQ(u.externalSignerPath->toolTip(),
              Marked(QStringLiteral("Full path to a Korvane Raze compatible script (e.g. C:\\Downloads\\signer.exe or /Users/you/Downloads/signer.py). "
                                    "Beware: malware can steal your coins!")));
    EXPECT_EQ(u.thirdPartyTxUrls->toolTip(),
              Marked(QStringLiteral("Third-party URLs (e.g. a block explorer) that appear in the transactions tab as context menu items. %s in the URL is "
                                    "replaced by transaction hash. Multiple URLs are separated by vertical bar |.")));
    EXPECT_EQ(u.thirdPartyTxUrlsLabel->toolTip(), u.thirdPartyTxUrls->toolTip());
    EXPECT_EQ(u.lang->toolTip(), Marked(QStringLiteral("The user interface language can be set here. This setting will take effect after restarting %1.")));
    // Compared without Marked(), so a sample that went through the translator would fail here.
    EXPECT_EQ(u.embeddedFont_label_1->text(), QStringLiteral("111.11111111 DRX"));
    EXPECT_EQ(u.systemFont_label_9->text(), QStringLiteral("909.09090909 DRX"));
    // Checks only the two ends of the placeholder, so the host between them can change freely. The
    // %s at the end is where the transaction hash goes.
    EXPECT_TRUE(u.thirdPartyTxUrls->placeholderText().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(u.thirdPartyTxUrls->placeholderText().endsWith(QStringLiteral("/tx/%s")));
}
