// The bound on the keys the wallets of this process hold.
#include <wallet/load_bound.h>

#include <common/args.h>
#include <compat/memory.h>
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
/** Set by tests in place of the system's memory. */
std::mutex g_memory_override_mutex;
std::optional<uint64_t> g_memory_override;
/** The keys the descriptor managers of this process hold. */
std::atomic<uint64_t> g_loaded_keys{0};
/** The keys reserved by loads and not taken yet, and the memory they are
 *  counted to need and have not allocated yet. */
std::atomic<uint64_t> g_keys_in_flight{0};
std::atomic<uint64_t> g_bytes_in_flight{0};
/** Reservations are decided one at a time. */
std::mutex g_reserve_mutex;

std::optional<uint64_t> MemoryForLoads()
{
    {
        std::lock_guard lock(g_memory_override_mutex);
        if (g_memory_override) return g_memory_override;
    }
    return compat::MemoryTheProcessCanGet();
}

constexpr uint64_t MIB = uint64_t{1} << 20;
const std::string UNABLE = "Error: Unable to expand wallet descriptor from cache";

} // namespace

std::string LoadedKeysHelp()
{
    return tinyformat::format("Refuse to load a wallet when the keys of the loaded wallets (every descriptor of each) would then "
                              "pass <n> (default: no count; a load is refused only when the memory the process can still get "
                              "cannot hold its keys and scripts, counted at %u bytes each)",
                              LOADED_KEY_COST);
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
    constexpr uint64_t MOST = std::numeric_limits<uint64_t>::max();
    uint64_t keys_bytes;
    uint64_t scripts_bytes;
    if (__builtin_mul_overflow(size.keys, LOADED_KEY_COST, &keys_bytes) ||
        __builtin_mul_overflow(size.scripts, LOADED_SCRIPT_COST, &scripts_bytes) || scripts_bytes > MOST - keys_bytes) {
        return MOST;
    }
    return keys_bytes + scripts_bytes;
}

uint64_t LoadMemoryNeeded(const LoadSize& size)
{
    const uint64_t held = LoadMemoryHeld(size);
    const uint64_t working = std::min(held, LOAD_WORKING_MEMORY);
    return held > std::numeric_limits<uint64_t>::max() - working ? std::numeric_limits<uint64_t>::max() : held + working;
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

LoadReservation ReserveLoadedKeys(const LoadSize& size)
{
    const uint64_t keys = size.keys;
    if (keys == 0) return LoadReservation();
    std::lock_guard lock(g_reserve_mutex);
    const uint64_t held = g_loaded_keys.load() + g_keys_in_flight.load();
    const uint64_t needed = LoadMemoryNeeded(size);
    if (const std::optional<uint64_t> cap = LoadedKeyCap(); cap && (held > *cap || keys > *cap - held)) {
        throw LoadBoundError(tinyformat::format("%s: the load would hold %u more keys beside the %u the loaded wallets hold, past the bound "
                                                "of %u keys for loaded wallets (%s=<n> raises it)",
                                                UNABLE, keys, held, *cap, LOADED_KEYS_OPTION));
    }
    if (const std::optional<uint64_t> memory = MemoryForLoads()) {
        // What the loads in flight have not allocated yet is counted as
        // taken: the memory read now does not hold it.
        const uint64_t pending = g_bytes_in_flight.load();
        const uint64_t room = *memory > pending ? *memory - pending : 0;
        if (needed > room) {
            throw LoadBoundError(tinyformat::format("%s: the load would hold %u more keys beside the %u the loaded wallets hold, needing "
                                                    "about %u MiB of memory where this process can get %u MiB more",
                                                    UNABLE, keys, held, (needed + MIB - 1) / MIB, room / MIB));
        }
    }
    g_keys_in_flight.fetch_add(keys);
    g_bytes_in_flight.fetch_add(needed);
    return LoadReservation(keys, needed);
}

void AddLoadedKeys(uint64_t keys) { g_loaded_keys.fetch_add(keys); }

void ReleaseLoadedKeys(uint64_t keys) { g_loaded_keys.fetch_sub(keys); }

void SetLoadedKeyCapForTesting(uint64_t cap) { g_cap_override.store(cap); }

void SetLoadMemoryForTesting(std::optional<uint64_t> bytes)
{
    std::lock_guard lock(g_memory_override_mutex);
    g_memory_override = bytes;
}

} // namespace wallet
