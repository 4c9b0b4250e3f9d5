// Fee bumping (see wallet/feebumper.h).
//
// Units: fee rates are policy-asset values per 1000 virtual bytes. With fees
// payable in any asset, a fee is an amount of its own asset; the checks of a
// caller-given rate compare amounts of one asset (the old transaction's fee
// asset), converting every rate into it, and the maximum-fee limit is
// compared as a policy-asset value.
#include <wallet/feebumper.h>

#include <assets/exchange_rates.h>
#include <chainparams_globals.h>
#include <confidential_validation.h>
#include <interfaces/chain.h>
#include <policy/fees.h>
#include <policy/policy.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <pubkey.h>
#include <script/standard.h>
#include <tinyformat.h>
#include <util/moneystr.h>
#include <util/rbf.h>
#include <wallet/coincontrol.h>
#include <wallet/coinselection.h>
#include <wallet/coutput.h>
#include <wallet/fees.h>
#include <wallet/receive.h>
#include <wallet/records.h>
#include <wallet/spend.h>
#include <wallet/spend_size.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace wallet {
namespace {

/** The wallet's incremental relay fee never goes below this. */
constexpr CAmount WALLET_INCREMENTAL_RELAY_FEE{5000};
/** Coins added to a replacement must be confirmed. */
constexpr int BUMP_MIN_DEPTH{1};
// Passed as amount limits when CreateFeeBump lists coins to explain a failure.
constexpr CAmount LARGEST_AMOUNT{2100000000000000};
// One above the highest sequence that signals replacement under BIP 125, and one below the final
// value 0xffffffff, so that a lock time on the transaction stays in force.
constexpr uint32_t NON_REPLACEABLE_NSEQ{0xfffffffe};

// The ownership check and the debit in OldFeeIn share this filter. If they differed, an input
// could count as the wallet's own and yet add nothing to the debit, making the old fee too small.
isminefilter OwnershipFilter(const CWallet& wallet)
{
    const bool watch_only = wallet.GetLegacyScriptPubKeyMan() && wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    return watch_only ? isminefilter{ISMINE_WATCH_ONLY} : isminefilter{ISMINE_SPENDABLE};
}

/** The policy asset, or in Quillon mode the asset of the last explicit fee
 *  output. */
CAsset OldFeeAsset(const CTransaction& tx)
{
    CAsset asset = g_policy_asset;
    if (g_con_quillonmode) {
        for (const CTxOut& txout : tx.vout) {
            if (txout.IsFee()) asset = txout.nAsset.GetAsset();
        }
    }
    return asset;
}

/** What the old transaction paid in asset. */
CAmount OldFeeIn(const CWallet& wallet, const CWalletTx& wtx, const CAsset& asset, bool fee_outputs)
{
    // With fee outputs the fee is read directly. Otherwise it is what the inputs bring in beyond
    // the outputs: a debit of 100000 and outputs of 98000 give 2000. That subtraction holds only
    // if every input is the wallet's, which CheckBumpPreconditions has established before this is
    // called.
    if (fee_outputs) return AmountOf(GetFeeMap(*wtx.tx), asset);
    return AmountOf(CachedTxGetDebit(wallet, wtx, OwnershipFilter(wallet)), asset) - AmountOf(wtx.tx->GetValueOutMap(), asset);
}

// An output hiding only its amount or only its asset already fails. CreateFeeBump depends on this
// when it reads GetAmount() and GetAsset() from each payment.
bool AllOutputsExplicit(const CTransaction& tx)
{
    return std::all_of(tx.vout.begin(), tx.vout.end(),
                       [](const CTxOut& txout) { return txout.nValue.IsExplicit() && txout.nAsset.IsExplicit(); });
}

/** The key in an output's nonce bytes; an invalid key for anything else. */
CPubKey NonceKey(const CTxOut& txout)
{
    const std::vector<unsigned char>& bytes = txout.nNonce.vchCommitment;
    // Length and leading byte must agree: 33 bytes starting with 3 are taken as a key, 65 bytes
    // starting with 3 are not.
    if (bytes.size() == CPubKey::COMPRESSED_SIZE && (bytes[0] == 2 || bytes[0] == 3)) return CPubKey(bytes.begin(), bytes.end());
    if (bytes.size() == CPubKey::SIZE && (bytes[0] == 4 || bytes[0] == 6 || bytes[0] == 7)) return CPubKey(bytes.begin(), bytes.end());
    return CPubKey();
}

// The higher of the node's rate and the wallet's floor: a node rate of 1000 gives 5000, one of
// 8000 stays 8000.
CFeeRate IncrementalRate(const CWallet& wallet)
{
    return std::max(wallet.chain().relayIncrementalFee(), CFeeRate(WALLET_INCREMENTAL_RELAY_FEE));
}

/** The checks of a rate the caller gave, at the old transaction's signed
 *  size. */
FeeBumpResult CheckFeeRate(const CWallet& wallet, const CWalletTx& wtx, const CFeeRate& new_rate, std::vector<bilingual_str>& errors)
{
    const SignedTxSize signed_size = EstimateSignedTxSize(*wtx.tx, wallet, nullptr);
    const uint32_t max_size = signed_size.vsize > 0 ? static_cast<uint32_t>(signed_size.vsize) : 0;

    const CFeeRate mempool_min = wallet.chain().mempoolMinFee();
    // Both sides are policy-asset values for 1000 virtual bytes, so no conversion is needed here,
    // unlike in the comparisons below.
    if (new_rate.GetFee(1000) < mempool_min.GetFee(1000)) {
        errors.push_back(Untranslated(tinyformat::format("New fee rate (%s) is lower than the minimum fee rate (%s) to get into the mempool -- ",
                                                FormatMoney(new_rate.GetFee(1000)), FormatMoney(mempool_min.GetFee(1000)))));
        return FeeBumpResult::WALLET_ERROR;
    }

    // Only with both modes on can the old fee be in another asset. The totals below are all
    // amounts of this one asset; mixing assets would compare unrelated units.
    const CAsset check_asset = (g_con_any_asset_fees && g_con_quillonmode) ? OldFeeAsset(*wtx.tx) : g_policy_asset;
    const CAmount new_total = new_rate.GetFeeInAsset(max_size, check_asset);

    const CAmount old_fee = OldFeeIn(wallet, wtx, check_asset, g_con_quillonmode);
    const int64_t old_vsize = GetVirtualTransactionSize(*wtx.tx, 0, 0);
    // The old rate comes from the old transaction's actual size, but is charged at the estimated
    // signed size. A fee of 2000 at 200 vbytes is 10000 per 1000; an estimate of 202 vbytes makes
    // old_part 2020. With the policy asset and an incremental rate of 5000, another 1010 is added,
    // so new_total must reach 3030.
    const CFeeRate old_rate(old_fee, static_cast<uint32_t>(std::max<int64_t>(old_vsize, 0)));
    const CAmount old_part = old_rate.GetFee(max_size);
    const CAmount incremental_part = IncrementalRate(wallet).GetFeeInAsset(max_size, check_asset);
    const CAmount minimum_total = SaturatingAdd(old_part, incremental_part);
    if (new_total < minimum_total) {
        errors.push_back(Untranslated(tinyformat::format("Insufficient total fee %s, must be at least %s (oldFee %s + incrementalFee %s)",
                                                FormatMoney(new_total), FormatMoney(minimum_total), FormatMoney(old_part),
                                                FormatMoney(incremental_part))));
        return FeeBumpResult::INVALID_PARAMETER;
    }

    // The required fee is a policy-asset value: compared in the check asset,
    // like the incremental part, so that an asset worth less than the policy
    // asset is not held to too small a fee (nor one worth more to too large).
    const CAmount required = GetRequiredFeeRate(wallet).GetFeeInAsset(max_size, check_asset);
    if (new_total < required) {
        errors.push_back(
            Untranslated(tinyformat::format("Insufficient total fee (cannot be less than required fee %s)", FormatMoney(required))));
        return FeeBumpResult::INVALID_PARAMETER;
    }

    CAmount fee_value = new_total;
    if (g_con_any_asset_fees) {
        fee_value = ExchangeRateMap::GetInstance().ValueInPolicyAsset(new_total, check_asset);
        // A positive fee valued at zero would pass under any limit, so it is refused before the
        // comparison with m_default_max_tx_fee.
        if (new_total > 0 && fee_value == 0) {
            errors.push_back(Untranslated("Fee asset has no exchange rate on this node; cannot enforce the maximum-fee limit"));
            return FeeBumpResult::WALLET_ERROR;
        }
    }
    if (fee_value > wallet.m_default_max_tx_fee) {
        errors.push_back(Untranslated(tinyformat::format("Specified or calculated fee %s is too high (cannot be higher than -maxtxfee %s)",
                                                FormatMoney(fee_value), FormatMoney(wallet.m_default_max_tx_fee))));
        return FeeBumpResult::WALLET_ERROR;
    }
    return FeeBumpResult::OK;
}

} // namespace

