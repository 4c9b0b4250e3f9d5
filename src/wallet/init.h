// The wallet's start-up hook: the implementation behind g_wallet_init.
#ifndef KORVANE_WALLET_INIT_H
#define KORVANE_WALLET_INIT_H

#include <walletinitinterface.h>

namespace wallet {

class WalletInit : public WalletInitInterface
{
public:
    //! Always true: this build has wallet support.
    bool HasWalletSupport() const override { return true; }
    //! The 24 wallet options in help order, then the hidden -zapwallettxes.
    void AddWalletOptions(ArgsManager& args) const override;
    //! The Berkeley DB version check, -disablewallet, -blocksonly,
    //! -zapwallettxes and -sysperms, in that order.
    bool ParameterInteraction() const override;
    //! Asks node.init_interface for a loader over node.chain_interface.
    void Construct(node::NodeContext& node) const override;
};

} // namespace wallet

#endif // KORVANE_WALLET_INIT_H
