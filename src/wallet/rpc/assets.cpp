// Issuing, reissuing and destroying assets from the wallet's coins. A new
// asset's id commits to its first input, its contract hash and, when
// supervised, its supervision policy; those and whether its amounts are
// blinded are fixed for good when it is issued.
#include <wallet/rpc/util.h>
#include <wallet/rpc/funding.h>
#include <wallet/rpc/wallet.h>

#include <assets/asset_directory.h>
#include <assets/contract.h>
#include <chainparams.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <issuance.h>
#include <pos/policy_asset.h>
#include <primitives/chainmode.h>
#include <rpc/request.h>
#include <rpc/util.h>
#include <script/signingprovider.h>
#include <script/standard.h>
#include <supervision.h>
#include <util/check.h>
#include <util/strencodings.h>
#include <util/translation.h>
#include <wallet/blind_plan.h>
#include <wallet/coincontrol.h>
#include <wallet/receive.h>
#include <wallet/spend.h>
#include <wallet/spend_request.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace wallet {

/** Creates, signs and commits the transaction of issuance (a new issuance
 *  or a reissuance), paying the issued amount to asset_script and new or
 *  moved tokens to token_script (an empty script: no such output); the
 *  contract text, when given, is kept with it as "assetcontract". Caller
 *  holds the wallet lock. */
SharedTransaction SendIssuanceTransaction(const CScript& asset_script, const CPubKey& asset_blinding_key, const CScript& token_script,
                                          const CPubKey& token_blinding_key, CAmount asset_amount, CAmount token_amount,
                                          const IssuanceRequest& issuance, const CCoinControl& coin_control, CWallet& wallet,
                                          const std::string& contract_text);

namespace {

// Shared by issueasset and reissueasset, which both throw it as error -3 once the wallet is locked
// and before any argument is read, so a wrong chain is reported ahead of a malformed amount or
// asset.
const char* const NOT_QUILLON_TEXT =
    "Issuance can only be done on quillon-style chains. Note: `-regtest` is Rudezu's regtest mode, instead try "
    "`-chain=<custom chain name>`";

// Help text for the fee_asset argument, which sits at position 4 in issueasset and position 2 in
// reissueasset. Both commands hand that position to SetIssuanceFeeAsset, so moving the argument in
// a help table means changing the number passed there too.
const char* const FEE_ASSET_HELP =
    "Label or hex ID of the asset used to pay the fee. Required on a chain with the open fee market (con_any_asset_fees): "
    "nothing is defaulted or inferred, and an issuance has no output for the fee to come out of.";

std::string AssetHex(const CAsset& asset) { return asset.GetHex(); }

// Prints the bytes in the order they are stored, unlike GetHex on a hash, which prints them
// reversed. The two helpers are therefore not interchangeable for 32-byte values: ids go through
// AssetHex, while keys and the contract digest go through this one.
std::string BytesHex(const unsigned char* data, size_t size) { return ToHexString(std::span<const uint8_t>(data, size)); }

/** A new bech32 receiving destination (-12 with the wallet's text). */
CTxDestination NewDestination(CWallet& wallet)
{
    CTxDestination dest;
    bilingual_str error;
    // No blinding key is attached to the destination. The callers decide on blinding themselves
    // and, when it is wanted, ask the wallet for the blinding key of the finished script. Each
    // successful call hands out a new address, so the asset output, the token output and an issuer
    // key do not share one.
    if (!wallet.GetNewDestination(OutputType::BECH32, "", dest, error, /*add_blinding_key=*/false)) {
        throw MakeRPCError(-12, error.untranslated);
    }
    return dest;
}

// Tells whether newly made outputs should carry a blinding key. The wallet's own setting wins, and
// the chain's default applies when the option was not given.
bool BlindedAddresses(const CWallet& wallet)
{
    return wallet.m_args.GetBoolArg("-blindedaddresses", Params().DefaultBlindedAddresses());
}

/** The fee asset on the open fee market: an issuance fixes none itself. */
void SetIssuanceFeeAsset(CCoinControl& coin_control, const JSONRPCRequest& request, size_t position)
{
    // Without the open fee market the argument is not even parsed, and coin_control keeps the fee
    // asset it was built with.
    if (!g_con_any_asset_fees) return;
    // The reference below binds to this null value when the argument was left off the end of the
    // list, so it has to outlive that reference. An omitted argument and an explicit null then
    // take the same path into ParseFeeAsset.
    const UniValue none;
    const UniValue& value = request.m_params.size() > position ? request.m_params[position] : none;
    coin_control.m_fee_asset = ResolveFeeAsset(ParseFeeAsset(value), std::nullopt, "fee_asset");
}

/** The asset of a label or id argument (which must be a string). */
CAsset AssetArgument(const UniValue& value) { return ParseAssetLabelOrId(value.get_str()); }

} // namespace

