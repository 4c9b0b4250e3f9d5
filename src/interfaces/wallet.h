// The wallet interfaces through which the node and the GUI reach wallets.
//
// The loader is the wallet side of the node's start-up and shutdown (a
// chain client) and owns the process's wallet context; MakeWalletLoader in
// the wallet layer makes it.
#ifndef KORVANE_INTERFACES_WALLET_H
#define KORVANE_INTERFACES_WALLET_H

#include <interfaces/chain.h>

#include <span>
#include <string>
#include <vector>

class ArgsManager;
class CRPCCommand;

namespace wallet {
struct WalletContext;
} // namespace wallet

namespace interfaces {

/** The chain client that loads and holds the wallets. */
class WalletLoader : public ChainClient
{
public:
    virtual ~WalletLoader() = default;
    //! The wallet directory, as UTF-8 text.
    virtual std::string getWalletDir() = 0;
    //! Every wallet found in the wallet directory, as UTF-8 paths relative
    //! to it.
    virtual std::vector<std::string> listWalletDir() = 0;
    //! The loader's own context (owned by the loader).
    virtual wallet::WalletContext* context() = 0;
};

/** The wallet loader over chain and args (neither owned; both outlive it).
 *  registerRpcs adds one forwarding entry per command of commands, which
 *  must outlive the loader: each call runs the command with a copy of the
 *  request whose m_context is the loader's wallet::WalletContext*. */
std::unique_ptr<WalletLoader> MakeWalletLoader(Chain& chain, ArgsManager& args, std::span<const CRPCCommand> commands = {});

} // namespace interfaces

#endif // KORVANE_INTERFACES_WALLET_H
