// The chain interface through which wallets reach the node, and the
// notifications a chain client receives.
//
// Only the notification interface is complete here; the node layer gives
// Chain its methods.
#ifndef KORVANE_INTERFACES_CHAIN_H
#define KORVANE_INTERFACES_CHAIN_H

#include <cstdint>
#include <memory>

class CBlock;
class CTransaction;
struct CBlockLocator;
enum class MemPoolRemovalReason;
using SharedTransaction = std::shared_ptr<const CTransaction>;

namespace interfaces {

class Chain
{
public:
    virtual ~Chain() = default;

    /** Chain and mempool events for a chain client (a wallet). Every
     *  handler defaults to doing nothing, so a client overrides only the
     *  events it cares about. */
    class Notifications
    {
    public:
        virtual ~Notifications() = default;
        virtual void transactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence) {}
        virtual void transactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason,
                                                   uint64_t mempool_sequence) {}
        virtual void blockConnected(const CBlock& block, int height) {}
        virtual void blockDisconnected(const CBlock& block, int height) {}
        virtual void updatedBlockTip() {}
        virtual void chainStateFlushed(const CBlockLocator& locator) {}
    };
};

/** A component the node starts and stops with itself that reaches the node
 *  through the chain interface (the wallet loader). The node owns its
 *  clients and destroys them through this base. */
class ChainClient
{
public:
    virtual ~ChainClient() = default;
};

} // namespace interfaces

#endif // KORVANE_INTERFACES_CHAIN_H