// Shared last step of issueasset and reissueasset. A null issuance.reissue_token marks a new
// issuance; a set one marks a reissuance and changes how the token output is built. Nothing is
// stored until CreateTransaction has succeeded, so an error thrown here leaves no transaction
// committed.
SharedTransaction SendIssuanceTransaction(const CScript& asset_script, const CPubKey& asset_blinding_key, const CScript& token_script,
                                          const CPubKey& token_blinding_key, CAmount asset_amount, CAmount token_amount,
                                          const IssuanceRequest& issuance, const CCoinControl& coin_control, CWallet& wallet,
                                          const std::string& contract_text)
{
    // A minimum depth of zero lets unconfirmed coins count, as long as the wallet puts them in its
    // trusted balance. Tokens that have just come back from an earlier reissuance can thus be
    // counted before a block confirms them.
    const Balance balance = GetBalance(wallet, /*min_depth=*/0, /*avoid_reuse=*/true);
    const auto held = balance.m_mine_trusted.find(issuance.reissue_token);
    const CAmount token_balance = held == balance.m_mine_trusted.end() ? 0 : held->second;
    // A new issuance has a null token id and skips this test. A reissuance has to spend a token,
    // so it stops here with -6 rather than failing later in coin selection with a less telling
    // message.
    if (!issuance.reissue_token.IsNull() && token_balance <= 0) {
        throw MakeRPCError(-6, "No available reissuance tokens in wallet.");
    }
    std::vector<WalletRecipient> recipients;
    if (!asset_script.empty()) {
        // The real asset id depends on the transaction's first input, which is unknown until coins
        // are selected, so the recipient carries a placeholder. The issuance request passed to
        // CreateTransaction supplies what is needed to settle it.
        recipients.push_back({asset_script, asset_amount, IssuancePlaceholderAsset(), asset_blinding_key, false});
    }
    if (!token_script.empty()) {
        WalletRecipient token{token_script, token_amount, IssuancePlaceholderToken(), token_blinding_key, false};
        // A reissuance creates no tokens, so the caller's token_amount is discarded and the output
        // moves the wallet's entire trusted balance of the existing token to the new script. With
        // 3 tokens held and -1 passed in, the output is for 3 tokens under the token's real id,
        // not the placeholder.
        if (!issuance.reissue_token.IsNull()) {
            token.amount = token_balance;
            token.asset = issuance.reissue_token;
            // When the token is itself the policy asset, the output already claims the whole
            // trusted balance of it, leaving nothing over for a fee in that asset. The fee is then
            // taken out of this output; for other tokens the amount stays untouched.
            token.subtract_fee = issuance.reissue_token == g_policy_asset;
        }
        recipients.push_back(token);
    }
    SharedTransaction tx;
    CAmount fee = 0;
    int change_position = -1;
    bilingual_str error;
    SmartFeeDetail fee_info;
    BlindDetails blind_details;
    // Signs as part of building, so the wallet must be able to sign at this point. The blinding
    // details filled in here are handed to CommitTransaction below, and both calls must be given
    // the same object. The fee and change position are required outputs that this function does
    // not use further.
    if (!CreateTransaction(wallet, recipients, tx, fee, change_position, error, coin_control, fee_info, /*sign=*/true, &blind_details,
                           &issuance)) {
        throw MakeRPCError(-4, error.untranslated);
    }
    CWalletTx::mapValue_t map_value;
    // This goes into the wallet's own record of the transaction, not into the transaction itself.
    // The chain holds a hash of the contract, from which the text cannot be recovered. Reissuances
    // pass an empty text and get no such entry.
    if (!contract_text.empty()) map_value["assetcontract"] = contract_text;
    wallet.CommitTransaction(tx, std::move(map_value), {}, &blind_details);
    return tx;
}

