/*
 * Lets the user pick the coins a payment spends and shows what that choice costs. rebuildView
 * fills the tree from the wallet, flat or grouped by address, and stores each coin's outpoint in
 * its row; a tick reaches viewItemChanged, which moves the outpoint into or out of m_selection.
 * updateSummaryLabels then estimates size, fee and change from that selection and the static
 * recipient amounts. Code that changes many rows disables the tree meanwhile, which
 * viewItemChanged reads as a sign to leave the summary alone. View mode and sort order are read
 * from QSettings in the constructor and written back in the destructor.
 */
#include <qt/coincontroldialog.h>

#include <qt/addresstablemodel.h>
#include <qt/assetamounts.h>
#include <qt/forms/ui_coincontroldialog.h>
#include <qt/guiutil.h>
#include <qt/guiutil_window.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/preparedtransaction.h> // SaturatingAdd
#include <qt/rudezuunits.h>
#include <qt/walletmodel.h>

#include <chainparams.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <policy/policy.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/overflow.h>
#include <wallet/coincontrol.h>

#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <limits>
#include <map>

QList<CAmount> CoinControlDialog::s_recipient_amounts;
bool CoinControlDialog::s_subtract_fee = false;

namespace {
// A 256-bit hash written in hex. rebuildView stores such a string in coin rows only, so its length
// is what tells them from address rows, whose user data in that column is empty.
constexpr int TXID_TEXT_LENGTH = 64;
// Estimated sizes in bytes that updateSummaryLabels adds up. One compressed-key input with two
// outputs comes to 148 + 2 * 34 + 10 = 226.
constexpr unsigned int INPUT_BYTES_WITNESS = 67;
constexpr unsigned int INPUT_BYTES_COMPRESSED = 148;
constexpr unsigned int INPUT_BYTES_UNCOMPRESSED = 180;
constexpr unsigned int OUTPUT_BYTES = 34;
constexpr unsigned int OVERHEAD_BYTES = 10;
constexpr CAmount MIN_CHANGE = 1000000;
// updateSummaryLabels puts this sign in front of estimates and the clipboard slots strip it again,
// so both sides must use the same constant.
const QString APPROX = QStringLiteral("\u2248");

/** The asset and amount a coin carries; amount -1 when the wallet cannot
 *  open it. A blinded output is read from the wallet's summary of its
 *  transaction (cached per transaction for one pass). */
struct CoinValue {
    CAsset asset;
    CAmount amount{-1};
};

class CoinValues
{
public:
    explicit CoinValues(interfaces::Wallet& wallet) : m_wallet(wallet) {}
    CoinValue Of(const COutPoint& outpoint, const CTxOut& txout)
    {
        // An output with both parts in the open answers for itself, with no wallet call.
        if (txout.nValue.IsExplicit() && txout.nAsset.IsExplicit()) return {txout.nAsset.GetAsset(), txout.nValue.GetAmount()};
        // Outside Quillon mode outputs carry no asset: they are all pegged.
        if (!g_con_quillonmode && txout.nValue.IsExplicit()) return {Params().GetConsensus().pegged_asset, txout.nValue.GetAmount()};
        auto it = m_summaries.find(outpoint.hash);
        if (it == m_summaries.end()) it = m_summaries.emplace(outpoint.hash, m_wallet.getWalletTx(outpoint.hash)).first;
        const interfaces::WalletTxSummary& summary = it->second;
        CoinValue value;
        // An index past the end of the summary leaves amount at -1, which rebuildView takes as a
        // coin to leave out and updateSummaryLabels as one that adds nothing to the sum.
        if (outpoint.n < summary.txout_amounts.size()) value.amount = summary.txout_amounts[outpoint.n];
        if (outpoint.n < summary.txout_assets.size()) value.asset = summary.txout_assets[outpoint.n];
        return value;
    }

private:
    interfaces::Wallet& m_wallet;
    std::map<uint256, interfaces::WalletTxSummary> m_summaries;
};

bool IsPegged(const CAsset& asset) { return asset == Params().GetConsensus().pegged_asset; }

/** The output the dust checks test: explicit policy-asset value on a
 *  25-byte script. */
CTxOut DustTestOutput(CAmount amount)
{
    // Pushing 24 bytes onto a script adds one length byte, which makes the 25 bytes of a
    // pay-to-public-key-hash script. The length matters because the dust limit depends on the
    // output's size.
    return CTxOut(CBlindableAsset(g_policy_asset), CBlindableValue(amount), CScript() << std::vector<unsigned char>(24, 0));
}

bool IsCoinRow(const QTreeWidgetItem* item)
{
    return item->data(CoinControlDialog::COLUMN_ADDRESS, Qt::UserRole).toString().length() == TXID_TEXT_LENGTH;
}

// Valid for coin rows alone, so callers test IsCoinRow first. The txid hex lies under Qt::UserRole
// and the output index under the role after it, as rebuildView stored them.
COutPoint OutpointOfRow(const QTreeWidgetItem* item)
{
    uint256 txid;
    txid.SetHex(item->data(CoinControlDialog::COLUMN_ADDRESS, Qt::UserRole).toString().toStdString());
    return COutPoint(txid, item->data(CoinControlDialog::COLUMN_ADDRESS, Qt::UserRole + 1).toUInt());
}

QString UpToFirstSpace(const QString& text)
{
    // Cuts the unit off an amount label: "1.50 XYZ" gives "1.50"; text without a space comes back
    // whole.
    const int space = text.indexOf(QLatin1Char(' '));
    return space < 0 ? text : text.left(space);
}
} // namespace

