// Wallets by name: loading, creating and restoring one into the context's
// list, and the wallet side of the node's start-up and shutdown (verify the
// listed wallets, load them, start their periodic tasks, flush, stop,
// unload). None of these throws on ordinary failure: the by-name entry
// points report a status, an error and warnings; the start-up steps report
// through the chain's init messages.
#ifndef KORVANE_WALLET_LOAD_H
#define KORVANE_WALLET_LOAD_H

#include <fs.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/db.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CScheduler;

namespace wallet {

class CWallet;

/** Opens wallet name, builds it (CWallet::Create), registers it in context
 *  and updates its load-on-start setting. A second load of a name still
 *  loading fails at once ("Wallet already loading.", FAILED_LOAD). Empty
 *  with status and error on failure; on success status is the opener's. */
std::shared_ptr<CWallet> LoadWallet(WalletContext& context, const std::string& name, std::optional<bool> load_on_start,
                                    const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error,
                                    std::vector<bilingual_str>& warnings);

/** Creates wallet name with the options' flags and passphrase (a descriptor
 *  wallet is made in SQLite: options.required_format is set) and registers
 *  it. The wallet is made in a directory of its own
 *  (CreateUnfinishedWalletDirectory): beside its place for a new name, then
 *  renamed into place; inside its directory when that exists already (the
 *  unnamed wallet, an existing directory), then its data file is copied out
 *  whole and renamed into the directory. A directory whose data file, or
 *  a store's side file of it (StoreFilesAt), exists is taken: found before
 *  the build or just before the move, the creation fails as any existing
 *  database does (FAILED_VERIFY, "Wallet file verification failed. Failed
 *  to create database path '...'. Database already exists.", the side file
 *  named after it). It is loaded
 *  from its place: a failure or a stop before that leaves no wallet of the
 *  name, a load that fails there takes back what the creation moved in,
 *  and nothing that was there before is removed or replaced. Two creations of one name
 *  at once: the second fails (FAILED_VERIFY). */
std::shared_ptr<CWallet> CreateWallet(WalletContext& context, const std::string& name, std::optional<bool> load_on_start,
                                      DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error,
                                      std::vector<bilingual_str>& warnings);

/** Copies backup_file into a new wallet directory wallet_name and loads it.
 *  The copy is made in a directory of its own beside the place
 *  (CreateUnfinishedWalletDirectory) and renamed in once whole and durable:
 *  a stop during the copy leaves no wallet of the name, and the next start
 *  removes what it left. A failed load removes the copy and the directory
 *  again. An existing wallet_name, or one whose directory cannot be made,
 *  is FAILED_ALREADY_EXISTS ("... Database already exists.", then the
 *  reason if any), an existing one left untouched. A copy or move that
 *  fails in the file system throws std::runtime_error with its reason,
 *  after removing what the restore made. */
std::shared_ptr<CWallet> RestoreWallet(WalletContext& context, const fs::path& backup_file, const std::string& wallet_name,
                                       std::optional<bool> load_on_start, DatabaseStatus& status, bilingual_str& error,
                                       std::vector<bilingual_str>& warnings);

/** Start-up, before the chain state loads: checks -walletdir (an absolute
 *  one is replaced by its canonical form) and opens and verifies every
 *  listed wallet; false (after an init error) when start-up must stop.
 *  With no -wallet at all, an existing unnamed wallet is listed for this
 *  run. context.args must be set. */
bool VerifyWallets(WalletContext& context);
/** Start-up, after the chain state loads: loads every listed wallet that
 *  exists, once per wallet path, announcing each to the load callbacks
 *  before adding it to the list; false (after an init error) at the first
 *  that fails. */
bool LoadWallets(WalletContext& context);
/** Runs each loaded wallet's post-load tasks and schedules the periodic
 *  flush (every 500 ms, only with -flushwallet) and the refused-transaction
 *  pass (every second); the tasks read the context's current wallet list on
 *  every run and hold context, which must outlive the scheduler's service. */
void StartWallets(WalletContext& context, CScheduler& scheduler);
/** Background work of a layer above the wallet (reward conversion), set by
 *  node start-up before the wallets start: StartWallets calls start after
 *  its own tasks, StopWallets calls stop before it closes the stores. */
using WalletServiceStart = void (*)(WalletContext& context, CScheduler& scheduler);
using WalletServiceStop = void (*)();
void SetWalletBackgroundService(WalletServiceStart start, WalletServiceStop stop);
/** Flushes every loaded wallet's store. */
void FlushWallets(WalletContext& context);
/** Closes every loaded wallet's store (the wallets stay loaded). */
void StopWallets(WalletContext& context);
/** Unloads every loaded wallet, the last loaded first, each one waiting
 *  until all its other holders let go. */
void UnloadWallets(WalletContext& context);

} // namespace wallet

#endif // KORVANE_WALLET_LOAD_H
