/*
 * Performs one HTTP request on a private libevent loop and records the outcome in the caller's
 * HttpReply. RunHttpExchange builds the loop, the connection and the request, arms the optional
 * deadline timer, then blocks in event_base_dispatch. From there libevent calls RequestDone,
 * RequestError or DeadlinePassed on the same thread, so the Exchange they share needs no lock. The
 * loop ends by itself once no event is pending, which is why a finished request must also remove
 * the timer.
 */
#include <httpclient.h>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

struct EventBaseDeleter {
    void operator()(event_base* base) const { event_base_free(base); }
};
struct ConnectionDeleter {
    void operator()(evhttp_connection* conn) const { evhttp_connection_free(conn); }
};

/** One exchange's callback state: the reply and the deadline timer, which
 *  the end of the exchange stops. */
struct Exchange {
    HttpReply* reply;
    event* deadline{nullptr};
    evhttp_request* req{nullptr};
    bool finished{false};
    bool deadline_passed{false};
    // Without the event_del, a pending timer would keep the loop alive: with a 30-second deadline
    // and an answer after 1 second, the caller would wait another 29. One failure can lead here
    // through both request callbacks; a second call does no harm, since deleting an event that is
    // not pending has no effect.
    void Finish()
    {
        finished = true;
        if (deadline) event_del(deadline);
    }
};

void RequestDone(evhttp_request* req, void* ctx)
{
    auto* exchange = static_cast<Exchange*>(ctx);
    exchange->Finish();
    HttpReply* reply = exchange->reply;
    if (!req) return; // no answer: status stays 0
    reply->status = evhttp_request_get_response_code(req);
    evbuffer* buf = evhttp_request_get_input_buffer(req);
    if (!buf) return;
    const size_t size = evbuffer_get_length(buf);
    if (size > 0) {
        // Appended straight from the buffer's chunks: no contiguous copy of
        // the whole answer is made first, and the body is written once.
        reply->body.reserve(size);
        // The first peek, given no array, only counts the chunks; the second fills in their
        // addresses and lengths. -1 asks for the whole buffer.
        const int chunks = evbuffer_peek(buf, -1, nullptr, nullptr, 0);
        if (chunks > 0) {
            std::vector<evbuffer_iovec> parts(static_cast<size_t>(chunks));
            const int filled = evbuffer_peek(buf, -1, nullptr, parts.data(), chunks);
            // evbuffer_peek returns the number of chunks needed, which may exceed the array it was
            // given, hence the second bound.
            for (int i = 0; i < filled && i < chunks; ++i) {
                reply->body.append(static_cast<const char*>(parts[size_t(i)].iov_base), parts[size_t(i)].iov_len);
            }
        }
        evbuffer_drain(buf, evbuffer_get_length(buf));
    }
}

void RequestError(enum evhttp_request_error err, void* ctx)
{
    auto* exchange = static_cast<Exchange*>(ctx);
    // A request cancelled at the deadline reports the time-out it is.
    exchange->reply->error = exchange->deadline_passed ? 0 : static_cast<int32_t>(err);
    exchange->Finish();
}

void DeadlinePassed(evutil_socket_t, short, void* ctx)
{
    auto* exchange = static_cast<Exchange*>(ctx);
    // Once finished, the request may already have been released by libevent, so it must not be
    // cancelled.
    if (exchange->finished) return;
    // Set before the cancellation, because evhttp_cancel_request can call RequestError before it
    // returns and that callback reads the flag. The timer fires once and is no longer pending
    // here, so finished is set directly instead of through Finish.
    exchange->deadline_passed = true;
    exchange->reply->error = 0;
    exchange->finished = true;
    evhttp_cancel_request(exchange->req);
}

} // namespace

const char* HttpRequestErrorString(int code)
{
    // The codes follow libevent's evhttp_request_error. The -1 that HttpReply starts with falls to
    // the default.
    switch (code) {
    case 0: return "timeout reached";
    case 1: return "EOF reached";
    case 2: return "error while reading header, or invalid header";
    case 3: return "error encountered while reading or writing";
    case 4: return "request was canceled";
    case 5: return "response body is larger than allowed";
    default: return "unknown";
    }
}

HttpExchangeResult RunHttpExchange(const HttpExchangeRequest& request, HttpReply& reply)
{
    // Clears the result of an earlier exchange before anything can fail, so a throw or early
    // return leaves status 0 and error -1.
    reply = HttpReply{};
    // Declared before the connection and the timer, and therefore destroyed after them: both are
    // attached to this loop.
    std::unique_ptr<event_base, EventBaseDeleter> base(event_base_new());
    if (!base) throw std::runtime_error("cannot create event_base");
    // No asynchronous resolver: the library resolves the name on this thread.
    std::unique_ptr<evhttp_connection, ConnectionDeleter> conn(evhttp_connection_base_new(base.get(), nullptr, request.host.c_str(), request.port));
    if (!conn) throw std::runtime_error("create connection failed");
    evhttp_connection_set_timeout(conn.get(), request.timeout_seconds);
    if (request.max_body_size > 0) evhttp_connection_set_max_body_size(conn.get(), static_cast<ev_ssize_t>(request.max_body_size));

    Exchange exchange{&reply};
    // Until evhttp_make_request takes it, the request is ours to free.
    evhttp_request* req = evhttp_request_new(RequestDone, &exchange);
    if (!req) return HttpExchangeResult::REQUEST_NOT_CREATED;
    exchange.req = req;
    evhttp_request_set_error_cb(req, RequestError);

    if (evkeyvalq* headers = evhttp_request_get_output_headers(req)) {
        for (const auto& [name, value] : request.headers) evhttp_add_header(headers, name.c_str(), value.c_str());
    }
    if (!request.body.empty()) {
        evbuffer* out = evhttp_request_get_output_buffer(req);
        if (!out || evbuffer_add(out, request.body.data(), request.body.size()) != 0) {
            evhttp_request_free(req);
            return HttpExchangeResult::BODY_NOT_BUILT;
        }
    }
    // The connection owns the request from here on, also when it refuses it.
    if (evhttp_make_request(conn.get(), req, request.post ? EVHTTP_REQ_POST : EVHTTP_REQ_GET, request.target.c_str()) != 0) {
        return HttpExchangeResult::NOT_SENT;
    }
    std::unique_ptr<event, void (*)(event*)> deadline(nullptr, event_free);
    if (request.deadline_seconds > 0) {
        deadline.reset(evtimer_new(base.get(), DeadlinePassed, &exchange));
        if (deadline) {
            exchange.deadline = deadline.get();
            const timeval after{request.deadline_seconds, 0};
            evtimer_add(deadline.get(), &after);
        }
    }
    // Returns when the request has ended and the timer has fired or been removed.
    event_base_dispatch(base.get());
    if (exchange.deadline_passed) reply.status = 0; // no answer in time
    return HttpExchangeResult::DONE;
}
