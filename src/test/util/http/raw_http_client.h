// A plain-socket HTTP/1.1 client (of 127.0.0.1 unless given another address)
// for tests that need what a library client hides: keep-alive connections,
// reply headers, bytes sent slowly or cut off, malformed requests. Every
// wait has a deadline and fails with what was missing.
#ifndef KORVANE_TEST_UTIL_HTTP_RAW_HTTP_CLIENT_H
#define KORVANE_TEST_UTIL_HTTP_RAW_HTTP_CLIENT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>

struct RawHttpResponse {
    int status{0};
    std::map<std::string, std::string> headers; //!< names lower-cased
    std::string body;
    std::string Header(const std::string& lower_name) const
    {
        auto it = headers.find(lower_name);
        return it == headers.end() ? "" : it->second;
    }
};

class RawHttpClient
{
public:
    /** Connects to 127.0.0.1:port; Connected() tells whether it worked. */
    explicit RawHttpClient(uint16_t port);
    /** Connects to ipv4:port (dotted quad), for a client on another of the
     *  machine's addresses. */
    RawHttpClient(const std::string& ipv4, uint16_t port);
    ~RawHttpClient();
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;
    /** Takes over other's connection (closing this one's). */
    RawHttpClient& operator=(RawHttpClient&& other) noexcept;

    bool Connected() const { return m_fd >= 0; }
    /** Writes all bytes; false when the peer is gone. */
    bool Send(const std::string& bytes);
    /** One whole response (Content-Length or close-delimited body), or
     *  nothing by the deadline / on close before a full response. */
    std::optional<RawHttpResponse> Read(std::chrono::milliseconds deadline = std::chrono::seconds{30});
    /** True once the server closed the connection (before the deadline). */
    bool WaitClosed(std::chrono::milliseconds deadline = std::chrono::seconds{30});
    void Close();

    /** "POST target HTTP/1.1" with Host, optional Authorization, the body and
     *  its Content-Length. */
    static std::string PostRequest(const std::string& target, const std::string& body,
                                   const std::string& authorization = "", bool keep_alive = true);

private:
    /** Reads more bytes into m_buffer; false on close, error or deadline. */
    bool Fill(std::chrono::steady_clock::time_point until);

    int m_fd{-1};
    std::string m_buffer;
};

/** The plain-socket baseline of a round trip: on 127.0.0.1 port 0, one
 *  connection at a time; for every request_size bytes received it sends the
 *  reply bytes back. Stops (and joins) on destruction. */
class RawEchoServer
{
public:
    RawEchoServer(size_t request_size, std::string reply);
    ~RawEchoServer();
    RawEchoServer(const RawEchoServer&) = delete;
    RawEchoServer& operator=(const RawEchoServer&) = delete;
    uint16_t Port() const { return m_port; }

private:
    void Serve();
    int m_listen_fd{-1};
    uint16_t m_port{0};
    size_t m_request_size;
    std::string m_reply;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

/** An HTTP/1.1 response's bytes as a server would send them. */
std::string FormatRawHttpResponse(const RawHttpResponse& response);

#endif // KORVANE_TEST_UTIL_HTTP_RAW_HTTP_CLIENT_H
