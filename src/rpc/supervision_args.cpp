// The supervision unit's gate and argument readers, and its command table.
#include <rpc/supervision.h>

#include <chainparams_globals.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <script/destination_io.h>
#include <script/standard.h>
#include <univalue.h>
#include <util/strencodings.h>

// Compares with 1 rather than 0, so a negative height counts as unscheduled too. It looks at the
// configured height alone: once a height is set, the call passes even before the chain has reached
// it.
void RequireSupervisedAssetsScheduled()
{
    if (g_supervised_assets_height < 1) {
        throw MakeRPCError(-1, "supervised assets are not scheduled on this chain (supervised_assets_height is 0)");
    }
}

CAsset ParseAssetIdArg(const std::string& text)
{
    if (!IsHex(text) || text.size() != 64) throw MakeRPCError(-8, "asset must be 32 bytes of hex");
    uint256 id;
    // SetHex reads display order, so text ending in 01 stores 01 as the first byte. Keys take the
    // other direction: ParseXOnlyKeyArg keeps the first two digits as the first byte.
    id.SetHex(text);
    return CAsset(id);
}

CSchnorrPubKey ParseXOnlyKeyArg(const std::string& text, const std::string& name)
{
    if (!IsHex(text) || text.size() != 64) {
        throw MakeRPCError(-8, name + " must be 32 bytes of hex (a BIP340 x-only public key)");
    }
    const std::vector<unsigned char> bytes = ParseHexBytes(text);
    const CSchnorrPubKey key(bytes);
    // The right length is not enough: the 32 bytes are an x coordinate, and not every such value
    // lies on the curve.
    if (!key.IsFullyValid()) throw MakeRPCError(-8, name + " is not a valid x-only public key");
    return key;
}

CScript ParseTargetScriptArg(const std::string& text)
{
    // Hex is tried first and is not checked for being a meaningful script; text that is not hex
    // falls through to the address decoder.
    if (IsHex(text)) {
        const std::vector<unsigned char> bytes = ParseHexBytes(text);
        return CScript(bytes.begin(), bytes.end());
    }
    const CTxDestination dest = DecodeDestination(text);
    if (!IsValidDestination(dest)) throw MakeRPCError(-5, "target is neither an address nor a scriptPubKey");
    return GetScriptForDestination(dest);
}

namespace {

// Copies the key in stored order without reversing it, so GetHex on the result would show the
// key's bytes backwards.
uint256 KeyBytes(const CSchnorrPubKey& key)
{
    uint256 out;
    std::copy(key.begin(), key.end(), out.begin());
    return out;
}

} // namespace

// The kind is settled first, since it decides which later arguments are read: rotations need both
// keys, a freeze needs the target, and a pause needs neither.
SupervisionRecord ParseSupervisionRecordArgs(const UniValue& params)
{
    SupervisionRecord record;
    const std::string& kind = params[0].get_str();
    // Pause and freeze share one record kind. They differ only in the target: a freeze gets a
    // script's hash below, while a pause leaves the target as constructed.
    if (kind == "freeze" || kind == "pause") {
        record.kind = SUPERVISION_FREEZE;
    } else if (kind == "rotateoperational") {
        record.kind = SUPERVISION_ROTATE_OPERATIONAL;
    } else if (kind == "rotaterecovery") {
        record.kind = SUPERVISION_ROTATE_RECOVERY;
    } else {
        throw MakeRPCError(-8, "kind must be one of freeze, pause, rotateoperational, rotaterecovery");
    }
    record.asset = ParseAssetIdArg(params[1].get_str());
    if (record.kind != SUPERVISION_FREEZE) {
        record.target = KeyBytes(ParseXOnlyKeyArg(params[2].get_str(), "newkey"));
        record.replaced_key = KeyBytes(ParseXOnlyKeyArg(params[3].get_str(), "oldkey"));
        // Both values went through KeyBytes, so this compares the keys themselves, whatever the
        // letter case of the hex.
        if (record.target == record.replaced_key) throw MakeRPCError(-8, "newkey and oldkey are the same key");
    } else if (kind == "freeze") {
        record.target = FreezeTargetHash(ParseTargetScriptArg(params[2].get_str()));
    }
    return record;
}

std::span<const CRPCCommand> SupervisionRPCCommands()
{
    // Static storage is required: the command table keeps pointers to these entries and does not
    // own them. The array is built once, on the first call.
    static const CRPCCommand commands[] = {
        {"supervision", &getsupervisedassetid},
        {"supervision", &getsupervisionrecordhash},
        {"supervision", &buildsupervisionrecord},
        {"supervision", &getsupervisionunfreezehash},
        {"supervision", &getsupervisedassets},
        {"supervision", &getassetfreezes},
        {"supervision", &isassetfrozen},
        {"supervision", &decodesupervisionscript},
        {"supervision", &addsupervisionrecordoutput},
        {"supervision", &setsupervisionunfreezesig},
        {"supervision", &submitsupervisionrecord},
        {"supervision", &getsupervisionsubmissions},
    };
    return commands;
}

void RegisterSupervisionRPCCommands(RPCCommandTable& table)
{
    // The loop variable must stay a reference, because a copy would leave the table with the
    // address of a dead local.
    for (const CRPCCommand& c : SupervisionRPCCommands()) table.appendCommand(c.m_name, &c);
}
