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
    /** After the box sizes itself as it opens (it holds itself to the
     *  screen's width less 480 px above 1024 px), widens it to its text's
     *  longest word, a confidential address, as far as the screen allows.
     *  Once shown it keeps that width: a later layout request, or the
     *  details shown or hidden, only sets the height the width needs (and
     *  widens for the buttons' row). */
    bool event(QEvent* event) override;

private Q_SLOTS:
    void countDown();
    void updateButtons();

private:
    void widenToLongestWord();
    void keepWidth();

    QAbstractButton* m_send_button{nullptr};
    QAbstractButton* m_unsigned_button{nullptr};
    QTimer m_timer;
    int m_seconds_left;
    QString m_send_text;
    bool m_send_enabled;
    QString m_unsigned_text;
    bool m_widening{false};
    //! The width the box was shown at; 0 until then.
    int m_opened_width{0};
};

#endif // KORVANE_QT_SENDCONFIRMATIONDIALOG_H
