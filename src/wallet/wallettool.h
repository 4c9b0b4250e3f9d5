// The commands of korvane-wallet, the offline wallet tool: the option rules
// of each command, opening a wallet file without a node (no chain
// interface), the summary it prints, and the release of such a wallet.
// Results go to standard output, every error to standard error.
//
// Single-threaded: one command per process.
#ifndef KORVANE_WALLET_WALLETTOOL_H
#define KORVANE_WALLET_WALLETTOOL_H

#include <fs.h>
#include <wallet/db.h>

#include <memory>
#include <string>

class ArgsManager;

namespace wallet {

class CWallet;

/** The release action of a tool wallet handle: logs "Releasing wallet",
 *  closes the store, destroys the wallet. */
void ReleaseToolWallet(CWallet* wallet);

/** Opens (or, with must_create, creates and sets up) the wallet name at
 *  path and loads it. Null after printing why on failure. */
std::shared_ptr<CWallet> OpenToolWallet(ArgsManager& args, const std::string& name, const fs::path& path,
                                        const DatabaseOptions& options);

/** Prints the summary block of wallet to standard output. */
void PrintWalletInfo(CWallet& wallet);

/** Applies the option rules for command and runs it; true on success. */
bool RunWalletToolCommand(ArgsManager& args, const std::string& command);

} // namespace wallet

#endif // KORVANE_WALLET_WALLETTOOL_H
