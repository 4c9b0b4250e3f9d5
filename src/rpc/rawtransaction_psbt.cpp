// The commands that start and put together partially signed transactions:
// createpsbt (Creator), converttopsbt, parsepsbt, combinepsbt (Combiner).
// Every one but parsepsbt refuses to run outside quillon mode, before it
// looks at any argument.
#include <rpc/rawtransaction.h>

#include <core_io.h>
#include <issuance.h>
#include <policy/feerate.h>
#include <primitives/chainmode.h>
#include <psbt.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/server.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <validation_chainstate.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Thrown here for arguments that parse but can't be accepted: a PSBT version other than 2, an
// issued asset or token with no output, an empty list of PSBTs to combine.
constexpr int RPC_INVALID_PARAMETER = -8;
// Thrown when a text doesn't decode, and also when decoded content can't be used: signature data
// that converttopsbt wasn't permitted to drop, or a combination whose blinding would not balance.
constexpr int RPC_DESERIALIZATION_ERROR = -22;

// Throws a plain runtime_error, not an error built by MakeRPCError, so no RPC code is chosen here.
// The handlers that call it do so as their first statement.
void RequireQuillonMode()
{
    if (!g_con_quillonmode) throw std::runtime_error("PSBT operations are disabled when not in quillonmode.\n");
}

// Lets handlers read an optional argument by position without checking the count first. A missing
// argument and an explicit null both come back as null, so one isNull() test covers both. The
// result is a reference into params or to the shared null value, not a copy.
const UniValue& Param(const UniValue& params, size_t i) { return params.size() > i ? params[i] : NullUniValue; }

// Builds the transaction from the JSON arguments, works out which asset and token ids its issuance
// inputs create, then wraps it in a PSBT and strikes off the ids that its outputs pay. An id left
// over at the end is an error, so the PSBT is returned only when each created asset and token has
// at least one output.
UniValue CreatePsbtHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    RequireQuillonMode();
    ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
    const UniValue& params = request.m_params;
    CheckArrayParamTypes(params, {UniValue::VARR, UniValue::VARR, UniValue::VNUM, UniValue::VBOOL, UniValue::VNUM}, /*allow_null=*/true);
    // The type check lets null through, so the isBool() test comes before get_bool(); null or
    // missing means not replaceable.
    const bool replaceable = Param(params, 3).isBool() && Param(params, 3).get_bool();
    const CBlockIndex* tip;
    {
        // The lock covers just the reading of the tip. The building and checking below run after
        // it is released.
        ChainLock lock(g_chain_lock);
        tip = chainman.ActiveTip();
    }
    // Filled while the transaction is built, and keyed by the output itself. It carries the
    // blinding key and blinder index of outputs from the JSON over to the PSBT outputs, as they
    // are copied from here and not from mtx.
    PsbtOutputMap records;
    const CMutableTransaction mtx = BuildTransactionFromJson(Param(params, 0), Param(params, 1), Param(params, 2), replaceable, tip,
                                                             &records, /*allow_pegin=*/true, /*allow_issuance=*/true);
    // Null or missing stands for 2. The test comes after the build, so a call with both bad inputs
    // and a bad version reports the inputs.
    if (!Param(params, 4).isNull() && Param(params, 4).getInt<int>() != 2) {
        throw MakeRPCError(RPC_INVALID_PARAMETER, "The PSBT version can only be 2");
    }

    // The assets and reissuance tokens the issuance inputs create: each must
    // be paid to some output.
    std::set<uint256> new_assets;
    // Kept apart from the assets so that a missing token output gets its own error message.
    std::set<uint256> new_tokens;
    const UniValue& inputs = Param(params, 0);
    for (size_t i = 0; i < mtx.vin.size(); ++i) {
        const CAssetIssuance& issuance = mtx.vin[i].assetIssuance;
        // An input issues something as soon as one of the two amounts is set; with both null there
        // is nothing to account for.
        if (issuance.nAmount.IsNull() && issuance.nInflationKeys.IsNull()) continue;
        // This default has to agree with the one the help text gives for blind_reissuance. The
        // flag affects the token id alone, not the asset id.
        bool blind = true;
        // The flag isn't part of the built transaction, so it is read again from the JSON object
        // at the same index. This relies on vin keeping the order of the inputs argument. The
        // bounds and type tests leave the default in place for an input that has no matching
        // object.
        if (inputs.isArray() && i < inputs.size() && inputs[i].isObject()) {
            const UniValue& flag = inputs[i]["blind_reissuance"];
            if (!flag.isNull()) blind = flag.get_bool();
        }
        uint256 entropy;
        // The nonce tells the two kinds of issuance apart. When it is set, this is a reissuance
        // and assetEntropy already holds the final entropy. When it is zero, this is a new
        // issuance and the field holds a contract hash, which must first be combined with the
        // spent outpoint. Mixing up the branches would give ids that no output pays.
        if (!issuance.assetBlindingNonce.IsNull()) {
            entropy = issuance.assetEntropy;
        } else {
            GenerateAssetEntropy(entropy, mtx.vin[i].prevout, issuance.assetEntropy);
        }
        CAsset asset;
        CalculateAsset(asset, entropy);
        // A set, so two inputs that reissue the same asset leave one entry, and a single output of
        // that asset satisfies both.
        new_assets.insert(asset.id);
        if (!issuance.nInflationKeys.IsNull()) {
            CAsset token;
            // The token id depends on the blind flag as well as the entropy. The same issuance
            // with blind_reissuance false has a different token id, and the outputs must name the
            // matching one.
            CalculateReissuanceToken(token, entropy, blind);
            new_tokens.insert(token.id);
        }
    }

    PartiallySignedTx psbt(mtx, 2);
    // PSBT outputs are matched to transaction outputs by index; the second bound keeps the access
    // inside psbt.outputs.
    for (size_t k = 0; k < mtx.vout.size() && k < psbt.outputs.size(); ++k) {
        // Looked up by the output's content, so equal outputs find the same key. An output with no
        // record keeps the blinding fields the PSBT constructor gave it.
        const auto found = records.find(mtx.vout[k]);
        if (found != records.end()) {
            psbt.outputs[k].m_blinding_pubkey = found->second.m_blinding_pubkey;
            psbt.outputs[k].m_blinder_index = found->second.m_blinder_index;
        }
        // Erasing an id that isn't in the set does nothing, so ordinary outputs pass through
        // harmlessly. Example: one input creates asset A and token T. Outputs paying A and T empty
        // both sets; if just A is paid, T stays in new_tokens and the call fails below. Amounts
        // are not compared, only the presence of an output.
        new_assets.erase(psbt.outputs[k].m_asset);
        new_tokens.erase(psbt.outputs[k].m_asset);
    }
    if (!new_assets.empty()) throw MakeRPCError(RPC_INVALID_PARAMETER, "Missing output for new assets");
    if (!new_tokens.empty()) throw MakeRPCError(RPC_INVALID_PARAMETER, "Missing output for reissuance tokens");
    return EncodePsbtBase64(psbt);
}

