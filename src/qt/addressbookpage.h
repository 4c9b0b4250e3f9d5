// One of a wallet's two address lists (sending or receiving) as a dialog:
// in editing mode the user browses, searches, adds, edits, copies, deletes
// and exports entries (the wallet view's two address-book windows); in
// selection mode the user picks one address, which the caller reads from
// chosenAddress after the dialog was accepted (the pickers of the send
// page and the signing dialog). The rows are the address table's, through
// a proxy that keeps one kind and applies the search text. Changes reach
// the rows only by the wallet's notifications. GUI thread only.
#ifndef KORVANE_QT_ADDRESSBOOKPAGE_H
#define KORVANE_QT_ADDRESSBOOKPAGE_H

#include <QDialog>
#include <QString>

class AddressBookSortFilterProxyModel;
class AddressTableModel;
class PlatformStyle;
class QItemSelection;
class QMenu;
class QModelIndex;

namespace Ui {
class AddressBookPage;
}

class AddressBookPage : public QDialog
{
    Q_OBJECT

public:
    enum Book {
        SendingBook = 0,
        ReceivingBook = 1,
    };

    enum Mode {
        /** Pick an address and close. */
        Selection = 0,
        /** Manage the list. */
        Editing = 1,
    };

    AddressBookPage(const PlatformStyle* platform_style, Mode mode, Book book, QWidget* parent = nullptr);
    ~AddressBookPage() override;

    /** Not owned; null leaves the page empty. */
    void setModel(AddressTableModel* model);
    const QString& chosenAddress() const { return m_chosen_address; }
    /** The proxy the table shows (null before setModel). */
    AddressBookSortFilterProxyModel* proxyModel() const { return m_proxy_model; }

Q_SIGNALS:
    void sendCoins(QString addr);

public Q_SLOTS:
    /** Records the selected row's address; nothing selected rejects. */
    void done(int retval) override;

private Q_SLOTS:
    void on_deleteAddress_clicked();
    void on_newAddress_clicked();
    void on_copyAddress_clicked();
    void onCopyLabelAction();
    void onEditAction();
    void on_exportButton_clicked();
    void selectionChanged();
    void contextualMenu(const QPoint& point);
    /** Selects the row of a sending address added from this page, once. */
    void selectNewAddress(const QModelIndex& parent, int begin, int /*end*/);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    /** Shares the table's width between label and address: each whole when
     *  both fit; else the label whole up to half the width (more where the
     *  address leaves it) and the address, elided in the middle, the rest. */
    void fitColumns();

    Ui::AddressBookPage* ui;
    AddressTableModel* m_model{nullptr};
    const Mode m_mode;
    const Book m_book;
    QString m_chosen_address;
    AddressBookSortFilterProxyModel* m_proxy_model{nullptr};
    QMenu* m_context_menu;
    QString m_new_address_to_select;
    const PlatformStyle* m_platform_style;
};

#endif // KORVANE_QT_ADDRESSBOOKPAGE_H
