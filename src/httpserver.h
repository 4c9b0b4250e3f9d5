// The HTTP server: the door of every JSON-RPC and REST call.
//
// One process-wide server. It listens on the RPC endpoints, admits only
// clients inside the allow list, lets libevent parse HTTP on the "http"
// event thread, routes each request by URI to a registered handler and runs
// the handler on a worker ("httpworker.N") taken from a bounded queue
// (-rpcworkqueue; 503 "Work queue depth exceeded" when full). Handlers answer
// through HTTPRequest; the event thread sends the reply. An exception that
// escapes a handler is answered with 500 and its text.
//
// Lifecycle: InitHTTPServer → StartHTTPServer → InterruptHTTPServer →
// StopHTTPServer, on the start-up/shutdown thread. Routes may be
// (un)registered from any thread.
#ifndef KORVANE_HTTPSERVER_H
#define KORVANE_HTTPSERVER_H

#include <netaddress.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct evhttp_request;
struct event_base;
struct event;

static constexpr int DEFAULT_HTTP_THREADS = 4;
static constexpr int DEFAULT_HTTP_WORKQUEUE = 16;
static constexpr int DEFAULT_HTTP_SERVER_TIMEOUT = 30;
static constexpr size_t MAX_HEADERS_SIZE = 8192;
static constexpr size_t MAX_SIZE_HTTP_BODY = 0x2000000;

enum class HTTPMethod { Unknown, Get, Post, Head, Put };
std::string HTTPMethodName(HTTPMethod method);

/** One incoming request as handlers see it. Exactly one owner at a time;
 *  destroying a request that was never answered answers it with 500
 *  "Unhandled request". */
class HTTPRequest
{
public:
    explicit HTTPRequest(evhttp_request* req);
    ~HTTPRequest();
    HTTPRequest(const HTTPRequest&) = delete;
    HTTPRequest& operator=(const HTTPRequest&) = delete;

    HTTPMethod Method() const;
    std::string RequestURI() const;
    /** Numeric peer address and port; an invalid service without one. */
    CService PeerService() const;
    std::pair<bool, std::string> LookupHeader(const std::string& name) const;
    /** The whole body, drained: a second call gives "". */
    std::string TakeBody();
    void AddReplyHeader(const std::string& name, const std::string& value);
    /** Answer once (asserted). The event thread sends; the caller no longer
     *  touches the libevent request afterwards. */
    void WriteReply(int status, const std::string& body = "");
    /** Answer once, sent after delay_micros. At most -rpcthreads such
     *  replies wait out their delay at a time; the others queue behind them
     *  in order and hold a place in the work queue meanwhile, so that a flood
     *  of them makes new requests meet 503 instead of piling up. */
    void WriteDelayedReply(int status, int64_t delay_micros);
    bool ReplySent() const { return m_reply_sent; }

private:
    evhttp_request* m_req;
    bool m_reply_sent{false};
};

/** Handles a request; the argument is the URI after the route's prefix.
 *  The result is not used. */
using HTTPHandlerFunction = std::function<bool(HTTPRequest* req, const std::string& path)>;

/** Build the allow list, set up libevent, bind the endpoints and create the
 *  work queue. False (everything freed) when the server is not usable. */
bool InitHTTPServer();
void StartHTTPServer();
/** New requests get 503 from here on; queued ones still run. */
void InterruptHTTPServer();
void StopHTTPServer();

void RegisterHTTPHandler(const std::string& prefix, bool exact_match, const HTTPHandlerFunction& handler);
void UnregisterHTTPHandler(const std::string& prefix, bool exact_match);

/** Whether a client at addr is admitted: a valid address inside the allow
 *  list, which always holds 127.0.0.0/8 and ::1. */
bool HTTPClientAllowed(const CNetAddr& addr);

/** The event base while the server is set up, else null. */
event_base* HTTPEventBase();
/** The bound endpoints, in bind order (for a test that binds port 0). */
std::vector<CService> HTTPBoundAddresses();

/** Route libevent's debug lines to the log (all flags) or not. */
bool SetLibeventDebugLogging(bool enable);

/** An event on the server's loop that runs its handler once, now or after a
 *  delay; with delete_when_triggered it destroys itself after running. */
class HttpEvent
{
public:
    HttpEvent(event_base* base, bool delete_when_triggered, std::function<void()> handler);
    ~HttpEvent();
    HttpEvent(const HttpEvent&) = delete;
    HttpEvent& operator=(const HttpEvent&) = delete;
    /** Run on the next loop turn (no delay) or after the delay; any thread. */
    void Trigger(std::optional<std::pair<int64_t, int64_t>> delay_seconds_micros);

    bool m_delete_when_triggered;
    std::function<void()> m_handler;

private:
    event* m_ev;
};

#endif // KORVANE_HTTPSERVER_H
