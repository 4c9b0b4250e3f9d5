/*
 * Keeps the bans in a map and the discouraged addresses in a filter, and mirrors the map to a
 * file. BanSubnet, Unban and ClearBanned change the map under the ban lock, mark it dirty and,
 * once that lock is released, call DumpBanlist, which copies the map and writes the copy. The
 * release matters because DumpBanlist takes the dump lock first; calling it with the ban lock held
 * would reverse the order and could deadlock two threads.
 */
#include <banman.h>

#include <logging.h>
#include <util/overflow.h>
#include <util/time.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <limits>

namespace {

/** Serialises DumpBanlist in the whole process; taken before the ban lock. */
std::mutex& DumpMutex()
{
    static std::mutex mutex;
    return mutex;
}

/** The bytes under which an address is discouraged: the 16-byte legacy form
 *  where the address has one, else its own bytes. */
std::vector<unsigned char> DiscouragementKey(const CNetAddr& addr)
{
    if (addr.HasV1Form()) {
        const auto legacy = addr.LegacyBytes();
        return {legacy.begin(), legacy.end()};
    }
    const auto raw = addr.GetAddrBytes();
    return {raw.begin(), raw.end()};
}

} // namespace

BanMan::BanMan(fs::path ban_file_base, bool notify_ui, int64_t default_ban_time)
    : m_notify_ui(notify_ui), m_ban_db(std::move(ban_file_base)), m_default_ban_time(default_ban_time)
{
    if (m_notify_ui) g_ui_signals.CallInitMessageSignal(Translate("Loading banlist…").translated);

    const int64_t start = GetTimeMillis();
    if (m_ban_db.Read(m_banned)) {
        SweepBanned();
        LogPrint(BCLog::NET, "Loaded %d banned node addresses/subnets  %dms\n", m_banned.size(), GetTimeMillis() - start);
    } else {
        LogPrintf("Recreating the banlist database\n");
        // Keep the bytes of a file that could not be used before an empty
        // list replaces it.
        if (!m_ban_db.KeepUnusable()) {
            LogPrintf("Unable to keep the unusable ban list %s as a backup\n", QuotePath(m_ban_db.JsonPath()));
        }
        // A failed Read may have left entries converted before the error. Marking the empty list
        // dirty makes the dump below write a fresh file.
        m_banned.clear();
        m_is_dirty = true;
    }
    DumpBanlist();
}

BanMan::~BanMan() { DumpBanlist(); }

void BanMan::DumpBanlist()
{
    std::lock_guard dump_lock(DumpMutex());
    BanMap banmap;
    {
        std::lock_guard lock(m_banned_mutex);
        // Sweeping comes before the dirty test, so an expiry alone is enough to cause a write. It
        // locks the ban mutex again, which needs the mutex to be recursive.
        SweepBanned();
        if (!m_is_dirty) return;
        banmap = m_banned;
        // Cleared before the write, not after: a ban added while the file is being written sets
        // the flag again and reaches the next dump.
        m_is_dirty = false;
    }
    const int64_t start = GetTimeMillis();
    if (!m_ban_db.Write(banmap)) SetDirty(true);
    LogPrint(BCLog::NET, "Flushed %d banned node addresses/subnets to disk  %dms\n", banmap.size(), GetTimeMillis() - start);
}

void BanMan::ClearBanned()
{
    {
        std::lock_guard lock(m_banned_mutex);
        m_banned.clear();
        m_is_dirty = true;
    }
    DumpBanlist();
    if (m_notify_ui) g_ui_signals.CallBannedListChangedSignal();
}

bool BanMan::IsDiscouraged(const CNetAddr& addr) const
{
    std::lock_guard lock(m_banned_mutex);
    return m_discouraged.Contains(DiscouragementKey(addr));
}

