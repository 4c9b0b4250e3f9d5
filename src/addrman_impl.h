// The state behind AddrMan: the two tables, the entries and the operations
// on them. Every member function with a trailing underscore, and every other
// non-const one below but the constructor, expects csAddrMan held; AddrMan
// takes it. Tests reach this state to break the tables on purpose.
#ifndef KORVANE_ADDRMAN_IMPL_H
#define KORVANE_ADDRMAN_IMPL_H

#include <addrman.h>
#include <addrman_body.h>
#include <crypto/siphash.h>
#include <random.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

static constexpr int32_t ADDRMAN_TRIED_BUCKETS_PER_GROUP = 8;
static constexpr int32_t ADDRMAN_NEW_BUCKETS_PER_SOURCE_GROUP = 64;
static constexpr size_t ADDRMAN_SET_TRIED_COLLISION_SIZE = 10;

/** The placement hashes of an entry under the bucket key K (see addrman.h). */
int TriedBucketOf(const AddrEntry& entry, const uint256& key, const std::vector<bool>& asmap);
int NewBucketOf(const AddrEntry& entry, const uint256& key, const CNetAddr& source, const std::vector<bool>& asmap);
int BucketSlotOf(const AddrEntry& entry, const uint256& key, bool is_new, int bucket);

/** Hashes a service for the service map under two per-instance salts. */
class ServiceSaltedHasher
{
public:
    ServiceSaltedHasher(uint64_t k0, uint64_t k1) : m_k0(k0), m_k1(k1) {}
    size_t operator()(const CService& s) const
    {
        CSipHasher h(m_k0, m_k1);
        h.Write(uint64_t(s.GetNetwork()));
        h.Write(uint64_t(s.GetPort()));
        const auto bytes = s.GetAddrBytes();
        h.WriteBytes(bytes.data(), bytes.size());
        return size_t(h.Finalize());
    }

private:
    uint64_t m_k0, m_k1;
};

class AddrManState
{
public:
    AddrManState(std::vector<bool> asmap, bool deterministic, int32_t check_ratio);
    ~AddrManState();

    mutable std::mutex csAddrMan;
    mutable FastRandomContext rngFast;
    uint256 nBucketKey;
    int64_t nIdNext{0};
    std::unordered_map<int64_t, AddrEntry> mapInfo;
    std::unordered_map<CService, int64_t, ServiceSaltedHasher> mapServiceId;
    mutable std::vector<int64_t> vRandom;
    int32_t nTried{0};
    int64_t vvTried[ADDRMAN_TRIED_BUCKET_COUNT][ADDRMAN_BUCKET_SIZE];
    int32_t nNew{0};
    int64_t vvNew[ADDRMAN_NEW_BUCKET_COUNT][ADDRMAN_BUCKET_SIZE];
    int64_t nLastGoodTime{1};
    std::set<int64_t> setTriedCollisions;
    const int32_t nCheckRatio;
    const std::vector<bool> vAsMap;

    // Placement under this manager's key and AS map (the body's contract).
    int TriedBucketOf(const AddrEntry& e) const { return ::TriedBucketOf(e, nBucketKey, vAsMap); }
    int NewBucketOf(const AddrEntry& e, const CNetAddr& source) const { return ::NewBucketOf(e, nBucketKey, source, vAsMap); }
    int NewBucketOf(const AddrEntry& e) const { return ::NewBucketOf(e, nBucketKey, e.addrSource, vAsMap); }
    int BucketSlotOf(const AddrEntry& e, bool is_new, int bucket) const { return ::BucketSlotOf(e, nBucketKey, is_new, bucket); }
    /** Double SHA-256 of the AS map's serialization; zero without one. */
    uint256 AsmapChecksum() const { return m_asmap_checksum; }

    AddrEntry* FindEntry(const CService& addr, int64_t* id_out = nullptr);
    const AddrEntry* FindEntry(const CService& addr, int64_t* id_out = nullptr) const;
    AddrEntry* CreateEntry(const CAddress& addr, const CNetAddr& source, int64_t* id_out);
    void DeleteEntry(int64_t id);
    void SwapRandomPositions(size_t pos1, size_t pos2) const;
    void ClearNew(int bucket, int slot);
    bool AddSingle(const CAddress& addr, const CNetAddr& source, int64_t time_penalty);
    bool Add_(const std::vector<CAddress>& addrs, const CNetAddr& source, int64_t time_penalty);

    void MakeTried(AddrEntry& entry, int64_t id);
    bool Good_(const CService& addr, bool test_before_evict, int64_t time);
    void ResolveCollisions_();
    std::pair<CAddress, int64_t> PickTriedCollision_();
    void MarkAttempt_(const CService& addr, bool count_failure, int64_t time);
    void MarkConnected_(const CService& addr, int64_t time);
    void UpdateServices_(const CService& addr, uint64_t services);
    std::optional<AddrEntryPosition> LocateEntry_(const CService& addr) const;

    std::pair<CAddress, int64_t> Select_(bool new_only) const;
    std::vector<CAddress> GetAddr_(size_t max_count, size_t max_pct, std::optional<NetworkKind> network) const;
    int CheckAddrman() const;
    void Check() const;

private:
    uint256 m_asmap_checksum;
};

template <typename Stream>
void AddrMan::Serialize(Stream& s) const
{
    std::lock_guard lock(m_impl->csAddrMan);
    addrman_body::Serialize(s, *m_impl);
}

template <typename Stream>
void AddrMan::Unserialize(Stream& s)
{
    std::lock_guard lock(m_impl->csAddrMan);
    addrman_body::Unserialize(s, *m_impl);
}

#endif // KORVANE_ADDRMAN_IMPL_H
