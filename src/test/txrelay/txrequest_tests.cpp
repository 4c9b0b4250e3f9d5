// The request tracker against a plain model of its rules, under random
// operation sequences, and the selection cases a peer layer relies on.
#include <txrequest.h>

#include <test/primitives/robustness.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {

using NodeId = TxRequestTracker::NodeId;

// The last byte is constant, so Hash(0), which the random test draws too, is not the null hash.
uint256 Hash(uint64_t n)
{
    uint256 h;
    for (int i = 0; i < 8; ++i) h.begin()[i] = uint8_t(n >> (8 * i));
    h.begin()[31] = 0x5a;
    return h;
}

using Keyed = std::pair<bool, uint256>;
// Turns an id into a pair that compares by kind and hash together, so a txid and a wtxid with the
// same bytes count as different.
Keyed Key(const GenTxid& g) { return {g.IsWtxid(), g.GetHash()}; }
std::vector<Keyed> Keys(const std::vector<GenTxid>& gtxids)
{
    std::vector<Keyed> ret;
    for (const GenTxid& g : gtxids) ret.push_back(Key(g));
    return ret;
}

// Drops the kind of id, for checks where only the hashes and their order matter.
std::vector<uint256> Hashes(const std::vector<GenTxid>& gtxids)
{
    std::vector<uint256> ret;
    for (const GenTxid& g : gtxids) ret.push_back(g.GetHash());
    return ret;
}

// One hash announced by a preferred and a non-preferred peer: the preferred
// one is asked, whichever became due first and whatever the keyed hashes say.
TEST(TxRequestTracker, PreferredPeerWinsWhateverTheOrder)
{
    // The flip swaps which announcement falls due first, at time 1 or 2. Both are due when the
    // tracker is asked at time 3.
    for (int flip = 0; flip < 2; ++flip) {
        for (uint64_t n = 0; n < 40; ++n) {
            // Non-deterministic trackers have differing priority keys, so over 40 hashes a choice
            // made by key alone would sometimes favour peer 1.
            TxRequestTracker tracker(/*deterministic=*/false);
            const uint256 h = Hash(n);
            tracker.ReceivedInv(1, GenTxid::Txid(h), /*preferred=*/false, flip ? 2 : 1);
            tracker.ReceivedInv(2, GenTxid::Txid(h), /*preferred=*/true, flip ? 1 : 2);
            EXPECT_TRUE(tracker.GetRequestable(1, 3).empty());
            EXPECT_EQ(Hashes(tracker.GetRequestable(2, 3)), std::vector<uint256>{h});
            tracker.SanityCheck();
            // Takes the same time point as the GetRequestable calls before it, since the states it
            // checks hold only as of that time.
            tracker.PostGetRequestableSanityCheck(3);
        }
    }
}

TEST(TxRequestTracker, RequestableInAnnouncementOrder)
{
    TxRequestTracker tracker(true);
    // Hashes announced in an order unlike their byte order, interleaved with
    // another peer's announcements.
    const std::vector<uint256> mine{Hash(9), Hash(3), Hash(7), Hash(1)};
    for (size_t i = 0; i < mine.size(); ++i) {
        // A request time equal to now already counts as due, so the query at time 0 below returns
        // these.
        tracker.ReceivedInv(1, GenTxid::Wtxid(mine[i]), false, 0);
        tracker.ReceivedInv(2, GenTxid::Txid(Hash(100 + i)), false, 0);
    }
    const auto got = tracker.GetRequestable(1, 0);
    EXPECT_EQ(Hashes(got), mine);
    for (const GenTxid& g : got) EXPECT_TRUE(g.IsWtxid());
    EXPECT_EQ(tracker.GetRequestable(2, 0).size(), 4u);
    tracker.SanityCheck();
}

