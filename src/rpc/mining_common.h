// What the mining command files share: the factories the table binds, the
// block and relay-structure hex forms, the key and node-service readers.
// Internal to the mining commands (rpc/mining*.cpp).
#ifndef KORVANE_RPC_MINING_COMMON_H
#define KORVANE_RPC_MINING_COMMON_H

#include <key.h>
#include <primitives/block.h>
#include <pubkey.h>
#include <script/script.h>
#include <rpc/util.h>
#include <serialize.h>
#include <streams.h>
#include <util/strencodings.h>

#include <string>
#include <vector>

class CConnman;
namespace node {
struct NodeContext;
}

// ---- factories, in table order ----------------------------------------------
RPCHelpMan getnetworkhashps();
RPCHelpMan getmininginfo();
RPCHelpMan prioritisetransaction();
RPCHelpMan getblocktemplate();
RPCHelpMan combineblocksigs();
RPCHelpMan generateposblock();
RPCHelpMan getposblocktemplate();
RPCHelpMan submitposblock();
RPCHelpMan vrfprove();
RPCHelpMan vrfverify();
RPCHelpMan getblsregistration();
RPCHelpMan musigaggregatepubkey();
RPCHelpMan musignonce();
RPCHelpMan musigpartialsign();
RPCHelpMan musigaggregate();
RPCHelpMan musigverify();
RPCHelpMan submitheader();
RPCHelpMan getnewblockhex();
RPCHelpMan getcompactsketch();
RPCHelpMan consumecompactsketch();
RPCHelpMan consumegetblocktxn();
RPCHelpMan finalizecompactblock();
RPCHelpMan testproposedblock();
RPCHelpMan submitblock();
RPCHelpMan generatetoaddress();
RPCHelpMan generatetodescriptor();
RPCHelpMan generateblock();
RPCHelpMan estimatesmartfee();
RPCHelpMan estimaterawfee();
RPCHelpMan generate();

namespace mining {

/** The full block form (witness data and proof solution) read from hex: the
 *  text must be hex and hold exactly one block, nothing after it. */
[[nodiscard]] bool DecodeBlockExact(CBlock& block, const std::string& hex);

/** The block serialized at the network version combined with flags. */
std::string BlockToHex(const CBlock& block, int flags = 0);

/** obj read from the bytes ParseHexBytes gives for hex (reading stops at the
 *  first non-hex character); the stream's error propagates; bytes after the
 *  object are ignored. */
template <typename T>
void ReadFromHexBytes(T& obj, const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHexBytes(hex);
    CDataStream stream(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
    stream >> obj;
}

/** obj written at the network version with witness data, as lowercase hex. */
template <typename T>
std::string WriteToHex(const T& obj)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << obj;
    return ToHexString(stream.unread());
}

/** A WIF key of the selected chain read from a JSON string; -5 message when
 *  the text is no valid key. The key lives in locked memory. */
CKey DecodeKeyOrThrow(const UniValue& value, const std::string& message);

/** A public key's bytes (33 or 65, as its header says) as hex. */
std::string KeyHex(const CPubKey& key);

/** A public key from bytes whose count is the length their header byte
 *  announces (33 for 02/03, 65 for 04/06/07); invalid otherwise. Not
 *  checked against the curve. */
CPubKey PubKeyFromBytes(const std::vector<unsigned char>& bytes);

/** The version-0 witness script hash of OP_TRUE: a signblockscript whose
 *  witness is the single byte OP_TRUE. */
CScript TrueWitnessScript();

/** 32 bytes shown as a 256-bit value: hex of the bytes in reverse order. */
std::string ReversedHex(const std::vector<unsigned char>& bytes32);

/** The node's connection manager, or null when the node runs without one
 *  (the node context does not hold one yet). */
CConnman* ConnmanOf(node::NodeContext& node);
/** The same, or -31 "Error: Peer-to-peer functionality missing or disabled". */
CConnman& GetConnmanFromContext(node::NodeContext& node);

} // namespace mining

#endif // KORVANE_RPC_MINING_COMMON_H
