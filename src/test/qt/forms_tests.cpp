// What every form shares, driven through each one: the owner's object name
// survives setupUi, every slot the form binds by name fires when the user
// clicks, types, switches the tab or moves the slider, and any text a user
// may paste or type into a text field (very long, control characters,
// non-ASCII) is taken as text and changes nothing else.
#include <test/qt/chain_fixture.h>
#include <test/qt/form_owners.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds each form through its owner type, drives it with simulated clicks and keys, and compares
// what the owner logged in calls with the slots that should have fired. The logs are compared as
// ordered text in nearly every slot test, so the order of the user actions in a test is part of
// its expectation. Appearance serves the text test: it is taken before and after one field is
// filled, so a side effect on another widget shows up as a difference. Windows go through
// ShowActive before input is sent, because keyboard focus needs an active window.
class FormsTest : public GuiChainTest
{
};

/** What the user sees of a window apart from one field: every label, line
 *  edit and button text, every check state, the window title. */
QStringList Appearance(const QWidget& window, const QWidget* except)
{
    // The title comes first, then the widgets in the order findChildren gives. That order holds as
    // long as no widget is added or removed, so two lists from the same window can be compared
    // entry by entry.
    QStringList seen{window.windowTitle()};
    for (const QLabel* label : window.findChildren<QLabel*>()) seen << label->objectName() + QLatin1Char('=') + label->text();
    // The search goes through all levels of children, so the line edit inside a spin box or an
    // editable combo box is listed as well.
    for (const QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        // The comparison is by pointer, not by object name. With a null except, no field is left
        // out.
        if (edit != except) seen << edit->objectName() + QLatin1Char('=') + edit->text();
    }
    // This base class covers push buttons, tool buttons, check boxes and radio buttons. A button
    // that can't be checked reads as " off" both times and so adds no difference.
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        seen << button->objectName() + QLatin1Char('=') + button->text() + (button->isChecked() ? QStringLiteral(" on") : QStringLiteral(" off"));
    }
    return seen;
}

} // namespace

