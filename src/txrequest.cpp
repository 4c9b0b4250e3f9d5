/*
 * Decides which peer to ask for each announced transaction, keeping one record per peer and hash
 * in a container with three orderings. ReceivedInv adds a delayed record, GetRequestable first
 * moves records whose time has come and then lists the peer's best candidates, and RequestedTx
 * marks one as in flight. A response, an expiry or a disconnect completes a record and lets the
 * next best candidate of that hash take over. At most one record per hash is best or requested,
 * and a hash is dropped once its records are all completed. The public class only forwards to
 * Impl.
 */
#include <txrequest.h>

#include <crypto/siphash.h>
#include <random.h>

#include <boost/multi_index/indexed_by.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <tuple>
#include <unordered_map>

namespace {

// Internal invariants hold in every build type: a broken one stops the
// program with the condition's text.
[[noreturn]] void TrackerAssertionFailed(const char* expr, int line, const char* func)
{
    std::fprintf(stderr, "txrequest:%d: %s: Assertion `%s' failed.\n", line, func, expr);
    std::fflush(stderr);
    std::abort();
}
#define TRACKER_ASSERT(cond) ((cond) ? (void)0 : TrackerAssertionFailed(#cond, __LINE__, __func__))

using NodeId = TxRequestTracker::NodeId;
using SequenceNumber = uint64_t;
using Priority = uint64_t;

/** The order of these values matters: ByTxHash sorts a hash's records by
 *  state, so delayed, ready, best/requested and completed come in turn. */
enum class State : uint8_t {
    CANDIDATE_DELAYED,
    CANDIDATE_READY,
    CANDIDATE_BEST,
    REQUESTED,
    COMPLETED,
};

// One peer's offer of one hash. The fields that identify it are const, so only time and state can
// change, and they must change through the index so that it can reorder the record.
struct Announcement {
    const uint256 m_txhash;
    /** Candidates: earliest request time. REQUESTED: expiry. COMPLETED: unchanged. */
    int64_t m_time;
    const NodeId m_peer;
    // Insertion number, used to return requestable transactions in the order they were announced.
    // Together with the flags and the state it fills 59 + 1 + 1 + 3 = 64 bits.
    const SequenceNumber m_order : 59;
    const uint8_t m_preferred : 1;
    const uint8_t m_is_wtxid : 1;
    // Three bits hold values 0 to 7, which leaves room for three more states beyond the five in
    // use.
    uint8_t m_state : 3;

    Announcement(const GenTxid& gtxid, NodeId peer, bool preferred, int64_t reqtime, SequenceNumber order)
        : m_txhash(gtxid.GetHash()), m_time(reqtime), m_peer(peer), m_order(order), m_preferred(preferred),
          m_is_wtxid(gtxid.IsWtxid()), m_state(static_cast<uint8_t>(State::CANDIDATE_DELAYED))
    {
    }

    State GetState() const { return static_cast<State>(m_state); }
    void SetState(State state) { m_state = static_cast<uint8_t>(state); }
    // Selected means this record holds the single slot of its hash. Waiting records change state
    // when their time comes, and selectable ones have a request time that was reached.
    bool IsSelected() const { return GetState() == State::CANDIDATE_BEST || GetState() == State::REQUESTED; }
    bool IsWaiting() const { return GetState() == State::REQUESTED || GetState() == State::CANDIDATE_DELAYED; }
    bool IsSelectable() const { return GetState() == State::CANDIDATE_READY || GetState() == State::CANDIDATE_BEST; }
    GenTxid ToGenTxid() const { return m_is_wtxid ? GenTxid::Wtxid(m_txhash) : GenTxid::Txid(m_txhash); }
};

// Ranks the peers that offer one hash by a keyed hash, so the order is fixed for given keys but
// cannot be predicted without them.
class PriorityComputer
{
    const uint64_t m_k0, m_k1;

public:
    PriorityComputer(uint64_t k0, uint64_t k1) : m_k0(k0), m_k1(k1) {}

