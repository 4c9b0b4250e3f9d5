/*
 * Shows a wallet's history as a sortable tree under a row of filters, with a row menu for copying,
 * labels, links and fee changes. The constructor builds the widgets and setModel then puts a
 * filter proxy over the wallet's table, or over a model that joins it with a parent chain's
 * history. Filter changes go from the fields to that proxy, and the tree and the export both read
 * from it. Indexes of the wallet's table must pass through mapFromTable before the tree can use
 * them. Fee actions run a dialog, hand its choices to the wallet model and then bring the new
 * transaction into focus. Column widths and the search field's place are worked out again as sizes
 * and contents change.
 */
#include <qt/guiutil_widgets.h>
#include <qt/transactionview.h>

#include <qt/chaintexts.h>
#include <qt/sortedheaderview.h>

#include <qt/childpaysdialog.h>
#include <qt/replacetxdialog.h>

#include <interfaces/wallet.h>
#include <qt/addresstablemodel.h>
#include <qt/assetamounts.h>
#include <qt/csvmodelwriter.h>
#include <qt/editaddressdialog.h>
#include <qt/guiutil.h>
#include <qt/guiutil_connect.h>
#include <qt/guiutil_window.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/rudezuunits.h>
#include <qt/transactiondescdialog.h>
#include <qt/transactionfilterproxy.h>
#include <qt/transactionrecord.h>
#include <qt/transactiontablemodel.h>
#include <qt/transactionviewsource.h>
#include <qt/walletmodel.h>
#include <util/translation.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDoubleValidator>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QSettings>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The destructor saves the header's layout under this key and setModel restores it. A layout saved
// under another key is not found, and the default widths apply.
const char* const HEADER_STATE_KEY = "TransactionViewHeaderStateV2";
// One width per column, in the order of TransactionTableModel::Column. The array takes its length
// from COLUMN_COUNT, so a column added there without a width here would get 0.
constexpr int DEFAULT_WIDTHS[TransactionTableModel::COLUMN_COUNT] = {60, 23, 150, 113, 200, 120, 120};
// The amount and search fields wait this long after the last change. Since a change restarts the
// timer, keys pressed at 0, 150 and 300 ms filter the history once, at about 500 ms.
constexpr int TYPING_DELAY_MS = 200;
//! The label column keeps room for this many characters of its labels
//! beside its icon: with fewer the user reads a word's first letters and
//! "…", not the label.
constexpr int LABEL_LEAST_CHARS = 20;
//! The rows whose labels set that least width: the first ones in the
//! view's order (a long history is measured no further).
constexpr int LABEL_ROWS_MEASURED = 500;
constexpr unsigned int MSG_ERROR_STYLE = 0x10000402;
//! A warning box: warning icon, OK button, modal.
constexpr unsigned int MSG_WARNING_STYLE = 0x10000401;

// Fixes the width so that a long tool tip breaks into lines. The text goes in as markup and is not
// escaped, which lets callers use bold; text from elsewhere has to be escaped first.
QString Wrapped(const QString& text) { return QStringLiteral("<qt><div style='width:260px'>%1</div></qt>").arg(text); }
} // namespace

// Turns a date preset into a start and an end, where nullopt leaves that side open. Today is a
// parameter, so the result depends on the arguments and the local start of day alone.
std::pair<std::optional<QDateTime>, std::optional<QDateTime>> DatePresetRange(int preset, const QDate& today)
{
    const auto start = [](const QDate& date) { return std::optional<QDateTime>(GUIUtil::StartOfDay(date)); };
    switch (preset) {
    case TransactionView::Today: return {start(today), std::nullopt};
    // Qt numbers the days from Monday as 1 to Sunday as 7. On a Wednesday (3) this goes back 2
    // days, on a Monday 0, so the week starts on Monday.
    case TransactionView::ThisWeek: return {start(today.addDays(-(today.dayOfWeek() - 1))), std::nullopt};
    case TransactionView::ThisMonth: return {start(QDate(today.year(), today.month(), 1)), std::nullopt};
    // The end is the start of the current month, the moment after the wanted month. On 15 March
    // the range runs from 1 February to 1 March. Stepping back from the first of a month avoids
    // shortened dates (31 March less a month), and January leads to December of the year before.
    case TransactionView::LastMonth: {
        const QDate first(today.year(), today.month(), 1);
        return {start(first.addMonths(-1)), start(first)};
    }
    case TransactionView::ThisYear: return {start(QDate(today.year(), 1, 1)), std::nullopt};
    // "All" has no bounds. Range comes here too if passed, but chooseDate handles it before
    // calling, with the dates of the range bar.
    default: return {std::nullopt, std::nullopt};
    }
}

// Splits the setting at "|" into pairs of host and link template, in the setting's order. The host
// becomes the menu text; parts that give no usable link are dropped without a message.
std::vector<std::pair<QString, QString>> OutsideTransactionLinks(const QString& setting)
{
    std::vector<std::pair<QString, QString>> links;
    // SkipEmptyParts drops only parts without a character. A part of spaces is trimmed to nothing
    // in the loop and falls out at the validity check.
    for (const QString& part : setting.split('|', Qt::SkipEmptyParts)) {
        const QString url_text = part.trimmed();
        // The template's "%s" is no percent-encoding: the link is judged as
        // it will be opened, with an id in its place.
        const QUrl url(QString(url_text).replace(QStringLiteral("%s"), QStringLiteral("0")), QUrl::StrictMode);
        const QString host = url.host(QUrl::FullyDecoded);
        // The host is what the menu entry shows, so a link without one, such as a bare word or a
        // relative path, could not be named.
        if (!url.isValid() || host.isEmpty()) continue;
        // The template is kept with its "%s" as it was written; the id is put in when the entry is
        // chosen, in openThirdPartyTxUrl.
        links.emplace_back(host, url_text);
    }
    return links;
}

