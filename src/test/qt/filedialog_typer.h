// The GUI tests' answer to a Qt file dialog: made before the action that
// opens one, a FileDialogTyper waits for the next visible file dialog (also
// inside the modal loop the action runs), types the name into its file
// name field and presses Return, as a user would; an empty name cancels
// the dialog instead. It answers one dialog.
#ifndef KORVANE_TEST_QT_FILEDIALOG_TYPER_H
#define KORVANE_TEST_QT_FILEDIALOG_TYPER_H

#include <QString>
#include <QTimer>

class FileDialogTyper
{
public:
    explicit FileDialogTyper(QString name);
    FileDialogTyper(const FileDialogTyper&) = delete;
    FileDialogTyper& operator=(const FileDialogTyper&) = delete;

    /** True once a dialog was answered. */
    bool Answered() const { return m_answered; }
    /** The dialog's title and the file name it offered before it was
     *  answered (empty until then). */
    const QString& Title() const { return m_title; }
    const QString& Suggested() const { return m_suggested; }

private:
    void Poll();

    QString m_name;
    QString m_title;
    QString m_suggested;
    QTimer m_timer;
    bool m_answered{false};
};

#endif // KORVANE_TEST_QT_FILEDIALOG_TYPER_H
