// The limits on a process's memory read from the files of a made-up
// machine (a fresh folder standing for the system's root): the machine's
// memory and swap, a v1 and a v2 memory cgroup found through
// /proc/self/cgroup and /proc/self/mountinfo, the address-space limit's
// headroom; every parser over random and cut-short text; and a child in a
// real memory cgroup of 1 GiB.
#include <compat/memory_limits.h>

#include <test/util/temp_dir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint64_t MIB = uint64_t{1} << 20;

/** A machine's files under a fresh root. */
class FakeMachine
{
public:
    // Paths must be relative: joining a path that starts with a slash would discard the root and
    // write to the real system. A file left out of the map stands for one the machine does not
    // have.
    explicit FakeMachine(const std::map<std::string, std::string>& files)
    {
        for (const auto& [path, text] : files) {
            const fs::path full = m_dir.path() / PathFromUtf8String(path);
            fs::create_directories(full.parent_path());
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before the limits are read.
            std::ofstream(full) << text;
        }
    }
    std::string Root() const { return PathToUtf8String(m_dir.path()); }

private:
    testutil::TempDir m_dir{"korvane_memory_limits"};
};

// The total is MemTotal plus SwapTotal. The free and available fields have other values, so
// reading one of them by mistake changes the result.
const std::string MEMINFO = "MemTotal:        2048000 kB\nMemFree:          100000 kB\nMemAvailable:     700000 kB\n"
                            "SwapTotal:       4096000 kB\nSwapFree:        4096000 kB\n";
// VmSize is 409600 kB, which is 400 MiB, the figure taken off an address-space limit. VmPeak and
// VmRSS beside it must not be picked up.
const std::string STATUS = "Name:\tkorvaned\nVmPeak:\t  900000 kB\nVmSize:\t  409600 kB\nVmRSS:\t  100000 kB\n";
// Memory is one of several v1 hierarchies, and the last line is the v2 entry that a mixed system
// also has.
const std::string CGROUP_V1 = "9:name=systemd:/\n5:devices:/\n4:memory:/process_api/abc\n3:cpuset:/\n0::/\n";
// The memory hierarchy is known by the word memory in the last field, not by its place in the
// list. There is no cgroup2 mount here, so the v2 entry of CGROUP_V1 leads nowhere.
const std::string MOUNTS_V1 = "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                              "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
                              "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
const std::string CGROUP_V2 = "0::/machine/app.scope\n";
const std::string MOUNTS_V2 = "25 30 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
// 2^63 less 4096, the number v1 shows when no limit is set. It has to be read as no limit, not as
// an enormous one.
const std::string V1_NONE = "9223372036854771712\n";

