/*
 * Draws a wallet's start page: the priced total, a table of balances by asset, recent payments,
 * and lines on anchoring, staking and finality. setWalletModel() connects the wallet and starts a
 * timer; each tick reads the node's status and redraws the balances when names, prices or values
 * differ from the last drawing. Balances arrive in setBalance(), which keeps a copy so that a new
 * unit, currency, privacy state or price can redraw without asking the wallet. The parent-chain
 * scan runs on workers and reports back to the GUI thread, where its amount joins the total and
 * the table.
 */
#include <qt/overviewpage.h>
#include <qt/forms/ui_overviewpage.h>

#include <chainparams.h>
#include <common/args.h>
#include <interfaces/node.h>
#include <key.h>
#include <key_io.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/clientmodel.h>
#include <qt/guiutil_font.h>
#include <qt/guiutil_window.h>
#include <qt/optionsmodel.h>
#include <qt/overviewstatus.h>
#include <qt/overviewtxdelegate.h>
#include <qt/parentchaintxmodel.h>
#include <qt/parentchainworkers.h>
#include <qt/platformstyle.h>
#include <qt/referencevalues.h>
#include <qt/rudezuunits.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactionoverviewwidget.h>
#include <qt/transactiontablemodel.h>
#include <qt/walletmodel.h>
#include <qt/walleturi.h>
#include <script/standard.h>

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QConcatenateTablesProxyModel>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStatusTipEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

const QString MUTED = QStringLiteral("#9b988e");
// Stands in for an amount in privacy mode: four bullets whatever the size, so the length gives
// nothing away.
const QString MASK = QString(4, QChar(0x2022));
const QString MISSING = QString(QChar(0x2014));

CAmount Amount(const AssetAmountMap& map, const CAsset& asset)
{
    const auto it = map.find(asset);
    return it == map.end() ? 0 : it->second;
}

const CAsset& Pegged() { return Params().GetConsensus().pegged_asset; }

} // namespace

