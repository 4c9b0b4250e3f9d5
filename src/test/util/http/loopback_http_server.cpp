#include <test/util/http/loopback_http_server.h>

#include <event2/buffer.h>
#include <event2/event.h>
#include <event2/http.h>
#include <event2/keyvalq_struct.h>
#include <event2/util.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

struct LoopbackHttpServer::Impl {
    event_base* base{nullptr};
    evhttp* http{nullptr};
    event* tick{nullptr};
    std::atomic<bool> stop{false};
};

namespace {

uint16_t BoundPort(evutil_socket_t fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) throw std::runtime_error("getsockname failed");
    return ntohs(addr.sin_port);
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(uint16_t port) : m_impl(std::make_unique<Impl>())
{
    // A client that hangs up early (an answer over its size cap) must not
    // end the test program when the server writes on.
    std::signal(SIGPIPE, SIG_IGN);
    m_impl->base = event_base_new();
    m_impl->http = evhttp_new(m_impl->base);
    if (!m_impl->base || !m_impl->http) throw std::runtime_error("fake parent daemon: no event loop");
    evhttp_bound_socket* bound = evhttp_bind_socket_with_handle(m_impl->http, "127.0.0.1", port);
    if (!bound) throw std::runtime_error("fake parent daemon: cannot bind");
    m_port = BoundPort(evhttp_bound_socket_get_fd(bound));
    evhttp_set_gencb(
        m_impl->http,
        [](evhttp_request* req, void* ctx) {
            auto* self = static_cast<LoopbackHttpServer*>(ctx);
            Request request;
            switch (evhttp_request_get_command(req)) {
            case EVHTTP_REQ_POST: request.method = "POST"; break;
            case EVHTTP_REQ_GET: request.method = "GET"; break;
            default: request.method = "OTHER"; break;
            }
            request.uri = evhttp_request_get_uri(req);
            for (evkeyval* h = evhttp_request_get_input_headers(req)->tqh_first; h; h = h->next.tqe_next) request.headers[h->key] = h->value;
            evbuffer* in = evhttp_request_get_input_buffer(req);
            const size_t size = evbuffer_get_length(in);
            request.body.assign(reinterpret_cast<const char*>(evbuffer_pullup(in, static_cast<ssize_t>(size))), size);
            const Response response = self->Answer(request);
            evbuffer* out = evbuffer_new();
            evbuffer_add(out, response.body.data(), response.body.size());
            evhttp_send_reply(req, response.status, "reply", out);
            evbuffer_free(out);
        },
        this);
    // The loop belongs to its thread; a short tick lets it see the stop flag
    // without libevent's cross-thread locking.
    m_impl->tick = event_new(
        m_impl->base, -1, EV_PERSIST,
        [](evutil_socket_t, short, void* ctx) {
            auto* impl = static_cast<Impl*>(ctx);
            if (impl->stop) event_base_loopbreak(impl->base);
        },
        m_impl.get());
    const timeval interval{0, 20000};
    event_add(m_impl->tick, &interval);
    m_thread = std::thread([base = m_impl->base] { event_base_dispatch(base); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_impl->stop = true;
    m_thread.join();
    event_free(m_impl->tick);
    evhttp_free(m_impl->http);
    event_base_free(m_impl->base);
}

void LoopbackHttpServer::SetResponder(Responder responder)
{
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void LoopbackHttpServer::SetMethod(const std::string& name, Method method)
{
    std::lock_guard lock(m_mutex);
    m_methods[name] = std::move(method);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

namespace {

/** The lowest port the system hands out for binds to port 0 and for
 *  outgoing connections (ip_local_port_range), or 32768. */
uint16_t EphemeralFloor()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0;
    if (range >> low && low > 1024 && low <= 65535) return static_cast<uint16_t>(low);
    return 32768;
}

/** The port lock file, opened for reading and writing. It is shared by
 *  every user's tests: where it exists it is opened without O_CREAT (a
 *  system that protects files in its sticky temporary folder refuses
 *  O_CREAT on another user's file), and whoever makes it makes it readable
 *  and writable by all, whatever the umask. A user who may not open it
 *  takes a file of their own beside it. -1 when neither opens. */
int OpenPortLockFile()
{
    const std::string shared = (std::filesystem::temp_directory_path() / ".korvane-functional-ports.lock").string();
    const std::pair<std::string, mode_t> places[] = {{shared, 0666}, {shared + "-" + std::to_string(::getuid()), 0600}};
    for (const auto& [path, mode] : places) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd >= 0) return fd;
            if (errno != ENOENT) break;
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0 && errno == EEXIST) continue; // made meanwhile by another process
            if (fd < 0) break;
            fchmod(fd, mode);
            return fd;
        }
    }
    return -1;
}

std::mutex g_port_mutex;
std::set<uint16_t> g_reserved_ports;
int g_port_lock_fd{-1};

/** Takes the port's byte of the harness's port lock file without waiting
 *  (the functional tests' harness takes its ports through the same file);
 *  false when another process holds it. Caller holds g_port_mutex. */
bool Reserve(uint16_t port)
{
    if (g_reserved_ports.count(port)) return false;
    if (g_port_lock_fd < 0) {
        // Opened once and never closed: closing any descriptor of the file
        // would drop every lock this process holds on it.
        g_port_lock_fd = OpenPortLockFile();
        if (g_port_lock_fd < 0) throw std::runtime_error("cannot open the port lock file");
    }
    if (lseek(g_port_lock_fd, port, SEEK_SET) < 0) return false;
    if (lockf(g_port_lock_fd, F_TLOCK, 1) != 0) return false;
    g_reserved_ports.insert(port);
    return true;
}

} // namespace

