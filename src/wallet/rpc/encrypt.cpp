// The passphrase commands: encryptwallet, walletpassphrase,
// walletpassphrasechange, walletlock. Every passphrase lives only in a
// wiped locked-memory copy; the commands log nothing themselves.
//
// A timed unlock sets m_relock_time (under the wallet lock) and schedules one
// relock task per wallet, named "lockwallet(<name>)", that locks the wallet
// only when m_relock_time still carries its own time: a later unlock or a
// walletlock supersedes it. walletpassphrase calls on one wallet run one after
// another (m_unlock_mutex), so the last relock time and the pending task
// always come from the same call.
#include <interfaces/chain.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <univalue.h>
#include <util/time.h>
#include <wallet/records.h>
#include <wallet/rpc/passphrase.h>
#include <wallet/rpc/util.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace wallet {

namespace {

// Upper bound for the walletpassphrase timeout. Larger values are cut to it rather than refused,
// which also keeps the sum of the current time and the timeout far below the int64_t limit: a
// request for 9223372036854775807 seconds would otherwise overflow that sum.
constexpr int64_t MAX_UNLOCK_SECONDS = 100000000;

// Shared text for the three commands that need an encrypted wallet, which throw it with code -15.
// encryptwallet uses the same code for the opposite case, with a text of its own.
std::string NotEncryptedError(const std::string& command)
{
    return "Error: running with an unencrypted wallet, but " + command + " was called.";
}

} // namespace

