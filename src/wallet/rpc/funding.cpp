// The funding options object and the fee triple applied to a coin control,
// then the wallet's funding of a caller's transaction; the recipients of the
// address-based sends.
#include <wallet/rpc/funding.h>

#include <assets/asset_directory.h>
#include <chain.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <fedpegscript.h>
#include <interfaces/chain.h>
#include <outputtype.h>
#include <pegin_witness.h>
#include <policy/feerate.h>
#include <pos/policy_asset.h>
#include <primitives/coin.h>
#include <script/descriptor.h>
#include <script/destination_io.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <util/fees.h>
#include <util/strencodings.h>
#include <wallet/rpc/util.h>
#include <wallet/spend_size.h>
#include <wallet/wallet.h>

#include <tinyformat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace wallet {

namespace {

//! The lightest signed input (null outpoint, empty script and witness).
constexpr int64_t MIN_INPUT_WEIGHT{165};
//! The heaviest standard transaction.
constexpr int64_t MAX_INPUT_WEIGHT{400000};

/** The weight of an input with a null outpoint and no signature data, as
 *  the wallet's size estimation computes it. */
int64_t EmptyInputWeight()
{
    // The witness list needs an entry for input 0, as witness bytes count too. The sum is 36 bytes
    // of outpoint, 4 of sequence and 1 for the empty script's length, 41 in all; times 4 that is
    // 164, and 1 for the empty witness makes 165.
    CMutableTransaction mtx;
    mtx.vin.emplace_back(COutPoint());
    mtx.witness.vtxinwit.resize(1);
    return GetTransactionInputWeight(CTransaction(mtx), 0);
}

// The option names FundTransaction accepts, with their JSON types. The check there is strict, so a
// new option has to be added here or it is refused as unknown. Entries with an empty type accept
// more than one form and are judged by the code that reads them. Some names, such as locktime and
// psbt, are let through although FundTransaction does not read them.
const std::map<std::string, ExpectedJsonType>& FundingOptionTypes()
{
    static const std::map<std::string, ExpectedJsonType> types{
        {"add_inputs", UniValue::VBOOL},
        {"include_unsafe", UniValue::VBOOL},
        {"add_to_wallet", UniValue::VBOOL},
        {"changeAddress", ExpectedJsonType{}},
        {"change_address", ExpectedJsonType{}},
        {"changePosition", UniValue::VNUM},
        {"change_position", UniValue::VNUM},
        {"change_type", UniValue::VSTR},
        {"includeWatching", UniValue::VBOOL},
        {"include_watching", UniValue::VBOOL},
        {"inputs", UniValue::VARR},
        {"lockUnspents", UniValue::VBOOL},
        {"lock_unspents", UniValue::VBOOL},
        {"locktime", UniValue::VNUM},
        {"fee_rate", ExpectedJsonType{}},
        {"feeRate", ExpectedJsonType{}},
        {"fee_asset", UniValue::VSTR},
        {"psbt", UniValue::VBOOL},
        {"solving_data", UniValue::VOBJ},
        {"subtractFeeFromOutputs", UniValue::VARR},
        {"subtract_fee_from_outputs", UniValue::VARR},
        {"replaceable", UniValue::VBOOL},
        {"conf_target", UniValue::VNUM},
        {"estimate_mode", UniValue::VSTR},
        {"include_explicit", UniValue::VBOOL},
        {"input_weights", UniValue::VARR},
        {"ignoreblindfail", UniValue::VBOOL},
    };
    return types;
}

/** The first key present (an object member, null or not). */
const UniValue* FirstPresent(const UniValue& options, const char* first, const char* second)
{
    // Presence decides, not the value: with change_position null and changePosition 2, the null
    // member is returned and the second key is ignored. The pointer refers into options, which
    // must outlive it.
    if (options.exists(first)) return &options[first];
    if (options.exists(second)) return &options[second];
    return nullptr;
}

// Gives a reference into the object or to a shared null, so an option that was not given can be
// passed on to code that tests isNull. The object has to outlive the result.
const UniValue& MemberOrNull(const UniValue& object, const std::string& key)
{
    static const UniValue null;
    return object.exists(key) ? object[key] : null;
}

// Accepts one address, or an object from asset to address. A single address cannot be filed yet,
// because it belongs to the fee asset, which is resolved later; it goes back through
// default_change and FundTransaction adds it. In both forms the change destinations already in
// coin_control are replaced.
void ReadChangeAddress(const UniValue& value, CCoinControl& coin_control, std::optional<CTxDestination>& default_change)
{
    std::map<CAsset, CTxDestination> destinations;
    if (value.isStr()) {
        const CTxDestination dest = DecodeDestination(value.get_str());
        if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Change address must be a valid address");
        default_change = dest;
    } else if (value.isObject()) {
        // Keys in sorted order, as the map of assets reads them.
        std::map<std::string, const UniValue*> sorted;
        // emplace keeps the first value if a key is repeated. The pointers refer to members of
        // value, which stays unchanged while the map is in use.
        for (size_t i = 0; i < value.size(); ++i) sorted.emplace(value.getKeys()[i], &value.getValues()[i]);
        for (const auto& [key, member] : sorted) {
            const CAsset asset = ParseAssetLabelOrId(key);
            if (asset.IsNull()) throw MakeRPCError(-8, "Change address key must be a valid asset label or hex");
            const CTxDestination dest = DecodeDestination(member->get_str());
            if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Change address must be a valid address");
            // An asset can be named twice, by label and by hex id; the key that sorts later then
            // wins.
            destinations[asset] = dest;
        }
    } else {
        throw MakeRPCError(-5, "Change address must be either a map or a string");
    }
    coin_control.m_change_destinations = std::move(destinations);
}

// Gathers public keys, scripts and descriptors that help with inputs the wallet cannot solve from
// its own data. Each of the three lists is optional and adds to the same provider. A bad entry
// throws, with the entries before it already stored in coin_control.
void ReadSolvingData(const UniValue& solving_data, CCoinControl& coin_control)
{
    FlatSigningProvider& provider = coin_control.m_external_provider;
    if (solving_data.exists("pubkeys")) {
        for (const UniValue& entry : solving_data["pubkeys"].get_array().getValues()) {
            const std::string& text = entry.get_str();
            if (!IsHex(text)) throw MakeRPCError(-5, tinyformat::format("'%s' is not hex", text));
            const std::vector<unsigned char> bytes = ParseHexBytes(text);
            const CPubKey pubkey(bytes.begin(), bytes.end());
            if (!pubkey.IsFullyValid()) throw MakeRPCError(-5, tinyformat::format("'%s' is not a valid public key", text));
            provider.pubkeys.emplace(pubkey.GetID(), pubkey);
            // The witness key hash script is stored as well, because an input that wraps it in a
            // script hash is solved by looking up this inner script by its id.
            const CScript script = GetScriptForDestination(WitnessV0KeyHash(PKHash(pubkey)));
            provider.scripts.emplace(CScriptID(script), script);
        }
    }
    if (solving_data.exists("scripts")) {
        for (const UniValue& entry : solving_data["scripts"].get_array().getValues()) {
            const std::string& text = entry.get_str();
            if (!IsHex(text)) throw MakeRPCError(-5, tinyformat::format("'%s' is not hex", text));
            const std::vector<unsigned char> bytes = ParseHexBytes(text);
            const CScript script(bytes.begin(), bytes.end());
            provider.scripts.emplace(CScriptID(script), script);
        }
    }
    if (solving_data.exists("descriptors")) {
        for (const UniValue& entry : solving_data["descriptors"].get_array().getValues()) {
            const std::string& text = entry.get_str();
            // Each descriptor is parsed into a provider of its own, which is merged into the
            // shared one only after parsing has succeeded.
            FlatSigningProvider desc_provider;
            std::string error;
            std::vector<CScript> scripts;
            const std::unique_ptr<Descriptor> desc = ParseDescriptor(text, desc_provider, error, true);
            if (!desc) throw MakeRPCError(-8, tinyformat::format("Unable to parse descriptor '%s': %s", text, error));
            // Position 0 is expanded, so a ranged descriptor contributes the keys and scripts of
            // its first index. The list in scripts is not used further; the provider is what
            // counts.
            desc->Expand(0, desc_provider, scripts, desc_provider);
            provider = CombineSigningProviders(provider, desc_provider);
        }
    }
}

// Stores the weight the caller states for an input, keyed by outpoint. If an outpoint is listed
// twice, the later weight replaces the earlier one.
void ReadInputWeights(const UniValue& weights, CCoinControl& coin_control)
{
    for (const UniValue& entry : weights.get_array().getValues()) {
        const uint256 txid = ParseHashField(entry, "txid");
        const UniValue& vout = MemberOrNull(entry, "vout");
        if (!vout.isNum()) throw MakeRPCError(-8, "Invalid parameter, missing vout key");
        const int64_t n = vout.getInt<int64_t>();
        if (n < 0) throw MakeRPCError(-8, "Invalid parameter, vout cannot be negative");
        // The range has to be tested while the number is still 64 bits wide: 4294967296 cast to
        // uint32_t would become 0 and give the weight to a different output.
        if (n > int64_t(UINT32_MAX)) throw MakeRPCError(-8, "Invalid parameter, vout out of range");
        const UniValue& weight_value = MemberOrNull(entry, "weight");
        if (!weight_value.isNum()) throw MakeRPCError(-8, "Invalid parameter, missing weight key");
        const int64_t weight = weight_value.getInt<int64_t>();
        // Ties the written constant to the size calculation. If the serialized form of an input
        // changes, this fails instead of applying an outdated minimum.
        CHECK_NONFATAL(EmptyInputWeight() == MIN_INPUT_WEIGHT);
        if (weight < MIN_INPUT_WEIGHT) {
            throw MakeRPCError(-8, "Invalid parameter, weight cannot be less than 165 (41 bytes (size of outpoint + sequence + "
                                   "empty scriptSig) * 4 (witness scaling factor)) + 1 (empty witness)");
        }
        if (weight > MAX_INPUT_WEIGHT) {
            throw MakeRPCError(-8, tinyformat::format("Invalid parameter, weight cannot be greater than the maximum standard tx "
                                                      "weight of %d",
                                                      MAX_INPUT_WEIGHT));
        }
        coin_control.m_input_weights[COutPoint(txid, uint32_t(n))] = weight;
    }
}

/** The explicit asset of an output, when it has one. */
std::optional<CAsset> ExplicitAsset(const CTxOut& out)
{
    if (!out.nAsset.IsExplicit()) return std::nullopt;
    return out.nAsset.GetAsset();
}

// Selects the outpoint and keeps the output it spends. emplace leaves an entry that is already
// there, so the claim of a peg-in, recorded first, is not replaced by a coin found later under the
// same outpoint.
void RecordSpentOutput(CCoinControl& coin_control, const COutPoint& outpoint, const CTxOut& out)
{
    coin_control.SelectOutpoint(outpoint);
    coin_control.m_external_outputs.emplace(outpoint, out);
}

/** The outputs of a caller's transaction that the funding leaves alone,
 *  taken out at their positions and put back after it. */
struct HeldOutputs {
    std::vector<size_t> positions;        //!< in the caller's list, ascending
    std::vector<CTxOut> outputs;          //!< one per position
    std::vector<COutputWitness> witnesses; //!< one per position (empty when the caller gave none)
    std::vector<CTxOut> funded_recipients; //!< the outputs that stayed, in order
};

/** A caller's position in the list that is funded: the held outputs before
 *  it are not there. Positions outside the caller's list stay as they are. */
int FundedPosition(int position, const HeldOutputs& held, size_t caller_count)
{
    // With position 1 held out of three, the caller's positions 0 and 2 become 0 and 1. Position 1
    // itself maps to 1, the place of the next output that stayed, which is what a change position
    // needs.
    if (position < 0 || size_t(position) >= caller_count) return position;
    int before = 0;
    for (const size_t p : held.positions) before += p < size_t(position) ? 1 : 0;
    return position - before;
}

/** Takes the outputs at the held positions out of tx. */
HeldOutputs TakeHeldOutputs(CMutableTransaction& tx, const std::set<size_t>& positions)
{
    HeldOutputs held;
    std::vector<CTxOut> kept;
    std::vector<COutputWitness> kept_witnesses;
    // A transaction without output witnesses keeps none. Held outputs get an entry in any case,
    // empty if need be, so the three held lists stay equally long.
    const bool witnessed = !tx.witness.vtxoutwit.empty();
    for (size_t i = 0; i < tx.vout.size(); ++i) {
        const COutputWitness witness = i < tx.witness.vtxoutwit.size() ? tx.witness.vtxoutwit[i] : COutputWitness();
        if (positions.count(i)) {
            held.positions.push_back(i);
            held.outputs.push_back(tx.vout[i]);
            held.witnesses.push_back(witness);
        } else {
            kept.push_back(tx.vout[i]);
            if (witnessed) kept_witnesses.push_back(witness);
        }
    }
    // Copied first and moved second: both the transaction and the held record need the kept
    // outputs, and after the move the local list is no longer usable.
    tx.vout = kept;
    held.funded_recipients = std::move(kept);
    tx.witness.vtxoutwit = std::move(kept_witnesses);
    return held;
}

/** Puts the held outputs back into the funded tx, each among the caller's
 *  outputs where the caller placed it; the outputs funding added (change, a
 *  blinding dummy) keep their places between the caller's, so that a change
 *  position the caller asked for (caller_change, -1 for none) holds. The
 *  fee output stays last. Returns the funded change position in the new list. */
int RestoreHeldOutputs(CMutableTransaction& tx, const HeldOutputs& held, int funded_change, int caller_change)
{
    // Take outputs A, H, B with H held, and funding that returns A, change, B, fee with the change
    // at 1. If no position was asked, the result is A, H, change, B, fee and 2 is returned. If
    // position 1 was asked, it is A, change, H, B, fee and 1 is returned.
    const std::vector<CTxOut> funded = tx.vout;
    std::vector<COutputWitness> funded_witnesses = tx.witness.vtxoutwit;
    // The witness of a held output must survive even if the funded transaction has no witness
    // list, so either source is enough to keep one.
    const bool witnessed = !funded_witnesses.empty() ||
                           std::any_of(held.witnesses.begin(), held.witnesses.end(), [](const COutputWitness& w) { return !w.IsNull(); });
    // Pads to one witness per output, so that emit_funded can use one index for both lists.
    funded_witnesses.resize(funded.size());
    const size_t caller_count = held.funded_recipients.size() + held.positions.size();

    tx.vout.clear();
    tx.witness.vtxoutwit.clear();
    int change = -1;
    size_t f = 0;
    // Appends the next funded output and notes where the change lands. The position is read before
    // push_back, while the size of the list still equals the index of the output to be added.
    const auto emit_funded = [&] {
        if (int(f) == funded_change) change = int(tx.vout.size());
        tx.vout.push_back(funded[f]);
        tx.witness.vtxoutwit.push_back(funded_witnesses[f]);
        ++f;
    };
    // The amount is left out of the comparison, because subtracting the fee lowers it and the
    // recipient would no longer be found.
    const auto is_recipient = [&](size_t index, const CTxOut& recipient) {
        return funded[index].scriptPubKey == recipient.scriptPubKey && funded[index].nAsset == recipient.nAsset;
    };
    size_t next_held = 0;
    size_t next_recipient = 0;
    for (size_t i = 0; i < caller_count; ++i) {
        // The held positions are ascending, so one cursor that moves forward finds each of them in
        // turn.
        if (next_held < held.positions.size() && held.positions[next_held] == i) {
            // At or after the asked change position, the outputs funding
            // added before the next recipient go first.
            if (caller_change != -1 && i >= size_t(caller_change)) {
                // The run of added outputs ends at the next recipient or, when no recipient is
                // left, at the fee output, which has to stay last.
                const CTxOut* next = next_recipient < held.funded_recipients.size() ? &held.funded_recipients[next_recipient] : nullptr;
                while (f < funded.size() && !funded[f].IsFee() && !(next && is_recipient(f, *next))) emit_funded();
            }
            tx.vout.push_back(held.outputs[next_held]);
            tx.witness.vtxoutwit.push_back(held.witnesses[next_held]);
            ++next_held;
            continue;
        }
        // The cursor moves on even for a fee output or a recipient without a match, which keeps it
        // in step with the caller's positions.
        const CTxOut& recipient = held.funded_recipients[next_recipient++];
        // A fee output of the caller's is replaced by the funding's own, last.
        if (recipient.IsFee()) continue;
        // Searches forward from the first output not yet emitted. Whatever lies before the match
        // was added by funding and goes out ahead of the recipient. Without a match f stays where
        // it is, and the remaining outputs follow after the loop.
        size_t match = f;
        while (match < funded.size() && !funded[match].IsFee() && !is_recipient(match, recipient)) ++match;
        if (match >= funded.size() || funded[match].IsFee()) continue;
        while (f <= match) emit_funded();
    }
    while (f < funded.size()) emit_funded();
    // The entries were built to keep the indexes aligned. If neither side had a witness, the list
    // is emptied again instead of leaving one empty entry per output.
    if (!witnessed) tx.witness.vtxoutwit.clear();
    return change;
}

} // namespace

