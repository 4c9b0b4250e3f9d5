// The loaded wallets of one process and a wallet's membership in that list:
// lookups, registration of load callbacks, adding and removing a wallet,
// the read-write setting "wallet" naming the wallets to load at the next
// start, unloading (waiting until every holder has let go) and the release
// that runs when a wallet's last shared reference goes.
//
// The context's wallets_lock is held while load callbacks run, while
// AddWallet fires NotifyCanGetAddressesChanged and while RemoveWallet
// updates the setting; none of them may call back into this file.
#ifndef KORVANE_WALLET_WALLET_LIST_H
#define KORVANE_WALLET_WALLET_LIST_H

#include <util/translation.h>
#include <wallet/context.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace interfaces {
class Chain;
class Handler;
} // namespace interfaces

namespace wallet {

class CWallet;

/** A copy of the loaded-wallet list (each entry a reference). */
std::vector<std::shared_ptr<CWallet>> GetWallets(WalletContext& context);
/** The first loaded wallet named name (byte for byte), or null. */
std::shared_ptr<CWallet> GetWalletByName(WalletContext& context, const std::string& name);
/** Registers a callback told of every wallet loaded from now on; the
 *  handler unregisters it. */
std::unique_ptr<interfaces::Handler> HandleLoadWallet(WalletContext& context, LoadWalletFn load_wallet);

/** Hands every registered load callback, in registration order, a new
 *  wallet interface over wallet (under wallets_lock). */
void AnnounceLoadedWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet);

/** Appends wallet (not null) to the list and wires its managers' signals;
 *  false when it is listed already. */
bool AddWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet);
/** AnnounceLoadedWallet and AddWallet in one hold of wallets_lock, as every
 *  load registers its wallet: whoever hears of the wallet and removes it
 *  (a GUI closing it at once) finds it listed, so the removal is never lost
 *  to a listing that comes after it. */
bool AnnounceAndAddWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet);
/** Disconnects wallet from chain notifications and takes it out of the
 *  list; load_on_start, when set, updates the setting "wallet" (a failed
 *  write is a warning). False when the wallet was not listed. */
bool RemoveWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet, std::optional<bool> load_on_start,
                  std::vector<bilingual_str>& warnings);
bool RemoveWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet, std::optional<bool> load_on_start);

/** Announces the unload, drops the caller's reference and returns once the
 *  wallet has been released. The caller must hold no other reference. */
void UnloadWallet(std::shared_ptr<CWallet>&& wallet);
/** The release function of every shared wallet reference: logs "Releasing
 *  wallet", flushes, destroys, and wakes the unloader waiting for it. */
void ReleaseWallet(CWallet* wallet);

/** Adds (true) or removes (false) name in the setting "wallet"; no value:
 *  nothing. A failed write appends a warning. */
void UpdateLoadOnStartupSetting(interfaces::Chain& chain, const std::string& wallet_name, std::optional<bool> load_on_startup,
                                std::vector<bilingual_str>& warnings);
bool AddLoadOnStartupEntry(interfaces::Chain& chain, const std::string& wallet_name);
bool RemoveLoadOnStartupEntry(interfaces::Chain& chain, const std::string& wallet_name);

} // namespace wallet

#endif // KORVANE_WALLET_WALLET_LIST_H
