/*
 * Turns host, service and subnet texts into addresses, and maps network kinds to names and back.
 * The host and service functions funnel into ResolveNameInternal, which tries a text as an overlay
 * name before it calls the resolver; the single-result overloads ask the list overloads for one
 * result and hand that out. A text with an embedded NUL is refused before the resolver sees it,
 * because getaddrinfo reads a C string and would stop at the NUL, resolving a shorter name than
 * the one given. ParseSubnet resolves address and mask through g_dns_resolver with lookups off.
 */
#include <netbase.h>

#include <logging.h>
#include <util/strencodings.h>

#include <algorithm>
#include <cassert>
#include <set>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

DnsResolverFn g_dns_resolver{ResolveWithGetAddrInfo};
std::atomic<bool> g_name_lookup_enabled{true};

namespace {
bool ContainsNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// Clears addrs first, so past results do not survive a failure here. Returns false when no address
// is left, which lets callers take front() after a true result.
bool ResolveNameInternal(const std::string& name, std::vector<CNetAddr>& addrs, unsigned int max_results, bool allow_lookup,
                         const DnsResolverFn& resolver)
{
    addrs.clear();
    if (ContainsNul(name)) return false;
    {
        // A text accepted as an overlay name is the whole answer: it returns before the resolver
        // is called, whatever allow_lookup says.
        CNetAddr overlay;
        if (overlay.SetOverlayName(name)) {
            addrs.push_back(overlay);
            return true;
        }
    }
    for (const CNetAddr& resolved : resolver(name, allow_lookup)) {
        // The limit counts kept addresses, not answers. With max_results 1 and the answers
        // internal, A, B, the internal one is skipped, A is kept and the loop ends at B.
        if (max_results > 0 && addrs.size() >= max_results) break;
        // A resolver never gives an internal address; such answers are dropped.
        if (resolved.IsInternal()) continue;
        addrs.push_back(resolved);
    }
    return !addrs.empty();
}
} // namespace

std::vector<CNetAddr> ResolveWithGetAddrInfo(const std::string& name, bool allow_lookup)
{
    struct addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo may list the same address once per type, which would give
    // duplicates.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // AI_NUMERICHOST restricts getaddrinfo to parsing literals, so no query leaves the host.
    // AI_ADDRCONFIG leaves out address families for which the host has no address configured.
    hints.ai_flags = allow_lookup ? AI_ADDRCONFIG : AI_NUMERICHOST;
    struct addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return {};
    std::vector<CNetAddr> out;
    for (const struct addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            assert(ai->ai_addrlen >= sizeof(sockaddr_in));
            out.emplace_back(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
        } else if (ai->ai_family == AF_INET6) {
            assert(ai->ai_addrlen >= sizeof(sockaddr_in6));
            const auto* s6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            // The scope id tells which interface a link-local address belongs to; the address
            // bytes alone do not.
            out.emplace_back(s6->sin6_addr, s6->sin6_scope_id);
        }
    }
    freeaddrinfo(res);
    return out;
}

std::string NetworkToName(NetworkKind net)
{
    // There is no default label, so a compiler can warn when a new kind lacks a case. NET_MAX is
    // the bound of the enum, not a network, and ends in the assertion.
    switch (net) {
    case NETWORK_UNROUTABLE: return "not_publicly_routable";
    case NETWORK_IPV4: return "ipv4";
    case NETWORK_IPV6: return "ipv6";
    case NETWORK_ONION: return "onion";
    case NETWORK_I2P: return "i2p";
    case NETWORK_CJDNS: return "cjdns";
    case NETWORK_INTERNAL: return "internal";
    case NET_MAX: break;
    }
    assert(false && "a network kind");
    return {};
}

std::vector<std::string> ListNetworkNames(bool append_unroutable)
{
    std::vector<std::string> names;
    // Walks the kinds by integer value, so the names come out in the order of the enum.
    for (int n = 0; n < NET_MAX; ++n) {
        const auto net = NetworkKind(n);
        if (net == NETWORK_UNROUTABLE || net == NETWORK_INTERNAL) continue;
        names.push_back(NetworkToName(net));
    }
    if (append_unroutable) names.push_back(NetworkToName(NETWORK_UNROUTABLE));
    return names;
}