// Turns the address-to-amount object of a send into recipients, in the order of its keys. assets
// may name an asset per address, and subtract_fee lists the addresses that bear the fee.
// Recipients are appended, so when a later entry throws, those before it are already in the
// vector.
void CollectRecipients(const UniValue& amounts, const UniValue& assets, const UniValue& subtract_fee,
                       std::vector<WalletRecipient>& recipients)
{
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    // Destinations by output script: a blinding key is not part of it, so
    // both forms of one address count as one destination.
    std::set<CScript> taken;
    const std::vector<std::string>& keys = amounts.getKeys();
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& address = keys[i];

        CAsset asset = pegged;
        std::string asset_text;
        bool has_asset_text = false;
        // An address without a text entry in assets is paid in the pegged asset set above.
        if (!assets.isNull() && assets.isObject() && assets.exists(address) && assets[address].isStr()) {
            asset_text = assets[address].get_str();
            has_asset_text = true;
            asset = ParseAssetLabelOrId(asset_text);
        }
        if (asset.IsNull() && g_con_quillonmode) {
            throw MakeRPCError(-4, tinyformat::format("Unknown label and invalid asset hex: %s",
                                                      has_asset_text ? asset_text : asset.GetHex()));
        }

        const CTxDestination dest = DecodeDestination(address);
        if (!IsValidDestination(dest)) throw MakeRPCError(-5, "Invalid Rudezu address: " + address);
        const CScript script = GetScriptForDestination(dest);
        // insert reports whether the script was new, so the test and the bookkeeping are one step.
        // Two recipients with the same script are refused even when their assets differ.
        if (!taken.insert(script).second) throw MakeRPCError(-8, "Invalid parameter, duplicated address: " + address);

        // The money limit is applied to the pegged asset; amounts of other assets are parsed
        // without it.
        const CAmount amount = AmountFromJson(amounts.getValues()[i], /*check_max=*/asset == pegged);

        bool subtract = false;
        // Compares the address text as given, so the entry must be spelled as in amounts. An entry
        // that matches no address has no effect here.
        for (const UniValue& entry : subtract_fee.getValues()) {
            if (entry.get_str() == address) subtract = true;
        }

        recipients.push_back(WalletRecipient{script, amount, asset, GetDestinationBlindingKey(dest), subtract});
    }
}

