// A stand-in for an outside HTTP service on 127.0.0.1 (the parent-chain
// daemon, the asset registry, a price feed): an HTTP server on a thread of
// its own that records every request and answers with what the test's
// responder returns. The default responder answers JSON-RPC requests
// (single or batched) from a method table.
#ifndef KORVANE_TEST_UTIL_HTTP_LOOPBACK_HTTP_SERVER_H
#define KORVANE_TEST_UTIL_HTTP_LOOPBACK_HTTP_SERVER_H

#include <univalue.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackHttpServer
{
public:
    struct Request {
        std::string method; // HTTP method
        std::string uri;
        std::map<std::string, std::string> headers;
        std::string body;
    };
    struct Response {
        int status{200};
        std::string body;
    };
    using Responder = std::function<Response(const Request&)>;
    /** JSON-RPC method name and params in; the "result" value out. A thrown
     *  UniValue becomes the reply's "error" member. */
    using Method = std::function<UniValue(const UniValue& params)>;

    /** Listens on 127.0.0.1:port (0: a free port, read back by Port()). */
    explicit LoopbackHttpServer(uint16_t port = 0);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    uint16_t Port() const { return m_port; }
    void SetResponder(Responder responder);
    void SetMethod(const std::string& name, Method method);
    std::vector<Request> Requests() const;
    /** What the method table answers (the default responder), for a
     *  responder that answers some requests itself. */
    Response AnswerFromMethods(const Request& request);

    /** A loopback port nothing listens on, below the ephemeral range and
     *  handed to no other test process while this one runs. */
    static uint16_t UnusedPort();

private:
    Response Answer(const Request& request);
    UniValue AnswerOne(const UniValue& request);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    uint16_t m_port{0};
    mutable std::mutex m_mutex;
    Responder m_responder;
    std::map<std::string, Method> m_methods;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

#endif // KORVANE_TEST_UTIL_HTTP_LOOPBACK_HTTP_SERVER_H