    Priority operator()(const uint256& txhash, NodeId peer, bool preferred) const
    {
        // The shift clears the top bit, which the next line uses for the preferred flag. A
        // preferred peer thus outranks each peer that is not preferred, whatever the hash bits
        // are.
        const uint64_t low_bits =
            CSipHasher(m_k0, m_k1).WriteBytes(txhash.begin(), txhash.size()).Write(static_cast<uint64_t>(peer)).Finalize() >> 1;
        return low_bits | (uint64_t{preferred} << 63);
    }
    Priority operator()(const Announcement& ann) const { return (*this)(ann.m_txhash, ann.m_peer, ann.m_preferred); }
};

// ByPeer: (peer, is best candidate, hash); unique, since one peer has at most
// one announcement per hash.
struct ByPeer {};
using ByPeerView = std::tuple<NodeId, bool, const uint256&>;
// The key changes when a record becomes or stops being the best candidate, so a lookup by peer and
// hash must try both values of the flag.
struct ByPeerViewExtractor {
    using result_type = ByPeerView;
    result_type operator()(const Announcement& ann) const
    {
        return ByPeerView{ann.m_peer, ann.GetState() == State::CANDIDATE_BEST, ann.m_txhash};
    }
};

// ByTxHash: (hash, state, priority for ready candidates else 0), so the best
// ready candidate of a hash sits right before its selected record.
struct ByTxHash {};
using ByTxHashView = std::tuple<const uint256&, State, Priority>;
// Holds a reference to the computer, which must outlive the index that uses this extractor.
class ByTxHashViewExtractor
{
    const PriorityComputer& m_computer;

public:
    explicit ByTxHashViewExtractor(const PriorityComputer& computer) : m_computer(computer) {}
    using result_type = ByTxHashView;
    result_type operator()(const Announcement& ann) const
    {
        // Only ready candidates need ranking among themselves. The zero elsewhere also lets
        // lower_bound with priority 0 find the first record of a state.
        const Priority prio = (ann.GetState() == State::CANDIDATE_READY) ? m_computer(ann) : 0;
        return ByTxHashView{ann.m_txhash, ann.GetState(), prio};
    }
};

// ByTime: (wait class, time). Due waiting records come from the front,
// selectable records whose time lies ahead (the clock went back) from the back.
enum class WaitState : uint8_t {
    FUTURE_EVENT,
    NO_EVENT,
    PAST_EVENT,
};
// Groups records so that SetTimePoint looks only at the two ends of the time order. Completed
// records fall in the middle, where no clock change concerns them.
WaitState GetWaitState(const Announcement& ann)
{
    if (ann.IsWaiting()) return WaitState::FUTURE_EVENT;
    if (ann.IsSelectable()) return WaitState::PAST_EVENT;
    return WaitState::NO_EVENT;
}
struct ByTime {};
using ByTimeView = std::pair<WaitState, int64_t>;
struct ByTimeViewExtractor {
    using result_type = ByTimeView;
    result_type operator()(const Announcement& ann) const { return ByTimeView{GetWaitState(ann), ann.m_time}; }
};

using Index = boost::multi_index_container<
    Announcement,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_unique<boost::multi_index::tag<ByPeer>, ByPeerViewExtractor>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<ByTxHash>, ByTxHashViewExtractor>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<ByTime>, ByTimeViewExtractor>>>;

template <typename Tag>
using Iter = typename Index::index<Tag>::type::iterator;

// Counts per peer that save a walk over the index. Candidates are not stored, as they are the
// total minus requested and completed.
struct PeerInfo {
    size_t m_total = 0;
    size_t m_completed = 0;
    size_t m_requested = 0;
};

bool operator==(const PeerInfo& a, const PeerInfo& b)
{
    return std::tie(a.m_total, a.m_completed, a.m_requested) == std::tie(b.m_total, b.m_completed, b.m_requested);
}

// Rebuilds the counts from the records alone, for comparison with the ones kept up step by step.
std::unordered_map<NodeId, PeerInfo> RecomputePeerInfo(const Index& index)
{
    std::unordered_map<NodeId, PeerInfo> ret;
    for (const Announcement& ann : index) {
        PeerInfo& info = ret[ann.m_peer];
        ++info.m_total;
        info.m_requested += (ann.GetState() == State::REQUESTED);
        info.m_completed += (ann.GetState() == State::COMPLETED);
    }
    return ret;
}

// Per-hash tally for SanityCheck. The priority defaults are the extremes, so any real priority can
// replace the ready one through max.
struct TxHashInfo {
    size_t m_candidate_delayed = 0;
    size_t m_candidate_ready = 0;
    size_t m_candidate_best = 0;
    size_t m_requested = 0;
    Priority m_priority_candidate_best = std::numeric_limits<Priority>::max();
    Priority m_priority_best_candidate_ready = std::numeric_limits<Priority>::min();
    std::vector<NodeId> m_peers;
};

const uint256 ZERO_HASH{};

} // namespace

