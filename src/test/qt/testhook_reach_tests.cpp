// The test hook's reach: a name resolves to the shown one of two widgets of
// that name (two wallets' pages in a stack), input finds no hidden widget;
// texts are compared as the user reads them; nothing behind an open modal
// window is reached; a context-menu entry is picked
// from a menu that pops up and from one run in its own event loop, and a
// missing or disabled entry is reported with the menu closed; text is typed
// as keys (a line break as Return, any character beyond Latin-1 as the key
// press that carries it) and only control characters no key types are
// refused; every key of a sequence of any length is pressed, or the one
// that was not is named.
#include <qt/testhook_reach.h>
#include <test/qt/regtest_node.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

TEST(GuiTestHookReach, ShownTextDropsMnemonicMarks)
{
    const struct {
        const char* written;
        const char* shown;
    } cases[] = {{"&File", "File"}, {"E&xit", "Exit"}, {"a&&b", "a&b"}, {"Sign &message…", "Sign message…"},
                 {"plain", "plain"}, {"end&", "end&"}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(GuiReach::ShownText(QString::fromUtf8(c.written)).toStdString(), c.shown) << c.written;
}

// Two pages of one stack, each with a field of the same name, as two
// wallets' send pages are: the shown page's field answers, and input finds
// none once neither is shown.
TEST(GuiTestHookReach, NamesResolveAmongShownWidgets)
{
    QMainWindow window;
    window.setObjectName("window");
    auto* stack = new QStackedWidget;
    stack->setObjectName("walletStack");
    QLineEdit* fields[2];
    for (QLineEdit*& field : fields) {
        auto* page = new QWidget;
        page->setObjectName("SendPage");
        auto* layout = new QVBoxLayout(page);
        field = new QLineEdit(page);
        field->setObjectName("payTo");
        layout->addWidget(field);
        stack->addWidget(page);
    }
    window.setCentralWidget(stack);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int shown : {1, 0}) {
        stack->setCurrentIndex(shown);
        EXPECT_EQ(GuiReach::FindWidget(&window, "SendPage.payTo", /*shown_only=*/true), fields[shown]) << shown;
        EXPECT_EQ(GuiReach::FindWidget(&window, "window.walletStack.SendPage.payTo", /*shown_only=*/true), fields[shown]) << shown;
        EXPECT_EQ(GuiReach::FindWidget(&window, "payTo", /*shown_only=*/false), fields[shown]) << shown;
    }
    fields[0]->parentWidget()->hide();
    stack->setCurrentIndex(0);
    EXPECT_EQ(GuiReach::FindWidget(&window, "SendPage.payTo", /*shown_only=*/true), nullptr);
    // Read (not typed into), a hidden widget still answers.
    EXPECT_NE(GuiReach::FindWidget(&window, "SendPage.payTo", /*shown_only=*/false), nullptr);
    EXPECT_EQ(GuiReach::FindWidget(&window, "noSuchName", /*shown_only=*/false), nullptr);
}

TEST(GuiTestHookReach, UntypableCharactersAreTheControlsNoKeyTypes)
{
    const struct {
        const char* text;
        int at;
    } cases[] = {{"ab\ncd", -1}, {"a\tb\r\n", -1}, {"", -1}, {"caf\u00e9 \u20ac \u0436 \U0001D11E", -1},
                 {"a\x01" "b", 1}, {"\x7f", 0}, {"ok\u0085", 2}, {"\x1b", 0},
                 // Code points no character is assigned to, the non-characters
                 // among them, after a pair that is one character.
                 {"\uffff", 0}, {"ab\ufdd0", 2}, {"\U0001D11E\U0010FFFF", 2}, {"x\u0378", 1}};
    for (const auto& c : cases) EXPECT_EQ(GuiReach::UntypableAt(QString::fromUtf8(c.text)), c.at) << c.text;
    // Half of a surrogate pair, alone or at the end.
    for (const QString& text : {QString(QChar(0xd834)), QStringLiteral("ab") + QChar(0xd834), QString(QChar(0xdd1e)) + "a"}) {
        EXPECT_EQ(GuiReach::UntypableAt(text), text.startsWith(QLatin1String("ab")) ? 2 : 0) << text.size();
    }
}

