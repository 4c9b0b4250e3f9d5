// The bound on the keys the wallets of this process hold.
#include <wallet/load_bound.h>

#include <common/args.h>
#include <compat/memory_limits.h>
#include <tinyformat.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <utility>

namespace wallet {
namespace {

/** Set by tests in place of -walletloadkeys; 0: none. */
std::atomic<uint64_t> g_cap_override{0};
/** Set by tests in place of the system's limits. */
std::mutex g_limits_override_mutex;
std::optional<compat::MemoryLimits> g_limits_override;
/** The keys the descriptor managers of this process hold. */
std::atomic<uint64_t> g_loaded_keys{0};
/** The keys reserved by loads and not taken yet, and the memory they are
 *  counted to need and have not allocated yet. */
std::atomic<uint64_t> g_keys_in_flight{0};
std::atomic<uint64_t> g_bytes_in_flight{0};
/** Reservations are decided one at a time. */
std::mutex g_reserve_mutex;

compat::MemoryLimits LimitsForLoads()
{
    {
        std::lock_guard lock(g_limits_override_mutex);
        if (g_limits_override) return *g_limits_override;
    }
    return compat::ReadMemoryLimits();
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b; }

/** a * b, at most the largest count. */
uint64_t SaturatingMul(uint64_t a, uint64_t b)
{
    uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<uint64_t>::max() : product;
}

/** The room for a load or top-up now: LoadRoom over the limits, the keys
 *  held and the memory in flight. The caller holds g_reserve_mutex. */
std::optional<uint64_t> RoomNow()
{
    // What the loaded wallets hold, counted as one-key positions.
    const uint64_t held = g_loaded_keys.load();
    return LoadRoom(LimitsForLoads(), LoadMemoryHeld({held, held, 0}), g_bytes_in_flight.load());
}

constexpr uint64_t MIB = uint64_t{1} << 20;
const std::string UNABLE = "Error: Unable to expand wallet descriptor from cache";

} // namespace

std::string LoadedKeysHelp()
{
    return tinyformat::format("Refuse to load a wallet when the keys of the loaded wallets (every descriptor of each) would then "
                              "pass <n> (default: no count). Whatever <n>, a load is refused when the limits of this process "
                              "cannot hold its keys and scripts (about %u bytes a one-key position): its address-space limit, "
                              "its memory cgroup's limit, or else the machine's memory and swap; the memory other programs "
                              "hold at the moment does not count. Key-pool refills and imports are never refused by <n>, only by those "
                              "limits",
                              (LOADED_KEY_COST + LOADED_SCRIPT_COST) * (100 + LOAD_COST_MARGIN_PERCENT) / 100);
}

std::optional<uint64_t> LoadedKeyCap()
{
    if (const uint64_t set = g_cap_override.load()) return set;
    const int64_t option = g_args.GetIntArg(LOADED_KEYS_OPTION, 0);
    if (option > 0) return uint64_t(option);
    return std::nullopt;
}

uint64_t LoadMemoryHeld(const LoadSize& size)
{
    // At most the largest count: more than any memory, whatever a file says.
    const uint64_t measured = SaturatingAdd(SaturatingAdd(SaturatingMul(size.keys, LOADED_KEY_COST), SaturatingMul(size.scripts, LOADED_SCRIPT_COST)),
                                            SaturatingMul(size.long_scripts, LONG_SCRIPT_COST));
    return SaturatingAdd(measured, SaturatingMul(measured, LOAD_COST_MARGIN_PERCENT) / 100);
}

uint64_t LoadMemoryNeeded(const LoadSize& size)
{
    const uint64_t held = LoadMemoryHeld(size);
    return SaturatingAdd(held, std::min(std::max(held, LOAD_WORKING_MEMORY_LEAST), LOAD_WORKING_MEMORY));
}

std::optional<uint64_t> LoadRoom(const compat::MemoryLimits& limits, uint64_t held_bytes, uint64_t pending_bytes)
{
    std::optional<uint64_t> room;
    const auto narrow = [&](uint64_t bytes) { room = room ? std::min(*room, bytes) : bytes; };
    if (limits.address_room) narrow(*limits.address_room);
    if (limits.cgroup_room) narrow(*limits.cgroup_room);
    if (limits.machine_total) narrow(*limits.machine_total > held_bytes ? *limits.machine_total - held_bytes : 0);
    if (room) *room = *room > pending_bytes ? *room - pending_bytes : 0;
    return room;
}

uint64_t LoadedKeysHeld() { return g_loaded_keys.load(); }

uint64_t LoadedKeysInFlight() { return g_keys_in_flight.load(); }

LoadReservation::LoadReservation(LoadReservation&& other) noexcept
    : m_keys(std::exchange(other.m_keys, 0)), m_bytes(std::exchange(other.m_bytes, 0))
{
}

LoadReservation& LoadReservation::operator=(LoadReservation&& other) noexcept
{
    if (this != &other) {
        GiveBack();
        m_keys = std::exchange(other.m_keys, 0);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

LoadReservation::~LoadReservation() { GiveBack(); }

void LoadReservation::GiveBack()
{
    g_keys_in_flight.fetch_sub(std::exchange(m_keys, 0));
    g_bytes_in_flight.fetch_sub(std::exchange(m_bytes, 0));
}

void LoadReservation::Take(const LoadSize& part)
{
    const uint64_t keys = std::min(part.keys, m_keys);
    if (keys == 0) return;
    // Held first: a reservation decided meanwhile counts them twice, never
    // not at all. The keys' memory is allocated by now (the memory read
    // next holds it); the working memory stays counted until the load
    // has taken all.
    g_loaded_keys.fetch_add(keys);
    m_keys -= keys;
    g_keys_in_flight.fetch_sub(keys);
    const uint64_t bytes = m_keys == 0 ? m_bytes : std::min(m_bytes, LoadMemoryHeld(part));
    m_bytes -= bytes;
    g_bytes_in_flight.fetch_sub(bytes);
}

namespace {
/** Throws the refusal of a load of size by the rule, beside what is held
 *  and in flight. The caller holds g_reserve_mutex. */
void CheckLoadLocked(const LoadSize& size)
{
    const uint64_t keys = size.keys;
    const uint64_t held = g_loaded_keys.load() + g_keys_in_flight.load();
    const uint64_t needed = LoadMemoryNeeded(size);
    if (const std::optional<uint64_t> cap = LoadedKeyCap(); cap && (held > *cap || keys > *cap - held)) {
        throw LoadBoundError(tinyformat::format("%s: the load would hold %u more keys beside the %u the loaded wallets hold, past the bound "
                                                "of %u keys for loaded wallets (%s=<n> raises it)",
                                                UNABLE, keys, held, *cap, LOADED_KEYS_OPTION));
    }
    if (const std::optional<uint64_t> room = RoomNow(); room && needed > *room) {
        throw LoadBoundError(tinyformat::format("%s: the load would hold %u more keys beside the %u the loaded wallets hold, needing "
                                                "about %u MiB of memory where this process can get %u MiB more",
                                                UNABLE, keys, held, (needed + MIB - 1) / MIB, *room / MIB));
    }
}
} // namespace

void CheckLoadCanFit(const LoadSize& least)
{
    if (least.keys == 0) return;
    std::lock_guard lock(g_reserve_mutex);
    CheckLoadLocked(least);
}

LoadReservation ReserveLoadedKeys(const LoadSize& size)
{
    const uint64_t keys = size.keys;
    if (keys == 0) return LoadReservation();
    std::lock_guard lock(g_reserve_mutex);
    CheckLoadLocked(size);
    const uint64_t needed = LoadMemoryNeeded(size);
    g_keys_in_flight.fetch_add(keys);
    g_bytes_in_flight.fetch_add(needed);
    return LoadReservation(keys, needed);
}

namespace {
thread_local bool g_top_ups_checked{false};
} // namespace

TopUpsChecked::TopUpsChecked() : m_outer(!std::exchange(g_top_ups_checked, true)) {}

TopUpsChecked::~TopUpsChecked()
{
    if (m_outer) g_top_ups_checked = false;
}

uint64_t TopUpMemoryNeeded(const TopUpCount& count)
{
    const uint64_t stored = SaturatingMul(count.after.keys, STORED_KEY_COST);
    return SaturatingAdd(LoadMemoryNeeded(count.after), SaturatingAdd(stored, SaturatingMul(stored, LOAD_COST_MARGIN_PERCENT) / 100));
}

void CheckTopUpFits(const TopUpCount& count)
{
    if (count.added.keys == 0 || g_top_ups_checked) return;
    std::lock_guard lock(g_reserve_mutex);
    const uint64_t needed = TopUpMemoryNeeded(count);
    if (const std::optional<uint64_t> room = RoomNow(); room && needed > *room) {
        throw LoadBoundError(tinyformat::format("Error: Unable to top up the keypool: its %u more keys would make the wallet hold %u, "
                                                "needing about %u MiB of memory to load where this process can get %u MiB more",
                                                count.added.keys, count.after.keys, (needed + MIB - 1) / MIB, *room / MIB));
    }
}

void AddLoadedKeys(uint64_t keys) { g_loaded_keys.fetch_add(keys); }

void ReleaseLoadedKeys(uint64_t keys) { g_loaded_keys.fetch_sub(keys); }

void SetLoadedKeyCapForTesting(uint64_t cap) { g_cap_override.store(cap); }

void SetLoadMemoryForTesting(std::optional<uint64_t> bytes)
{
    std::optional<compat::MemoryLimits> limits;
    if (bytes) limits = compat::MemoryLimits{.address_room = *bytes, .cgroup_room = std::nullopt, .machine_total = std::nullopt};
    SetLoadLimitsForTesting(limits);
}

void SetLoadLimitsForTesting(std::optional<compat::MemoryLimits> limits)
{
    std::lock_guard lock(g_limits_override_mutex);
    g_limits_override = limits;
}

} // namespace wallet