bool CCoinControlWidgetItem::operator<(const QTreeWidgetItem& other) const
{
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == CoinControlDialog::COLUMN_AMOUNT || column == CoinControlDialog::COLUMN_DATE ||
        column == CoinControlDialog::COLUMN_CONFIRMATIONS) {
        // These columns sort by the number kept under Qt::UserRole, because as text "10" comes
        // before "9". Address rows hold no date or confirmations; the missing value reads as 0, so
        // they tie in those columns.
        return data(column, Qt::UserRole).toLongLong() < other.data(column, Qt::UserRole).toLongLong();
    }
    return QTreeWidgetItem::operator<(other);
}

CoinControlDialog::CoinControlDialog(wallet::CCoinControl& selection, WalletModel* model, const PlatformStyle* style, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_form(new Ui::CoinControlDialog), m_selection(selection), m_wallet_model(model), m_style(style)
{
    m_form->setupUi(this);

    m_row_menu = new QMenu(this);
    m_row_menu->addAction(tr("&Copy address"), this, &CoinControlDialog::copyAddress);
    m_row_menu->addAction(tr("Copy &label"), this, &CoinControlDialog::copyLabel);
    m_row_menu->addAction(tr("Copy &amount"), this, &CoinControlDialog::copyAmount);
    m_copy_outpoint_action = m_row_menu->addAction(tr("Copy transaction &ID and output index"), this,
                                                   &CoinControlDialog::copyTransactionOutpoint);
    m_row_menu->addSeparator();
    m_lock_action = m_row_menu->addAction(tr("L&ock unspent"), this, &CoinControlDialog::lockCoin);
    m_unlock_action = m_row_menu->addAction(tr("&Unlock unspent"), this, &CoinControlDialog::unlockCoin);
    connect(m_form->treeWidget, &QWidget::customContextMenuRequested, this, &CoinControlDialog::showMenu);

    const auto add_copy = [this](QLabel* label, const QString& text, void (CoinControlDialog::*slot)()) {
        auto* action = new QAction(text, this);
        connect(action, &QAction::triggered, this, slot);
        label->addAction(action);
    };
    add_copy(m_form->labelCoinControlQuantity, tr("Copy quantity"), &CoinControlDialog::clipboardQuantity);
    add_copy(m_form->labelCoinControlAmount, tr("Copy amount"), &CoinControlDialog::clipboardAmount);
    add_copy(m_form->labelCoinControlFee, tr("Copy fee"), &CoinControlDialog::clipboardFee);
    add_copy(m_form->labelCoinControlAfterFee, tr("Copy after fee"), &CoinControlDialog::clipboardAfterFee);
    add_copy(m_form->labelCoinControlBytes, tr("Copy bytes"), &CoinControlDialog::clipboardBytes);
    add_copy(m_form->labelCoinControlLowOutput, tr("Copy dust"), &CoinControlDialog::clipboardLowOutput);
    add_copy(m_form->labelCoinControlChange, tr("Copy change"), &CoinControlDialog::clipboardChange);

    connect(m_form->radioTreeMode, &QRadioButton::toggled, this, &CoinControlDialog::radioTreeMode);
    connect(m_form->radioListMode, &QRadioButton::toggled, this, &CoinControlDialog::radioListMode);
    connect(m_form->treeWidget, &QTreeWidget::itemChanged, this, &CoinControlDialog::viewItemChanged);
    m_form->treeWidget->header()->setSectionsClickable(true);
    connect(m_form->treeWidget->header(), &QHeaderView::sectionClicked, this, &CoinControlDialog::headerSectionClicked);
    connect(m_form->buttonBox, &QDialogButtonBox::clicked, this, &CoinControlDialog::buttonBoxClicked);
    connect(m_form->pushButtonSelectAll, &QPushButton::clicked, this, &CoinControlDialog::buttonSelectAllClicked);

    const int widths[] = {84, 110, 190, 320, 130, 110};
    for (int column = 0; column < 6; ++column) m_form->treeWidget->setColumnWidth(column, widths[column]);
    // The check boxes, amounts, dates and confirmations show whole; the
    // label and the address share what is left, elided.
    QHeaderView* header = m_form->treeWidget->header();
    header->setStretchLastSection(false);
    for (int column : {COLUMN_CHECKBOX, COLUMN_AMOUNT, COLUMN_DATE, COLUMN_CONFIRMATIONS}) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // The label and the address are sized by shareNameColumns.
    header->setSectionResizeMode(COLUMN_LABEL, QHeaderView::Interactive);
    header->setSectionResizeMode(COLUMN_ADDRESS, QHeaderView::Interactive);
    m_form->treeWidget->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int) {
        // shareNameColumns resizes the label and address sections itself; reacting to those two
        // would call it again from within its own work.
        if (column != COLUMN_LABEL && column != COLUMN_ADDRESS) shareNameColumns();
    });

    applySort(COLUMN_AMOUNT, Qt::DescendingOrder);

    // Stored choices that do not read as their type, or name no column or
    // order, leave the defaults.
    QSettings settings;
    if (settings.contains("nCoinControlMode")) {
        const QVariant mode = settings.value("nCoinControlMode");
        // A settings file may hand the value back as text, and toBool takes nearly any non-empty
        // string for true. So just a real bool or the words true and false count. The value stored
        // is whether list mode was on, hence false selects tree mode.
        if (mode.canConvert<bool>() && (mode.type() == QVariant::Bool || mode.toString() == "false" || mode.toString() == "true") &&
            !mode.toBool()) {
            m_form->radioTreeMode->click();
        }
    }
    if (settings.contains("nCoinControlSortColumn") && settings.contains("nCoinControlSortOrder")) {
        bool column_ok = false, order_ok = false;
        const int column = settings.value("nCoinControlSortColumn").toInt(&column_ok);
        const int order = settings.value("nCoinControlSortOrder").toInt(&order_ok);
        if (column_ok && order_ok && column >= COLUMN_CHECKBOX && column <= COLUMN_CONFIRMATIONS &&
            (order == Qt::AscendingOrder || order == Qt::DescendingOrder)) {
            applySort(column, static_cast<Qt::SortOrder>(order));
        }
    }

    GUIUtil::AddCloseWindowShortcut(this);

    if (m_wallet_model && m_wallet_model->options() && m_wallet_model->addressTableModel()) {
        rebuildView();
        updateLabelLocked();
        updateSummaryLabels(m_selection, m_wallet_model, this);
    }
}

