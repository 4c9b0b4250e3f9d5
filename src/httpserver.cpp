#include <httpserver.h>

#include <chainparamsbase.h>
#include <common/args.h>
#include <compat/socket.h>
#include <logging.h>
#include <netbase.h>
#include <shutdown.h>
#include <util/strencodings.h>
#include <util/thread.h>
#include <util/ui_signals.h>

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <event2/thread.h>
#include <event2/util.h>

#include <cassert>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

/** Unit of work for the workers. */
class HTTPClosure
{
public:
    virtual void operator()() = 0;
    virtual ~HTTPClosure() = default;
};

/** A request with its route's handler and path remainder. */
class HTTPWorkItem final : public HTTPClosure
{
public:
    HTTPWorkItem(std::unique_ptr<HTTPRequest> req, std::string path, HTTPHandlerFunction func)
        : m_req{std::move(req)}, m_path{std::move(path)}, m_func{std::move(func)}
    {
    }
    void operator()() override
    {
        // Nothing a request or a file brings ends a worker: an escaping
        // exception becomes a 500 reply carrying its text.
        try {
            m_func(m_req.get(), m_path);
        } catch (const std::exception& e) {
            LogPrintf("HTTP handler for %s failed: %s\n", FilterSafeChars(m_req->RequestURI(), SAFE_RULE_URI).substr(0, 100),
                      e.what());
            if (!m_req->ReplySent()) m_req->WriteReply(500, e.what());
        } catch (...) {
            LogPrintf("HTTP handler for %s failed with an unknown error\n",
                      FilterSafeChars(m_req->RequestURI(), SAFE_RULE_URI).substr(0, 100));
            if (!m_req->ReplySent()) m_req->WriteReply(500, "Unknown error");
        }
    }
    HTTPRequest* Request() { return m_req.get(); }

private:
    // Destroyed in reverse: handler, path, then the request.
    std::unique_ptr<HTTPRequest> m_req;
    std::string m_path;
    HTTPHandlerFunction m_func;
};

/** The bounded queue between the event thread and the workers. Places may
 *  also be held by delayed replies waiting their turn. */
class WorkQueue
{
public:
    explicit WorkQueue(size_t max_depth) : m_max_depth{max_depth} {}

    /** False (caller keeps the item) when stopped or full. */
    bool Push(std::unique_ptr<HTTPClosure>& item)
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || m_queue.size() + m_held >= m_max_depth) return false;
        m_queue.push_back(std::move(item));
        m_cond.notify_one();
        return true;
    }
    void Run()
    {
        while (true) {
            std::unique_ptr<HTTPClosure> item;
            {
                std::unique_lock lock(m_mutex);
                m_cond.wait(lock, [&] { return !m_running || !m_queue.empty(); });
                if (m_queue.empty()) return;
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
            (*item)();
        }
    }
    void Interrupt()
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
        m_cond.notify_all();
    }
    void Hold()
    {
        std::lock_guard lock(m_mutex);
        ++m_held;
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        --m_held;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::unique_ptr<HTTPClosure>> m_queue;
    bool m_running{true};
    size_t m_held{0};
    const size_t m_max_depth;
};

std::vector<CNetSubnet> g_rpc_allowed_subnets;
event_base* g_http_base = nullptr;
evhttp* g_http_server = nullptr;
std::vector<evhttp_bound_socket*> g_http_listeners;
std::unique_ptr<WorkQueue> g_work_queue;
std::thread g_http_event_thread;
std::vector<std::thread> g_http_worker_threads;

struct HTTPHandlerEntry {
    std::string prefix;
    bool exact_match;
    HTTPHandlerFunction handler;
};
std::mutex g_http_handlers_mutex;
std::vector<HTTPHandlerEntry> g_http_handlers;

/** libevent 2.1.6 up to 2.2.0 may free a request whose connection it reads
 *  EOF from while a worker still holds it: reading pauses meanwhile. */
bool NeedsReadingPause()
{
    static const bool needed = event_get_version_number() > 0x020105FF && event_get_version_number() <= 0x02020000;
    return needed;
}

void SetReading(evhttp_request* req, short what, bool enable)
{
    if (!NeedsReadingPause()) return;
    evhttp_connection* conn = evhttp_request_get_connection(req);
    if (!conn) return;
    bufferevent* bev = evhttp_connection_get_bufferevent(conn);
    if (!bev) return;
    if (enable) {
        bufferevent_enable(bev, what);
    } else {
        bufferevent_disable(bev, what);
    }
}

void SendReplyNow(evhttp_request* req, int status)
{
    evhttp_send_reply(req, status, nullptr, nullptr);
    SetReading(req, EV_READ | EV_WRITE, true);
}

