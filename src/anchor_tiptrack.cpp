/*
 * Follows the parent chain's tip through daemon calls and refreshes the state that depends on it.
 * TrackParentTip compares the daemon's best hash with g_last_parent_tip; on a change
 * MainchainUnchangedHeight looks for the fork, verdicts above it are dropped, and
 * ScanNewMainchainBlocks reads blocks backwards before it updates finality. With an unchanged tip
 * only finality is recomputed, from the stored height. Dropping the verdicts comes first, so that
 * later checks do not rest on answers from the abandoned parent branch.
 */
#include <anchor_tiptrack.h>

#include <anchor.h>
#include <anchor_checkpoints.h>
#include <anchor_finality.h>
#include <common/args.h>
#include <logging.h>
#include <mainchainrpc.h>
#include <primitives/chainmode.h>
#include <shutdown.h>

#include <exception>
#include <mutex>

uint256 g_last_parent_tip;
int32_t g_parent_tip_height{-1};

namespace {

UniValue HashParam(const uint256& hash)
{
    UniValue params(UniValue::VARR);
    params.push_back(hash.GetHex());
    return params;
}

} // namespace

std::optional<uint256> GetMainchainBestBlockHash()
{
    UniValue reply;
    try {
        reply = CallMainchainRpcChecked("getbestblockhash", UniValue(UniValue::VARR));
    } catch (const std::exception& e) {
        LogPrint(BCLog::NET, "Could not reach mainchain daemon for getbestblockhash: %s\n", e.what());
        return std::nullopt;
    }
    // JSON-RPC reports success with a null error. Anything else comes from a daemon that did
    // answer, hence a warning rather than the debug line used for a failed call.
    if (!reply["error"].isNull()) {
        LogPrintf("WARNING: error from mainchain getbestblockhash: %s\n", reply["error"].write());
        return std::nullopt;
    }
    const UniValue& result = reply["result"];
    if (!result.isStr()) return std::nullopt;
    return uint256S(result.get_str());
}

std::optional<MainchainHeaderInfo> GetMainchainHeaderInfo(const uint256& hash)
{
    UniValue reply;
    try {
        reply = CallMainchainRpcChecked("getblockheader", HashParam(hash));
    } catch (const std::exception& e) {
        LogPrint(BCLog::NET, "Could not reach mainchain daemon for header %s: %s\n", hash.GetHex(), e.what());
        return std::nullopt;
    }
    if (!reply["error"].isNull()) return std::nullopt;
    const UniValue& result = reply["result"];
    if (!result.isObject()) return std::nullopt;
    const UniValue& height = result["height"];
    const UniValue& confirmations = result["confirmations"];
    if (!height.isNum() || !confirmations.isNum()) return std::nullopt;
    MainchainHeaderInfo info;
    try {
        // getInt throws on a fraction or on a value outside the target type.
        info.height = height.getInt<int32_t>();
        info.confirmations = confirmations.getInt<int64_t>();
    } catch (const std::exception&) {
        return std::nullopt; // not a plain in-range integer
    }
    // The genesis header has no previousblockhash; previous then stays zero and ends the caller's
    // walk.
    const UniValue& previous = result["previousblockhash"];
    if (previous.isStr()) info.previous = uint256S(previous.get_str());
    return info;
}

int32_t MainchainUnchangedHeight(const uint256& previous_tip)
{
    if (previous_tip.IsNull()) return -1;
    uint256 current = previous_tip;
    int32_t depth = 0;
    do {
        if (ShutdownRequested()) return -1;
        const std::optional<MainchainHeaderInfo> info = GetMainchainHeaderInfo(current);
        if (!info) {
            LogPrint(BCLog::NET, "Anchor: could not classify the parent chain tip move at %s; re-checking every anchor\n", current.GetHex());
            return -1;
        }
        // A block on the best chain has at least 1 confirmation; one off it reports -1. If the old
        // tip was 500 and the fork is at 498, the walk asks about 500, 499 and 498 and returns 498
        // with depth 2. A plain extension returns the old tip's own height at depth 0.
        if (info->confirmations > 0) {
            if (depth >= 1) {
                LogPrintf("Anchor: parent chain reorganized %d block(s) deep, forking at height %d; anchor verdicts at or below that height are unaffected and are kept, everything above is re-checked\n",
                          depth, info->height);
            }
            return info->height;
        }
        if (info->previous.IsNull()) return -1;
        current = info->previous;
        // Depth 2016 is still looked up, so a reorganization of exactly PARENT_REORG_MAX_DEPTH
        // blocks is measured and only a deeper one is given up.
        ++depth;
    } while (depth <= PARENT_REORG_MAX_DEPTH);
    LogPrintf("Anchor: parent chain reorganized more than %d blocks deep; re-checking every anchor from scratch\n", PARENT_REORG_MAX_DEPTH);
    return -1;
}