CoinControlDialog::~CoinControlDialog()
{
    QSettings settings;
    settings.setValue("nCoinControlMode", m_form->radioListMode->isChecked());
    settings.setValue("nCoinControlSortColumn", m_sort_column);
    settings.setValue("nCoinControlSortOrder", static_cast<int>(m_sort_order));
    delete m_form;
}

void CoinControlDialog::applySort(int column, Qt::SortOrder order)
{
    // The order is remembered apart from the header, so that rebuildView can sort again after a
    // refill and headerSectionClicked can restore the arrow.
    m_sort_column = column;
    m_sort_order = order;
    m_form->treeWidget->sortItems(column, order);
    m_form->treeWidget->header()->setSortIndicator(column, order);
}

void CoinControlDialog::headerSectionClicked(int column)
{
    // The check box column does not sort by click. The header may have moved its arrow there
    // already, so it is put back on the column in use.
    if (column == COLUMN_CHECKBOX) {
        m_form->treeWidget->header()->setSortIndicator(m_sort_column, m_sort_order);
        return;
    }
    Qt::SortOrder order;
    if (column == m_sort_column) {
        order = m_sort_order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    } else {
        // First click on a new column: names start from A, while amounts, dates and confirmations
        // start with the largest value, so the biggest or newest coins come up on top.
        order = column == COLUMN_LABEL || column == COLUMN_ADDRESS ? Qt::AscendingOrder : Qt::DescendingOrder;
    }
    applySort(column, order);
}

void CoinControlDialog::buttonBoxClicked(QAbstractButton* button)
{
    if (m_form->buttonBox->buttonRole(button) == QDialogButtonBox::AcceptRole) done(QDialog::Accepted);
}

void CoinControlDialog::buttonSelectAllClicked()
{
    QTreeWidget* tree = m_form->treeWidget;
    Qt::CheckState target = Qt::Checked;
    // One box ticked fully or in part is enough to make this an untick for all; boxes are ticked
    // only when no top-level one is. With three addresses and a single coin chosen, the first
    // press clears and the second ticks.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->checkState(COLUMN_CHECKBOX) != Qt::Unchecked) {
            target = Qt::Unchecked;
            break;
        }
    }
    tree->setEnabled(false);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tree->topLevelItem(i);
        if (item->checkState(COLUMN_CHECKBOX) != target) item->setCheckState(COLUMN_CHECKBOX, target);
    }
    tree->setEnabled(true);
    // Also drops selected outpoints that have no row, such as coins rebuildView left out because
    // the wallet could not open them.
    if (target == Qt::Unchecked) m_selection.ClearSelection();
    updateSummaryLabels(m_selection, m_wallet_model, this);
}

