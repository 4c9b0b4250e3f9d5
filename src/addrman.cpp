// The address manager's entries and its new table: creation and deletion of
// entries, the random order, and the rules by which announced addresses take
// new-table slots. The public face forwards to the state under its lock.
#include <addrman.h>
#include <addrman_impl.h>

#include <crypto/check.h>
#include <hash.h>
#include <logging.h>
#include <streams.h>
#include <timedata.h>

#include <algorithm>
#include <cstring>

namespace {

// Lets the body reader see whether a file was bucketed under the same map. Three bits 1, 0, 1 are
// hashed as the bytes 03 01 00 01.
uint256 AsmapChecksumOf(const std::vector<bool>& asmap)
{
    // No map gives the zero checksum, which is also what Unserialize assumes for formats too old
    // to store one, so such files can keep their buckets when no map is in use.
    if (asmap.empty()) return uint256();
    // The map serialized as its bit count and one byte per bit.
    HashingWriter w(SER_GETHASH, NET_PROTOCOL_VERSION);
    WriteCompactSize(w, asmap.size());
    for (bool bit : asmap) w << uint8_t(bit ? 1 : 0);
    return w.GetHash();
}

uint256 DeterministicKey()
{
    uint256 key;
    *key.begin() = 1;
    return key;
}

} // namespace

// The salts of the service index are drawn at random even for a deterministic manager; only the
// bucket key and rngFast follow the flag. The checksum is taken from the member vAsMap because the
// parameter has been moved from by then.
AddrManState::AddrManState(std::vector<bool> asmap, bool deterministic, int32_t check_ratio)
    : rngFast(deterministic),
      nBucketKey(deterministic ? DeterministicKey() : rngFast.rand256()),
      mapServiceId(0, ServiceSaltedHasher(GetRand(std::numeric_limits<uint64_t>::max()),
                                          GetRand(std::numeric_limits<uint64_t>::max()))),
      nCheckRatio(check_ratio),
      vAsMap(std::move(asmap)),
      m_asmap_checksum(AsmapChecksumOf(vAsMap))
{
    // Empty slots hold -1 because 0 is a real id: Unserialize numbers its entries from 0.
    for (auto& bucket : vvNew) std::fill(std::begin(bucket), std::end(bucket), -1);
    for (auto& bucket : vvTried) std::fill(std::begin(bucket), std::end(bucket), -1);
}

AddrManState::~AddrManState()
{
    // The key decides where every address lands; it leaves no trace in memory.
    std::memset(nBucketKey.begin(), 0, nBucketKey.size());
}

// Forwards to the const overload, so the lookup exists once. Casting const away is sound because
// this object is not const here.
AddrEntry* AddrManState::FindEntry(const CService& addr, int64_t* id_out)
{
    return const_cast<AddrEntry*>(std::as_const(*this).FindEntry(addr, id_out));
}

// Goes from service to id to entry. An unknown service leaves id_out untouched, so callers set
// their own default first, as AddSingle does with -1.
const AddrEntry* AddrManState::FindEntry(const CService& addr, int64_t* id_out) const
{
    const auto it = mapServiceId.find(addr);
    if (it == mapServiceId.end()) return nullptr;
    if (id_out) *id_out = it->second;
    const auto found = mapInfo.find(it->second);
    return found == mapInfo.end() ? nullptr : &found->second;
}

// Registers the entry in the three indexes together: by id, by service and in the random order. It
// neither places the entry in a table nor raises nNew; AddSingle does both. Until a slot is taken
// the entry has no reference, and it must not be left in that state.
AddrEntry* AddrManState::CreateEntry(const CAddress& addr, const CNetAddr& source, int64_t* id_out)
{
    const int64_t id = nIdNext++;
    AddrEntry& entry = mapInfo.emplace(id, AddrEntry(addr, source)).first->second;
    mapServiceId[addr] = id;
    // The position is the size before the push, that is, the index the id is about to get.
    entry.nRndPos = int32_t(vRandom.size());
    vRandom.push_back(id);
    if (id_out) *id_out = id;
    return &entry;
}

