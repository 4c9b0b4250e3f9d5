// Fee estimation commands: estimatesmartfee (one clamped rate, optionally
// restated in a fee asset) and estimaterawfee (the estimator's per-horizon
// statistics). Both only read; neither takes g_chain_lock.
#include <rpc/mining_common.h>

#include <assets/asset_directory.h>
#include <assets/asset_info.h>
#include <common/args.h>
#include <core_io.h>
#include <node/context.h>
#include <policy/fees.h>
#include <policy/policy.h>
#include <rpc/server_util.h>
#include <tinyformat.h>
#include <txmempool.h>
#include <util/fees.h>

#include <cmath>

namespace {

/** Half away from zero to two decimals. */
double Round2(double value) { return std::round(value * 100.0) / 100.0; }

// Shared by the pass and fail buckets of estimaterawfee. Range bounds become whole numbers, while
// the tallies keep two decimals because they are decayed averages rather than plain counts: a
// tally of 12.3456 is shown as 12.35. The keys have to stay in step with BucketDoc, which
// describes the same object in the help text.
UniValue BucketToJson(const BucketRangeTally& bucket)
{
    UniValue out(UniValue::VOBJ);
    out.pushKV("startrange", std::round(bucket.start));
    out.pushKV("endrange", std::round(bucket.end));
    out.pushKV("withintarget", Round2(bucket.withinTarget));
    out.pushKV("totalconfirmed", Round2(bucket.totalConfirmed));
    out.pushKV("inmempool", Round2(bucket.inMempool));
    out.pushKV("leftmempool", Round2(bucket.leftMempool));
    return out;
}

// Describes the object that BucketToJson writes. HorizonDoc uses it twice, for pass and for fail,
// so a key added there needs its entry here once.
std::vector<RPCResult> BucketDoc()
{
    return {
        {RPCResult::Type::NUM, "startrange", "start of feerate range"},
        {RPCResult::Type::NUM, "endrange", "end of feerate range"},
        {RPCResult::Type::NUM, "withintarget", "number of txs over history horizon in the feerate range that were confirmed within target"},
        {RPCResult::Type::NUM, "totalconfirmed", "number of txs over history horizon in the feerate range that were confirmed at any point"},
        {RPCResult::Type::NUM, "inmempool", "current number of txs in mempool in the feerate range unconfirmed for at least target blocks"},
        {RPCResult::Type::NUM, "leftmempool", "number of txs over history horizon in the feerate range that left mempool unconfirmed after target"},
    };
}

// Describes one horizon's object in estimaterawfee, and its optional flags follow the two branches
// there. A found rate gives feerate and pass, and a missing one gives errors. The fail bucket can
// appear in both cases, while decay and scale are written in both and so are not optional.
std::vector<RPCResult> HorizonDoc()
{
    return {
        {RPCResult::Type::NUM, "feerate", /*optional=*/true, "estimate fee rate in ZOR/kvB"},
        {RPCResult::Type::NUM, "decay", "exponential decay (per block) for historical moving average of confirmation data"},
        {RPCResult::Type::NUM, "scale", "The resolution of confirmation targets at this time horizon"},
        {RPCResult::Type::OBJ, "pass", /*optional=*/true, "information about the lowest range of feerates to succeed in meeting the threshold", BucketDoc()},
        {RPCResult::Type::OBJ, "fail", /*optional=*/true, "information about the highest range of feerates to fail to meet the threshold", BucketDoc()},
        {RPCResult::Type::ARR, "errors", /*optional=*/true, "Errors encountered during processing (if there are any)", {{RPCResult::Type::STR, "error", ""}}},
    };
}

} // namespace

