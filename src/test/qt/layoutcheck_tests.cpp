// The layout check (qt/layoutcheck.h): each kind of fault it reports is
// found on a window built with that fault, and a window without one has
// none; then the dialogs a user opens without a node or wallet behind them
// (first run with its storage limit unticked, ticked by the user and set
// by -prune, its controls on the screen in each; about, command-line help, sign and verify, create wallet,
// options, passphrase, a rescan's progress, the watch-only send
// confirmation with a long confidential address, its details hidden and shown, keeping its width as they show and hide) shown at their default size on the screen they
// open on. Those need a real screen of the sizes users have: they run under
// an X server of 1366x768 and of 1024x768 (test/functional/
// gui_layout_dialogs.py starts one of each) and are skipped on the
// offscreen platform's fixed screen.
#include <common/args.h>
#include <key.h>
#include <pubkey.h>
#include <qt/askpassphrasedialog.h>
#include <qt/createwalletdialog.h>
#include <qt/guiutil_window.h>
#include <qt/intro.h>
#include <qt/layoutcheck.h>
#include <qt/feetable.h>
#include <qt/optionsdialog.h>
#include <qt/platformstyle.h>
#include <qt/sendconfirmationdialog.h>
#include <qt/signverifymessagedialog.h>
#include <qt/utilitydialog.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/real_screen.h>
#include <test/qt/screenshot.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QDoubleSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

std::string Joined(const QStringList& faults) { return faults.join(QStringLiteral("\n")).toStdString(); }

struct FaultCase {
    const char* name;
    //! Builds the fault into the (layout-less) window.
    std::function<void(QDialog&)> build;
    //! What the fault's text must hold: the widget's name and the kind.
    const char* widget;
    const char* kind;
};

