// The receive page of a wallet: the user types an optional label, picks an
// address type and whether the address is confidential, and creates a new
// receiving address; the page shows it in a payment request dialog and
// records the request in the wallet. Below, the list of recorded requests
// (reopen, copy, rename in place, remove). Escape clears the form instead
// of closing anything; Enter creates. The list's header layout persists
// under "RecentRequestsViewHeaderState". GUI thread only.
#ifndef KORVANE_QT_RECEIVECOINSDIALOG_H
#define KORVANE_QT_RECEIVECOINSDIALOG_H

#include <QDialog>
#include <QItemSelection>
#include <QModelIndex>

class PlatformStyle;
class QAction;
class QCheckBox;
class QMenu;
class WalletModel;
namespace Ui {
class ReceiveCoinsDialog;
}

class ReceiveCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ReceiveCoinsDialog(const PlatformStyle* platform_style, QWidget* parent = nullptr);
    ~ReceiveCoinsDialog() override;

    void setModel(WalletModel* model);

public Q_SLOTS:
    void clear();
    void reject() override;
    void accept() override;

private Q_SLOTS:
    void on_receiveButton_clicked();
    void on_showRequestButton_clicked();
    void on_removeRequestButton_clicked();
    void on_recentRequestsView_doubleClicked(const QModelIndex& index);
    void recentRequestsView_selectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void updateDisplayUnit();
    void showMenu(const QPoint& point);
    void copyAddress();
    void copyLabel();
    void copyMessage();
    void copyAmount();
    void editLabel();

private:
    /** The first selected row's index; invalid when there is none. */
    QModelIndex selectedRow();
    void openRequest(const QModelIndex& index);

    Ui::ReceiveCoinsDialog* ui;
    WalletModel* model{nullptr};
    QMenu* contextMenu;
    QAction* copyLabelAction;
    QAction* copyMessageAction;
    QAction* copyAmountAction;
    const PlatformStyle* platformStyle;
    QCheckBox* confidentialCheckBox;
};

#endif // KORVANE_QT_RECEIVECOINSDIALOG_H