/** Replies held back for a delay (failed logins): at most m_max_active wait
 *  out their delay at once, later ones queue in order behind them. */
class DelayedReplies
{
public:
    struct Pending {
        evhttp_request* req;
        int status;
        int64_t delay_micros;
    };

    void Configure(size_t max_active)
    {
        std::lock_guard lock(m_mutex);
        m_max_active = std::max<size_t>(1, max_active);
    }
    void Submit(Pending pending)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_active >= m_max_active) {
                g_work_queue->Hold();
                m_waiting.push_back(pending);
                return;
            }
            ++m_active;
        }
        Arm(pending);
    }

private:
    void Arm(const Pending& pending)
    {
        auto* ev = new HttpEvent(g_http_base, true, [this, pending] {
            SendReplyNow(pending.req, pending.status);
            Done();
        });
        ev->Trigger(std::make_pair(pending.delay_micros / 1000000, pending.delay_micros % 1000000));
    }
    void Done()
    {
        Pending next;
        {
            std::lock_guard lock(m_mutex);
            if (m_waiting.empty()) {
                --m_active;
                return;
            }
            next = m_waiting.front();
            m_waiting.pop_front();
        }
        g_work_queue->Release();
        Arm(next);
    }

    std::mutex m_mutex;
    size_t m_max_active{1};
    size_t m_active{0};
    std::deque<Pending> m_waiting;
};
DelayedReplies g_delayed_replies;

} // namespace

bool HTTPClientAllowed(const CNetAddr& addr)
{
    if (!addr.IsValid()) return false;
    for (const CNetSubnet& subnet : g_rpc_allowed_subnets) {
        if (subnet.Match(addr)) return true;
    }
    return false;
}