const FaultCase FAULT_CASES[] = {
    {"a label narrower than its text",
     [](QDialog& w) {
         auto* l = new QLabel(QStringLiteral("A label far wider than its box"), &w);
         l->setObjectName("cutLabel");
         l->setGeometry(10, 10, 40, 30);
     },
     "cutLabel", "needs"},
    {"a word-wrapped label shorter than its lines",
     [](QDialog& w) {
         auto* l = new QLabel(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"), &w);
         l->setObjectName("shortLabel");
         l->setWordWrap(true);
         l->setGeometry(10, 10, 80, 20);
     },
     "shortLabel", "needs"},
    {"a word-wrapped label holding a word wider than itself",
     [](QDialog& w) {
         auto* l = new QLabel(QStringLiteral("Pay to 'Coffee'<br>(ql1qqw04k9yq0qqhjr3rscgpd8lhlp8g27ydvcmle2ec9xs9mer8725cua3008fsx4v04qj7gevsm9mcy789tkfjseemzy3rtjj)"), &w);
         l->setObjectName("overflowingWord");
         l->setWordWrap(true);
         l->setGeometry(10, 10, 300, 80);
     },
     "overflowingWord", "needs"},
    {"a button narrower than its text",
     [](QDialog& w) {
         auto* b = new QPushButton(QStringLiteral("Create Unsigned"), &w);
         b->setObjectName("cutButton");
         b->setGeometry(10, 10, 50, 40);
     },
     "cutButton", "needs"},
    {"a check box cut at the bottom",
     [](QDialog& w) {
         auto* c = new QCheckBox(QStringLiteral("Enable"), &w);
         c->setObjectName("flatCheck");
         c->setGeometry(10, 10, 200, 6);
     },
     "flatCheck", "needs"},
    {"a label of its own width cut by a narrow group box",
     [](QDialog& w) {
         auto* group = new QGroupBox(&w);
         group->setObjectName("narrowGroup");
         group->setGeometry(10, 10, 70, 60);
         auto* l = new QLabel(QStringLiteral("A label far wider than its group"), group);
         l->setObjectName("clippedLabel");
         l->setGeometry(5, 15, 400, 30);
     },
     "clippedLabel", "needs"},
    {"two siblings over each other",
     [](QDialog& w) {
         auto* a = new QLabel(QStringLiteral("a"), &w);
         a->setObjectName("lowerSibling");
         a->setGeometry(10, 10, 100, 40);
         auto* b = new QLabel(QStringLiteral("b"), &w);
         b->setObjectName("upperSibling");
         b->setGeometry(60, 20, 100, 40);
     },
     "lowerSibling", "overlaps upperSibling"},
    {"a check box outline as dark as the window",
     [](QDialog& w) {
         auto* c = new QCheckBox(QStringLiteral("Faint"), &w);
         c->setObjectName("faintCheck");
         c->setStyleSheet(QStringLiteral("QCheckBox::indicator { border: 1px solid #111114; background-color: #0e0e10; }"));
         c->setGeometry(10, 10, 200, 40);
     },
     "faintCheck", "contrast"},
    {"a placeholder in the text colour",
     [](QDialog& w) {
         auto* e = new QLineEdit(&w);
         e->setObjectName("plainPlaceholder");
         e->setPlaceholderText(QStringLiteral("e.g. https://example.com"));
         QPalette p = e->palette();
         p.setColor(QPalette::PlaceholderText, p.color(QPalette::Text));
         e->setPalette(p);
         e->setGeometry(10, 10, 300, 40);
     },
     "plainPlaceholder", "placeholder"},
    {"a search field narrower than its placeholder",
     [](QDialog& w) {
         auto* e = new QLineEdit(&w);
         e->setObjectName("cutPlaceholder");
         e->setPlaceholderText(QStringLiteral("Enter address, transaction id, or label to search"));
         e->setGeometry(10, 10, 90, 30);
     },
     "cutPlaceholder", "placeholder \"Enter address"},
    {"a label column that cuts its labels to a few letters",
     [](QDialog& w) {
         auto* t = new QTableWidget(1, 2, &w);
         t->setObjectName("narrowLabels");
         t->setHorizontalHeaderLabels({QStringLiteral("Label"), QStringLiteral("Amount")});
         t->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Quarterly payment to the workshop's supplier of oak and walnut boards")));
         t->setItem(0, 1, new QTableWidgetItem(QStringLiteral("1.5 KRV")));
         t->setColumnWidth(0, 60);
         t->setGeometry(10, 10, 400, 200);
     },
     "narrowLabels", "column \"Label\" cuts cell"},
    {"a label column that shows a long label's first 18 characters",
     [](QDialog& w) {
         auto* t = new QTableWidget(1, 2, &w);
         t->setObjectName("shortLabels");
         t->setHorizontalHeaderLabels({QStringLiteral("Label"), QStringLiteral("Amount")});
         t->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Quarterly payment to the workshop's supplier of oak and walnut boards")));
         t->setItem(0, 1, new QTableWidgetItem(QStringLiteral("1.5 KRV")));
         t->setColumnWidth(0, t->fontMetrics().averageCharWidth() * 18);
         t->setGeometry(10, 10, 480, 200);
     },
     "shortLabels", "column \"Label\" cuts cell"},
    {"a label column of 20 average characters that shows fewer of its label's",
     [](QDialog& w) {
         auto* t = new QTableWidget(1, 2, &w);
         t->setObjectName("wideLetters");
         t->setHorizontalHeaderLabels({QStringLiteral("Label"), QStringLiteral("Amount")});
         t->setItem(0, 0, new QTableWidgetItem(QStringLiteral("MWMWMWMWMWMWMWMWMWMWMWMW Workshop Quarterly")));
         t->setItem(0, 1, new QTableWidgetItem(QStringLiteral("1.5 KRV")));
         t->setColumnWidth(0, t->fontMetrics().averageCharWidth() * 20 + 8);
         t->setGeometry(10, 10, 480, 200);
     },
     "wideLetters", "column \"Label\" cuts cell"},
    {"a line edit narrower than the figure it holds",
     [](QDialog& w) {
         auto* e = new QLineEdit(QStringLiteral("0.000049344"), &w);
         e->setObjectName("cutFigure");
         e->setReadOnly(true);
         e->setGeometry(10, 10, 50, 30);
     },
     "cutFigure", "text \"0.000049344\" needs"},
    {"a field narrower than the amount typed into it",
     [](QDialog& w) {
         auto* e = new QLineEdit(QStringLiteral("12345.12345678"), &w);
         e->setObjectName("cutAmount");
         e->setGeometry(10, 10, 60, 30);
     },
     "cutAmount", "text \"12345.12345678\" needs"},
    {"a spin box narrower than its number",
     [](QDialog& w) {
         auto* spin = new QDoubleSpinBox(&w);
         spin->setObjectName("cutNumber");
         spin->setDecimals(8);
         spin->setRange(0, 1e9);
         spin->setValue(12345.12345678);
         spin->setGeometry(10, 10, 70, 30);
     },
     "cutNumber", "text \"12345.12345678\" needs"},
    {"an amount column narrower than its cells",
     [](QDialog& w) {
         auto* t = new QTableWidget(2, 2, &w);
         t->setObjectName("narrowAmounts");
         t->setHorizontalHeaderLabels({QStringLiteral("Label"), QStringLiteral("Amount")});
         t->setItem(0, 1, new QTableWidgetItem(QStringLiteral("-12345.12345678 KRV")));
         t->setColumnWidth(1, 60);
         t->setGeometry(10, 10, 400, 200);
     },
     "narrowAmounts", "column \"Amount\" cell"},
    {"an amount column beyond the right edge of a view that does not scroll sideways",
     [](QDialog& w) {
         auto* t = new QTableWidget(1, 2, &w);
         t->setObjectName("offscreenAmounts");
         t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         t->setHorizontalHeaderLabels({QStringLiteral("Label"), QStringLiteral("Amount")});
         t->setItem(0, 1, new QTableWidgetItem(QStringLiteral("-12345.12345678 KRV")));
         t->setColumnWidth(0, 380);
         t->setColumnWidth(1, 300);
         t->setGeometry(10, 10, 400, 200);
     },
     "offscreenAmounts", "column \"Amount\" cell"},
    {"a field the view of its scroll area cuts at the side",
     [](QDialog& w) {
         auto* area = new QScrollArea(&w);
         area->setWidgetResizable(true);
         auto* page = new QWidget();
         auto* layout = new QHBoxLayout(page);
         auto* wide = new QPushButton(QStringLiteral("A button wide enough to push the field aside"));
         wide->setMinimumWidth(300);
         layout->addWidget(wide);
         auto* field = new QLineEdit();
         field->setObjectName("hiddenField");
         field->setMinimumWidth(150);
         layout->addWidget(field);
         area->setWidget(page);
         area->setGeometry(10, 10, 320, 100);
     },
     "hiddenField", "cut at the side of its view"},
    {"a column title wider than its column",
     [](QDialog& w) {
         auto* t = new QTableWidget(1, 2, &w);
         t->setObjectName("narrowTitles");
         t->setHorizontalHeaderLabels({QStringLiteral("Direction"), QStringLiteral("Address")});
         t->setColumnWidth(0, 20);
         t->setGeometry(10, 10, 400, 200);
     },
     "narrowTitles", "column title \"Direction\""},
    {"a page wider than a scroll area that does not scroll sideways",
     [](QDialog& w) {
         auto* area = new QScrollArea(&w);
         area->setObjectName("cutPage");
         area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         area->setWidgetResizable(true);
         auto* page = new QWidget();
         auto* layout = new QVBoxLayout(page);
         auto* wide = new QPushButton(QStringLiteral("A button with a text too wide for the area"));
         wide->setObjectName("wideButton");
         layout->addWidget(wide);
         area->setWidget(page);
         area->setGeometry(10, 10, 120, 100);
     },
     "cutPage", "does not scroll sideways (the widest parts: wideButton"},
    {"a scrolling page whose paragraph is wider than the view",
     [](QDialog& w) {
         auto* area = new QScrollArea(&w);
         area->setObjectName("widePage");
         area->setWidgetResizable(true);
         auto* page = new QWidget();
         auto* layout = new QVBoxLayout(page);
         auto* paragraph = new QLabel(QStringLiteral("A paragraph that wraps, beside one word too wide for the area to wrap"));
         paragraph->setObjectName("wrappedParagraph");
         paragraph->setWordWrap(true);
         layout->addWidget(paragraph);
         layout->addWidget(new QPushButton(QStringLiteral("An unbreakable button text wider than the area")));
         area->setWidget(page);
         area->setGeometry(10, 10, 160, 200);
     },
     "widePage", "the wrapped text of wrappedParagraph is read by scrolling sideways"},
    {"a spin box whose arrows are not drawn",
     [](QDialog& w) {
         auto* spin = new QSpinBox(&w);
         spin->setObjectName("blankArrows");
         spin->setStyleSheet(QStringLiteral("QSpinBox { border: 1px solid #34343d; padding: 6px 8px; }"
                                            "QSpinBox::up-arrow, QSpinBox::down-arrow { image: none; width: 0px; height: 0px; }"));
         spin->setRange(0, 10);
         spin->setValue(5);
         spin->setGeometry(10, 10, 120, 40);
     },
     "blankArrows", "step arrows"},
    {"a button whose icon has the button's colour",
     [](QDialog& w) {
         auto* b = new QPushButton(QStringLiteral("Create"), &w);
         b->setObjectName("hiddenIcon");
         b->setStyleSheet(QStringLiteral("QPushButton { background-color: #f5b301; border: 1px solid #f5b301; color: #1a1400; }"));
         QPixmap pixmap(16, 16);
         pixmap.fill(QColor(0xf5, 0xb3, 0x01));
         b->setIcon(QIcon(pixmap));
         b->setGeometry(10, 10, 200, 40);
     },
     "hiddenIcon", "its icon has"},
    {"a window larger than its screen",
     [](QDialog& w) {
         const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
         w.setMinimumSize(screen + QSize(50, 50));
     },
     "bigWindow", "larger than the"},
};

} // namespace

