// The address book pages over a real wallet of the in-process regtest
// node, driven as a user would: both books in editing and selection mode,
// the search box's wildcard patterns, New (the new row is selected once it
// arrives), Edit from the context menu, Delete without a question, Copy,
// the export of the filtered rows read back by a small CSV reader, a failed
// export, and the picks of a selection page (nothing chosen is a
// rejection). The main window's address-book actions open the view's two
// windows.
#include <qt/addressbookfilter.h>
#include <qt/addressbookpage.h>
#include <qt/addresstablemodel.h>
#include <qt/clientmodel.h>
#include <qt/editaddressdialog.h>
#include <qt/platformstyle.h>
#include <qt/walletmodel.h>
#include <qt/walletview.h>
#include <test/qt/address_fixture.h>
#include <test/qt/boxsequence.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>
#include <test/util/temp_dir.h>

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

#include <csignal>
#include <fstream>
#include <iterator>

#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace addresstest;

namespace {

/** While it lives, every file this process writes is held to limit bytes
 *  (a write beyond fails as on a full disk, without the signal that would
 *  end the process). */
class ProcessFileSizeLimit
{
public:
    explicit ProcessFileSizeLimit(rlim_t limit)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        struct rlimit held = m_saved;
        held.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &held);
    }
    ~ProcessFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    ProcessFileSizeLimit(const ProcessFileSizeLimit&) = delete;
    ProcessFileSizeLimit& operator=(const ProcessFileSizeLimit&) = delete;

private:
    struct rlimit m_saved {};
    void (*m_signal)(int){nullptr};
};

/** Reads a comma-separated file: fields in double quotes (inner quotes
 *  doubled, line breaks allowed inside) or bare. */
std::vector<QStringList> ReadCsv(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(file.readAll());
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
            any = true;
        } else if (c == ',') {
            row << field;
            field.clear();
        } else if (c == '\n') {
            row << field;
            rows.push_back(row);
            row.clear();
            field.clear();
            any = false;
        } else if (c != '\r') {
            field += c;
            any = true;
        }
    }
    if (any || !row.isEmpty()) {
        row << field;
        rows.push_back(row);
    }
    return rows;
}

struct PageWidgets {
    QLabel* explanation;
    QLineEdit* search;
    QTableView* table;
    QPushButton* new_address;
    QPushButton* copy;
    QPushButton* remove;
    QPushButton* export_button;
    QPushButton* close;
    QMenu* menu;
};

PageWidgets WidgetsOf(AddressBookPage& page)
{
    return {page.findChild<QLabel*>("labelExplanation"), page.findChild<QLineEdit*>("searchLineEdit"),
            page.findChild<QTableView*>("tableView"),    page.findChild<QPushButton*>("newAddress"),
            page.findChild<QPushButton*>("copyAddress"), page.findChild<QPushButton*>("deleteAddress"),
            page.findChild<QPushButton*>("exportButton"), page.findChild<QPushButton*>("closeButton"),
            page.findChild<QMenu*>()};
}

/** The shown rows as "label|address" in the table's order. */
QStringList ShownRows(QTableView* table)
{
    QStringList rows;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        rows << table->model()->index(row, 0).data().toString() + "|" + table->model()->index(row, 1).data().toString();
    }
    return rows;
}

int ShownRowOf(QTableView* table, const QString& address)
{
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        if (table->model()->index(row, 1).data().toString() == address) return row;
    }
    return -1;
}

void ClickRow(QTableView* table, int row)
{
    const QRect rect = table->visualRect(table->model()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
}

QStringList MenuTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    return texts;
}

QAction* MenuAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

} // namespace

