// The objects behind the chain interface's registrations: the proxy that
// forwards six bus events to a wallet's receiver, and the two handlers a
// wallet gets back (one ends the proxy's subscription, one removes its RPC
// entry from the table).
#ifndef KORVANE_NODE_INTERFACES_NOTIFICATIONS_H
#define KORVANE_NODE_INTERFACES_NOTIFICATIONS_H

#include <interfaces/chain.h>
#include <interfaces/handler.h>
#include <rpc/server.h>
#include <validationinterface.h>

#include <atomic>
#include <memory>

namespace node {

/** Forwards the bus's tip, mempool, block and flush events in the
 *  receiver's terms (heights for block entries). Always held by shared
 *  pointer: the bus keeps its subscribers that way. */
class NotificationsProxy : public CValidationInterface
{
public:
    explicit NotificationsProxy(std::shared_ptr<interfaces::Chain::Notifications> notifications)
        : m_notifications(std::move(notifications)) {}
    ~NotificationsProxy() override = default;

    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork_point, bool initial_download) override;
    void TransactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence) override;
    void TransactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason, uint64_t mempool_sequence) override;
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override;
    void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) override;
    void ChainStateFlushed(const CBlockLocator& locator) override;

private:
    std::shared_ptr<interfaces::Chain::Notifications> m_notifications;
};

/** Owns a proxy's subscription from construction to disconnect (or
 *  destruction); a second disconnect does nothing. */
class NotificationsHandlerImpl : public interfaces::Handler
{
public:
    explicit NotificationsHandlerImpl(std::shared_ptr<interfaces::Chain::Notifications> notifications);
    ~NotificationsHandlerImpl() override { disconnect(); }
    void disconnect() override;

private:
    std::shared_ptr<NotificationsProxy> m_proxy;
};

/** Owns a copy of a caller's command in the table. The copy forwards to
 *  the caller's handler; a -18 error from a handler that is not the last
 *  of its name answers "not handled", so the table tries the next. On
 *  disconnect the copy leaves the table, which waits for calls of it still
 *  running, so no call reads a freed command. */
class RpcHandlerImpl : public interfaces::Handler
{
public:
    explicit RpcHandlerImpl(const CRPCCommand& command);
    ~RpcHandlerImpl() override { disconnect(); }
    void disconnect() override;

private:
    CRPCCommand m_command;
    std::atomic<const CRPCCommand*> m_wrapped_command;
};

} // namespace node

#endif // KORVANE_NODE_INTERFACES_NOTIFICATIONS_H
