/*
 * Carries text messages to and from a relay over one WebSocket connection. ConnectWebSocket
 * resolves the host, connects, sends an HTTP upgrade request with a random key and hands out the
 * connection only after FinishUpgrade has checked the reply. From then on SendFrame wraps outgoing
 * payloads and ReceiveMessage unwraps incoming ones, both resting on SendAll and ReadExact, which
 * turn partial socket transfers into whole ones. The flag m_closed is shared by both directions:
 * once it is set, SendText and ReceiveMessage refuse at once and Close sends nothing more.
 */
#include <wallet/rewardconv/websocket.h>

#include <crypto/sha1.h>
#include <netbase.h>
#include <netconnect.h>
#include <random.h>
#include <tinyformat.h>
#include <util/strencodings.h>

#include <algorithm>
#include <vector>

namespace krvdex {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t OP_CONTINUATION{0}, OP_TEXT{1}, OP_BINARY{2}, OP_CLOSE{8}, OP_PING{9}, OP_PONG{10};
// Status 1000, normal closure in RFC 6455, with the high byte first: 0x03 * 256 + 0xE8 = 1000.
const unsigned char CLOSE_NORMAL[2] = {0x03, 0xE8};

Clock::time_point DeadlineAfter(uint64_t timeout_ms)
{
    // Capped at 365 days, 31536000000 ms. A very large time-out would otherwise overflow the
    // signed clock arithmetic and could give a deadline in the past.
    const uint64_t capped = std::min<uint64_t>(timeout_ms, uint64_t{24} * 3600 * 1000 * 365);
    return Clock::now() + std::chrono::milliseconds(capped);
}

} // namespace

// Close returns early when ReceiveMessage has already marked the connection closed, and the socket
// is then still held; the reset covers that case.
WebSocketConnection::~WebSocketConnection()
{
    Close();
    m_sock.reset();
}

bool WebSocketConnection::SendAll(const unsigned char* data, size_t length, std::string& error)
{
    // Send may take just part of the data: if 4 of 10 bytes go out, the next round offers the
    // remaining 6 from data + 4. Zero length succeeds without touching the socket.
    size_t sent = 0;
    while (sent < length) {
        // Sock::Send adds MSG_NOSIGNAL: a peer gone away is an error here,
        // never a signal that ends the process.
        const ssize_t n = m_sock ? m_sock->Send(data + sent, length - sent, 0) : -1;
        if (n <= 0) {
            error = "the relay connection dropped while sending";
            return false;
        }
        sent += size_t(n);
    }
    return true;
}

bool WebSocketConnection::ReadExact(unsigned char* buffer, size_t length, Clock::time_point deadline, std::string& error)
{
    size_t got = 0;
    while (got < length) {
        // Worked out again on each round, so bytes that arrive slowly do not extend the wait. The
        // cast drops fractions, so less than one millisecond left counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        SockEvents occurred = 0;
        if (!m_sock || left.count() <= 0 || !m_sock->Wait(left, SOCK_EVENT_RECV, &occurred) || !(occurred & SOCK_EVENT_RECV)) {
            error = "the relay went quiet";
            return false;
        }
        const ssize_t n = m_sock->Recv(buffer + got, length - got, 0);
        // Zero means the peer ended the stream, a negative value an error; both end the read,
        // since the requested length can no longer be filled.
        if (n <= 0) {
            error = "the relay connection closed";
            return false;
        }
        got += size_t(n);
    }
    return true;
}

bool WebSocketConnection::SendFrame(uint8_t opcode, const unsigned char* data, size_t length, std::string& error)
{
    std::vector<unsigned char> frame;
    // The longest header is 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
    frame.reserve(length + 14);
    // The top bit marks the final fragment, so each message goes out as one frame. In the second
    // byte the top bit says that a mask follows. A text of 5 bytes starts 0x81 0x85.
    frame.push_back(0x80 | opcode);
    if (length <= 125) {
        frame.push_back(0x80 | uint8_t(length));
    } else if (length <= 65535) {
        // 0xFE is the mask bit plus 126, which announces a 16-bit length, high byte first: 300
        // bytes give 0xFE 0x01 0x2C. 0xFF below is the mask bit plus 127, for a 64-bit length.
        frame.push_back(0xFE);
        frame.push_back(uint8_t(length >> 8));
        frame.push_back(uint8_t(length));
    } else {
        frame.push_back(0xFF);
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(uint8_t(uint64_t(length) >> shift));
    }
    unsigned char mask[4];
    // RFC 6455 requires a client to mask its frames with an unpredictable key, so a fresh one is
    // drawn for each frame.
    GetStrongRandBytes(mask, 4);
    frame.insert(frame.end(), mask, mask + 4);
    for (size_t i = 0; i < length; ++i) frame.push_back(data[i] ^ mask[i % 4]);
    return SendAll(frame.data(), frame.size(), error);
}