// Builds the widgets, the menu and their connections without any model. The filter slots can
// already be reached from here on, which is why they return early until setModel has made the
// proxy.
TransactionView::TransactionView(const PlatformStyle* platform_style, QWidget* parent) : QWidget(parent), platformStyle(platform_style)
{
    setContentsMargins(0, 0, 0, 0);
    const bool extra = platformStyle && platformStyle->extraSpacing();
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(extra ? 5 : 0);
    // The same gap opens the search field's own row in placeSearchField, so both rows start at the
    // same place. Change the two together.
    bar->addSpacing(extra ? 26 : 23);

    watchOnlyFilter = new QComboBox(this);
    watchOnlyFilter->setObjectName("watchOnlyFilter");
    watchOnlyFilter->setFixedWidth(24);
    // changeEvent colours the icons of entries 1 and 2 again by position, so an entry put before
    // or between them must be followed there.
    watchOnlyFilter->addItem(QString(), TransactionFilterProxy::All);
    watchOnlyFilter->addItem(platformStyle ? platformStyle->ColoredIcon(":/icons/eye_plus") : QIcon(":/icons/eye_plus"), QString(), TransactionFilterProxy::Yes);
    watchOnlyFilter->addItem(platformStyle ? platformStyle->ColoredIcon(":/icons/eye_minus") : QIcon(":/icons/eye_minus"), QString(), TransactionFilterProxy::No);
    bar->addWidget(watchOnlyFilter);

    dateFilter = new QComboBox(this);
    dateFilter->setObjectName("dateFilter");
    // The preset travels as the entry's data and chooseDate reads that, not the position, so
    // entries can be moved freely.
    dateFilter->addItem(tr("All"), All);
    dateFilter->addItem(tr("Today"), Today);
    dateFilter->addItem(tr("This week"), ThisWeek);
    dateFilter->addItem(tr("This month"), ThisMonth);
    dateFilter->addItem(tr("Last month"), LastMonth);
    dateFilter->addItem(tr("This year"), ThisYear);
    dateFilter->addItem(tr("Range…"), Range);
    bar->addWidget(dateFilter);

    typeFilter = new QComboBox(this);
    typeFilter->setObjectName("typeFilter");
    typeFilter->addItem(tr("All"), int(TransactionFilterProxy::AllTypes));
    // The number is the entry's data, and chooseType hands it on unchanged as the proxy's type
    // filter. Text and position have no effect on the filtering.
    typeFilter->addItem(tr("Received"), 48);
    typeFilter->addItem(tr("Sent"), 12);
    typeFilter->addItem(tr("Staking"), 512);
    typeFilter->addItem(tr("Unstake"), 3072);
    typeFilter->addItem(tr("Block reward"), 2);
    typeFilter->addItem(tr("Fee"), 128);
    typeFilter->addItem(tr("Issuance"), 256);
    typeFilter->addItem(tr("Other"), 1);
    bar->addWidget(typeFilter);

    assetFilter = new QComboBox(this);
    assetFilter->setObjectName("assetFilter");
    // This entry stays at position 0. refillAssets puts it back first after clearing the list, and
    // checkAssetLabels counts on assets starting at position 1.
    assetFilter->addItem(tr("All tokens"), QString());
    bar->addWidget(assetFilter);
    // The filters are at least as wide as the columns they sit over, and
    // wide enough for their longest entry (an asset's name, "All tokens").
    for (QComboBox* filter : {dateFilter, typeFilter, assetFilter}) {
        filter->setMinimumWidth(extra ? 121 : 120);
        filter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        filter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The asset filter is as wide as the asset it shows, not as its longest
    // (an inflation key's name): the search field keeps its room.
    GUIUtil::FitComboToCurrentItem(assetFilter, extra ? 121 : 120);
    // The filter's width follows the asset it shows, so another choice can push the search field
    // out of the bar or make room for it again.
    connect(assetFilter, qOverload<int>(&QComboBox::currentIndexChanged), this, &TransactionView::placeSearchField);

    searchField = new QLineEdit(this);
    searchField->setObjectName("searchField");
    searchField->setPlaceholderText(tr("Enter address, transaction id, or label to search"));
    bar->addWidget(searchField);
    m_filter_bar = bar;

    minAmountField = new QLineEdit(this);
    minAmountField->setObjectName("minAmountField");
    minAmountField->setPlaceholderText(tr("Min amount"));
    // Wide enough for its placeholder, with the field's padding.
    minAmountField->setFixedWidth(std::max(extra ? 97 : 100, minAmountField->fontMetrics().horizontalAdvance(minAmountField->placeholderText()) + 44));
    // Accepts amounts from 0 up with at most 8 decimals. The C locale makes the decimal sign a
    // point whatever the system's language, and group separators are refused, so "1,000" cannot be
    // taken for a thousand or for one.
    auto* validator = new QDoubleValidator(0, 1e20, 8, this);
    QLocale c_locale(QLocale::C);
    c_locale.setNumberOptions(QLocale::RejectGroupSeparator);
    validator->setLocale(c_locale);
    minAmountField->setValidator(validator);
    bar->addWidget(minAmountField);

    auto* amount_timer = new QTimer(this);
    amount_timer->setSingleShot(true);
    amount_timer->setInterval(TYPING_DELAY_MS);
    // Starting a running timer begins its interval anew. Without the timer, the history would be
    // filtered again for every character.
    connect(minAmountField, &QLineEdit::textChanged, amount_timer, qOverload<>(&QTimer::start));
    connect(amount_timer, &QTimer::timeout, this, &TransactionView::changedAmount);
    auto* search_timer = new QTimer(this);
    search_timer->setSingleShot(true);
    search_timer->setInterval(TYPING_DELAY_MS);
    connect(searchField, &QLineEdit::textChanged, search_timer, qOverload<>(&QTimer::start));
    connect(search_timer, &QTimer::timeout, this, &TransactionView::changedSearch);

    // The range bar.
    rangeBar = new QFrame(this);
    rangeBar->setObjectName("rangeBar");
    rangeBar->setFrameShape(QFrame::Panel);
    rangeBar->setFrameShadow(QFrame::Raised);
    rangeBar->setContentsMargins(1, 1, 1, 1);
    auto* range_layout = new QHBoxLayout(rangeBar);
    range_layout->setContentsMargins(0, 0, 0, 0);
    range_layout->addSpacing(23);
    range_layout->addWidget(new QLabel(tr("Range:"), rangeBar));
    rangeFrom = new QDateTimeEdit(rangeBar);
    rangeFrom->setObjectName("rangeFrom");
    rangeFrom->setDisplayFormat("dd/MM/yy");
    rangeFrom->setCalendarPopup(true);
    rangeFrom->setMinimumWidth(100);
    // The dates are set before the signals are connected, so filling the fields sets no filter.
    // With today as the end and the end day included, the first range covers eight days.
    rangeFrom->setDate(QDate::currentDate().addDays(-7));
    range_layout->addWidget(rangeFrom);
    range_layout->addWidget(new QLabel(tr("to"), rangeBar));
    rangeTo = new QDateTimeEdit(rangeBar);
    rangeTo->setObjectName("rangeTo");
    rangeTo->setDisplayFormat("dd/MM/yy");
    rangeTo->setCalendarPopup(true);
    rangeTo->setMinimumWidth(100);
    rangeTo->setDate(QDate::currentDate());
    range_layout->addWidget(rangeTo);
    range_layout->addStretch();
    // Shown only while "Range…" is the chosen date entry; chooseDate switches it.
    rangeBar->hide();
    connect(rangeFrom, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    connect(rangeTo, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);

    transactionView = new QTreeView(this);
    transactionView->setObjectName("transactionView");
    // The tree's own header as Qt makes it, but with the sort indicator's
    // room only on the sorted column (before sorting is turned on below).
    auto* sorted_header = new SortedHeaderView(transactionView);
    // Moved columns are part of the header state that the destructor saves. Code here therefore
    // goes by logical column numbers, which moving does not change.
    sorted_header->setSectionsMovable(true);
    sorted_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    transactionView->setHeader(sorted_header);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    // Where the bar cannot hold the search field at the width of its
    // placeholder (a small screen), the field and the minimum amount take
    // a row of their own below it.
    m_search_row = new QHBoxLayout();
    m_search_row->setContentsMargins(0, 0, 0, 0);
    m_search_row->setSpacing(bar->spacing());
    layout->addLayout(m_search_row);
    layout->addWidget(rangeBar);
    layout->addWidget(transactionView);
    const int scroll_width = transactionView->verticalScrollBar()->sizeHint().width();
    // This closing gap must stay the bar's last item: placeSearchField finds the places for the
    // stretch and the two fields by counting back from it. It makes up for the tree's scroll bar,
    // so the fields end where the columns do.
    bar->addSpacing(extra ? scroll_width + 2 : scroll_width);

    // With the bar always there, the viewport does not change its width when rows come or go, and
    // the filter bar's closing gap stays right.
    transactionView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next widget instead of walking through the cells.
    transactionView->setTabKeyNavigation(false);
    transactionView->setContextMenuPolicy(Qt::CustomContextMenu);
    // Lets eventFilter catch the copy shortcut before the tree handles it. The viewport's resize
    // events need a filter of their own, installed in setModel.
    transactionView->installEventFilter(this);
    transactionView->setAlternatingRowColors(true);
    transactionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    transactionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    transactionView->setSortingEnabled(true);
    transactionView->setRootIsDecorated(true);
    // A double click opens the details, and must not fold the row's fee lines away at the same
    // time.
    transactionView->setExpandsOnDoubleClick(false);
    // The tree may then measure one row and use its height for the rest, which keeps a long
    // history quick to lay out. It holds only as long as the rows really are equally high.
    transactionView->setUniformRowHeights(true);
    transactionView->header()->setStyleSheet("QHeaderView::section { border-right: 1px solid palette(mid); padding: 2px 6px; }");
    transactionView->header()->setSectionsClickable(true);

    // The row menu.
    contextMenu = new QMenu(this);
    contextMenu->setObjectName("contextMenu");
    contextMenu->setToolTipsVisible(true);
    copyAddressAction = contextMenu->addAction(tr("&Copy address"), this, &TransactionView::copyAddress);
    copyLabelAction = contextMenu->addAction(tr("Copy &label"), this, &TransactionView::copyLabel);
    contextMenu->addAction(tr("Copy &amount"), this, &TransactionView::copyAmount);
    contextMenu->addAction(tr("Copy transaction &ID"), this, &TransactionView::copyTxID);
    contextMenu->addAction(tr("Copy &raw transaction"), this, &TransactionView::copyTxHex);
    contextMenu->addAction(tr("Copy full transaction &details"), this, &TransactionView::copyTxPlainText);
    contextMenu->addAction(tr("&Show transaction details"), this, &TransactionView::showDetails);
    contextMenu->addSeparator();
    bumpFeeAction = contextMenu->addAction(tr("Increase transaction &fee (RBF)"));
    bumpFeeAction->setObjectName("bumpFeeAction");
    bumpFeeAction->setToolTip(Wrapped(tr("<b>Replace-by-fee.</b> Re-send this payment with a better fee so a block producer picks it up sooner. Recipient and amount stay the same; you can also switch the fee to a different asset — the cure when producers don't value the original one. For payments you sent that are still unconfirmed.")));
    // contextualMenu may put a reason for refusal in place of the tool tip. The text is kept as a
    // property so that the next opening of the menu can bring it back.
    bumpFeeAction->setProperty("defaultToolTip", bumpFeeAction->toolTip());
    GUIUtil::ExceptionGuardedConnect(bumpFeeAction, &QAction::triggered, this, &TransactionView::bumpFee);
    speedUpAction = contextMenu->addAction(tr("&Speed up (pay child fee, CPFP)"));
    speedUpAction->setObjectName("speedUpAction");
    speedUpAction->setToolTip(Wrapped(tr("<b>Child pays for parent.</b> Make a small extra transaction with a generous fee that spends this one, so a producer takes both together. Use it to hurry a payment you received that is stuck unconfirmed.")));
    speedUpAction->setProperty("defaultToolTip", speedUpAction->toolTip());
    GUIUtil::ExceptionGuardedConnect(speedUpAction, &QAction::triggered, this, &TransactionView::speedUp);
    replaceAction = contextMenu->addAction(tr("&Replace transaction… (RBF)"));
    replaceAction->setObjectName("replaceAction");
    replaceAction->setToolTip(Wrapped(tr("<b>Replace-by-fee.</b> Replace this unconfirmed payment with a different one — you can change the recipient, the amount or the fee. Only while it is unconfirmed.")));
    GUIUtil::ExceptionGuardedConnect(replaceAction, &QAction::triggered, this, &TransactionView::replace);
    abandonAction = contextMenu->addAction(tr("A&bandon transaction"), this, &TransactionView::abandonTx);
    abandonAction->setToolTip(Wrapped(tr("Give up on this unconfirmed payment and unlock the funds it was using, so you can spend them again. Use it when a payment has been stuck for a long time and you no longer want it to go through.")));
    contextMenu->addAction(tr("&Edit address label"), this, &TransactionView::editLabel);

    // Unlike currentIndexChanged, activated is sent only when the user picks an entry. Code that
    // sets the index, as refillAssets does, must therefore update the proxy itself.
    connect(dateFilter, qOverload<int>(&QComboBox::activated), this, &TransactionView::chooseDate);
    connect(typeFilter, qOverload<int>(&QComboBox::activated), this, &TransactionView::chooseType);
    connect(assetFilter, qOverload<int>(&QComboBox::activated), this, &TransactionView::chooseAsset);
    connect(watchOnlyFilter, qOverload<int>(&QComboBox::activated), this, &TransactionView::chooseWatchonly);
    connect(transactionView, &QTreeView::doubleClicked, this, &TransactionView::doubleClicked);
    connect(transactionView, &QTreeView::customContextMenuRequested, this, &TransactionView::contextualMenu);
    // The tree's double click is first passed on as this view's own signal, which others can
    // connect to as well. showDetails ignores the index and takes the selected row.
    connect(this, &TransactionView::doubleClicked, this, &TransactionView::showDetails);
    // Closes the circle of a fee action: afterFeeAction sends bumpedFee with the new id, and the
    // replacement or child is selected in the history.
    connect(this, &TransactionView::bumpedFee, this, qOverload<const uint256&>(&TransactionView::focusTransaction));
}

// The saved state holds the columns' order, widths, hidden flags and sorting. setModel restores it
// but then sets resize modes, hidden columns and sorting anew, so mainly the order of the columns
// carries over.
TransactionView::~TransactionView()
{
    QSettings settings;
    settings.setValue(HEADER_STATE_KEY, transactionView->header()->saveState());
}

// Must be called before setModel, which looks at it once to decide whether the two histories are
// joined. A model set later has no effect on the view.
void TransactionView::setParentChainModel(QAbstractItemModel* model) { parentChainModel = model; }

// Connects the view to a wallet: proxy, header, timers and menu links. A null model is only
// stored, and the slots that need a wallet then return early. What is made here is added without
// taking down what an earlier call made, so a view takes one wallet model.
void TransactionView::setModel(WalletModel* model)
{
    walletModel = model;
    if (!model) return;
    TransactionTableModel* table = model->transactionTableModel();
    filterProxy = new TransactionFilterProxy(this);
    // With the joined model in between, the wallet table's indexes are no longer the proxy's
    // source indexes. mapFromTable adds the extra step when m_combined is set.
    if (parentChainModel && table) {
        m_combined = new CombinedHistoryModel(table, parentChainModel, this);
        filterProxy->setSourceModel(m_combined);
    } else {
        filterProxy->setSourceModel(table);
    }
    // Rows are sorted and filtered again when their data changes, not only when they are inserted.
    filterProxy->setDynamicSortFilter(true);
    filterProxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    filterProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Sorting compares the edit-role values and not the texts on display, whose order as strings
    // can differ: "10" would come before "9".
    filterProxy->setSortRole(Qt::EditRole);
    // A record also stays visible when only one of its fee lines passes the filter; otherwise a
    // match in a child row would be hidden along with its parent.
    filterProxy->setRecursiveFilteringEnabled(true);

    transactionView->setModel(filterProxy);
    QHeaderView* header = transactionView->header();
    header->setMinimumSectionSize(23);
    QSettings settings;
    // Fails when nothing was saved or the state cannot be read, and the default widths apply then.
    // The state also brings back resize modes and hidden columns, so the settings below have to
    // come after it to win.
    if (!header->restoreState(settings.value(HEADER_STATE_KEY).toByteArray())) {
        for (int column = 0; column < TransactionTableModel::COLUMN_COUNT; ++column) transactionView->setColumnWidth(column, DEFAULT_WIDTHS[column]);
    }
    // Status, date, type and the amounts show whole at any width (a saved
    // layout from before cut them): they take their contents' width and the
    // label column what is left, eliding its text.
    header->setStretchLastSection(false);
    for (int column : {TransactionTableModel::Status, TransactionTableModel::WatchOnly, TransactionTableModel::Date,
                       TransactionTableModel::Type, TransactionTableModel::Amount, TransactionTableModel::Value}) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    // Without a price feed no amount has a reference value: the column
    // would stay empty and take the room the label needs on a small screen
    // (with one, the label's fit below decides).
    transactionView->setColumnHidden(TransactionTableModel::Value, GUIUtil::ReferencePricesUrl().isEmpty());
    // The label column takes what the others leave, down to the least
    // section width: a stretched section keeps its last width once the
    // others fill the view, and pushes the amounts past its right edge.
    header->setSectionResizeMode(TransactionTableModel::Label, QHeaderView::Interactive);
    // Any other column's new width changes what is left for the label. The label's own change is
    // ignored, since fitLabelColumn causes it and would call itself again. The queued call lets
    // the header finish its resizing first.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical) {
        if (logical != TransactionTableModel::Label) fitLabelColumn();
    }, Qt::QueuedConnection);
    // The header sizes its contents' columns when rows come or go, not
    // when a cell's text changes (an amount in another unit, a value at new
    // prices): a wider text would be cut. Amounts and values are sized at
    // once, before the cut cells are drawn; the other columns' changes (a
    // status per block, a row's update) once per burst.
    m_contents_fit_timer = new QTimer(this);
    m_contents_fit_timer->setSingleShot(true);
    // An interval of 0 fires once control is back in the event loop, so a burst of changes handled
    // in one go leads to a single fit.
    m_contents_fit_timer->setInterval(0);
    const auto fit_contents = [this] {
        // A fit that was still waiting would find nothing new after this one.
        m_contents_fit_timer->stop();
        if (auto* sorted = qobject_cast<SortedHeaderView*>(transactionView->header())) sorted->fitToContents();
    };
    connect(m_contents_fit_timer, &QTimer::timeout, this, fit_contents);
    connect(filterProxy, &QAbstractItemModel::dataChanged, this, [this, fit_contents](const QModelIndex& top_left, const QModelIndex& bottom_right) {
        // A change is announced as a range of columns. A range from Status to Value covers the
        // amount even though neither end is the amount column.
        const auto covers = [&](int column) { return top_left.column() <= column && column <= bottom_right.column(); };
        if (covers(TransactionTableModel::Amount) || covers(TransactionTableModel::Value)) {
            // One change of the table reaches the view as one signal per
            // range of rows it sorts together: the first one finds every
            // cell's new text, the others of the same pass have nothing
            // left to size.
            if (m_contents_fitted) return;
            fit_contents();
            m_contents_fitted = true;
            // The flag drops on the next pass of the event loop, so changes of a later pass are
            // measured again.
            QTimer::singleShot(0, this, [this] { m_contents_fitted = false; });
        } else if (top_left.column() != TransactionTableModel::Label || bottom_right.column() != TransactionTableModel::Label) {
            // (The label column takes what the others leave.)
            m_contents_fit_timer->start();
        }
    });
    // The width available to the columns is the viewport's, so its resize events, seen in
    // eventFilter, are what fits the label column.
    transactionView->viewport()->installEventFilter(this);
    // New labels may need more of the least width.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(filterProxy, signal, this, &TransactionView::fitLabelColumn, Qt::QueuedConnection);
    }
    connect(filterProxy, &QAbstractItemModel::modelReset, this, &TransactionView::fitLabelColumn, Qt::QueuedConnection);
    // Comes after restoreState, so the history opens with the newest first whatever sorting was
    // saved.
    transactionView->sortByColumn(TransactionTableModel::Date, Qt::DescendingOrder);
    // Covers only the rows present now; the rowsInserted handler below expands those that come
    // later.
    transactionView->expandAll();

    refillAssets();
    m_asset_refill_timer = new QTimer(this);
    m_asset_refill_timer->setSingleShot(true);
    // Each insertion starts the wait anew, so a run of new transactions rebuilds the asset list
    // once, 300 ms after the last of them.
    m_asset_refill_timer->setInterval(300);
    connect(m_asset_refill_timer, &QTimer::timeout, this, &TransactionView::refillAssets);
    if (table) {
        // A transaction asked for before its row existed is tried again with each insertion until
        // it is found. The id is passed as a copy because focusTransaction takes a reference and
        // overwrites m_pending_focus on the way.
        connect(table, &QAbstractItemModel::rowsInserted, this, [this] {
            if (!m_pending_focus.IsNull()) focusTransaction(uint256(m_pending_focus));
        });
        connect(table, &QAbstractItemModel::rowsInserted, m_asset_refill_timer, qOverload<>(&QTimer::start));
        connect(table, &QAbstractItemModel::modelReset, m_asset_refill_timer, qOverload<>(&QTimer::start));
    }
    m_asset_label_timer = new QTimer(this);
    // An asset's name can change without any row being inserted, which the signals connected above
    // would not show. The texts are therefore compared every three seconds.
    m_asset_label_timer->setInterval(3000);
    connect(m_asset_label_timer, &QTimer::timeout, this, &TransactionView::checkAssetLabels);
    m_asset_label_timer->start();
    // The wallet model (and its tables) may go before the page: from then
    // on nothing here may reach them, and no timer may fire into them.
    const auto forget_model = [this] {
        walletModel = nullptr;
        m_asset_refill_timer->stop();
        m_asset_label_timer->stop();
    };
    // Both objects are watched, as either may be destroyed first; running forget_model twice does
    // no harm. The timers it stops must exist by now.
    connect(model, &QObject::destroyed, this, forget_model);
    if (table) connect(table, &QObject::destroyed, this, forget_model);

    // Only new top-level rows are expanded. Rows with a valid parent are fee lines, whose record
    // is dealt with on its own insertion. Rows that come back when a filter is loosened pass
    // through here too.
    connect(filterProxy, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
        if (parent.isValid()) return;
        for (int row = first; row <= last; ++row) transactionView->expand(filterProxy->index(row, 0));
    });

    // The links are read from the options once, so the menu keeps them for the life of the view.
    // The separator is added only with the first usable link.
    if (OptionsModel* options = model->options()) {
        bool first = true;
        for (const auto& [host, url_text] : OutsideTransactionLinks(options->thirdPartyTxUrls())) {
            if (first) {
                contextMenu->addSeparator();
                first = false;
            }
            // The capture makes a copy that outlives the loop. It needs the initializer because a
            // name from a structured binding cannot be captured directly before C++20.
            contextMenu->addAction(tr("Show in %1").arg(host), this, [this, url_text = url_text] { openThirdPartyTxUrl(url_text); });
        }
    }

    // Sets the present state first, since the signal connected next reports only changes.
    updateWatchOnlyColumn(model->wallet().haveWatchOnly());
    connect(model, &WalletModel::notifyWatchonlyChanged, this, &TransactionView::updateWatchOnlyColumn);
}

