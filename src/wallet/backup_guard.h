// Where a wallet backup may not go: onto the files of a loaded wallet. Both
// stores put the copy where the caller says (SQLite renames it over the
// destination, Berkeley DB copies over it), so a destination that is a
// loaded wallet's database would replace, or unlink, a database in use.
#ifndef KORVANE_WALLET_BACKUP_GUARD_H
#define KORVANE_WALLET_BACKUP_GUARD_H

#include <optional>
#include <string>

namespace wallet {

class CWallet;
struct WalletContext;

/** The name of the loaded wallet (of context, wallet itself included) that
 *  dest, a backup destination of wallet, belongs to; none when it belongs to
 *  no loaded wallet. A directory stands for the file of wallet's data file
 *  name inside it, as the stores read it. dest belongs to a wallet when it is
 *  its database file (by file identity: links and other spellings count) or
 *  lies inside the wallet's own directory; in a directory the wallet shares
 *  (the wallet directory itself, for the unnamed wallet or a top-level data
 *  file) only the store's own files there count. Takes the context's lock,
 *  no wallet lock: call it before taking one. */
std::optional<std::string> LoadedWalletOwningBackupPath(WalletContext& context, const CWallet& wallet, const std::string& dest);

} // namespace wallet

#endif // KORVANE_WALLET_BACKUP_GUARD_H