// Works in a fixed order: check the arguments, settle the contract hash, make the output scripts,
// fill the issuance request, send, then derive the ids from the transaction that was sent. The ids
// cannot be worked out earlier because they depend on the first input. Whatever may reject the
// request belongs before the send, since an issued asset's terms are permanent.
RPCHelpMan issueasset()
{
    return RPCHelpMan{
        "issueasset",
        "\nCreate an asset. Must have funds in wallet to do so. Returns asset hex id.\n"
        "For more fine-grained control such as multiple issuances, see `rawissueasset` RPC call.\n"
        "\n"
        "Pass `contract` to give the asset a name, a ticker and an issuer domain: that is what lets an asset registry vouch for "
        "it later, so that wallets show its name instead of its hex id. The contract is committed into the asset id when the "
        "asset is issued and can never be added or changed afterwards; an asset issued without one stays anonymous. After "
        "issuing, publish the returned proof_line at the returned proof_url, then register the returned contract with the "
        "asset registry (`registerasset`).\n",
        {
            {"assetamount", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED,
             "Amount of asset to generate. Note that the amount is DRX-like, with 8 decimal places."},
            {"tokenamount", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED,
             "Amount of reissuance tokens to generate. Note that the amount is DRX-like, with 8 decimal places. These will allow "
             "you to reissue the asset if in wallet using `reissueasset`. These tokens are not consumed during reissuance."},
            {"blind", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "Whether to blind the issuances."},
            {"contract_hash", RPCArg::Type::STR_HEX, RPCArg::DefaultValue{"0000...0000"},
             "Raw contract hash to commit, as 32 bytes of hex. Prefer `contract`, which builds and hashes the contract for you. "
             "Note this argument is read big-endian, like a txid, so it is NOT the SHA256 digest of a contract as printed by "
             "sha256sum; passing one here commits the reversed bytes and yields an asset no registry can verify. Cannot be "
             "combined with `contract`."},
            {"fee_asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, FEE_ASSET_HELP},
            {"denomination", RPCArg::Type::NUM, RPCArg::DefaultValue{8},
             "Number of decimals to denominate the asset - default: 8. When `contract` is given, its precision sets this and the "
             "two must agree.\n"},
            {"contract",
             RPCArg::Type::OBJ,
             RPCArg::Presence::OPTIONAL_UNMARKED,
             "The asset's public identity, committed into the asset id.",
             {
                 {"name", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
                  "Display name, 1 to 255 characters, e.g. \"Gold (troy ounce)\"."},
                 {"ticker", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
                  "Short symbol, 1 to 12 characters of letters, digits, '.' or '-', e.g. \"GOLD\". Registries hand tickers out "
                  "first-come, so a taken one will be refused at registration."},
                 {"domain", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
                  "Internet domain you control, e.g. \"gold.example.com\". This is the issuer's identity: to be verified you "
                  "must serve the proof file from it. Choose carefully, it is permanent."},
                 {"precision", RPCArg::Type::NUM, RPCArg::DefaultValue{8}, "Number of decimal places the asset is divided into, 0 to 8."},
                 {"issuer_pubkey", RPCArg::Type::STR_HEX, RPCArg::DefaultText{"a fresh key from this wallet"},
                  "The issuer's public key, as 33-byte compressed or 32-byte x-only lower-case hex."},
             }},
            {"supervision",
             RPCArg::Type::OBJ,
             RPCArg::Presence::OPTIONAL_UNMARKED,
             "KORVANE: issue the asset SUPERVISED, meaning its issuer can freeze holders by consensus rule.\n"
             "Decided here and nowhere else, permanently: the keys are committed in the asset id, so an asset issued without this "
             "can never become supervised, and one issued with it can never stop being.\n"
             "A freeze binds only single-owner scripts, so Lightning channels, HTLCs and covenants are out of reach by design. "
             "Reissuance tokens are required, because freeze-plus-reissue is how seize and burn are answered without ever giving "
             "an issuer a spending power over someone else's coins.\n"
             "A supervised asset is always explicit, never blinded.",
             {
                 {"operationalkey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
                  "x-only (BIP340) key that signs freezes and unfreezes."},
                 {"recoverykey", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
                  "x-only key whose only power is rotating either key. Keep it cold and separate; it is what stops a stolen "
                  "operational key from seizing the authority permanently."},
                 {"pause", RPCArg::Type::BOOL, RPCArg::DefaultValue{false},
                  "Whether the issuer may PAUSE the asset, stopping every single-owner holding at once. Also permanent, and also "
                  "visible in the asset id."},
             }},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "Transaction id for issuance"},
                      {RPCResult::Type::NUM, "vin", "The input position of the issuance in the transaction"},
                      {RPCResult::Type::STR_HEX, "entropy", "Entropy of the asset type"},
                      {RPCResult::Type::STR_HEX, "asset", "Asset type for issuance"},
                      {RPCResult::Type::STR_HEX, "token", "Token type for issuance"},
                      {RPCResult::Type::OBJ, "contract", /*optional=*/true,
                       "The contract committed to, as it must be submitted to the asset registry. Only present when `contract` was "
                       "given. Keep it: the chain stores only its hash, so losing it means losing the ability to register the asset.",
                       {
                           {RPCResult::Type::OBJ, "entity", "Who issued the asset",
                            {{RPCResult::Type::STR, "domain", "The issuer's domain, which must serve the proof line"}}},
                           {RPCResult::Type::STR_HEX, "issuer_pubkey", "The issuer's public key"},
                           {RPCResult::Type::STR, "name", "Display name"},
                           {RPCResult::Type::NUM, "precision", "Decimal places the asset divides into"},
                           {RPCResult::Type::STR, "ticker", "Short symbol"},
                           {RPCResult::Type::NUM, "version", "Contract format version, always 0"},
                       }},
                      {RPCResult::Type::STR_HEX, "contract_hash", /*optional=*/true,
                       "SHA256 of the canonical contract, the value committed on chain"},
                      {RPCResult::Type::STR, "proof_url", /*optional=*/true,
                       "Where the proof line must be served, as text/plain and with nothing else in the body"},
                      {RPCResult::Type::STR, "proof_line", /*optional=*/true, "The exact line to serve at proof_url"},
                  }},
        RPCExampleText{FormatCliExample("issueasset", "10 0") + "\nIssue 1000 units of a named asset your domain vouches for\n" +
                       FormatCliExample("issueasset", "1000 1 false null null null "
                                                      "'{\"name\":\"Gold (troy ounce)\",\"ticker\":\"GOLD\",\"domain\":\"gold.example.com\"}'") +
                       FormatCurlExample("issueasset", "10, 0")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            if (!pwallet) return UniValue::VNULL;
            CWallet& wallet = *pwallet;
            // Waits before the wallet mutex is taken, so that the wallet can go on processing
            // blocks while this call is waiting. The balance and the coins used further down then
            // reflect the chain as it stood when the call arrived.
            wallet.WaitUntilSyncedWithChain();
            // Held to the end of the call, as SendIssuanceTransaction requires. It also keeps the
            // balance check, the coin selection and the commit from being interleaved with another
            // command on the same wallet.
            std::lock_guard lock(wallet.m_wallet_mutex);
            if (!g_con_quillonmode) throw MakeRPCError(-3, NOT_QUILLON_TEXT);

            const UniValue& params = request.m_params;
            const UniValue none;
            // Lets optional arguments be read by position without checking the length each time: a
            // position past the end yields null. It returns a reference, possibly to none, so none
            // must stay alive as long as the results are used. The two required amounts are
            // indexed directly.
            const auto param = [&](size_t i) -> const UniValue& { return params.size() > i ? params[i] : none; };
            // The upper limit on amounts is switched off here, as it is for reissuance, while
            // destroyamount keeps the default check. Amounts are scaled by 8 decimals whatever the
            // asset's denomination: an argument of 10 becomes 1000000000 units.
            const CAmount asset_amount = AmountFromJson(params[0], /*check_max=*/false);
            const CAmount token_amount = AmountFromJson(params[1], /*check_max=*/false);
            // One of the two may be zero. Issuing tokens alone creates an asset with no supply
            // yet, and issuing the asset alone creates one that has no token to reissue it with.
            if (asset_amount == 0 && token_amount == 0) throw MakeRPCError(-3, "Issuance must have one non-zero component");
            const bool blind = !param(2).isNull() && param(2).get_bool();

            uint256 contract_hash;
            const UniValue& contract_arg = param(6);
            if (!param(3).isNull()) {
                if (!contract_arg.isNull()) {
                    throw MakeRPCError(-8, "Pass either contract or contract_hash, not both: contract_hash is what issueasset "
                                           "derives from contract.");
                }
                // The hex is read in reversed byte order, like a txid: text ending in "ab" puts
                // 0xab in the first stored byte. A contract's digest is stored unreversed further
                // down, so the two routes give different bytes for the same text.
                contract_hash = ParseHashValue(param(3), "contract_hash");
            }
            // Refilling needs the wallet's secrets, so a locked wallet skips it and draws on the
            // keys it already has. If none are left, NewDestination fails with -12.
            if (!wallet.IsLocked()) wallet.TopUpKeyPool();

            UniValue contract;
            // A negative value means that no contract was given. The denomination step further
            // down relies on this to tell that case apart from a contract with a precision of 0,
            // which is a valid choice.
            int contract_precision = -1;
            if (!contract_arg.isNull()) {
                const UniValue& object = contract_arg.get_obj();
                // Absent keys pass this type check because nulls are allowed, which is why the
                // required ones are tested by name right after it. Being strict refuses keys
                // outside the list, so a misspelt "precison" gives an error instead of silently
                // falling back to 8 in a contract that cannot be changed later.
                CheckObjectKeyTypes(object,
                                    {{"domain", UniValue::VSTR},
                                     {"issuer_pubkey", UniValue::VSTR},
                                     {"name", UniValue::VSTR},
                                     {"precision", UniValue::VNUM},
                                     {"ticker", UniValue::VSTR}},
                                    /*allow_null=*/true, /*strict=*/true);
                for (const char* key : {"name", "ticker", "domain"}) {
                    if (!object.exists(key)) throw MakeRPCError(-8, std::string("contract.") + key + " is required");
                }
                contract_precision = object.exists("precision") ? object["precision"].getInt<int>() : 8;
                std::string issuer_key;
                if (object.exists("issuer_pubkey")) {
                    issuer_key = object["issuer_pubkey"].get_str();
                } else {
                    // Takes a new address for the sole purpose of obtaining its public key. It is
                    // separate from the addresses that receive the asset and the tokens, which are
                    // made further down.
                    const CTxDestination dest = NewDestination(wallet);
                    const CScript script = GetScriptForDestination(dest);
                    const std::unique_ptr<SigningProvider> provider = wallet.GetSolvingProvider(script);
                    CPubKey pubkey;
                    const CKeyHash id = provider ? KeyIdForDestination(*provider, dest) : CKeyHash();
                    // An address yields a key in three steps: a provider for its script, a key id
                    // for the destination, and the public key for that id. A failure at any step
                    // ends in the same -4. The order of the tests matters, as provider is
                    // dereferenced in the last one.
                    if (!provider || id.IsNull() || !provider->GetPubKey(id, pubkey)) {
                        throw MakeRPCError(-4, "Could not take an issuer key from this wallet; pass contract.issuer_pubkey instead.");
                    }
                    issuer_key = BytesHex(pubkey.data(), pubkey.size());
                }
                contract = BuildAssetContract(object["name"].get_str(), object["ticker"].get_str(), contract_precision,
                                              object["domain"].get_str(), issuer_key);
                // Runs on the assembled contract, so a key supplied by the caller and one taken
                // from the wallet face the same rules. All problems are joined with "; " into one
                // error, letting the caller correct them in a single round.
                const std::vector<std::string> problems = ValidateAssetContract(contract);
                if (!problems.empty()) {
                    std::string joined;
                    for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
                    throw MakeRPCError(-8, "This contract would be rejected by the asset registry, and an issued asset cannot be "
                                           "corrected: " +
                                               joined);
                }
                // Cannot overwrite a hash given by the caller, because passing both arguments was
                // refused above. The same contract object is hashed here, stored with the
                // transaction and returned, so all three describe the same text.
                contract_hash = GetContractHash(contract);
            }

            // A supervised issuance is always explicit: its outputs carry no
            // blinding key, or the spend would refuse them.
            const bool blinded_addresses = BlindedAddresses(wallet) && param(7).isNull();
            // An amount of zero leaves its script empty, which SendIssuanceTransaction takes to
            // mean that the output is not wanted. A key left at its default likewise means an
            // unblinded output. For amounts 10 and 0 the asset script is set and the token script
            // stays empty.
            CScript asset_script, token_script;
            CPubKey asset_key, token_key;
            if (asset_amount > 0) {
                asset_script = GetScriptForDestination(NewDestination(wallet));
                if (blinded_addresses) asset_key = wallet.GetBlindingPubKey(asset_script);
            }
            if (token_amount > 0) {
                token_script = GetScriptForDestination(NewDestination(wallet));
                if (blinded_addresses) token_key = wallet.GetBlindingPubKey(token_script);
            }

            // The reissue asset and token are left unset, and that is what makes this a new
            // issuance in SendIssuanceTransaction. The denomination starts at 8, may be replaced
            // by the argument, and is finally replaced by the contract's precision if there is a
            // contract.
            IssuanceRequest issuance;
            issuance.issuing_command_flag = true;
            issuance.blind_issuance = blind;
            issuance.contract_hash = contract_hash;
            issuance.denomination = 8;

            const UniValue& supervision = param(7);
            if (!supervision.isNull()) {
                const UniValue& object = supervision.get_obj();
                // Only the two keys are listed, since both are mandatory here. The optional pause
                // flag is read by itself further down, where a missing or null value counts as
                // off.
                CheckObjectKeyTypes(object, {{"operationalkey", UniValue::VSTR}, {"recoverykey", UniValue::VSTR}});
                // A height of zero or less means the chain has no activation planned for
                // supervised assets, so the request is refused outright. A positive height is
                // accepted here without being compared with the current tip.
                if (g_supervised_assets_height <= 0) throw MakeRPCError(-1, "supervised assets are not scheduled on this chain");
                const std::string operational = object["operationalkey"].get_str();
                const std::string recovery = object["recoverykey"].get_str();
                // Both tests are needed before the conversion: 64 characters make 32 bytes, the
                // size of an x-only key, and IsHex makes sure each pair is a real byte. A
                // 66-character compressed key is refused here rather than being cut down.
                if (operational.size() != 64 || recovery.size() != 64 || !IsHex(operational) || !IsHex(recovery)) {
                    throw MakeRPCError(-8, "supervision keys must be 32-byte x-only public keys in hex");
                }
                SupervisionPolicy policy;
                policy.version = 1;
                policy.feature_bits = 0;
                const std::vector<unsigned char> op_bytes = ParseHexBytes(operational);
                const std::vector<unsigned char> rec_bytes = ParseHexBytes(recovery);
                policy.operational_key = CSchnorrPubKey(op_bytes);
                policy.recovery_key = CSchnorrPubKey(rec_bytes);
                // Pause permission is the bit with value 2. With pause true the bits go from 0 to
                // 2, and the result's "pauseallowed" tests that same bit. The bits are part of the
                // policy the asset id commits to, so the flag must be set before the policy is
                // copied into the request.
                if (object.exists("pause") && !object["pause"].isNull() && object["pause"].get_bool()) policy.feature_bits |= 2;
                std::string error;
                if (!policy.Validate(error)) throw MakeRPCError(-8, error);
                // This covers the issuance amounts, while the outputs are kept explicit by leaving
                // out their blinding keys above. The two settings are independent, so both are
                // needed for the asset to be readable throughout.
                if (blind) {
                    throw MakeRPCError(-8, "a supervised asset cannot be blinded: consensus must be able to read its outputs to freeze them");
                }
                if (token_amount <= 0) {
                    throw MakeRPCError(-8, "a supervised issuance must create reissuance tokens; freeze-plus-reissue is how seize and "
                                           "burn are answered without giving the issuer a spending power");
                }
                // The policy and the flag go together: the flag selects the entropy formula after
                // sending and the extra result fields, and both of those read the policy from
                // here.
                issuance.supervision_policy = policy;
                issuance.supervised = true;
            }

            CCoinControl coin_control;
            SetIssuanceFeeAsset(coin_control, request, 4);
            const UniValue& denomination = param(5);
            if (!denomination.isNull()) {
                const int value = denomination.getInt<int>();
                // The range check comes before the narrowing to one byte, which would otherwise
                // wrap: 256 would turn into 0. Values above 8 are possible only without a contract
                // whose precision disagrees.
                if (value < 0 || value > 18) throw MakeRPCError(-8, "denomination must be between 0 and 18");
                issuance.denomination = uint8_t(value);
            }
            if (contract_precision >= 0) {
                // A contract without a precision counts as 8, so passing denomination 2 alongside
                // it fails with 2 against 8 instead of one quietly winning. When denomination is
                // omitted, the contract's value is used alone.
                if (!denomination.isNull() && denomination.getInt<int>() != contract_precision) {
                    throw MakeRPCError(-8, tinyformat::format("denomination (%d) and contract precision (%d) must match; they are the "
                                                              "same thing",
                                                              denomination.getInt<int>(), contract_precision));
                }
                issuance.denomination = uint8_t(contract_precision);
            }
            const std::string contract_text = contract.isNull() ? std::string() : CanonicalJSON(contract);

            // The point of no return: once this comes back, the transaction is committed to the
            // wallet and the asset's terms are fixed. The steps after it only read the transaction
            // to build the answer.
            const SharedTransaction tx = SendIssuanceTransaction(asset_script, asset_key, token_script, token_key, asset_amount,
                                                                 token_amount, issuance, coin_control, wallet, contract_text);
            CHECK_NONFATAL(!tx->vin.empty());

            uint256 entropy;
            // The ids are derived again from the input that was actually spent first, which is
            // where a new issuance sits. A supervised asset mixes its policy into the entropy, so
            // using the plain formula for it would report ids that do not exist on chain.
            if (issuance.supervised) {
                entropy = ComputeSupervisedAssetEntropy(tx->vin[0].prevout, contract_hash, issuance.supervision_policy);
            } else {
                GenerateAssetEntropy(entropy, tx->vin[0].prevout, contract_hash);
            }
            CAsset asset, token;
            // The asset and its token both come from the same entropy, which is why that value is
            // returned as well: whoever has it can derive both ids again.
            CalculateAsset(asset, entropy);
            // The token's kind is the one the sent issuance has: a blinded
            // issuance of no asset amount still issues explicit-kind tokens.
            CalculateReissuanceToken(token, entropy, tx->vin[0].assetIssuance.nAmount.IsCommitment());

            UniValue result(UniValue::VOBJ);
            result.pushKV("txid", tx->GetHash().GetHex());
            result.pushKV("vin", 0);
            result.pushKV("entropy", entropy.GetHex());
            if (issuance.supervised) {
                const SupervisionPolicy& policy = issuance.supervision_policy;
                result.pushKV("supervised", true);
                result.pushKV("operationalkey", BytesHex(policy.operational_key.data(), 32));
                result.pushKV("recoverykey", BytesHex(policy.recovery_key.data(), 32));
                result.pushKV("pauseallowed", (policy.feature_bits & 2) != 0);
            }
            result.pushKV("asset", AssetHex(asset));
            result.pushKV("token", AssetHex(token));
            if (!contract.isNull()) {
                const std::string domain = contract["entity"]["domain"].get_str();
                result.pushKV("contract", contract);
                // Printed in stored order, so it matches the digest a SHA256 tool shows for the
                // canonical text. The contract_hash argument is read reversed, so this string
                // pasted there would commit different bytes.
                result.pushKV("contract_hash", BytesHex(contract_hash.begin(), 32));
                // The proof address and line are both built from the domain and the asset id, so
                // neither can be known or published before the issuance has been sent.
                result.pushKV("proof_url", DomainProofUrl(domain, AssetHex(asset)));
                result.pushKV("proof_line", DomainProofLine(domain, AssetHex(asset)));
            }
            return result;
        }};
}

