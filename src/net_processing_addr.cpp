// Address relay: "addr", "addrv2" and "getaddr", the per-peer token bucket
// and known-address filter, forwarding of fresh addresses to one or two
// peers chosen by a keyed daily hash, and the flush of each peer's queue.
#include <net_processing_impl.h>

#include <crypto/siphash.h>
#include <net_local.h>
#include <random.h>
#include <timedata.h>
#include <util/time.h>

#include <algorithm>

namespace {
constexpr uint64_t ADDR_RELAY_RANDOMIZER = 0x3cac0035b5866b90ULL;
// Each peer's filter remembers roughly its latest 5000 addresses. At a rate of 0.001, about one
// new address in a thousand is taken for known and not sent to that peer.
constexpr size_t ADDR_KNOWN_ENTRIES = 5000;
constexpr double ADDR_KNOWN_FP_RATE = 0.001;
constexpr int64_t ADDR_TIME_PENALTY_S = 2 * 60 * 60;
constexpr size_t MAX_ADDR_FORWARD_BATCH = 10;
constexpr size_t ADDR_QUEUE_SHRINK_CAPACITY = 40;

std::span<const unsigned char> AddrKey(const std::vector<unsigned char>& key) { return {key.data(), key.size()}; }
} // namespace

// Turns address relay on at first use and tells whether this connection may carry it at all. The
// exchange returns the former value, so the filter is built once and later calls keep what it
// remembers.
bool PeerManagerImpl::EnableAddressRelay(const CNode& node, Peer& peer)
{
    if (node.GetConnectionType() == ConnectionType::OUTBOUND_BLOCKS_ONLY) return false;
    if (!peer.m_addr_relay_on.exchange(true)) {
        peer.m_addr_known = std::make_unique<RollingBloomFilter>(ADDR_KNOWN_ENTRIES, ADDR_KNOWN_FP_RATE);
    }
    return true;
}

// Queues an address unless the peer's filter holds it or the peer cannot read its form. Nothing is
// marked known here. MaybeSendAddr does that at the flush, so until then the same address can
// stand in the queue twice.
void PeerManagerImpl::QueueAddress(Peer& peer, const CAddress& addr, FastRandomContext& rng)
{
    if (!addr.IsValid() || !peer.m_addr_known || peer.m_addr_known->Contains(AddrKey(addr.GetKeyBytes()))) return;
    if (!peer.m_addrv2_wanted && !addr.HasV1Form()) return;
    if (peer.m_addr_queue.size() <= MAX_ADDR_TO_SEND) {
        peer.m_addr_queue.push_back(addr);
    } else {
        // Once the queue is full a random entry gives way, so late addresses still get a chance
        // and the queue stops growing.
        peer.m_addr_queue[rng.randrange(peer.m_addr_queue.size())] = addr;
    }
}