// Keeps vRandom and the nRndPos of both entries in step, so that vRandom[entry.nRndPos] is the
// entry's own id. It is const because only the order changes, not the set of addresses.
void AddrManState::SwapRandomPositions(size_t pos1, size_t pos2) const
{
    if (pos1 == pos2) return;
    KORVANE_CRYPTO_ASSERT(pos1 < vRandom.size() && pos2 < vRandom.size() && "nRndPos1 < vRandom.size() && nRndPos2 < vRandom.size()");
    const int64_t id1 = vRandom[pos1];
    const int64_t id2 = vRandom[pos2];
    const auto it_1 = mapInfo.find(id1);
    const auto it_2 = mapInfo.find(id2);
    KORVANE_CRYPTO_ASSERT(it_1 != mapInfo.end() && "it_1 != mapInfo.end()");
    KORVANE_CRYPTO_ASSERT(it_2 != mapInfo.end() && "it_2 != mapInfo.end()");
    it_1->second.nRndPos = int32_t(pos2);
    it_2->second.nRndPos = int32_t(pos1);
    vRandom[pos1] = id2;
    vRandom[pos2] = id1;
}

// Removes an entry that no table refers to any more, and lowers nNew, which CreateEntry does not
// raise.
void AddrManState::DeleteEntry(int64_t id)
{
    const auto it = mapInfo.find(id);
    KORVANE_CRYPTO_ASSERT(it != mapInfo.end() && "mapInfo.count(nId) != 0");
    AddrEntry& entry = it->second;
    KORVANE_CRYPTO_ASSERT(!entry.fInTried && "!info.fInTried");
    KORVANE_CRYPTO_ASSERT(entry.nRefCount == 0 && "info.nRefCount == 0");
    // Swapping with the last id makes removal cheap and leaves no gap. With ids 5, 7, 9 in the
    // random order, deleting 7 gives 5, 9, 7 and then 5, 9, and entry 9 now records position 1.
    SwapRandomPositions(size_t(entry.nRndPos), vRandom.size() - 1);
    vRandom.pop_back();
    // Must come before the erase from mapInfo, because entry is a reference into that map and
    // serves as the key here.
    mapServiceId.erase(entry);
    mapInfo.erase(it);
    nNew--;
}

// Empties one slot and drops the reference it stood for; the entry goes with its last reference.
// An empty slot is left as it is, so AddSingle can call this without testing first.
void AddrManState::ClearNew(int bucket, int slot)
{
    const int64_t id = vvNew[bucket][slot];
    if (id == -1) return;
    AddrEntry& entry = mapInfo.at(id);
    KORVANE_CRYPTO_ASSERT(entry.nRefCount > 0 && "infoDelete.nRefCount > 0");
    entry.nRefCount--;
    vvNew[bucket][slot] = -1;
    // Logged before the possible deletion, after which entry would dangle.
    LogPrint(BCLog::ADDRMAN, "Removed %s from new[%i][%i]\n", entry.FormatAddrPort(), bucket, slot);
    if (entry.nRefCount == 0) DeleteEntry(id);
}

