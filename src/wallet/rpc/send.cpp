// Paying addresses from the wallet's own coins: sendtoaddress (one address)
// and sendmany (several, one transaction). Both read their arguments under
// the wallet lock, turn them into recipients and send through SendMoney.
#include <wallet/rpc/funding.h>
#include <wallet/rpc/funding_args.h>
#include <wallet/rpc/payout_helpers.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <assets/asset_directory.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <policy/feerate.h>
#include <wallet/wallet.h>

#include <tinyformat.h>

#include <mutex>
#include <string>

namespace wallet {

namespace {

// Both commands use these three texts for the arguments they share, so a wording change here shows
// in the help of each.
const std::string IGNOREBLINDFAIL_HELP{
    "Return a transaction even when a blinding attempt fails due to number of blinded inputs/outputs."};
const std::string VERBOSE_HELP{"If true, return extra information about the transaction."};
const std::string REPLACEABLE_HELP{"Allow this transaction to be replaced by a transaction with higher fees via BIP 125"};

/** The result forms of both commands, with their txid description. */
RPCResultSet SendResults(const std::string& txid_description)
{
    // The description goes in twice, once for the bare string and once for the txid field of the
    // object. Which form applies follows the verbose argument that both handlers pass to
    // SendMoney.
    return RPCResultSet{{
        RPCResult{"if verbose is not set or set to false", RPCResult::Type::STR_HEX, "txid", txid_description},
        RPCResult{"if verbose is set to true",
                  RPCResult::Type::OBJ,
                  "",
                  "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", txid_description},
                      {RPCResult::Type::STR, "fee_reason", "The transaction fee reason."},
                  }},
    }};
}

/** The fee asset on the open fee market: fixed by subtracted outputs, or
 *  the one named in the argument, never both. */
void SettleFeeAsset(CCoinControl& coin_control, const std::vector<WalletRecipient>& recipients,
                    const std::optional<CAsset>& requested, const std::string& argument_name)
{
    // Outside the open fee market m_fee_asset keeps the value that CCoinControl gave it, and a
    // requested asset has no effect.
    if (!g_con_any_asset_fees) return;
    // The recipients must be complete before this runs, because the assets of the fee-paying
    // outputs are read from them. The argument's name travels along because the commands spell it
    // differently: fee_asset_label in sendtoaddress, fee_asset in sendmany.
    coin_control.m_fee_asset =
        ResolveFeeAsset(requested, FeeAssetFromSubtractedOutputs(SubtractFeeRecipientAssets(recipients)), argument_name);
}

} // namespace

