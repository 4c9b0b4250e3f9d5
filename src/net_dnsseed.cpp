// The "dnsseed" thread: fills the address manager from the chain's DNS
// seeds, three at a time in a random order, waiting before each batch when
// addresses are known already and ending early once two full-relay peers
// are handshaken. A seed that cannot be looked up here (a name proxy, or no
// answer) goes to the address-fetch queue instead.
#include <net.h>

#include <addrman.h>
#include <chainparams.h>
#include <common/args.h>
#include <logging.h>
#include <netbase.h>
#include <netproxy.h>
#include <random.h>
#include <tinyformat.h>
#include <util/time.h>

namespace {
constexpr int SEEDS_PER_BATCH = 3;
constexpr int MAX_WAIT_SLICE_SECONDS = 11;
constexpr int HANDSHAKEN_PEERS_ENOUGH = 2;
constexpr int64_t SEED_AGE_MIN_SECONDS = 3 * 24 * 3600;
constexpr int64_t SEED_AGE_SPREAD_SECONDS = 4 * 24 * 3600;
} // namespace

int CConnman::CountHandshakenFullRelayPeers() const
{
    std::lock_guard lock(m_node_list_mutex);
    int count = 0;
    for (const CNode* node : m_node_list) {
        count += node->m_handshake_done && node->GetConnectionType() == ConnectionType::OUTBOUND_FULL;
    }
    return count;
}

void CConnman::ThreadDNSAddressSeed()
{
    FastRandomContext rng;
    std::vector<std::string> seeds = m_seed_override ? m_seed_override->first : Params().DNSSeeds();
    Shuffle(seeds.begin(), seeds.end(), rng);
    const size_t known = m_address_manager->size();
    int seeds_right_now = (g_args.GetBoolArg("-forcednsseed", false) || known == 0) ? int(seeds.size()) : 0;
    const int wait_seconds = known < 1000 ? 11 : 300;
    int found = 0;

    for (const std::string& seed : seeds) {
        if (seeds_right_now == 0) {
            seeds_right_now += SEEDS_PER_BATCH;
            if (m_address_manager->size() > 0) {
                LogPrintf("Waiting %d seconds before querying DNS seeds.\n", wait_seconds);
                for (int to_wait = wait_seconds; to_wait > 0;) {
                    const int slice = std::min(MAX_WAIT_SLICE_SECONDS, to_wait);
                    if (!m_net_interrupt.SleepFor(std::chrono::seconds(slice))) return;
                    to_wait -= slice;
                    if (CountHandshakenFullRelayPeers() >= HANDSHAKEN_PEERS_ENOUGH) {
                        if (found > 0) {
                            LogPrintf("%d addresses found from DNS seeds\n", found);
                            LogPrintf("P2P peers available. Finished DNS seeding.\n");
                        } else {
                            LogPrintf("P2P peers available. Skipped DNS seeding.\n");
                        }
                        return;
                    }
                }
            }
        }
        if (m_net_interrupt.IsSet()) return;
        if (!m_network_active) {
            LogPrintf("Waiting for network to be reactivated before querying DNS seeds.\n");
            do {
                if (!m_net_interrupt.SleepFor(std::chrono::seconds(1))) return;
            } while (!m_network_active);
        }
        LogPrintf("Loading addresses from DNS seed %s\n", seed);
        if (HasHostnameProxy()) {
            QueueAddressFetch(seed);
        } else {
            const NodeServices wanted = PreferredServices(NODE_NONE);
            // Seeds answer a name with an "x<services>." prefix with peers
            // that offer those services.
            const std::string host = tinyformat::format("x%x.%s", uint64_t(wanted), seed);
            CNetAddr source;
            if (!source.SetInternalName(host)) continue;
            std::vector<CNetAddr> ips;
            if (ResolveHost(host, ips, MAX_RESOLVED_ADDRESSES, /*allow_lookup=*/true)) {
                std::vector<CAddress> addrs;
                addrs.reserve(ips.size());
                const uint16_t port = Params().GetDefaultPort();
                for (const CNetAddr& ip : ips) {
                    CAddress addr(CService(ip, port), wanted);
                    addr.m_time = uint32_t(GetTimeSecondsMockable() - SEED_AGE_MIN_SECONDS - int64_t(rng.randrange(SEED_AGE_SPREAD_SECONDS)));
                    addrs.push_back(addr);
                    ++found;
                }
                m_address_manager->Add(addrs, source, 0);
            } else {
                QueueAddressFetch(seed);
            }
        }
        --seeds_right_now;
    }
    LogPrintf("%d addresses found from DNS seeds\n", found);
}
