// Handing out addresses (getnewaddress, getrawchangeaddress,
// addmultisigaddress) and the address book's labels (setlabel, listlabels,
// getaddressesbylabel).
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <chainparams.h>
#include <common/args.h>
#include <outputtype.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <util/strencodings.h>
#include <wallet/legacy_spkm.h>
#include <wallet/wallet.h>

#include <mutex>
#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wallet {

namespace {

// Shared by getnewaddress and getrawchangeaddress. The multisig call spells out a shorter list of
// its own, because it refuses bech32m.
const char* const ADDRESS_TYPE_HELP =
    "The address type to use. Options are \"legacy\", \"p2sh-segwit\", \"bech32\", \"bech32m\", and \"blech32\" (a "
    "confidential/blinded address \xe2\x80\x94 the per-call CT opt-in).";

/** -blindedaddresses, whose default is the chain's outside of which
 *  addresses are never blinded by default. */
bool BlindedAddressesByDefault(const CWallet& wallet)
{
    // Both the global mode and the chain's parameters must ask for blinding before it becomes the
    // default. GetBoolArg uses this value only when the option is not set, so an explicit
    // -blindedaddresses decides either way.
    const bool chain_default = g_con_quillonmode && Params().DefaultBlindedAddresses();
    return wallet.m_args.GetBoolArg("-blindedaddresses", chain_default);
}

/** The address type text: -5 unknown; -8 bech32m of a legacy wallet. */
OutputType ParseAddressType(const CWallet& wallet, const std::string& text)
{
    const std::optional<OutputType> type = ParseOutputType(text);
    if (!type) throw MakeRPCError(-5, tinyformat::format("Unknown address type '%s'", text));
    // Bech32m addresses are taproot outputs, which a legacy key manager cannot derive. A wallet
    // without such a manager passes, and so does any other known type, so callers get back a type
    // they can hand straight to the wallet.
    if (*type == OutputType::BECH32M && wallet.GetLegacyScriptPubKeyMan()) {
        throw MakeRPCError(-8, "Legacy wallets cannot provide bech32m addresses");
    }
    return *type;
}

} // namespace