uint16_t LoopbackHttpServer::UnusedPort()
{
    // Chosen below the ephemeral range: servers bound to port 0 and every
    // outgoing connection take ephemeral ports, so neither can take this
    // one between the probe and the late bind of whoever asked for it; and
    // reserved for the process's life, so no other test process takes it.
    const uint16_t floor = EphemeralFloor();
    const unsigned low = floor > 12000 ? 10000 : 1024;
    static std::mt19937 rng{std::random_device{}()};
    std::lock_guard lock(g_port_mutex);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = static_cast<uint16_t>(low + rng() % (floor - low));
        if (!Reserve(port)) continue;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error("cannot make a socket");
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        const bool free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        close(fd);
        // A port held by something outside the harness stays reserved, so
        // it is not probed again.
        if (free) return port;
    }
    throw std::runtime_error("no unused loopback port below the ephemeral range");
}

LoopbackHttpServer::Response LoopbackHttpServer::Answer(const Request& request)
{
    Responder responder;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        responder = m_responder;
    }
    if (responder) return responder(request);
    return AnswerFromMethods(request);
}

LoopbackHttpServer::Response LoopbackHttpServer::AnswerFromMethods(const Request& request)
{
    UniValue parsed;
    if (!parsed.read(request.body)) return {500, "not json"};
    if (parsed.isArray()) {
        UniValue replies(UniValue::VARR);
        for (size_t i = 0; i < parsed.size(); ++i) replies.push_back(AnswerOne(parsed[i]));
        return {200, replies.write()};
    }
    return {200, AnswerOne(parsed).write()};
}

UniValue LoopbackHttpServer::AnswerOne(const UniValue& request)
{
    UniValue reply(UniValue::VOBJ);
    Method method;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_methods.find(request["method"].isStr() ? request["method"].get_str() : std::string());
        if (it != m_methods.end()) method = it->second;
    }
    UniValue result, error;
    if (!method) {
        error = UniValue(UniValue::VOBJ);
        error.pushKV("code", -32601);
        error.pushKV("message", "Method not found");
    } else {
        try {
            result = method(request["params"]);
        } catch (const UniValue& e) {
            error = e;
        } catch (const std::exception& e) {
            // Parameters of the wrong kind: an error reply, never an
            // exception through the event loop.
            error = UniValue(UniValue::VOBJ);
            error.pushKV("code", -1);
            error.pushKV("message", e.what());
        }
    }
    reply.pushKV("result", result);
    reply.pushKV("error", error);
    reply.pushKV("id", request["id"]);
    return reply;
}