// While a request is in flight, no other peer is offered the hash. The expiry is inclusive: at 59
// the request still stands, and at 60 one call both reports it and offers the hash to the next
// peer.
TEST(TxRequestTracker, ExpiredRequestReportedOnceAndNextPeerAskedAtOnce)
{
    TxRequestTracker tracker(true);
    const uint256 h = Hash(1);
    tracker.ReceivedInv(1, GenTxid::Txid(h), true, 0);
    tracker.ReceivedInv(2, GenTxid::Wtxid(h), false, 0);
    ASSERT_EQ(Hashes(tracker.GetRequestable(1, 0)), std::vector<uint256>{h});
    tracker.RequestedTx(1, h, 60);
    EXPECT_EQ(tracker.CountInFlight(1), 1u);
    std::vector<std::pair<NodeId, GenTxid>> expired;
    EXPECT_TRUE(tracker.GetRequestable(2, 59, &expired).empty());
    EXPECT_TRUE(expired.empty());

    const auto got = tracker.GetRequestable(2, 60, &expired);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].first, 1);
    // The two peers announced the same bytes as different kinds of id. They compete for one hash,
    // but each announcement keeps its own kind, so the report says txid and the new offer says
    // wtxid.
    EXPECT_EQ(Key(expired[0].second), Key(GenTxid::Txid(h)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(Key(got[0]), Key(GenTxid::Wtxid(h)));
    EXPECT_EQ(tracker.CountInFlight(1), 0u);
    EXPECT_EQ(tracker.Count(1), 1u); // completed, kept while peer 2's is pending

    (void)tracker.GetRequestable(2, 61, &expired);
    // The vector still held the entry from the previous call, so this also shows that
    // GetRequestable clears it.
    EXPECT_TRUE(expired.empty());
    tracker.SanityCheck();
}

TEST(TxRequestTracker, ClockBackwardsReturnsBestToDelayed)
{
    TxRequestTracker tracker(true);
    const uint256 h = Hash(2);
    tracker.ReceivedInv(1, GenTxid::Txid(h), true, 8);
    tracker.ReceivedInv(2, GenTxid::Txid(h), false, 2);
    // Both are due at 10, so the preferred peer 1 is selected even though peer 2 became due
    // earlier.
    EXPECT_EQ(tracker.GetRequestable(1, 10).size(), 1u);
    EXPECT_TRUE(tracker.GetRequestable(2, 10).empty());
    // Back to 5: peer 1's announcement is not due yet; peer 2's takes over.
    EXPECT_TRUE(tracker.GetRequestable(1, 5).empty());
    tracker.PostGetRequestableSanityCheck(5);
    EXPECT_EQ(tracker.GetRequestable(2, 5).size(), 1u);
    tracker.SanityCheck();
}

// A completed announcement is kept as long as another one for its hash is still open. Peer 2's
// answer therefore leaves the size at 3, and peer 1's answer then removes both records at once,
// leaving only the unrelated hash.
TEST(TxRequestTracker, LastResponseRemovesTheWholeHash)
{
    TxRequestTracker tracker(true);
    const uint256 h = Hash(3);
    tracker.ReceivedInv(1, GenTxid::Txid(h), true, 0);
    tracker.ReceivedInv(2, GenTxid::Txid(h), false, 0);
    tracker.ReceivedInv(3, GenTxid::Txid(Hash(4)), false, 0);
    (void)tracker.GetRequestable(1, 0);
    tracker.RequestedTx(1, h, 100);
    tracker.ReceivedResponse(2, h);
    EXPECT_EQ(tracker.Size(), 3u);
    EXPECT_EQ(tracker.Count(2), 1u);
    tracker.ReceivedResponse(1, h);
    EXPECT_EQ(tracker.Size(), 1u);
    EXPECT_EQ(tracker.Count(1), 0u);
    EXPECT_EQ(tracker.Count(2), 0u);
    tracker.SanityCheck();
}

// A peer has at most one announcement per hash, whatever the kind of id, and the first one fixes
// its kind and request time. A request likewise keeps its first expiry.
TEST(TxRequestTracker, RepeatedCallsChangeNothing)
{
    TxRequestTracker tracker(true);
    const uint256 h = Hash(5);
    tracker.ReceivedInv(1, GenTxid::Txid(h), false, 100);
    // Same bytes as a witness id, preferred and due earlier: still the same
    // announcement, its request time unchanged.
    tracker.ReceivedInv(1, GenTxid::Wtxid(h), true, 0);
    EXPECT_EQ(tracker.Count(1), 1u);
    EXPECT_TRUE(tracker.GetRequestable(1, 50).empty());
    const auto got = tracker.GetRequestable(1, 100);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].IsWtxid());

    tracker.RequestedTx(1, h, 200);
    tracker.RequestedTx(1, h, 1000); // already requested: expiry stays 200
    std::vector<std::pair<NodeId, GenTxid>> expired;
    (void)tracker.GetRequestable(1, 200, &expired);
    EXPECT_EQ(expired.size(), 1u);
    // The expired request was the only announcement for the hash, so completing it removes the
    // hash altogether.
    EXPECT_EQ(tracker.Size(), 0u);
    tracker.RequestedTx(1, h, 300); // unknown now: nothing happens
    EXPECT_EQ(tracker.Size(), 0u);
    tracker.SanityCheck();
}