void CoinControlDialog::showMenu(const QPoint& point)
{
    QTreeWidgetItem* item = m_form->treeWidget->itemAt(point);
    if (!item) return;
    // The menu's slots act on this row, and exec below returns only after the menu closes, so it
    // must be set first.
    m_menu_row = item;
    if (IsCoinRow(item)) {
        m_copy_outpoint_action->setEnabled(true);
        const bool locked = m_wallet_model->wallet().isLockedCoin(OutpointOfRow(item));
        m_lock_action->setEnabled(!locked);
        m_unlock_action->setEnabled(locked);
    } else {
        m_copy_outpoint_action->setEnabled(false);
        m_lock_action->setEnabled(false);
        m_unlock_action->setEnabled(false);
    }
    m_row_menu->exec(QCursor::pos());
}

void CoinControlDialog::copyAmount()
{
    if (!m_menu_row) return;
    // The cell's tool tip, where it has one, names the asset whole.
    QString text = m_menu_row->toolTip(COLUMN_AMOUNT).isEmpty() ? m_menu_row->text(COLUMN_AMOUNT) : m_menu_row->toolTip(COLUMN_AMOUNT);
    text.remove(QLatin1Char(' ')).remove(QChar(0x2009));
    GUIUtil::SetClipboard(text);
}

void CoinControlDialog::copyLabel()
{
    if (!m_menu_row) return;
    QString text = m_menu_row->text(COLUMN_LABEL);
    // In tree mode a coin at its group's own address has blank label and address cells, as
    // rebuildView writes them once on the parent; the parent's text stands in. copyAddress does
    // the same.
    if (text.isEmpty() && m_form->radioTreeMode->isChecked() && m_menu_row->parent()) text = m_menu_row->parent()->text(COLUMN_LABEL);
    GUIUtil::SetClipboard(text);
}

void CoinControlDialog::copyAddress()
{
    if (!m_menu_row) return;
    QString text = m_menu_row->text(COLUMN_ADDRESS);
    if (text.isEmpty() && m_form->radioTreeMode->isChecked() && m_menu_row->parent()) text = m_menu_row->parent()->text(COLUMN_ADDRESS);
    GUIUtil::SetClipboard(text);
}

void CoinControlDialog::copyTransactionOutpoint()
{
    if (!m_menu_row) return;
    GUIUtil::SetClipboard(QString("%1:%2").arg(m_menu_row->data(COLUMN_ADDRESS, Qt::UserRole).toString(),
                                               m_menu_row->data(COLUMN_ADDRESS, Qt::UserRole + 1).toString()));
}

void CoinControlDialog::lockCoin()
{
    if (!m_menu_row || !IsCoinRow(m_menu_row)) return;
    // Unticking goes first: it runs viewItemChanged, which takes the coin out of m_selection and
    // refreshes the summary, so a locked coin does not stay chosen.
    if (m_menu_row->checkState(COLUMN_CHECKBOX) == Qt::Checked) m_menu_row->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);
    m_wallet_model->wallet().lockCoin(OutpointOfRow(m_menu_row), /*write_to_db=*/true);
    m_menu_row->setDisabled(true);
    m_menu_row->setIcon(COLUMN_CHECKBOX, m_style->ColoredIcon(":/icons/lock_closed"));
    updateLabelLocked();
}

void CoinControlDialog::unlockCoin()
{
    if (!m_menu_row || !IsCoinRow(m_menu_row)) return;
    m_wallet_model->wallet().unlockCoin(OutpointOfRow(m_menu_row));
    // The box stays unticked: locking removed the coin from the selection, and the user has to
    // choose it again.
    m_menu_row->setDisabled(false);
    m_menu_row->setIcon(COLUMN_CHECKBOX, QIcon());
    updateLabelLocked();
}

void CoinControlDialog::clipboardQuantity() { GUIUtil::SetClipboard(m_form->labelCoinControlQuantity->text()); }

void CoinControlDialog::clipboardAmount() { GUIUtil::SetClipboard(UpToFirstSpace(m_form->labelCoinControlAmount->text())); }

void CoinControlDialog::clipboardFee()
{
    // The label holds the sign, the number, a space and the unit. The unit is cut first, then the
    // sign, which leaves a bare number to paste.
    GUIUtil::SetClipboard(UpToFirstSpace(m_form->labelCoinControlFee->text()).remove(APPROX));
}

void CoinControlDialog::clipboardAfterFee()
{
    GUIUtil::SetClipboard(UpToFirstSpace(m_form->labelCoinControlAfterFee->text()).remove(APPROX));
}

void CoinControlDialog::clipboardBytes() { GUIUtil::SetClipboard(m_form->labelCoinControlBytes->text().remove(APPROX)); }

