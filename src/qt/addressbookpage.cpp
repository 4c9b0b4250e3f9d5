/*
 * Builds the address list dialog and turns clicks, searches and selections into calls on the table
 * model. The constructor fits buttons, texts and menu to the mode and book; setModel then puts a
 * sorting, filtering proxy between model and view, so the view's row numbers are proxy rows, not
 * model rows. Adding, editing and deleting are requests to the model, and the table follows later
 * through its row signals, which also refit the columns and select a just-added address. Closing
 * runs through done, which records the choice.
 */
#include <qt/addressbookpage.h>
#include <qt/forms/ui_addressbookpage.h>

#include <qt/addressbookfilter.h>
#include <qt/addresstablemodel.h>
#include <qt/csvmodelwriter.h>
#include <qt/editaddressdialog.h>
#include <qt/guiutil_window.h>
#include <qt/platformstyle.h>

#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTableView>

#include <algorithm>

namespace {

/** Draws its cells elided in the middle: an address keeps its start and
 *  its end, which is how a user tells one from another. */
class MiddleElidingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The option arrives with the view's own elide mode for the whole table. Changing it here
    // confines middle elision to the column this delegate is installed on.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

} // namespace

AddressBookPage::AddressBookPage(const PlatformStyle* platform_style, Mode mode, Book book, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(new Ui::AddressBookPage), m_mode(mode), m_book(book), m_platform_style(platform_style)
{
    // setupUi also connects the on_..._clicked slots by name, which is why the new, copy, delete
    // and export buttons have no connect call here. Renaming such a slot cuts its button off
    // without a compile error.
    ui->setupUi(this);

    if (platform_style && platform_style->imagesOnButtons()) {
        ui->newAddress->setIcon(platform_style->ColoredIcon(QStringLiteral(":/icons/add")));
        ui->copyAddress->setIcon(platform_style->ColoredIcon(QStringLiteral(":/icons/editcopy")));
        ui->deleteAddress->setIcon(platform_style->ColoredIcon(QStringLiteral(":/icons/remove")));
        ui->exportButton->setIcon(platform_style->ColoredIcon(QStringLiteral(":/icons/export")));
    } else {
        ui->newAddress->setIcon(QIcon());
        ui->copyAddress->setIcon(QIcon());
        ui->deleteAddress->setIcon(QIcon());
        ui->exportButton->setIcon(QIcon());
    }

    switch (mode) {
    case Selection:
        setWindowTitle(book == SendingBook ? tr("Choose the address to send coins to") : tr("Choose the address to receive coins with"));
        // A double click confirms the choice, so in-place editing is switched off below; otherwise
        // the same click could open a cell editor.
        connect(ui->tableView, &QTableView::doubleClicked, this, &QDialog::accept);
        ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->tableView->setFocus();
        ui->closeButton->setText(tr("C&hoose"));
        ui->exportButton->hide();
        break;
    case Editing:
        setWindowTitle(book == SendingBook ? tr("Sending addresses") : tr("Receiving addresses"));
        break;
    }

    const QString coin = QStringLiteral("Korvane");
    switch (book) {
    case SendingBook:
        ui->labelExplanation->setText(
            tr("These are your %1 addresses for sending payments. Always check the amount and the receiving address before sending coins.").arg(coin));
        ui->deleteAddress->setVisible(true);
        ui->newAddress->setVisible(true);
        break;
    case ReceivingBook:
        ui->labelExplanation->setText(
            tr("These are your %1 addresses for receiving payments. Use the 'Create new receiving address' button in the receive tab to create new addresses.\nSigning is only possible with addresses of the type 'legacy'.")
                .arg(coin));
        // Neither button would have an effect in this book: the model's removeRows refuses
        // receiving rows, and on_newAddress_clicked returns at once.
        ui->deleteAddress->setVisible(false);
        ui->newAddress->setVisible(false);
        break;
    }

    m_context_menu = new QMenu(this);
    m_context_menu->addAction(tr("&Copy Address"), this, &AddressBookPage::on_copyAddress_clicked);
    m_context_menu->addAction(tr("Copy &Label"), this, &AddressBookPage::onCopyLabelAction);
    m_context_menu->addAction(tr("&Edit"), this, &AddressBookPage::onEditAction);
    if (book == SendingBook) m_context_menu->addAction(tr("&Delete"), this, &AddressBookPage::on_deleteAddress_clicked);

    connect(ui->tableView, &QWidget::customContextMenuRequested, this, &AddressBookPage::contextualMenu);
    connect(ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
    GUIUtil::AddCloseWindowShortcut(this);
}

AddressBookPage::~AddressBookPage()
{
    delete ui;
}

void AddressBookPage::setModel(AddressTableModel* model)
{
    m_model = model;
    if (!model) return;

    m_proxy_model = new AddressBookSortFilterProxyModel(
        m_book == ReceivingBook ? AddressTableModel::ReceiveTag : AddressTableModel::SendTag, this);
    m_proxy_model->setSourceModel(model);
    connect(ui->searchLineEdit, &QLineEdit::textChanged, m_proxy_model, &QSortFilterProxyModel::setFilterWildcard);

    ui->tableView->setModel(m_proxy_model);
    // Sorts the proxy by label while the model underneath stays in address order, so the same
    // entry usually has different row numbers in the two.
    ui->tableView->sortByColumn(0, Qt::AscendingOrder);
    // A confidential address is some hundred characters: fitted to its
    // contents it left the label a few letters. The columns share the width
    // (see fitColumns), refitted as rows and the view's width change.
    QHeaderView* header = ui->tableView->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    ui->tableView->setItemDelegateForColumn(AddressTableModel::AddressColumn, new MiddleElidingDelegate(ui->tableView));
    // The viewport is watched rather than the dialog because its width is what the columns share,
    // and a vertical scroll bar changes it too.
    ui->tableView->viewport()->installEventFilter(this);
    // Queued, so that the fit runs from the event loop, after the proxy and the view have dealt
    // with the change, and does not measure in the middle of it.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(m_proxy_model, signal, this, &AddressBookPage::fitColumns, Qt::QueuedConnection);
    }
    connect(m_proxy_model, &QAbstractItemModel::dataChanged, this, &AddressBookPage::fitColumns, Qt::QueuedConnection);
    connect(m_proxy_model, &QAbstractItemModel::modelReset, this, &AddressBookPage::fitColumns, Qt::QueuedConnection);
    connect(m_proxy_model, &QAbstractItemModel::layoutChanged, this, &AddressBookPage::fitColumns, Qt::QueuedConnection);
    fitColumns();

    // The view receives its selection model together with its model, so this connection has to
    // come after the view's setModel call.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &AddressBookPage::selectionChanged);
    connect(model, &AddressTableModel::rowsInserted, this, &AddressBookPage::selectNewAddress);
    selectionChanged();
}

void AddressBookPage::fitColumns()
{
    QTableView* view = ui->tableView;
    if (!view->model()) return;
    QHeaderView* header = view->horizontalHeader();
    const int width = view->viewport()->width();
    // (The item view's size hint is public; the table view's override is not.)
    const auto wanted = [&](int column) {
        return std::max(static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column), header->sectionSizeHint(column));
    };
    const int label = wanted(AddressTableModel::LabelColumn);
    const int address = wanted(AddressTableModel::AddressColumn);
    // Take a width of 600. Label 150 and address 400 both fit, so the label gets 600 - 400 = 200,
    // spare included. Label 400 and address 500 do not: the label gets min(400, max(300, 100)) =
    // 300, the address 300. Label 400 and address 250 give min(400, max(300, 350)) = 350, and the
    // address keeps its whole 250.
    const int label_width = label + address <= width ? width - address : std::min(label, std::max(width / 2, width - address));
    // In a very narrow view the minimum section size wins, and the two columns together can then
    // be wider than the view.
    header->resizeSection(AddressTableModel::LabelColumn, std::max(label_width, header->minimumSectionSize()));
    header->resizeSection(AddressTableModel::AddressColumn, std::max(width - label_width, header->minimumSectionSize()));
}