namespace {

/** A shown window with a one-line field above a text area. */
struct TypingWindow {
    QWidget window;
    QLineEdit* field{new QLineEdit};
    QPlainTextEdit* area{new QPlainTextEdit};
    TypingWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(area);
        window.show();
    }
};

} // namespace

// A line break, typed into a one-line field as a user types it, is the
// Return key: the field's line is entered and typing goes on; in a text
// area it starts a new line. Letters beyond Latin-1 arrive as typed.
TEST(GuiTestHookReach, TextIsTypedAsKeysLineBreaksAsReturn)
{
    TypingWindow typing;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&typing.window));
    QLineEdit* field = typing.field;
    QPlainTextEdit* area = typing.area;
    QSignalSpy entered(field, &QLineEdit::returnPressed);

    field->setFocus();
    GuiReach::TypeText(field, QStringLiteral("ab\ncd"));
    EXPECT_EQ(field->text().toStdString(), "abcd");
    EXPECT_EQ(entered.count(), 1);

    const QString foreign = QString::fromUtf8("caf\u00e9 \u20ac \u0436\U0001D11E");
    field->clear();
    GuiReach::TypeText(field, foreign);
    EXPECT_EQ(field->text(), foreign);

    area->setFocus();
    GuiReach::TypeText(area, QStringLiteral("ab\ncd\r\nef\tg"));
    EXPECT_EQ(area->toPlainText().toStdString(), "ab\ncd\nef\tg");
}

// Key names are Qt's ("PgDown", not "PageDown"): an unknown one is found
// before anything is pressed, and every known key, those that type no
// character included, is pressed without ending the program.
TEST(GuiTestHookReach, KeysArePressedByNameAndUnknownNamesFound)
{
    struct Case {
        const char* keys;
        int unknown_at;
        int count;
    };
    for (const Case& c : {Case{"Ctrl+A", -1, 1}, Case{"PgDown", -1, 1}, Case{"F13", -1, 1}, Case{"PageDown", 0, 0},
                          Case{"Ctrl+A, Shift+Nonsense", 1, 0}, Case{"", 0, 0}, Case{"Ctrl", 0, 0},
                          Case{"A, B, C, D, E, F, G, H", -1, 8}, Case{"A, B, C, D, PageDown", 4, 0},
                          Case{"a,b", -1, 2}, Case{"Ctrl+,, ,", -1, 2}, Case{"\u00fc", -1, 1}, Case{"\u20ac, \u0436", -1, 2},
                          Case{"ab", 0, 0}, Case{"Num+5, Num+Enter", -1, 2}, Case{"Num+A", 0, 0}, Case{"A, Num+Q", 1, 0}}) {
        const GuiReach::ParsedKeys parsed = GuiReach::ParseKeys(QString::fromUtf8(c.keys));
        EXPECT_EQ(parsed.unknown_at, c.unknown_at) << c.keys;
        EXPECT_EQ(parsed.keys.size(), c.count) << c.keys;
    }

    TypingWindow typing;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&typing.window));
    QLineEdit* field = typing.field;
    QPlainTextEdit* area = typing.area;
    const auto press = [](QWidget* w, const char* keys) {
        const GuiReach::ParsedKeys parsed = GuiReach::ParseKeys(QString::fromUtf8(keys));
        EXPECT_EQ(parsed.unknown_at, -1) << keys;
        EXPECT_EQ(GuiReach::PressKeys(w, parsed.keys).toStdString(), "") << keys;
    };

    field->setFocus();
    field->setText(QStringLiteral("abc"));
    for (const char* keys : {"Home", "End", "PgDown", "PgUp", "F1", "F13", "Menu", "Insert", "Left", "Up", "CapsLock"}) {
        press(field, keys);
    }
    EXPECT_EQ(field->text().toStdString(), "abc");
    press(field, "Ctrl+A");
    press(field, "Backspace");
    EXPECT_TRUE(field->text().isEmpty());
    press(field, "X");
    EXPECT_EQ(field->text().toStdString(), "x");

    area->setFocus();
    press(area, "A, Return, Tab, B");
    EXPECT_EQ(area->toPlainText().toStdString(), "a\n\tb");
}