// Stops at the first failed condition and adds one message for it, so the order decides which
// reason the user sees. Descendants give INVALID_PARAMETER, the other refusals WALLET_ERROR. The
// callers here hold m_wallet_mutex during the call and while they use wtx.
FeeBumpResult CheckBumpPreconditions(const CWallet& wallet, const CWalletTx& wtx, std::vector<bilingual_str>& errors,
                                     bool require_explicit)
{
    const uint256& txid = wtx.tx->GetHash();
    // Replacing a transaction invalidates whatever spends its outputs. The wallet is asked as well
    // as the mempool because it may hold a spend that the mempool does not.
    if (wallet.HasWalletSpend(txid)) {
        errors.push_back(Untranslated("Transaction has descendants in the wallet"));
        return FeeBumpResult::INVALID_PARAMETER;
    }
    if (wallet.chain().hasDescendantsInMempool(txid)) {
        errors.push_back(Untranslated("Transaction has descendants in the mempool"));
        return FeeBumpResult::INVALID_PARAMETER;
    }
    // Only depth 0, meaning unconfirmed, may be bumped; a positive depth is mined and a negative
    // one conflicts with a mined transaction.
    if (wallet.GetTxDepthInMainChain(wtx) != 0) {
        errors.push_back(Untranslated("Transaction has been mined, or is conflicted with a mined transaction"));
        return FeeBumpResult::WALLET_ERROR;
    }
    if (!SignalsReplaceability(*wtx.tx)) {
        errors.push_back(Untranslated("Transaction is not BIP 125 replaceable"));
        return FeeBumpResult::WALLET_ERROR;
    }
    // Each transaction is bumped at most once. To raise the fee again, the replacement has to be
    // bumped, not the original.
    const auto replaced = wtx.mapValue.find("replaced_by_txid");
    if (replaced != wtx.mapValue.end()) {
        errors.push_back(Untranslated(
            tinyformat::format("Cannot bump transaction %s which was already bumped by transaction %s", txid.GetHex(), replaced->second)));
        return FeeBumpResult::WALLET_ERROR;
    }
    // An input of someone else could not be signed again by this wallet, and its value would be
    // missing from the debit.
    if (!AllInputsMine(wallet, *wtx.tx, OwnershipFilter(wallet))) {
        errors.push_back(Untranslated("Transaction contains inputs that don't belong to this wallet"));
        return FeeBumpResult::WALLET_ERROR;
    }
    if (require_explicit && !AllOutputsExplicit(*wtx.tx)) {
        errors.push_back(Translate("This transaction is confidential. Increasing the fee rewrites its amounts in the clear, which can "
                                   "only be done to a transparent transaction."));
        return FeeBumpResult::WALLET_ERROR;
    }
    return FeeBumpResult::OK;
}

