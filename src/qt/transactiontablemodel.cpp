/*
 * Presents the wallet's history to Qt views as a two-level tree, with records on top and their fee
 * lines beneath. Wallet callbacks never touch the records: they go through TransactionTableShared,
 * which either queues a change or posts it to the model's event loop, where updateTransaction
 * hands it to updateWallet to insert, remove or mark rows. Views read through data, and recordOf
 * refreshes a record's status at that moment if the tip has moved. The constructor subscribes
 * before it loads, so changes that arrive during the load wait in the pending list and are
 * replayed afterwards.
 */
#include <qt/transactiontablemodel.h>

#include <qt/guiassert.h>

#include <core_io.h>
#include <interfaces/handler.h>
#include <interfaces/node.h>
#include <interfaces/wallet.h>
#include <qt/addresstablemodel.h>
#include <qt/assetamounts.h>
#include <qt/chaintexts.h>
#include <qt/guiutil.h>
#include <qt/optionsmodel.h>
#include <qt/platformstyle.h>
#include <qt/referencevalues.h>
#include <qt/rudezuunits.h>
#include <qt/transactiondesc.h>
#include <qt/walletmodel.h>
#include <script/destination_io.h>
#include <wallet/types.h>

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QIcon>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace {
// Internal id of a top-level row. A fee row stores its parent's row number instead, and since 0 is
// a valid row, the marker has to be a value no row can reach.
constexpr quintptr TOP_LEVEL_ID = quintptr(-1);
//! How often the table looks for new reference prices while a feed is set
//! (the node's cache changes at most once a poll, two minutes by default).
constexpr int PRICE_CHECK_MS = 3000;

// Indexed directly by column number in data and headerData, so the entries must stay in column
// order; the last two, Amount and Value, are right-aligned.
const Qt::Alignment COLUMN_ALIGNMENTS[TransactionTableModel::COLUMN_COUNT] = {
    Qt::AlignLeft | Qt::AlignVCenter,  Qt::AlignLeft | Qt::AlignVCenter,  Qt::AlignLeft | Qt::AlignVCenter,
    Qt::AlignLeft | Qt::AlignVCenter,  Qt::AlignLeft | Qt::AlignVCenter,  Qt::AlignRight | Qt::AlignVCenter,
    Qt::AlignRight | Qt::AlignVCenter,
};

//! A replay of more than this many queued changes announces only its last ones.
constexpr size_t ANNOUNCED_TAIL = 10;

// std::lower_bound calls its comparison with the element first and std::upper_bound with the value
// first, hence two functions with mirrored parameters.
bool HashLess(const TransactionRecord& rec, const uint256& hash) { return rec.hash < hash; }
bool HashGreater(const uint256& hash, const TransactionRecord& rec) { return hash < rec.hash; }
} // namespace

/** What the wallet's callbacks share with the model: the model pointer
 *  (cleared at destruction, under guard, which a callback holds while it
 *  posts so the model outlives the post), and the pending list with the
 *  loaded, loading and dispatching flags (under mutex, never held across a
 *  post). */
struct TransactionTableShared {
    // Where both locks are needed, guard is taken before mutex. Code that holds mutex must let it
    // go before calling dispatchNotifications, which takes guard and then mutex.
    std::recursive_mutex guard;
    TransactionTableModel* model{nullptr};

    std::mutex mutex;
    std::vector<TransactionNotification> pending;
    // Set once, after the initial load, and never cleared.
    bool loaded{false};
    // True while the wallet reports progress below 100; changes are held back until it reaches
    // 100.
    bool loading{false};
    // Marks a running replay, so that a second one cannot start and deliver changes out of order.
    bool dispatching{false};
};

class TransactionTablePriv
{
public:
    // The model pointer is in place before the constructor body subscribes to the wallet, so the
    // first callback already finds it.
    explicit TransactionTablePriv(TransactionTableModel* parent) : m_parent(parent), m_shared(std::make_shared<TransactionTableShared>())
    {
        m_shared->model = parent;
    }

    TransactionTableModel* const m_parent;
    // Kept in ascending order of transaction hash, with the records of one transaction next to
    // each other; the binary searches in updateWallet depend on both.
    QList<TransactionRecord> m_records;
    std::shared_ptr<TransactionTableShared> m_shared;

