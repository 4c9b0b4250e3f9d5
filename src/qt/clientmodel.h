// The graphical program's one view of the running node. It subscribes to
// the node's notifications and turns them into signals delivered on the GUI
// thread, caches the header tip, the block count and the tip hash (frequent
// queries never call into the node once a notification arrived), polls the
// mempool and traffic counters every 250 ms on its thread "qt-clientmodl",
// and owns the peer table with its sort proxy and the ban table.
//
// Node callbacks run on node threads, possibly under node locks: they only
// store into the atomics, take m_tip_hash_mutex and post queued calls. Lock
// order: the node's chain-state lock before m_tip_hash_mutex, so nothing
// calls the node while holding it. Block tips are forwarded at most every
// 250 ms during initial download and reindex, header tips during reindex.
#ifndef KORVANE_QT_CLIENTMODEL_H
#define KORVANE_QT_CLIENTMODEL_H

#include <interfaces/node.h>
#include <uint256.h> // SynchronizationState comes with the node interface

#include <QDateTime>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class BanTableModel;
class OptionsModel;
class PeerTableModel;
class PeerTableSortProxy;
class QThread;
namespace interfaces {
class Handler;
}

Q_DECLARE_METATYPE(SynchronizationState)

enum class SyncSource {
    None = 0,
    Reindex = 1,
    Disk = 2,
    Network = 3,
};

class ClientModel : public QObject
{
    Q_OBJECT

public:
    enum ConnectionFilter {
        In = 1,
        Out = 2,
        All = 3,
    };

    ClientModel(interfaces::Node& node, OptionsModel* options, QObject* parent = nullptr);
    ~ClientModel() override;

    interfaces::Node& node() const { return m_node; }
    OptionsModel* options() const { return m_options; }
    PeerTableModel* peerTableModel() const { return m_peer_table_model; }
    PeerTableSortProxy* peerTableSortProxy() const { return m_peer_table_sort_proxy; }
    BanTableModel* banTableModel() const { return m_ban_table_model; }

    /** The node's count for the filter's direction; 0 for any other value. */
    int connectionCount(ConnectionFilter filter) const;
    int headerTipHeight() const;
    int64_t headerTipTime() const;
    int blockCount() const;
    uint256 bestBlockHash();
    SyncSource blockSource() const;
    /** The node's warnings joined by "<hr />"; empty when there are none. */
    QString statusBarWarnings() const;

    QString fullVersionText() const;
    QString subVersionText() const;
    bool isReleaseBuild() const;
    QString startupTimeText() const;
    QString dataDirText() const;
    QString blocksDirText() const;
    /** True with the IPv4 proxy's address and port when both the IPv4 and
     *  the IPv6 proxy are set; false and address untouched otherwise. */
    bool proxyInfo(std::string& address) const;

    /** Registers the argument types of this model's queued calls and
     *  cross-thread signals; the constructor calls it, the application may
     *  call it earlier. */
    static void RegisterMetaTypes();

    /** The tip callback with its clock given (milliseconds): the caches are
     *  updated, then the notification is forwarded unless throttled. */
    static void TipChanged(ClientModel* model, SynchronizationState sync_state, const interfaces::BlockTip& tip,
                           double verification_progress, bool header, int64_t now_ms);

    // Caches, filled by the tip callbacks and on first query; -1 or all zero
    // while unset.
    mutable std::atomic<int> m_cached_header_height{-1};
    mutable std::atomic<int64_t> m_cached_header_time{-1};
    mutable std::atomic<int> m_cached_block_count{-1};
    std::mutex m_tip_hash_mutex;
    uint256 m_cached_tip_hash;

Q_SIGNALS:
    void numConnectionsChanged(int count);
    void numBlocksChanged(int count, const QDateTime& blockDate, double nVerificationProgress, bool header, SynchronizationState sync_state);
    void mempoolSizeChanged(long count, size_t mempoolSizeInBytes);
    void networkActiveChanged(bool networkActive);
    void alertsChanged(const QString& warnings);
    void bytesChanged(quint64 totalBytesIn, quint64 totalBytesOut);
    void message(const QString& title, const QString& message, unsigned int style);
    void showProgress(const QString& title, int nProgress);

public Q_SLOTS:
    void updateNumConnections(int numConnections);
    void updateNetworkActive(bool networkActive);
    void updateAlert();
    void updateBanlist();

private:
    void subscribeToNodeSignals();
    void unsubscribeFromNodeSignals();

    interfaces::Node& m_node;
    std::unique_ptr<interfaces::Handler> m_handler_show_progress;
    std::unique_ptr<interfaces::Handler> m_handler_notify_num_connections_changed;
    std::unique_ptr<interfaces::Handler> m_handler_notify_network_active_changed;
    std::unique_ptr<interfaces::Handler> m_handler_notify_alert_changed;
    std::unique_ptr<interfaces::Handler> m_handler_banned_list_changed;
    std::unique_ptr<interfaces::Handler> m_handler_notify_block_tip;
    std::unique_ptr<interfaces::Handler> m_handler_notify_header_tip;
    OptionsModel* m_options;
    PeerTableModel* m_peer_table_model;
    PeerTableSortProxy* m_peer_table_sort_proxy;
    BanTableModel* m_ban_table_model;
    QThread* m_thread;
};

#endif // KORVANE_QT_CLIENTMODEL_H
