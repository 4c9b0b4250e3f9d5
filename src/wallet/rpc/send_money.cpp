// The one send-and-commit step of the address-based sends: recipients in a
// random order, one created and signed transaction, committed with the
// caller's notes.
#include <wallet/rpc/funding.h>

#include <chainparams_globals.h>
#include <logging.h>
#include <random.h>
#include <util/fees.h>
#include <wallet/blind_plan.h>
#include <wallet/rpc/util.h>
#include <wallet/spend.h>
#include <wallet/wallet.h>

#include <optional>
#include <set>

namespace wallet {

namespace {

/** One line per output to a confidential address that the transaction
 *  carries explicit: with blinding failures tolerated this is otherwise
 *  silent. Names the output, never a key. */
void LogExplicitConfidentialOutputs(const CTransaction& tx, const std::vector<WalletRecipient>& recipients)
{
    std::set<CScript> confidential;
    for (const WalletRecipient& r : recipients) {
        if (r.blinding_pubkey.IsFullyValid()) confidential.insert(r.script);
    }
    if (confidential.empty()) return;
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const CTxOut& out = tx.vout[i];
        if (confidential.count(out.scriptPubKey) && out.nValue.IsExplicit()) {
            LogPrintf("Output %u of transaction %s pays a confidential address but was left explicit (blinding failed)\n",
                      unsigned(i), tx.GetHash().GetHex());
        }
    }
}

} // namespace

UniValue SendMoney(CWallet& wallet, const CCoinControl& coin_control, std::vector<WalletRecipient>& recipients,
                   CWalletTx::mapValue_t map_value, bool verbose, bool ignore_blind_fail)
{
    EnsureWalletIsUnlocked(wallet);
    if (wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS)) {
        throw MakeRPCError(-4, "Error: Private keys are disabled for this wallet");
    }

    Shuffle(recipients.begin(), recipients.end(), FastRandomContext());

    std::optional<BlindDetails> blinding;
    if (g_con_quillonmode) {
        blinding.emplace();
        blinding->ignore_blind_fail = ignore_blind_fail;
    }

    SharedTransaction tx;
    CAmount fee = 0;
    int change_position = -1;
    bilingual_str error;
    SmartFeeDetail fee_info;
    if (!CreateTransaction(wallet, recipients, tx, fee, change_position, error, coin_control, fee_info, /*sign=*/true,
                           blinding ? &*blinding : nullptr)) {
        throw MakeRPCError(-6, error.untranslated);
    }
    if (blinding) LogExplicitConfidentialOutputs(*tx, recipients);
    wallet.CommitTransaction(tx, std::move(map_value), {}, blinding ? &*blinding : nullptr);

    if (verbose) {
        UniValue entry(UniValue::VOBJ);
        entry.pushKV("txid", tx->GetHash().GetHex());
        entry.pushKV("fee_reason", FeeReasonText(FeeEstimateReason(fee_info.reason)));
        return entry;
    }
    return tx->GetHash().GetHex();
}

} // namespace wallet
