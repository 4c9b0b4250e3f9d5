// The help dialog's two forms and the shutdown notice, as the user sees
// them: the option table (one row per option, description lines joined),
// the about box's links, a notice that does not close; and the table
// builder over any text.
#include <qt/utilitydialog.h>

#include <common/args.h>
#include <init.h>
#include <qt/korvane.h>
#include <random.h>
#include <test/qt/screenshot.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextTable>

#include <gtest/gtest.h>

namespace {

//! Every table cell's text, row by row, of the document's tables.
std::vector<std::vector<QString>> TableRows(QTextDocument& doc)
{
    // Walks the text blocks in document order instead of asking for the tables, so rows of several
    // tables come out in the order they are read. Each entry holds two strings, the first cell's
    // block and the second cell's text, so callers may index 0 and 1.
    std::vector<std::vector<QString>> rows;
    for (QTextBlock b = doc.begin(); b != doc.end(); b = b.next()) {
        QTextCursor c(b);
        QTextTable* t = c.currentTable();
        if (!t) continue;
        QTextTableCell cell = t->cellAt(c);
        // A row is taken at the first block of its column 0 cell. Without this test the blocks of
        // column 1, and further blocks in column 0, would add the same row again.
        if (cell.column() != 0 || b != cell.firstCursorPosition().block()) continue;
        // The selection runs from the cell's first to its last position because a cell may hold
        // more than one block; reading one block's text would drop the rest.
        QTextCursor second = t->cellAt(cell.row(), 1).firstCursorPosition();
        second.setPosition(t->cellAt(cell.row(), 1).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        rows.push_back({b.text(), second.selectedText()});
    }
    return rows;
}

TEST(HelpMessageDialog, OptionLinesMakeRowsAndDescriptionsJoin)
{
    // Two blanks and a dash make an option line. The line under -beta starts with three blanks,
    // which must count as description although it is indented less than the others.
    const QString usage = QStringLiteral(
        "Options:\n\n"
        "  -alpha=<n>\n"
        "       First line of alpha.\n"
        "       Second line of alpha.\n\n"
        "  -beta\n"
        "   three blanks is description text\n\n"
        "UI Options:\n\n"
        "  -gamma\n"
        "       Gamma.\n");
    QTextDocument doc;
    QTextCursor cursor(&doc);
    HelpMessageDialog::FillOptionsTable(cursor, usage);
    const auto rows = TableRows(doc);
    std::vector<std::pair<QString, QString>> got;
    for (const auto& r : rows) {
        // Rows with an empty first cell name no option and are left out of the comparison.
        if (!r[0].isEmpty()) got.emplace_back(r[0], r[1]);
    }
    // The indentation is stripped and one blank is added after every description line, hence the
    // blank at the end of each text, also where there is a single line.
    const std::vector<std::pair<QString, QString>> expected{
        {"-alpha=<n>", "First line of alpha. Second line of alpha. "},
        {"-beta", "three blanks is description text "},
        {"-gamma", "Gamma. "},
    };
    EXPECT_EQ(got, expected);
    // The title is looked up in the whole text because it must not turn up as an option row above.
    EXPECT_TRUE(doc.toPlainText().contains("UI Options:"));
}

TEST(HelpMessageDialog, TableBuilderTakesAnyText)
{
    // Deterministic, so a run that fails can be repeated with the same texts.
    FastRandomContext rng(/*deterministic=*/true);
    // Two pieces make a line, so "  -" with "x" gives an option and "   " with "" a blank
    // description. The last piece is one accented letter in UTF-8.
    const char* pieces[] = {"  -", "   ", "Title:", "", "x", "\t", "  -opt", "<b>", "\xc3\xa9"};
    for (int i = 0; i < 300; ++i) {
        QString usage;
        // Gives 0 to 29 lines, so the empty text is tried too.
        const int lines = static_cast<int>(rng.randrange(30));
        for (int l = 0; l < lines; ++l) {
            usage += QString::fromUtf8(pieces[rng.randrange(std::size(pieces))]);
            usage += QString::fromUtf8(pieces[rng.randrange(std::size(pieces))]);
            usage += QLatin1Char('\n');
        }
        QTextDocument doc;
        QTextCursor cursor(&doc);
        HelpMessageDialog::FillOptionsTable(cursor, usage);
    }
    // An option before any title opens a table of its own.
    QTextDocument doc;
    QTextCursor cursor(&doc);
    HelpMessageDialog::FillOptionsTable(cursor, "  -early\n       Early.\n");
    const auto rows = TableRows(doc);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[0], "-early");
}

TEST(HelpMessageDialog, LicenceAddressesAreSeparateLinks)
{
    // Two addresses on one line show that a link ends at its own closing bracket; a match running
    // on to the last one would make a single link of both. The brackets go and the newline becomes
    // a break.
    EXPECT_EQ(HelpMessageDialog::LicenceToHtml("See <https://a.example> and <https://b.example>\nnext"),
              "See <a href=\"https://a.example\">https://a.example</a> and <a href=\"https://b.example\">https://b.example</a><br>next");
}

TEST(HelpMessageDialog, BothFormsAsShown)
{
    // g_args is shared by the whole process: emptied here so that the two registrations below are
    // what the dialog lists, and again at the end for the tests that follow.
    g_args.ClearArgs();
    RegisterServerOptions(g_args);
    RegisterGuiOptions(g_args);
    {
        HelpMessageDialog about(nullptr, true);
        about.show();
        EXPECT_EQ(about.windowTitle(), "About Korvane Raze");
        QLabel* message = about.findChild<QLabel*>("aboutMessage");
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->text().startsWith("Korvane Raze version v"));
        EXPECT_TRUE(message->text().contains("<a href=\"http"));
        // Checked after show(), because a child of a window not yet shown is invisible anyway.
        EXPECT_FALSE(about.findChild<QTextEdit*>("helpMessage")->isVisible());
        EXPECT_TRUE(about.plainText().startsWith("Korvane Raze version v"));
        EXPECT_TRUE(SaveScreenshot(about, "help_about"));
    }
    {
        HelpMessageDialog options(nullptr, false);
        options.show();
        EXPECT_EQ(options.windowTitle(), "Command-line options");
        QTextEdit* help = options.findChild<QTextEdit*>("helpMessage");
        ASSERT_TRUE(help);
        const QString text = help->toPlainText();
        EXPECT_TRUE(text.contains("Usage:  korvane-qt [command-line options]"));
        EXPECT_TRUE(text.contains("UI Options:"));
        EXPECT_TRUE(text.contains("-choosedatadir"));
        EXPECT_TRUE(text.contains("Choose data directory on startup (default: 0)"));
        EXPECT_FALSE(text.contains("-uiplatform")); // debug-only
        // The plain text keeps the padding blanks and empty lines around the usage line, which the
        // check on the widget's text does not cover.
        EXPECT_TRUE(options.plainText().contains("\n\nUsage:  korvane-qt [command-line options]                     \n\n"));
        EXPECT_TRUE(SaveScreenshot(options, "help_options"));
    }
    g_args.ClearArgs();
}

TEST(ShutdownWindow, CentredTitledAndNotClosable)
{
    QMainWindow main;
    main.setWindowTitle("Korvane Raze - [regtest]");
    main.resize(800, 600);
    main.move(100, 100);
    main.show();
    // The caller owns the notice. Declared after main, it is deleted before the window it was
    // centred on.
    std::unique_ptr<QWidget> notice(ShutdownWindow::showCentredOn(&main));
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->windowTitle(), main.windowTitle());
    QLabel* label = notice->findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QString::fromUtf8("Korvane Raze is shutting down…<br /><br />Do not shut down the computer until this window disappears."));
    // The centre as QRect counts it, from 0 to width - 1: 800 by 600 gives the local point (399,
    // 299), which is then mapped to the screen.
    const QPoint centre = main.mapToGlobal(QPoint((main.width() - 1) / 2, (main.height() - 1) / 2));
    EXPECT_EQ(notice->pos(), QPoint(centre.x() - notice->width() / 2, centre.y() - notice->height() / 2));
    // close() returns false when the widget ignores the close event; Ctrl+W below must leave it
    // open as well.
    EXPECT_FALSE(notice->close());
    QTest::keyClick(notice.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(SaveScreenshot(*notice, "shutdown_window"));
}

} // namespace
