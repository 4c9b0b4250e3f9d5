// The relay courier's transport: the client side of RFC 6455 over the node's
// own sockets, no TLS. ConnectWebSocket opens one connection and upgrades
// it, the whole open (connect and handshake) bounded by one deadline;
// SendText sends one masked text frame; ReceiveMessage returns the payload
// of the next data frame, answering pings on the way. Sends never raise
// SIGPIPE: a relay gone mid-send is "the relay connection dropped while
// sending". Time-outs are in milliseconds. One thread uses a connection.
#ifndef KORVANE_WALLET_REWARDCONV_WEBSOCKET_H
#define KORVANE_WALLET_REWARDCONV_WEBSOCKET_H

#include <sock.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace krvdex {

/** The largest payload a relay frame may announce. */
constexpr uint64_t MAX_COURIER_FRAME{8388608};
/** The longest upgrade response read. */
constexpr size_t MAX_UPGRADE_RESPONSE{8192};

class WebSocketConnection
{
public:
    /** Takes an open socket (ConnectWebSocket makes them; tests hand in one
     *  end of a socket pair). */
    explicit WebSocketConnection(std::unique_ptr<Sock> sock) : m_sock(std::move(sock)) {}
    ~WebSocketConnection();
    WebSocketConnection(const WebSocketConnection&) = delete;
    WebSocketConnection& operator=(const WebSocketConnection&) = delete;

    bool SendText(const std::string& text, std::string& error);
    bool ReceiveMessage(std::string& out, uint64_t timeout_ms, std::string& error);
    /** Sends one close frame (once) and drops the socket. */
    void Close();
    bool Closed() const { return m_closed; }

    bool SendFrame(uint8_t opcode, const unsigned char* data, size_t length, std::string& error);
    bool SendAll(const unsigned char* data, size_t length, std::string& error);
    /** Reads length bytes, all of them before the deadline. */
    bool ReadExact(unsigned char* buffer, size_t length, std::chrono::steady_clock::time_point deadline, std::string& error);

private:
    std::unique_ptr<Sock> m_sock;
    bool m_closed{false};
};

/** The upgrade request for path with this key. */
std::string WebSocketUpgradeRequest(const std::string& host, uint16_t port, const std::string& path, const std::string& key);
/** RFC 6455's accept token of a handshake key. */
std::string WebSocketAcceptToken(const std::string& key);
/** Empty when response (the bytes up to the blank line) accepts key, else
 *  the refusal. */
std::string CheckUpgradeResponse(const std::string& response, const std::string& key);
/** Reads the upgrade response up to its blank line (one byte at a time, so
 *  nothing past it is consumed) and checks it. */
bool FinishUpgrade(WebSocketConnection& connection, const std::string& key, std::chrono::steady_clock::time_point deadline,
                   std::string& error);

std::unique_ptr<WebSocketConnection> ConnectWebSocket(const std::string& host, uint16_t port, const std::string& path,
                                                      uint64_t timeout_ms, std::string& error);

} // namespace krvdex

#endif // KORVANE_WALLET_REWARDCONV_WEBSOCKET_H
