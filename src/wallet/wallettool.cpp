/*
 * Runs one command of the offline wallet tool and prints its outcome. RunWalletToolCommand wraps
 * RunCommand, which first refuses options that do not fit the command, then resolves the wallet
 * path and branches on the command name. The create, info and dump branches get their wallet from
 * OpenToolWallet, whose shared handle ends in ReleaseToolWallet, so dropping the last handle
 * closes the store. The create and createfromdump branches work inside a BuildNewWallet callback,
 * on the path it hands them. A new wallet is loaded first and only then given its version, flags
 * and keys.
 */
#include <wallet/wallettool.h>

#include <common/args.h>
#include <compat/memory.h>
#include <tinyformat.h>
#include <wallet/dump.h>
#include <wallet/legacy_spkm.h>
#include <wallet/newwallet.h>
#include <wallet/salvage.h>
#include <wallet/scriptpubkeyman.h>
#include <wallet/wallet.h>
#include <wallet/walletdb.h>
#include <wallet/walletdb_load.h>
#include <wallet/walletutil.h>

#include <cstdio>
#include <new>
#include <mutex>
#include <stdexcept>

namespace wallet {
namespace {

template <typename... Args>
void PrintOut(const char* fmt, const Args&... args)
{
    // The text is formatted in full and written by its length, so a null byte inside a wallet name
    // does not cut it short. No line end is added; it has to be part of fmt.
    const std::string text = tinyformat::format(fmt, args...);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

template <typename... Args>
void PrintErr(const char* fmt, const Args&... args)
{
    const std::string text = tinyformat::format(fmt, args...);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

/** The message for a load result other than success; the wallet name fills
 *  its first placeholder, refusal is the load's own reason for a wallet
 *  past the loaded wallets' bound. Printed without a line end. */
std::string LoadFailureText(WalletLoadStatus status, const std::string& name, const std::string& refusal)
{
    switch (status) {
    case WalletLoadStatus::OverKeyBound:
        return tinyformat::format("Error loading %s: %s", name, refusal);
    case WalletLoadStatus::OutOfMemory:
        return OutOfMemoryLoadText(name);
    case WalletLoadStatus::Corrupt:
        return tinyformat::format("Error loading %s: Wallet corrupted", name);
    // The loader counts such a wallet as usable, yet OpenToolWallet refuses it like any status
    // other than Loaded.
    case WalletLoadStatus::NoncriticalErrors:
        return tinyformat::format("Error reading %s! All keys read correctly, but transaction data or address book entries might be missing or incorrect.", name);
    case WalletLoadStatus::TooNew:
        return tinyformat::format("Error loading %s: Wallet requires newer version of %s", name, "Korvane Raze");
    case WalletLoadStatus::NeedsRewrite:
        return tinyformat::format("Wallet needed to be rewritten: restart %s to complete", "Korvane Raze");
    case WalletLoadStatus::NeedsRescan:
        return tinyformat::format("Error reading %s! Some transaction data might be missing or incorrect. Wallet requires a rescan.", name);
    // LoadFailed and SignerSupportMissing end here with the bare text. Loaded would too, so the
    // caller has to rule it out first.
    default:
        return tinyformat::format("Error loading %s", name);
    }
}

/** Sets a new wallet up: version, flags, its key managers with their
 *  seed, and a full key pool. */
void SetupNewWallet(CWallet& wallet, uint64_t flags)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    wallet.RaiseWalletVersion(FEATURE_HD_SPLIT);
    // The flags must be in place before the branch below, which reads the descriptor flag back
    // from the wallet to choose the kind of key manager.
    wallet.AddWalletFlags(flags);
    if (!wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
        wallet.SetupLegacyScriptPubKeyMan();
        if (LegacyScriptPubKeyMan* legacy = wallet.GetLegacyScriptPubKeyMan()) legacy->SetupGeneration(/*force=*/false);
    } else {
        wallet.SetupDescriptorScriptPubKeyMans();
    }
    PrintOut("Topping up keypool...\n");
    // Comes after both branches because the pool is filled by the key managers they set up.
    wallet.TopUpKeyPool(0);
}

} // namespace

void ReleaseToolWallet(CWallet* wallet)
{
    // Logging and closing both use the object, so delete has to follow them. Freed memory is
    // returned last, when the wallet's own allocations are already gone.
    wallet->WalletLogPrintf("Releasing wallet\n");
    wallet->Close();
    delete wallet;
    compat::ReturnFreedMemory();
}

std::shared_ptr<CWallet> OpenToolWallet(ArgsManager& args, const std::string& name, const fs::path& path, const DatabaseOptions& options)
{
    DatabaseStatus status;
    bilingual_str error;
    std::unique_ptr<WalletDatabase> database = MakeDatabase(path, options, status, error);
    if (!database) {
        PrintErr("%s\n", error.untranslated);
        return nullptr;
    }

    // The wallet takes over the database and the handle takes over the wallet: any return or
    // exception from here on runs ReleaseToolWallet instead of a plain delete.
    std::shared_ptr<CWallet> wallet(new CWallet(/*chain=*/nullptr, name, args, std::move(database)), ReleaseToolWallet);
    WalletLoadStatus load_status;
    try {
        load_status = wallet->LoadFromDatabase();
    } catch (const std::runtime_error&) {
        // Only runtime_error becomes this message. A std::bad_alloc is not one and travels on to
        // RunWalletToolCommand.
        PrintErr("Error loading %s. Is wallet being used by another process?\n", name);
        return nullptr;
    }
    if (load_status != WalletLoadStatus::Loaded) {
        // The reason lives in the wallet, so it is copied out before reset() destroys it. The
        // store is then already closed, and the wallet's memory released, when the message is
        // built.
        const std::string refusal = wallet->LoadRefusal();
        wallet.reset();
        // The finished text goes through "%s" because it holds the wallet name: a percent sign in
        // the name would otherwise be read as a format specifier.
        PrintErr("%s", LoadFailureText(load_status, name, refusal));
        return nullptr;
    }
    // Setup runs only on a store that loaded as Loaded. An exception in it still releases the
    // wallet through the handle.
    if (options.must_create) SetupNewWallet(*wallet, options.new_wallet_flags);
    return wallet;
}

void PrintWalletInfo(CWallet& wallet)
{
    // Held for the whole block, so the lines describe one state of the wallet.
    std::lock_guard lock(wallet.m_wallet_mutex);
    PrintOut("Wallet info\n===========\n");
    PrintOut("Name: %s\n", wallet.GetName());
    PrintOut("Format: %s\n", wallet.GetDatabase().Format());
    PrintOut("Descriptors: %s\n", wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS) ? "yes" : "no");
    PrintOut("Encrypted: %s\n", wallet.HasEncryptionKeys() ? "yes" : "no");
    PrintOut("HD (hd seed available): %s\n", wallet.IsHDEnabled() ? "yes" : "no");
    PrintOut("Keypool Size: %u\n", wallet.GetKeyPoolSize());
    PrintOut("Transactions: %zu\n", wallet.mapWallet.size());
    PrintOut("Address Book: %zu\n", wallet.m_address_book.size());
}

namespace {

bool RunCommand(ArgsManager& args, const std::string& command)
{
    // These checks come before any path is resolved or store opened, so a misplaced option changes
    // nothing on disk. They ask whether an option is set, not for its value: -legacy=0 with info
    // is refused just like -legacy=1.
    if (args.IsArgSet("-format") && command != "createfromdump") {
        PrintErr("The -format option can only be used with the \"createfromdump\" command.\n");
        return false;
    }
    if (args.IsArgSet("-dumpfile") && command != "dump" && command != "createfromdump") {
        PrintErr("The -dumpfile option can only be used with the \"dump\" and \"createfromdump\" commands.\n");
        return false;
    }
    if (args.IsArgSet("-descriptors") && command != "create") {
        PrintErr("The -descriptors option can only be used with the 'create' command.\n");
        return false;
    }
    if (args.IsArgSet("-legacy") && command != "create") {
        PrintErr("The -legacy option can only be used with the 'create' command.\n");
        return false;
    }
    if (command == "create" && !args.IsArgSet("-wallet")) {
        PrintErr("Wallet name must be provided when creating a new wallet.\n");
        return false;
    }
    const std::string name = args.GetArg("-wallet", "");
    // A relative wallet directory is anchored to the current working directory, and the name is
    // then joined to it as a path.
    const fs::path path = AbsPathJoin(fs::absolute(GetWalletDir(args)), PathFromUtf8String(name));

    if (command == "create") {
        const bool legacy = args.GetBoolArg("-legacy", false);
        // Descriptors are the default only when neither option is given. With -legacy=1 alone this
        // is false and a legacy wallet is made. With -legacy=0 alone it is false as well, so
        // neither kind is chosen and the second check below refuses. -legacy=1 with -descriptors=1
        // makes both true and fails the first check.
        const bool descriptors = (!args.IsArgSet("-descriptors") && !args.IsArgSet("-legacy")) ||
                                 (args.IsArgSet("-descriptors") && args.GetBoolArg("-descriptors", true));
        if (legacy && descriptors) {
            PrintErr("Only one of -legacy or -descriptors can be set to true, not both\n");
            return false;
        }
        if (!legacy && !descriptors) {
            PrintErr("One of -legacy or -descriptors must be set to true (or omitted)\n");
            return false;
        }
        DatabaseOptions options;
        options.must_create = true;
        // Descriptor wallets are tied to SQLite; for a legacy wallet the required format keeps its
        // default.
        if (descriptors) {
            options.new_wallet_flags |= WALLET_FLAG_DESCRIPTORS;
            options.required_format = DatabaseFormat::SQLITE;
        }
        // Made away from its place and moved in whole: a stop halfway
        // leaves no wallet of the name.
        std::string error;
        const bool ok = BuildNewWallet(path, [&](const fs::path& build_path) {
            std::shared_ptr<CWallet> wallet = OpenToolWallet(args, name, build_path, options);
            if (!wallet) return false;
            PrintWalletInfo(*wallet);
            wallet.reset(); // closed before it is moved
            return true;
        }, error);
        // When OpenToolWallet fails it has printed the reason itself, so an empty error here adds
        // no second line.
        if (!ok && !error.empty()) PrintErr("%s\n", error);
        return ok;
    }
    if (command == "info") {
        DatabaseOptions options;
        options.must_exist = true;
        std::shared_ptr<CWallet> wallet = OpenToolWallet(args, name, path, options);
        if (!wallet) return false;
        PrintWalletInfo(*wallet);
        // The handle's release calls Close() again on return, so Close() has to tolerate a second
        // call.
        wallet->Close();
        return true;
    }
    if (command == "salvage") {
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        // Salvage gets the path itself; no wallet is opened here beforehand, so the load checks of
        // OpenToolWallet do not stand in its way.
        const bool ok = SalvageWalletFile(args, path, error, warnings);
        if (!ok) {
            for (const bilingual_str& warning : warnings) PrintErr("%s\n", warning.untranslated);
            if (!error.empty()) PrintErr("%s\n", error.untranslated);
        }
        return ok;
    }
    if (command == "dump") {
        DatabaseOptions options;
        options.must_exist = true;
        std::shared_ptr<CWallet> wallet = OpenToolWallet(args, name, path, options);
        if (!wallet) return false;
        bilingual_str error;
        const bool ok = WriteWalletDump(args, *wallet, error);
        if (!ok && !error.empty()) {
            PrintErr("%s\n", error.untranslated);
            return false;
        }
        PrintOut("The dumpfile may contain private keys. To ensure the safety of your Rudezu, do not share the dumpfile.\n");
        return ok;
    }
    if (command == "createfromdump") {
        bilingual_str error;
        std::vector<bilingual_str> warnings;
        std::string place_error;
        // Two error texts are kept apart: error is filled by the restore, place_error by
        // BuildNewWallet. If both are set, only place_error is printed. Warnings appear whether or
        // not the restore succeeded.
        const bool ok = BuildNewWallet(path, [&](const fs::path& build_path) {
            return RestoreWalletFromDump(args, name, build_path, error, warnings);
        }, place_error);
        for (const bilingual_str& warning : warnings) PrintOut("%s\n", warning.untranslated);
        if (!place_error.empty()) {
            PrintErr("%s\n", place_error);
        } else if (!ok && !error.empty()) {
            PrintErr("%s\n", error.untranslated);
        }
        return ok;
    }
    PrintErr("Invalid command: %s\n", command);
    return false;
}

} // namespace

bool RunWalletToolCommand(ArgsManager& args, const std::string& command)
{
    // By the time the handler runs, unwinding has destroyed the command's locals, wallet handle
    // included, which leaves memory for the message. Exceptions of other types pass through to the
    // caller.
    try {
        return RunCommand(args, command);
    } catch (const std::bad_alloc&) {
        // A load says so itself (OpenToolWallet); this is any other step.
        PrintErr("Error: out of memory while running %s\n", command);
        return false;
    }
}

} // namespace wallet