// ---- filters ---------------------------------------------------------------

void TransactionView::chooseDate(int idx)
{
    // Applies the chosen preset. The range bar is hidden first and comes back only for "Range…",
    // so changing to any other entry always closes it.
    if (!filterProxy) return;
    rangeBar->setVisible(false);
    const int preset = dateFilter->itemData(idx).toInt();
    if (preset == Range) {
        rangeBar->setVisible(true);
        // The bar's fields already hold dates and send no signal on being shown, so their range is
        // applied by hand.
        dateRangeChanged();
        return;
    }
    const auto [from, to] = DatePresetRange(preset, QDate::currentDate());
    filterProxy->setDateRange(from, to);
}

// Counts the end day in by setting the bound to the start of the next one: with 14 May as the last
// day, it is the start of 15 May. Runs on a change of either date and when "Range…" is chosen.
void TransactionView::dateRangeChanged()
{
    if (!filterProxy) return;
    filterProxy->setDateRange(GUIUtil::StartOfDay(rangeFrom->date()), GUIUtil::StartOfDay(rangeTo->date().addDays(1)));
}

void TransactionView::chooseType(int idx)
{
    if (!filterProxy) return;
    filterProxy->setTypeFilter(uint32_t(typeFilter->itemData(idx).toInt()));
}