TEST(TxRequestTracker, OutOfOrderRequestTakesSelectionOver)
{
    TxRequestTracker tracker(true);
    const uint256 h = Hash(6);
    tracker.ReceivedInv(1, GenTxid::Txid(h), true, 0);
    tracker.ReceivedInv(2, GenTxid::Txid(h), false, 0);
    tracker.ReceivedInv(3, GenTxid::Txid(h), false, 0);
    ASSERT_EQ(tracker.GetRequestable(1, 0).size(), 1u);
    tracker.RequestedTx(1, h, 100);
    // Peer 2's ready announcement is requested although not selected: the
    // older request is given up.
    tracker.RequestedTx(2, h, 100);
    EXPECT_EQ(tracker.CountInFlight(1), 0u);
    EXPECT_EQ(tracker.CountInFlight(2), 1u);
    tracker.SanityCheck();
    // The records of peers 1 and 2 are now both completed, but the hash stays because peer 3 is
    // still a candidate.
    tracker.ReceivedResponse(2, h);
    // Peer 3 is the only one left to ask.
    EXPECT_TRUE(tracker.GetRequestable(1, 1).empty());
    EXPECT_EQ(tracker.GetRequestable(3, 1).size(), 1u);
    tracker.SanityCheck();
}

TEST(TxRequestTracker, DisconnectMovesSelectionToAnotherPeer)
{
    TxRequestTracker tracker(true);
    const uint256 h = Hash(7);
    tracker.ReceivedInv(1, GenTxid::Txid(h), true, 0);
    tracker.ReceivedInv(2, GenTxid::Txid(h), false, 0);
    tracker.ReceivedInv(1, GenTxid::Txid(Hash(8)), true, 0);
    (void)tracker.GetRequestable(1, 0);
    tracker.RequestedTx(1, h, 100);
    // Removes both of peer 1's announcements, including the one in flight, so the hash is free
    // again at time 1 without waiting for the expiry at 100.
    tracker.DisconnectedPeer(1);
    EXPECT_EQ(tracker.Count(1), 0u);
    EXPECT_EQ(tracker.Size(), 1u);
    tracker.SanityCheck();
    EXPECT_EQ(Hashes(tracker.GetRequestable(2, 1)), std::vector<uint256>{h});
    tracker.ForgetTxHash(h);
    EXPECT_EQ(tracker.Size(), 0u);
    tracker.SanityCheck();
}

// The top bit of a priority is the preferred flag and the lower 63 bits come from the keyed hash,
// so a preferred peer outranks one that is not, whatever the rest. Deterministic trackers agree on
// the key, while two others differ.
TEST(TxRequestTracker, PriorityKeys)
{
    TxRequestTracker a(true), b(true), r1(false), r2(false);
    const uint256 h = Hash(11);
    EXPECT_EQ(a.ComputePriority(h, 4, false), b.ComputePriority(h, 4, false));
    EXPECT_EQ(a.ComputePriority(h, 4, false) >> 63, 0u);
    EXPECT_EQ(a.ComputePriority(h, 4, true), a.ComputePriority(h, 4, false) | (uint64_t{1} << 63));
    EXPECT_NE(a.ComputePriority(h, 4, false), a.ComputePriority(h, 5, false));
    EXPECT_NE(r1.ComputePriority(h, 4, false), r2.ComputePriority(h, 4, false));
}

