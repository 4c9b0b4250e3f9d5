// The "opencon" thread: keeps the automatic outbound connections at their
// targets (full-relay, block-relay-only, anchors, feelers, the stale-tip
// and periodic extras), adds the fixed seeds to an empty address manager,
// and with "-connect" names connects to those only.
#include <net.h>

#include <addrman.h>
#include <chainparams.h>
#include <common/args.h>
#include <logging.h>
#include <net_local.h>
#include <netbase.h>
#include <random.h>
#include <streams.h>
#include <timedata.h>
#include <util/time.h>

#include <cassert>

namespace {
constexpr auto CYCLE_PAUSE = std::chrono::milliseconds{500};
constexpr int64_t FEELER_INTERVAL_SECONDS = 120;
constexpr int64_t EXTRA_BLOCK_RELAY_INTERVAL_SECONDS = 300;
constexpr int64_t FIXED_SEED_DELAY_MICROS = 60'000'000;
// Limits on address manager draws within one pick. The early draws are choosy about recent tries
// and ports and the later ones are not, so a small address table can still give a result. After
// 100 draws the pick gives up.
constexpr int MAX_PICK_TRIES = 100;
constexpr int RECENT_TRY_TRIES = 30;
constexpr int DISCOURAGED_PORT_TRIES = 50;
constexpr int64_t RECENT_TRY_SECONDS = 600;
constexpr int64_t SEED_AGE_SECONDS = 7 * 24 * 3600;

// The wanted set is computed from the candidate's own flags, and each of its bits must be present.
bool OffersPreferred(NodeServices services)
{
    const NodeServices wanted = PreferredServices(services);
    return (services & wanted) == wanted;
}
} // namespace

// Decodes records of a BIP155 address and a two-byte port until the stream is empty. A truncated
// record makes the stream throw, and the addresses decoded before it are lost with the exception,
// so the caller gets the whole list or nothing.
std::vector<CAddress> ConvertSeeds(const std::vector<uint8_t>& data)
{
    std::vector<CAddress> out;
    FastRandomContext rng;
    CDataStream s(std::span<const uint8_t>(data), SER_NETWORK, VERSION_ADDR_V2);
    while (!s.empty()) {
        CNetAddr ip;
        ip.UnserializeBip155(s);
        uint8_t port_bytes[2];
        s.read(std::as_writable_bytes(std::span{port_bytes}));
        // The port is stored high byte first: 0x20 0x8D gives 0x208D, which is 8333.
        const uint16_t port = uint16_t((uint16_t(port_bytes[0]) << 8) | port_bytes[1]);
        CAddress addr(CService(ip, port), PreferredServices(NODE_NONE));
        // Gives each seed an age from 7 to just under 14 days; a random part of 86400 makes it 8
        // days.
        addr.m_time = uint32_t(GetTimeSecondsMockable() - SEED_AGE_SECONDS - int64_t(rng.randrange(SEED_AGE_SECONDS)));
        LogPrint(BCLog::NET, "Added hardcoded seed: %s\n", addr.FormatAddrPort());
        out.push_back(addr);
    }
    return out;
}

// The order of the tests is the priority. Anchors share the block-relay target, so they are used
// only while it has room. With 8 of 8 full-relay peers, 1 of 2 block-relay peers and no anchors,
// the result is BLOCK_RELAY. Extras and feelers get a turn only when both targets are met, and a
// feeler that is due waits for the extras above it.
OutboundSlotUse ChooseOutboundSlotUse(const OutboundPolicyInput& in)
{
    if (in.have_anchors && in.blocks < in.max_blocks) return OutboundSlotUse::ANCHOR;
    if (in.full < in.max_full) return OutboundSlotUse::FULL_RELAY;
    if (in.blocks < in.max_blocks) return OutboundSlotUse::BLOCK_RELAY;
    if (in.try_another) return OutboundSlotUse::EXTRA_FULL_RELAY;
    if (in.now > in.next_extra_block_relay && in.extra_block_relay) return OutboundSlotUse::EXTRA_BLOCK_RELAY;
    if (in.now > in.next_feeler) return OutboundSlotUse::FEELER;
    return OutboundSlotUse::NONE;
}