// Decodes a raw transaction, removes its signature data or refuses it, and makes a version 2 PSBT
// from what is left. The stripping has to come before the PSBT is constructed, since the
// constructor takes mtx as it then stands.
UniValue ConvertToPsbtHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    RequireQuillonMode();
    const UniValue& params = request.m_params;
    CheckArrayParamTypes(params, {UniValue::VSTR, UniValue::VBOOL, UniValue::VBOOL}, /*allow_null=*/true);
    const bool permit_sigdata = !Param(params, 1).isNull() && Param(params, 1).get_bool();
    const UniValue& witness_choice = Param(params, 2);
    // With iswitness omitted both serializations may be tried. True allows just the witness form,
    // and false just the form without witness.
    const bool try_witness = witness_choice.isNull() ? true : witness_choice.get_bool();
    const bool try_no_witness = witness_choice.isNull() ? true : !witness_choice.get_bool();
    CMutableTransaction mtx;
    if (!DecodeHexTransaction(mtx, params[0].get_str(), try_no_witness, try_witness)) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
    }
    // Without permitsigdata the first non-empty scriptSig ends the call; with it, scriptSigs are
    // emptied in place. Inputs that have none are fine either way.
    for (CTxIn& in : mtx.vin) {
        if (in.scriptSig.empty()) continue;
        if (!permit_sigdata) throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "Inputs must not have scriptSigs");
        in.scriptSig.clear();
    }
    // Tests the script witness stack alone; the removal itself happens after the loop.
    for (const CInputWitness& witness : mtx.witness.vtxinwit) {
        if (!witness.scriptWitness.stack.empty() && !permit_sigdata) {
            throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "Inputs must not have scriptWitnesses");
        }
    }
    // Runs whatever permitsigdata says, so anything else in the input and output witnesses is
    // dropped too and doesn't reach the PSBT.
    mtx.witness.vtxinwit.clear();
    mtx.witness.vtxoutwit.clear();

    PartiallySignedTx psbt(mtx, 2);
    // Any output to be blinded is the signer of input 0's to blind.
    for (PSBTOutput& output : psbt.outputs) output.m_blinder_index = 0;
    return EncodePsbtBase64(psbt);
}

