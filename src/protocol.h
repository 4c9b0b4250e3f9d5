// Peer message payloads and the building of outgoing messages.
//
// The frame header, inventory items, service-flag names and the message-type
// list are the vocabulary the wire framing and the peer layer share.
//
// An OutgoingMessage is a type name and a payload; PeerMessageBuilder serializes
// its arguments with a ByteVectorWriter (SER_NETWORK and the version agreed
// with the peer). The payload records below are read with an ordinary
// Unserialize from the received message's CDataStream; a reader's failure
// is the I/O failure, which the message processor turns into a verdict on
// the peer. The wire framing of messages belongs to the connection layer.
#ifndef KORVANE_PROTOCOL_H
#define KORVANE_PROTOCOL_H

#include <netaddress.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <serialize.h>
#include <streams.h>
#include <uint256.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

/** An outgoing message: its type name and payload. */
struct OutgoingMessage {
    std::string m_type;
    std::vector<unsigned char> data;
};

static constexpr size_t MESSAGE_START_SIZE = 4;
static constexpr size_t COMMAND_FIELD_SIZE = 12;
static constexpr size_t CHECKSUM_FIELD_SIZE = 4;
static constexpr size_t FRAME_HEADER_SIZE = MESSAGE_START_SIZE + COMMAND_FIELD_SIZE + 4 + CHECKSUM_FIELD_SIZE;
/** The largest payload a reader accepts. */
static constexpr uint32_t MAX_FRAME_PAYLOAD = 16'000'000;

/** The 24-byte header before every framed message: message start, command
 *  (zero-padded ASCII), payload size (LE) and the first 4 bytes of the
 *  payload's double SHA-256. */
class CFrameHeader
{
public:
    std::array<unsigned char, MESSAGE_START_SIZE> m_message_start{};
    std::array<char, COMMAND_FIELD_SIZE> m_command{};
    uint32_t m_payload_size{std::numeric_limits<uint32_t>::max()};
    std::array<uint8_t, CHECKSUM_FIELD_SIZE> m_checksum{};

    CFrameHeader() = default;
    /** command: at most 12 characters (longer is a programming error). */
    CFrameHeader(const std::array<unsigned char, MESSAGE_START_SIZE>& message_start, const char* command, uint32_t payload_size);

    /** The command up to its first zero byte. */
    std::string GetCommand() const;
    /** Printable bytes up to the first zero byte, only zeros after it. */
    bool HasValidCommand() const;

    SERIALIZE_METHODS(CFrameHeader, obj) { READWRITE(obj.m_message_start, obj.m_command, obj.m_payload_size, obj.m_checksum); }
};

/** Builds messages with the stream version agreed with one peer. */
class PeerMessageBuilder
{
    const int nVersion;

public:
    explicit PeerMessageBuilder(int version) : nVersion(version) {}

    template <typename... Args>
    OutgoingMessage Build(int flags, std::string msg_type, Args&&... args) const
    {
        OutgoingMessage msg;
        msg.m_type = std::move(msg_type);
        ByteVectorWriter{SER_NETWORK, flags | nVersion, msg.data, 0, std::forward<Args>(args)...};
        return msg;
    }
    template <typename... Args>
    OutgoingMessage Build(std::string msg_type, Args&&... args) const
    {
        return Build(0, std::move(msg_type), std::forward<Args>(args)...);
    }
};

/** Inventory kinds (low 30 bits) and the witness flag (bit 30). */
static constexpr uint32_t INV_TYPE_MASK = 0x3FFFFFFF;
static constexpr uint32_t INV_WITNESS_FLAG = 1u << 30;
enum InvType : uint32_t {
    INV_TX = 1,
    INV_BLOCK = 2,
    INV_FILTERED_BLOCK = 3,
    INV_CMPCT_BLOCK = 4,
    INV_WTX = 5,
    INV_WITNESS_TX = INV_TX | INV_WITNESS_FLAG,
    INV_WITNESS_BLOCK = INV_BLOCK | INV_WITNESS_FLAG,
};

/** An inventory item: type and hash (36 bytes). */
class CInv
{
public:
    uint32_t type{0};
    uint256 hash;

