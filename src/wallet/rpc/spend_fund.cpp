// fundrawtransaction: a caller's raw transaction given inputs and at most
// one change output by the wallet, returned unsigned with its fee.
#include <wallet/rpc/funding.h>
#include <wallet/rpc/funding_args.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chainparams_globals.h>
#include <core_io.h>
#include <policy/feerate.h>
#include <pos/policy_asset.h>
#include <wallet/wallet.h>

#include <tinyformat.h>

namespace wallet {

// Each call first assembles the option list, then moves it into the RPCHelpMan, whose closing
// lambda handles a request. That lambda decodes the hex into a mutable transaction, lets
// FundTransaction work on it in place, and builds the reply from the values handed back through
// the same call's arguments.
RPCHelpMan fundrawtransaction()
{
    std::vector<RPCArg> options = CamelFundingOptionsArgs({
        .add_inputs_default = true,
        .add_inputs_help = "For a transaction with existing inputs, automatically include more if they are not enough.",
        .include_watching_help = INCLUDE_WATCHING_SOLVABLE_HELP,
        .subtract_fee_first_line = "The integers.",
    });
    // Pushed between the camel-case options and the shared ones, so the argument list keeps the
    // three groups in that order.
    options.push_back({"input_weights",
                       RPCArg::Type::ARR,
                       RPCArg::Presence::OPTIONAL,
                       "Inputs and their corresponding weights",
                       {
                           {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id"},
                           {"vout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The output index"},
                           {"weight", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED,
                            "The maximum weight for this input, including the weight of the outpoint and sequence number. Note that "
                            "serialized signature sizes are not guaranteed to be consistent, so the maximum DER signatures size of 73 bytes "
                            "should be used when considering ECDSA signatures.Remember to convert serialized sizes to weight units when "
                            "necessary."},
                       }});
    // The loop variable is a non-const reference so that each argument, with its nested arguments
    // and strings, can be moved out of the temporary list instead of copied. The range-for keeps
    // that temporary alive until the loop ends.
    for (RPCArg& arg : FundingOptionsArgs()) options.push_back(std::move(arg));

    return RPCHelpMan{
        "fundrawtransaction",
        "\nIf the transaction has no inputs, they will be automatically selected to meet its out value.\n"
        "It will add at most one change output to the outputs.\n"
        "No existing outputs will be modified unless \"subtractFeeFromOutputs\" is specified.\n"
        "Note that inputs which were signed may need to be resigned after completion since in/outputs have been added.\n"
        "The inputs added will not be signed, use signrawtransactionwithkey\n"
        "or signrawtransactionwithwallet for that.\n"
        "All existing inputs must either have their previous output transaction be in the wallet\n"
        "or be in the UTXO set. Solving data must be provided for non-wallet inputs.\n"
        "Note that all inputs selected must be of standard form and P2SH scripts must be\n"
        "in the wallet using importaddress or addmultisigaddress (to calculate fees).\n"
        "You can see whether this is the case by checking the \"solvable\" field in the listunspent output.\n"
        "Only pay-to-pubkey, multisig, and P2SH versions thereof are currently supported for watch-only\n",
        {
            {"hexstring", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The hex string of the raw transaction"},
            {"options", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL,
             "for backward compatibility: passing in a true instead of an object will result in {\"includeWatching\":true}",
             std::move(options), "options"},
            {"iswitness", RPCArg::Type::BOOL, RPCArg::DefaultText{"depends on heuristic tests"},
             "Whether the transaction hex is a serialized witness transaction.\nIf iswitness is not present, heuristic tests will "
             "be used in decoding.\nIf true, only witness deserialization will be tried.\nIf false, only non-witness "
             "deserialization will be tried.\nThis boolean should reflect whether the transaction has inputs\n(e.g. fully valid, "
             "or on-chain transactions), if known by the caller."},
        },
        RPCResult{RPCResult::Type::OBJ,
                  "",
                  "",
                  {
                      {RPCResult::Type::STR_HEX, "hex", "The resulting raw transaction (hex-encoded string)"},
                      {RPCResult::Type::AMOUNT, "fee", tinyformat::format("Fee in %s the resulting transaction pays", REFERENCE_FEE_UNIT)},
                      {RPCResult::Type::NUM, "changepos", "The position of the added change output, or -1"},
                      FundingWarningsResult(),
                  }},
        RPCExampleText{"\nCreate a transaction with no inputs\n" +
                       FormatCliExample("createrawtransaction", "\"[]\" \"{\\\"myaddress\\\":0.01}\"") +
                       "\nAdd sufficient unsigned inputs to meet the output value\n" +
                       FormatCliExample("fundrawtransaction", "\"rawtransactionhex\"") + "\nSign the transaction\n" +
                       FormatCliExample("signrawtransactionwithwallet", "\"fundedtransactionhex\"") + "\nSend the transaction\n" +
                       FormatCliExample("sendrawtransaction", "\"signedtransactionhex\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // The middle entry names no type because options may be an object or, for old callers,
            // a plain true. A fixed type here would turn the second form away before
            // FundTransaction could interpret it.
            CheckArrayParamTypes(request.m_params, {UniValue::VSTR, ExpectedJsonType{}, UniValue::VBOOL});

            const UniValue& iswitness = request.m_params[2];
            // An absent iswitness allows both decodings, while a given value leaves exactly one:
            // true yields try_witness = true and try_no_witness = false, and false yields the
            // reverse. At least one of the two is therefore set in every case.
            const bool try_witness = iswitness.isNull() ? true : iswitness.get_bool();
            const bool try_no_witness = iswitness.isNull() ? true : !iswitness.get_bool();
            CMutableTransaction tx;
            // The no-witness flag is passed before the witness flag. Both are plain bools, so
            // swapping them would still compile but would invert an explicit iswitness.
            if (!DecodeHexTransaction(tx, request.m_params[0].get_str(), try_no_witness, try_witness)) {
                throw MakeRPCError(-22, "TX decode failed");
            }

            CCoinControl coin_control;
            // Has to agree with add_inputs_default = true in the option list above, or the help
            // would state a default that the command does not start from.
            coin_control.m_add_inputs = true;
            coin_control.m_allow_blinding_dummy = true;
            std::vector<bilingual_str> warnings;
            CAmount fee = 0;
            // Starts at -1, the value the help documents for a transaction without an added change
            // output.
            int change_position = -1;
            // The options go in unparsed, as the second request parameter, together with the
            // defaults set on coin_control. The hex, fee and changepos fields below must be
            // written after this call, because until then tx is only the caller's decoded input,
            // fee is 0 and change_position is -1.
            FundTransaction(*wallet, tx, fee, change_position, request.m_params[1], coin_control, /*override_min_fee=*/true,
                            warnings);

            UniValue result(UniValue::VOBJ);
            result.pushKV("hex", TransactionToHex(CTransaction(tx)));
            result.pushKV("fee", AmountToJson(fee));
            // Read from coin_control after funding, so a fee asset recorded there during the call
            // is the one reported; with none recorded the policy asset is named. The key appears
            // only where g_con_any_asset_fees is set, since elsewhere the asset of the fee is not
            // a choice.
            if (g_con_any_asset_fees) result.pushKV("fee_asset", coin_control.m_fee_asset.value_or(g_policy_asset).GetHex());
            result.pushKV("changepos", change_position);
            PushWarnings(warnings, result);
            return result;
        }};
}

} // namespace wallet
