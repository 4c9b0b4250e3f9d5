// The cache of extended public keys that descriptor expansion fills and
// reads: per key expression (by its index in the descriptor) the parent key
// of a range, the keys derived at hardened positions, and the key reached
// after the last hardened step. A plain copyable value; one writer at a time.
#ifndef KORVANE_SCRIPT_DESCRIPTOR_CACHE_H
#define KORVANE_SCRIPT_DESCRIPTOR_CACHE_H

#include <pubkey.h>

#include <cstdint>
#include <unordered_map>

using ExtPubKeyMap = std::unordered_map<uint32_t, CExtendedPubKey>;

class DescriptorCache
{
    ExtPubKeyMap m_parent_xpubs;
    std::unordered_map<uint32_t, ExtPubKeyMap> m_derived_xpubs;
    ExtPubKeyMap m_last_hardened_xpubs;

public:
    void CacheParentXpub(uint32_t key_index, const CExtendedPubKey& xpub) { m_parent_xpubs[key_index] = xpub; }
    void CacheDerivedXpub(uint32_t key_index, uint32_t position, const CExtendedPubKey& xpub) { m_derived_xpubs[key_index][position] = xpub; }
    void CacheLastHardenedXpub(uint32_t key_index, const CExtendedPubKey& xpub) { m_last_hardened_xpubs[key_index] = xpub; }
    bool GetCachedParentXpub(uint32_t key_index, CExtendedPubKey& xpub) const;
    bool GetCachedDerivedXpub(uint32_t key_index, uint32_t position, CExtendedPubKey& xpub) const;
    bool GetCachedLastHardenedXpub(uint32_t key_index, CExtendedPubKey& xpub) const;
    ExtPubKeyMap GetCachedParentXpubs() const { return m_parent_xpubs; }
    std::unordered_map<uint32_t, ExtPubKeyMap> GetCachedDerivedXpubs() const { return m_derived_xpubs; }
    /** The derived keys in place, for a reader that only looks. */
    const std::unordered_map<uint32_t, ExtPubKeyMap>& DerivedXpubs() const { return m_derived_xpubs; }
    ExtPubKeyMap GetCachedLastHardenedXpubs() const { return m_last_hardened_xpubs; }

    /** Adds other's entries this cache lacks and returns exactly those. An
     *  entry present in both must be equal, else std::runtime_error
     *  "MergeAndDiff: New cached ... xpub does not match already cached ...
     *  xpub" (entries merged before the conflict stay). */
    DescriptorCache MergeAndDiff(const DescriptorCache& other);
};

#endif // KORVANE_SCRIPT_DESCRIPTOR_CACHE_H