// Works in two stages: the unlock and the new relock time are set under the wallet lock, then the
// relock task is scheduled with that lock released. If scheduling throws, the unlock is undone, so
// a normal return means that a relock task was handed over for the new time.
RPCHelpMan walletpassphrase()
{
    return RPCHelpMan{
        "walletpassphrase",
        "\nStores the wallet decryption key in memory for 'timeout' seconds.\n"
        "This is needed prior to performing transactions related to private keys such as sending assets\n"
        "\nNote:\n"
        "Issuing the walletpassphrase command while the wallet is already unlocked will set a new unlock\n"
        "time that overrides the old one.\n",
        {
            {"passphrase", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The wallet passphrase"},
            {"timeout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED,
             "The time to keep the decryption key in seconds; capped at 100000000 (~3 years)."},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{"\nUnlock the wallet for 60 seconds\n" + FormatCliExample("walletpassphrase", "\"my pass phrase\" 60") +
                       "\nLock the wallet again (before 60 seconds)\n" + FormatCliExample("walletlock", "") +
                       "\nAs a JSON-RPC call\n" + FormatCurlExample("walletpassphrase", "\"my pass phrase\", 60")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);

            // Both values outlive the locked block below, because the scheduling step needs them
            // after the wallet lock is gone.
            int64_t relock_time;
            int64_t timeout;
            // Taken before the wallet lock and held until the task is scheduled. Without it two
            // calls could set their times in one order and schedule in the other, leaving a
            // pending task whose time no longer matches, and the wallet would stay unlocked.
            std::lock_guard unlock_calls(wallet->m_unlock_mutex);
            {
                std::lock_guard lock(wallet->m_wallet_mutex);
                if (!wallet->HasEncryptionKeys()) {
                    throw MakeRPCError(-15, NotEncryptedError("walletpassphrase"));
                }
                SecureString passphrase = PassphraseFromJson(request.m_params[0]);
                timeout = request.m_params[1].getInt<int64_t>();
                // Zero is accepted and asks for a relock that is due at once.
                if (timeout < 0) throw MakeRPCError(-8, "Timeout cannot be negative.");
                timeout = std::min(timeout, MAX_UNLOCK_SECONDS);
                if (passphrase.empty()) throw MakeRPCError(-8, "passphrase cannot be empty");
                // A wrong passphrase throws before m_relock_time is written and before anything is
                // scheduled, so the task of an earlier unlock still finds its own time.
                if (!wallet->Unlock(passphrase)) {
                    throw MakeRPCError(-14, "Error: The wallet passphrase entered was incorrect.");
                }
                wallet->TopUpKeyPool();
                // The absolute time also identifies this unlock. With the clock at 1000 and a
                // timeout of 60 it is 1060; the task carries its own copy of 1060 and compares it
                // when it fires.
                relock_time = GetTimeSeconds() + timeout;
                wallet->m_relock_time = relock_time;
            }

            // Scheduled without the wallet lock (the timer thread takes it);
            // a pending task of this wallet is replaced.
            std::weak_ptr<CWallet> weak_wallet = wallet;
            // The task gets a weak pointer, so a relock that is still pending does not keep an
            // unloaded wallet in memory until it fires.
            try {
                wallet->chain().rpcRunLater(
                    "lockwallet(" + wallet->GetName() + ")",
                    [weak_wallet, relock_time] {
                        std::shared_ptr<CWallet> shared_wallet = weak_wallet.lock();
                        if (!shared_wallet) return;
                        // The comparison, the locking and the reset share one hold of the wallet
                        // lock, so a new unlock cannot slip in between them and be ended by an old
                        // task.
                        std::lock_guard lock(shared_wallet->m_wallet_mutex);
                        // A later unlock or a walletlock superseded this task.
                        if (shared_wallet->m_relock_time != relock_time) return;
                        // Two unlocks can share a time, such as 60 seconds asked at 1000 and 50
                        // seconds asked at 1010, both ending at 1060. Locking is right in either
                        // case.
                        shared_wallet->Lock();
                        shared_wallet->m_relock_time = 0;
                    },
                    timeout);
            } catch (...) {
                // Without a relock task the unlock would last for good:
                // lock again before the error reaches the caller.
                std::lock_guard lock(wallet->m_wallet_mutex);
                // m_unlock_mutex is still held here, so this ends the call's own unlock and not
                // that of a later walletpassphrase.
                wallet->Lock();
                wallet->m_relock_time = 0;
                throw;
            }
            return UniValue::VNULL;
        },
    };
}

// Checks and changes the passphrase under one hold of the wallet lock. The command itself leaves
// m_relock_time alone, so a timed unlock in force keeps its deadline and its pending task.
RPCHelpMan walletpassphrasechange()
{
    return RPCHelpMan{
        "walletpassphrasechange",
        "\nChanges the wallet passphrase from 'oldpassphrase' to 'newpassphrase'.\n",
        {
            {"oldpassphrase", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The current passphrase"},
            {"newpassphrase", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The new passphrase"},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("walletpassphrasechange", "\"old one\" \"new one\"") +
                       FormatCurlExample("walletpassphrasechange", "\"old one\", \"new one\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);

            std::lock_guard lock(wallet->m_wallet_mutex);
            if (!wallet->HasEncryptionKeys()) {
                throw MakeRPCError(-15, NotEncryptedError("walletpassphrasechange"));
            }
            SecureString old_passphrase = PassphraseFromJson(request.m_params[0]);
            SecureString new_passphrase = PassphraseFromJson(request.m_params[1]);
            // An empty value is refused with -8 before the wallet is asked, which keeps it apart
            // from a wrong old passphrase, reported as -14.
            if (old_passphrase.empty() || new_passphrase.empty()) {
                throw MakeRPCError(-8, "passphrase cannot be empty");
            }
            if (!wallet->ChangePassphrase(old_passphrase, new_passphrase)) {
                throw MakeRPCError(-14, "Error: The wallet passphrase entered was incorrect.");
            }
            return UniValue::VNULL;
        },
    };
}

// Locks at once. It does not take m_unlock_mutex, so it can run between the unlock and the
// scheduling of a walletpassphrase call; the task scheduled afterwards then finds 0 instead of its
// own time and returns.
RPCHelpMan walletlock()
{
    return RPCHelpMan{
        "walletlock",
        "\nRemoves the wallet encryption key from memory, locking the wallet.\n"
        "After calling this method, you will need to call walletpassphrase again\n"
        "before being able to call any methods which require the wallet to be unlocked.\n",
        {},
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{"\nSet the passphrase for 2 minutes to perform a transaction\n" +
                       FormatCliExample("walletpassphrase", "\"my pass phrase\" 120") +
                       "\nPerform a send (requires passphrase set)\n" +
                       FormatCliExample("sendtoaddress", "\"" + HelpExampleAddresses().first + "\" 1.0") +
                       "\nClear the passphrase since we are done before 2 minutes is up\n" + FormatCliExample("walletlock", "") +
                       "\nAs a JSON-RPC call\n" + FormatCurlExample("walletlock", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);

            std::lock_guard lock(wallet->m_wallet_mutex);
            if (!wallet->HasEncryptionKeys()) {
                throw MakeRPCError(-15, NotEncryptedError("walletlock"));
            }
            // A pending relock task finds the relock time changed and does nothing.
            wallet->Lock();
            wallet->m_relock_time = 0;
            return UniValue::VNULL;
        },
    };
}

// Encrypts a wallet that has private keys and no encryption yet. The checks and the encryption run
// under one hold of the wallet lock, so two calls cannot both find the wallet unencrypted.
RPCHelpMan encryptwallet()
{
    return RPCHelpMan{
        "encryptwallet",
        "\nEncrypts the wallet with 'passphrase'. This is for first time encryption.\n"
        "After this, any calls that interact with private keys such as sending or signing \n"
        "will require the passphrase to be set prior the making these calls.\n"
        "Use the walletpassphrase call for this, and then walletlock call.\n"
        "If the wallet is already encrypted, use the walletpassphrasechange call.\n",
        {
            {"passphrase", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
             "The pass phrase to encrypt the wallet with. It must be at least 1 character, but should be long."},
        },
        RPCResult{RPCResult::Type::STR, "", "A string with further instructions"},
        RPCExampleText{"\nEncrypt your wallet\n" + FormatCliExample("encryptwallet", "\"my pass phrase\"") +
                       "\nNow set the passphrase to use the wallet, such as for signing or sending assets\n" +
                       FormatCliExample("walletpassphrase", "\"my pass phrase\"") + "\nNow we can do something like sign\n" +
                       FormatCliExample("signmessage", "\"address\" \"test message\"") + "\nNow lock the wallet again by removing the passphrase\n" +
                       FormatCliExample("walletlock", "") + "\nAs a JSON-RPC call\n" +
                       FormatCurlExample("encryptwallet", "\"my pass phrase\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            std::shared_ptr<CWallet> const wallet = GetWalletForJSONRPCRequest(request);

            std::lock_guard lock(wallet->m_wallet_mutex);
            // Tested before the encryption state, so a wallet without private keys gets -16
            // whether or not it has encryption keys.
            if (wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
                throw MakeRPCError(-16, "Error: wallet does not contain private keys, nothing to encrypt.");
            }
            if (wallet->HasEncryptionKeys()) {
                throw MakeRPCError(-15, "Error: running with an encrypted wallet, but encryptwallet was called.");
            }
            SecureString passphrase = PassphraseFromJson(request.m_params[0]);
            if (passphrase.empty()) throw MakeRPCError(-8, "passphrase cannot be empty");
            if (!wallet->EncryptWallet(passphrase)) {
                throw MakeRPCError(-16, "Error: Failed to encrypt the wallet.");
            }
            // A new backup is asked for because keys made from the new seed are not in earlier
            // ones.
            return "wallet encrypted; The keypool has been flushed and a new HD seed was generated (if you are using HD). "
                   "You need to make a new backup.";
        },
    };
}

} // namespace wallet