NetworkKind ParseNetwork(const std::string& net_in)
{
    const std::string net = AsciiToLower(net_in);
    if (net == "ipv4") return NETWORK_IPV4;
    if (net == "ipv6") return NETWORK_IPV6;
    if (net == "onion") return NETWORK_ONION;
    if (net == "tor") {
        LogPrintf("Warning: net name 'tor' is deprecated and will be removed in the future. You should use 'onion' instead.\n");
        return NETWORK_ONION;
    }
    if (net == "i2p") return NETWORK_I2P;
    if (net == "cjdns") return NETWORK_CJDNS;
    // "internal" ends here too, so the name NetworkToName gives for that kind does not parse back
    // to it.
    return NETWORK_UNROUTABLE;
}

bool ResolveHost(const std::string& name, std::vector<CNetAddr>& addrs, unsigned int max_results, bool allow_lookup, DnsResolverFn resolver)
{
    // Returns before addrs is cleared, so the caller's list keeps its old content for an empty
    // name.
    if (name.empty() || ContainsNul(name)) return false;
    std::string host = name;
    // Strips one pair of brackets: "[::1]" is resolved as "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return ResolveNameInternal(host, addrs, max_results, allow_lookup, resolver);
}

bool ResolveHost(const std::string& name, CNetAddr& addr, bool allow_lookup, DnsResolverFn resolver)
{
    if (ContainsNul(name)) return false;
    std::vector<CNetAddr> addrs;
    if (!ResolveHost(name, addrs, 1, allow_lookup, resolver) || addrs.empty()) return false;
    addr = addrs.front();
    return true;
}

bool ResolveService(const std::string& name, std::vector<CService>& services, uint16_t default_port, bool allow_lookup,
                    unsigned int max_results, DnsResolverFn resolver)
{
    if (name.empty() || ContainsNul(name)) return false;
    // Starts as the default, which stands when the text carries no port.
    uint16_t port = default_port;
    std::string host;
    SplitHostAndPort(name, port, host);
    std::vector<CNetAddr> addrs;
    if (!ResolveNameInternal(host, addrs, max_results, allow_lookup, resolver)) return false;
    // Reached only after a successful resolution, so a failure leaves the caller's services as
    // they were.
    services.resize(addrs.size());
    for (size_t i = 0; i < addrs.size(); ++i) services[i] = CService(addrs[i], port);
    return true;
}

bool ResolveService(const std::string& name, CService& service, uint16_t default_port, bool allow_lookup, DnsResolverFn resolver)
{
    if (ContainsNul(name)) return false;
    std::vector<CService> services;
    if (!ResolveService(name, services, default_port, allow_lookup, 1, resolver)) return false;
    service = services.front();
    return true;
}

CService ResolveNumericService(const std::string& name, uint16_t default_port, DnsResolverFn resolver)
{
    CService service;
    if (ContainsNul(name)) return {};
    if (!ResolveService(name, service, default_port, /*allow_lookup=*/false, resolver)) return {};
    return service;
}

bool ParseSubnet(const std::string& subnet_str, CNetSubnet& subnet_out)
{
    if (ContainsNul(subnet_str)) return false;
    const size_t slash = subnet_str.find_last_of('/');
    const std::string str_addr = subnet_str.substr(0, slash);
    CNetAddr addr;
    if (!ResolveHost(str_addr, addr, /*allow_lookup=*/false, g_dns_resolver)) return false;
    if (slash == std::string::npos) {
        subnet_out = CNetSubnet(addr);
        return subnet_out.IsValid();
    }
    const std::string str_mask = subnet_str.substr(slash + 1);
    uint8_t prefix;
    if (ParseDecimalUInt8(str_mask, &prefix)) {
        subnet_out = CNetSubnet(addr, prefix);
        return subnet_out.IsValid();
    }
    CNetAddr mask;
    if (!ResolveHost(str_mask, mask, /*allow_lookup=*/false, g_dns_resolver)) return false;
    subnet_out = CNetSubnet(addr, mask);
    return subnet_out.IsValid();
}

bool IsDiscouragedPort(uint16_t port)
{
    // Built once, on the first call; initialization of a local static is thread-safe.
    static const std::set<uint16_t> DISCOURAGED{
        1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,   25,   37,   42,   43,
        53,   69,   77,   79,   87,   95,   101,  102,  103,  104,  109,  110,  111,  113,  115,  117,
        119,  123,  135,  137,  139,  143,  161,  179,  389,  427,  465,  512,  513,  514,  515,  526,
        530,  531,  532,  540,  548,  554,  556,  563,  587,  601,  636,  989,  990,  993,  995,  1719,
        1720, 1723, 2049, 3659, 4045, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6697, 10080,
    };
    return DISCOURAGED.count(port) > 0;
}