// Filters by the asset's hex id, kept as the entry's data. The text shown is a short name, which
// can change and need not be unique.
void TransactionView::chooseAsset(int idx)
{
    if (!filterProxy) return;
    filterProxy->setAssetFilter(assetFilter->itemData(idx).toString());
}

void TransactionView::chooseWatchonly(int idx)
{
    if (!filterProxy) return;
    filterProxy->setWatchOnlyFilter(TransactionFilterProxy::WatchOnlyFilter(watchOnlyFilter->itemData(idx).toInt()));
}

void TransactionView::changedSearch()
{
    if (!filterProxy) return;
    filterProxy->setSearchString(searchField->text());
}

// Reads the minimum in the display unit of the moment, or in whole units without a wallet. Text
// that does not parse, such as an emptied field, sets the minimum to 0, whatever the parser left
// in the variable.
void TransactionView::changedAmount()
{
    if (!filterProxy) return;
    CAmount amount = 0;
    const int unit = walletModel && walletModel->options() ? walletModel->options()->displayUnit() : RudezuUnits::Whole;
    if (!RudezuUnits::parse(unit, minAmountField->text(), &amount)) amount = 0;
    filterProxy->setMinAmount(amount);
}

// Filter and column go together: without watch-only addresses neither is of use. Called once from
// setModel and then on the wallet's notice.
void TransactionView::updateWatchOnlyColumn(bool fHaveWatchOnly)
{
    watchOnlyFilter->setVisible(fHaveWatchOnly);
    transactionView->setColumnHidden(TransactionTableModel::WatchOnly, !fHaveWatchOnly);
}

