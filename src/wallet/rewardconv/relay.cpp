/*
 * Turns the -krvoburl setting into a host, port and base path, and runs one HTTP exchange against
 * them for each request. The setting is read and parsed anew on each call, so nothing is cached
 * between calls. A request passes through three stages, each of which throws on failure: the URL
 * must parse, the exchange must complete with a usable status, and the body must be JSON.
 */
#include <wallet/rewardconv/relay.h>

#include <common/args.h>
#include <httpclient.h>
#include <tinyformat.h>

#include <algorithm>
#include <stdexcept>

namespace krvdex {

namespace {
constexpr const char* HTTP_PREFIX = "http://";
} // namespace

std::string GetRelayUrl()
{
    return g_args.GetArg("-krvoburl", "");
}

std::optional<RelayEndpoint> ParseRelayUrl(const std::string& url)
{
    const std::string prefix{HTTP_PREFIX};
    if (url.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string rest = url.substr(prefix.size());
    std::string host_port;
    std::string path;
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        host_port = rest;
    } else {
        host_port = rest.substr(0, slash);
        path = rest.substr(slash);
        while (!path.empty() && path.back() == '/') path.pop_back();
    }
    RelayEndpoint endpoint;
    const size_t colon = host_port.rfind(':');
    if (colon != std::string::npos) {
        endpoint.host = host_port.substr(0, colon);
        const std::string port_text = host_port.substr(colon + 1);
        if (port_text.empty()) return std::nullopt;
        int64_t port = 0;
        for (const char c : port_text) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + (c - '0');
            // Checked after each digit, so the next multiplication by ten cannot overflow int64_t
            // however long the text is.
            if (port > 0x7fffffff) return std::nullopt;
        }
        if (port < 1 || port > 65535) return std::nullopt;
        endpoint.port = static_cast<uint16_t>(port);
    } else {
        endpoint.host = host_port;
    }
    if (endpoint.host.empty()) return std::nullopt;
    endpoint.base_path = path;
    return endpoint;
}

bool GetRelayEndpoint(std::string& host, uint16_t& port, std::string& base_path)
{
    const std::string url = GetRelayUrl();
    if (url.empty()) return false;
    const std::optional<RelayEndpoint> endpoint = ParseRelayUrl(url);
    if (!endpoint) return false;
    host = endpoint->host;
    port = endpoint->port;
    base_path = endpoint->base_path;
    return true;
}

UniValue RelayRequest(const std::string& path, const std::string& method, const UniValue& body)
{
    const std::string url = GetRelayUrl();
    if (url.empty()) throw std::runtime_error("no KrvDEX relay configured: set -krvoburl=http://host:port");
    const std::optional<RelayEndpoint> endpoint = ParseRelayUrl(url);
    if (!endpoint) {
        throw std::runtime_error(tinyformat::format("-krvoburl must be a plain http URL, not https (this node links no TLS): %s", url));
    }
    const int64_t timeout = g_args.GetIntArg("-krvobtimeout", DEFAULT_RELAY_TIMEOUT_SECONDS);
    HttpExchangeRequest request;
    request.host = endpoint->host;
    request.port = endpoint->port;
    // The setting is 64-bit; clamping it first keeps the narrowing to int from changing its sign
    // or wrapping.
    request.timeout_seconds = static_cast<int>(std::clamp<int64_t>(timeout, -0x7fffffff, 0x7fffffff));
    // One deadline for the whole exchange: a relay trickling its answer a
    // byte at a time never resets it.
    request.deadline_seconds = timeout > 0 ? request.timeout_seconds : 0;
    request.max_body_size = MAX_RELAY_BODY_SIZE;
    request.post = method == "POST";
    request.target = endpoint->base_path + path;
    request.headers = {{"Host", endpoint->host}, {"Connection", "close"}, {"Accept", "application/json"}};
    if (request.post) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = body.write();
    }
    HttpReply reply;
    switch (RunHttpExchange(request, reply)) {
    case HttpExchangeResult::DONE: break;
    case HttpExchangeResult::REQUEST_NOT_CREATED: throw std::runtime_error("create http request failed");
    case HttpExchangeResult::BODY_NOT_BUILT:
    case HttpExchangeResult::NOT_SENT: throw std::runtime_error("send http request failed");
    }
    // The exchange can end as DONE without any HTTP status, so zero has to be tested before the
    // status is judged.
    if (reply.status == 0) throw std::runtime_error(tinyformat::format("could not reach the KrvDEX relay at %s", url));
    // A 3xx reply passes this test; no redirect is followed here, and its body must still parse as
    // JSON.
    if (reply.status > 399) throw std::runtime_error(tinyformat::format("KrvDEX relay returned HTTP %d for %s", reply.status, request.target));
    UniValue value;
    if (!value.read(reply.body)) throw std::runtime_error("KrvDEX relay returned a body that is not JSON");
    return value;
}

} // namespace krvdex