OverviewPage::OverviewPage(const PlatformStyle* platformStyle, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::OverviewPage>()), m_platformStyle(platformStyle)
{
    // The recent list's delegate exists before the form that uses it.
    m_txDelegate = new TxViewDelegate(platformStyle, this);
    ui->setupUi(this);
    // Balances are unknown until the first setBalance. The two
    // out-of-date warnings carry the theme's warning icon.
    if (m_platformStyle) {
        const QIcon warning = m_platformStyle->ColoredIcon(QStringLiteral(":/icons/warning"));
        ui->labelTransactionsStatus->setIcon(warning);
        ui->labelWalletStatus->setIcon(warning);
    }
    // The parent chain's payments, shown among the recent ones.
    m_parentChainModel = new ParentChainTxModel(this);
    setupRecentList();
    // The out-of-date warnings show until the node says it is up to date;
    // clicking one explains them.
    ui->frame_2->hide();
    ui->labelWalletStatus->show();
    ui->labelTransactionsStatus->show();
    connect(ui->labelWalletStatus, &QPushButton::clicked, this, &OverviewPage::outOfSyncWarningClicked);
    connect(ui->labelTransactionsStatus, &QPushButton::clicked, this, &OverviewPage::outOfSyncWarningClicked);
    // The anchoring, staking and finality lines.
    buildStatusPanel();
    // The priced total of every balance, above the table.
    m_totalLabel = new QLabel(ui->frame);
    m_totalLabel->setObjectName(QStringLiteral("totalValue"));
    QFont total_font = m_totalLabel->font();
    // The size is remembered because setBalance() switches between it and a smaller one: from a 10
    // point font the total gets 19 points and the empty notice 0.62 of that, about 11.8.
    m_totalPointSize = 1.9 * total_font.pointSizeF();
    total_font.setPointSizeF(m_totalPointSize);
    total_font.setWeight(75);
    m_totalLabel->setFont(total_font);
    m_totalLabel->hide();
    ui->verticalLayout_4->insertWidget(1, m_totalLabel);
    // The asset table replaces the form's fixed balance grid.
    ui->scrollArea->hide();
    // Other methods address the six columns by number: 0 name, 1 id, 2 available, 3 pending, 4
    // immature, 5 value. Moving one means changing updateAssetTable, addAssetRows and
    // showAssetMenu as well.
    m_assetTable = new QTableWidget(0, 6, ui->frame);
    m_assetTable->setObjectName(QStringLiteral("assetBalances"));
    m_assetTable->setHorizontalHeaderLabels({tr("Asset name"), tr("Asset id"), tr("Available"), tr("Pending"), tr("Immature"), tr("Value")});
    QHeaderView* header = m_assetTable->horizontalHeader();
    header->setHighlightSections(false);
    // Every column as wide as its cells, the last shown one taking what is
    // left: where the page is too narrow for them all the table scrolls
    // sideways rather than cutting a cell.
    for (int c = 0; c < 6; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    m_assetTable->setTextElideMode(Qt::ElideMiddle);
    m_assetTable->verticalHeader()->hide();
    m_assetTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes the table send customContextMenuRequested on a right click, which is how
    // showAssetMenu() gets called.
    m_assetTable->setContextMenuPolicy(Qt::CustomContextMenu);
    m_assetTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_assetTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_assetTable->setFocusPolicy(Qt::NoFocus);
    m_assetTable->setShowGrid(false);
    m_assetTable->setWordWrap(false);
    m_assetTable->setAlternatingRowColors(true);
    m_assetTable->setMinimumHeight(80);
    m_assetTable->hide();
    connect(m_assetTable, &QWidget::customContextMenuRequested, this, &OverviewPage::showAssetMenu);
    ui->verticalLayout_4->insertWidget(2, m_assetTable, 1);
    ui->verticalLayout_4->addStretch(0);
    // The scan status of the parent-chain coin paid to this wallet's addresses.
    m_drxLabel = new QLabel(tr("Rudezu (kestrin): loading..."), ui->frame);
    m_drxLabel->setObjectName(QStringLiteral("drxStatus"));
    m_drxLabel->setWordWrap(true);
    m_drxLabel->setStyleSheet(QStringLiteral("color:#9b988e;"));
    m_drxLabel->setToolTip(tr("Your Korvane receiving address is also a Rudezu kestrin address, so the same address can hold real testnet "
                              "Rudezu (tDRX). This amount is scanned from the Rudezu kestrin chain; it is not a Korvane balance and "
                              "spending it requires a Rudezu node."));
    ui->verticalLayout_4->insertWidget(3, m_drxLabel);
    // The status lines are read again every eight seconds once a wallet is set.
    m_statusTimer = new QTimer(this);
    m_statusTimer->setInterval(8000);
    connect(m_statusTimer, &QTimer::timeout, this, &OverviewPage::updateKrvStatus);
}

OverviewPage::~OverviewPage()
{
    // The list lets go of the filter before it goes.
    ui->listTransactions->setModel(nullptr);
    // The filter was created without a parent in setRecentListModels(), so this class has to
    // delete it.
    delete m_txFilter;
}

// Turns true in setBalance() and guards the redraws that reuse m_lastBalances, which holds no real
// figures before that.
bool OverviewPage::balancesKnown() const { return m_balancesKnown; }

void OverviewPage::buildStatusPanel()
{
    // Needs the layout that setupUi() created, so the constructor calls this after it. The cast
    // gives null for another layout type.
    auto* top = qobject_cast<QVBoxLayout*>(layout());
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("krvStatusPanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(10, 6, 10, 6);
    auto* title = new QLabel(tr("Korvane network"), panel);
    QFont bold = title->font();
    bold.setWeight(75);
    title->setFont(bold);
    box->addWidget(title);
    // The three labels start with placeholders, which updateKrvStatus() fills in or hides.
    m_anchorLabel = new QLabel(tr("Rudezu anchor: ..."), panel);
    m_anchorLabel->setObjectName(QStringLiteral("anchorStatus"));
    m_anchorLabel->setWordWrap(true);
    m_anchorLabel->setToolTip(tr("Every Korvane block points at a recent Rudezu block — its \"anchor\". This borrows Rudezu's ordering of "
                                 "history: to rewrite Korvane you would have to rewrite Rudezu. When Rudezu is settling a change of its own, "
                                 "new Korvane blocks pause briefly and resume on their own."));
    m_stakingLabel = new QLabel(tr("Staking: ..."), panel);
    m_stakingLabel->setObjectName(QStringLiteral("stakingStatus"));
    m_stakingLabel->setWordWrap(true);
    m_stakingLabel->setToolTip(tr("Staking makes this node a block producer: the more %1 you stake, the more often you are chosen to produce "
                                  "a block and collect its fees. The stake stays yours the whole time. Set it up in the Staking tab.")
                                   .arg(RudezuUnits::PeggedAssetNameCopy()));
    m_finalityLabel = new QLabel(tr("Finality: ..."), panel);
    m_finalityLabel->setObjectName(QStringLiteral("finalityStatus"));
    m_finalityLabel->setWordWrap(true);
    m_finalityLabel->setToolTip(tr("A checkpoint of Korvane's history is written on Rudezu. Once it is buried deep enough there, everything "
                                   "below it is final: it can no longer change, no matter what happens on Rudezu above it."));
    box->addWidget(m_anchorLabel);
    box->addWidget(m_stakingLabel);
    box->addWidget(m_finalityLabel);
    if (top) {
        top->insertWidget(1, panel);
    } else {
        // With no place in the layout the panel is hidden rather than left floating over the page;
        // its labels still exist, so later updates need no special case.
        panel->hide();
    }
}

void OverviewPage::setupRecentList()
{
    ui->listTransactions->setItemDelegate(m_txDelegate);
    ui->listTransactions->setIconSize(QSize(TxViewDelegate::DECORATION_SIZE, TxViewDelegate::DECORATION_SIZE));
    ui->listTransactions->setMinimumHeight(112);
    ui->listTransactions->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(ui->listTransactions, &QListView::clicked, this, &OverviewPage::handleTransactionClicked);
    // The delegate reports a changed width by its own signal; passing it on as sizeHintChanged
    // makes the view lay out its rows again.
    connect(m_txDelegate, &TxViewDelegate::width_changed, ui->listTransactions, [this](const QModelIndex& index) {
        Q_EMIT m_txDelegate->sizeHintChanged(index);
    });
}

void OverviewPage::handleTransactionClicked(const QModelIndex& index)
{
    // The mapped index belongs to the concatenated model, not to the wallet's table, so a receiver
    // has to map it once more to reach a wallet row.
    if (m_txFilter) Q_EMIT transactionClicked(m_txFilter->mapToSource(index));
}

void OverviewPage::setRecentListModels()
{
    // The wallet's rows, then the parent chain's, under a five-row filter
    // sorted by date, newest first.
    auto* stack = new QConcatenateTablesProxyModel(this);
    // Without a wallet table the list shows the parent chain's rows alone.
    if (TransactionTableModel* table = walletModel->transactionTableModel()) {
        stack->addSourceModel(table);
        // The stack does not let go of a source that goes away: when the
        // wallet model goes (the table, its child, still whole at that
        // point), take the table out before a parent-chain refresh makes
        // the stack read it.
        connect(walletModel, &QObject::destroyed, stack, [stack, table] { stack->removeSourceModel(table); });
    }
    stack->addSourceModel(m_parentChainModel);
    delete m_txFilter;
    m_txFilter = new TransactionFilterProxy();
    m_txFilter->setSourceModel(stack);
    m_txFilter->setRowLimit(5);
    m_txFilter->setDynamicSortFilter(true);
    // Sorting compares the source models' edit role, not the text shown, and the dynamic setting
    // places rows that arrive later without another sort call.
    m_txFilter->setSortRole(Qt::EditRole);
    m_txFilter->setShowInactive(false);
    m_txFilter->sort(2, Qt::DescendingOrder);
    ui->listTransactions->setModel(m_txFilter);
    ui->listTransactions->setModelColumn(TransactionOverviewWidget::LABEL_COLUMN);
}

void OverviewPage::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (!model) return;
    connect(model, &ClientModel::alertsChanged, this, &OverviewPage::updateAlerts);
    // The signal reports later changes, so warnings already present are fetched once here; the
    // font below follows the same pattern.
    updateAlerts(model->statusBarWarnings());
    if (OptionsModel* options = model->options()) {
        connect(options, &OptionsModel::useEmbeddedMonospacedFontChanged, this, &OverviewPage::setMonospacedFont);
        setMonospacedFont(options->useEmbeddedMonospacedFont());
    }
}

void OverviewPage::setWalletModel(WalletModel* model)
{
    walletModel = model;
    if (model && model->options()) {
        m_parentChainModel->setWalletModel(model);
        setRecentListModels();
        // Fills the page at once; balanceChanged covers what happens afterwards.
        setBalance(model->wallet().getBalances());
        connect(model, &WalletModel::balanceChanged, this, &OverviewPage::setBalance);
        connect(model->options(), &OptionsModel::displayUnitChanged, this, &OverviewPage::updateDisplayUnit);
        // A new currency takes the same path as a new unit, since setBalance() reads both from the
        // options again.
        connect(model->options(), &OptionsModel::referenceCurrencyChanged, this, &OverviewPage::updateDisplayUnit);
        interfaces::Wallet& wallet = model->wallet();
        // The labels serve a wallet holding both kinds. One without private keys shows its
        // watch-only amounts as its main balances, so the extra labels stay off.
        updateWatchOnlyLabels(wallet.haveWatchOnly() && !wallet.privateKeysDisabled());
        connect(model, &WalletModel::notifyWatchonlyChanged, model, [this, model](bool show) {
            updateWatchOnlyLabels(show && !model->wallet().privateKeysDisabled());
        });
    }
    updateDisplayUnit();
    if (m_statusTimer && walletModel) {
        // Runs the first tick now rather than after eight seconds. It may already have started a
        // scan, in which case refreshDrxBalance() below returns at its running flag.
        updateKrvStatus();
        m_statusTimer->start();
        refreshDrxBalance();
    }
}

void OverviewPage::setSyncWarningVisible(bool visible)
{
    ui->labelWalletStatus->setVisible(visible);
    ui->labelTransactionsStatus->setVisible(visible);
}

void OverviewPage::changeEvent(QEvent* e)
{
    // The icons were coloured for the old palette, so a theme change makes them again. The base
    // class still has to see the event.
    if (e->type() == QEvent::PaletteChange && m_platformStyle) {
        const QIcon warning = m_platformStyle->ColoredIcon(QStringLiteral(":/icons/warning"));
        ui->labelTransactionsStatus->setIcon(warning);
        ui->labelWalletStatus->setIcon(warning);
    }
    QWidget::changeEvent(e);
}

void OverviewPage::setBalance(const interfaces::WalletBalances& balances)
{
    if (!walletModel || !walletModel->options()) return;
    OptionsModel* options = walletModel->options();
    const int unit = options->displayUnit();
    // Kept before anything is drawn, so that setPrivacy(), updateDisplayUnit(), a timer tick or a
    // finished scan can call back in with the same figures.
    m_lastBalances = balances;
    m_balancesKnown = true;
    const QString currency = options->referenceCurrency();

    // Without private keys the watch-only balances are the wallet's main ones and make up the
    // total. Otherwise they are left out of it, even though updateAssetTable() lists them in rows
    // of their own.
    const bool watch_only = walletModel->wallet().privateKeysDisabled();
    AssetAmountMap total;
    auto add = [&total](const AssetAmountMap& map) {
        for (const auto& [asset, amount] : map) total[asset] = SaturatingAdd(total[asset], amount);
    };
    if (watch_only) {
        add(balances.watch_only_balance);
        add(balances.unconfirmed_watch_only_balance);
        add(balances.immature_watch_only_balance);
    } else {
        add(balances.balance);
        add(balances.unconfirmed_balance);
        add(balances.immature_balance);
    }
    // m_drxBalance is -1 after a failed scan, so testing for above 0 covers both an unknown and an
    // empty amount.
    bool something = m_drxBalance > 0;
    for (const auto& [asset, amount] : total) something = something || amount > 0;
    QFont font = m_totalLabel->font();
    QString text;
    if (something) {
        // The parent-chain amount is passed in whole coins: 250000000 units become 2.5.
        text = GUIUtil::FormatTotalReferenceValue(total, currency, m_drxBalance > 0 ? double(m_drxBalance) / 1e8 : 0.0);
        font.setPointSizeF(m_totalPointSize);
        m_totalLabel->setStyleSheet(QString());
        m_totalLabel->setToolTip(tr("Everything in this wallet, valued at the latest prices the node has — including Rudezu found at your "
                                    "addresses on the parent chain. Assets with no published price are not counted."));
    } else {
        text = tr("No assets yet");
        font.setPointSizeF(0.62 * m_totalPointSize);
        m_totalLabel->setStyleSheet(QStringLiteral("color:#9b988e;"));
        m_totalLabel->setToolTip(tr("Anything you receive shows up here, each asset on its own line. Use the Receive tab to get an address."));
    }
    m_totalLabel->setFont(font);
    // Privacy empties the label as well as hiding it, so the figure is not left behind in the
    // widget.
    m_totalLabel->setText(m_privacyOn ? QString() : text);
    m_totalLabel->setVisible(!m_privacyOn && !text.isEmpty());

    updateAssetTable(balances, unit, currency);
}

void OverviewPage::setPrivacy(bool privacy)
{
    m_privacyOn = privacy;
    // The flag has to change first, because setBalance() and the table read it to decide what to
    // mask.
    if (balancesKnown()) setBalance(m_lastBalances);
    ui->listTransactions->setVisible(!privacy);
    const QString tip = privacy ? tr("Privacy mode activated for the Overview tab. To unmask the values, uncheck Settings->Mask values.")
                                : QString();
    setStatusTip(tip);
    // setStatusTip() just stores the text for a later hover; the event sent here passes it on at
    // once, and an empty tip clears the old message.
    QStatusTipEvent event(tip);
    QApplication::sendEvent(this, &event);
}

void OverviewPage::updateDisplayUnit()
{
    if (!walletModel || !walletModel->options()) return;
    if (balancesKnown()) setBalance(m_lastBalances);
    ui->listTransactions->update();
}

void OverviewPage::updateAlerts(const QString& warnings)
{
    ui->labelAlerts->setVisible(!warnings.isEmpty());
    ui->labelAlerts->setText(warnings);
}

void OverviewPage::updateWatchOnlyLabels(bool show)
{
    ui->labelSpendable->setVisible(show);
    ui->labelWatchonly->setVisible(show);
    ui->lineWatchBalance->setVisible(show);
    ui->labelWatchAvailable->setVisible(show);
    ui->labelWatchPending->setVisible(show);
    ui->labelWatchTotal->setVisible(show);
    // Showing leaves this label as it is, unlike the others; here it can just be hidden.
    if (!show) ui->labelWatchImmature->hide();
}

void OverviewPage::setMonospacedFont(bool use_embedded_font)
{
    QFont f = GUIUtil::MonospaceFont(use_embedded_font);
    f.setWeight(75);
    for (QLabel* l : {ui->labelBalance, ui->labelUnconfirmed, ui->labelImmature, ui->labelTotal, ui->labelWatchAvailable,
                      ui->labelWatchPending, ui->labelWatchImmature, ui->labelWatchTotal}) {
        l->setFont(f);
    }
}

// The asset table.

QTableWidgetItem* OverviewPage::makeAmountItem(const CAsset& asset, CAmount amount, int unit) const
{
    QString text;
    // Zero or less leaves the cell empty, in privacy mode too, so the mask appears just where
    // there is an amount.
    if (amount > 0) text = m_privacyOn ? MASK : GUIUtil::FormatAssetAmount(asset, amount, unit, RudezuUnits::Always, false);
    // The item has no owner yet; setItem() in the caller hands it to the table.
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

QTableWidgetItem* OverviewPage::makeValueItem(const QString& value) const
{
    // Empty means either no price or a caller hiding the value for privacy; the cell shows the
    // same muted dash in both cases.
    auto* item = new QTableWidgetItem(value.isEmpty() ? MISSING : value);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (value.isEmpty()) item->setForeground(QBrush(QColor(MUTED)));
    return item;
}

void OverviewPage::updateAssetTable(const interfaces::WalletBalances& balances, int unit, const QString& currency)
{
    if (!m_assetTable) return;
    // The table is rebuilt from nothing each time. Dropping the rows deletes their items, so no
    // pointer to an item may be kept across a call.
    m_assetTable->setRowCount(0);
    // Carries unit and currency down to addAssetRows() and brings back whether a row had pending
    // or immature amounts, which decides if those columns are shown.
    TableBuild build;
    build.unit = unit;
    build.currency = currency;

    // The parent coin comes ahead of the wallet's assets and has no row when the scan failed (-1)
    // or found nothing (0).
    if (m_drxBalance > 0) {
        const int row = m_assetTable->rowCount();
        m_assetTable->insertRow(row);
        const QString tip = tr("Your Korvane receiving address is also a Rudezu kestrin address, so the same address can hold real testnet "
                               "Rudezu (tDRX). Scanned from the Rudezu kestrin chain across %1 of your addresses; confirmed outputs only. "
                               "It is not a Korvane asset, and spending it requires a Rudezu node.")
                                .arg(m_drxAddressCount);
        auto bold = [](QTableWidgetItem* item) {
            QFont f = item->font();
            f.setWeight(75);
            item->setFont(f);
        };
        auto* name = new QTableWidgetItem(GUIUtil::ParentCoinTicker());
        bold(name);
        name->setToolTip(tip);
        m_assetTable->setItem(row, 0, name);
        // This cell gets no Qt::UserRole data, so showAssetMenu() copies its visible text instead
        // of an asset id.
        auto* id = new QTableWidgetItem(tr("Rudezu (kestrin) — parent chain"));
        id->setForeground(QBrush(QColor(MUTED)));
        id->setToolTip(tip);
        m_assetTable->setItem(row, 1, id);
        // Shown in whole coins whatever display unit the user picked, unlike the asset rows, which
        // use build.unit.
        auto* amount = new QTableWidgetItem(m_privacyOn ? MASK : RudezuUnits::format(RudezuUnits::Whole, m_drxBalance, false, RudezuUnits::Always));
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        bold(amount);
        m_assetTable->setItem(row, 2, amount);
        m_assetTable->setItem(row, 3, new QTableWidgetItem());
        m_assetTable->setItem(row, 4, new QTableWidgetItem());
        m_assetTable->setItem(row, 5, makeValueItem(m_privacyOn ? QString() : GUIUtil::FormatCoinReferenceValue(QStringLiteral("DRX"), double(m_drxBalance) / 1e8, currency)));
    }

    // An asset held in both ways gets two rows, the second marked by the suffix. A wallet without
    // private keys has just the watch-only rows and needs no mark.
    if (walletModel && walletModel->wallet().privateKeysDisabled()) {
        addAssetRows(balances.watch_only_balance, balances.unconfirmed_watch_only_balance, balances.immature_watch_only_balance, QString(), build);
    } else {
        addAssetRows(balances.balance, balances.unconfirmed_balance, balances.immature_balance, QString(), build);
        addAssetRows(balances.watch_only_balance, balances.unconfirmed_watch_only_balance, balances.immature_watch_only_balance,
                     tr(" (watch-only)"), build);
    }
    m_assetTable->setColumnHidden(3, !build.pending);
    m_assetTable->setColumnHidden(4, !build.immature);
    m_assetTable->setVisible(m_assetTable->rowCount() > 0);
    // The id column stretches (and elides) into the room the others leave.
    for (int c = 0; c < m_assetTable->columnCount(); ++c) {
        if (c != 1) m_assetTable->resizeColumnToContents(c);
    }
    // Records what has just been drawn. updateKrvStatus() compares against it, so a stale value
    // here would make it redraw on later ticks for nothing.
    m_valueFingerprint = valueFingerprint(balances, currency);
}

void OverviewPage::addAssetRows(const AssetAmountMap& available, const AssetAmountMap& pending, const AssetAmountMap& immature,
                                const QString& suffix, TableBuild& build)
{
    std::vector<CAsset> order;
    std::set<CAsset> seen;
    const CAsset& pegged = Pegged();
    // The pegged asset goes to the top when its three amounts together are above 0; entering it in
    // seen stops the loop below from adding it again.
    if (SaturatingAdd(SaturatingAdd(Amount(available, pegged), Amount(pending, pegged)), Amount(immature, pegged)) > 0) {
        order.push_back(pegged);
        seen.insert(pegged);
    }
    for (const AssetAmountMap* map : {&available, &pending, &immature}) {
        for (const auto& [asset, amount] : *map) {
            // The amount is tested before the insert: an asset with 0 available and 5 pending is
            // passed over in the first map without being marked, then added from the second.
            if (amount > 0 && seen.insert(asset).second) order.push_back(asset);
        }
    }
    for (const CAsset& asset : order) {
        const CAmount a = Amount(available, asset), p = Amount(pending, asset), i = Amount(immature, asset);
        const CAmount t = SaturatingAdd(SaturatingAdd(a, p), i);
        // One positive part got the asset into the list, but a negative one can still bring the
        // sum to 0 or below, and then it gets no row.
        if (t <= 0) continue;
        const int row = m_assetTable->rowCount();
        m_assetTable->insertRow(row);
        const bool labelled = GUIUtil::IsLabelledAsset(asset);
        auto* name = new QTableWidgetItem((labelled ? GUIUtil::AssetShortName(asset) : tr("N/A")) + suffix);
        CAsset reissued;
        // Tested before the registered name, so the warning about minting wins as the tool tip
        // even for a token that has a label.
        if (GUIUtil::FindAssetOfReissuanceToken(asset, &reissued)) {
            const QString of = GUIUtil::IsLabelledAsset(reissued) ? GUIUtil::AssetDisplayName(reissued) : QString::fromStdString(reissued.GetHex());
            name->setToolTip(tr("The inflation key for %1. Holding any amount of it mints that asset without limit, and reissuing never uses it "
                                "up. Whoever you send it to gains the same power, and you cannot take it back.")
                                 .arg(of));
        } else if (labelled) {
            name->setToolTip(GUIUtil::AssetDisplayName(asset));
        } else {
            name->setForeground(QBrush(QColor(MUTED)));
            name->setToolTip(tr("No registered name yet. An asset's name comes from the asset registry once its issuer publishes the proof "
                                "file on their domain and registers it; until then wallets can only show its id."));
        }
        m_assetTable->setItem(row, 0, name);
        // A narrow cell beside the amounts on a 1024-pixel screen: the id
        // cut in the middle to the narrow cells' digits; the tool tip and
        // "Copy asset id" give it whole.
        const QString hex = QString::fromStdString(asset.GetHex());
        auto* id = new QTableWidgetItem(GUIUtil::ShortAssetId(asset, GUIUtil::ASSET_ID_NARROW_DIGITS));
        id->setData(Qt::UserRole, hex);
        id->setToolTip(hex);
        m_assetTable->setItem(row, 1, id);
        m_assetTable->setItem(row, 2, makeAmountItem(asset, a, build.unit));
        m_assetTable->setItem(row, 3, makeAmountItem(asset, p, build.unit));
        m_assetTable->setItem(row, 4, makeAmountItem(asset, i, build.unit));
        // A negative amount does not count here, matching makeAmountItem(), which leaves such a
        // cell empty.
        if (p > 0) build.pending = true;
        if (i > 0) build.immature = true;
        // The value covers the three amounts together: 5 available, 2 pending and 1 immature are
        // priced as 8.
        m_assetTable->setItem(row, 5, makeValueItem(m_privacyOn ? QString() : GUIUtil::FormatReferenceValue(asset, t, build.currency)));
    }
}

void OverviewPage::showAssetMenu(const QPoint& pos)
{
    QTableWidgetItem* clicked = m_assetTable->itemAt(pos);
    if (!clicked) return;
    const int row = clicked->row();
    QTableWidgetItem* id = m_assetTable->item(row, 1);
    QTableWidgetItem* name = m_assetTable->item(row, 0);
    QMenu menu(m_assetTable);
    menu.setObjectName(QStringLiteral("assetMenu"));
    if (id) {
        const QVariant whole = id->data(Qt::UserRole);
        const QString text = whole.isValid() ? whole.toString() : id->text();
        // The text is captured by value. While exec() waits for a choice the timer can still fire
        // and rebuild the table, which deletes the items these pointers refer to.
        menu.addAction(tr("Copy asset id"), [text] { GUIUtil::SetClipboard(text); });
    }
    if (name) {
        const QString text = name->text();
        menu.addAction(tr("Copy asset name"), [text] { GUIUtil::SetClipboard(text); });
    }
    // Offered for a non-empty cell in the other columns. In privacy mode the text copied is the
    // mask or the dash, not the amount.
    if (clicked != id && clicked != name && !clicked->text().isEmpty()) {
        const QString text = clicked->text();
        menu.addAction(tr("Copy amount"), [text] { GUIUtil::SetClipboard(text); });
    }
    // The position is relative to the viewport, not to the table with its header, so the viewport
    // does the mapping.
    if (!menu.actions().isEmpty()) menu.exec(m_assetTable->viewport()->mapToGlobal(pos));
}

void OverviewPage::appendAssetFingerprint(QString& out, std::set<CAsset>& seen, const ReferencePriceMap& prices, const CAsset& asset,
                                          CAmount sum, const QString& currency) const
{
    // Marks the asset before looking at the sum, so a pass handles it once though it may meet it
    // in three maps.
    if (!seen.insert(asset).second) return;
    if (sum <= 0) return;
    // A new registered name or another price changes this piece of text, and with it the whole
    // fingerprint.
    out += QLatin1Char('|') + GUIUtil::AssetDisplayName(asset) + QLatin1Char('=') + GUIUtil::FormatReferenceValue(prices, asset, sum, currency);
}

QString OverviewPage::valueFingerprint(const interfaces::WalletBalances& balances, const QString& currency) const
{
    // Starts with currency and privacy state, such as "USD|." or "USD|P", followed by one piece
    // per asset. Asset amounts enter just through their formatted value, since new balances reach
    // setBalance() by signal anyway.
    QString out = currency + (m_privacyOn ? QStringLiteral("|P") : QStringLiteral("|."));
    // One copy of the price table and one reading of the user's currency
    // for the whole pass: the tick runs this every 8 s.
    const ReferencePriceMap prices = GetReferencePrices();
    const QString resolved = currency.isEmpty() ? GUIUtil::ReferenceCurrency() : currency;
    auto pass = [&](const AssetAmountMap& a, const AssetAmountMap& p, const AssetAmountMap& i) {
        // A fresh set for each pass, because the same asset may be held both as spendable and as
        // watch-only, and each holding has its own row.
        std::set<CAsset> seen;
        for (const AssetAmountMap* map : {&a, &p, &i}) {
            for (const auto& [asset, amount] : *map) {
                if (amount <= 0) continue;
                appendAssetFingerprint(out, seen, prices, asset,
                                       SaturatingAdd(SaturatingAdd(Amount(a, asset), Amount(p, asset)), Amount(i, asset)), resolved);
            }
        }
    };
    const bool keys_disabled = walletModel && walletModel->wallet().privateKeysDisabled();
    if (!keys_disabled) pass(balances.balance, balances.unconfirmed_balance, balances.immature_balance);
    pass(balances.watch_only_balance, balances.unconfirmed_watch_only_balance, balances.immature_watch_only_balance);
    if (m_drxBalance > 0) {
        // The raw amount goes in beside its value, so a new amount counts as a change even when
        // there is no price for it.
        out += QStringLiteral("|tDRX:") + QString::number(m_drxBalance) + QLatin1Char('=') +
               GUIUtil::FormatCoinReferenceValue(QStringLiteral("DRX"), double(m_drxBalance) / 1e8, currency);
    }
    return out;
}

// The status panel and tick.

bool OverviewPage::producerKeyBelongsToWallet() const
{
    if (!walletModel) return false;
    // One match among the configured keys is enough. Text that does not decode to a valid key is
    // passed over without a message.
    for (const std::string& text : g_args.GetArgs("-posproducerkey")) {
        const CKey key = DecodeSecret(text);
        if (!key.IsValid()) continue;
        const CPubKey pub = key.GetPubKey();
        const PKHash pkh(pub.GetID());
        // The same key hash is tried in its legacy form and in its version 0 witness form, as the
        // wallet may hold either address.
        if (walletModel->wallet().isSpendable(CTxDestination(pkh))) return true;
        if (walletModel->wallet().isSpendable(CTxDestination(WitnessV0KeyHash(pkh)))) return true;
    }
    return false;
}

void OverviewPage::updateKrvStatus()
{
    if (!walletModel) return;
    interfaces::Node& node = walletModel->node();

    // Value check: prices, names or the parent value changed.
    if (m_assetTable && balancesKnown() && walletModel->options()) {
        // setBalance() ends by storing a new fingerprint, so one change leads to one redraw and
        // later ticks find the two equal.
        if (valueFingerprint(m_lastBalances, walletModel->options()->referenceCurrency()) != m_valueFingerprint) setBalance(m_lastBalances);
    }

    // Scan schedule.
    const int n = ++m_statusTicks;
    if (m_scannedWatchTouches == -1 || m_scannedWatchTouches != m_parentWatchTouches) {
        // While no touch count has been recorded by a scan, one is tried at ticks 1, 9, 17 and so
        // on, about 64 seconds apart. After that, a count differing from the recorded one starts a
        // scan at once.
        if (n % 8 == 1 || (m_scannedWatchTouches != -1 && m_scannedWatchTouches != m_parentWatchTouches)) refreshDrxBalance();
    } else if (n % 225 == 1) {
        // With nothing new a scan still comes round every 225 ticks: 225 times 8 seconds is 30
        // minutes.
        refreshDrxBalance();
    } else if (m_drxScanRunning) {
        updateDrxScanProgress();
    }

    auto run = [&node](const char* command, bool& threw) {
        threw = false;
        try {
            // Runs on the GUI thread and waits for the answer. RPC errors are thrown as UniValue
            // objects, which are not std::exception, so both types are caught and reduced to one
            // flag.
            return node.executeRpc(command, UniValue(UniValue::VARR), std::string());
        } catch (const UniValue&) {
        } catch (const std::exception&) {
        }
        threw = true;
        return UniValue();
    };
    bool threw = false;
    if (m_anchorLabel) {
        const UniValue result = run("getanchorstatus", threw);
        const AnchorLine line = threw ? AnchorUnavailable() : ReadAnchorStatus(result);
        // Read after the scan schedule above, so a new count leads to a scan at the next tick. An
        // answer without a count leaves the last one in place.
        if (line.touches) m_parentWatchTouches = *line.touches;
        if (line.rich) {
            m_anchorLabel->setTextFormat(Qt::RichText);
            m_anchorLabel->setStyleSheet(QString());
        }
        m_anchorLabel->setText(line.text);
    }
    if (m_stakingLabel) {
        const UniValue result = run("getstakerinfo", threw);
        const int count = threw ? -1 : ReadStakerCount(result);
        // Producing needs both the switch and at least one key; without them the wallet is not
        // searched for the key at all.
        const bool producer = g_args.GetBoolArg("-posproducer", false) && !g_args.GetArgs("-posproducerkey").empty();
        m_stakingLabel->setText(StakingLineText(count, producer, producer && producerKeyBelongsToWallet()));
    }
    if (m_finalityLabel) {
        const UniValue result = run("getcheckpointinfo", threw);
        // A failed call uses a default FinalityLine, whose visible flag decides just as a real
        // answer's would. Text and style are left alone while the line is hidden.
        const FinalityLine line = threw ? FinalityLine() : ReadCheckpointInfo(result);
        if (line.visible) {
            m_finalityLabel->setText(line.text);
            m_finalityLabel->setStyleSheet(line.style);
        }
        m_finalityLabel->setVisible(line.visible);
    }
}

// The parent-chain scan.

void OverviewPage::refreshDrxBalance()
{
    // The flag allows one scan at a time. It goes up here on the GUI thread and is lowered by
    // onDrxResult(), or at the end of this method when no worker could be started.
    if (!walletModel || !m_drxLabel || m_drxScanRunning) return;
    if (!ParentChainWorkers::Open()) return;
    m_drxScanRunning = true;
    if (m_drxLabel->text() == tr("Rudezu (kestrin): loading...")) m_drxLabel->setText(tr("Rudezu (kestrin): scanning the parent chain..."));
    // The worker gets copies of what it needs, since the page and its wallet model belong to the
    // GUI thread; the translated text is made here for the same reason.
    interfaces::Node* node = &walletModel->node();
    const std::string uri = GUIUtil::WalletRequestURI(walletModel->walletName().toStdString());
    const QString connection_text = tr("Rudezu (kestrin): balance unavailable — not connected to Rudezu Raze");
    // Becomes null when the page is destroyed. The worker merely carries it along; it is tested
    // and used on the GUI thread.
    QPointer<OverviewPage> self(this);
    const bool started = ParentChainWorkers::Start([self, node, uri, connection_text] {
        DrxScanResult result;
        try {
            result = ReadDrxBalance(node->executeRpc("getdrxbalance", UniValue(UniValue::VARR), uri), connection_text);
        } catch (const UniValue&) {
            // Each failure has to become a result, because onDrxResult() is what lowers the
            // running flag after a started scan.
            result = DrxScanFailure(QString());
        } catch (const std::exception& e) {
            result = DrxScanFailure(QString::fromStdString(e.what()));
        } catch (...) {
            result = DrxScanFailure(QString());
        }
        // Checked again after the call, which may have taken long: once the workers are closed
        // nothing more is posted to the application.
        if (!ParentChainWorkers::Open()) return;
        // The application object lives on the GUI thread, so from a worker this call is queued
        // there. Targeting it rather than the page means the posting does not touch a page that
        // may be gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result] {
                if (self && ParentChainWorkers::Open()) self->onDrxResult(result);
            },
            Qt::AutoConnection);
    });
    if (!started) m_drxScanRunning = false;
}

