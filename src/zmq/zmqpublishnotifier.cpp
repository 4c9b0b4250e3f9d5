/*
 * Turns notifications into three-frame ZeroMQ messages and manages the PUB sockets that carry
 * them. Initialize binds a socket, or borrows the one registered for the same address, and
 * Shutdown closes it with its last registered user. The notify methods build a body and pass it
 * through PublishMessage or PublishSerialized to PublishBody, which adds topic and counter and
 * sends by SendBuilt. The address map and the set of broken sockets are shared by the whole
 * process; a send that stops part-way leaves its mark there for IsZmqSocketBroken to report.
 */
#include <zmq/zmqpublishnotifier.h>

#include <chain.h>
#include <crypto/common.h>
#include <logging.h>
#include <rpc/server.h>
#include <primitives/block.h>
#include <serialize.h>
#include <streams.h>
#include <uint256.h>
#include <validation_chainstate.h>
#include <zmq/zmqutil.h>

#include <zmq.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <netdb.h>
#include <sys/socket.h>

namespace {

// Subscribers select by these texts, and ZeroMQ matches subscriptions by prefix: "hash" receives
// both hashblock and hashtx.
constexpr const char* MSG_HASHBLOCK = "hashblock";
constexpr const char* MSG_HASHTX = "hashtx";
constexpr const char* MSG_RAWBLOCK = "rawblock";
constexpr const char* MSG_RAWTX = "rawtx";
constexpr const char* MSG_SEQUENCE = "sequence";

// Every initialized publishing notifier by its address; the first one of an
// address binds the socket, the later ones share it. Touched only by
// Initialize and Shutdown, which never overlap.
std::multimap<std::string, CZMQAbstractPublishNotifier*> g_zmq_publishers_by_address;

// Sockets that hold a partial message; cleared when the socket is closed.
std::set<const void*> g_broken_sockets;

/** The hash bytes in text order (most significant first). */
std::array<unsigned char, 32> Reversed(const uint256& hash)
{
    std::array<unsigned char, 32> out;
    std::reverse_copy(hash.begin(), hash.end(), out.begin());
    return out;
}

/** Whether the host text reads as a numeric IPv4 address. Numeric only:
 *  no name is ever looked up. */
bool IsNumericIPv4(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* result = nullptr;
    // A name, the wildcard or a bracketed IPv6 literal fails to parse and so counts as not IPv4.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return false;
    const bool ipv4 = result->ai_family == AF_INET;
    freeaddrinfo(result);
    return ipv4;
}

/** ZMQ_IPV6 for an endpoint: on for a tcp:// host that is not an IPv4
 *  literal (an IPv6 literal, the wildcard or a name), off otherwise. */
int IPv6Flag(const std::string& address)
{
    const size_t tcp = address.rfind("tcp://");
    const size_t colon = address.rfind(':');
    if (tcp != 0 || colon == std::string::npos || colon < 6) return 0;
    return IsNumericIPv4(address.substr(6, colon - 6)) ? 0 : 1;
}

/** Writes serialized bytes into a message buffer of the exact size. */
class MessageWriter
{
    // Borrowed from the message being filled; the writer never frees it.
    unsigned char* m_data;
    size_t m_size;
    size_t m_pos{0};
    int m_version;

public:
    MessageWriter(void* data, size_t size, int version) : m_data(static_cast<unsigned char*>(data)), m_size(size), m_version(version) {}
    void write(std::span<const std::byte> src)
    {
        // m_pos never exceeds m_size, so the subtraction cannot wrap around.
        assert(src.size() <= m_size - m_pos);
        std::memcpy(m_data + m_pos, src.data(), src.size());
        m_pos += src.size();
    }
    template <typename T>
    MessageWriter& operator<<(const T& obj)
    {
        ::Serialize(*this, obj);
        return *this;
    }
    int GetVersion() const { return m_version; }
    int GetType() const { return SER_NETWORK; }
    size_t Written() const { return m_pos; }
};

bool SendFrame(void* sock, zmq_msg_t& msg, int flags)
{
    for (;;) {
        // On success the library takes the content and leaves msg empty; on failure the content
        // still belongs to the caller, who must close it.
        if (zmq_msg_send(&msg, sock, flags) != -1) return true;
        // A signal cut the call short; nothing was handed over.
        if (errno != EINTR) return false;
    }
}

/** Sends built messages as one multipart message and closes them all. */
ZmqSendResult SendBuilt(void* sock, zmq_msg_t* msgs, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // Every frame but the last carries ZMQ_SNDMORE, which ties them into one message: for
        // three frames the flags are SNDMORE, SNDMORE, 0.
        if (!SendFrame(sock, msgs[i], i + 1 < count ? ZMQ_SNDMORE : 0)) {
            zmqError("Unable to send ZMQ msg");
            // Frames before i were closed on their own turns, so closing starts with the one that
            // failed.
            for (size_t j = i; j < count; ++j) zmq_msg_close(&msgs[j]);
            if (i == 0) return ZmqSendResult::NOT_SENT;
            // Frames already handed over stay queued: the socket is broken.
            g_broken_sockets.insert(sock);
            return ZmqSendResult::PARTIAL;
        }
        zmq_msg_close(&msgs[i]);
    }
    return ZmqSendResult::SENT;
}

