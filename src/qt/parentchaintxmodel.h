// The wallet's parent-chain activity as rows shaped like the wallet's own
// transaction rows (the same seven columns and item roles), for the lists
// that show both side by side: the unspent outputs at the wallet's addresses
// that the overview's balance scan found, and the parent-chain sends the
// wallet recorded (listdrxtransactions, fetched on a worker thread). Rows
// change only as a whole model reset on the GUI thread; the newest first.
#ifndef KORVANE_QT_PARENTCHAINTXMODEL_H
#define KORVANE_QT_PARENTCHAINTXMODEL_H

#include <qt/parentchainscan.h>

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

class WalletModel;

struct ParentChainTxRow {
    bool sent{false};
    QString txid;
    QString address;
    /** 1e-8 DRX; minus the amount sent for a send. */
    int64_t amount{0};
    int64_t time{0};
    /** 0 in the parent mempool; -1 when the count was not given. */
    int confirmations{-1};
};

class ParentChainTxModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    /** The item roles, numbered as the transaction table model's. */
    enum Role {
        TypeRole = Qt::UserRole,
        DateRole = Qt::UserRole + 1,
        WatchonlyRole = Qt::UserRole + 2,
        LongDescriptionRole = Qt::UserRole + 4,
        AddressRole = Qt::UserRole + 5,
        LabelRole = Qt::UserRole + 6,
        AmountRole = Qt::UserRole + 7,
        TxHashRole = Qt::UserRole + 8,
        ConfirmedRole = Qt::UserRole + 11,
        FormattedAmountRole = Qt::UserRole + 12,
        StatusRole = Qt::UserRole + 13,
        RawDecorationRole = Qt::UserRole + 14,
        AssetNameRole = Qt::UserRole + 15,
        ParentChainRole = Qt::UserRole + 17,
    };
    /** The kinds a payment sent to an address and one received with an
     *  address have in the wallet's rows. */
    static constexpr int KIND_SEND = 2;
    static constexpr int KIND_RECEIVE = 4;

    explicit ParentChainTxModel(QObject* parent = nullptr);

    void setWalletModel(WalletModel* wallet_model);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    /** The rows of these outputs and the wallet's sends: receives of the
     *  outputs whose txid no send has, then all sends, newest first. */
    static QList<ParentChainTxRow> BuildRows(const QList<GUIUtil::ParentChainUtxo>& utxos, const QList<DrxSend>& sends);
    /** The status icon's resource for a confirmation count. */
    static QString DecorationIconName(int confirmations);
    /** Replaces the rows (a model reset). */
    void applyRows(QList<ParentChainTxRow> rows);

public Q_SLOTS:
    /** Fetches the recorded sends on a worker and then shows them with
     *  utxos; nothing without a wallet model. */
    void refresh(QList<GUIUtil::ParentChainUtxo> utxos, int parent_height);

private:
    QPointer<WalletModel> m_walletModel;
    QList<ParentChainTxRow> m_rows;
};

#endif // KORVANE_QT_PARENTCHAINTXMODEL_H
