// The limits on the memory this process may hold, read from the system.
//
// Only limits that other programs do not move count: the address-space
// limit (RLIMIT_AS) less what the process maps, the limit of the memory
// cgroup the process runs in less what the cgroup uses, and the machine's
// whole memory and swap (MemTotal + SwapTotal). The memory the machine
// happens to have available at a moment is not one of them: what another
// program holds now it may give back the next moment, and the kernel
// reclaims caches for whoever asks.
//
// The readers take a root folder (empty: the system's own), under which
// proc/meminfo, proc/self/status, proc/self/cgroup, proc/self/mountinfo
// and the cgroup mounts these name are read, so that a test can lay out
// the files of any machine. Each parser takes the text of one file and
// gives nullopt (or nothing) for what it does not find; none throws.
#ifndef KORVANE_COMPAT_MEMORY_LIMITS_H
#define KORVANE_COMPAT_MEMORY_LIMITS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace compat {

/** What bounds this process's memory, as read at one moment; each field
 *  nullopt where that limit is not set or cannot be read. */
struct MemoryLimits {
    /** RLIMIT_AS less the size mapped now (VmSize), with what the C
     *  allocator has mapped and holds unused counted as room: whether a
     *  thread's heap was reserved a moment ago or not does not change it. */
    std::optional<uint64_t> address_room;
    /** The memory cgroup's limit less its usage (its reclaimable inactive
     *  file cache not counted as used), the smallest over the cgroup and
     *  its ancestors that set a limit. */
    std::optional<uint64_t> cgroup_room;
    /** The machine's whole memory and swap: MemTotal + SwapTotal. */
    std::optional<uint64_t> machine_total;
};

/** The limits of this process (address-space limit from getrlimit, the
 *  allocator's unused reservations from the allocator itself). */
MemoryLimits ReadMemoryLimits();
/** The same with the files under root, address_limit in place of
 *  RLIMIT_AS (nullopt: none) and allocator_spare as the allocator's unused
 *  reservations. */
MemoryLimits ReadMemoryLimitsAt(const std::string& root, std::optional<uint64_t> address_limit, uint64_t allocator_spare);

/** The bytes the C allocator has mapped and holds free: its free chunks in
 *  every arena, and the reserved, unused tail of each thread arena's heaps
 *  (glibc's malloc_info; 0 elsewhere). Costs one report of the allocator's
 *  state. */
uint64_t AllocatorSpareBytes();

// ---- parsers of the system's files, for the readers and their tests ----

/** The number of kB after "key:" on a line of text (a line "key: <n> kB",
 *  as /proc/meminfo and /proc/self/status write), in bytes. */
std::optional<uint64_t> KilobyteField(std::string_view text, std::string_view key);

/** A line "<name> <n>" of a cgroup's memory.stat. */
std::optional<uint64_t> StatField(std::string_view text, std::string_view name);

/** A cgroup limit file (memory.max, memory.limit_in_bytes): the limit in
 *  bytes, or nullopt for "max", a value no machine holds (the v1 files'
 *  unlimited is 2^63 less a page) or text that is not a number. */
std::optional<uint64_t> CgroupLimit(std::string_view text);
/** A cgroup usage file (memory.current, memory.usage_in_bytes). */
std::optional<uint64_t> CgroupUsage(std::string_view text);

/** Where /proc/self/cgroup places the process: the path of its memory
 *  controller's cgroup in the v1 hierarchy that has it, and its path in
 *  the v2 hierarchy ("0::<path>"). */
struct CgroupPlace {
    std::optional<std::string> v1_memory;
    std::optional<std::string> v2;
};
CgroupPlace ParseCgroupPlace(std::string_view text);

/** A cgroup mount of /proc/self/mountinfo: the cgroup path it shows at its
 *  mount point, and that point. */
struct CgroupMount {
    std::string root;
    std::string point;
};
/** The mount of the v1 hierarchy with the memory controller, and of the v2
 *  hierarchy, each the first such line. */
struct CgroupMounts {
    std::optional<CgroupMount> v1_memory;
    std::optional<CgroupMount> v2;
};
CgroupMounts ParseCgroupMounts(std::string_view text);

/** The folders of the cgroup at path under mount, from the cgroup's own up
 *  to the mount point, each under root; empty when path does not lie under
 *  the mount's root. */
std::vector<std::string> CgroupFolders(const std::string& root, const CgroupMount& mount, const std::string& path);

/** From malloc_info's report: what AllocatorSpareBytes counts. */
uint64_t AllocatorSpareOfReport(std::string_view report);

} // namespace compat

#endif // KORVANE_COMPAT_MEMORY_LIMITS_H