TEST(LayoutCheck, FindsEachKindOfFault)
{
    for (const FaultCase& c : FAULT_CASES) {
        SCOPED_TRACE(c.name);
        QDialog window;
        window.setObjectName("bigWindow");
        window.resize(500, 300);
        c.build(window);
        ASSERT_TRUE(ShowExposed(window));
        const QStringList faults = LayoutCheck::LayoutFaults(&window);
        const QString wanted = QString::fromLatin1(c.widget);
        const bool found = std::any_of(faults.begin(), faults.end(), [&](const QString& f) {
            // The widget by its name, or a part of it by the name and class.
            return (f.startsWith(wanted + QStringLiteral(":")) || f.startsWith(wanted + QStringLiteral("/"))) &&
                   f.contains(QString::fromLatin1(c.kind));
        });
        EXPECT_TRUE(found) << "faults found:\n" << Joined(faults);
    }
}

// A window of a size that fits its screen, placed so that a part of it
// lies beyond an edge: the buttons below the screen's bottom, a column past
// its right. (A plain window: the program keeps its dialogs on the screen.)
TEST(LayoutCheck, FindsAWindowOffItsScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setObjectName("placedWindow");
    window.resize(area.width() / 2, area.height() / 2);
    ASSERT_TRUE(ShowExposed(window));
    // The places of the frame (the window with its title bar, if any).
    const QSize frame = window.frameGeometry().size();
    const struct {
        const char* name;
        QPoint place;
        bool off;
    } cases[] = {
        {"in the middle", area.topLeft() + QPoint(area.width() / 4, area.height() / 4), false},
        {"in the top left corner", area.topLeft(), false},
        {"in the bottom right corner", area.topLeft() + QPoint(area.width() - frame.width(), area.height() - frame.height()), false},
        {"below the bottom edge", area.topLeft() + QPoint(10, area.height() - frame.height() / 2), true},
        {"past the right edge", area.topLeft() + QPoint(area.width() - frame.width() + 1, 10), true},
        {"above the top edge", area.topLeft() + QPoint(10, -30), true},
        {"left of the left edge", area.topLeft() + QPoint(-30, 10), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.move(c.place);
        SettleScreen();
        // (The offscreen platform shifts a frame above the top a little.)
        ASSERT_EQ(area.contains(window.frameGeometry()), !c.off) << "placed by the window system elsewhere";
        const QStringList faults = LayoutCheck::LayoutFaults(&window);
        const bool found = std::any_of(faults.begin(), faults.end(), [](const QString& f) {
            return f.startsWith(QStringLiteral("placedWindow: the window lies off the screen"));
        });
        EXPECT_EQ(found, c.off) << Joined(faults);
    }
}

// The text of a field is checked where the field shows it to be read (read
// only) and where it is a figure; words a user types (an address longer
// than the field) scroll with the cursor.
TEST(LayoutCheck, ChecksTheTextsOfFieldsShownToBeReadAndFigures)
{
    const QString address = QStringLiteral(
        "ql1qq25qgjwaaugdzags43csa8z3saguwg3l8rrla3z3rstkt8gdxq2e42ya5r9n9axqcn8qqcpxg8utpe84gkccst5vdy7aca58e");
    const struct {
        const char* name;
        QString text;
        bool read_only;
        bool cut;
    } cases[] = {
        {"an address typed into the field", address, false, false},
        {"an address shown to be read", address, true, true},
        {"an amount typed into the field", QStringLiteral("12345.12345678"), false, true},
        {"a signed difference", QStringLiteral("\u2212") + QStringLiteral("0.000048032"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog window;
        window.resize(300, 100);
        auto* edit = new QLineEdit(c.text, &window);
        edit->setObjectName("field");
        edit->setReadOnly(c.read_only);
        edit->setGeometry(10, 10, 60, 30);
        ASSERT_TRUE(ShowExposed(window));
        const QStringList faults = LayoutCheck::LayoutFaults(&window);
        const bool found = std::any_of(faults.begin(), faults.end(), [](const QString& f) { return f.startsWith(QStringLiteral("field: text")); });
        EXPECT_EQ(found, c.cut) << Joined(faults);
    }
}

TEST(LayoutCheck, ALaidOutDialogHasNone)
{
    QDialog window;
    window.setObjectName("fineDialog");
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Every text here fits its box, wrapped where it is long enough to need it."));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* check = new QCheckBox(QStringLiteral("Remember my choice"));
    check->setObjectName("fineCheck");
    layout->addWidget(check);
    auto* edit = new QLineEdit;
    edit->setObjectName("fineEdit");
    edit->setPlaceholderText(QStringLiteral("optional"));
    layout->addWidget(edit);
    // An example in brackets may be cut; the words before it show.
    auto* address = new QLineEdit;
    address->setObjectName("addressEdit");
    address->setPlaceholderText(QStringLiteral("Enter an address (e.g. ") + QString(120, QLatin1Char('q')) + QStringLiteral(")"));
    layout->addWidget(address);
    layout->addWidget(new QPushButton(QStringLiteral("Create Unsigned")));
    // A spin box in the style's own look, and a button whose icon stands out.
    auto* spin = new QSpinBox;
    spin->setRange(0, 10);
    layout->addWidget(spin);
    // A figure its field holds whole.
    auto* figure = new QLineEdit(QStringLiteral("0.000049344"));
    figure->setObjectName("wholeFigure");
    figure->setReadOnly(true);
    layout->addWidget(figure);
    auto* with_icon = new QPushButton(QStringLiteral("Create"));
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.fillRect(QRect(2, 2, 12, 12), with_icon->palette().color(QPalette::ButtonText));
    }
    with_icon->setIcon(QIcon(pixmap));
    layout->addWidget(with_icon);
    ASSERT_TRUE(ShowExposed(window));
    const QStringList faults = LayoutCheck::LayoutFaults(&window);
    EXPECT_TRUE(faults.isEmpty()) << Joined(faults);
}

// A view that scrolls sideways shows a column beyond its right edge when
// the user scrolls to it: its cells are judged by the column's width. One
// that does not scroll cuts them there.
TEST(LayoutCheck, JudgesAColumnBeyondTheEdgeByWhetherTheViewScrolls)
{
    for (const bool scrolls : {true, false}) {
        SCOPED_TRACE(scrolls ? "scrolls sideways" : "does not scroll sideways");
        QDialog window;
        window.resize(500, 300);
        auto* t = new QTableWidget(1, 2, &window);
        t->setObjectName("wideTable");
        t->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        t->setHorizontalHeaderLabels({QStringLiteral("Label"), QStringLiteral("Amount")});
        t->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Rent")));
        t->setItem(0, 1, new QTableWidgetItem(QStringLiteral("-12345.12345678 KRV")));
        t->setColumnWidth(0, 380);
        t->setColumnWidth(1, 300);
        t->setGeometry(10, 10, 400, 200);
        ASSERT_TRUE(ShowExposed(window));
        const QStringList faults = LayoutCheck::LayoutFaults(&window);
        const bool cut = std::any_of(faults.begin(), faults.end(), [](const QString& f) {
            return f.startsWith(QStringLiteral("wideTable: column \"Amount\" cell"));
        });
        EXPECT_EQ(cut, !scrolls) << Joined(faults);
    }
}

// A field inside a box is the box's: a spin box's number with its suffix,
// and the figure in an editable combo box's field, are reported by the
// box's own name (not as a part of it), and only when the whole text,
// suffix included, does not fit.
TEST(LayoutCheck, ABoxsFieldIsReportedAsTheBoxSuffixIncluded)
{
    struct Case {
        const char* name;
        std::function<QWidget*(QDialog&)> build;
        bool cut;
    };
    const auto spin = [](QDialog& w, const QString& suffix, int width) -> QWidget* {
        auto* box = new QSpinBox(&w);
        box->setObjectName("box");
        box->setRange(0, 999999);
        box->setValue(12345);
        box->setSuffix(suffix);
        // Wide enough for the number and the arrows, with room to spare.
        box->setGeometry(10, 10, width, 34);
        return box;
    };
    const int number_room = QFontMetrics(QApplication::font()).horizontalAdvance(QStringLiteral("12345")) + 80;
    const Case cases[] = {
        {"a number that fits, without a suffix", [&](QDialog& w) { return spin(w, QString(), number_room); }, false},
        {"the same number with a suffix that does not", [&](QDialog& w) { return spin(w, QStringLiteral(" blocks to wait for"), number_room); }, true},
        {"an editable combo box's figure",
         [](QDialog& w) -> QWidget* {
             auto* combo = new QComboBox(&w);
             combo->setObjectName("box");
             combo->setEditable(true);
             combo->setEditText(QStringLiteral("12345.12345678"));
             combo->setGeometry(10, 10, 70, 34);
             return combo;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog window;
        window.resize(500, 200);
        c.build(window);
        ASSERT_TRUE(ShowExposed(window));
        const QStringList faults = LayoutCheck::LayoutFaults(&window);
        const bool as_box = std::any_of(faults.begin(), faults.end(), [](const QString& f) { return f.startsWith(QStringLiteral("box: text \"")); });
        const bool as_part = std::any_of(faults.begin(), faults.end(), [](const QString& f) { return f.startsWith(QStringLiteral("box/")); });
        EXPECT_EQ(as_box, c.cut) << Joined(faults);
        EXPECT_FALSE(as_part) << Joined(faults);
        if (c.cut) {
            const QString shown = window.findChild<QLineEdit*>()->displayText();
            EXPECT_TRUE(std::any_of(faults.begin(), faults.end(), [&](const QString& f) { return f.contains(QStringLiteral("\"") + shown + QStringLiteral("\"")); }))
                << "the whole text, suffix included: " << shown.toStdString() << "\n" << Joined(faults);
        }
    }
}

// A label column is wide enough when it shows 20 of the cell's own
// characters, the ellipsis and what the cell draws besides its text; two
// pixels less is a cut (the check allows one for rounding).
TEST(LayoutCheck, ALabelColumnOfTwentyOwnCharactersAndTheEllipsisPasses)
{
    const QString label = QStringLiteral("MWMWMWMWMWMWMWMWMWMW and the rest of a long label");
    for (const int less : {0, 2}) {
        SCOPED_TRACE(less);
        QDialog window;
        window.resize(600, 300);
        auto* t = new QTableWidget(1, 2, &window);
        t->setObjectName("labels");
        t->setHorizontalHeaderLabels({QStringLiteral("Label"), QStringLiteral("Amount")});
        t->setItem(0, 0, new QTableWidgetItem(label));
        t->setItem(0, 1, new QTableWidgetItem(QStringLiteral("1.5 KRV")));
        t->setGeometry(10, 10, 560, 200);
        ASSERT_TRUE(ShowExposed(window));
        const QFontMetrics fm = t->fontMetrics();
        const QModelIndex index = t->model()->index(0, 0);
        const QAbstractItemView* view = t;
        const int besides = view->sizeHintForIndex(index).width() - fm.horizontalAdvance(label);
        const int least = besides + fm.horizontalAdvance(label.left(20)) + fm.horizontalAdvance(QChar(0x2026));
        ASSERT_GT(fm.horizontalAdvance(label.left(20)), fm.averageCharWidth() * 20) << "wider than 20 average characters";
        t->setColumnWidth(0, least - less);
        SettleScreen();
        const QStringList faults = LayoutCheck::LayoutFaults(&window);
        const bool cut = std::any_of(faults.begin(), faults.end(), [](const QString& f) { return f.startsWith(QStringLiteral("labels: column \"Label\" cuts cell")); });
        EXPECT_EQ(cut, less > 0) << Joined(faults);
    }
}

// A fee table's cell follows a figure set after its dialog is shown (the
// layout check then finds it whole), and grows no wider than 24 digits: a
// longer figure scrolls, and the check reports it cut.
TEST(LayoutCheck, AFeeCellFollowsItsFigureUpToTwentyFourDigits)
{
    QDialog window;
    window.setObjectName("feeWindow");
    auto* layout = new QVBoxLayout(&window);
    const feedialog::FeeTable table = feedialog::MakeFeeTable(&window, {QStringLiteral("Original"), QStringLiteral("Replacement"), QStringLiteral("Difference")},
                                                              {QStringLiteral("original"), QStringLiteral("replacement"), QStringLiteral("difference")});
    feedialog::LabelFeeRows(table.row_labels, QStringLiteral("KRV"), QStringLiteral("USD"));
    layout->addLayout(table.grid);
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < feedialog::FEE_ROWS; ++r) table.cells[c][r]->setText(QStringLiteral("0.1"));
    }
    ASSERT_TRUE(ShowExposed(window));
    QLineEdit* cell = table.cells[2][0];
    const auto fault_of_cell = [&] {
        SettleScreen();
        window.resize(window.sizeHint().expandedTo(window.size()));
        SettleScreen();
        const QStringList faults = LayoutCheck::LayoutFaults(&window);
        return std::any_of(faults.begin(), faults.end(), [](const QString& f) { return f.startsWith(QStringLiteral("difference1: text")); });
    };
    const auto width_for = [&](const QString& figure) {
        cell->setText(figure);
        return cell->minimumSizeHint().width();
    };
    // Set after the show: the cell widens to the figure.
    cell->setText(QStringLiteral("+0.00004801234567"));
    EXPECT_FALSE(fault_of_cell()) << cell->width();
    // The width follows the digits up to 24 of them, then stops.
    const int at_23 = width_for(QString(23, QLatin1Char('0')));
    const int at_24 = width_for(QString(24, QLatin1Char('0')));
    const int at_25 = width_for(QString(25, QLatin1Char('0')));
    const int at_40 = width_for(QString(40, QLatin1Char('0')));
    // (24 digits set together may take a pixel or two less than 24 times
    // one digit's advance, the cap.)
    EXPECT_LT(at_23, at_24);
    EXPECT_LE(at_24, at_40);
    EXPECT_EQ(at_25, at_40);
    cell->setText(QString(24, QLatin1Char('0')));
    EXPECT_FALSE(fault_of_cell()) << "24 digits shown whole";
    cell->setText(QString(40, QLatin1Char('0')));
    EXPECT_TRUE(fault_of_cell()) << "40 digits: the cell stops at 24 and the figure is cut";
}


namespace {

const std::unique_ptr<const PlatformStyle>& Style()
{
    static const std::unique_ptr<const PlatformStyle> style(PlatformStyle::Instantiate(QStringLiteral("other")));
    return style;
}

struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
    //! What the user does once the dialog is shown, if anything.
    std::function<void(QWidget&)> act{};
    //! Widgets that must lie wholly on the screen after that.
    std::vector<const char*> reachable{};
};

//! The first-run dialog as the node's options leave it: -prune set (or
//! not) when the dialog reads it, and unset again afterwards.
std::unique_ptr<QWidget> MakeIntro(const char* prune)
{
    if (prune) g_args.ForceSetArg("-prune", prune);
    auto intro = std::make_unique<Intro>(nullptr, 12, 4);
    g_args.LockSettings([](util::Settings& settings) { settings.forced_values.erase("prune"); });
    return intro;
}

//! The user ticks "Limit block chain storage to".
void TickPrune(QWidget& dialog)
{
    auto* prune = dialog.findChild<QCheckBox*>(QStringLiteral("prune"));
    ASSERT_NE(prune, nullptr);
    ASSERT_FALSE(prune->isChecked());
    QTest::mouseClick(prune, Qt::LeftButton, {}, QPoint(8, prune->height() / 2));
    ASSERT_TRUE(prune->isChecked());
    SettleScreen();
}

const std::vector<const char*> INTRO_CONTROLS{"prune", "pruneGB", "buttonBox"};

const QString CONFIDENTIAL_ADDRESS = QStringLiteral(
    "ql1qq25qgjwaaugdzags43csa8z3saguwg3l8rrla3z3rstkt8gdxq2e42ya5r9n9axqcn8qqcpxg8utpe84gkccst5vdy7aca58e");

/** The sizes the program gives the window while this lives (not the
 *  window system's reports of them). */
class SizesTaken : public QObject
{
public:
    explicit SizesTaken(QWidget& window) : m_window(window) { m_window.installEventFilter(this); }
    ~SizesTaken() override { m_window.removeEventFilter(this); }
    std::vector<QSize> sizes;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Resize && !event->spontaneous()) {
            sizes.push_back(static_cast<QResizeEvent*>(event)->size());
        }
        return false;
    }

private:
    QWidget& m_window;
};

