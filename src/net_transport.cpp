/*
 * Frames outgoing payloads and cuts a received byte stream back into messages. On the receiving
 * side ReadBytes fills the header buffer first and then the payload, advancing the caller's span
 * past what it used. The caller repeats this until Complete() holds, takes the message with
 * GetMessage, and only then offers the bytes left over, because a complete message consumes
 * nothing more. A broken stream and a finished message both end in Reset, which clears positions,
 * hash state and payload together.
 */
#include <net_transport.h>

#include <logging.h>
#include <random.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <algorithm>
#include <cassert>
#include <cstring>

// The checksum is the start of a double SHA-256 of the payload. The second pass can use the same
// object for input and output because Write takes the bytes in before Finalize overwrites them.
void V1TransportSerializer::PrepareHeader(const OutgoingMessage& msg, std::vector<unsigned char>& header) const
{
    uint256 hash;
    CSHA256().Write(msg.data.data(), msg.data.size()).Finalize(hash.begin());
    CSHA256().Write(hash.begin(), 32).Finalize(hash.begin());
    CFrameHeader hdr(m_message_start, msg.m_type.c_str(), uint32_t(msg.data.size()));
    std::memcpy(hdr.m_checksum.data(), hash.begin(), CHECKSUM_FIELD_SIZE);
    header.reserve(FRAME_HEADER_SIZE);
    ByteVectorWriter{SER_NETWORK, INIT_PROTO_VERSION, header, 0, hdr};
}

V1TransportDeserializer::V1TransportDeserializer(const MessageStartBytes& message_start, NodeId node_id)
    : m_message_start(message_start), m_peer_id(node_id), m_header_buffer(SER_NETWORK, INIT_PROTO_VERSION),
      m_payload(SER_NETWORK, INIT_PROTO_VERSION)
{
    Reset();
}

// These fields have to go back together. A cached hash left behind would be returned by
// PayloadHash for the next message, and a stale position would make the next bytes land in the
// wrong place.
void V1TransportDeserializer::Reset()
{
    m_payload_hasher.Reset();
    m_payload_hash.SetNull();
    m_reading_payload = false;
    m_header_buffer.clear();
    m_header_buffer.resize(FRAME_HEADER_SIZE);
    // A fresh stream: the storage of an abandoned payload is released (and wiped).
    m_payload = CDataStream(SER_NETWORK, m_payload.GetVersion());
    m_payload_capacity = 0;
    m_header_pos = 0;
    m_payload_pos = 0;
}

void V1TransportDeserializer::SetStreamVersion(int version)
{
    m_header_buffer.SetVersion(version);
    m_payload.SetVersion(version);
}

int V1TransportDeserializer::readHeader(std::span<const uint8_t> msg_bytes)
{
    // Takes no more than the header still lacks: with 20 of 24 bytes held and 100 offered, 4 are
    // copied and 96 stay in the caller's span for the payload.
    const uint32_t copy = std::min<uint32_t>(FRAME_HEADER_SIZE - m_header_pos, uint32_t(msg_bytes.size()));
    std::memcpy(m_header_buffer.data() + m_header_pos, msg_bytes.data(), copy);
    m_header_pos += copy;
    if (m_header_pos < FRAME_HEADER_SIZE) return int(copy);
    try {
        m_header_buffer >> m_header;
    } catch (const std::exception&) {
        LogPrint(BCLog::NET, "Header error: Unable to deserialize, peer=%d\n", m_peer_id);
        return -1;
    }
    if (m_header.m_message_start != m_message_start) {
        LogPrint(BCLog::NET, "Header error: Wrong MessageStart %s received, peer=%d\n", ToHexString(m_header.m_message_start), m_peer_id);
        return -1;
    }
    if (m_header.m_payload_size > MAX_FRAME_PAYLOAD) {
        LogPrint(BCLog::NET, "Header error: Size too large (%s, %u bytes), peer=%d\n", FilterSafeChars(m_header.GetCommand()),
                 m_header.m_payload_size, m_peer_id);
        return -1;
    }
    // Set only after the size limit has passed, since readPayload allocates by the announced size.
    // If that size is 0, Complete() is true from here on.
    m_reading_payload = true;
    return int(copy);
}