/** Builds one message of size bytes; fill writes them. */
template <typename Fill>
bool BuildFrame(zmq_msg_t& msg, size_t size, const Fill& fill)
{
    // On failure msg is not initialized, so callers close only the frames they built before it.
    if (zmq_msg_init_size(&msg, size) != 0) {
        zmqError("Unable to initialize ZMQ msg");
        return false;
    }
    // The new buffer is not zeroed, so fill has to write all size bytes.
    fill(zmq_msg_data(&msg));
    return true;
}

constexpr size_t MAX_FRAMES = 8;

} // namespace

ZmqSendResult SendMultipart(void* sock, std::initializer_list<ZmqFrame> frames)
{
    assert(frames.size() <= MAX_FRAMES);
    std::array<zmq_msg_t, MAX_FRAMES> msgs;
    // Counts the initialized entries of msgs; the rest hold indeterminate bytes and must not be
    // closed.
    size_t built = 0;
    for (const ZmqFrame& frame : frames) {
        if (!BuildFrame(msgs[built], frame.size, [&](void* out) {
                // memcpy may not be given a null pointer even for zero bytes, and an empty frame
                // may carry one.
                if (frame.size != 0) std::memcpy(out, frame.data, frame.size);
            })) {
            for (size_t i = 0; i < built; ++i) zmq_msg_close(&msgs[i]);
            return ZmqSendResult::NOT_SENT;
        }
        ++built;
    }
    // An empty frame list sends nothing and reports SENT.
    return SendBuilt(sock, msgs.data(), built);
}

bool IsZmqSocketBroken(const void* sock) { return sock != nullptr && g_broken_sockets.count(sock) != 0; }

bool CZMQAbstractPublishNotifier::Initialize(void* pcontext)
{
    assert(!psocket);
    // -rpcserialversion is fixed once the node has started.
    m_serialization_flags = GetRpcSerializationFlags();

    // Addresses are compared as text, so two spellings of one endpoint count as different. Any
    // matching entry will do, as all notifiers of an address hold the same socket.
    const auto found = g_zmq_publishers_by_address.find(address);
    if (found != g_zmq_publishers_by_address.end()) {
        LogPrint(BCLog::ZMQ, "zmq: Reusing socket for address %s\n", address);
        LogPrint(BCLog::ZMQ, "zmq: Outbound message high water mark for %s at %s is %d\n", type, address, hwm);
        // Only the handle is taken over; this notifier's hwm is not applied. If the first one set
        // 1000 and this one has 5, the socket stays at 1000.
        psocket = found->second->psocket;
        g_zmq_publishers_by_address.emplace(address, this);
        return true;
    }

    psocket = zmq_socket(pcontext, ZMQ_PUB);
    if (!psocket) {
        zmqError("Failed to create socket");
        return false;
    }

    LogPrint(BCLog::ZMQ, "zmq: Outbound message high water mark for %s at %s is %d\n", type, address, hwm);

    // The handle stays set after a failure below, so Shutdown finds no map
    // entry and clears it without closing again.
    if (zmq_setsockopt(psocket, ZMQ_SNDHWM, &hwm, sizeof(hwm)) != 0) {
        zmqError("Failed to set outbound message high water mark");
        zmq_close(psocket);
        return false;
    }
    // Options are set before zmq_bind because ZeroMQ applies most of them only to later binds.
    const int keepalive = 1;
    if (zmq_setsockopt(psocket, ZMQ_TCP_KEEPALIVE, &keepalive, sizeof(keepalive)) != 0) {
        zmqError("Failed to set SO_KEEPALIVE");
        zmq_close(psocket);
        return false;
    }
    const int ipv6 = IPv6Flag(address);
    if (zmq_setsockopt(psocket, ZMQ_IPV6, &ipv6, sizeof(ipv6)) != 0) {
        zmqError("Failed to set ZMQ_IPV6");
        zmq_close(psocket);
        return false;
    }
    if (zmq_bind(psocket, address.c_str()) != 0) {
        zmqError("Failed to bind address");
        zmq_close(psocket);
        return false;
    }

    // Registered only once the bind has succeeded, so no other notifier can borrow a handle that
    // was closed above.
    g_zmq_publishers_by_address.emplace(address, this);
    return true;
}