// Finds the asset's entropy and token in the wallet's own records, works out whether the original
// issuance was blinded, and sends through SendIssuanceTransaction. The tokens are spent and paid
// back to a new address of this wallet, so the same balance can be used for the next reissuance.
RPCHelpMan reissueasset()
{
    return RPCHelpMan{
        "reissueasset",
        "\nCreate more of an already issued asset. Must have reissuance token in wallet to do so. Reissuing does not affect your "
        "reissuance token balance, only asset.\nFor more fine-grained control such as reissuing from a multi-signature address "
        "cold wallet, see `rawreissueasset` RPC call.\n",
        {
            {"asset", RPCArg::Type::STR, RPCArg::Presence::REQUIRED,
             "The asset you want to re-issue. The corresponding token must be in your wallet."},
            {"assetamount", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED,
             "Amount of additional asset to generate. Note that the amount is DRX-like, with 8 decimal places."},
            {"fee_asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL, FEE_ASSET_HELP},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::STR_HEX, "txid", "transaction id for issuance"},
                      {RPCResult::Type::NUM, "vin", "input position of the issuance in the transaction"},
                  }},
        RPCExampleText{FormatCliExample("reissueasset", "<asset> 0") + FormatCurlExample("reissueasset", "<asset>, 0")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            if (!pwallet) return UniValue::VNULL;
            CWallet& wallet = *pwallet;
            wallet.WaitUntilSyncedWithChain();
            std::lock_guard lock(wallet.m_wallet_mutex);
            if (!g_con_quillonmode) throw MakeRPCError(-3, NOT_QUILLON_TEXT);

            const CAsset asset = AssetArgument(request.m_params[0]);
            const CAmount amount = AmountFromJson(request.m_params[1], /*check_max=*/false);
            // Unlike a new issuance, a reissuance has no token amount that could make a zero asset
            // amount meaningful, so zero is refused.
            if (amount <= 0) throw MakeRPCError(-3, "Reissuance must create a non-zero amount.");
            if (!wallet.IsLocked()) wallet.TopUpKeyPool();

            IssuanceRequest issuance;
            issuance.issuing_command_flag = true;
            issuance.blind_issuance = true;
            issuance.reissue_asset = asset;
            // The map goes from entropy to a pair of asset and token ids. A match does not end the
            // loop; the remaining entries are still compared. The token comparison gives someone
            // who passes the token's id by mistake a specific message instead of being told that
            // no definition was found.
            for (const auto& [entropy, pair] : wallet.GetReissuanceTokenMap()) {
                const auto& [issued, token] = pair;
                if (issued == asset) {
                    issuance.entropy = entropy;
                    issuance.reissue_token = token;
                }
                if (token == asset) throw MakeRPCError(-4, "Asset given is a reissuance token type and can not be reissued.");
            }
            // The token id is still null when no entry matched. This has to be caught here,
            // because SendIssuanceTransaction would take a null token for a new issuance.
            if (issuance.reissue_token.IsNull()) throw MakeRPCError(-4, "Asset reissuance token definition could not be found in wallet.");
            CAsset confidential_token;
            // A token's id differs depending on whether its issuance was blinded, so the id
            // reveals which it was. The blinded variant is computed from the entropy and compared:
            // if it equals the wallet's token, this reissuance is blinded too, otherwise it is
            // explicit. This result replaces the value set at the start.
            CalculateReissuanceToken(confidential_token, issuance.entropy, /*confidential=*/true);
            issuance.blind_issuance = issuance.reissue_token == confidential_token;

            const bool blinded_addresses = BlindedAddresses(wallet);
            // Both outputs are always present in a reissuance: the new supply and the returning
            // tokens. Each gets its own address, and each blinding key is looked up by the script
            // it belongs to, so a script and its key must stay paired.
            const CScript asset_script = GetScriptForDestination(NewDestination(wallet));
            const CPubKey asset_key = blinded_addresses ? wallet.GetBlindingPubKey(asset_script) : CPubKey();
            const CScript token_script = GetScriptForDestination(NewDestination(wallet));
            const CPubKey token_key = blinded_addresses ? wallet.GetBlindingPubKey(token_script) : CPubKey();

            CCoinControl coin_control;
            SetIssuanceFeeAsset(coin_control, request, 2);
            // The -1 is a filler for the token amount. The token id is known to be set by now, so
            // the wallet's token balance takes its place before a recipient is added.
            const SharedTransaction tx = SendIssuanceTransaction(asset_script, asset_key, token_script, token_key, amount, -1, issuance,
                                                                 coin_control, wallet, "");
            CHECK_NONFATAL(!tx->vin.empty());
            UniValue result(UniValue::VOBJ);
            result.pushKV("txid", tx->GetHash().GetHex());
            // The issuance data sits on the input that spends a token, and coin selection decides
            // where that is, so the position is searched for rather than assumed to be 0. If the
            // token coin ends up as the second input, "vin" is 1. The search stops at the first
            // input with a non-null amount or token field.
            for (size_t i = 0; i < tx->vin.size(); ++i) {
                const CAssetIssuance& record = tx->vin[i].assetIssuance;
                if (!record.nAmount.IsNull() || !record.nInflationKeys.IsNull()) {
                    result.pushKV("vin", int(i));
                    break;
                }
            }
            return result;
        }};
}