//! The watch-only send confirmation of a payment to a long confidential
//! address, with the details given.
std::unique_ptr<QWidget> MakeConfirmation(const QString& details)
{
    return std::make_unique<SendConfirmationDialog>(
        QStringLiteral("Confirm send coins"),
        QStringLiteral("Do you want to create this transaction?<br><br>1.12345678 KRV to '%1'<br>(%2)")
            .arg(QStringLiteral("Quarterly payment to the workshop's supplier of oak and walnut boards"), CONFIDENTIAL_ADDRESS),
        QStringLiteral("Please, review your transaction proposal. This will produce a Partially Signed Quillon Transaction "
                       "which you can save or copy and then sign with an offline wallet."),
        details, 3, false, true, nullptr);
}

//! The user clicks "Show Details...".
void ShowDetails(QWidget& dialog)
{
    QAbstractButton* details = nullptr;
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->text().startsWith(QStringLiteral("Show Details"))) details = button;
    }
    ASSERT_NE(details, nullptr);
    QTest::mouseClick(details, Qt::LeftButton);
    SettleScreen();
    ASSERT_TRUE(details->text().startsWith(QStringLiteral("Hide Details")));
}

class DialogLayout : public GuiChainTest
{
protected:
    //! The sign and verify dialog checks the public keys it is given.
    ECCVerifyHandle m_verify;
};

