// The fee commands: bumpfee and psbtbumpfee (one definition and one body
// for both, the PSBT form chosen by the name) replace a replaceable wallet
// transaction by one paying more; settxfee sets the wallet's own rate.
#include <wallet/rpc/funding.h>
#include <wallet/rpc/funding_args.h>
#include <wallet/rpc/util.h>
#include <wallet/rpc/wallet.h>

#include <assets/asset_directory.h>
#include <chainparams_globals.h>
#include <core_io.h>
#include <interfaces/chain.h>
#include <policy/feerate.h>
#include <pos/policy_asset.h>
#include <psbt.h>
#include <script/sighash.h>
#include <util/fees.h>
#include <wallet/feebumper.h>
#include <wallet/wallet.h>

#include <tinyformat.h>

#include <mutex>

namespace wallet {

namespace {

// Maps the outcome of a fee bump to a JSON-RPC error code. BumpFee uses it for a failed creation;
// a failed signing or commit is reported there as -4 directly. Results without a case of their own
// give -1.
int FeeBumpErrorCode(FeeBumpResult result)
{
    switch (result) {
    case FeeBumpResult::INVALID_ADDRESS_OR_KEY: return -5;
    case FeeBumpResult::INVALID_REQUEST: return -32600;
    case FeeBumpResult::INVALID_PARAMETER: return -8;
    case FeeBumpResult::WALLET_ERROR: return -4;
    default: return -1;
    }
}

// An RPC error carries one message, so the first is taken, in its untranslated form. The test for
// an empty list matters because front() on an empty vector is undefined behaviour.
std::string FirstError(const std::vector<bilingual_str>& errors)
{
    return errors.empty() ? std::string() : errors.front().untranslated;
}

// Reads the options into a coin control, lets CreateFeeBump build the replacement, then either
// fills a PSBT or signs and commits. Everything from the creation on runs under one hold of the
// wallet lock, so the wallet's view of the original cannot change between building and committing.
// The PSBT branch commits nothing.
UniValue BumpFee(const JSONRPCRequest& request, bool want_psbt)
{
    const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
    const bool keyless = wallet->IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    // Without private keys the wallet cannot sign, which leaves the PSBT form. The same flag lets
    // coin selection use watch-only coins below, since such a wallet cannot hold any others.
    if (keyless && !want_psbt) {
        throw MakeRPCError(-4, "bumpfee is not available with wallets that have private keys disabled. Use psbtbumpfee instead.");
    }
    CheckArrayParamTypes(request.m_params, {UniValue::VSTR, UniValue::VOBJ});
    const uint256 txid = ParseHashValue(request.m_params[0], "txid");

    CCoinControl coin_control;
    coin_control.m_allow_watch_only = keyless;
    // The replacement signals replaceability by default, so that it can be bumped again in turn.
    coin_control.m_signal_rbf = true;
    // This is the asset reported where fees are paid in the policy asset alone. With any-asset
    // fees the value is read back from the built transaction further down.
    CAsset fee_asset = g_policy_asset;

    const UniValue& options = request.m_params[1];
    if (!options.isNull()) {
        // The strict check refuses unknown keys, so a misspelt option raises an error instead of
        // being dropped. fee_rate is listed without a fixed type and is judged later, when it is
        // parsed as an amount.
        CheckObjectKeyTypes(options,
                            {
                                {"confTarget", UniValue::VNUM},
                                {"conf_target", UniValue::VNUM},
                                {"fee_rate", ExpectedJsonType{}},
                                {"fee_asset", UniValue::VSTR},
                                {"replaceable", UniValue::VBOOL},
                                {"estimate_mode", UniValue::VSTR},
                            },
                            /*allow_null=*/true, /*strict=*/true);
        if (options.exists("confTarget") && options.exists("conf_target")) {
            throw MakeRPCError(-8, "confTarget and conf_target options should not both be set. Use conf_target (confTarget is "
                                   "deprecated).");
        }
        // Stands for an option that was not given. Being static, it lets conf_target stay a
        // reference, either into the options or to this value, with no copy and no dangling.
        static const UniValue null;
        const UniValue& conf_target = options.exists("confTarget")    ? options["confTarget"]
                                      : options.exists("conf_target") ? options["conf_target"]
                                                                      : null;
        // Has to be stored before SetFeeEstimateMode runs, because that function tests
        // m_signal_rbf when a fee_rate is given.
        if (options.exists("replaceable")) coin_control.m_signal_rbf = options["replaceable"].get_bool();
        // Where fees cannot be paid in other assets, the option passes the type check above but is
        // not applied.
        if (g_con_any_asset_fees && options.exists("fee_asset")) {
            const std::string& text = options["fee_asset"].get_str();
            const CAsset asset = ParseAssetLabelOrId(text);
            if (asset.IsNull()) throw MakeRPCError(-4, tinyformat::format("Unknown label and invalid asset hex for fee: %s", text));
            coin_control.m_fee_asset = asset;
            fee_asset = asset;
        }
        SetFeeEstimateMode(*wallet, coin_control, conf_target, options.exists("estimate_mode") ? options["estimate_mode"] : null,
                           options.exists("fee_rate") ? options["fee_rate"] : null, /*override_min_fee=*/false);
    }

    // Waits before the wallet lock is taken, so other users of the wallet are not shut out for as
    // long as the wait lasts.
    wallet->WaitUntilSyncedWithChain();
    std::lock_guard lock(wallet->m_wallet_mutex);
    // Checked with the lock held, which keeps the answer valid up to the signing: the timed relock
    // of walletpassphrase needs the same mutex and cannot run in between.
    EnsureWalletIsUnlocked(*wallet);

    std::vector<bilingual_str> errors;
    CAmount old_fee = 0;
    CAmount new_fee = 0;
    CMutableTransaction mtx;
    const FeeBumpResult created = CreateFeeBump(*wallet, txid, coin_control, errors, old_fee, new_fee, mtx);
    if (created != FeeBumpResult::OK) throw MakeRPCError(FeeBumpErrorCode(created), FirstError(errors));

    // The creation step can settle on an asset the caller did not name, so the built transaction
    // decides what is reported. A fee output is recognised by its empty script with explicit value
    // and asset; if there is none, the policy asset stays.
    if (g_con_any_asset_fees) {
        fee_asset = g_policy_asset;
        for (const CTxOut& out : mtx.vout) {
            if (out.scriptPubKey.empty() && out.nValue.IsExplicit() && out.nAsset.IsExplicit()) fee_asset = out.nAsset.GetAsset();
        }
    }

    UniValue result(UniValue::VOBJ);
    if (want_psbt) {
        PartiallySignedTx psbt(mtx, 2);
        bool complete = false;
        // Filled for the caller's signer, not signed: with the default hash
        // type, and without the balance check of a signing fill, which a
        // chain whose fee is implicit (no fee output) would always fail.
        const TransactionError filled = wallet->FillPSBT(psbt, complete, /*sighash_type=*/SIGHASH_DEFAULT, /*sign=*/false,
                                                         /*bip32derivs=*/true, /*imbalance_ok=*/true);
        // CHECK_NONFATAL turns a broken expectation into an RPC error instead of ending the
        // process. Since signing was switched off, a PSBT reported as complete would contradict
        // the call.
        CHECK_NONFATAL(filled == TransactionError::OK);
        CHECK_NONFATAL(!complete);
        result.pushKV("psbt", EncodePsbtBase64(psbt));
    } else {
        // Signing works on mtx in place and has to come before the commit, which takes mtx over by
        // move. After the commit the transaction is known by the id in bumped.
        if (!SignFeeBump(*wallet, mtx)) throw MakeRPCError(-4, "Can't sign transaction.");
        uint256 bumped;
        if (CommitFeeBump(*wallet, txid, std::move(mtx), errors, bumped) != FeeBumpResult::OK) {
            throw MakeRPCError(-4, FirstError(errors));
        }
        result.pushKV("txid", bumped.GetHex());
    }
    result.pushKV("origfee", AmountToJson(old_fee));
    result.pushKV("fee", AmountToJson(new_fee));
    result.pushKV("fee_asset", fee_asset.GetHex());
    UniValue error_list(UniValue::VARR);
    // Reached on success too: messages gathered along the way without failing the command are
    // passed on, and the list is empty when there were none.
    for (const bilingual_str& error : errors) error_list.push_back(error.untranslated);
    result.pushKV("errors", error_list);
    return result;
}

} // namespace

// Builds the help and the handler for both commands from the method name. An exact match with
// "psbtbumpfee" selects the PSBT form; another name gives the signing form. The name also goes
// into the help and its example, so the two commands differ in text without a second definition.
RPCHelpMan bumpfee_helper(std::string method_name)
{
    const bool want_psbt = method_name == "psbtbumpfee";
    // A figure for the help text: 100 base units per 1000 virtual bytes, which is 0.1 per virtual
    // byte. It is fixed here and not read from the running node.
    const std::string incremental = CFeeRate(100).ToString(EstimateMode::RFA_VB);
    std::string description = "\nBumps the fee of an opt-in-RBF transaction T, replacing it with a new transaction B.\n";
    if (want_psbt) description += "Returns a PSBT instead of creating and signing a new transaction.\n";
    description += tinyformat::format(
        "An opt-in RBF transaction with the given txid must be in the wallet.\n"
        "The command will pay the additional fee by reducing change outputs or adding inputs when necessary.\n"
        "It may add a new change output if one does not already exist.\n"
        "All inputs in the original transaction will be included in the replacement transaction.\n"
        "The command will fail if the wallet or mempool contains a transaction that spends one of T's outputs.\n"
        "By default, the new fee will be calculated automatically using the estimatesmartfee RPC.\n"
        "The user can specify a confirmation target for estimatesmartfee.\n"
        "Alternatively, the user can specify a fee rate in %s/vB for the new transaction.\n"
        "At a minimum, the new fee rate must be high enough to pay an additional new relay fee (incrementalfee\n"
        "returned by getnetworkinfo) to enter the node's mempool.\n"
        "* WARNING: before version 0.21, fee_rate was in %s/kvB. As of 0.21, fee_rate is in %s/vB. *\n",
        REFERENCE_FEE_ATOM, REFERENCE_FEE_UNIT, REFERENCE_FEE_ATOM);
    const std::string fee_rate_help = tinyformat::format(
        "\nSpecify a fee rate in %s/vB instead of relying on the built-in fee estimator.\nMust be at least %s higher than the "
        "current transaction fee rate.\nWARNING: before version 0.21, fee_rate was in %s/kvB. As of 0.21, fee_rate is in "
        "%s/vB.\n",
        REFERENCE_FEE_ATOM, incremental, REFERENCE_FEE_UNIT, REFERENCE_FEE_ATOM);
    // Must agree with the key that BumpFee puts into the result for the same value of want_psbt,
    // as the example text names it.
    const std::string first_key = want_psbt ? "psbt" : "txid";
    RPCResult first = want_psbt ? RPCResult{RPCResult::Type::STR, "psbt", "The base64-encoded unsigned PSBT of the new transaction."}
                                : RPCResult{RPCResult::Type::STR_HEX, "txid", "The id of the new transaction."};
    // The handler captures want_psbt by value because it runs after this function has returned and
    // its locals are gone.
    return RPCHelpMan{
        method_name,
        description,
        {
            {"txid", RPCArg::Type::STR_HEX, RPCArg::Presence::REQUIRED, "The txid to be bumped"},
            {"options",
             RPCArg::Type::OBJ,
             RPCArg::Presence::OPTIONAL,
             "",
             {
                 {"conf_target", RPCArg::Type::NUM, RPCArg::DefaultText{"wallet -txconfirmtarget"}, "Confirmation target in blocks\n"},
                 {"fee_rate", RPCArg::Type::AMOUNT, RPCArg::DefaultText{"not set, fall back to wallet fee estimation"}, fee_rate_help},
                 {"fee_asset", RPCArg::Type::STR_HEX, RPCArg::DefaultText{"not set, fall back to fee asset in existing transaction"},
                  "Asset to use to pay fees\n"},
                 {"replaceable", RPCArg::Type::BOOL, RPCArg::DefaultValue{true},
                  "Whether the new transaction should still be\nmarked bip-125 replaceable. If true, the sequence numbers in the "
                  "transaction will\nbe left unchanged from the original. If false, any input sequence numbers in the\noriginal "
                  "transaction that were less than 0xfffffffe will be increased to 0xfffffffe\nso the new transaction will not be "
                  "explicitly bip-125 replaceable (though it may\nstill be replaceable in practice, for example if it has "
                  "unconfirmed ancestors which\nare replaceable).\n"},
                 EstimateModeArg(""),
             },
             "options"},
        },
        RPCResult{RPCResult::Type::OBJ,
                  "",
                  "",
                  {
                      first,
                      {RPCResult::Type::AMOUNT, "origfee", "The fee of the replaced transaction."},
                      {RPCResult::Type::AMOUNT, "fee", "The fee of the new transaction."},
                      {RPCResult::Type::STR_HEX, "fee_asset", g_con_any_asset_fees, "The asset being used to pay fees."},
                      {RPCResult::Type::ARR,
                       "errors",
                       "Errors encountered during processing (may be empty).",
                       {
                           {RPCResult::Type::STR, "", ""},
                       }},
                  }},
        RPCExampleText{"\nBump the fee, get the new transaction's " + first_key + "\n" + FormatCliExample(method_name, "<txid>")},
        [want_psbt](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue { return BumpFee(request, want_psbt); }};
}

RPCHelpMan bumpfee() { return bumpfee_helper("bumpfee"); }
RPCHelpMan psbtbumpfee() { return bumpfee_helper("psbtbumpfee"); }

// Stores a fixed fee rate in the wallet object, or clears it with 0. A rate other than 0 must lie
// between the larger of two minimums and a ceiling; both ends are allowed, as the comparisons are
// strict.
RPCHelpMan settxfee()
{
    return RPCHelpMan{
        "settxfee",
        tinyformat::format("\nSet the transaction fee rate in %s/kvB for this wallet. Overrides the global -paytxfee command line "
                           "parameter.\nCan be deactivated by passing 0 as the fee. In that case automatic fee selection will be "
                           "used by default.\n",
                           REFERENCE_FEE_UNIT),
        {
            {"amount", RPCArg::Type::AMOUNT, RPCArg::Presence::REQUIRED,
             tinyformat::format("The transaction fee rate in %s/kvB", REFERENCE_FEE_UNIT)},
        },
        RPCResult{RPCResult::Type::BOOL, "", "Returns true if successful"},
        RPCExampleText{FormatCliExample("settxfee", "0.00001") + FormatCurlExample("settxfee", "0.00001")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> wallet = GetWalletForJSONRPCRequest(request);
            std::lock_guard lock(wallet->m_wallet_mutex);
            const CFeeRate rate(AmountFromJson(request.m_params[0]));
            // Turns the largest total fee into a rate by treating it as the fee of 1000 virtual
            // bytes: a maximum of 10000000 base units allows up to 10000000 per 1000 virtual
            // bytes.
            const CFeeRate ceiling(wallet->m_default_max_tx_fee, 1000);
            // Zero means automatic fee selection, so it skips the limits; the relay minimum would
            // otherwise refuse it wherever that is above zero.
            if (rate != CFeeRate(0)) {
                const CFeeRate relay_min = wallet->chain().relayMinFee();
                if (rate < relay_min) {
                    throw MakeRPCError(-8, tinyformat::format("txfee cannot be less than min relay tx fee (%s)", relay_min.ToString()));
                }
                // The wallet's own minimum can lie above the relay minimum, so passing the first
                // test is not enough. Each limit has its own message, which shows the user the
                // value that was missed.
                if (rate < wallet->m_min_fee) {
                    throw MakeRPCError(-8, tinyformat::format("txfee cannot be less than wallet min fee (%s)", wallet->m_min_fee.ToString()));
                }
                if (rate > ceiling) {
                    throw MakeRPCError(-8, tinyformat::format("txfee cannot be more than wallet max tx fee (%s)", ceiling.ToString()));
                }
            }
            // Written after the checks have passed, so a refused rate leaves the earlier setting
            // in force.
            wallet->m_pay_tx_fee = rate;
            return true;
        }};
}

} // namespace wallet
