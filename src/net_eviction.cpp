// Choosing the inbound peer to evict: protect peers by group, latency,
// recent delivery, privacy networks and age, then take the newest peer of
// the most crowded group among the rest.
#include <net.h>

#include <algorithm>
#include <cassert>
#include <map>

namespace {
using Candidates = std::vector<NodeEvictionCandidate>;

bool NewestFirst(const NodeEvictionCandidate& a, const NodeEvictionCandidate& b) { return a.m_connect_time > b.m_connect_time; }

template <typename Order, typename Pred>
size_t ProtectTailCandidates(Candidates& candidates, Order order, size_t k, Pred pred)
{
    std::sort(candidates.begin(), candidates.end(), order);
    const size_t tail = std::min(k, candidates.size());
    const auto first = candidates.end() - static_cast<std::ptrdiff_t>(tail);
    const auto kept = std::stable_partition(first, candidates.end(), [&](const NodeEvictionCandidate& c) { return !pred(c); });
    const size_t removed = static_cast<size_t>(candidates.end() - kept);
    candidates.erase(kept, candidates.end());
    return removed;
}

template <typename Order>
size_t ProtectTailCandidates(Candidates& candidates, Order order, size_t k)
{
    return ProtectTailCandidates(candidates, order, k, [](const NodeEvictionCandidate&) { return true; });
}

struct ProtectedNetwork {
    bool m_localhost;
    NetworkKind m_kind;
    size_t m_count{0};
    bool Has(const NodeEvictionCandidate& c) const { return m_localhost ? c.m_localhost : c.m_network_kind == m_kind; }
};
} // namespace

void ProtectEvictionCandidatesByRatio(std::vector<NodeEvictionCandidate>& candidates)
{
    const size_t initial = candidates.size();
    const size_t total_protect = initial / 2;
    const size_t network_protect = total_protect / 2;
    std::vector<ProtectedNetwork> networks{{false, NETWORK_CJDNS}, {false, NETWORK_I2P}, {true, NET_MAX}, {false, NETWORK_ONION}};
    for (ProtectedNetwork& net : networks) net.m_count = static_cast<size_t>(std::count_if(candidates.begin(), candidates.end(), [&](const auto& c) { return net.Has(c); }));
    std::stable_sort(networks.begin(), networks.end(), [](const ProtectedNetwork& a, const ProtectedNetwork& b) { return a.m_count < b.m_count; });

    size_t protected_count = 0;
    bool done = false;
    while (!done && protected_count < network_protect) {
        const size_t active = static_cast<size_t>(std::count_if(networks.begin(), networks.end(), [](const auto& n) { return n.m_count > 0; }));
        if (active == 0) break;
        const size_t per_network = std::max<size_t>((network_protect - protected_count) / active, 1);
        bool any = false;
        for (ProtectedNetwork& net : networks) {
            if (net.m_count == 0) continue;
            const auto order = [&net](const NodeEvictionCandidate& a, const NodeEvictionCandidate& b) {
                if (net.m_localhost && a.m_localhost != b.m_localhost) return b.m_localhost;
                const bool a_in = a.m_network_kind == net.m_kind, b_in = b.m_network_kind == net.m_kind;
                if (a_in != b_in) return b_in;
                return NewestFirst(a, b);
            };
            const size_t delta = ProtectTailCandidates(candidates, order, per_network, [&net](const auto& c) { return net.Has(c); });
            if (delta == 0) continue;
            any = true;
            protected_count += delta;
            if (protected_count >= network_protect) {
                done = true;
                break;
            }
            net.m_count -= delta;
        }
        if (!any) break;
    }
    assert(protected_count == initial - candidates.size() && "num_protected == initial_size - eviction_candidates.size()");
    ProtectTailCandidates(candidates, NewestFirst, total_protect - protected_count);
}

std::optional<NodeId> SelectNodeToEvict(std::vector<NodeEvictionCandidate>&& candidates)
{
    ProtectTailCandidates(candidates, [](const auto& a, const auto& b) { return a.m_group_key < b.m_group_key; }, 4);
    ProtectTailCandidates(candidates, [](const auto& a, const auto& b) { return a.m_best_ping > b.m_best_ping; }, 8);
    ProtectTailCandidates(candidates, [](const NodeEvictionCandidate& a, const NodeEvictionCandidate& b) {
        if (a.m_last_tx_at != b.m_last_tx_at) return a.m_last_tx_at < b.m_last_tx_at;
        if (a.m_relays_txs != b.m_relays_txs) return b.m_relays_txs;
        if (a.m_has_bloom != b.m_has_bloom) return a.m_has_bloom;
        return NewestFirst(a, b);
    }, 4);
    ProtectTailCandidates(candidates, [](const NodeEvictionCandidate& a, const NodeEvictionCandidate& b) {
        if (a.m_relays_txs != b.m_relays_txs) return a.m_relays_txs;
        if (a.m_last_block_at != b.m_last_block_at) return a.m_last_block_at < b.m_last_block_at;
        if (a.m_full_services != b.m_full_services) return b.m_full_services;
        return NewestFirst(a, b);
    }, 8, [](const NodeEvictionCandidate& c) { return !c.m_relays_txs && c.m_full_services; });
    ProtectTailCandidates(candidates, [](const NodeEvictionCandidate& a, const NodeEvictionCandidate& b) {
        if (a.m_last_block_at != b.m_last_block_at) return a.m_last_block_at < b.m_last_block_at;
        if (a.m_full_services != b.m_full_services) return b.m_full_services;
        return NewestFirst(a, b);
    }, 4);
    ProtectEvictionCandidatesByRatio(candidates);
    if (candidates.empty()) return std::nullopt;

    if (std::any_of(candidates.begin(), candidates.end(), [](const auto& c) { return c.m_evict_first; })) {
        std::erase_if(candidates, [](const auto& c) { return !c.m_evict_first; });
    }
    std::map<uint64_t, std::vector<const NodeEvictionCandidate*>> groups;
    std::vector<uint64_t> first_seen;
    for (const NodeEvictionCandidate& c : candidates) {
        auto& members = groups[c.m_group_key];
        if (members.empty()) first_seen.push_back(c.m_group_key);
        members.push_back(&c);
    }
    const std::vector<const NodeEvictionCandidate*>* best = nullptr;
    for (uint64_t key : first_seen) {
        const auto& members = groups[key];
        if (!best || members.size() > best->size() ||
            (members.size() == best->size() && members.front()->m_connect_time > best->front()->m_connect_time)) {
            best = &members;
        }
    }
    return best->front()->m_peer_id;
}
