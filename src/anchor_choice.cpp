/*
 * Chooses the parent block that a newly assembled block will name as its anchor.
 * GetAnchorForNewBlock reads the parent tip, steps back by the required confirmations, steps back
 * further if a live fork contests that height, and then asks for the hash there. When this yields
 * nothing usable it falls back to the previous anchor. The smaller queries all go through
 * ResultOf, and they turn client exceptions and unexpected replies into false.
 */
#include <anchor_choice.h>

#include <common/args.h>
#include <logging.h>
#include <mainchainrpc.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <exception>

namespace {

/** The reply's result when its error is null, else a null value; throws
 *  what the client throws. */
UniValue ResultOf(const std::string& method, const UniValue& params)
{
    const UniValue reply = CallMainchainRpcChecked(method, params);
    if (!reply["error"].isNull()) return UniValue();
    return reply["result"];
}

} // namespace

bool GetMainchainBlockCount(int32_t& count)
{
    try {
        const UniValue result = ResultOf("getblockcount", UniValue(UniValue::VARR));
        if (!result.isNum()) return false;
        // getInt throws if the number does not fit 32 bits; the catch turns that into false with
        // count unchanged.
        count = result.getInt<int32_t>();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ProbeMainchainDaemon()
{
    int32_t count;
    return GetMainchainBlockCount(count);
}

bool GetMainchainBlockHash(int32_t height, uint256& hash)
{
    try {
        UniValue params(UniValue::VARR);
        params.push_back(height);
        const UniValue result = ResultOf("getblockhash", params);
        if (!result.isStr()) return false;
        hash = uint256S(result.get_str());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool GetMainchainUncontestedHeight(int32_t tip_height, int32_t& height, int32_t keep_height)
{
    const int64_t window = std::max<int64_t>(0, static_cast<int32_t>(g_args.GetIntArg("-anchorcontestwindow", 2)));
    UniValue tips;
    try {
        tips = ResultOf("getchaintips", UniValue(UniValue::VARR));
    } catch (const std::exception& e) {
        LogPrint(BCLog::NET, "Could not reach mainchain daemon for getchaintips: %s\n", e.what());
        return false;
    }
    if (!tips.isArray()) return false;

    int32_t out = tip_height;
    for (size_t i = 0; i < tips.size(); ++i) {
        const UniValue& tip = tips[i];
        if (!tip.isObject()) continue;
        const UniValue& status = tip["status"];
        // The active branch is the one being measured against, and an invalid one cannot overtake
        // it, so neither contests a height.
        if (status.isStr() && (status.get_str() == "active" || status.get_str() == "invalid")) continue;
        const std::optional<int64_t> h_read = ReplyInteger(tip["height"]);
        const std::optional<int64_t> b_read = ReplyInteger(tip["branchlen"]);
        const auto is_int32 = [](const std::optional<int64_t>& v) { return v && *v >= INT32_MIN && *v <= INT32_MAX; };
        if (!is_int32(h_read) || !is_int32(b_read)) continue; // not a 32-bit integer: no height of a branch
        const int64_t h = *h_read, b = *b_read;
        // A branch is live while its tip is at most window blocks behind. With tip 100 and window
        // 2, a branch tip at 98 still counts and one at 97 does not.
        if (b <= 0 || tip_height > h + window) continue; // not a live branch
        // branchlen counts the blocks off the active chain, so a branch tip at 99 with length 3
        // forks at 96, the last shared height. The lowest such fork wins.
        const int64_t fork = h - b;
        if (keep_height <= fork) out = static_cast<int32_t>(std::min<int64_t>(out, fork));
    }
    height = out;
    return true;
}

bool GetAnchorForNewBlock(int32_t prev_height, const uint256& prev_hash, int32_t& height, uint256& hash)
{
    int64_t min_conf = g_args.GetIntArg("-anchorminconf", 1);
    if (min_conf <= 0) min_conf = 1;

    int32_t tip = 0;
    bool reached = GetMainchainBlockCount(tip);
    int32_t target = 0;
    if (reached) {
        // The tip itself has one confirmation: tip 100 with a minimum of 6 gives 95. Unsigned
        // arithmetic avoids signed overflow, and a negative result is rejected below.
        target = static_cast<int32_t>(static_cast<uint32_t>(tip) - static_cast<uint32_t>(min_conf - 1));
        if (g_args.GetBoolArg("-anchoravoidcontested", true)) {
            int32_t keep = -1;
            uint256 prev_now;
            // Only a previous anchor still on the parent's best chain shields against older forks.
            // If it is at 98, a fork at 96 is ignored; if it was reorganised away, keep stays -1
            // and the fork lowers the target to 96.
            if (!prev_hash.IsNull() && GetMainchainBlockHash(prev_height, prev_now) && prev_now == prev_hash) keep = prev_height;
            int32_t uncontested = -1;
            if (GetMainchainUncontestedHeight(tip, uncontested, keep) && uncontested >= 0 && uncontested < target) {
                LogPrintf("Anchor: parent chain height %d is contested; backing the new block's anchor down to the last uncontested height %d\n", target, uncontested);
                target = uncontested;
            }
        }
        if (target >= 0 && target >= prev_height) {
            uint256 target_hash;
            if (GetMainchainBlockHash(target, target_hash)) {
                height = target;
                hash = target_hash;
                return true;
            }
            // Reaching the daemon but not getting the hash counts as a failed query, which selects
            // the warning below instead of the message about waiting.
            reached = false;
        }
    }

    if (prev_hash.IsNull()) return false;
    if (reached) {
        LogPrintf("Anchor: keeping this block's parent anchor %s (height %d); the uncontested target %d is not above it, so the anchor holds until the parent chain settles\n",
                  prev_hash.GetHex(), prev_height, target);
    } else {
        LogPrintf("WARNING: could not query mainchain daemon for a new anchor; reusing previous anchor %s (height %d)\n", prev_hash.GetHex(), prev_height);
    }
    height = prev_height;
    hash = prev_hash;
    return true;
}