class TxRequestTracker::Impl
{
    SequenceNumber m_order_counter{0};
    // Must be declared before m_index: members are built in this order, and the index's extractor
    // refers to it.
    const PriorityComputer m_computer;
    Index m_index;
    // Has an entry for exactly those peers with at least one record, which is why Modify and Erase
    // use the result of find without a check.
    std::unordered_map<NodeId, PeerInfo> m_peerinfo;

    /** Apply modifier to the record, keeping the peer counts right. */
    template <typename Tag, typename Modifier>
    void Modify(Iter<Tag> it, Modifier modifier)
    {
        // The old state is subtracted before the change and the new one added after it. The
        // iterator stays valid through modify, although the record may move within the orderings.
        auto peerit = m_peerinfo.find(it->m_peer);
        peerit->second.m_completed -= it->GetState() == State::COMPLETED;
        peerit->second.m_requested -= it->GetState() == State::REQUESTED;
        m_index.get<Tag>().modify(it, std::move(modifier));
        peerit->second.m_completed += it->GetState() == State::COMPLETED;
        peerit->second.m_requested += it->GetState() == State::REQUESTED;
    }

    template <typename Tag>
    Iter<Tag> Erase(Iter<Tag> it)
    {
        auto peerit = m_peerinfo.find(it->m_peer);
        peerit->second.m_completed -= it->GetState() == State::COMPLETED;
        peerit->second.m_requested -= it->GetState() == State::REQUESTED;
        // The peer's entry goes with its last record, so disconnected peers leave nothing behind.
        if (--peerit->second.m_total == 0) m_peerinfo.erase(peerit);
        return m_index.get<Tag>().erase(it);
    }

    void SetState(Iter<ByTxHash> it, State state)
    {
        Modify<ByTxHash>(it, [state](Announcement& ann) { ann.SetState(state); });
    }

    /** A delayed record became due: make it ready, or best when no better
     *  one of its hash is selected or ready. */
    void PromoteCandidateReady(Iter<ByTxHash> it)
    {
        TRACKER_ASSERT(it != m_index.get<ByTxHash>().end());
        TRACKER_ASSERT(it->GetState() == State::CANDIDATE_DELAYED);
        SetState(it, State::CANDIDATE_READY);
        // Once ready, the record sits among the ready ones of its hash in priority order. If the
        // next one is also ready, a better candidate exists already; if it is requested, this
        // record stays ready as a fallback.
        auto it_next = std::next(it);
        if (it_next == m_index.get<ByTxHash>().end() || it_next->m_txhash != it->m_txhash ||
            it_next->GetState() == State::COMPLETED) {
            SetState(it, State::CANDIDATE_BEST);
        } else if (it_next->GetState() == State::CANDIDATE_BEST) {
            // Only a strictly higher priority displaces the current best. The old best steps down
            // first, so there are never two best records for the hash.
            if (m_computer(*it) > m_computer(*it_next)) {
                SetState(it_next, State::CANDIDATE_READY);
                SetState(it, State::CANDIDATE_BEST);
            }
        }
    }