bool WebSocketConnection::SendText(const std::string& text, std::string& error)
{
    if (m_closed) {
        error = "the connection is closed";
        return false;
    }
    return SendFrame(OP_TEXT, reinterpret_cast<const unsigned char*>(text.data()), text.size(), error);
}

bool WebSocketConnection::ReceiveMessage(std::string& out, uint64_t timeout_ms, std::string& error)
{
    if (m_closed) {
        error = "the connection is closed";
        return false;
    }
    // One deadline covers the whole call: pings and other control frames on the way use up the
    // time-out and do not restart it.
    const Clock::time_point deadline = DeadlineAfter(timeout_ms);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 1) {
            error = "timed out waiting for the maker";
            return false;
        }
        const Clock::time_point frame_deadline = Clock::now() + left;
        unsigned char header[2];
        if (!ReadExact(header, 2, frame_deadline, error)) return false;
        uint64_t length = header[1] & 0x7F;
        if (length == 126) {
            unsigned char ext[2];
            if (!ReadExact(ext, 2, frame_deadline, error)) return false;
            // High byte first: 0x01 0x2C becomes 256 + 44 = 300.
            length = (uint64_t(ext[0]) << 8) | ext[1];
        } else if (length == 127) {
            unsigned char ext[8];
            if (!ReadExact(ext, 8, frame_deadline, error)) return false;
            length = 0;
            for (const unsigned char b : ext) length = (length << 8) | b;
            // Checked before the payload buffer is allocated from the announced length. The 16-bit
            // form needs no such check, as its largest value, 65535, is below the limit. The
            // connection is marked closed because the payload stays unread and the next frame
            // could not be found.
            if (length > MAX_COURIER_FRAME) {
                m_closed = true;
                error = "the relay announced an absurd frame";
                return false;
            }
        }
        unsigned char mask[4] = {0, 0, 0, 0};
        const bool masked = header[1] & 0x80;
        if (masked && !ReadExact(mask, 4, frame_deadline, error)) return false;
        std::vector<unsigned char> payload(length);
        if (length > 0 && !ReadExact(payload.data(), payload.size(), frame_deadline, error)) return false;
        if (masked) {
            // XOR with the same key undoes the mask: 0x41 masked with 0x0F is 0x4E, and 0x4E with
            // 0x0F is 0x41 again.
            for (size_t i = 0; i < payload.size(); ++i) payload[i] ^= mask[i % 4];
        }
        const uint8_t opcode = header[0] & 0x0F;
        if (opcode == OP_CONTINUATION || opcode == OP_TEXT || opcode == OP_BINARY) {
            out.assign(payload.begin(), payload.end());
            return true;
        }
        if (opcode == OP_CLOSE) {
            m_closed = true;
            error = "the relay closed the connection";
            return false;
        }
        if (opcode == OP_PING) {
            std::string ignored;
            // A pong has to carry the ping's payload back. Its result is dropped, so a failed pong
            // does not itself end the wait for a message.
            SendFrame(OP_PONG, payload.data(), payload.size(), ignored);
        }
        if (m_closed) {
            error = "the connection is closed";
            return false;
        }
    }
}

void WebSocketConnection::Close()
{
    if (m_closed || !m_sock) return;
    // Set before the frame goes out, so a second call does nothing. SendFrame does not look at the
    // flag, which is why the close frame can still be sent. The peer's own close frame is not
    // awaited.
    m_closed = true;
    std::string ignored;
    SendFrame(OP_CLOSE, CLOSE_NORMAL, sizeof(CLOSE_NORMAL), ignored);
    m_sock.reset();
}

std::string WebSocketUpgradeRequest(const std::string& host, uint16_t port, const std::string& path, const std::string& key)
{
    return tinyformat::format("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                              "Sec-WebSocket-Version: 13\r\n\r\n",
                              path, host, port, key);
}