bool CanBumpFee(const CWallet& wallet, const uint256& txid)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    const CWalletTx* wtx = wallet.GetWalletTx(txid);
    if (!wtx) return false;
    std::vector<bilingual_str> errors;
    return CheckBumpPreconditions(wallet, *wtx, errors, /*require_explicit=*/true) == FeeBumpResult::OK;
}

// Differs from CanBumpFee only in leaving out the explicit-output condition: a confidential
// transaction that meets the others gives true here and false there.
bool CanReplaceTransaction(const CWallet& wallet, const uint256& txid)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    const CWalletTx* wtx = wallet.GetWalletTx(txid);
    if (!wtx) return false;
    std::vector<bilingual_str> errors;
    return CheckBumpPreconditions(wallet, *wtx, errors, /*require_explicit=*/false) == FeeBumpResult::OK;
}

// An empty result means either that the bump is possible or that the wallet does not know txid, so
// it cannot serve as a test that the transaction exists.
bilingual_str GetBumpFeeRefusal(const CWallet& wallet, const uint256& txid)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    const CWalletTx* wtx = wallet.GetWalletTx(txid);
    if (!wtx) return {};
    std::vector<bilingual_str> errors;
    if (CheckBumpPreconditions(wallet, *wtx, errors, /*require_explicit=*/true) == FeeBumpResult::OK || errors.empty()) return {};
    return errors.front();
}