// Where a limit is set, the room it leaves: the smallest over the cgroup
// and its ancestors of limit less usage, the file cache counted as free;
// "max" and v1's unlimited set none; without a cgroup limit only the
// machine's memory and swap, which the available memory does not move.
TEST(MemoryLimitsTest, EachMachineGivesTheRoomItsLimitsLeave)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        // Passed in place of the process's real address-space limit, so the cases do not depend on
        // how the tests are run.
        std::optional<uint64_t> address_limit;
        // Address space the allocator has reserved but not used. It counts as mapped in VmSize, so
        // it is added back to the room.
        uint64_t spare;
        // With VmSize at 400 MiB, a limit of 1024 MiB leaves 624, and 64 MiB of spare raises that
        // to 688. A limit of 100 MiB is already passed and must give zero, not an unsigned wrap to
        // a huge number.
        std::optional<uint64_t> address_room;
        // Limit less usage plus file cache. The first v1 case is 1024 - 300 + 70 + 30 = 824 MiB,
        // using the total_ lines of memory.stat and not the plain ones, which hold 7 and 9. With a
        // parent limited to 512 MiB and using 400, its 112 wins over the child's 724. In v2, 1024
        // - 200 gives 824, and 50 + 50 MiB of cache raises it to 924.
        std::optional<uint64_t> cgroup_room;
        // None without a meminfo file. A meminfo without a swap line counts as no swap, so 1024 kB
        // gives 1024 * 1024 bytes.
        std::optional<uint64_t> machine_total;
    };
    // 6,144,000 kB, or 6,291,456,000 bytes. The 64-bit factor matters, since the product does not
    // fit in 32 bits.
    const uint64_t machine = (2048000 + 4096000) * uint64_t{1024};
    // Besides the sums, the cases cover how the folder is found. The process's cgroup path is
    // taken relative to the root of the mount, so with both at /docker/x the limit file lies
    // directly in the mount point. When the mount of the matching hierarchy is absent, there is no
    // cgroup limit at all.
    const Case cases[] = {
        {"no cgroup, no limit", {{"proc/meminfo", MEMINFO}, {"proc/self/status", STATUS}}, std::nullopt, 0, std::nullopt, std::nullopt, machine},
        {"no swap line", {{"proc/meminfo", "MemTotal: 1024 kB\nMemAvailable: 1 kB\n"}}, std::nullopt, 0, std::nullopt, std::nullopt, 1024 * 1024},
        {"an address-space limit",
         {{"proc/meminfo", MEMINFO}, {"proc/self/status", STATUS}},
         1024 * MIB, 0, 624 * MIB, std::nullopt, machine},
        {"an address-space limit, the allocator's reservations unused",
         {{"proc/meminfo", MEMINFO}, {"proc/self/status", STATUS}},
         1024 * MIB, 64 * MIB, 688 * MIB, std::nullopt, machine},
        {"an address-space limit the process has passed", {{"proc/self/status", STATUS}}, 100 * MIB, 0, 0, std::nullopt, std::nullopt},
        {"v1 cgroup of 1 GiB",
         {{"proc/meminfo", MEMINFO},
          {"proc/self/cgroup", CGROUP_V1},
          {"proc/self/mountinfo", MOUNTS_V1},
          {"sys/fs/cgroup/memory/memory.limit_in_bytes", V1_NONE},
          {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", V1_NONE},
          {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", "1073741824\n"},
          {"sys/fs/cgroup/memory/process_api/abc/memory.usage_in_bytes", "314572800\n"},
          {"sys/fs/cgroup/memory/process_api/abc/memory.stat",
           "cache 1\ninactive_file 7\nactive_file 9\ntotal_inactive_file 73400320\ntotal_active_file 31457280\n"}},
         std::nullopt, 0, std::nullopt, 824 * MIB, machine},
        {"v1 cgroup without a limit",
         {{"proc/meminfo", MEMINFO},
          {"proc/self/cgroup", CGROUP_V1},
          {"proc/self/mountinfo", MOUNTS_V1},
          {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", V1_NONE},
          {"sys/fs/cgroup/memory/process_api/abc/memory.usage_in_bytes", "314572800\n"}},
         std::nullopt, 0, std::nullopt, std::nullopt, machine},
        {"v1, a parent's limit the smaller",
         {{"proc/self/cgroup", CGROUP_V1},
          {"proc/self/mountinfo", MOUNTS_V1},
          {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", "536870912"},
          {"sys/fs/cgroup/memory/process_api/memory.usage_in_bytes", "419430400"},
          {"sys/fs/cgroup/memory/process_api/abc/memory.limit_in_bytes", "1073741824\n"},
          {"sys/fs/cgroup/memory/process_api/abc/memory.usage_in_bytes", "314572800\n"}},
         std::nullopt, 0, std::nullopt, 112 * MIB, std::nullopt},
        {"v2 cgroup of 1 GiB",
         {{"proc/meminfo", MEMINFO},
          {"proc/self/cgroup", CGROUP_V2},
          {"proc/self/mountinfo", MOUNTS_V2},
          {"sys/fs/cgroup/machine/memory.max", "max\n"},
          {"sys/fs/cgroup/machine/app.scope/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/machine/app.scope/memory.current", "209715200\n"},
          {"sys/fs/cgroup/machine/app.scope/memory.stat", "anon 1\nfile 9\ninactive_file 0\nactive_file 0\n"}},
         std::nullopt, 0, std::nullopt, 824 * MIB, machine},
        {"v2 cgroup of 1 GiB, its file cache not counted",
         {{"proc/meminfo", MEMINFO},
          {"proc/self/cgroup", CGROUP_V2},
          {"proc/self/mountinfo", MOUNTS_V2},
          {"sys/fs/cgroup/machine/app.scope/memory.max", "1073741824\n"},
          {"sys/fs/cgroup/machine/app.scope/memory.current", "209715200\n"},
          {"sys/fs/cgroup/machine/app.scope/memory.stat", "anon 1\nfile 9\ninactive_file 52428800\nactive_file 52428800\nshmem 5\n"}},
         std::nullopt, 0, std::nullopt, 924 * MIB, machine},
        {"v2 cgroup at its limit", {{"proc/self/cgroup", CGROUP_V2}, {"proc/self/mountinfo", MOUNTS_V2},
                                    {"sys/fs/cgroup/machine/app.scope/memory.max", "1048576\n"},
                                    {"sys/fs/cgroup/machine/app.scope/memory.current", "2097152\n"}},
         std::nullopt, 0, std::nullopt, 0, std::nullopt},
        {"v2 cgroup of max", {{"proc/self/cgroup", CGROUP_V2}, {"proc/self/mountinfo", MOUNTS_V2},
                              {"sys/fs/cgroup/machine/app.scope/memory.max", "max\n"},
                              {"sys/fs/cgroup/machine/app.scope/memory.current", "2097152\n"}},
         std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt},
        // A container's namespace: its cgroup is the mount's root.
        {"v2 in a cgroup namespace", {{"proc/self/cgroup", "0::/\n"},
                                      {"proc/self/mountinfo", "30 20 0:26 / /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"},
                                      {"sys/fs/cgroup/memory.max", "2147483648\n"},
                                      {"sys/fs/cgroup/memory.current", "1073741824\n"}},
         std::nullopt, 0, std::nullopt, 1024 * MIB, std::nullopt},
        // A v1 mount whose root is the process's own cgroup.
        {"v1 mounted at its own cgroup", {{"proc/self/cgroup", "4:memory:/docker/x\n"},
                                          {"proc/self/mountinfo", "40 36 0:36 /docker/x /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
                                          {"sys/fs/cgroup/memory/memory.limit_in_bytes", "1073741824\n"},
                                          {"sys/fs/cgroup/memory/memory.usage_in_bytes", "0\n"}},
         std::nullopt, 0, std::nullopt, 1024 * MIB, std::nullopt},
        {"a cgroup with no mount of its hierarchy", {{"proc/self/cgroup", CGROUP_V1}, {"proc/self/mountinfo", MOUNTS_V2}},
         std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so files of the case before cannot be found, and kept alive
        // until the limits have been read.
        const FakeMachine machine_files(c.files);
        const compat::MemoryLimits limits = compat::ReadMemoryLimitsAt(machine_files.Root(), c.address_limit, c.spare);
        // Comparing optionals keeps zero and none apart: a cgroup at its limit has a room of 0,
        // while one set to max has none.
        EXPECT_EQ(limits.address_room, c.address_room);
        EXPECT_EQ(limits.cgroup_room, c.cgroup_room);
        EXPECT_EQ(limits.machine_total, c.machine_total);
    }
}

// The allocator's report: the top of every arena (its free bytes less those
// in bins), and the unused tail of each thread arena's reserved heaps (the
// main arena reserves none).
TEST(MemoryLimitsTest, TheAllocatorsSpareIsItsFreeBytesAndUnusedReservations)
{
    // Two arenas, followed by totals for the whole process after the last heap. Those totals carry
    // 99999999 so that counting them by mistake shows at once. Arena 0 has no subheaps entry, so
    // its mapped 135168 bytes must not enter the reservation sum.
    const std::string report = "<malloc version=\"1\">\n<heap nr=\"0\">\n<sizes>\n"
                               "  <size from=\"129\" to=\"129\" total=\"3000\" count=\"1\"/>\n  <unsorted from=\"1\" to=\"9\" total=\"900\" count=\"1\"/>\n"
                               "</sizes>\n"
                               "<total type=\"fast\" count=\"2\" size=\"100\"/>\n<total type=\"rest\" count=\"1\" size=\"130000\"/>\n"
                               "<system type=\"current\" size=\"135168\"/>\n<aspace type=\"total\" size=\"135168\"/>\n"
                               "<aspace type=\"mprotect\" size=\"135168\"/>\n</heap>\n<heap nr=\"1\">\n"
                               "<total type=\"fast\" count=\"0\" size=\"0\"/>\n<total type=\"rest\" count=\"2\" size=\"1000\"/>\n"
                               "<aspace type=\"total\" size=\"135168\"/>\n<aspace type=\"mprotect\" size=\"135168\"/>\n"
                               "<aspace type=\"subheaps\" size=\"2\"/>\n</heap>\n"
                               "<total type=\"fast\" count=\"0\" size=\"99999999\"/>\n<total type=\"rest\" count=\"3\" size=\"99999999\"/>\n</malloc>\n";
    // Two heaps, each 2 * 4 MiB * sizeof(long), which is 64 MiB where long has 8 bytes, so 128 MiB
    // in all. Of these 135168 bytes are in use, leaving 134,082,560. The free bytes add 100 +
    // 130000 - 3900 + 1000 = 127,200, for a sum of 134,209,760.
    const uint64_t reserved = 2 * 2 * 4 * MIB * sizeof(long);
    // The free bytes in bins (3000 and 900) are not counted: a large block
    // may not fit in them.
    EXPECT_EQ(compat::AllocatorSpareOfReport(report), 100 + 130000 - 3900 + 1000 + reserved - 135168);
    EXPECT_EQ(compat::AllocatorSpareOfReport(""), 0u);
#if !defined(__SANITIZE_ADDRESS__)
    // This process's own report reads (the address sanitizer's allocator
    // gives none).
    EXPECT_GT(compat::AllocatorSpareBytes(), 0u);
#endif
}

TEST(MemoryLimitsTest, ParsersReadTheirLines)
{
    EXPECT_EQ(compat::KilobyteField("MemTotal: 12 kB\nSwapTotal: 3 kB\n", "SwapTotal"), 3u * 1024);
    // The name has to be followed directly by the colon, so a longer field name that starts the
    // same way is not a match.
    EXPECT_EQ(compat::KilobyteField("MemTotalX: 12 kB\n", "MemTotal"), std::nullopt);
    EXPECT_EQ(compat::KilobyteField("MemTotal: lots\n", "MemTotal"), std::nullopt);
    // Twenty nines exceed 64 bits. The parser gives no value instead of a wrapped or clamped one.
    EXPECT_EQ(compat::KilobyteField("MemTotal: 99999999999999999999 kB\n", "MemTotal"), std::nullopt);
    EXPECT_EQ(compat::CgroupLimit("max\n"), std::nullopt);
    EXPECT_EQ(compat::CgroupLimit("1073741824\n"), uint64_t{1} << 30);
    EXPECT_EQ(compat::CgroupLimit("9223372036854771712"), std::nullopt);
    // Trailing letters reject the whole text; the 12 in front is not taken as a limit.
    EXPECT_EQ(compat::CgroupLimit("12abc"), std::nullopt);
    EXPECT_EQ(compat::CgroupLimit(""), std::nullopt);
    EXPECT_EQ(compat::CgroupUsage("77\n"), 77u);
    EXPECT_EQ(compat::StatField("file 1\ninactive_file 5\n", "inactive_file"), 5u);
    // The name must match from the start of the line. In v1 both inactive_file and
    // total_inactive_file occur, and they differ in meaning.
    EXPECT_EQ(compat::StatField("total_inactive_file 5\n", "inactive_file"), std::nullopt);
    // The controllers form a list in which memory may stand anywhere, and the path may itself
    // contain a colon, so the line is split at its first two colons and no further.
    const compat::CgroupPlace place = compat::ParseCgroupPlace("12:cpu,memory:/a:b\n0::/c\n");
    EXPECT_EQ(place.v1_memory, "/a:b");
    EXPECT_EQ(place.v2, "/c");
    // mountinfo writes a space in a path as \040, which must be turned back before the path is
    // used. The number of fields such as shared:1 varies, so the file system type is found after
    // the lone dash and not at a fixed position.
    const compat::CgroupMounts mounts = compat::ParseCgroupMounts("1 2 0:3 / /a\\040b rw shared:1 master:2 - cgroup none rw,cpu,memory\n");
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(mounts.v1_memory);
    EXPECT_EQ(mounts.v1_memory->point, "/a b");
    EXPECT_FALSE(mounts.v2);
    // The process's cgroup lies outside the part of the hierarchy that is mounted, so no folder
    // can be named for it.
    EXPECT_TRUE(compat::CgroupFolders("", {"/x", "/m"}, "/y/z").empty());
    // A path with .. in it gives no folders, as following it could lead out of the mount.
    EXPECT_TRUE(compat::CgroupFolders("", {"/", "/m"}, "/y/../../etc").empty());
    // The mount's root /x is cut from the path and the rest is put below the mount point, with /r
    // in front. The process's own folder comes first and the mount point last; the test with a
    // real cgroup relies on that order when it takes front().
    EXPECT_EQ(compat::CgroupFolders("/r", {"/x", "/m"}, "/x/y/z"), (std::vector<std::string>{"/r/m/y/z", "/r/m/y", "/r/m"}));
}

// Random text, and real text cut short at every length: each parser gives
// a value or none, and never throws or reads past its text.
TEST(MemoryLimitsTest, RandomAndCutShortTextParsesOrGivesNothing)
{
    // The last sample claims 99999999999999 subheaps. Multiplied by 64 MiB that passes 64 bits, so
    // the size arithmetic is exercised along with the parsing.
    const std::string samples[] = {MEMINFO, STATUS, CGROUP_V1, MOUNTS_V1, CGROUP_V2, MOUNTS_V2, V1_NONE,
                                   "<malloc version=\"1\">\n<heap nr=\"1\">\n<total type=\"rest\" count=\"2\" size=\"1000\"/>\n"
                                   "<aspace type=\"total\" size=\"135168\"/>\n<aspace type=\"subheaps\" size=\"99999999999999\"/>\n</heap>\n"};
    // The results are thrown away: what counts is that no call throws or crashes, whatever the
    // text.
    const auto parse_all = [](const std::string& text) {
        (void)compat::KilobyteField(text, "MemTotal");
        (void)compat::KilobyteField(text, "VmSize");
        (void)compat::StatField(text, "inactive_file");
        (void)compat::CgroupLimit(text);
        (void)compat::CgroupUsage(text);
        const compat::CgroupPlace place = compat::ParseCgroupPlace(text);
        const compat::CgroupMounts mounts = compat::ParseCgroupMounts(text);
        // The folders are built from the parsed place and mount, so damaged text reaches
        // CgroupFolders as well, though only when both parts were found.
        if (place.v1_memory && mounts.v1_memory) (void)compat::CgroupFolders("/r", *mounts.v1_memory, *place.v1_memory);
        if (place.v2 && mounts.v2) (void)compat::CgroupFolders("/r", *mounts.v2, *place.v2);
        (void)compat::AllocatorSpareOfReport(text);
    };
    for (const std::string& sample : samples) {
        // Up to and including the full length, so both the empty text and the whole sample are
        // parsed.
        for (size_t n = 0; n <= sample.size(); ++n) EXPECT_NO_THROW(parse_all(sample.substr(0, n)));
    }
    // A fixed seed, with plain remainders in place of the library's distributions, gives the same
    // texts in each run, so a failure can be repeated.
    std::mt19937 random(105);
    // Digits, separators and letters of the real files, so that random text gets past the first
    // check of a parser more often than arbitrary bytes would.
    const std::string alphabet = "0123456789 :-/\\\n\t<>=\"kBmaxheapsizecgroupmemory,";
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 200, ' ');
        // About one character in four is an arbitrary byte, including zero and values above 127.
        // The others come from the alphabet.
        for (char& ch : text) ch = (random() % 4 == 0) ? char(random() % 256) : alphabet[random() % alphabet.size()];
        EXPECT_NO_THROW(parse_all(text));
    }
}

} // namespace

namespace {

// Reads to the end of the stream and does not ask for the size, which is given as zero for files
// under /proc. A file that cannot be opened gives empty text, in which the parsers find nothing.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    // The text sits in the stream's buffer until here. The kernel accepts or refuses a value when
    // it is written, so without the flush a refusal would come after the result had been returned.
    out.flush();
    return bool(out);
}

} // namespace

// The system's own files: a child moved into a memory cgroup of its own
// with a limit of 1 GiB (made under this process's cgroup, which takes
// the rights to make one: root on this machine kind) reads that limit less
// what it uses, and the room shrinks by what it then touches.
TEST(MemoryLimitsTest, AProcessInAMemoryCgroupReadsItsLimitLessItsUsage)
{
    const compat::CgroupPlace place = compat::ParseCgroupPlace(ReadText("/proc/self/cgroup"));
    const compat::CgroupMounts mounts = compat::ParseCgroupMounts(ReadText("/proc/self/mountinfo"));
    // Stays empty when no usable memory cgroup is found, which leads to the skip below.
    std::string own;
    std::string limit_file;
    // The v1 memory hierarchy is tried first: where one exists, the memory limits are set there,
    // even if the system has a v2 entry too.
    if (place.v1_memory && mounts.v1_memory) {
        const std::vector<std::string> folders = compat::CgroupFolders("", *mounts.v1_memory, *place.v1_memory);
        if (!folders.empty()) own = folders.front(), limit_file = "memory.limit_in_bytes";
    } else if (place.v2 && mounts.v2) {
        const std::vector<std::string> folders = compat::CgroupFolders("", *mounts.v2, *place.v2);
        if (!folders.empty()) own = folders.front(), limit_file = "memory.max";
    }
    // The process id in the name keeps test processes running at the same time from colliding.
    const std::string cgroup = own + "/korvane_limits_" + std::to_string(::getpid());
    // Making a directory in the cgroup file system makes a cgroup. Without the rights for that the
    // test is skipped, since this says nothing about the code under test.
    if (own.empty() || ::mkdir(cgroup.c_str(), 0700) != 0) {
        GTEST_SKIP() << "no memory cgroup can be made here (" << (own.empty() ? std::string("none found") : cgroup) << ")";
    }
    constexpr uint64_t LIMIT = uint64_t{1} << 30;
    // The outcome is kept and checked at the end. An ASSERT here would return at once and leave
    // the new cgroup behind.
    const bool limited = WriteText(cgroup + "/" + limit_file, std::to_string(LIMIT));
    const pid_t pid = ::fork();
    // The child leaves through _Exit on each path, so it never returns into gtest or flushes
    // output buffers copied from the parent. The alarm ends a child that hangs, which would
    // otherwise block the parent in waitpid. Codes 10 to 13 tell which step failed.
    if (pid == 0) {
        ::alarm(60);
        // Moved first, then read: what the cgroup holds is this child's.
        if (!WriteText(cgroup + "/cgroup.procs", std::to_string(::getpid()))) std::_Exit(10);
        const std::optional<uint64_t> before = compat::ReadMemoryLimits().cgroup_room;
        // A fresh child has little charged to its cgroup, so the room must lie between 960 and
        // 1024 MiB.
        if (!before || *before > LIMIT || *before < LIMIT - 64 * MIB) std::_Exit(11);
        std::vector<char> block(256 * MIB);
        // Memory is charged when its pages are touched, not when it is reserved, so the whole
        // block is written.
        std::fill(block.begin(), block.end(), char(1));
        const std::optional<uint64_t> after = compat::ReadMemoryLimits().cgroup_room;
        // The room must have dropped by 240 to 300 MiB for the 256 MiB touched. The margin covers
        // other memory charged in the meantime and usage figures that are not exact to the page.
        if (!after || *after + 240 * MIB > *before || *after + 300 * MIB < *before) std::_Exit(12);
        // Reading the block after the measurement keeps it in use until then.
        std::_Exit(block[4321] == 1 ? 0 : 13);
    }
    int status = 0;
    // pid is tested first because waitpid with -1, the value of a failed fork, would wait for any
    // child. The wait must also come before the rmdir, as a cgroup that still holds a process
    // cannot be removed.
    const bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
    ::rmdir(cgroup.c_str());
    // From here on a failing check may return early, because the cgroup has already been removed.
    ASSERT_TRUE(limited) << "the limit could not be set";
    ASSERT_TRUE(waited);
    // WIFEXITED is needed as well: a child killed by a signal, from the alarm or for lack of
    // memory, has no exit code to go by.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the check that failed: " << WEXITSTATUS(status);
}
