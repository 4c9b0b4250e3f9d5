// The modal dialog that encrypts a wallet, unlocks it or changes its
// passphrase; during wallet creation it only collects and confirms the new
// passphrase into a destination the caller owns. Every passphrase read is
// copied into locked memory reserved at its full size first, the edits and
// the transient Qt copies are overwritten before release, and no passphrase
// reaches a log line, a box or an exception text. It warns when Caps Lock
// seems to be on. GUI thread only.
#ifndef KORVANE_QT_ASKPASSPHRASEDIALOG_H
#define KORVANE_QT_ASKPASSPHRASEDIALOG_H

#include <support/allocators/secure.h>

#include <QDialog>

class QLineEdit;
class WalletModel;

namespace Ui {
class AskPassphraseDialog;
}

/** Longest passphrase the dialog takes, in characters. */
inline constexpr int MAX_PASSPHRASE_SIZE = 1024;

class AskPassphraseDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        EncryptWallet = 0,
        UnlockWallet = 1,
        ChangePassphrase = 2,
    };

    explicit AskPassphraseDialog(Mode mode, QWidget* parent, SecureString* passphrase_out = nullptr);
    ~AskPassphraseDialog() override;

    void setWalletModel(WalletModel* model);
    void accept() override;

private Q_SLOTS:
    void textChanged();
    void secureClearPassFields();
    void toggleShowPassword(bool show);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    /** The edit's text as UTF-8 up to its first NUL, into locked memory. */
    static void ReadPassphrase(QLineEdit* edit, SecureString& out);
    void showCapsWarning();

    Ui::AskPassphraseDialog* ui;
    Mode m_mode;
    WalletModel* m_model{nullptr};
    bool m_caps_lock{false};
    SecureString* m_passphrase_out;
};

/** Overwrites the edit's text with spaces, then clears it. */
void WipeLineEdit(QLineEdit* edit);

#endif // KORVANE_QT_ASKPASSPHRASEDIALOG_H