// old_fee must already be a policy-asset value, since the incremental rate added to it is one.
CFeeRate EstimateBumpFeeRate(const CWallet& wallet, const CWalletTx& wtx, CAmount old_fee, const CCoinControl& coin_control)
{
    const int64_t vsize = GetVirtualTransactionSize(*wtx.tx, 0, 0);
    const CFeeRate old_rate(old_fee, static_cast<uint32_t>(std::max<int64_t>(vsize, 0)));
    // The extra 1 makes up for the division rounding down. A fee of 1000 at 141 vbytes gives 7092
    // per 1000; with 1 and an incremental rate of 5000 the result is 12093, unless the wallet's
    // minimum rate is higher.
    CAmount per_k = SaturatingAdd(old_rate.GetFeePerK(), CAmount{1});
    per_k = SaturatingAdd(per_k, IncrementalRate(wallet).GetFeePerK());
    return std::max(CFeeRate(per_k), GetMinimumFeeRate(wallet, coin_control, nullptr));
}

// Builds the unsigned replacement; SignFeeBump and CommitFeeBump follow in that order. old_fee is
// set once the preconditions hold, so it may be filled in even when a later step fails, whereas
// new_fee and mtx are written only on success.
FeeBumpResult CreateFeeBump(CWallet& wallet, const uint256& txid, const CCoinControl& coin_control, std::vector<bilingual_str>& errors,
                            CAmount& old_fee, CAmount& new_fee, CMutableTransaction& mtx)
{
    // Changes go into a copy. The caller's coin_control stays as given, and its m_feerate still
    // tells below whether the rate was chosen or has to be estimated.
    CCoinControl bump_control = coin_control;
    std::lock_guard lock(wallet.m_wallet_mutex);
    errors.clear();

    const auto it = wallet.mapWallet.find(txid);
    if (it == wallet.mapWallet.end()) {
        errors.push_back(Untranslated("Invalid or non-wallet transaction id"));
        return FeeBumpResult::INVALID_ADDRESS_OR_KEY;
    }
    const CWalletTx& wtx = it->second;
    const FeeBumpResult checked = CheckBumpPreconditions(wallet, wtx, errors, /*require_explicit=*/true);
    if (checked != FeeBumpResult::OK) return checked;

    // Payments are kept as they are; change is made afresh to the same
    // destinations.
    std::vector<WalletRecipient> recipients;
    // One destination per asset: if the old transaction has two change outputs in the same asset,
    // the later one's destination is kept.
    std::map<CAsset, CTxDestination> change_destinations;
    for (const CTxOut& txout : wtx.tx->vout) {
        if (OutputIsChange(wallet, txout)) {
            CTxDestination dest;
            if (!ExtractDestination(txout.scriptPubKey, dest)) dest = CNoDestination();
            change_destinations[txout.nAsset.GetAsset()] = dest;
            continue;
        }
        // A fee output is not a payment. Kept as a recipient, it would pay the old fee on top of
        // the new one.
        if (g_con_quillonmode && txout.IsFee()) continue;
        WalletRecipient recipient;
        recipient.script = txout.scriptPubKey;
        recipient.amount = txout.nValue.GetAmount();
        recipient.asset = txout.nAsset.GetAsset();
        recipient.blinding_pubkey = NonceKey(txout);
        // Recipients keep their full amounts, so the higher fee has to come out of change or added
        // inputs.
        recipient.subtract_fee = false;
        recipients.push_back(std::move(recipient));
    }

    const CAsset old_fee_asset = OldFeeAsset(*wtx.tx);
    old_fee = OldFeeIn(wallet, wtx, old_fee_asset, g_con_quillonmode || g_con_any_asset_fees);

    if (g_con_any_asset_fees) {
        if (!bump_control.m_fee_asset) bump_control.m_fee_asset = old_fee_asset;
        const CAsset& fee_asset = *bump_control.m_fee_asset;
        // The fee asset may have had no change before, for example when the caller picks another
        // asset for the bump. Coins added for the fee can then leave change that needs a
        // destination. No blinding key is requested because the replacement is built unblinded.
        if (!change_destinations.count(fee_asset)) {
            CTxDestination dest;
            bilingual_str error;
            const OutputType type = wallet.m_default_change_type.value_or(wallet.m_default_address_type);
            if (!wallet.GetNewChangeDestination(type, dest, error, /*add_blinding_key=*/false)) {
                errors.push_back(error);
                return FeeBumpResult::WALLET_ERROR;
            }
            change_destinations[fee_asset] = dest;
        }
    }
    bump_control.m_change_destinations = std::move(change_destinations);

    if (coin_control.m_feerate) {
        const FeeBumpResult rate_checked = CheckFeeRate(wallet, wtx, *coin_control.m_feerate, errors);
        if (rate_checked != FeeBumpResult::OK) return rate_checked;
    } else {
        // Converted first because EstimateBumpFeeRate works in policy-asset values. The old_fee
        // returned to the caller stays an amount of its own asset.
        const CAmount old_fee_value =
            g_con_any_asset_fees ? ExchangeRateMap::GetInstance().ValueInPolicyAsset(old_fee, old_fee_asset) : old_fee;
        bump_control.m_feerate = EstimateBumpFeeRate(wallet, wtx, old_fee_value, bump_control);
    }

    // Reusing the old inputs makes the two transactions conflict, so at most one of them can
    // confirm. Without this the payments could be made twice.
    for (const CTxIn& txin : wtx.tx->vin) bump_control.SelectOutpoint(txin.prevout);
    bump_control.m_allow_other_inputs = true;
    // Added inputs must be unblinded too, as the replacement is written in the clear; the probe
    // below covers the case where the fee asset has no such coins.
    bump_control.m_explicit_only = true;
    bump_control.m_min_depth = BUMP_MIN_DEPTH;

    SharedTransaction built;
    CAmount fee{0};
    int change_position{-1};
    bilingual_str error;
    SmartFeeDetail fee_info;
    if (!CreateTransaction(wallet, recipients, built, fee, change_position, error, bump_control, fee_info, /*sign=*/false)) {
        if (g_con_any_asset_fees) {
            // The probe leaves m_explicit_only unset so that confidential coins are listed too;
            // with the bump's own settings it could not tell "only confidential coins" from "no
            // coins".
            CCoinControl probe;
            probe.m_min_depth = bump_control.m_min_depth;
            const CAsset fee_asset = *bump_control.m_fee_asset;
            std::vector<COutput> coins;
            {
                // The mutex is already held since the top of the function; this nested guard
                // relies on it being recursive.
                std::lock_guard probe_lock(wallet.m_wallet_mutex);
                AvailableCoins(wallet, coins, &probe, 1, LARGEST_AMOUNT, LARGEST_AMOUNT, 0, &fee_asset);
            }
            bool any_explicit = false;
            bool any_confidential = false;
            for (const COutput& coin : coins) {
                (IsOutputConfidential(*coin.wtx, coin.n) ? any_confidential : any_explicit) = true;
            }
            // One explicit coin is enough to fall through to the general message, as the failure
            // then has another cause, such as too little value.
            if (!any_explicit && any_confidential) {
                errors.push_back(Untranslated(
                    "Cannot bump the fee in this asset: the wallet holds it only in confidential outputs, and a fee bump has to be "
                    "an unblinded transaction. Bump in another asset, or send the confidential balance to yourself unblinded first."));
                return FeeBumpResult::WALLET_ERROR;
            }
        }
        errors.push_back(Translate("Unable to create transaction.") + Untranslated(" ") + error);
        return FeeBumpResult::WALLET_ERROR;
    }

    new_fee = fee;
    mtx = CMutableTransaction(*built);
    if (!bump_control.m_signal_rbf.value_or(wallet.m_signal_rbf)) {
        // This has to happen before signing, because signatures normally commit to the sequence
        // numbers. Inputs above the signalling range keep their value.
        for (CTxIn& txin : mtx.vin) {
            if (txin.nSequence <= REPLACEABLE_NSEQ_MAX) txin.nSequence = NON_REPLACEABLE_NSEQ;
        }
    }
    return FeeBumpResult::OK;
}

