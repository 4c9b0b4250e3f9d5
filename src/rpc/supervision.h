// The supervised-asset commands ("supervision"): asset ids, signing
// messages and record scripts for an issuer whose keys stay off the node,
// private submission to this node's producer, and the registry's state.
// Also the argument readers the command bodies share; each throws its fixed
// JSON-RPC error and reads nothing but its argument and the chain settings.
#ifndef KORVANE_RPC_SUPERVISION_H
#define KORVANE_RPC_SUPERVISION_H

#include <primitives/asset.h>
#include <pubkey.h>
#include <script/script.h>
#include <supervision.h>

#include <span>
#include <string>

class CRPCCommand;

class RPCCommandTable;
class RPCHelpMan;
class UniValue;

/** -1 "supervised assets are not scheduled on this chain
 *  (supervised_assets_height is 0)" unless an activation height is set. */
void RequireSupervisedAssetsScheduled();

/** 64 hex digits in display order; else -8 "asset must be 32 bytes of hex". */
CAsset ParseAssetIdArg(const std::string& text);
/** 64 hex digits in byte order naming a valid x-only point; else -8 naming
 *  the argument. */
CSchnorrPubKey ParseXOnlyKeyArg(const std::string& text, const std::string& name);
/** Hex is the script itself; else an address of the chain; else -5 "target
 *  is neither an address nor a scriptPubKey". */
CScript ParseTargetScriptArg(const std::string& text);
/** Arguments 1-4 (kind, asset, target, oldkey) as a record without its
 *  signature. */
SupervisionRecord ParseSupervisionRecordArgs(const UniValue& params);

RPCHelpMan getsupervisedassetid();
RPCHelpMan getsupervisionrecordhash();
RPCHelpMan buildsupervisionrecord();
RPCHelpMan getsupervisionunfreezehash();
RPCHelpMan getsupervisedassets();
RPCHelpMan getassetfreezes();
RPCHelpMan isassetfrozen();
RPCHelpMan decodesupervisionscript();
RPCHelpMan addsupervisionrecordoutput();
RPCHelpMan setsupervisionunfreezesig();
RPCHelpMan submitsupervisionrecord();
RPCHelpMan getsupervisionsubmissions();

/** Appends the twelve commands above in the order listed. */
void RegisterSupervisionRPCCommands(RPCCommandTable& table);
/** The entries RegisterSupervisionRPCCommands appends, in its order. */
std::span<const CRPCCommand> SupervisionRPCCommands();

#endif // KORVANE_RPC_SUPERVISION_H
