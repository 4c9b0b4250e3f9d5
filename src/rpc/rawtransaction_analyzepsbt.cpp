// analyzepsbt: what a partially signed transaction still needs, per input
// and per output, the fee it pays and, when every input can be completed,
// the size and fee rate it will have. An invalid container is a result
// ("error", next "creator"), not an error reply. Reads no node state and
// runs in both chain modes.
#include <rpc/rawtransaction.h>

#include <core_io.h>
#include <node/psbt.h>
#include <psbt.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <util/strencodings.h>

#include <algorithm>
#include <string>

namespace {

// Sent when the argument does not decode into a container. That is the sole use of this code here:
// a problem the analysis itself finds travels back as text in the result.
constexpr int RPC_DESERIALIZATION_ERROR = -22;

// Turns the proof check of one output into the words of its "status" field. BLINDING_MISMATCH
// reads simply "unblinded" here, since an output still waiting for its blinder is an ordinary
// stage. The switch names each status and has no default, so a compiler that warns about unhandled
// enumerators can point at a new one; a value outside the list falls through to the empty string.
// The strings are literals, so the returned pointer stays valid.
const char* OutputBlindText(ProofCheckStatus status)
{
    switch (status) {
    case ProofCheckStatus::OK: return "done";
    case ProofCheckStatus::BLINDING_MISMATCH: return "unblinded";
    case ProofCheckStatus::MISSING_VALUE_PROOF: return "WARNING: has confidential and explicit values but no proof connecting them";
    case ProofCheckStatus::MISSING_ASSET_PROOF: return "WARNING: has confidential and explicit assets but no proof connecting them";
    case ProofCheckStatus::INVALID_VALUE_PROOF: return "ERROR: has invalid value proof, the value may be a lie!";
    case ProofCheckStatus::INVALID_ASSET_PROOF: return "ERROR: has invalid asset proof, the asset may be a lie!";
    }
    return "";
}

// Writes each key hash as hex in storage order, without the byte reversal GetHex applies to
// 256-bit hashes, so the digits can be compared directly with a hash found inside a script. The
// order of ids is kept.
UniValue KeyIdsToJson(const std::vector<CKeyHash>& ids)
{
    UniValue list(UniValue::VARR);
    for (const CKeyHash& id : ids) list.push_back(ToHexString(std::span<const unsigned char>(id.begin(), id.size())));
    return list;
}

// Tells a filled-in hash from a default one: the analysis reports a missing script as its hash,
// and all zero bytes mean that no script is missing. One non-zero byte is enough to count as set.
// It is a template because the two hashes it serves differ in length, 20 bytes for a redeem script
// and 32 for a witness script.
template <typename Blob>
bool AnyByteSet(const Blob& blob)
{
    return std::any_of(blob.begin(), blob.end(), [](unsigned char b) { return b != 0; });
}

// Decodes the argument, hands the container to node::AnalyzePartiallySignedTx and then only
// translates the report to JSON; no judgement about the transaction is made here. Most keys are
// left out when the analysis has nothing for them, so a client must test for presence and not
// expect a null.
UniValue AnalyzePsbtHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    // Has to come before the get_str below: a null or a value of another type is refused here with
    // a type error, not as a failed decode.
    CheckArrayParamTypes(request.m_params, {UniValue::VSTR}, /*allow_null=*/false);
    PartiallySignedTx psbt;
    std::string error;
    if (!PsbtFromBase64(psbt, request.m_params[0].get_str(), error)) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed " + StreamFailureText(error));
    }
    const node::PsbtAnalysisResult analysis = node::AnalyzePartiallySignedTx(psbt);

    UniValue result(UniValue::VOBJ);
    // With no input reports the key is left out altogether, which is why the help marks it
    // optional.
    if (!analysis.inputs.empty()) {
        UniValue inputs(UniValue::VARR);
        for (const node::PsbtInputReport& report : analysis.inputs) {
            UniValue in(UniValue::VOBJ);
            in.pushKV("has_utxo", report.has_utxo);
            in.pushKV("is_final", report.is_final);
            in.pushKV("next", PSBTRoleName(report.next));
            // Collects the gaps of this input first and is attached below only if something was
            // put into it, so the presence of "missing" alone tells a client that this input lacks
            // something.
            UniValue missing(UniValue::VOBJ);
            if (!report.missing_pubkeys.empty()) missing.pushKV("pubkeys", KeyIdsToJson(report.missing_pubkeys));
            // A hash is shown whole or not at all: 20 zero bytes add no key, while any other value
            // adds 40 hex digits.
            if (AnyByteSet(report.missing_redeem_script)) {
                missing.pushKV("redeemscript", ToHexString(std::span<const unsigned char>(report.missing_redeem_script.begin(),
                                                                                           report.missing_redeem_script.size())));
            }
            if (AnyByteSet(report.missing_witness_script)) {
                missing.pushKV("witnessscript", ToHexString(std::span<const unsigned char>(report.missing_witness_script.begin(),
                                                                                            report.missing_witness_script.size())));
            }
            if (!report.missing_sigs.empty()) missing.pushKV("signatures", KeyIdsToJson(report.missing_sigs));
            if (!missing.empty()) in.pushKV("missing", std::move(missing));
            inputs.push_back(std::move(in));
        }
        result.pushKV("inputs", std::move(inputs));
    }
    if (!analysis.outputs.empty()) {
        UniValue outputs(UniValue::VARR);
        for (const node::PsbtOutputReport& report : analysis.outputs) {
            UniValue out(UniValue::VOBJ);
            out.pushKV("blind", report.blind);
            out.pushKV("status", OutputBlindText(report.status));
            outputs.push_back(std::move(out));
        }
        result.pushKV("outputs", std::move(outputs));
    }
    // These four tests ask whether the optional holds a value, not whether the value is non-zero,
    // so a fee of 0 is still reported as 0.
    if (analysis.estimated_vsize) result.pushKV("estimated_vsize", uint64_t(*analysis.estimated_vsize));
    // The fee for 1000 virtual bytes is the rate per kvB that the help promises. For example, 500
    // units paid by 250 virtual bytes make a rate of 2000 units per 1000, and AmountToJson writes
    // that number as an amount.
    if (analysis.estimated_feerate) result.pushKV("estimated_feerate", AmountToJson(analysis.estimated_feerate->GetFee(1000)));
    if (analysis.fee) result.pushKV("fee", AmountToJson(*analysis.fee));
    if (analysis.fee_asset) result.pushKV("fee_asset", analysis.fee_asset->GetHex());
    // The role for the container as a whole, separate from the "next" of each input. It is pushed
    // even when the analysis ended in an error, whose text then follows.
    result.pushKV("next", PSBTRoleName(analysis.next));
    if (!analysis.error.empty()) result.pushKV("error", analysis.error);
    return result;
}

} // namespace