    // Runs once, from the model's constructor, when no view can be attached yet, so rows are
    // appended without announcing them. Records keep the order in which the wallet returns its
    // transactions.
    void loadFromWallet(interfaces::Wallet& wallet)
    {
        {
            std::lock_guard lock(m_shared->mutex);
            GUI_ASSERT(!m_shared->loaded, "qt/transactiontablemodel");
        }
        // The mutex is free during this call, so callbacks can go on queueing changes. A
        // transaction that arrives now may be both in this list and in the queue; its replayed
        // CT_NEW then finds the rows present and is dropped with a warning.
        const std::vector<interfaces::WalletTxSummary> txs = wallet.getWalletTxs();
        m_records.reserve(int(txs.size()));
        for (const interfaces::WalletTxSummary& wtx : txs) {
            if (!TransactionRecord::isShown(wtx)) continue;
            for (TransactionRecord& rec : TransactionRecord::recordsForTransaction(wtx)) m_records.append(std::move(rec));
        }
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->loaded = true;
        }
        // Replays what was queued during the load. It does nothing yet if the wallet is still
        // reporting progress; showProgress starts the replay then.
        dispatchNotifications(m_shared);
    }

    // Entry point for the wallet's change callback, which may run on another thread. Holding guard
    // throughout keeps the destructor from completing between the null check and the post.
    static void notifyTransactionChanged(const std::shared_ptr<TransactionTableShared>& shared, const uint256& hash, int status)
    {
        std::lock_guard guard(shared->guard);
        if (!shared->model) return;
        const TransactionNotification notification{hash, status, /*showTransaction=*/true};
        {
            std::lock_guard lock(shared->mutex);
            // While a replay runs, later changes join its queue so that
            // they reach the model after the ones before them.
            if (!shared->loaded || shared->loading || shared->dispatching) {
                shared->pending.push_back(notification);
                return;
            }
        }
        // The mutex is released by now, but guard is still held, so the model cannot disappear
        // before the event is posted.
        notification.invoke(shared->model);
    }

    // Turns the progress callback into a gate: a value below 100 closes it and 100 or more opens
    // it, releasing the queued changes if the initial load is done. A 100 that comes before the
    // load finishes only clears the flag, and loadFromWallet starts the replay itself.
    static void showProgress(const std::shared_ptr<TransactionTableShared>& shared, int progress)
    {
        bool dispatch;
        {
            // The flags are changed and read in one hold, and the lock ends before
            // dispatchNotifications, which would otherwise block on the same non-recursive mutex.
            std::lock_guard lock(shared->mutex);
            shared->loading = progress < 100;
            dispatch = shared->loaded && progress >= 100;
        }
        if (dispatch) dispatchNotifications(shared);
    }

    // Posts the pending changes in order of arrival. It is called both after the load and when
    // progress ends; whichever comes first returns here without effect, and the later one finds
    // the gate open.
    static void dispatchNotifications(const std::shared_ptr<TransactionTableShared>& shared)
    {
        std::lock_guard guard(shared->guard);
        if (!shared->model) return;
        {
            std::lock_guard lock(shared->mutex);
            if (!shared->loaded || shared->loading || shared->dispatching) return;
            shared->dispatching = true;
        }
        // Each round takes the whole list and posts it without holding the mutex, then looks again
        // for changes added meanwhile. The emptiness test and the reset of dispatching share one
        // hold, so a change cannot slip in between and be left behind.
        while (true) {
            std::vector<TransactionNotification> batch;
            {
                std::lock_guard lock(shared->mutex);
                batch.swap(shared->pending);
                if (batch.empty()) {
                    shared->dispatching = false;
                    return;
                }
            }
            const size_t n = batch.size();
            // With 25 changes, true is posted first, the changes 0 to 14 follow, and from i = 15
            // on (25 - 15 = 10) false is posted before each one, so the last ten are announced.
            // With ten or fewer, true is never posted.
            if (n > ANNOUNCED_TAIL) {
                // Posted through the event loop rather than set directly, so the flag changes at
                // the right place between the queued updateTransaction calls. The method is looked
                // up by name at run time, and the assertion catches a name or argument list that
                // no longer matches.
                const bool invoked = QMetaObject::invokeMethod(shared->model, "setProcessingQueuedTransactions", Qt::QueuedConnection, Q_ARG(bool, true));
                GUI_ASSERT(invoked, "qt/transactiontablemodel");
            }
            for (size_t i = 0; i < n; ++i) {
                if (n - i <= ANNOUNCED_TAIL) {
                    const bool invoked = QMetaObject::invokeMethod(shared->model, "setProcessingQueuedTransactions", Qt::QueuedConnection, Q_ARG(bool, false));
                    GUI_ASSERT(invoked, "qt/transactiontablemodel");
                }
                batch[i].invoke(shared->model);
            }
        }
    }

    // Applies one change to the rows, on the thread of the model. The status passed in is only a
    // hint: it is compared with what the rows already hold, because changes can be replayed late
    // or overlap with the initial load.
    void updateWallet(interfaces::Wallet& wallet, const uint256& hash, int status, bool showTransaction)
    {
        qDebug() << "TransactionTablePriv::updateWallet: " + QString::fromStdString(hash.GetHex()) + " " + QString::number(status);
        // The half-open range from lower to upper holds the transaction's rows. If it is empty,
        // lower is the place where inserting keeps the list sorted by hash.
        const auto lower_it = std::lower_bound(m_records.begin(), m_records.end(), hash, HashLess);
        const auto upper_it = std::upper_bound(m_records.begin(), m_records.end(), hash, HashGreater);
        const int lower = int(lower_it - m_records.begin());
        const int upper = int(upper_it - m_records.begin());
        const bool in_model = lower != upper;
        // An update can change whether a transaction belongs in the table, so it becomes an
        // insertion or a removal when visibility and rows disagree. The two conditions exclude
        // each other through showTransaction.
        if (status == wallet::CT_UPDATED) {
            if (showTransaction && !in_model) status = wallet::CT_NEW;
            if (!showTransaction && in_model) status = wallet::CT_DELETED;
        }
        qDebug() << "    inModel=" + QString::number(in_model) + " Index=" + QString::number(lower) + "-" + QString::number(upper) +
                        " showTransaction=" + QString::number(showTransaction) + " derivedStatus=" + QString::number(status);
        switch (status) {
        case wallet::CT_NEW: {
            if (in_model) {
                qWarning() << "TransactionTablePriv::updateWallet: Warning: Got CT_NEW, but transaction is already in model";
                return;
            }
            if (!showTransaction) return;
            const interfaces::WalletTxSummary wtx = wallet.getWalletTx(hash);
            // The change was queued earlier, so the wallet may have dropped the transaction by the
            // time it is handled.
            if (!wtx.tx) {
                qWarning() << "TransactionTablePriv::updateWallet: Warning: Got CT_NEW, but transaction is not in wallet";
                return;
            }
            std::vector<TransactionRecord> records = TransactionRecord::recordsForTransaction(wtx);
            // A transaction can yield no lines, for example when none of its amounts could be
            // unblinded. Qt expects the last inserted row not to lie before the first, so this
            // case must end here.
            if (records.empty()) return;
            // Qt takes an inclusive range: two records at lower = 4 announce rows 4 to 5. The list
            // may change only between the begin and end calls.
            m_parent->beginInsertRows(QModelIndex(), lower, lower + int(records.size()) - 1);
            int at = lower;
            // Advancing the position keeps the order in which recordsForTransaction built the
            // lines.
            for (TransactionRecord& rec : records) m_records.insert(at++, std::move(rec));
            m_parent->endInsertRows();
            return;
        }
        case wallet::CT_DELETED:
            if (!in_model) {
                qWarning() << "TransactionTablePriv::updateWallet: Warning: Got CT_DELETED, but transaction is not in model";
                return;
            }
            // The announced range is inclusive while the erase below is half-open, hence the -1
            // here and not there.
            m_parent->beginRemoveRows(QModelIndex(), lower, upper - 1);
            m_records.erase(m_records.begin() + lower, m_records.begin() + upper);
            m_parent->endRemoveRows();
            return;
        case wallet::CT_UPDATED:
            // Only marks the records. The new status is fetched when recordOf next hands one out,
            // so a burst of updates costs no wallet query here.
            for (int i = lower; i < upper; ++i) m_records[i].refreshPending = true;
            return;
        default:
            return;
        }
    }
};

