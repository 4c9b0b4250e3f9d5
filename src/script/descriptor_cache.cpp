/*
 * Looks up and merges extended public keys held in three maps: parents and last hardened keys by
 * key index, derived keys by key index and then position. A lookup copies a hit into the caller's
 * variable and answers false on a miss, leaving that variable as it was. MergeAndDiff uses the
 * lookups to absorb another cache and hands back what was new, so a caller can deal with the
 * additions alone.
 */
#include <script/descriptor_cache.h>

#include <stdexcept>
#include <string>

namespace {
bool Find(const ExtPubKeyMap& map, uint32_t key, CExtendedPubKey& out)
{
    auto it = map.find(key);
    if (it == map.end()) return false;
    out = it->second;
    return true;
}

/** Equal in depth, parent fingerprint, child number, chain code and key. */
bool SameXpub(const CExtendedPubKey& a, const CExtendedPubKey& b) { return a == b; }
} // namespace

bool DescriptorCache::GetCachedParentXpub(uint32_t key_index, CExtendedPubKey& xpub) const { return Find(m_parent_xpubs, key_index, xpub); }

bool DescriptorCache::GetCachedDerivedXpub(uint32_t key_index, uint32_t position, CExtendedPubKey& xpub) const
{
    auto it = m_derived_xpubs.find(key_index);
    return it != m_derived_xpubs.end() && Find(it->second, position, xpub);
}

bool DescriptorCache::GetCachedLastHardenedXpub(uint32_t key_index, CExtendedPubKey& xpub) const
{
    return Find(m_last_hardened_xpubs, key_index, xpub);
}

// The three maps go through the same steps: an equal entry is skipped, an absent one is stored
// both here and in the diff, a conflicting one throws. With parents 0 and 1 held and 1 and 2 in
// other, the diff holds just 2. A throw loses the diff, although its entries are already merged
// here.
DescriptorCache DescriptorCache::MergeAndDiff(const DescriptorCache& other)
{
    DescriptorCache diff;
    for (const auto& [index, xpub] : other.m_parent_xpubs) {
        CExtendedPubKey held;
        if (GetCachedParentXpub(index, held)) {
            if (!SameXpub(held, xpub)) throw std::runtime_error(std::string(__func__) + ": New cached parent xpub does not match already cached parent xpub");
            continue;
        }
        CacheParentXpub(index, xpub);
        diff.CacheParentXpub(index, xpub);
    }
    for (const auto& [index, by_position] : other.m_derived_xpubs) {
        for (const auto& [position, xpub] : by_position) {
            CExtendedPubKey held;
            // An index known here may still lack some positions, so index and position are checked
            // together.
            if (GetCachedDerivedXpub(index, position, held)) {
                if (!SameXpub(held, xpub)) {
                    throw std::runtime_error(std::string(__func__) + ": New cached derived xpub does not match already cached derived xpub");
                }
                continue;
            }
            CacheDerivedXpub(index, position, xpub);
            diff.CacheDerivedXpub(index, position, xpub);
        }
    }
    for (const auto& [index, xpub] : other.m_last_hardened_xpubs) {
        CExtendedPubKey held;
        if (GetCachedLastHardenedXpub(index, held)) {
            if (!SameXpub(held, xpub)) {
                throw std::runtime_error(std::string(__func__) +
                                         ": New cached last hardened xpub does not match already cached last hardened xpub");
            }
            continue;
        }
        CacheLastHardenedXpub(index, xpub);
        diff.CacheLastHardenedXpub(index, xpub);
    }
    return diff;
}
