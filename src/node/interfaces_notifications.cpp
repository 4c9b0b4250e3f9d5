#include <node/interfaces_notifications.h>

#include <chain.h>
#include <primitives/block.h>

#include <atomic>

namespace node {

void NotificationsProxy::UpdatedBlockTip(const CBlockIndex*, const CBlockIndex*, bool) { m_notifications->updatedBlockTip(); }

void NotificationsProxy::TransactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence)
{
    m_notifications->transactionAddedToMempool(tx, mempool_sequence);
}

void NotificationsProxy::TransactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason, uint64_t mempool_sequence)
{
    m_notifications->transactionRemovedFromMempool(tx, reason, mempool_sequence);
}

void NotificationsProxy::BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index)
{
    m_notifications->blockConnected(*block, index->nHeight);
}

void NotificationsProxy::BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index)
{
    m_notifications->blockDisconnected(*block, index->nHeight);
}

void NotificationsProxy::ChainStateFlushed(const CBlockLocator& locator) { m_notifications->chainStateFlushed(locator); }

NotificationsHandlerImpl::NotificationsHandlerImpl(std::shared_ptr<interfaces::Chain::Notifications> notifications)
    : m_proxy(std::make_shared<NotificationsProxy>(std::move(notifications)))
{
    AddSharedValidationListener(m_proxy);
}

void NotificationsHandlerImpl::disconnect()
{
    if (!m_proxy) return;
    RemoveSharedValidationListener(m_proxy);
    m_proxy.reset();
}

RpcHandlerImpl::RpcHandlerImpl(const CRPCCommand& command) : m_command(command), m_wrapped_command(&command)
{
    m_command.m_actor = [this](const JSONRPCRequest& request, UniValue& result, bool last_handler) {
        // Disconnection clears the pointer before the table lets the entry
        // go; a call that already started finishes on the caller's command,
        // which outlives the handler.
        const CRPCCommand* wrapped = m_wrapped_command.load();
        if (!wrapped) return false;
        try {
            return wrapped->m_actor(request, result, last_handler);
        } catch (const UniValue& e) {
            // A wallet this loader does not know: let the next loader of
            // the same command try, unless this is the last one.
            const UniValue& code = e["code"];
            if (code.isNum() && code.getInt<int>() == -18 && !last_handler) return false;
            throw;
        }
    };
    g_rpc_table.appendCommand(m_command.m_name, &m_command);
}

void RpcHandlerImpl::disconnect()
{
    if (!m_wrapped_command) return;
    m_wrapped_command.store(nullptr);
    // Waits until no call of the copy is running.
    g_rpc_table.removeCommand(m_command.m_name, &m_command);
}

} // namespace node