// Asks the estimator for one rate, raises it to the floors this node applies, then optionally
// restates the raised rate in a fee asset. Having no estimate, or an asset this node does not
// accept, is reported in the errors array of a normal result. Bad arguments throw instead.
RPCHelpMan estimatesmartfee()
{
    return RPCHelpMan{
        "estimatesmartfee",
        "\nEstimates the approximate fee per kilobyte needed for a transaction to begin\n"
        "confirmation within conf_target blocks if possible and return the number of blocks\n"
        "for which the estimate is valid. Uses virtual transaction size as defined\n"
        "in BIP 141 (witness data is discounted).\n",
        {
            {"conf_target", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "Confirmation target in blocks (1 - 1008)"},
            {"estimate_mode", RPCArg::Type::STR, RPCArg::DefaultText{"conservative"},
             "The fee estimate mode.\n"
             "                   Whether to return a more conservative estimate which also satisfies\n"
             "                   a longer history. A conservative estimate potentially returns a\n"
             "                   higher feerate and is more likely to be sufficient for the desired\n"
             "                   target, but is not as responsive to short term drops in the\n"
             "                   prevailing fee market. Must be one of (case insensitive):\n"
             "\"" + FeeModeNames("\"\n\"") + "\""},
            {"fee_asset", RPCArg::Type::STR, RPCArg::Presence::OPTIONAL,
             "KORVANE: label or hex id of the asset the fee would be paid in. The estimate itself does not\n"
             "                   depend on it; it only converts the answer into that asset at this node's whitelist\n"
             "                   rate and reports whether this node accepts the asset. Omit it to leave the output unchanged."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "feerate", /*optional=*/true, "estimate fee rate in ZOR/kvB (only present if no errors were encountered)"},
                      {RPCResult::Type::STR_HEX, "asset", /*optional=*/true, "KORVANE: hex id of the requested fee asset (only when fee_asset was given)"},
                      {RPCResult::Type::BOOL, "accepted", /*optional=*/true,
                       "KORVANE: whether this node accepts fees in that asset. When false there is no\n"
                       "conversion to report and the transaction would be refused by this node's own mempool."},
                      {RPCResult::Type::NUM, "rate", /*optional=*/true, "KORVANE: the whitelist rate applied, in atoms of the asset per reference fee atom"},
                      {RPCResult::Type::NUM, "asset_feerate", /*optional=*/true, "KORVANE: the same estimate denominated in the fee asset, per kvB"},
                      {RPCResult::Type::NUM, "asset_atoms_per_kvb", /*optional=*/true, "KORVANE: that figure in the asset's atoms, exact and precision-blind"},
                      {RPCResult::Type::ARR, "errors", /*optional=*/true, "Errors encountered during processing (if there are any)",
                       {{RPCResult::Type::STR, "", "error"}}},
                      {RPCResult::Type::NUM, "blocks",
                       "block number where estimate was found\n"
                       "The request target will be clamped between 2 and the highest target\n"
                       "fee estimation is able to return based on how long it has been running.\n"
                       "An error is returned if not enough transactions and blocks\n"
                       "have been observed to make an estimate for any number of blocks."},
                  }},
        RPCExampleText{FormatCliExample("estimatesmartfee", "6") + FormatCliExample("estimatesmartfee", "6 \"conservative\" \"USDX\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Types are checked by position. Nulls are let through so that a caller can skip
            // estimate_mode and still pass fee_asset.
            CheckArrayParamTypes(request.m_params, {UniValue::VNUM, UniValue::VSTR, UniValue::VSTR}, /*allow_null=*/true);
            // The check above would also let a null conf_target through, so the required argument
            // is checked again by itself.
            CheckValueType(request.m_params[0], UniValue::VNUM);
            const CBlockPolicyEstimator& estimator = GetFeeEstimatorOrThrow(request.m_context);
            node::NodeContext& node = GetNodeContextOrThrow(request.m_context);
            const CTxMemPool& mempool = GetMempoolFromContext(node);

            // The upper bound for conf_target is asked of the estimator at run time, from its long
            // horizon. The 1008 in the help text is fixed wording and does not follow a change
            // there.
            const unsigned int max_target = estimator.MaxTrackedTarget(EstimateHorizon::Long);
            const unsigned int conf_target = ParseConfirmTarget(request.m_params[0], max_target);
            // Conservative is the starting value and economical alone switches it off. Any other
            // mode name that FeeModeFromString accepts therefore leaves the estimate conservative,
            // as does leaving the argument out or passing null.
            bool conservative = true;
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) {
                FeeMode mode;
                if (!FeeModeFromString(request.m_params[1].get_str(), mode)) {
                    throw MakeRPCError(-8, InvalidEstimateModeMessage());
                }
                if (mode == FEE_MODE_ECONOMICAL) conservative = false;
            }
            // An empty optional means that the caller asked for no conversion. The whole asset
            // section below is then skipped and none of its keys appear in the result.
            std::optional<CAsset> fee_asset;
            if (request.m_params.size() > 2 && !request.m_params[2].isNull()) {
                const std::string& text = request.m_params[2].get_str();
                const CAsset asset = ParseAssetLabelOrId(text);
                // A null asset means the text was neither a known label nor a usable id. It is
                // refused here, before any estimating, so that a mistyped asset cannot look like a
                // request without one.
                if (asset.IsNull()) throw MakeRPCError(-5, "Unknown label and invalid asset hex: " + text);
                fee_asset = asset;
            }

            UniValue result(UniValue::VOBJ);
            UniValue errors(UniValue::VARR);
            // EstimateSmart fills this in beside its return value. Its returnedTarget is reported
            // as blocks at the end, and it can differ from the target that was asked for.
            SmartFeeDetail detail;
            const CFeeRate estimate = estimator.EstimateSmart(int(conf_target), &detail, conservative);
            CFeeRate fee_rate;
            // A zero rate is the estimator's way of saying that it has no answer. The test has to
            // look at the raw estimate, because after the floors are applied a zero could come out
            // as an ordinary positive rate.
            const bool found = estimate != CFeeRate(0);
            if (found) {
                // The option counts megabytes of 1,000,000 bytes, so the default of 300 passes
                // 300,000,000 bytes. The pool's minimum rate is asked for with that size limit.
                const CFeeRate pool_min = mempool.GetRollingMinFeeRate(uint64_t(g_args.GetIntArg("-maxmempool", 300)) * 1000000);
                // The highest of the three rates wins, so the answer can be above the estimate but
                // not below either floor. With an estimate of 500, a pool minimum of 1000 and a
                // relay minimum of 100, the reported rate is 1000.
                fee_rate = std::max({estimate, pool_min, g_min_relay_fee});
                // The fee for 1000 virtual bytes is the rate per kvB, which is the unit promised
                // in the help text.
                result.pushKV("feerate", AmountToJson(fee_rate.GetFee(1000)));
            } else {
                // No exception is thrown here, so the caller still receives blocks and, if an
                // asset was named, whether this node accepts it.
                errors.push_back("Insufficient data or no feerate found");
            }
            // This runs whether or not a rate was found, since acceptance of the asset does not
            // depend on the estimate. Only the converted figures need both.
            if (fee_asset) {
                const AssetInfo info = GetFeeAssetInfo(*fee_asset);
                result.pushKV("asset", fee_asset->GetHex());
                result.pushKV("accepted", info.accepted);
                // The rate depends on the listed flag and not on accepted. The two are tested
                // separately, so an asset that is listed but not accepted would still show its
                // rate.
                if (info.listed) result.pushKV("rate", info.rate);
                // Refusal is tested before found, so an asset that is not accepted gets an error
                // and no converted figures. The plain feerate written earlier stays in the result.
                if (!info.accepted) {
                    errors.push_back(tinyformat::format("This node does not accept fees in %s, so it would reject such a transaction itself",
                                                        g_asset_directory.GetLabelOrHex(*fee_asset)));
                } else if (found) {
                    // The conversion starts from fee_rate, which already includes the floors, and
                    // not from the raw estimate. The asset figure and feerate therefore describe
                    // the same fee for 1000 virtual bytes.
                    const CAmount amount = fee_rate.GetFeeInAsset(1000, *fee_asset);
                    // AmountToJson is not told which asset this is, so it formats the amount the
                    // same way for each one. The key after it gives the same amount as a bare
                    // integer, for callers that apply the asset's own precision.
                    result.pushKV("asset_feerate", AmountToJson(amount));
                    result.pushKV("asset_atoms_per_kvb", amount);
                }
            }
            // The key is left out when there is nothing to report. The array can hold two entries
            // at once, one for the missing estimate and one for the refused asset.
            if (!errors.empty()) result.pushKV("errors", errors);
            result.pushKV("blocks", detail.returnedTarget);
            return result;
        },
    };
}