void OverviewPage::updateDrxScanProgress()
{
    if (!walletModel || !m_drxLabel) return;
    // One poll at a time: a scan that holds the wallet piles up no threads.
    if (m_drxProgressRunning) return;
    interfaces::Node* node = &walletModel->node();
    const std::string uri = GUIUtil::WalletRequestURI(walletModel->walletName().toStdString());
    QPointer<OverviewPage> self(this);
    // Holds whether a worker was started. The answer is queued to the GUI thread, so
    // onDrxProgress() cannot lower the flag before it is set here.
    m_drxProgressRunning = ParentChainWorkers::Start([self, node, uri] {
        int progress = -1;
        try {
            progress = ReadDrxScanProgress(node->executeRpc("getdrxscanprogress", UniValue(UniValue::VARR), uri));
        } catch (...) {
            progress = -1;
        }
        if (!ParentChainWorkers::Open()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, progress] {
                if (self && ParentChainWorkers::Open()) self->onDrxProgress(progress);
            },
            Qt::AutoConnection);
    });
}

void OverviewPage::onDrxProgress(int pct)
{
    // Lowered before the checks, since a failed poll must still make room for the next one.
    m_drxProgressRunning = false;
    // A reading that arrives after the scan ended is dropped; otherwise it would write over the
    // result.
    if (!m_drxLabel || pct < 0 || !m_drxScanRunning) return;
    m_drxLabel->setText(tr("Rudezu (kestrin): reading the parent chain... %1%").arg(pct));
    m_drxLabel->show();
}

