// The details window of one history row: the row's HTML description in a
// read-only pane, titled with the transaction id, and, while the wallet may
// still abandon the transaction, a button that gives it up. A snapshot: the
// text and the button are fixed when the window opens. GUI thread.
#ifndef KORVANE_QT_TRANSACTIONDESCDIALOG_H
#define KORVANE_QT_TRANSACTIONDESCDIALOG_H

#include <uint256.h>

#include <QDialog>

class QModelIndex;
class QPushButton;
class WalletModel;

namespace Ui {
class TransactionDescDialog;
}

class TransactionDescDialog : public QDialog
{
    Q_OBJECT

public:
    /** index: a row of the transaction table or of a proxy over it. */
    explicit TransactionDescDialog(const QModelIndex& index, WalletModel* model, QWidget* parent = nullptr);
    ~TransactionDescDialog() override;

    QPushButton* abandonButton() const { return m_abandon_button; }

private Q_SLOTS:
    void abandon();

private:
    Ui::TransactionDescDialog* ui;
    WalletModel* m_wallet_model;
    uint256 m_txid;
    QPushButton* m_abandon_button{nullptr};
};

#endif // KORVANE_QT_TRANSACTIONDESCDIALOG_H
