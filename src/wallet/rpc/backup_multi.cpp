// importmulti: a batch of script and descriptor requests into a legacy
// wallet, each validated and imported by itself, then one rescan from the
// batch's earliest creation time. And the script form of a request: the
// output script matched against the given solving data, through P2SH and
// P2WSH, keeping only the keys the script uses.
#include <wallet/rpc/backup.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <crypto/ripemd160.h>
#include <interfaces/chain.h>
#include <key_io.h>
#include <outputtype.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <tinyformat.h>
#include <util/check.h>
#include <util/strencodings.h>
#include <wallet/legacy_spkm.h>
#include <wallet/rescan.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <mutex>

namespace wallet {
namespace {

// Runs a batch import in stages. importmulti checks the timestamps, calls ProcessImportRequest for
// each request under the wallet lock, and releases the lock before the shared rescan.
// ProcessImportRequest lets the script or descriptor reader fill an ImportRequestSets, stores the
// sets in the wallet and turns exceptions into a failed result, so the next request still runs.
// ReadScriptRequest places the given redeem and witness scripts in ImportData; RecurseImportData
// uses them up while it walks the output script and notes the needed keys, and whatever is left
// over becomes a warning.
CScript ScriptFromHex(const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHexBytes(hex);
    return CScript(bytes.begin(), bytes.end());
}

std::string HexOf(std::span<const unsigned char> bytes) { return ToHexString(bytes); }

/** A request member read with its JSON type enforced; fallback when absent. */
bool BoolMember(const UniValue& request, const char* key)
{
    // Only an absent member gives the fallback. One that is present with another type, null
    // included, makes get_bool throw.
    return request.exists(key) ? request[key].get_bool() : false;
}
std::string StringMember(const UniValue& request, const char* key)
{
    return request.exists(key) ? request[key].get_str() : std::string();
}
const UniValue& ArrayMember(const UniValue& request, const char* key)
{
    // Static because a reference to it is returned and has to outlive the call.
    static const UniValue empty(UniValue::VARR);
    return request.exists(key) ? request[key].get_array() : empty;
}

} // namespace

// Walks from the output script down through its redeem and witness scripts. An empty return means
// the script was resolved; a text means it can still be imported, but as non-solvable; a throw
// rejects the request because the nesting is not allowed. needed_keys maps each key hash to
// whether the key itself must be supplied (true) or can be read from the script (false). The
// nesting rules limit the walk to output script, P2SH and P2WSH.
std::string RecurseImportData(const CScript& script, ImportData& data, ScriptNesting nesting)
{
    std::vector<std::vector<unsigned char>> solutions;
    switch (Solver(script, solutions)) {
    case TxoutType::PUBKEY: {
        const CPubKey pubkey(solutions[0]);
        // The script holds the full public key, so it need not be supplied: false. emplace leaves
        // an entry alone that is already true.
        data.needed_keys.emplace(pubkey.GetID(), false);
        return "";
    }
    case TxoutType::PUBKEYHASH:
        // The script holds only a hash of the key, so the public key must come from the request:
        // true.
        data.needed_keys[CKeyHash(Blob160(solutions[0]))] = true;
        return "";
    case TxoutType::SCRIPTHASH: {
        if (nesting == ScriptNesting::InsideP2SH) throw MakeRPCError(-5, "Trying to nest P2SH inside another P2SH");
        if (nesting == ScriptNesting::InsideP2WSH) throw MakeRPCError(-5, "Trying to nest P2SH inside a P2WSH");
        if (!data.redeem_script) return "missing redeemscript";
        // Moved out and reset before anything else. ReadScriptRequest takes a redeem script still
        // present after the walk to be unused and warns about it.
        const CScript redeem = std::move(*data.redeem_script);
        data.redeem_script.reset();
        // A P2SH output commits to the hash of its redeem script, so the supplied script must hash
        // to the same 20 bytes.
        if (CScriptID(redeem) != CScriptID(Blob160(solutions[0]))) return "redeemScript does not match the scriptPubKey";
        data.solving_scripts.insert(redeem);
        return RecurseImportData(redeem, data, ScriptNesting::InsideP2SH);
    }
    case TxoutType::MULTISIG:
        // The first solution is the number of signatures and the last the number of keys, so both
        // are skipped. A 2-of-3 script has five solutions, and indexes 1 to 3 are the keys.
        for (size_t i = 1; i + 1 < solutions.size(); ++i) data.needed_keys.emplace(CPubKey(solutions[i]).GetID(), false);
        return "";
    case TxoutType::NULL_DATA:
        return "unspendable script";
    case TxoutType::WITNESS_V0_SCRIPTHASH: {
        if (nesting == ScriptNesting::InsideP2WSH) throw MakeRPCError(-5, "Trying to nest P2WSH inside another P2WSH");
        unsigned char hash[CRIPEMD160::OUTPUT_SIZE];
        // P2WSH carries a 32-byte SHA256 of the script, while a CScriptID is the RIPEMD160 of that
        // SHA256. Hashing the program once more makes the two comparable.
        CRIPEMD160().Write(solutions[0].data(), solutions[0].size()).Finalize(hash);
        if (!data.witness_script) return "missing witnessscript";
        const CScript witness = std::move(*data.witness_script);
        data.witness_script.reset();
        if (CScriptID(witness) != CScriptID(Blob160(std::span<const unsigned char>(hash, sizeof(hash))))) {
            return "witnessScript does not match the scriptPubKey or redeemScript";
        }
        // At the top level the witness program is not yet among the solving scripts. Inside P2SH
        // it is the redeem script, which was inserted one level up.
        if (nesting == ScriptNesting::Top) data.solving_scripts.insert(script);
        data.solving_scripts.insert(witness);
        return RecurseImportData(witness, data, ScriptNesting::InsideP2WSH);
    }
    case TxoutType::WITNESS_V0_KEYHASH:
        // The key hash form is refused only inside P2WSH; directly inside P2SH it is allowed.
        if (nesting == ScriptNesting::InsideP2WSH) throw MakeRPCError(-5, "Trying to nest P2WPKH inside P2WSH");
        data.needed_keys[CKeyHash(Blob160(solutions[0]))] = true;
        // As for P2WSH, the program itself has to be added only when no P2SH level has done so.
        if (nesting == ScriptNesting::Top) data.solving_scripts.insert(script);
        return "";
    case TxoutType::NONSTANDARD:
    case TxoutType::WITNESS_V1_TAPROOT:
    case TxoutType::WITNESS_UNKNOWN:
    case TxoutType::OP_TRUE:
    case TxoutType::FEE:
        return "unrecognized script";
    }
    // Reached only if Solver returns a type the switch does not list; each listed case returns or
    // throws.
    throw NonFatalCheckError("false", "wallet/rpc/backup", 942, "RecurseImportData");
}

// Reads the script form of a request in three steps: collect the output script and solving data,
// match them through RecurseImportData, then drop what the script does not use. Malformed input
// throws. Solving data that does not fit only gives warnings, and the output script is then
// imported without it.
UniValue ReadScriptRequest(const UniValue& request, ImportRequestSets& sets)
{
    UniValue warnings(UniValue::VARR);
    ImportData& data = sets.data;

    const UniValue& spk = request["scriptPubKey"];
    bool is_script = false;
    std::string text;
    if (spk.isStr()) {
        is_script = true;
        text = spk.get_str();
    } else if (spk.isObject() && spk.exists("address")) {
        text = spk["address"].get_str();
    } else {
        throw MakeRPCError(-8, "scriptPubKey must be string with script or JSON with address string");
    }

    const std::string redeem_hex = StringMember(request, "redeemscript");
    const std::string witness_hex = StringMember(request, "witnessscript");
    const UniValue& pubkeys = ArrayMember(request, "pubkeys");
    const UniValue& keys = ArrayMember(request, "keys");
    const bool internal = BoolMember(request, "internal");
    const bool watch_only = BoolMember(request, "watchonly");

    // Refused by presence alone, whatever its value, because a range has a meaning only for
    // descriptors.
    if (request.exists("range")) throw MakeRPCError(-8, "Range should not be specified for a non-descriptor import");

    CScript script;
    if (!is_script) {
        const CTxDestination dest = DecodeDestination(text);
        if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid address \"" + text + "\"");
        if (OutputTypeFromDestination(dest) == OutputType::BECH32M) {
            throw MakeRPCError(-5, "Bech32m addresses cannot be imported into legacy wallets");
        }
        script = GetScriptForDestination(dest);
    } else {
        if (!IsHex(text)) throw MakeRPCError(-5, "Invalid scriptPubKey \"" + text + "\"");
        script = ScriptFromHex(text);
        CTxDestination dest;
        // A script that maps to no address is accepted only as internal, the kind of import that
        // carries no label.
        if (!ExtractDestination(script, dest) && !internal) {
            throw MakeRPCError(-8, "Internal must be set to true for nonstandard scriptPubKey imports.");
        }
    }
    // Inserted before the solving data is looked at, so the output is still imported when that
    // data turns out not to match.
    sets.output_scripts.insert(script);