// Every key of a sequence of any length is pressed, a character key beyond
// ASCII as the character it types (lower case unless with Shift).
TEST(GuiTestHookReach, EveryKeyOfASequenceIsPressed)
{
    TypingWindow typing;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&typing.window));
    QLineEdit* field = typing.field;
    field->setFocus();
    const struct {
        const char* keys;
        const char* typed;
    } cases[] = {{"A", "a"},
                 {"A, B", "ab"},
                 {"A, B, C", "abc"},
                 {"A, B, C, D", "abcd"},
                 {"A, B, C, D, E", "abcde"},
                 {"1, 2, 3, 4, 5, 6, 7, 8, 9", "123456789"},
                 {"\u00fc", "\u00fc"},
                 {"Shift+\u00fc", "\u00dc"},
                 {"\u20ac, \u0436, \u00e9, Space, Shift+\u0436", "\u20ac\u0436\u00e9 \u0416"},
                 {"A, B, C, D, E, Backspace, F", "abcdf"},
                 // With Control held a letter gives its control character, as
                 // a keyboard does: nothing is typed, whatever else is held.
                 {"Ctrl+Alt+Shift+Meta+X, Y", "y"},
                 {"Ctrl+Shift+X, Ctrl+[, Z", "z"},
                 {"Shift+X", "X"}};
    for (const auto& c : cases) {
        field->clear();
        const GuiReach::ParsedKeys parsed = GuiReach::ParseKeys(QString::fromUtf8(c.keys));
        ASSERT_EQ(parsed.unknown_at, -1) << c.keys;
        EXPECT_EQ(GuiReach::PressKeys(field, parsed.keys).toStdString(), "") << c.keys;
        EXPECT_EQ(field->text().toStdString(), c.typed) << c.keys;
    }
}

namespace {

/** A main window with a field, and a dialog of its own opened over it. */
struct ModalWindows {
    QMainWindow window;
    QLineEdit* behind{new QLineEdit};
    QDialog* dialog{new QDialog(&window)};
    QLineEdit* inside{new QLineEdit(dialog)};
    ModalWindows()
    {
        window.setCentralWidget(behind);
        dialog->setWindowTitle(QStringLiteral("Options"));
        window.show();
    }
};

} // namespace

// While a modal window is open, what lies behind it is refused and what
// lies in it, or in a window opened from it, is reached; a window-modal
// dialog blocks only the window it stands over.
TEST(GuiTestHookReach, NothingBehindAModalWindowIsReached)
{
    ModalWindows w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    QWidget other;
    other.show();
    EXPECT_EQ(GuiReach::BlockedReason(w.behind).toStdString(), "");
    EXPECT_EQ(GuiReach::BlockedReason(w.inside).toStdString(), "");

    for (const Qt::WindowModality modality : {Qt::ApplicationModal, Qt::WindowModal}) {
        SCOPED_TRACE(modality == Qt::ApplicationModal ? "application modal" : "window modal");
        w.dialog->setWindowModality(modality);
        w.dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.dialog));
        ASSERT_EQ(QApplication::activeModalWidget(), w.dialog);
        EXPECT_EQ(GuiReach::BlockedReason(w.behind).toStdString(),
                  "it is behind the modal window \"Options\", which a user's input would reach instead");
        EXPECT_EQ(GuiReach::BlockedReason(&w.window).isEmpty(), false);
        EXPECT_EQ(GuiReach::BlockedReason(w.inside).toStdString(), "");
        EXPECT_EQ(GuiReach::BlockedReason(&other).isEmpty(), modality == Qt::WindowModal);
        // A window opened from the modal one (a file chooser of the
        // dialog) is reached; the modal one behind it is not.
        QDialog chooser(w.dialog);
        chooser.setWindowTitle(QStringLiteral("Choose"));
        QLineEdit* name = new QLineEdit(&chooser);
        chooser.setWindowModality(Qt::ApplicationModal);
        chooser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chooser));
        EXPECT_EQ(GuiReach::BlockedReason(name).toStdString(), "");
        EXPECT_EQ(GuiReach::BlockedReason(w.inside).toStdString(),
                  "it is behind the modal window \"Choose\", which a user's input would reach instead");
        chooser.hide();
        w.dialog->hide();
        ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));
        EXPECT_EQ(GuiReach::BlockedReason(w.behind).toStdString(), "");
    }
}