// Takes the transaction as CreateFeeBump left it; later changes to inputs or outputs would
// invalidate the signatures.
bool SignFeeBump(CWallet& wallet, CMutableTransaction& mtx)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    return wallet.SignTransaction(mtx);
}

FeeBumpResult CommitFeeBump(CWallet& wallet, const uint256& txid, CMutableTransaction&& mtx, std::vector<bilingual_str>& errors,
                            uint256& bumped_txid)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    // Unlike CreateFeeBump, this does not clear errors: a message left from an earlier step blocks
    // the commit.
    if (!errors.empty()) return FeeBumpResult::MISC_ERROR;
    const auto it = txid.IsNull() ? wallet.mapWallet.end() : wallet.mapWallet.find(txid);
    if (it == wallet.mapWallet.end()) {
        errors.push_back(Untranslated("Invalid or non-wallet transaction id"));
        return FeeBumpResult::MISC_ERROR;
    }
    const CWalletTx& old_wtx = it->second;
    // The lock is not held between creating and committing, so the original may have been mined,
    // spent or bumped meanwhile. The conditions are tested again before mtx is consumed.
    const FeeBumpResult checked = CheckBumpPreconditions(wallet, old_wtx, errors, /*require_explicit=*/true);
    if (checked != FeeBumpResult::OK) return checked;

    SharedTransaction replacement = MakeTransactionRef(std::move(mtx));
    // The replacement inherits the original's notes and order form, and replaces_txid links it
    // back. The inherited blindingdata is emptied because it belongs to the old outputs.
    CWalletTx::mapValue_t map_value = old_wtx.mapValue;
    map_value["replaces_txid"] = txid.GetHex();
    map_value["blindingdata"] = "";
    CWalletTx::OrderForm order_form = old_wtx.vOrderForm;

    wallet.CommitTransaction(replacement, std::move(map_value), std::move(order_form), nullptr);
    bumped_txid = replacement->GetHash();
    // The replacement is already committed here, so a failed mark cannot undo it: the result stays
    // OK with a message added. Callers should read errors even on success.
    if (!wallet.MarkReplaced(txid, bumped_txid)) {
        errors.push_back(Untranslated("Created new bumpfee transaction but could not mark the original transaction as replaced"));
    }
    return FeeBumpResult::OK;
}

} // namespace wallet
