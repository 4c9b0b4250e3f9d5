// Signing a text message with one of the wallet's key-hash (legacy)
// addresses, and verifying such a signature against an address (which
// needs no wallet). Results show in each tab's status line, green or red;
// fields whose content caused a failure are marked invalid. The signing
// tab's address picker lists the wallet's key-hash addresses from a table
// of its own, so the wallet model's table and the pages showing it stay as
// they are. GUI thread only.
#ifndef KORVANE_QT_SIGNVERIFYMESSAGEDIALOG_H
#define KORVANE_QT_SIGNVERIFYMESSAGEDIALOG_H

#include <QDialog>

class PlatformStyle;
class WalletModel;

namespace Ui {
class SignVerifyMessageDialog;
}

class SignVerifyMessageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignVerifyMessageDialog(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    ~SignVerifyMessageDialog() override;

    /** Not owned. */
    void setModel(WalletModel* model);
    void setSignAddress(const QString& address);
    void setVerifyAddress(const QString& address);

    void showSignTab(bool show);
    void showVerifyTab(bool show);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void changeEvent(QEvent* e) override;

private Q_SLOTS:
    void on_addressBookButton_SM_clicked();
    void on_pasteButton_SM_clicked();
    void on_signMessageButton_SM_clicked();
    void on_copySignatureButton_SM_clicked();
    void on_clearButton_SM_clicked();
    void on_addressBookButton_VM_clicked();
    void on_verifyMessageButton_VM_clicked();
    void on_clearButton_VM_clicked();

private:
    void setIcons();

    Ui::SignVerifyMessageDialog* ui;
    WalletModel* m_model{nullptr};
    const PlatformStyle* m_platform_style;
};

#endif // KORVANE_QT_SIGNVERIFYMESSAGEDIALOG_H
