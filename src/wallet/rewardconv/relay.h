// The KrvDEX order-book relay client: the relay's URL (-krvoburl, plain
// http only, since the node links no TLS) and one blocking HTTP exchange per
// call that returns the parsed JSON reply or throws a runtime error whose
// text says what failed. No state outlives a call; any thread may call.
#ifndef KORVANE_WALLET_REWARDCONV_RELAY_H
#define KORVANE_WALLET_REWARDCONV_RELAY_H

#include <univalue.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace krvdex {

/** The default of -krvobtimeout, in seconds. */
constexpr int64_t DEFAULT_RELAY_TIMEOUT_SECONDS{30};
/** A reply body longer than this ends the exchange as "not reached". */
constexpr size_t MAX_RELAY_BODY_SIZE{32u << 20};

struct RelayEndpoint {
    std::string host;      //!< as written, without the port
    uint16_t port{80};
    std::string base_path; //!< empty or starting with '/', never ending with '/'
};

/** -krvoburl, or "" when unset. */
std::string GetRelayUrl();
/** Empty on any fault: only "http://host[:port][/path]" parses. */
std::optional<RelayEndpoint> ParseRelayUrl(const std::string& url);
/** GetRelayUrl then ParseRelayUrl; the outputs are untouched on false. */
bool GetRelayEndpoint(std::string& host, uint16_t& port, std::string& base_path);

/** One exchange: GET unless method is exactly "POST" (then body, compact,
 *  is sent). The whole exchange ends after -krvobtimeout seconds. */
UniValue RelayRequest(const std::string& path, const std::string& method, const UniValue& body = UniValue{});

} // namespace krvdex

#endif // KORVANE_WALLET_REWARDCONV_RELAY_H
