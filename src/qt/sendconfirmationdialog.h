// The modal question shown before a transaction leaves the wallet: send it,
// create it unsigned, or cancel. Send and create-unsigned stay disabled for
// a few seconds after the dialog opens, with the seconds left in their
// labels; Cancel is the default. exec gives Yes (send), Save (create
// unsigned) or Cancel. GUI thread only.
#ifndef KORVANE_QT_SENDCONFIRMATIONDIALOG_H
#define KORVANE_QT_SENDCONFIRMATIONDIALOG_H

#include <QMessageBox>
#include <QString>
#include <QTimer>

class QAbstractButton;

class SendConfirmationDialog : public QMessageBox
{
    Q_OBJECT

public:
    SendConfirmationDialog(const QString& title, const QString& text, const QString& informative_text = QString(),
                           const QString& detailed_text = QString(), int seconds = 3, bool enable_send = true,
                           bool always_show_unsigned = true, QWidget* parent = nullptr);
    int exec() override;

protected:
    /** After the box sizes itself (it holds itself to the screen's width
     *  less 480 px above 1024 px), widens it to its text's longest word, a
     *  confidential address, as far as the screen allows. */
    bool event(QEvent* event) override;

private Q_SLOTS:
    void countDown();
    void updateButtons();

private:
    QAbstractButton* m_send_button{nullptr};
    QAbstractButton* m_unsigned_button{nullptr};
    QTimer m_timer;
    int m_seconds_left;
    QString m_send_text;
    bool m_send_enabled;
    QString m_unsigned_text;
    bool m_widening{false};
};

#endif // KORVANE_QT_SENDCONFIRMATIONDIALOG_H
