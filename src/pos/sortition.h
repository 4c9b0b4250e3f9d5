// Seat sortition and leader slots: from the stake registry and the
// sortition seed of a height, every node derives the same ranking of
// signers (the leader schedule), the committee that certifies the block and,
// once the hardening rules apply, how many committee seats each member
// holds. Deterministic given the registry and the seed; ties go by public
// key.
//
// Each operation takes the registry mutex only while copying a snapshot or
// looking up one key and computes outside it, so callers must not hold it.
#ifndef KORVANE_POS_SORTITION_H
#define KORVANE_POS_SORTITION_H

#include <pubkey.h>
#include <uint256.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

class StakeRegistry;

/** The seat holders of a committee, in ticket order. */
struct CommitteeSeats {
    std::vector<CPubKey> members;
    /** One count per member, each at least 1. */
    std::vector<uint32_t> seats;
    uint32_t total_seats{0};
};

/** Eligible signers ordered by SHA-256(seed || key) / weight, ascending;
 *  equal scores by key. */
std::vector<CPubKey> ComputeLeaderSchedule(const StakeRegistry& registry, const uint256& seed);
/** The first max(0, S) keys of the schedule. */
std::vector<CPubKey> SelectCommittee(const StakeRegistry& registry, const uint256& seed);
/** The first S BLS-registered keys of the schedule. */
std::vector<CPubKey> SelectPublicCommittee(const StakeRegistry& registry, const uint256& seed);
std::set<CPubKey> PublicCommitteeSet(const StakeRegistry& registry, const uint256& seed);
/** Before the hardening height one seat per public-committee member; from
 *  it on min(signers, S) seats shared in proportion to weight, the rounding
 *  seats placed by a systematic draw the seed decides. */
CommitteeSeats ComputeCommitteeSeats(const StakeRegistry& registry, const uint256& seed, int height);
std::vector<CPubKey> CommitteeMembers(const StakeRegistry& registry, const uint256& seed, int height);
std::set<CPubKey> CommitteeMemberMap(const StakeRegistry& registry, const uint256& seed, int height);
/** The 0-based position of signer in the schedule; none when its weight
 *  (own and delegated) is below the minimum stake. */
std::optional<uint64_t> ComputeLeaderSlot(const StakeRegistry& registry, const uint256& seed, const CPubKey& signer);

/** SHA-256(seed || key bytes) divided by weight: the schedule score, as four
 *  64-bit limbs, most significant last (all ones for weight 0). */
struct ScheduleScore {
    uint64_t limb[4];
    friend bool operator<(const ScheduleScore& a, const ScheduleScore& b)
    {
        for (int i = 3; i >= 0; --i) {
            if (a.limb[i] != b.limb[i]) return a.limb[i] < b.limb[i];
        }
        return false;
    }
    friend bool operator==(const ScheduleScore&, const ScheduleScore&) = default;
};
ScheduleScore LeaderScheduleScore(const uint256& seed, const CPubKey& key, uint64_t weight);
/** SHA-256(SHA-256(compact size 7 || "KRVSEAT" || seed || compact size of
 *  the key length || key)). */
uint256 SeatTicket(const uint256& seed, const CPubKey& key);

#endif // KORVANE_POS_SORTITION_H