void CZMQAbstractPublishNotifier::Shutdown()
{
    if (!psocket) return;

    // Counted before the own entry is removed, so 1 means this is the last user. With two
    // notifiers on an address, the first Shutdown sees 2 and only leaves the map; the second sees
    // 1 and closes the socket.
    const size_t count = g_zmq_publishers_by_address.count(address);
    bool registered = false;
    const auto range = g_zmq_publishers_by_address.equal_range(address);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == this) {
            g_zmq_publishers_by_address.erase(it);
            registered = true;
            // The erased iterator is invalid, so the loop must not advance it.
            break;
        }
    }

    // A notifier whose Initialize failed is not registered, and its socket is already closed.
    if (registered && count == 1) {
        LogPrint(BCLog::ZMQ, "zmq: Close socket at address %s\n", address);
        // Unsent messages (and a partial one) are discarded.
        const int linger = 0;
        zmq_setsockopt(psocket, ZMQ_LINGER, &linger, sizeof(linger));
        zmq_close(psocket);
        // A later socket may get the same handle value and must not inherit the mark.
        g_broken_sockets.erase(psocket);
    }

    psocket = nullptr;
}

// The bytes are copied into the message, so the caller's buffer may go away after the call.
bool CZMQAbstractPublishNotifier::PublishMessage(const char* command, const void* data, size_t size)
{
    zmq_msg_t body;
    if (!BuildFrame(body, size, [&](void* out) {
            if (size != 0) std::memcpy(out, data, size);
        })) {
        return false;
    }
    return PublishBody(command, body);
}

// The body is consumed on every path, sent or not, so callers must not close it again.
bool CZMQAbstractPublishNotifier::PublishBody(const char* command, zmq_msg_t& body)
{
    assert(psocket);
    // All three frames exist before the first is sent, so a failure to
    // build one never leaves a partial message on the socket.
    std::array<zmq_msg_t, 3> msgs;
    const size_t topic_size = std::strlen(command);
    if (!BuildFrame(msgs[0], topic_size, [&](void* out) { std::memcpy(out, command, topic_size); })) {
        zmq_msg_close(&body);
        return false;
    }
    // The counter goes out as it stands before this message: 258 is sent as the bytes 02 01 00 00.
    if (!BuildFrame(msgs[2], 4, [&](void* out) { WriteLE32(static_cast<unsigned char*>(out), nSequence); })) {
        zmq_msg_close(&msgs[0]);
        zmq_msg_close(&body);
        return false;
    }
    // zmq_msg_move needs an initialized target. It moves the content without building a new body
    // and leaves body empty, ready to be closed.
    zmq_msg_init(&msgs[1]);
    zmq_msg_move(&msgs[1], &body);
    zmq_msg_close(&body);
    if (SendBuilt(psocket, msgs.data(), msgs.size()) != ZmqSendResult::SENT) return false;
    // Counted only after a complete send, so a failure leaves no gap in the numbers. After
    // 4294967295 the unsigned counter goes on at 0.
    ++nSequence;
    return true;
}

template <typename T>
bool CZMQAbstractPublishNotifier::PublishSerialized(const char* command, const T& object)
{
    // A size pass, then one write straight into the library's message
    // buffer: the bytes are copied once.
    const int version = NET_PROTOCOL_VERSION | m_serialization_flags;
    // Size and write passes must use the same version value, since its flags can change the
    // length.
    const size_t size = size_t(GetSerializeSize(object, version));
    zmq_msg_t body;
    if (!BuildFrame(body, size, [&](void* out) {
            MessageWriter writer(out, size, version);
            writer << object;
            // A shorter write would publish uninitialized bytes at the end of the buffer.
            assert(writer.Written() == size);
        })) {
        return false;
    }
    return PublishBody(command, body);
}

