/*
 * Derives the short-id keys of compact blocks, builds and checks frame headers, and turns
 * inventory types and service bits into text. The key derivation and the outpoint key both
 * serialize into a temporary CDataStream with a fixed type and version, so their bytes do not
 * depend on the version agreed with a peer. CInv::ToString relies on GetCommand throwing for a
 * kind it cannot name. One atomic flag is shared state: SetInitialSyncDone stores it and
 * PreferredServices loads it.
 */
#include <protocol.h>

#include <crypto/sha256.h>
#include <hash.h>
#include <tinyformat.h>

#include <cassert>
#include <stdexcept>

// Hashes the serialized header followed by the nonce with a single SHA-256 and keeps 64-bit words
// 0 and 1 as the keys. Call it again after changing either field, or the keys go stale;
// Unserialize calls it last for that reason.
void CBlockHeaderAndShortTxIDs::FillShortTxIDSelector()
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << header << nonce;
    CSHA256 hasher;
    hasher.Write(reinterpret_cast<const unsigned char*>(stream.data()), stream.size());
    uint256 shorttxidhash;
    hasher.Finalize(shorttxidhash.begin());
    shorttxidk0 = shorttxidhash.GetUint64(0);
    shorttxidk1 = shorttxidhash.GetUint64(1);
}

std::vector<unsigned char> OutpointBloomKey(const COutPoint& outpoint)
{
    CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
    stream << outpoint;
    const auto* p = reinterpret_cast<const unsigned char*>(stream.data());
    return std::vector<unsigned char>(p, p + stream.size());
}

std::atomic<bool> g_initial_sync_done{false};

CFrameHeader::CFrameHeader(const std::array<unsigned char, MESSAGE_START_SIZE>& message_start, const char* command, uint32_t payload_size)
    : m_message_start(message_start), m_payload_size(payload_size)
{
    size_t i = 0;
    // Bytes past the name keep the zeros from the member initializer. A 12-character name fills
    // the field and leaves i at 12, where the assert expects the terminator.
    for (; i < COMMAND_FIELD_SIZE && command[i] != 0; ++i) m_command[i] = command[i];
    assert(command[i] == 0 && "pszCommand[i] == 0");
}

std::string CFrameHeader::GetCommand() const
{
    size_t len = 0;
    while (len < COMMAND_FIELD_SIZE && m_command[len] != 0) ++len;
    return std::string(m_command.data(), len);
}

bool CFrameHeader::HasValidCommand() const
{
    for (size_t i = 0; i < COMMAND_FIELD_SIZE; ++i) {
        const unsigned char c = static_cast<unsigned char>(m_command[i]);
        if (c == 0) {
            // "tx" followed by ten zeros passes, but a nonzero byte after the first zero fails.
            // Twelve printable bytes without a zero reach the final return.
            for (size_t j = i + 1; j < COMMAND_FIELD_SIZE; ++j) {
                if (m_command[j] != 0) return false;
            }
            return true;
        }
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::string CInv::GetCommand() const
{
    std::string cmd;
    if (type & INV_WITNESS_FLAG) cmd.append("witness-");
    // Type 0x40000001 has the flag bit set and masks to 1, giving "witness-tx".
    const uint32_t masked = type & INV_TYPE_MASK;
    switch (masked) {
    case INV_TX: return cmd.append("tx");
    case INV_BLOCK: return cmd.append("block");
    case INV_FILTERED_BLOCK: return cmd.append("merkleblock");
    case INV_CMPCT_BLOCK: return cmd.append("cmpctblock");
    case INV_WTX: return cmd.append("wtx");
    default: throw std::out_of_range(tinyformat::format("CInv::GetCommand(): type=%d unknown type", int32_t(type)));
    }
}

std::string CInv::ToString() const
{
    try {
        return tinyformat::format("%s %s", GetCommand(), hash.ToString());
    } catch (const std::out_of_range&) {
        // Type 7 has no name, so it prints as 0x00000007 and the hash.
        return tinyformat::format("0x%08x %s", type, hash.ToString());
    }
}

std::string ServiceFlagToString(size_t bit)
{
    // The bit must be below 64, since a wider shift is undefined.
    const uint64_t flag = uint64_t{1} << bit;
    switch (flag) {
    case NODE_NETWORK: return "NETWORK";
    case NODE_BLOOM: return "BLOOM";
    case NODE_WITNESS: return "WITNESS";
    case NODE_COMPACT_FILTERS: return "COMPACT_FILTERS";
    case NODE_NETWORK_LIMITED: return "NETWORK_LIMITED";
    case NODE_REPLACE_BY_FEE: return "REPLACE_BY_FEE";
    default: return tinyformat::format("UNKNOWN[2^%u]", bit);
    }
}

std::vector<std::string> ServiceFlagsToStrings(uint64_t flags)
{
    std::vector<std::string> names;
    for (size_t bit = 0; bit < 64; ++bit) {
        if (flags & (uint64_t{1} << bit)) names.push_back(ServiceFlagToString(bit));
    }
    return names;
}

NodeServices PreferredServices(NodeServices services)
{
    // Until the initial sync is done, a limited peer is still measured against NODE_NETWORK.
    if ((services & NODE_NETWORK_LIMITED) && g_initial_sync_done.load()) return NODE_NETWORK_LIMITED | NODE_WITNESS;
    return NODE_NETWORK | NODE_WITNESS;
}

void SetInitialSyncDone(bool done) { g_initial_sync_done.store(done); }

const std::vector<std::string>& AllMessageTypes()
{
    // Built once on the first call, so the returned reference stays valid afterwards.
    static const std::vector<std::string> types{
        "version",     "verack",      "sendheaders", "sendcmpct",    "wtxidrelay",  "sendaddrv2",   "addr",       "addrv2",
        "getaddr",     "inv",         "getdata",     "notfound",     "getblocks",   "getheaders",   "headers",    "block",
        "tx",          "mempool",     "merkleblock", "filterload",   "filteradd",   "filterclear",  "feefilter",  "ping",
        "pong",        "cmpctblock",  "getblocktxn", "blocktxn",     "getcfilters", "cfilter",      "getcfheaders", "cfheaders",
        "getcfcheckpt", "cfcheckpt",  "posproposal", "poscmpctprop", "getposprop",  "posshare",     "poscert",    "getposcert",
    };
    return types;
}
