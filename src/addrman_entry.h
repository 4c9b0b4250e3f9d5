// One address-manager entry: the gossiped address record it was learned as,
// the peer that first announced it, and what the node has seen of it
// (attempts, successes, table membership).
//
// The stored form (inside the address-manager body) is the address record,
// the source address, the last success time and the attempt count; the other
// fields are rebuilt when the body is read. The rules here are pure
// functions of the entry and the time given; the entry itself is guarded by
// the lock of the manager that holds it.
#ifndef KORVANE_ADDRMAN_ENTRY_H
#define KORVANE_ADDRMAN_ENTRY_H

#include <netaddress.h>
#include <serialize.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

/** An entry last tried this recently is never discarded. */
static constexpr int64_t ADDRMAN_RECENT_ATTEMPT_SECONDS = 60;
/** A last-seen time further in the future than this is bogus. */
static constexpr int64_t ADDRMAN_FUTURE_SLACK_SECONDS = 10 * 60;
/** A last-seen time older than this makes the entry worthless. */
static constexpr int64_t ADDRMAN_HORIZON_SECONDS = 30 * 24 * 60 * 60;
/** Failures without any success that make the entry worthless. */
static constexpr int32_t ADDRMAN_RETRIES = 3;
/** Failures within the last week (after a success) that do the same. */
static constexpr int32_t ADDRMAN_MAX_FAILURES = 10;
static constexpr int64_t ADDRMAN_MIN_FAIL_SECONDS = 7 * 24 * 60 * 60;

class AddrEntry : public CAddress
{
public:
    /** The peer or seed that first announced the entry. */
    CNetAddr addrSource;
    /** Last connection attempt; 0 = never. */
    int64_t nLastAttemptTime{0};
    /** Last attempt counted as a failure; 0 = never. Memory only. */
    int64_t nLastCountedAttemptTime{0};
    /** Last successful connection; 0 = never. */
    int64_t nLastSuccessTime{0};
    /** Attempts counted since the last success. */
    int32_t nAttemptCount{0};
    /** New-table slots holding this entry (0 while in the tried table). */
    int32_t nRefCount{0};
    bool fInTried{false};
    /** Index of the entry's identifier in the manager's random order. */
    mutable int32_t nRndPos{-1};

    AddrEntry() = default;
    AddrEntry(const CAddress& addr, const CNetAddr& source) : CAddress(addr), addrSource(source) {}

    /** True when the entry is not worth keeping or sharing at time now. */
    bool IsWorthless(int64_t now) const
    {
        if (nLastAttemptTime != 0 && nLastAttemptTime >= now - ADDRMAN_RECENT_ATTEMPT_SECONDS) return false;
        const int64_t seen = int64_t(m_time);
        if (seen == 0 || seen > now + ADDRMAN_FUTURE_SLACK_SECONDS) return true;
        if (now - seen > ADDRMAN_HORIZON_SECONDS) return true;
        if (nLastSuccessTime == 0) return nAttemptCount >= ADDRMAN_RETRIES;
        return now - nLastSuccessTime > ADDRMAN_MIN_FAIL_SECONDS && nAttemptCount >= ADDRMAN_MAX_FAILURES;
    }

    /** Relative chance of being selected at time now: a hundredth while an
     *  attempt is under 10 minutes old, and 0.66 less per failure (at most 8). */
    double SelectionWeight(int64_t now) const
    {
        double weight = now - nLastAttemptTime < 600 ? 0.01 : 1.0;
        return weight * std::pow(0.66, std::min<int32_t>(nAttemptCount, 8));
    }

    template <typename Stream> void Serialize(Stream& s) const
    {
        CAddress::Serialize(s);
        ::Serialize(s, addrSource);
        ::Serialize(s, nLastSuccessTime);
        ::Serialize(s, nAttemptCount);
    }
    template <typename Stream> void Unserialize(Stream& s)
    {
        CAddress::Unserialize(s);
        ::Unserialize(s, addrSource);
        ::Unserialize(s, nLastSuccessTime);
        ::Unserialize(s, nAttemptCount);
    }
};

#endif // KORVANE_ADDRMAN_ENTRY_H