// A round trip: the text is decoded into a PSBT and encoded again, and both the new text and
// whether it equals the given one are reported.
UniValue ParsePsbtHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    CheckArrayParamTypes(request.m_params, {UniValue::VSTR}, /*allow_null=*/true);
    const std::string& text = request.m_params[0].get_str();
    PartiallySignedTx psbt;
    std::string error;
    if (!PsbtFromBase64(psbt, text, error)) throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "PSBT decode failed " + StreamFailureText(error));
    const std::string written = EncodePsbtBase64(psbt);
    UniValue result(UniValue::VOBJ);
    result.pushKV("psbt", written);
    // An exact string comparison. A text that decodes but that the encoder would write differently
    // gives false, and "psbt" then holds the encoder's form.
    result.pushKV("canonical", written == text);
    return result;
}

// Decodes the whole list first, so one bad entry fails the call before anything is merged. It then
// moves a fully blinded copy to the front, merges, and checks that the merge itself didn't
// complete the blinding.
UniValue CombinePsbtHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    RequireQuillonMode();
    CheckArrayParamTypes(request.m_params, {UniValue::VARR}, /*allow_null=*/true);
    const UniValue& txs = request.m_params[0].get_array();
    // Past this point there is at least one PSBT to serve as the base of the merge.
    if (txs.empty()) throw MakeRPCError(RPC_INVALID_PARAMETER, "Parameter 'txs' cannot be empty");
    std::vector<PartiallySignedTx> psbts;
    psbts.reserve(txs.size());
    // The parameter check covers the outer array; an entry that isn't a string fails at get_str()
    // here.
    for (const UniValue& item : txs.getValues()) {
        PartiallySignedTx psbt;
        std::string error;
        if (!PsbtFromBase64(psbt, item.get_str(), error)) throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed " + StreamFailureText(error));
        psbts.push_back(std::move(psbt));
    }
    // A fully blinded copy is the base the others merge into.
    bool have_blinded = false;
    // Stops at the first fully blinded copy and swaps it with the front one. Example: with A, B, C
    // where only C is fully blinded, i reaches 2 and the order becomes C, B, A. If there is none,
    // the order stays as given and have_blinded stays false.
    for (size_t i = 0; i < psbts.size(); ++i) {
        if (!psbts[i].HasAllBlindingData()) continue;
        if (i != 0) std::swap(psbts[0], psbts[i]);
        have_blinded = true;
        break;
    }
    PartiallySignedTx merged;
    const TransactionError err = CombinePartiallySignedTxs(merged, psbts);
    if (err != TransactionError::OK) throw TransactionErrorToRPCError(err);
    // Reached with no fully blinded copy among those given, yet a fully blinded result: the
    // blinding was pieced together from different copies. Such a mix is refused because the values
    // and blinders need not balance. When one copy was already complete, the test is skipped.
    if (!have_blinded && merged.HasAllBlindingData()) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "Cannot combine PSETs as the values and blinders would become imbalanced");
    }
    return EncodePsbtBase64(merged);
}

// Tries to extract the final transaction and returns either its hex or the PSBT, along with
// whether it was complete.
UniValue FinalizePsbtHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    RequireQuillonMode();
    const UniValue& params = request.m_params;
    CheckArrayParamTypes(params, {UniValue::VSTR, UniValue::VBOOL}, /*allow_null=*/true);
    PartiallySignedTx psbt;
    std::string error;
    if (!PsbtFromBase64(psbt, params[0].get_str(), error)) throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed " + StreamFailureText(error));
    const bool extract = Param(params, 1).isNull() ? true : Param(params, 1).get_bool();
    CMutableTransaction mtx;
    // Called even when extract is false, because "complete" is reported in both cases. mtx is used
    // only if this returns true.
    const bool complete = psbt.ExtractFinalTx(mtx);
    UniValue result(UniValue::VOBJ);
    // Exactly one of "hex" and "psbt" is set. A complete transaction with extract false gives
    // "psbt" with complete true; an incomplete one gives "psbt" with complete false, whatever
    // extract says.
    if (complete && extract) {
        result.pushKV("hex", TransactionToHex(CTransaction(mtx), 0));
    } else {
        result.pushKV("psbt", EncodePsbtBase64(psbt));
    }
    result.pushKV("complete", complete);
    return result;
}

} // namespace

