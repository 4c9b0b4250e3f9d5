// The partially signed transaction commands: walletcreatefundedpsbt (the
// wallet as creator and updater of a funded, unsigned PSBT with the blinding
// data each output needs) and walletprocesspsbt (filled, blinded, signed).
// Both run only in Quillon mode and neither commits nor broadcasts.
#include <wallet/rpc/funding.h>
#include <wallet/rpc/funding_args.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <assets/exchange_rates.h>
#include <chainparams_globals.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <issuance.h>
#include <policy/feerate.h>
#include <pos/policy_asset.h>
#include <psbt.h>
#include <psbt_blinder.h>
#include <rpc/rawtransaction_util.h>
#include <wallet/wallet.h>

#include <tinyformat.h>

#include <mutex>
#include <set>
#include <stdexcept>

namespace wallet {

// Runs two commands around the wallet's FillPSBT, which adds input data and, when asked,
// signatures. Processing fills first without signing, blinds, and signs last, because a signature
// has to cover the outputs in their final form. Creating builds a plain transaction from JSON,
// keeps the blinding details beside it in a map keyed by output, lets FundTransaction add inputs
// and change, and then merges the map into the PSBT's outputs. The map is needed because funding
// may move outputs to other positions. The commands share no state of their own, and the small
// helpers turn status codes into RPC errors.
std::string SighashNamesHelp(const std::string& first_line);

namespace {

// Called first in both commands, before a wallet is looked up or an argument is read. It throws a
// plain runtime_error, not an RPC error object with a code of its own choosing.
void RequireQuillonMode()
{
    if (!g_con_quillonmode) throw std::runtime_error("PSBT operations are disabled when not in quillonmode.\n");
}

/** Blinds psbt once when an output with a blinding key lacks its blinding
 *  data: -4 with the status text when that fails. */
void BlindWhereNeeded(const CWallet& wallet, PartiallySignedTx& psbt)
{
    for (const PSBTOutput& out : psbt.outputs) {
        // Outputs without a blinding key and those already blinded need no work, so a PSBT made up
        // of these passes through unchanged.
        if (!out.IsBlinded() || out.IsFullyBlinded()) continue;
        const BlindingStatus status = wallet.BlindPSBTWithWallet(psbt);
        // Missing spent outputs are not treated as a failure: the PSBT is handed back as it is, so
        // that another party can add the data. The caller then does not sign unless the blinding
        // data is complete.
        if (status != BlindingStatus::OK && status != BlindingStatus::MISSING_SPENT_OUTPUTS) {
            throw MakeRPCError(-4, BlindingStatusMessage(status));
        }
        // The call works on the whole PSBT, so one attempt is enough. Outputs that still lack data
        // afterwards, for instance because another party has to blind them, are left as they are.
        return;
    }
}

void ThrowOnFillError(TransactionError error)
{
    if (error != TransactionError::OK) throw TransactionErrorToRPCError(error);
}

} // namespace

// Fills, blinds and signs in that order, and returns the PSBT even when a step could not be
// completed. With sign set to false it works on a locked wallet, since the unlock test sits inside
// the signing branch.
RPCHelpMan walletprocesspsbt()
{
    return RPCHelpMan{
        "walletprocesspsbt",
        "\nUpdate a PSBT with input information from our wallet and then sign inputs\nthat we can sign for." + PASSPHRASE_HELP_NOTE,
        {
            {"psbt", RPCArg::Type::STR, RPCArg::Presence::REQUIRED, "The transaction base64 string"},
            {"sign", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "Also sign the transaction when updating (requires wallet to be unlocked)"},
            {"sighashtype", RPCArg::Type::STR, RPCArg::DefaultValue{"DEFAULT for Taproot, ALL otherwise"},
             SighashNamesHelp("The signature hash type to sign with if not specified by the PSBT. Must be one of")},
            {"bip32derivs", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "Include BIP 32 derivation paths for public keys if we know them"},
            {"finalize", RPCArg::Type::BOOL, RPCArg::DefaultValue{true}, "Also finalize inputs if possible"},
        },
        RPCResult{RPCResult::Type::OBJ,
                  "",
                  "",
                  {
                      {RPCResult::Type::STR, "psbt", "The base64-encoded partially signed transaction"},
                      {RPCResult::Type::BOOL, "complete", "If the transaction has a complete set of signatures"},
                  }},
        RPCExampleText{FormatCliExample("walletprocesspsbt", "\"psbt\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequireQuillonMode();
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            // Lets the wallet catch up with the chain first, so that coins from recent blocks are
            // known when the inputs are matched.
            wallet->WaitUntilSyncedWithChain();
            CheckArrayParamTypes(request.m_params, {UniValue::VSTR});

            PartiallySignedTx psbt;
            std::string error;
            // Text that cannot be decoded ends the call with -22 before the wallet has touched
            // anything.
            if (!PsbtFromBase64(psbt, request.m_params[0].get_str(), error)) {
                throw MakeRPCError(-22, tinyformat::format("TX decode failed %s", StreamFailureText(error)));
            }
            const int sighash = ParseSighashType(request.m_params[2]);
            const bool bip32derivs = request.m_params[3].isNull() ? true : request.m_params[3].get_bool();
            const bool finalize = request.m_params[4].isNull() ? true : request.m_params[4].get_bool();

            bool complete = false;
            // The first pass neither signs nor finalizes. It adds what the wallet knows of the
            // spent outputs, which the blinding step needs. Its value of complete is what the
            // caller sees if signing is skipped.
            ThrowOnFillError(wallet->FillPSBT(psbt, complete, sighash, /*sign=*/false, bip32derivs, /*imbalance_ok=*/true, nullptr,
                                              /*include_explicit=*/true, /*finalize=*/false));
            // Has to stand between the two passes: blinding replaces amounts and assets in the
            // outputs, and signatures made earlier that cover those outputs would no longer hold.
            BlindWhereNeeded(*wallet, psbt);
            const bool sign = request.m_params[1].isNull() ? true : request.m_params[1].get_bool();
            // Signing waits for full blinding data even when it was requested. The call then
            // succeeds with an unsigned PSBT, to be passed on to whoever blinds the rest.
            if (psbt.HasAllBlindingData() && sign) {
                EnsureWalletIsUnlocked(*wallet);
                // The second pass overwrites complete, and it is the only one in which the
                // caller's finalize choice takes effect.
                ThrowOnFillError(wallet->FillPSBT(psbt, complete, sighash, /*sign=*/true, bip32derivs, /*imbalance_ok=*/true,
                                                  nullptr, /*include_explicit=*/true, finalize));
            }

            UniValue result(UniValue::VOBJ);
            result.pushKV("psbt", EncodePsbtBase64(psbt));
            result.pushKV("complete", complete);
            return result;
        }};
}

// Parses and builds first, then works out what the issuances create, funds the transaction, and
// only then forms the PSBT. Steps that need input or output positions depend on which side of the
// funding they stand, since funding can add both inputs and outputs.
RPCHelpMan walletcreatefundedpsbt()
{
    std::vector<RPCArg> options = CamelFundingOptionsArgs({
        .add_inputs_default = false,
        .add_inputs_help = "If inputs are specified, automatically include more if they are not enough.",
        .include_watching_help = "Also select inputs which are watch only",
        .subtract_fee_first_line = "The outputs to subtract the fee from.",
    });
    for (RPCArg& arg : FundingOptionsArgs()) options.push_back(std::move(arg));

    // The help text follows the same switch that decides below whether fee_asset and fee_value are
    // part of the result.
    const std::string fee_help = g_con_any_asset_fees
                                     ? "Fee that the resulting transaction pays, denominated in the asset specified by 'fee_asset'"
                                     : tinyformat::format("Fee in %s the resulting transaction pays", REFERENCE_FEE_UNIT);
    return RPCHelpMan{
        "walletcreatefundedpsbt",
        "\nCreates and funds a transaction in the Partially Signed Transaction format.\nImplements the Creator and Updater "
        "roles.\nAll existing inputs must either have their previous output transaction be in the wallet\nor be in the UTXO "
        "set. Solving data must be provided for non-wallet inputs.\n",
        {
            {"inputs",
             RPCArg::Type::ARR,
             RPCArg::Presence::OPTIONAL,
             "Leave empty to add inputs automatically. See add_inputs option.",
             {
                 {"",
                  RPCArg::Type::OBJ,
                  RPCArg::Presence::OPTIONAL_UNMARKED,
                  "",
                  {
                      {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The transaction id"},
                      {"vout", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "The output number"},
                      {"sequence", RPCArg::Type::NUM,
                       RPCArg::DefaultText{"depends on the value of the 'locktime' and 'options.replaceable' arguments"},
                       "The sequence number"},
                      {"pegin_rudezu_tx", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
                       "The raw rudezu transaction (in hex) depositing rudezu to the mainchain_address generated by "
                       "getpeginaddress"},
                      {"pegin_txout_proof", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
                       "A rawtxoutproof (in hex) generated by the mainchain daemon's `gettxoutproof` containing a proof of only "
                       "rudezu_tx"},
                      {"pegin_claim_script", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED,
                       "The witness program generated by getpeginaddress."},
                      {"issuance_amount", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL_UNMARKED, "The amount to be issued"},
                      {"issuance_tokens", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL_UNMARKED,
                       "The number of asset issuance tokens to generate"},
                      {"asset_entropy", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
                       "For new asset issuance, this is any additional entropy to be used in the asset tag calculation. For "
                       "reissuance, this is the original asaset entropy"},
                      {"asset_blinding_nonce", RPCArg::Type::STR_HEX, RPCArg::Presence::OPTIONAL_UNMARKED,
                       "Do not set for new asset issuance. For reissuance, this is the blinding factor for reissuance token "
                       "output for the asset being reissued"},
                      {"blind_reissuance", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
                       "Whether to mark the issuance input for blinding or not. Only affects issuances with re-issuance "
                       "tokens."},
                      {"weight", RPCArg::Type::NUM, RPCArg::DefaultText{"Calculated from wallet and solving data"},
                       INPUT_WEIGHT_HELP},
                  }},
             }},
            {"outputs",
             RPCArg::Type::ARR,
             RPCArg::Presence::REQUIRED,
             "The outputs (key-value pairs), where none of the keys are duplicated.\nThat is, each address can only appear once "
             "and there can only be one 'data' object.\nFor compatibility reasons, a dictionary, which holds the key-value "
             "pairs directly, is also\naccepted as second parameter.",
             {
                 {"",
                  RPCArg::Type::OBJ_USER_KEYS,
                  RPCArg::Presence::OPTIONAL_UNMARKED,
                  "",
                  {
                      {"address", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED, OutputAddressHelp()},
                      {"blinder_index", RPCArg::Type::NUM, RPCArg::Presence::OPTIONAL_UNMARKED,
                       "The index of the input whose signer will blind this output. Must be provided if this output is to be "
                       "blinded"},
                      {"asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL_UNMARKED,
                       "The asset tag for this output if it is not the main chain asset"},
                  }},
                 DataOutputArg(),
             }},
            {"locktime", RPCArg::Type::NUM, RPCArg::DefaultValue{0}, "Raw locktime. Non-0 value also locktime-activates inputs"},
            {"options", RPCArg::Type::OBJ, RPCArg::Presence::OPTIONAL, "", std::move(options), "options"},
            {"bip32derivs", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
             "Include BIP 32 derivation paths for public keys if we know them"},
            {"psbt_version", RPCArg::Type::NUM, RPCArg::DefaultValue{2}, "The PSBT version number to use."},
        },
        RPCResult{RPCResult::Type::OBJ,
                  "",
                  "",
                  {
                      {RPCResult::Type::STR, "psbt", "The resulting raw transaction (base64-encoded string)"},
                      {RPCResult::Type::AMOUNT, "fee", fee_help},
                      {RPCResult::Type::STR_HEX, "fee_asset", /*optional=*/true, "Asset that the fee is paid with"},
                      {RPCResult::Type::AMOUNT, "fee_value", /*optional=*/true,
                       tinyformat::format("Fee that the resulting transaction pays, denominated in %s", REFERENCE_FEE_UNIT)},
                      {RPCResult::Type::NUM, "changepos", "The position of the added change output, or -1"},
                      FundingWarningsResult(),
                  }},
        RPCExampleText{"\nCreate a transaction with no inputs\n" +
                       FormatCliExample("walletcreatefundedpsbt",
                                        "\"[{\\\"txid\\\":\\\"myid\\\",\\\"vout\\\":0}]\" \"[{\\\"data\\\":\\\"00010203\\\"}]\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequireQuillonMode();
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            wallet->WaitUntilSyncedWithChain();
            const UniValue& params = request.m_params;
            // The second entry names no type, because outputs may come as an array or as a
            // dictionary; OutputsAsArray brings both to one form. Trailing arguments may be null.
            CheckArrayParamTypes(params, {UniValue::VARR, ExpectedJsonType{}, UniValue::VNUM, UniValue::VOBJ, UniValue::VBOOL,
                                          UniValue::VNUM},
                                 /*allow_null=*/true);

            UniValue options = params[3].isNull() ? UniValue(UniValue::VOBJ) : params[3];
            // The wallet's own setting is the default, and an explicit option overrides it. A null
            // option counts as not given. The choice has to be made before the transaction is
            // built, as it affects the sequence numbers of the inputs.
            bool replaceable = wallet->m_signal_rbf;
            if (options.exists("replaceable") && !options["replaceable"].isNull()) {
                CheckValueType(options["replaceable"], UniValue::VBOOL);
                replaceable = options["replaceable"].get_bool();
            }
            const UniValue inputs = params[0].isNull() ? UniValue(UniValue::VARR) : params[0];
            PsbtOutputMap psbt_outputs;
            // The blinding key and blinder index of an output have no place in a plain
            // transaction, so they are collected in psbt_outputs on the side.
            CMutableTransaction tx = BuildTransactionFromJson(inputs, OutputsAsArray(params[1]), params[2], replaceable, wallet->chain().getActiveTip(),
                                                              &psbt_outputs, /*allow_pegin=*/true, /*allow_issuance=*/true);
            // Tested after the transaction was built, so faulty inputs or outputs are reported
            // before a wrong version. Leaving the argument out means 2.
            if (!params[5].isNull() && params[5].getInt<int>() != 2) throw MakeRPCError(-8, "The PSBT version can only be 2");

            // The assets and tokens the issuances create: each needs an output.
            std::set<uint256> new_assets;
            std::set<uint256> new_tokens;
            for (size_t i = 0; i < tx.vin.size(); ++i) {
                const CAssetIssuance& issuance = tx.vin[i].assetIssuance;
                // An input that creates neither units nor tokens is not an issuance and requires
                // no output.
                if (issuance.nAmount.IsNull() && issuance.nInflationKeys.IsNull()) continue;
                bool blind_reissuance = true;
                // The flag is read from the JSON input at the same position, which works because
                // this runs before funding adds inputs. Without the flag the issuance counts as
                // blinded.
                if (i < inputs.size() && inputs[i].exists("blind_reissuance")) {
                    blind_reissuance = inputs[i]["blind_reissuance"].get_bool();
                }
                uint256 entropy;
                // A blinding nonce marks a reissuance, whose entropy field already holds the final
                // entropy. For a new issuance the entropy is still to be derived from the spent
                // outpoint and the value supplied.
                if (!issuance.assetBlindingNonce.IsNull()) {
                    entropy = issuance.assetEntropy;
                } else {
                    GenerateAssetEntropy(entropy, tx.vin[i].prevout, issuance.assetEntropy);
                }
                CAsset asset;
                CalculateAsset(asset, entropy);
                new_assets.insert(asset.id);
                if (!issuance.nInflationKeys.IsNull()) {
                    CAsset token;
                    // The token's id differs between blinded and unblinded issuances, so a wrong
                    // flag would make the check for a matching output look for the wrong id.
                    CalculateReissuanceToken(token, entropy, blind_reissuance);
                    new_tokens.insert(token.id);
                }
            }

            CCoinControl coin_control;
            // Coins are added automatically when the caller listed no inputs. If inputs were
            // listed, the default is to use just those.
            coin_control.m_add_inputs = tx.vin.empty();
            for (CTxOut& out : tx.vout) {
                const auto found = psbt_outputs.find(out);
                // The transaction and the map were built together, so an output without an entry
                // is an internal error and not bad user input.
                CHECK_NONFATAL(found != psbt_outputs.end());
                // Stores the blinding key in the output's nonce for the duration of the funding.
                // The same field is read after it to recognise outputs that need blinding.
                if (found->second.m_blinding_pubkey.IsFullyValid()) SetNonceFromKey(out, found->second.m_blinding_pubkey);
            }

            // The units an issuance creates come from the issuance, not from
            // the wallet's coins: their outputs take no part in the funding.
            std::set<size_t> issued_positions;
            for (size_t i = 0; i < tx.vout.size(); ++i) {
                const CTxOut& out = tx.vout[i];
                // Only an explicit asset can be compared with the ids gathered above. Tokens are
                // included because they too are created by the transaction: a wallet asked to fund
                // 100 units of an asset that does not exist yet would find no coins.
                if (out.nAsset.IsExplicit() && (new_assets.count(out.nAsset.GetAsset().id) || new_tokens.count(out.nAsset.GetAsset().id))) {
                    issued_positions.insert(i);
                }
            }

            SetOptionsInputWeights(inputs, options);
            std::vector<bilingual_str> warnings;
            CAmount fee = 0;
            int change_position = -1;
            // Changes tx in place and may insert a change output, so issued_positions describes
            // the outputs before this call and must not be used after it. The change position
            // stays -1 when no change was added.
            FundTransaction(*wallet, tx, fee, change_position, options, coin_control, /*override_min_fee=*/true, warnings,
                            issued_positions);

            uint32_t blinder_index = 0;
            {
                // The wallet lock covers just the ownership search, which finds the first input
                // belonging to this wallet. If the first two inputs are foreign and the third is
                // ours, the index is 2.
                std::lock_guard lock(wallet->m_wallet_mutex);
                while (blinder_index < tx.vin.size() && wallet->IsMine(tx.vin[blinder_index].prevout) == ISMINE_NO) ++blinder_index;
            }
            // The index must name one of this wallet's inputs, as it is about to be recorded as
            // the blinder. Reaching the end without a match stops the call with an internal error.
            CHECK_NONFATAL(blinder_index < tx.vin.size());

            for (const CTxOut& out : tx.vout) {
                const std::vector<unsigned char>& nonce = out.nNonce.vchCommitment;
                // An output with a nonce but no record was added by the funding, as confidential
                // change is. Outputs without a nonce are not to be blinded, and those already in
                // the map keep the caller's details.
                if (nonce.empty() || psbt_outputs.count(out)) continue;
                PSBTOutput record(2);
                // The first byte of a public key fixes its length, 33 bytes for a prefix of 2 or
                // 3. Data whose size does not match is not taken as a key, and the record is left
                // without one.
                if (CPubKey::GetLen(nonce[0]) == nonce.size()) record.m_blinding_pubkey = CPubKey(nonce);
                record.m_blinder_index = blinder_index;
                psbt_outputs.emplace(out, record);
            }

            PartiallySignedTx psbt(tx, 2);
            for (size_t j = 0; j < tx.vout.size(); ++j) {
                // The PSBT was made from tx just above, so both lists have the same order and one
                // index serves for the two. The map is searched by output, because the caller's
                // positions may have shifted.
                PSBTOutput& out = psbt.outputs.at(j);
                const auto found = psbt_outputs.find(tx.vout[j]);
                if (found != psbt_outputs.end()) {
                    out.m_blinding_pubkey = found->second.m_blinding_pubkey;
                    out.m_blinder_index = found->second.m_blinder_index;
                }
                // Comes after the copy, so that a blinder named by the caller stands and just the
                // gaps are filled with this wallet's first input.
                if (!out.m_blinder_index) out.m_blinder_index = blinder_index;
                // Crosses off each asset and token that has an output. Erasing an id that is not
                // in the set does nothing, so ordinary assets need no special case.
                new_assets.erase(out.m_asset);
                new_tokens.erase(out.m_asset);
            }
            // Whatever is left was issued without a destination, and such a transaction could not
            // balance. The test runs on the finished outputs, before the wallet fills anything in.
            if (!new_assets.empty()) throw MakeRPCError(-8, "Missing output for new assets");
            if (!new_tokens.empty()) throw MakeRPCError(-8, "Missing output for reissuance tokens");

            const bool include_explicit = options.exists("include_explicit") ? options["include_explicit"].get_bool() : false;
            const bool bip32derivs = params[4].isNull() ? true : params[4].get_bool();
            bool complete = false;
            // Adds input data without signing, so a locked wallet will do. The sighash type 1
            // stands for ALL. The value of complete is not reported, as the PSBT is meant to go on
            // to walletprocesspsbt or another signer.
            ThrowOnFillError(wallet->FillPSBT(psbt, complete, /*sighash_type=*/1, /*sign=*/false, bip32derivs, /*imbalance_ok=*/true,
                                              nullptr, include_explicit, /*finalize=*/true));

            UniValue result(UniValue::VOBJ);
            result.pushKV("psbt", EncodePsbtBase64(psbt));
            result.pushKV("fee", AmountToJson(fee));
            if (g_con_any_asset_fees) {
                // If no fee asset was set in the coin control, the fee is in the policy asset. The
                // second figure converts the fee, so that fees paid in different assets can be
                // compared.
                const CAsset fee_asset = coin_control.m_fee_asset.value_or(g_policy_asset);
                result.pushKV("fee_asset", fee_asset.GetHex());
                result.pushKV("fee_value", AmountToJson(ExchangeRateMap::GetInstance().ValueInPolicyAsset(fee, fee_asset)));
            }
            result.pushKV("changepos", change_position);
            PushWarnings(warnings, result);
            return result;
        }};
}

} // namespace wallet
