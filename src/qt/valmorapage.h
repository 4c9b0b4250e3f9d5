// The wallet's page for issuer-restricted (enclave) assets: one key of the
// wallet taken as the holder's enclave key and kept per wallet in the
// settings under "valmora/<wallet>/<name>", the account id the node derives
// from it, the enclave address of an asset derived from its policy (and
// issuer) key, and checked signing of a transfer the issuer's policy
// server built. The page never handles a private key: every key, script and
// signature operation is a command run in process through its bridge.
// GUI thread only; the commands run synchronously on a click.
#ifndef KORVANE_QT_VALMORAPAGE_H
#define KORVANE_QT_VALMORAPAGE_H

#include <qt/pagerpcbridge.h>

#include <QLabel> // the bridge holds a guarded pointer to the status label
#include <QString>
#include <QWidget>

class PlatformStyle;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class WalletModel;

class ValmoraPage : public QWidget
{
    Q_OBJECT

public:
    /** The style is taken for symmetry with the other product pages. */
    explicit ValmoraPage(const PlatformStyle* platform_style, QWidget* parent = nullptr);

    /** Binds the wallet, then loads its stored values and derives the
     *  account id of its key. */
    void setWalletModel(WalletModel* wallet_model);

private Q_SLOTS:
    void onNewEnclaveKey();
    void onCopyKey();
    void onCopyAid();
    void onDeriveEnclave();
    void onCopyAddress();
    void onSign();
    void onCopySignatures();

private:
    /** "valmora/<wallet_name>/<name>". */
    static QString settingsKey(const QString& wallet_name, const QString& name);
    void loadSettings();
    void saveSettings();
    void refreshAccount();
    /** A new bech32 address's public key without its prefix byte. */
    bool takeWalletKey(QString& key, QString& error);
    void copyText(const QString& text, const QString& message);

    std::string walletUri() const { return m_bridge.walletUri(); }
    UniValue callRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const
    {
        return m_bridge.callRpc(command, params, ok, error);
    }
    UniValue callNodeRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const
    {
        return m_bridge.callNodeRpc(command, params, ok, error);
    }
    void setStatus(const QString& text, bool failure) const { m_bridge.setStatus(text, failure); }

    WalletModel* walletModel{nullptr};
    QString enclaveKey;
    QString accountId;
    QString transferLeaf;
    QString transferControl;

    QLabel* keyLabel{nullptr};
    QPushButton* copyKeyButton{nullptr};
    QPushButton* newKeyButton{nullptr};
    QLabel* accountIdLabel{nullptr};
    QPushButton* copyAccountIdButton{nullptr};
    QLineEdit* policyKeyEdit{nullptr};
    QLineEdit* issuerKeyEdit{nullptr};
    QPushButton* deriveButton{nullptr};
    QLabel* enclaveAddressLabel{nullptr};
    QPushButton* copyAddressButton{nullptr};
    QPlainTextEdit* transferEdit{nullptr};
    QPushButton* signButton{nullptr};
    QPlainTextEdit* signaturesEdit{nullptr};
    QPushButton* copySignaturesButton{nullptr};
    QLabel* statusLabel{nullptr};

    PageRpcBridge m_bridge;
};

#endif // KORVANE_QT_VALMORAPAGE_H
