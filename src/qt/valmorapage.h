// The wallet's page for issuer-restricted (Valmora) assets, the holder's
// side of an enclave: one key of the wallet taken as the holder's enclave
// key and its account id (derived by the node), the enclave address of an
// asset from its policy and issuer keys, and checked signing of a transfer
// the issuer's policy server built (the wallet command recomputes every
// sighash and signs all inputs or none). The page handles public data only;
// it keeps the enclave key and the last policy and issuer keys per wallet
// under "valmora/<wallet>/<name>" in the settings. Commands run in process
// through the page's PageRpcBridge; outside texts reach the status line
// escaped. GUI thread only.
#ifndef KORVANE_QT_VALMORAPAGE_H
#define KORVANE_QT_VALMORAPAGE_H

#include <univalue.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <string>

class PageRpcBridge;
class PlatformStyle;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class WalletModel;

class ValmoraPage : public QWidget
{
    Q_OBJECT

public:
    explicit ValmoraPage(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    ~ValmoraPage() override;

    /** Stores the model, loads the wallet's stored keys and derives the
     *  account id of its enclave key. */
    void setWalletModel(WalletModel* wallet_model);

    /** "valmora/<wallet name>/<name>". */
    static QString settingsKey(const QString& wallet_name, const QString& name);
    /** The signatures object for the server: {"sigs":{"<vin>":"<sig>",...}}
     *  in compact JSON, members in ascending order of their names as text,
     *  a later entry of one vin replacing an earlier one. Entries that are
     *  no objects count as vin 0 without a signature. */
    static std::string SignaturesObject(const UniValue& signatures);
    /** The command's inputs from the pasted object's "to_sign" (see the
     *  transfer format); false with an empty tx or list. */
    static bool TransferInputs(const QByteArray& pasted, const QString& enclave_key, const QString& leaf, const QString& control,
                               std::string& tx, UniValue& inputs, QString& parse_error, bool& is_object);

private Q_SLOTS:
    void onNewEnclaveKey();
    void onCopyKey();
    void onCopyAid();
    void onDeriveEnclave();
    void onCopyAddress();
    void onSign();
    void onCopySignatures();

private:
    void loadSettings();
    void saveSettings();
    void refreshAccount();
    bool takeWalletKey(QString& key, QString& error);
    UniValue callRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const;
    UniValue callNodeRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const;
    /** text may hold this page's own markup; outside parts must come
     *  escaped (an escaped text is marked up as a whole). */
    void setStatus(const QString& text, bool failure) const;
    void copyText(const QString& text, const QString& message);

    //! Guarded: a model that goes before the page reads as none.
    QPointer<WalletModel> walletModel;
    QString enclaveKey;
    QString accountId;
    QString transferLeaf;
    QString transferControl;

    QLabel* keyLabel;
    QPushButton* copyKeyButton;
    QPushButton* newKeyButton;
    QLabel* accountIdLabel;
    QPushButton* copyAccountIdButton;
    QLineEdit* policyKeyEdit;
    QLineEdit* issuerKeyEdit;
    QPushButton* deriveButton;
    QLabel* enclaveAddressLabel;
    QPushButton* copyAddressButton;
    QPlainTextEdit* transferEdit;
    QPushButton* signButton;
    QPlainTextEdit* signaturesEdit;
    QPushButton* copySignaturesButton;
    QLabel* statusLabel;

    std::unique_ptr<PageRpcBridge> m_bridge;
};

#endif // KORVANE_QT_VALMORAPAGE_H
