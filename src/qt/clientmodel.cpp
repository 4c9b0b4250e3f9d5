/*
 * Carries node events and node state over to the Qt side. The constructor ends by handing the node
 * a set of lambdas, whose events are posted as calls by name to the model; the work resumes on the
 * model's own thread, where a signal is emitted or the ban table refreshed. Tip events first store
 * into the caches the getters read, and may then be dropped by a time limit shared by all models.
 * A second thread polls the counters. Teardown disconnects the handlers, then joins that thread.
 */
#include <qt/clientmodel.h>

#include <qt/bantablemodel.h>
#include <qt/guiassert.h>
#include <qt/guiutil_window.h>
#include <qt/peertablemodel.h>
#include <qt/peertablesortproxy.h>

#include <clientversion.h>
#include <common/args.h>
#include <interfaces/handler.h>
#include <net.h>
#include <netaddress.h>
#include <netproxy.h>
#include <util/system.h>
#include <util/thread.h>
#include <util/translation.h>

#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace {

// The last forwarded tip notification of each kind, in milliseconds; shared
// by every model, written from more than one node thread.
std::atomic<int64_t> g_last_header_tip_update_ms{0};
std::atomic<int64_t> g_last_block_tip_update_ms{0};

int64_t WallClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// invokeMethod looks the method up by name at run time and returns false when no slot or signal
// fits the name and the Q_ARG types. Renaming a slot or changing its parameters therefore still
// compiles and shows up first here.
void InvokeQueued(bool invoked)
{
    GUI_ASSERT(invoked, "ClientModel: a queued call the meta-object system refused");
}

void NotifyProgress(ClientModel* model, const std::string& title, int progress)
{
    InvokeQueued(QMetaObject::invokeMethod(model, "showProgress", Qt::QueuedConnection,
                                           Q_ARG(QString, QString::fromStdString(title)), Q_ARG(int, progress)));
}

void NotifyConnectionCountChanged(ClientModel* model, int count)
{
    InvokeQueued(QMetaObject::invokeMethod(model, "updateNumConnections", Qt::QueuedConnection, Q_ARG(int, count)));
}

void NotifyNetworkActivityChanged(ClientModel* model, bool active)
{
    InvokeQueued(QMetaObject::invokeMethod(model, "updateNetworkActive", Qt::QueuedConnection, Q_ARG(bool, active)));
}

void NotifyAlertChanged(ClientModel* model)
{
    qDebug() << "NotifyAlertChanged";
    InvokeQueued(QMetaObject::invokeMethod(model, "updateAlert", Qt::QueuedConnection));
}

void BannedListChanged(ClientModel* model)
{
    qDebug() << QString("%1: Requesting update for peer banlist").arg("BannedListChanged");
    InvokeQueued(QMetaObject::invokeMethod(model, "updateBanlist", Qt::QueuedConnection));
}

} // namespace

void ClientModel::RegisterMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<SynchronizationState>("SynchronizationState");
        // size_t is a typedef, and a queued connection finds argument types by the name in the
        // signal. mempoolSizeChanged leaves the polling thread with a size_t, so the name itself
        // has to be registered.
        qRegisterMetaType<size_t>("size_t");
        qRegisterMetaType<CNodeCombinedStats*>("CNodeCombinedStats*");
        return true;
    }();
    (void)registered;
}

ClientModel::ClientModel(interfaces::Node& node, OptionsModel* options, QObject* parent)
    : QObject(parent), m_node(node), m_options(options), m_thread(new QThread(this))
{
    RegisterMetaTypes();
    m_cached_header_height = -1;
    m_cached_header_time = -1;

    m_peer_table_model = new PeerTableModel(m_node, this);
    m_peer_table_sort_proxy = new PeerTableSortProxy(this);
    m_peer_table_sort_proxy->setSourceModel(m_peer_table_model);
    m_ban_table_model = new BanTableModel(m_node, this);

    // Created without a parent, since Qt refuses to move an object that has one to another thread;
    // it is deleted through the finished signal below instead.
    auto* timer = new QTimer;
    timer->setInterval(250);
    // The lambda runs on the polling thread, so these node calls do not hold up the GUI. Receivers
    // living on another thread get the signals queued under the default connection type.
    connect(timer, &QTimer::timeout, timer, [this] {
        Q_EMIT mempoolSizeChanged(long(m_node.getMempoolSize()), m_node.getMempoolDynamicUsage());
        Q_EMIT bytesChanged(quint64(m_node.getTotalBytesRecv()), quint64(m_node.getTotalBytesSent()));
    }, Qt::DirectConnection);
    connect(m_thread, &QThread::finished, timer, &QObject::deleteLater);
    // A timer has to be started from the thread it lives in. QThread emits started from the new
    // thread, and the direct connection keeps the lambda there.
    connect(m_thread, &QThread::started, timer, [timer] { timer->start(); }, Qt::DirectConnection);
    timer->moveToThread(m_thread);
    m_thread->setObjectName(QStringLiteral("qt-clientmodl"));
    m_thread->start();
    QTimer::singleShot(0, timer, [] { ThreadRename("qt-clientmodl"); });

    subscribeToNodeSignals();
}

