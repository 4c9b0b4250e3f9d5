// A wallet's history page: a bar of filters (watch-only, date presets or a
// custom range, type, asset, search text, minimum amount) above a tree of
// the transaction table's rows with their fee lines, a row menu (copy,
// details, label, outside links, abandon and the three fee actions) and the
// CSV export. All filtering goes through the page's own filter proxy. GUI
// thread.
#ifndef KORVANE_QT_TRANSACTIONVIEW_H
#define KORVANE_QT_TRANSACTIONVIEW_H

#include <primitives/asset.h>
#include <uint256.h>

#include <QDate>
#include <QDateTime>
#include <QModelIndex>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class CombinedHistoryModel;
class PlatformStyle;
class TransactionFilterProxy;
class WalletModel;
class QAbstractItemModel;
class QAction;
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QHBoxLayout;
class QResizeEvent;
class QLineEdit;
class QMenu;
class QTimer;
class QTreeView;

/** The bounds of a date preset (0 all … 5 this year) on the given day. */
std::pair<std::optional<QDateTime>, std::optional<QDateTime>> DatePresetRange(int preset, const QDate& today);

/** The outside transaction pages of the setting "strThirdPartyTxUrls":
 *  (host, link template) for each "|"-separated part that is a URL with a
 *  host once trimmed, in order. */
std::vector<std::pair<QString, QString>> OutsideTransactionLinks(const QString& setting);

class TransactionView : public QWidget
{
    Q_OBJECT

public:
    explicit TransactionView(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    ~TransactionView() override;

    void setModel(WalletModel* model);
    bool eventFilter(QObject* obj, QEvent* event) override;

    enum DateEnum { All, Today, ThisWeek, ThisMonth, LastMonth, ThisYear, Range };

    QTreeView* treeView() const { return transactionView; }
    TransactionFilterProxy* proxy() const { return filterProxy; }
    QMenu* rowMenu() const { return contextMenu; }

    /** The fee actions' success steps, taking the dialogs' choices: each
     *  calls the wallet model and on success selects the new transaction. */
    bool raiseFeeWith(const uint256& txid, const CAsset& fee_asset, int64_t fee_rate_per_kvb);
    bool replaceWith(const uint256& txid, const QString& address, const CAsset& asset, int64_t amount, const CAsset& fee_asset,
                     int64_t fee_rate_per_kvb);
    bool speedUpWith(const uint256& txid, uint32_t output_index, const QString& address, int64_t amount, const CAsset& fee_asset,
                     int64_t fee_rate_per_kvb);

Q_SIGNALS:
    void doubleClicked(const QModelIndex&);
    void message(const QString& title, const QString& message, unsigned int style);
    void bumpedFee(const uint256& txid);

public Q_SLOTS:
    void contextualMenu(const QPoint&);
    void dateRangeChanged();
    void showDetails();
    void copyAddress();
    void editLabel();
    void copyLabel();
    void copyAmount();
    void copyTxID();
    void copyTxHex();
    void copyTxPlainText();
    void openThirdPartyTxUrl(QString url);
    void updateWatchOnlyColumn(bool fHaveWatchOnly);
    void abandonTx();
    void bumpFee(bool checked = false);
    void speedUp(bool checked = false);
    void replace(bool checked = false);
    void setParentChainModel(QAbstractItemModel* model);
    void chooseDate(int idx);
    void chooseType(int idx);
    void chooseAsset(int idx);
    void chooseWatchonly(int idx);
    void changedAmount();
    void changedSearch();
    void exportClicked();
    void focusTransaction(const QModelIndex&);
    void focusTransaction(const uint256& txid);

protected:
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refillAssets();
    //! The search field's width that shows its placeholder whole.
    int searchFieldLeastWidth() const;
    //! The search field and the minimum amount in the filter bar where it
    //! holds the field at that width, else on a row of their own below.
    void placeSearchField();
    //! The label column's width: the view's less the other columns' (the
    //! Value column's among them while a price feed is set), at least
    //! labelLeastWidth(); the tree scrolls sideways where that is more.
    void fitLabelColumn();
    //! The label column's least share: its icon, the widest of its first
    //! rows' first LABEL_LEAST_CHARS characters, and the ellipsis.
    int labelLeastWidth() const;
    void checkAssetLabels();
    QString assetItemText(const CAsset& asset) const;
    QModelIndex firstSelected() const;
    uint256 selectedTxid() const;
    void afterFeeAction(const uint256& old_txid, const uint256& new_txid);
    /** An index of the transaction table mapped into the proxy. */
    QModelIndex mapFromTable(const QModelIndex& idx) const;

    WalletModel* walletModel{nullptr};
    TransactionFilterProxy* filterProxy{nullptr};
    QTreeView* transactionView{nullptr};
    QComboBox* dateFilter{nullptr};
    QComboBox* typeFilter{nullptr};
    QComboBox* assetFilter{nullptr};
    QComboBox* watchOnlyFilter{nullptr};
    QLineEdit* searchField{nullptr};
    QHBoxLayout* m_filter_bar{nullptr};
    QHBoxLayout* m_search_row{nullptr};
    QLineEdit* minAmountField{nullptr};
    QMenu* contextMenu{nullptr};
    QFrame* rangeBar{nullptr};
    QDateTimeEdit* rangeFrom{nullptr};
    QDateTimeEdit* rangeTo{nullptr};
    QAction* abandonAction{nullptr};
    QAction* bumpFeeAction{nullptr};
    QAction* speedUpAction{nullptr};
    QAction* replaceAction{nullptr};
    QAction* copyAddressAction{nullptr};
    QAction* copyLabelAction{nullptr};
    std::vector<CAsset> assetList;
    QAbstractItemModel* parentChainModel{nullptr};
    CombinedHistoryModel* m_combined{nullptr};
    const PlatformStyle* platformStyle;
    QTimer* m_asset_refill_timer{nullptr};
    QTimer* m_asset_label_timer{nullptr};
    //! Sizes the columns sized to their contents again, once per burst of
    //! changed cells (a changed cell may be wider than its column).
    QTimer* m_contents_fit_timer{nullptr};
    //! The amounts' and values' columns were sized in this pass of the
    //! event loop already.
    bool m_contents_fitted{false};
    /** A transaction to focus once the table lists it (a payment just sent
     *  reaches the table after the send page reports it); null when none. */
    uint256 m_pending_focus;
};

#endif // KORVANE_QT_TRANSACTIONVIEW_H