const DialogCase DIALOG_CASES[] = {
    {"intro", [] { return MakeIntro(nullptr); }, {}, INTRO_CONTROLS},
    {"intro_pruned", [] { return MakeIntro(nullptr); }, TickPrune, INTRO_CONTROLS},
    {"intro_prune_option", [] { return MakeIntro("2000"); }, {}, INTRO_CONTROLS},
    {"about", [] { return std::make_unique<HelpMessageDialog>(nullptr, true); }},
    {"help", [] { return std::make_unique<HelpMessageDialog>(nullptr, false); }},
    {"sign_verify", [] { return std::make_unique<SignVerifyMessageDialog>(Style().get(), nullptr); }},
    {"create_wallet", [] { return std::make_unique<CreateWalletDialog>(nullptr); }},
    {"options", [] { return std::make_unique<OptionsDialog>(nullptr, true); }},
    {"passphrase", [] { return std::make_unique<AskPassphraseDialog>(AskPassphraseDialog::EncryptWallet, nullptr); }},
    {"rescan_progress", [] {
         // As the window's progress dialog shows a rescan half done.
         auto dialog = std::make_unique<QProgressDialog>(QStringLiteral("Rescanning… "), QString(), 0, 100);
         dialog->setObjectName(QStringLiteral("progressDialog"));
         GUIUtil::PolishProgressDialog(dialog.get());
         dialog->setAutoClose(false);
         dialog->setValue(50);
         return dialog;
     }},
    {"watchonly_confirmation_details", [] { return MakeConfirmation(QStringLiteral("Inputs: 2\nOutputs: 3 (1 change)\nSize: 1,204 bytes")); },
     ShowDetails},
    {"watchonly_confirmation", [] { return MakeConfirmation(QString()); }},
};

} // namespace