// Half a second per cycle, held between 0 and 10 steps: cycle 0 gives no pause, cycle 3 gives 1500
// ms, and cycle 10 or later gives 5000 ms.
std::chrono::milliseconds ConnectOnlyPause(int64_t cycle)
{
    return CYCLE_PAUSE * std::min<int64_t>(std::max<int64_t>(cycle, 0), 10);
}

void CConnman::SetTryNewOutboundPeer(bool flag)
{
    m_try_another_outbound = flag;
    LogPrint(BCLog::NET, "net: setting try another outbound peer=%s\n", flag ? "true" : "false");
}

void CConnman::StartExtraBlockRelayPeers()
{
    LogPrint(BCLog::NET, "net: enabling extra block-relay-only peers\n");
    m_extra_block_relay = true;
}

// Returns no destination when interrupted, when the draws run out or when a candidate ends the
// search; the caller tries again in a later pass. Anchors do not count as tries, and once none is
// left the loop goes on with address manager draws. groups holds the network groups that current
// outbound peers occupy.
CConnman::OutboundPick CConnman::PickOutboundDestination(bool anchor, bool feeler, const std::set<std::vector<unsigned char>>& groups)
{
    assert(m_address_manager);
    const std::vector<bool>& asmap = m_address_manager->AsMap();
    const int64_t adjusted_now = GetAdjustedTime();
    OutboundPick pick;
    while (!m_net_interrupt.IsSet()) {
        if (anchor && !m_anchor_addrs.empty()) {
            // Taken for good: a rejected anchor is not tried again this run.
            const CAddress candidate = m_anchor_addrs.back();
            m_anchor_addrs.pop_back();
            if (!candidate.IsValid() || IsLocalAddress(candidate) || !IsAddressReachable(candidate) || !OffersPreferred(candidate.m_services) ||
                groups.count(candidate.GetGroupKey(asmap))) {
                continue;
            }
            LogPrint(BCLog::NET, "Trying to make an anchor connection to %s\n", candidate.FormatAddrPort());
            pick.destination = candidate;
            return pick;
        }
        if (++pick.tries > MAX_PICK_TRIES) break;

        std::pair<CAddress, int64_t> candidate;
        if (feeler) {
            // A collision is an entry of the tried table whose place another address wants, and
            // the feeler tests whether that entry still answers. Without one, it probes an address
            // from the new table.
            candidate = m_address_manager->PickTriedCollision();
            if (!candidate.first.IsValid()) {
                candidate = m_address_manager->Select(/*new_only=*/true);
            } else if (HasConnectionTo(candidate.first)) {
                // Connected already, so it is good: the collision settles.
                m_address_manager->Good(candidate.first, GetAdjustedTime());
                candidate = m_address_manager->Select(/*new_only=*/true);
            }
        } else {
            candidate = m_address_manager->Select();
        }
        const CAddress& addr = candidate.first;
        // A group already in use ends the pick instead of drawing again, and the next pass counts
        // the groups afresh. Feelers are exempt, being short-lived.
        if (!feeler && groups.count(addr.GetGroupKey(asmap))) break;
        if (!addr.IsValid() || IsLocalAddress(addr)) break;
        if (!IsNetworkReachable(addr.GetRoutingNetwork())) continue;
        // An address tried 300 seconds ago is passed over on draw 29 but accepted on draw 30.
        if (adjusted_now - candidate.second < RECENT_TRY_SECONDS && pick.tries < RECENT_TRY_TRIES) continue;
        if (!feeler && !OffersPreferred(addr.m_services)) continue;
        if (feeler && !(addr.m_services & (NODE_NETWORK | NODE_NETWORK_LIMITED))) continue;
        if (pick.tries < DISCOURAGED_PORT_TRIES && (addr.IsIPv4() || addr.IsIPv6()) && IsDiscouragedPort(addr.GetPort())) continue;
        pick.destination = addr;
        return pick;
    }
    return pick;
}

