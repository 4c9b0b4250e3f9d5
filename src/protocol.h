// Peer message payloads and the building of outgoing messages.
//
// A PeerMessage is a type name and a payload; PeerMessageBuilder serializes
// its arguments with a ByteVectorWriter (SER_NETWORK and the version agreed
// with the peer). The payload records below are read with an ordinary
// Unserialize from the received message's CDataStream; a reader's failure
// is the I/O failure, which the message processor turns into a verdict on
// the peer. The wire framing of messages belongs to the connection layer.
#ifndef KORVANE_PROTOCOL_H
#define KORVANE_PROTOCOL_H

#include <netaddress.h>
#include <primitives/block.h>
#include <primitives/block_locator.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <serialize.h>
#include <streams.h>
#include <uint256.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

/** An outgoing message: its type name and payload. */
struct PeerMessage {
    std::string m_type;
    std::vector<unsigned char> data;
};

/** Builds messages with the stream version agreed with one peer. */
class PeerMessageBuilder
{
    const int nVersion;

public:
    explicit PeerMessageBuilder(int version) : nVersion(version) {}

    template <typename... Args>
    PeerMessage Build(int flags, std::string msg_type, Args&&... args) const
    {
        PeerMessage msg;
        msg.m_type = std::move(msg_type);
        ByteVectorWriter{SER_NETWORK, flags | nVersion, msg.data, 0, std::forward<Args>(args)...};
        return msg;
    }
    template <typename... Args>
    PeerMessage Build(std::string msg_type, Args&&... args) const
    {
        return Build(0, std::move(msg_type), std::forward<Args>(args)...);
    }
};

/** An inventory item: type and hash (36 bytes). */
class CInv
{
public:
    uint32_t type{0};
    uint256 hash;

    CInv() = default;
    CInv(uint32_t typeIn, const uint256& hashIn) : type(typeIn), hash(hashIn) {}

    SERIALIZE_METHODS(CInv, obj) { READWRITE(obj.type, obj.hash); }

    friend bool operator==(const CInv& a, const CInv& b) { return a.type == b.type && a.hash == b.hash; }
    friend bool operator<(const CInv& a, const CInv& b) { return a.type < b.type || (a.type == b.type && a.hash < b.hash); }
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
