/*
 * Decides whether a block hash at a given height belongs to the parent chain's active chain, by
 * asking its daemon over RPC and remembering the answers. CheckMainchainAnchor looks in the caches
 * first, then requests the header, and ParseAnchorHeaderReply turns the reply into a verdict.
 * PrefetchAnchorVerdicts fills the same caches in batches, so that later single checks need no
 * request. The shared state is guarded by g_anchor_state_mutex, which is not held during RPC
 * calls. The drop and clear functions at the end take no lock, so their caller must hold it.
 */
#include <anchor.h>

#include <logging.h>
#include <mainchainrpc.h>
#include <shutdown.h>
#include <util/time.h>

#include <algorithm>
#include <cstring>
#include <exception>

std::mutex g_anchor_state_mutex;
std::set<AnchorRef> g_anchor_ok_cache;
// Holds stale and wrong-height anchors alike, without recording which.
std::set<AnchorRef> g_anchor_bad_cache;
// When each anchor was last reported unknown by a caught-up daemon; CheckMainchainAnchor uses it
// to space out retries.
std::map<AnchorRef, int64_t> g_anchor_pending;
// The last block count and when it was asked for; a count of -1 means the daemon gave no usable
// answer.
ParentProgress g_parent_progress;

namespace {

bool g_ok_cache_full_logged{false}; // guarded by g_anchor_state_mutex

UniValue HashParams(const uint256& hash)
{
    UniValue params(UniValue::VARR);
    params.push_back(hash.GetHex());
    return params;
}

/** The daemon's block count when it is out of initial download, else -1;
 *  never throws. */
int32_t QueryParentBlocks()
{
    try {
        const UniValue reply = CallMainchainRpcChecked("getblockchaininfo", UniValue(UniValue::VARR));
        if (!reply["error"].isNull()) return -1;
        const UniValue& result = reply["result"];
        if (!result.isObject()) return -1;
        const UniValue& ibd = result["initialblockdownload"];
        const UniValue& blocks = result["blocks"];
        const std::optional<int64_t> count = ReplyInteger(blocks);
        // A daemon in initial download can't prove a block missing, so it counts as no answer. The
        // upper bound keeps the cast below exact.
        if (!ibd.isBool() || ibd.get_bool() || !count || *count < 0 || *count > INT32_MAX) return -1;
        return static_cast<int32_t>(*count);
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

const char* AnchorVerdictText(AnchorVerdict verdict)
{
    switch (verdict) {
    case ANCHOR_OK: return "ok";
    case ANCHOR_NOT_FOUND: return "not_found";
    case ANCHOR_STALE: return "stale";
    case ANCHOR_HEIGHT_MISMATCH: return "height_mismatch";
    case ANCHOR_NO_CONNECTION: return "no_connection";
    }
    return "unknown";
}

// Height comes first so that all anchors above a height form one range for
// DropAnchorVerdictsAbove. Heights compare as unsigned, which puts negative ones last: -1 sorts as
// 4294967295.
bool operator<(const AnchorRef& a, const AnchorRef& b)
{
    const uint32_t ha = static_cast<uint32_t>(a.height), hb = static_cast<uint32_t>(b.height);
    if (ha != hb) return ha < hb;
    return std::memcmp(a.hash.begin(), b.hash.begin(), 32) < 0;
}

AnchorVerdict ParseAnchorHeaderReply(const UniValue& reply, int32_t height)
{
    const UniValue& error = reply["error"];
    if (!error.isNull()) {
        // Code -5 is the daemon's answer for an unknown block. Other errors say nothing about the
        // anchor, so they count as no connection.
        if (error.isObject() && ReplyInteger(error["code"]) == -5) return ANCHOR_NOT_FOUND;
        return ANCHOR_NO_CONNECTION;
    }
    const UniValue& result = reply["result"];
    if (!result.isObject()) return ANCHOR_NO_CONNECTION;
    const std::optional<int64_t> confirmations = ReplyInteger(result["confirmations"]);
    // A block the daemon knows but that is off its active chain has fewer than one confirmation; a
    // missing or malformed field is treated the same way.
    if (!confirmations || *confirmations < 1) return ANCHOR_STALE;
    const std::optional<int64_t> reported = ReplyInteger(result["height"]);
    if (!reported || *reported != static_cast<int64_t>(height)) return ANCHOR_HEIGHT_MISMATCH;
    return ANCHOR_OK;
}

// Keeps only verdicts that came from a known header. An unknown block or a lost connection may
// turn out differently next time, so neither is stored. Takes the mutex itself, so it must not be
// called with it held.
void CacheAnchorVerdict(int32_t height, const uint256& hash, AnchorVerdict verdict)
{
    const AnchorRef key{height, hash};
    std::lock_guard lock(g_anchor_state_mutex);
    switch (verdict) {
    case ANCHOR_OK:
        // A full cache evicts nothing: new good verdicts are simply not remembered, and the
        // warning is logged once.
        if (g_anchor_ok_cache.size() < ANCHOR_OK_CACHE_MAX) {
            g_anchor_ok_cache.insert(key);
        } else if (!g_ok_cache_full_logged) {
            g_ok_cache_full_logged = true;
            LogPrintf("WARNING: the canonical-anchor cache reached its %u-entry ceiling; anchors beyond it are re-checked against the parent chain daemon on every watcher tick, which is slow and noisy for that daemon (see ANCHOR_OK_CACHE_MAX in anchor)\n",
                      ANCHOR_OK_CACHE_MAX);
        }
        break;
    case ANCHOR_STALE:
    case ANCHOR_HEIGHT_MISMATCH:
        g_anchor_bad_cache.insert(key);
        break;
    default:
        break;
    }
}

AnchorVerdict CheckMainchainAnchor(int32_t height, const uint256& hash)
{
    const AnchorRef key{height, hash};
    {
        std::lock_guard lock(g_anchor_state_mutex);
        if (g_anchor_ok_cache.count(key)) return ANCHOR_OK;
        // A height mismatch is reported as such the first time and as stale once it comes from
        // this cache.
        if (g_anchor_bad_cache.count(key)) return ANCHOR_STALE;
        auto it = g_anchor_pending.find(key);
        if (it != g_anchor_pending.end()) {
            // Times are whole seconds, so the anchor is asked about again once its age reaches
            // ANCHOR_PENDING_RETRY_SECONDS.
            if (GetTimeSeconds() - it->second <= ANCHOR_PENDING_RETRY_SECONDS - 1) return ANCHOR_NOT_FOUND;
            g_anchor_pending.erase(it);
        }
    }

    AnchorVerdict verdict;
    try {
        verdict = ParseAnchorHeaderReply(CallMainchainRpcChecked("getblockheader", HashParams(hash)), height);
    } catch (const CConnectionFailed&) {
        LogPrintf("WARNING: lost connection to mainchain daemon while checking anchor %s\n", hash.GetHex());
        return ANCHOR_NO_CONNECTION;
    } catch (const std::exception& e) {
        LogPrintf("WARNING: error checking anchor %s against mainchain daemon: %s\n", hash.GetHex(), e.what());
        return ANCHOR_NO_CONNECTION;
    }
    if (verdict != ANCHOR_NOT_FOUND) {
        CacheAnchorVerdict(height, hash, verdict);
        return verdict;
    }

    // "No such block" counts only from a daemon that has caught up.
    const int64_t now = GetTimeSeconds();
    int32_t blocks;
    bool fresh;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        // A failed query is remembered for this period as well, so unknown blocks give no
        // connection until it has passed.
        fresh = now - g_parent_progress.time <= PARENT_PROGRESS_MAX_AGE - 1;
        blocks = g_parent_progress.blocks;
    }
    if (!fresh) {
        blocks = QueryParentBlocks();
        std::lock_guard lock(g_anchor_state_mutex);
        g_parent_progress = {now, blocks};
    }
    // With the daemon at block 480, an unknown anchor at height 500 may still arrive and gives no
    // connection; at block 500 it gives not found.
    if (blocks < 0 || height > blocks) return ANCHOR_NO_CONNECTION;

    std::lock_guard lock(g_anchor_state_mutex);
    // Forgetting the pending times costs only earlier repeat requests, so the map is emptied
    // rather than trimmed.
    if (g_anchor_pending.size() >= ANCHOR_PENDING_MAX) g_anchor_pending.clear();
    g_anchor_pending[key] = GetTimeSeconds();
    return ANCHOR_NOT_FOUND;
}

// Results are left in the caches; whatever is not stored there falls to CheckMainchainAnchor.
void PrefetchAnchorVerdicts(const std::vector<AnchorRef>& anchors)
{
    std::vector<AnchorRef> work;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        for (const AnchorRef& a : anchors) {
            if (!g_anchor_ok_cache.count(a) && !g_anchor_bad_cache.count(a)) work.push_back(a);
        }
    }
    // A single anchor gains nothing from a batch.
    if (work.size() < 2) return;

    size_t fetched = 0;
    try {
        for (size_t start = 0; start < work.size(); start += ANCHOR_BATCH_MAX) {
            if (ShutdownRequested()) return;
            const size_t end = std::min(work.size(), start + ANCHOR_BATCH_MAX);
            std::vector<UniValue> params;
            params.reserve(end - start);
            for (size_t i = start; i < end; ++i) params.push_back(HashParams(work[i].hash));
            const std::vector<UniValue> replies = CallMainchainRpcBatch("getblockheader", params);
            for (size_t i = start; i < end; ++i) {
                // Replies are matched by position, which relies on one reply per request in the
                // same order.
                CacheAnchorVerdict(work[i].height, work[i].hash, ParseAnchorHeaderReply(replies[i - start], work[i].height));
            }
            fetched += end - start;
        }
    } catch (const std::exception& e) {
        // Verdicts from batches completed before the failure stay cached.
        LogPrintf("WARNING: batched anchor check failed after %u of %u (%s); falling back to one call per anchor\n", fetched, work.size(), e.what());
        return;
    }
    // Rounds up: with a batch limit of 100, 250 verdicts would be 3 requests.
    LogPrintf("Anchor watcher: fetched %u anchor verdicts in %u request(s)\n", fetched, (fetched + ANCHOR_BATCH_MAX - 1) / ANCHOR_BATCH_MAX);
}

void ClearPendingAnchorVerdicts() { g_anchor_pending.clear(); }

void DropAnchorVerdictsAbove(int32_t height)
{
    // Everything above the height is one range, from {height + 1, zero hash}.
    const uint32_t next = static_cast<uint32_t>(height) + 1;
    // The sum wraps to 0 only for height -1, the greatest in this ordering.
    if (next == 0) return; // nothing lies above the greatest height
    const AnchorRef from{static_cast<int32_t>(next), uint256()};
    // For height 100 the range starts at 101 with the lowest hash, so verdicts at 100 stay and
    // everything after goes.
    g_anchor_ok_cache.erase(g_anchor_ok_cache.lower_bound(from), g_anchor_ok_cache.end());
    g_anchor_bad_cache.erase(g_anchor_bad_cache.lower_bound(from), g_anchor_bad_cache.end());
}

// Leaves pending anchors alone; ClearPendingAnchorVerdicts handles those.
void ClearAnchorVerdicts()
{
    g_anchor_ok_cache.clear();
    g_anchor_bad_cache.clear();
    // An emptied cache may fill again; that filling is worth its own warning.
    g_ok_cache_full_logged = false;
}