// Applies one of two ways to set the fee: an explicit rate, or an estimate steered by mode and
// target. They exclude each other, so a given fee_rate ends the function early. With none of the
// three values the coin control stays as it was.
void SetFeeEstimateMode(const CWallet& wallet, CCoinControl& coin_control, const UniValue& conf_target,
                        const UniValue& estimate_mode, const UniValue& fee_rate, bool override_min_fee)
{
    if (!fee_rate.isNull()) {
        if (!conf_target.isNull()) {
            throw MakeRPCError(-8, "Cannot specify both conf_target and fee_rate. Please provide either a confirmation target in "
                                   "blocks for automatic fee estimation, or an explicit fee rate.");
        }
        // The text "unset" counts as no mode at all, so it may accompany a fee_rate.
        if (!estimate_mode.isNull() && estimate_mode.get_str() != "unset") {
            throw MakeRPCError(-8, "Cannot specify both estimate_mode and fee_rate");
        }
        // rfa/vB with three decimals is base units per 1000 virtual bytes.
        coin_control.m_feerate = CFeeRate(AmountFromJson(fee_rate, /*check_max=*/true, /*decimals=*/3));
        if (override_min_fee) coin_control.m_override_fee_rate = true;
        // Looks at what the caller has already stored from its replaceable option, so that option
        // has to be read before this call, as BumpFee and FundTransaction do.
        if (!coin_control.m_signal_rbf) coin_control.m_signal_rbf = true;
        return;
    }
    if (!estimate_mode.isNull()) {
        FeeMode mode;
        if (!FeeModeFromString(estimate_mode.get_str(), mode)) throw MakeRPCError(-8, InvalidEstimateModeMessage());
        coin_control.m_fee_mode = int(mode);
    }
    if (!conf_target.isNull()) {
        // The target is checked against the longest horizon the fee estimator offers.
        coin_control.m_confirm_target = ParseConfirmTarget(conf_target, wallet.chain().estimateMaxBlocks());
    }
}