void CoinControlDialog::clipboardLowOutput() { GUIUtil::SetClipboard(m_form->labelCoinControlLowOutput->text()); }

void CoinControlDialog::clipboardChange()
{
    GUIUtil::SetClipboard(UpToFirstSpace(m_form->labelCoinControlChange->text()).remove(APPROX));
}

void CoinControlDialog::radioTreeMode(bool checked)
{
    // A switch toggles both radio buttons, one off and one on. Acting on the checked one alone
    // rebuilds the view once.
    if (checked && m_wallet_model) rebuildView();
}

void CoinControlDialog::radioListMode(bool checked)
{
    if (checked && m_wallet_model) rebuildView();
}

void CoinControlDialog::viewItemChanged(QTreeWidgetItem* item, int column)
{
    // Address rows arrive here too, because their box follows their children, but they stand for
    // no outpoint. A row being built also stops here until rebuildView has stored its txid.
    if (column != COLUMN_CHECKBOX || !IsCoinRow(item)) return;
    const COutPoint outpoint = OutpointOfRow(item);
    if (item->checkState(COLUMN_CHECKBOX) == Qt::Unchecked) {
        m_selection.UnselectOutpoint(outpoint);
    } else if (item->isDisabled()) {
        // A locked coin cannot be chosen; this enters the slot once more.
        item->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);
    } else {
        m_selection.SelectOutpoint(outpoint);
    }
    if (m_form->treeWidget->isEnabled()) updateSummaryLabels(m_selection, m_wallet_model, this);
}

void CoinControlDialog::updateLabelLocked()
{
    std::vector<COutPoint> locked;
    m_wallet_model->wallet().listLockedCoins(locked);
    if (!locked.empty()) {
        m_form->labelLocked->setText(tr("(%1 locked)").arg(locked.size()));
        m_form->labelLocked->setVisible(true);
    } else {
        m_form->labelLocked->setVisible(false);
    }
}

bool CoinControlDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_form->treeWidget->viewport() && event->type() == QEvent::Resize) shareNameColumns();
    return QDialog::eventFilter(watched, event);
}

void CoinControlDialog::shareNameColumns()
{
    QHeaderView* header = m_form->treeWidget->header();
    int rest = m_form->treeWidget->viewport()->width();
    for (int column : {COLUMN_CHECKBOX, COLUMN_AMOUNT, COLUMN_DATE, COLUMN_CONFIRMATIONS}) {
        if (!header->isSectionHidden(column)) rest -= header->sectionSize(column);
    }
    // Halves where both titles fit in them; else the address keeps its
    // title and the label the rest. Each keeps its title whole: where the
    // room is less than both need, the tree scrolls sideways.
    const int label_title = header->sectionSizeHint(COLUMN_LABEL);
    const int address_title = header->sectionSizeHint(COLUMN_ADDRESS);
    // With 500 pixels left and titles of 50 and 80, both get 250. With 120 left, the half of 60 is
    // too small for the address, so the label falls to 40 and is raised to its title's 50; the
    // address takes 80, and the sum of 130 makes the tree scroll. This supposes a minimum section
    // size below 50.
    int label = rest / 2;
    if (rest - label < address_title) label = rest - address_title;
    label = std::max({label, label_title, header->minimumSectionSize()});
    const int address = std::max({rest - label, address_title, header->minimumSectionSize()});
    if (header->sectionSize(COLUMN_LABEL) != label) header->resizeSection(COLUMN_LABEL, label);
    if (header->sectionSize(COLUMN_ADDRESS) != address) header->resizeSection(COLUMN_ADDRESS, address);
}

void CoinControlDialog::changeEvent(QEvent* event)
{
    // The lock icon is fetched from m_style when a row is built, so the rows are made again to
    // pick up one for the new palette.
    if (event->type() == QEvent::PaletteChange) rebuildView();
    QDialog::changeEvent(event);
}