    if (!redeem_hex.empty()) {
        if (!IsHex(redeem_hex)) throw MakeRPCError(-5, "Invalid redeem script \"" + redeem_hex + "\": must be hex string");
        data.redeem_script = ScriptFromHex(redeem_hex);
    }
    if (!witness_hex.empty()) {
        if (!IsHex(witness_hex)) throw MakeRPCError(-5, "Invalid witness script \"" + witness_hex + "\": must be hex string");
        data.witness_script = ScriptFromHex(witness_hex);
    }
    for (size_t i = 0; i < pubkeys.size(); ++i) {
        const std::string& hex = pubkeys[i].get_str();
        if (!IsHex(hex)) throw MakeRPCError(-5, "Pubkey \"" + hex + "\" must be a hex string");
        const std::vector<unsigned char> bytes = ParseHexBytes(hex);
        const CPubKey pubkey(bytes);
        // The bytes must form a valid curve point, and the parsed key must be as long as the
        // input, so surplus or missing bytes are refused.
        if (!pubkey.IsFullyValid() || pubkey.size() != bytes.size()) {
            throw MakeRPCError(-5, "Pubkey \"" + hex + "\" is not a valid public key");
        }
        sets.public_keys.emplace(pubkey.GetID(), pubkey);
        sets.public_key_order.push_back(pubkey.GetID());
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        const CKey key = DecodeSecret(keys[i].get_str());
        if (!key.IsValid()) throw MakeRPCError(-5, "Invalid private key encoding");
        const CKeyHash id = key.GetPubKey().GetID();
        // A key given in both forms is kept only as a private key, since the public key follows
        // from it. This is why the private keys are read after the public ones.
        sets.public_keys.erase(id);
        sets.private_keys.emplace(id, key);
    }

