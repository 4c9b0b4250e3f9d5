// Destinations, keys, descriptors and amount maps in the forms commands
// return, and the builders of multisignature and scan-object scripts.
#include <rpc/util.h>

#include <assets/asset_directory.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <core_io.h>
#include <primitives/chainmode.h>
#include <pos/policy_asset.h>
#include <protocol.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/signingprovider.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <type_traits>

namespace {

std::string HexOf(const unsigned char* begin, size_t size) { return ToHexString(std::span<const uint8_t>(begin, size)); }

/** The destination with its blinding key made invalid. */
CTxDestination Unblinded(CTxDestination dest)
{
    // The requires test picks out the alternatives that have a blinding_pubkey member; the others
    // pass through unchanged. dest is a by-value copy, so the caller's destination keeps its key.
    std::visit([](auto& d) {
        if constexpr (requires { d.blinding_pubkey; }) d.blinding_pubkey = CPubKey();
    }, dest);
    return dest;
}

} // namespace

UniValue DescribeDestination(const CTxDestination& dest)
{
    UniValue out(UniValue::VOBJ);
    std::visit([&](const auto& d) {
        using T = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<T, PKHash> || std::is_same_v<T, NullData>) {
            out.pushKV("isscript", false);
            out.pushKV("iswitness", false);
        } else if constexpr (std::is_same_v<T, ScriptHash>) {
            out.pushKV("isscript", true);
            out.pushKV("iswitness", false);
        } else if constexpr (std::is_same_v<T, WitnessV0ScriptHash>) {
            out.pushKV("isscript", true);
            out.pushKV("iswitness", true);
            out.pushKV("witness_version", 0);
            out.pushKV("witness_program", HexOf(d.begin(), d.size()));
        } else if constexpr (std::is_same_v<T, WitnessV0KeyHash>) {
            out.pushKV("isscript", false);
            out.pushKV("iswitness", true);
            out.pushKV("witness_version", 0);
            out.pushKV("witness_program", HexOf(d.begin(), d.size()));
        } else if constexpr (std::is_same_v<T, WitnessV1Taproot>) {
            // isscript is true because a taproot output may commit to a script tree, and the
            // output key alone does not reveal whether it does.
            out.pushKV("isscript", true);
            out.pushKV("iswitness", true);
            out.pushKV("witness_version", 1);
            out.pushKV("witness_program", HexOf(d.begin(), 32));
        } else if constexpr (std::is_same_v<T, WitnessUnknown>) {
            out.pushKV("iswitness", true);
            out.pushKV("witness_version", int(d.version));
            out.pushKV("witness_program", HexOf(d.program, d.length));
        }
    }, dest);
    return out;
}

CPubKey GetDestinationBlindingKey(const CTxDestination& dest)
{
    return std::visit([](const auto& d) -> CPubKey {
        if constexpr (requires { d.blinding_pubkey; }) {
            return d.blinding_pubkey;
        } else {
            return CPubKey();
        }
    }, dest);
}

bool IsBlindedDestination(const CTxDestination& dest) { return GetDestinationBlindingKey(dest).IsFullyValid(); }

UniValue DescribeDestinationBlinding(const CTxDestination& dest)
{
    UniValue out(UniValue::VOBJ);
    // Kinds outside this list get an empty object, while a listed kind without a key still reports
    // an empty confidential_key.
    const bool blindable = std::holds_alternative<PKHash>(dest) || std::holds_alternative<ScriptHash>(dest) ||
                           std::holds_alternative<WitnessV0ScriptHash>(dest) ||
                           std::holds_alternative<WitnessV0KeyHash>(dest) || std::holds_alternative<WitnessV1Taproot>(dest);
    if (!blindable) return out;
    const CPubKey key = GetDestinationBlindingKey(dest);
    if (key.IsFullyValid()) {
        out.pushKV("confidential_key", HexOf(key.data(), key.size()));
        out.pushKV("unconfidential", EncodeDestination(Unblinded(dest)));
    } else {
        out.pushKV("confidential_key", "");
        out.pushKV("unconfidential", EncodeDestination(dest));
    }
    return out;
}

// Goes from address to key id to full key, and each step has its own error: -5 for an address that
// does not parse, names no single key or whose key is not held, -32603 for a stored key that is
// not a valid curve point.
CPubKey PubKeyForAddress(const SigningProvider& provider, const std::string& address)
{
    const CTxDestination dest = DecodeDestination(address);
    if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid address: " + address);
    const CKeyHash key_id = KeyIdForDestination(provider, dest);
    if (key_id.IsNull()) throw MakeRPCError(-5, tinyformat::format("'%s' does not refer to a key", address));
    CPubKey key;
    if (!provider.GetPubKey(key_id, key)) {
        throw MakeRPCError(-5, tinyformat::format("no full public key for address %s", address));
    }
    if (!key.IsFullyValid()) throw MakeRPCError(-32603, "Wallet contains an invalid public key");
    return key;
}

// Records in provider the scripts a spender must reveal, then returns the destination that pays to
// script in the form type asks for.
CTxDestination RegisterScriptDestination(FillableSigningProvider& provider, const CScript& script, OutputType type)
{
    provider.AddCScript(script);
    switch (type) {
    case OutputType::LEGACY:
        return ScriptHash(script);
    case OutputType::P2SH_SEGWIT:
    case OutputType::BECH32: {
        const CTxDestination witness = WitnessV0ScriptHash(script);
        const CScript witness_program = GetScriptForDestination(witness);
        // Under P2SH_SEGWIT the output commits to the hash of the witness program, so the program
        // is a redeem script of its own and must be found in provider too.
        provider.AddCScript(witness_program);
        if (type == OutputType::BECH32) return witness;
        return ScriptHash(witness_program);
    }
    case OutputType::BECH32M:
        break;
    }
    CHECK_NONFATAL(false);
    return CNoDestination();
}