bool BanMan::IsBanned(const CNetAddr& addr) const
{
    const int64_t now = GetTimeSeconds();
    std::lock_guard lock(m_banned_mutex);
    for (const auto& [subnet, entry] : m_banned) {
        // The expiry is tested here because expired entries stay in the map until a sweep. With
        // ban_until 1000 the ban holds at 999 and is over at 1000, while SweepBanned removes the
        // entry from 1001 on.
        if (now < entry.ban_until && subnet.Match(addr)) return true;
    }
    return false;
}

bool BanMan::IsBanned(const CNetSubnet& subnet) const
{
    const int64_t now = GetTimeSeconds();
    std::lock_guard lock(m_banned_mutex);
    const auto it = m_banned.find(subnet);
    return it != m_banned.end() && now < it->second.ban_until;
}

void BanMan::BanAddress(const CNetAddr& addr, int64_t ban_time_offset, bool since_epoch)
{
    BanSubnet(CNetSubnet(addr), ban_time_offset, since_epoch);
}

void BanMan::Discourage(const CNetAddr& addr)
{
    std::lock_guard lock(m_banned_mutex);
    m_discouraged.Insert(DiscouragementKey(addr));
}

void BanMan::BanSubnet(const CNetSubnet& subnet, int64_t ban_time_offset, bool since_epoch)
{
    const int64_t now = GetTimeSeconds();
    int64_t until;
    // This test comes first, so an offset of 0 or less means the default length even with
    // since_epoch set.
    if (ban_time_offset <= 0) {
        until = SaturatingAdd(now, m_default_ban_time);
    } else if (since_epoch) {
        until = ban_time_offset;
    } else {
        until = SaturatingAdd(now, ban_time_offset);
    }
    {
        std::lock_guard lock(m_banned_mutex);
        const auto [it, inserted] = m_banned.try_emplace(subnet);
        BanEntry& entry = it->second;
        // An existing ban can be extended here but not shortened: with an expiry of 5000 stored, a
        // request ending at 4000 is ignored. A newly made entry has ban_until 0, so the same test
        // also refuses an expiry of 0 or less for a new subnet.
        if (entry.ban_until >= until) {
            // Nothing changes: no record is left behind for a new subnet.
            if (inserted) m_banned.erase(it);
            return;
        }
        entry = BanEntry();
        entry.version = 1;
        entry.create_time = now;
        entry.ban_until = until;
        m_is_dirty = true;
    }
    if (m_notify_ui) g_ui_signals.CallBannedListChangedSignal();
    DumpBanlist();
}

bool BanMan::Unban(const CNetAddr& addr) { return Unban(CNetSubnet(addr)); }

bool BanMan::Unban(const CNetSubnet& subnet)
{
    {
        std::lock_guard lock(m_banned_mutex);
        // Matches the exact subnet, so an address inside a wider ban stays banned.
        if (m_banned.erase(subnet) == 0) return false;
        m_is_dirty = true;
    }
    if (m_notify_ui) g_ui_signals.CallBannedListChangedSignal();
    DumpBanlist();
    return true;
}

void BanMan::GetBanned(BanMap& banmap)
{
    std::lock_guard lock(m_banned_mutex);
    SweepBanned();
    banmap = m_banned;
}

void BanMan::SweepBanned()
{
    const int64_t now = GetTimeSeconds();
    bool removed = false;
    {
        std::lock_guard lock(m_banned_mutex);
        for (auto it = m_banned.begin(); it != m_banned.end();) {
            if (!it->first.IsValid() || it->second.ban_until < now) {
                LogPrint(BCLog::NET, "Removed banned node address/subnet: %s\n", it->first.ToString());
                it = m_banned.erase(it);
                m_is_dirty = true;
                removed = true;
            } else {
                ++it;
            }
        }
    }
    if (removed && m_notify_ui) g_ui_signals.CallBannedListChangedSignal();
}

void BanMan::SetDirty(bool dirty)
{
    std::lock_guard lock(m_banned_mutex);
    m_is_dirty = dirty;
}

bool BanMan::IsDirty() const
{
    std::lock_guard lock(m_banned_mutex);
    return m_is_dirty;
}
