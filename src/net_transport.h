// V1 framing of peer messages: each message is a 24-byte CFrameHeader and
// its payload. The serializer builds headers; the deserializer turns the
// received byte stream back into messages, checking the message start, the
// size limit (refused before any payload byte), the checksum and the type.
// A deserializer belongs to one connection's receive path (no lock of its
// own); the payload is hashed as it arrives and grows at most 256 KiB ahead
// of the bytes received.
#ifndef KORVANE_NET_TRANSPORT_H
#define KORVANE_NET_TRANSPORT_H

#include <crypto/sha256.h>
#include <protocol.h>
#include <streams.h>
#include <uint256.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using NodeId = int64_t;
using MessageStartBytes = std::array<unsigned char, MESSAGE_START_SIZE>;

/** The stream version before a peer's version is known. */
static constexpr int INIT_PROTO_VERSION = 209;

/** One message taken from the byte stream. Moved, not copied. */
class ReceivedMessage
{
public:
    CDataStream m_payload;
    int64_t m_receive_time{0}; // microseconds
    uint32_t m_payload_size{0};
    uint32_t m_wire_size{0};
    std::string m_type;

    explicit ReceivedMessage(CDataStream&& payload) : m_payload(std::move(payload)) {}
};

class TransportSerializer
{
public:
    /** Writes the 24 header bytes of msg into header (empty before). */
    virtual void PrepareHeader(const OutgoingMessage& msg, std::vector<unsigned char>& header) const = 0;
    virtual ~TransportSerializer() = default;
};

class V1TransportSerializer : public TransportSerializer
{
    MessageStartBytes m_message_start;

public:
    explicit V1TransportSerializer(const MessageStartBytes& message_start) : m_message_start(message_start) {}
    void PrepareHeader(const OutgoingMessage& msg, std::vector<unsigned char>& header) const override;
};

class TransportDeserializer
{
public:
    /** No byte of the next message has arrived. */
    virtual bool IsIdle() const = 0;
    /** A whole message waits to be taken out with GetMessage. */
    virtual bool Complete() const = 0;
    virtual void SetStreamVersion(int version) = 0;
    /** Consumes bytes (advancing msg_bytes); -1 on a broken stream, after
     *  which the object is back at its start. */
    virtual int ReadBytes(std::span<const uint8_t>& msg_bytes) = 0;
    /** The complete message; reject is set for a bad checksum or type. */
    virtual ReceivedMessage GetMessage(int64_t time_us, bool& reject) = 0;
    virtual ~TransportDeserializer() = default;
};

class V1TransportDeserializer final : public TransportDeserializer
{
    MessageStartBytes m_message_start;
    const NodeId m_peer_id;
    CSHA256 m_payload_hasher;
    mutable uint256 m_payload_hash;
    bool m_reading_payload{false};
    CDataStream m_header_buffer;
    CFrameHeader m_header;
    CDataStream m_payload;
    uint32_t m_header_pos{0};
    uint32_t m_payload_pos{0};
    /** Bytes reserved for the payload being received. */
    uint32_t m_payload_capacity{0};

    int readHeader(std::span<const uint8_t> msg_bytes);
    int readPayload(std::span<const uint8_t> msg_bytes);
    void Reset();

public:
    /** The payload buffer never grows more than this ahead of the data. */
    static constexpr uint32_t PAYLOAD_GROWTH_LIMIT = 256 * 1024;

    V1TransportDeserializer(const MessageStartBytes& message_start, NodeId node_id);

    bool IsIdle() const override { return m_header_pos == 0; }
    bool Complete() const override { return m_reading_payload && m_payload_pos == m_header.m_payload_size; }
    void SetStreamVersion(int version) override;
    int ReadBytes(std::span<const uint8_t>& msg_bytes) override;
    ReceivedMessage GetMessage(int64_t time_us, bool& reject) override;
    /** The payload's double SHA-256; only for a complete message. */
    const uint256& PayloadHash() const;
    /** Bytes reserved for the message being received (for memory bounds). */
    size_t BufferedPayloadCapacity() const { return m_payload_capacity; }
};

#endif // KORVANE_NET_TRANSPORT_H
