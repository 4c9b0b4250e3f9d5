// send: the options-object send. The wallet funds the caller's outputs,
// blinds and signs what it can, and then commits the transaction or hands
// it back (hex when complete, a PSBT when asked or incomplete).
#include <wallet/rpc/funding.h>
#include <wallet/rpc/funding_args.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <core_io.h>
#include <interfaces/chain.h>
#include <policy/feerate.h>
#include <psbt.h>
#include <psbt_blinder.h>
#include <rpc/rawtransaction_util.h>
#include <wallet/wallet.h>

#include <tinyformat.h>
#include <wallet/blind_plan.h>

#include <mutex>
#include <optional>

namespace wallet {

namespace {

/** The option names of the older funding commands, and the name to use. */
const std::vector<std::pair<std::string, std::string>>& RenamedOptions()
{
    // Built on the first call, not at program start, so it does not depend on the order in which
    // constants of other source files are initialized. The old names are only refused with a hint,
    // not translated: changeAddress gives an error that names change_address.
    static const std::vector<std::pair<std::string, std::string>> renamed{
        {"feeRate", tinyformat::format("Use fee_rate (%s/vB) instead of feeRate", REFERENCE_FEE_ATOM)},
        {"changeAddress", "Use change_address"},
        {"changePosition", "Use change_position"},
        {"includeWatching", "Use include_watching"},
        {"lockUnspents", "Use lock_unspents"},
        {"subtractFeeFromOutputs", "Use subtract_fee_from_outputs"},
    };
    return renamed;
}

/** What the wallet stores at commit of a transaction it blinded here, as the
 *  address-based sends store theirs: per output the amount, asset, both
 *  factors and the blinding key. The sender thus records what it paid, also
 *  where only the payee holds the key that opens the output (the container
 *  keeps no factors, so nothing could open it later). None outside quillon
 *  mode, and when an output carries a commitment this call did not make: the
 *  wallet then opens what it can, as for a transaction it received. */
std::optional<BlindDetails> CommitBlindingOf(const CTransaction& tx, const PartiallySignedTx& psbt, const BlindedOutputs& blinded)
{
    // The loop pairs outputs of both containers by index, so their counts must agree before
    // psbt.outputs[i] may be read.
    if (!g_con_quillonmode || tx.vout.size() != psbt.outputs.size()) return std::nullopt;
    BlindDetails details;
    // Each pass adds exactly one entry to all five vectors or abandons the whole result. Entry i
    // therefore describes output i; a branch that skipped one vector would shift the data of the
    // outputs after it.
    for (uint32_t i = 0; i < tx.vout.size(); ++i) {
        const CTxOut& out = tx.vout[i];
        // The map is keyed by output index, and a hit means that this call's blinding supplied the
        // values. Amount and asset come from the map because a blinded output shows only
        // commitments.
        const auto chosen = blinded.find(i);
        if (chosen != blinded.end()) {
            details.o_pubkeys.push_back(psbt.outputs[i].m_blinding_pubkey);
            details.o_amounts.push_back(chosen->second.amount);
            details.o_assets.push_back(chosen->second.asset);
            details.o_amount_blinds.push_back(chosen->second.value_blinding_factor);
            details.o_asset_blinds.push_back(chosen->second.asset_blinding_factor);
            continue;
        }
        // One output with a hidden amount or asset and no entry in the map is enough to return
        // nothing, even if earlier outputs were already recorded. Partial details would break the
        // one-entry-per-output rule.
        if (!out.nValue.IsExplicit() || !out.nAsset.IsExplicit()) return std::nullopt;
        // An explicit output gets an empty key and empty factors as placeholders beside its
        // readable amount and asset. With three outputs of which only the second was blinded here,
        // each vector still has three entries, and the real factors are at index 1.
        details.o_pubkeys.emplace_back();
        details.o_amounts.push_back(out.nValue.GetAmount());
        details.o_assets.push_back(out.nAsset.GetAsset());
        details.o_amount_blinds.emplace_back();
        details.o_asset_blinds.emplace_back();
    }
    return details;
}

// The order of the stages matters: merge the fee arguments into the options, build and fund the
// transaction, assign a blinder, add input data, blind, sign, extract, then commit or return.
// Funding must be finished before blinding, and blinding before signing, because each stage works
// on the outputs the previous one left.
UniValue SendHandler(const JSONRPCRequest& request)
{
    const UniValue& params = request.m_params;
    // The default entries leave outputs and fee_rate open at this point. Outputs may come as an
    // array or as a dictionary, which OutputsAsArray evens out below.
    CheckArrayParamTypes(params, {ExpectedJsonType{}, UniValue::VNUM, UniValue::VSTR, ExpectedJsonType{}, UniValue::VOBJ},
                         /*allow_null=*/true);
    const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);