    sets.has_solving_data = data.redeem_script || data.witness_script || !sets.public_keys.empty() || !sets.private_keys.empty();
    // With a bare address or script there is nothing to match, so it is imported as watch-only
    // without any warning.
    if (!sets.has_solving_data) return warnings;

    std::string error = RecurseImportData(script, data, ScriptNesting::Top);

    bool spendable = true;
    // The required flag plays no part here: each needed key must have its private key. A 2-of-3
    // multisig with two private keys counts as not spendable and leads to the warning below.
    for (const auto& [id, required] : data.needed_keys) spendable = spendable && sets.private_keys.count(id) > 0;
    if (!watch_only && !spendable) {
        warnings.push_back("Some private keys are missing, outputs will be considered watchonly. If this is intentional, specify the watchonly flag.");
    }
    if (watch_only && spendable) {
        warnings.push_back("All private keys are provided, outputs will be considered spendable. If this is intentional, do not specify the watchonly flag.");
    }

    if (error.empty()) {
        for (const auto& [id, required] : data.needed_keys) {
            // Only keys known to the script by hash can be missing in this sense. For a P2PKH
            // output either the public or the private key will do; with neither, the import
            // becomes non-solvable.
            if (required && sets.public_keys.count(id) == 0 && sets.private_keys.count(id) == 0) {
                error = "some required keys are missing";
                break;
            }
        }
    }