// Binds the command's name, argument, result description and example to the handler above. The
// result keys are written out by hand here and again in the handler's pushKV calls, so a key that
// is added, renamed or made optional has to change in both places.
RPCHelpMan analyzepsbt()
{
    using T = RPCResult::Type;
    return RPCHelpMan{"analyzepsbt",
        "\nAnalyzes and provides information about the current status of a PSBT and its inputs\n",
        {
            {"psbt", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "A base64 string of a PSBT"},
        },
        RPCResult{T::OBJ, "", "",
            {
                {T::ARR, "inputs", /*optional=*/true, "",
                 {
                     {T::OBJ, "", "",
                      {
                          {T::BOOL, "has_utxo", "Whether a UTXO is provided"},
                          {T::BOOL, "is_final", "Whether the input is finalized"},
                          {T::OBJ, "missing", /*optional=*/true, "Things that are missing that are required to complete this input",
                           {
                               {T::ARR, "pubkeys", /*optional=*/true, "",
                                {{T::STR_HEX, "keyid", "Public key ID, hash160 of the public key, of a public key whose BIP 32 derivation path is missing"}}},
                               {T::ARR, "signatures", /*optional=*/true, "",
                                {{T::STR_HEX, "keyid", "Public key ID, hash160 of the public key, of a public key whose signature is missing"}}},
                               {T::STR_HEX, "redeemscript", /*optional=*/true, "Hash160 of the redeemScript that is missing"},
                               {T::STR_HEX, "witnessscript", /*optional=*/true, "SHA256 of the witnessScript that is missing"},
                           }},
                          {T::STR, "next", /*optional=*/true, "Role of the next person that this input needs to go to"},
                      }},
                 }},
                {T::ARR, "outputs", "",
                 {
                     {T::OBJ, "", "",
                      {
                          {T::BOOL, "blind", "whether the output should be blinded"},
                          {T::STR, "status", "to what extent the output has been blinded"},
                      }},
                 }},
                {T::NUM, "estimated_vsize", /*optional=*/true, "Estimated vsize of the final signed transaction"},
                {T::AMOUNT, "estimated_feerate", /*optional=*/true,
                 "Estimated feerate of the final signed transaction in " + std::string(REFERENCE_FEE_UNIT) +
                     "/kvB. Shown only if all UTXO slots in the PSBT have been filled"},
                {T::AMOUNT, "fee", /*optional=*/true, "The transaction fee paid. Shown only if all UTXO slots in the PSBT have been filled"},
                {T::STR_HEX, "fee_asset", /*optional=*/true, "The asset used to pay the transaction fee. Shown only if all UTXO slots in the PSBT have been filled"},
                {T::STR, "next", "Role of the next person that this psbt needs to go to"},
                {T::STR, "error", /*optional=*/true, "Error message (if there is one)"},
            }},
        RPCExampleText{FormatCliExample("analyzepsbt", "\"psbt\"")},
        &AnalyzePsbtHandler};
}