// Both refillAssets and checkAssetLabels take their texts from here. If they differed, the check
// would find a change each time and rebuild the list every three seconds.
QString TransactionView::assetItemText(const CAsset& asset) const
{
    return GUIUtil::AssetShortName(asset);
}

// Rebuilds the asset list from the history and keeps the user's choice by its hex id, not by
// position, since a new asset can shift the others. assetList ends up in the order of the entries,
// which checkAssetLabels relies on.
void TransactionView::refillAssets()
{
    if (!walletModel || !assetFilter || !walletModel->transactionTableModel()) return;
    assetList = walletModel->transactionTableModel()->assetsInHistory();
    // Clearing and filling move the current index several times, and each move would place the
    // search field anew. The earlier blocking state is kept and put back at the end.
    const bool blocked = assetFilter->blockSignals(true);
    const QString current = assetFilter->currentData().toString();
    assetFilter->clear();
    assetFilter->addItem(tr("All tokens"), QString());
    int selected = 0;
    for (const CAsset& asset : assetList) {
        const QString hex = QString::fromStdString(asset.GetHex());
        assetFilter->addItem(assetItemText(asset), hex);
        assetFilter->setItemData(assetFilter->count() - 1, hex, Qt::ToolTipRole);
        if (hex == current) selected = assetFilter->count() - 1;
    }
    assetFilter->setCurrentIndex(selected);
    // The chosen asset is no longer in the history and the list fell back to "All tokens". The
    // proxy is told here because setting an index from code does not send activated; otherwise the
    // rows would stay filtered by an asset that can no longer be seen in the filter.
    if (selected == 0 && !current.isEmpty() && filterProxy) filterProxy->setAssetFilter(QString());
    assetFilter->blockSignals(blocked);
    const bool extra = platformStyle && platformStyle->extraSpacing();
    // The signals were blocked while the list was filled, so the combo's width and the search
    // field's place are brought up to date by hand.
    GUIUtil::FitComboToCurrentItem(assetFilter, extra ? 121 : 120);
    placeSearchField();
}

// Rebuilds the asset list when a name has changed. It waits while the list is open, as a rebuild
// would change the entries under the user's pointer; the next tick tries again.
void TransactionView::checkAssetLabels()
{
    if (!assetFilter || assetFilter->view()->isVisible()) return;
    // The list must hold "All tokens" and one entry per asset, so 3 assets make 4 entries. With
    // another count the positions compared below would not belong together.
    if (assetFilter->count() != int(assetList.size()) + 1) return;
    for (size_t i = 0; i < assetList.size(); ++i) {
        // Asset i sits at position i + 1, behind "All tokens". One difference is enough, since the
        // rebuild renews the whole list.
        if (assetFilter->itemText(int(i) + 1) != assetItemText(assetList[i])) {
            refillAssets();
            return;
        }
    }
}

// ---- export and focus ------------------------------------------------------

void TransactionView::exportClicked()
{
    // Exports what the proxy lets through, so the file follows the filters and sorting on display.
    // The outcome is reported through the message signal, and a cancelled file dialog ends it
    // silently.
    if (!walletModel || !walletModel->options() || !filterProxy) return;
    const QString filename = GUIUtil::GetSaveFileNameWithSuffix(this, tr("Export Transaction History"), QString(),
                                                                tr("Comma separated file") + QLatin1String(" (*.csv)"));
    if (filename.isEmpty()) return;
    CSVModelWriter writer(filename);
    writer.setModel(filterProxy);
    // Most columns are read by role from column 0 instead of as a displayed cell, so the file gets
    // the values meant for export and not the cut or decorated texts.
    writer.addColumn(tr("Confirmed"), 0, TransactionTableModel::ConfirmedRole);
    if (walletModel->wallet().haveWatchOnly()) writer.addColumn(tr("Watch-only"), TransactionTableModel::WatchOnly);
    writer.addColumn(tr("Date"), 0, TransactionTableModel::DateRole);
    writer.addColumn(tr("Type"), TransactionTableModel::Type, Qt::EditRole);
    writer.addColumn(tr("Label"), 0, TransactionTableModel::LabelRole);
    writer.addColumn(tr("Address"), 0, TransactionTableModel::AddressRole);
    // The title is made from the display unit, so that the amounts in the file can be read without
    // knowing the wallet's settings.
    writer.addColumn(RudezuUnits::amountColumnTitle(walletModel->options()->displayUnit()), 0, TransactionTableModel::FormattedAmountRole);
    writer.addColumn(tr("ID"), 0, TransactionTableModel::TxHashRole);
    if (!writer.write()) {
        Q_EMIT message(tr("Exporting Failed"), tr("There was an error trying to save the transaction history to %1.").arg(filename), MSG_ERROR_STYLE);
    } else {
        Q_EMIT message(tr("Exporting Successful"), tr("The transaction history was successfully saved to %1.").arg(filename), 0);
    }
}

