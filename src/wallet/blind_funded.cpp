/*
 * Opens the wallet's own inputs, finds the outputs whose nonce carries a key, and blinds those
 * against the inputs' blinding factors. The input loop fills four lists in step and counts the
 * confidential coins; that count and the number of keyed outputs decide whether to return early,
 * refuse or blind. The wallet lock is held from the first lookup to the end, so the coins cannot
 * change between being opened and being used.
 */
#include <wallet/blind_funded.h>

#include <blind.h>
#include <wallet/blind_plan.h>
#include <wallet/wallet.h>

#include <mutex>
#include <vector>

namespace wallet {

bool BlindFundedTransaction(const CWallet& wallet, CMutableTransaction& tx, bool ignore_blind_fail, bilingual_str& error)
{
    std::lock_guard lock(wallet.m_wallet_mutex);

    std::vector<uint256> input_value_blinders, input_asset_blinders;
    std::vector<CAsset> input_assets;
    std::vector<CAmount> input_amounts;
    int blinded_inputs = 0;
    for (const CTxIn& in : tx.vin) {
        // A peg-in input is given no wallet transaction, so its value becomes -1 below and the
        // call fails, as for an unknown coin or an output index out of range.
        const CWalletTx* wtx = in.m_is_pegin ? nullptr : wallet.GetWalletTx(in.prevout.hash);
        const CAmount value = wtx && in.prevout.n < wtx->tx->vout.size() ? wtx->GetOutputValueOut(wallet, in.prevout.n) : -1;
        if (value < 0) {
            error = Translate("Cannot blind the transaction: an input is not a coin of this wallet that it can open");
            return false;
        }
        input_amounts.push_back(value);
        input_assets.push_back(wtx->GetOutputAsset(wallet, in.prevout.n));
        input_value_blinders.push_back(wtx->GetOutputAmountBlindingFactor(wallet, in.prevout.n));
        input_asset_blinders.push_back(wtx->GetOutputAssetBlindingFactor(wallet, in.prevout.n));
        if (IsBlindedOutput(wtx->tx->vout[in.prevout.n])) ++blinded_inputs;
    }

    std::vector<uint256> output_value_blinders, output_asset_blinders;
    std::vector<CPubKey> output_pubkeys;
    CollectBlindingPubkeys(CTransaction(tx), output_value_blinders, output_asset_blinders, output_pubkeys);
    int to_blind = 0;
    size_t last_keyed = 0;
    for (size_t i = 0; i < output_pubkeys.size(); ++i) {
        // An output without a valid key stays explicit and is not counted, so to_blind is exactly
        // the number of outputs that must come back blinded.
        if (!output_pubkeys[i].IsFullyValid()) continue;
        ++to_blind;
        last_keyed = i;
    }

    if (to_blind == 0) {
        if (blinded_inputs == 0) return true;
        // Funding always keys an output (its change or a zero-value one)
        // when it spends a confidential coin: only a caller's edit ends here.
        error = Translate("Cannot blind the transaction: it spends confidential coins but has no output to blind");
        return false;
    }
    // Two keyed outputs with no blinded input go on, as their blinding factors can offset each
    // other; one alone has nothing to offset it.
    if (blinded_inputs == 0 && to_blind == 1) {
        if (!ignore_blind_fail) {
            error = Translate("Transaction output could not be blinded as there are no blinded inputs and no other blinded outputs.");
            return false;
        }
        tx.vout[last_keyed].nNonce.SetNull();
        return true;
    }

    // Blinding works on a copy, so a partial result is dropped when the count does not match: 1
    // blinded of 2 keyed leaves tx as the caller passed it.
    CMutableTransaction blinded = tx;
    const int ret = BlindTransaction(input_value_blinders, input_asset_blinders, input_assets, input_amounts, output_value_blinders,
                                     output_asset_blinders, output_pubkeys, {}, {}, blinded);
    if (ret != to_blind) {
        error = Translate("Unable to blind the transaction properly. This should not happen.");
        return false;
    }
    tx = std::move(blinded);
    return true;
}

} // namespace wallet
