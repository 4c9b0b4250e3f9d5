// rawissueasset and rawreissueasset: new issuances (optionally supervised)
// and reissuances written into the inputs of a raw transaction whose last
// output is its fee, with the outputs that receive the new units. Blinding
// and signing come afterwards; the commands read nothing but the selected
// chain's parameters and take no lock.
#include <rpc/rawtransaction_issue.h>

#include <chainparams_globals.h>
#include <core_io.h>
#include <issuance.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <rpc/rawtransaction.h>
#include <rpc/rawtransaction_util.h>
#include <rpc/util.h>
#include <script/destination_io.h>
#include <tinyformat.h>
#include <util/check.h>
#include <util/strencodings.h>

#include <algorithm>
#include <string>
#include <vector>

/** A failed internal check of the raw-transaction builders, reported as the
 *  source unit "rpc/rawtransaction". */
#define RAWTX_CHECK(condition)                                                                          \
    do {                                                                                                \
        if (!(condition)) throw NonFatalCheckError(#condition, "rpc/rawtransaction", __LINE__, __func__); \
    } while (0)

namespace {

// Refuse covers nearly all argument errors with RPC_INVALID_PARAMETER. The other three codes have
// one use each: RPC_MISC_ERROR for a chain with no supervision height, RPC_TYPE_ERROR for an
// issuance with neither amount, and RPC_DESERIALIZATION_ERROR for undecodable transaction hex.
constexpr int RPC_MISC_ERROR = -1;
constexpr int RPC_TYPE_ERROR = -3;
constexpr int RPC_INVALID_PARAMETER = -8;
constexpr int RPC_DESERIALIZATION_ERROR = -22;

/** The most decimals an asset may be denominated in. */
constexpr int64_t MAX_ISSUANCE_DENOMINATION = 18;

// Being noreturn, it lets callers go on without an else branch. The handlers edit a local copy of
// the transaction, so a refusal at the third issuance also discards the first two and the caller
// gets no partly built hex.
[[noreturn]] void Refuse(const std::string& message) { throw MakeRPCError(RPC_INVALID_PARAMETER, message); }

/** An explicit output of amount of asset paying dest, the destination's
 *  blinding key in its nonce when the address is confidential. */
CTxOut ExplicitOutput(const CAsset& asset, CAmount amount, const CScript& script, const CTxDestination& dest)
{
    // Asset and amount are in the clear here even for a confidential address. The key placed in
    // the nonce is what a later blinding step can work from; for any other destination the nonce
    // stays as constructed.
    CTxOut out(CBlindableAsset(asset), CBlindableValue(amount), script);
    if (IsBlindedDestination(dest)) SetNonceFromKey(out, GetDestinationBlindingKey(dest));
    return out;
}

/** A uniformly drawn position below the output count: an output inserted
 *  there lands before the last one, so the fee output stays last. */
size_t DrawPositionBefore(const CMutableTransaction& mtx) { return size_t(GetRand(mtx.vout.size())); }

/** The transaction argument, read in the witness form only. */
CMutableTransaction DecodeIssuanceTransaction(const UniValue& hex)
{
    CMutableTransaction mtx;
    // The two flags allow a single reading of the bytes, so hex that parses only in the form
    // without witness data is refused rather than tried a second way.
    if (!DecodeHexTransaction(mtx, hex.get_str(), /*try_no_witness=*/false, /*try_witness=*/true)) {
        throw MakeRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
    }
    return mtx;
}

/** An output a fee could be: empty script, explicit value and asset. */
bool IsFeeShaped(const CTxOut& out) { return out.scriptPubKey.empty() && out.nValue.IsExplicit() && out.nAsset.IsExplicit(); }

/** The outputs must end with the one fee output. */
void CheckSingleFeeOutputLast(const CMutableTransaction& mtx)
{
    // This test has to come first, because back() and end() - 1 below are undefined on an empty
    // vector.
    if (mtx.vout.empty()) Refuse("Transaction must have at least one output.");
    // The handlers check this once, before their loops. It stays true afterwards because each
    // insertion is made at an index no higher than that of the last output.
    if (!mtx.vout.back().IsFee()) Refuse("Last transaction output must be fee.");
    // The range stops short of the final output, which is the legitimate fee. With outputs
    // payment, fee, fee the middle one matches and the command refuses. When g_con_quillonmode is
    // off, earlier fee-shaped outputs are not looked for.
    if (g_con_quillonmode && std::any_of(mtx.vout.begin(), mtx.vout.end() - 1, IsFeeShaped)) {
        Refuse("Transaction can only have one fee output.");
    }
}

/** Whether an issuance amount is given: a JSON number or a string, read as
 *  every amount argument is; any other type counts as absent. */
bool IsGivenAmount(const UniValue& value) { return value.isNum() || value.isStr(); }

/** A given issuance amount in base units; 0 when absent. */
CAmount IssuanceAmount(const UniValue& value)
{
    // Zero stands for "absent" in the result, so a caller that must tell an explicit 0 from a
    // missing amount has to ask IsGivenAmount as well.
    if (!IsGivenAmount(value)) return 0;
    // The upper limit check is turned off for issued units. The same 8 is passed whatever
    // denomination the issuance asks for, so that setting does not change how the amount is
    // parsed.
    return AmountFromJson(value, /*check_max=*/false, 8);
}

/** The destination of a positive issuance amount. */
CTxDestination IssuanceDestination(const UniValue& address, const std::string& kind)
{
    // A missing key reads as a null value, which is not a string, so it ends here too. The kind is
    // spliced into the messages: "token" gives "missing corresponding token_address".
    if (!address.isStr()) Refuse("Invalid parameter, missing corresponding " + kind + "_address");
    const CTxDestination dest = DecodeDestination(address.get_str());
    if (!IsValidDestination(dest)) Refuse("Invalid " + kind + " address provided: " + address.get_str());
    return dest;
}

// 64 hex digits make 32 bytes. A 33-byte compressed key has 66 digits and fails, as does text with
// a 0x prefix. This looks at the form of the text alone, not at whether the bytes make a usable
// key.
bool IsXOnlyKeyText(const std::string& text) { return IsHex(text) && text.size() == 64; }

/** The supervision object of one issuance, checked against the issuance's
 *  other settings and the chain. */
SupervisionPolicy ReadSupervisionPolicy(const UniValue& value, bool blind, CAmount token_amount)
{
    // Throws when the value is not an object. The checks then run from the policy itself to its
    // surroundings: key text, policy validation, chain, and last the blind and token settings, so
    // a malformed key is reported before an unsuitable chain.
    const UniValue& object = value.get_obj();
    // Null is not allowed, so a missing key is rejected before get_str is called on it. Strict
    // matching is off because "pause" is optional and not in this list; it is read separately
    // below.
    CheckObjectKeyTypes(object, {{"operationalkey", UniValue::VSTR}, {"recoverykey", UniValue::VSTR}},
                        /*allow_null=*/false, /*strict=*/false);
    const std::string& operational = object["operationalkey"].get_str();
    const std::string& recovery = object["recoverykey"].get_str();
    if (!IsXOnlyKeyText(operational) || !IsXOnlyKeyText(recovery)) {
        Refuse("supervision keys must be 32-byte x-only public keys in hex");
    }
    SupervisionPolicy policy;
    policy.version = 1;
    policy.feature_bits = 0;
    policy.operational_key = CSchnorrPubKey(ParseHexBytes(operational));
    policy.recovery_key = CSchnorrPubKey(ParseHexBytes(recovery));
    // An absent or null pause leaves the feature bit clear. Any other value has to be a JSON
    // boolean, since get_bool throws on strings and numbers.
    const UniValue& pause = object["pause"];
    if (!pause.isNull() && pause.get_bool()) policy.feature_bits |= SUPERVISION_FEATURE_PAUSE;

    std::string error;
    if (!policy.Validate(error)) Refuse(error);
    // Tests whether a height is set, not whether the chain has reached it. A height of 1 or more
    // passes, so a supervised issuance can be built ahead of that block.
    if (g_supervised_assets_height < 1) {
        throw MakeRPCError(RPC_MISC_ERROR, "supervised assets are not scheduled on this chain");
    }
    if (blind) Refuse("a supervised asset cannot be blinded: consensus must be able to read its outputs to freeze them");
    // Zero can only mean that token_amount was absent, because the handler has already refused a
    // given amount below 1.
    if (token_amount == 0) {
        Refuse("a supervised issuance must create reissuance tokens; freeze-plus-reissue is how seize and burn are "
               "answered without giving the issuer a spending power");
    }
    return policy;
}

// One transaction is carried through the loop, and issueasset_base fills the first blank input on
// each pass. With three inputs of which input 0 already has an issuance, two requests report vin 1
// and vin 2. An empty issuances array returns an empty array, with no entry to hold the hex.
UniValue RawIssueAssetHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    CMutableTransaction mtx = DecodeIssuanceTransaction(request.m_params[0]);
    const UniValue issuances = request.m_params[1].get_array();
    UniValue result(UniValue::VARR);
    CheckSingleFeeOutputLast(mtx);

    for (size_t idx = 0; idx < issuances.size();) {
        const UniValue& issuance = issuances[idx].get_obj();

        const UniValue& asset_value = issuance["asset_amount"];
        // Kept apart from the amount so that an explicit 0 is refused as not positive, while an
        // absent amount is accepted as long as tokens are requested. An asset_address without an
        // amount is ignored.
        const bool has_asset = IsGivenAmount(asset_value);
        const CAmount asset_amount = IssuanceAmount(asset_value);
        CTxDestination asset_dest = CNoDestination();
        if (has_asset) {
            if (asset_amount < 1) Refuse("Invalid parameter, asset_amount must be positive");
            asset_dest = IssuanceDestination(issuance["asset_address"], "asset");
        }

        const UniValue& token_value = issuance["token_amount"];
        const bool has_tokens = IsGivenAmount(token_value);
        const CAmount token_amount = IssuanceAmount(token_value);
        CTxDestination token_dest = CNoDestination();
        if (has_tokens) {
            if (token_amount < 1) Refuse("Invalid parameter, token_amount must be positive");
            token_dest = IssuanceDestination(issuance["token_address"], "token");
        } else if (asset_amount == 0) {
            // Reached only when token_amount is absent. A given asset amount is at least 1 by now,
            // so zero means that both were left out.
            throw MakeRPCError(RPC_TYPE_ERROR, "Issuance must have one non-zero component");
        }

        const UniValue& blind_value = issuance["blind"];
        // Besides marking the amount for blinding, this goes into the reissuance token's id, so
        // the same issuance with the other setting reports a different token.
        const bool blind = !blind_value.isNull() && blind_value.get_bool();

        uint256 contract_hash;
        // The hash feeds the entropy, so changing it changes both the asset id and the token id.
        if (!issuance["contract_hash"].isNull()) contract_hash = ParseHashValue(issuance["contract_hash"], "contract_hash");

        int64_t denomination = 8;
        if (!issuance["denomination"].isNull()) {
            denomination = issuance["denomination"].getInt<int64_t>();
            // The range check must precede the narrowing to uint8_t in the call below: 264 would
            // otherwise wrap to 8 and be accepted as a valid setting.
            if (denomination < 0 || denomination > MAX_ISSUANCE_DENOMINATION) {
                Refuse(tinyformat::format("denomination must be between 0 and %d", MAX_ISSUANCE_DENOMINATION));
            }
        }

        std::optional<SupervisionPolicy> policy;
        // Read after blind and token_amount because the policy is checked against both. A JSON
        // null counts as no supervision.
        if (!issuance["supervision"].isNull()) policy = ReadSupervisionPolicy(issuance["supervision"], blind, token_amount);

        IssuanceSummary summary;
        issueasset_base(mtx, summary, asset_amount, token_amount, asset_dest, token_dest, blind, contract_hash,
                        uint8_t(denomination), policy);
        // An index of -1 is how issueasset_base reports that every input already carries an
        // issuance. The throw also drops issuances attached by earlier passes.
        if (summary.input_index == -1) Refuse("Failed to find enough blank inputs for listed issuances.");

        // Advanced here rather than in the loop header so that the comparison below recognises the
        // last issuance. With two requests, idx is 1 and then 2, and only the second entry gets
        // the hex, when the transaction holds both.
        ++idx;
        UniValue entry(UniValue::VOBJ);
        if (idx == issuances.size()) entry.pushKV("hex", TransactionToHex(CTransaction(mtx), 0));
        entry.pushKV("vin", summary.input_index);
        // Callers need to keep this value: rawreissueasset takes it back as "entropy" and derives
        // the asset id from it.
        entry.pushKV("entropy", summary.entropy.GetHex());
        entry.pushKV("asset", summary.asset.GetHex());
        entry.pushKV("token", summary.token.GetHex());
        result.push_back(std::move(entry));
    }
    return result;
}

// Unlike issuing, the caller names the input for each entry, because it must be the one that
// spends the reissuance token. An empty reissuances array returns the transaction with nothing
// added.
UniValue RawReissueAssetHandler(const RPCHelpMan&, const JSONRPCRequest& request)
{
    CMutableTransaction mtx = DecodeIssuanceTransaction(request.m_params[0]);
    CheckSingleFeeOutputLast(mtx);
    const UniValue reissuances = request.m_params[1].get_array();

    for (size_t i = 0; i < reissuances.size(); ++i) {
        const UniValue& reissuance = reissuances[i].get_obj();

        const UniValue& amount_value = reissuance["asset_amount"];
        // Accepts a JSON number only, whereas rawissueasset also takes amounts written as strings.
        if (!amount_value.isNum()) Refuse("Asset amount must be given for each reissuance.");
        const CAmount asset_amount = AmountFromJson(amount_value, /*check_max=*/false, 8);
        if (asset_amount < 1) Refuse("Invalid parameter, asset_amount must be positive");

        const UniValue& address = reissuance["asset_address"];
        if (!address.isStr()) Refuse("Reissuance missing asset_address");
        const CTxDestination dest = DecodeDestination(address.get_str());
        if (!IsValidDestination(dest)) Refuse("Invalid asset address provided: " + address.get_str());

        const UniValue& index_value = reissuance["input_index"];
        if (!index_value.isNum()) Refuse("Input indexes for all reissuances are required.");
        const int input_index = index_value.getInt<int>();
        // Tested before the cast to size_t, where a negative index would turn into a huge one. For
        // a transaction with two inputs, 0 and 1 pass and 2 is refused.
        if (input_index < 0) Refuse("Input index must be non-negative.");
        if (size_t(input_index) >= mtx.vin.size()) Refuse("Input index must exist in transaction.");
        // Earlier passes have already written into mtx, so this also catches two entries in one
        // call that name the same input.
        if (!mtx.vin[size_t(input_index)].assetIssuance.IsNull()) Refuse("Selected transaction input already has issuance data.");

        const uint256 asset_blinder = ParseHashValue(reissuance["asset_blinder"], "asset_blinder");
        // The entropy must be that of the original issuance. The asset id comes from it alone, and
        // it is not compared here with what the input spends.
        const uint256 entropy = ParseHashValue(reissuance["entropy"], "entropy");
        reissueasset_base(mtx, input_index, asset_amount, dest, asset_blinder, entropy);
    }

    UniValue result(UniValue::VOBJ);
    result.pushKV("hex", TransactionToHex(CTransaction(mtx), 0));
    return result;
}

} // namespace