// Takes an index of the wallet's table through the joined model, if there is one, to the tree's
// proxy. A row that the filters hide gives an invalid index. The proxy must exist, which both
// callers check first.
QModelIndex TransactionView::mapFromTable(const QModelIndex& idx) const
{
    return filterProxy->mapFromSource(m_combined ? m_combined->mapFromSource(idx) : idx);
}

// Expects an index of the wallet's table, not of the tree's proxy.
void TransactionView::focusTransaction(const QModelIndex& idx)
{
    if (!filterProxy) return;
    const QModelIndex target = mapFromTable(idx);
    transactionView->scrollTo(target);
    transactionView->setCurrentIndex(target);
    transactionView->setFocus();
}

// Selects every record of a transaction, since one transaction can have several rows. When none is
// found the id is remembered and the rowsInserted handler tries again; the selection is then left
// as it was.
void TransactionView::focusTransaction(const uint256& txid)
{
    if (!filterProxy || !walletModel || !walletModel->transactionTableModel()) return;
    TransactionTableModel* table = walletModel->transactionTableModel();
    // The -1 asks for all matches instead of the first. Without the recursive flag only top-level
    // rows are searched, so fee lines are not hit.
    const QModelIndexList hits = table->match(table->index(0, 0), TransactionTableModel::TxHashRole, QString::fromStdString(txid.GetHex()), -1);
    // A hit clears the remembered id; without that, each later insertion would pull the selection
    // back to this transaction.
    m_pending_focus = hits.isEmpty() ? txid : uint256();
    if (hits.isEmpty()) return;
    transactionView->setFocus();
    transactionView->selectionModel()->clearSelection();
    bool first = true;
    for (const QModelIndex& hit : hits) {
        const QModelIndex target = mapFromTable(hit);
        // Select without Clear adds to the selection, so the records of one transaction end up
        // selected together. The old selection was cleared before the loop.
        transactionView->selectionModel()->select(target, QItemSelectionModel::Rows | QItemSelectionModel::Select);
        transactionView->scrollTo(target);
        if (first) {
            transactionView->scrollTo(target);
            first = false;
        }
    }
}

// ---- row menu --------------------------------------------------------------

QModelIndex TransactionView::firstSelected() const
{
    // The tree has no selection model until setModel has given it a model.
    if (!transactionView->selectionModel()) return QModelIndex();
    // Gives the column 0 index of the selected rows. The selection can hold several, and the
    // single-row actions work on the first.
    const QModelIndexList rows = transactionView->selectionModel()->selectedRows(0);
    return rows.isEmpty() ? QModelIndex() : rows.first();
}

// Gives a usable id only with a row selected; the callers check firstSelected before they ask.
uint256 TransactionView::selectedTxid() const { return uint256S(firstSelected().data(TransactionTableModel::TxHashRole).toString().toStdString()); }

// Sets the menu's entries for the first selected row and opens it. Whether an action is possible
// is asked of the wallet at each opening, since a transaction may have been confirmed in the
// meantime.
void TransactionView::contextualMenu(const QPoint& point)
{
    const QModelIndex selected = firstSelected();
    if (!selected.isValid()) return;
    const uint256 txid = selectedTxid();
    const bool parent_chain = selected.data(TransactionTableModel::ParentChainRole).toBool();
    // Brings back the usual tool tips first, as the last opening may have left another
    // transaction's refusal in them.
    bumpFeeAction->setToolTip(bumpFeeAction->property("defaultToolTip").toString());
    speedUpAction->setToolTip(speedUpAction->property("defaultToolTip").toString());
    // A greyed entry says why it is greyed.
    const auto refused = [](QAction* action, const QString& reason) {
        action->setToolTip(QStringLiteral("<qt><div style='width:260px'><b>%1</b><br/>%2</div></qt>")
                               .arg(tr("Not available for this transaction."), GUIUtil::EscapeHtml(reason)));
    };
    // A row from the parent chain is no transaction of this wallet, so the wallet is not asked
    // about it. The same holds once the wallet model is gone.
    if (parent_chain || !walletModel) {
        abandonAction->setEnabled(false);
        bumpFeeAction->setEnabled(false);
        speedUpAction->setEnabled(false);
        replaceAction->setEnabled(false);
    } else {
        interfaces::Wallet& wallet = walletModel->wallet();
        // A wallet without private keys cannot sign the replacement or the
        // child: committing one would send an unsigned transaction.
        const bool can_sign = !wallet.privateKeysDisabled();
        abandonAction->setEnabled(wallet.transactionCanBeAbandoned(txid));
        const bool bump = wallet.transactionCanBeBumped(txid);
        bumpFeeAction->setEnabled(bump);
        // An empty text means that the action is possible; any other text is the reason shown in
        // the tool tip.
        const QString speed_up_refusal = walletModel->speedUpRefusal(txid);
        speedUpAction->setEnabled(can_sign && speed_up_refusal.isEmpty());
        if (!speed_up_refusal.isEmpty()) refused(speedUpAction, speed_up_refusal);
        replaceAction->setEnabled(can_sign && wallet.transactionCanBeReplaced(txid));
        // The reason is asked for only after a refusal, and an empty one leaves the usual tool tip
        // in place.
        if (!bump) {
            const bilingual_str reason = wallet.getBumpFeeRefusal(txid);
            if (!reason.empty()) refused(bumpFeeAction, QString::fromStdString(reason.translated));
        }
    }
    copyAddressAction->setEnabled(GUIUtil::HasEntryData(transactionView, 0, TransactionTableModel::AddressRole));
    copyLabelAction->setEnabled(GUIUtil::HasEntryData(transactionView, 0, TransactionTableModel::LabelRole));
    // A click below the last row opens nothing, even with a row still selected. A scroll area
    // reports the point in its viewport's coordinates, so the viewport has to map it to the
    // screen.
    if (transactionView->indexAt(point).isValid()) GUIUtil::PopupMenu(contextMenu, transactionView->viewport()->mapToGlobal(point));
}

// In this and the following copy functions column 0 stands for the whole row: the role, not the
// column, decides what is copied.
void TransactionView::copyAddress() { GUIUtil::CopyEntryData(transactionView, 0, TransactionTableModel::AddressRole); }
void TransactionView::copyLabel() { GUIUtil::CopyEntryData(transactionView, 0, TransactionTableModel::LabelRole); }
void TransactionView::copyAmount() { GUIUtil::CopyEntryData(transactionView, 0, TransactionTableModel::FormattedAmountRole); }
void TransactionView::copyTxID() { GUIUtil::CopyEntryData(transactionView, 0, TransactionTableModel::TxHashRole); }
void TransactionView::copyTxHex() { GUIUtil::CopyEntryData(transactionView, 0, TransactionTableModel::TxHexRole); }
void TransactionView::copyTxPlainText() { GUIUtil::CopyEntryData(transactionView, 0, TransactionTableModel::TxPlainTextRole); }

