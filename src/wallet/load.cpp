// Wallets by name (load, create, restore) and the wallet steps of the
// node's start-up and shutdown.
#include <wallet/load.h>

#include <common/args.h>
#include <interfaces/chain.h>
#include <logging.h>
#include <scheduler.h>
#include <univalue.h>
#include <util/check.h>
#include <util/crash_points.h>
#include <util/fs_helpers.h>
#include <wallet/bdb.h>
#include <wallet/newwallet.h>
#include <wallet/notify_runner.h>
#include <wallet/salvage.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb.h>
#include <wallet/walletdb_load.h>
#include <wallet/walletutil.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>

namespace wallet {
namespace {

// The names inside LoadWallet right now: a second load of one of them would
// open its store twice.
std::mutex g_loading_wallet_mutex;
std::set<std::string> g_wallets_loading;

/** The wallet steps every by-name entry point ends with once the wallet is
 *  built: registration, post-load tasks, the load-on-start setting. */
void RegisterLoadedWallet(WalletContext& context, const std::shared_ptr<CWallet>& wallet, const std::string& name,
                          std::optional<bool> load_on_start, std::vector<bilingual_str>& warnings)
{
    AnnounceAndAddWallet(context, wallet);
    // Offline (no chain) there is no mempool to resubmit to or hear from.
    if (wallet->HaveChain()) wallet->RunPostLoadTasks();
    if (context.chain) UpdateLoadOnStartupSetting(*context.chain, name, load_on_start, warnings);
}

std::shared_ptr<CWallet> LoadWalletInternal(WalletContext& context, const std::string& name, std::optional<bool> load_on_start,
                                            const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error,
                                            std::vector<bilingual_str>& warnings)
{
    try {
        std::unique_ptr<WalletDatabase> database = MakeWalletDatabase(name, options, status, error);
        if (!database) {
            error = Untranslated("Wallet file verification failed.") + Untranslated(" ") + error;
            return nullptr;
        }
        if (context.chain) context.chain->initMessage(Translate("Loading wallet…").translated);
        std::shared_ptr<CWallet> wallet = CWallet::Create(context, name, std::move(database), options.new_wallet_flags, error, warnings);
        if (!wallet) {
            error = Untranslated("Wallet loading failed.") + Untranslated(" ") + error;
            status = DatabaseStatus::FAILED_LOAD;
            return nullptr;
        }
        RegisterLoadedWallet(context, wallet, name, load_on_start, warnings);
        return wallet;
    } catch (const std::runtime_error& e) {
        error = Untranslated(e.what());
        status = DatabaseStatus::FAILED_LOAD;
        return nullptr;
    }
}

/** The listed wallet names ("wallet" setting: -wallet options and the
 *  settings file), in order. A value that is not a string throws. */
std::vector<std::string> ListedWalletNames(WalletContext& context)
{
    // A name is text; a doubly negated option (-nowallet=0) is the value
    // true, which every other reading of -wallet takes as "1", and a
    // hand-edited settings file may hold any JSON value: those are read as
    // their text, so they name a wallet that is verified or skipped like any
    // other, never stop the start-up.
    std::vector<std::string> names;
    for (const UniValue& value : context.chain->getSettingsList("wallet")) {
        if (value.isStr()) {
            names.push_back(value.get_str());
        } else if (value.isBool()) {
            names.push_back(value.isTrue() ? "1" : "0");
        } else {
            names.push_back(value.write());
        }
    }
    return names;
}

} // namespace

std::shared_ptr<CWallet> LoadWallet(WalletContext& context, const std::string& name, std::optional<bool> load_on_start,
                                    const DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error,
                                    std::vector<bilingual_str>& warnings)
{
    {
        std::lock_guard lock(g_loading_wallet_mutex);
        if (!g_wallets_loading.insert(name).second) {
            error = Untranslated("Wallet already loading.");
            status = DatabaseStatus::FAILED_LOAD;
            return nullptr;
        }
    }
    std::shared_ptr<CWallet> wallet = LoadWalletInternal(context, name, load_on_start, options, status, error, warnings);
    {
        std::lock_guard lock(g_loading_wallet_mutex);
        g_wallets_loading.erase(name);
    }
    return wallet;
}

namespace {

// The final wallet paths being made right now: their unfinished directory
// is this creation's own.
std::mutex g_creating_wallet_mutex;
std::set<fs::path> g_wallets_creating;

/** Encrypts a new wallet and, unless it is to stay blank, gives it its keys
 *  under the passphrase; false with error and status at the first step
 *  that fails. */
bool EncryptNewWallet(CWallet& wallet, const SecureString& passphrase, bool stay_blank, DatabaseStatus& status, bilingual_str& error)
{
    if (!wallet.EncryptWallet(passphrase)) {
        error = Untranslated("Error: Wallet created but failed to encrypt.");
        status = DatabaseStatus::FAILED_ENCRYPT;
        return false;
    }
    if (stay_blank) return true;
    if (!wallet.Unlock(passphrase)) {
        error = Untranslated("Error: Wallet was encrypted but could not be unlocked");
        status = DatabaseStatus::FAILED_ENCRYPT;
        return false;
    }
    {
        std::lock_guard lock(wallet.m_wallet_mutex);
        if (wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
            wallet.SetupDescriptorScriptPubKeyMans();
        } else {
            for (ScriptPubKeyMan* spk_man : wallet.GetActiveScriptPubKeyMans()) {
                if (!spk_man->SetupGeneration(/*force=*/false)) {
                    error = Translate("Unable to generate initial keys");
                    status = DatabaseStatus::FAILED_CREATE;
                    return false;
                }
            }
        }
    }
    wallet.Lock();
    return true;
}

/** Drops the only reference to a wallet that was never registered and waits
 *  until it is released (its store closed). */
void ReleaseUnregisteredWallet(std::shared_ptr<CWallet>&& wallet)
{
    // The chain's handler holds a reference of its own.
    wallet->m_chain_notifications_handler.reset();
    UnloadWallet(std::move(wallet));
}

} // namespace

std::shared_ptr<CWallet> CreateWallet(WalletContext& context, const std::string& name, std::optional<bool> load_on_start,
                                      DatabaseOptions& options, DatabaseStatus& status, bilingual_str& error,
                                      std::vector<bilingual_str>& warnings)
{
    uint64_t flags = options.new_wallet_flags;
    if (flags & WALLET_FLAG_DESCRIPTORS) options.required_format = DatabaseFormat::SQLITE;
    // A passphrase wallet is made blank, encrypted, and only then given keys:
    // no key ever reaches the file unencrypted.
    const bool stay_blank = flags & WALLET_FLAG_BLANK_WALLET;
    const bool with_passphrase = !options.new_wallet_passphrase.empty();
    if (with_passphrase) flags |= WALLET_FLAG_BLANK_WALLET;

    if ((flags & WALLET_FLAG_EXTERNAL_SIGNER) && !(flags & WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        error = Untranslated("Private keys must be disabled when using an external signer");
        status = DatabaseStatus::FAILED_CREATE;
        return nullptr;
    }
    if ((flags & WALLET_FLAG_EXTERNAL_SIGNER) && !(flags & WALLET_FLAG_DESCRIPTORS)) {
        error = Untranslated("Descriptor support must be enabled when using an external signer");
        status = DatabaseStatus::FAILED_CREATE;
        return nullptr;
    }

    // A wallet is made under a name of its own and moved into its final
    // place once it is whole (keys set up, encryption done): a stop halfway
    // leaves no wallet of the name, only a marked directory that the next
    // start removes. A new wallet directory is made beside its place and
    // renamed in. A directory that exists already (the unnamed wallet's, the
    // wallet directory itself, or one the name points to) may hold other
    // wallets or their store's files, so only the finished data file is
    // renamed into it: the wallet is built in a marked directory inside it
    // and copied out whole (the store's backup, which for Berkeley DB also
    // frees the file from that directory's log environment). Anything else
    // at the place is left to the store opener, which refuses it.
    enum class Place { NEW_DIRECTORY, EXISTING_DIRECTORY, AS_GIVEN };
    const fs::path wallet_dir = GetWalletDir();
    Place place = Place::AS_GIVEN;
    fs::path final_path;
    // The place in normal form, without a trailing separator: two creations
    // of one place at once would both take it, so the second is refused
    // while the first runs.
    fs::path normal_path;
    std::error_code ec;
    if (!wallet_dir.empty() && name.find('\0') == std::string::npos) {
        final_path = AbsPathJoin(wallet_dir, PathFromUtf8String(name));
        normal_path = final_path.lexically_normal();
        if (!normal_path.has_filename()) normal_path = normal_path.parent_path(); // "name/"
        const fs::file_type type = fs::symlink_status(final_path, ec).type();
        if (type == fs::file_type::not_found) {
            place = Place::NEW_DIRECTORY;
        } else if (fs::is_directory(final_path, ec)) {
            place = Place::EXISTING_DIRECTORY;
        }
    }
    const bool in_place = place == Place::AS_GIVEN;
    // What is moved into place: the directory, or the data file in it.
    const fs::path final_file = place == Place::EXISTING_DIRECTORY ? final_path / "wallet.dat" : final_path;
    // A taken place is a failed verification of the new wallet's file,
    // whenever it is found (before the build or just before the move): a
    // side file that takes it is named; the data file (or the directory)
    // itself is what the words already say.
    const auto already_exists = [&](const fs::path& found) {
        error = Untranslated("Wallet file verification failed.") + Untranslated(" ") +
                Untranslated(DatabaseExistsText(final_path, found == final_file ? fs::path{} : found));
        status = DatabaseStatus::FAILED_VERIFY;
    };
    // An existing directory already holding a data file, or what a store
    // left of one (a journal or write-ahead log it would play onto the new
    // file, an environment's logs), is taken.
    const auto place_taken = [&]() -> std::optional<fs::path> {
        if (place == Place::NEW_DIRECTORY) {
            if (fs::symlink_status(final_path, ec).type() != fs::file_type::not_found) return final_path;
            return std::nullopt;
        }
        return StoreFilesAt(final_file);
    };
    if (!in_place) {
        std::lock_guard lock(g_creating_wallet_mutex);
        if (!g_wallets_creating.insert(normal_path).second) {
            already_exists(final_file);
            return nullptr;
        }
    }
    const auto creation_ends = [&] {
        if (in_place) return;
        std::lock_guard lock(g_creating_wallet_mutex);
        g_wallets_creating.erase(normal_path);
    };
    // The directory this creation made (empty until then): the one thing it
    // ever removes.
    fs::path made_path;
    const auto discard_made = [&] {
        if (made_path.empty()) return;
        std::error_code remove_ec;
        (void)RemoveUnfinishedWalletDirectory(made_path, remove_ec);
    };

    std::unique_ptr<WalletDatabase> database;
    if (in_place) {
        database = MakeWalletDatabase(name, options, status, error);
    } else if (const std::optional<fs::path> found = place == Place::EXISTING_DIRECTORY ? place_taken() : std::nullopt) {
        already_exists(*found);
        creation_ends();
        return nullptr;
    } else {
        try {
            made_path = CreateUnfinishedWalletDirectory(final_file);
            database = MakeDatabase(made_path, options, status, error);
        } catch (const std::exception& e) {
            error = Untranslated(tinyformat::format("Failed to create database path '%s'. %s", PathToUtf8String(made_path.empty() ? final_path : made_path), e.what()));
            status = DatabaseStatus::FAILED_CREATE;
            database.reset();
        }
    }
    const auto fail = [&](std::shared_ptr<CWallet>&& made) -> std::shared_ptr<CWallet> {
        if (made) ReleaseUnregisteredWallet(std::move(made));
        discard_made();
        creation_ends();
        return nullptr;
    };
    if (!database) {
        error = Untranslated("Wallet file verification failed.") + Untranslated(" ") + error;
        status = DatabaseStatus::FAILED_VERIFY;
        return fail(nullptr);
    }
    if (with_passphrase && (flags & WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        error = Untranslated("Passphrase provided but private keys are disabled. A passphrase is only used to encrypt private keys, so "
                             "cannot be used for wallets with private keys disabled.");
        status = DatabaseStatus::FAILED_CREATE;
        database.reset();
        return fail(nullptr);
    }

    if (context.chain) context.chain->initMessage(Translate("Loading wallet…").translated);
    // Made in its own directory, the wallet's warnings are those of its
    // load in place below; the ones of this first load would repeat them.
    std::vector<bilingual_str> creation_warnings;
    std::shared_ptr<CWallet> wallet =
        CWallet::Create(context, name, std::move(database), flags, error, in_place ? warnings : creation_warnings);
    if (!wallet) {
        error = Untranslated("Wallet creation failed.") + Untranslated(" ") + error;
        status = DatabaseStatus::FAILED_CREATE;
        return fail(nullptr);
    }
    util::ReachCrashPoint(WALLET_POINT_CREATE_LOADED);

    if (with_passphrase && !EncryptNewWallet(*wallet, options.new_wallet_passphrase, stay_blank, status, error)) {
        // In place, the files stay (they may be all the user has of it).
        if (in_place) return nullptr;
        return fail(std::move(wallet));
    }
    util::ReachCrashPoint(WALLET_POINT_CREATE_COMPLETE);

    if (!in_place) {
        // Whole: closed, moved into place, and loaded from there.
        fs::path whole = made_path;
        if (place == Place::EXISTING_DIRECTORY) {
            whole = made_path / "whole.dat";
            if (!wallet->BackupWallet(PathToUtf8String(whole))) {
                error = Untranslated(tinyformat::format("Failed to create database path '%s'. The new wallet could not be copied out of '%s'.",
                                                        PathToUtf8String(final_path), PathToUtf8String(made_path)));
                status = DatabaseStatus::FAILED_CREATE;
                return fail(std::move(wallet));
            }
        }
        ReleaseUnregisteredWallet(std::move(wallet));
        if (const std::optional<fs::path> found = place_taken()) {
            already_exists(*found);
            return fail(nullptr);
        }
        // Never over what appeared at the place since the check.
        if (!RenameNoReplace(whole, final_file)) {
            const int err = errno;
            if (err == EEXIST || err == ENOTEMPTY) {
                already_exists(final_file);
            } else {
                error = Untranslated(tinyformat::format("Failed to move the new wallet into place at '%s': %s", PathToUtf8String(final_path), std::strerror(err)));
                status = DatabaseStatus::FAILED_CREATE;
            }
            return fail(nullptr);
        }
        DirectoryCommit(final_file.parent_path());
        if (place == Place::NEW_DIRECTORY) {
            // The mark goes once the directory has its final name. A stop
            // right here leaves it, and the next start removes a wallet no
            // call reported made; a mark that stays on a name beginning with
            // the prefix would take a wallet reported made: the creation
            // fails instead.
            made_path.clear();
            fs::remove(final_path / UNFINISHED_WALLET_MARK, ec);
            if (IsUnfinishedWallet(normal_path)) {
                error = Untranslated(tinyformat::format("Failed to move the new wallet into place at '%s': %s", PathToUtf8String(final_path), ec.message()));
                status = DatabaseStatus::FAILED_CREATE;
                return fail(nullptr);
            }
        } else {
            // What is left (the store's own files) was never the wallet.
            discard_made();
        }
        creation_ends();
        util::ReachCrashPoint(WALLET_POINT_CREATE_IN_PLACE);
        DatabaseOptions load_options;
        load_options.must_exist = true;
        load_options.verify = true;
        wallet = LoadWallet(context, name, load_on_start, load_options, status, error, warnings);
        if (!wallet) {
            // No call reported it made: what this creation moved in goes
            // (the new directory, or the data file alone), so that the name
            // is free again; nothing else at the place is touched.
            std::error_code remove_ec;
            if (place == Place::NEW_DIRECTORY) {
                fs::remove_all(final_path, remove_ec);
            } else {
                fs::remove(final_file, remove_ec);
            }
            return nullptr;
        }
        {
            // A legacy wallet without keys (blank) is read back without its
            // key manager; the one just made has it, as callers expect.
            std::lock_guard lock(wallet->m_wallet_mutex);
            if (!wallet->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) wallet->SetupLegacyScriptPubKeyMan();
        }
        status = DatabaseStatus::SUCCESS;
        return wallet;
    }

    RegisterLoadedWallet(context, wallet, name, load_on_start, warnings);
    status = DatabaseStatus::SUCCESS;
    return wallet;
}

std::shared_ptr<CWallet> RestoreWallet(WalletContext& context, const fs::path& backup_file, const std::string& wallet_name,
                                       std::optional<bool> load_on_start, DatabaseStatus& status, bilingual_str& error,
                                       std::vector<bilingual_str>& warnings)
{
    DatabaseOptions options;
    options.must_exist = true;
    options.verify = true;

    std::error_code ec;
    if (!fs::exists(backup_file, ec)) {
        error = Untranslated("Backup file does not exist");
        status = DatabaseStatus::FAILED_INVALID_BACKUP_FILE;
        return nullptr;
    }

    const fs::path wallet_path = AbsPathJoin(GetWalletDir(), PathFromUtf8String(wallet_name));
    // A place that exists, or whose directory cannot be made, is refused
    // as an existing database; the reason, when there is one, follows.
    const auto already_exists = [&](const std::string& reason) {
        error = Untranslated(DatabaseExistsText(wallet_path) + (reason.empty() ? "" : " " + reason));
        status = DatabaseStatus::FAILED_ALREADY_EXISTS;
    };
    if (fs::symlink_status(wallet_path, ec).type() != fs::file_type::not_found) {
        already_exists("");
        return nullptr;
    }

    // Like a creation, the restore builds its directory under a marked name
    // beside the place and renames it in once the copy is whole and
    // durable: a stop during the copy leaves no wallet of the name, only a
    // directory the next start removes.
    fs::path made_path;
    try {
        made_path = CreateUnfinishedWalletDirectory(wallet_path);
    } catch (const std::exception& e) {
        already_exists(e.what());
        return nullptr;
    }
    // A file-system failure of the copy or the move is thrown to the caller
    // (what the restore made removed first), as the copy's own error would.
    std::string why;
    if (!CopyFileDurably(backup_file, made_path / "wallet.dat", why, [] { util::ReachCrashPoint(WALLET_POINT_RESTORE_COPYING); })) {
        (void)RemoveUnfinishedWalletDirectory(made_path, ec);
        throw std::runtime_error(tinyformat::format("Failed to restore the backup '%s' to '%s': %s", PathToUtf8String(backup_file),
                                                    PathToUtf8String(wallet_path), why));
    }
    util::ReachCrashPoint(WALLET_POINT_RESTORE_COPIED);
    if (!MoveUnfinishedWalletIntoPlace(made_path, wallet_path, why)) {
        if (fs::symlink_status(made_path, ec).type() != fs::file_type::not_found) {
            // Not moved: the place was taken meanwhile, or the rename failed.
            (void)RemoveUnfinishedWalletDirectory(made_path, ec);
            if (fs::symlink_status(wallet_path, ec).type() != fs::file_type::not_found) {
                already_exists("");
                return nullptr;
            }
        } else {
            (void)RemoveUnfinishedWalletDirectory(wallet_path, ec); // moved, but still marked
        }
        throw std::runtime_error(tinyformat::format("Failed to move the restored wallet into place at '%s': %s", PathToUtf8String(wallet_path), why));
    }

    // The directory is ours: a load that fails removes all of it (a store
    // that failed to open may have left its environment files).
    std::shared_ptr<CWallet> wallet = LoadWallet(context, wallet_name, load_on_start, options, status, error, warnings);
    if (!wallet) fs::remove_all(wallet_path, ec);
    return wallet;
}

bool VerifyWallets(WalletContext& context)
{
    interfaces::Chain& chain = *context.chain;
    CHECK_NONFATAL(context.args);
    ArgsManager& args = *context.args;

    if (args.IsArgSet("-walletdir")) {
        const fs::path configured = args.GetPathArg("-walletdir");
        std::error_code ec;
        const fs::path canonical = fs::canonical(configured, ec);
        if (ec || !fs::exists(canonical, ec)) {
            chain.initError(tinyformat::format(Translate("Specified -walletdir \"%s\" does not exist"), PathToUtf8String(configured)));
            return false;
        }
        if (fs::is_directory(canonical, ec)) {
            if (!configured.is_absolute()) {
                chain.initError(tinyformat::format(Translate("Specified -walletdir \"%s\" is a relative path"), PathToUtf8String(configured)));
                return false;
            }
            args.ForceSetArg("-walletdir", PathToUtf8String(canonical));
        } else {
            chain.initError(tinyformat::format(Translate("Specified -walletdir \"%s\" is not a directory"), PathToUtf8String(configured)));
            return false;
        }
    }

    LogPrintf("Using wallet directory %s\n", PathToUtf8String(GetWalletDir()));
    // What a creation or restore stopped halfway left is no wallet: it goes
    // before any wallet is listed or loaded.
    if (!GetWalletDir().empty()) {
        (void)RemoveUnfinishedWallets(GetWalletDir());
        (void)RemoveUnfinishedSalvages(GetWalletDir());
        (void)RemoveUnfinishedRewrites(GetWalletDir());
    }
    chain.initMessage(Translate("Verifying wallet(s)…").translated);

    if (!args.IsArgSet("-wallet")) {
        // An unnamed wallet at the top of the wallet directory is listed for
        // this run only (the settings file is not rewritten).
        DatabaseOptions probe;
        probe.must_exist = true;
        probe.verify = false;
        DatabaseStatus status;
        bilingual_str error;
        if (MakeWalletDatabase("", probe, status, error)) {
            UniValue listed(UniValue::VARR);
            listed.push_back("");
            chain.updateRwSetting("wallet", listed, /*write=*/false);
        }
    }

    DatabaseOptions options;
    options.must_exist = true;
    options.verify = true;
    const fs::path wallet_dir = GetWalletDir();
    std::set<fs::path> seen;
    for (const std::string& name : ListedWalletNames(context)) {
        const fs::path path = AbsPathJoin(wallet_dir, PathFromUtf8String(name));
        if (!seen.insert(path).second) {
            chain.initWarning(tinyformat::format(Translate("Ignoring duplicate -wallet %s."), name));
            continue;
        }
        DatabaseStatus status;
        bilingual_str error;
        std::unique_ptr<WalletDatabase> database = MakeWalletDatabase(name, options, status, error);
        if (database) continue; // released again at once
        if (status == DatabaseStatus::FAILED_NOT_FOUND) {
            chain.initWarning(Untranslated(tinyformat::format("Skipping -wallet path that doesn't exist. %s", error.untranslated)));
            continue;
        }
        chain.initError(error);
        return false;
    }
    return true;
}

bool LoadWallets(WalletContext& context)
{
    interfaces::Chain& chain = *context.chain;
    try {
        DatabaseOptions options;
        options.must_exist = true;
        options.verify = false; // the verify step did that
        const fs::path wallet_dir = GetWalletDir();
        // Joined onto the wallet directory, as the verify step does: a wallet
        // listed by a relative and by its absolute name is opened once.
        std::set<fs::path> seen;
        for (const std::string& name : ListedWalletNames(context)) {
            const fs::path path = AbsPathJoin(wallet_dir, PathFromUtf8String(name));
            if (!seen.insert(path).second) continue;
            DatabaseStatus status;
            bilingual_str error;
            std::unique_ptr<WalletDatabase> database = MakeWalletDatabase(name, options, status, error);
            if (!database && status == DatabaseStatus::FAILED_NOT_FOUND) continue;
            chain.initMessage(Translate("Loading wallet…").translated);
            std::vector<bilingual_str> warnings;
            std::shared_ptr<CWallet> wallet =
                database ? CWallet::Create(context, name, std::move(database), /*creation_flags=*/0, error, warnings) : nullptr;
            if (!warnings.empty()) {
                bilingual_str joined;
                for (size_t i = 0; i < warnings.size(); ++i) {
                    if (i > 0) joined += Untranslated("\n");
                    joined += warnings[i];
                }
                chain.initWarning(joined);
            }
            if (!wallet) {
                chain.initError(error);
                return false;
            }
            // Announced like every other load: a load callback registered
            // before start-up (the splash screen's) hears of each wallet.
            AnnounceAndAddWallet(context, wallet);
        }
        return true;
    } catch (const std::runtime_error& e) {
        chain.initError(Untranslated(e.what()));
        return false;
    }
}

namespace {
std::atomic<WalletServiceStart> g_service_start{nullptr};
std::atomic<WalletServiceStop> g_service_stop{nullptr};
} // namespace

void SetWalletBackgroundService(WalletServiceStart start, WalletServiceStop stop)
{
    g_service_start = start;
    g_service_stop = stop;
}

void StartWallets(WalletContext& context, CScheduler& scheduler)
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets(context)) wallet->RunPostLoadTasks();

    if (context.args->GetBoolArg("-flushwallet", true)) {
        scheduler.scheduleEvery([&context] { FlushIdleWalletDatabases(context); }, std::chrono::milliseconds{500});
    }
    scheduler.scheduleEvery([&context] { ResendAllWalletTransactions(context); }, std::chrono::milliseconds{1000});
    scheduler.scheduleEvery([&context] { RecheckRefusedTransactions(context); }, std::chrono::milliseconds{1000});
    if (const WalletServiceStart start = g_service_start.load()) start(context, scheduler);
}

void FlushWallets(WalletContext& context)
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets(context)) wallet->Flush();
}

void StopWallets(WalletContext& context)
{
    // The notify commands still running end first; those still queued go.
    StopWalletNotifyRunners();
    if (const WalletServiceStop stop = g_service_stop.load()) stop();
    for (const std::shared_ptr<CWallet>& wallet : GetWallets(context)) wallet->Close();
}

void UnloadWallets(WalletContext& context)
{
    std::vector<std::shared_ptr<CWallet>> wallets = GetWallets(context);
    while (!wallets.empty()) {
        std::shared_ptr<CWallet> wallet = std::move(wallets.back());
        wallets.pop_back();
        std::vector<bilingual_str> warnings;
        RemoveWallet(context, wallet, /*load_on_start=*/std::nullopt, warnings);
        UnloadWallet(std::move(wallet));
    }
}

} // namespace wallet
