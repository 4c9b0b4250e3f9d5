/*
 * Runs the page that creates receiving addresses and lists earlier requests. The constructor sets
 * up what needs no wallet; setModel() then connects the table, the address types and the button
 * states. A click on the receive button gets an address from the address table model, opens a
 * request window and stores the request in the recent requests model, which feeds the table. The
 * row actions find their request again through the view's selection. The on_..._clicked slots have
 * no connect here and follow Qt's naming pattern for connecting by name, so a widget and its slot
 * must be renamed together.
 */
#include <qt/receivecoinsdialog.h>

#include <qt/addresstablemodel.h>
#include <qt/forms/ui_receivecoinsdialog.h>
#include <qt/guiutil_window.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/receiverequestdialog.h>
#include <qt/recentrequeststablemodel.h>
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>

#include <interfaces/wallet.h>
#include <outputtype.h>

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QHeaderView>
#include <QTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>

#include <algorithm>

namespace {
// Written by the destructor and read back by setModel().
const char* const HEADER_STATE_KEY = "RecentRequestsViewHeaderState";
constexpr int DATE_COLUMN_WIDTH = 130;
} // namespace

ReceiveCoinsDialog::ReceiveCoinsDialog(const PlatformStyle* platform_style, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(new Ui::ReceiveCoinsDialog), platformStyle(platform_style)
{
    ui->setupUi(this);
    // The page asks only for a label, an address type and the confidential
    // choice; the hidden amount and message fields contribute 0 and "".
    ui->label_5->hide();
    ui->label->hide();
    ui->reqAmount->hide();
    ui->label_3->hide();
    ui->reqMessage->hide();

    // clear() resets neither this box nor the address type, so both choices carry over to the next
    // request.
    confidentialCheckBox = new QCheckBox(tr("Confidential"), this);
    confidentialCheckBox->setObjectName(QStringLiteral("confidentialCheckBox"));
    confidentialCheckBox->setChecked(false);
    confidentialCheckBox->setToolTip(
        tr("Hide what you receive. On a confidential address, the amount and which asset it is stay visible only to you and the "
           "sender — everyone else sees that a payment happened, but not what moved. The payment confirms like any other, and "
           "the address looks different (it is longer)."));
    ui->horizontalLayout_6->addWidget(confidentialCheckBox);

    if (platformStyle->imagesOnButtons()) {
        ui->clearButton->setIcon(platformStyle->ColoredIcon(":/icons/remove"));
        // The default button is drawn in the accent.
        ui->receiveButton->setIcon(PlatformStyle::AccentButtonIcon(":/icons/receiving_addresses", palette()));
        ui->showRequestButton->setIcon(platformStyle->ColoredIcon(":/icons/eye"));
        ui->removeRequestButton->setIcon(platformStyle->ColoredIcon(":/icons/remove"));
    } else {
        ui->clearButton->setIcon(QIcon());
        ui->receiveButton->setIcon(QIcon());
        ui->showRequestButton->setIcon(QIcon());
        ui->removeRequestButton->setIcon(QIcon());
    }

    // Three actions are kept as members because showMenu() greys them out when the row has no such
    // value; the other two apply to any request.
    contextMenu = new QMenu(this);
    contextMenu->addAction(tr("&Copy address"), this, &ReceiveCoinsDialog::copyAddress);
    copyLabelAction = contextMenu->addAction(tr("Copy &label"), this, &ReceiveCoinsDialog::copyLabel);
    contextMenu->addAction(tr("&Edit label"), this, &ReceiveCoinsDialog::editLabel);
    copyMessageAction = contextMenu->addAction(tr("Copy &message"), this, &ReceiveCoinsDialog::copyMessage);
    copyAmountAction = contextMenu->addAction(tr("Copy &amount"), this, &ReceiveCoinsDialog::copyAmount);
    connect(ui->recentRequestsView, &QWidget::customContextMenuRequested, this, &ReceiveCoinsDialog::showMenu);
    connect(ui->clearButton, &QPushButton::clicked, this, &ReceiveCoinsDialog::clear);

    QTableView* view = ui->recentRequestsView;
    view->verticalHeader()->hide();
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // on_removeRequestButton_clicked() depends on this mode: it removes one unbroken block of
    // rows.
    view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    view->horizontalHeader()->setStretchLastSection(true);
    // Rows tall enough for the in-place label editor.
    QLineEdit probe(view);
    // The larger of text and editor height plus 4: with 16 and 24 a row is 28 pixels high. The
    // probe is only measured and goes away when the constructor returns.
    view->verticalHeader()->setDefaultSectionSize(std::max(view->fontMetrics().height(), probe.sizeHint().height()) + 4);
}

ReceiveCoinsDialog::~ReceiveCoinsDialog()
{
    QSettings().setValue(HEADER_STATE_KEY, ui->recentRequestsView->horizontalHeader()->saveState());
    delete ui;
}

// Meant to be called once with a usable model: a second call would append the address types again
// and double the connections. Without a model or its options the pointer is stored and the page
// stays unconnected.
void ReceiveCoinsDialog::setModel(WalletModel* wallet_model)
{
    model = wallet_model;
    if (!model || !model->options()) return;
    RecentRequestsTableModel* requests = model->recentRequestsTableModel();
    if (requests) requests->sort(RecentRequestsTableModel::Date, Qt::DescendingOrder);
    connect(model->options(), &OptionsModel::displayUnitChanged, this, &ReceiveCoinsDialog::updateDisplayUnit);
    updateDisplayUnit();

    QTableView* view = ui->recentRequestsView;
    view->setModel(requests);
    view->sortByColumn(RecentRequestsTableModel::Date, Qt::DescendingOrder);
    // The view gets its selection model from setModel(), so this connection has to come after it.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ReceiveCoinsDialog::recentRequestsView_selectionChanged);
    // The header's columns exist only once the view has its model: the
    // saved layout (or the date column's width) is applied here.
    if (!view->horizontalHeader()->restoreState(QSettings().value(HEADER_STATE_KEY).toByteArray())) {
        // A first run has no stored state; restoreState() rejects the empty array and the default
        // width applies.
        view->setColumnWidth(RecentRequestsTableModel::Date, DATE_COLUMN_WIDTH);
    }
    // Each change of the rows (made while the page is shown or hidden)
    // widens the date column to its widest date where the set width (the
    // default or the saved one) would cut it; the label and the address
    // share the rest, elided.
    view->horizontalHeader()->setStretchLastSection(false);
    // The resize modes are set after restoreState() because a saved header state carries modes of
    // its own, which would replace these.
    view->horizontalHeader()->setSectionResizeMode(RecentRequestsTableModel::Label, QHeaderView::Stretch);
    view->horizontalHeader()->setSectionResizeMode(RecentRequestsTableModel::Address, QHeaderView::Stretch);
    const auto refit = [view] {
        // The zero timer puts the measuring off until control is back in the event loop, when the
        // view has handled the model's signal too. With the view as context, a pending call is
        // dropped if the view is destroyed.
        QTimer::singleShot(0, view, [view] {
            // Keeps the larger width. From 130, contents of 150 give 150, while contents of 110
            // are put back to 130. The result is the floor for the next call, so this never
            // narrows the column.
            const int set = view->columnWidth(RecentRequestsTableModel::Date);
            view->resizeColumnToContents(RecentRequestsTableModel::Date);
            if (view->columnWidth(RecentRequestsTableModel::Date) < set) view->setColumnWidth(RecentRequestsTableModel::Date, set);
        });
    };
    refit();
    if (requests) {
        connect(requests, &QAbstractItemModel::rowsInserted, view, refit);
        connect(requests, &QAbstractItemModel::modelReset, view, refit);
        connect(requests, &QAbstractItemModel::dataChanged, view, refit);
    }

    // The entry texts and tool tips are the standards' own names: not translated.
    struct TypeEntry {
        const char* text;
        OutputType type;
        const char* tip;
    };
    const TypeEntry entries[] = {
        {"Base58 (Legacy)", OutputType::LEGACY, "Not recommended due to higher fees and less protection against typos."},
        {"Base58 (P2SH-SegWit)", OutputType::P2SH_SEGWIT, "Generates an address compatible with older wallets."},
        {"Bech32 (SegWit)", OutputType::BECH32, "Generates a native segwit address (BIP-173). Some old wallets don't support it."},
        {"Bech32m (Taproot)", OutputType::BECH32M, "Bech32m (BIP-350) is an upgrade to Bech32, wallet support is still limited."},
    };
    const OutputType default_type = model->wallet().getDefaultAddressType();
    for (const TypeEntry& entry : entries) {
        // If the default type is the one left out here, no entry matches it and the first stays
        // current, since a combo box selects the first item added to it.
        if (entry.type == OutputType::BECH32M && !model->wallet().taprootEnabled()) continue;
        // The enum value travels as an int in the item data; on_receiveButton_clicked() casts it
        // back, so the order of the entries is free to change.
        ui->addressType->addItem(QString::fromLatin1(entry.text), static_cast<int>(entry.type));
        const int row = ui->addressType->count() - 1;
        ui->addressType->setItemData(row, QString::fromLatin1(entry.tip), Qt::ToolTipRole);
        if (entry.type == default_type) ui->addressType->setCurrentIndex(row);
    }

    ui->receiveButton->setEnabled(model->wallet().canGetAddresses());
    // The wallet is asked again at each signal, so the button follows its state at that moment.
    connect(model, &WalletModel::canGetAddressesChanged, ui->receiveButton,
            [this] { ui->receiveButton->setEnabled(model->wallet().canGetAddresses()); });
}

void ReceiveCoinsDialog::clear()
{
    ui->reqAmount->clear();
    ui->reqLabel->setText(QString());
    ui->reqMessage->setText(QString());
    updateDisplayUnit();
}

// QDialog calls reject() on Escape and would hide the dialog. The base method is not called, so
// the page stays in place and just empties its fields; accept() does the same.
void ReceiveCoinsDialog::reject() { clear(); }

void ReceiveCoinsDialog::accept() { clear(); }

void ReceiveCoinsDialog::updateDisplayUnit()
{
    if (model && model->options()) ui->reqAmount->setDisplayUnit(model->options()->displayUnit());
}

void ReceiveCoinsDialog::on_receiveButton_clicked()
{
    if (!model || !model->options() || !model->addressTableModel() || !model->recentRequestsTableModel()) return;
    const QString label = ui->reqLabel->text();
    const OutputType type = static_cast<OutputType>(ui->addressType->currentData().toInt());
    const bool confidential = confidentialCheckBox->isChecked();
    AddressTableModel* book = model->addressTableModel();
    // The returned address is used only once editStatus() reports EditOk, so the status is read
    // before anything else is asked of the address table.
    const QString address = book->addEntry(AddressTableModel::ReceiveTag, label, QString(), type, confidential);

    switch (book->editStatus()) {
    case AddressTableModel::EditOk: {
        SendCoinsRecipient info;
        info.address = address;
        info.label = label;
        info.amount = ui->reqAmount->value();
        info.message = ui->reqMessage->text();
        auto* dialog = new ReceiveRequestDialog(this);
        // The window is shown without blocking and outlives this call; closing it deletes it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setModel(model);
        dialog->setInfo(info);
        dialog->show();
        model->recentRequestsTableModel()->storeNewRequest(info);
        break;
    }
    case AddressTableModel::EditUnlockFailed:
        QMessageBox::critical(this, windowTitle(), tr("Could not unlock wallet."), QMessageBox::Ok, QMessageBox::Ok);
        break;
    case AddressTableModel::EditKeyGenerationFailed:
        QMessageBox::critical(this, windowTitle(), tr("Could not generate new %1 address").arg(QString::fromStdString(FormatOutputType(type))),
                              QMessageBox::Ok, QMessageBox::Ok);
        break;
    default:
        // No other outcome arises when a receiving address is made.
        break;
    }
    // Reached after each outcome, so a failed attempt empties the label as well.
    clear();
}

// Callers must have checked the model, its requests table and the index. Each call opens a window
// of its own, so the same request can be open twice.
void ReceiveCoinsDialog::openRequest(const QModelIndex& index)
{
    RecentRequestsTableModel* requests = model->recentRequestsTableModel();
    auto* dialog = new ReceiveRequestDialog(this);
    dialog->setModel(model);
    dialog->setInfo(requests->requestAt(index.row()).recipient);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

void ReceiveCoinsDialog::on_recentRequestsView_doubleClicked(const QModelIndex& index)
{
    if (!model || !model->recentRequestsTableModel() || !index.isValid()) return;
    // The label column is edited in place.
    if (index.column() == RecentRequestsTableModel::Label) return;
    openRequest(index);
}

void ReceiveCoinsDialog::on_showRequestButton_clicked()
{
    if (!model || !model->recentRequestsTableModel() || !ui->recentRequestsView->selectionModel()) return;
    for (const QModelIndex& index : ui->recentRequestsView->selectionModel()->selectedRows()) openRequest(index);
}

void ReceiveCoinsDialog::on_removeRequestButton_clicked()
{
    if (!model || !model->recentRequestsTableModel() || !ui->recentRequestsView->selectionModel()) return;
    QModelIndexList rows = ui->recentRequestsView->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    // The selection is contiguous: one block from its first row.
    const QModelIndex first = *std::min_element(rows.begin(), rows.end(),
                                                [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // Qt does not promise an order for selectedRows(), hence the search for the smallest row: a
    // selection listed as 4, 2, 3 becomes a removal of 3 rows from row 2.
    model->recentRequestsTableModel()->removeRows(first.row(), rows.size(), first.parent());
}

void ReceiveCoinsDialog::recentRequestsView_selectionChanged(const QItemSelection&, const QItemSelection&)
{
    // Both buttons act on selected rows, so they are enabled just while there are some.
    const bool any = !ui->recentRequestsView->selectionModel()->selectedRows().isEmpty();
    ui->showRequestButton->setEnabled(any);
    ui->removeRequestButton->setEnabled(any);
}

// Common entry for the menu and its actions. A valid result also means that the model and its
// requests table exist, so callers test the index alone. With several rows selected it is the
// first in Qt's list, not necessarily the topmost.
QModelIndex ReceiveCoinsDialog::selectedRow()
{
    if (!model || !model->recentRequestsTableModel() || !ui->recentRequestsView->selectionModel()) return QModelIndex();
    const QModelIndexList rows = ui->recentRequestsView->selectionModel()->selectedRows();
    if (rows.isEmpty()) return QModelIndex();
    return rows.first();
}

void ReceiveCoinsDialog::showMenu(const QPoint&)
{
    const QModelIndex sel = selectedRow();
    if (!sel.isValid()) return;
    const SendCoinsRecipient& recipient = model->recentRequestsTableModel()->requestAt(sel.row()).recipient;
    copyLabelAction->setEnabled(!recipient.label.isEmpty());
    copyMessageAction->setEnabled(!recipient.message.isEmpty());
    // Requests made on this page carry amount 0 and an empty message, so this entry and the one
    // above are enabled only for stored requests that have these values.
    copyAmountAction->setEnabled(recipient.amount != 0);
    // The signal's position is relative to the view, while exec() needs a global one, hence the
    // cursor's. The recipient is not read after this call, whose event loop may let the table
    // change.
    contextMenu->exec(QCursor::pos());
}

void ReceiveCoinsDialog::copyAddress()
{
    const QModelIndex sel = selectedRow();
    if (!sel.isValid()) return;
    GUIUtil::SetClipboard(model->recentRequestsTableModel()->requestAt(sel.row()).recipient.address);
}

void ReceiveCoinsDialog::copyLabel()
{
    const QModelIndex sel = selectedRow();
    if (!sel.isValid()) return;
    // The edit role yields the text the in-place editor starts from.
    GUIUtil::SetClipboard(sel.sibling(sel.row(), RecentRequestsTableModel::Label).data(Qt::EditRole).toString());
}

void ReceiveCoinsDialog::copyMessage()
{
    const QModelIndex sel = selectedRow();
    if (!sel.isValid()) return;
    GUIUtil::SetClipboard(model->recentRequestsTableModel()->requestAt(sel.row()).recipient.message);
}

void ReceiveCoinsDialog::copyAmount()
{
    const QModelIndex sel = selectedRow();
    // selectedRow() does not cover the options, which supply the unit, so they are tested here.
    if (!sel.isValid() || !model->options()) return;
    const CAmount amount = model->recentRequestsTableModel()->requestAt(sel.row()).recipient.amount;
    GUIUtil::SetClipboard(RudezuUnits::format(model->options()->displayUnit(), amount, false, RudezuUnits::Never));
}

void ReceiveCoinsDialog::editLabel()
{
    const QModelIndex sel = selectedRow();
    if (!sel.isValid()) return;
    // selectedRow() returns an index in the first column; the sibling is the label cell of the
    // same row.
    const QModelIndex label = sel.sibling(sel.row(), RecentRequestsTableModel::Label);
    // Making the cell current first moves the selection and keyboard position to the row being
    // edited.
    ui->recentRequestsView->setCurrentIndex(label);
    ui->recentRequestsView->edit(label);
}