// Starts from the wallet's default type and blinding and lets address_type override them. Like the
// other calls here, it returns an RPCHelpMan that joins an argument table to a handler; m_params
// is indexed in the order of that table, so moving an argument means renumbering the handler as
// well.
RPCHelpMan getnewaddress()
{
    return RPCHelpMan{
        "getnewaddress",
        "\nReturns a new address for receiving payments.\nIf 'label' is specified, it is added to the address book \nso "
        "payments received with the address will be associated with 'label'.\nWhen the wallet doesn't give blinded "
        "addresses by default (-blindedaddresses=0), \nthe address type \"blech32\" can still be used to get a blinded "
        "address.\n",
        {
            {"label", RPCArg::Type::STR, RPCArg::DefaultValue{""},
             "The label name for the address to be linked to. It can also be set to the empty string \"\" to represent "
             "the default label. The label does not need to exist, it will be created if there is no label by the given "
             "name."},
            {"address_type", RPCArg::Type::STR, RPCArg::DefaultText{"set by -addresstype"}, ADDRESS_TYPE_HELP},
        },
        RPCResult{RPCResult::Type::STR, "address", "The new address"},
        RPCExampleText{FormatCliExample("getnewaddress", "") + FormatCurlExample("getnewaddress", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // Held to the end of the handler, so the check for available keys and the drawing of a
            // new address see the same wallet state.
            std::lock_guard lock(wallet->m_wallet_mutex);
            // Answers -4 when the wallet cannot give out addresses at all; a failure while drawing
            // one is reported as -12 further down, with the wallet's own message.
            if (!wallet->CanGetAddresses()) throw MakeRPCError(-4, "Error: This wallet has no available keys");

            std::string label;
            // An omitted label leaves the string empty, which the help text describes as the
            // default label.
            if (!request.m_params[0].isNull()) label = ParseLabelArgument(request.m_params[0]);
            OutputType type = wallet->m_default_address_type;
            bool blind = BlindedAddressesByDefault(*wallet);
            if (!request.m_params[1].isNull()) {
                const std::string& text = request.m_params[1].get_str();
                type = ParseAddressType(*wallet, text);
                // The blinding choice hangs on the text and not on the parsed type. With blinding
                // on by default, "bech32" gives an unblinded address; with it off, "blech32" gives
                // a blinded one. Other types such as "p2sh-segwit" keep the default, so they can
                // come out blinded too.
                if (text == "blech32") {
                    blind = true;
                } else if (text == "bech32") {
                    blind = false;
                }
            }
            CTxDestination dest;
            bilingual_str error;
            if (!wallet->GetNewDestination(type, label, dest, error, blind)) throw MakeRPCError(-12, error.untranslated);
            return EncodeDestination(dest);
        }};
}

RPCHelpMan getrawchangeaddress()
{
    return RPCHelpMan{
        "getrawchangeaddress",
        "\nReturns a new Rudezu address, for receiving change.\nThis is for use with raw transactions, NOT normal use.\n",
        {
            {"address_type", RPCArg::Type::STR, RPCArg::DefaultText{"set by -changetype"}, ADDRESS_TYPE_HELP},
        },
        RPCResult{RPCResult::Type::STR, "address", "The address"},
        RPCExampleText{FormatCliExample("getrawchangeaddress", "") + FormatCurlExample("getrawchangeaddress", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            // The true asks about the internal keys, the ones change is drawn from, which can be
            // unavailable while receiving keys are not.
            if (!wallet->CanGetAddresses(true)) throw MakeRPCError(-4, "Error: This wallet has no available keys");

            // The change type is optional: when none is configured, change follows the type used
            // for receiving addresses.
            OutputType type = wallet->m_default_change_type.value_or(wallet->m_default_address_type);
            bool blind = BlindedAddressesByDefault(*wallet);
            if (!request.m_params[0].isNull()) {
                const std::string& text = request.m_params[0].get_str();
                type = ParseAddressType(*wallet, text);
                if (text == "blech32") blind = true;
            }
            CTxDestination dest;
            bilingual_str error;
            // No label is taken or passed on here, unlike in getnewaddress, as the address is
            // meant for change and not for the address book.
            if (!wallet->GetNewChangeDestination(type, dest, error, blind)) throw MakeRPCError(-12, error.untranslated);
            return EncodeDestination(dest);
        }};
}

RPCHelpMan addmultisigaddress()
{
    // The two sample addresses are fetched before the help object is built because both examples
    // need them. The command line form separates its arguments by a space, the JSON form by a
    // comma.
    const auto [first, second] = HelpExampleAddresses();
    const std::string example_args = "2 \"[\\\"" + first + "\\\",\\\"" + second + "\\\"]\"";
    const std::string example_json = "2, \"[\\\"" + first + "\\\",\\\"" + second + "\\\"]\"";
    return RPCHelpMan{
        "addmultisigaddress",
        "\nAdd an nrequired-to-sign multisignature address to the wallet. Requires a new wallet backup.\nEach key is a "
        "Rudezu address or hex-encoded public key.\nThis functionality is only intended for use with non-watchonly "
        "addresses.\nSee `importaddress` for watchonly p2sh address support.\nIf 'label' is specified, assign address "
        "to that label.\n",
        {
            {"nrequired", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED,
             "The number of required signatures out of the n keys or addresses."},
            {"keys", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "The addresses or hex-encoded public keys",
             {
                 {"key", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "address or hex-encoded public key"},
             }},
            {"label", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "A label to assign the addresses to."},
            {"address_type", RPCArg::Type::STR, RPCArg::DefaultText{"set by -addresstype"},
             "The address type to use. Options are \"legacy\", \"p2sh-segwit\", and \"bech32\"."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR, "address", "The value of the new multisig address"},
                      {RPCResult::Type::STR_HEX, "redeemScript", "The string value of the hex-encoded redemption script"},
                      {RPCResult::Type::STR, "descriptor", "The descriptor for this multisig"},
                      {RPCResult::Type::ARR, "warnings", /*optional=*/true,
                       "Any warnings resulting from the creation of this multisig",
                       {
                           {RPCResult::Type::STR, "", ""},
                       }},
                  }},
        RPCExampleText{"\nAdd a multisig address from 2 addresses\n" + FormatCliExample("addmultisigaddress", example_args) +
                       "\nAs a JSON-RPC call\n" + FormatCurlExample("addmultisigaddress", example_json)},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // The call works on the legacy key manager throughout: it looks up public keys there,
            // passes it to the multisig builder and uses it again to infer the descriptor. It is
            // therefore obtained before anything else is read.
            LegacyScriptPubKeyMan& spk_man = RequireLegacyKeyManager(*wallet);
            std::lock_guard lock(wallet->m_wallet_mutex);
            // Taken after the wallet mutex, and both are held until the reply is built. Other code
            // that needs the two must take them in this order, or two threads can block each other
            // for good.
            std::lock_guard key_lock(spk_man.KeyStoreLock());

            std::string label;
            if (!request.m_params[2].isNull()) label = ParseLabelArgument(request.m_params[2]);
            const int required = request.m_params[0].getInt<int>();

            std::vector<CPubKey> keys;
            for (const UniValue& element : request.m_params[1].get_array().getValues()) {
                const std::string& text = element.get_str();
                // 66 hex digits are a 33-byte compressed key and 130 a 65-byte uncompressed one.
                // Other text, hex of a different length included, is treated as an address whose
                // public key is looked up through the key manager.
                if (IsHex(text) && (text.size() == 66 || text.size() == 130)) {
                    keys.push_back(PubKeyFromHex(text));
                } else {
                    keys.push_back(PubKeyForAddress(spk_man, text));
                }
            }

            OutputType type = wallet->m_default_address_type;
            if (!request.m_params[3].isNull()) {
                const std::string& text = request.m_params[3].get_str();
                const std::optional<OutputType> parsed = ParseOutputType(text);
                if (!parsed) throw MakeRPCError(-5, tinyformat::format("Unknown address type '%s'", text));
                type = *parsed;
            }
            // Tested after the argument is read, so a wallet default of bech32m is caught as well
            // as an explicit request. ParseAddressType would answer the explicit case with -8,
            // whereas this call uses -5 for both.
            if (type == OutputType::BECH32M) {
                throw MakeRPCError(-5, "Bech32m multisig addresses cannot be created with legacy wallets");
            }

            CScript redeem_script;
            // The keys go in as listed in the request. The type is a wish: the destination that
            // comes back can be of another type, which is compared further down. The script is
            // handed back through redeem_script.
            const CTxDestination dest = MakeMultisigDestination(required, keys, type, spk_man, redeem_script);
            // The purpose is "send" whether or not the wallet holds the keys, so this entry does
            // not bring its label into listlabels "receive". A later setlabel works the purpose
            // out anew.
            wallet->SetAddressBook(dest, label, "send");
            // Inferred from the script of the finished destination, so the descriptor tells what
            // was made and not what was asked for.
            const std::unique_ptr<Descriptor> descriptor =
                InferDescriptorFromScript(GetScriptForDestination(dest), spk_man);

            UniValue out(UniValue::VOBJ);
            out.pushKV("address", EncodeDestination(dest));
            out.pushKV("redeemScript", ToHexString(std::span<const uint8_t>(redeem_script.data(), redeem_script.size())));
            out.pushKV("descriptor", descriptor->ToString());
            const std::optional<OutputType> descriptor_type = descriptor->GetOutputType();
            // Segwit outputs do not allow uncompressed keys, so a "bech32" request holding a
            // 65-byte key can end in a different type. The call still succeeds, with the address
            // already in the address book, and the warning is what tells the caller. A descriptor
            // without a definite type counts as a mismatch.
            if (!descriptor_type || *descriptor_type != type) {
                UniValue warnings(UniValue::VARR);
                warnings.push_back("Unable to make chosen address type, please ensure no uncompressed public keys are present.");
                out.pushKV("warnings", std::move(warnings));
            }
            return out;
        }};
}

