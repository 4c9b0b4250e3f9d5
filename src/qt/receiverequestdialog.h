// The payment request dialog: one request's QR code (its payment URI with
// the address as caption), address, and the amount, label, message and
// wallet name where they are set, with buttons to copy the address, save
// the code and, for a wallet with an external signer, show the address on
// the device. Non-modal; the receive page sets it to delete itself when
// closed. Texts from the wallet or the user are shown as plain text.
#ifndef KORVANE_QT_RECEIVEREQUESTDIALOG_H
#define KORVANE_QT_RECEIVEREQUESTDIALOG_H

#include <qt/sendcoinsrecipient.h>

#include <QDialog>

class WalletModel;
namespace Ui {
class ReceiveRequestDialog;
}

class ReceiveRequestDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReceiveRequestDialog(QWidget* parent = nullptr);
    ~ReceiveRequestDialog() override;

    void setModel(WalletModel* model);
    /** After setModel: it asks the model for the wallet's name and signer. */
    void setInfo(const SendCoinsRecipient& info);
    const SendCoinsRecipient& info() const { return m_info; }

private Q_SLOTS:
    void on_btnCopyURI_clicked();
    void on_btnCopyAddress_clicked();
    void updateDisplayUnit();

private:
    Ui::ReceiveRequestDialog* ui;
    WalletModel* model{nullptr};
    SendCoinsRecipient m_info;
};

#endif // KORVANE_QT_RECEIVEREQUESTDIALOG_H