ClientModel::~ClientModel()
{
    // Disconnected first, so that the node does not go on posting to a model being torn down. quit
    // and wait follow because the timer's lambda uses this model, and Qt aborts when a running
    // QThread is destroyed.
    unsubscribeFromNodeSignals();
    m_thread->quit();
    m_thread->wait();
    m_handler_notify_header_tip.reset();
    m_handler_notify_block_tip.reset();
    m_handler_banned_list_changed.reset();
    m_handler_notify_alert_changed.reset();
    m_handler_notify_network_active_changed.reset();
    m_handler_notify_num_connections_changed.reset();
    m_handler_show_progress.reset();
}

int ClientModel::connectionCount(ConnectionFilter filter) const
{
    NodeDirection direction = NodeDirection(0); // counts no peers
    switch (filter) {
    case In: direction = DIRECTION_IN; break;
    case Out: direction = DIRECTION_OUT; break;
    case All: direction = DIRECTION_BOTH; break;
    }
    return int(m_node.getNodeCount(direction));
}

int ClientModel::headerTipHeight() const
{
    // One node answer fills height and time together, so a later headerTipTime needs no second
    // call. If the node has no header tip, -1 stays and is returned, and the next query asks
    // again.
    if (m_cached_header_height == -1) {
        int height;
        int64_t block_time;
        if (m_node.getHeaderTip(height, block_time)) {
            m_cached_header_height = height;
            m_cached_header_time = block_time;
        }
    }
    return m_cached_header_height;
}

int64_t ClientModel::headerTipTime() const
{
    if (m_cached_header_time == -1) {
        int height;
        int64_t block_time;
        if (m_node.getHeaderTip(height, block_time)) {
            m_cached_header_height = height;
            m_cached_header_time = block_time;
        }
    }
    return m_cached_header_time;
}

int ClientModel::blockCount() const
{
    if (m_cached_block_count == -1) m_cached_block_count = m_node.getNumBlocks();
    return m_cached_block_count;
}

uint256 ClientModel::bestBlockHash()
{
    uint256 tip;
    {
        std::lock_guard<std::mutex> lock(m_tip_hash_mutex);
        tip = m_cached_tip_hash;
    }
    if (!tip.IsNull()) return tip;
    // Asked without the mutex: the node takes its chain-state lock, which
    // comes before ours.
    const uint256 from_node = m_node.getBestBlockHash();
    // A tip callback may have stored a hash while the node was being asked. That one is kept,
    // since from_node may already be older; the node's answer goes in only while the cache is
    // still null.
    std::lock_guard<std::mutex> lock(m_tip_hash_mutex);
    if (m_cached_tip_hash.IsNull()) m_cached_tip_hash = from_node;
    return m_cached_tip_hash;
}

SyncSource ClientModel::blockSource() const
{
    // Tested in order of precedence: a reindex is reported even while peers are connected, and
    // peers count only when neither reindex nor import is running.
    if (m_node.getReindex()) return SyncSource::Reindex;
    if (m_node.getImporting()) return SyncSource::Disk;
    if (connectionCount(All) >= 1) return SyncSource::Network;
    return SyncSource::None;
}

QString ClientModel::statusBarWarnings() const
{
    return QString::fromStdString(m_node.getWarnings().translated);
}

QString ClientModel::fullVersionText() const { return QString::fromStdString(FormatFullVersion()); }

QString ClientModel::subVersionText() const { return QString::fromStdString(g_sub_version); }

bool ClientModel::isReleaseBuild() const { return true; }

QString ClientModel::startupTimeText() const
{
    return QDateTime::fromSecsSinceEpoch(GetStartupTime()).toString(Qt::TextDate);
}

QString ClientModel::dataDirText() const { return GUIUtil::PathToQString(g_args.GetDataDir(true)); }

QString ClientModel::blocksDirText() const { return GUIUtil::PathToQString(g_args.GetBlocksDirPath()); }