    // A copy, because the positional fee arguments are added to it below while the request stays
    // unchanged.
    UniValue options = params[4].isNull() ? UniValue(UniValue::VOBJ) : params[4];
    // The two settings count as a pair: if either is in the options, neither may be given as an
    // argument. A conf_target of 6 as argument with estimate_mode in the options is refused.
    if (options.exists("conf_target") || options.exists("estimate_mode")) {
        if (!params[1].isNull() || !params[2].isNull()) {
            throw MakeRPCError(-8, "Pass conf_target and estimate_mode either as arguments or in the options object, but not both");
        }
    } else {
        // The values are added even when they are null, so from here on a key may exist without
        // holding a value. Later tests on these settings must use isNull, not exists.
        options.pushKV("conf_target", params[1]);
        options.pushKV("estimate_mode", params[2]);
    }
    if (options.exists("fee_rate")) {
        if (!params[3].isNull()) {
            throw MakeRPCError(-8, "Pass the fee_rate either as an argument, or in the options object, but not both");
        }
    } else {
        options.pushKV("fee_rate", params[3]);
    }
    // Runs after the merge, so it covers both ways of passing the settings. A target of 6 with no
    // mode or with "unset" is refused, while 6 with "economical" passes.
    if (!options["conf_target"].isNull() &&
        (options["estimate_mode"].isNull() || (options["estimate_mode"].isStr() && options["estimate_mode"].get_str() == "unset"))) {
        throw MakeRPCError(-8, "Specify estimate_mode");
    }
    for (const auto& [name, message] : RenamedOptions()) {
        if (options.exists(name)) throw MakeRPCError(-8, message);
    }

    // exists is tested first because get_bool throws on a value that is not a boolean, null
    // included. Leaving the key out gives the default; setting it to null is an error.
    const bool psbt_requested = options.exists("psbt") && options["psbt"].get_bool();
    const bool replaceable = options.exists("replaceable") ? options["replaceable"].get_bool() : wallet->m_signal_rbf;

    static const UniValue null;
    const UniValue inputs = options.exists("inputs") ? options["inputs"] : UniValue(UniValue::VARR);
    CMutableTransaction tx = BuildTransactionFromJson(inputs, OutputsAsArray(params[0]), options.exists("locktime") ? options["locktime"] : null,
                                                      replaceable, wallet->chain().getActiveTip(), nullptr, /*allow_pegin=*/true,
                                                      /*allow_issuance=*/true);

    CCoinControl coin_control;
    // Decided from the caller's inputs, before funding changes the transaction. With none given
    // the wallet has to pick coins; with one listed input this starts as false.
    coin_control.m_add_inputs = tx.vin.empty();
    coin_control.m_allow_blinding_dummy = true;
    // Must come before FundTransaction, which is given the options but not the separate inputs
    // array.
    SetOptionsInputWeights(inputs, options);
    std::vector<bilingual_str> warnings;
    CAmount fee = 0;
    int change_position = -1;
    // Changes tx in place, adding what funding requires. The PSBT is made from tx only afterwards,
    // so input and output indices below refer to the funded transaction.
    FundTransaction(*wallet, tx, fee, change_position, options, coin_control, /*override_min_fee=*/false, warnings);

    const bool add_to_wallet = options.exists("add_to_wallet") ? options["add_to_wallet"].get_bool() : true;

    PartiallySignedTx psbt(tx, 2);
    if (!g_con_quillonmode) {
        // Outside quillon mode the wire format has no commitments: an output
        // to a confidential address is paid unblinded, as sendtoaddress and
        // sendmany pay it. A blinded output could not be serialized.
        for (PSBTOutput& out : psbt.outputs) out.m_blinding_pubkey = CPubKey();
    }
    {
        // The lock covers only the ownership search and the index assignment, and is released at
        // the end of this block, before the PSBT calls.
        std::lock_guard lock(wallet->m_wallet_mutex);
        // An optional is needed because 0 is a valid input index and could not also stand for "no
        // input of ours".
        std::optional<uint32_t> blinder;
        for (uint32_t i = 0; i < tx.vin.size(); ++i) {
            // The first input that is ours in some way is enough, as one index serves all outputs
            // handled below. If the inputs are foreign, foreign, own, the blinder is 2.
            if (wallet->IsMine(tx.vin[i].prevout) != ISMINE_NO) {
                blinder = i;
                break;
            }
        }
        if (blinder) {
            for (PSBTOutput& out : psbt.outputs) {
                // An index that is already set is kept, so an output assigned to another input is
                // not taken over.
                if (out.IsBlinded() && !out.m_blinder_index) out.m_blinder_index = *blinder;
            }
        }
    }