// The dialog does not block the window, so several can be open side by side. Nothing here keeps a
// pointer to it; it deletes itself on closing.
void TransactionView::showDetails()
{
    const QModelIndex selected = firstSelected();
    if (!selected.isValid()) return;
    auto* dialog = new TransactionDescDialog(selected, walletModel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

// Edits the label of the selected row's address. An address already in the address book opens as
// its own entry, any other as a new sending entry with the address filled in. Rows without an
// address do nothing.
void TransactionView::editLabel()
{
    if (!transactionView->selectionModel() || !walletModel) return;
    const QModelIndex selected = firstSelected();
    if (!selected.isValid()) return;
    AddressTableModel* addresses = walletModel->addressTableModel();
    if (!addresses) return;
    const QString address = selected.data(TransactionTableModel::AddressRole).toString();
    if (address.isEmpty()) return;
    const int row = addresses->rowOfAddress(address);
    EditAddressDialog* dialog;
    if (row < 0) {
        dialog = new EditAddressDialog(EditAddressDialog::NewSending, this);
        dialog->setModel(addresses);
        dialog->setAddress(address);
    } else {
        // The entry's kind decides the dialog's mode, so that one of the wallet's own receiving
        // addresses is not edited as a sending one.
        const QString tag = addresses->index(row, 0).data(AddressTableModel::TypeRole).toString();
        dialog = new EditAddressDialog(tag == AddressTableModel::ReceiveTag ? EditAddressDialog::EditReceiving : EditAddressDialog::EditSending, this);
        dialog->setModel(addresses);
        dialog->showRow(row);
    }
    GUIUtil::ShowModalDialogDeleteOnClose(dialog);
}

// Takes the template by value because replace changes the string in place; the menu entry keeps
// its own copy with "%s" for the next transaction. Every "%s" in the template is replaced by the
// id.
void TransactionView::openThirdPartyTxUrl(QString url)
{
    const QModelIndex selected = firstSelected();
    if (!selected.isValid()) return;
    QDesktopServices::openUrl(QUrl::fromUserInput(url.replace("%s", selected.data(TransactionTableModel::TxHashRole).toString())));
}

void TransactionView::abandonTx()
{
    if (!walletModel || !firstSelected().isValid()) return;
    const uint256 txid = selectedTxid();
    walletModel->wallet().abandonTransaction(txid);
    // Marked for a fresh status: with the show flag off the table would take
    // the rows out (a hidden transaction) until the wallet's own notice
    // brought them back.
    walletModel->transactionTableModel()->updateTransaction(QString::fromStdString(txid.GetHex()), 1, true);
}

// Follows every successful fee action, and the order matters. The old transaction is marked for a
// fresh status, then waiting events are handled, so that the wallet's queued notice can put the
// new rows into the table, and only then is the new id announced. If its rows are still missing,
// focusTransaction remembers the id.
void TransactionView::afterFeeAction(const uint256& old_txid, const uint256& new_txid)
{
    transactionView->selectionModel()->clearSelection();
    walletModel->transactionTableModel()->updateTransaction(QString::fromStdString(old_txid.GetHex()), 1, true);
    qApp->processEvents();
    Q_EMIT bumpedFee(new_txid);
}

// Carries out a fee increase without any dialog, so it can be called with the choices directly.
// Returns false without a wallet or when the wallet model does not go through with it; new_txid is
// used only on success.
bool TransactionView::raiseFeeWith(const uint256& txid, const CAsset& fee_asset, int64_t fee_rate_per_kvb)
{
    if (!walletModel) return false;
    uint256 new_txid;
    if (!walletModel->increaseFee(txid, FeeChoice{fee_asset, CFeeRate(fee_rate_per_kvb)}, new_txid)) return false;
    afterFeeAction(txid, new_txid);
    return true;
}

// Works like raiseFeeWith, but the replacement may also have another recipient, asset and amount.
bool TransactionView::replaceWith(const uint256& txid, const QString& address, const CAsset& asset, int64_t amount, const CAsset& fee_asset,
                                  int64_t fee_rate_per_kvb)
{
    if (!walletModel) return false;
    uint256 new_txid;
    if (!walletModel->replaceTransaction(txid, ReplacementRequest{address, asset, amount, fee_asset, CFeeRate(fee_rate_per_kvb)}, new_txid)) return false;
    afterFeeAction(txid, new_txid);
    return true;
}

// Here the old transaction stays and a child is added to it, so afterFeeAction gets the parent's
// id as the old one and the child's as the new one.
bool TransactionView::speedUpWith(const uint256& txid, uint32_t output_index, const QString& address, int64_t amount, const CAsset& fee_asset,
                                  int64_t fee_rate_per_kvb)
{
    if (!walletModel) return false;
    uint256 new_txid;
    if (!walletModel->speedUpTransaction(txid, SpeedUpRequest{output_index, address, amount, fee_asset, CFeeRate(fee_rate_per_kvb)}, new_txid)) {
        return false;
    }
    afterFeeAction(txid, new_txid);
    return true;
}

// The three fee actions open their dialogs (the replace dialog in fee-only
// or full mode, the child-pays dialog) modally and without a parent, and
// hand their choices to the functions above.
void TransactionView::bumpFee(bool)
{
    if (!walletModel || !firstSelected().isValid()) return;
    // The id is read before the dialog opens. exec runs an event loop of its own, during which
    // rows can move and the selection can change.
    const uint256 txid = selectedTxid();
    ReplaceTxDialog dialog(*walletModel, txid, ReplaceTxDialog::BumpFee);
    if (dialog.exec() != QDialog::Accepted) return;
    raiseFeeWith(txid, dialog.feeAsset(), dialog.feeRate());
}

void TransactionView::speedUp(bool)
{
    if (!walletModel || !firstSelected().isValid()) return;
    const uint256 txid = selectedTxid();
    ChildPaysDialog dialog(*walletModel, txid);
    // Without an output to spend there is nothing to choose, so a warning takes the dialog's
    // place.
    if (!dialog.loaded()) {
        Q_EMIT message(tr("Speed up"), tr("No spendable output to attach a child fee to."), MSG_WARNING_STYLE);
        return;
    }
    if (dialog.exec() != QDialog::Accepted) return;
    speedUpWith(txid, dialog.outputIndex(), dialog.recipient(), dialog.amount(), dialog.feeAsset(), dialog.feeRate());
}

void TransactionView::replace(bool)
{
    if (!walletModel || !firstSelected().isValid()) return;
    const uint256 txid = selectedTxid();
    ReplaceTxDialog dialog(*walletModel, txid, ReplaceTxDialog::Replace);
    if (dialog.exec() != QDialog::Accepted) return;
    replaceWith(txid, dialog.recipient(), dialog.asset(), dialog.amount(), dialog.feeAsset(), dialog.feeRate());
}

// ---- events ----------------------------------------------------------------

int TransactionView::labelLeastWidth() const
{
    // A cell's first characters and the ellipsis, beside what the cell
    // draws besides its text (the icon, margins); of a history without rows,
    // as many average characters beside the icon.
    const QFontMetrics& fm = transactionView->fontMetrics();
    // The text in a shortened cell ends with this sign, so its width belongs to the least width.
    const int ellipsis = fm.horizontalAdvance(QChar(0x2026));
    const int icon = transactionView->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, transactionView);
    // The starting value, which a history without rows keeps. With an icon of 16 pixels,
    // characters of 7 on average and an ellipsis of 9 it is 16 + 8 + 140 + 9 = 173.
    int least = icon + 8 + fm.averageCharWidth() * LABEL_LEAST_CHARS + ellipsis;
    if (filterProxy) {
        const QAbstractItemView* view = transactionView;
        const int rows = std::min(filterProxy->rowCount(), LABEL_ROWS_MEASURED);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = filterProxy->index(row, TransactionTableModel::Label);
            const QString label = index.data(Qt::DisplayRole).toString();
            // What is left of the cell's wanted width without its text: icon and margins. A hint
            // narrower than the measured text counts as 0, so it cannot make the result smaller.
            const int besides = std::max(0, view->sizeHintForIndex(index).width() - fm.horizontalAdvance(label));
            // A hint of 180 for a text of 150 leaves 30 beside it; with 110 for the first 20
            // characters and 9 for the ellipsis that makes 149, and a least width of 173 stays. A
            // shorter label is measured whole.
            least = std::max(least, besides + fm.horizontalAdvance(label.left(LABEL_LEAST_CHARS)) + ellipsis);
        }
    }
    return least;
}

