#include <net_local.h>

#include <chainparams.h>
#include <common/args.h>
#include <logging.h>
#include <net_node.h>
#include <net_permissions.h>
#include <netbase.h>
#include <random.h>
#include <timedata.h>

#include <array>

#include <unistd.h>

std::mutex g_local_addresses_mutex;
std::map<CNetAddr, LocalAddressInfo> g_local_addresses;
std::atomic<bool> g_listen_enabled{true};
std::atomic<bool> g_discover_enabled{true};

namespace {
std::array<bool, NET_MAX> g_unreachable_networks{};
} // namespace

CService RetagCjdnsAddress(const CService& service)
{
    if (service.IsIPv6() && service.GetAddrBytes()[0] == 0xFC && IsNetworkReachable(NETWORK_CJDNS)) {
        return CService(CNetAddr(NETWORK_CJDNS, service.GetAddrBytes()), service.GetPort());
    }
    return service;
}

bool AddLocal(const CService& addr_in, int score)
{
    const CService addr = RetagCjdnsAddress(addr_in);
    if (!addr.IsPubliclyRoutable()) return false;
    if (!g_discover_enabled && score < SCORE_MANUAL) return false;
    if (!IsAddressReachable(addr)) return false;
    LogPrintf("AddLocal(%s,%i)\n", addr.ToString(), score);
    std::lock_guard lock(g_local_addresses_mutex);
    const auto [it, is_new] = g_local_addresses.emplace(addr, LocalAddressInfo());
    LocalAddressInfo& info = it->second;
    if (is_new || score >= info.m_score) {
        info.m_score = score + (is_new ? 0 : 1);
        info.m_port = addr.GetPort();
    }
    return true;
}

bool AddLocal(const CNetAddr& addr, int score) { return AddLocal(CService(addr, ListenPort()), score); }

void RemoveLocal(const CService& addr)
{
    std::lock_guard lock(g_local_addresses_mutex);
    LogPrintf("RemoveLocal(%s)\n", addr.ToString());
    g_local_addresses.erase(addr);
}

bool BumpLocalScore(const CService& addr)
{
    std::lock_guard lock(g_local_addresses_mutex);
    const auto it = g_local_addresses.find(addr);
    if (it == g_local_addresses.end()) return false;
    ++it->second.m_score;
    return true;
}

bool IsLocalAddress(const CService& addr)
{
    std::lock_guard lock(g_local_addresses_mutex);
    return g_local_addresses.count(addr) > 0;
}

bool IsNetworkReachable(NetworkKind net)
{
    std::lock_guard lock(g_local_addresses_mutex);
    return !g_unreachable_networks[net];
}

bool IsAddressReachable(const CNetAddr& addr) { return IsNetworkReachable(addr.GetRoutingNetwork()); }

void SetNetworkReachable(NetworkKind net, bool reachable)
{
    if (net == NETWORK_UNROUTABLE || net == NETWORK_INTERNAL) return;
    std::lock_guard lock(g_local_addresses_mutex);
    g_unreachable_networks[net] = !reachable;
}

std::optional<CService> SelectLocalAddress(const CNetAddr* peer)
{
    if (!g_listen_enabled) return std::nullopt;
    std::optional<CService> best;
    int best_score = -1, best_reachability = -1;
    std::lock_guard lock(g_local_addresses_mutex);
    for (const auto& [addr, info] : g_local_addresses) {
        const int reachability = addr.GetReachabilityScore(peer);
        if (reachability > best_reachability || (reachability == best_reachability && info.m_score > best_score)) {
            best = CService(addr, info.m_port);
            best_reachability = reachability;
            best_score = info.m_score;
        }
    }
    return best;
}

CAddress MakeLocalAddress(const CNetAddr* peer, NodeServices services)
{
    CAddress ret(CService(CNetAddr(NETWORK_IPV6, std::vector<uint8_t>(16, 0)), ListenPort()), services);
    if (const auto local = SelectLocalAddress(peer)) ret = CAddress(*local, services);
    ret.m_time = uint32_t(GetAdjustedTime());
    return ret;
}

bool IsPeerViewUsable(const CNode& node)
{
    const CService seen = node.GetLocalAddrSeen();
    return g_discover_enabled && node.m_peer_addr.IsPubliclyRoutable() && seen.IsPubliclyRoutable() && IsAddressReachable(seen);
}

std::optional<CAddress> GetLocalAddrForPeer(const CNode& node)
{
    CAddress addr = MakeLocalAddress(&node.m_peer_addr, node.GetOfferedServices());
    const bool addrman_test = g_args.GetBoolArg("-addrmantest", false);
    if (addrman_test) {
        addr = CAddress(CService(CNetAddr(NETWORK_IPV4, std::vector<uint8_t>{127, 0, 0, 1}), ListenPort()), addr.m_services);
    }
    FastRandomContext rng;
    if (IsPeerViewUsable(node)) {
        int score = 0;
        {
            std::lock_guard lock(g_local_addresses_mutex);
            const auto it = g_local_addresses.find(addr);
            if (it != g_local_addresses.end()) score = it->second.m_score;
        }
        if (!addr.IsPubliclyRoutable() || rng.randbits(score > SCORE_MANUAL ? 3 : 1) == 0) {
            const CService seen = node.GetLocalAddrSeen();
            if (node.IsInbound()) {
                addr.CService::operator=(seen);
            } else {
                addr.CService::operator=(CService(seen, addr.GetPort()));
            }
        }
    }
    if (addr.IsPubliclyRoutable() || addrman_test) {
        LogPrint(BCLog::NET, "Advertising address %s to peer=%d\n", addr.ToString(), node.GetId());
        return addr;
    }
    return std::nullopt;
}

uint16_t ListenPort()
{
    for (const std::string& bind_arg : g_args.GetArgs("-bind")) {
        CService bind_addr;
        if (ResolveService(bind_arg, bind_addr, 0, /*allow_lookup=*/false) && bind_addr.GetPort() != 0) return bind_addr.GetPort();
    }
    for (const std::string& whitebind_arg : g_args.GetArgs("-whitebind")) {
        WhitebindEntry entry;
        bilingual_str error;
        if (WhitebindEntry::TryParse(whitebind_arg, entry, error) && !HasPermission(entry.m_flags, PeerPermissionFlags::NoBan)) {
            return entry.m_service.GetPort();
        }
    }
    return uint16_t(g_args.GetIntArg("-port", Params().GetDefaultPort()));
}

void Discover()
{
    if (!g_discover_enabled) return;
    char host[256] = "";
    if (gethostname(host, sizeof(host)) != 0) return;
    host[sizeof(host) - 1] = '\0';
    std::vector<CNetAddr> addrs;
    if (!ResolveHost(host, addrs, 0, /*allow_lookup=*/true)) return;
    for (const CNetAddr& addr : addrs) {
        if (AddLocal(addr, SCORE_INTERFACE)) LogPrintf("%s: %s - %s\n", "Discover", host, addr.ToString());
    }
}