    // The first pass runs without signing, to add the wallet's data about the inputs before
    // blinding. Signatures cover the outputs, so signing now would be undone when blinding
    // replaces amounts and assets with commitments. The result of this pass is dropped; the
    // signing pass below is the one that is checked.
    bool complete = false;
    (void)wallet->FillPSBT(psbt, complete, /*sighash_type=*/0, /*sign=*/false, /*bip32derivs=*/true, /*imbalance_ok=*/true);
    // Filled by BlindPSBTWithWallet and read again at commit. It has to outlive the blinding step
    // because the factors cannot be read back from the finished transaction.
    BlindedOutputs blinded;
    // This loop searches for a reason to blind and does not blind output by output. The first
    // output that still needs it triggers one call on the whole PSBT, and the break ends the
    // search. With explicit, unblinded, unblinded outputs, the call happens once, at the second.
    for (const PSBTOutput& out : psbt.outputs) {
        if (!out.IsBlinded() || out.IsFullyBlinded()) continue;
        const BlindingStatus status = wallet->BlindPSBTWithWallet(psbt, &blinded);
        // Missing spent outputs do not end the call, so the caller can still get a PSBT back for
        // others to continue. Any other status than OK is an error.
        if (status != BlindingStatus::OK && status != BlindingStatus::MISSING_SPENT_OUTPUTS) {
            throw MakeRPCError(-4, BlindingStatusMessage(status));
        }
        break;
    }
    // Signing comes last, over the outputs in their final form. An error is thrown here, while a
    // mere lack of signatures shows up as an incomplete result below.
    const TransactionError filled = wallet->FillPSBT(psbt, complete, /*sighash_type=*/0, /*sign=*/true, /*bip32derivs=*/false, /*imbalance_ok=*/true);
    if (filled != TransactionError::OK) throw TransactionErrorToRPCError(filled);

    CMutableTransaction final_tx;
    // Overwrites what the signing pass reported: from here complete means that a final transaction
    // could really be extracted.
    complete = psbt.ExtractFinalTx(final_tx);

    UniValue result(UniValue::VOBJ);
    // By default a complete send returns only the txid, with no PSBT or hex. With psbt set or
    // add_to_wallet false, a complete one returns PSBT, txid and hex and is not committed. An
    // incomplete one returns the PSBT without a txid, whatever the options say.
    if (psbt_requested || !complete || !add_to_wallet) result.pushKV("psbt", EncodePsbtBase64(psbt));
    if (complete) {
        // Encoded before the next statement moves final_tx away; afterwards its contents can no
        // longer be relied on.
        const std::string hex = TransactionToHex(CTransaction(final_tx));
        const SharedTransaction shared = MakeTransactionRef(std::move(final_tx));
        result.pushKV("txid", shared->GetHash().GetHex());
        // A request for a PSBT overrides add_to_wallet, even when that was explicitly set to true.
        if (add_to_wallet && !psbt_requested) {
            // The details live in this block, so the pointer passed below is valid during the
            // commit call. A null pointer tells the wallet that no blinding data is supplied.
            const std::optional<BlindDetails> blinding = CommitBlindingOf(*shared, psbt, blinded);
            wallet->CommitTransaction(shared, {}, {}, blinding ? &*blinding : nullptr);
        } else {
            result.pushKV("hex", hex);
        }
    }
    // Set in both outcomes. An incomplete transaction is a normal result, not an error, so callers
    // must check this field before they look for a txid.
    result.pushKV("complete", complete);
    PushWarnings(warnings, result);
    return result;
}

} // namespace