// Queues a call to updateTransaction on the model's thread. Queued arguments are copied and must
// be types Qt knows, so the hash travels as hex text and is parsed again on arrival.
void TransactionNotification::invoke(QObject* model) const
{
    const QString hash_text = QString::fromStdString(hash.GetHex());
    qDebug() << "NotifyTransactionChanged: " + hash_text + " status= " + QString::number(status);
    const bool invoked = QMetaObject::invokeMethod(model, "updateTransaction", Qt::QueuedConnection, Q_ARG(QString, hash_text), Q_ARG(int, status),
                                             Q_ARG(bool, showTransaction));
    GUI_ASSERT(invoked, "qt/transactiontablemodel");
}

// The order of steps matters: m_priv exists before the subscription needs its shared state, and
// the subscription comes before the load so that no change falls between the two.
TransactionTableModel::TransactionTableModel(const PlatformStyle* platform_style, WalletModel* parent)
    : QAbstractItemModel(parent), m_wallet_model(parent), m_priv(std::make_unique<TransactionTablePriv>(this)), m_platform_style(platform_style)
{
    // Read once here; statusText uses it for the wording of every line, while the status itself
    // follows the finality data fetched at each refresh.
    m_committee = m_wallet_model->node().getFinalizedTip().pos_enabled;
    subscribeToCoreSignals();
    // Headings in column order, used by headerData with the column number as index. The watch-only
    // column has an empty heading.
    m_columns << tr("Status") << QString() << tr("Date") << tr("Type") << tr("Label") << tr("Amount") << tr("Value");
    m_priv->loadFromWallet(m_wallet_model->wallet());
    if (AddressTableModel* addresses = m_wallet_model->addressTableModel()) {
        // Every kind of address book change clears the whole label cache, since a changed row does
        // not say here which address had which label before.
        const auto forget = [this] { m_label_cache.clear(); };
        connect(addresses, &QAbstractItemModel::dataChanged, this, forget);
        connect(addresses, &QAbstractItemModel::rowsInserted, this, forget);
        connect(addresses, &QAbstractItemModel::rowsRemoved, this, forget);
        connect(addresses, &QAbstractItemModel::modelReset, this, forget);
        connect(addresses, &QAbstractItemModel::layoutChanged, this, forget);
    }
    if (OptionsModel* options = m_wallet_model->options()) {
        connect(options, &OptionsModel::displayUnitChanged, this, &TransactionTableModel::updateDisplayUnit);
        connect(options, &OptionsModel::referenceCurrencyChanged, this, &TransactionTableModel::updateDisplayUnit);
    }
    // The first prices are taken directly, so that a later check announces the Value column only
    // if something has really changed.
    m_prices = GetReferencePrices();
    // Without a configured feed no timer is made. The timer is a child of the model and is
    // destroyed with it.
    if (!GUIUtil::ReferencePricesUrl().isEmpty()) {
        auto* prices = new QTimer(this);
        prices->setInterval(PRICE_CHECK_MS);
        connect(prices, &QTimer::timeout, this, &TransactionTableModel::takeReferencePrices);
        prices->start();
    }
}

// Clears the model pointer first. Taking guard waits for a callback that is just posting, and
// later callbacks find null and return. Guard is released before the handlers are disconnected, so
// a callback blocked on it can finish. The shared block lives on for as long as a callback's
// lambda still holds it.
TransactionTableModel::~TransactionTableModel()
{
    {
        std::lock_guard guard(m_priv->m_shared->guard);
        m_priv->m_shared->model = nullptr;
    }
    unsubscribeFromCoreSignals();
    m_priv.reset();
}