// Gives the label column the room the other visible columns leave. Runs when the viewport or
// another column changes its width, when rows come or go and after a reset.
void TransactionView::fitLabelColumn()
{
    QHeaderView* header = transactionView->header();
    int others = 0;
    for (int column = 0; column < header->count(); ++column) {
        // The value column is left out because it may be shown or hidden further down; its width
        // is taken off afterwards.
        if (column == TransactionTableModel::Label || column == TransactionTableModel::Value) continue;
        if (!header->isSectionHidden(column)) others += header->sectionSize(column);
    }
    // With a viewport of 900 and 500 for the others, 400 is left; a value column of 120 leaves the
    // label 280. With a viewport of 600 the rest would be -20, and the least width applies
    // instead.
    const int room = transactionView->viewport()->width() - others;
    // The reference values show whenever a price feed is set: every
    // payment's value in its column. The label takes the room left, never
    // less than its least width; where the view is narrower than that the
    // tree scrolls sideways (each label whole in its row's tool tip).
    const bool show_value = !GUIUtil::ReferencePricesUrl().isEmpty();
    // Equal flags mean that the column is in the wrong state: hidden though it should show, or
    // shown though it should not. This lets the column follow a price feed that is set or removed
    // while the view is open.
    if (header->isSectionHidden(TransactionTableModel::Value) == show_value) {
        transactionView->setColumnHidden(TransactionTableModel::Value, !show_value);
        // A section shown again takes the size it had when hidden, not
        // its cells' (which may have changed since).
        if (auto* sorted = qobject_cast<SortedHeaderView*>(header); sorted && show_value) sorted->fitToContents();
    }
    const int value_width = show_value ? header->sectionSize(TransactionTableModel::Value) : 0;
    const int width = std::max({header->minimumSectionSize(), labelLeastWidth(), room - value_width});
    // Resizes only on a real change, so repeated calls cost no new layout.
    if (header->sectionSize(TransactionTableModel::Label) != width) header->resizeSection(TransactionTableModel::Label, width);
}

// Works out how wide the field must be to show its placeholder whole. The style adds its frame and
// padding to the text's size, so the result fits the style in use.
int TransactionView::searchFieldLeastWidth() const
{
    QStyleOptionFrame opt;
    opt.initFrom(searchField);
    opt.lineWidth = searchField->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, searchField);
    const QFontMetrics& fm = searchField->fontMetrics();
    const QMargins margins = searchField->textMargins();
    // The text area keeps two pixels at each side of its text.
    const QSize text(fm.horizontalAdvance(searchField->placeholderText()) + 4 + margins.left() + margins.right(), fm.height());
    return searchField->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, text, searchField).width();
}

// Moves the search and minimum amount fields between the filter bar and a row of their own. The
// width needed is counted as if both were in the bar, wherever they are now, so the result does
// not depend on the present state and the fields do not jump to and fro.
void TransactionView::placeSearchField()
{
    if (!m_filter_bar || !m_search_row) return;
    // What the bar holds beside the search field, at the widths it gives
    // them, and the field at its placeholder's width.
    int needed = searchFieldLeastWidth() + minAmountField->minimumWidth();
    // The two fields themselves, already counted in the width above and skipped in the loop.
    int items = 2;
    for (int i = 0; i < m_filter_bar->count(); ++i) {
        QLayoutItem* item = m_filter_bar->itemAt(i);
        if (item->widget() == searchField || item->widget() == minAmountField) continue;
        if (QWidget* w = item->widget()) {
            // isHidden tells whether the widget was hidden on purpose. isVisible would be false
            // for all of them until the window is shown, and the bar would seem almost empty.
            if (w->isHidden()) continue;
            needed += std::max(w->minimumWidth(), w->sizeHint().width());
            ++items;
        } else {
            // Gaps count with their width but not as items, since the layout puts its spacing
            // between widgets. The stretch, present while the fields have their own row, adds
            // nothing.
            needed += item->sizeHint().width();
        }
    }
    // Five visible widgets have four gaps, which at a spacing of 5 makes 20.
    needed += m_filter_bar->spacing() * std::max(0, items - 1);
    const bool own_row = width() < needed;
    const bool in_own_row = m_search_row->indexOf(searchField) >= 0;
    // Most resizes change nothing here. The check also protects the steps below, which count on
    // the stretch being in the bar exactly when the fields are not.
    if (own_row == in_own_row) return;
    const bool extra = platformStyle && platformStyle->extraSpacing();
    const int scroll_width = transactionView->verticalScrollBar()->sizeHint().width();
    if (own_row) {
        m_filter_bar->removeWidget(searchField);
        m_filter_bar->removeWidget(minAmountField);
        // The filters keep to the left, over their columns.
        m_filter_bar->insertStretch(m_filter_bar->count() - 1, 1);
        // The same gaps as at the ends of the filter bar, so both rows line up with the tree.
        m_search_row->addSpacing(extra ? 26 : 23);
        m_search_row->addWidget(searchField, 1);
        m_search_row->addWidget(minAmountField);
        m_search_row->addSpacing(extra ? scroll_width + 2 : scroll_width);
    } else {
        // A taken item is the caller's; deleting it leaves its widget be.
        while (QLayoutItem* item = m_search_row->takeAt(0)) delete item;
        // Back before the bar's closing gap (in the stretch's place), in
        // their own order.
        if (QLayoutItem* stretch = m_filter_bar->takeAt(m_filter_bar->count() - 2)) delete stretch;
        // The position of the closing gap. The opening gap, four filters and the closing gap make
        // 6 items, so the search field goes in at 5 and the amount at 6, and the gap moves to 7.
        const int at = m_filter_bar->count() - 1;
        m_filter_bar->insertWidget(at, searchField);
        m_filter_bar->insertWidget(at + 1, minAmountField);
    }
}

void TransactionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeSearchField();
}

// Watches two objects: the viewport, whose resizing fits the label column and is then passed on,
// and the tree, whose copy shortcut is taken over. Returning true keeps the tree from also copying
// the current cell's text over the full details.
bool TransactionView::eventFilter(QObject* obj, QEvent* event)
{
    if (obj == transactionView->viewport() && event->type() == QEvent::Resize) fitLabelColumn();
    if (obj == transactionView && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy)) {
            GUIUtil::CopyEntryData(transactionView, 0, TransactionTableModel::TxPlainTextRole);
            return true;
        }
    }
    return QWidget::eventFilter(obj, event);
}

// The icons were coloured for the palette of the time, so a change between light and dark needs
// new ones. Positions 1 and 2 are the two eye entries added in the constructor.
void TransactionView::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::PaletteChange && platformStyle) {
        watchOnlyFilter->setItemIcon(1, platformStyle->ColoredIcon(":/icons/eye_plus"));
        watchOnlyFilter->setItemIcon(2, platformStyle->ColoredIcon(":/icons/eye_minus"));
    }
    QWidget::changeEvent(e);
}