void ScanNewMainchainBlocks(ChainstateManager& chainman, const uint256& new_tip)
{
    uint256 scanned;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        scanned = g_last_scanned_parent_tip;
    }
    const int32_t limit = static_cast<int32_t>(g_args.GetIntArg("-poscheckpointscan", 100));

    int32_t tip_height;
    try {
        const UniValue reply = CallMainchainRpcChecked("getblockheader", HashParam(new_tip));
        if (!reply["error"].isNull() || !reply["result"].isObject() || !reply["result"]["height"].isNum()) return;
        int64_t wide;
        try {
            wide = reply["result"]["height"].getInt<int64_t>();
        } catch (const std::exception&) {
            return; // not a plain in-range integer
        }
        tip_height = static_cast<int32_t>(wide);
    } catch (const std::exception& e) {
        LogPrintf("WARNING: could not read the height of parent tip %s: %s\n", new_tip.GetHex(), e.what());
        return;
    }
    if (tip_height < 0) return;

    bool complete = true;
    // A limit of 0 or less skips the walk but leaves complete true, so the scan tip still moves to
    // new_tip.
    if (limit > 0) {
        uint256 current = new_tip;
        // 64-bit: the stop height may lie below INT32_MIN for huge limits.
        int64_t height = tip_height;
        // With tip 1000 and limit 100, stop is 900 and blocks 1000 down to 901 are scanned.
        // Reaching the stop counts as complete even if the earlier scan tip was not met.
        const int64_t stop = int64_t{tip_height} - limit;
        while (true) {
            if (current.IsNull() || current == scanned) break;
            if (ShutdownRequested()) {
                complete = false;
                break;
            }
            uint256 previous;
            // The JSON form is tried only when the raw one fails.
            if (ScanBlockViaRaw(current, static_cast<int32_t>(height), previous) ||
                ScanBlockViaJson(current, static_cast<int32_t>(height), previous)) {
                --height;
                current = previous;
                if (height == stop) break;
                continue;
            }
            complete = false;
            break;
        }
    }

    // The scan tip stays put so that a later scan walks back towards it again. The new parent
    // height is stored and used all the same, since the burial of commitments already held depends
    // on it.
    if (!complete) {
        {
            std::lock_guard lock(g_anchor_state_mutex);
            g_parent_tip_height = tip_height;
        }
        UpdatePosFinality(chainman, tip_height);
        return;
    }
    {
        std::lock_guard lock(g_anchor_state_mutex);
        g_last_scanned_parent_tip = new_tip;
        g_parent_tip_height = tip_height;
    }
    SavePosCheckpointState();
    UpdatePosFinality(chainman, tip_height);
}

bool TrackParentTip(ChainstateManager& chainman)
{
    const std::optional<uint256> tip = GetMainchainBestBlockHash();
    if (!tip) return false;

    uint256 previous;
    {
        std::lock_guard lock(g_anchor_state_mutex);
        previous = g_last_parent_tip;
    }
    if (*tip != previous) {
        const int32_t unchanged = MainchainUnchangedHeight(previous);
        {
            // The new tip and the dropped verdicts become visible together, so no holder of the
            // mutex pairs the new tip with verdicts from the old branch.
            std::lock_guard lock(g_anchor_state_mutex);
            g_last_parent_tip = *tip;
            ClearPendingAnchorVerdicts();
            if (unchanged < 0) {
                ClearAnchorVerdicts();
            } else {
                DropAnchorVerdictsAbove(unchanged);
            }
        }
        if (g_con_pos) ScanNewMainchainBlocks(chainman, *tip);
    } else if (g_con_pos) {
        // The finalized point can change without a parent move, for instance when the local active
        // chain has switched. A height of -1 means no scan has read one yet.
        int32_t height;
        {
            std::lock_guard lock(g_anchor_state_mutex);
            height = g_parent_tip_height;
        }
        if (height >= 0) UpdatePosFinality(chainman, height);
    }
    return true;
}
