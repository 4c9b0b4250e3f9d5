/*
 * Builds a dialog that shows either the about text or the option help, and a notice for the
 * shutdown. The dialog's constructor fills one of the form's two areas, hides the other and keeps
 * a plain copy in m_text, from which writeToConsole() prints without reading the widgets.
 * LicenceToHtml() and FillOptionsTable() do the formatting for the two modes and work only on what
 * they are given. The notice is made by showCentredOn(), which measures it before placing it, and
 * it refuses every close request.
 */
#include <qt/utilitydialog.h>

#include <qt/forms/ui_helpmessagedialog.h>

#include <clientversion.h>
#include <common/args.h>
#include <qt/guiassert.h>
#include <qt/guiutil_window.h>
#include <util/strencodings.h>
#include <util/system.h>

#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextTable>
#include <QTextTableFormat>
#include <QVBoxLayout>

#include <cstdio>

namespace {
const QString PACKAGE_NAME = QStringLiteral("Korvane Raze");
}

QString HelpMessageDialog::LicenceToHtml(const QString& licence)
{
    QString html = licence;
    // Inverted greediness makes the pattern minimal, so two addresses on one line give two links.
    // This runs before the line breaks are made, since an inserted break tag would itself match
    // and become a link.
    static const QRegularExpression address(QStringLiteral("<(.*)>"), QRegularExpression::InvertedGreedinessOption);
    html.replace(address, QStringLiteral("<a href=\"\\1\">\\1</a>"));
    html.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
    return html;
}

void HelpMessageDialog::FillOptionsTable(QTextCursor& cursor, const QString& usage)
{
    QTextTableFormat tf;
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_None);
    tf.setCellPadding(2);
    QVector<QTextLength> widths;
    widths << QTextLength(QTextLength::PercentageLength, 35);
    widths << QTextLength(QTextLength::PercentageLength, 65);
    tf.setColumnWidthConstraints(widths);

    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);

    for (const QString& line : usage.split(QStringLiteral("\n"))) {
        if (line.startsWith(QStringLiteral("  -"))) {
            // An option line before any title has no table yet: it opens one.
            if (!cursor.currentTable()) cursor.insertTable(1, 2, tf);
            // The new row must exist before the cursor can step to it. From the description cell
            // of the option above, PreviousCell goes to that row's first cell and NextRow on to
            // the first cell of the new row.
            cursor.currentTable()->appendRows(1);
            cursor.movePosition(QTextCursor::PreviousCell);
            cursor.movePosition(QTextCursor::NextRow);
            cursor.insertText(line.trimmed());
            cursor.movePosition(QTextCursor::NextCell);
        } else if (line.startsWith(QStringLiteral("   "))) {
            // Help text wrapped over several lines is joined up in the description cell, where the
            // option line left the cursor; the trailing blank keeps the words apart.
            cursor.insertText(line.trimmed() + QLatin1Char(' '));
        } else if (!line.isEmpty()) {
            if (cursor.currentTable()) cursor.currentTable()->appendRows(1);
            cursor.movePosition(QTextCursor::Down);
            cursor.insertText(line.trimmed(), bold);
            cursor.insertTable(1, 2, tf);
        }
    }
}