// The lambdas capture the shared block and not this, so a callback that outlasts the model still
// has valid locks and can see that the model is gone.
void TransactionTableModel::subscribeToCoreSignals()
{
    const std::shared_ptr<TransactionTableShared> shared = m_priv->m_shared;
    m_handler_transaction_changed = m_wallet_model->wallet().handleTransactionChanged([shared](const uint256& hash, wallet::ChangeType status) {
        TransactionTablePriv::notifyTransactionChanged(shared, hash, status);
    });
    m_handler_show_progress = m_wallet_model->wallet().handleShowProgress([shared](const std::string&, int progress) {
        TransactionTablePriv::showProgress(shared, progress);
    });
}

void TransactionTableModel::unsubscribeFromCoreSignals()
{
    m_handler_transaction_changed->disconnect();
    m_handler_show_progress->disconnect();
}

// Target of the queued call from TransactionNotification::invoke, which finds it by name; its name
// and parameter types must match the call there.
void TransactionTableModel::updateTransaction(const QString& hash, int status, bool showTransaction)
{
    m_priv->updateWallet(m_wallet_model->wallet(), uint256S(hash.toStdString()), status, showTransaction);
}

// Announces the columns whose content can change with a new block. The announcement makes views
// read the cells again, and that read refreshes the records through recordOf.
void TransactionTableModel::updateConfirmations()
{
    // Nothing to announce without rows: an index past the end is no index.
    if (m_priv->m_records.isEmpty()) return;
    const int last = m_priv->m_records.size() - 1;
    Q_EMIT dataChanged(index(0, Status), index(last, Status));
    Q_EMIT dataChanged(index(0, Label), index(last, Label));
}

void TransactionTableModel::updateDisplayUnit()
{
    if (m_priv->m_records.isEmpty()) return;
    Q_EMIT dataChanged(index(0, Amount), index(m_priv->m_records.size() - 1, Amount));
    // The reference currency is one of the options that lead here.
    updateReferenceValues();
}

void TransactionTableModel::takeReferencePrices()
{
    ReferencePriceMap prices = GetReferencePrices();
    // The timer fires far more often than prices change, and this comparison spares the views a
    // needless redraw.
    if (prices == m_prices) return;
    m_prices = std::move(prices);
    updateReferenceValues();
}

void TransactionTableModel::updateReferenceValues()
{
    if (m_priv->m_records.isEmpty()) return;
    Q_EMIT dataChanged(index(0, Value), index(m_priv->m_records.size() - 1, Value));
}

// ---- tree ------------------------------------------------------------------

QModelIndex TransactionTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= COLUMN_COUNT) return QModelIndex();
    if (!parent.isValid()) {
        if (row >= m_priv->m_records.size()) return QModelIndex();
        // createIndex stores the marker in the index; parent, rowCount and recordOf tell the two
        // levels apart by it.
        return createIndex(row, column, TOP_LEVEL_ID);
    }
    // The tree has two levels: a fee row cannot have children.
    if (parent.internalId() != TOP_LEVEL_ID) return QModelIndex();
    const int parent_row = parent.row();
    if (parent_row < 0 || parent_row >= m_priv->m_records.size()) return QModelIndex();
    if (row >= int(m_priv->m_records.at(parent_row).feeLines.size())) return QModelIndex();
    // The id of a fee row is its parent's row, which is all that parent needs to find the way
    // back. Fee 0 of record 3 gets row 0 and id 3.
    return createIndex(row, column, quintptr(parent_row));
}

QModelIndex TransactionTableModel::parent(const QModelIndex& child) const
{
    if (!child.isValid()) return QModelIndex();
    // The top-level marker becomes -1 in this conversion and so takes the invalid branch below,
    // which is how a top-level row reports that it has no parent.
    const int id = int(child.internalId());
    if (id < 0 || id >= m_priv->m_records.size()) return QModelIndex();
    // Column 0 by Qt's convention that children hang under the first column.
    return createIndex(id, 0, TOP_LEVEL_ID);
}

int TransactionTableModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) return m_priv->m_records.size();
    // Fee rows have no rows of their own.
    if (parent.internalId() != TOP_LEVEL_ID) return 0;
    if (parent.row() < 0 || parent.row() >= m_priv->m_records.size()) return 0;
    return int(m_priv->m_records.at(parent.row()).feeLines.size());
}

int TransactionTableModel::columnCount(const QModelIndex&) const { return COLUMN_COUNT; }

// Finds the record behind an index and brings its status up to date before returning it. Every
// read through data passes here, so status is worked out for rows that are looked at and not for
// the whole history at each block. The pointer refers into the record list and must not be kept
// across an insertion or removal. An index that fits no row gives null.
TransactionRecord* TransactionTableModel::recordOf(const QModelIndex& index) const
{
    if (!index.isValid()) return nullptr;
    TransactionRecord* rec = nullptr;
    if (index.internalId() == TOP_LEVEL_ID) {
        if (index.row() < 0 || index.row() >= m_priv->m_records.size()) return nullptr;
        rec = &m_priv->m_records[index.row()];
    } else {
        const int parent_row = int(index.internalId());
        if (parent_row < 0 || parent_row >= m_priv->m_records.size()) return nullptr;
        // A fee line is a full record with its own status block, so it is refreshed on its own
        // below, by the same transaction hash as its parent.
        std::vector<TransactionRecord>& fees = m_priv->m_records[parent_row].feeLines;
        if (index.row() < 0 || index.row() >= int(fees.size())) return nullptr;
        rec = &fees[index.row()];
    }
    const uint256 tip = m_wallet_model->currentTipHash();
    // The null test has to come first, because statusOutdated asserts that the tip is known.
    if (!tip.IsNull() && rec->statusOutdated(tip)) {
        interfaces::WalletTxStatus status;
        int num_blocks = 0;
        int64_t block_time = 0;
        // If the wallet cannot answer now, the record keeps its old status and stays outdated, so
        // the next read tries again. The block count and time are required by the call but not
        // used.
        if (m_wallet_model->wallet().tryGetTxStatus(rec->hash, status, num_blocks, block_time)) {
            rec->refreshStatus(status, tip, m_wallet_model->node().getFinalizedTip());
        }
    }
    return rec;
}