namespace {

/** A window with a field of its own, opened from owner (a top-level window
 *  without one), titled as named. */
struct FieldWindow {
    QDialog window;
    QLineEdit* field{new QLineEdit(&window)};
    FieldWindow(QWidget* owner, const char* title, Qt::WindowModality modality) : window(owner)
    {
        window.setWindowTitle(QString::fromLatin1(title));
        window.setWindowModality(modality);
        field->setFocus();
    }
};

/** Whether a key typed on the window's keyboard, as the window system
 *  hands it in, reaches the window's field: Qt's own answer to what a
 *  modal window blocks. */
bool KeyArrives(FieldWindow& w)
{
    const QString before = w.field->text();
    QTest::keyClick(w.window.windowHandle(), 'k');
    return w.field->text() != before;
}

} // namespace

// The windows a modal one blocks, as Qt blocks them. A window-modal dialog
// over a non-modal dialog of the main window blocks that dialog, the main
// window it came from and the main window's other dialogs; what it opens,
// and windows of other families, are reached. A window opened (without
// being modal) from an application-modal dialog is reached; everything
// else is blocked.
TEST(GuiTestHookReach, ModalWindowsBlockAsQtBlocks)
{
    struct Case {
        const char* name;
        bool blocked;
    };
    const struct {
        Qt::WindowModality modality;
        std::vector<Case> cases;
    } setups[] = {
        {Qt::WindowModal,
         {{"main", true}, {"dialog", true}, {"sibling", true}, {"modal", false}, {"opened", false}, {"other", false}}},
        {Qt::ApplicationModal,
         {{"main", true}, {"dialog", true}, {"sibling", true}, {"modal", false}, {"opened", false}, {"other", true}}},
    };
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.modality == Qt::WindowModal ? "window modal" : "application modal");
        FieldWindow main(nullptr, "Main", Qt::NonModal);
        FieldWindow dialog(&main.window, "Dialog", Qt::NonModal);
        FieldWindow sibling(&main.window, "Sibling", Qt::NonModal);
        FieldWindow other(nullptr, "Other", Qt::NonModal);
        FieldWindow modal(&dialog.window, "Modal", setup.modality);
        FieldWindow opened(&modal.window, "Opened", Qt::NonModal);
        std::map<std::string, FieldWindow*> windows{{"main", &main}, {"dialog", &dialog}, {"sibling", &sibling},
                                                    {"other", &other}, {"modal", &modal}, {"opened", &opened}};
        for (const char* name : {"main", "dialog", "sibling", "other", "modal", "opened"}) {
            windows[name]->window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&windows[name]->window)) << name;
        }
        ASSERT_EQ(QApplication::activeModalWidget(), &modal.window);
        for (const Case& c : setup.cases) {
            FieldWindow& w = *windows[c.name];
            const std::string why = GuiReach::BlockedReason(w.field).toStdString();
            EXPECT_EQ(why, c.blocked ? "it is behind the modal window \"Modal\", which a user's input would reach instead" : "")
                << c.name;
            EXPECT_EQ(KeyArrives(w), !c.blocked) << c.name << ": Qt's delivery of a key";
        }
        opened.window.hide();
        modal.window.hide();
        ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    }
}

