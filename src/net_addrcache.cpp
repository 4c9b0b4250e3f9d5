// Address replies: a fresh sample of the address manager without banned or
// discouraged addresses, and the cached sample that peers sharing a network
// and a local address share, renewed 21 to 27 hours after it was drawn.
#include <net.h>

#include <addrman.h>
#include <banman.h>
#include <random.h>
#include <util/time.h>

namespace {
constexpr int64_t CACHE_LIFETIME_MICROS = int64_t{21} * 3600 * 1'000'000;
constexpr uint64_t CACHE_SPREAD_MILLIS = uint64_t{6} * 3600 * 1000;
} // namespace

std::vector<CAddress> CConnman::GetAddressSample(size_t max_addresses, size_t max_pct, std::optional<NetworkKind> network) const
{
    std::vector<CAddress> addrs = m_address_manager->GetAddr(max_addresses, max_pct, network);
    if (m_ban_manager) {
        std::erase_if(addrs, [&](const CAddress& addr) { return m_ban_manager->IsDiscouraged(addr) || m_ban_manager->IsBanned(addr); });
    }
    return addrs;
}

std::vector<CAddress> CConnman::GetCachedAddressSample(const CNode& requestor, size_t max_addresses, size_t max_pct)
{
    // Neither port nor connection type enters the key: a peer learns
    // nothing new by reconnecting.
    const std::vector<unsigned char> local = requestor.m_bind_addr.GetAddressBytes();
    const uint64_t cache_id = MakeRandomizer(ADDR_CACHE_HASH_DOMAIN)
                                  .Write(uint64_t(requestor.m_peer_addr.GetRoutingNetwork()))
                                  .WriteBytes(local.data(), local.size())
                                  .Finalize();
    const int64_t now = GetTimeMicrosMockable();
    CachedAddrReply& entry = m_addr_reply_cache[cache_id];
    if (entry.m_expires < now) {
        entry.m_addrs = GetAddressSample(max_addresses, max_pct, std::nullopt);
        entry.m_expires = now + CACHE_LIFETIME_MICROS + int64_t(GetRand(CACHE_SPREAD_MILLIS)) * 1000;
    }
    return entry.m_addrs;
}