// Labels any address that decodes, including one the wallet does not own, so it also serves to
// name the addresses of payees.
RPCHelpMan setlabel()
{
    const std::string first = HelpExampleAddresses().first;
    return RPCHelpMan{
        "setlabel",
        "\nSets the label associated with the given address.\n",
        {
            {"address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The address to be associated with a label."},
            {"label", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The label to assign to the address."},
        },
        RPCResult{RPCResult::Type::JSON_NULL, "", ""},
        RPCExampleText{FormatCliExample("setlabel", "\"" + first + "\" \"tabby\"") +
                       FormatCurlExample("setlabel", "\"" + first + "\", \"tabby\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            const CTxDestination dest = DecodeDestination(request.m_params[0].get_str());
            if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid Rudezu address");
            const std::string label = ParseLabelArgument(request.m_params[1]);
            // The purpose is worked out at each call, so relabelling an address can also change
            // it. Anything but ISMINE_NO counts as the wallet's own, watch-only addresses
            // included.
            wallet->SetAddressBook(dest, label, wallet->IsMine(dest) != ISMINE_NO ? "receive" : "send");
            return UniValue();
        }};
}

// Collects the labels by walking the whole address book under the wallet mutex; no separate list
// of labels is consulted, so a label is listed only while some entry carries it.
RPCHelpMan listlabels()
{
    return RPCHelpMan{
        "listlabels",
        "\nReturns the list of all labels, or labels that are assigned to addresses with a specific purpose.\n",
        {
            {"purpose", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
             "Address purpose to list labels for ('send','receive'). An empty string is the same as not providing this "
             "argument."},
        },
        RPCResult{RPCResult::Type::ARR, "", "",
                  {
                      {RPCResult::Type::STR, "label", "Label name"},
                  }},
        RPCExampleText{"\nList all labels\n" + FormatCliExample("listlabels", "") +
                       "\nList labels that have receiving addresses\n" + FormatCliExample("listlabels", "receive") +
                       "\nList labels that have sending addresses\n" + FormatCliExample("listlabels", "send") +
                       "\nAs a JSON-RPC call\n" + FormatCurlExample("listlabels", "receive")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            const std::string purpose = request.m_params[0].isNull() ? "" : request.m_params[0].get_str();
            // The set drops repeats and sorts: entries labelled "b", "a" and "b" give "a", "b".
            std::set<std::string> labels;
            for (const auto& [dest, entry] : wallet->m_address_book) {
                if (entry.IsChange()) continue;
                // The purpose is compared as plain text, so an unknown one gives an empty array
                // and not an error. A label used on both a sending and a receiving address turns
                // up under either filter.
                if (purpose.empty() || entry.purpose == purpose) labels.insert(entry.GetLabel());
            }
            UniValue out(UniValue::VARR);
            for (const std::string& label : labels) out.push_back(label);
            return out;
        }};
}

// Goes through every address book entry, as listlabels does, and keeps those whose label matches
// exactly, upper and lower case being distinct.
RPCHelpMan getaddressesbylabel()
{
    return RPCHelpMan{
        "getaddressesbylabel",
        "\nReturns the list of addresses assigned the specified label.\n",
        {
            {"label", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The label."},
        },
        RPCResult{RPCResult::Type::OBJ_USER_KEYS, "", "json object with addresses as keys",
                  {
                      {RPCResult::Type::OBJ, "address", "json object with information about address",
                       {
                           {RPCResult::Type::STR, "purpose",
                            "Purpose of address (\"send\" for sending address, \"receive\" for receiving address)"},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getaddressesbylabel", "\"tabby\"") +
                       FormatCurlExample("getaddressesbylabel", "\"tabby\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            const std::string label = ParseLabelArgument(request.m_params[0]);
            UniValue out(UniValue::VOBJ);
            for (const auto& [dest, entry] : wallet->m_address_book) {
                if (entry.IsChange() || entry.GetLabel() != label) continue;
                UniValue value(UniValue::VOBJ);
                value.pushKV("purpose", entry.purpose);
                // pushKVEnd appends without searching the keys already present, which keeps a long
                // list from taking quadratic time but also lets a repeated key through. The check
                // after the loop makes up for that.
                out.pushKVEnd(EncodeDestination(dest), std::move(value));
            }
            // Two destinations of one text would make the reply ambiguous.
            std::vector<std::string_view> texts(out.getKeys().begin(), out.getKeys().end());
            // Sorting brings equal texts side by side, so one pass over neighbours finds a repeat.
            // The views point into the keys of out, so out must not be changed while they are in
            // use. On a repeat CHECK_NONFATAL throws, which fails this call and leaves the node
            // running.
            std::sort(texts.begin(), texts.end());
            CHECK_NONFATAL(std::adjacent_find(texts.begin(), texts.end()) == texts.end());
            // A label nobody carries is an error here, while listlabels answers an empty result
            // with an empty array.
            if (out.empty()) throw MakeRPCError(-11, "No addresses with label " + label);
            return out;
        }};
}

} // namespace wallet
