// The address manager: every peer address the node has heard of, kept in two
// fixed hashed tables, and the choice of which to try next.
//
// The new table (1024 buckets of 64 slots) holds addresses announced but
// never connected to; the tried table (256 x 64) those an outbound
// connection once reached. Placement is keyed by a secret 256-bit bucket key
// over network groups: one group reaches at most 8 tried buckets, one
// announcing group at most 64 new buckets, and a service has exactly one slot
// in any bucket. With an AS map, groups are autonomous systems.
//
// Threads: every public operation of AddrMan takes the manager's one lock for
// its whole duration (the logger's lock is the only one taken inside it) and,
// except size, AsMap, Serialize and Unserialize, runs the consistency check
// right after taking it and right before releasing it, at the rate the check
// ratio asks for. Times are seconds since the epoch as the caller measured
// them (GetAdjustedTime). A failed check ends the process.
#ifndef KORVANE_ADDRMAN_H
#define KORVANE_ADDRMAN_H

#include <addrman_entry.h>
#include <netaddress.h>
#include <uint256.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AddrManState;

/** Where an entry sits: the tried slot, or one of its new-table references. */
struct AddrEntryPosition {
    bool fTried;
    /** 1 in the tried table, else the number of new-table references. */
    int32_t nMultiplicity;
    int32_t nBucket;
    int32_t nSlot;

    friend bool operator==(const AddrEntryPosition&, const AddrEntryPosition&) = default;
};

class AddrMan
{
public:
    /** An empty manager. deterministic makes the bucket key 01 00..00 and
     *  seeds the random choices with zeros (reproducible placement, tests
     *  only); check_ratio 0 switches the checks off, 1 checks around every
     *  operation, n checks with probability 1/n. */
    AddrMan(std::vector<bool> asmap, bool deterministic, int32_t check_ratio);
    ~AddrMan();
    AddrMan(const AddrMan&) = delete;
    AddrMan& operator=(const AddrMan&) = delete;

    /** Adds the addresses learned from source, last-seen times lowered by
     *  time_penalty seconds; true when at least one gained a new-table slot. */
    bool Add(const std::vector<CAddress>& addrs, const CNetAddr& source, int64_t time_penalty = 0);
    /** A connection to addr succeeded: true when it moved to the tried table
     *  (a taken tried slot queues it as a collision instead). */
    bool Good(const CService& addr, int64_t time);
    /** A connection attempt to addr; count_failure counts it (at most once
     *  between two successes anywhere). */
    void MarkAttempt(const CService& addr, bool count_failure, int64_t time);
    /** Settles the waiting tried-table collisions that can be settled now. */
    void ResolveCollisions();
    /** The occupant of a waiting collision's tried slot, to test with a
     *  short connection, with its last attempt time; the empty record and 0
     *  when nothing waits. */
    std::pair<CAddress, int64_t> PickTriedCollision();
    /** An address to try next, with its last attempt time; the empty record
     *  and 0 when there is none. new_only limits the choice to the new table. */
    std::pair<CAddress, int64_t> Select(bool new_only = false) const;
    /** A random sample of at most max_count addresses and max_pct percent of
     *  all (0: no limit of that kind), of one network class when given,
     *  without worthless ones. */
    std::vector<CAddress> GetAddr(size_t max_count, size_t max_pct, std::optional<NetworkKind> network) const;
    /** Refreshes addr's last-seen time after a connection ended. */
    void MarkConnected(const CService& addr, int64_t time);
    /** Replaces addr's service bits. */
    void UpdateServices(const CService& addr, uint64_t services);
    /** Where addr sits; nothing when it is unknown. */
    std::optional<AddrEntryPosition> LocateEntry(const CService& addr) const;
    /** Number of entries. */
    size_t size() const;
    /** The AS map handed in at construction (never changes). */
    const std::vector<bool>& AsMap() const;

    /** Writes the body (see addrman_body.h) under the lock. */
    template <typename Stream> void Serialize(Stream& s) const;
    /** Reads a body into this empty manager; throws the stream's failure
     *  (InvalidAddrManVersionError for a body this program may not read). */
    template <typename Stream> void Unserialize(Stream& s);

    /** The full consistency check now, whatever the ratio: 0 or the code of
     *  the first broken invariant (tests and measurements). */
    int CheckNow() const;
    /** The state behind the manager, for tests that break it on purpose. */
    AddrManState& StateForTest() { return *m_impl; }

private:
    const std::unique_ptr<AddrManState> m_impl;
};

#endif // KORVANE_ADDRMAN_H