// A key that opens a modal window over the field ends the sequence there:
// the keys after it are not pressed into the field behind it, and the one
// that was not is named; a field that goes away (its dialog closed) as
// well. Typing stops in the same way.
TEST(GuiTestHookReach, InputStopsWhereItNoLongerReachesTheWidget)
{
    ModalWindows w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    w.dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(w.behind, &QLineEdit::returnPressed, w.dialog, &QDialog::show);
    w.behind->setFocus();
    const GuiReach::ParsedKeys keys = GuiReach::ParseKeys(QStringLiteral("A, Return, B, C"));
    EXPECT_EQ(GuiReach::PressKeys(w.behind, keys.keys).toStdString(),
              "key 3 (\"B\") was not pressed: it is behind the modal window \"Options\", which a user's input would reach instead");
    EXPECT_EQ(w.behind->text().toStdString(), "a");
    w.dialog->hide();
    ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));

    w.behind->clear();
    EXPECT_EQ(GuiReach::TypeText(w.behind, QStringLiteral("x\nyz")), 2);
    EXPECT_EQ(w.behind->text().toStdString(), "x");
    w.dialog->hide();
    ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(GuiReach::TypeText(w.behind, QStringLiteral("yz")), -1);
    EXPECT_EQ(w.behind->text().toStdString(), "xyz");

    // The field of a dialog that an Escape closes and deletes.
    auto* closing = new QDialog(&w.window);
    closing->setAttribute(Qt::WA_DeleteOnClose);
    auto* field = new QLineEdit(closing);
    closing->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(closing));
    field->setFocus();
    QPointer<QDialog> gone(closing);
    EXPECT_EQ(GuiReach::PressKeys(field, GuiReach::ParseKeys(QStringLiteral("Escape, A")).keys).toStdString(),
              "key 2 (\"A\") was not pressed: the widget went away");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

namespace {

/** A list whose rows offer a context menu with a disabled entry, shown by
 *  popup or by its own event loop. */
struct MenuList {
    QTreeView view;
    QStandardItemModel model;
    QMenu menu;
    QAction* details;
    QAction* disabled;
    QAction* explained;
    int details_row{-1};
    explicit MenuList(bool own_loop)
    {
        for (const char* row : {"first", "second"}) model.appendRow(new QStandardItem(QString::fromLatin1(row)));
        view.setModel(&model);
        view.setContextMenuPolicy(Qt::CustomContextMenu);
        details = menu.addAction("&Show details");
        disabled = menu.addAction("A&bandon");
        disabled->setEnabled(false);
        explained = menu.addAction("&Speed up");
        explained->setEnabled(false);
        explained->setToolTip("<qt><b>Not available.</b><br/>Nothing &amp; nobody to spend.</qt>");
        QObject::connect(details, &QAction::triggered, [this] { details_row = view.currentIndex().row(); });
        QObject::connect(&view, &QWidget::customContextMenuRequested, [this, own_loop](const QPoint& point) {
            if (!view.indexAt(point).isValid()) return;
            if (own_loop) {
                menu.exec(view.viewport()->mapToGlobal(point));
            } else {
                menu.popup(view.viewport()->mapToGlobal(point));
            }
        });
        view.show();
    }
};

} // namespace

TEST(GuiTestHookReach, ContextMenuEntriesPickedOnTheCurrentRow)
{
    for (const bool own_loop : {false, true}) {
        SCOPED_TRACE(own_loop ? "menu in its own event loop" : "popped-up menu");
        MenuList list(own_loop);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list.view));
        list.view.setCurrentIndex(list.model.index(1, 0));
        QString failure;
        GuiReach::PickContextEntry(&list.view, "Show details", [&](const QString& e) { failure = e; });
        ASSERT_TRUE(ProcessEventsUntil([&] { return list.details_row >= 0 || !failure.isEmpty(); }));
        EXPECT_EQ(list.details_row, 1);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        ASSERT_TRUE(ProcessEventsUntil([&] { return !list.menu.isVisible(); }));

        const struct {
            const char* entry;
            const char* failure;
        } refused[] = {{"Abandon", "the context menu's entry \"Abandon\" is disabled"},
                       {"Speed up", "the context menu's entry \"Speed up\" is disabled: Not available. Nothing & nobody to spend."},
                       {"Delete", "no entry \"Delete\" in the context menu"}};
        for (const auto& r : refused) {
            failure.clear();
            GuiReach::PickContextEntry(&list.view, r.entry, [&](const QString& e) { failure = e; });
            ASSERT_TRUE(ProcessEventsUntil([&] { return !failure.isEmpty(); })) << r.entry;
            EXPECT_EQ(failure.toStdString(), r.failure);
            ASSERT_TRUE(ProcessEventsUntil([&] { return !list.menu.isVisible(); })) << r.entry;
        }
    }
}