// The order of the arguments here is the order of the indexes CreatePsbtHandler reads, from 0 for
// inputs to 4 for psbt_version, so the two must change together. The handler applies its own
// defaults for omitted arguments, so a default changed here must be changed there as well.
RPCHelpMan createpsbt()
{
    using Type = RPCArg::Type;
    using Presence = RPCArg::Presence;
    return RPCHelpMan{"createpsbt",
        "\nCreates a transaction in the Partially Signed Transaction format.\n"
        "Implements the Creator role.\n",
        {
            {"inputs", Type::ARR, Presence::REQUIRED, "The json objects",
             {
                 {"", Type::OBJ, Presence::OPTIONAL_UNMARKED, "",
                  {
                      {"txid", Type::STR_HEX, Presence::REQUIRED, "The transaction id"},
                      {"vout", Type::NUM, Presence::REQUIRED, "The output number"},
                      {"sequence", Type::NUM, RPCArg::DefaultText{"depends on the value of the 'replaceable' and 'locktime' arguments"}, "The sequence number"},
                      {"pegin_rudezu_tx", Type::STR_HEX, Presence::REQUIRED, "The raw rudezu transaction (in hex) depositing rudezu to the mainchain_address generated by getpeginaddress"},
                      {"pegin_txout_proof", Type::STR_HEX, Presence::REQUIRED, "A rawtxoutproof (in hex) generated by the mainchain daemon's `gettxoutproof` containing a proof of only rudezu_tx"},
                      {"pegin_claim_script", Type::STR_HEX, Presence::REQUIRED, "The witness program generated by getpeginaddress."},
                      {"issuance_amount", Type::NUM, Presence::OPTIONAL_UNMARKED, "The amount to be issued"},
                      {"issuance_tokens", Type::NUM, Presence::OPTIONAL_UNMARKED, "The number of asset issuance tokens to generate"},
                      {"asset_entropy", Type::STR_HEX, Presence::OPTIONAL_UNMARKED, "For new asset issuance, this is any additional entropy to be used in the asset tag calculation. For reissuance, this is the original asaset entropy"},
                      {"asset_blinding_nonce", Type::STR_HEX, Presence::OPTIONAL_UNMARKED, "Do not set for new asset issuance. For reissuance, this is the blinding factor for reissuance token output for the asset being reissued"},
                      {"blind_reissuance", Type::BOOL, RPCArg::DefaultValue{true}, "Whether to mark the issuance input for blinding or not. Only affects issuances with re-issuance tokens."},
                  }},
             }},
            {"outputs", Type::ARR, Presence::REQUIRED, OutputsArgHelp(),
             {
                 {"", Type::OBJ_USER_KEYS, Presence::OPTIONAL_UNMARKED, "",
                  {
                      {"address", Type::AMOUNT, Presence::REQUIRED, "A key-value pair. The key (string) is the rudezu address, the value (float or string) is the amount in " + std::string(REFERENCE_FEE_UNIT)},
                      {"blinder_index", Type::NUM, Presence::OPTIONAL_UNMARKED, "The index of the input whose signer will blind this output. Must be provided if this output is to be blinded"},
                      {"asset", Type::STR, Presence::OPTIONAL_UNMARKED, "The asset tag for this output if it is not the main chain asset"},
                  }},
                 {"", Type::OBJ, Presence::OPTIONAL_UNMARKED, "",
                  {
                      {"data", Type::STR_HEX, Presence::REQUIRED, "A key-value pair. The key must be \"data\", the value is hex-encoded data"},
                  }},
             }},
            {"locktime", Type::NUM, RPCArg::DefaultValue{0}, "Raw locktime. Non-0 value also locktime-activates inputs"},
            {"replaceable", Type::BOOL, RPCArg::DefaultValue{false},
             "Marks this transaction as BIP125 replaceable.\n"
             "                             Allows this transaction to be replaced by a transaction with higher fees. If provided, it is an error if explicit sequence numbers are incompatible."},
            {"psbt_version", Type::NUM, RPCArg::DefaultValue{2}, "The PSBT version number to use."},
        },
        RPCResult{RPCResult::Type::STR, "", "The resulting raw transaction (base64-encoded string)"},
        RPCExampleText{FormatCliExample("createpsbt", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" \"[{\\\"data\\\":\\\"00010203\\\"}]\"")},
        &CreatePsbtHandler};
}