// Copies the inputs that carry a weight into options.input_weights, the place ReadInputWeights
// reads. The whole input object is copied, since its txid and vout are needed along with the
// weight. Weights given directly in options are refused, which leaves a single source.
void SetOptionsInputWeights(const UniValue& inputs, UniValue& options)
{
    if (options.exists("input_weights")) {
        throw MakeRPCError(-8, "Input weights should be specified in inputs rather than in options.");
    }
    if (inputs.size() == 0) return;
    UniValue weights(UniValue::VARR);
    for (const UniValue& input : inputs.getValues()) {
        if (input.exists("weight")) weights.push_back(input);
    }
    options.pushKV("input_weights", weights);
}

// Brings both accepted forms of outputs to the array form, in the same order: {"a": 1, "b": 2}
// becomes [{"a": 1}, {"b": 2}]. Anything that is not an object is returned as it is.
UniValue OutputsAsArray(const UniValue& outputs)
{
    if (!outputs.isObject()) return outputs;
    UniValue list(UniValue::VARR);
    for (size_t i = 0; i < outputs.size(); ++i) {
        UniValue entry(UniValue::VOBJ);
        entry.pushKV(outputs.getKeys()[i], outputs.getValues()[i]);
        list.push_back(entry);
    }
    return list;
}

// The warnings key is left out when there is nothing to report, so its presence alone tells that
// there were warnings.
void PushWarnings(const std::vector<bilingual_str>& warnings, UniValue& result)
{
    if (warnings.empty()) return;
    UniValue list(UniValue::VARR);
    for (const bilingual_str& warning : warnings) list.push_back(warning.untranslated);
    result.pushKV("warnings", list);
}