void PeerManagerImpl::HandleAddr(CNode& node, Peer& peer, CDataStream& recv, bool v2, const std::atomic<bool>& interrupt)
{
    const std::string type = v2 ? "addrv2" : "addr";
    std::vector<CAddress> addrs;
    // The flag selects the addrv2 encoding and has to be set before the read, or the payload would
    // be parsed in the older layout.
    if (v2) recv.SetVersion(recv.GetVersion() | VERSION_ADDR_V2);
    recv >> addrs;
    if (!EnableAddressRelay(node, peer)) {
        LogPrint(BCLog::NET, "ignoring %s message from %s peer=%d\n", type, ConnectionTypeText(node.GetConnectionType()), node.GetId());
        return;
    }
    if (addrs.size() > MAX_ADDR_TO_SEND) {
        Misbehaving(node.GetId(), 20, tinyformat::format("%s message size = %u", type, addrs.size()));
        return;
    }
    const int64_t now = GetAdjustedTime();
    const int64_t since = now - 10 * 60;
    const int64_t now_us = GetTimeMicrosMockable();
    // Refills by elapsed time up to the cap. A balance already above the cap is left as it is, not
    // cut down to it, and a clock that ran backwards adds nothing.
    if (peer.m_addr_tokens < MAX_ADDR_PROCESSING_TOKEN_BUCKET) {
        const double elapsed = std::max<double>(0, double(now_us - peer.m_addr_tokens_time) / 1'000'000.0);
        peer.m_addr_tokens = std::min<double>(peer.m_addr_tokens + elapsed * MAX_ADDR_RATE_PER_SECOND, MAX_ADDR_PROCESSING_TOKEN_BUCKET);
    }
    peer.m_addr_tokens_time = now_us;
    const bool exempt = HasPermission(node.m_peer_permissions, PeerPermissionFlags::Addr);
    FastRandomContext rng;
    // With the order shuffled, the sender's ordering does not decide which addresses are dropped
    // when the tokens run out.
    Shuffle(addrs.begin(), addrs.end(), rng);
    std::vector<CAddress> keep;
    uint64_t processed = 0, rate_limited = 0;
    for (CAddress& addr : addrs) {
        // Leaving here drops the addresses gathered in keep and leaves the peer's counters as they
        // were.
        if (interrupt) return;
        // An address costs one token even if a later test drops it. With 3.5 tokens and five
        // addresses, three pass and leave 0.5, and the other two count as rate-limited. An exempt
        // peer carries on with an empty bucket.
        if (peer.m_addr_tokens < 1.0) {
            if (!exempt) {
                ++rate_limited;
                continue;
            }
        } else {
            peer.m_addr_tokens -= 1.0;
        }
        if (!(addr.m_services & (NODE_NETWORK | NODE_NETWORK_LIMITED))) continue;
        // An implausible time becomes five days ago. Such an address can still be stored, but it
        // fails the ten-minute test below and is not forwarded.
        if (addr.m_time <= 100000000 || int64_t(addr.m_time) > now + 10 * 60) addr.m_time = uint32_t(now - 5 * 24 * 60 * 60);
        // The sender evidently knows this address, so it is marked before the ban test and will
        // not be queued back to it.
        peer.m_addr_known->Insert(AddrKey(addr.GetKeyBytes()));
        if (m_ban_manager && (m_ban_manager->IsDiscouraged(addr) || m_ban_manager->IsBanned(addr))) continue;
        ++processed;
        const bool reachable = IsAddressReachable(addr);
        // Only small, unsolicited batches of fresh addresses travel on. While a "getaddr" answer
        // is awaited nothing is forwarded, since that answer is a bulk sample and not news.
        if (int64_t(addr.m_time) > since && !peer.m_getaddr_asked && addrs.size() <= MAX_ADDR_FORWARD_BATCH &&
            addr.IsPubliclyRoutable()) {
            ForwardAddress(peer.m_peer_id, addr, reachable);
        }
        if (reachable) keep.push_back(addr);
    }
    peer.m_addr_accepted += processed;
    peer.m_addr_dropped += rate_limited;
    LogPrint(BCLog::NET, "Received addr: %u addresses (%u processed, %u rate-limited) from peer=%d\n", addrs.size(), processed,
             rate_limited, node.GetId());
    m_addr_manager.Add(keep, node.m_peer_addr, ADDR_TIME_PENALTY_S);
    // A message of exactly MAX_ADDR_TO_SEND entries may be followed by more of the same answer, so
    // the flag is cleared only by a shorter one.
    if (addrs.size() < MAX_ADDR_TO_SEND) peer.m_getaddr_asked = false;
    // A single address may be just the peer announcing itself, so the connection stays open until
    // a larger message arrives.
    if (node.GetConnectionType() == ConnectionType::OUTBOUND_ADDR_FETCH && addrs.size() > 1) {
        LogPrint(BCLog::NET, "addrfetch connection completed peer=%d; disconnecting\n", node.GetId());
        node.m_disconnect_requested = true;
    }
}

void PeerManagerImpl::ForwardAddress(NodeId from, const CAddress& addr, bool reachable)
{
    const NetworkKind net = addr.GetNetwork();
    if (!reachable && net != NETWORK_IPV4 && net != NETWORK_IPV6 && net != NETWORK_ONION && net != NETWORK_I2P && net != NETWORK_CJDNS) {
        return;
    }
    const auto bytes = addr.GetAddrBytes();
    const uint64_t h = CSipHasher(0, 0).Write(uint64_t(net)).Write(uint64_t(addr.GetPort())).WriteBytes(bytes.data(), bytes.size()).Finalize();
    CSipHasher day = m_conn_manager.MakeRandomizer(ADDR_RELAY_RANDOMIZER);
    // Adding the address hash before dividing makes each address change its targets once in 24
    // hours, at its own moment. Within that period repeated sightings go to the same peers, as
    // long as the set of peers stays the same.
    day.Write(h).Write((uint64_t(GetTimeSecondsMockable()) + h) / (24 * 60 * 60));
    const int targets = reachable ? 2 : (day.Finalize() & 1) ? 2 : 1;
    std::array<std::pair<uint64_t, Peer*>, 2> best{{{0, nullptr}, {0, nullptr}}};
    std::lock_guard lock(m_peer_map_mutex);
    // Keeps the highest one or two scores. With two targets, scores 5, 9 and 7 leave first (5),
    // then (9, 5), then (9, 7). The lock is held until the picks are queued, because best holds
    // raw pointers to the peers.
    for (auto& [id, peer] : m_peers) {
        if (!peer->m_addr_relay_on || id == from || (!peer->m_addrv2_wanted && !addr.HasV1Form())) continue;
        const uint64_t score = CSipHasher(day).Write(uint64_t(id)).Finalize();
        if (score > best[0].first) {
            if (targets == 2) best[1] = best[0];
            best[0] = {score, peer.get()};
        } else if (targets == 2 && score > best[1].first) {
            best[1] = {score, peer.get()};
        }
    }
    FastRandomContext rng;
    for (int i = 0; i < targets && best[i].first != 0; ++i) QueueAddress(*best[i].second, addr, rng);
}

