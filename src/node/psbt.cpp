// Node-side analysis of a partially signed transaction.
#include <node/psbt.h>

#include <coins.h>
#include <common/args.h>
#include <consensus/tx_inputs.h>
#include <policy/policy.h>
#include <primitives/chainmode.h>
#include <script/sighash.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <tinyformat.h>

namespace node {

// Leaves outputs alone, so after a failure in the output loop the reports filled so far remain
// readable. next becomes CREATOR because a container refused here has to be made anew, not
// completed.
void PsbtAnalysisResult::SetInvalid(std::string message)
{
    estimated_vsize.reset();
    estimated_feerate.reset();
    fee.reset();
    fee_asset.reset();
    inputs.clear();
    next = PSBTRole::CREATOR;
    error = std::move(message);
}

namespace {

/** A spent output that carries nothing at all. */
bool IsNullSpentOutput(const CTxOut& out)
{
    // In confidential mode all four fields must be empty. Otherwise only the value and script
    // count, and the asset and nonce are ignored.
    if (g_con_quillonmode) return out.nAsset.IsNull() && out.nValue.IsNull() && out.nNonce.IsNull() && out.scriptPubKey.empty();
    return out.nValue.IsNull() && out.scriptPubKey.empty();
}

/** Fills the size and fee-rate estimate from final scripts made with
 *  placeholder signatures; leaves them absent when an input cannot be
 *  completed. */
void EstimateSize(PartiallySignedTx& psbtx, PsbtAnalysisResult& result)
{
    // The loop uses one index for both vin and psbtx.inputs, so their sizes must agree. Every
    // early return leaves both estimates absent, since they are set together at the end.
    std::optional<CMutableTransaction> mtx = psbtx.BuildUnsignedTransaction(false);
    if (!mtx || mtx->vin.size() != psbtx.inputs.size()) return;
    // The base view holds no coins: the operation count sees only the outputs inserted below,
    // taken from the container and never from the chain state.
    CCoinsView empty_view;
    CCoinsViewCache view(&empty_view);
    for (size_t i = 0; i < psbtx.inputs.size(); ++i) {
        PSBTInput& input = psbtx.inputs[i];
        CTxOut spent;
        // Called for the final scripts it leaves in input, which are copied into mtx below. It
        // therefore changes psbtx, which must be a copy the caller can spare.
        if (!SignOnePsbtInput(g_empty_signing_provider, psbtx, static_cast<int>(i), nullptr, SIGHASH_ALL, nullptr, true) ||
            !input.GetSpentOutput(spent) || !input.prev_out) {
            return;
        }
        mtx->vin[i].scriptSig = input.final_script_sig;
        mtx->witness.vtxinwit[i].scriptWitness = input.final_script_witness;
        view.InsertCoin(input.GetOutPoint(), Coin(spent, 1, false), true);
    }
    // The operation count reads every spent coin: one the cache dropped (an
    // unspendable script) leaves no estimate.
    for (const CTxIn& txin : mtx->vin) {
        if (!view.HaveCoin(txin.prevout)) return;
    }
    const CTransaction tx(*mtx);
    const int64_t sigop_cost = GetTransactionSigOpCost(tx, view, SIGNING_STANDARD_VERIFY_FLAGS);
    const int64_t bytes_per_sigop = g_args.GetIntArg("-bytespersigop", DEFAULT_BYTES_PER_SIGOP);
    // A negative -bytespersigop is raised to 0 before the unsigned cast; -1 would otherwise become
    // 4294967295.
    const int64_t vsize = GetVirtualTransactionSize(tx, sigop_cost, static_cast<unsigned int>(std::max<int64_t>(bytes_per_sigop, 0)));
    result.estimated_vsize = static_cast<size_t>(vsize);
    // Needs result.fee to be set; the caller returns earlier when there is no fee output.
    result.estimated_feerate = CFeeRate(*result.fee, static_cast<uint32_t>(vsize));
}

} // namespace

// Judges inputs first, then outputs, then the container as a whole, and estimates the size last.
// The first invalid finding ends the analysis through SetInvalid. The container is taken by value
// because the trial signing works on it in place.
PsbtAnalysisResult AnalyzePartiallySignedTx(PartiallySignedTx psbtx)
{
    PsbtAnalysisResult result;
    result.inputs.resize(psbtx.inputs.size());
    result.next = PSBTRole::EXTRACTOR;
    const PrecomputedSighashData txdata = PrecomputePsbtSighashData(psbtx);
    bool found_blinded_input = false;

    for (size_t i = 0; i < psbtx.inputs.size(); ++i) {
        PSBTInput& input = psbtx.inputs[i];
        PsbtInputReport& report = result.inputs[i];
        report.next = PSBTRole::EXTRACTOR;
        CTxOut spent;
        if (input.GetSpentOutput(spent)) {
            if (spent.nValue.IsExplicit()) {
                if (!MoneyRange(spent.nValue.GetAmount())) {
                    result.SetInvalid(tinyformat::format("PSBT is not valid. Input %u has invalid value", i));
                    return result;
                }
            } else {
                // A committed amount cannot be range checked here. It is only noted, for the
                // balance test after the output loop.
                found_blinded_input = true;
            }
            report.has_utxo = true;
        } else {
            // Tells a wrong index from a merely absent output. With a previous transaction of 2
            // outputs, index 2 is invalid, since the last is 1; without that transaction the input
            // just waits for the updater.
            if (input.non_witness_utxo && input.prev_out && *input.prev_out >= input.non_witness_utxo->vout.size()) {
                result.SetInvalid(tinyformat::format("PSBT is not valid. Input %u specifies invalid prevout", i));
                return result;
            }
            report.next = PSBTRole::UPDATER;
            report.has_utxo = false;
            report.is_final = false;
        }

        // Skips the script check and trial signing; the role set above stands.
        if (IsNullSpentOutput(spent)) continue;
        if (IsUnspendableScript(spent.scriptPubKey)) {
            result.SetInvalid(tinyformat::format("PSBT is not valid. Input %u spends unspendable output", i));
            return result;
        }
        // A final input keeps the EXTRACTOR role given at the top of the loop.
        if (input.IsFinal()) {
            report.is_final = true;
            continue;
        }
        report.is_final = false;
        SignatureData outdata;
        // The provider holds no keys, so success means the container already carries enough
        // signatures and scripts, and only finalizing is left. On failure outdata lists what is
        // lacking.
        const bool complete = SignOnePsbtInput(g_empty_signing_provider, psbtx, static_cast<int>(i), &txdata, SIGHASH_ALL, &outdata, true);
        if (complete) {
            report.next = PSBTRole::FINALIZER;
            continue;
        }
        report.missing_pubkeys = outdata.missing_pubkeys;
        report.missing_sigs = outdata.missing_sigs;
        report.missing_redeem_script = outdata.missing_redeem_script;
        report.missing_witness_script = outdata.missing_witness_script;
        // Missing keys and scripts outrank missing signatures: an input lacking both its redeem
        // script and a signature goes to the updater first. An incomplete input with nothing
        // listed also goes there.
        if (!outdata.missing_pubkeys.empty() || !outdata.missing_redeem_script.IsNull() || !outdata.missing_witness_script.IsNull()) {
            report.next = PSBTRole::UPDATER;
        } else if (!outdata.missing_sigs.empty()) {
            report.next = PSBTRole::SIGNER;
        } else {
            report.next = PSBTRole::UPDATER;
        }
    }

    result.outputs.resize(psbtx.outputs.size());
    bool found_blinded_output = false;
    for (size_t i = 0; i < psbtx.outputs.size(); ++i) {
        const PSBTOutput& output = psbtx.outputs[i];
        PsbtOutputReport& report = result.outputs[i];
        const CTxOut txout = output.GetTxOut();
        report.blind = output.IsBlinded();
        // The proof status is only reported; a failed check neither invalidates the container nor
        // changes next.
        report.status = CheckOutputBlindProofs(output);
        if (output.IsBlinded()) {
            found_blinded_output = true;
            if (!output.IsFullyBlinded()) result.next = PSBTRole::BLINDER;
        } else if (g_con_quillonmode && txout.scriptPubKey.empty() && txout.nValue.IsExplicit() && txout.nAsset.IsExplicit()) {
            // result.fee doubles as the mark that a fee output was already seen, so a second one
            // is refused even if its asset differs.
            if (result.fee) {
                result.SetInvalid("There is more than one fee output");
                return result;
            }
            // The described output's clear value and asset: the record's
            // amount and asset id whenever it has them.
            result.fee = txout.nValue.GetAmount();
            result.fee_asset = txout.nAsset.GetAsset().id;
        }
        // Covers the fee output too: an out-of-range fee stored just above is dropped again by
        // SetInvalid.
        if (txout.nValue.IsExplicit() && !MoneyRange(txout.nValue.GetAmount())) {
            result.SetInvalid("PSBT is not valid. Output amount invalid");
            return result;
        }
    }

    if (!result.fee) {
        result.SetInvalid("PSBT missing required fee output");
        return result;
    }
    // Blinding factors must cancel between inputs and outputs, and explicit outputs have none to
    // offset those of the inputs.
    if (found_blinded_input && !found_blinded_output) {
        result.SetInvalid("PSBT has blinded inputs but no blinded outputs. Must have at least one blinded output to balance with the inputs");
        return result;
    }

    // Runs after the reports are complete, because its placeholder signing fills in final scripts
    // that must not influence them.
    EstimateSize(psbtx, result);

    for (const PsbtInputReport& report : result.inputs) {
        // The smallest role wins, starting from EXTRACTOR or the BLINDER set by the output loop.
        // This rests on PSBTRole listing its roles in working order; reordering the enumerators
        // would change the answer.
        if (report.next < result.next) result.next = report.next;
    }
    return result;
}

} // namespace node