    CInv() = default;
    CInv(uint32_t typeIn, const uint256& hashIn) : type(typeIn), hash(hashIn) {}

    /** "witness-" for bit 30, then the kind's text; throws std::out_of_range
     *  for a kind without one. */
    std::string GetCommand() const;
    /** "<command> <hash>", or "0x%08x <hash>" for an unknown kind. */
    std::string ToString() const;
    /** Types 1, 5 and 0x40000001. */
    bool IsGenTxMsg() const { return type == INV_TX || type == INV_WTX || type == INV_WITNESS_TX; }

    SERIALIZE_METHODS(CInv, obj) { READWRITE(obj.type, obj.hash); }

    friend bool operator==(const CInv& a, const CInv& b) { return a.type == b.type && a.hash == b.hash; }
    friend bool operator<(const CInv& a, const CInv& b) { return a.type < b.type || (a.type == b.type && a.hash < b.hash); }
};

/** The text of one service bit: its name, else "UNKNOWN[2^n]". */
std::string ServiceFlagToString(size_t bit);
/** The texts of every set bit, lowest first. */
std::vector<std::string> ServiceFlagsToStrings(uint64_t flags);
/** What the node wants from an outbound peer advertising services. */
NodeServices PreferredServices(NodeServices services);
/** Whether the node has left its initial block download; written by the
 *  peer layer on every tip update, read only by PreferredServices. */
void SetInitialSyncDone(bool done);
extern std::atomic<bool> g_initial_sync_done;

/** The 40 message types of the peer protocol, in a fixed order. */
const std::vector<std::string>& AllMessageTypes();

/** The block locator: hashes from the tip back towards genesis. */
struct CBlockLocator {
    std::vector<uint256> vHave;

    CBlockLocator() = default;
    explicit CBlockLocator(std::vector<uint256>&& have) : vHave(std::move(have)) {}

    /** The writer's version (not when hashing), then the hashes. */
    template <typename Stream> void Serialize(Stream& s) const
    {
        if (!(s.GetType() & SER_GETHASH)) ::Serialize(s, int32_t(s.GetVersion()));
        ::Serialize(s, vHave);
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        if (!(s.GetType() & SER_GETHASH)) {
            int32_t version;
            ::Unserialize(s, version);
        }
        ::Unserialize(s, vHave);
    }
    bool IsNull() const { return vHave.empty(); }
};

/** Indexes written as differences: each is the gap after the previous one plus one. */
struct DifferenceFormatter {
    uint64_t m_shift = 0;

    template <typename Stream, typename I> void Ser(Stream& s, I v)
    {
        if (v < m_shift || v >= std::numeric_limits<uint64_t>::max()) ThrowIoFailure("differential value overflow");
        WriteCompactSize(s, v - m_shift);
        m_shift = uint64_t(v) + 1;
    }
    template <typename Stream, typename I> void Unser(Stream& s, I& v)
    {
        uint64_t n = ReadCompactSize(s);
        m_shift += n;
        if (m_shift < n || m_shift >= std::numeric_limits<uint64_t>::max() || m_shift < std::numeric_limits<I>::min() ||
            m_shift > std::numeric_limits<I>::max()) {
            ThrowIoFailure("differential value overflow");
        }
        v = I(m_shift++);
    }
};

/** Indexes of wanted transactions of a block, ascending. */
class BlockTransactionsRequest
{
public:
    uint256 blockhash;
    std::vector<uint16_t> indexes;

    SERIALIZE_METHODS(BlockTransactionsRequest, obj) { READWRITE(obj.blockhash, Using<VectorFormatter<DifferenceFormatter>>(obj.indexes)); }
};

/** Transactions of a block, answering a request. */
class BlockTransactions
{
public:
    uint256 blockhash;
    std::vector<SharedTransaction> txn;

    BlockTransactions() = default;
    explicit BlockTransactions(const BlockTransactionsRequest& req) : blockhash(req.blockhash), txn(req.indexes.size()) {}

    SERIALIZE_METHODS(BlockTransactions, obj) { READWRITE(obj.blockhash, obj.txn); }
};

/** A transaction sent in full inside a compact block, with its index. */
struct PrefilledTransaction {
    uint16_t index{0};
    SharedTransaction tx;