void CoinControlDialog::rebuildView()
{
    if (!m_wallet_model || !m_wallet_model->options() || !m_wallet_model->addressTableModel()) return;
    AddressTableModel* book = m_wallet_model->addressTableModel();
    interfaces::Wallet& wallet = m_wallet_model->wallet();
    QTreeWidget* tree = m_form->treeWidget;
    const bool tree_mode = m_form->radioTreeMode->isChecked();

    tree->clear();
    tree->setEnabled(false);
    tree->setAlternatingRowColors(!tree_mode);
    const int unit = m_wallet_model->options()->displayUnit();
    const Qt::ItemFlags coin_flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
    // With auto-tristate Qt keeps an address box in step with its coins: ticking it ticks them,
    // and it shows as partial when some but not all are ticked.
    const Qt::ItemFlags address_flags = coin_flags | Qt::ItemIsAutoTristate;
    const QIcon lock_icon = m_style->ColoredIcon(":/icons/lock_closed");

    CoinValues values(wallet);
    std::vector<COutPoint> locked_list;
    wallet.listLockedCoins(locked_list);
    const std::set<COutPoint> locked(locked_list.begin(), locked_list.end());

    for (const auto& [dest, coins] : wallet.listCoins()) {
        const QString group_address = QString::fromStdString(EncodeDestination(dest));
        QString group_label = book->labelOfAddress(group_address);
        if (group_label.isEmpty()) group_label = tr("(no label)");

        CCoinControlWidgetItem* group_row = nullptr;
        if (tree_mode) {
            group_row = new CCoinControlWidgetItem(tree);
            group_row->setFlags(address_flags);
            group_row->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);
            group_row->setText(COLUMN_LABEL, group_label);
            group_row->setText(COLUMN_ADDRESS, group_address);
        }
        CAmount group_sum = 0;
        int group_count = 0;

        for (const auto& [outpoint, out] : coins) {
            const CoinValue value = values.Of(outpoint, out.txout);
            // A coin the wallet cannot open makes no row and no sum.
            if (value.amount < 0) continue;
            // Amounts of different assets do not add up, so the sum takes the pegged asset alone
            // while the count takes all coins shown. An address with one coin of 5 pegged and one
            // of 3 in another asset shows (2) and 5.
            if (IsPegged(value.asset)) group_sum = SaturatingAdd(group_sum, value.amount);
            ++group_count;

            CCoinControlWidgetItem* row = tree_mode ? new CCoinControlWidgetItem(group_row) : new CCoinControlWidgetItem(tree);
            row->setFlags(coin_flags);
            // Setting the box reports a change to viewItemChanged. The txid is not stored yet, so
            // the row does not pass IsCoinRow and is ignored; with the txid stored first, this
            // line would unselect the very coin whose tick is to be restored below.
            row->setCheckState(COLUMN_CHECKBOX, Qt::Unchecked);

            QString row_address;
            CTxDestination row_dest;
            if (ExtractDestination(out.txout.scriptPubKey, row_dest)) {
                row_address = QString::fromStdString(EncodeDestination(row_dest));
                if (!tree_mode || row_address != group_address) row->setText(COLUMN_ADDRESS, row_address);
            }
            // The wallet may list a coin under an address other than the one it pays to; such a
            // coin is shown as change of that group.
            if (row_address != group_address) {
                row->setToolTip(COLUMN_LABEL, tr("change from %1 (%2)").arg(group_label, group_address));
                row->setText(COLUMN_LABEL, tr("(change)"));
            } else if (!tree_mode) {
                QString label = book->labelOfAddress(row_address);
                row->setText(COLUMN_LABEL, label.isEmpty() ? tr("(no label)") : label);
            }

            // A cell of the list: an unnamed asset by its id cut in the
            // middle, the whole id in the cell's tool tip.
            row->setText(COLUMN_AMOUNT, IsPegged(value.asset) ? RudezuUnits::format(unit, value.amount, false, RudezuUnits::Standard, false)
                                                              : GUIUtil::FormatAssetAmountShortName(value.asset, value.amount, unit,
                                                                                                    RudezuUnits::Standard));
            if (!IsPegged(value.asset)) {
                row->setToolTip(COLUMN_AMOUNT, GUIUtil::FormatAssetAmount(value.asset, value.amount, unit, RudezuUnits::Standard, true));
            }
            row->setData(COLUMN_AMOUNT, Qt::UserRole, QVariant(static_cast<qlonglong>(value.amount)));
            row->setText(COLUMN_DATE, GUIUtil::FormatDateTime(out.time));
            row->setData(COLUMN_DATE, Qt::UserRole, QVariant(static_cast<qlonglong>(out.time)));
            row->setText(COLUMN_CONFIRMATIONS, QString::number(out.depth_in_main_chain));
            row->setData(COLUMN_CONFIRMATIONS, Qt::UserRole, QVariant(static_cast<qlonglong>(out.depth_in_main_chain)));
            row->setData(COLUMN_ADDRESS, Qt::UserRole, QString::fromStdString(outpoint.hash.GetHex()));
            row->setData(COLUMN_ADDRESS, Qt::UserRole + 1, QVariant(static_cast<uint>(outpoint.n)));

            // Handled before the tick is restored: a coin locked since it was chosen leaves
            // m_selection here and so fails the test below.
            if (locked.count(outpoint) > 0) {
                m_selection.UnselectOutpoint(outpoint);
                row->setDisabled(true);
                row->setIcon(COLUMN_CHECKBOX, lock_icon);
            }
            if (m_selection.IsOutpointSelected(outpoint)) row->setCheckState(COLUMN_CHECKBOX, Qt::Checked);
        }

        if (tree_mode) {
            // None of the address's coins could be opened. Deleting a QTreeWidgetItem also takes
            // it out of its tree.
            if (group_count == 0) {
                delete group_row;
                continue;
            }
            group_row->setText(COLUMN_CHECKBOX, QString("(%1)").arg(group_count));
            group_row->setText(COLUMN_AMOUNT, RudezuUnits::format(unit, group_sum, false, RudezuUnits::Standard, false));
            group_row->setData(COLUMN_AMOUNT, Qt::UserRole, QVariant(static_cast<qlonglong>(group_sum)));
        }
    }

    if (tree_mode) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = tree->topLevelItem(i);
            // Groups chosen in part are opened to show which coins are meant; a fully ticked group
            // needs no such detail and stays closed.
            if (item->checkState(COLUMN_CHECKBOX) == Qt::PartiallyChecked) item->setExpanded(true);
        }
    }
    // Sorted once the rows are filled, because the comparison reads the numbers stored above.
    applySort(m_sort_column, m_sort_order);
    tree->setEnabled(true);
}