// Destroys by sending: the amount goes to an output that nobody can spend, through the same
// SendMoney path as a payment. No issuance data is involved, so neither the asset's token nor its
// entropy is needed, just enough coins of the asset.
RPCHelpMan destroyamount()
{
    return RPCHelpMan{
        "destroyamount",
        "\nDestroy an amount of a given asset.\n\n",
        {
            {"asset", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "Hex asset id or asset label to destroy."},
            {"amount", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED, "The amount to destroy (8 decimals above the minimal unit)."},
            {"comment", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
             "A comment used to store what the transaction is for.\n                             This is not part of the "
             "transaction, just kept in your wallet."},
            {"verbose", RPCArg::Type::BOOL, RPCArg::DefaultValue{false}, "If true, return extra information about the transaction."},
        },
        RPCResultSet{{
            RPCResult{"if verbose is not set or set to false", RPCResult::Type::STR_HEX, "transactionid", "the transaction id"},
            RPCResult{"if verbose is set to true",
                      RPCResult::Type::OBJ,
                      "",
                      "",
                      {
                          {RPCResult::Type::STR_HEX, "transactionid", "the transaction id"},
                          {RPCResult::Type::STR, "fee reason", "The transaction fee reason."},
                      }},
        }},
        RPCExampleText{FormatCliExample("destroyamount", "\"rudezu\" 100") +
                       FormatCliExample("destroyamount", "\"rudezu\" 100 \"destroy assets\"") +
                       FormatCurlExample("destroyamount", "\"rudezu\" 100 \"destroy assets\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            if (!pwallet) return UniValue::VNULL;
            CWallet& wallet = *pwallet;
            std::lock_guard lock(wallet.m_wallet_mutex);

            const CAsset asset = AssetArgument(request.m_params[0]);
            const CAmount amount = AmountFromJson(request.m_params[1]);
            // Zero is refused along with negative amounts, since an output of nothing would
            // destroy nothing while still costing a fee.
            if (amount <= 0) throw MakeRPCError(-3, "Invalid amount to destroy");
            CWalletTx::mapValue_t map_value;
            // A missing, null or empty comment adds no entry at all, so the wallet record does not
            // carry a blank one. A value that is not a string makes get_str throw before anything
            // is sent.
            if (request.m_params.size() > 2 && !request.m_params[2].isNull() && !request.m_params[2].get_str().empty()) {
                map_value["comment"] = request.m_params[2].get_str();
            }
            // Comes after the asset, amount and comment have been read, so mistakes in those are
            // reported even while the wallet is locked. It has to precede SendMoney, which needs
            // the keys to sign.
            EnsureWalletIsUnlocked(wallet);
            const bool verbose = request.m_params.size() > 3 && !request.m_params[3].isNull() && request.m_params[3].get_bool();
            // NullData gives an OP_RETURN script, which is provably unspendable. The empty public
            // key leaves the output unblinded, so the asset and the amount destroyed are visible
            // to everyone. The last member keeps the fee from being taken out of the amount, so
            // exactly what was asked for is destroyed.
            std::vector<WalletRecipient> recipients{{GetScriptForDestination(NullData{}), amount, asset, CPubKey(), false}};
            CCoinControl coin_control;
            // The comment map is moved away here and must not be used afterwards. SendMoney also
            // shapes the answer: verbose selects between the plain transaction id and the object
            // that includes the fee reason.
            return SendMoney(wallet, coin_control, recipients, std::move(map_value), verbose, /*ignore_blind_fail=*/true);
        }};
}

} // namespace wallet