// ---- texts -----------------------------------------------------------------

int TransactionTableModel::displayUnit() const
{
    const OptionsModel* options = m_wallet_model->options();
    // The options may be absent, in which case whole units are shown.
    return options ? options->displayUnit() : RudezuUnits::Whole;
}

QString TransactionTableModel::labelOf(const std::string& address) const
{
    if (address.empty()) return QString();
    const AddressTableModel* addresses = m_wallet_model->addressTableModel();
    if (!addresses) return QString();
    // Labels are asked for at every filter pass and every drawn row; the
    // cache forgets everything whenever the address book changes.
    const QString text = QString::fromStdString(address);
    const auto it = m_label_cache.constFind(text);
    if (it != m_label_cache.constEnd()) return *it;
    const QString label = addresses->labelOfAddress(text);
    // An empty label is stored as well, so addresses without a label are not looked up again
    // either.
    m_label_cache.insert(text, label);
    return label;
}

// Explains the status in words for tool tips and the copied text. It reads fields filled by
// refreshStatus, so the record should come from recordOf.
QString TransactionTableModel::statusText(const TransactionRecord& rec) const
{
    const qint64 depth = rec.chainDepth;
    switch (rec.displayStatus) {
    case TransactionRecord::Unconfirmed: return tr("Unconfirmed");
    case TransactionRecord::Confirming:
        // Where a committee certifies blocks, a count of confirmations says nothing about
        // finality, so the text names what is awaited. Elsewhere a depth of 1 reads as 1 of 2.
        if (m_committee) return tr("In a block, waiting for the producer committee to certify it");
        return tr("Confirming (%1 of %2 recommended confirmations)").arg(depth).arg(TransactionRecord::RecommendedConfirmations);
    case TransactionRecord::Conflicted: return tr("Conflicted");
    case TransactionRecord::Abandoned: return tr("Abandoned");
    case TransactionRecord::Rejected: {
        QString text = tr("Rejected by the network: %1").arg(GUIUtil::RejectReasonText(rec.rejectReason));
        if (rec.inputsReleased) text += QLatin1Char(' ') + tr("(the funds it was using are back in your balance)");
        return text;
    }
    case TransactionRecord::Immature:
        // The second number is the depth at which the reward matures: 30 deep with 70 blocks to go
        // says available after 100.
        return tr("Immature (%1 confirmations, will be available after %2)").arg(depth).arg(depth + rec.blocksUntilMature);
    case TransactionRecord::NotAccepted: return tr("Block reward, but not accepted");
    case TransactionRecord::Confirmed: {
        // Confirmed without finality occurs where depth alone decides, and for a mature block
        // reward that is not yet final; the text then gives just the count.
        if (!rec.isFinal) return tr("Confirmed (%1 confirmations)").arg(depth);
        const QString deep = depth == 1 ? tr("1 block deep") : tr("%1 blocks deep").arg(depth);
        return m_committee ? tr("Final — certified by the producer committee (%1)").arg(deep) : tr("Final (%1)").arg(deep);
    }
    }
    return QString();
}

namespace {

/** An asset known only by its id, or the inflation key of one: the amount
 *  column shows the id cut in the middle, the tool tip the whole id. */
bool NamedByShortId(const CAsset& asset)
{
    return GUIUtil::AssetShortName(asset) != GUIUtil::AssetDisplayName(asset);
}

} // namespace

// Formats a signed amount in the chosen unit. The separators argument is an int that must hold a
// RudezuUnits::SeparatorStyle value. An unbonding line shows 0 here, because its sum is part of
// addressText.
QString TransactionTableModel::amountText(const TransactionRecord& rec, bool mark_unconfirmed, int separators, bool short_name) const
{
    const auto style = RudezuUnits::SeparatorStyle(separators);
    // The amount column is narrow: its cells keep fewer digits of an
    // unnamed asset's id, the tool tip holds them all.
    QString text = short_name ? GUIUtil::FormatAssetAmountShortName(rec.asset, rec.amount, displayUnit(), style, GUIUtil::ASSET_ID_NARROW_DIGITS)
                              : GUIUtil::FormatAssetAmount(rec.asset, rec.amount, displayUnit(), style, true);
    // Brackets mean the amount is not counted in the balance: the transaction is not trusted yet
    // or has not matured.
    if (mark_unconfirmed && !rec.balanceCounted) text = QLatin1Char('[') + text + QLatin1Char(']');
    return text;
}

QString TransactionTableModel::typeText(const TransactionRecord& rec) const
{
    switch (rec.type) {
    case TransactionRecord::BlockReward: return tr("Block reward");
    case TransactionRecord::SentToAddress:
    case TransactionRecord::SentToOther: return tr("Sent to");
    case TransactionRecord::ReceivedWithAddress: return tr("Received with");
    case TransactionRecord::ReceivedFromOther: return tr("Received from");
    case TransactionRecord::PaymentToSelf: return tr("Payment to yourself");
    case TransactionRecord::Fee: return tr("Fee");
    case TransactionRecord::Issuance: return tr("Issuance");
    case TransactionRecord::Staking: return tr("Staking");
    case TransactionRecord::Unstake: return tr("Unstake");
    case TransactionRecord::Unbonding: return tr("Unbonding");
    // Other has no name of its own; plainText checks for the empty result to avoid a double space.
    default: return QString();
    }
}

