// The item model behind a wallet's history: a two-level tree whose
// top-level rows are the wallet's transaction records (in ascending
// transaction-hash order, the records of one transaction adjacent) and
// whose child rows are each record's fee lines. The cache is filled once
// from the wallet and then follows the wallet's transaction notifications;
// while the wallet loads or rescans they are queued and replayed when the
// progress reaches 100. A record's status is recomputed when a row is read
// and the tip moved or the wallet marked the transaction updated. The
// wallet's callbacks arrive on its notification thread and reach the model
// only through queued calls; everything else runs on the GUI thread.
#ifndef KORVANE_QT_TRANSACTIONTABLEMODEL_H
#define KORVANE_QT_TRANSACTIONTABLEMODEL_H

#include <primitives/asset.h>
#include <referenceprices.h>
#include <qt/transactionrecord.h>
#include <uint256.h>

#include <QAbstractItemModel>
#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

namespace interfaces {
class Handler;
class Wallet;
} // namespace interfaces

class PlatformStyle;
class TransactionTablePriv;
class WalletModel;

/** One queued transaction-changed notification. */
struct TransactionNotification {
    uint256 hash;
    int status{0};
    bool showTransaction{true};

    /** Posts updateTransaction to the model as a queued call; any thread. */
    void invoke(QObject* model) const;
};

class TransactionTableModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit TransactionTableModel(const PlatformStyle* platform_style, WalletModel* parent);
    ~TransactionTableModel() override;

    enum Column {
        Status = 0,
        WatchOnly = 1,
        Date = 2,
        Type = 3,
        Label = 4,
        Amount = 5,
        Value = 6,
    };
    static constexpr int COLUMN_COUNT = 7;

    enum Role {
        TypeRole = Qt::UserRole,
        DateRole,
        WatchonlyRole,
        WatchonlyDecorationRole,
        LongDescriptionRole,
        AddressRole,
        LabelRole,
        AmountRole,
        TxHashRole,
        TxHexRole,
        TxPlainTextRole,
        ConfirmedRole,
        FormattedAmountRole,
        StatusRole,
        RawDecorationRole,
        AssetNameRole,
        AssetIdRole,
        ParentChainRole,
    };

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /** True while a replay of more than 10 queued changes applies all but
     *  its last 10; the wallet view announces nothing then. */
    bool processingQueuedTransactions() const { return m_processing_queued; }
    /** Every distinct asset of the records and their fee lines, by display
     *  name without regard to case. */
    std::vector<CAsset> assetsInHistory() const;
    WalletModel* walletModel() const { return m_wallet_model; }
    /** The record's amount with its asset's name; with mark_unconfirmed a
     *  record that does not count for the balance is bracketed. With
     *  short_name an asset known only by its id (or its inflation key) is
     *  named by its id cut in the middle to the narrow cell's digits (the
     *  history's column, whose tool tip has the whole id); else by the
     *  display name, the whole id. */
    QString amountText(const TransactionRecord& rec, bool mark_unconfirmed, int separators, bool short_name = false) const;

public Q_SLOTS:
    void updateTransaction(const QString& hash, int status, bool showTransaction);
    void updateConfirmations();
    void updateDisplayUnit();
    /** The Value column's texts changed (new reference prices or another
     *  reference currency): every row's value cell. */
    void updateReferenceValues();
    /** Takes the reference prices of the node's cache (when they differ
     *  from the ones the values show): the Value column shows the prices
     *  it last took, so that a view learns of every change of its texts.
     *  Called every few seconds while a price feed is set. */
    void takeReferencePrices();
    void setProcessingQueuedTransactions(bool value) { m_processing_queued = value; }

private:
    friend class TransactionTablePriv;

    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();

    QString statusText(const TransactionRecord& rec) const;
    QString typeText(const TransactionRecord& rec) const;
    QString addressText(const TransactionRecord& rec, bool tooltip) const;
    QString labelOrAddress(const std::string& address, bool tooltip) const;
    QString replacementPrefix(const TransactionRecord& rec) const;
    QString dateText(const TransactionRecord& rec) const;
    QString tooltipText(const TransactionRecord& rec) const;
    /** "%020d-%s" of the time and the ordering key. */
    QString dateSortKey(const TransactionRecord& rec) const;
    QString plainText(const TransactionRecord& rec) const;
    QVariant statusIcon(const TransactionRecord& rec) const;
    QVariant addressIcon(const TransactionRecord& rec) const;
    QVariant watchOnlyIcon(const TransactionRecord& rec) const;
    QVariant addressColor(const TransactionRecord& rec) const;
    QString labelOf(const std::string& address) const;
    int displayUnit() const;
    /** The record of the index, its status refreshed when outdated. */
    TransactionRecord* recordOf(const QModelIndex& index) const;

    WalletModel* m_wallet_model;
    std::unique_ptr<interfaces::Handler> m_handler_transaction_changed;
    std::unique_ptr<interfaces::Handler> m_handler_show_progress;
    QStringList m_columns;
    std::unique_ptr<TransactionTablePriv> m_priv;
    bool m_processing_queued{false};
    const PlatformStyle* m_platform_style;
    bool m_committee{false};
    mutable QHash<QString, QString> m_label_cache;
    //! The reference prices the Value column shows.
    ReferencePriceMap m_prices;
};

#endif // KORVANE_QT_TRANSACTIONTABLEMODEL_H