// Returns true only when a slot was gained. Refreshing the time or the services of a known address
// still returns false.
bool AddrManState::AddSingle(const CAddress& addr, const CNetAddr& source, int64_t time_penalty)
{
    if (!addr.IsPubliclyRoutable()) return false;
    const int64_t now = GetAdjustedTime();

    int64_t id = -1;
    AddrEntry* entry = FindEntry(addr, &id);

    // An address that announces itself is as fresh as it says.
    if (static_cast<const CNetAddr&>(addr) == source) time_penalty = 0;
    const int64_t announced = int64_t(addr.m_time);

    if (entry) {
        // An address seen within the last day is refreshed once its stored time lags by more than
        // an hour, an older one only after a day, which spares small updates. With a penalty of
        // 7200 and a recent address, the lag must exceed 10800 seconds.
        const bool currently_online = now - announced < 24 * 60 * 60;
        const int64_t update_interval = currently_online ? 60 * 60 : 24 * 60 * 60;
        // Without a time the announcement can only contribute service bits; it earns neither a
        // refresh nor another slot.
        if (addr.m_time == 0) {
            entry->m_services |= addr.m_services;
            return false;
        }
        if (entry->m_time == 0 || int64_t(entry->m_time) < announced - update_interval - time_penalty) {
            // Kept at zero or above, since a penalty larger than the announced time would wrap in
            // the unsigned field.
            entry->m_time = uint32_t(std::max<int64_t>(0, announced - time_penalty));
        }
        entry->m_services |= addr.m_services;
        // Nothing newer was announced. This also ends the call after a refresh without penalty,
        // because the stored time then equals the announced one.
        if (entry->m_time != 0 && int64_t(entry->m_time) >= announced) return false;
        if (entry->fInTried) return false;
        // Tested before the draw below, where an entry with three references passes one time in
        // eight.
        if (entry->nRefCount == ADDRMAN_NEW_BUCKETS_PER_ADDRESS) return false;
        // Each further reference is twice as hard to get as the one before.
        if (entry->nRefCount > 0 && rngFast.randrange(uint64_t{1} << entry->nRefCount) != 0) return false;
    } else {
        entry = CreateEntry(addr, source, &id);
        entry->m_time = uint32_t(std::max<int64_t>(0, announced - time_penalty));
        nNew++;
    }

    // The bucket depends on the announcing source as well, so the same address heard from
    // different sources can gain several references.
    const int bucket = NewBucketOf(*entry, source);
    const int slot = BucketSlotOf(*entry, true, bucket);
    const int64_t occupant = vvNew[bucket][slot];
    // The address already sits in this very slot, and counting it again would break the match
    // between nRefCount and the slots.
    if (occupant == id) return false;
    if (occupant != -1) {
        const AddrEntry& existing = mapInfo.at(occupant);
        // A newcomer displaces a worthless occupant, or one that keeps another slot when the
        // newcomer has none yet. An occupant's last reference is therefore given up only if it is
        // worthless.
        const bool take = existing.IsWorthless(now) || (existing.nRefCount > 1 && entry->nRefCount == 0);
        if (!take) {
            // An entry created above that found no slot is removed again, so no new entry stays
            // without a reference.
            if (entry->nRefCount == 0) DeleteEntry(id);
            return false;
        }
    }
    // May delete the occupant, but not entry, whose id differs; mapInfo keeps the remaining
    // entries in place, so the pointer stays valid.
    ClearNew(bucket, slot);
    entry->nRefCount++;
    vvNew[bucket][slot] = id;
    LogPrint(BCLog::ADDRMAN, "Added %s mapped to AS%i to new[%i][%i]\n", addr.FormatAddrPort(), addr.GetAsNumber(vAsMap), bucket, slot);
    return true;
}

bool AddrManState::Add_(const std::vector<CAddress>& addrs, const CNetAddr& source, int64_t time_penalty)
{
    // Counts slots gained, so a further reference for a known address counts too.
    int added = 0;
    for (const CAddress& addr : addrs) added += AddSingle(addr, source, time_penalty) ? 1 : 0;
    if (added > 0) {
        LogPrint(BCLog::ADDRMAN, "Added %i addresses (of %i) from %s: %i tried, %i new\n", added, addrs.size(), source.FormatAddr(), nTried, nNew);
    }
    return added > 0;
}

// --- the public face -------------------------------------------------------

