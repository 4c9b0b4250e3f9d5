// The wallet's supervision page: the supervised assets this wallet issued
// or holds a key of, the selected one's state and keys, the freezes in
// force (with which of them this wallet can lift), a check of one target,
// and the four actions: freeze a target, lift a freeze, pause or unpause
// the asset, replace a key. Every action is a record transaction the page
// funds twice (once to learn the first input the signature must bind, then
// with that input given) and signs with the wallet, or with a signature
// pasted from wherever the key lives; it refuses to send when the wallet
// moved that input. Commands run in process through the page's
// PageRpcBridge; outside texts are shown as plain text. The page never
// handles a private key. GUI thread only; commands run synchronously.
#ifndef KORVANE_QT_SUPERVISIONPAGE_H
#define KORVANE_QT_SUPERVISIONPAGE_H

#include <consensus/amount.h>

#include <univalue.h>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class ClientModel;
class FeeSelectionWidget;
class PageRpcBridge;
class PlatformStyle;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTableWidget;
class WalletModel;

/** One supervised asset as getsupervisedassets describes it. */
struct SupervisedAssetEntry {
    QString asset;
    QString operationalKey;
    QString recoveryKey;
    bool pauseAllowed{false};
    bool paused{false};
    int frozenCount{0};
    bool canSignOperational{false};
    bool canSignRecovery{false};
};

/** A freeze or pause record output this wallet made. */
struct RecordOutputRef {
    QString asset;
    QString targetHash;
    QString txid;
    int vout{0};
};

class SupervisionPage : public QWidget
{
    Q_OBJECT

public:
    explicit SupervisionPage(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    ~SupervisionPage() override;

    /** Null allowed; with a model: a refresh, the model's asset and
     *  balance changes followed, the fee widget bound, the cost preview. */
    void setWalletModel(WalletModel* wallet_model);
    /** After initial sync each new block refreshes the fee widget and the
     *  cost preview. */
    void setClientModel(ClientModel* client_model);

    /** The assets the page lists (the selector's order). */
    const QList<SupervisedAssetEntry>& supervisedAssets() const { return assets; }
    /** The freezes of the entry into the table, with the record outputs
     *  found among the wallet's transactions (each fetched once). */
    void loadFreezes(const SupervisedAssetEntry& entry);
    /** The record tag's push as it appears in a transaction's hex. */
    static const char* const RECORD_TAG_HEX;
    /** The declared weight of a record input being spent by a lift. */
    static constexpr int LIFT_INPUT_WEIGHT = 428;
    /** The wallet's newest entries a freeze load lists (its window). */
    static constexpr int LISTING_WINDOW = 1000;
    /** The entries per listing when a load walks down to the last one's
     *  newest entry. */
    static constexpr int NEW_ENTRIES_PAGE = 25;
    /** "%d.%03d" of a rate per 1000 vbytes: the rate per vbyte. */
    static std::string FeeRateText(CAmount per_kvb);
    /** A signature as the page takes it: trimmed, lower case, 128 hex
     *  characters; empty for anything else. */
    static QString NormalizeSignature(const QString& text);

Q_SIGNALS:
    void availabilityChanged(bool available);

public Q_SLOTS:
    void refresh();
    void onAssetChanged();
    void onFreeze();
    void onUnfreeze();
    void onPause();
    void onRotate();
    void onCheckTarget();
    void onNewKeyFromWallet();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<SupervisedAssetEntry> currentAsset() const;
    bool canSign(const QString& key) const;
    QString keyLine(const QString& name, const QString& key, bool can_sign) const;
    void scheduleRefresh();
    void updateLiftButton();
    /** The target hash of the freezes table's current row, empty for none. */
    QString selectedFreezeHash() const;
    /** Selects the freezes table's row of a target hash, when it has one. */
    void selectFreeze(const QString& target_hash);

    // The record pipeline.
    QString buildRecordScript(const std::string& kind, const SupervisedAssetEntry& entry, const UniValue& target,
                              const UniValue& old_key, const std::string& signature, QString& error) const;
    bool fundRecordTransaction(const QString& script, const SupervisedAssetEntry& entry, const UniValue& inputs,
                               const UniValue& input_weights, std::string& hex, QString& error, CAmount* fee = nullptr) const;
    bool readFirstInput(const std::string& hex, std::string& txid, int& vout, QString& error) const;
    QString submitRecord(const std::string& kind, const SupervisedAssetEntry& entry, const UniValue& target,
                         const UniValue& old_key, bool private_submission);
    QString liftRecord(const SupervisedAssetEntry& entry, const RecordOutputRef& record);
    QString obtainSignature(const QString& sighash, const QString& key, const QString& role, const QString& heading);
    bool confirm(int icon, const QString& title, const QString& text, const QString& informative, const QString& ok_text);

    UniValue callRpc(const std::string& command, const UniValue& params, bool& ok, QString& error) const;
    /** The status line; outside words never render as markup. */
    void setStatus(const QString& text, bool failure) const;
    /** The fee of a funded freeze of the script "51" into the fee widget. */
    void updateCostPreview();

    //! Guarded: a model that goes before the page reads as none.
    QPointer<WalletModel> walletModel;
    const PlatformStyle* m_platform_style;
    QList<SupervisedAssetEntry> assets;
    QList<RecordOutputRef> foundRecords;
    QSet<QString> examinedTxids;
    //! The newest entry of the last whole listing, and the wallet it was
    //! made of (its model and name).
    QString listedNewestTxid;
    const WalletModel* listedModel{nullptr};
    QString listedWallet;
    QHash<QString, RecordOutputRef> liftableRecords;
    //! The asset whose freezes the table shows.
    QString freezesAsset;
    bool refreshPending{false};

    QComboBox* assetCombo;
    QPushButton* refreshButton;
    QLabel* infoLabel;
    QLabel* keysLabel;
    FeeSelectionWidget* feeWidget;
    QTableWidget* freezeTable;
    QPushButton* liftButton;
    QLineEdit* targetEdit;
    QPushButton* checkButton;
    QLabel* checkResultLabel;
    QCheckBox* privateSubmitCheck;
    QPushButton* freezeButton;
    QLabel* pauseLabel;
    QPushButton* pauseButton;
    QComboBox* rotateKindCombo;
    QLineEdit* newKeyEdit;
    QPushButton* makeKeyButton;
    QPushButton* replaceKeyButton;
    QLabel* statusLabel;

    std::unique_ptr<PageRpcBridge> m_bridge;
};

#endif // KORVANE_QT_SUPERVISIONPAGE_H
