// The GUI's table of one wallet's address book: every entry the wallet
// reports (its receiving addresses and the sending addresses the user
// keeps), with its label, sorted by address text. Pages add, relabel,
// re-point and delete entries through it, and look up the label or purpose
// of an address text (asked of the wallet each time). The cache changes only
// when the wallet's address-book notification reaches updateEntry (queued
// into the GUI thread by the wallet model), never when a change is asked
// for. GUI thread only.
#ifndef KORVANE_QT_ADDRESSTABLEMODEL_H
#define KORVANE_QT_ADDRESSTABLEMODEL_H

#include <outputtype.h>

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <memory>

class AddressTablePriv;
class WalletModel;

/** One cached row. */
struct AddressTableEntry {
    enum Kind {
        Sending = 0,
        Receiving = 1,
        /** A purpose no book lists: counted and found, never shown. */
        Hidden = 2,
    };

    Kind kind{Hidden};
    QString label;
    QString address;

    AddressTableEntry() = default;
    AddressTableEntry(Kind kind_in, const QString& label_in, const QString& address_in)
        : kind(kind_in), label(label_in), address(address_in) {}
};
Q_DECLARE_TYPEINFO(AddressTableEntry, Q_MOVABLE_TYPE);

class AddressTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    /** With pk_hash_only the initial rows are the key-hash destinations
     *  only (the signing picker's table); later notifications still insert
     *  every kind. */
    explicit AddressTableModel(WalletModel* parent, bool pk_hash_only = false);
    ~AddressTableModel() override;

    enum ColumnIndex {
        LabelColumn = 0,
        AddressColumn = 1,
    };

    enum RoleIndex {
        /** "S", "R" or no value (hidden rows). */
        TypeRole = Qt::UserRole,
    };

    enum EditStatus {
        EditOk = 0,
        EditNoChange = 1,
        EditInvalidAddress = 2,
        EditDuplicateAddress = 3,
        EditUnlockFailed = 4,
        EditKeyGenerationFailed = 5,
    };

    static const QString SendTag;
    static const QString ReceiveTag;

    /** "send" and "receive" name their kinds; "unknown" and "" follow
     *  ownership; anything else is hidden. Exact, case-sensitive. */
    static AddressTableEntry::Kind kindForPurpose(const QString& purpose, bool is_mine);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    /** Asks the wallet for the change; false (with editStatus) when refused. */
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    /** One non-receiving row at a time; the row goes when the wallet says so. */
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /** Type SendTag stores a sending entry and answers the address; type
     *  ReceiveTag has the wallet make a new receiving address (asking for
     *  an unlock when needed) and answers its text. Empty on failure, with
     *  editStatus telling why. */
    QString addEntry(const QString& type, const QString& label, const QString& address, OutputType address_type,
                     bool confidential = false);
    /** The row holding exactly this address text, or -1. */
    int rowOfAddress(const QString& address) const;
    /** The wallet's label / purpose for the address; empty without an entry. */
    QString labelOfAddress(const QString& address) const;
    QString purposeOfAddress(const QString& address) const;
    OutputType defaultAddressType() const;
    EditStatus editStatus() const { return m_edit_status; }
    WalletModel* walletModel() const { return m_wallet_model; }

public Q_SLOTS:
    /** One address-book notification; status is CT_NEW, CT_UPDATED or CT_DELETED. */
    void updateEntry(const QString& address, const QString& label, bool isMine, const QString& purpose, int status);

private:
    friend class AddressTablePriv;
    void notifyRowChanged(int row);
    /** Whether the wallet has an entry for the address text; fills the
     *  outputs asked for. */
    bool lookupBookEntry(const QString& address, QString* label, QString* purpose) const;

    WalletModel* const m_wallet_model;
    std::unique_ptr<AddressTablePriv> m_priv;
    QStringList m_columns;
    EditStatus m_edit_status{EditOk};
};

#endif // KORVANE_QT_ADDRESSTABLEMODEL_H