TEST(AddressBookPageOnRegtestNode, BooksSearchEditExportAndPicks)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    WalletRegtestNode node;
    std::string error;
    ASSERT_TRUE(node.Start(error)) << error;
    CreateWallet(node, "books");
    const QString alice = NewAddress(node, "books", "alice", "legacy");
    const QString unlabelled = NewAddress(node, "books", "", "bech32");
    const QString nested = NewAddress(node, "books", "Bob [work]", "p2sh-segwit");
    const QString friend_address = OutsideAddress(0x11);
    const QString shop = OutsideAddress(0x12);
    const QString tricky_label = "=Shop, \"quoted\"\nline <b>x</b>";
    Command(node, "books", "setlabel", Args({friend_address.toStdString(), "friend"}));
    Command(node, "books", "setlabel", Args({shop.toStdString(), tricky_label.toStdString()}));

    AddressBookModels book(node.Node(), TakeWallet(node.Node(), "books"));
    AddressTableModel* const table = book.table;

    // The sending book in editing mode.
    AddressBookPage sending(book.style.get(), AddressBookPage::Editing, AddressBookPage::SendingBook);
    sending.setModel(table);
    sending.resize(760, 380);
    sending.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sending));
    PageWidgets s = WidgetsOf(sending);
    ASSERT_TRUE(s.explanation && s.search && s.table && s.new_address && s.copy && s.remove && s.export_button && s.close && s.menu);
    QAbstractItemModelTester proxy_tester(s.table->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(sending.windowTitle(), "Sending addresses");
    EXPECT_EQ(s.explanation->text(),
              "These are your Korvane addresses for sending payments. Always check the amount and the receiving address before sending coins.");
    EXPECT_TRUE(s.new_address->isVisible());
    EXPECT_TRUE(s.remove->isVisible());
    EXPECT_TRUE(s.export_button->isVisible());
    EXPECT_FALSE(s.remove->isEnabled());
    EXPECT_FALSE(s.copy->isEnabled());
    EXPECT_EQ(s.close->text(), "C&lose");
    EXPECT_EQ(MenuTexts(s.menu), (QStringList{"&Copy Address", "Copy &Label", "&Edit", "&Delete"}));
    // Sorted by label, case-insensitively; the label shown as typed.
    EXPECT_EQ(ShownRows(s.table), (QStringList{tricky_label + "|" + shop, "friend|" + friend_address}));

    // The receiving book: New and Delete hidden, no Delete entry.
    AddressBookPage receiving(book.style.get(), AddressBookPage::Editing, AddressBookPage::ReceivingBook);
    receiving.setModel(table);
    receiving.resize(760, 380);
    receiving.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&receiving));
    PageWidgets r = WidgetsOf(receiving);
    EXPECT_EQ(receiving.windowTitle(), "Receiving addresses");
    EXPECT_EQ(r.explanation->text(),
              "These are your Korvane addresses for receiving payments. Use the 'Create new receiving address' button in the receive tab "
              "to create new addresses.\nSigning is only possible with addresses of the type 'legacy'.");
    EXPECT_FALSE(r.new_address->isVisible());
    EXPECT_FALSE(r.remove->isVisible());
    EXPECT_EQ(MenuTexts(r.menu), (QStringList{"&Copy Address", "Copy &Label", "&Edit"}));
    EXPECT_EQ(ShownRows(r.table), (QStringList{"(no label)|" + unlabelled, "alice|" + alice, "Bob [work]|" + nested}));
    ClickRow(r.table, 1);
    EXPECT_TRUE(r.copy->isEnabled());
    EXPECT_FALSE(r.remove->isVisible());
    EXPECT_TRUE(SaveScreenshot(receiving, "addressbook_receiving_editing"));

    // Search: case-insensitive, anywhere, wildcards; odd patterns never crash.
    struct Search {
        QString pattern;
        int rows;
    };
    // "[work]" is a class of four letters: it finds "(no label)" and "Bob
    // [work]" by their labels, alice's row only where her random address
    // holds one of them.
    const auto has_work_letter = [](const QString& address) {
        const QString text = address.toLower(); // the search ignores case
        return text.contains(QLatin1Char('w')) || text.contains(QLatin1Char('o')) || text.contains(QLatin1Char('r')) ||
               text.contains(QLatin1Char('k'));
    };
    // "ALI" finds alice by her label, another row only where its random
    // address holds those letters.
    const auto holds_ali = [](const QString& address) { return address.contains(QLatin1String("ali"), Qt::CaseInsensitive); };
    const Search searches[] = {
        {"ALI", 1 + (holds_ali(unlabelled) ? 1 : 0) + (holds_ali(nested) ? 1 : 0)}, {"(no label)", 1}, {"*", 3}, {"Bob ?work", 1}, {"[", 0}, {"\\", 0}, {"?", 3},
        {"[work]", 2 + (has_work_letter(alice) ? 1 : 0)}, {alice.mid(3, 8), 1}, {"zzzz", 0}, {"", 3},
    };
    for (const Search& search : searches) {
        TypeInto(r.search, search.pattern);
        EXPECT_EQ(r.table->model()->rowCount(), search.rows) << search.pattern.toStdString();
    }

    // Edit a receiving label from the context menu.
    ClickRow(r.table, ShownRowOf(r.table, alice));
    {
        WhenShown<EditAddressDialog> edit([](EditAddressDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Edit receiving address");
            EXPECT_FALSE(dialog->findChild<QLineEdit*>("addressEdit")->isEnabled());
            TypeInto(dialog->findChild<QLineEdit*>("labelEdit"), "alice 2");
            EXPECT_TRUE(SaveScreenshot(*dialog, "addressbook_edit_receiving"));
            QTest::mouseClick(dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        MenuAction(r.menu, "&Edit")->trigger();
        ASSERT_TRUE(ProcessEventsUntil([&] { return edit.Done(); }));
    }
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownRowOf(r.table, alice) >= 0 &&
                                                r.table->model()->index(ShownRowOf(r.table, alice), 0).data().toString() == "alice 2"; }));

    // New sending address: typed into the dialog the New button runs; the
    // row is selected once it arrives.
    const QString fresh = OutsideAddress(0x33);
    {
        WhenShown<EditAddressDialog> add([&](EditAddressDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "New sending address");
            TypeInto(dialog->findChild<QLineEdit*>("labelEdit"), "Zed");
            TypeInto(dialog->findChild<QLineEdit*>("addressEdit"), fresh);
            QTest::mouseClick(dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        QTest::mouseClick(s.new_address, Qt::LeftButton);
        EXPECT_TRUE(add.Done());
    }
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const QModelIndexList selected = s.table->selectionModel()->selectedRows(1);
        return selected.size() == 1 && selected.first().data().toString() == fresh;
    }));
    EXPECT_TRUE(s.remove->isEnabled());
    EXPECT_TRUE(s.copy->isEnabled());
    // A later insertion does not move the selection.
    Command(node, "books", "setlabel", Args({OutsideAddress(0x34).toStdString(), "Later"}));
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownRowOf(s.table, OutsideAddress(0x34)) >= 0; }));
    EXPECT_EQ(s.table->selectionModel()->selectedRows(1).first().data().toString(), fresh);
    EXPECT_TRUE(SaveScreenshot(sending, "addressbook_sending_editing"));

    // Copy, then Delete with no question: the row goes with the notification.
    QTest::mouseClick(s.copy, Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), fresh);
    ClickRow(s.table, ShownRowOf(s.table, shop));
    MenuAction(s.menu, "Copy &Label")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), tricky_label);
    ClickRow(s.table, ShownRowOf(s.table, OutsideAddress(0x34)));
    QTest::mouseClick(s.remove, Qt::LeftButton);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ShownRowOf(s.table, OutsideAddress(0x34)) < 0; }));
    EXPECT_EQ(table->purposeOfAddress(OutsideAddress(0x34)), "");

    // Export: the filtered rows only, stored labels, everything quoted.
    const testutil::TempDir dir("korvane_test_qt_addrexport");
    TypeInto(s.search, "s");
    const QStringList filtered = ShownRows(s.table);
    ASSERT_EQ(filtered.size(), 1); // the shop's label holds the only "s"
    {
        const QString path = QString::fromStdString((dir.path() / "book").string());
        auto typer = TypeFileName(path);
        QTest::mouseClick(s.export_button, Qt::LeftButton);
        EXPECT_TRUE(typer->Done());
        const std::vector<QStringList> csv = ReadCsv(path + ".csv");
        ASSERT_EQ(csv.size(), 2u);
        EXPECT_EQ(csv[0], (QStringList{"Label", "Address"}));
        EXPECT_EQ(csv[1], (QStringList{tricky_label, shop}));
        QFile raw(path + ".csv");
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        EXPECT_TRUE(raw.readAll().startsWith("\"Label\",\"Address\"\n\"=Shop, \"\"quoted\"\"\nline"));
    }
    TypeInto(s.search, "");
    {
        const QString path = QString::fromStdString((dir.path() / "all.csv").string());
        auto typer = TypeFileName(path);
        QTest::mouseClick(s.export_button, Qt::LeftButton);
        const std::vector<QStringList> csv = ReadCsv(path);
        ASSERT_EQ(csv.size(), 4u);
        EXPECT_EQ(csv[1], (QStringList{tricky_label, shop}));
        EXPECT_EQ(csv[2], (QStringList{"friend", friend_address}));
        EXPECT_EQ(csv[3], (QStringList{"Zed", fresh}));
    }
    {
        // A file where the folder should be: the write fails with the message.
        std::ofstream(dir.path() / "plainfile") << "x";
        const QString path = QString::fromStdString((dir.path() / "plainfile" / "x.csv").string());
        auto typer = TypeFileName(path);
        const ModalBox box = AnswerModalBox([&] { QTest::mouseClick(s.export_button, Qt::LeftButton); }, "OK");
        EXPECT_TRUE(typer->Done());
        EXPECT_EQ(box.title, "Exporting Failed");
        EXPECT_EQ(box.text, "There was an error trying to save the address list to " + path + ". Please try again.");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
    }

    {
        // A write that fails part-way (the disk fills up) over an earlier
        // export: the earlier file stays as it was, and nothing is left beside
        // it. Every file of the process is held to a few bytes while the
        // export runs (the limit binds root too).
        const QString path = QString::fromStdString((dir.path() / "earlier.csv").string());
        std::ofstream(dir.path() / "earlier.csv") << "earlier export\n";
        const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
        auto typer = TypeFileName(path);
        // The file dialog asks before an existing file is replaced: Yes.
        BoxSequence boxes({"Yes", "OK"});
        {
            ProcessFileSizeLimit limit(32);
            QTest::mouseClick(s.export_button, Qt::LeftButton);
        }
        EXPECT_TRUE(typer->Done());
        ASSERT_EQ(boxes.Boxes().size(), 2);
        EXPECT_EQ(boxes.Boxes()[1].title, "Exporting Failed");
        EXPECT_EQ(boxes.Boxes()[1].icon, QMessageBox::Critical);
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), QByteArray("earlier export\n"));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before);
    }

    // Selection pages: nothing chosen is a rejection, also through Choose;
    // a double click returns the row's address.
    {
        AddressBookPage pick(book.style.get(), AddressBookPage::Selection, AddressBookPage::SendingBook);
        pick.setModel(table);
        pick.resize(760, 380);
        pick.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pick));
        PageWidgets p = WidgetsOf(pick);
        EXPECT_EQ(pick.windowTitle(), "Choose the address to send coins to");
        EXPECT_EQ(p.close->text(), "C&hoose");
        EXPECT_FALSE(p.export_button->isVisible());
        EXPECT_EQ(p.table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QTest::mouseClick(p.close, Qt::LeftButton);
        EXPECT_EQ(pick.result(), QDialog::Rejected);
        EXPECT_EQ(pick.chosenAddress(), "");
        pick.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pick));
        const int row = ShownRowOf(p.table, friend_address);
        ClickRow(p.table, row);
        ASSERT_EQ(p.table->selectionModel()->selectedRows().size(), 1);
        EXPECT_TRUE(SaveScreenshot(pick, "addressbook_sending_selection"));
        const QRect rect = p.table->visualRect(p.table->model()->index(row, 1));
        // A double click as the window system delivers it: press, release,
        // double-click, release.
        QTest::mouseClick(p.table->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(p.table->viewport(), Qt::LeftButton, {}, rect.center());
        EXPECT_EQ(pick.result(), QDialog::Accepted);
        EXPECT_EQ(pick.chosenAddress(), friend_address);
        EXPECT_FALSE(pick.isVisible());
    }
    {
        AddressBookPage pick(book.style.get(), AddressBookPage::Selection, AddressBookPage::ReceivingBook);
        pick.setModel(table);
        pick.resize(760, 380);
        pick.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pick));
        PageWidgets p = WidgetsOf(pick);
        EXPECT_EQ(pick.windowTitle(), "Choose the address to receive coins with");
        ClickRow(p.table, ShownRowOf(p.table, nested));
        EXPECT_TRUE(SaveScreenshot(pick, "addressbook_receiving_selection"));
        QTest::mouseClick(p.close, Qt::LeftButton);
        EXPECT_EQ(pick.result(), QDialog::Accepted);
        EXPECT_EQ(pick.chosenAddress(), nested);
    }

    // The wallet view's two windows open from its slots.
    receiving.close();
    sending.close();
    {
        WalletView view(book.model.get(), book.style.get(), nullptr);
        view.usedSendingAddresses();
        auto* shown = VisibleTopLevel<AddressBookPage>();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->windowTitle(), "Sending addresses");
        EXPECT_EQ(WidgetsOf(*shown).table->model()->rowCount(), 3);
        shown->close();
        view.usedReceivingAddresses();
        shown = VisibleTopLevel<AddressBookPage>();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->windowTitle(), "Receiving addresses");
        shown->close();
    }

    book.model.reset();
    node.Shutdown();
}
