/*
 * Builds the notifiers the options ask for, starts them on one ZeroMQ context and forwards
 * validation events to them. BuildFromOptions fills the list before it calls Initialize, and the
 * destructor calls Shutdown, so an interface that fails half-way releases what it had opened. Each
 * event handler wraps its notify calls in a lambda for TryForEachAndRemoveFailed, which holds the
 * list mutex for the whole pass. A block gives one pass per transaction and then one for the block
 * itself.
 */
#include <zmq/zmqnotificationinterface.h>

#include <common/args.h>
#include <logging.h>
#include <primitives/block.h>
#include <zmq/zmqabstractnotifier.h>
#include <zmq/zmqutil.h>

#include <zmq.h>

#include <cassert>
#include <map>
#include <set>

std::unique_ptr<CZMQNotificationInterface> g_zmq_interface;

// Shutdown has to run before the list is destroyed, because each notifier's destructor asserts
// that its socket is null.
CZMQNotificationInterface::~CZMQNotificationInterface() { Shutdown(); }

std::vector<ZmqNotifierInfo> CZMQNotificationInterface::ListNotifiers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ZmqNotifierInfo> out;
    out.reserve(notifiers.size());
    for (const auto& n : notifiers) out.push_back({n->GetType(), n->GetAddress(), n->GetOutboundMessageHighWaterMark()});
    return out;
}

std::unique_ptr<CZMQNotificationInterface> CZMQNotificationInterface::BuildFromOptions(const ArgsManager& args, ZmqBlockReader read_block)
{
    // Walked in key order; the key is each notifier's type.
    const std::map<std::string, CZMQNotifierFactory> factories = {
        {"pubhashblock", CZMQAbstractNotifier::Create<CZMQPublishHashBlockNotifier>},
        {"pubhashtx", CZMQAbstractNotifier::Create<CZMQPublishHashTransactionNotifier>},
        {"pubrawblock", [read_block] { return std::make_unique<CZMQPublishRawBlockNotifier>(read_block); }},
        {"pubrawtx", CZMQAbstractNotifier::Create<CZMQPublishRawTransactionNotifier>},
        {"pubsequence", CZMQAbstractNotifier::Create<CZMQPublishSequenceNotifier>},
    };

    std::list<std::unique_ptr<CZMQAbstractNotifier>> notifiers;
    // Key order becomes list order, and so decides who binds a shared address: with pubhashtx and
    // pubrawtx on one endpoint, pubhashtx comes first and its hwm is the one the socket gets.
    for (const auto& [key, factory] : factories) {
        const std::string arg = "-zmq" + key;
        // An option given several times makes one notifier per address, and all of them take the
        // same hwm option. For pubhashtx the two names are -zmqpubhashtx and -zmqpubhashtxhwm.
        for (const std::string& address : args.GetArgs(arg)) {
            std::unique_ptr<CZMQAbstractNotifier> notifier = factory();
            notifier->SetType(key);
            notifier->SetAddress(address);
            // The low 32 bits as a signed number; a negative one keeps the default.
            const int hwm = static_cast<int32_t>(static_cast<uint32_t>(
                static_cast<uint64_t>(args.GetIntArg(arg + "hwm", CZMQAbstractNotifier::DEFAULT_ZMQ_SNDHWM))));
            // Zero passes this test and means no limit to ZeroMQ. A value of 4294967301 (2^32 + 5)
            // arrives here as 5.
            if (hwm >= 0) notifier->SetOutboundMessageHighWaterMark(hwm);
            notifiers.push_back(std::move(notifier));
        }
    }
    if (notifiers.empty()) return nullptr;

    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<CZMQNotificationInterface> interface(new CZMQNotificationInterface());
    interface->notifiers = std::move(notifiers);
    // Returning null destroys the interface, and its destructor shuts down the notifiers that had
    // already started.
    if (!interface->Initialize()) return nullptr;
    return interface;
}

bool CZMQNotificationInterface::Initialize()
{
    int major = 0, minor = 0, patch = 0;
    zmq_version(&major, &minor, &patch);
    LogPrint(BCLog::ZMQ, "zmq: version %d.%d.%d\n", major, minor, patch);
    LogPrint(BCLog::ZMQ, "zmq: Initialize notification interface\n");
    assert(!pcontext);

    pcontext = zmq_ctx_new();
    if (!pcontext) {
        zmqError("Unable to initialize context");
        return false;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& notifier : notifiers) {
        if (notifier->Initialize(pcontext)) {
            LogPrint(BCLog::ZMQ, "zmq: Notifier %s ready (address = %s)\n", notifier->GetType(), notifier->GetAddress());
        } else {
            LogPrint(BCLog::ZMQ, "zmq: Notifier %s failed (address = %s)\n", notifier->GetType(), notifier->GetAddress());
            // One failure ends the whole start-up. Notifiers further down the list still have a
            // null socket, for which the publishers' Shutdown returns at once.
            return false;
        }
    }
    return true;
}