bool AddressBookPage::eventFilter(QObject* object, QEvent* event)
{
    // The viewport already has its new width when this event arrives. Nothing is consumed here;
    // the base class's answer decides.
    if (object == ui->tableView->viewport() && event->type() == QEvent::Resize) fitColumns();
    return QDialog::eventFilter(object, event);
}

void AddressBookPage::on_copyAddress_clicked()
{
    GUIUtil::CopyEntryData(ui->tableView, AddressTableModel::AddressColumn);
}

void AddressBookPage::onCopyLabelAction()
{
    GUIUtil::CopyEntryData(ui->tableView, AddressTableModel::LabelColumn);
}

void AddressBookPage::onEditAction()
{
    if (!m_model || !ui->tableView->selectionModel()) return;
    const QModelIndexList rows = ui->tableView->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    auto* dialog = new EditAddressDialog(m_book == SendingBook ? EditAddressDialog::EditSending : EditAddressDialog::EditReceiving, this);
    dialog->setModel(m_model);
    // The selection is in proxy rows, but the dialog works on the model itself and needs the
    // source row.
    const QModelIndex source = m_proxy_model->mapToSource(rows.first());
    dialog->showRow(source.row());
    GUIUtil::ShowModalDialogDeleteOnClose(dialog);
}

void AddressBookPage::on_newAddress_clicked()
{
    if (!m_model || m_book != SendingBook) return;
    EditAddressDialog dialog(EditAddressDialog::NewSending, this);
    dialog.setModel(m_model);
    if (!dialog.exec()) return;
    // If the row is not in the model yet, this text stays pending, and the later rowsInserted
    // signal lets selectNewAddress find it.
    m_new_address_to_select = dialog.address();
    // The wallet's notification may have been handled inside the dialog's
    // own event loop already: then the row is here and is selected now.
    const int row = m_model->rowOfAddress(m_new_address_to_select);
    if (row >= 0) selectNewAddress(QModelIndex(), row, row);
}

