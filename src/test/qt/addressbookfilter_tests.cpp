// The address book's filter, set up as the address book page sets it (the
// search box's text as a wildcard pattern, sorted by label) and driven by
// typing into a real search box: rows of the page's own type whose address
// or label holds the text anywhere, in any letter case; never a row of the
// other type; random search texts with wildcard and escape characters are
// answered without a crash.
#include <qt/addressbookfilter.h>

#include <test/primitives/robustness.h>

#include <QApplication>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const QString SENDING = QStringLiteral("S");
const QString RECEIVING = QStringLiteral("R");

struct Entry {
    const char* label;
    const char* address;
    const QString& type;
};

/** The address table's shape: label and address columns, the type as the
 *  label cell's user data. */
void Fill(QStandardItemModel& model, std::initializer_list<Entry> entries)
{
    model.setColumnCount(2);
    for (const Entry& e : entries) {
        auto* label = new QStandardItem(QString::fromUtf8(e.label));
        label->setData(e.type, Qt::UserRole);
        model.appendRow({label, new QStandardItem(QString::fromUtf8(e.address))});
    }
}

struct AddressBookPage {
    QWidget window;
    QLineEdit* search;
    QTableView* view;
    AddressBookSortFilterProxyModel* proxy;

    AddressBookPage(QAbstractItemModel& model, const QString& type)
    {
        auto* layout = new QVBoxLayout(&window);
        search = new QLineEdit(&window);
        view = new QTableView(&window);
        layout->addWidget(search);
        layout->addWidget(view);
        proxy = new AddressBookSortFilterProxyModel(type, &window);
        proxy->setSourceModel(&model);
        QObject::connect(search, &QLineEdit::textChanged, proxy, &QSortFilterProxyModel::setFilterWildcard);
        view->setModel(proxy);
        view->setSortingEnabled(true);
        view->sortByColumn(0, Qt::AscendingOrder);
        window.resize(500, 300);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        search->setFocus();
    }
    /** The labels the view shows, top to bottom. */
    QStringList Shown() const
    {
        QStringList labels;
        for (int row = 0; row < view->model()->rowCount(); ++row) labels.append(view->model()->index(row, 0).data().toString());
        return labels;
    }
    void Type(const QString& text)
    {
        search->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(search, Qt::Key_Backspace);
        } else {
            QTest::keyClicks(search, text);
        }
    }
};

} // namespace

TEST(AddressBookFilter, TypedSearchShowsMatchesOfTheOwnTypeOnly)
{
    QStandardItemModel model;
    Fill(model, {
                    {"Monthly rent payment", "ert1qlandlord0000", SENDING},
                    {"bob", "ert1qBoBXyZ0042", SENDING},
                    {"Alice", "ert1qalice1111", SENDING},
                    {"Alice savings", "ert1qsavings2222", RECEIVING},
                    {"", "ert1qunlabelled3", RECEIVING},
                });
    AddressBookPage sending(model, SENDING);
    AddressBookPage receiving(model, RECEIVING);

    EXPECT_EQ(sending.Shown(), (QStringList{"Alice", "bob", "Monthly rent payment"})); // case-insensitive order
    EXPECT_EQ(receiving.Shown(), (QStringList{"", "Alice savings"}));

    struct Case {
        const char* typed;
        QStringList sending;
        QStringList receiving;
    };
    const Case cases[] = {
        {"RENT", {"Monthly rent payment"}, {}},      // the middle of a label, another case
        {"bobxyz", {"bob"}, {}},                     // by address only
        {"alice", {"Alice"}, {"Alice savings"}},     // each page its own type
        {"ert1q", {"Alice", "bob", "Monthly rent payment"}, {"", "Alice savings"}},
        {"unlabelled", {}, {""}},
        {"r*payment", {"Monthly rent payment"}, {}}, // the wildcard
        {"nobody", {}, {}},
        {"", {"Alice", "bob", "Monthly rent payment"}, {"", "Alice savings"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        sending.Type(QString::fromUtf8(c.typed));
        receiving.Type(QString::fromUtf8(c.typed));
        EXPECT_EQ(sending.search->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(sending.Shown(), c.sending);
        EXPECT_EQ(receiving.Shown(), c.receiving);
    }

    // An entry added while a search is on shows when it matches.
    sending.Type(QStringLiteral("carol"));
    Fill(model, {{"Carol", "ert1qcarol4444", SENDING}, {"carol too", "ert1qcarol5555", RECEIVING}});
    EXPECT_EQ(sending.Shown(), QStringList{"Carol"});
}

TEST(AddressBookFilter, RandomSearchTextsAreAnsweredCleanly)
{
    QStandardItemModel model;
    Fill(model, {
                    {"a[b]*c\\d?", "ert1q[*]\\", SENDING},
                    {"plain", "ert1qplain", SENDING},
                    {"other", "ert1q[*]\\", RECEIVING},
                });
    AddressBookSortFilterProxyModel proxy(SENDING, nullptr);
    proxy.setSourceModel(&model);
    robustness::Rng rng(65);
    const QString alphabet = QStringLiteral("[]*?\\^$.+(){}|abcdert1q ") + QChar(0x00E9) + QChar(0x200B);
    for (int i = 0; i < 2000; ++i) {
        QString text;
        const int length = int(rng.Below(12));
        for (int k = 0; k < length; ++k) text += alphabet[int(rng.Below(uint64_t(alphabet.size())))];
        proxy.setFilterWildcard(text);
        ASSERT_LE(proxy.rowCount(), 2) << text.toStdString();
        for (int row = 0; row < proxy.rowCount(); ++row) {
            EXPECT_EQ(proxy.index(row, 0).data(Qt::UserRole).toString(), SENDING);
        }
    }
    for (const char* text : {"[", "*", "\\", "[*", "a[b]", "?"}) {
        proxy.setFilterWildcard(QString::fromUtf8(text));
        EXPECT_LE(proxy.rowCount(), 2) << text;
    }
    proxy.setFilterWildcard(QStringLiteral("*"));
    EXPECT_EQ(proxy.rowCount(), 2);
}
