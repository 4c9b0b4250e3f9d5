// The enclave-asset command ("valmora"): an account id derived from its
// registered key set and, with the asset's policy key, the taproot enclave
// the asset's units are held in.
#ifndef KORVANE_RPC_VALMORA_H
#define KORVANE_RPC_VALMORA_H

#include <pubkey.h>
#include <script/script.h>

#include <span>

class CRPCCommand;
class RPCCommandTable;
class RPCHelpMan;

/** BIP341's point H, a key with no known private key: the enclave is spent
 *  only through its leaves. */
inline constexpr const char* kEnclaveInternalKeyHex = "50929b74c1a04954b78b4b6035e97a5e078a5a0f28ec96d547bfee9ace803ac0";
/** The chain's tapscript leaf version. */
inline constexpr int ENCLAVE_LEAF_VERSION = 0xc4;

/** <first> OP_CHECKSIGVERIFY <policy> OP_CHECKSIG (68 bytes). */
CScript BuildEnclaveLeafScript(const CSchnorrPubKey& first, const CSchnorrPubKey& policy);

RPCHelpMan getvalmoraaccount();

void RegisterValmoraRPCCommands(RPCCommandTable& table);
/** The entries RegisterValmoraRPCCommands appends. */
std::span<const CRPCCommand> ValmoraRPCCommands();

#endif // KORVANE_RPC_VALMORA_H