// With the label Rent and address A, a cell shows "Rent" and a tool tip "Rent (A)". Without a
// label both show the bracketed address, with the space in front of the bracket kept.
QString TransactionTableModel::labelOrAddress(const std::string& address, bool tooltip) const
{
    QString text = labelOf(address);
    // A line without an address (an issuance's own) has none to bracket.
    if (!address.empty() && (text.isEmpty() || tooltip)) text += QStringLiteral(" (") + QString::fromStdString(address) + QStringLiteral(")");
    return text;
}

QString TransactionTableModel::addressText(const TransactionRecord& rec, bool tooltip) const
{
    const QString watch = tooltip && rec.watchOnly ? QStringLiteral(" (") + tr("watch-only") + QStringLiteral(")") : QString();
    switch (rec.type) {
    case TransactionRecord::SentToOther:
    // For these two types the address field holds free text from the transaction's notes, so it is
    // shown as it is, without a label lookup.
    case TransactionRecord::ReceivedFromOther: return QString::fromStdString(rec.address) + watch;
    case TransactionRecord::BlockReward:
    case TransactionRecord::SentToAddress:
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::PaymentToSelf:
    case TransactionRecord::Issuance:
    case TransactionRecord::Unstake: return labelOrAddress(rec.address, tooltip) + watch;
    case TransactionRecord::Fee: return tr("Network fee") + watch;
    case TransactionRecord::Staking: return tr("Staking deposit") + watch;
    case TransactionRecord::Unbonding:
        // The sum appears here because the record's amount is 0. The tool tip names the asset in
        // full, the cell in its short form.
        return tr("%1 leaving the stake, claimable later from the Staking tab")
                   .arg(tooltip ? GUIUtil::FormatAssetAmount(rec.asset, rec.unbondingAmount, displayUnit(), RudezuUnits::Always, true)
                                : GUIUtil::FormatAssetAmountShortName(rec.asset, rec.unbondingAmount, displayUnit(), RudezuUnits::Always)) +
               watch;
    default: return tr("(n/a)") + watch;
    }
}

QString TransactionTableModel::replacementPrefix(const TransactionRecord& rec) const
{
    // A transaction that both replaces another and was itself replaced shows the first mark only.
    if (rec.replacesTx) return QString::fromUtf8("RBF \u00b7 ");
    if (rec.replacedByTx) return tr("replaced") + QString::fromUtf8(" \u00b7 ");
    return QString();
}

QString TransactionTableModel::dateText(const TransactionRecord& rec) const
{
    // A time of 0 counts as unknown and is left blank rather than shown as 1970.
    if (rec.time == 0) return QString();
    return GUIUtil::FormatDateTime(rec.time);
}

QString TransactionTableModel::dateSortKey(const TransactionRecord& rec) const
{
    // Sorting asks for the key at every comparison: it is made once per
    // ordering key (which a status refresh may change).
    if (rec.sortKeyCache.isEmpty() || rec.sortKeyOrder != rec.orderKey) {
        rec.sortKeyOrder = rec.orderKey;
        // The time is padded to 20 digits so that text order equals time order, and the ordering
        // key decides between equal times: 1700000000 becomes "00000000001700000000-" followed by
        // that key. The cache fields are mutable, which lets this const method fill them.
        rec.sortKeyCache = QStringLiteral("%1-%2").arg(qint64(rec.time), 20, 10, QLatin1Char('0')).arg(QString::fromStdString(rec.orderKey));
    }
    return rec.sortKeyCache;
}

QString TransactionTableModel::tooltipText(const TransactionRecord& rec) const
{
    QString text = statusText(rec) + QLatin1Char('\n') + typeText(rec);
    // Only types whose address text names a counterparty or own address add it; for the rest the
    // type says enough.
    switch (rec.type) {
    case TransactionRecord::SentToAddress:
    case TransactionRecord::SentToOther:
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::ReceivedFromOther:
    case TransactionRecord::Unstake: text += QLatin1Char(' ') + addressText(rec, true); break;
    default: break;
    }
    return text;
}

QString TransactionTableModel::plainText(const TransactionRecord& rec) const
{
    // A fixed pattern, independent of the user's locale, in local time.
    QString text = QDateTime::fromSecsSinceEpoch(rec.time, Qt::LocalTime).toString(QStringLiteral("M/d/yy HH:mm"));
    text += QLatin1Char(' ') + statusText(rec) + QStringLiteral(". ");
    const QString type = typeText(rec);
    if (!type.isEmpty()) text += type + QLatin1Char(' ');
    if (!rec.address.empty()) {
        const QString label = labelOf(rec.address);
        text += label.isEmpty() ? tr("(no label)") + QLatin1Char(' ') : QLatin1Char('(') + label + QStringLiteral(") ");
        text += QString::fromStdString(rec.address) + QLatin1Char(' ');
    }
    // No digit separators and no brackets, so the copied amount can be pasted as a number.
    text += amountText(rec, false, RudezuUnits::Never);
    return text;
}

// ---- icons and colours -----------------------------------------------------

