// The two finality points over RPC: immediate finality with the rival
// certificates that hold the next block back, and checkpoint finality with
// the parent-chain commitments behind it.
#include <rpc/pos.h>

#include <anchor_checkpoints.h>
#include <anchor_finality.h>
#include <common/args.h>
#include <pos/configured.h>
#include <rpc/pos_util.h>
#include <rpc/server_util.h>
#include <rpc/util.h>
#include <univalue.h>
#include <validation_chainstate.h>
#include <validation_finality.h>

namespace {

UniValue CheckpointRecordToJson(const PosCheckpointRecord& record)
{
    UniValue obj(UniValue::VOBJ);
    obj.pushKV("blockhash", record.committed_hash.GetHex());
    obj.pushKV("height", uint64_t{record.committed_height});
    obj.pushKV("drx_height", record.parent_height);
    obj.pushKV("drx_hash", record.parent_hash.GetHex());
    return obj;
}

std::vector<RPCResult> CheckpointRecordDoc()
{
    return {
        {RPCResult::Type::STR_HEX, "blockhash", "the checkpointed block"},
        {RPCResult::Type::NUM, "height", "its claimed height"},
        {RPCResult::Type::NUM, "drx_height", "parent-chain height of the commitment"},
        {RPCResult::Type::STR_HEX, "drx_hash", "parent-chain block containing it"},
    };
}

} // namespace

RPCHelpMan getposfinality()
{
    return RPCHelpMan{
        "getposfinality",
        "\nThe immediate-finality point of this node and what, if anything, is holding the next one: a\n"
        "quorum-certified block becomes final after -posfinalitydelayms on the active chain, and not while a\n"
        "competing quorum certificate at its height awaits its block (at most -posfinalityholdms).\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "finalized_height", "height of the immediately-finalized block, or -1"},
                      {RPCResult::Type::STR_HEX, "finalized_hash", /*optional=*/true, "its hash (when finalized_height >= 0)"},
                      {RPCResult::Type::NUM, "window_ms", "the observation window in milliseconds"},
                      {RPCResult::Type::NUM, "hold_ms", "the competing-certificate hold in milliseconds"},
                      {RPCResult::Type::ARR, "held_by", "competing certificates whose blocks are still awaited",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::NUM, "height", "height of the contested block"},
                                {RPCResult::Type::STR_HEX, "hash", "the competing block's hash"},
                            }},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getposfinality", "")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            RequirePosChain();
            ChainstateManager& chainman = GetChainmanOrThrow(request.m_context);
            const PosFinalityInfo info = PosGetFinalityInfo(chainman);
            UniValue result(UniValue::VOBJ);
            result.pushKV("finalized_height", info.height);
            if (info.height >= 0) result.pushKV("finalized_hash", info.hash.GetHex());
            result.pushKV("window_ms", PosFinalityDelayMs());
            result.pushKV("hold_ms", PosFinalityHoldMs());
            UniValue held(UniValue::VARR);
            for (const auto& [height, hash] : info.rivals) {
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("height", height);
                entry.pushKV("hash", hash.GetHex());
                held.push_back(entry);
            }
            result.pushKV("held_by", held);
            return result;
        }};
}

RPCHelpMan getcheckpointinfo()
{
    return RPCHelpMan{
        "getcheckpointinfo",
        "\nFor Proof-of-Stake chains: returns the checkpoints observed on the parent chain and the current finality "
        "point (the highest checkpointed-and-buried block on the active chain).\n"
        "A block becomes checkpoint-final once a parent-chain transaction committing it (see getcheckpointpayload)\n"
        "is buried -poscheckpointdepth blocks deep; conflicts list commitments to blocks that are not on this\n"
        "node's active chain although it has passed their height (a long-range-fork alarm).\n",
        {},
        RPCResult{RPCResult::Type::OBJ, "", "",
                  {
                      {RPCResult::Type::NUM, "depth", "the checkpoint depth as configured"},
                      {RPCResult::Type::NUM, "finalized_height", "height of the checkpoint-finalized block, or -1"},
                      {RPCResult::Type::STR_HEX, "finalized_hash", /*optional=*/true, "hash of the finalized block"},
                      {RPCResult::Type::ARR, "checkpoints", "every observed commitment",
                       {{RPCResult::Type::OBJ, "", "", CheckpointRecordDoc()}}},
                      {RPCResult::Type::ARR, "conflicts", "commitments naming blocks off the active chain",
                       {{RPCResult::Type::OBJ, "", "", CheckpointRecordDoc()}}},
                      {RPCResult::Type::ARR, "configured", "the static checkpoints, ascending by height",
                       {
                           {RPCResult::Type::OBJ, "", "",
                            {
                                {RPCResult::Type::NUM, "height", "the pinned height"},
                                {RPCResult::Type::STR_HEX, "blockhash", "the required block hash at that height"},
                            }},
                       }},
                  }},
        RPCExampleText{FormatCliExample("getcheckpointinfo", "")},
        [](const RPCHelpMan&, const JSONRPCRequest&) -> UniValue {
            RequirePosChain();
            UniValue result(UniValue::VOBJ);
            result.pushKV("depth", g_args.GetIntArg("-poscheckpointdepth", 2016));
            int32_t height{-1};
            uint256 hash;
            if (GetPosFinalizedCheckpoint(height, hash) && height >= 0) {
                result.pushKV("finalized_height", height);
                result.pushKV("finalized_hash", hash.GetHex());
            } else {
                result.pushKV("finalized_height", -1);
            }
            UniValue checkpoints(UniValue::VARR);
            for (const PosCheckpointRecord& record : GetCheckpointCommitments()) {
                checkpoints.push_back(CheckpointRecordToJson(record));
            }
            result.pushKV("checkpoints", checkpoints);
            UniValue conflicts(UniValue::VARR);
            for (const PosCheckpointRecord& record : GetCheckpointConflicts()) {
                conflicts.push_back(CheckpointRecordToJson(record));
            }
            result.pushKV("conflicts", conflicts);
            UniValue configured(UniValue::VARR);
            for (const auto& [pinned, required] : GetStaticCheckpoints()) {
                UniValue entry(UniValue::VOBJ);
                entry.pushKV("height", pinned);
                entry.pushKV("blockhash", required.GetHex());
                configured.push_back(entry);
            }
            result.pushKV("configured", configured);
            return result;
        }};
}