// Returns the estimator's own figures for each horizon separately. Unlike estimatesmartfee, it
// does not raise the rate to the mempool or relay minimum, so the two commands can disagree for
// the same target.
RPCHelpMan estimaterawfee()
{
    return RPCHelpMan{
        "estimaterawfee",
        "\nWARNING: This interface is unstable and may disappear or change!\n"
        "\nWARNING: This is an advanced API call that is tightly coupled to the specific\n"
        "         implementation of fee estimation. The parameters it can be called with\n"
        "         and the results it returns will change if the internal implementation changes.\n"
        "\nEstimates the approximate fee per kilobyte needed for a transaction to begin\n"
        "confirmation within conf_target blocks if possible. Uses virtual transaction size as\n"
        "defined in BIP 141 (witness data is discounted).\n",
        {
            {"conf_target", RPCArg::Type::NUM, RPCArg::Presence::REQUIRED, "Confirmation target in blocks (1 - 1008)"},
            {"threshold", RPCArg::Type::NUM, RPCArg::DefaultValue{0.95},
             "The proportion of transactions in a given feerate range that must have been\n"
             "               confirmed within conf_target in order to consider those feerates as high enough and proceed to check\n"
             "               lower buckets."},
        },
        RPCResult{RPCResult::Type::OBJ, "", "Results are returned for any horizon which tracks blocks up to the confirmation target",
                  {
                      {RPCResult::Type::OBJ, "short", /*optional=*/true, "estimate for short time horizon", HorizonDoc()},
                      {RPCResult::Type::OBJ, "medium", /*optional=*/true, "estimate for medium time horizon", HorizonDoc()},
                      {RPCResult::Type::OBJ, "long", /*optional=*/true, "estimate for long time horizon", HorizonDoc()},
                  }},
        RPCExampleText{FormatCliExample("estimaterawfee", "6 0.9")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // As in estimatesmartfee, nulls pass this check to allow an omitted threshold, and the
            // next line then refuses a null conf_target.
            CheckArrayParamTypes(request.m_params, {UniValue::VNUM, UniValue::VNUM}, /*allow_null=*/true);
            CheckValueType(request.m_params[0], UniValue::VNUM);
            const CBlockPolicyEstimator& estimator = GetFeeEstimatorOrThrow(request.m_context);
            const unsigned int conf_target = ParseConfirmTarget(request.m_params[0], estimator.MaxTrackedTarget(EstimateHorizon::Long));
            // The same default is written in the help text above as a DefaultValue, so the two
            // have to be changed together.
            double threshold = 0.95;
            if (request.m_params.size() > 1 && !request.m_params[1].isNull()) threshold = request.m_params[1].get_real();
            // Both ends are allowed: 0 and 1 pass, while 1.01 or -0.1 is refused with code -8.
            if (threshold < 0 || threshold > 1) throw MakeRPCError(-8, "Invalid threshold");

            UniValue result(UniValue::VOBJ);
            // The horizons are visited from short to long, which is also the order of the keys in
            // the result.
            for (const EstimateHorizon horizon : {EstimateHorizon::Short, EstimateHorizon::Medium, EstimateHorizon::Long}) {
                // A horizon that does not reach the target is left out entirely and gets no error
                // entry. If the short horizon tracked 12 blocks, a target of 12 would keep it and
                // a target of 13 would drop it.
                if (conf_target > estimator.MaxTrackedTarget(horizon)) continue;
                // Declared inside the loop so that each horizon starts with fresh buckets. A pass
                // or fail range from the previous horizon could otherwise show up under this one.
                EstimateDetail buckets;
                const CFeeRate fee_rate = estimator.EstimateRaw(int(conf_target), threshold, horizon, &buckets);
                UniValue horizon_result(UniValue::VOBJ);
                // A zero rate again means that no answer was found. Success and failure are
                // decided for each horizon, so one can report a feerate while another reports
                // errors.
                if (fee_rate != CFeeRate(0)) {
                    horizon_result.pushKV("feerate", AmountToJson(fee_rate.GetFee(1000)));
                    horizon_result.pushKV("decay", buckets.decay);
                    horizon_result.pushKV("scale", int64_t(buckets.scale));
                    horizon_result.pushKV("pass", BucketToJson(buckets.pass));
                    // A fail bucket still at -1 means every bucket passed.
                    if (buckets.fail.start != -1) horizon_result.pushKV("fail", BucketToJson(buckets.fail));
                } else {
                    // Decay and scale describe the horizon itself, so they are reported without a
                    // rate too. There is no passing range to show in this branch, and the fail
                    // bucket is written without the -1 test used above.
                    horizon_result.pushKV("decay", buckets.decay);
                    horizon_result.pushKV("scale", int64_t(buckets.scale));
                    horizon_result.pushKV("fail", BucketToJson(buckets.fail));
                    // These errors belong to this horizon's object, not to the top-level result,
                    // which has no errors key in this command.
                    UniValue errors(UniValue::VARR);
                    errors.push_back("Insufficient data or no feerate found which meets threshold");
                    horizon_result.pushKV("errors", errors);
                }
                // The returned name becomes the key and has to match the short, medium and long
                // entries in the help text above.
                result.pushKV(StringForEstimateHorizon(horizon), horizon_result);
            }
            return result;
        },
    };
}