namespace {

bool InitHTTPAllowList()
{
    g_rpc_allowed_subnets.clear();
    CNetAddr localv4;
    CNetAddr localv6;
    ResolveHost("127.0.0.1", localv4, false);
    ResolveHost("::1", localv6, false);
    g_rpc_allowed_subnets.emplace_back(localv4, 8);
    g_rpc_allowed_subnets.emplace_back(localv6);
    for (const std::string& text : g_args.GetArgs("-rpcallowip")) {
        CNetSubnet subnet;
        if (!ParseSubnet(text, subnet) || !subnet.IsValid()) {
            g_ui_signals.CallMessageBoxSignal(
                Untranslated(tinyformat::format(
                    "Invalid -rpcallowip subnet specification: %s. Valid are a single IP (e.g. 1.2.3.4), a "
                    "network/netmask (e.g. 1.2.3.4/255.255.255.0) or a network/CIDR (e.g. 1.2.3.4/24).",
                    text)),
                "", STYLE_ERROR);
            return false;
        }
        g_rpc_allowed_subnets.push_back(subnet);
    }
    std::string allowed;
    for (const CNetSubnet& subnet : g_rpc_allowed_subnets) allowed += subnet.ToString() + " ";
    LogPrint(BCLog::HTTP, "Allowing HTTP connections from: %s\n", allowed);
    return true;
}

void http_request_cb(evhttp_request* req, void*)
{
    SetReading(req, EV_READ, false);
    auto hreq = std::make_unique<HTTPRequest>(req);
    const CService peer = hreq->PeerService();

    if (!HTTPClientAllowed(peer)) {
        LogPrint(BCLog::HTTP, "HTTP request from %s rejected: Client network is not allowed RPC access\n",
                 peer.ToString());
        hreq->WriteReply(403);
        return;
    }
    if (hreq->Method() == HTTPMethod::Unknown) {
        LogPrint(BCLog::HTTP, "HTTP request from %s rejected: Unknown HTTP request method\n", peer.ToString());
        hreq->WriteReply(405);
        return;
    }
    if (GetLogger().WillLogCategory(BCLog::HTTP)) {
        LogPrint(BCLog::HTTP, "Received a %s request for %s from %s\n", HTTPMethodName(hreq->Method()),
                 FilterSafeChars(hreq->RequestURI(), SAFE_RULE_URI).substr(0, 100), peer.ToString());
    }

    const std::string uri = hreq->RequestURI();
    std::lock_guard lock(g_http_handlers_mutex);
    for (const HTTPHandlerEntry& entry : g_http_handlers) {
        const bool match = entry.exact_match ? uri == entry.prefix : uri.compare(0, entry.prefix.size(), entry.prefix) == 0;
        if (!match) continue;
        std::unique_ptr<HTTPClosure> item =
            std::make_unique<HTTPWorkItem>(std::move(hreq), uri.substr(entry.prefix.size()), entry.handler);
        if (!g_work_queue->Push(item)) {
            LogPrintf("WARNING: request rejected because http work queue depth exceeded, it can be increased with "
                      "the -rpcworkqueue= setting\n");
            static_cast<HTTPWorkItem*>(item.get())->Request()->WriteReply(503, "Work queue depth exceeded");
        }
        return;
    }
    hreq->WriteReply(404);
}

void http_reject_request_cb(evhttp_request* req, void*)
{
    LogPrint(BCLog::HTTP, "Rejecting request while shutting down\n");
    evhttp_send_error(req, HTTP_SERVUNAVAIL, nullptr);
}

void libevent_log_cb(int severity, const char* msg)
{
    if (severity < EVENT_LOG_WARN) {
        if (GetLogger().WillLogCategory(BCLog::LIBEVENT)) LogPrint(BCLog::LIBEVENT, "libevent: %s\n", msg);
    } else {
        LogPrintf("libevent: %s\n", msg);
    }
}

void HttpEventCallback(evutil_socket_t, short, void* data)
{
    auto* self = static_cast<HttpEvent*>(data);
    self->m_handler();
    if (self->m_delete_when_triggered) delete self;
}

bool HTTPBindAddresses(evhttp* http)
{
    const uint16_t http_port = uint16_t(g_args.GetIntArg("-rpcport", BaseParams().RPCPort()));
    std::vector<std::pair<std::string, uint16_t>> endpoints;
    if (g_args.IsArgSet("-rpcallowip") && g_args.IsArgSet("-rpcbind")) {
        for (const std::string& bind : g_args.GetArgs("-rpcbind")) {
            uint16_t port = http_port;
            std::string host;
            SplitHostAndPort(bind, port, host);
            endpoints.emplace_back(host, port);
        }
    } else {
        endpoints.emplace_back("::1", http_port);
        endpoints.emplace_back("127.0.0.1", http_port);
        if (g_args.IsArgSet("-rpcallowip")) {
            LogPrintf("WARNING: option -rpcallowip was specified without -rpcbind; this doesn't usually make sense\n");
        }
        if (g_args.IsArgSet("-rpcbind")) {
            LogPrintf("WARNING: option -rpcbind was ignored because -rpcallowip was not specified, refusing to allow "
                      "everyone to connect\n");
        }
    }
    for (const auto& [host, port] : endpoints) {
        LogPrint(BCLog::HTTP, "Binding RPC on address %s port %i\n", host, port);
        // libevent opens its listening sockets close-on-exec: no child
        // process inherits them.
        evhttp_bound_socket* bind_handle =
            evhttp_bind_socket_with_handle(http, host.empty() ? nullptr : host.c_str(), port);
        if (!bind_handle) {
            LogPrintf("Binding RPC on address %s port %i failed.\n", host, port);
            continue;
        }
        CNetAddr addr;
        if (host.empty() || (ResolveHost(host, addr, false) && addr.IsUnspecified())) {
            LogPrintf("WARNING: the RPC server is not safe to expose to untrusted networks such as the public "
                      "internet\n");
        }
        g_http_listeners.push_back(bind_handle);
    }
    return !g_http_listeners.empty();
}

} // namespace

// ---- HTTPRequest -------------------------------------------------------------

std::string HTTPMethodName(HTTPMethod method)
{
    switch (method) {
    case HTTPMethod::Get: return "GET";
    case HTTPMethod::Post: return "POST";
    case HTTPMethod::Head: return "HEAD";
    case HTTPMethod::Put: return "PUT";
    case HTTPMethod::Unknown: break;
    }
    return "unknown";
}

HTTPRequest::HTTPRequest(evhttp_request* req) : m_req{req} {}

HTTPRequest::~HTTPRequest()
{
    if (!m_reply_sent) {
        LogPrintf("%s: Unhandled request\n", "~HTTPRequest");
        WriteReply(500, "Unhandled request");
    }
}

HTTPMethod HTTPRequest::Method() const
{
    switch (evhttp_request_get_command(m_req)) {
    case EVHTTP_REQ_GET: return HTTPMethod::Get;
    case EVHTTP_REQ_POST: return HTTPMethod::Post;
    case EVHTTP_REQ_HEAD: return HTTPMethod::Head;
    case EVHTTP_REQ_PUT: return HTTPMethod::Put;
    default: return HTTPMethod::Unknown;
    }
}

std::string HTTPRequest::RequestURI() const
{
    const char* uri = evhttp_request_get_uri(m_req);
    return uri ? uri : "";
}