void PeerManagerImpl::HandleGetAddr(CNode& node, Peer& peer)
{
    if (!node.IsInbound()) {
        LogPrint(BCLog::NET, "Ignoring \"getaddr\" from %s connection. peer=%d\n", ConnectionTypeText(node.GetConnectionType()),
                 node.GetId());
        return;
    }
    EnableAddressRelay(node, peer);
    if (peer.m_getaddr_answered) {
        LogPrint(BCLog::NET, "Ignoring repeated \"getaddr\". peer=%d\n", node.GetId());
        return;
    }
    // Answered once per connection. The sample replaces whatever was queued, and goes out with a
    // later flush in MaybeSendAddr, not from here.
    peer.m_getaddr_answered = true;
    peer.m_addr_queue.clear();
    // A peer with the addr permission gets a fresh sample; every other peer
    // the shared cached one, so repeated asking learns nothing new. Both
    // leave out banned and discouraged addresses.
    const std::vector<CAddress> addrs = HasPermission(node.m_peer_permissions, PeerPermissionFlags::Addr)
                                            ? m_conn_manager.GetAddressSample(MAX_ADDR_TO_SEND, MAX_PCT_ADDR_TO_SEND, std::nullopt)
                                            : m_conn_manager.GetCachedAddressSample(node, MAX_ADDR_TO_SEND, MAX_PCT_ADDR_TO_SEND);
    FastRandomContext rng;
    for (const CAddress& addr : addrs) QueueAddress(peer, addr, rng);
}

void PeerManagerImpl::MaybeSendAddr(CNode& node, Peer& peer, int64_t now_us)
{
    if (!peer.m_addr_relay_on) return;
    std::lock_guard lock(peer.m_addr_timer_mutex);
    if (g_listen_enabled && !InInitialDownload() && peer.m_next_self_advert < now_us) {
        // The filter would still hold our own address from the last advert and QueueAddress would
        // skip it, so the filter is emptied first. Zero means no advert was made yet, hence
        // nothing to forget.
        if (peer.m_next_self_advert != 0) peer.m_addr_known->Reset();
        if (std::optional<CAddress> local = GetLocalAddrForPeer(node)) {
            FastRandomContext rng;
            QueueAddress(peer, *local, rng);
        }
        peer.m_next_self_advert = GetExponentialRand(now_us, AVG_LOCAL_ADDRESS_BROADCAST_INTERVAL_S);
    }
    if (now_us <= peer.m_next_addr_flush) return;
    peer.m_next_addr_flush = GetExponentialRand(now_us, AVG_ADDRESS_BROADCAST_INTERVAL_S);
    if (peer.m_addr_queue.size() > MAX_ADDR_TO_SEND) peer.m_addr_queue.resize(MAX_ADDR_TO_SEND);
    // Marking each address while filtering also removes duplicates inside the queue: A, B, A goes
    // out as A, B.
    auto end = std::remove_if(peer.m_addr_queue.begin(), peer.m_addr_queue.end(), [&](const CAddress& addr) {
        const std::vector<unsigned char> key = addr.GetKeyBytes();
        if (peer.m_addr_known->Contains(AddrKey(key))) return true;
        peer.m_addr_known->Insert(AddrKey(key));
        return false;
    });
    peer.m_addr_queue.erase(end, peer.m_addr_queue.end());
    if (peer.m_addr_queue.empty()) return;
    if (peer.m_addrv2_wanted) {
        PushFlags(node, VERSION_ADDR_V2, "addrv2", peer.m_addr_queue);
    } else {
        Push(node, "addr", peer.m_addr_queue);
    }
    peer.m_addr_queue.clear();
    // A large "getaddr" answer would otherwise leave its buffer allocated for as long as the peer
    // stays connected.
    if (peer.m_addr_queue.capacity() > ADDR_QUEUE_SHRINK_CAPACITY) peer.m_addr_queue.shrink_to_fit();
}
