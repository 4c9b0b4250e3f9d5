// The wallet side's shared state of one process: the chain interface and
// the argument manager it was given (not owned), the loaded wallets in load
// order and the functions told of every newly loaded wallet. The two lists
// are guarded by wallets_lock (not recursive); handlers of a wallet's
// NotifyCanGetAddressesChanged must not take it, because registering a
// wallet fires that signal while holding it.
#ifndef KORVANE_WALLET_CONTEXT_H
#define KORVANE_WALLET_CONTEXT_H

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class ArgsManager;
namespace interfaces {
class Chain;
class Wallet;
} // namespace interfaces

namespace wallet {

class CWallet;

/** Called with a new wallet interface for each wallet that gets loaded. */
using LoadWalletFn = std::function<void(std::unique_ptr<interfaces::Wallet> wallet)>;

struct WalletContext {
    interfaces::Chain* chain{nullptr};
    ArgsManager* args{nullptr};
    std::mutex wallets_lock;
    std::vector<std::shared_ptr<CWallet>> loaded_wallets;
    std::list<LoadWalletFn> load_callbacks;

    WalletContext() = default;
    WalletContext(const WalletContext&) = delete;
    WalletContext& operator=(const WalletContext&) = delete;
};

} // namespace wallet

#endif // KORVANE_WALLET_CONTEXT_H
