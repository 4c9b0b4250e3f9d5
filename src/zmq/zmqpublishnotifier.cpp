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

bool SendFrame(void* sock, zmq_msg_t& msg, int flags)
{
    for (;;) {
        if (zmq_msg_send(&msg, sock, flags) != -1) return true;
        if (errno != EINTR) return false;
    }
}

} // namespace

ZmqSendResult SendMultipart(void* sock, const std::vector<ZmqFrame>& frames)
{
    std::vector<zmq_msg_t> msgs(frames.size());
    size_t built = 0;
    for (; built < frames.size(); ++built) {
        if (zmq_msg_init_size(&msgs[built], frames[built].size) != 0) {
            zmqError("Unable to initialize ZMQ msg");
            for (size_t i = 0; i < built; ++i) zmq_msg_close(&msgs[i]);
            return ZmqSendResult::NOT_SENT;
        }
        if (frames[built].size != 0) std::memcpy(zmq_msg_data(&msgs[built]), frames[built].data, frames[built].size);
    }
    ZmqSendResult result = ZmqSendResult::SENT;
    for (size_t i = 0; i < msgs.size(); ++i) {
        if (!SendFrame(sock, msgs[i], i + 1 < msgs.size() ? ZMQ_SNDMORE : 0)) {
            zmqError("Unable to send ZMQ msg");
            result = i == 0 ? ZmqSendResult::NOT_SENT : ZmqSendResult::PARTIAL;
            if (result == ZmqSendResult::PARTIAL) g_broken_sockets.insert(sock);
            for (size_t j = i; j < msgs.size(); ++j) zmq_msg_close(&msgs[j]);
            return result;
        }
        zmq_msg_close(&msgs[i]);
    }
    return result;
}

bool IsZmqSocketBroken(const void* sock) { return sock != nullptr && g_broken_sockets.count(sock) != 0; }

bool CZMQAbstractPublishNotifier::Initialize(void* pcontext)
{
    assert(!psocket);

    const auto found = g_zmq_publishers_by_address.find(address);
    if (found != g_zmq_publishers_by_address.end()) {
        LogPrint(BCLog::ZMQ, "zmq: Reusing socket for address %s\n", address);
        LogPrint(BCLog::ZMQ, "zmq: Outbound message high water mark for %s at %s is %d\n", type, address, hwm);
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

    g_zmq_publishers_by_address.emplace(address, this);
    return true;
}

void CZMQAbstractPublishNotifier::Shutdown()
{
    if (!psocket) return;

    const size_t count = g_zmq_publishers_by_address.count(address);
    bool registered = false;
    const auto range = g_zmq_publishers_by_address.equal_range(address);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == this) {
            g_zmq_publishers_by_address.erase(it);
            registered = true;
            break;
        }
    }

    if (registered && count == 1) {
        LogPrint(BCLog::ZMQ, "zmq: Close socket at address %s\n", address);
        // Unsent messages (and a partial one) are discarded.
        const int linger = 0;
        zmq_setsockopt(psocket, ZMQ_LINGER, &linger, sizeof(linger));
        zmq_close(psocket);
        g_broken_sockets.erase(psocket);
    }

    psocket = nullptr;
}

bool CZMQAbstractPublishNotifier::PublishMessage(const char* command, const void* data, size_t size)
{
    assert(psocket);
    unsigned char counter[4];
    WriteLE32(counter, nSequence);
    const ZmqSendResult sent =
        SendMultipart(psocket, {{command, std::strlen(command)}, {data, size}, {counter, sizeof(counter)}});
    if (sent != ZmqSendResult::SENT) return false;
    ++nSequence;
    return true;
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
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION | GetRpcSerializationFlags());
    {
        ChainLock lock(g_chain_lock);
        CBlock block;
        if (!m_read_block || !m_read_block(block, *pindex)) {
            zmqError("Can't read block from disk");
            return false;
        }
        ss << block;
    }
    return PublishMessage(MSG_RAWBLOCK, ss.data(), ss.size());
}

bool CZMQPublishRawTransactionNotifier::NotifyTransaction(const CTransaction& transaction)
{
    LogPrint(BCLog::ZMQ, "zmq: Publish rawtx %s to %s\n", transaction.GetHash().GetHex(), address);
    CDataStream ss(SER_NETWORK, NET_PROTOCOL_VERSION | GetRpcSerializationFlags());
    ss << transaction;
    return PublishMessage(MSG_RAWTX, ss.data(), ss.size());
}

namespace {

bool SendSequenceMsg(CZMQAbstractPublishNotifier& notifier, const uint256& hash, char label,
                     std::optional<uint64_t> sequence = std::nullopt)
{
    unsigned char body[32 + 1 + 8];
    const auto reversed = Reversed(hash);
    std::copy(reversed.begin(), reversed.end(), body);
    body[32] = static_cast<unsigned char>(label);
    if (sequence) WriteLE64(body + 33, *sequence);
    return notifier.PublishMessage(MSG_SEQUENCE, body, sequence ? sizeof(body) : 33);
}

} // namespace

bool CZMQPublishSequenceNotifier::NotifyBlockConnect(const CBlockIndex* pindex)
{
    const uint256 hash = pindex->GetBlockHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish sequence block connect %s to %s\n", hash.GetHex(), address);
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
    return SendSequenceMsg(*this, hash, 'A', mempool_sequence);
}

bool CZMQPublishSequenceNotifier::NotifyTransactionRemoval(const CTransaction& transaction, uint64_t mempool_sequence)
{
    const uint256 hash = transaction.GetHash();
    LogPrint(BCLog::ZMQ, "zmq: Publish hashtx mempool removal %s to %s\n", hash.GetHex(), address);
    return SendSequenceMsg(*this, hash, 'R', mempool_sequence);
}
