// The tried table and connection feedback: promotion of an address that was
// connected to, the collisions of promotions whose tried slot is taken, and
// the records of attempts, last-seen times and service bits.
#include <addrman_impl.h>

#include <crypto/check.h>
#include <logging.h>
#include <timedata.h>

namespace {

/** An occupant that succeeded this recently keeps its tried slot. */
constexpr int64_t REPLACEMENT_SECONDS = 4 * 60 * 60;
/** Least age of the occupant's test attempt before its result counts. */
constexpr int64_t TEST_WINDOW_SECONDS = 60;
/** After this long since the newcomer's success an untested occupant goes. */
constexpr int64_t UNTESTED_GRACE_SECONDS = 40 * 60;
/** Least age of the last-seen time before a disconnection refreshes it. */
constexpr int64_t CONNECTED_UPDATE_SECONDS = 20 * 60;

} // namespace

// Expects an entry that is in the new table, with id as its mapInfo key. Its new slots are
// released before any occupant is moved back, so the occupant may land in one of them.
void AddrManState::MakeTried(AddrEntry& entry, int64_t id)
{
    // Drop every new-table reference, starting at the entry's own bucket.
    const int start = NewBucketOf(entry);
    // The entry doesn't record which buckets hold it, so they are searched, wrapping past the last
    // one and stopping when the count reaches zero. The slot is recomputed each time because the
    // bucket number is part of its hash.
    for (int i = 0; i < ADDRMAN_NEW_BUCKET_COUNT && entry.nRefCount > 0; ++i) {
        const int bucket = (start + i) % ADDRMAN_NEW_BUCKET_COUNT;
        const int slot = BucketSlotOf(entry, true, bucket);
        if (vvNew[bucket][slot] == id) {
            vvNew[bucket][slot] = -1;
            entry.nRefCount--;
        }
    }
    // nNew counts entries, not references, so it drops by one however many slots were cleared.
    nNew--;
    KORVANE_CRYPTO_ASSERT(entry.nRefCount == 0 && "info.nRefCount == 0");

    const int tried_bucket = TriedBucketOf(entry);
    const int tried_slot = BucketSlotOf(entry, false, tried_bucket);
    if (vvTried[tried_bucket][tried_slot] != -1) {
        // The occupant goes back to the new table with one reference.
        const int64_t evict_id = vvTried[tried_bucket][tried_slot];
        KORVANE_CRYPTO_ASSERT(mapInfo.count(evict_id) == 1 && "mapInfo.count(nIdEvict) == 1");
        AddrEntry& old = mapInfo.at(evict_id);
        old.fInTried = false;
        vvTried[tried_bucket][tried_slot] = -1;
        nTried--;
        const int new_bucket = NewBucketOf(old);
        const int new_slot = BucketSlotOf(old, true, new_bucket);
        // The occupant's place in the new table may be taken too; that reference gives way, since
        // the slot must be empty before it is overwritten.
        ClearNew(new_bucket, new_slot);
        KORVANE_CRYPTO_ASSERT(vvNew[new_bucket][new_slot] == -1 && "vvNew[nUBucket][nUBucketPos] == -1");
        old.nRefCount = 1;
        vvNew[new_bucket][new_slot] = evict_id;
        nNew++;
        LogPrint(BCLog::ADDRMAN, "Moved %s from tried[%i][%i] to new[%i][%i] to make space\n", old.FormatAddrPort(), tried_bucket,
                 tried_slot, new_bucket, new_slot);
    }
    KORVANE_CRYPTO_ASSERT(vvTried[tried_bucket][tried_slot] == -1 && "vvTried[nKBucket][nKBucketPos] == -1");
    vvTried[tried_bucket][tried_slot] = id;
    nTried++;
    entry.fInTried = true;
}

// Records a successful connection and returns true only if this call moved the entry to the tried
// table. False also covers an unknown address, an entry already tried, and a promotion put off by
// a collision.
bool AddrManState::Good_(const CService& addr, bool test_before_evict, int64_t time)
{
    // Set before the lookup, so success with an unknown address also lets MarkAttempt_ count new
    // failures.
    nLastGoodTime = time;
    int64_t id = -1;
    AddrEntry* entry = FindEntry(addr, &id);
    if (!entry) return false;

    entry->nLastSuccessTime = time;
    entry->nLastAttemptTime = time;
    entry->nAttemptCount = 0;
    if (entry->fInTried) return false;
    if (entry->nRefCount == 0) return false;

    const int tried_bucket = TriedBucketOf(*entry);
    const int tried_slot = BucketSlotOf(*entry, false, tried_bucket);
    // The occupant isn't evicted yet: the newcomer stays in the new table and its id waits for
    // ResolveCollisions_.
    if (test_before_evict && vvTried[tried_bucket][tried_slot] != -1) {
        // When the set is full the id isn't queued; the entry keeps its updated times and needs a
        // later Good_ call to be promoted.
        if (setTriedCollisions.size() < ADDRMAN_SET_TRIED_COLLISION_SIZE) setTriedCollisions.insert(id);
        const auto occupant = mapInfo.find(vvTried[tried_bucket][tried_slot]);
        LogPrint(BCLog::ADDRMAN, "Collision with %s while attempting to move %s to tried table. Collisions=%d\n",
                 occupant != mapInfo.end() ? occupant->second.FormatAddrPort() : "", addr.FormatAddrPort(), setTriedCollisions.size());
        return false;
    }
    MakeTried(*entry, id);
    LogPrint(BCLog::ADDRMAN, "Moved %s mapped to AS%i to tried[%i][%i]\n", addr.FormatAddrPort(), addr.GetAsNumber(vAsMap), tried_bucket,
             tried_slot);
    return true;
}

