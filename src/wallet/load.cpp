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
#include <cstddef>
#include <cstring>
#include <mutex>
#include <optional>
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
    // Asked not to load it at start-up, a wallet that does not load now
    // leaves the start-up list all the same: a node that refuses it at every
    // start (a file too large for the memory it has) is then started with
    // -nowallet and freed of it by `loadwallet <name> false`. A wallet loaded
    // already is another's to drop.
    if (!wallet && load_on_start == false && status != DatabaseStatus::FAILED_ALREADY_LOADED && context.chain &&
        !GetWalletByName(context, name)) {
        UpdateLoadOnStartupSetting(*context.chain, name, load_on_start, warnings);
    }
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

/** An external signer holds the keys: false with error and status unless
 *  the flags disable private keys and enable descriptors. */
bool CheckSignerFlags(uint64_t flags, DatabaseStatus& status, bilingual_str& error)
{
    if ((flags & WALLET_FLAG_EXTERNAL_SIGNER) && !(flags & WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        error = Untranslated("Private keys must be disabled when using an external signer");
        status = DatabaseStatus::FAILED_CREATE;
        return false;
    }
    if ((flags & WALLET_FLAG_EXTERNAL_SIGNER) && !(flags & WALLET_FLAG_DESCRIPTORS)) {
        error = Untranslated("Descriptor support must be enabled when using an external signer");
        status = DatabaseStatus::FAILED_CREATE;
        return false;
    }
    return true;
}

/** Where a wallet of a name is made. A wallet is made under a name of its
 *  own and moved into its final place once it is whole (keys set up,
 *  encryption done): a stop halfway leaves no wallet of the name, only a
 *  marked directory that the next start removes. A new wallet directory
 *  (NEW_DIRECTORY) is made beside its place and renamed in. A directory that
 *  exists already (EXISTING_DIRECTORY: the unnamed wallet's, the wallet
 *  directory itself, or one the name points to) may hold other wallets or
 *  their store's files, so only the finished data file is renamed into it:
 *  the wallet is built in a marked directory inside it and copied out whole
 *  (the store's backup, which for Berkeley DB also frees the file from that
 *  directory's log environment). Anything else at the place (AS_GIVEN) is
 *  left to the store opener, which refuses it; the wallet is then made
 *  where the name says. */
struct NewWalletPlace {
    enum class Kind { NEW_DIRECTORY, EXISTING_DIRECTORY, AS_GIVEN };
    Kind kind{Kind::AS_GIVEN};
    fs::path final_path;
    /** The place in normal form, without a trailing separator: two
     *  creations of one place at once would both take it, so the second is
     *  refused while the first runs. */
    fs::path normal_path;
    /** What is moved into place: the directory, or the data file in it. */
    fs::path final_file;

    bool InPlace() const { return kind == Kind::AS_GIVEN; }
};

NewWalletPlace FindNewWalletPlace(const std::string& name)
{
    NewWalletPlace place;
    const fs::path wallet_dir = GetWalletDir();
    if (!wallet_dir.empty() && name.find('\0') == std::string::npos) {
        place.final_path = AbsPathJoin(wallet_dir, PathFromUtf8String(name));
        place.normal_path = place.final_path.lexically_normal();
        if (!place.normal_path.has_filename()) place.normal_path = place.normal_path.parent_path(); // "name/"
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(place.final_path, ec).type();
        if (type == fs::file_type::not_found) {
            place.kind = NewWalletPlace::Kind::NEW_DIRECTORY;
        } else if (fs::is_directory(place.final_path, ec)) {
            place.kind = NewWalletPlace::Kind::EXISTING_DIRECTORY;
        }
    }
    place.final_file = place.kind == NewWalletPlace::Kind::EXISTING_DIRECTORY ? place.final_path / "wallet.dat" : place.final_path;
    return place;
}

/** What takes the place, if anything: for a new directory anything at its
 *  path; in an existing directory a data file, or what a store left of one
 *  (a journal or write-ahead log it would play onto the new file, an
 *  environment's logs). */
std::optional<fs::path> PlaceTaken(const NewWalletPlace& place)
{
    if (place.kind == NewWalletPlace::Kind::NEW_DIRECTORY) {
        std::error_code ec;
        if (fs::symlink_status(place.final_path, ec).type() != fs::file_type::not_found) return place.final_path;
        return std::nullopt;
    }
    return StoreFilesAt(place.final_file);
}

/** A taken place is a failed verification of the new wallet's file,
 *  whenever it is found (before the build or just before the move): a side
 *  file that takes it is named; the data file (or the directory) itself is
 *  what the words already say. */
void SetPlaceTaken(const NewWalletPlace& place, const fs::path& found, DatabaseStatus& status, bilingual_str& error)
{
    error = Untranslated("Wallet file verification failed.") + Untranslated(" ") +
            Untranslated(DatabaseExistsText(place.final_path, found == place.final_file ? fs::path{} : found));
    status = DatabaseStatus::FAILED_VERIFY;
}

/** A creation's hold on its place: the claim that keeps a second creation
 *  of the same place out while it runs, and the marked directory it made
 *  (empty until then: the one thing it ever removes). A creation in place
 *  claims nothing. */
class PlaceHold
{
public:
    explicit PlaceHold(const NewWalletPlace& place) : m_place(place) {}

    /** False when another creation holds the place. */
    bool Claim()
    {
        std::lock_guard lock(g_creating_wallet_mutex);
        return g_wallets_creating.insert(m_place.normal_path).second;
    }

    /** The creation ends: the place is free for another one. */
    void Release()
    {
        if (m_place.InPlace()) return;
        std::lock_guard lock(g_creating_wallet_mutex);
        g_wallets_creating.erase(m_place.normal_path);
    }

    void SetMade(const fs::path& made) { m_made_path = made; }
    const fs::path& Made() const { return m_made_path; }
    /** The made directory has its final name: it is no longer this
     *  creation's to remove. */
    void KeepMade() { m_made_path.clear(); }

    void DiscardMade()
    {
        if (m_made_path.empty()) return;
        std::error_code remove_ec;
        (void)RemoveUnfinishedWalletDirectory(m_made_path, remove_ec);
    }

    /** Gives the creation up: the wallet built so far (if any) released,
     *  the made directory removed, the place released. */
    std::nullptr_t Fail(std::shared_ptr<CWallet>&& made)
    {
        if (made) ReleaseUnregisteredWallet(std::move(made));
        DiscardMade();
        Release();
        return nullptr;
    }

private:
    const NewWalletPlace& m_place;
    fs::path m_made_path;
};

/** The new wallet's store: where the name says when in place, else in a
 *  fresh marked directory at the place (held by hold). Null with error and
 *  status when it cannot be made. */
std::unique_ptr<WalletDatabase> MakeNewWalletStore(const std::string& name, const DatabaseOptions& options, const NewWalletPlace& place,
                                                   PlaceHold& hold, DatabaseStatus& status, bilingual_str& error)
{
    if (place.InPlace()) return MakeWalletDatabase(name, options, status, error);
    try {
        hold.SetMade(CreateUnfinishedWalletDirectory(place.final_file));
        return MakeDatabase(hold.Made(), options, status, error);
    } catch (const std::exception& e) {
        error = Untranslated(tinyformat::format("Failed to create database path '%s'. %s", PathToUtf8String(hold.Made().empty() ? place.final_path : hold.Made()), e.what()));
        status = DatabaseStatus::FAILED_CREATE;
        return nullptr;
    }
}

/** The wallet object over its new store, with its keys unless it is to be
 *  encrypted first; null with error and status. Made in its own directory,
 *  the wallet's warnings are those of its load in place afterwards: the
 *  ones of this first load would repeat them. */
std::shared_ptr<CWallet> MakeNewWallet(WalletContext& context, const std::string& name, std::unique_ptr<WalletDatabase> database,
                                       uint64_t flags, bool in_place, DatabaseStatus& status, bilingual_str& error,
                                       std::vector<bilingual_str>& warnings)
{
    if (context.chain) context.chain->initMessage(Translate("Loading wallet…").translated);
    std::vector<bilingual_str> creation_warnings;
    std::shared_ptr<CWallet> wallet =
        CWallet::Create(context, name, std::move(database), flags, error, in_place ? warnings : creation_warnings);
    if (!wallet) {
        error = Untranslated("Wallet creation failed.") + Untranslated(" ") + error;
        status = DatabaseStatus::FAILED_CREATE;
    }
    return wallet;
}

/** Moves the whole wallet built in hold's directory into its place: closed
 *  (for an existing directory copied out first), moved in never over what
 *  appeared at the place since the first look, the new directory's mark
 *  removed, and the place released. False with error and status once the
 *  creation is given up (hold.Fail). */
bool MoveIntoPlace(std::shared_ptr<CWallet>&& wallet, const NewWalletPlace& place, PlaceHold& hold, DatabaseStatus& status,
                   bilingual_str& error)
{
    fs::path whole = hold.Made();
    if (place.kind == NewWalletPlace::Kind::EXISTING_DIRECTORY) {
        whole = hold.Made() / "whole.dat";
        if (!wallet->BackupWallet(PathToUtf8String(whole))) {
            error = Untranslated(tinyformat::format("Failed to create database path '%s'. The new wallet could not be copied out of '%s'.",
                                                    PathToUtf8String(place.final_path), PathToUtf8String(hold.Made())));
            status = DatabaseStatus::FAILED_CREATE;
            hold.Fail(std::move(wallet));
            return false;
        }
    }
    ReleaseUnregisteredWallet(std::move(wallet));
    if (const std::optional<fs::path> found = PlaceTaken(place)) {
        SetPlaceTaken(place, *found, status, error);
        hold.Fail(nullptr);
        return false;
    }
    if (!RenameNoReplace(whole, place.final_file)) {
        const int err = errno;
        if (err == EEXIST || err == ENOTEMPTY) {
            SetPlaceTaken(place, place.final_file, status, error);
        } else {
            error = Untranslated(tinyformat::format("Failed to move the new wallet into place at '%s': %s", PathToUtf8String(place.final_path), std::strerror(err)));
            status = DatabaseStatus::FAILED_CREATE;
        }
        hold.Fail(nullptr);
        return false;
    }
    DirectoryCommit(place.final_file.parent_path());
    if (place.kind == NewWalletPlace::Kind::NEW_DIRECTORY) {
        // The mark goes once the directory has its final name. A stop right
        // here leaves it, and the next start removes a wallet no call
        // reported made; a mark that stays on a name beginning with the
        // prefix would take a wallet reported made: the creation fails
        // instead.
        hold.KeepMade();
        std::error_code ec;
        fs::remove(place.final_path / UNFINISHED_WALLET_MARK, ec);
        if (IsUnfinishedWallet(place.normal_path)) {
            error = Untranslated(tinyformat::format("Failed to move the new wallet into place at '%s': %s", PathToUtf8String(place.final_path), ec.message()));
            status = DatabaseStatus::FAILED_CREATE;
            hold.Fail(nullptr);
            return false;
        }
    } else {
        // What is left (the store's own files) was never the wallet.
        hold.DiscardMade();
    }
    hold.Release();
    util::ReachCrashPoint(WALLET_POINT_CREATE_IN_PLACE);
    return true;
}

/** Loads the wallet moved into its place, as any load of the name does; a
 *  load that fails removes what the creation moved in (the new directory,
 *  or the data file alone), so that the name is free again, and nothing
 *  else at the place. */
std::shared_ptr<CWallet> LoadFromPlace(WalletContext& context, const std::string& name, std::optional<bool> load_on_start,
                                       const NewWalletPlace& place, DatabaseStatus& status, bilingual_str& error,
                                       std::vector<bilingual_str>& warnings)
{
    DatabaseOptions load_options;
    load_options.must_exist = true;
    load_options.verify = true;
    std::shared_ptr<CWallet> wallet = LoadWallet(context, name, load_on_start, load_options, status, error, warnings);
    if (!wallet) {
        // No call reported it made.
        std::error_code remove_ec;
        if (place.kind == NewWalletPlace::Kind::NEW_DIRECTORY) {
            fs::remove_all(place.final_path, remove_ec);
        } else {
            fs::remove(place.final_file, remove_ec);
        }
        return nullptr;
    }
    {
        // A legacy wallet without keys (blank) is read back without its key
        // manager; the one just made has it, as callers expect.
        std::lock_guard lock(wallet->m_wallet_mutex);
        if (!wallet->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) wallet->SetupLegacyScriptPubKeyMan();
    }
    status = DatabaseStatus::SUCCESS;
    return wallet;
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
    if (!CheckSignerFlags(flags, status, error)) return nullptr;

    const NewWalletPlace place = FindNewWalletPlace(name);
    PlaceHold hold(place);
    if (!place.InPlace() && !hold.Claim()) {
        SetPlaceTaken(place, place.final_file, status, error);
        return nullptr;
    }
    if (place.kind == NewWalletPlace::Kind::EXISTING_DIRECTORY) {
        if (const std::optional<fs::path> found = PlaceTaken(place)) {
            SetPlaceTaken(place, *found, status, error);
            hold.Release();
            return nullptr;
        }
    }
    std::unique_ptr<WalletDatabase> database = MakeNewWalletStore(name, options, place, hold, status, error);
    if (!database) {
        error = Untranslated("Wallet file verification failed.") + Untranslated(" ") + error;
        status = DatabaseStatus::FAILED_VERIFY;
        return hold.Fail(nullptr);
    }
    if (with_passphrase && (flags & WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        error = Untranslated("Passphrase provided but private keys are disabled. A passphrase is only used to encrypt private keys, so "
                             "cannot be used for wallets with private keys disabled.");
        status = DatabaseStatus::FAILED_CREATE;
        database.reset();
        return hold.Fail(nullptr);
    }

    std::shared_ptr<CWallet> wallet = MakeNewWallet(context, name, std::move(database), flags, place.InPlace(), status, error, warnings);
    if (!wallet) return hold.Fail(nullptr);
    util::ReachCrashPoint(WALLET_POINT_CREATE_LOADED);

    if (with_passphrase && !EncryptNewWallet(*wallet, options.new_wallet_passphrase, stay_blank, status, error)) {
        // In place, the files stay (they may be all the user has of it).
        if (place.InPlace()) return nullptr;
        return hold.Fail(std::move(wallet));
    }
    util::ReachCrashPoint(WALLET_POINT_CREATE_COMPLETE);

    if (place.InPlace()) {
        RegisterLoadedWallet(context, wallet, name, load_on_start, warnings);
        status = DatabaseStatus::SUCCESS;
        return wallet;
    }
    if (!MoveIntoPlace(std::move(wallet), place, hold, status, error)) return nullptr;
    return LoadFromPlace(context, name, load_on_start, place, status, error, warnings);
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