void CZMQNotificationInterface::Shutdown()
{
    LogPrint(BCLog::ZMQ, "zmq: Shutdown notification interface\n");
    // Null when no context was created or an earlier call has ended it, so a repeated call does
    // nothing more.
    if (!pcontext) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& notifier : notifiers) {
            LogPrint(BCLog::ZMQ, "zmq: Shutdown notifier %s at %s\n", notifier->GetType(), notifier->GetAddress());
            notifier->Shutdown();
        }
    }
    // zmq_ctx_term blocks until every socket of the context is closed, so the notifiers must be
    // shut down first.
    zmq_ctx_term(pcontext);
    pcontext = nullptr;
}

template <typename Function>
void CZMQNotificationInterface::TryForEachAndRemoveFailed(const Function& func)
{
    // Held while func sends, so ListNotifiers waits for the pass to end. The raw block notifier
    // takes g_chain_lock inside func, which fixes the lock order: m_mutex first, then
    // g_chain_lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto i = notifiers.begin(); i != notifiers.end();) {
        CZMQAbstractNotifier* notifier = i->get();
        if (func(notifier)) {
            ++i;
            continue;
        }
        // A partial message left on the socket would be glued to the next
        // one sent there, by this notifier or another: every notifier on
        // that socket goes, so the socket is closed and the fragment with it.
        const void* socket = notifier->GetSocket();
        if (IsZmqSocketBroken(socket)) {
            for (auto j = notifiers.begin(); j != notifiers.end();) {
                // The failed notifier itself is skipped, which keeps i valid: erasing from a
                // std::list invalidates only iterators to the erased element.
                if (j != i && (*j)->GetSocket() == socket) {
                    (*j)->Shutdown();
                    j = notifiers.erase(j);
                } else {
                    ++j;
                }
            }
        }
        // On a broken socket this notifier is now the last user, so its Shutdown really closes the
        // socket.
        notifier->Shutdown();
        i = notifiers.erase(i);
    }
}

void CZMQNotificationInterface::UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork_point, bool initial_download)
{
    // Only disconnected blocks, or initial download: no new tip to publish.
    if (initial_download || new_tip == fork_point) return;
    TryForEachAndRemoveFailed([new_tip](CZMQAbstractNotifier* notifier) { return notifier->NotifyBlock(new_tip); });
}

void CZMQNotificationInterface::TransactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence)
{
    const CTransaction& transaction = *tx;
    TryForEachAndRemoveFailed([&transaction, mempool_sequence](CZMQAbstractNotifier* notifier) {
        // The && stops at the first failure, so a notifier about to be dropped is not called
        // again. A notifier that overrides only one of the two gets true from the other's default.
        return notifier->NotifyTransaction(transaction) && notifier->NotifyTransactionAcceptance(transaction, mempool_sequence);
    });
}

void CZMQNotificationInterface::TransactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason /* reason */,
                                                              uint64_t mempool_sequence)
{
    // The bus reports every removal except inclusion in a block, which the
    // block's own transactions announce.
    const CTransaction& transaction = *tx;
    TryForEachAndRemoveFailed([&transaction, mempool_sequence](CZMQAbstractNotifier* notifier) {
        return notifier->NotifyTransactionRemoval(transaction, mempool_sequence);
    });
}

void CZMQNotificationInterface::BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index)
{
    // Transactions go out in block order and ahead of the block's own connect event. A notifier
    // dropped for one transaction is gone for the rest.
    for (const SharedTransaction& ptx : block->vtx) {
        const CTransaction& tx = *ptx;
        TryForEachAndRemoveFailed([&tx](CZMQAbstractNotifier* notifier) { return notifier->NotifyTransaction(tx); });
    }
    TryForEachAndRemoveFailed([index](CZMQAbstractNotifier* notifier) { return notifier->NotifyBlockConnect(index); });
}

void CZMQNotificationInterface::BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index)
{
    // The order is the same as on connect, first transaction to last, not reversed.
    for (const SharedTransaction& ptx : block->vtx) {
        const CTransaction& tx = *ptx;
        TryForEachAndRemoveFailed([&tx](CZMQAbstractNotifier* notifier) { return notifier->NotifyTransaction(tx); });
    }
    TryForEachAndRemoveFailed([index](CZMQAbstractNotifier* notifier) { return notifier->NotifyBlockDisconnect(index); });
}
