// A SOCKS5 proxy of scripted bytes on 127.0.0.1: for each connection it
// runs the test's script of steps (read the greeting, the login or the
// request; write bytes; relay; hold the connection silently; close or
// reset) and records what the client sent.
#ifndef KORVANE_TEST_UTIL_NET_SOCKS5_DOUBLE_H
#define KORVANE_TEST_UTIL_NET_SOCKS5_DOUBLE_H

#include <test/util/net/loopback_tcp_server.h>

#include <mutex>
#include <string>
#include <vector>

namespace testnet {

class Socks5Double : public LoopbackTcpServer
{
public:
    enum class Op {
        READ_GREETING, // 05 n methods...
        READ_LOGIN,    // 01 ulen user plen pass
        READ_REQUEST,  // 05 01 00 atyp addr port
        WRITE,         // the step's bytes
        ECHO,          // echo every byte until the client closes
        HOLD,          // stay silent until the client closes or the double stops
        CLOSE,         // orderly close
        RESET,         // close with a reset
    };
    struct Step {
        Op op;
        std::string bytes{};
    };
    /** What one connection sent. */
    struct Transcript {
        std::string greeting;
        std::string username, password;
        std::string request;
        std::string dest;
        uint16_t port{0};
    };

    explicit Socks5Double(std::vector<Step> script);
    ~Socks5Double() override;

    /** The standard happy path: no auth (or user/pass when login), the
     *  request, reply 00 with an IPv4 bound address, then echo. */
    static std::vector<Step> Accepting(bool login = false);
    /** Greeting accepted without auth, then this reply to the request. */
    static std::vector<Step> ReplyingToRequest(const std::string& reply_bytes);

    std::vector<Transcript> Transcripts() const;
    /** Waits until n connections finished reading their request step. */
    bool WaitRequests(size_t n) const;

private:
    void Serve(int fd);

    std::vector<Step> m_script;
    mutable std::mutex m_mutex;
    std::vector<Transcript> m_transcripts;
    size_t m_requests{0};
};

} // namespace testnet

#endif // KORVANE_TEST_UTIL_NET_SOCKS5_DOUBLE_H
