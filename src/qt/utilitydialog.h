// Two small windows: HelpMessageDialog, the about box (product, version,
// licence with clickable addresses) or the command-line options (the node's
// option help as a two-column table per group), and ShutdownWindow, the
// notice shown centred over the main window while the node shuts down,
// which the user cannot close. GUI thread only.
#ifndef KORVANE_QT_UTILITYDIALOG_H
#define KORVANE_QT_UTILITYDIALOG_H

#include <QDialog>
#include <QString>
#include <QWidget>

class QMainWindow;
class QTextCursor;

namespace Ui {
class HelpMessageDialog;
}

class HelpMessageDialog : public QDialog
{
    Q_OBJECT

public:
    /** about: the about box; otherwise the command-line options. */
    explicit HelpMessageDialog(QWidget* parent, bool about);
    ~HelpMessageDialog() override;

    /** Runs the dialog modally. */
    void present();
    /** The content as plain text, "%s\n", to standard output. */
    void writeToConsole();
    /** The content as plain text. */
    const QString& plainText() const { return m_text; }

    /** The licence's "<address>" marks made links, each pair on its own
     *  (minimal matching), and "\n" made "<br>". */
    static QString LicenceToHtml(const QString& licence);
    /** Lays the option help out at the cursor: a group title line in bold
     *  followed by a two-column table; "  -" lines open a row (option in
     *  the first cell), "   " lines add their text and one blank to the
     *  description cell. An option line before any title opens a table of
     *  its own. */
    static void FillOptionsTable(QTextCursor& cursor, const QString& usage);

private Q_SLOTS:
    void on_okButton_accepted();

private:
    Ui::HelpMessageDialog* m_ui;
    QString m_text;
};

class ShutdownWindow : public QWidget
{
    Q_OBJECT

public:
    explicit ShutdownWindow(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::Widget);
    /** A new notice, titled as window and centred over it, shown; the caller
     *  owns it. window must not be null. */
    static QWidget* showCentredOn(QMainWindow* window);

protected:
    void closeEvent(QCloseEvent* event) override;
};

#endif // KORVANE_QT_UTILITYDIALOG_H