    /** Move the record to new_state (COMPLETED or CANDIDATE_DELAYED); when it
     *  was selected, the best ready record of its hash takes over. */
    void ChangeAndReselect(Iter<ByTxHash> it, State new_state)
    {
        TRACKER_ASSERT(new_state == State::COMPLETED || new_state == State::CANDIDATE_DELAYED);
        TRACKER_ASSERT(it != m_index.get<ByTxHash>().end());
        // Only a record holding the slot of its hash needs a successor; delayed, ready and
        // completed ones change state without affecting others.
        if (it->IsSelected() && it != m_index.get<ByTxHash>().begin()) {
            // Ready records sort by rising priority just before the selected one. With ready
            // priorities 5 and 9 before it, the neighbour is 9, the right successor.
            auto it_prev = std::prev(it);
            if (it_prev->m_txhash == it->m_txhash && it_prev->GetState() == State::CANDIDATE_READY) {
                SetState(it_prev, State::CANDIDATE_BEST);
            }
        }
        SetState(it, new_state);
    }

    /** Whether it is the only record of its hash that is not completed. */
    bool IsOnlyNonCompleted(Iter<ByTxHash> it)
    {
        TRACKER_ASSERT(it != m_index.get<ByTxHash>().end());
        TRACKER_ASSERT(it->GetState() != State::COMPLETED);
        // Completed records sort last, so if this record is not completed, neither is one before
        // it with the same hash.
        if (it != m_index.get<ByTxHash>().begin() && std::prev(it)->m_txhash == it->m_txhash) return false;
        auto it_next = std::next(it);
        if (it_next != m_index.get<ByTxHash>().end() && it_next->m_txhash == it->m_txhash &&
            it_next->GetState() != State::COMPLETED) {
            return false;
        }
        return true;
    }

    /** Complete the record; when it was the last one of its hash not
     *  completed, the whole hash goes. Returns whether it still exists. */
    bool MakeCompleted(Iter<ByTxHash> it)
    {
        TRACKER_ASSERT(it != m_index.get<ByTxHash>().end());
        if (it->GetState() == State::COMPLETED) return true;
        if (IsOnlyNonCompleted(it)) {
            // Copied because the record that owns the hash is erased in the loop.
            const uint256 txhash = it->m_txhash;
            // The record is the first of its hash here, since IsOnlyNonCompleted found none before
            // it, so erasing forward covers the whole hash.
            do {
                it = Erase<ByTxHash>(it);
            } while (it != m_index.get<ByTxHash>().end() && it->m_txhash == txhash);
            return false;
        }
        ChangeAndReselect(it, State::COMPLETED);
        return true;
    }

    // Brings the states in line with now; GetRequestable relies on it before reading best
    // candidates. A given expired list is cleared and then filled with the requests that timed
    // out.
    void SetTimePoint(int64_t now, std::vector<std::pair<NodeId, GenTxid>>* expired)
    {
        if (expired) expired->clear();
        // Each step takes the earliest waiting record and turns it into one that no longer waits,
        // so the loop ends. At now = 100, records due at 90 and 95 are handled and one due at 120
        // stops it.
        while (!m_index.empty()) {
            auto it = m_index.get<ByTime>().begin();
            if (it->GetState() == State::CANDIDATE_DELAYED && it->m_time <= now) {
                PromoteCandidateReady(m_index.project<ByTxHash>(it));
            } else if (it->GetState() == State::REQUESTED && it->m_time <= now) {
                // Noted before MakeCompleted, which may erase the record.
                if (expired) expired->emplace_back(it->m_peer, it->ToGenTxid());
                MakeCompleted(m_index.project<ByTxHash>(it));
            } else {
                break;
            }
        }
        // Handles a clock that went back. A candidate with time 100 that is ready at now = 80
        // returns to delayed; the latest times are at the back, so the first one not ahead of now
        // ends the loop.
        while (!m_index.empty()) {
            auto it = std::prev(m_index.get<ByTime>().end());
            if (it->IsSelectable() && it->m_time > now) {
                ChangeAndReselect(m_index.project<ByTxHash>(it), State::CANDIDATE_DELAYED);
            } else {
                break;
            }
        }
    }

public:
    // Deterministic mode uses fixed keys, so priorities repeat from run to run; otherwise the two
    // keys are random.
    explicit Impl(bool deterministic)
        : m_computer(deterministic ? 0 : GetRand(std::numeric_limits<uint64_t>::max()),
                     deterministic ? 0 : GetRand(std::numeric_limits<uint64_t>::max())),
          m_index(boost::make_tuple(boost::make_tuple(ByPeerViewExtractor(), std::less<ByPeerView>()),
                                    boost::make_tuple(ByTxHashViewExtractor(m_computer), std::less<ByTxHashView>()),
                                    boost::make_tuple(ByTimeViewExtractor(), std::less<ByTimeView>())))
    {
    }