std::string WebSocketAcceptToken(const std::string& key)
{
    // RFC 6455 fixes this suffix. The key is hashed as its Base64 text, not as the decoded bytes,
    // and the 20-byte digest encodes to 28 characters. A match shows that the peer speaks
    // WebSocket and answered this key, not who it is.
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[CSHA1::OUTPUT_SIZE];
    CSHA1().Write(reinterpret_cast<const unsigned char*>(text.data()), text.size()).Finalize(digest);
    return EncodeBase64(std::span<const unsigned char>(digest, sizeof(digest)));
}

std::string CheckUpgradeResponse(const std::string& response, const std::string& key)
{
    if (response.find("\r\n\r\n") == std::string::npos) return "the relay's upgrade response never ended";
    if (response.size() < 12 || (response.compare(0, 12, "HTTP/1.1 101") != 0 && response.compare(0, 12, "HTTP/1.0 101") != 0)) {
        return "the relay refused the WebSocket upgrade: " + response.substr(0, response.find("\r\n"));
    }
    // Header names ignore case, but the Base64 token does not. The search therefore runs on a
    // lowered copy of the same length, and the position found is used to cut the token from the
    // original.
    std::string lowered = response;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    const std::string name = "sec-websocket-accept:";
    const size_t at = lowered.find(name);
    if (at == std::string::npos) return "the relay's upgrade response carried no accept token";
    size_t start = at + name.size();
    while (start < response.size() && (response[start] == ' ' || response[start] == '\t')) ++start;
    const size_t end = response.find("\r\n", start);
    const std::string token = response.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (token != WebSocketAcceptToken(key)) return "the relay's accept token did not match; this is not a WebSocket endpoint";
    return "";
}

bool FinishUpgrade(WebSocketConnection& connection, const std::string& key, Clock::time_point deadline, std::string& error)
{
    std::string response;
    while (response.size() < MAX_UPGRADE_RESPONSE) {
        unsigned char byte;
        // Every byte shares the open's one deadline: a relay trickling its
        // headers cannot stretch the open past the time-out.
        if (!connection.ReadExact(&byte, 1, deadline, error)) return false;
        response.push_back(char(byte));
        // Stops exactly at the blank line, leaving any frame sent right behind it for
        // ReceiveMessage. If the size limit is reached first, CheckUpgradeResponse finds no blank
        // line and reports that the response never ended.
        if (response.size() >= 4 && response.compare(response.size() - 4, 4, "\r\n\r\n") == 0) break;
    }
    error = CheckUpgradeResponse(response, key);
    return error.empty();
}

std::unique_ptr<WebSocketConnection> ConnectWebSocket(const std::string& host, uint16_t port, const std::string& path,
                                                      uint64_t timeout_ms, std::string& error)
{
    // Started before the name is resolved, so time spent there and on connecting comes off the
    // wait for the reply: with 10000 ms, a connect taking 4000 leaves about 6000.
    const Clock::time_point deadline = DeadlineAfter(timeout_ms);
    CService service;
    if (!ResolveService(host, service, port, true)) {
        error = tinyformat::format("could not resolve %s", host);
        return nullptr;
    }
    std::unique_ptr<Sock> sock = g_sock_factory(service);
    if (!sock) {
        error = "could not create a socket";
        return nullptr;
    }
    // The connect call takes an int, so 3000000000 ms is cut to 2147483647.
    const int connect_ms = int(std::clamp<int64_t>(timeout_ms, 0, 0x7fffffff));
    if (!ConnectSocketDirectly(service, *sock, connect_ms, true)) {
        error = tinyformat::format("could not connect to %s:%d", host, port);
        return nullptr;
    }
    // The connection owns the socket from here on, so the failure returns below release it through
    // the destructor.
    auto connection = std::make_unique<WebSocketConnection>(std::move(sock));
    // A new 16-byte nonce for each connection, 24 characters in Base64, ties the accept token to
    // this handshake.
    unsigned char nonce[16];
    GetStrongRandBytes(nonce, sizeof(nonce));
    const std::string key = EncodeBase64(std::span<const unsigned char>(nonce, sizeof(nonce)));
    const std::string request = WebSocketUpgradeRequest(host, port, path, key);
    if (!connection->SendAll(reinterpret_cast<const unsigned char*>(request.data()), request.size(), error)) return nullptr;
    if (!FinishUpgrade(*connection, key, deadline, error)) return nullptr;
    return connection;
}

} // namespace krvdex