CService HTTPRequest::PeerService() const
{
    evhttp_connection* conn = evhttp_request_get_connection(m_req);
    if (!conn) return {};
    // The connection's own socket address: the numeric form of what libevent
    // would print, without a round through text and the resolver.
    if (const sockaddr* addr = evhttp_connection_get_addr(conn)) {
        CService service;
        if (service.SetFromSockAddr(addr)) return service;
    }
    // libevent 2.1 hands out a non-const pointer to its own text.
    char* address = nullptr;
    uint16_t port = 0;
    evhttp_connection_get_peer(conn, &address, &port);
    if (!address) return {};
    return ResolveNumericService(address, port);
}

std::pair<bool, std::string> HTTPRequest::LookupHeader(const std::string& name) const
{
    const char* value = evhttp_find_header(evhttp_request_get_input_headers(m_req), name.c_str());
    if (!value) return {false, ""};
    return {true, value};
}

std::string HTTPRequest::TakeBody()
{
    evbuffer* buf = evhttp_request_get_input_buffer(m_req);
    if (!buf) return "";
    const size_t size = evbuffer_get_length(buf);
    if (size == 0) return "";
    std::string body(size, '\0');
    evbuffer_remove(buf, body.data(), size);
    return body;
}

void HTTPRequest::AddReplyHeader(const std::string& name, const std::string& value)
{
    evhttp_add_header(evhttp_request_get_output_headers(m_req), name.c_str(), value.c_str());
}

void HTTPRequest::WriteReply(int status, const std::string& body)
{
    assert(!m_reply_sent && m_req);
    if (ShutdownRequested()) AddReplyHeader("Connection", "close");
    evbuffer_add(evhttp_request_get_output_buffer(m_req), body.data(), body.size());
    evhttp_request* req = m_req;
    auto* ev = new HttpEvent(g_http_base, true, [req, status] { SendReplyNow(req, status); });
    ev->Trigger(std::nullopt);
    m_reply_sent = true;
    m_req = nullptr;
}

void HTTPRequest::WriteDelayedReply(int status, int64_t delay_micros)
{
    assert(!m_reply_sent && m_req);
    if (ShutdownRequested()) AddReplyHeader("Connection", "close");
    g_delayed_replies.Submit({m_req, status, delay_micros});
    m_reply_sent = true;
    m_req = nullptr;
}

// ---- HttpEvent ---------------------------------------------------------------

HttpEvent::HttpEvent(event_base* base, bool delete_when_triggered, std::function<void()> handler)
    : m_delete_when_triggered{delete_when_triggered}, m_handler{std::move(handler)}
{
    m_ev = event_new(base, -1, 0, HttpEventCallback, this);
    assert(m_ev);
}

HttpEvent::~HttpEvent() { event_free(m_ev); }

void HttpEvent::Trigger(std::optional<std::pair<int64_t, int64_t>> delay_seconds_micros)
{
    if (!delay_seconds_micros) {
        event_active(m_ev, 0, 0);
        return;
    }
    timeval tv;
    tv.tv_sec = delay_seconds_micros->first;
    tv.tv_usec = delay_seconds_micros->second;
    // A delay counts from now: inside the event loop the base would count it
    // from the time it cached at the start of its current pass, and fire
    // early by however long that pass has run.
    event_base_update_cache_time(event_get_base(m_ev));
    event_add(m_ev, &tv);
}

// ---- Server control ----------------------------------------------------------

bool SetLibeventDebugLogging(bool enable)
{
    event_enable_debug_logging(enable ? EVENT_DBG_ALL : EVENT_DBG_NONE);
    return true;
}

bool InitHTTPServer()
{
    if (!InitHTTPAllowList()) return false;

    event_set_log_callback(&libevent_log_cb);
    SetLibeventDebugLogging(GetLogger().WillLogCategory(BCLog::LIBEVENT));
    evthread_use_pthreads();

    // Precise timers: a failed login's reply waits at least its delay, which
    // the default coarse monotonic clock could cut short by a tick.
    event_config* config = event_config_new();
    if (!config) throw std::runtime_error("cannot create event_base");
    event_config_set_flag(config, EVENT_BASE_FLAG_PRECISE_TIMER);
    event_base* base = event_base_new_with_config(config);
    event_config_free(config);
    if (!base) throw std::runtime_error("cannot create event_base");
    evhttp* http = evhttp_new(base);
    if (!http) {
        LogPrintf("couldn't create evhttp. Exiting.\n");
        event_base_free(base);
        return false;
    }
    evhttp_set_timeout(http, int(g_args.GetIntArg("-rpcservertimeout", DEFAULT_HTTP_SERVER_TIMEOUT)));
    evhttp_set_max_headers_size(http, MAX_HEADERS_SIZE);
    evhttp_set_max_body_size(http, MAX_SIZE_HTTP_BODY);
    evhttp_set_gencb(http, http_request_cb, nullptr);

    if (!HTTPBindAddresses(http)) {
        LogPrintf("Unable to bind any endpoint for RPC server\n");
        evhttp_free(http);
        event_base_free(base);
        return false;
    }
    LogPrint(BCLog::HTTP, "Initialized HTTP server\n");
    const int depth = int(std::max<int64_t>(g_args.GetIntArg("-rpcworkqueue", DEFAULT_HTTP_WORKQUEUE), 1));
    LogPrintf("HTTP: creating work queue of depth %d\n", depth);
    g_work_queue = std::make_unique<WorkQueue>(size_t(depth));
    g_delayed_replies.Configure(size_t(std::max<int64_t>(g_args.GetIntArg("-rpcthreads", DEFAULT_HTTP_THREADS), 1)));
    g_http_base = base;
    g_http_server = http;
    return true;
}