TEST_F(FormsTest, AnObjectNameGivenBeforeSetupIsKeptAndAnEmptyOneBecomesTheFormsName)
{
    struct Case {
        // Serves both as the label in a failure message and as the object name expected when the
        // owner gave none.
        const char* form;
        // Takes the name the owner gives itself before its form is set up; an empty string stands
        // for no name.
        std::function<std::unique_ptr<QWidget>(const QString&)> make;
    };
    const std::vector<Case> cases{
        {"RPCConsole", [](const QString& n) { return std::make_unique<ConsoleOwner>(n); }},
        {"OptionsDialog", [](const QString& n) { return std::make_unique<OptionsOwner>(n); }},
        {"Intro", [](const QString& n) { return std::make_unique<IntroOwner>(n); }},
        {"ModalOverlay", [](const QString& n) { return std::make_unique<OverlayOwner>(nullptr, n); }},
        {"HelpMessageDialog", [](const QString& n) { return std::make_unique<HelpOwner>(n); }},
        {"AskPassphraseDialog", [](const QString& n) { return std::make_unique<PassphraseOwner>(n); }},
        {"TransactionDescDialog", [](const QString& n) { return std::make_unique<TransactionDescOwner>(n); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        // The window is a temporary that lives to the end of this statement, long enough for
        // objectName to be read from it. The next line builds a second, separate window.
        EXPECT_EQ(c.make(QStringLiteral("ownersOwnName"))->objectName(), QStringLiteral("ownersOwnName"));
        EXPECT_EQ(c.make(QString())->objectName(), QString::fromLatin1(c.form));
    }
}

TEST_F(FormsTest, NodeWindowSlotsFireOnReturnTabClickButtonAndSlider)
{
    ConsoleOwner owner;
    // An ASSERT, since the key events and focus below mean nothing in a window that never became
    // active.
    ASSERT_TRUE(ShowActive(owner));
    EXPECT_TRUE(owner.calls.isEmpty()); // setupUi itself calls none of them

    QTest::mouseClick(owner.ui.openDebugLogfileButton, Qt::LeftButton);
    QTabBar* tabs = owner.ui.tabWidget->tabBar();
    // The rectangle is in the tab bar's own coordinates, which is what mouseClick expects for its
    // target. currentChanged is emitted only on a real change, so the logged (1) also shows that
    // the form opens on another page.
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    owner.ui.lineEdit->setEnabled(true); // the owner enables it once the node is up
    owner.ui.lineEdit->setFocus();
    // The typed characters leave no entry in the log; only the Return key that follows does, as a
    // single on_lineEdit_returnPressed.
    QTest::keyClicks(owner.ui.lineEdit, QStringLiteral("getblockcount"));
    QTest::keyClick(owner.ui.lineEdit, Qt::Key_Return);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(2).center());
    owner.ui.sldGraphRange->setFocus();
    // Page Up moves the slider by its page step and Left takes back one single step, which gives
    // 18 and then 17. Another start value or step size in the form changes these numbers.
    QTest::keyClick(owner.ui.sldGraphRange, Qt::Key_PageUp);
    QTest::keyClick(owner.ui.sldGraphRange, Qt::Key_Left);

    // Comparing the whole string also catches a slot that is connected twice, which would appear
    // as a repeated entry.
    EXPECT_EQ(Log(owner.calls), "on_openDebugLogfileButton_clicked, on_tabWidget_currentChanged(1), on_lineEdit_returnPressed, on_tabWidget_currentChanged(2), on_sldGraphRange_valueChanged(18), on_sldGraphRange_valueChanged(17)");
}

TEST_F(FormsTest, OptionsSlotsFireOnTheButtonsAndTheTrayBox)
{
    OptionsOwner owner;
    ASSERT_TRUE(ShowActive(owner));
    QTest::mouseClick(owner.ui.openRudezuConfButton, Qt::LeftButton);
    QTest::mouseClick(owner.ui.resetButton, Qt::LeftButton);
    // The page with the tray box has to be current before the box is clicked, and the events are
    // processed so that its layout is done when the height is read below.
    owner.ui.tabWidget->setCurrentWidget(owner.ui.tabWindow);
    QApplication::processEvents();
    // A check box reacts only on its indicator and text, so the centre of a wide one may miss.
    // Half the height from the left edge hits the indicator: a box 20 high is clicked at (10, 10).
    const QPoint on_box(owner.ui.showTrayIcon->height() / 2, owner.ui.showTrayIcon->height() / 2);
    QTest::mouseClick(owner.ui.showTrayIcon, Qt::LeftButton, Qt::NoModifier, on_box);
    // The two clicks log the states 0 (unchecked) and then 2 (checked), which holds only if the
    // form starts with the box ticked.
    QTest::mouseClick(owner.ui.showTrayIcon, Qt::LeftButton, Qt::NoModifier, on_box);
    QTest::mouseClick(owner.ui.cancelButton, Qt::LeftButton);
    QTest::mouseClick(owner.ui.okButton, Qt::LeftButton);
    EXPECT_EQ(Log(owner.calls), "on_openRudezuConfButton_clicked, on_resetButton_clicked, on_showTrayIcon_stateChanged(0), on_showTrayIcon_stateChanged(2), on_cancelButton_clicked, on_okButton_clicked");
}

TEST_F(FormsTest, FirstRunSlotsFireOnTypingBrowsingAndTheChoice)
{
    IntroOwner owner;
    ASSERT_TRUE(ShowActive(owner));
    // Radio buttons have the same limited click area as check boxes, so the point is again taken
    // near the left edge.
    const auto on_indicator = [](QWidget* radio) { return QPoint(radio->height() / 2, radio->height() / 2); };
    QTest::mouseClick(owner.ui.dataDirCustom, Qt::LeftButton, Qt::NoModifier, on_indicator(owner.ui.dataDirCustom));
    owner.ui.dataDirectory->setFocus();
    // Each key changes the text once, so "/d" logs "/" and then "/d". This needs the field to be
    // empty at the start.
    QTest::keyClicks(owner.ui.dataDirectory, QStringLiteral("/d"));
    QTest::mouseClick(owner.ui.ellipsisButton, Qt::LeftButton);
    // The slots are bound to clicked, not toggled: the other radio button, switched off by this
    // click, adds no entry.
    QTest::mouseClick(owner.ui.dataDirDefault, Qt::LeftButton, Qt::NoModifier, on_indicator(owner.ui.dataDirDefault));
    EXPECT_EQ(Log(owner.calls), "on_dataDirCustom_clicked, on_dataDirectory_textChanged(/), on_dataDirectory_textChanged(/d), on_ellipsisButton_clicked, on_dataDirDefault_clicked");
}

TEST_F(FormsTest, HelpSlotFiresOnOk)
{
    HelpOwner owner;
    ASSERT_TRUE(ShowActive(owner));
    // okButton is a button box here, so the push button inside it is clicked and the box answers
    // with accepted.
    QTest::mouseClick(owner.ui.okButton->button(QDialogButtonBox::Ok), Qt::LeftButton);
    // Only the presence of the entry is checked, so other logged calls do not fail this test.
    EXPECT_TRUE(owner.calls.contains(QStringLiteral("on_okButton_accepted")));
}

TEST_F(FormsTest, PastedAndTypedTextIsTakenAsTextAndChangesNothingElse)
{
    // One character in the middle is swapped for a non-ASCII one, so the length stays 10000.
    const QString long_text = QString(10000, QLatin1Char('k')).replace(5000, 1, QStringLiteral("\u00e9"));
    // The literal is split after the hex escapes because such an escape takes in every hex digit
    // that follows: "\x01b" would be the single character 0x1b. U+202E, which reverses the text
    // direction, is appended as a character of its own.
    const QString control = QStringLiteral("a\x01" "b\x07\tc\x1b" "d\x7f" "e") + QChar(0x202e) + QStringLiteral("f\r\ng");
    // The last character lies above U+FFFF and takes two UTF-16 units, so a field that counted or
    // cut by unit could split it.
    const QString non_ascii = QStringLiteral("Gr\u00fc\u00dfe \u6f22\u5b57 \u0645\u0631\u062d\u0628\u0627 ") + QString::fromUcs4(U"\U0001F642");

    struct Field {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        // Casts the window back to its owner type without a check, so it must name the same type
        // that make builds in that entry.
        std::function<QLineEdit*(QWidget&)> field;
    };
    // A field on a hidden page or a disabled field cannot take the focus, so make brings the right
    // page to the front and enables the console line before the window is shown.
    const std::vector<Field> fields{
        {"console line", [] { auto o = std::make_unique<ConsoleOwner>(); o->ui.tabWidget->setCurrentWidget(o->ui.tab_console); o->ui.lineEdit->setEnabled(true); return o; },
         [](QWidget& w) { return static_cast<ConsoleOwner&>(w).ui.lineEdit; }},
        {"passEdit1", [] { return std::make_unique<PassphraseOwner>(); }, [](QWidget& w) { return static_cast<PassphraseOwner&>(w).ui.passEdit1; }},
        {"passEdit2", [] { return std::make_unique<PassphraseOwner>(); }, [](QWidget& w) { return static_cast<PassphraseOwner&>(w).ui.passEdit2; }},
        {"passEdit3", [] { return std::make_unique<PassphraseOwner>(); }, [](QWidget& w) { return static_cast<PassphraseOwner&>(w).ui.passEdit3; }},
        {"dataDirectory", [] { return std::make_unique<IntroOwner>(); }, [](QWidget& w) { return static_cast<IntroOwner&>(w).ui.dataDirectory; }},
        {"proxyIp", [] { auto o = std::make_unique<OptionsOwner>(); o->ui.tabWidget->setCurrentWidget(o->ui.tabNetwork); return o; },
         [](QWidget& w) { return static_cast<OptionsOwner&>(w).ui.proxyIp; }},
        {"proxyPort", [] { auto o = std::make_unique<OptionsOwner>(); o->ui.tabWidget->setCurrentWidget(o->ui.tabNetwork); return o; },
         [](QWidget& w) { return static_cast<OptionsOwner&>(w).ui.proxyPort; }},
        {"proxyIpTor", [] { auto o = std::make_unique<OptionsOwner>(); o->ui.tabWidget->setCurrentWidget(o->ui.tabNetwork); return o; },
         [](QWidget& w) { return static_cast<OptionsOwner&>(w).ui.proxyIpTor; }},
        {"externalSignerPath", [] { auto o = std::make_unique<OptionsOwner>(); o->ui.tabWidget->setCurrentWidget(o->ui.tabWallet); return o; },
         [](QWidget& w) { return static_cast<OptionsOwner&>(w).ui.externalSignerPath; }},
        {"thirdPartyTxUrls", [] { auto o = std::make_unique<OptionsOwner>(); o->ui.tabWidget->setCurrentWidget(o->ui.tabDisplay); return o; },
         [](QWidget& w) { return static_cast<OptionsOwner&>(w).ui.thirdPartyTxUrls; }},
    };
    for (const Field& f : fields) {
        for (const QString& input : {long_text, control, non_ascii}) {
            SCOPED_TRACE(std::string(f.name) + " <- " + input.left(12).toStdString());
            // Ten fields with three inputs each give thirty windows, each new, so no text is left
            // over from the input before.
            const std::unique_ptr<QWidget> window = f.make();
            QLineEdit* edit = f.field(*window);
            ASSERT_TRUE(ShowActive(*window));
            edit->setFocus();
            ASSERT_TRUE(edit->hasFocus());
            // Taken after the focus has moved, so that nothing caused by the focus itself counts
            // as a change.
            const QStringList before = Appearance(*window, edit);

            // The same user actions on a bare line edit of the same echo
            // mode give the text the field must hold: the form adds no
            // filter of its own.
            QLineEdit bare;
            bare.setEchoMode(edit->echoMode());
            PasteInto(edit, input);
            PasteInto(&bare, input);
            TypeText(edit, non_ascii);
            TypeText(&bare, non_ascii);
            // The bare edit supplies the expected text, so the test need not spell out what
            // QLineEdit makes of line breaks and control characters. A validator, an input mask or
            // a shorter maximum length set by the form would make the two differ.
            EXPECT_EQ(edit->text(), bare.text());
            // Two empty fields would also be equal, so this shows that the input really arrived.
            EXPECT_FALSE(edit->text().isEmpty());
            EXPECT_EQ(Appearance(*window, edit), before);
        }
    }
}