HelpMessageDialog::HelpMessageDialog(QWidget* parent, bool about)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ui(new Ui::HelpMessageDialog)
{
    m_ui->setupUi(this);
    const QString version = PACKAGE_NAME + " " + tr("version") + " " + QString::fromStdString(FormatFullVersion());

    if (about) {
        setWindowTitle(tr("About %1").arg(PACKAGE_NAME));
        const std::string licence_text = FormatAboutText();
        const QString licence = QString::fromStdString(licence_text);
        QString licence_html = LicenceToHtml(licence);
        // A link's shown address wraps as one word, never after its "//"
        // or at a "/" or "-" inside it: a word joiner follows each of them
        // in the text (the link's target keeps its plain address).
        static const QRegularExpression link_text(QStringLiteral("\">([^<]*)</a>"));
        QString joined;
        int last = 0;
        // The text is rebuilt in pieces, as inserting into licence_html would shift the positions
        // still to come. Each round copies the markup up to the shown address, then the address
        // with its joiners; last then stands at the closing tag, which goes with the next piece or
        // the tail.
        for (auto it = link_text.globalMatch(licence_html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            QString shown = m.captured(1);
            for (const QChar breaker : {QLatin1Char('/'), QLatin1Char('-'), QLatin1Char('.')}) {
                shown.replace(breaker, QString(breaker) + QChar(0x2060));
            }
            joined += licence_html.mid(last, m.capturedStart(1) - last) + shown;
            last = m.capturedEnd(1);
        }
        licence_html = joined + licence_html.mid(last);
        m_ui->aboutMessage->setTextFormat(Qt::RichText);
        m_ui->scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The plain copy is made from the unmarked licence, wrapped at 79 columns, so no tag or
        // word joiner reaches the console.
        m_text = version + "\n" + QString::fromStdString(FormatParagraph(licence_text, 79, 0));
        m_ui->aboutMessage->setText(version + "<br><br>" + licence_html);
        m_ui->aboutMessage->setWordWrap(true);
        m_ui->helpMessage->setVisible(false);
    } else {
        setWindowTitle(tr("Command-line options"));
        const QString header = QStringLiteral("Usage:  korvane-qt [command-line options]                     \n");
        QTextCursor cursor(m_ui->helpMessage->document());
        cursor.insertText(version);
        cursor.insertBlock();
        cursor.insertText(header);
        cursor.insertBlock();

        const QString usage = QString::fromStdString(g_args.GetHelpText());
        m_text = version + "\n\n" + header + "\n" + usage;
        FillOptionsTable(cursor, usage);
        m_ui->helpMessage->moveCursor(QTextCursor::Start);
        m_ui->scrollArea->setVisible(false);
        m_ui->aboutLogo->setVisible(false);
    }
    GUIUtil::AddCloseWindowShortcut(this);
}

HelpMessageDialog::~HelpMessageDialog()
{
    delete m_ui;
}

void HelpMessageDialog::present()
{
    exec();
}

void HelpMessageDialog::writeToConsole()
{
    std::fprintf(stdout, "%s\n", m_text.toLocal8Bit().constData());
}

// setupUi() connects this slot by its name, made of the object and the signal, so renaming the
// slot or the button cuts the tie.
void HelpMessageDialog::on_okButton_accepted()
{
    close();
}

ShutdownWindow::ShutdownWindow(QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f)
{
    QVBoxLayout* layout = new QVBoxLayout();
    layout->addWidget(new QLabel(tr("%1 is shutting down…").arg(PACKAGE_NAME) + "<br /><br />" +
                                 tr("Do not shut down the computer until this window disappears.")));
    setLayout(layout);
    GUIUtil::AddCloseWindowShortcut(this);
}

QWidget* ShutdownWindow::showCentredOn(QMainWindow* window)
{
    GUI_ASSERT(window != nullptr, "ShutdownWindow::showCentredOn");
    QWidget* shutdownWindow = new ShutdownWindow();
    shutdownWindow->setWindowTitle(window->windowTitle());
    // Laid out first, so that its real size is centred, not Qt's default.
    shutdownWindow->adjustSize();
    // The centre is found in the window's own coordinates and turned into screen ones: an 801 by
    // 601 window has it at (400, 300), and a 300 by 100 notice then starts 150 left of and 50
    // above that point.
    const QPoint global = window->mapToGlobal(QPoint((window->width() - 1) / 2, (window->height() - 1) / 2));
    shutdownWindow->move(global.x() - shutdownWindow->width() / 2, global.y() - shutdownWindow->height() / 2);
    shutdownWindow->show();
    return shutdownWindow;
}

void ShutdownWindow::closeEvent(QCloseEvent* event)
{
    // This refuses close() from the program too; the notice goes when it is hidden or deleted.
    event->ignore();
}