    if (!error.empty()) {
        warnings.push_back("Importing as non-solvable: " + error +
                           ". If this is intentional, don't provide any keys, pubkeys, witnessscript, or redeemscript.");
        // Everything gathered to solve the script is dropped together, so no half-matching data
        // reaches the wallet. output_scripts is left alone and is still imported.
        data = ImportData{};
        sets.public_keys.clear();
        sets.private_keys.clear();
        sets.has_solving_data = false;
        return warnings;
    }

    // The walk resets each script it uses, so one still set was never asked for by the output
    // script.
    if (data.redeem_script) warnings.push_back("Ignoring redeemscript as this is not a P2SH script.");
    if (data.witness_script) warnings.push_back("Ignoring witnessscript as this is not a (P2SH-)P2WSH script.");
    for (auto it = sets.private_keys.begin(); it != sets.private_keys.end();) {
        if (data.needed_keys.count(it->first) == 0) {
            warnings.push_back("Ignoring irrelevant private key.");
            // erase returns the next element, so the iterator moves forward only in the other
            // branch.
            it = sets.private_keys.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = sets.public_keys.begin(); it != sets.public_keys.end();) {
        const auto needed = data.needed_keys.find(it->first);
        // A public key is kept only if the script knows it by hash. One given for a multisig is in
        // needed_keys with false and is dropped too, because the script already holds it.
        if (needed == data.needed_keys.end() || !needed->second) {
            warnings.push_back("Ignoring public key \"" + HexOf(std::span<const unsigned char>(it->first.begin(), it->first.size())) +
                               "\" as it doesn't appear inside P2PKH or P2WPKH.");
            it = sets.public_keys.erase(it);
        } else {
            ++it;
        }
    }
    return warnings;
}

// Checks and stores one request and returns its result object. The errors it handles are put into
// that object instead of being passed on, so one bad request does not stop the batch. importmulti
// calls it with the wallet lock held and a timestamp of at least 1.
UniValue ProcessImportRequest(CWallet& wallet, const UniValue& request, int64_t timestamp)
{
    UniValue warnings(UniValue::VARR);
    UniValue result(UniValue::VOBJ);
    try {
        const bool internal = BoolMember(request, "internal");
        // Tests for the member and not its content, so even an empty label is refused together
        // with internal.
        if (internal && request.exists("label")) throw MakeRPCError(-8, "Internal addresses should not have a label");
        const std::string label = StringMember(request, "label");
        const bool keypool = BoolMember(request, "keypool");
        const bool keys_disabled = wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
        if (keypool && !keys_disabled) throw MakeRPCError(-8, "Keys can only be imported to the keypool when private keys are disabled");

        ImportRequestSets sets;
        // Naming both forms is refused instead of letting one win, so the caller knows which of
        // them was imported.
        if (request.exists("scriptPubKey") && request.exists("desc")) {
            throw MakeRPCError(-8, "Both a descriptor and a scriptPubKey should not be provided.");
        }
        if (request.exists("scriptPubKey")) {
            warnings = ReadScriptRequest(request, sets);
        } else if (request.exists("desc")) {
            warnings = ReadDescriptorRequest(request, sets);
        } else {
            throw MakeRPCError(-8, "Either a descriptor or scriptPubKey must be provided.");
        }

        const std::string blinding_hex = StringMember(request, "blinding_privkey");
        std::optional<uint256> blinding_key;
        if (!blinding_hex.empty()) {
            // A blinding key is 32 bytes, which makes exactly 64 hex digits.
            if (!IsHex(blinding_hex) || blinding_hex.size() != 64) throw MakeRPCError(-5, "Invalid blinding privkey");
            blinding_key = uint256(ParseHexBytes(blinding_hex));
        }
        // Checked after the readers have run, so it also covers private keys written inside a
        // descriptor. Keys the readers dropped as irrelevant no longer count.
        if (keys_disabled && !sets.private_keys.empty()) {
            throw MakeRPCError(-4, "Cannot import private keys to a wallet with private keys disabled");
        }
        if (keys_disabled && blinding_key) throw MakeRPCError(-4, "Cannot import blinding keys to a wallet with private keys disabled");

        for (const CScript& script : sets.output_scripts) {
            // Only the spendable bit matters. A script the wallet merely watches passes, so its
            // private keys can be added by a later import.
            if (wallet.IsMine(script) & ISMINE_SPENDABLE) {
                throw MakeRPCError(-4, "The wallet already contains the private key for this address or script (\"" +
                                           HexOf(std::span<const unsigned char>(script.data(), script.size())) + "\")");
            }
            if (blinding_key) {
                CTxDestination dest;
                const CScript rebuilt = ExtractDestination(script, dest) ? GetScriptForDestination(dest) : CScript();
                if (!wallet.AddSpecificBlindingKey(CScriptID(rebuilt), *blinding_key)) {
                    throw MakeRPCError(-4, "Error adding blinding key to wallet");
                }
            }
        }

        wallet.MarkDirty();
        const std::set<CScript> solving(sets.data.solving_scripts.begin(), sets.data.solving_scripts.end());
        if (!wallet.ImportScripts(solving, timestamp)) throw MakeRPCError(-4, "Error adding script to wallet");
        if (!wallet.ImportPrivKeys(sets.private_keys, timestamp)) throw MakeRPCError(-4, "Error adding key to wallet");
        // public_key_order can hold ids that public_keys no longer has: keys also given in private
        // form, or dropped as not needed.
        if (!wallet.ImportPubKeys(sets.public_key_order, sets.public_keys, sets.data.origins, keypool, internal, timestamp)) {
            throw MakeRPCError(-4, "Error adding address to wallet");
        }
        const std::set<CScript> outputs(sets.output_scripts.begin(), sets.output_scripts.end());
        // The outputs themselves come last, after the scripts and keys that solve them. Internal
        // scripts are stored without a label, which is how they stay marked as change.
        if (!wallet.ImportScriptsWithLabel(label, outputs, sets.has_solving_data, /*apply_label=*/!internal, timestamp)) {
            throw MakeRPCError(-4, "Error adding address to wallet");
        }
        result.pushKV("success", true);
    } catch (const UniValue& error) {
        // RPC errors are thrown as UniValue objects, so the caught one can go into the result as
        // it is, with its code and message.
        result.pushKV("success", false);
        result.pushKV("error", error);
    } catch (const std::exception&) {
        result.pushKV("success", false);
        // Catches standard exceptions, such as the one UniValue throws for a member of the wrong
        // type. A number given for "label" is therefore reported with this text as well.
        result.pushKV("error", MakeRPCError(-1, "Missing required fields"));
    }
    // Warnings survive a failure that comes after the reader returned. If the reader itself threw,
    // the list was not assigned and nothing is added.
    if (!warnings.empty()) result.pushKV("warnings", warnings);
    return result;
}

// The command wrapper for a batch: it reserves the rescan, imports under the wallet lock, then
// scans once for all requests. The returned array has one entry per request, in request order,
// which the later marking of unreached imports relies on.
RPCHelpMan importmulti()
{
    return RPCHelpMan{
        "importmulti",
        "\nImport addresses/scripts (with private or public keys, redeem script (P2SH)), optionally rescanning the blockchain from the earliest creation time of the imported scripts. Requires a new wallet backup.\n"
        "If an address/script is imported without all of the private keys required to spend from that address, it will be watchonly. The 'watchonly' option must be set to true in this case or a warning will be returned.\n"
        "Conversely, if all the private keys are provided and the address/script is spendable, the watchonly option must be set to false, or a warning will be returned.\n"
        "\nNote: This call can take over an hour to complete if rescan is true, during that time, other rpc calls\n"
        "may report that the imported keys, addresses or scripts exist but related transactions are still missing.\n"
        "Note: Use \"getwalletinfo\" to query the scanning progress.\n",
        {
            {"requests", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "Data to be imported",
             {
                 {"", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL_UNMARKED, "",
                  {
                      {"desc", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Descriptor to import. If using descriptor, do not also provide address/scriptPubKey, scripts, or pubkeys"},
                      {"scriptPubKey", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "Type of scriptPubKey (string for script, json for address). Should not be provided if using a descriptor",
                       /*summary_text=*/"", /*type_texts=*/{"\"<script>\" | { \"address\":\"<address>\" }", "string / json"}},
                      {"timestamp", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED,
                       "Creation time of the key expressed in UNIX epoch time,\n"
                       "or the string \"now\" to substitute the current synced blockchain time. The timestamp of the oldest\n"
                       "key will determine how far back blockchain rescans need to begin for missing wallet transactions.\n"
                       "\"now\" can be specified to bypass scanning, for keys which are known to never have been used, and\n"
                       "0 can be specified to scan the entire blockchain. Blocks up to 2 hours before the earliest key\n"
                       "creation time of all keys being imported by the importmulti call will be scanned.",
                       /*summary_text=*/"", /*type_texts=*/{"timestamp | \"now\"", "integer / string"}},
                      {"redeemscript", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Allowed only if the scriptPubKey is a P2SH or P2SH-P2WSH address/scriptPubKey"},
                      {"witnessscript", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Allowed only if the scriptPubKey is a P2SH-P2WSH or P2WSH address/scriptPubKey"},
                      {"pubkeys", RPCArg::Type::ARR, RPCArg::DefaultText{"empty array"}, "Array of strings giving pubkeys to import. They must occur in P2PKH or P2WPKH scripts. They are not required when the private key is also provided (see the \"keys\" argument).",
                       {
                           {"pubKey", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, ""},
                       }},
                      {"blinding_privkey", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "String giving blinding key in hex that is used to unblind outputs going to `scriptPubKey`"},
                      {"keys", RPCArg::Type::ARR, RPCArg::DefaultText{"empty array"}, "Array of strings giving private keys to import. The corresponding public keys must occur in the output or redeemscript.",
                       {
                           {"key", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, ""},
                       }},
                      {"range", RPCArg::Type::RANGE, RPCArg::Presence::OPTIONAL, "If a ranged descriptor is used, this specifies the end or the range (in the form [begin,end]) to import"},
                      {"internal", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Stating whether matching outputs should be treated as not incoming payments (also known as change)"},
                      {"watchonly", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Stating whether matching outputs should be considered watchonly."},
                      {"label", RPCArg::Type::STR, RPCArg::DefaultValue{""}, "Label to assign to the address, only allowed with internal=false"},
                      {"keypool", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Stating whether imported public keys should be added to the keypool for when users request new addresses. Only allowed when wallet private keys are disabled"},
                  }},
             }},
            {"options", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL, "",
             {
                 {"rescan", RPCArg::Type::BOOL, RPCArg::DefaultValue{true}, "Stating if should rescan the blockchain after all imports"},
             }},
        },
        RPCResult{RPCResult::Type::ARR, "", "Response is an array with the same size as the input that has the execution result",
                  {
                      {RPCResult::Type::OBJ, "", "",
                       {
                           {RPCResult::Type::BOOL, "success", ""},
                           {RPCResult::Type::OBJ, "error", true, "",
                            {
                                {RPCResult::Type::ELLIPSIS, "", "JSONRPC error"},
                            }},
                           {RPCResult::Type::ARR, "warnings", true, "",
                            {
                                {RPCResult::Type::STR, "", ""},
                            }},
                       }},
                  }},
        RPCExampleText{FormatCliExample("importmulti", "'[{ \"scriptPubKey\": { \"address\": \"<my address>\" }, \"timestamp\":1455191478 }, "
                                                       "{ \"scriptPubKey\": { \"address\": \"<my 2nd address>\" }, \"label\": \"example 2\", \"timestamp\": 1455191480 }]'") +
                       FormatCliExample("importmulti", "'[{ \"scriptPubKey\": { \"address\": \"<my address>\" }, \"timestamp\":1455191478 }]' '{ \"rescan\": false}'")},
        [](const RPCHelpMan&, const JSONRPCRequest& main_request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(main_request);
            CWallet& wallet = *pwallet;
            wallet.WaitUntilSyncedWithChain();
            CheckArrayParamTypes(main_request.m_params, {UniValue::VARR, UniValue::VOBJ});
            // Run before any request is looked at, and with create set, so a wallet without a
            // legacy key manager gets one here.
            RequireLegacyKeyManager(wallet, /*create=*/true);

            const UniValue& requests = main_request.m_params[0];
            bool rescan = true;
            if (main_request.m_params.size() > 1 && main_request.m_params[1].exists("rescan")) {
                rescan = main_request.m_params[1]["rescan"].get_bool();
            }

            // Declared outside the locked block, because the same reservation is handed to the
            // rescan after the lock is gone.
            RescanReservation reservation(wallet);
            // Reserved before the first import, so a wallet that is already scanning refuses the
            // batch while nothing has been changed. With rescan false no reservation is made.
            if (rescan && !reservation.reserve()) {
                throw MakeRPCError(-4, "Wallet is currently rescanning. Abort existing rescan or wait.");
            }

            int64_t lowest_timestamp = 0;
            int64_t now = 0;
            bool run_scan = false;
            UniValue response(UniValue::VARR);
            {
                // Limited to this block. The rescan step resubmits transactions, which takes the
                // wallet lock itself, so it must be free by then.
                std::lock_guard lock(wallet.m_wallet_mutex);
                EnsureWalletIsUnlocked(wallet);
                // Fills two values from the last processed block: its own time, the starting point
                // for the lowest timestamp, and its median time past, which is what "now" stands
                // for in a request.
                if (!wallet.chain().findBlock(wallet.GetLastBlockHash(), interfaces::FoundBlock().time(lowest_timestamp).mtpTime(now))) {
                    throw NonFatalCheckError("pwallet->chain().findBlock(pwallet->GetLastBlockHash(), FoundBlock().time(nLowestTimestamp).mtpTime(now))",
                                             "wallet/rpc/backup", 1413, "operator()");
                }
                // A bad timestamp anywhere fails the batch before anything is imported.
                for (size_t i = 0; i < requests.size(); ++i) (void)ReadImportTimestamp(requests[i], now);
                for (size_t i = 0; i < requests.size(); ++i) {
                    // Zero and negative times are raised to 1, so a request with 0 is imported
                    // with time 1. The check after the rescan reads the original value from the
                    // request again.
                    const int64_t timestamp = std::max<int64_t>(ReadImportTimestamp(requests[i], now), 1);
                    const UniValue result = ProcessImportRequest(wallet, requests[i], timestamp);
                    response.push_back(result);
                    if (!rescan) continue;
                    // One successful request is enough to need a scan; if all of them failed, the
                    // scan is skipped.
                    if (result["success"].get_bool()) run_scan = true;
                    // Failed requests lower the start time too. With a last block time of
                    // 1700000000 and requests at 1455191480 and 1455191478, the scan starts from
                    // 1455191478.
                    lowest_timestamp = std::min(lowest_timestamp, timestamp);
                }
            }

            if (rescan && run_scan) {
                // The format takes three numbers in this order: the request's timestamp, the time
                // of the unreadable block and the window in seconds. MarkUnreachedImports passes
                // them that way, so text and arguments must change together.
                response = RescanAfterBatchImport(
                    wallet, reservation, requests, std::move(response), now, lowest_timestamp,
                    "Rescan failed for key with creation timestamp %d. There was an error reading a block from time %d, which is after or within %d seconds of key creation, and could contain transactions pertaining to the key. As a result, transactions and coins using this key may not appear in the wallet. This error could be caused by pruning or data corruption (see daemon log for details) and could be dealt with by downloading and rescanning the relevant blocks (see -reindex option and rescanblockchain RPC).");
            }
            return response;
        }};
}

} // namespace wallet