RPCHelpMan send()
{
    const std::string a = HelpExampleAddresses().first;
    // Built apart from the help table so that the shared funding options can be appended before
    // the whole list is moved into the options argument.
    std::vector<RPCArg> options{
        {"add_inputs", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
         "If inputs are specified, automatically include more if they are not enough."},
        IncludeUnsafeArg(),
        {"add_to_wallet", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
         "When false, returns a serialized transaction which will not be added to the wallet or broadcast"},
        ChangeAddressArg("change_address"),
        ChangePositionArg("change_position"),
        ChangeTypeArg("change_address"),
        FeeRateArg(),
        FeeAssetOptionArg(),
        IncludeWatchingArg("include_watching", INCLUDE_WATCHING_SOLVABLE_HELP),
        {"inputs",
         RPCArg::Type::ARR,
         RPCArg::DefaultValue{UniValue(UniValue::VARR)},
         "Specify inputs instead of adding them automatically. A JSON array of JSON objects",
         {
             {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id"},
             {"vout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The output number"},
             {"sequence", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The sequence number"},
             {"weight", RPCArg::Type::NUM, RPCArg::DefaultText{"Calculated from wallet and solving data"}, INPUT_WEIGHT_HELP},
         }},
        {"locktime", RPCArg::Type::NUM, RPCArg::DefaultValue{0}, "Raw locktime. Non-0 value also locktime-activates inputs"},
        LockUnspentsArg("lock_unspents"),
        {"psbt", RPCArg::Type::BOOL, RPCArg::DefaultText{"automatic"}, "Always return a PSBT, implies add_to_wallet=false."},
        SubtractFeeFromOutputsArg("subtract_fee_from_outputs",
                                  "Outputs to subtract the fee from, specified as integer indices."),
    };
    // The handler looks options up by name, so their order here affects only the help text, unlike
    // the positional arguments below.
    for (RPCArg& arg : FundingOptionsArgs()) options.push_back(std::move(arg));

    return RPCHelpMan{
        "send",
        "\nEXPERIMENTAL warning: this call may be changed in future releases.\n\nSend a transaction.\n",
        {
            {"outputs",
             RPCArg::Type::ARR,
             RPCArg::Presence::REQUIRED,
             "The outputs (key-value pairs), where none of the keys are duplicated.\nThat is, each address can only appear once "
             "and there can only be one 'data' object.\nFor convenience, a dictionary, which holds the key-value pairs directly, "
             "is also accepted.",
             {
                 {"",
                  RPCArg::Type::OBJ_USER_KEYS,
                  RPCArg::Presence::OPTIONAL_UNMARKED,
                  "",
                  {
                      {"address", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED, OutputAddressHelp()},
                  }},
                 DataOutputArg(),
             }},
            ConfTargetArg(),
            EstimateModeArg("       "),
            FeeRateArg(),
            {"options", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL, "", std::move(options), "options"},
        },
        RPCResult{RPCResult::Type::OBJ,
                  "",
                  "",
                  {
                      {RPCResult::Type::BOOL, "complete", "If the transaction has a complete set of signatures"},
                      {RPCResult::Type::STR_HEX, "txid", /*optional=*/true,
                       "The transaction id for the send. Only 1 transaction is created regardless of the number of addresses."},
                      {RPCResult::Type::STR_HEX, "hex", /*optional=*/true,
                       "If add_to_wallet is false, the hex-encoded raw transaction with signature(s)"},
                      {RPCResult::Type::STR, "psbt", /*optional=*/true,
                       "If more signatures are needed, or if add_to_wallet is false, the base64-encoded (partially) signed "
                       "transaction"},
                      FundingWarningsResult(),
                  }},
        RPCExampleText{
            "\nSend 0.1 DRX with a confirmation target of 6 blocks in economical fee estimate mode\n" +
            FormatCliExample("send", "'{\"" + a + "\": 0.1}' 6 economical\n") + "Send 0.2 DRX with a fee rate of 1.1 " +
            REFERENCE_FEE_ATOM + "/vB using positional arguments\n" +
            FormatCliExample("send", "'{\"" + a + "\": 0.2}' null \"unset\" 1.1\n") + "Send 0.2 DRX with a fee rate of 1 " +
            REFERENCE_FEE_ATOM + "/vB using the options argument\n" +
            FormatCliExample("send", "'{\"" + a + "\": 0.2}' null \"unset\" null '{\"fee_rate\": 1}'\n") +
            "Send 0.3 DRX with a fee rate of 25 " + REFERENCE_FEE_ATOM + "/vB using named arguments\n" +
            FormatCliExample("-named send", "outputs='{\"" + a + "\": 0.3}' fee_rate=25\n") +
            "Create a transaction that should confirm the next block, with a specific input, and return result without adding "
            "to wallet or broadcasting to the network\n" +
            FormatCliExample("send", "'{\"" + a + "\": 0.1}' 1 economical '{\"add_to_wallet\": false, \"inputs\": "
                                     "[{\"txid\":\"a08e6907dbbd3d809776dbfc5d82e371b764ed838b5655e72f463568df1aadf0\", "
                                     "\"vout\":1}]}'")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue { return SendHandler(request); }};
}

} // namespace wallet