// The handler turns its single address into the one-entry objects that sendmany takes from its
// caller. From there both commands share one path: CollectRecipients, then SettleFeeAsset, then
// SendMoney. A change to how recipients are read thus affects both.
RPCHelpMan sendtoaddress()
{
    const auto [first_address, second_address] = HelpExampleAddresses();
    const std::string address = "\"" + first_address + "\"";
    return RPCHelpMan{
        "sendtoaddress",
        "\nSend an amount to a given address." + PASSPHRASE_HELP_NOTE,
        {
            {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The address to send to."},
            {"amount", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED,
             tinyformat::format("The amount in %s to send. eg 0.1", REFERENCE_FEE_UNIT)},
            {"comment", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
             "A comment used to store what the transaction is for.\nThis is not part of the transaction, just kept in your "
             "wallet."},
            {"comment_to", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
             "A comment to store the name of the person or organization\nto which you're sending the transaction. This is not "
             "part of the \ntransaction, just kept in your wallet."},
            {"subtractfeefromamount", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
             "The fee will be deducted from the amount being sent.\nThe recipient will receive less rudezus than you enter in "
             "the amount field."},
            {"replaceable", RPCArg::Type::BOOL, RPCArg::DefaultText{"wallet default"}, REPLACEABLE_HELP},
            ConfTargetArg(),
            EstimateModeArg("       "),
            {"avoid_reuse", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "(only available if avoid_reuse wallet flag is set) Avoid spending from dirty addresses; addresses are "
             "considered\ndirty if they have previously been used in a transaction. If true, this also activates "
             "avoidpartialspends, grouping outputs by their addresses."},
            {"assetlabel", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Hex asset id or asset label for balance."},
            {"ignoreblindfail", RPCArg::Type::BOOL, RPCArg::DefaultValue{true}, IGNOREBLINDFAIL_HELP},
            FeeRateArg(),
            {"fee_asset_label", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
             "Hex asset id or asset label for fee payment. On a chain with the open fee market (con_any_asset_fees) the fee "
             "asset must be named, because nothing is defaulted or inferred -- unless subtractfeefromamount is set, which takes "
             "the fee out of that output and so already determines it, in which case this must be omitted."},
            {"verbose", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, VERBOSE_HELP},
        },
        SendResults("The transaction id."),
        RPCExampleText{
            "\nSend 0.1 DRX\n" + FormatCliExample("sendtoaddress", address + " 0.1") +
            "\nSend 0.1 DRX with a confirmation target of 6 blocks in economical fee estimate mode using positional "
            "arguments\n" +
            FormatCliExample("sendtoaddress", address + " 0.1 \"donation\" \"tavrin's outpost\" false true 6 economical") +
            "\nSend 0.1 DRX with a fee rate of 1.1 " + REFERENCE_FEE_ATOM +
            "/vB, subtract fee from amount, BIP125-replaceable, using positional arguments\n" +
            FormatCliExample("sendtoaddress", address + " 0.1 \"drinks\" \"kitchen\" true true null \"unset\" null \"\" null 1.1") +
            "\nSend 0.2 DRX with a confirmation target of 6 blocks in economical fee estimate mode using named arguments\n" +
            FormatCliExample("-named sendtoaddress",
                             "address=" + address + " amount=0.2 conf_target=6 estimate_mode=\"economical\"") +
            "\nSend 0.5 DRX with a fee rate of 25 " + REFERENCE_FEE_ATOM + "/vB using named arguments\n" +
            FormatCliExample("-named sendtoaddress", "address=" + address + " amount=0.5 fee_rate=25") +
            FormatCliExample("-named sendtoaddress",
                             "address=" + address +
                                 " amount=0.5 fee_rate=25 subtractfeefromamount=false replaceable=true avoid_reuse=true "
                                 "comment=\"2 pizzas\" comment_to=\"kelvor\" verbose=true")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The handler reads arguments by their position in the table above, from address at 0
            // to verbose at 13. An argument inserted in the middle would shift the later indices,
            // so a new one belongs at the end. An index past the end of the list reads as null,
            // which is why most optional arguments need only an isNull test.
            const UniValue& params = request.m_params;
            // The shared pointer keeps the wallet object alive until the handler returns, even if
            // the wallet is unloaded meanwhile.
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // The wait comes before the lock, so this thread does not hold m_wallet_mutex while
            // the wallet catches up with the chain.
            wallet->WaitUntilSyncedWithChain();
            // Held until SendMoney has returned, so no other thread that takes this mutex can
            // change the wallet between the unlock check and the send.
            std::lock_guard lock(wallet->m_wallet_mutex);

            CWalletTx::mapValue_t map_value;
            // Both comments are stored only when they hold text. An empty string counts as absent,
            // so a caller can pass "" to reach a later positional argument without leaving an
            // empty entry in the map.
            if (!params[2].isNull() && !params[2].get_str().empty()) map_value["comment"] = params[2].get_str();
            if (!params[3].isNull() && !params[3].get_str().empty()) map_value["to"] = params[3].get_str();
            const bool subtract_fee = params[4].isNull() ? false : params[4].get_bool();

            CCoinControl coin_control;
            // A null leaves m_signal_rbf as constructed, which keeps "not given" apart from an
            // explicit false.
            if (!params[5].isNull()) coin_control.m_signal_rbf = params[5].get_bool();
            coin_control.m_avoid_address_reuse = ParseAvoidReuse(*wallet, params[8]);
            // The |= can only switch partial-spend avoidance on: with address reuse allowed, the
            // value already in coin_control stands. The two go together because spending only some
            // of the coins of one address would leave the others on an address that has now been
            // used.
            coin_control.m_avoid_partial_spends |= coin_control.m_avoid_address_reuse;

            // The pegged asset is the default, and an omitted or empty assetlabel leaves it in
            // place. Label and hex id then go through the same parser, so the default takes the
            // same path as a named asset.
            std::string asset_text = Params().GetConsensus().pegged_asset.GetHex();
            if (params.size() > 9 && params[9].isStr() && !params[9].get_str().empty()) asset_text = params[9].get_str();
            const CAsset asset = ParseAssetLabelOrId(asset_text);
            // A text that is neither a known label nor a valid id parses to the null asset. In
            // quillon mode that ends the call with error -4, quoting the text; outside it the null
            // asset is let through.
            if (asset.IsNull() && g_con_quillonmode) {
                throw MakeRPCError(-4, tinyformat::format("Unknown label and invalid asset hex: %s", asset_text));
            }

            const bool ignore_blind_fail = params[10].isNull() ? true : params[10].get_bool();
            // The three fee arguments are handed over together although fee_rate stands apart from
            // the other two, at index 11. In sendmany it is at index 10, so these calls cannot be
            // copied from one handler to the other unchanged.
            SetFeeEstimateMode(*wallet, coin_control, params[6], params[7], params[11], /*override_min_fee=*/false);

            std::optional<CAsset> fee_asset;
            // The argument is parsed only on the open fee market, and only when the list reaches
            // index 12. Otherwise fee_asset stays empty, which SettleFeeAsset takes as "none
            // named".
            if (g_con_any_asset_fees && params.size() > 12) fee_asset = ParseFeeAsset(params[12]);

            // This check follows the parsing above, so an unknown assetlabel, for example, is
            // reported even while the wallet is locked.
            EnsureWalletIsUnlocked(*wallet);

            // The three containers below are keyed by the same address text. For address A, amount
            // 0.1 and a deducted fee they become {A: 0.1}, {A: asset hex} and [A].
            const std::string& address = params[0].get_str();
            UniValue amounts(UniValue::VOBJ);
            amounts.pushKV(address, params[1]);
            UniValue assets(UniValue::VOBJ);
            // The asset goes in as the hex of the id resolved above, not as the caller's label.
            assets.pushKV(address, asset.GetHex());
            UniValue subtract(UniValue::VARR);
            // The list names addresses, not output positions. Left empty, it means that the sender
            // pays the fee on top of the amount.
            if (subtract_fee) subtract.push_back(address);
            std::vector<WalletRecipient> recipients;
            CollectRecipients(amounts, assets, subtract, recipients);
            // This needs the filled recipients: with subtractfeefromamount the fee comes out of
            // that output, so its asset settles the fee asset.
            SettleFeeAsset(coin_control, recipients, fee_asset, "fee_asset_label");

            const bool verbose = params[13].isNull() ? false : params[13].get_bool();
            // The map is moved into the call, so map_value must not be read after this point.
            return SendMoney(*wallet, coin_control, recipients, std::move(map_value), verbose, ignore_blind_fail);
        }};
}

// Here the caller supplies the address-keyed objects directly, and one transaction pays them all.
// The fee can be split among several outputs, so SettleFeeAsset may see the assets of more than
// one recipient.
RPCHelpMan sendmany()
{
    const auto [a1, a2] = HelpExampleAddresses();
    // The same object is written twice for the examples. The escaped form sits inside double
    // quotes on a shell command line, so its inner quotes carry backslashes; the plain form goes
    // into the JSON body of the curl example.
    const std::string escaped = "\"{\\\"" + a1 + "\\\":0.01,\\\"" + a2 + "\\\":0.02}\"";
    const std::string plain = "{\"" + a1 + "\":0.01,\"" + a2 + "\":0.02}";
    const std::string txid_help =
        "The transaction id for the send. Only 1 transaction is created regardless of\nthe number of addresses.";
    return RPCHelpMan{
        "sendmany",
        "\nSend multiple times. Amounts are double-precision floating point numbers." + PASSPHRASE_HELP_NOTE,
        {
            {"dummy", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "Must be set to \"\" for backwards compatibility.", "\"\""},
            {"amounts",
             RPCArg::Type::OBJ_USER_KEYS,
             RPCArg::Presence::REQUIRED,
             "The addresses and amounts",
             {
                 {"address", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED,
                  tinyformat::format("The address is the key, the numeric amount (can be string) in %s is the value",
                                     REFERENCE_FEE_UNIT)},
             }},
            {"minconf", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL, "Ignored dummy value"},
            {"comment", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "A comment"},
            {"subtractfeefrom",
             RPCArg::Type::ARR,
             RPCArg::Presence::OPTIONAL,
             "The addresses.\nThe fee will be equally deducted from the amount of each selected address.\nThose recipients "
             "will receive less rudezus than you enter in their corresponding amount field.\nIf no addresses are specified "
             "here, the sender pays the fee.",
             {
                 {"address", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "Subtract fee from this address"},
             }},
            {"replaceable", RPCArg::Type::BOOL, RPCArg::DefaultText{"wallet default"}, REPLACEABLE_HELP},
            ConfTargetArg(),
            EstimateModeArg("       "),
            {"output_assets",
             RPCArg::Type::OBJ,
             RPCArg::Presence::OPTIONAL_UNMARKED,
             "A json object of addresses to assets.",
             {
                 {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
                  "A key-value pair where the key is the address used and the value is an asset label or hex asset ID."},
             }},
            {"ignoreblindfail", RPCArg::Type::BOOL, RPCArg::DefaultValue{true}, IGNOREBLINDFAIL_HELP},
            FeeRateArg(),
            {"fee_asset", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL,
             "Label or hex ID of the asset used for fees. On a chain with the open fee market (con_any_asset_fees) the fee "
             "asset must be named, because nothing is defaulted or inferred -- unless subtractfeefrom is used, which takes the "
             "fee out of those outputs and so already determines it, in which case this must be omitted."},
            {"verbose", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, VERBOSE_HELP},
        },
        SendResults(txid_help),
        RPCExampleText{
            "\nSend two amounts to two different addresses:\n" + FormatCliExample("sendmany", "\"\" " + escaped) +
            "\nSend two amounts to two different addresses setting the confirmation and comment:\n" +
            FormatCliExample("sendmany", "\"\" " + escaped + " 6 \"testing\"") +
            "\nSend two amounts to two different addresses, subtract fee from amount:\n" +
            FormatCliExample("sendmany", "\"\" " + escaped + " 1 \"\" \"[\\\"" + a1 + "\\\",\\\"" + a2 + "\\\"]\"") +
            "\nAs a JSON-RPC call\n" + FormatCurlExample("sendmany", "\"\", " + plain + ", 6, \"testing\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Positions run from dummy at 0 to verbose at 12 and differ from sendtoaddress after
            // replaceable at 5, the estimate arguments at 6 and 7 excepted. Index 2, minconf, is
            // accepted but not read, and keeps its place so that the later arguments stay where
            // callers expect them.
            const UniValue& params = request.m_params;
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            wallet->WaitUntilSyncedWithChain();
            std::lock_guard lock(wallet->m_wallet_mutex);

            // Null and "" both pass. Other text is refused with error -8 before any payment
            // argument is looked at.
            if (!params[0].isNull() && !params[0].get_str().empty()) {
                throw MakeRPCError(-8, "Dummy value must be set to \"\"");
            }
            // get_obj throws when the argument is not an object, so CollectRecipients receives
            // address and amount pairs.
            const UniValue amounts = params[1].get_obj();
            CWalletTx::mapValue_t map_value;
            if (!params[3].isNull() && !params[3].get_str().empty()) map_value["comment"] = params[3].get_str();
            // An absent list becomes an empty array, so CollectRecipients gets an array in either
            // case, and the sender pays the fee.
            const UniValue subtract_fee = params[4].isNull() ? UniValue(UniValue::VARR) : params[4].get_array();

            CCoinControl coin_control;
            if (!params[5].isNull()) coin_control.m_signal_rbf = params[5].get_bool();
            SetFeeEstimateMode(*wallet, coin_control, params[6], params[7], params[10], /*override_min_fee=*/false);

            // Stays a null value, not an empty object, when no assets are given. Choosing the
            // asset for each address is then left to CollectRecipients.
            UniValue output_assets;
            if (!params[8].isNull()) {
                // Outside quillon mode the argument is refused outright, so a caller who names an
                // asset does not get a payment that ignores it.
                if (!g_con_quillonmode) throw MakeRPCError(-3, "Asset argument cannot be given for Rudezu serialization.");
                output_assets = params[8].get_obj();
            }
            const bool ignore_blind_fail = params[9].isNull() ? true : params[9].get_bool();

            std::vector<WalletRecipient> recipients;
            CollectRecipients(amounts, output_assets, subtract_fee, recipients);
            // SettleFeeAsset makes the same test itself. It is repeated here so that fee_asset is
            // not even parsed when the open fee market is off.
            if (g_con_any_asset_fees) {
                // A list that ends before index 11 gives an empty optional, the right input when
                // subtractfeefrom already settles the asset.
                const std::optional<CAsset> fee_asset = params.size() > 11 ? ParseFeeAsset(params[11]) : std::nullopt;
                SettleFeeAsset(coin_control, recipients, fee_asset, "fee_asset");
            }

            const bool verbose = params[12].isNull() ? false : params[12].get_bool();
            return SendMoney(*wallet, coin_control, recipients, std::move(map_value), verbose, ignore_blind_fail);
        }};
}

} // namespace wallet
