// Copying a loaded wallet's file to a caller's destination, and creating a
// new wallet from such a copy.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <fs.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <tinyformat.h>
#include <util/translation.h>
#include <wallet/backup_guard.h>
#include <wallet/context.h>
#include <wallet/load.h>
#include <wallet/wallet.h>

#include <mutex>
#include <optional>

namespace wallet {

// Wraps two wallet file operations as commands: arguments are read here, BackupWallet or
// RestoreWallet does the file work, and the outcome becomes a JSON result or a thrown RPC error.
// backupwallet depends on its order: catch up with the chain, compare the destination with the
// loaded wallets, take the wallet lock, copy. restorewallet takes no wallet lock itself; it passes
// the context on and gets status, error and warnings back through output arguments.
RPCHelpMan backupwallet()
{
    return RPCHelpMan{
        "backupwallet",
        "\nSafely copies current wallet file to destination, which can be a directory or a path with filename.\n",
        {
            {"destination", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The destination directory or file"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("backupwallet", "\"backup.dat\"") + FormatCurlExample("backupwallet", "\"backup.dat\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // Catch up before the lock: no wallet write runs during the copy.
            wallet->WaitUntilSyncedWithChain();
            const std::string& destination = request.m_params[0].get_str();
            // A copy over a loaded wallet's files would replace (or unlink)
            // a database in use: refused before anything is written.
            if (const std::optional<std::string> owner =
                    LoadedWalletOwningBackupPath(RequireWalletContext(request.m_context), *wallet, destination)) {
                // Names the wallet that owns the destination, which may be a different one from
                // the wallet being copied. The throw comes before the lock is taken.
                throw MakeRPCError(-4, tinyformat::format("Error: Wallet backup failed! The destination is a file of the loaded wallet \"%s\".", *owner));
            }
            // Held until the handler returns, so it covers the whole copy.
            std::lock_guard lock(wallet->m_wallet_mutex);
            // BackupWallet reports only success or failure, so the caller gets one general message
            // with no cause.
            if (!wallet->BackupWallet(destination)) throw MakeRPCError(-4, "Error: Wallet backup failed!");
            return UniValue();
        }};
}

// RestoreWallet does the work and returns the loaded wallet, and this handler translates the
// arguments and the outcome. The name and the joined warnings form the result; an error leaves as
// an exception.
RPCHelpMan restorewallet()
{
    return RPCHelpMan{
        "restorewallet",
        "\nRestore and loads a wallet from backup.\n",
        {
            {"wallet_name", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The name that will be applied to the restored wallet"},
            {"backup_file", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The backup file that will be used to restore the wallet."},
            {"load_on_startup", RPCArg::Type::BOOL, RPCArg::Presence::OPTIONAL,
             "Save wallet name to persistent settings and load on startup. True to add wallet to startup list, false to remove, null to leave unchanged."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "name", "The wallet name if restored successfully."},
                      {RPCResult::Type::STR, "warning", "Warning message if wallet was not loaded cleanly."},
                  }},
        RPCExampleText{FormatCliExample("restorewallet", "\"testwallet\" \"home\\backups\\backup-file.bak\"") +
                       FormatCurlExample("restorewallet", "\"testwallet\" \"home\\backups\\backup-file.bak\"") +
                       FormatCliNamedExample("restorewallet", {{"wallet_name", "testwallet"}, {"backup_file", "home\\backups\\backup-file.bak"}, {"load_on_startup", true}}) +
                       FormatCurlNamedExample("restorewallet", {{"wallet_name", "testwallet"}, {"backup_file", "home\\backups\\backup-file.bak"}, {"load_on_startup", true}})},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            WalletContext& context = RequireWalletContext(request.m_context);
            // The backup file is read before the name.
            const fs::path backup_file = PathFromUtf8String(request.m_params[1].get_str());
            const std::string& wallet_name = request.m_params[0].get_str();
            // Three states: true adds the wallet to the startup list, false removes it, and an
            // empty optional leaves the list as it is.
            std::optional<bool> load_on_start;
            // An argument left out and an explicit null both keep the optional empty. The size is
            // tested first, so index 2 is read only if it is there.
            if (request.m_params.size() > 2 && !request.m_params[2].isNull()) load_on_start = request.m_params[2].get_bool();

            DatabaseStatus status;
            bilingual_str error;
            std::vector<bilingual_str> warnings;
            const std::shared_ptr<CWallet> wallet = RestoreWallet(context, backup_file, wallet_name, load_on_start, status, error, warnings);
            // Must stay ahead of the code below, which dereferences the wallet. A failed restore
            // has to leave here as an exception.
            ThrowWalletOpenError(wallet, status, error);

            std::string warning;
            // The line break goes before each warning except the first, so "a" and "b" give "a\nb"
            // with none at the end. The untranslated text is used, so the reply does not depend on
            // the language set.
            for (size_t i = 0; i < warnings.size(); ++i) warning += (i ? "\n" : "") + warnings[i].untranslated;
            UniValue result(UniValue::VOBJ);
            result.pushKV("name", wallet->GetName());
            // Set even when there were no warnings, as an empty string.
            result.pushKV("warning", warning);
            return result;
        }};
}

} // namespace wallet
