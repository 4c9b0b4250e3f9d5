// The transaction request tracker: which announced transaction to fetch from
// which peer, and when.
//
// Peers announce transactions by txid or witness id. The tracker keeps one
// announcement per (peer, hash) and, per hash, selects at most one of them:
// the best candidate (preferred peers first, then a keyed pseudo-random order
// peers cannot predict) or the one request in flight. A request that times
// out or is answered moves selection on to the next candidate. The tracker
// does no networking and reads no clock: every time is given by the caller,
// in microseconds. Per-peer counts are kept for the caller's limits.
//
// No lock of its own: the caller serialises every call (the peer layer holds
// g_chain_lock). Broken internal invariants stop the program.
#ifndef KORVANE_TXREQUEST_H
#define KORVANE_TXREQUEST_H

#include <protocol.h>
#include <txmempool.h>
#include <uint256.h>

#include <cassert>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

/** The id an inventory item of a transaction names: a witness id for
 *  type 5, a transaction id otherwise. Only for items that IsGenTxMsg. */
inline GenTxid GenTxidFromInv(const CInv& inv)
{
    assert(inv.IsGenTxMsg() && "inv.IsGenTxMsg()");
    return inv.type == INV_WTX ? GenTxid::Wtxid(inv.hash) : GenTxid::Txid(inv.hash);
}

class TxRequestTracker
{
    class Impl;
    const std::unique_ptr<Impl> m_impl;

public:
    using NodeId = int64_t;

    /** Empty tracker. Deterministic: both priority keys 0 (tests);
     *  otherwise random keys. */
    explicit TxRequestTracker(bool deterministic = false);
    ~TxRequestTracker();
    TxRequestTracker(const TxRequestTracker&) = delete;
    TxRequestTracker& operator=(const TxRequestTracker&) = delete;

    /** Record that peer announced gtxid, not to be requested before
     *  reqtime. Ignored when the peer already has an announcement for the
     *  same 32-byte hash (whatever its flag or state). */
    void ReceivedInv(NodeId peer, const GenTxid& gtxid, bool preferred, int64_t reqtime);

    /** Remove every announcement of peer; selection moves on for the
     *  hashes it had. */
    void DisconnectedPeer(NodeId peer);

    /** Remove every announcement of hash, of every peer and state. */
    void ForgetTxHash(const uint256& txhash);

    /** Bring every announcement up to now, then return what peer should be
     *  asked for now, in announcement order. expired, when given, receives
     *  (peer, hash) of every request of any peer that timed out meanwhile. */
    [[nodiscard]] std::vector<GenTxid> GetRequestable(NodeId peer, int64_t now,
                                                      std::vector<std::pair<NodeId, GenTxid>>* expired = nullptr);

    /** Mark peer's announcement of txhash as requested until expiry. Does
     *  nothing when it is already requested or completed, or absent. */
    void RequestedTx(NodeId peer, const uint256& txhash, int64_t expiry);

    /** peer answered for txhash (the transaction or "not found"). */
    void ReceivedResponse(NodeId peer, const uint256& txhash);

    /** peer's announcements in flight, in a candidate state, in total;
     *  0 for an unknown peer. */
    [[nodiscard]] size_t CountInFlight(NodeId peer) const;
    [[nodiscard]] size_t CountCandidates(NodeId peer) const;
    [[nodiscard]] size_t Count(NodeId peer) const;
    /** All announcements. */
    [[nodiscard]] size_t Size() const;

    /** Bit 63: preferred; bits 0-62: keyed SipHash of (hash, peer). */
    [[nodiscard]] uint64_t ComputePriority(const uint256& txhash, NodeId peer, bool preferred) const;

    /** Check every internal invariant; a failure stops the program. */
    void SanityCheck() const;
    /** Check, right after GetRequestable(.., now, ..), that waiting
     *  announcements lie after now and selectable ones do not. */
    void PostGetRequestableSanityCheck(int64_t now) const;
};

#endif // KORVANE_TXREQUEST_H