void StartHTTPServer()
{
    LogPrint(BCLog::HTTP, "Starting HTTP server\n");
    const int threads = int(std::max<int64_t>(g_args.GetIntArg("-rpcthreads", DEFAULT_HTTP_THREADS), 1));
    LogPrintf("HTTP: starting %d worker threads\n", threads);
    g_http_event_thread = std::thread([base = g_http_base] {
        ThreadRename("http");
        LogPrint(BCLog::HTTP, "Entering http event loop\n");
        event_base_dispatch(base);
        LogPrint(BCLog::HTTP, "Exited http event loop\n");
    });
    for (int i = 0; i < threads; ++i) {
        g_http_worker_threads.emplace_back([queue = g_work_queue.get(), i] {
            ThreadRename(tinyformat::format("httpworker.%i", i));
            queue->Run();
        });
    }
}

void InterruptHTTPServer()
{
    LogPrint(BCLog::HTTP, "Interrupting HTTP server\n");
    if (g_http_server) evhttp_set_gencb(g_http_server, http_reject_request_cb, nullptr);
    if (g_work_queue) g_work_queue->Interrupt();
}

void StopHTTPServer()
{
    LogPrint(BCLog::HTTP, "Stopping HTTP server\n");
    if (g_work_queue) {
        LogPrint(BCLog::HTTP, "Waiting for HTTP worker threads to exit\n");
        for (auto& thread : g_http_worker_threads) thread.join();
        g_http_worker_threads.clear();
    }
    for (evhttp_bound_socket* socket : g_http_listeners) evhttp_del_accept_socket(g_http_server, socket);
    g_http_listeners.clear();
    if (g_http_base) {
        LogPrint(BCLog::HTTP, "Waiting for HTTP event thread to exit\n");
        if (g_http_event_thread.joinable()) g_http_event_thread.join();
    }
    if (g_http_server) {
        evhttp_free(g_http_server);
        g_http_server = nullptr;
    }
    if (g_http_base) {
        event_base_free(g_http_base);
        g_http_base = nullptr;
    }
    g_work_queue.reset();
    LogPrint(BCLog::HTTP, "Stopped HTTP server\n");
}

void RegisterHTTPHandler(const std::string& prefix, bool exact_match, const HTTPHandlerFunction& handler)
{
    LogPrint(BCLog::HTTP, "Registering HTTP handler for %s (exactmatch %d)\n", prefix, exact_match);
    std::lock_guard lock(g_http_handlers_mutex);
    g_http_handlers.push_back({prefix, exact_match, handler});
}

void UnregisterHTTPHandler(const std::string& prefix, bool exact_match)
{
    std::lock_guard lock(g_http_handlers_mutex);
    for (auto it = g_http_handlers.begin(); it != g_http_handlers.end(); ++it) {
        if (it->prefix == prefix && it->exact_match == exact_match) {
            LogPrint(BCLog::HTTP, "Unregistering HTTP handler for %s (exactmatch %d)\n", prefix, exact_match);
            g_http_handlers.erase(it);
            return;
        }
    }
}

event_base* HTTPEventBase() { return g_http_base; }

std::vector<CService> HTTPBoundAddresses()
{
    std::vector<CService> out;
    for (evhttp_bound_socket* socket : g_http_listeners) {
        sockaddr_storage storage{};
        unsigned int len = sizeof(storage);
        if (!compat::LocalSocketAddress(int(evhttp_bound_socket_get_fd(socket)), &storage, &len)) continue;
        CService service;
        if (service.SetFromSockAddr(reinterpret_cast<const sockaddr*>(&storage))) out.push_back(service);
    }
    return out;
}
