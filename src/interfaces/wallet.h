// The wallet interfaces through which the node and the GUI reach wallets.
//
// Only the loader's frame lives here so far; the wallet layer gives it its
// methods.
#ifndef KORVANE_INTERFACES_WALLET_H
#define KORVANE_INTERFACES_WALLET_H

#include <interfaces/chain.h>

namespace interfaces {

/** The chain client that loads and holds the wallets. */
class WalletLoader : public ChainClient
{
public:
    virtual ~WalletLoader() = default;
};

} // namespace interfaces

#endif // KORVANE_INTERFACES_WALLET_H
