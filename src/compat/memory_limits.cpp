// The limits on the memory this process may hold, read from the system.
#include <compat/memory_limits.h>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace compat {
namespace {

/** A system file's text, at most MAX bytes of it; empty when it cannot be
 *  read. */
std::string ReadSmallFile(const std::string& path)
{
    // The cap equals 256 full buffers of 4096 bytes, so full reads land on it exactly and a longer
    // file is cut there, not refused. The loop reads until fread gives nothing and asks for no
    // size first, because files under /proc commonly report a size of 0.
    constexpr size_t MAX = size_t{1} << 20;
    std::string text;
    // The "e" flag sets close-on-exec, so a child process started meanwhile by another thread does
    // not inherit the descriptor.
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return text;
    char buffer[4096];
    size_t got;
    while (text.size() < MAX && (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

/** Each line of text, in turn, to line (without its '\n'). */
template <typename Each>
void ForEachLine(std::string_view text, Each line)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // When no '\n' is left, end is npos and substr takes the whole remainder, so an
        // unterminated last line is still delivered. A text that ends in '\n' gives no extra empty
        // line after it.
        line(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::string_view TrimSpaces(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

/** The unsigned number s starts with (after spaces), and the rest of s. */
std::optional<uint64_t> LeadingNumber(std::string_view s, std::string_view* rest = nullptr)
{
    s = TrimSpaces(s);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars accepts no sign for an unsigned type and reports overflow, so "-1" and anything
    // above 2^64 - 1 give nullopt and leave rest untouched. For "16 kB" the value is 16 and rest
    // becomes " kB".
    if (error != std::errc() || end == s.data()) return std::nullopt;
    if (rest) *rest = s.substr(size_t(end - s.data()));
    return value;
}

/** The whitespace-separated fields of a line. */
std::vector<std::string_view> Fields(std::string_view line)
{
    // The fields are views into line, so they are valid only as long as the text behind it.
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        const size_t begin = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        if (at > begin) fields.push_back(line.substr(begin, at - begin));
    }
    return fields;
}

/** A mountinfo path with its octal escapes (\040 for a space) undone. */
std::string Unescaped(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs three more characters after the backslash; a shorter or non-octal
        // sequence is copied through as it stands. For \040 the digits 0, 4 and 0 give 0 | 32 | 0
        // = 32, the space.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const auto digit = [](char c) { return c >= '0' && c <= '7'; };
            if (digit(s[i + 1]) && digit(s[i + 2]) && digit(s[i + 3])) {
                out.push_back(char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

bool HasListItem(std::string_view list, std::string_view item)
{
    while (true) {
        const size_t comma = list.find(',');
        // Whole items are compared, so "memory" matches in "cpu,memory" but not in an item that
        // merely contains it.
        if (list.substr(0, comma) == item) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

// The comparison is made before the addition, because the sum itself could wrap; UINT64_MAX - a
// cannot.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

/** The room a cgroup hierarchy leaves: the smallest of limit less usage
 *  over folders (the cgroup's own first), where a limit is set. */
std::optional<uint64_t> RoomOfFolders(const std::vector<std::string>& folders, const char* limit_file, const char* usage_file,
                                      const char* inactive_field)
{
    std::optional<uint64_t> room;
    for (const std::string& folder : folders) {
        const std::optional<uint64_t> limit = CgroupLimit(ReadSmallFile(folder + "/" + limit_file));
        // A missing or unreadable limit file reads as empty text, which CgroupLimit turns into
        // nullopt, so such a folder is passed over just like one set to "max".
        if (!limit) continue;
        uint64_t used = CgroupUsage(ReadSmallFile(folder + "/" + usage_file)).value_or(0);
        // The inactive file cache is the first the kernel reclaims for the
        // cgroup's own asks.
        const uint64_t inactive = StatField(ReadSmallFile(folder + "/memory.stat"), inactive_field).value_or(0);
        // The files are read one after another while the counters move, so inactive can exceed
        // used; the min keeps the unsigned subtraction from wrapping. With a limit of 1000, usage
        // of 700 and 200 inactive, used becomes 500 and the room is 500.
        used -= std::min(used, inactive);
        const uint64_t here = *limit > used ? *limit - used : 0;
        // A cgroup is bound by the limits of its ancestors too, so the tightest folder decides. A
        // room of 0 is a real result and differs from nullopt, which means that no folder set a
        // limit.
        room = room ? std::min(*room, here) : here;
    }
    return room;
}

/** One heap's glibc reserves a thread arena's heaps in steps of this. */
constexpr uint64_t THREAD_HEAP_RESERVATION = uint64_t{2} * 4 * 1024 * 1024 * sizeof(long);

/** The value of attribute name in element (text between '<' and '>'). */
std::optional<uint64_t> Attribute(std::string_view element, std::string_view name)
{
    // The leading space makes the key match a whole attribute name and not the tail of a longer
    // one. The number then ends at the closing quote, where LeadingNumber stops.
    const std::string key = std::string(" ") + std::string(name) + "=\"";
    const size_t at = element.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    return LeadingNumber(element.substr(at + key.size()));
}

bool AttributeIs(std::string_view element, std::string_view name, std::string_view value)
{
    const std::string key = std::string(" ") + std::string(name) + "=\"" + std::string(value) + "\"";
    return element.find(key) != std::string_view::npos;
}

} // namespace

std::optional<uint64_t> KilobyteField(std::string_view text, std::string_view key)
{
    std::optional<uint64_t> found;
    ForEachLine(text, [&](std::string_view line) {
        // The first line that yields a value wins. The ':' must follow the key directly, so a key
        // that is only the beginning of a longer field name does not match.
        if (found || line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') return;
        const std::optional<uint64_t> kb = LeadingNumber(line.substr(key.size() + 1));
        // A count too large to express in bytes is treated as not found, so the product never
        // wraps. "MemTotal: 16 kB" gives 16 * 1024 = 16384.
        if (kb && *kb <= UINT64_MAX / 1024) found = *kb * 1024;
    });
    return found;
}

std::optional<uint64_t> StatField(std::string_view text, std::string_view name)
{
    std::optional<uint64_t> found;
    ForEachLine(text, [&](std::string_view line) {
        // The name must start the line and be followed by a space, so asking for "inactive_file"
        // does not pick up the "total_inactive_file" line.
        if (found || line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ' ') return;
        found = LeadingNumber(line.substr(name.size()));
    });
    return found;
}

std::optional<uint64_t> CgroupLimit(std::string_view text)
{
    // Only the first line counts; without a '\n' find gives npos and the whole text is taken.
    const std::string_view value = TrimSpaces(text.substr(0, text.find('\n')));
    if (value == "max") return std::nullopt;
    std::string_view rest;
    const std::optional<uint64_t> bytes = LeadingNumber(value, &rest);
    // Anything left after the digits rejects the value, so a partly numeric text is not mistaken
    // for a limit. The caller sees the same nullopt for "no limit" and for unusable text, while
    // "0" is a limit of zero bytes.
    if (!bytes || !rest.empty()) return std::nullopt;
    // The v1 files' "no limit" is the largest page count in bytes (2^63
    // less a page); no machine holds 2^60 bytes.
    if (*bytes >= uint64_t{1} << 60) return std::nullopt;
    return bytes;
}

std::optional<uint64_t> CgroupUsage(std::string_view text)
{
    std::string_view rest;
    const std::optional<uint64_t> bytes = LeadingNumber(text.substr(0, text.find('\n')), &rest);
    // Trailing blanks are allowed but other text is not. Unlike CgroupLimit, no upper bound is
    // applied to the number.
    if (!bytes || !TrimSpaces(rest).empty()) return std::nullopt;
    return bytes;
}

CgroupPlace ParseCgroupPlace(std::string_view text)
{
    CgroupPlace place;
    ForEachLine(text, [&](std::string_view line) {
        // "<id>:<controllers>:<path>"; the path may hold ':' itself.
        const size_t first = line.find(':');
        if (first == std::string_view::npos) return;
        const size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) return;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (path.empty() || path.front() != '/') return;
        // "0::/a/b" sets v2 to "/a/b", and "5:cpu,memory:/a" sets v1_memory to "/a". A system that
        // mounts both hierarchies can fill both fields, and the first matching line wins for each.
        if (id == "0" && controllers.empty()) {
            if (!place.v2) place.v2 = std::string(path);
        } else if (HasListItem(controllers, "memory")) {
            if (!place.v1_memory) place.v1_memory = std::string(path);
        }
    });
    return place;
}

CgroupMounts ParseCgroupMounts(std::string_view text)
{
    CgroupMounts mounts;
    ForEachLine(text, [&](std::string_view line) {
        const std::vector<std::string_view> fields = Fields(line);
        // id parent major:minor root point options [optional...] - type source super-options
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // The six fixed fields occupy indexes 0 to 5, so the separator can stand at index 6 at the
        // earliest, after any optional fields. The last test wants the type and source behind it,
        // and also rejects a line with no "-", where dash is end() and the distance 0.
        if (fields.size() < 7 || dash - fields.begin() < 6 || fields.end() - dash < 3) return;
        const std::string_view type = *(dash + 1);
        const std::string_view super_options = dash + 3 < fields.end() ? *(dash + 3) : std::string_view();
        // The escapes are undone only after the line is split; otherwise a space inside a path
        // would break it into two fields.
        CgroupMount mount{Unescaped(fields[3]), Unescaped(fields[4])};
        if (mount.root.empty() || mount.root.front() != '/' || mount.point.empty() || mount.point.front() != '/') return;
        if (type == "cgroup2") {
            if (!mounts.v2) mounts.v2 = std::move(mount);
        } else if (type == "cgroup" && HasListItem(super_options, "memory")) {
            if (!mounts.v1_memory) mounts.v1_memory = std::move(mount);
        }
    });
    return mounts;
}

std::vector<std::string> CgroupFolders(const std::string& root, const CgroupMount& mount, const std::string& path)
{
    std::string relative;
    if (mount.root == "/") {
        relative = path;
    } else if (path == mount.root || (path.size() > mount.root.size() && path.compare(0, mount.root.size(), mount.root) == 0 &&
                                      path[mount.root.size()] == '/')) {
        // What remains is the path as seen from the mount. With a mount root of "/a/b", the path
        // "/a/b/c" gives "/c", while "/a/bc" is refused because the character after the prefix
        // must be '/'.
        relative = path.substr(mount.root.size());
    } else {
        return {};
    }
    while (!relative.empty() && relative.back() == '/') relative.pop_back();
    // A path that climbs out of the mount names no folder of it.
    if (relative.find("/..") != std::string::npos) return {};
    // A mount at "/" contributes nothing here, since relative brings its own leading slash.
    const std::string base = root + (mount.point == "/" ? std::string() : mount.point);
    std::vector<std::string> folders;
    while (true) {
        folders.push_back(base + relative);
        if (relative.empty()) break;
        // Cuts the last component, so "/a/b" is followed by "/a" and then by the empty string, the
        // mount point itself, which ends the loop. This relies on path starting with '/', which
        // ParseCgroupPlace ensures: without any slash, rfind gives npos and erase throws.
        relative.erase(relative.rfind('/'));
    }
    return folders;
}

uint64_t AllocatorSpareOfReport(std::string_view report)
{
    uint64_t spare = 0;
    bool in_heap = false;
    bool thread_heap = false;
    uint64_t heap_total = 0;
    uint64_t subheaps = 0;
    size_t at = 0;
    while ((at = report.find('<', at)) != std::string_view::npos) {
        // The element keeps its '<' but not its '>', which is why the closing tag is compared as
        // "</heap" below. A report cut off inside a tag ends the scan with what was counted so
        // far.
        const size_t end = report.find('>', at);
        if (end == std::string_view::npos) break;
        const std::string_view element = report.substr(at, end - at);
        at = end;
        if (element.rfind("<heap ", 0) == 0) {
            in_heap = true;
            // Heap 0 is the main arena, which is not built from reserved subheaps, so only its
            // free chunks count. A missing number is treated as 0 as well.
            thread_heap = Attribute(element, "nr").value_or(0) != 0;
            heap_total = subheaps = 0;
        } else if (element == "</heap") {
            // A thread arena's heaps are reserved whole and used from the start.
            if (thread_heap && subheaps > 0 && subheaps <= UINT64_MAX / THREAD_HEAP_RESERVATION) {
                // With an 8-byte long one reservation is 64 MiB, so two subheaps with a total of 1
                // MiB in use or free add 128 - 1 = 127 MiB of untouched tail. The free chunks
                // inside that total are added separately, so nothing is counted twice.
                const uint64_t reserved = subheaps * THREAD_HEAP_RESERVATION;
                if (reserved > heap_total) spare = SaturatingAdd(spare, reserved - heap_total);
            }
            // The report ends with totals over all arenas in the same kind of elements; leaving
            // the heap state here keeps them from being added on top of the per-heap figures.
            in_heap = false;
        } else if (in_heap && element.rfind("<total ", 0) == 0 && (AttributeIs(element, "type", "fast") || AttributeIs(element, "type", "rest"))) {
            spare = SaturatingAdd(spare, Attribute(element, "size").value_or(0));
        } else if (in_heap && element.rfind("<aspace ", 0) == 0) {
            if (AttributeIs(element, "type", "total")) heap_total = Attribute(element, "size").value_or(0);
            if (AttributeIs(element, "type", "subheaps")) subheaps = Attribute(element, "size").value_or(0);
        }
    }
    return spare;
}

uint64_t AllocatorSpareBytes()
{
#if defined(__GLIBC__)
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* report = open_memstream(&buffer, &size);
    if (!report) return 0;
    const bool made = malloc_info(0, report) == 0;
    // The stream must be closed before buffer and size are used, because only a flush or close
    // brings them up to date. The buffer belongs to the caller and is freed after the parse,
    // whether or not the report was made.
    std::fclose(report);
    const uint64_t spare = made && buffer ? AllocatorSpareOfReport(std::string_view(buffer, size)) : 0;
    std::free(buffer);
    return spare;
#else
    return 0;
#endif
}

MemoryLimits ReadMemoryLimitsAt(const std::string& root, std::optional<uint64_t> address_limit, uint64_t allocator_spare)
{
    MemoryLimits limits;
    const std::string meminfo = ReadSmallFile(root + "/proc/meminfo");
    if (const std::optional<uint64_t> total = KilobyteField(meminfo, "MemTotal")) {
        // Missing swap counts as 0, but without MemTotal the whole field stays nullopt.
        limits.machine_total = SaturatingAdd(*total, KilobyteField(meminfo, "SwapTotal").value_or(0));
    }
    if (address_limit) {
        if (const std::optional<uint64_t> mapped = KilobyteField(ReadSmallFile(root + "/proc/self/status"), "VmSize")) {
            // With a limit of 1000, 600 mapped and 100 spare, used is 500 and the room 500. The
            // min guards against a spare figure larger than the mapping, as the two are taken at
            // different moments.
            const uint64_t used = *mapped - std::min(*mapped, allocator_spare);
            limits.address_room = *address_limit > used ? *address_limit - used : 0;
        }
    }
    const CgroupPlace place = ParseCgroupPlace(ReadSmallFile(root + "/proc/self/cgroup"));
    // The mount table is read only when the process has a cgroup path to look up in it.
    if (place.v1_memory || place.v2) {
        const CgroupMounts mounts = ParseCgroupMounts(ReadSmallFile(root + "/proc/self/mountinfo"));
        // Folds both hierarchies into one figure, the smaller where each sets a limit; a nullopt
        // room leaves the result as it was.
        const auto narrow = [&](std::optional<uint64_t> room) {
            if (room) limits.cgroup_room = limits.cgroup_room ? std::min(*limits.cgroup_room, *room) : *room;
        };
        if (place.v2 && mounts.v2) {
            narrow(RoomOfFolders(CgroupFolders(root, *mounts.v2, *place.v2), "memory.max", "memory.current", "inactive_file"));
        }
        if (place.v1_memory && mounts.v1_memory) {
            narrow(RoomOfFolders(CgroupFolders(root, *mounts.v1_memory, *place.v1_memory), "memory.limit_in_bytes", "memory.usage_in_bytes",
                                 "total_inactive_file"));
        }
    }
    return limits;
}

MemoryLimits ReadMemoryLimits()
{
    std::optional<uint64_t> address_limit;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) address_limit = uint64_t(limit.rlim_cur);
    // The allocator's report is requested only when an address-space limit exists, since nothing
    // else uses the figure.
    return ReadMemoryLimitsAt("", address_limit, address_limit ? AllocatorSpareBytes() : 0);
}

} // namespace compat
