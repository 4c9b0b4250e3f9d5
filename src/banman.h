// The ban manager: subnets banned by the user until a time, kept across
// restarts in the ban list file, and addresses discouraged for misbehaving,
// kept only in memory in a rolling Bloom filter (forgotten at restart, with
// false positives at about one in a million).
//
// Every change of the bans raises the BannedListChanged signal (when the
// manager notifies the user interface) and is written at once; expired bans
// are swept out whenever the list is read out or written; a failed write
// leaves the list dirty for the next dump to retry. No operation throws.
//
// Threads: any. The ban lock is recursive and guards the bans, the dirty
// flag and the filter; the process-wide dump lock is taken before it, and the
// file is written outside the ban lock.
#ifndef KORVANE_BANMAN_H
#define KORVANE_BANMAN_H

#include <banman_file.h>
#include <banentry.h>
#include <netaddress.h>
#include <rollingbloom.h>

#include <cstdint>
#include <mutex>

/** Default length of a ban in seconds (-bantime). */
static constexpr int64_t DEFAULT_MISBEHAVING_BANTIME = 60 * 60 * 24;
/** How often start-up schedules DumpBanlist, in milliseconds. */
static constexpr int64_t DUMP_BANS_INTERVAL_MS = 15 * 60 * 1000;

class BanMan
{
public:
    /** Loads the ban list at ban_file_base (".json" appended) and writes it
     *  back at once when it was missing, unusable or held expired bans.
     *  notify_ui: raise the start-up message and BannedListChanged. */
    BanMan(fs::path ban_file_base, bool notify_ui, int64_t default_ban_time);
    /** Runs DumpBanlist. */
    ~BanMan();
    BanMan(const BanMan&) = delete;
    BanMan& operator=(const BanMan&) = delete;

    /** Bans the single-address subnet of addr. An offset of 0 or less bans
     *  for the default time from now; since_epoch makes offset the absolute
     *  expiry; otherwise the expiry is now + offset (saturating). */
    void BanAddress(const CNetAddr& addr, int64_t ban_time_offset = 0, bool since_epoch = false);
    void BanSubnet(const CNetSubnet& subnet, int64_t ban_time_offset = 0, bool since_epoch = false);
    /** True when a ban of exactly that subnet was removed. */
    bool Unban(const CNetSubnet& subnet);
    bool Unban(const CNetAddr& addr);
    /** True when a ban that has not expired covers addr. */
    bool IsBanned(const CNetAddr& addr) const;
    /** True when exactly that subnet is banned and the ban has not expired. */
    bool IsBanned(const CNetSubnet& subnet) const;
    void Discourage(const CNetAddr& addr);
    /** May answer true for an address never discouraged (rarely). */
    bool IsDiscouraged(const CNetAddr& addr) const;
    void ClearBanned();
    /** Sweeps, then copies the bans into banmap. */
    void GetBanned(BanMap& banmap);
    /** Writes the bans when they changed since the last write. */
    void DumpBanlist();
    /** Removes expired and invalid bans. */
    void SweepBanned();
    void SetDirty(bool dirty = true);
    bool IsDirty() const;

private:
    mutable std::recursive_mutex m_banned_mutex;
    BanMap m_banned;
    bool m_is_dirty{false};
    const bool m_notify_ui;
    BanListFile m_ban_db;
    const int64_t m_default_ban_time;
    RollingBloomFilter m_discouraged{50000, 0.000001};
};

#endif // KORVANE_BANMAN_H
