// ZeroMQ publication of block and transaction events.
//
// CZMQNotificationInterface listens on the validation event bus, owns the
// ZeroMQ context and the ordered notifier list, and turns each event into
// passes over the list. It exists only when an address option
// (-zmqpubhashblock, -zmqpubhashtx, -zmqpubrawblock, -zmqpubrawtx,
// -zmqpubsequence) is given; ZeroMQ trouble never stops the node: an
// interface that cannot start is discarded, and a notifier that fails at
// run time is dropped (with every notifier on its socket when a partial
// message was left there) while the others go on.
//
// Threads: events arrive one at a time on the bus's delivery thread, which
// alone changes the list after start-up; ListNotifiers may run on any
// thread. m_mutex guards the list for both.
#ifndef KORVANE_ZMQ_ZMQNOTIFICATIONINTERFACE_H
#define KORVANE_ZMQ_ZMQNOTIFICATIONINTERFACE_H

#include <validationinterface.h>
#include <zmq/zmqpublishnotifier.h>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ArgsManager;
class CZMQAbstractNotifier;

/** What the status command shows of a notifier. */
struct ZmqNotifierInfo {
    std::string type;    //!< the option key: "pubhashblock", ...
    std::string address; //!< the endpoint as the option holds it
    int hwm;             //!< the notifier's own high-water mark
};

class CZMQNotificationInterface final : public CValidationInterface
{
public:
    ~CZMQNotificationInterface() override;

    /** A copy of every notifier's type, address and hwm, in list order. */
    std::vector<ZmqNotifierInfo> ListNotifiers() const;

    /** The interface the address options of args describe, initialized;
     *  null when no address is given or it cannot start. read_block serves
     *  the raw block notifier. */
    static std::unique_ptr<CZMQNotificationInterface> BuildFromOptions(const ArgsManager& args, ZmqBlockReader read_block);

    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork_point, bool initial_download) override;
    void TransactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence) override;
    void TransactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason, uint64_t mempool_sequence) override;
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override;
    void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override;

private:
    CZMQNotificationInterface() = default;

    bool Initialize();
    void Shutdown();

    /** Calls func on every notifier in order; a notifier for which it
     *  answers false is shut down and dropped. */
    template <typename Function>
    void TryForEachAndRemoveFailed(const Function& func);

    void* pcontext{nullptr};
    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<CZMQAbstractNotifier>> notifiers;
};

/** The interface start-up built, or null. Written only by start-up and
 *  shutdown. */
extern std::unique_ptr<CZMQNotificationInterface> g_zmq_interface;

#endif // KORVANE_ZMQ_ZMQNOTIFICATIONINTERFACE_H