    // New records start as delayed even when reqtime has passed, and the next GetRequestable
    // promotes them. A repeated announcement changes neither the time nor the preference of the
    // first.
    void ReceivedInv(NodeId peer, const GenTxid& gtxid, bool preferred, int64_t reqtime)
    {
        // A new record is keyed as not best, so emplace alone would miss an existing best one for
        // the same peer and hash. Other duplicates are refused by the unique index.
        if (m_index.get<ByPeer>().count(ByPeerView{peer, true, gtxid.GetHash()})) return;
        auto ret = m_index.get<ByPeer>().emplace(gtxid, peer, preferred, reqtime, m_order_counter);
        if (!ret.second) return;
        ++m_peerinfo[peer].m_total;
        ++m_order_counter;
    }

    void DisconnectedPeer(NodeId peer)
    {
        // Each record is completed before it is erased, so that another peer takes over its hash.
        // Erasing alone would leave ready candidates with none selected.
        auto& index = m_index.get<ByPeer>();
        auto it = index.lower_bound(ByPeerView{peer, false, ZERO_HASH});
        while (it != index.end() && it->m_peer == peer) {
            // Completing this record touches only other peers' records of the
            // same hash, so the successor noted here stays valid.
            auto it_next = std::next(it);
            // MakeCompleted can promote or erase a record of the following peer, so an iterator to
            // it must not be kept as the successor.
            if (it_next != index.end() && it_next->m_peer != peer) it_next = index.end();
            // A false result means the whole hash was erased, this record included, and the
            // iterator is no longer usable.
            if (MakeCompleted(m_index.project<ByTxHash>(it))) Erase<ByPeer>(it);
            it = it_next;
        }
    }

    // Drops the records of all peers for this hash, requests in flight included. No successor is
    // chosen, as none remains.
    void ForgetTxHash(const uint256& txhash)
    {
        auto it = m_index.get<ByTxHash>().lower_bound(ByTxHashView{txhash, State::CANDIDATE_DELAYED, 0});
        while (it != m_index.get<ByTxHash>().end() && it->m_txhash == txhash) it = Erase<ByTxHash>(it);
    }

    // Lists the best candidates without marking them as requested. The caller reports each one it
    // asks for through RequestedTx, otherwise the next call returns it again.
    std::vector<GenTxid> GetRequestable(NodeId peer, int64_t now, std::vector<std::pair<NodeId, GenTxid>>* expired)
    {
        SetTimePoint(now, expired);
        std::vector<const Announcement*> selected;
        // Within a peer, records with the best flag sort after the others, so the walk starts at
        // the first best one and ends with the peer.
        auto it_peer = m_index.get<ByPeer>().lower_bound(ByPeerView{peer, true, ZERO_HASH});
        while (it_peer != m_index.get<ByPeer>().end() && it_peer->m_peer == peer &&
               it_peer->GetState() == State::CANDIDATE_BEST) {
            selected.emplace_back(&*it_peer);
            ++it_peer;
        }
        // The walk yields hash order; sorting restores the order of announcement, so that parents
        // announced before their children are requested first. The pointers stay valid because
        // nothing changes the index in between.
        std::sort(selected.begin(), selected.end(),
                  [](const Announcement* a, const Announcement* b) { return a->m_order < b->m_order; });
        std::vector<GenTxid> ret;
        ret.reserve(selected.size());
        for (const Announcement* ann : selected) ret.push_back(ann->ToGenTxid());
        return ret;
    }