QVariant TransactionTableModel::statusIcon(const TransactionRecord& rec) const
{
    switch (rec.displayStatus) {
    case TransactionRecord::Confirmed: return QIcon(QStringLiteral(":/icons/transaction_confirmed"));
    case TransactionRecord::Unconfirmed: return QIcon(QStringLiteral(":/icons/transaction_0"));
    case TransactionRecord::Confirming:
        // Depths 1 to 4 have an icon each and greater depths share the fifth. On a chain judged by
        // depth only 1 occurs here, but one waiting for finality can stay Confirming for longer.
        if (rec.chainDepth >= 1 && rec.chainDepth <= 4) return QIcon(QStringLiteral(":/icons/transaction_%1").arg(rec.chainDepth));
        return QIcon(QStringLiteral(":/icons/transaction_5"));
    case TransactionRecord::Conflicted: return QIcon(QStringLiteral(":/icons/transaction_conflicted"));
    case TransactionRecord::Abandoned: return QIcon(QStringLiteral(":/icons/transaction_abandoned"));
    case TransactionRecord::Rejected:
    case TransactionRecord::NotAccepted: return QIcon(QStringLiteral(":/icons/transaction_denied"));
    case TransactionRecord::Immature: {
        const qint64 total = rec.chainDepth + rec.blocksUntilMature;
        // Splits the way to maturity into four icons. At 30 deep with 70 to go, 30 * 4 / 100 + 1 =
        // 2; at 99 with 1 to go it is 4. The test on total prevents a division by zero.
        const qint64 part = total > 0 ? rec.chainDepth * 4 / total + 1 : 1;
        return QIcon(QStringLiteral(":/icons/transaction_%1").arg(part));
    }
    }
    return QColor(0, 0, 0);
}

QVariant TransactionTableModel::addressIcon(const TransactionRecord& rec) const
{
    switch (rec.type) {
    case TransactionRecord::SentToAddress:
    case TransactionRecord::SentToOther:
    case TransactionRecord::Fee:
    case TransactionRecord::Staking: return QIcon(QStringLiteral(":/icons/tx_output"));
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::ReceivedFromOther:
    case TransactionRecord::Unstake: return QIcon(QStringLiteral(":/icons/tx_input"));
    case TransactionRecord::BlockReward:
    case TransactionRecord::Issuance: return QIcon(QStringLiteral(":/icons/tx_mined"));
    // Covers payments to oneself, unbonding and Other, where money does not plainly go in one
    // direction.
    default: return QIcon(QStringLiteral(":/icons/tx_inout"));
    }
}

QVariant TransactionTableModel::watchOnlyIcon(const TransactionRecord& rec) const
{
    if (rec.watchOnly) return QIcon(QStringLiteral(":/icons/eye"));
    return QVariant();
}

QVariant TransactionTableModel::addressColor(const TransactionRecord& rec) const
{
    switch (rec.type) {
    case TransactionRecord::PaymentToSelf: return QColor(140, 140, 140);
    case TransactionRecord::BlockReward:
    case TransactionRecord::SentToAddress:
    case TransactionRecord::ReceivedWithAddress:
    case TransactionRecord::Issuance:
    case TransactionRecord::Unstake:
        // Grey tells that the cell shows a bare address instead of a label. The lookup is cheap
        // because labelOf caches its answers.
        if (labelOf(rec.address).isEmpty()) return QColor(140, 140, 140);
        return QVariant();
    default: return QVariant();
    }
}

// ---- data ------------------------------------------------------------------