namespace {

/** Holds the lock and runs the check after taking it and before leaving. */
class CheckedLock
{
public:
    // The lock is a member and thus already held when the constructor's body runs the check.
    explicit CheckedLock(const AddrManState& st) : m_st(st), m_lock(st.csAddrMan) { m_st.Check(); }
    // Members are destroyed after this body, so the closing check still runs under the lock, after
    // the operation's return value has been computed.
    ~CheckedLock() { m_st.Check(); }

private:
    const AddrManState& m_st;
    // The mutex is not recursive: a public method of AddrMan must not call another one while this
    // is held, which is why each forwards to the state.
    std::lock_guard<std::mutex> m_lock;
};

} // namespace

AddrMan::AddrMan(std::vector<bool> asmap, bool deterministic, int32_t check_ratio)
    : m_impl(std::make_unique<AddrManState>(std::move(asmap), deterministic, check_ratio))
{
}

// Defined here because destroying the unique_ptr needs the complete AddrManState, which the public
// header only declares.
AddrMan::~AddrMan() = default;

bool AddrMan::Add(const std::vector<CAddress>& addrs, const CNetAddr& source, int64_t time_penalty)
{
    CheckedLock lock(*m_impl);
    return m_impl->Add_(addrs, source, time_penalty);
}

bool AddrMan::Good(const CService& addr, int64_t time)
{
    CheckedLock lock(*m_impl);
    return m_impl->Good_(addr, /*test_before_evict=*/true, time);
}

void AddrMan::MarkAttempt(const CService& addr, bool count_failure, int64_t time)
{
    CheckedLock lock(*m_impl);
    m_impl->MarkAttempt_(addr, count_failure, time);
}

void AddrMan::ResolveCollisions()
{
    CheckedLock lock(*m_impl);
    m_impl->ResolveCollisions_();
}

std::pair<CAddress, int64_t> AddrMan::PickTriedCollision()
{
    CheckedLock lock(*m_impl);
    return m_impl->PickTriedCollision_();
}

std::pair<CAddress, int64_t> AddrMan::Select(bool new_only) const
{
    CheckedLock lock(*m_impl);
    return m_impl->Select_(new_only);
}

std::vector<CAddress> AddrMan::GetAddr(size_t max_count, size_t max_pct, std::optional<NetworkKind> network) const
{
    CheckedLock lock(*m_impl);
    return m_impl->GetAddr_(max_count, max_pct, network);
}

void AddrMan::MarkConnected(const CService& addr, int64_t time)
{
    CheckedLock lock(*m_impl);
    m_impl->MarkConnected_(addr, time);
}

void AddrMan::UpdateServices(const CService& addr, uint64_t services)
{
    CheckedLock lock(*m_impl);
    m_impl->UpdateServices_(addr, services);
}

std::optional<AddrEntryPosition> AddrMan::LocateEntry(const CService& addr) const
{
    CheckedLock lock(*m_impl);
    return m_impl->LocateEntry_(addr);
}

size_t AddrMan::size() const
{
    // A plain lock, without the consistency checks around it.
    std::lock_guard lock(m_impl->csAddrMan);
    return m_impl->vRandom.size();
}

// Takes no lock, because the map does not change after construction.
const std::vector<bool>& AddrMan::AsMap() const { return m_impl->vAsMap; }

int AddrMan::CheckNow() const
{
    std::lock_guard lock(m_impl->csAddrMan);
    // Calls the full check directly, bypassing the ratio that Check applies.
    return m_impl->CheckAddrman();
}

// The tee types are the ones SerializeDB and DeserializeDB wrap around their streams; a body in
// "peers.dat" passes through those over CAutoFile.
template void AddrMan::Serialize(CDataStream&) const;
template void AddrMan::Serialize(HashingTeeWriter<CAutoFile>&) const;
template void AddrMan::Serialize(HashingTeeWriter<CDataStream>&) const;
template void AddrMan::Unserialize(CDataStream&);
template void AddrMan::Unserialize(CAutoFile&);
template void AddrMan::Unserialize(HashingTeeReader<CAutoFile>&);
template void AddrMan::Unserialize(HashingTeeReader<CDataStream>&);