    void RequestedTx(NodeId peer, const uint256& txhash, int64_t expiry)
    {
        // The usual case: the hash's best candidate is requested, so it holds the slot already and
        // no other record has to move.
        auto it = m_index.get<ByPeer>().find(ByPeerView{peer, true, txhash});
        if (it == m_index.get<ByPeer>().end()) {
            // Requested out of order: not the best candidate.
            it = m_index.get<ByPeer>().find(ByPeerView{peer, false, txhash});
            // Nothing happens for an unknown announcement or one already requested or completed,
            // so a repeated call does not extend an expiry.
            if (it == m_index.get<ByPeer>().end() ||
                (it->GetState() != State::CANDIDATE_DELAYED && it->GetState() != State::CANDIDATE_READY)) {
                return;
            }
            // The hash's selected record, if any, gives way: a best candidate
            // becomes ready again; an older request is no longer waited for.
            auto it_old = m_index.get<ByTxHash>().lower_bound(ByTxHashView{txhash, State::CANDIDATE_BEST, 0});
            // Set directly instead of through MakeCompleted, which would promote another ready
            // record just as this one takes the slot. The hash cannot become fully completed here,
            // since the record being requested is still a candidate.
            if (it_old != m_index.get<ByTxHash>().end() && it_old->m_txhash == txhash) {
                if (it_old->GetState() == State::CANDIDATE_BEST) {
                    SetState(it_old, State::CANDIDATE_READY);
                } else if (it_old->GetState() == State::REQUESTED) {
                    SetState(it_old, State::COMPLETED);
                }
            }
        }
        // State and time change in one step, as the time now means expiry and both are part of the
        // time order.
        Modify<ByPeer>(it, [expiry](Announcement& ann) {
            ann.SetState(State::REQUESTED);
            ann.m_time = expiry;
        });
    }

    // Whatever the answer was, the peer's record is completed; if it held the slot, another peer's
    // ready candidate becomes best. A response that matches no record is ignored.
    void ReceivedResponse(NodeId peer, const uint256& txhash)
    {
        // At most one of the two lookups can succeed, because a peer has a single record per hash.
        auto it = m_index.get<ByPeer>().find(ByPeerView{peer, false, txhash});
        if (it == m_index.get<ByPeer>().end()) it = m_index.get<ByPeer>().find(ByPeerView{peer, true, txhash});
        if (it != m_index.get<ByPeer>().end()) MakeCompleted(m_index.project<ByTxHash>(it));
    }

    size_t CountInFlight(NodeId peer) const
    {
        auto it = m_peerinfo.find(peer);
        return it == m_peerinfo.end() ? 0 : it->second.m_requested;
    }
    // Covers delayed, ready and best records. With 10 in total, 3 requested and 2 completed, it
    // returns 5.
    size_t CountCandidates(NodeId peer) const
    {
        auto it = m_peerinfo.find(peer);
        return it == m_peerinfo.end() ? 0 : it->second.m_total - it->second.m_requested - it->second.m_completed;
    }
    size_t Count(NodeId peer) const
    {
        auto it = m_peerinfo.find(peer);
        return it == m_peerinfo.end() ? 0 : it->second.m_total;
    }
    size_t Size() const { return m_index.size(); }

    uint64_t ComputePriority(const uint256& txhash, NodeId peer, bool preferred) const
    {
        return m_computer(txhash, peer, preferred);
    }

