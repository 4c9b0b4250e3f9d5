// The wallet interfaces through which the node and the GUI reach wallets.
//
// Only the loader's frame lives here so far; the wallet layer gives it its
// methods.
#ifndef KORVANE_INTERFACES_WALLET_H
#define KORVANE_INTERFACES_WALLET_H

namespace interfaces {

class WalletLoader
{
public:
    virtual ~WalletLoader() = default;
};

} // namespace interfaces

#endif // KORVANE_INTERFACES_WALLET_H
