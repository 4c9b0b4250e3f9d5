// The mining command table and the helpers every mining command file uses.
#include <rpc/mining.h>

#include <key_io.h>
#include <node/context.h>
#include <rpc/mining_common.h>
#include <rpc/server.h>
#include <script/standard.h>

#include <algorithm>
#include <array>

namespace mining {

// The IsHex test has to come first: ParseHexBytes stops at the first non-hex character, so a
// damaged text could otherwise reach the stream as a shorter run of bytes. A false return can
// leave block partly filled, so a caller may use it only after true.
bool DecodeBlockExact(CBlock& block, const std::string& hex)
{
    if (!IsHex(hex)) return false;
    const std::vector<unsigned char> bytes = ParseHexBytes(hex);
    try {
        CDataStream stream(std::span<const uint8_t>(bytes), SER_NETWORK, NET_PROTOCOL_VERSION);
        stream >> block;
        // Leftover bytes mean the text held more than the block: a complete block followed by "00"
        // leaves one byte unread and gives false.
        return stream.empty();
    } catch (const std::exception&) {
        return false;
    }
}

std::string BlockToHex(const CBlock& block, int flags)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION | flags);
    stream << block;
    return ToHexString(stream.unread());
}

CKey DecodeKeyOrThrow(const UniValue& value, const std::string& message)
{
    CKey key = DecodeSecret(value.get_str());
    if (!key.IsValid()) throw MakeRPCError(-5, message);
    return key;
}

std::string ReversedHex(const std::vector<unsigned char>& bytes32)
{
    // The length is not checked here; bytes 01 02 03 give "030201".
    std::vector<unsigned char> reversed(bytes32.rbegin(), bytes32.rend());
    return ToHexString(reversed);
}

std::string KeyHex(const CPubKey& key) { return ToHexString(std::span<const unsigned char>(key.begin(), key.size())); }

CPubKey PubKeyFromBytes(const std::vector<unsigned char>& bytes)
{
    CPubKey key(bytes);
    // The key's size follows from its header byte, so 33 bytes that start with 04, which announces
    // 65, do not match and give the invalid key.
    if (key.size() != bytes.size()) return CPubKey();
    return key;
}

CScript TrueWitnessScript() { return GetScriptForDestination(WitnessV0ScriptHash(CScript() << OP_TRUE)); }

CConnman* ConnmanOf(node::NodeContext& node) { return node.connman.get(); }

CConnman& GetConnmanFromContext(node::NodeContext& node)
{
    // The reference returned below is borrowed: the node context keeps ownership of the manager.
    CConnman* connman = ConnmanOf(node);
    if (connman == nullptr) throw MakeRPCError(-31, "Error: Peer-to-peer functionality missing or disabled");
    return *connman;
}

} // namespace mining

void RegisterMiningCommands(RPCCommandTable& t)
{
    // The table is static because appendCommand is handed the address of each entry, which has to
    // stay valid after this function returns. The size is written out and must change together
    // with the rows.
    static const std::array<CRPCCommand, 30> commands{{
        {"mining", &getnetworkhashps},
        {"mining", &getmininginfo},
        {"mining", &prioritisetransaction},
        {"mining", &getblocktemplate},
        {"generating", &combineblocksigs},
        {"generating", &generateposblock},
        {"generating", &getposblocktemplate},
        {"generating", &submitposblock},
        {"util", &vrfprove},
        {"util", &vrfverify},
        {"util", &getblsregistration},
        {"util", &musigaggregatepubkey},
        {"util", &musignonce},
        {"util", &musigpartialsign},
        {"util", &musigaggregate},
        {"util", &musigverify},
        {"mining", &submitheader},
        {"generating", &getnewblockhex},
        {"generating", &getcompactsketch},
        {"generating", &consumecompactsketch},
        {"generating", &consumegetblocktxn},
        {"generating", &finalizecompactblock},
        {"mining", &testproposedblock},
        {"mining", &submitblock},
        {"hidden", &generatetoaddress},
        {"hidden", &generatetodescriptor},
        {"hidden", &generateblock},
        {"util", &estimatesmartfee},
        {"hidden", &estimaterawfee},
        {"hidden", &generate},
    }};
    // The loop variable is a reference so that &command points into the static array and not at a
    // copy that dies with the iteration.
    for (const CRPCCommand& command : commands) t.appendCommand(command.m_name, &command);
}
