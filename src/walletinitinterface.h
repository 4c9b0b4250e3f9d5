// The node's one way into the wallet code during start-up: whether wallet
// support exists, the wallet's command-line options, their checks after the
// node's own parameter interaction, and the construction of the wallet
// loader into the node context. The node names only g_wallet_init; the
// wallet library provides the one implementation.
#ifndef KORVANE_WALLETINITINTERFACE_H
#define KORVANE_WALLETINITINTERFACE_H

class ArgsManager;

namespace node {
struct NodeContext;
} // namespace node

class WalletInitInterface
{
public:
    /** True when the per-wallet RPC endpoint may be served. */
    virtual bool HasWalletSupport() const = 0;
    /** Registers the wallet's options (once, before the command line is
     *  parsed). */
    virtual void AddWalletOptions(ArgsManager& args) const = 0;
    /** Checks and adjusts the wallet options of the process-wide argument
     *  manager; false (after an init error) stops start-up. */
    virtual bool ParameterInteraction() const = 0;
    /** Creates the wallet loader and appends it to node.chain_clients
     *  (nothing with -disablewallet). node.args must be set. */
    virtual void Construct(node::NodeContext& node) const = 0;

    virtual ~WalletInitInterface() = default;
};

extern const WalletInitInterface& g_wallet_init;

#endif // KORVANE_WALLETINITINTERFACE_H