    SERIALIZE_METHODS(PrefilledTransaction, obj) { READWRITE(COMPACTSIZE(obj.index), obj.tx); }
};

/** A compact block: header, nonce, 6-byte short ids and prefilled transactions. */
class CBlockHeaderAndShortTxIDs
{
    /** Short-identifier keys, derived after reading; never serialized. */
    uint64_t shorttxidk0{0}, shorttxidk1{0};

public:
    static constexpr int SHORTTXIDS_LENGTH = 6;

    CBlockHeader header;
    uint64_t nonce{0};
    std::vector<uint64_t> shorttxids;
    std::vector<PrefilledTransaction> prefilledtxn;

    CBlockHeaderAndShortTxIDs() = default;

    /** Derives the short-identifier keys from the header and the nonce. */
    void FillShortTxIDSelector();
    uint64_t GetShortIDKey0() const { return shorttxidk0; }
    uint64_t GetShortIDKey1() const { return shorttxidk1; }
    size_t BlockTxCount() const { return shorttxids.size() + prefilledtxn.size(); }

    template <typename Stream> void Serialize(Stream& s) const
    {
        ::Serialize(s, header);
        ::Serialize(s, nonce);
        ::Serialize(s, Using<VectorFormatter<CustomUintFormatter<SHORTTXIDS_LENGTH>>>(shorttxids));
        ::Serialize(s, prefilledtxn);
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        ::Unserialize(s, header);
        ::Unserialize(s, nonce);
        ::Unserialize(s, Using<VectorFormatter<CustomUintFormatter<SHORTTXIDS_LENGTH>>>(shorttxids));
        ::Unserialize(s, prefilledtxn);
        if (BlockTxCount() > std::numeric_limits<uint16_t>::max()) ThrowIoFailure("indexes overflowed 16 bits");
        FillShortTxIDSelector();
    }
};

/** A Bloom filter as a peer loads it; size limits are checked after reading. */
struct BloomFilterLoad {
    std::vector<unsigned char> vData;
    uint32_t nHashFuncs{0};
    uint32_t nTweak{0};
    uint8_t nFlags{0};

    SERIALIZE_METHODS(BloomFilterLoad, obj) { READWRITE(obj.vData, obj.nHashFuncs, obj.nTweak, obj.nFlags); }
};

/** A committee member's share for a block. */
struct CommitteeShare {
    uint256 block_hash;
    CPubKey pubkey;
    std::vector<unsigned char> share1, share2, share3, share4;

    SERIALIZE_METHODS(CommitteeShare, obj) { READWRITE(obj.block_hash, obj.pubkey, obj.share1, obj.share2, obj.share3, obj.share4); }
};

/** The "version" payload fields this node sends. */
struct VersionPayload {
    int32_t version{NET_PROTOCOL_VERSION};
    uint64_t services{0};
    int64_t time{0};
    uint64_t their_services{0};
    CService their_addr;
    uint64_t our_services{0};
    uint64_t nonce{0};
    std::string user_agent;
    int32_t start_height{0};
    bool relay{true};

    /** Built with stream version 209 (no VERSION_ADDR_V2): legacy address forms. */
    template <typename Stream> void Serialize(Stream& s) const
    {
        ::Serialize(s, version);
        ::Serialize(s, services);
        ::Serialize(s, time);
        ::Serialize(s, their_services);
        ::Serialize(s, their_addr);
        ::Serialize(s, our_services);
        ::Serialize(s, CService());
        ::Serialize(s, nonce);
        ::Serialize(s, user_agent);
        ::Serialize(s, start_height);
        ::Serialize(s, relay);
    }
};

/** The key under which an outpoint enters a Bloom filter (36 bytes). */
std::vector<unsigned char> OutpointBloomKey(const COutPoint& outpoint);

/** The block-filter record served in binary: type, block hash, encoded filter. */
struct BlockFilterRecord {
    uint8_t filter_type{0};
    uint256 block_hash;
    std::vector<unsigned char> encoded_filter;

    SERIALIZE_METHODS(BlockFilterRecord, obj) { READWRITE(obj.filter_type, obj.block_hash, obj.encoded_filter); }
};

#endif // KORVANE_PROTOCOL_H
