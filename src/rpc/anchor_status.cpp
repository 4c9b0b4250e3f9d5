// The parent-chain side of the node over RPC: the tip's anchor with the
// parent daemon's verdict on it, the anchoring flags and counters, the
// recovery set, the reconciliation monitor, and the parent-call counts.
// The parent daemon is asked without g_chain_lock; a daemon that fails
// shows as its verdict word, never as an error of the command.
#include <rpc/pos.h>

#include <anchor.h>
#include <anchor_checkpoints.h>
#include <anchor_escape.h>
#include <anchor_flags.h>
#include <anchor_reconcile.h>
#include <anchor_watch.h>
#include <mainchainrpc.h>
#include <primitives/chainmode.h>
#include <rpc/pos_util.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <univalue.h>
#include <validation_chainstate.h>
#include <validation_finality.h>

#include <algorithm>
#include <cstring>

// Reports anchoring state through two commands, each a function returning an RPCHelpMan that joins
// the declared help and result layout to a lambda that builds the reply when the command runs.
// Both lambdas call RequireAnchorChain first and then fill a UniValue object key by key, so a
// pushed key and its RPCResult entry must change together. getanchorstatus copies the tip's fields
// into locals under g_chain_lock, releases it, and works from the copies; its other values are
// read one after another, so the reply is not a single atomic snapshot. getmainchainrpcstats reads
// no chain state, just the call counters.
RPCHelpMan getanchorstatus()
{
    // The entries marked optional are the ones the lambda pushes under a condition: reconcile
    // itself, the two rival_cert fields and patience_remaining. The rest are pushed on every
    // successful call, so a field made conditional below needs the mark here too.
    return RPCHelpMan{
        "getanchorstatus",
        "\nReturns information about the chain tip's parent chain (Rudezu) anchor and the connection to the parent "
        "chain daemon.\nOnly available on chains with con_rudezu_anchor enabled.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::BOOL, "validateanchor", "whether anchors are validated against the parent daemon"},
                      {RPCResult::Type::NUM, "tipheight", "height of the active chain's tip"},
                      {RPCResult::Type::NUM, "anchorheight", "parent-chain height the tip names as its anchor"},
                      {RPCResult::Type::STR_HEX, "anchorhash", "parent-chain block hash the tip names"},
                      {RPCResult::Type::STR, "anchorstatus",
                       "\"ok\", \"not_found\", \"stale\", \"height_mismatch\", \"no_connection\" or \"not_validated\""},
                      {RPCResult::Type::TIMESTAMP, "lastposfinalreject",
                       "time of the most recent rival branch refused at the proof-of-stake finality gate; 0 = none since "
                       "start-up. Recent refusals while the tip stands still point to a contested parent-chain fork"},
                      {RPCResult::Type::BOOL, "unvalidatedbyprompt",
                       "validation is off because the parent daemon was unreachable at start-up and the user chose to "
                       "continue, not because it was configured off"},
                      {RPCResult::Type::BOOL, "parentbackonline", "the parent daemon answers again; validation resumes only on restart"},
                      {RPCResult::Type::NUM, "parentwatchtouches",
                       "parent-chain events touching watched outputs; a wallet refreshes its parent-chain balance when "
                       "this moves"},
                      {RPCResult::Type::NUM, "unverifiedescapingstalls",
                       "sub-quorum (escaping-stall) blocks accepted without checking their parent-chain evidence"},
                      {RPCResult::Type::NUM, "lastunverifiedescapingstall", "height of the most recent such block, -1 = none"},
                      {RPCResult::Type::ARR, "recoveryset", "blocks the anchor watcher holds invalidated for recovery",
                       {{RPCResult::Type::STR_HEX, "", "block hash"}}},
                      {RPCResult::Type::OBJ, "reconcile", /*optional=*/true, "finality reconciliation (proof-of-stake chains only)",
                       {
                           {RPCResult::Type::BOOL, "enabled", "-posreconcile"},
                           {RPCResult::Type::STR, "state", "\"inactive\", \"tracking\" or \"released\""},
                           {RPCResult::Type::NUM, "rival_cert_height", /*optional=*/true,
                            "height of the rival branch's highest quorum-certified block"},
                           {RPCResult::Type::STR_HEX, "rival_cert_hash", /*optional=*/true, "hash of that block"},
                           {RPCResult::Type::NUM, "patience_remaining", /*optional=*/true,
                            "seconds of -posreconcilepatience still to run before a release can happen"},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getanchorstatus", "") + FormatCurlExample("getanchorstatus", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequireAnchorChain();
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            // These defaults are what a node without an active tip reports: height -1, anchor
            // height 0 and an all-zero hash.
            int32_t tip_height{-1};
            uint32_t anchor_height{0};
            uint256 anchor_hash;
            {
                // The inner braces end the lock's scope before the verdict is requested, so a slow
                // parent daemon cannot hold up other users of the chain lock. The tip pointer
                // stays inside the scope as well; only plain copies leave it. Height, anchor
                // height and anchor hash are read under one lock and so describe the same block,
                // though the tip may have moved on by the time the reply is sent.
                ChainLock lock(g_chain_lock);
                if (const CBlockIndex* tip = chainman.ActiveTip()) {
                    tip_height = tip->nHeight;
                    anchor_height = tip->m_anchor_height;
                    anchor_hash = tip->m_anchor_hash;
                }
            }
            // Loaded once, so that the reported flag and the decision below to ask for a verdict
            // agree even if the global changes meanwhile.
            const bool validate = g_validate_anchor.load();
            UniValue result(UniValue::VOBJ);
            result.pushKV("validateanchor", validate);
            result.pushKV("tipheight", tip_height);
            // Widened to 64 bits without a sign change, so a large unsigned height such as
            // 3000000000 is not printed as a negative number.
            result.pushKV("anchorheight", uint64_t{anchor_height});
            result.pushKV("anchorhash", anchor_hash.GetHex());
            std::string word = "not_validated";
            // A null hash means there is no tip or the tip names no anchor, so there is nothing to
            // check. The word then stays "not_validated" even while validateanchor is true.
            if (validate && !anchor_hash.IsNull()) {
                word = AnchorVerdictText(CheckMainchainAnchor(static_cast<int32_t>(anchor_height), anchor_hash));
            }
            result.pushKV("anchorstatus", word);
            result.pushKV("lastposfinalreject", GetLastPosFinalReject());
            result.pushKV("unvalidatedbyprompt", g_anchor_unvalidated_by_prompt.load());
            result.pushKV("parentbackonline", g_parent_back_online.load());
            result.pushKV("parentwatchtouches", GetParentWatchTouches());
            // Count and last height come from one returned struct rather than two separate getter
            // calls.
            const UnverifiedEscapingStalls stalls = GetUnverifiedEscapingStalls();
            result.pushKV("unverifiedescapingstalls", stalls.count);
            result.pushKV("lastunverifiedescapingstall", stalls.last_height);
            std::vector<uint256> recovery = GetAnchorRecoverySet();
            // Sorting gives the same set the same order on each call, whatever order the getter
            // returns. memcmp compares the stored bytes as unsigned values, which need not match
            // the order of the printed hex strings.
            std::sort(recovery.begin(), recovery.end(), [](const uint256& a, const uint256& b) {
                return std::memcmp(a.begin(), b.begin(), a.size()) < 0;
            });
            UniValue set(UniValue::VARR);
            for (const uint256& hash : recovery) set.push_back(hash.GetHex());
            result.pushKV("recoveryset", set);
            if (g_con_pos) {
                const ReconcileStatus status = GetReconcileStatus();
                UniValue reconcile(UniValue::VOBJ);
                reconcile.pushKV("enabled", g_reconcile_options.enabled);
                reconcile.pushKV("state", status.reported ? status.state : std::string("inactive"));
                // A negative height means no rival certificate is known, and both fields are left
                // out together. Height 0 still counts as a real block.
                if (status.reported && status.rival_height >= 0) {
                    reconcile.pushKV("rival_cert_height", status.rival_height);
                    reconcile.pushKV("rival_cert_hash", status.rival_hash.GetHex());
                }
                // Left out at zero, so a missing field means no wait is being reported, not that a
                // release has happened; state tells that. For example, a reported status with
                // rival height -1 and patience 0 yields just enabled and state.
                if (status.reported && status.patience_remaining > 0) {
                    reconcile.pushKV("patience_remaining", status.patience_remaining);
                }
                result.pushKV("reconcile", reconcile);
            }
            return result;
        }};
}

// Copies the running counters without resetting them, so a rate comes from the difference of two
// samples: 1200 calls, then 1260 a minute later, is one call per second. Several clients can
// sample independently without disturbing each other.
RPCHelpMan getmainchainrpcstats()
{
    return RPCHelpMan{
        "getmainchainrpcstats",
        "\nReturns how many RPC calls this node has made to the parent chain (Rudezu) daemon since startup, in total "
        "and per method.\nEvery call opens a fresh connection. Sampling twice around a known interval measures the "
        "standing load: the anchor watcher polls every -anchorpollinterval seconds and re-checks anchors whose "
        "verdict is not cached, so a sudden jump across a parent-chain tip change means cached verdicts were "
        "discarded.\nOnly available on chains with con_rudezu_anchor enabled.\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "calls", "total parent-daemon calls since start-up, failed calls included"},
                      {RPCResult::Type::OBJ_USER_KEYS, "bymethod", "calls per parent-daemon method",
                       {{RPCResult::Type::NUM, "method", "number of calls of that method"}}},
                  }},
        RPCExampleText{FormatCliExample("getmainchainrpcstats", "") + FormatCurlExample("getmainchainrpcstats", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            RequireAnchorChain();
            UniValue bymethod(UniValue::VOBJ);
            for (const auto& [method, count] : GetMainchainRpcCallsByMethod()) bymethod.pushKV(method, count);
            UniValue result(UniValue::VOBJ);
            // Read separately, after the per-method counts, so a parent call counted between the
            // two reads can make the total exceed the sum of bymethod.
            result.pushKV("calls", GetMainchainRpcCallCount());
            result.pushKV("bymethod", bymethod);
            return result;
        }};
}