// Works out the ids from the chosen input, then edits the transaction in place. If no input is
// blank, only summary.input_index is written and the transaction stays untouched, so callers must
// test for -1 before using the other summary fields. Keeping a fee output last relies on the
// caller having put it there.
void issueasset_base(CMutableTransaction& mtx, IssuanceSummary& summary, CAmount asset_amount, CAmount token_amount,
                     const CTxDestination& asset_dest, const CTxDestination& token_dest, bool blind,
                     const uint256& contract_hash, uint8_t denomination, const std::optional<SupervisionPolicy>& policy)
{
    RAWTX_CHECK(asset_amount > 0 || token_amount > 0);
    // The position draws below need at least one output, since a random number below zero outputs
    // has no meaning.
    RAWTX_CHECK(mtx.vout.size() > 0);

    // Computed for both destinations even when one is CNoDestination; that script goes unused
    // because its amount is zero.
    const CScript asset_script = GetScriptForDestination(asset_dest);
    const CScript token_script = GetScriptForDestination(token_dest);

    // Both fields must be null. An explicit issuance of tokens alone leaves nAmount null and fills
    // nInflationKeys, so testing nAmount by itself would pick that input again and overwrite its
    // issuance.
    const auto blank = std::find_if(mtx.vin.begin(), mtx.vin.end(), [](const CTxIn& in) {
        return in.assetIssuance.nAmount.IsNull() && in.assetIssuance.nInflationKeys.IsNull();
    });
    if (blank == mtx.vin.end()) {
        summary.input_index = -1;
        return;
    }
    // The reference stays valid to the end of the function because only vout grows; vin is never
    // resized.
    CTxIn& input = *blank;

    uint256 entropy;
    if (policy) {
        // The policy is hashed into the entropy: the keys and the pause
        // capability are part of the asset id and can never change.
        entropy = ComputeSupervisedAssetEntropy(input.prevout, contract_hash, *policy);
    } else {
        // The spent outpoint is part of the entropy, so equal contract hashes on two different
        // inputs still give two assets. Amounts and denomination play no part in it.
        GenerateAssetEntropy(entropy, input.prevout, contract_hash);
    }
    CAsset asset;
    CalculateAsset(asset, entropy);
    CAsset token;
    // The blind flag enters the token id but not the asset id, so it has to match how the issuance
    // is finally published.
    CalculateReissuanceToken(token, entropy, blind);

    summary.input_index = int(blank - mtx.vin.begin());
    summary.entropy = entropy;
    summary.asset = asset;
    summary.token = token;
    summary.denomination = denomination;
    // For a new issuance this field carries the contract hash, not the entropy computed above,
    // which goes to the summary. A reissuance stores the entropy itself in the same field. The
    // blinding nonce is left alone, as a nonzero one would mark a reissuance.
    input.assetIssuance.assetEntropy = contract_hash;
    input.assetIssuance.denomination = denomination;

    if (policy) {
        // A zero-value output of the new asset carries the policy in its script. It goes in at the
        // front, but later draws may return 0 and push it back, so its index is not fixed.
        CTxOut declaration(CBlindableAsset(asset), CBlindableValue(0), MakeSupervisionPolicyScript(asset, *policy));
        mtx.vout.insert(mtx.vout.begin(), std::move(declaration));
    }
    if (asset_amount > 0) {
        // For a supervised issuance on a transaction holding just a fee, the outputs are now
        // declaration, fee. The draw gives 0 or 1, so the asset output lands before or after the
        // declaration and the fee moves to index 2.
        const size_t position = DrawPositionBefore(mtx);
        mtx.vout.insert(mtx.vout.begin() + position, ExplicitOutput(asset, asset_amount, asset_script, asset_dest));
    }
    // A blinded issuance carries an amount even when it creates only
    // tokens: the blinder commits to it.
    if (asset_amount != 0 || blind) input.assetIssuance.nAmount.SetToAmount(asset_amount);
    if (token_amount > 0) {
        // Drawn anew after the asset output went in, so the token output can land on either side
        // of it and still precede the last output.
        const size_t position = DrawPositionBefore(mtx);
        CTxOut token_out = ExplicitOutput(token, token_amount, token_script, token_dest);
        input.assetIssuance.nInflationKeys.SetToAmount(token_amount);
        mtx.vout.insert(mtx.vout.begin() + position, std::move(token_out));
    }
}