// Applies the options to coin_control, checks positions against the caller's outputs, settles the
// fee asset, records what the given inputs spend, and then lets the wallet add inputs and change.
// Held outputs are taken out just before the wallet call and put back after it. On return tx,
// fee_out and change_position describe the funded transaction; if the wallet call fails, tx is
// left without its held outputs and must not be used further.
void FundTransaction(CWallet& wallet, CMutableTransaction& tx, CAmount& fee_out, int& change_position, const UniValue& options,
                     CCoinControl& coin_control, bool override_min_fee, std::vector<bilingual_str>& warnings,
                     const std::set<size_t>& held_positions)
{
    // Funding sees at least every block an earlier command reported.
    wallet.WaitUntilSyncedWithChain();

    // -1 means that no change position was asked for.
    change_position = -1;
    bool lock_unspents = false;
    bool ignore_blind_fail = true;
    std::optional<CAsset> requested_fee_asset;
    std::optional<CTxDestination> default_change;
    std::set<int> subtract_positions;
    UniValue subtract_fee_from(UniValue::VARR);

    if (options.isNull()) {
        coin_control.m_allow_watch_only = ParseIncludeWatchonly(NullUniValue, wallet);
    } else if (options.isBool()) {
        coin_control.m_allow_watch_only = options.get_bool();
    } else {
        CheckValueType(options, UniValue::VOBJ);
        CheckObjectKeyTypes(options, FundingOptionTypes(), /*allow_null=*/true, /*strict=*/true);

        if (options.exists("add_inputs")) coin_control.m_add_inputs = options["add_inputs"].get_bool();
        // The option has three states. True forbids the blinding dummy output, false makes a
        // blinding failure an error, and without it neither default changes.
        if (options.exists("ignoreblindfail")) {
            if (options["ignoreblindfail"].get_bool()) {
                coin_control.m_allow_blinding_dummy = false;
            } else {
                ignore_blind_fail = false;
            }
        }
        if (g_con_any_asset_fees && options.exists("fee_asset")) requested_fee_asset = ParseFeeAsset(options["fee_asset"]);
        if (const UniValue* change = FirstPresent(options, "change_address", "changeAddress")) {
            ReadChangeAddress(*change, coin_control, default_change);
        }
        if (const UniValue* position = FirstPresent(options, "change_position", "changePosition")) {
            change_position = position->getInt<int>();
        }
        if (options.exists("change_type")) {
            // An explicit change address already fixes the kind of output, so a change type beside
            // it would be a contradiction.
            if (options.exists("changeAddress") || options.exists("change_address")) {
                throw MakeRPCError(-8, "Cannot specify both change address and address type options");
            }
            const std::string& text = options["change_type"].get_str();
            const std::optional<OutputType> type = ParseOutputType(text);
            if (!type) throw MakeRPCError(-5, tinyformat::format("Unknown change type '%s'", text));
            coin_control.m_change_type = *type;
        }
        const UniValue& watching = options.exists("include_watching") ? options["include_watching"]
                                                                      : MemberOrNull(options, "includeWatching");
        coin_control.m_allow_watch_only = ParseIncludeWatchonly(watching, wallet);
        if (const UniValue* lock = FirstPresent(options, "lock_unspents", "lockUnspents")) lock_unspents = lock->get_bool();
        if (options.exists("include_unsafe")) coin_control.m_include_unsafe_inputs = options["include_unsafe"].get_bool();
        if (options.exists("feeRate")) {
            if (options.exists("fee_rate")) {
                throw MakeRPCError(-8, tinyformat::format("Cannot specify both fee_rate (%s/vB) and feeRate (%s/kvB)",
                                                          REFERENCE_FEE_ATOM, REFERENCE_FEE_UNIT));
            }
            if (options.exists("conf_target")) {
                throw MakeRPCError(-8, "Cannot specify both conf_target and feeRate. Please provide either a confirmation target "
                                       "in blocks for automatic fee estimation, or an explicit fee rate.");
            }
            if (options.exists("estimate_mode")) throw MakeRPCError(-8, "Cannot specify both estimate_mode and feeRate");
            // feeRate is given per 1000 virtual bytes and fee_rate per virtual byte, hence the
            // separate parsing. feeRate also sets the override flag whatever override_min_fee
            // says.
            coin_control.m_feerate = CFeeRate(AmountFromJson(options["feeRate"]));
            coin_control.m_override_fee_rate = true;
        }
        if (const UniValue* subtract = FirstPresent(options, "subtract_fee_from_outputs", "subtractFeeFromOutputs")) {
            subtract_fee_from = subtract->get_array();
        }
        if (options.exists("replaceable")) coin_control.m_signal_rbf = options["replaceable"].get_bool();
        SetFeeEstimateMode(wallet, coin_control, MemberOrNull(options, "conf_target"), MemberOrNull(options, "estimate_mode"),
                           MemberOrNull(options, "fee_rate"), override_min_fee);
    }

    if (options.isObject() && options.exists("solving_data")) ReadSolvingData(options["solving_data"].get_obj(), coin_control);
    if (options.isObject() && options.exists("input_weights")) ReadInputWeights(options["input_weights"], coin_control);

    if (tx.vout.empty() && tx.vin.empty()) throw MakeRPCError(-8, "TX must have at least one output or one input");
    // A position equal to the number of outputs is valid and puts the change after them: with two
    // outputs, 0, 1 and 2 are accepted.
    if (change_position != -1 && (change_position < 0 || size_t(change_position) > tx.vout.size())) {
        throw MakeRPCError(-8, "changePosition out of bounds");
    }

    for (const UniValue& entry : subtract_fee_from.getValues()) {
        const int pos = entry.getInt<int>();
        if (subtract_positions.count(pos)) throw MakeRPCError(-8, tinyformat::format("Invalid parameter, duplicated position: %d", pos));
        // Negative values have to be caught before the casts to size_t below, which would turn -1
        // into a huge number.
        if (pos < 0) throw MakeRPCError(-8, tinyformat::format("Invalid parameter, negative position: %d", pos));
        if (size_t(pos) >= tx.vout.size()) throw MakeRPCError(-8, tinyformat::format("Invalid parameter, position too large: %d", pos));
        if (held_positions.count(size_t(pos))) {
            throw MakeRPCError(-8, tinyformat::format("Cannot subtract the fee from output %d: an issuance creates its units, so no "
                                                      "fee can come out of them.",
                                                      pos));
        }
        subtract_positions.insert(pos);
    }

    // Up to three sources can point to the fee asset: the option, fee outputs already in the
    // transaction, and the outputs the fee is taken from. They are combined into one answer. This
    // has to run while tx.vout still has the caller's numbering, since subtract_positions index
    // into it.
    if (g_con_any_asset_fees) {
        std::vector<CAsset> fee_output_assets;
        for (const CTxOut& out : tx.vout) {
            if (out.IsFee()) fee_output_assets.push_back(out.nAsset.GetAsset());
        }
        std::vector<CAsset> subtracted_assets;
        for (const int pos : subtract_positions) {
            const std::optional<CAsset> asset = ExplicitAsset(tx.vout[size_t(pos)]);
            if (!asset) {
                throw MakeRPCError(-8, tinyformat::format("Cannot subtract the fee from output %d: its asset is blinded, so the "
                                                          "asset the fee would come out of is not known here.",
                                                          pos));
            }
            subtracted_assets.push_back(*asset);
        }
        const FeeAssetFinding subtracted = FeeAssetFromSubtractedOutputs(subtracted_assets);
        const FeeAssetFinding from_outputs = FeeAssetFromFeeOutputs(fee_output_assets);
        const FeeAssetFinding combined = CombineFeeAssetFindings(from_outputs, subtracted);
        coin_control.m_fee_asset = ResolveFeeAsset(requested_fee_asset, combined, "options.fee_asset");
    }

    // A single change address applies to the fee asset, so it waits until that is resolved;
    // without one, the policy asset is used. It cannot overwrite an entry from the object form, as
    // ReadChangeAddress fills one or the other.
    if (default_change) {
        const CAsset asset = coin_control.m_fee_asset.value_or(g_policy_asset);
        coin_control.m_change_destinations[asset] = *default_change;
    }

    // The outputs the inputs spend: a peg-in's claim, else the node's coin.
    const FedpegScriptList fedpegscripts = GetValidFedpegScripts(wallet.chain().getActiveTip(), Params().GetConsensus(), true);
    std::map<COutPoint, Coin> coins;
    for (size_t i = 0; i < tx.vin.size(); ++i) {
        const CTxIn& in = tx.vin[i];
        // Creates an empty entry for the outpoint, which is what tells findCoins below to look it
        // up.
        coins[in.prevout];
        if (!in.m_is_pegin) continue;
        // Input witnesses are matched by index, so a peg-in needs a witness list exactly as long
        // as the input list.
        if (tx.witness.vtxinwit.size() != tx.vin.size()) {
            throw MakeRPCError(-8, tinyformat::format("Transaction contains invalid peg-in input: %s", ""));
        }
        const CWitnessStack& pegin_witness = tx.witness.vtxinwit[i].m_pegin_witness;
        std::string reason;
        bool too_shallow = false;
        // A peg-in that fails because its parent transaction is not yet deep enough is let
        // through, so it can be funded ahead of time. The parent chain is not asked here.
        if (!IsValidPeginWitness(pegin_witness, fedpegscripts, in.prevout, reason, /*ask_parent=*/false, &too_shallow) &&
            !too_shallow) {
            throw MakeRPCError(-8, tinyformat::format("Transaction contains invalid peg-in input: %s", reason));
        }
        // Reading the claim out of the witness can throw; the catch turns that into the same RPC
        // error as a failed check.
        try {
            RecordSpentOutput(coin_control, in.prevout, ClaimedOutputFromPeginWitness(pegin_witness));
        } catch (const std::exception& e) {
            throw MakeRPCError(-8, tinyformat::format("Transaction contains invalid peg-in input: %s", e.what()));
        }
    }
    wallet.chain().findCoins(coins);
    for (const auto& [outpoint, coin] : coins) {
        // Entries still null were not found; they are neither selected nor given an output here.
        if (!coin.out.IsNull()) RecordSpentOutput(coin_control, outpoint, coin.out);
    }

    // The held outputs are out of the list that is funded: the caller's
    // positions are mapped onto it, and the outputs go back afterwards.
    const int caller_change = change_position;
    HeldOutputs held;
    if (!held_positions.empty()) {
        // Counted before the outputs are taken out, because FundedPosition needs the length of the
        // caller's list.
        const size_t caller_count = tx.vout.size();
        held = TakeHeldOutputs(tx, held_positions);
        std::set<int> funded_subtract;
        // Held positions were refused for fee subtraction above, so two different positions cannot
        // end up as one.
        for (const int pos : subtract_positions) funded_subtract.insert(FundedPosition(pos, held, caller_count));
        subtract_positions = std::move(funded_subtract);
        // The extra one admits the position after the last output, which is valid for change. With
        // three outputs, one of them held, an asked position 3 becomes 2, the end of the funded
        // list.
        if (change_position != -1) change_position = FundedPosition(change_position, held, caller_count + 1);
    }

    bilingual_str error;
    if (!wallet.FundTransaction(tx, fee_out, change_position, error, lock_unspents, subtract_positions, coin_control,
                                ignore_blind_fail, &warnings)) {
        throw MakeRPCError(-4, error.untranslated);
    }
    // Needs both numberings: the change position in the funded list to follow the output, and the
    // caller's own to decide what goes before a held output.
    if (!held.positions.empty()) change_position = RestoreHeldOutputs(tx, held, change_position, caller_change);
}

} // namespace wallet
