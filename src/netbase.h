// Name resolution and network names: network names to NetworkKind and
// back, host and service texts to addresses through one process-wide
// resolver (g_dns_resolver), subnet texts, and the discouraged ports.
// Every function is reentrant; none throws. The resolver may block for as
// long as the platform's lookup takes. Onion and I2P names are never given
// to the resolver; it may never produce an internal address.
#ifndef KORVANE_NETBASE_H
#define KORVANE_NETBASE_H

#include <netaddress.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

/** (name, allow lookup) -> addresses in the resolver's order. */
using DnsResolverFn = std::function<std::vector<CNetAddr>(const std::string&, bool)>;

/** The resolver every lookup goes through; the program never replaces it
 *  (tests script it). Written only before other threads use it. */
extern DnsResolverFn g_dns_resolver;
/** Whether names given in connection options may be looked up ("-dns"). */
extern std::atomic<bool> g_name_lookup_enabled;

/** The resolver over the platform's getaddrinfo (numeric only unless
 *  lookups are allowed); empty on any error. */
std::vector<CNetAddr> ResolveWithGetAddrInfo(const std::string& name, bool allow_lookup);

std::string NetworkToName(NetworkKind net);
/** Every network name except the unroutable and internal ones, then
 *  "not_publicly_routable" when asked. */
std::vector<std::string> ListNetworkNames(bool append_unroutable = false);
/** NETWORK_UNROUTABLE for a name that is none ("tor" is a deprecated "onion"). */
NetworkKind ParseNetwork(const std::string& net);

/** max_results 0 means unlimited. */
bool ResolveHost(const std::string& name, std::vector<CNetAddr>& addrs, unsigned int max_results, bool allow_lookup,
                 DnsResolverFn resolver = g_dns_resolver);
bool ResolveHost(const std::string& name, CNetAddr& addr, bool allow_lookup, DnsResolverFn resolver = g_dns_resolver);
/** "host", "host:port", "[v6]:port"; the default port when none is given. */
bool ResolveService(const std::string& name, std::vector<CService>& services, uint16_t default_port, bool allow_lookup,
                    unsigned int max_results, DnsResolverFn resolver = g_dns_resolver);
bool ResolveService(const std::string& name, CService& service, uint16_t default_port, bool allow_lookup,
                    DnsResolverFn resolver = g_dns_resolver);
/** A numeric service; the empty service on failure. */
CService ResolveNumericService(const std::string& name, uint16_t default_port, DnsResolverFn resolver = g_dns_resolver);

/** "addr", "addr/prefix" or "addr/mask"; never looks a name up. The subnet
 *  is assigned whenever one was built, also an invalid one (false). */
bool ParseSubnet(const std::string& subnet_str, CNetSubnet& subnet_out);

/** Ports that peers are discouraged from using (well-known services). */
bool IsDiscouragedPort(uint16_t port);

#endif // KORVANE_NETBASE_H