// Validates the counts, writes the multisig script to script_out and registers it in provider.
// script_out is set before the size check, so it may hold a script even when this throws.
CTxDestination MakeMultisigDestination(int required, const std::vector<CPubKey>& keys, OutputType type,
                                       FillableSigningProvider& provider, CScript& script_out)
{
    if (required < 1) throw MakeRPCError(-8, "a multisignature address must require at least one key to redeem");
    if (int(keys.size()) < required) {
        throw MakeRPCError(-8, tinyformat::format("not enough keys supplied (got %u keys, but need at least %d to redeem)",
                                                  keys.size(), required));
    }
    if (keys.size() > 20) {
        throw MakeRPCError(-8, tinyformat::format("Number of keys involved in the multisignature address creation > %d\nReduce the number", 20));
    }
    script_out = GetScriptForMultisig(required, keys);
    for (const CPubKey& key : keys) {
        // One uncompressed key switches the whole address to LEGACY, since witness v0 spending
        // expects compressed keys. This must come before the size check, which applies to the type
        // finally used.
        if (!key.IsCompressed()) type = OutputType::LEGACY;
    }
    // The script is itself the pushed redeem script here, and a push holds at most 520 bytes. With
    // compressed keys, 15 give 3 + 15 * 34 = 513 and pass; 16 give 547 and fail. The segwit forms
    // put it in the witness instead.
    if (type == OutputType::LEGACY && script_out.size() > 520) {
        throw MakeRPCError(-8, tinyformat::format("redeemScript exceeds size limit: %d > %d", script_out.size(), 520));
    }
    return RegisterScriptDestination(provider, script_out, type);
}

// Expands a descriptor, given as a string or as an object with desc and range, into its scripts
// over an inclusive range of positions. provider collects the keys and scripts met.
// positions_left, when not null, is a budget that successive calls can share.
std::vector<CScript> ExpandScanObject(const UniValue& scan_object, FlatSigningProvider& provider, int64_t* positions_left)
{
    std::string text;
    // Default: positions 0 to 1000, both included, which counts as 1001 against the budget.
    std::pair<int64_t, int64_t> range{0, 1000};
    if (scan_object.isStr()) {
        text = scan_object.get_str();
    } else if (scan_object.isObject()) {
        const UniValue& desc = scan_object["desc"];
        if (desc.isNull()) throw MakeRPCError(-8, "Descriptor needs to be provided in scan object");
        text = desc.get_str();
        if (!scan_object["range"].isNull()) range = ParseDescriptorRange(scan_object["range"]);
    } else {
        throw MakeRPCError(-8, "Scan object needs to be either a string or an object");
    }
    std::string error;
    const auto descriptor = ParseDescriptor(text, provider, error, /*require_checksum=*/false);
    if (!descriptor) throw MakeRPCError(-5, error);
    // Without a wildcard, further positions would repeat the same scripts, so one is enough.
    if (!descriptor->IsRange()) range = {0, 0};
    // The budget is checked before any script is derived, and is left untouched when the range
    // does not fit.
    if (positions_left) {
        const int64_t positions = range.second - range.first + 1;
        if (positions > *positions_left) throw MakeRPCError(-8, "Range is too large");
        *positions_left -= positions;
    }
    std::vector<CScript> out;
    for (int64_t i = range.first; i <= range.second; ++i) {
        std::vector<CScript> scripts;
        // provider is both source and sink, so keys recorded at one position stay visible at the
        // next. Failure typically means hardened derivation from a public key.
        if (!descriptor->Expand(uint32_t(i), provider, scripts, provider)) {
            throw MakeRPCError(-5, tinyformat::format("Cannot derive script without private keys: '%s'", text));
        }
        out.insert(out.end(), scripts.begin(), scripts.end());
    }
    return out;
}

UniValue AmountMapToJson(const AssetAmountMap& amounts, const std::string& asset)
{
    AssetAmountMap copy = amounts;
    const CAsset policy = g_policy_asset;
    // Makes the policy asset show up with 0 when the map lacks it; emplace leaves an existing
    // amount as it is.
    if (!g_con_any_asset_fees) copy.emplace(policy, 0);
    // In this mode the result is one number, the policy asset's amount, and asset is ignored.
    if (!g_con_quillonmode) {
        auto it = copy.find(policy);
        return AmountToJson(it == copy.end() ? 0 : it->second);
    }
    if (!asset.empty()) {
        auto it = copy.find(ParseAssetLabelOrId(asset));
        return AmountToJson(it == copy.end() ? 0 : it->second);
    }
    UniValue out(UniValue::VOBJ);
    for (const auto& [id, amount] : copy) {
        if (id.IsNull()) continue;
        std::string label = g_asset_directory.GetLabel(id);
        out.pushKV(label.empty() ? id.id.GetHex() : label, AmountToJson(amount));
    }
    return out;
}

UniValue ServiceFlagNamesToJson(uint64_t flags)
{
    UniValue out(UniValue::VARR);
    for (const std::string& name : ServiceFlagsToStrings(flags)) out.push_back(name);
    return out;
}
