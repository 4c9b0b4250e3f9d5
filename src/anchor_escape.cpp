/*
 * Measures how much parent-chain time passed between two anchors, to judge whether a sub-quorum
 * block came too soon. AnchorMtpGapBelowEscapeThreshold first rules out the cases where the test
 * does not apply, then gets both median times through the cached GetMainchainMedianTime. Blocks
 * let through unchecked are tallied in atomics, which need no mutex.
 */
#include <anchor_escape.h>

#include <anchor.h>
#include <chainparams_globals.h>
#include <common/args.h>
#include <logging.h>
#include <mainchainrpc.h>
#include <util/time.h>

#include <atomic>
#include <exception>

std::map<uint256, int64_t> g_mtp_cache;

namespace {

std::atomic<int32_t> g_unverified_escapes{0};
std::atomic<int32_t> g_unverified_escape_height{-1};
std::atomic<int64_t> g_unverified_escape_time{0};

} // namespace

int32_t GetMainchainMedianTime(const uint256& hash, int64_t& time)
{
    {
        std::lock_guard lock(g_anchor_state_mutex);
        auto it = g_mtp_cache.find(hash);
        if (it != g_mtp_cache.end()) {
            time = it->second;
            return 0;
        }
    }
    // The lock is released during the call, so two threads may fetch the same hash; emplace then
    // simply keeps the first entry. Failures are not cached and are asked again next time.
    UniValue reply;
    try {
        UniValue params(UniValue::VARR);
        params.push_back(hash.GetHex());
        reply = CallMainchainRpcChecked("getblockheader", params);
    } catch (const std::exception& e) {
        LogPrint(BCLog::NET, "Could not reach mainchain daemon for mediantime of %s: %s\n", hash.GetHex(), e.what());
        return 4;
    }
    if (!reply["error"].isNull() || !reply["result"].isObject()) return 1;
    const std::optional<int64_t> value = ReplyInteger(reply["result"]["mediantime"]);
    if (!value) return 1; // a fraction or a number beyond 64 bits is no time
    time = *value;
    std::lock_guard lock(g_anchor_state_mutex);
    if (g_mtp_cache.size() >= MTP_CACHE_MAX) g_mtp_cache.clear();
    g_mtp_cache.emplace(hash, *value); // a block's median time never changes
    return 0;
}

int32_t AnchorMtpGapBelowEscapeThreshold(const uint256& parent_anchor, const uint256& new_anchor, int32_t height, bool warn)
{
    const int64_t gap = g_pos_escape_stall_mtp_gap;
    const int activation = g_pos_escape_stall_mtp_height;
    if (gap <= 0 || activation <= 0 || height < activation) return 0;
    // Comes after the activation test, so blocks below that height are not noted as unverified.
    if (!g_args.GetBoolArg("-validateanchor", true)) {
        if (warn) NoteUnverifiedEscapingStall(height);
        return 0;
    }
    if (parent_anchor.IsNull() || new_anchor.IsNull()) return 0;
    int64_t parent_time = 0, new_time = 0;
    if (GetMainchainMedianTime(parent_anchor, parent_time) != 0) return 2;
    if (GetMainchainMedianTime(new_anchor, new_time) != 0) return 2;
    // With a gap of 600 and a parent time of 1000, a new time of 1599 gives 1 and 1600 gives 0.
    return new_time - parent_time < gap ? 1 : 0;
}

void NoteUnverifiedEscapingStall(int32_t height)
{
    g_unverified_escape_height = height;
    g_unverified_escape_time = GetTimeSeconds();
    // Raised last, while the reader loads the count first: whoever sees this note counted also
    // sees its height and time, or later ones.
    ++g_unverified_escapes;
    LogPrintf("WARNING: accepted sub-quorum (escaping-stall) block at height %d without checking the parent-chain evidence: this node is not watching Rudezu (-validateanchor=0), so it takes its peers' word that the committee really had stalled\n",
              height);
}

UnverifiedEscapingStalls GetUnverifiedEscapingStalls()
{
    return {g_unverified_escapes.load(), g_unverified_escape_height.load(), g_unverified_escape_time.load()};
}
