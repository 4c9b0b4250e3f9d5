// utxoupdatepsbt: the node's own updater. Attaches to each input without
// spent-output data the witness output it spends (chain tip coins or the
// mempool), and the scripts and key origins caller descriptors explain to
// inputs and outputs. It never signs: descriptor private keys stay behind a
// provider that hides them. Runs in both chain modes.
#include <rpc/rawtransaction.h>

#include <coins.h>
#include <psbt.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/server.h>
#include <rpc/util.h>
#include <script/sign.h>
#include <script/signingprovider.h>
#include <util/strencodings.h>

#include <string>

namespace {

constexpr int RPC_DESERIALIZATION_ERROR = -22;

UniValue UtxoUpdatePsbtHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    const UniValue& params = request.m_params;
    CheckArrayParamTypes(params, {UniValue::VSTR, UniValue::VARR}, /*allow_null=*/true);
    PartiallySignedTx psbt;
    std::string error;
    if (!PsbtFromBase64(psbt, params[0].get_str(), error)) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed " + StreamFailureText(error));
    }

    // Everything the descriptors yield; the updates see it without secrets.
    FlatSigningProvider provider;
    if (params.size() > 1 && !params[1].isNull()) {
        for (const UniValue& item : params[1].getValues()) (void)ExpandScanObject(item, provider);
    }
    const HidingSigningProvider public_provider(provider, /*hide_secret=*/true, /*hide_origin=*/false);

    // Copy the spent coins into a private cache under the locks; the rest
    // works on that copy.
    CCoinsView empty_view;
    CCoinsViewCache view(&empty_view);
    std::vector<COutPoint> spent;
    for (const PSBTInput& input : psbt.inputs) {
        if (input.prev_out) spent.push_back(input.GetOutPoint());
    }
    LoadNodeCoins(request.m_context, view, empty_view, spent);

    const PrecomputedSighashData txdata = PrecomputePsbtSighashData(psbt);
    for (size_t i = 0; i < psbt.inputs.size(); ++i) {
        PSBTInput& input = psbt.inputs[i];
        if (input.non_witness_utxo || !input.witness_utxo.IsNull()) continue;
        if (input.prev_out) {
            const Coin& coin = view.GetCoinOrEmpty(input.GetOutPoint());
            // Only a witness output's copy can stand for the full
            // transaction; a script-hash one counts when a descriptor gave
            // its redeem script.
            if (!coin.IsSpent() && IsWitnessOutputScript(provider, coin.out.scriptPubKey)) input.witness_utxo = coin.out;
        }
        (void)SignOnePsbtInput(public_provider, psbt, int(i), &txdata, /*hash_type=*/1, /*out=*/nullptr, /*finalize=*/true);
    }
    for (size_t i = 0; i < psbt.outputs.size(); ++i) FillPsbtOutputFromProvider(public_provider, psbt, int(i));
    return EncodePsbtBase64(psbt);
}

} // namespace

RPCHelpMan utxoupdatepsbt()
{
    return RPCHelpMan{"utxoupdatepsbt",
        "\nUpdates all segwit inputs and outputs in a PSBT with data from output descriptors, the UTXO set or the mempool.\n",
        {
            {"psbt", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "A base64 string of a PSBT"},
            {"descriptors", RPCArg::Type::ARR, RPCArg::Presence::OPTIONAL_UNMARKED, "An array of either strings or objects",
             {
                 {"", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "An output descriptor"},
                 {"", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL_UNMARKED, "An object with an output descriptor and extra information",
                  {
                      {"desc", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "An output descriptor"},
                      {"range", RPCArg::Type::RANGE, RPCArg::DefaultValue{1000}, "Up to what index HD chains should be explored (either end or [begin,end])"},
                  }},
             }},
        },
        RPCResult{RPCResult::Type::STR, "", "The base64-encoded partially signed transaction with inputs updated"},
        RPCExampleText{FormatCliExample("utxoupdatepsbt", "\"psbt\"")},
        &UtxoUpdatePsbtHandler};
}
