// Turning an opened wallet store into a live wallet: loading its records,
// first-run set-up, the wallet options and the attachment to the chain.
#include <chainparams_globals.h>
#include <common/args.h>
#include <consensus/amount.h>
#include <logging.h>
#include <util/check.h>
#include <util/moneystr.h>
#include <util/time.h>
#include <util/translation.h>
#include <wallet/context.h>
#include <wallet/rescan.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>
#include <wallet/walletdb.h>
#include <wallet/walletdb_load.h>

#include <optional>
#include <string>

namespace wallet {
namespace {

// Above these amounts (base units) an option earns a "set very high" warning.
constexpr CAmount HIGH_TX_FEE_PER_KB{1000000};
constexpr CAmount HIGH_APS_FEE{10000};
constexpr CAmount HIGH_MAX_TX_FEE{100000000};

constexpr const char* PROGRAM_NAME{"Korvane Raze"};

bilingual_str AmountError(const std::string& option, const std::string& value)
{
    return tinyformat::format(Translate("Invalid amount for -%s=<amount>: '%s'"), option, value);
}

bilingual_str HighValueWarning(const std::string& option, const char* sentence)
{
    return tinyformat::format(Translate("%s is set very high!"), option) + Untranslated(" ") + Translate(sentence);
}

/** The amount of option, or empty with error (the amount error of the
 *  option, or error_text when given) when it does not parse. */
std::optional<CAmount> ParseAmountOption(const ArgsManager& args, const std::string& option, bilingual_str& error,
                                         const char* error_text = nullptr)
{
    const std::string value = args.GetArg("-" + option, "");
    std::optional<CAmount> amount = ParseMoneyAmount(value);
    if (!amount) {
        error = error_text ? tinyformat::format(Translate(error_text), value) : AmountError(option, value);
    }
    return amount;
}

/** Applies the fee, address-type and relay options; false with error at the
 *  first option that is refused. */
bool ApplyWalletOptions(CWallet& wallet, const ArgsManager& args, interfaces::Chain* chain, bilingual_str& error,
                        std::vector<bilingual_str>& warnings)
{
    if (const std::string value = args.GetArg("-addresstype", ""); !value.empty()) {
        const std::optional<OutputType> parsed = ParseOutputType(value);
        if (!parsed) {
            error = tinyformat::format(Translate("Unknown address type '%s'"), value);
            return false;
        }
        wallet.m_default_address_type = *parsed;
    }
    if (const std::string value = args.GetArg("-changetype", ""); !value.empty()) {
        const std::optional<OutputType> parsed = ParseOutputType(value);
        if (!parsed) {
            error = tinyformat::format(Translate("Unknown change type '%s'"), value);
            return false;
        }
        wallet.m_default_change_type = *parsed;
    }
    if (args.IsArgSet("-mintxfee")) {
        const std::optional<CAmount> fee = ParseAmountOption(args, "mintxfee", error);
        if (!fee) return false;
        if (*fee > HIGH_TX_FEE_PER_KB) {
            warnings.push_back(HighValueWarning("-mintxfee", "This is the minimum transaction fee you pay on every transaction."));
        }
        wallet.m_min_fee = CFeeRate{*fee};
    }
    if (args.IsArgSet("-maxapsfee")) {
        const std::string value = args.GetArg("-maxapsfee", "");
        CAmount fee;
        if (value == "-1") {
            // Partial spend avoidance switched off entirely.
            fee = -1;
        } else {
            const std::optional<CAmount> parsed = ParseAmountOption(args, "maxapsfee", error);
            if (!parsed) return false;
            fee = *parsed;
            if (fee > HIGH_APS_FEE) {
                warnings.push_back(HighValueWarning("-maxapsfee", "This is the maximum transaction fee you pay (in addition to the normal fee) "
                                                                  "to prioritize partial spend avoidance over regular coin selection."));
            }
        }
        wallet.m_max_aps_fee = fee;
    }
    if (args.IsArgSet("-fallbackfee")) {
        const std::optional<CAmount> fee = ParseAmountOption(args, "fallbackfee", error, "Invalid amount for -fallbackfee=<amount>: '%s'");
        if (!fee) return false;
        if (*fee > HIGH_TX_FEE_PER_KB) {
            warnings.push_back(HighValueWarning("-fallbackfee", "This is the transaction fee you may pay when fee estimates are not available."));
        }
        wallet.m_fallback_fee = CFeeRate{*fee};
    }
    // A zero fallback fee switches the fallback off.
    wallet.m_allow_fallback_fee = wallet.m_fallback_fee.GetFeePerK() != 0;
    if (args.IsArgSet("-discardfee")) {
        const std::optional<CAmount> fee = ParseAmountOption(args, "discardfee", error, "Invalid amount for -discardfee=<amount>: '%s'");
        if (!fee) return false;
        if (*fee > HIGH_TX_FEE_PER_KB) {
            warnings.push_back(HighValueWarning("-discardfee", "This is the transaction fee you may discard if change is smaller than dust at this level"));
        }
        wallet.m_discard_rate = CFeeRate{*fee};
    }
    if (args.IsArgSet("-paytxfee")) {
        const std::optional<CAmount> fee = ParseAmountOption(args, "paytxfee", error);
        if (!fee) return false;
        if (*fee > HIGH_TX_FEE_PER_KB) {
            warnings.push_back(HighValueWarning("-paytxfee", "This is the transaction fee you will pay if you send a transaction."));
        }
        wallet.m_pay_tx_fee = CFeeRate{*fee, 1000};
        if (chain && wallet.m_pay_tx_fee < chain->relayMinFee()) {
            error = tinyformat::format(Translate("Invalid amount for -paytxfee=<amount>: '%s' (must be at least %s)"), args.GetArg("-paytxfee", ""),
                                       chain->relayMinFee().ToString());
            return false;
        }
    }
    if (args.IsArgSet("-maxtxfee")) {
        const std::optional<CAmount> fee = ParseAmountOption(args, "maxtxfee", error);
        if (!fee) return false;
        if (*fee > HIGH_MAX_TX_FEE) {
            warnings.push_back(Translate("-maxtxfee is set very high! Fees this large could be paid on a single transaction."));
        }
        if (chain && CFeeRate{*fee, 1000} < chain->relayMinFee()) {
            error = tinyformat::format(
                Translate("Invalid amount for -maxtxfee=<amount>: '%s' (must be at least the minrelay fee of %s to prevent stuck transactions)"),
                args.GetArg("-maxtxfee", ""), chain->relayMinFee().ToString());
            return false;
        }
        wallet.m_default_max_tx_fee = *fee;
    } else if (g_con_any_asset_fees) {
        wallet.m_default_max_tx_fee = MAX_MONEY;
    }
    if (args.IsArgSet("-consolidatefeerate")) {
        const std::optional<CAmount> rate = ParseAmountOption(args, "consolidatefeerate", error);
        if (!rate) return false;
        wallet.m_consolidate_feerate = CFeeRate{*rate};
    }
    if (chain && chain->relayMinFee().GetFeePerK() > HIGH_TX_FEE_PER_KB) {
        warnings.push_back(HighValueWarning("-minrelaytxfee", "The wallet will avoid paying less than the minimum relay fee."));
    }
    wallet.m_confirm_target = static_cast<unsigned int>(args.GetIntArg("-txconfirmtarget", 6));
    wallet.m_spend_zero_conf_change = args.GetBoolArg("-spendzeroconfchange", true);
    wallet.m_signal_rbf = args.GetBoolArg("-walletrbf", true);
    return true;
}

/** Keys for every active manager of a wallet without descriptors, or the
 *  descriptor managers; false at the first manager that cannot set up
 *  (caller holds the wallet lock). */
bool SetupInitialKeys(CWallet& wallet)
{
    if (wallet.IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) {
        wallet.SetupDescriptorScriptPubKeyMans();
        return true;
    }
    for (ScriptPubKeyMan* spk_man : wallet.GetActiveScriptPubKeyMans()) {
        if (!spk_man->SetupGeneration(/*force=*/false)) return false;
    }
    return true;
}

} // namespace

std::shared_ptr<CWallet> CWallet::Create(WalletContext& context, const std::string& name, std::unique_ptr<WalletDatabase> database,
                                         uint64_t creation_flags, bilingual_str& error, std::vector<bilingual_str>& warnings)
{
    CHECK_NONFATAL(context.args);
    ArgsManager& args = *context.args;
    interfaces::Chain* chain = context.chain;
    const std::string wallet_file = database->Filename();
    const int64_t start_ms = GetTimeMillis();

    // Every failure below drops the only reference: the wallet is released
    // (logged, flushed, destroyed) on the way out.
    std::shared_ptr<CWallet> wallet(new CWallet(chain, name, args, std::move(database)), ReleaseWallet);

    bool rescan_required = false;
    const WalletLoadStatus load_status = wallet->LoadFromDatabase();
    switch (load_status) {
    case WalletLoadStatus::Loaded:
        break;
    case WalletLoadStatus::Corrupt:
        error = tinyformat::format(Translate("Error loading %s: Wallet corrupted"), wallet_file);
        return nullptr;
    case WalletLoadStatus::NoncriticalErrors:
        warnings.push_back(tinyformat::format(Translate("Error reading %s! All keys read correctly, but transaction data or address book "
                                                        "entries might be missing or incorrect."),
                                              wallet_file));
        break;
    case WalletLoadStatus::TooNew:
        error = tinyformat::format(Translate("Error loading %s: Wallet requires newer version of %s"), wallet_file, PROGRAM_NAME);
        return nullptr;
    case WalletLoadStatus::SignerSupportMissing:
        error = tinyformat::format(Translate("Error loading %s: External signer wallet being loaded without external signer support compiled"),
                                   wallet_file);
        return nullptr;
    case WalletLoadStatus::NeedsRewrite:
        error = tinyformat::format(Translate("Wallet needed to be rewritten: restart %s to complete"), PROGRAM_NAME);
        return nullptr;
    case WalletLoadStatus::OverKeyBound:
        error = tinyformat::format(Untranslated("Error loading %s: %s"), wallet_file, wallet->LoadRefusal());
        return nullptr;
    case WalletLoadStatus::OutOfMemory:
        error = Untranslated(OutOfMemoryLoadText(wallet_file));
        return nullptr;
    case WalletLoadStatus::NeedsRescan:
        warnings.push_back(
            tinyformat::format(Translate("Error reading %s! Transaction data may be missing or incorrect. Rescanning wallet."), wallet_file));
        rescan_required = true;
        break;
    default:
        error = tinyformat::format(Translate("Error loading %s"), wallet_file);
        return nullptr;
    }

    const bool first_run = wallet->GetAllScriptPubKeyMans().empty() && !wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS) &&
                           !wallet->IsWalletFlagSet(WALLET_FLAG_BLANK_WALLET);
    if (first_run) {
        wallet->RaiseWalletVersion(FEATURE_NEWEST);
        wallet->AddWalletFlags(creation_flags);
        if (!wallet->IsWalletFlagSet(WALLET_FLAG_DESCRIPTORS)) wallet->SetupLegacyScriptPubKeyMan();
        if ((creation_flags & WALLET_FLAG_EXTERNAL_SIGNER) ||
            !(creation_flags & (WALLET_FLAG_DISABLE_PRIVATE_KEYS | WALLET_FLAG_BLANK_WALLET))) {
            std::lock_guard lock(wallet->m_wallet_mutex);
            if (!SetupInitialKeys(*wallet)) {
                error = Translate("Unable to generate initial keys");
                return nullptr;
            }
        }
        // The new wallet has seen the chain up to its tip.
        if (chain) wallet->chainStateFlushed(chain->getTipLocator());
    } else if (creation_flags & WALLET_FLAG_DISABLE_PRIVATE_KEYS) {
        error = tinyformat::format(Translate("Error loading %s: Private keys can only be disabled during creation"), wallet_file);
        return nullptr;
    } else if (wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        for (ScriptPubKeyMan* spk_man : wallet->GetActiveScriptPubKeyMans()) {
            if (spk_man->HavePrivateKeys()) {
                warnings.push_back(
                    tinyformat::format(Translate("Warning: Private keys detected in wallet {%s} with disabled private keys"), wallet_file));
                break;
            }
        }
    }

