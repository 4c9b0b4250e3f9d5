// The settings of a new wallet: its name, whether to encrypt it, and the
// advanced options (no private keys, blank, descriptors, external signer),
// kept consistent with one another while the user clicks; OK ("Create")
// only with a name. The create-wallet activity reads the choices after
// accepted. GUI thread only.
#ifndef KORVANE_QT_CREATEWALLETDIALOG_H
#define KORVANE_QT_CREATEWALLETDIALOG_H

#include <QDialog>

#include <memory>
#include <vector>

namespace interfaces {
class ExternalSigner;
}
namespace Ui {
class CreateWalletDialog;
}

class CreateWalletDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CreateWalletDialog(QWidget* parent);
    ~CreateWalletDialog() override;

    /** An empty list leaves the external-signer box disabled; a non-empty
     *  one makes an external-signer wallet named after the first signer. */
    void setSignerList(const std::vector<std::unique_ptr<interfaces::ExternalSigner>>& signers);

    QString walletNameText() const;
    bool encryptChecked() const;
    bool disablePrivateKeysChecked() const;
    bool blankChecked() const;
    bool descriptorsChecked() const;
    bool externalSignerChecked() const;

private:
    Ui::CreateWalletDialog* ui;
};

#endif // KORVANE_QT_CREATEWALLETDIALOG_H