// A plain model of the tracker's rules: each record is delayed, selectable,
// requested or completed as of the last time point; the one to request is
// the highest-priority selectable record of a hash without a request.
class Model
{
    enum class S { DELAYED, SELECTABLE, REQUESTED, COMPLETED };
    struct Rec {
        // The time the announcement falls due while delayed or selectable, and the expiry once
        // requested; RequestedTx overwrites it.
        int64_t time;
        bool preferred;
        bool wtxid;
        // Position in the overall sequence of accepted announcements, used to sort what a peer is
        // offered.
        uint64_t order;
        // A new record starts delayed even if its time has passed. Only the next GetRequestable
        // makes it selectable.
        S state{S::DELAYED};
    };
    std::map<uint256, std::map<NodeId, Rec>> m_recs;
    uint64_t m_order{0};
    // Used only to read priorities, so that the model ranks peers by the same keys. The tracker
    // must outlive the model.
    const TxRequestTracker& m_tracker;

    // Forgets a hash once no announcement for it can lead to a request any more. It has to follow
    // each step that may complete or remove the last open record.
    void Cleanup()
    {
        for (auto it = m_recs.begin(); it != m_recs.end();) {
            bool all_done = std::all_of(it->second.begin(), it->second.end(),
                                        [](const auto& p) { return p.second.state == S::COMPLETED; });
            it = all_done ? m_recs.erase(it) : std::next(it);
        }
    }
    // Finds the peer to ask for a hash, or nothing if a request is in flight or no record is
    // selectable. The hash must be present, as at() throws otherwise.
    std::optional<NodeId> Best(const uint256& h) const
    {
        std::optional<NodeId> best;
        uint64_t best_prio = 0;
        for (const auto& [peer, rec] : m_recs.at(h)) {
            if (rec.state == S::REQUESTED) return std::nullopt;
            if (rec.state != S::SELECTABLE) continue;
            const uint64_t prio = m_tracker.ComputePriority(h, peer, rec.preferred);
            // The first candidate is taken whatever its priority, since zero is a possible value.
            // The comma keeps both assignments under the condition.
            if (!best || prio > best_prio) best = peer, best_prio = prio;
        }
        return best;
    }

public:
    explicit Model(const TxRequestTracker& tracker) : m_tracker(tracker) {}

