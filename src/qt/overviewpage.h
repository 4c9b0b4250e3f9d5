// A wallet's first page: the node's alert line, the "Korvane network" panel
// (anchor, staking, finality; refreshed every 8 s once a wallet model is
// set), the total value, a table of balances per asset with the
// parent-chain coins found at the wallet's addresses as its first line, and
// the parent-chain scan's state line. The scan and the parent-chain rows
// are fetched on worker threads (ParentChainWorkers) whose results are
// applied on the GUI thread only while the page lives. The form's recent
// list is wired but kept hidden. Works without a parent or models (then no
// timer runs and no command is executed). GUI thread.
#ifndef KORVANE_QT_OVERVIEWPAGE_H
#define KORVANE_QT_OVERVIEWPAGE_H

#include <interfaces/wallet.h>
#include <qt/parentchainscan.h>

#include <QModelIndex>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <set>

class ClientModel;
class ParentChainTxModel;
class PlatformStyle;
class QFrame;
class QLabel;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
class TransactionFilterProxy;
class TxViewDelegate;
class WalletModel;

namespace Ui {
class OverviewPage;
}

class OverviewPage : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewPage(const PlatformStyle* platformStyle, QWidget* parent = nullptr);
    ~OverviewPage() override;

    void setClientModel(ClientModel* clientModel);
    void setWalletModel(WalletModel* walletModel);
    void setSyncWarningVisible(bool visible);
    /** The parent-chain rows the history shows beside the wallet's. */
    ParentChainTxModel* parentChainTxModel() const { return m_parentChainModel; }

    /** The text every status tick compares to decide on a rebuild. */
    QString valueFingerprint(const interfaces::WalletBalances& balances, const QString& currency) const;
    /** The node's key check behind the staking line: whether some valid
     *  -posproducerkey value is a key of this wallet (the keys are held as
     *  CKey only and never shown). */
    bool producerKeyBelongsToWallet() const;

Q_SIGNALS:
    void transactionClicked(const QModelIndex& index);
    void outOfSyncWarningClicked();
    void drxUtxosChanged(QList<GUIUtil::ParentChainUtxo> utxos, int parentHeight);

public Q_SLOTS:
    void setBalance(const interfaces::WalletBalances& balances);
    void setPrivacy(bool privacy);

private Q_SLOTS:
    void updateDisplayUnit();
    void handleTransactionClicked(const QModelIndex& index);
    void updateAlerts(const QString& warnings);
    void updateWatchOnlyLabels(bool showWatchOnly);
    void setMonospacedFont(bool use_embedded_font);
    void updateKrvStatus();
    void refreshDrxBalance();
    void updateDrxScanProgress();
    void onDrxScanResult(bool ok, QString error_text, CAmount amount, int naddr, int parent_height,
                         QList<GUIUtil::ParentChainUtxo> utxos);

protected:
    void changeEvent(QEvent* e) override;

private:
    struct TableBuild {
        int unit{0};
        QString currency;
        bool pending{false};
        bool immature{false};
    };
    bool balancesKnown() const;
    void buildStatusPanel();
    void updateAssetTable(const interfaces::WalletBalances& balances, int unit, const QString& currency);
    void addAssetRows(const AssetAmountMap& available, const AssetAmountMap& pending,
                      const AssetAmountMap& immature, const QString& suffix, TableBuild& build);
    QTableWidgetItem* makeAmountItem(const CAsset& asset, CAmount amount, int unit) const;
    QTableWidgetItem* makeValueItem(const QString& value) const;
    void showAssetMenu(const QPoint& pos);
    void appendAssetFingerprint(QString& out, std::set<CAsset>& seen, const CAsset& asset, CAmount sum, const QString& currency) const;
    void setupRecentList();
    void setRecentListModels();
    void onDrxProgress(int pct);
    void onDrxResult(const DrxScanResult& result);

    std::unique_ptr<Ui::OverviewPage> ui;
    ClientModel* clientModel{nullptr};
    WalletModel* walletModel{nullptr};
    interfaces::WalletBalances m_lastBalances;
    bool m_balancesKnown{false};
    bool m_privacyOn{false};
    QLabel* m_totalLabel{nullptr};
    double m_totalPointSize{0};
    QString m_valueFingerprint;
    QTableWidget* m_assetTable{nullptr};
    QTimer* m_statusTimer{nullptr};
    QLabel* m_anchorLabel{nullptr};
    QLabel* m_stakingLabel{nullptr};
    QLabel* m_finalityLabel{nullptr};
    QLabel* m_drxLabel{nullptr};
    bool m_drxScanRunning{false};
    bool m_drxProgressRunning{false};
    int64_t m_parentWatchTouches{0};
    int64_t m_scannedWatchTouches{-1};
    int m_statusTicks{0};
    ParentChainTxModel* m_parentChainModel{nullptr};
    CAmount m_drxBalance{-1};
    int m_drxAddressCount{0};
    int m_drxParentHeight{0};
    QList<GUIUtil::ParentChainUtxo> m_drxUtxos;
    const PlatformStyle* m_platformStyle;
    TxViewDelegate* m_txDelegate{nullptr};
    TransactionFilterProxy* m_txFilter{nullptr};
};

#endif // KORVANE_QT_OVERVIEWPAGE_H