TEST_F(DialogLayout, EveryDialogFitsItsScreen)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        GTEST_SKIP() << "needs a real screen (run by gui_layout_dialogs.py under Xvfb)";
    }
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
    for (const DialogCase& c : DIALOG_CASES) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> dialog = c.make();
        ASSERT_TRUE(ShowExposed(*dialog));
        if (c.act) c.act(*dialog);
        EXPECT_TRUE(SaveScreenshot(*dialog, QStringLiteral("layout_%1_%2").arg(QString::fromLatin1(c.name), size)));
        const QStringList faults = LayoutCheck::LayoutFaults(dialog.get());
        EXPECT_TRUE(faults.isEmpty()) << "at " << size.toStdString() << ":\n" << Joined(faults);
        // Asked to lay out again with nothing changed (as when it becomes
        // the active window, or a countdown's text returns to a button), a
        // shown dialog keeps the size it fits at. A size it passes through
        // on the way is one the user sees: the window system reports each
        // later, and a check may measure it.
        {
            const QSize settled = dialog->size();
            SizesTaken taken(*dialog);
            QCoreApplication::postEvent(dialog.get(), new QEvent(QEvent::LayoutRequest));
            QCoreApplication::sendPostedEvents(dialog.get(), QEvent::LayoutRequest);
            SettleScreen();
            for (const QSize& passed : taken.sizes) {
                EXPECT_EQ(passed, settled) << "a layout request made it " << passed.width() << "x" << passed.height() << " on the way, "
                                           << "shown at " << settled.width() << "x" << settled.height() << " at " << size.toStdString();
            }
        }
        const QRect area = dialog->screen()->availableGeometry();
        for (const char* name : c.reachable) {
            const auto* widget = dialog->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(widget, nullptr) << name;
            const QRect shown(widget->mapToGlobal(QPoint(0, 0)), widget->size());
            EXPECT_TRUE(widget->isVisible() && area.contains(shown))
                << name << " at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height() << ", off the "
                << area.width() << "x" << area.height() << " screen at " << size.toStdString();
        }
        dialog->hide();
    }
}