    void ReceivedInv(NodeId peer, const GenTxid& g, bool preferred, int64_t t)
    {
        // This may create an empty entry, but then the peer cannot be in it, so the emplace below
        // fills it at once.
        auto& recs = m_recs[g.GetHash()];
        if (recs.count(peer)) return;
        recs.emplace(peer, Rec{t, preferred, g.IsWtxid(), m_order++});
    }
    void DisconnectedPeer(NodeId peer)
    {
        for (auto& [h, recs] : m_recs) recs.erase(peer);
        for (auto it = m_recs.begin(); it != m_recs.end();) it = it->second.empty() ? m_recs.erase(it) : std::next(it);
        // Losing a peer can leave only completed records behind, for example when it held the
        // request and the others had already answered. Such a hash must go as well.
        Cleanup();
    }
    void ForgetTxHash(const uint256& h) { m_recs.erase(h); }
    /** expired: (peer, hash) -> the expiry of each request that timed out. */
    std::vector<GenTxid> GetRequestable(NodeId peer, int64_t now, std::map<std::pair<NodeId, uint256>, int64_t>& expired)
    {
        expired.clear();
        for (auto& [h, recs] : m_recs) {
            for (auto& [p, rec] : recs) {
                // The branches are exclusive, so a record makes at most one move per call. Both
                // time bounds are inclusive: a record with time 60 moves at now 60. The last
                // branch undoes readiness when the clock has gone back.
                if (rec.state == S::REQUESTED && rec.time <= now) {
                    rec.state = S::COMPLETED;
                    // Recorded before Cleanup, which may delete the record together with its hash.
                    expired.emplace(std::pair{p, h}, rec.time);
                } else if (rec.state == S::DELAYED && rec.time <= now) {
                    rec.state = S::SELECTABLE;
                } else if (rec.state == S::SELECTABLE && rec.time > now) {
                    rec.state = S::DELAYED;
                }
            }
        }
        Cleanup();
        std::vector<std::pair<uint64_t, GenTxid>> mine;
        for (const auto& [h, recs] : m_recs) {
            // An empty result never equals a peer, so hashes with a request in flight or without a
            // selectable record are skipped.
            if (Best(h) == peer) {
                const Rec& rec = recs.at(peer);
                mine.emplace_back(rec.order, rec.wtxid ? GenTxid::Wtxid(h) : GenTxid::Txid(h));
            }
        }
        // The outer map runs in hash order, but offers must come in the order they were announced.
        std::sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<GenTxid> ret;
        for (const auto& m : mine) ret.push_back(m.second);
        return ret;
    }
    void RequestedTx(NodeId peer, const uint256& h, int64_t expiry)
    {
        auto it = m_recs.find(h);
        if (it == m_recs.end() || !it->second.count(peer)) return;
        Rec& rec = it->second.at(peer);
        // A repeated request keeps its first expiry, and a completed record cannot be reopened. A
        // delayed record is accepted, so a peer may be asked before its time is due.
        if (rec.state == S::REQUESTED || rec.state == S::COMPLETED) return;
        // Gives up the request in flight at another peer, which keeps at most one per hash. No
        // Cleanup is needed, because the record requested next stays open.
        for (auto& [p, other] : it->second) {
            if (other.state == S::REQUESTED) other.state = S::COMPLETED;
        }
        rec.state = S::REQUESTED;
        rec.time = expiry;
    }
    void ReceivedResponse(NodeId peer, const uint256& h)
    {
        auto it = m_recs.find(h);
        if (it == m_recs.end() || !it->second.count(peer)) return;
        // Applies in any state: an answer also completes an announcement that was still delayed or
        // never requested.
        it->second.at(peer).state = S::COMPLETED;
        Cleanup();
    }
    // Counts one peer's records, in any state by default or only in the state given.
    size_t Count(NodeId peer, std::optional<S> only = std::nullopt) const
    {
        size_t n = 0;
        for (const auto& [h, recs] : m_recs) {
            auto it = recs.find(peer);
            if (it != recs.end() && (!only || it->second.state == *only)) ++n;
        }
        return n;
    }
    size_t CountInFlight(NodeId peer) const { return Count(peer, S::REQUESTED); }
    // Leaves the delayed and selectable records: of five with one requested and two completed, two
    // are candidates.
    size_t CountCandidates(NodeId peer) const { return Count(peer) - Count(peer, S::REQUESTED) - Count(peer, S::COMPLETED); }
    size_t Size() const
    {
        size_t n = 0;
        for (const auto& [h, recs] : m_recs) n += recs.size();
        return n;
    }
};