// Fills the named input and adds one output for the new units. No reissuance tokens are created,
// so nInflationKeys stays null; the output returning the spent token is not added here either.
void reissueasset_base(CMutableTransaction& mtx, int issuance_input_index, CAmount asset_amount, const CTxDestination& dest,
                       const uint256& asset_blinder, const uint256& entropy)
{
    RAWTX_CHECK(mtx.vout.size() > 0);
    RAWTX_CHECK(asset_amount > 0);
    // The sign is tested first, so the cast compares a non-negative index. This has to hold before
    // the next check uses the index on vin.
    RAWTX_CHECK(issuance_input_index >= 0 && size_t(issuance_input_index) < mtx.vin.size());
    RAWTX_CHECK(mtx.vin[issuance_input_index].assetIssuance.IsNull());

    const CScript script = GetScriptForDestination(dest);
    CAsset asset;
    // No outpoint or contract hash is needed: both were folded into the entropy at the first
    // issuance, which is why the same asset id comes out whichever input is used.
    CalculateAsset(asset, entropy);

    CAssetIssuance& issuance = mtx.vin[size_t(issuance_input_index)].assetIssuance;
    issuance.assetEntropy = entropy;
    // A zero blinding nonce marks a new issuance: a token held explicitly
    // (blinder zero) is revealed with the nonce one instead.
    const bool zero_blinder = std::all_of(asset_blinder.begin(), asset_blinder.end(), [](unsigned char b) { return b == 0; });
    // Any blinder with at least one nonzero byte is stored unchanged.
    issuance.assetBlindingNonce = zero_blinder ? uint256::ONE : asset_blinder;
    issuance.nAmount.SetToAmount(asset_amount);

    const size_t position = DrawPositionBefore(mtx);
    mtx.vout.insert(mtx.vout.begin() + position, ExplicitOutput(asset, asset_amount, script, dest));
}

