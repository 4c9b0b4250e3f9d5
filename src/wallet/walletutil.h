// Where wallets live (the wallet directory and a walk through it) and which
// feature level a version number stands for. Wallet names are paths
// relative to GetWalletDir(); a feature is available in a wallet when its
// version reaches the feature's number (wallet/features.h). How a new
// wallet is made away from its place and moved in: wallet/newwallet.h.
#ifndef KORVANE_WALLET_WALLETUTIL_H
#define KORVANE_WALLET_WALLETUTIL_H

#include <fs.h>
#include <wallet/features.h>

#include <functional>
#include <vector>

class ArgsManager;

namespace wallet {

/** -walletdir when it is set and names an existing directory (else the
 *  empty path: no usable wallet directory); without it the data
 *  directory's "wallets" subdirectory when that is a directory, else the
 *  data directory. Decided anew on each call; never creates anything. */
fs::path GetWalletDir(const ArgsManager& args);
/** The same on the process's arguments. */
fs::path GetWalletDir();

/** Every path in wallet_dir and below for which match holds, in walk
 *  order; a matched directory is not entered, links are not followed and
 *  an unreadable entry is passed over. */
std::vector<fs::path> FindInWalletDir(const fs::path& wallet_dir, const std::function<bool(const fs::path&)>& match);

/** The highest known feature not above version; 0 below every feature. */
int NearestFeatureLevel(int version);

} // namespace wallet

#endif // KORVANE_WALLET_WALLETUTIL_H