// With names in connect, the first loop runs until interruption and the automatic part is not
// reached. Otherwise each pass serves one queued address fetch, waits for an outbound slot and
// opens at most one further connection. SleepFor returns false on interruption, which ends the
// thread.
void CConnman::ThreadOpenConnections(std::vector<std::string> connect)
{
    if (!connect.empty()) {
        // Fixed destinations: manual connections to the names only, retried
        // every cycle with a pause that grows to 5 s.
        for (int64_t cycle = 0;; ++cycle) {
            OpenNextAddressFetch();
            for (const std::string& name : connect) {
                // The empty grant means that a manual connection takes no automatic slot. Names
                // already connected are turned away by the callee, so repeating the list only
                // fills gaps.
                OpenOutboundConnection(CAddress(), false, SlotGrant{}, name.c_str(), ConnectionType::OUTBOUND_MANUAL);
                if (!m_net_interrupt.SleepFor(ConnectOnlyPause(cycle))) return;
            }
            if (!m_net_interrupt.SleepFor(CYCLE_PAUSE)) return;
        }
    }

    assert(m_address_manager && m_outbound_slots);
    const int64_t start = GetTimeMicrosMockable();
    // Both timers hold microseconds, like start. The waits are random, with means of 120 and 300
    // seconds.
    int64_t next_feeler = GetExponentialRand(start, FEELER_INTERVAL_SECONDS);
    int64_t next_extra_block_relay = GetExponentialRand(start, EXTRA_BLOCK_RELAY_INTERVAL_SECONDS);
    const bool use_dns_seeds = g_args.GetBoolArg("-dnsseed", true);
    bool add_fixed_seeds = g_args.GetBoolArg("-fixedseeds", true);
    const std::vector<uint8_t> fixed_seeds = m_seed_override ? m_seed_override->second : Params().FixedSeeds();
    if (!add_fixed_seeds) LogPrintf("Fixed seeds are disabled\n");
    FastRandomContext rng;

    while (!m_net_interrupt.IsSet()) {
        OpenNextAddressFetch();
        if (!m_net_interrupt.SleepFor(CYCLE_PAUSE)) return;
        SlotGrant grant(*m_outbound_slots);
        // Blocks until a slot is free. Shutdown may be what ends the wait, so the interrupt is
        // tested again before anything is opened.
        grant.Acquire();
        if (m_net_interrupt.IsSet()) return;

        // An empty address manager gets the seeds after 60 seconds, or at once when DNS seeding is
        // off and neither queued fetches nor added nodes are left to supply addresses.
        if (add_fixed_seeds && m_address_manager->size() == 0) {
            bool add = false;
            if (GetTimeSecondsMockable() * 1'000'000 > start + FIXED_SEED_DELAY_MICROS) {
                LogPrintf("Adding fixed seeds as 60 seconds have passed and addrman is empty\n");
                add = true;
            } else if (!use_dns_seeds) {
                std::lock_guard fetch_lock(m_addr_fetch_mutex);
                std::lock_guard added_lock(m_added_node_mutex);
                if (m_addr_fetch_queue.empty() && m_added_node_names.empty()) {
                    LogPrintf("Adding fixed seeds as -dnsseed=0, -addnode is not provided and all -seednode(s) attempted\n");
                    add = true;
                }
            }
            if (add) {
                CNetAddr source;
                source.SetInternalName("fixedseeds");
                // Unreadable seed data adds nothing; the node does not stop for it.
                std::vector<CAddress> seeds;
                try {
                    seeds = ConvertSeeds(fixed_seeds);
                } catch (const std::exception& e) {
                    LogPrintf("Fixed seed data unreadable: %s\n", e.what());
                }
                m_address_manager->Add(seeds, source, 0);
                // Cleared after unreadable data too, so the seeds are tried once per run.
                add_fixed_seeds = false;
            }
        }

        OutboundPolicyInput in;
        std::set<std::vector<unsigned char>> groups;
        {
            const std::vector<bool>& asmap = m_address_manager->AsMap();
            std::lock_guard lock(m_node_list_mutex);
            for (const CNode* node : m_node_list) {
                switch (node->GetConnectionType()) {
                case ConnectionType::OUTBOUND_FULL:
                    ++in.full;
                    groups.insert(node->m_peer_addr.GetGroupKey(asmap));
                    break;
                case ConnectionType::OUTBOUND_BLOCKS_ONLY:
                    ++in.blocks;
                    groups.insert(node->m_peer_addr.GetGroupKey(asmap));
                    break;
                case ConnectionType::OUTBOUND_FEELER:
                case ConnectionType::OUTBOUND_ADDR_FETCH:
                    groups.insert(node->m_peer_addr.GetGroupKey(asmap));
                    break;
                // These peers use no automatic slot, so their groups do not narrow the choice.
                case ConnectionType::INBOUND:
                case ConnectionType::OUTBOUND_MANUAL:
                    break;
                }
            }
        }
        in.max_full = m_max_full_relay_out;
        in.max_blocks = m_max_block_relay_out;
        in.have_anchors = !m_anchor_addrs.empty();
        in.try_another = m_try_another_outbound;
        in.extra_block_relay = m_extra_block_relay;
        in.now = GetTimeMicrosMockable();
        in.next_feeler = next_feeler;
        in.next_extra_block_relay = next_extra_block_relay;

        ConnectionType type = ConnectionType::OUTBOUND_FULL;
        const OutboundSlotUse use = ChooseOutboundSlotUse(in);
        switch (use) {
        // The continue applies to the while loop: the pass ends before an address is drawn.
        case OutboundSlotUse::NONE:
            ++m_outbound_cycles;
            continue;
        case OutboundSlotUse::ANCHOR:
        case OutboundSlotUse::BLOCK_RELAY:
            type = ConnectionType::OUTBOUND_BLOCKS_ONLY;
            break;
        case OutboundSlotUse::FULL_RELAY:
        case OutboundSlotUse::EXTRA_FULL_RELAY:
            break;
        case OutboundSlotUse::EXTRA_BLOCK_RELAY:
            // Rescheduled before the pick, so a pick that finds nothing also waits for the next
            // interval.
            next_extra_block_relay = GetExponentialRand(in.now, EXTRA_BLOCK_RELAY_INTERVAL_SECONDS);
            type = ConnectionType::OUTBOUND_BLOCKS_ONLY;
            break;
        case OutboundSlotUse::FEELER:
            next_feeler = GetExponentialRand(in.now, FEELER_INTERVAL_SECONDS);
            type = ConnectionType::OUTBOUND_FEELER;
            break;
        }

        m_address_manager->ResolveCollisions();
        const OutboundPick pick = PickOutboundDestination(use == OutboundSlotUse::ANCHOR, use == OutboundSlotUse::FEELER, groups);
        if (pick.destination && pick.destination->IsValid()) {
            if (use == OutboundSlotUse::FEELER) {
                // A random wait of 0 to 999 ms keeps feelers off the fixed rhythm of the loop.
                if (!m_net_interrupt.SleepFor(std::chrono::milliseconds(rng.randrange(1000)))) return;
                LogPrint(BCLog::NET, "Making feeler connection to %s\n", pick.destination->FormatAddrPort());
            }
            // An offline node does not mark addresses as failed.
            const bool count_failure = int64_t(groups.size()) >= std::min(m_max_connections - 1, 2);
            // With m_max_connections at 125 the threshold above is 2, so a failure counts once
            // groups has two entries. The slot goes to the new node on success and otherwise stays
            // with this pass's grant.
            OpenOutboundConnection(*pick.destination, count_failure, std::move(grant), nullptr, type);
        }
        ++m_outbound_cycles;
    }
}