void AddressBookPage::on_deleteAddress_clicked()
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel()) return;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    // The removal is asked of the proxy, in whose rows the selection is expressed; it translates
    // the row before the model's removeRows sees it.
    table->model()->removeRow(rows.first().row());
}

void AddressBookPage::selectionChanged()
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel()) return;
    if (table->selectionModel()->hasSelection()) {
        switch (m_book) {
        case SendingBook:
            ui->deleteAddress->setEnabled(true);
            ui->deleteAddress->setVisible(true);
            break;
        case ReceivingBook:
            ui->deleteAddress->setEnabled(false);
            ui->deleteAddress->setVisible(false);
            break;
        }
        ui->copyAddress->setEnabled(true);
    } else {
        ui->deleteAddress->setEnabled(false);
        ui->copyAddress->setEnabled(false);
    }
}

void AddressBookPage::done(int retval)
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel() || !table->model()) return;
    // The address column of the selected row (one at most) is the choice.
    const QModelIndexList indexes = table->selectionModel()->selectedRows(AddressTableModel::AddressColumn);
    for (const QModelIndex& index : indexes) m_chosen_address = table->model()->data(index).toString();
    // Accepted therefore implies a non-empty chosenAddress, even if accept was called with nothing
    // selected. The reverse does not hold: a cancelled dialog records the selected address too, so
    // callers have to check the result code.
    if (m_chosen_address.isEmpty()) retval = Rejected;
    QDialog::done(retval);
}

void AddressBookPage::on_exportButton_clicked()
{
    const QString filename = GUIUtil::GetSaveFileNameWithSuffix(this, tr("Export Address List"), QString(),
                                                                tr("Comma separated file") + QLatin1String(" (*.csv)"));
    if (filename.isNull()) return;

    CSVModelWriter writer(filename);
    // The rows this book shows under the current search, in the table's
    // order; the stored label (empty when there is none).
    writer.setModel(m_proxy_model);
    writer.addColumn(QStringLiteral("Label"), AddressTableModel::LabelColumn, Qt::EditRole);
    writer.addColumn(QStringLiteral("Address"), AddressTableModel::AddressColumn, Qt::EditRole);
    if (!writer.write()) {
        QMessageBox::critical(this, tr("Exporting Failed"),
                              tr("There was an error trying to save the address list to %1. Please try again.").arg(filename));
    }
}

void AddressBookPage::contextualMenu(const QPoint& point)
{
    const QModelIndex index = ui->tableView->indexAt(point);
    // The index only decides whether the menu opens: below the last row it is invalid. The edit
    // and delete actions work from the selection, not from this index.
    if (index.isValid()) m_context_menu->exec(QCursor::pos());
}

void AddressBookPage::selectNewAddress(const QModelIndex& parent, int begin, int /*end*/)
{
    if (!m_proxy_model) return;
    // Looking at begin alone is enough because the model inserts one row per notification. The
    // mapped index is invalid when the proxy filters the row out, and the address then stays
    // pending.
    const QModelIndex index = m_proxy_model->mapFromSource(m_model->index(begin, AddressTableModel::AddressColumn, parent));
    if (index.isValid() && index.data(Qt::EditRole).toString() == m_new_address_to_select) {
        ui->tableView->setFocus();
        ui->tableView->selectRow(index.row());
        // Cleared so that a later insertion of the same address does not move the selection again.
        m_new_address_to_select.clear();
    }
}