TEST(TxRequestTracker, RandomSequencesMatchTheModel)
{
    // Times land on now itself often (a delayed candidate due now becomes
    // ready; a request expiring now expires at the next advance), the clock
    // sometimes goes back, and preferred and other peers share hashes.
    for (uint64_t seed = 1; seed <= 48; ++seed) {
        robustness::Rng rng(seed * 7919);
        // Odd seeds run with random priority keys. The model still agrees because it asks the
        // tracker for its priorities.
        TxRequestTracker tracker(seed % 2 == 0);
        Model model(tracker);
        // Two to seven peers share two to fifteen hashes, few enough that peers often compete for
        // the same hash and calls repeat on old records.
        const int peers = 2 + int(rng.Below(6));
        const int hashes = 2 + int(rng.Below(14));
        int64_t now = 1000;
        for (int step = 0; step < 400; ++step) {
            const NodeId peer = NodeId(rng.Below(peers));
            const uint256 h = Hash(rng.Below(hashes));
            switch (rng.Below(8)) {
            case 0:
            case 1: {
                const GenTxid g = rng.Below(2) ? GenTxid::Wtxid(h) : GenTxid::Txid(h);
                const bool preferred = rng.Below(2);
                // Between now - 5 and now + 14, with an extra share exactly at now, so
                // announcements arrive overdue, just due and still delayed.
                const int64_t t = rng.Below(4) == 0 ? now : now + int64_t(rng.Below(20)) - 5;
                tracker.ReceivedInv(peer, g, preferred, t);
                model.ReceivedInv(peer, g, preferred, t);
                break;
            }
            case 2: {
                // Mostly forward, now and then backwards.
                now += int64_t(rng.Below(10)) - (rng.Below(6) == 0 ? 15 : 0);
                std::vector<std::pair<NodeId, GenTxid>> expired;
                std::map<std::pair<NodeId, uint256>, int64_t> model_expired;
                const auto got = tracker.GetRequestable(peer, now, &expired);
                // Must run before any other operation on the tracker, while its states still match
                // this time point.
                tracker.PostGetRequestableSanityCheck(now);
                const auto want = model.GetRequestable(peer, now, model_expired);
                // Compares kind, hash and order, so a right set of offers in the wrong order fails
                // too.
                ASSERT_EQ(Keys(got), Keys(want)) << "seed " << seed << " step " << step;
                std::set<std::pair<NodeId, uint256>> got_expired, want_expired;
                for (const auto& e : expired) got_expired.emplace(e.first, e.second.GetHash());
                for (const auto& [key, expiry] : model_expired) want_expired.insert(key);
                ASSERT_EQ(got_expired, want_expired) << "seed " << seed << " step " << step;
                // The sets above would hide a request listed twice, so the length of the raw list
                // is compared as well.
                ASSERT_EQ(got_expired.size(), expired.size()) << "a request is reported once";
                // Expired requests come in the order of their expiry, each with its own flag.
                for (size_t i = 1; i < expired.size(); ++i) {
                    // The tracker's report carries no expiry, so it is looked up in the model.
                    // Equal expiries may come in either order.
                    const int64_t prev = model_expired.at({expired[i - 1].first, expired[i - 1].second.GetHash()});
                    ASSERT_LE(prev, model_expired.at({expired[i].first, expired[i].second.GetHash()})) << "seed " << seed << " step " << step;
                }
                // Ask for some of what was offered, as a peer layer would.
                for (const GenTxid& g : got) {
                    // Requests about two in three offers and leaves the rest selectable. Each
                    // offer is for a different hash, so requesting one does not invalidate the
                    // others.
                    if (rng.Below(3)) {
                        // May equal now, in which case the request times out at the next
                        // GetRequestable even if the clock has not moved.
                        const int64_t expiry = now + int64_t(rng.Below(30));
                        tracker.RequestedTx(peer, g.GetHash(), expiry);
                        model.RequestedTx(peer, g.GetHash(), expiry);
                    }
                }
                break;
            }
            case 3: {
                // Also hashes the peer never announced, or whose request is done: nothing changes.
                const int64_t expiry = rng.Below(4) == 0 ? now : now + int64_t(rng.Below(30));
                tracker.RequestedTx(peer, h, expiry);
                model.RequestedTx(peer, h, expiry);
                break;
            }
            case 4:
            case 5:
                tracker.ReceivedResponse(peer, h);
                model.ReceivedResponse(peer, h);
                break;
            case 6:
                // Disconnecting wipes all records of a peer, so it is made rarer than the other
                // operations to let longer histories build up.
                if (rng.Below(4) == 0) {
                    tracker.DisconnectedPeer(peer);
                    model.DisconnectedPeer(peer);
                }
                break;
            default:
                if (rng.Below(3) == 0) {
                    tracker.ForgetTxHash(h);
                    model.ForgetTxHash(h);
                }
                break;
            }
            tracker.SanityCheck();
            ASSERT_EQ(tracker.Size(), model.Size()) << "seed " << seed << " step " << step;
            // Checks all peers and not just the one acted on, because a request, response or
            // expiry for one peer can complete or remove records of others.
            for (NodeId p = 0; p < peers; ++p) {
                ASSERT_EQ(tracker.Count(p), model.Count(p));
                ASSERT_EQ(tracker.CountInFlight(p), model.CountInFlight(p));
                ASSERT_EQ(tracker.CountCandidates(p), model.CountCandidates(p));
            }
        }
        // Each record belongs to one peer, so disconnecting them all must leave nothing behind,
        // whatever state the records were in.
        for (NodeId p = 0; p < peers; ++p) tracker.DisconnectedPeer(p);
        EXPECT_EQ(tracker.Size(), 0u);
        tracker.SanityCheck();
    }
}

} // namespace
