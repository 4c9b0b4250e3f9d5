// The wallet's assets page: issue a named asset (plain, confidential or
// supervised) after checking the form, the contract the registry will see
// and that the domain answers a name lookup; mint more of an asset whose
// reissuance token the wallet holds; save the proof line and the contract
// of the last issuance; load a contract file and ask the registry to vouch
// for an asset; and list the wallet's issuances with their registry and
// supervision state. Every command runs in process through the page's
// PageRpcBridge; outcomes go to the status line at the foot, where outside
// texts (command errors, registry words) are shown as plain text. Files are
// written through QSaveFile, so a failed save leaves an earlier file whole.
// GUI thread only; commands and the name lookup run synchronously.
#ifndef KORVANE_QT_ASSETSPAGE_H
#define KORVANE_QT_ASSETSPAGE_H

#include <univalue.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class CollapsibleSection;
class PageRpcBridge;
class PlatformStyle;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QTableWidget;
class WalletModel;

/** Where the issuing guide lives (the page's guide links). */
extern const char* const ASSETS_GUIDE_URL;

class AssetsPage : public QWidget
{
    Q_OBJECT

public:
    explicit AssetsPage(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    ~AssetsPage() override;

    /** Null allowed (then nothing else happens); with a model: the fee
     *  lists, their follow-up on asset-type changes, then a refresh. */
    void setWalletModel(WalletModel* wallet_model);

    /** The member's raw text: a string's characters, a number as written,
     *  "1" for true; empty for null, false, objects, arrays and a missing
     *  member. */
    static QString jsonFieldText(const UniValue& object, const std::string& name);
    /** Trimmed, lower case, without a leading "scheme://" and anything from
     *  the first "/" on. */
    static QString NormalizeDomain(const QString& text);
    /** The asset id a contract file's name carries
     *  ("korvane-asset-contract-<64 lower-case hex>.json" at its end), or
     *  the empty text. */
    static QString AssetIdOfContractFileName(const QString& file_name);
    /** The amount as the commands read it: a JSON number whose text is the
     *  amount as typed, or, for a text JSON does not take as a number (".5",
     *  "5."), the same text as a JSON string. Never null. */
    static UniValue AmountParam(const QString& amount);
    /** Largest contract file read (a contract is a few hundred bytes). */
    static constexpr int64_t MAX_CONTRACT_FILE_BYTES = 1 << 20;

    QString normalizedDomain() const;

public Q_SLOTS:
    void refresh();
    void onIssue();
    void onSupervisedToggled(bool on);
    void onReissue();
    void onSaveProofFile();
    void onSaveContract();
    void onLoadContract();
    void onOpenDomain();
    void onRegister();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshFeeAssets();
    void maybeRefresh();
    bool domainResolves(const QString& domain) const;
    UniValue feeAssetParam(const QComboBox* combo) const;
    bool confirmIssue(const QString& name, const QString& ticker, const QString& domain, bool reissuable);
    bool makeSupervisionKey(QString& key);
    bool askSupervisionKeys(QString& operational, QString& recovery);
    /** Writes bytes to path through QSaveFile; false with the error text. */
    static bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString& error);

    UniValue callRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const;
    /** The status line; the text is shown as plain text whatever it holds. */
    void setStatus(const QString& text, bool failure) const;

    //! Guarded: a model that goes before the page reads as none.
    QPointer<WalletModel> walletModel;
    const PlatformStyle* m_platform_style;
    QString lastIssueDomain;
    QString lastIssuedAsset;
    QString proofLine;
    //! Where the proof file is read from once it is on the issuer's site.
    QString proofUrl;
    QString issuedContract;
    QString loadedContract;
    //! The assets and names the fee lists were last built from.
    QStringList m_fee_assets_shown;
    bool refreshQueued{false};
    int lastRefreshHeight{-1};
    int64_t lastRefreshTime{0};
    CollapsibleSection* issuancesSection{nullptr};

    QLineEdit* nameEdit;
    QLineEdit* tickerEdit;
    QLineEdit* domainEdit;
    QPushButton* openSiteButton;
    QSpinBox* decimalsSpin;
    QLineEdit* amountEdit;
    QCheckBox* reissuableCheck;
    QCheckBox* confidentialCheck;
    QComboBox* issueFeeCombo;
    QCheckBox* supervisedCheck;
    QCheckBox* pauseCheck;
    QLabel* supervisionHint;
    QPushButton* issueButton;
    QLabel* resultLabel;
    QLabel* nextStepsLabel;
    QPushButton* saveContractButton;
    QPushButton* saveProofButton;
    //! Copy the whole proof address and contract, which the next steps
    //! show shortened.
    QPushButton* copyProofUrlButton;
    QPushButton* copyContractButton;
    QLineEdit* reissueAssetEdit;
    QLineEdit* reissueAmountEdit;
    QComboBox* reissueFeeCombo;
    QPushButton* reissueButton;
    QLineEdit* registerAssetEdit;
    QPushButton* loadContractButton;
    QPushButton* registerButton;
    QTableWidget* issuancesTable;
    QLabel* emptyIssuancesLabel;
    QLabel* statusLabel;

    std::unique_ptr<PageRpcBridge> m_bridge;
};

#endif // KORVANE_QT_ASSETSPAGE_H
