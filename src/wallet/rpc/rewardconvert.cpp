/*
 * Puts the reward conversion code behind JSON-RPC: the handlers read arguments, call that code and
 * turn its results into JSON. Settings are loaded into a local copy, changed there and written
 * back as a whole. A conversion pass, dry or real, comes back as one result type, which two
 * commands print through the same function. Cross-chain swaps are read as records and printed
 * against the heights of both chains, after being carried forward if the command asks for that.
 * The relay check uses no wallet. The handlers keep no state of their own between calls.
 */
#include <wallet/rpc/rewardconvert.h>

#include <assets/asset_directory.h>
#include <core_io.h>
#include <rpc/pos_util.h>
#include <rpc/request.h>
#include <wallet/rewardconv/conversions.h>
#include <wallet/rewardconv/files.h>
#include <wallet/rewardconv/gates.h>
#include <wallet/rewardconv/parent_reads.h>
#include <wallet/rewardconv/pass.h>
#include <wallet/rewardconv/relay.h>
#include <wallet/rewardconv/swaps.h>
#include <wallet/rewardconv/websocket.h>
#include <wallet/rpc/staking.h>
#include <wallet/rpc/util.h>
#include <wallet/wallet.h>

#include <mutex>
#include <optional>
#include <stdexcept>

namespace wallet {

namespace {

using Arg = RPCArg;
using Res = RPCResult;
// For arguments that may be left out; the handler tests for them with Given and leaves the stored
// setting alone when they are absent.
constexpr auto UNMARKED = RPCArg::Presence::OPTIONAL_UNMARKED;

/** The courier probe's whole open (connect and upgrade). */
constexpr uint64_t COURIER_PROBE_MS{15000};

// An empty target stands for native parent-chain Rudezu, which has no asset id here. It is written
// as the same word setrewardautoconvert accepts, so the output can be passed back as input.
std::string TargetText(const std::optional<CAsset>& target)
{
    return target ? target->GetHex() : std::string("rudezu");
}

// The result is an array even when nothing is excluded, so callers get [] and not a missing key.
UniValue ExcludeToJson(const RewardConvertSettings& settings)
{
    UniValue out(UniValue::VARR);
    for (const CAsset& asset : settings.exclude) out.push_back(asset.GetHex());
    return out;
}

/** A label or id; -11 with the given text when neither resolves. */
CAsset ResolveAsset(const std::string& text)
{
    const CAsset asset = ParseAssetLabelOrId(text);
    // A null asset is the sign that the text was neither a known label nor a valid id. Throwing
    // here means that callers can use the result without a check of their own.
    if (asset.IsNull()) throw MakeRPCError(-11, "Unknown label and invalid asset hex: " + text);
    return asset;
}

// Tells whether an argument was really supplied. An explicit null counts as absent, which lets a
// caller skip a position: for setrewardautoconvert, [true, null, 0.5] changes enabled and
// min_receive and leaves the target as stored.
bool Given(const JSONRPCRequest& request, size_t position)
{
    return request.m_params.size() > position && !request.m_params[position].isNull();
}

/** The placeholder of a plain-HTTP relay address in the texts below. */
const char* const RELAY_PLACEHOLDER = "http://host:port";

// Builds the list that listrewardswaps and resumerewardswaps return. Both heights are read once,
// before the loop, so the block counts in all rows refer to the same moment.
UniValue ListSwaps(CWallet& wallet, bool include_finished)
{
    int32_t height = 0;
    {
        // Needed only to read the height. The inner scope releases the lock before the parent
        // chain is asked for its tip and before the swap records are read.
        std::lock_guard lock(wallet.m_wallet_mutex);
        height = wallet.GetLastBlockHeight();
    }
    // Zero stands for an unknown parent tip. SwapRecordToJson then leaves maker_refund out, and
    // the rest of the list is still returned.
    const int32_t parent_height = ParentChainTip().value_or(0);
    UniValue out(UniValue::VARR);
    for (const XchainSwap& swap : ReadXchainSwaps(wallet)) {
        if (swap.Finished() && !include_finished) continue;
        out.push_back(SwapRecordToJson(swap, height, parent_height));
    }
    return out;
}

// Gives a locktime and the blocks left until it. The reference height must come from the chain the
// locktime belongs to: this chain for our refund, the parent chain for the maker's.
UniValue Refund(uint32_t locktime, int32_t reference_height)
{
    // Both sides are widened first. In plain 32-bit arithmetic the signed height would turn
    // unsigned, and a locktime already passed would wrap round to a huge number.
    const int64_t to_go = int64_t{locktime} - int64_t{reference_height};
    UniValue refund(UniValue::VOBJ);
    refund.pushKV("locktime", int64_t{locktime});
    // Locktime 1000 at height 990 gives 10 blocks to go; at height 1010 the difference is -10 and
    // is shown as 0.
    refund.pushKV("blocks_to_go", to_go < 0 ? int64_t{0} : to_go);
    return refund;
}

/** The keys of a swap record, as both swap commands declare them. */
std::vector<RPCResult> SwapRecordResultKeys()
{
    return {
        {Res::Type::STR, "state", "negotiating, drx_locked, krv_funded, drx_claimed, refunded or failed"},
        {Res::Type::TIMESTAMP, "time", "when the swap started"},
        {Res::Type::STR, "offer_id", "the KrvDEX offer being taken"},
        {Res::Type::STR_HEX, "maker", "the maker's public key"},
        {Res::Type::STR_HEX, "asset", "the asset being sold"},
        {Res::Type::STR, "assetlabel", /*optional=*/true, "its label, if it has one"},
        {Res::Type::AMOUNT, "amount", "how much of it"},
        {Res::Type::AMOUNT, "drx_expected", "the Rudezu it should fetch"},
        {Res::Type::OBJ, "maker_rudezu_lock", /*optional=*/true, "the maker's locked Rudezu",
         {
             {Res::Type::STR_HEX, "txid", ""},
             {Res::Type::NUM, "vout", ""},
             {Res::Type::AMOUNT, "amount", ""},
             {Res::Type::NUM, "height", ""},
         }},
        {Res::Type::OBJ, "our_lock", /*optional=*/true, "our locked asset",
         {
             {Res::Type::STR_HEX, "txid", ""},
             {Res::Type::NUM, "vout", ""},
         }},
        {Res::Type::STR_HEX, "rudezu_claim_txid", /*optional=*/true, "the claim, once made"},
        {Res::Type::STR_HEX, "refund_txid", /*optional=*/true, "the refund, if the asset came back instead"},
        {Res::Type::OBJ, "our_refund", /*optional=*/true, "when our asset comes back by itself",
         {
             {Res::Type::NUM, "locktime", ""},
             {Res::Type::NUM, "blocks_to_go", ""},
         }},
        {Res::Type::OBJ, "maker_refund", /*optional=*/true, "when the maker's Rudezu comes back",
         {
             {Res::Type::NUM, "locktime", ""},
             {Res::Type::NUM, "blocks_to_go", ""},
         }},
        {Res::Type::STR, "error", /*optional=*/true, "what went wrong, if anything did"},
    };
}

} // namespace

// Prints one pass for both getrewardautoconvert and convertrewards. Enabled and target come from
// the settings, everything else from the pass, so the caller should hand in the settings that
// belong to the same wallet. A key added here shows up in both commands, and both help texts
// describe this output.
UniValue ConversionPassToJson(const RewardPassResult& pass, const RewardConvertSettings& settings)
{
    UniValue out(UniValue::VOBJ);
    out.pushKV("enabled", settings.enabled);
    out.pushKV("target", TargetText(settings.target));
    out.pushKV("ran", pass.ran);
    UniValue considered(UniValue::VARR);
    // One row for each group of rewards in the same asset, including the groups that are left to
    // wait, so a caller can see why nothing was sold.
    for (const RewardGroupOutcome& entry : pass.considered) {
        UniValue row(UniValue::VOBJ);
        row.pushKV("asset", entry.asset.GetHex());
        const std::string label = g_asset_directory.GetLabel(entry.asset);
        // An asset without a label in the directory gets no assetlabel key, rather than an empty
        // one.
        if (!label.empty()) row.pushKV("assetlabel", label);
        row.pushKV("amount", AmountToJson(entry.total));
        // The cast picks a definite UniValue overload on platforms where size_t is a type of its
        // own.
        row.pushKV("outputs", static_cast<uint64_t>(entry.outpoints.size()));
        // Code 0 is the verdict to convert; any other code means that the group waits. The reason
        // is written in both cases.
        row.pushKV("converts", entry.verdict.code == 0);
        row.pushKV("reason", DescribeConversionVerdict(entry.verdict));
        // The quote's numbers have a meaning only when there is a market. Leaving both keys out
        // keeps a missing market from looking like an offer of zero.
        if (entry.quote.has_market) {
            row.pushKV("would_receive", AmountToJson(entry.quote.would_receive));
            row.pushKV("slippage_bp", SlippageBasisPoints(entry.quote));
        }
        // This depends on converted and not on the verdict, so a row can say converts true and
        // still have no txid, when the verdict was favourable but no conversion was made.
        if (entry.converted) row.pushKV("txid", entry.txid);
        // A failure that belongs to one asset stays in its row; those of the pass as a whole go
        // into the errors array below.
        if (!entry.error.empty()) row.pushKV("error", entry.error);
        considered.push_back(std::move(row));
    }
    out.pushKV("considered", std::move(considered));
    UniValue errors(UniValue::VARR);
    for (const std::string& error : pass.errors) errors.push_back(error);
    out.pushKV("errors", std::move(errors));
    return out;
}

// Prints a swap record under the keys that SwapRecordResultKeys declares, and the two must be
// changed together. Height is the tip of this chain and parent_height that of the parent chain,
// with 0 for unknown. Optional parts depend on what the record holds so far, so the object grows
// as the swap moves on.
UniValue SwapRecordToJson(const XchainSwap& swap, int32_t height, int32_t parent_height)
{
    UniValue out(UniValue::VOBJ);
    out.pushKV("state", swap.state);
    out.pushKV("time", swap.time);
    out.pushKV("offer_id", swap.offer_id);
    out.pushKV("maker", swap.maker_pubkey);
    out.pushKV("asset", swap.asset.GetHex());
    const std::string label = g_asset_directory.GetLabel(swap.asset);
    if (!label.empty()) out.pushKV("assetlabel", label);
    out.pushKV("amount", AmountToJson(swap.krv_amount));
    out.pushKV("drx_expected", AmountToJson(swap.drx_amount));
    // An empty txid means that the record has no maker lock yet. The whole object is then left
    // out, so its output index, amount and height are not shown as zeros.
    if (!swap.drx_leg_txid.empty()) {
        UniValue lock(UniValue::VOBJ);
        lock.pushKV("txid", swap.drx_leg_txid);
        // The index is widened to a signed 64-bit value, which selects one UniValue overload; the
        // braces would reject a narrowing conversion at compile time.
        lock.pushKV("vout", int64_t{swap.drx_leg_vout});
        lock.pushKV("amount", AmountToJson(swap.drx_leg_amount));
        lock.pushKV("height", swap.drx_leg_height);
        out.pushKV("maker_rudezu_lock", std::move(lock));
    }
    // The same rule for our side: until a funding transaction is recorded there is no our_lock.
    if (!swap.krv_fund_txid.empty()) {
        UniValue lock(UniValue::VOBJ);
        lock.pushKV("txid", swap.krv_fund_txid);
        lock.pushKV("vout", int64_t{swap.krv_fund_vout});
        out.pushKV("our_lock", std::move(lock));
    }
    // The claim and the refund are tested separately, each by its own txid, and not derived from
    // the state text.
    if (!swap.drx_claim_txid.empty()) out.pushKV("rudezu_claim_txid", swap.drx_claim_txid);
    if (!swap.krv_refund_txid.empty()) out.pushKV("refund_txid", swap.krv_refund_txid);
    const bool unfinished = !swap.Finished();
    // Shown only while our asset is really locked: a locktime is set, the swap is unfinished and
    // our funding is recorded. Before funding there is nothing that could come back.
    if (swap.krv_locktime != 0 && unfinished && !swap.krv_fund_txid.empty()) out.pushKV("our_refund", Refund(swap.krv_locktime, height));
    // Without the test on parent_height an unknown tip would be counted as height 0, and a
    // locktime of 500000 would be shown as 500000 blocks away. The maker's lock need not be
    // recorded yet: the locktime alone is enough for this key.
    if (swap.drx_locktime != 0 && unfinished && parent_height > 0) out.pushKV("maker_refund", Refund(swap.drx_locktime, parent_height));
    if (!swap.error.empty()) out.pushKV("error", swap.error);
    return out;
}

// Reports the stored settings, a dry pass made at the moment of the call and the latest journal
// entries. It starts with the object from ConversionPassToJson and adds its own keys to it.
RPCHelpMan getrewardautoconvert()
{
    return RPCHelpMan{
        "getrewardautoconvert",
        "\nKORVANE staking: the standing instruction for converting this wallet's staking rewards,\n"
        "and what it would do right now.\n"
        "\nA staker earns the fees of the blocks it produces, in whichever assets the payers chose to pay\n"
        "them in: mostly a long tail of small balances. Auto-conversion sells that tail for one asset you\n"
        "pick. Native Rudezu is the default and the first choice, but not the only one: outside staking no\n"
        "asset is privileged.\n"
        "\n`considered` is a dry run over the matured rewards. \"No market for this pair\" and \"not yet worth\n"
        "converting\" are the ordinary answers on a quiet chain; both mean the rewards simply wait.\n",
        {},
        Res{Res::Type::OBJ, "", "",
            {
                {Res::Type::BOOL, "enabled", "whether rewards are being converted"},
                {Res::Type::STR, "target", "the asset they are converted into (\"rudezu\" = native parent-chain DRX)"},
                {Res::Type::ARR, "exclude", "assets kept as they are, on top of the target itself",
                 {{Res::Type::STR_HEX, "", "asset id"}}},
                {Res::Type::AMOUNT, "min_receive", "the floor a batch must clear, in the target asset"},
                {Res::Type::NUM, "max_slippage_bp", "how far below the reference price a fill may land, in basis points"},
                {Res::Type::STR, "relay", "the configured KrvDEX relay, or empty when none is set"},
                {Res::Type::BOOL, "ran", "whether the dry run could be made"},
                {Res::Type::ARR, "considered", "each asset with matured, unconverted rewards",
                 {{Res::Type::OBJ, "", "",
                   {
                       {Res::Type::STR_HEX, "asset", "the asset"},
                       {Res::Type::STR, "assetlabel", /*optional=*/true, "its label, when it has one"},
                       {Res::Type::AMOUNT, "amount", "how much has gathered"},
                       {Res::Type::NUM, "outputs", "how many reward outputs it gathers"},
                       {Res::Type::BOOL, "converts", "whether it would be converted now"},
                       {Res::Type::STR, "reason", "why, in words"},
                       {Res::Type::AMOUNT, "would_receive", /*optional=*/true, "what the book offers for it"},
                       {Res::Type::NUM, "slippage_bp", /*optional=*/true, "how far that is below the reference price"},
                   }}}},
                {Res::Type::ARR, "errors", "anything that went wrong reading the market", {{Res::Type::STR, "", "a message"}}},
                {Res::Type::ARR, "recent", "the last conversions this wallet made",
                 {{Res::Type::OBJ, "", "",
                   {
                       {Res::Type::STR, "state", "\"pending\", \"done\" or \"failed\""},
                       {Res::Type::TIMESTAMP, "time", "when it started"},
                       {Res::Type::STR_HEX, "asset", "what was sold"},
                       {Res::Type::AMOUNT, "amount", "how much"},
                       {Res::Type::STR, "target", "what it was sold for"},
                       {Res::Type::STR_HEX, "txid", /*optional=*/true, "the settling transaction"},
                       {Res::Type::STR, "error", /*optional=*/true, "why it did not complete"},
                   }}}},
            }},
        RPCExampleText{FormatCliExample("getrewardautoconvert", "") + FormatCurlExample("getrewardautoconvert", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // The shared pointer is kept for the whole handler, because the plain reference taken
            // from it is used until the end.
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            // The pass takes only the wallet, not these settings. They are loaded here because the
            // output needs them for the target, limits and exclusions.
            const RewardConvertSettings settings = LoadRewardConvertSettings(wallet);
            // The dry_run flag is fixed to true, so there is no argument with which a caller could
            // turn this report into a real conversion.
            const RewardPassResult pass = RunRewardConversionPass(wallet, /*dry_run=*/true);
            UniValue out = ConversionPassToJson(pass, settings);
            out.pushKV("exclude", ExcludeToJson(settings));
            out.pushKV("min_receive", AmountToJson(settings.min_receive));
            out.pushKV("max_slippage_bp", settings.max_slippage_bp);
            out.pushKV("relay", krvdex::GetRelayUrl());
            const std::vector<RewardConversionRecord> journal = LoadRewardConversionJournal(wallet);
            UniValue recent(UniValue::VARR);
            // Walked from the back, so the last journal entry comes first, and cut off at 20 rows.
            // A journal of 25 entries gives numbers 25 down to 6; a shorter one is listed in full.
            for (auto it = journal.rbegin(); it != journal.rend() && recent.size() < 20; ++it) {
                UniValue row(UniValue::VOBJ);
                row.pushKV("state", it->state);
                row.pushKV("time", it->time);
                row.pushKV("asset", it->asset.GetHex());
                row.pushKV("amount", AmountToJson(it->value));
                row.pushKV("target", TargetText(it->target));
                // Both keys depend on the entry: one without a transaction has no txid, and one
                // without a failure text has no error.
                if (!it->txid.empty()) row.pushKV("txid", it->txid);
                if (!it->error.empty()) row.pushKV("error", it->error);
                recent.push_back(std::move(row));
            }
            out.pushKV("recent", std::move(recent));
            return out;
        },
    };
}

// Changes only the settings whose arguments are given. The stored ones are loaded, altered in a
// local copy and written once at the end, so an argument that is refused on the way leaves the
// stored settings as they were, even if earlier arguments were good. Called with no arguments, it
// writes the same values back and returns them.
RPCHelpMan setrewardautoconvert()
{
    return RPCHelpMan{
        "setrewardautoconvert",
        "\nKORVANE staking: tell this wallet whether, and into what, to convert its staking rewards.\n"
        "\nOff by default, always: converting is irreversible and you may have chosen to hold those assets,\n"
        "so nothing is ever sold because a version changed. Once on, the wallet sells without asking again,\n"
        "and stops at the next check when turned off. It never converts more than staking has paid, never\n"
        "touches the stake, never spends a delegation or payout record, and never accepts a price further\n"
        "from the reference than you allow. Rewards in the target asset, and anything excluded, are left\n"
        "alone.\n"
        "\nConversion needs a KrvDEX relay to read the book from: set -krvoburl.\n",
        {
            {"enabled", Arg::Type::BOOL, UNMARKED, "Whether to convert rewards at all."},
            {"target", Arg::Type::STR, UNMARKED,
             "What to convert into: an asset id or label, or \"rudezu\" for native parent-chain Rudezu (the default)."},
            {"min_receive", Arg::Type::AMOUNT, UNMARKED,
             "The least a batch must be worth before it is converted, in the target asset. Smaller batches wait for the next "
             "reward rather than paying a swap's costs to convert dust."},
            {"max_slippage_bp", Arg::Type::NUM, UNMARKED, "How far below the reference price a fill may land, in basis points (200 = 2%)."},
            {"exclude", Arg::Type::ARR, UNMARKED, "Assets to keep as they are. Pass an empty array to clear.",
             {
                 {"asset", Arg::Type::STR, UNMARKED, "asset id or label"},
             }},
        },
        Res{Res::Type::OBJ, "", "",
            {
                {Res::Type::BOOL, "enabled", "the setting now in force"},
                {Res::Type::STR, "target", "what rewards are converted into"},
                {Res::Type::AMOUNT, "min_receive", "the floor a batch must clear"},
                {Res::Type::NUM, "max_slippage_bp", "the slippage cap"},
                {Res::Type::ARR, "exclude", "assets kept as they are", {{Res::Type::STR_HEX, "", "asset id"}}},
                {Res::Type::STR, "warning", /*optional=*/true, "anything that stops this working as asked"},
            }},
        RPCExampleText{FormatCliExample("setrewardautoconvert", "true") + FormatCliExample("setrewardautoconvert", "true \"USDX\" 0.5") +
                       FormatCurlExample("setrewardautoconvert", "true, \"rudezu\"")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            // Comes before the wallet lookup, so on a chain that does not qualify the caller gets
            // this error first, whichever wallet was named.
            RequirePosChain();
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            CWallet& wallet = *pwallet;
            RewardConvertSettings settings = LoadRewardConvertSettings(wallet);
            if (Given(request, 0)) settings.enabled = request.m_params[0].get_bool();
            if (Given(request, 1)) {
                const std::string& text = request.m_params[1].get_str();
                // These spellings must be caught before ResolveAsset, which would look them up as
                // a label or an id. The match is exact: "Rudezu" with a capital is not among them
                // and is resolved like any other label.
                if (text.empty() || text == "rudezu" || text == "DRX" || text == "drx") {
                    settings.target.reset();
                } else {
                    settings.target = ResolveAsset(text);
                }
            }
            if (Given(request, 2)) settings.min_receive = AmountFromJson(request.m_params[2]);
            if (Given(request, 3)) {
                // Read as 64 bits so that a number too large for 32 bits still reaches the range
                // check and gets its message. After the check the value is at most 10000, or 100%,
                // and the narrowing cast below loses nothing.
                const int64_t slippage = request.m_params[3].getInt<int64_t>();
                if (slippage < 0 || slippage > 10000) throw MakeRPCError(-8, "max_slippage_bp must be between 0 and 10000");
                settings.max_slippage_bp = static_cast<int32_t>(slippage);
            }
            if (Given(request, 4)) {
                const UniValue& list = request.m_params[4].get_array();
                // The given list replaces the old one and is not added to it: passing one asset
                // drops all earlier exclusions, and an empty array drops them without adding any.
                // Leaving the argument out, or passing null, keeps the old list.
                settings.exclude.clear();
                // An entry that cannot be resolved throws in the middle of the loop. Only the
                // local copy has been cleared by then, so the exclusions on disk remain complete.
                for (size_t i = 0; i < list.size(); ++i) settings.exclude.insert(ResolveAsset(list[i].get_str()));
            }
            // This must succeed before anything is reported, since the reply below is built from
            // the local copy and described as the setting in force.
            if (!WriteRewardConvertSettings(wallet, settings)) {
                throw MakeRPCError(-4, "the reward-conversion setting could not be written");
            }
            UniValue out(UniValue::VOBJ);
            out.pushKV("enabled", settings.enabled);
            out.pushKV("target", TargetText(settings.target));
            out.pushKV("min_receive", AmountToJson(settings.min_receive));
            out.pushKV("max_slippage_bp", settings.max_slippage_bp);
            out.pushKV("exclude", ExcludeToJson(settings));
            // A missing relay does not stop the setting from being stored; it only adds this
            // warning. With conversion switched off the relay is not needed, and no warning is
            // given.
            if (settings.enabled && krvdex::GetRelayUrl().empty()) {
                out.pushKV("warning", std::string("no KrvDEX relay is configured, so nothing can be converted: set -krvoburl=") + RELAY_PLACEHOLDER);
            }
            return out;
        },
    };
}

// Runs a pass on request and answers with ConversionPassToJson alone, without the limits,
// exclusions and journal that getrewardautoconvert adds.
RPCHelpMan convertrewards()
{
    return RPCHelpMan{
        "convertrewards",
        "\nKORVANE staking: run one reward-conversion pass now, instead of waiting for the next one.\n"
        "\nWith dry_run (the default) nothing is spent: the answer is what the wallet WOULD do, the same\n"
        "thing getrewardautoconvert reports. false actually converts.\n"
        "\nEvery \"not now\" is a WAIT, never an error: no market for the pair, a batch not yet worth\n"
        "converting, a price too far from the reference -- in each case the rewards stay where they are,\n"
        "and the batch is reconsidered when the next reward in that asset lands.\n",
        {
            {"dry_run", Arg::Type::BOOL, Arg::DefaultValue{true}, "Work out what would happen without doing it."},
        },
        Res{Res::Type::OBJ, "", "",
            {
                {Res::Type::BOOL, "enabled", "whether conversion is switched on"},
                {Res::Type::STR, "target", "what rewards are converted into"},
                {Res::Type::BOOL, "ran", "whether the pass was made"},
                {Res::Type::ARR, "considered", "each asset with matured, unconverted rewards, and what became of it",
                 {{Res::Type::OBJ, "", "",
                   {
                       {Res::Type::STR_HEX, "asset", "the asset"},
                       {Res::Type::AMOUNT, "amount", "how much has gathered"},
                       {Res::Type::BOOL, "converts", "whether it converted (or would)"},
                       {Res::Type::STR, "reason", "why, in words"},
                       {Res::Type::STR_HEX, "txid", /*optional=*/true, "the settling transaction, when it converted"},
                   }}}},
                {Res::Type::ARR, "errors", "anything that went wrong", {{Res::Type::STR, "", "a message"}}},
            }},
        RPCExampleText{FormatCliExample("convertrewards", "") + FormatCliExample("convertrewards", "false")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetSyncedStakingWallet(request);
            CWallet& wallet = *pwallet;
            // The default has to be true: a call with no argument or with null must not spend
            // anything.
            bool dry_run = true;
            if (Given(request, 0)) dry_run = request.m_params[0].get_bool();
            const RewardConvertSettings settings = LoadRewardConvertSettings(wallet);
            // Only a real pass needs the switch to be on. A dry run is allowed while conversion is
            // off, so the outcome can be looked at before it is enabled.
            if (!dry_run && !settings.enabled) {
                throw MakeRPCError(-4, "reward conversion is switched off for this wallet; turn it on with setrewardautoconvert true");
            }
            // The settings were loaded before the pass, so enabled and target in the reply show
            // what was stored just before it ran.
            return ConversionPassToJson(RunRewardConversionPass(wallet, dry_run), settings);
        },
    };
}

// Only reads: the records are printed as they stand, and no swap is moved forward. To do that
// first, there is resumerewardswaps.
RPCHelpMan listrewardswaps()
{
    return RPCHelpMan{
        "listrewardswaps",
        "\nCross-chain reward conversions this wallet has in flight, and the ones it finished.\n"
        "\nA conversion to native Rudezu is a two-legged swap, so between starting and finishing it an asset\n"
        "of yours is locked in a contract. This shows what is locked, what is coming back, and how many\n"
        "blocks remain before an unfinished swap refunds itself.\n",
        {
            {"include_finished", Arg::Type::BOOL, Arg::DefaultValue{false},
             "also list swaps that have already been claimed, refunded or abandoned"},
        },
        Res{Res::Type::ARR, "", "", {{Res::Type::OBJ, "", "", SwapRecordResultKeys()}}},
        RPCExampleText{FormatCliExample("listrewardswaps", "") + FormatCurlExample("listrewardswaps", "true")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            // Given is tested first, so get_bool is not called on a missing or null argument;
            // either one means false.
            const bool include_finished = Given(request, 0) && request.m_params[0].get_bool();
            return ListSwaps(*pwallet, include_finished);
        },
    };
}

// Gives the unfinished swaps a push and then lists them in the same form as listrewardswaps.
RPCHelpMan resumerewardswaps()
{
    return RPCHelpMan{
        "resumerewardswaps",
        "\nCarry every unfinished cross-chain reward conversion as far as it can go, right now.\n"
        "\nThe wallet does this by itself every couple of minutes; this is for when you would rather not\n"
        "wait. It claims the Rudezu from any swap whose maker has revealed the secret, and takes back the\n"
        "asset from any swap whose refund time has arrived. It is safe to call at any time, and does\n"
        "nothing at all when there is nothing to carry.\n",
        {},
        Res{Res::Type::ARR, "", "the swaps still unfinished afterwards",
            {{Res::Type::OBJ, "", "", {{Res::Type::ELLIPSIS, "", "as returned by listrewardswaps"}}}}},
        RPCExampleText{FormatCliExample("resumerewardswaps", "") + FormatCurlExample("resumerewardswaps", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::shared_ptr<CWallet> pwallet = GetWalletForJSONRPCRequest(request);
            // The order matters: the records are read again after the push, so the reply shows the
            // new states. A swap that finishes in this step is missing from the reply and can be
            // found with listrewardswaps true.
            ResumeXchainSwaps(*pwallet);
            return ListSwaps(*pwallet, /*include_finished=*/false);
        },
    };
}

// Makes two separate probes, one for the order book over HTTP and one for the WebSocket, and
// reports each in its own field. Failures of the probes go into the reply and not into an RPC
// error, so a relay that is half working can still be described. No wallet is looked up.
RPCHelpMan getkrvdexstatus()
{
    return RPCHelpMan{
        "getkrvdexstatus",
        "\nKORVANE: whether this node can reach the KrvDEX relay it converts staking rewards through,\n"
        "and what it finds there.\n"
        "\n"
        "Conversion has two halves and they fail differently. Reading the book is a plain HTTP request;\n"
        "agreeing a cross-chain swap with a maker is a WebSocket conversation. A relay that answers one\n"
        "and not the other converts rewards into Korvane assets but never into Rudezu, which is worth\n"
        "being able to see rather than infer from nothing happening.\n",
        {},
        Res{Res::Type::OBJ, "", "",
            {
                {Res::Type::STR, "relay", "the configured -krvoburl, or empty when none is set"},
                {Res::Type::BOOL, "book_readable", "whether the order book could be read"},
                {Res::Type::NUM, "markets", /*optional=*/true, "how many markets it is serving"},
                {Res::Type::BOOL, "courier_reachable", "whether the WebSocket a cross-chain swap needs could be opened"},
                {Res::Type::STR, "error", /*optional=*/true, "what went wrong, when something did"},
            }},
        RPCExampleText{FormatCliExample("getkrvdexstatus", "") + FormatCurlExample("getkrvdexstatus", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            UniValue out(UniValue::VOBJ);
            std::string failure;
            out.pushKV("relay", krvdex::GetRelayUrl());
            bool readable = false;
            size_t markets = 0;
            try {
                // A failed request arrives as an exception, while an answer of the wrong shape is
                // caught by the test below; both end up in failure.
                const UniValue reply = krvdex::RelayRequest("/v1/markets", "GET", UniValue(UniValue::VOBJ));
                // The type is checked before the size is taken. An empty array is still a readable
                // book, with 0 markets.
                if (reply.isObject() && reply.exists("markets") && reply["markets"].isArray()) {
                    readable = true;
                    markets = reply["markets"].size();
                } else {
                    failure = "the relay answered, but not with a market list";
                }
            } catch (const std::exception& e) {
                // Caught here so that the WebSocket probe still runs when the book cannot be read.
                failure = e.what();
            }
            out.pushKV("book_readable", readable);
            // Left out when the book was not readable, so a 0 in the reply really means a relay
            // that serves no markets.
            if (readable) out.pushKV("markets", static_cast<uint64_t>(markets));
            bool reachable = false;
            std::string host, base_path;
            uint16_t port = 0;
            // When no endpoint can be obtained, the probe is skipped and reachable stays false.
            // This branch adds no message of its own; the error, if there is one, is from the book
            // request.
            if (krvdex::GetRelayEndpoint(host, port, base_path)) {
                std::string error;
                // The path is appended to the relay's own base path, so a base of /relay gives
                // /relay/v1/ws. A null pointer means that the connection was not opened, with the
                // reason in error.
                std::unique_ptr<krvdex::WebSocketConnection> courier =
                    krvdex::ConnectWebSocket(host, port, base_path + "/v1/ws", COURIER_PROBE_MS, error);
                if (courier) {
                    reachable = true;
                    // Opening is all that is tested. The connection is closed at once, and no swap
                    // message is sent over it.
                    courier->Close();
                } else if (failure.empty()) {
                    // There is one error field for two probes, and the first failure keeps it. If
                    // the book request failed as well, its message stays and this one shows only
                    // as courier_reachable false.
                    failure = error;
                }
            }
            out.pushKV("courier_reachable", reachable);
            if (!failure.empty()) out.pushKV("error", failure);
            return out;
        },
    };
}

// Collects the factories of the six commands above so that other code can register them together.
// The entries are function pointers and no help object is built here. A new command has to be
// added to this list to be handed out with the rest.
std::vector<RPCHelpManFactory> RewardCommandFactories()
{
    return {&getrewardautoconvert, &setrewardautoconvert, &convertrewards, &listrewardswaps, &resumerewardswaps, &getkrvdexstatus};
}

} // namespace wallet