int V1TransportDeserializer::readPayload(std::span<const uint8_t> msg_bytes)
{
    // Bytes beyond this payload belong to the next message. With 100 announced, 90 held and 50
    // offered, 10 are taken.
    const uint32_t remaining = m_header.m_payload_size - m_payload_pos;
    const uint32_t copy = std::min<uint32_t>(remaining, uint32_t(std::min<size_t>(msg_bytes.size(), UINT32_MAX)));
    if (m_payload.size() < uint64_t(m_payload_pos) + copy) {
        // Grow to at most 256 KiB past the bytes received and never beyond
        // the announced size, whatever the header claims. The new buffer is
        // allocated at exactly that size and the bytes so far moved with one
        // copy; the old buffer is wiped as it is released.
        const uint32_t grown_size = uint32_t(std::min<uint64_t>(m_header.m_payload_size, uint64_t(m_payload_pos) + copy + PAYLOAD_GROWTH_LIMIT));
        // With 1 MiB announced and a first chunk of 64 KiB, the buffer becomes 320 KiB. Once the
        // message is complete its size equals the announced size, so no unused tail reaches the
        // reader.
        CDataStream grown(SER_NETWORK, m_payload.GetVersion());
        grown.reserve(grown_size);
        grown.resize(grown_size);
        if (m_payload_pos > 0) std::memcpy(grown.data(), m_payload.data(), m_payload_pos);
        m_payload = std::move(grown);
        m_payload_capacity = grown_size;
    }
    m_payload_hasher.Write(msg_bytes.data(), copy);
    std::memcpy(m_payload.data() + m_payload_pos, msg_bytes.data(), copy);
    m_payload_pos += copy;
    return int(copy);
}

int V1TransportDeserializer::ReadBytes(std::span<const uint8_t>& msg_bytes)
{
    const int ret = m_reading_payload ? readPayload(msg_bytes) : readHeader(msg_bytes);
    if (ret < 0) {
        Reset();
        return -1;
    }
    msg_bytes = msg_bytes.subspan(size_t(ret));
    return ret;
}

const uint256& V1TransportDeserializer::PayloadHash() const
{
    assert(Complete() && "Complete()");
    if (m_payload_hash.IsNull()) {
        CSHA256 outer;
        uint8_t first[CSHA256::OUTPUT_SIZE];
        // Finalize runs on a copy, which leaves the running hasher unchanged and lets this method
        // stay const. The result is cached for later calls.
        CSHA256(m_payload_hasher).Finalize(first);
        outer.Write(first, sizeof(first)).Finalize(m_payload_hash.begin());
    }
    return m_payload_hash;
}

ReceivedMessage V1TransportDeserializer::GetMessage(int64_t time_us, bool& reject)
{
    reject = false;
    // This refers to m_payload_hash, which Reset nulls, so the comparison and the logging below
    // must come before Reset. A rejected message is still returned in full.
    const uint256& hash = PayloadHash();
    ReceivedMessage msg(std::move(m_payload));
    msg.m_type = m_header.GetCommand();
    msg.m_receive_time = time_us;
    msg.m_payload_size = m_header.m_payload_size;
    msg.m_wire_size = m_header.m_payload_size + uint32_t(FRAME_HEADER_SIZE);
    uint32_t first4;
    std::memcpy(&first4, hash.begin(), sizeof(first4));
    RandAddEvent(first4);
    if (std::memcmp(hash.begin(), m_header.m_checksum.data(), CHECKSUM_FIELD_SIZE) != 0) {
        LogPrint(BCLog::NET, "Header error: Wrong checksum (%s, %u bytes), expected %s was %s, peer=%d\n", FilterSafeChars(msg.m_type),
                 msg.m_payload_size, ToHexString(std::span{hash.begin(), CHECKSUM_FIELD_SIZE}), ToHexString(m_header.m_checksum), m_peer_id);
        reject = true;
    } else if (!m_header.HasValidCommand()) {
        LogPrint(BCLog::NET, "Header error: Invalid message type (%s, %u bytes), peer=%d\n", FilterSafeChars(msg.m_type), msg.m_payload_size,
                 m_peer_id);
        reject = true;
    }
    // The moved-from stream starts afresh with the stream's type and version.
    m_payload = CDataStream(SER_NETWORK, msg.m_payload.GetVersion());
    Reset();
    return msg;
}