bool ClientModel::proxyInfo(std::string& address) const
{
    ProxySettings ipv4;
    ProxySettings ipv6;
    // The IPv6 settings are fetched just to learn that they are set; their endpoint is neither
    // compared nor returned.
    if (m_node.getProxy(NETWORK_IPV4, ipv4) && m_node.getProxy(NETWORK_IPV6, ipv6)) {
        address = ipv4.endpoint.FormatAddrPort();
        return true;
    }
    return false;
}

void ClientModel::updateNumConnections(int numConnections) { Q_EMIT numConnectionsChanged(numConnections); }

void ClientModel::updateNetworkActive(bool networkActive) { Q_EMIT networkActiveChanged(networkActive); }

void ClientModel::updateAlert() { Q_EMIT alertsChanged(statusBarWarnings()); }

void ClientModel::updateBanlist() { m_ban_table_model->refresh(); }

void ClientModel::TipChanged(ClientModel* model, SynchronizationState sync_state, const interfaces::BlockTip& tip,
                             double verification_progress, bool header, int64_t now_ms)
{
    // Stored ahead of the throttle, so the getters are current even when the notification is
    // dropped.
    if (header) {
        model->m_cached_header_height = tip.block_height;
        model->m_cached_header_time = tip.block_time;
    } else {
        model->m_cached_block_count = tip.block_height;
        std::lock_guard<std::mutex> lock(model->m_tip_hash_mutex);
        model->m_cached_tip_hash = tip.block_hash;
    }

    // Block tips are held back in any state but POST_INIT, header tips during INIT_REINDEX alone.
    // A header tip in the initial download thus passes at once, while a block tip is limited then.
    const bool throttle = (sync_state != SynchronizationState::POST_INIT && !header) || sync_state == SynchronizationState::INIT_REINDEX;
    std::atomic<int64_t>& last = header ? g_last_header_tip_update_ms : g_last_block_tip_update_ms;
    int64_t now = 0;
    if (throttle) {
        now = now_ms;
        // After a forward at 1000, a throttled tip at 1249 is dropped, as 1249 < 1250, and one at
        // 1250 passes. A dropped tip leaves the stamp alone, so a steady stream still gets through
        // at intervals.
        if (now < last.load(std::memory_order_relaxed) + 250) return;
    }
    InvokeQueued(QMetaObject::invokeMethod(model, "numBlocksChanged", Qt::QueuedConnection,
                                           Q_ARG(int, tip.block_height),
                                           Q_ARG(QDateTime, QDateTime::fromSecsSinceEpoch(tip.block_time)),
                                           Q_ARG(double, verification_progress), Q_ARG(bool, header),
                                           Q_ARG(SynchronizationState, sync_state)));
    // An unthrottled notification stores 0, which lets the next throttled one of its kind pass
    // without waiting.
    last.store(now, std::memory_order_relaxed);
}

// The returned handlers are kept in members because the lambdas capture this: they must be
// disconnected before the model goes.
void ClientModel::subscribeToNodeSignals()
{
    m_handler_show_progress = m_node.handleShowProgress(
        [this](const std::string& title, int progress, bool) { NotifyProgress(this, title, progress); });
    m_handler_notify_num_connections_changed = m_node.handleNotifyNumConnectionsChanged(
        [this](int count) { NotifyConnectionCountChanged(this, count); });
    m_handler_notify_network_active_changed = m_node.handleNotifyNetworkActiveChanged(
        [this](bool active) { NotifyNetworkActivityChanged(this, active); });
    m_handler_notify_alert_changed = m_node.handleNotifyAlertChanged([this] { NotifyAlertChanged(this); });
    m_handler_banned_list_changed = m_node.handleBannedListChanged([this] { BannedListChanged(this); });
    m_handler_notify_block_tip = m_node.handleNotifyBlockTip(
        [this](SynchronizationState state, interfaces::BlockTip tip, double progress) {
            TipChanged(this, state, tip, progress, /*header=*/false, WallClockMs());
        });
    m_handler_notify_header_tip = m_node.handleNotifyHeaderTip(
        [this](SynchronizationState state, interfaces::BlockTip tip, double progress) {
            TipChanged(this, state, tip, progress, /*header=*/true, WallClockMs());
        });
}

void ClientModel::unsubscribeFromNodeSignals()
{
    m_handler_show_progress->disconnect();
    m_handler_notify_num_connections_changed->disconnect();
    m_handler_notify_network_active_changed->disconnect();
    m_handler_notify_alert_changed->disconnect();
    m_handler_banned_list_changed->disconnect();
    m_handler_notify_block_tip->disconnect();
    m_handler_notify_header_tip->disconnect();
}