    void SanityCheck() const
    {
        TRACKER_ASSERT(m_peerinfo == RecomputePeerInfo(m_index));

        std::map<uint256, TxHashInfo> table;
        for (const Announcement& ann : m_index) {
            TxHashInfo& info = table[ann.m_txhash];
            info.m_candidate_delayed += (ann.GetState() == State::CANDIDATE_DELAYED);
            info.m_candidate_ready += (ann.GetState() == State::CANDIDATE_READY);
            info.m_candidate_best += (ann.GetState() == State::CANDIDATE_BEST);
            info.m_requested += (ann.GetState() == State::REQUESTED);
            if (ann.GetState() == State::CANDIDATE_BEST) info.m_priority_candidate_best = m_computer(ann);
            if (ann.GetState() == State::CANDIDATE_READY) {
                info.m_priority_best_candidate_ready = std::max(info.m_priority_best_candidate_ready, m_computer(ann));
            }
            info.m_peers.push_back(ann.m_peer);
        }
        for (auto& [hash, info] : table) {
            // A hash with only completed records should have been erased by MakeCompleted.
            TRACKER_ASSERT(info.m_candidate_delayed + info.m_candidate_ready + info.m_candidate_best + info.m_requested > 0);
            TRACKER_ASSERT(info.m_candidate_best + info.m_requested <= 1);
            // Ready records may not wait without a selected one, or no event would ever promote
            // them.
            if (info.m_candidate_ready > 0) TRACKER_ASSERT(info.m_candidate_best + info.m_requested == 1);
            if (info.m_candidate_ready && info.m_candidate_best) {
                // Applies only to a best candidate. A requested record may rank below a ready one,
                // as RequestedTx accepts requests out of order.
                TRACKER_ASSERT(info.m_priority_candidate_best >= info.m_priority_best_candidate_ready);
            }
            std::sort(info.m_peers.begin(), info.m_peers.end());
            // After sorting, a peer listed twice for one hash would appear as two equal
            // neighbours.
            TRACKER_ASSERT(std::adjacent_find(info.m_peers.begin(), info.m_peers.end()) == info.m_peers.end());
        }
    }

    // Holds only right after GetRequestable with the same now, since later calls may add records
    // that are already due.
    void PostGetRequestableSanityCheck(int64_t now) const
    {
        for (const Announcement& ann : m_index) {
            if (ann.IsWaiting()) {
                TRACKER_ASSERT(ann.m_time > now);
            } else if (ann.IsSelectable()) {
                TRACKER_ASSERT(ann.m_time <= now);
            }
        }
    }
};

// Defined here, where Impl is complete, because the unique_ptr needs the full type to destroy it.
TxRequestTracker::TxRequestTracker(bool deterministic) : m_impl{std::make_unique<Impl>(deterministic)} {}
TxRequestTracker::~TxRequestTracker() = default;

void TxRequestTracker::ReceivedInv(NodeId peer, const GenTxid& gtxid, bool preferred, int64_t reqtime)
{
    m_impl->ReceivedInv(peer, gtxid, preferred, reqtime);
}
void TxRequestTracker::DisconnectedPeer(NodeId peer) { m_impl->DisconnectedPeer(peer); }
void TxRequestTracker::ForgetTxHash(const uint256& txhash) { m_impl->ForgetTxHash(txhash); }
std::vector<GenTxid> TxRequestTracker::GetRequestable(NodeId peer, int64_t now,
                                                      std::vector<std::pair<NodeId, GenTxid>>* expired)
{
    return m_impl->GetRequestable(peer, now, expired);
}
void TxRequestTracker::RequestedTx(NodeId peer, const uint256& txhash, int64_t expiry)
{
    m_impl->RequestedTx(peer, txhash, expiry);
}
void TxRequestTracker::ReceivedResponse(NodeId peer, const uint256& txhash) { m_impl->ReceivedResponse(peer, txhash); }
size_t TxRequestTracker::CountInFlight(NodeId peer) const { return m_impl->CountInFlight(peer); }
size_t TxRequestTracker::CountCandidates(NodeId peer) const { return m_impl->CountCandidates(peer); }
size_t TxRequestTracker::Count(NodeId peer) const { return m_impl->Count(peer); }
size_t TxRequestTracker::Size() const { return m_impl->Size(); }
uint64_t TxRequestTracker::ComputePriority(const uint256& txhash, NodeId peer, bool preferred) const
{
    return m_impl->ComputePriority(txhash, peer, preferred);
}
void TxRequestTracker::SanityCheck() const { m_impl->SanityCheck(); }
void TxRequestTracker::PostGetRequestableSanityCheck(int64_t now) const { m_impl->PostGetRequestableSanityCheck(now); }