bool CZMQPublishHashBlockNotifier::NotifyBlock(const CBlockIndex* pindex)
{
    const uint256 hash = pindex->GetBlockHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish hashblock %s to %s\n", hash.GetHex(), address);
    const auto body = Reversed(hash);
    return PublishMessage(MSG_HASHBLOCK, body.data(), body.size());
}

bool CZMQPublishHashTransactionNotifier::NotifyTransaction(const CTransaction& transaction)
{
    const uint256 hash = transaction.GetHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish hashtx %s to %s\n", hash.GetHex(), address);
    const auto body = Reversed(hash);
    return PublishMessage(MSG_HASHTX, body.data(), body.size());
}

bool CZMQPublishRawBlockNotifier::NotifyBlock(const CBlockIndex* pindex)
{
    LogPrint(BCLog::ZMQ, "zmq: Publish rawblock %s to %s\n", pindex->GetBlockHash().GetHex(), address);
    CBlock block;
    {
        // The chain lock covers only the read; it is released before the block is serialized and
        // sent.
        ChainLock lock(g_chain_lock);
        // An empty reader counts as a failed read. Either way the false answer makes the interface
        // drop this notifier.
        if (!m_read_block || !m_read_block(block, *pindex)) {
            zmqError("Can't read block from disk");
            return false;
        }
    }
    return PublishSerialized(MSG_RAWBLOCK, block);
}

bool CZMQPublishRawTransactionNotifier::NotifyTransaction(const CTransaction& transaction)
{
    LogPrint(BCLog::ZMQ, "zmq: Publish rawtx %s to %s\n", transaction.GetHash().GetHex(), address);
    return PublishSerialized(MSG_RAWTX, transaction);
}

namespace {

bool SendSequenceMsg(CZMQAbstractPublishNotifier& notifier, const uint256& hash, char label,
                     std::optional<uint64_t> sequence = std::nullopt)
{
    // Bytes 0 to 31 hold the hash, 32 the label and 33 to 40 the sequence, so a message body is 33
    // or 41 bytes long.
    unsigned char body[32 + 1 + 8];
    const auto reversed = Reversed(hash);
    std::copy(reversed.begin(), reversed.end(), body);
    body[32] = static_cast<unsigned char>(label);
    // The test is for presence, not value: a sequence of 0 is still written and sent.
    if (sequence) WriteLE64(body + 33, *sequence);
    // Without a sequence the last 8 bytes are never set, so the length stops before them.
    return notifier.PublishMessage(MSG_SEQUENCE, body, sequence ? sizeof(body) : 33);
}

} // namespace

bool CZMQPublishSequenceNotifier::NotifyBlockConnect(const CBlockIndex* pindex)
{
    const uint256 hash = pindex->GetBlockHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish sequence block connect %s to %s\n", hash.GetHex(), address);
    // Block events pass no mempool sequence, so their body ends at the label, after 33 bytes.
    return SendSequenceMsg(*this, hash, 'C');
}

bool CZMQPublishSequenceNotifier::NotifyBlockDisconnect(const CBlockIndex* pindex)
{
    const uint256 hash = pindex->GetBlockHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish sequence block disconnect %s to %s\n", hash.GetHex(), address);
    return SendSequenceMsg(*this, hash, 'D');
}

bool CZMQPublishSequenceNotifier::NotifyTransactionAcceptance(const CTransaction& transaction, uint64_t mempool_sequence)
{
    const uint256 hash = transaction.GetHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish hashtx mempool acceptance %s to %s\n", hash.GetHex(), address);
    // The mempool sequence makes this body 41 bytes long; a reader can tell the two forms apart by
    // label or by length.
    return SendSequenceMsg(*this, hash, 'A', mempool_sequence);
}

bool CZMQPublishSequenceNotifier::NotifyTransactionRemoval(const CTransaction& transaction, uint64_t mempool_sequence)
{
    const uint256 hash = transaction.GetHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish hashtx mempool removal %s to %s\n", hash.GetHex(), address);
    // Same layout as an acceptance, so only the label tells the two apart.
    return SendSequenceMsg(*this, hash, 'R', mempool_sequence);
}
