// The "Coin Selection" dialog: every coin the wallet lists (locked ones
// included), as a flat list or as a tree under the address each coin is
// attributed to, with check boxes that edit the send's coin-control
// selection in place, a row menu (copy, lock, unlock) and the selection's
// summary figures above the list. The figures are computed by the one
// static routine the send page also calls on its own labels of the same
// names. A coin shows its amount in its own asset; the sums (address rows,
// amount, fee, change) count coins of the pegged asset only, while the
// quantity and the bytes count every coin. A coin whose amount the wallet
// cannot open gets no row and enters no sum. The view mode and the sort
// persist in the GUI settings. GUI thread only.
#ifndef KORVANE_QT_COINCONTROLDIALOG_H
#define KORVANE_QT_COINCONTROLDIALOG_H

#include <consensus/amount.h>

#include <QDialog>
#include <QList>
#include <QTreeWidgetItem>

class PlatformStyle;
class QAbstractButton;
class QAction;
class QMenu;
class WalletModel;
namespace wallet {
class CCoinControl;
}
namespace Ui {
class CoinControlDialog;
}

/** A row of the coin tree; amounts, dates and depths sort by their numbers. */
class CCoinControlWidgetItem : public QTreeWidgetItem
{
public:
    explicit CCoinControlWidgetItem(QTreeWidget* parent, int type = Type) : QTreeWidgetItem(parent, type) {}
    explicit CCoinControlWidgetItem(QTreeWidgetItem* parent, int type = Type) : QTreeWidgetItem(parent, type) {}
    bool operator<(const QTreeWidgetItem& other) const override;
};

class CoinControlDialog : public QDialog
{
    Q_OBJECT

public:
    enum Column { COLUMN_CHECKBOX = 0, COLUMN_AMOUNT, COLUMN_LABEL, COLUMN_ADDRESS, COLUMN_DATE, COLUMN_CONFIRMATIONS };

    /** selection and model must outlive the dialog; model must not be null. */
    CoinControlDialog(wallet::CCoinControl& selection, WalletModel* model, const PlatformStyle* style, QWidget* parent = nullptr);
    ~CoinControlDialog() override;

    /** Writes the selection's figures into the labels of that name inside
     *  dialog; may drop spent coins from the selection. */
    static void updateSummaryLabels(wallet::CCoinControl& selection, WalletModel* model, QDialog* dialog);

    /** Recipient amounts (pegged asset) and whether one pays the fee: set
     *  by the send page before each call of updateSummaryLabels. */
    static QList<CAmount> s_recipient_amounts;
    static bool s_subtract_fee;

    void rebuildView();
    void applySort(int column, Qt::SortOrder order);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void showMenu(const QPoint& point);
    void copyAmount();
    void copyLabel();
    void copyAddress();
    void copyTransactionOutpoint();
    void lockCoin();
    void unlockCoin();
    void clipboardQuantity();
    void clipboardAmount();
    void clipboardFee();
    void clipboardAfterFee();
    void clipboardBytes();
    void clipboardLowOutput();
    void clipboardChange();
    void radioTreeMode(bool checked);
    void radioListMode(bool checked);
    void viewItemChanged(QTreeWidgetItem* item, int column);
    void headerSectionClicked(int column);
    void buttonBoxClicked(QAbstractButton* button);
    void buttonSelectAllClicked();
    void updateLabelLocked();

private:
    /** Gives the label and address columns what the other columns leave:
     *  halves, except that the address keeps its title whole where the
     *  label's spare room allows it. */
    void shareNameColumns();

    Ui::CoinControlDialog* m_form;
    wallet::CCoinControl& m_selection;
    WalletModel* m_wallet_model;
    int m_sort_column{COLUMN_AMOUNT};
    Qt::SortOrder m_sort_order{Qt::DescendingOrder};
    QMenu* m_row_menu;
    QTreeWidgetItem* m_menu_row{nullptr};
    QAction* m_copy_outpoint_action;
    QAction* m_lock_action;
    QAction* m_unlock_action;
    const PlatformStyle* m_style;
};

#endif // KORVANE_QT_COINCONTROLDIALOG_H
