/*
 * Ranks the registry's signers by seeded hashes and turns the ranking into leader slots and
 * committees. The leader schedule orders signers by hash divided by weight, and before the
 * hardening height the committee is its first signers with a BLS key. From that height on,
 * ComputeCommitteeSeats sorts signers by tickets that ignore weight and then shares out seats in
 * proportion to weight. Sorting works on indices into a copied signer list, so the key order of
 * that list settles ties.
 */
#include <pos/sortition.h>

#include <crypto/common.h>
#include <crypto/sha256.h>
#include <pos/params.h>
#include <pos/stake_registry.h>

#include <algorithm>
#include <cstring>

using u128 = unsigned __int128;

namespace {

constexpr char SEAT_TAG[] = "KRVSEAT";
constexpr char SEAT_OFFSET_TAG[] = "KRVSEATOFFSET";

// A negative size becomes 0 before the cast, which would otherwise turn it into a huge unsigned
// number.
uint64_t CommitteeSizeOrZero() { return static_cast<uint64_t>(std::max(0, PosCommitteeSize())); }

// Sorted as small keys: the score or ticket, and the signer's index in the
// key-ordered signer list, which breaks ties as the key itself would.
struct ScoreKey {
    ScheduleScore score;
    uint32_t index;
};

struct TicketKey {
    /** The ticket's bytes as four big-endian words: compared as memcmp would. */
    uint64_t word[4];
    uint32_t index;

    friend bool operator<(const TicketKey& a, const TicketKey& b)
    {
        for (int i = 0; i < 4; ++i) {
            if (a.word[i] != b.word[i]) return a.word[i] < b.word[i];
        }
        return a.index < b.index;
    }
};

void DoubleSha(CSHA256& inner, uint256& out)
{
    unsigned char first[CSHA256::OUTPUT_SIZE];
    inner.Finalize(first);
    CSHA256().Write(first, sizeof(first)).Finalize(out.begin());
}

} // namespace

ScheduleScore LeaderScheduleScore(const uint256& seed, const CPubKey& key, uint64_t weight)
{
    // No weight ranks last.
    if (weight == 0) return ScheduleScore{{UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX}};
    unsigned char digest[CSHA256::OUTPUT_SIZE];
    CSHA256().Write(seed.begin(), 32).Write(key.begin(), key.size()).Finalize(digest);
    // The digest read as a little-endian 256-bit number, divided by the
    // weight limb by limb (exact long division; the remainder stays below
    // the weight, so each partial dividend fits 128 bits).
    ScheduleScore score{};
    u128 rem = 0;
    // Runs from the most significant limb down, carrying the remainder. With weight 2 and top
    // limbs 5 and 6, limb 3 becomes 2 with remainder 1, and limb 2 becomes (2^64 + 6) / 2 = 2^63 +
    // 3.
    for (int i = 3; i >= 0; --i) {
        const u128 cur = (rem << 64) | ReadLE64(digest + 8 * i);
        score.limb[i] = static_cast<uint64_t>(cur / weight);
        rem = cur % weight;
    }
    return score;
}

// Weight stays out of the ticket; it counts later, when seats are shared. One byte serves as the
// compact size because the tag and key lengths are below 253.
uint256 SeatTicket(const uint256& seed, const CPubKey& key)
{
    CSHA256 hasher;
    const unsigned char tag_size = sizeof(SEAT_TAG) - 1;
    const unsigned char key_size = static_cast<unsigned char>(key.size());
    hasher.Write(&tag_size, 1).Write(reinterpret_cast<const unsigned char*>(SEAT_TAG), tag_size).Write(seed.begin(), 32);
    hasher.Write(&key_size, 1).Write(key.begin(), key.size());
    uint256 ticket;
    DoubleSha(hasher, ticket);
    return ticket;
}

std::vector<CPubKey> ComputeLeaderSchedule(const StakeRegistry& registry, const uint256& seed)
{
    const std::vector<StakeRegistry::SignerEntry> signers = registry.GetSignerEntries();
    const uint64_t floor = PosMinimumEligibleWeight();
    std::vector<ScoreKey> scored;
    scored.reserve(signers.size());
    for (size_t i = 0; i < signers.size(); ++i) {
        if (signers[i].weight < floor) continue;
        // The stored index is the position in signers, not in scored, so skipped signers do not
        // upset the key order used for ties.
        scored.push_back({LeaderScheduleScore(seed, signers[i].key, signers[i].weight), static_cast<uint32_t>(i)});
    }
    std::sort(scored.begin(), scored.end(), [](const ScoreKey& a, const ScoreKey& b) {
        if (a.score < b.score) return true;
        if (b.score < a.score) return false;
        return a.index < b.index;
    });
    std::vector<CPubKey> schedule;
    schedule.reserve(scored.size());
    for (const ScoreKey& s : scored) schedule.push_back(signers[s.index].key);
    return schedule;
}

std::vector<CPubKey> SelectCommittee(const StakeRegistry& registry, const uint256& seed)
{
    std::vector<CPubKey> schedule = ComputeLeaderSchedule(registry, seed);
    // Guarded because resize on a shorter schedule would pad it with empty keys.
    if (schedule.size() > CommitteeSizeOrZero()) schedule.resize(CommitteeSizeOrZero());
    return schedule;
}