// Static, so another window can show the same figures: the dialog passed in is searched for the
// labels by object name. It does more than display, as spent coins are removed from the selection
// on the way.
void CoinControlDialog::updateSummaryLabels(wallet::CCoinControl& selection, WalletModel* model, QDialog* dialog)
{
    if (!model) return;
    interfaces::Wallet& wallet = model->wallet();
    const CFeeRate dust_fee = model->node().getDustRelayFee();

    CAmount recipient_total = 0;
    bool dust = false;
    for (const CAmount amount : s_recipient_amounts) {
        recipient_total = SaturatingAdd(recipient_total, amount);
        // A zero amount is skipped, so a recipient without an amount does not count as dust.
        if (amount > 0 && IsDust(DustTestOutput(amount), dust_fee)) dust = true;
    }

    CAmount amount = 0;
    CAmount fee = 0;
    CAmount after_fee = 0;
    CAmount change = 0;
    unsigned int bytes = 0;
    unsigned int input_bytes = 0;
    unsigned int quantity = 0;
    bool witness = false;

    // A copy of the list, so unselecting inside the loop does not disturb it. records[k] is taken
    // to describe outpoints[k], so getCoins has to answer in the order asked.
    const std::vector<COutPoint> outpoints = selection.SelectedOutpoints();
    const std::vector<interfaces::WalletTxOut> records = wallet.getCoins(outpoints);
    CoinValues values(wallet);
    for (size_t k = 0; k < outpoints.size() && k < records.size(); ++k) {
        const interfaces::WalletTxOut& record = records[k];
        // A negative depth leaves the coin out of all figures but keeps it selected, while a spent
        // coin below is dropped from the selection as well.
        if (record.depth_in_main_chain < 0) continue;
        if (record.is_spent) {
            selection.UnselectOutpoint(outpoints[k]);
            continue;
        }
        ++quantity;
        const CoinValue value = values.Of(outpoints[k], record.txout);
        // Coins in another asset or of unknown amount add nothing here, yet they are counted in
        // quantity and in the size, since spending them takes an input all the same.
        if (value.amount > 0 && IsPegged(value.asset)) amount = SaturatingAdd(amount, value.amount);

        const CScript& script = record.txout.scriptPubKey;
        int witness_version = 0;
        std::vector<unsigned char> witness_program;
        CTxDestination dest;
        if (script.IsWitnessProgram(witness_version, witness_program)) {
            input_bytes += INPUT_BYTES_WITNESS;
            witness = true;
        } else if (ExtractDestination(script, dest) && std::holds_alternative<PKHash>(dest)) {
            CPubKey pubkey;
            // The script holds just the key's hash, so the wallet must supply the key to tell 148
            // bytes from 180. When it cannot, the compressed size is assumed.
            if (wallet.getPubKey(script, ToKeyID(std::get<PKHash>(dest)), pubkey)) {
                input_bytes += pubkey.IsCompressed() ? INPUT_BYTES_COMPRESSED : INPUT_BYTES_UNCOMPRESSED;
            } else {
                input_bytes += INPUT_BYTES_COMPRESSED;
            }
        } else {
            input_bytes += INPUT_BYTES_COMPRESSED;
        }
    }

    if (quantity > 0) {
        // One output per recipient plus one for change; with no recipients yet, one payment and
        // one change output are assumed.
        const unsigned int outputs = s_recipient_amounts.isEmpty() ? 2 : static_cast<unsigned int>(s_recipient_amounts.size()) + 1;
        bytes = input_bytes + outputs * OUTPUT_BYTES + OVERHEAD_BYTES;
        // Two bytes once and one for each input, witness or not. One witness input paying one
        // recipient: 67 + 68 + 10 = 145, plus 3 makes 148.
        if (witness) bytes += 2 + quantity;
        // Nothing is left over when the coins match the recipients exactly and those pay the fee,
        // so the change output comes off before the fee is worked out.
        if (s_subtract_fee && amount == recipient_total) bytes -= OUTPUT_BYTES;
        fee = wallet.getMinimumFee(bytes, selection, nullptr, nullptr);
        if (recipient_total > 0) {
            change = SaturatingSub(amount, recipient_total);
            // With 500000 chosen, 300000 to pay and a fee of 1000, change is 199000; if the
            // recipients bear the fee it stays 200000. It may go negative, which shows that the
            // coins do not suffice.
            if (!s_subtract_fee) change = SaturatingSub(change, fee);
            // Change too small to be worth an output goes to the fee. Its 34 bytes come off here
            // when the recipients bear the fee and in the next test otherwise, so never twice.
            if (change > 0 && change < MIN_CHANGE && IsDust(DustTestOutput(change), dust_fee)) {
                fee = SaturatingAdd(fee, change);
                change = 0;
                if (s_subtract_fee) bytes -= OUTPUT_BYTES;
            }
            if (change == 0 && !s_subtract_fee) bytes -= OUTPUT_BYTES;
        }
        // Held at zero for display; a shortfall is told by negative change instead.
        after_fee = std::max<CAmount>(SaturatingSub(amount, fee), 0);
    }

    const int unit = model->options() ? model->options()->displayUnit() : 0;

    const auto label = [dialog](const char* name) { return dialog->findChild<QLabel*>(QString::fromLatin1(name)); };
    // findChild gives null for a name the dialog lacks. The labels used below without a test must
    // therefore exist in any dialog passed in; only the one for insufficient funds is optional.
    QLabel* quantity_label = label("labelCoinControlQuantity");
    QLabel* amount_label = label("labelCoinControlAmount");
    QLabel* fee_label = label("labelCoinControlFee");
    QLabel* after_fee_label = label("labelCoinControlAfterFee");
    QLabel* bytes_label = label("labelCoinControlBytes");
    QLabel* dust_label = label("labelCoinControlLowOutput");
    QLabel* change_label = label("labelCoinControlChange");
    QLabel* dust_text = label("labelCoinControlLowOutputText");
    QLabel* change_text = label("labelCoinControlChangeText");

    const bool with_recipients = recipient_total > 0;
    dust_text->setEnabled(with_recipients);
    dust_label->setEnabled(with_recipients);
    change_text->setEnabled(with_recipients);
    change_label->setEnabled(with_recipients);

    quantity_label->setText(QString::number(quantity));
    amount_label->setText(RudezuUnits::formatWithUnit(unit, amount, false, RudezuUnits::Standard));
    fee_label->setText(RudezuUnits::formatWithUnit(unit, fee, false, RudezuUnits::Standard));
    after_fee_label->setText(RudezuUnits::formatWithUnit(unit, after_fee, false, RudezuUnits::Standard));
    bytes_label->setText(bytes != 0 ? APPROX + QString::number(bytes) : QString::number(bytes));
    dust_label->setText(dust ? tr("yes") : tr("no"));
    change_label->setText(RudezuUnits::formatWithUnit(unit, change, false, RudezuUnits::Standard));
    // These figures rest on an estimated size, so they get the sign. Change gets it only when the
    // fee comes out of it; otherwise it is a plain difference of known amounts.
    if (fee > 0) {
        fee_label->setText(APPROX + fee_label->text());
        after_fee_label->setText(APPROX + after_fee_label->text());
        if (change > 0 && !s_subtract_fee) change_label->setText(APPROX + change_label->text());
    }
    dust_label->setStyleSheet(dust ? QStringLiteral("color:red;") : QString());

    const QString dust_tip = tr("This label turns red if any recipient receives an amount smaller than the current dust threshold.");
    // Fee per byte, which is what one byte more or less in an input changes. A fee of 1480 for 148
    // bytes gives 10. With nothing chosen bytes is 0, and the test avoids the division.
    const double per_byte = bytes != 0 ? static_cast<double>(fee) / bytes : 0.0;
    const QString variation_tip = tr("Can vary +/- %1 base unit(s) per input.").arg(QString::number(per_byte, 'g', 6));
    fee_label->setToolTip(variation_tip);
    after_fee_label->setToolTip(variation_tip);
    change_label->setToolTip(variation_tip);
    dust_label->setToolTip(dust_tip);
    label("labelCoinControlFeeText")->setToolTip(fee_label->toolTip());
    label("labelCoinControlAfterFeeText")->setToolTip(after_fee_label->toolTip());
    label("labelCoinControlBytesText")->setToolTip(bytes_label->toolTip());
    dust_text->setToolTip(dust_label->toolTip());
    change_text->setToolTip(change_label->toolTip());

    // Change is worked out only with recipients, so with none this stays hidden however few coins
    // are chosen.
    if (QLabel* insufficient = label("labelCoinControlInsuffFunds")) insufficient->setVisible(change < 0);
}