// ConvertToPsbtHandler reads permitsigdata at index 1 and iswitness at index 2. The latter has no
// fixed default, as leaving it out allows both serializations.
RPCHelpMan converttopsbt()
{
    return RPCHelpMan{"converttopsbt",
        "\nConverts a network serialized transaction to a PSBT. This should be used only with createrawtransaction and fundrawtransaction\n"
        "createpsbt and walletcreatefundedpsbt should be used for new applications.\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex string of a raw transaction"},
            {"permitsigdata", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "If true, any signatures in the input will be discarded and conversion\n"
             "                              will continue. If false, RPC will fail if any signatures are present."},
            {"iswitness", RPCArg::Type::BOOL, RPCArg::DefaultText{"depends on heuristic tests"},
             WitnessChoiceHelp()},
        },
        RPCResult{RPCResult::Type::STR, "", "The resulting raw transaction (base64-encoded string)"},
        RPCExampleText{"\nCreate a transaction\n" +
                       FormatCliExample("createrawtransaction", "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" \"[{\\\"data\\\":\\\"00010203\\\"}]\"") +
                       "\nConvert the transaction to a PSBT\n" + FormatCliExample("converttopsbt", "\"rawtransaction\"")},
        &ConvertToPsbtHandler};
}

// Both result fields are always present on success; a text that can't be decoded is an error, not
// a false "canonical".
RPCHelpMan parsepsbt()
{
    return RPCHelpMan{"parsepsbt",
        "\nparse and print a PSBT.\n",
        {
            {"psbt", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "A base64 string of a PSBT"},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR, "psbt", "The base64-encoded partially signed transaction"},
                {RPCResult::Type::BOOL, "canonical", "Whether the input PSBT matches the output PSBT"},
            }},
        RPCExampleText{FormatCliExample("parsepsbt", "\"psbt\"")},
        &ParsePsbtHandler};
}

// The PSBTs come as one array argument, so the handler reads them all from index 0.
RPCHelpMan combinepsbt()
{
    return RPCHelpMan{"combinepsbt",
        "\nCombine multiple partially signed Rudezu transactions into one transaction.\n"
        "Implements the Combiner role.\n",
        {
            {"txs", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "The base64 strings of partially signed transactions",
             {
                 {"psbt", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "A base64 string of a PSBT"},
             }},
        },
        RPCResult{RPCResult::Type::STR, "", "The base64-encoded partially signed transaction"},
        RPCExampleText{FormatCliExample("combinepsbt", "'[\"mybase64_1\", \"mybase64_2\", \"mybase64_3\"]'")},
        &CombinePsbtHandler};
}

// "psbt" and "hex" are marked optional because a reply holds one or the other, while "complete" is
// in each reply.
RPCHelpMan finalizepsbt()
{
    return RPCHelpMan{"finalizepsbt",
        "Finalize the inputs of a PSBT. If the transaction is fully signed, it will produce a\n"
        "network serialized transaction which can be broadcast with sendrawtransaction. Otherwise a PSBT will be\n"
        "created which has the final_scriptSig and final_scriptWitness fields filled for inputs that are complete.\n"
        "Implements the Finalizer and Extractor roles.\n",
        {
            {"psbt", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "A base64 string of a PSBT"},
            {"extract", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "If true and the transaction is complete,\n"
             "                             extract and return the complete transaction in normal network serialization instead of the PSBT."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
            {
                {RPCResult::Type::STR, "psbt", /*optional=*/true, "The base64-encoded partially signed transaction if not extracted"},
                {RPCResult::Type::STR_HEX, "hex", /*optional=*/true, "The hex-encoded network transaction if extracted"},
                {RPCResult::Type::BOOL, "complete", "If the transaction has a complete set of signatures"},
            }},
        RPCExampleText{FormatCliExample("finalizepsbt", "\"psbt\"")},
        &FinalizePsbtHandler};
}