void OverviewPage::onDrxResult(const DrxScanResult& result)
{
    m_drxScanRunning = false;
    onDrxScanResult(result.ok, result.error_text, result.amount, result.naddr, result.parent_height, result.utxos);
    // Must follow onDrxScanResult(), which hides the label on success. A stale amount is still
    // counted, but the label comes back to name the block it dates from.
    if (result.stale && m_drxLabel) {
        m_drxLabel->setText(tr("Rudezu (kestrin): last known at parent block %1 -- Rudezu Raze is not answering").arg(result.parent_height));
        m_drxLabel->show();
    }
}

void OverviewPage::onDrxScanResult(bool ok, QString error_text, CAmount amount, int naddr, int parent_height,
                                   QList<GUIUtil::ParentChainUtxo> utxos)
{
    const CAmount previous = m_drxBalance;
    if (ok) {
        m_drxAddressCount = naddr;
        m_drxBalance = amount;
        // Recorded on success alone, so after a failure a touch count that had changed still
        // differs and the next tick tries again.
        m_scannedWatchTouches = m_parentWatchTouches;
        m_drxLabel->hide();
    } else {
        // Marks the amount as unknown: the table row goes away and the total leaves the coin out
        // instead of showing an old figure.
        m_drxBalance = -1;
        m_drxAddressCount = 0;
        m_drxLabel->setText(error_text);
        m_drxLabel->show();
    }
    // Needs the new m_drxBalance in place, as setBalance() reads the member for both total and
    // table.
    if (m_drxBalance != previous && balancesKnown()) setBalance(m_lastBalances);
    m_drxParentHeight = parent_height;
    m_drxUtxos = utxos;
    // Refreshed after a failure as well, with the list and height that came with it, so the recent
    // payments follow the latest result.
    m_parentChainModel->refresh(m_drxUtxos, m_drxParentHeight);
    Q_EMIT drxUtxosChanged(m_drxUtxos, m_drxParentHeight);
}