std::vector<CPubKey> SelectPublicCommittee(const StakeRegistry& registry, const uint256& seed)
{
    const uint64_t size = CommitteeSizeOrZero();
    std::vector<CPubKey> committee;
    // The loop below tests the size after adding a key, so a size of 0 has to leave here.
    if (size == 0) return committee;
    for (const CPubKey& key : ComputeLeaderSchedule(registry, seed)) {
        if (!registry.HasBlsPubKey(key)) continue;
        committee.push_back(key);
        if (committee.size() >= size) break;
    }
    return committee;
}

std::set<CPubKey> PublicCommitteeSet(const StakeRegistry& registry, const uint256& seed)
{
    const std::vector<CPubKey> committee = SelectPublicCommittee(registry, seed);
    return std::set<CPubKey>(committee.begin(), committee.end());
}

CommitteeSeats ComputeCommitteeSeats(const StakeRegistry& registry, const uint256& seed, int height)
{
    CommitteeSeats result;
    if (!IsPosHardeningActive(height)) {
        result.members = SelectPublicCommittee(registry, seed);
        result.seats.assign(result.members.size(), 1);
        result.total_seats = static_cast<uint32_t>(result.members.size());
        return result;
    }

    const std::vector<StakeRegistry::SignerEntry> signers = registry.GetSignerEntries();
    const uint64_t floor = PosMinimumEligibleWeight();
    std::vector<TicketKey> records;
    records.reserve(signers.size());
    // The total is kept in 128 bits: a sum of 64-bit weights cannot wrap.
    u128 total = 0;
    for (size_t i = 0; i < signers.size(); ++i) {
        if (signers[i].weight < floor || !signers[i].has_bls) continue;
        const uint256 ticket = SeatTicket(seed, signers[i].key);
        TicketKey record;
        for (int w = 0; w < 4; ++w) record.word[w] = ReadBE64(ticket.begin() + 8 * w);
        record.index = static_cast<uint32_t>(i);
        records.push_back(record);
        total += signers[i].weight;
    }
    const uint64_t committee_size = CommitteeSizeOrZero();
    // Leaving here also keeps total from being a zero divisor below.
    if (committee_size < 1 || records.empty() || total == 0) return result;
    const uint64_t n = std::min<uint64_t>(records.size(), committee_size);

    std::sort(records.begin(), records.end());

    std::vector<uint64_t> base(records.size());
    std::vector<u128> rem(records.size());
    uint64_t placed = 0;
    // Each signer gets the floor of n * weight / total, and the remainder is kept. With n = 3 and
    // weights 50, 30 and 20 in ticket order, the shares are 150, 90 and 60 over 100: base 1, 0, 0,
    // remainders 50, 90, 60, and 2 seats left.
    for (size_t i = 0; i < records.size(); ++i) {
        const u128 share = u128(n) * signers[records[i].index].weight;
        base[i] = static_cast<uint64_t>(share / total);
        rem[i] = share % total;
        placed += base[i];
    }
    const uint64_t left = n - placed; // the remainders sum to left * total

    CSHA256 hasher;
    const unsigned char tag_size = sizeof(SEAT_OFFSET_TAG) - 1;
    hasher.Write(&tag_size, 1).Write(reinterpret_cast<const unsigned char*>(SEAT_OFFSET_TAG), tag_size).Write(seed.begin(), 32);
    uint256 offset_hash;
    DoubleSha(hasher, offset_hash);
    const u128 x = (u128(ReadBE64(offset_hash.begin())) << 64) | ReadBE64(offset_hash.begin() + 8);
    const u128 offset = x % total;

    u128 before = 0;
    uint64_t extra = 0;
    // Lays the remainders end to end and sets marks at offset, offset + total and so on; a signer
    // whose stretch holds a mark gets one more seat. Each remainder is below total, so no stretch
    // holds two marks, and an offset below total keeps the last mark inside the stretches. In the
    // example an offset of 40 marks 40 and 140; the stretches [0, 50), [50, 140) and [140, 200)
    // end with 2, 0 and 1 seats.
    for (size_t i = 0; i < records.size(); ++i) {
        uint64_t count = base[i];
        if (extra < left) {
            const u128 point = offset + u128(extra) * total;
            if (before <= point && point < before + rem[i]) {
                ++count;
                ++extra;
            }
        }
        before += rem[i];
        if (count > 0) {
            result.members.push_back(signers[records[i].index].key);
            result.seats.push_back(static_cast<uint32_t>(count));
            result.total_seats += static_cast<uint32_t>(count);
        }
    }
    return result;
}

// From the hardening height on the order is by ticket, and a signer that drew no seat is left out.
std::vector<CPubKey> CommitteeMembers(const StakeRegistry& registry, const uint256& seed, int height)
{
    if (!IsPosHardeningActive(height)) return SelectPublicCommittee(registry, seed);
    return ComputeCommitteeSeats(registry, seed, height).members;
}

std::set<CPubKey> CommitteeMemberMap(const StakeRegistry& registry, const uint256& seed, int height)
{
    const std::vector<CPubKey> members = CommitteeMembers(registry, seed, height);
    return std::set<CPubKey>(members.begin(), members.end());
}

std::optional<uint64_t> ComputeLeaderSlot(const StakeRegistry& registry, const uint256& seed, const CPubKey& signer)
{
    if (registry.GetSignerWeight(signer) < PosMinimumEligibleWeight()) return std::nullopt;
    const std::vector<CPubKey> schedule = ComputeLeaderSchedule(registry, seed);
    const auto it = std::find(schedule.begin(), schedule.end(), signer);
    // The weight and the schedule come from separate registry calls, so a signer that passed the
    // weight test may still be absent here.
    if (it == schedule.end()) return std::nullopt;
    return static_cast<uint64_t>(it - schedule.begin());
}
