/*
 * Maps each script to its holders in id order and keeps stamps that tell callers when an answer
 * they hold may be stale. Updates and lookups of the map take the one mutex, while the stamps are
 * atomics that can be read without it. A script gaining its first holder moves the additions count
 * and its bucket; a change to a script already held moves the change count instead.
 */
#include <wallet/script_owners.h>

#include <algorithm>

namespace wallet {

void ScriptOwnerIndex::Attach()
{
    std::lock_guard lock(m_mutex);
    ++m_managers;
}

void ScriptOwnerIndex::Detach(DescriptorScriptPubKeyMan& man, const std::vector<CScript>& scripts)
{
    // Remove locks the mutex itself and std::mutex is not recursive, so this call must finish
    // before the lock below is taken.
    Remove(man, scripts);
    std::lock_guard lock(m_mutex);
    --m_managers;
}

size_t ScriptOwnerIndex::ManagerCount() const
{
    std::lock_guard lock(m_mutex);
    return m_managers;
}

void ScriptOwnerIndex::Add(DescriptorScriptPubKeyMan& man, const uint256& id, int32_t index, const std::vector<CScript>& scripts)
{
    std::lock_guard lock(m_mutex);
    bool changed = false;
    bool added = false;
    // The count this add takes when it gives a script its first holder.
    const uint64_t addition = m_additions.load(std::memory_order_relaxed) + 1;
    for (const CScript& script : scripts) {
        std::vector<Holder>& holders = m_holders[script];
        const auto same = std::find_if(holders.begin(), holders.end(), [&](const Holder& h) { return h.man == &man; });
        if (same != holders.end()) {
            // A script repeated within one call also lands here the second time; an unchanged
            // index moves neither stamp.
            if (same->index != index) changed = true;
            same->index = index;
            continue;
        }
        if (holders.empty()) {
            added = true;
            m_added_at[BucketOf(script)].store(addition, std::memory_order_release);
        } else {
            changed = true;
        }
        // Kept in id order: the wallet asks its managers in that order.
        const auto pos = std::lower_bound(holders.begin(), holders.end(), id, [](const Holder& h, const uint256& v) { return h.id < v; });
        holders.insert(pos, Holder{id, &man, index});
    }
    if (changed) m_changes.fetch_add(1, std::memory_order_acq_rel);
    // Stored after the buckets: from a count of 1, the add writes 2 to its buckets, then 2 here. A
    // reader that sees 2 therefore sees those buckets too, and an empty answer read at 1 is
    // outdated because 2 > 1.
    if (added) m_additions.store(addition, std::memory_order_release);
}

void ScriptOwnerIndex::Reserve(size_t count)
{
    std::lock_guard lock(m_mutex);
    m_holders.reserve(m_holders.size() + count);
}

void ScriptOwnerIndex::Remove(DescriptorScriptPubKeyMan& man, const std::vector<CScript>& scripts)
{
    std::lock_guard lock(m_mutex);
    for (const CScript& script : scripts) {
        const auto it = m_holders.find(script);
        if (it == m_holders.end()) continue;
        std::erase_if(it->second, [&](const Holder& h) { return h.man == &man; });
        // First takes front() unchecked, and Contains and ScriptCount go by the map's entries
        // alone, so an empty list must not stay.
        if (it->second.empty()) m_holders.erase(it);
    }
    // Whatever was kept of the manager's scripts ends here, even of those
    // it no longer lists.
    m_changes.fetch_add(1, std::memory_order_acq_rel);
}

uint32_t ScriptOwnerIndex::BucketOf(const CScript& script) const
{
    // Scripts can share a bucket; an add to one then merely makes the other's empty answer look
    // outdated.
    return uint32_t(m_bucket_hasher(script) % ADDITION_BUCKETS);
}

bool ScriptOwnerIndex::Contains(const CScript& script) const
{
    std::lock_guard lock(m_mutex);
    return m_holders.count(script) > 0;
}

DescriptorScriptPubKeyMan* ScriptOwnerIndex::First(const CScript& script, int32_t* index) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_holders.find(script);
    if (it == m_holders.end()) return nullptr;
    if (index) *index = it->second.front().index;
    return it->second.front().man;
}

std::vector<DescriptorScriptPubKeyMan*> ScriptOwnerIndex::Holders(const CScript& script) const
{
    std::vector<DescriptorScriptPubKeyMan*> result;
    std::lock_guard lock(m_mutex);
    const auto it = m_holders.find(script);
    if (it == m_holders.end()) return result;
    for (const Holder& h : it->second) result.push_back(h.man);
    return result;
}

size_t ScriptOwnerIndex::ScriptCount() const
{
    std::lock_guard lock(m_mutex);
    return m_holders.size();
}

} // namespace wallet
