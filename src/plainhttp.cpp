/*
 * Turns a URL and an optional body into one HTTP exchange and reduces the outcome to true or an
 * error text. Both public functions go through Fetch, each with its own constant Variant that
 * supplies the texts, the time-out option and the reply limit. Fetch parses the URL, fills in the
 * request and runs it. Judging a non-zero status is left to the callers: the registry call passes
 * it on, the price feed insists on 200.
 */
#include <plainhttp.h>

#include <common/args.h>
#include <httpclient.h>
#include <tinyformat.h>

#include <climits>
#include <cstring>
#include <limits>

namespace {

// The constants below fill this by position, and the first four fields share a type, so a changed
// order would compile and mix up texts and option name.
struct Variant {
    const char* wrong_scheme;
    const char* malformed;
    const char* no_answer;
    const char* timeout_option;
    size_t max_body_size;
};

// The registry's index is read whole into memory: a reply longer than this
// is not an index and ends the exchange as if no answer came.
constexpr size_t REGISTRY_MAX_REPLY = size_t{32} << 20;

const Variant REGISTRY{"only http:// registry URLs are supported", "malformed registry URL", "could not connect to the registry",
                       "-assetregistrytimeout", REGISTRY_MAX_REPLY};
const Variant PRICE_FEED{"only http:// price-feed URLs are supported", "malformed price-feed URL", "could not connect to the price feed",
                         "-referencepricestimeout", 1048576};

constexpr int64_t DEFAULT_TIMEOUT = 15;

/** Decimal digits after optional white space and one sign, up to the first
 *  other character; 0 without digits; saturated at the 32-bit limits. */
int32_t ReadDecimal(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && std::strchr(" \f\n\r\t\v", text[i]) && text[i] != '\0') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // The cap is one above INT32_MAX so that -2147483648 can still be told apart. It also
        // keeps the next value * 10 far inside 64 bits, however many digits follow.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1; // saturated below
    }
    if (negative) return value > INT32_MAX ? INT32_MIN : static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

/** Authority (Host header), host, port and target of an http:// URL. */
struct ParsedUrl {
    std::string authority, host, target;
    uint16_t port{80};
};

bool ParseUrl(const std::string& url, const Variant& v, ParsedUrl& out, std::string& error)
{
    // The comparison is case-sensitive, and a URL shorter than the prefix also fails it, so
    // substr(7) below stays in range.
    if (url.compare(0, 7, "http://") != 0) {
        error = v.wrong_scheme;
        return false;
    }
    const std::string rest = url.substr(7);
    // Without a slash this is npos: the authority then takes the whole rest and the target becomes
    // "/".
    const size_t slash = rest.find('/');
    out.authority = rest.substr(0, slash);
    out.target = slash == std::string::npos ? "/" : rest.substr(slash);
    const size_t colon = out.authority.find(':');
    out.host = out.authority.substr(0, colon);
    int32_t port = 80;
    if (colon != std::string::npos) port = ReadDecimal(out.authority.substr(colon + 1));
    // Saturation in ReadDecimal matters here: port 4294967376 arrives as 2147483647 and is
    // refused, where wrapping to 32 bits would have made it 80. A colon without digits reads as 0
    // and is refused too.
    if (out.host.empty() || port < 1 || port > 65535) {
        error = v.malformed;
        return false;
    }
    out.port = static_cast<uint16_t>(port);
    return true;
}

bool Fetch(const Variant& v, const std::string& url, const std::string& body, HttpReply& reply, std::string& error)
{
    ParsedUrl parsed;
    if (!ParseUrl(url, v, parsed, error)) return false;
    HttpExchangeRequest request;
    request.host = parsed.host;
    request.port = parsed.port;
    request.timeout_seconds = static_cast<int>(g_args.GetIntArg(v.timeout_option, DEFAULT_TIMEOUT));
    request.target = parsed.target;
    request.max_body_size = v.max_body_size;
    // Host gets the authority as written, with any port, while the connection uses the separated
    // host and port.
    request.headers = {{"Host", parsed.authority}, {"Connection", "close"}};
    if (!body.empty()) {
        request.post = true;
        request.body = body;
        request.headers.emplace_back("Content-Type", "application/json");
        request.headers.emplace_back("Content-Length", std::to_string(body.size()));
    }
    switch (RunHttpExchange(request, reply)) {
    case HttpExchangeResult::DONE: break;
    case HttpExchangeResult::REQUEST_NOT_CREATED: error = "create http request failed"; return false;
    case HttpExchangeResult::BODY_NOT_BUILT: error = "could not build the request body"; return false;
    case HttpExchangeResult::NOT_SENT: error = "send http request failed"; return false;
    }
    // The exchange can end as DONE without a response; status 0 marks that case, so it must not
    // reach the callers as an answer.
    if (reply.status == 0) {
        error = v.no_answer;
        return false;
    }
    return true;
}

} // namespace

bool AssetRegistryHttpRequest(const std::string& url, const std::string& body, int32_t& status, std::string& reply_body, std::string& error)
{
    // Cleared first, so a failed call leaves 0 here; reply_body is untouched in that case.
    status = 0;
    HttpReply reply;
    if (!Fetch(REGISTRY, url, body, reply, error)) return false;
    status = reply.status;
    reply_body = std::move(reply.body);
    return true;
}

bool ReferencePriceHttpGet(const std::string& url, std::string& body, std::string& error)
{
    HttpReply reply;
    // The empty body is what keeps this a GET, since Fetch switches to POST for a non-empty one.
    if (!Fetch(PRICE_FEED, url, "", reply, error)) return false;
    if (reply.status != 200) {
        error = tinyformat::format("price feed returned HTTP %d", reply.status);
        return false;
    }
    body = std::move(reply.body);
    return true;
}