// Pairs the argument table with RawIssueAssetHandler, which reads the arguments by position: 0 is
// the transaction, 1 the issuances. Both amounts are marked optional because either may be left
// out; the rule that one must be present, and each address's dependence on its amount, are
// enforced in the handler.
RPCHelpMan rawissueasset()
{
    using Type = RPCResult::Type;
    return RPCHelpMan{"rawissueasset",
        "\nCreate an asset by attaching issuances to transaction inputs. Returns the transaction hex. There must be as many "
        "inputs as issuances requested. The final transaction hex is the final version of the transaction appended to the "
        "last object in the array.\n"
        "\nA blinded issuance is balanced only by a confidential output in the same transaction. On a wallet that does not "
        "blind by default, the change fundrawtransaction adds is explicit, so give the transaction a confidential output: a "
        "confidential asset_address or token_address here, or a confidential changeAddress when funding. Without one, "
        "blindrawtransaction fails and names the missing output, unless it is passed ignoreblindfail=true, which returns an "
        "issuance without reissuance tokens with its amount explicit; to keep the issuance explicit, call it with "
        "blind_issuances=false.\n",
        {
            {"transaction", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Transaction in hex in which to include an issuance input."},
            {"issuances", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "List of issuances to create. Each issuance must have one non-zero amount.",
                {
                    {"", RPCArg::Type::OBJ, RPCArg::Presence::REQUIRED, "",
                        {
                            {"asset_amount", RPCArg::Type::AMOUNT, RPCArg::Presence::OPTIONAL, "Amount of asset to generate, if any."},
                            {"asset_address", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Destination address of generated asset. Required if `asset_amount` given."},
                            {"token_amount", RPCArg::Type::AMOUNT, RPCArg::Presence::OPTIONAL, "Amount of reissuance token to generate, if any."},
                            {"token_address", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, "Destination address of generated reissuance tokens. Required if `token_amount` given."},
                            {"blind", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Whether to mark the issuance input for blinding or not. Only affects issuances with re-issuance tokens."},
                            {"contract_hash", RPCArg::Type::STR_HEX, RPCArg::DefaultValue{UniValue("0000...0000")}, "Contract hash that is put into issuance definition. Must be 32 bytes worth in hex string form. This will affect the asset id."},
                            {"denomination", RPCArg::Type::NUM, RPCArg::DefaultValue{8}, "Number of decimals to denominate the asset - default: 8\n"},
                            {"supervision", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL,
                                "KORVANE: issue the asset SUPERVISED, meaning its issuer can freeze holders by consensus rule.\n"
                                "This is decided here and nowhere else. The keys go into the asset id, so an asset issued without this "
                                "can never become supervised, and one issued with it can never stop being.\n"
                                "A freeze binds only single-owner scripts; Lightning channels, HTLCs and covenants are out of reach by "
                                "design. Reissuance tokens are required, because freeze-plus-reissue is how seize and burn are answered "
                                "without ever giving an issuer a spending power over someone else's coins.",
                                {
                                    {"operationalkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "x-only (BIP340) key that signs freezes and unfreezes."},
                                    {"recoverykey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "x-only key whose only power is rotating either key. Keep it cold and separate; it is what stops a stolen operational key from seizing the authority permanently."},
                                    {"pause", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Whether the issuer may PAUSE the asset, stopping every single-owner holding at once. Permanent either way: it is committed in the asset id, so it can never be added later or given up."},
                                }},
                        }},
                }},
        },
        RPCResult{Type::ARR, "", "Results of issuances, in the order of `issuances` arguments",
            {
                {Type::OBJ, "", "",
                    {
                        {Type::STR_HEX, "hex", "The transaction with issuances appended. Only appended to final index in returned array"},
                        {Type::NUM, "vin", "The input position of the issuance in the transaction"},
                        {Type::STR_HEX, "entropy", "Entropy of the asset type"},
                        {Type::STR_HEX, "asset", "Asset type for issuance if known"},
                        {Type::STR_HEX, "token", "Token type for issuance"},
                    }},
            }},
        RPCExampleText{""},
        &RawIssueAssetHandler};
}

// The table marks all five keys of an entry as required, in line with RawReissueAssetHandler,
// which gives none of them a default. The result is a single object, not an array, because the
// caller already knows the inputs and the entropy.
RPCHelpMan rawreissueasset()
{
    using Type = RPCResult::Type;
    return RPCHelpMan{"rawreissueasset",
        "\nRe-issue an asset by attaching pseudo-inputs to transaction inputs, revealing the underlying reissuance token of "
        "the input. Returns the transaction hex.\n",
        {
            {"transaction", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "Transaction in hex in which to include an issuance input."},
            {"reissuances", RPCArg::Type::ARR, RPCArg::Presence::REQUIRED, "List of re-issuances to create. Each issuance must have one non-zero amount.",
                {
                    {"", RPCArg::Type::OBJ, RPCArg::Presence::REQUIRED, "",
                        {
                            {"asset_amount", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED, "Amount of asset to generate, if any."},
                            {"asset_address", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "Destination address of generated asset. Required if `asset_amount` given."},
                            {"input_index", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The input position of the reissuance in the transaction."},
                            {"asset_blinder", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The blinding factor of the reissuance token output being spent. Use all zeros when the token is held on an unblinded (explicit) output."},
                            {"entropy", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The `entropy` returned during initial issuance for the asset being reissued."},
                        }},
                }},
        },
        RPCResult{Type::OBJ, "", "",
            {
                {Type::STR_HEX, "hex", "The transaction with reissuances appended"},
            }},
        RPCExampleText{""},
        &RawReissueAssetHandler};
}