QVariant TransactionTableModel::data(const QModelIndex& index, int role) const
{
    // Comes first so that every role below sees a current status. An invalid index yields an empty
    // value for all roles.
    TransactionRecord* const rec = recordOf(index);
    if (!rec) return QVariant();
    const int column = index.column();
    // An absent options object gives an empty currency.
    const auto currency = [this] { return m_wallet_model->options() ? m_wallet_model->options()->referenceCurrency() : QString(); };

    switch (role) {
    case RawDecorationRole:
        switch (column) {
        case Status: return statusIcon(*rec);
        case WatchOnly: return watchOnlyIcon(*rec);
        case Label: return addressIcon(*rec);
        default: return QVariant();
        }
    case Qt::DecorationRole: {
        // Fetches the uncoloured icon through the model's own raw role, so the choice of icon
        // stays in one place; columns without an icon end up with an empty one.
        const QVariant raw = index.model()->data(index, RawDecorationRole);
        const QIcon icon = raw.canConvert<QIcon>() ? qvariant_cast<QIcon>(raw) : QIcon();
        return m_platform_style ? m_platform_style->TextColoredIcon(icon) : icon;
    }
    case Qt::DisplayRole:
        switch (column) {
        case Date: return dateText(*rec);
        case Type: return typeText(*rec);
        case Label: return replacementPrefix(*rec) + addressText(*rec, false);
        // The column names an asset without a name by its shortened id, so
        // that the column keeps to the width of a name; the tool tip and
        // the copied amount keep the whole id.
        case Amount: return amountText(*rec, true, RudezuUnits::Always, true);
        case Value: {
            QString text = GUIUtil::FormatReferenceValue(m_prices, rec->asset, rec->amount, currency());
            const QString approx = QString::fromUtf8("\u2248 ");
            // The formatted value may start with an approximation sign, which is removed in this
            // column.
            if (text.startsWith(approx)) text = text.mid(approx.size());
            return text;
        }
        default: return QVariant();
        }
    // Values meant for comparing rather than reading: padded keys for status and date, and plain
    // numbers for amounts, so that the order does not depend on the display unit or on separators.
    case Qt::EditRole:
        switch (column) {
        case Status: return QString::fromStdString(rec->orderKey);
        case WatchOnly: return rec->watchOnly ? 1 : 0;
        case Date: return dateSortKey(*rec);
        case Type: return typeText(*rec);
        case Label: return addressText(*rec, true);
        case Amount: return qint64(rec->amount);
        case Value: {
            double value = 0.0;
            // An asset without a price compares as 0, while its cell text comes from
            // FormatReferenceValue.
            if (!GUIUtil::ReferenceValue(rec->asset, rec->amount, currency(), value)) value = 0.0;
            return value;
        }
        default: return QVariant();
        }
    case Qt::ToolTipRole:
        // The cell has cut the asset id, so the tool tip adds a line with the full one.
        if (column == Amount && NamedByShortId(rec->asset)) {
            return tooltipText(*rec) + QLatin1Char('\n') + amountText(*rec, false, RudezuUnits::Always);
        }
        return tooltipText(*rec);
    case Qt::TextAlignmentRole: return int(COLUMN_ALIGNMENTS[column]);
    case Qt::ForegroundRole:
        // The first match wins. An abandoned or rejected line is reddish in every column, then one
        // not counted in the balance is grey, and only after that does the sign matter: an
        // uncounted -5 is grey, a counted -5 red. Immature rewards are exempt from the grey.
        if (rec->displayStatus == TransactionRecord::Abandoned || rec->displayStatus == TransactionRecord::Rejected) return QColor(200, 100, 100);
        if (!rec->balanceCounted && rec->displayStatus != TransactionRecord::Immature) return QColor(128, 128, 128);
        if (column == Amount || column == Value) return rec->amount < 0 ? QVariant(QColor(255, 0, 0)) : QVariant();
        if (column == Label) return addressColor(*rec);
        return QVariant();
    case TypeRole: return int(rec->type);
    case DateRole: return QDateTime::fromSecsSinceEpoch(rec->time, Qt::LocalTime);
    case WatchonlyRole: return rec->watchOnly;
    case WatchonlyDecorationRole: return watchOnlyIcon(*rec);
    case LongDescriptionRole: return TransactionDesc::describe(m_wallet_model->node(), m_wallet_model->wallet(), rec, displayUnit());
    case AddressRole: return QString::fromStdString(rec->address);
    case LabelRole: return labelOf(rec->address);
    case AmountRole: return qint64(rec->amount);
    case TxHashRole: return rec->txidText();
    case TxHexRole: {
        const SharedTransaction tx = m_wallet_model->wallet().getTx(rec->hash);
        // A transaction the wallet no longer has gives an empty string.
        return tx ? QString::fromStdString(TransactionToHex(*tx, 0)) : QString();
    }
    case TxPlainTextRole: return plainText(*rec);
    // Counts Confirming as confirmed, so a transaction qualifies as soon as it is in a block,
    // unlike the narrower Confirmed status.
    case ConfirmedRole: return rec->displayStatus == TransactionRecord::Confirmed || rec->displayStatus == TransactionRecord::Confirming;
    case FormattedAmountRole: return amountText(*rec, false, RudezuUnits::Never);
    case StatusRole: return int(rec->displayStatus);
    case AssetNameRole: return GUIUtil::AssetDisplayName(rec->asset);
    case AssetIdRole: return QString::fromStdString(rec->asset.GetHex());
    case ParentChainRole: return false;
    default: return QVariant();
    }
}

QVariant TransactionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return QVariant();
    // Guards both the heading list and the alignment array, since Qt may ask for a section that
    // does not exist.
    const bool in_range = section >= 0 && section < COLUMN_COUNT;
    switch (role) {
    case Qt::DisplayRole: return in_range ? QVariant(m_columns.at(section)) : QVariant();
    case Qt::TextAlignmentRole: return in_range ? QVariant(int(COLUMN_ALIGNMENTS[section])) : QVariant();
    case Qt::ToolTipRole:
        switch (section) {
        case Status: return tr("Transaction status. Hover over this field to show number of confirmations.");
        case WatchOnly: return tr("Whether or not a watch-only address is involved in this transaction.");
        case Date: return tr("Date and time that the transaction was received.");
        case Type: return tr("Type of transaction.");
        case Label: return tr("User-defined intent/purpose of the transaction.");
        case Amount: return tr("Amount removed from or added to balance.");
        case Value:
            return tr("The amount valued in your reference currency, at current prices. Blank when the asset has no published price.");
        default: return QVariant();
        }
    default: return QVariant();
    }
}

// Collects each asset that occurs in a record or fee line once, sorted by display name for a list.
// An Other line carries the null asset, so that can be among them.
std::vector<CAsset> TransactionTableModel::assetsInHistory() const
{
    std::set<CAsset> assets;
    for (const TransactionRecord& rec : m_priv->m_records) {
        assets.insert(rec.asset);
        for (const TransactionRecord& fee : rec.feeLines) assets.insert(fee.asset);
    }
    std::vector<std::pair<QString, CAsset>> named;
    // Names are worked out once per asset before sorting, not at each comparison.
    for (const CAsset& asset : assets) named.emplace_back(GUIUtil::AssetDisplayName(asset), asset);
    // Upper and lower case compare equal. The sort is stable and its input comes from an ordered
    // set, so assets with the same name keep a fixed order from call to call.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
    std::vector<CAsset> result;
    for (const auto& entry : named) result.push_back(entry.second);
    return result;
}
