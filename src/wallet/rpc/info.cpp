// listwallets, listwalletdir, getwalletinfo: what is loaded, what the
// wallet directory holds, and one wallet's state.
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <core_io.h>
#include <rpc/blockchain_commands.h>
#include <util/time.h>
#include <wallet/context.h>
#include <wallet/db.h>
#include <wallet/features.h>
#include <wallet/legacy_spkm.h>
#include <wallet/receive.h>
#include <wallet/records.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletutil.h>

#include <mutex>

namespace wallet {

// Answers three read-only queries: the names of the loaded wallets, the databases found under the
// wallet directory, and a status report on one wallet. Each function returns an RPCHelpMan that
// pairs the help and result description with a lambda, and the work happens in the lambda when the
// command runs. The two that look inside a wallet take its m_wallet_mutex before reading, while
// the directory listing goes by paths alone and takes no wallet lock. Keys pushed in a lambda
// should stay in step with the RPCResult rows above it, since those rows are what callers read as
// the reply's format.
RPCHelpMan listwallets()
{
    return RPCHelpMan{
        "listwallets",
        "Returns a list of currently loaded wallets.\nFor full information on the wallet, use \"getwalletinfo\"\n",
        {},
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::STR, "walletname", "the wallet name"},
                  }},
        RPCExampleText{FormatCliExample("listwallets", "") + FormatCurlExample("listwallets", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            WalletContext& context = RequireWalletContext(request.m_context);
            UniValue out(UniValue::VARR);
            for (const std::shared_ptr<CWallet>& wallet : GetWallets(context)) {
                // The guard lives for one pass of the loop, so this loop holds one wallet's mutex
                // at a time and a busy wallet delays the listing only until its own turn is over.
                std::lock_guard lock(wallet->m_wallet_mutex);
                out.push_back(wallet->GetName());
            }
            return out;
        }};
}

// Lists what is on disk instead of what is loaded, which is why the lambda leaves its request
// unused and needs no wallet context. The names come straight from the paths that ListDatabases
// reports for the wallet directory.
RPCHelpMan listwalletdir()
{
    return RPCHelpMan{
        "listwalletdir",
        "Returns a list of wallets in the wallet directory.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::ARR, "wallets", "",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::STR, "name", "The wallet name"},
                            }},
                       }},
                  }},
        RPCExampleText{FormatCliExample("listwalletdir", "") + FormatCurlExample("listwalletdir", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            UniValue wallets(UniValue::VARR);
            for (const fs::path& path : ListDatabases(GetWalletDir())) {
                UniValue entry(UniValue::VOBJ);
                // The path is converted to UTF-8 explicitly, because JSON text is UTF-8 while a
                // native path may use another encoding, as on Windows.
                entry.pushKV("name", PathToUtf8String(path));
                wallets.push_back(std::move(entry));
            }
            UniValue out(UniValue::VOBJ);
            // The array is wrapped in an object, unlike the bare array of listwallets, so callers
            // must read it through the "wallets" key.
            out.pushKV("wallets", std::move(wallets));
            return out;
        }};
}

