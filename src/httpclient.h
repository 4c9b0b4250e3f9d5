// One synchronous HTTP/1.1 exchange over libevent's client: a fresh event
// loop and connection per call, one request, the whole answer (or none), and
// everything released before returning. Nothing is shared between calls, so
// any thread may run one; the call blocks for up to its time-out, name
// resolution included. Callers choose the texts their users see.
#ifndef KORVANE_HTTPCLIENT_H
#define KORVANE_HTTPCLIENT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/** What the request callbacks recorded. */
struct HttpReply {
    int32_t status{0}; //!< the answer's status; 0 while no answer arrived
    int32_t error{-1}; //!< the HTTP library's request-error code, -1 if none
    std::string body;  //!< the whole answer body
};

struct HttpExchangeRequest {
    std::string host;
    uint16_t port{80};
    int timeout_seconds{15};
    bool post{false};
    std::string target{"/"};
    /** Sent in this order; the library adds Content-Length when absent. */
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    /** Longer answers fail the exchange (no answer); 0: no cap. */
    size_t max_body_size{0};
    /** The whole exchange ends after this many seconds, however the peer
     *  trickles its answer (the time-out above is the library's idle
     *  time-out); 0: no deadline. */
    int deadline_seconds{0};
};

enum class HttpExchangeResult {
    DONE,                //!< the exchange ran; see reply.status
    REQUEST_NOT_CREATED, //!< the request object could not be made
    BODY_NOT_BUILT,      //!< the body could not be put into the request
    NOT_SENT,            //!< the library refused to start the request
};

/** Runs one exchange. Raises std::runtime_error "cannot create event_base"
 *  or "create connection failed"; every other failure is the result or
 *  reply.status 0. */
HttpExchangeResult RunHttpExchange(const HttpExchangeRequest& request, HttpReply& reply);

/** The text of a request-error code ("timeout reached", ..., "unknown"). */
const char* HttpRequestErrorString(int code);

#endif // KORVANE_HTTPCLIENT_H
