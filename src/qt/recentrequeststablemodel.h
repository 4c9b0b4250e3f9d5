// The receive page's list of stored payment requests. Each request is kept
// by the wallet as an opaque record on its receiving address's address-book
// entry (name "rr" and the request id); this model reads them all when the
// wallet model makes it, shows one row per request (date, label, address),
// stores new ones, renames a request's label and removes requests. Every
// change goes to the wallet first; a row changes only when the wallet took
// the write. Lives on the GUI thread, a child of its wallet model.
#ifndef KORVANE_QT_RECENTREQUESTSTABLEMODEL_H
#define KORVANE_QT_RECENTREQUESTSTABLEMODEL_H

#include <qt/sendcoinsrecipient.h>

#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>

class WalletModel;

/** One stored request. Version 1 for new records; read back and kept. */
struct RequestRecord {
    int32_t version{1};
    int64_t id{0};
    QDateTime date;
    SendCoinsRecipient recipient;
};

/** The record as the wallet keeps it: little-endian integers, compact-size
 *  prefixed UTF-8 texts; the date's seconds cut to their low 32 bits. */
std::string SerializeRequestRecord(const RequestRecord& record);
/** The record, or nothing for bytes that end early or carry a malformed or
 *  oversized length prefix (why in *error when given). Bytes after the last
 *  field are ignored. */
std::optional<RequestRecord> ParseRequestRecord(const std::string& bytes, std::string* error = nullptr);

class RecentRequestsTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum RequestColumn { Date = 0, Label = 1, Address = 2 };

    /** Loads every stored record of the model's wallet; a record that does
     *  not parse is left out (one log line naming the wallet). */
    explicit RecentRequestsTableModel(WalletModel* wallet_model);
    ~RecentRequestsTableModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /** Renames the label column's request: false when the wallet refused
     *  the write (the old label stays). */
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    /** Erases the rows' records in row order; rows whose record the wallet
     *  erased go even when a later erasure is refused (then false). */
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    /** Stores a new request with the next id; shown at row 0 when the
     *  wallet took it. False when it did not (the id stays used). */
    bool storeNewRequest(const SendCoinsRecipient& recipient);
    /** One stored record, shown at row 0; false (nothing shown) when it
     *  does not parse or names id 0. */
    bool loadStoredRequest(const std::string& bytes);
    /** row must be below rowCount(). */
    const RequestRecord& requestAt(int row) const { return m_rows.at(row); }
    int64_t highestId() const { return m_highest_id; }

public Q_SLOTS:
    void updateDisplayUnit();

private:
    /** The wallet's answer; its out-of-range error (no address-book entry
     *  for the destination) counts as a refusal. */
    bool storeInWallet(const RequestRecord& record, const std::string& value);

    WalletModel* m_wallet_model;
    QStringList m_columns;
    QList<RequestRecord> m_rows;
    int64_t m_highest_id{0};
};

#endif // KORVANE_QT_RECENTREQUESTSTABLEMODEL_H