    if (!ApplyWalletOptions(*wallet, args, chain, error, warnings)) return nullptr;

    wallet->WalletLogPrintf("Wallet completed loading in %15dms\n", GetTimeMillis() - start_ms);

    // A locked wallet is left as it is (the managers refuse without keys).
    wallet->TopUpKeyPool();

    if (chain && !ConnectToChain(wallet, *chain, rescan_required, error, warnings)) return nullptr;

    {
        std::lock_guard lock(wallet->m_wallet_mutex);
        wallet->m_broadcast_transactions = args.GetBoolArg("-walletbroadcast", true);
        wallet->WalletLogPrintf("setKeyPool.size() = %u\n", wallet->GetKeyPoolSize());
        wallet->WalletLogPrintf("mapWallet.size() = %u\n", wallet->mapWallet.size());
        wallet->WalletLogPrintf("m_address_book.size() = %u\n", wallet->m_address_book.size());
    }
    return wallet;
}

bool CWallet::ConnectToChain(const std::shared_ptr<CWallet>& wallet, interfaces::Chain& chain, bool rescan_required, bilingual_str& error,
                             std::vector<bilingual_str>& warnings)
{
    std::lock_guard lock(wallet->m_wallet_mutex);
    assert(!wallet->m_chain || wallet->m_chain == &chain);
    wallet->m_chain = &chain;

    // Registered before the rescan: a block connected meanwhile waits for
    // the wallet lock and is offered after the scan (at worst twice, which
    // changes nothing for a transaction already recorded in that block).
    wallet->m_chain_notifications_handler = chain.handleNotifications(wallet);

    // Read whether or not a rescan is required: the stored best block also
    // bounds the blocks of records the node no longer knows.
    CBlockLocator locator;
    const bool have_locator = WalletBatch(wallet->GetDatabase()).ReadBestBlock(locator);
    if (!have_locator) locator.SetNull();
    wallet->NoteStoredBestBlock(locator);
    int rescan_height = 0;
    if (!rescan_required && have_locator) {
        if (const std::optional<int> fork_height = chain.findLocatorFork(locator)) rescan_height = *fork_height;
    }

    const std::optional<int> tip_height = chain.getHeight();
    if (!tip_height) {
        wallet->m_last_block_processed.SetNull();
        wallet->m_last_block_processed_height = -1;
        return true;
    }
    wallet->m_last_block_processed = chain.getBlockHash(*tip_height);
    wallet->m_last_block_processed_height = *tip_height;
    if (*tip_height == rescan_height) return true;

    if (chain.havePruned()) {
        int block_height = *tip_height;
        while (block_height > 0 && chain.haveBlockOnDisk(block_height - 1) && rescan_height != block_height) --block_height;
        if (rescan_height != block_height) {
            error = Translate("Prune: last wallet synchronisation goes beyond pruned data. You need to -reindex (download the whole "
                              "blockchain again in case of pruned node)");
            return false;
        }
    }

    chain.initMessage(Translate("Rescanning…").translated);
    wallet->WalletLogPrintf("Rescanning last %i blocks (from block %i)...\n", *tip_height - rescan_height, rescan_height);

    const std::set<ScriptPubKeyMan*> managers = wallet->GetAllScriptPubKeyMans();
    if (!managers.empty()) {
        std::optional<int64_t> time_first_key;
        for (const ScriptPubKeyMan* spk_man : managers) {
            const int64_t time = spk_man->GetTimeFirstKey();
            if (!time_first_key || time < *time_first_key) time_first_key = time;
        }
        int found_height;
        if (chain.findFirstBlockWithTimeAndHeight(*time_first_key - TIMESTAMP_WINDOW, rescan_height,
                                                  interfaces::FoundBlock().height(found_height))) {
            rescan_height = found_height;
        }
    }

    {
        // Blocks after the tip read above reach the wallet as notifications.
        RescanReservation reserver(*wallet);
        if (!reserver.reserve() ||
            wallet->ScanBlocksForWallet(chain.getBlockHash(rescan_height), rescan_height, /*max_height=*/std::nullopt, reserver,
                                        /*update=*/true)
                    .status != ScanResult::SUCCESS) {
            error = Translate("Failed to rescan the wallet during initialization");
            return false;
        }
    }
    (void)warnings;
    wallet->chainStateFlushed(chain.getTipLocator());
    wallet->GetDatabase().IncrementUpdateCounter();
    return true;
}

} // namespace wallet