// Settles each queued promotion by the occupant's record: a recent success keeps the slot, a
// failed test loses it, and an occupant left untested too long is replaced anyway. Undecided ids
// stay for a later pass.
void AddrManState::ResolveCollisions_()
{
    for (auto it = setTriedCollisions.begin(); it != setTriedCollisions.end();) {
        const int64_t id = *it;
        bool erase = false;
        const auto found = mapInfo.find(id);
        if (found == mapInfo.end()) {
            // The set holds bare ids, so an entry may have been deleted since it was queued.
            erase = true;
        } else if (!found->second.IsValid()) {
            erase = true;
        } else {
            AddrEntry& newcomer = found->second;
            const int tried_bucket = TriedBucketOf(newcomer);
            const int tried_slot = BucketSlotOf(newcomer, false, tried_bucket);
            const int64_t occupant_id = vvTried[tried_bucket][tried_slot];
            if (occupant_id == -1) {
                // Passing false for test_before_evict sends Good_ on to MakeTried instead of
                // queueing the id again.
                Good_(newcomer, false, GetAdjustedTime());
                erase = true;
            } else {
                const AddrEntry& occupant = mapInfo.at(occupant_id);
                const int64_t now = GetAdjustedTime();
                if (now - occupant.nLastSuccessTime < REPLACEMENT_SECONDS) {
                    erase = true;
                } else if (now - occupant.nLastAttemptTime < REPLACEMENT_SECONDS) {
                    // No success in four hours but an attempt within them: once that attempt is
                    // over 60 seconds old it counts as failed. Last tried 90 seconds ago, the
                    // occupant is replaced; 30 seconds ago, the id waits.
                    if (now - occupant.nLastAttemptTime > TEST_WINDOW_SECONDS) {
                        LogPrint(BCLog::ADDRMAN, "Replacing %s with %s in tried table\n", occupant.FormatAddrPort(), newcomer.FormatAddrPort());
                        Good_(newcomer, false, GetAdjustedTime());
                        erase = true;
                    }
                } else if (now - newcomer.nLastSuccessTime > UNTESTED_GRACE_SECONDS) {
                    // Nobody has tried the occupant for four hours, and the newcomer's success is
                    // over 40 minutes old, so the wait ends without a test.
                    LogPrint(BCLog::ADDRMAN, "Unable to test; replacing %s with %s in tried table anyway\n", occupant.FormatAddrPort(),
                             newcomer.FormatAddrPort());
                    Good_(newcomer, false, GetAdjustedTime());
                    erase = true;
                }
            }
        }
        it = erase ? setTriedCollisions.erase(it) : std::next(it);
    }
}

// Returns the occupant of a random collision, not the newcomer, so that the caller can test it.
// The times that MarkAttempt_ and Good_ then record are what ResolveCollisions_ judges by.
std::pair<CAddress, int64_t> AddrManState::PickTriedCollision_()
{
    if (setTriedCollisions.empty()) return {CAddress(), 0};
    auto it = setTriedCollisions.begin();
    std::advance(it, rngFast.randrange(setTriedCollisions.size()));
    const int64_t id = *it;
    const auto found = mapInfo.find(id);
    if (found == mapInfo.end()) {
        // A stale id is dropped and the empty pair returned, without drawing again.
        setTriedCollisions.erase(it);
        return {CAddress(), 0};
    }
    const AddrEntry& newcomer = found->second;
    const int tried_bucket = TriedBucketOf(newcomer);
    const int tried_slot = BucketSlotOf(newcomer, false, tried_bucket);
    const AddrEntry& occupant = mapInfo.at(vvTried[tried_bucket][tried_slot]);
    return {occupant, occupant.nLastAttemptTime};
}

void AddrManState::MarkAttempt_(const CService& addr, bool count_failure, int64_t time)
{
    AddrEntry* entry = FindEntry(addr);
    if (!entry) return;
    entry->nLastAttemptTime = time;
    // At most one failure is counted per success anywhere, so an outage of the node's own network
    // doesn't wear entries down. With a success at 1000, a failure at 1010 counts and one at 1020
    // doesn't, until Good_ moves nLastGoodTime past 1010.
    if (count_failure && entry->nLastCountedAttemptTime < nLastGoodTime) {
        entry->nLastCountedAttemptTime = time;
        entry->nAttemptCount++;
    }
}

void AddrManState::MarkConnected_(const CService& addr, int64_t time)
{
    AddrEntry* entry = FindEntry(addr);
    if (!entry) return;
    // The subtraction is signed, so a last-seen time in the future gives a negative age and is
    // left alone.
    if (time - int64_t(entry->m_time) > CONNECTED_UPDATE_SECONDS) entry->m_time = uint32_t(time);
}

void AddrManState::UpdateServices_(const CService& addr, uint64_t services)
{
    AddrEntry* entry = FindEntry(addr);
    if (!entry) return;
    // Replaces the whole set of bits; earlier ones are not merged in.
    entry->m_services = NodeServices(services);
}

std::optional<AddrEntryPosition> AddrManState::LocateEntry_(const CService& addr) const
{
    const AddrEntry* entry = FindEntry(addr);
    if (!entry) return std::nullopt;
    if (entry->fInTried) {
        const int bucket = TriedBucketOf(*entry);
        return AddrEntryPosition{true, 1, bucket, BucketSlotOf(*entry, false, bucket)};
    }
    // For a new entry this is the place derived from its stored source; further references show
    // only in the count.
    const int bucket = NewBucketOf(*entry);
    return AddrEntryPosition{false, entry->nRefCount, bucket, BucketSlotOf(*entry, true, bucket)};
}