// Showing or hiding the details sizes a message box at once, without a
// layout request, back to its own width limit (narrower than the address
// needs on a screen wider than 1024 pixels): the send confirmation keeps
// the width it opened at, at once and once the window system has answered
// every size asked for on the way.
TEST_F(DialogLayout, TheSendConfirmationKeepsItsWidthAsItsDetailsShowAndHide)
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        GTEST_SKIP() << "needs a real screen (run by gui_layout_dialogs.py under Xvfb)";
    }
    std::unique_ptr<QWidget> dialog = MakeConfirmation(QStringLiteral("Inputs: 2\nOutputs: 3 (1 change)\nSize: 1,204 bytes"));
    ASSERT_TRUE(ShowExposed(*dialog));
    const int opened = dialog->width();
    QAbstractButton* details = nullptr;
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text().startsWith(QStringLiteral("Show Details"))) details = button;
    }
    ASSERT_NE(details, nullptr);
    for (const char* now : {"Hide Details", "Show Details"}) {
        SCOPED_TRACE(now);
        details->click();
        ASSERT_TRUE(details->text().startsWith(QString::fromLatin1(now)));
        EXPECT_EQ(dialog->width(), opened);
        SettleScreen();
        EXPECT_EQ(dialog->width(), opened);
    }
}
