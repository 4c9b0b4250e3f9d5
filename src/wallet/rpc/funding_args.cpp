// The spending commands' shared argument rows. A row's texts are the ones
// its commands have always shown: where two commands word a row apart, the
// difference is a parameter here, never a second copy of the row.
#include <wallet/rpc/funding_args.h>

#include <policy/feerate.h>
#include <util/fees.h>

#include <tinyformat.h>

#include <utility>

namespace wallet {

// Builds the descriptions of arguments and of one result field for the spending commands; no
// request is parsed and no wallet touched. The small functions return one text or row by value,
// and CamelFundingOptionsArgs and FundingOptionsArgs string such rows into lists whose order is
// the order of the pushes. The two constants are the only state, fixed once initialised. Row names
// are the JSON keys a caller types, so a changed name has to match the code that reads the
// options. Where the default is a run-time choice, a row carries DefaultText (prose); where it is
// a fixed JSON value, DefaultValue.
const std::string INCLUDE_WATCHING_SOLVABLE_HELP{
    "Also select inputs which are watch only.\nOnly solvable inputs can be used. Watch-only destinations are solvable if "
    "the public key and/or output script was imported,\ne.g. with 'importpubkey' or 'importmulti' with the 'pubkeys' or "
    "'desc' field."};

// The outpoint (36 bytes) and sequence number (4 bytes) weigh four units a byte, so they alone
// make up 160 of the weight. A 73-byte signature adds 292 units in the input script but 73 in the
// witness, which is why serialized sizes have to be converted.
const std::string INPUT_WEIGHT_HELP{
    "The maximum weight for this input, including the weight of the outpoint and sequence number. Note that signature sizes "
    "are not guaranteed to be consistent, so the maximum DER signatures size of 73 bytes should be used when considering "
    "ECDSA signatures.Remember to convert serialized sizes to weight units when necessary."};

// Reads the unit when called, not during static initialisation as the constants above are.
std::string OutputAddressHelp()
{
    return tinyformat::format("A key-value pair. The key (string) is the address, the value (float or string) is the amount in %s",
                              REFERENCE_FEE_UNIT);
}

// The outer object has no name because it describes an element of an array. The inner key is
// REQUIRED only within such an element: an outputs array may hold none, but one that is present
// must use the literal key "data".
RPCArg DataOutputArg()
{
    return {"",
            RPCArg::Type::OBJ,
            RPCArg::Presence::OPTIONAL_UNMARKED,
            "",
            {
                {"data", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
                 "A key-value pair. The key must be \"data\", the value is hex-encoded data"},
            }};
}

// The separator closes one quote, breaks the line and opens the next, and the outer quotes
// complete the first and last names. With names a and b and an indent of two spaces this gives two
// spaces and "a" on one line, then "b" at the left edge: the indent reaches the first name only.
std::string FeeModesHelp(const std::string& indent)
{
    return "The fee estimate mode, must be one of (case insensitive):\n" + indent + "\"" + FeeModeNames("\"\n\"") + "\"";
}

RPCArg ConfTargetArg()
{
    return {"conf_target", RPCArg::Type::NUM, RPCArg::DefaultText{"wallet -txconfirmtarget"}, "Confirmation target in blocks"};
}

// The default is spelled exactly "unset", the one mode SetFeeEstimateMode accepts together with
// fee_rate, so writing the default out does not conflict with a chosen rate.
RPCArg EstimateModeArg(const std::string& indent)
{
    return {"estimate_mode", RPCArg::Type::STR, RPCArg::DefaultValue{"unset"}, FeeModesHelp(indent)};
}

RPCArg FeeRateArg()
{
    return {"fee_rate", RPCArg::Type::AMOUNT, RPCArg::DefaultText{"not set, fall back to wallet fee estimation"},
            tinyformat::format("Specify a fee rate in %s/vB.", REFERENCE_FEE_ATOM)};
}

RPCArg IncludeUnsafeArg()
{
    return {"include_unsafe", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
            "Include inputs that are not safe to spend (unconfirmed transactions from outside keys and unconfirmed replacement "
            "transactions).\nWarning: the resulting transaction may become invalid if one of the unsafe inputs disappears.\nIf "
            "that happens, you will need to fund the transaction with different inputs and republish it."};
}

RPCArg ChangeAddressArg(const std::string& name)
{
    return {name, RPCArg::Type::STR, RPCArg::DefaultText{"pool address"}, "The address to receive the change"};
}

RPCArg ChangePositionArg(const std::string& name)
{
    return {name, RPCArg::Type::NUM, RPCArg::DefaultText{"random"}, "The index of the change output"};
}

// Pass the same name as given to ChangeAddressArg in the same list, since the text refers the
// reader to that key.
RPCArg ChangeTypeArg(const std::string& change_address_name)
{
    return {"change_type", RPCArg::Type::STR, RPCArg::DefaultText{"set by -changetype"},
            "The output type to use. Only valid if " + change_address_name +
                " is not specified. Options are \"legacy\", \"p2sh-segwit\", and \"bech32\"."};
}

// The whole help text is the caller's; only the type and the wallet-dependent default are shared.
RPCArg IncludeWatchingArg(const std::string& name, const std::string& help)
{
    return {name, RPCArg::Type::BOOL, RPCArg::DefaultText{"true for watch-only wallets, otherwise false"}, help};
}

RPCArg LockUnspentsArg(const std::string& name)
{
    return {name, RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Lock selected unspent outputs"};
}

// No default is shown because none holds for every transaction: the key is needed in one case and
// has to be absent in another. The row can only say OPTIONAL, so the text carries the rule.
RPCArg FeeAssetOptionArg()
{
    return {"fee_asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
            "Label or hex ID of the asset used to pay the fee. On a chain with the open fee market (con_any_asset_fees) the fee "
            "asset must be named, because nothing is defaulted or inferred -- unless the transaction already determines it, "
            "which it does when it carries an explicit fee output (that output names the asset) or when "
            "subtract_fee_from_outputs is used (the fee comes out of those outputs, so it is denominated in theirs). Where it "
            "is determined, this must be omitted."};
}

// first_line should not end in a newline, as one is added after it. Positions count in the
// caller's own list: with outputs A and B and the change placed at 0, A ends up at index 1 but is
// still named here as 0. The empty default array means the sender pays.
RPCArg SubtractFeeFromOutputsArg(const std::string& name, const std::string& first_line)
{
    return {name,
            RPCArg::Type::ARR,
            RPCArg::DefaultValue{UniValue(UniValue::VARR)},
            first_line +
                "\nThe fee will be equally deducted from the amount of each specified output.\nThose recipients will receive "
                "less coins than you enter in their corresponding amount field.\nIf no outputs are specified here, the sender "
                "pays the fee.",
            {
                {"vout_index", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL_UNMARKED,
                 "The zero-based output index, before a change output is added."},
            }};
}

// The texts supply the default and wording that vary by command; the keys and their order are
// fixed here. None of these keys recurs in FundingOptionsArgs, so the two lists can be joined
// without a duplicate.
std::vector<RPCArg> CamelFundingOptionsArgs(const CamelFundingOptionsTexts& texts)
{
    std::vector<RPCArg> rows;
    rows.push_back({"add_inputs", RPCArg::Type::BOOL, RPCArg::DefaultValue{texts.add_inputs_default}, texts.add_inputs_help});
    rows.push_back(IncludeUnsafeArg());
    rows.push_back(ChangeAddressArg("changeAddress"));
    rows.push_back(ChangePositionArg("changePosition"));
    rows.push_back(ChangeTypeArg("changeAddress"));
    rows.push_back(IncludeWatchingArg("includeWatching", texts.include_watching_help));
    rows.push_back(LockUnspentsArg("lockUnspents"));
    rows.push_back(FeeRateArg());
    // A separate key from fee_rate above, differing in spelling and scale. If a unit holds
    // 100,000,000 atoms, a fee_rate of 1 equals a feeRate of 0.00001, so the two texts must keep
    // their own units.
    rows.push_back({"feeRate", RPCArg::Type::AMOUNT, RPCArg::DefaultText{"not set, fall back to wallet fee estimation"},
                    tinyformat::format("Specify a fee rate in %s/kvB.", REFERENCE_FEE_UNIT)});
    rows.push_back(FeeAssetOptionArg());
    rows.push_back(SubtractFeeFromOutputsArg("subtractFeeFromOutputs", texts.subtract_fee_first_line));
    return rows;
}

std::vector<RPCArg> FundingOptionsArgs()
{
    std::vector<RPCArg> rows;
    rows.push_back(ConfTargetArg());
    rows.push_back(EstimateModeArg("         "));
    rows.push_back({"replaceable", RPCArg::Type::BOOL, RPCArg::DefaultText{"wallet default"},
                    "Marks this transaction as BIP125-replaceable.\nAllows this transaction to be replaced by a transaction with "
                    "higher fees"});
    // Each inner array defaults to empty, so a caller may give just one kind of solving data. It
    // serves to size inputs through a dummy signature; no private keys are asked for.
    rows.push_back({"solving_data",
                    RPCArg::Type::OBJ,
                    RPCArg::Presence::OPTIONAL,
                    "Keys and scripts needed for producing a final transaction with a dummy signature.\nUsed for fee estimation "
                    "during coin selection.",
                    {
                        {"pubkeys",
                         RPCArg::Type::ARR,
                         RPCArg::DefaultValue{UniValue(UniValue::VARR)},
                         "Public keys involved in this transaction.",
                         {
                             {"pubkey", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "A public key"},
                         }},
                        {"scripts",
                         RPCArg::Type::ARR,
                         RPCArg::DefaultValue{UniValue(UniValue::VARR)},
                         "Scripts involved in this transaction.",
                         {
                             {"script", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED, "A script"},
                         }},
                        {"descriptors",
                         RPCArg::Type::ARR,
                         RPCArg::DefaultValue{UniValue(UniValue::VARR)},
                         "Descriptors that provide solving data for this transaction.",
                         {
                             {"descriptor", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "A descriptor"},
                         }},
                    }});
    // Three states, not two: true, false and absent each lead to a different outcome. The default
    // is therefore the text "not set"; a boolean default would describe absence as one of the
    // other two.
    rows.push_back({"ignoreblindfail", RPCArg::Type::BOOL, RPCArg::DefaultText{"not set"},
                    "Return a transaction even when a blinding attempt fails due to number of blinded inputs/outputs.\nPassed as "
                    "true, an output to a confidential address that cannot be blinded (no blinded input and nothing else to\nblind) "
                    "is left explicit, with a warning. Left unset, fundrawtransaction keeps it blindable instead, by keeping\nthe "
                    "change or adding a zero-value blinded output, and a PSBT is blinded later. When false, such a transaction "
                    "is\nan error."});
    return rows;
}

// Optional because PushWarnings writes no key when there are no warnings; the two have to stay in
// step.
RPCResult FundingWarningsResult()
{
    return RPCResult{RPCResult::Type::ARR,
                     "warnings",
                     /*optional=*/true,
                     "Warnings about the funded transaction, e.g. an output that had to be left explicit",
                     {
                         {RPCResult::Type::STR, "", ""},
                     }};
}

} // namespace wallet