// Collects the state of the wallet the request selects into one object. Everything after the lock
// is read under a single hold of the wallet mutex. Several keys are conditional: they are left out
// when they do not apply, whereas "scanning" is always present and changes its type instead.
RPCHelpMan getwalletinfo()
{
    return RPCHelpMan{
        "getwalletinfo",
        "Returns an object containing various wallet state info.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "walletname", "the wallet name"},
                      {RPCResult::Type::NUM, "walletversion", "the wallet version"},
                      {RPCResult::Type::STR, "format", "the database format (bdb or sqlite)"},
                      {RPCResult::Type::AMOUNT, "balance", "DEPRECATED. Identical to getbalances().mine.trusted"},
                      {RPCResult::Type::AMOUNT, "unconfirmed_balance",
                       "DEPRECATED. Identical to getbalances().mine.untrusted_pending"},
                      {RPCResult::Type::AMOUNT, "immature_balance", "DEPRECATED. Identical to getbalances().mine.immature"},
                      {RPCResult::Type::NUM, "txcount", "the total number of transactions in the wallet"},
                      {RPCResult::Type::TIMESTAMP, "keypoololdest", /*optional=*/true,
                       "the " + rpc_blockchain::UNIX_EPOCH_TIME + " of the oldest pre-generated key in the key pool. Legacy wallets only."},
                      {RPCResult::Type::NUM, "keypoolsize", "how many new keys are pre-generated (only counts external keys)"},
                      {RPCResult::Type::NUM, "keypoolsize_hd_internal", /*optional=*/true,
                       "how many new keys are pre-generated for internal use (used for change outputs, only appears if the "
                       "wallet is using this feature, otherwise external keys are used)"},
                      {RPCResult::Type::TIMESTAMP, "unlocked_until", /*optional=*/true,
                       "the " + rpc_blockchain::UNIX_EPOCH_TIME + " until which the wallet is unlocked for transfers, or 0 if the wallet is "
                                                  "locked (only present for passphrase-encrypted wallets)"},
                      {RPCResult::Type::AMOUNT, "paytxfee", "the transaction fee configuration, set in " + rpc_blockchain::CURRENCY_UNIT + "/kvB"},
                      {RPCResult::Type::STR_HEX, "hdseedid", /*optional=*/true,
                       "the Hash160 of the HD seed (only present when HD is enabled)"},
                      {RPCResult::Type::BOOL, "private_keys_enabled",
                       "false if privatekeys are disabled for this wallet (enforced watch-only wallet)"},
                      {RPCResult::Type::BOOL, "avoid_reuse", "whether this wallet tracks clean/dirty coins in terms of reuse"},
                      {RPCResult::Type::OBJ, "scanning", "current scanning details, or false if no scan is in progress",
                       {
                           {RPCResult::Type::NUM, "duration", "elapsed seconds since scan start"},
                           {RPCResult::Type::NUM, "progress", "scanning progress percentage [0.0, 1.0]"},
                       }},
                      {RPCResult::Type::BOOL, "descriptors", "whether this wallet uses descriptors for scriptPubKey management"},
                      {RPCResult::Type::BOOL, "external_signer",
                       "whether this wallet is configured to use an external signer such as a hardware wallet"},
                  }},
        RPCExampleText{FormatCliExample("getwalletinfo", "") + FormatCurlExample("getwalletinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // The reply covers at least every block the caller could know of.
            wallet->WaitUntilSyncedWithChain();
            // Taken only after the wait above has returned, so this command does not hold the
            // wallet while it waits for the chain. Keep that order when adding steps.
            std::lock_guard lock(wallet->m_wallet_mutex);

            // Counted once and used twice below: as "keypoolsize" itself and as the part
            // subtracted from the whole pool to get the internal count.
            const size_t external_keys = wallet->KeypoolCountExternalKeys();
            // One call supplies all three balance fields, so they describe the same moment. A
            // minimum depth of 0 sets no confirmation requirement here, and avoid_reuse is passed
            // as true whether or not the wallet has its avoid-reuse flag set.
            const Balance balance = GetBalance(*wallet, /*min_depth=*/0, /*avoid_reuse=*/true);
            UniValue out(UniValue::VOBJ);
            out.pushKV("walletname", wallet->GetName());
            out.pushKV("walletversion", wallet->GetVersion());
            out.pushKV("format", wallet->GetDatabase().Format());
            out.pushKV("balance", AmountMapToJson(balance.m_mine_trusted));
            out.pushKV("unconfirmed_balance", AmountMapToJson(balance.m_mine_untrusted_pending));
            out.pushKV("immature_balance", AmountMapToJson(balance.m_mine_immature));
            out.pushKV("txcount", uint64_t(wallet->mapWallet.size()));
            // An empty optional means there is no time to report, and the key is then omitted
            // rather than sent as 0, which a caller would read as a real timestamp.
            if (const std::optional<int64_t> oldest = wallet->GetOldestKeyPoolTime()) out.pushKV("keypoololdest", *oldest);
            out.pushKV("keypoolsize", uint64_t(external_keys));
            // The pointer is null for a wallet without a legacy key manager, and the seed lookup
            // is then skipped altogether.
            if (const LegacyScriptPubKeyMan* spk_man = wallet->GetLegacyScriptPubKeyMan()) {
                const CKeyHash& seed_id = spk_man->GetHDChain().seed_id;
                // A null seed id stands for no HD seed, so a legacy wallet without one gets no
                // "hdseedid" key instead of a string of zeros.
                if (!seed_id.IsNull()) out.pushKV("hdseedid", seed_id.GetHex());
            }
            if (wallet->CanSupportFeature(FEATURE_HD_SPLIT)) {
                // The internal count is what remains of the pool after the external keys: with
                // 2000 keys in total and 1000 external, it reports 1000. Both sides are cast to
                // signed before subtracting, because an unsigned difference would wrap to a huge
                // number if the external count were ever the larger.
                out.pushKV("keypoolsize_hd_internal", int64_t(wallet->GetKeyPoolSize()) - int64_t(external_keys));
            }
            // The key's mere presence tells callers that the wallet is encrypted. By the help text
            // above, a value of 0 then means locked, so the zero must be sent and not dropped.
            if (wallet->HasEncryptionKeys()) out.pushKV("unlocked_until", wallet->m_relock_time);
            out.pushKV("paytxfee", AmountToJson(wallet->m_pay_tx_fee.GetFeePerK()));
            // The stored flag says that private keys are disabled, while the field says that they
            // are enabled, hence the negation.
            out.pushKV("private_keys_enabled", !wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS));
            out.pushKV("avoid_reuse", wallet->IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE));
            // The start time is copied once, so the zero test and the duration below use the same
            // value even if the member changes in between. A start of 0 counts as no scan, since
            // subtracting it from the current time would yield a duration reaching back to the
            // clock's epoch.
            if (const int64_t start = wallet->m_scanning_start; wallet->m_scanning_wallet && start != 0) {
                UniValue scanning(UniValue::VOBJ);
                // Both times are in milliseconds and the integer division drops the fraction, so a
                // scan that has run for 12999 ms is reported as 12 seconds.
                scanning.pushKV("duration", (GetTimeMillis() - start) / 1000);
                scanning.pushKV("progress", wallet->m_scanning_progress.load());
                out.pushKV("scanning", std::move(scanning));
            } else {
                // Callers get the boolean false here and an object during a scan, so they have to
                // check the type before reading "duration" or "progress".
                out.pushKV("scanning", false);
            }
            out.pushKV("descriptors", wallet->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS));
            out.pushKV("external_signer", wallet->IsWalletFlagSet(WALLET_FLAG_EXTERNAL_SIGNER));
            return out;
        }};
}

} // namespace wallet
