// The bound on the keys the wallets of this process hold.
//
// Every descriptor manager counts the keys it holds (each position's
// distinct keys, stored in the file or derived from a cached parent, top-ups
// and imports included) in one count for the whole process. A load reserves
// the keys of all its records before it expands any of them, and goes ahead
// only when
//   - the memory the process can still get (compat::MemoryTheProcessCanGet:
//     the address-space limit's headroom and the machine's available memory)
//     holds them, at LOADED_KEY_COST a key and LOADED_SCRIPT_COST a script
//     with the load's working memory, beside what the loads in flight have
//     reserved and not yet taken; and
//   - when -walletloadkeys=<n> is set, the keys held, in flight and asked
//     stay within n.
// Otherwise the load is refused with a LoadBoundError that names the whole
// count it asked, and counts nothing. Two loads at once cannot both pass:
// reservations are made one at a time. Top-ups and imports are never
// refused: the user asked for those keys.
#ifndef KORVANE_WALLET_LOAD_BOUND_H
#define KORVANE_WALLET_LOAD_BOUND_H

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace wallet {

/** The option that caps the keys loaded wallets hold. */
inline constexpr const char* LOADED_KEYS_OPTION = "-walletloadkeys";
/** The same as the help lists it. */
inline constexpr const char* LOADED_KEYS_ARG = "-walletloadkeys=<n>";

/** What a load holds, counted before it expands anything: the keys of all
 *  its positions and their scripts. Sums stop at the largest count (a
 *  damaged file may name more than any memory). */
struct LoadSize {
    uint64_t keys{0};
    uint64_t scripts{0};
    LoadSize& operator+=(const LoadSize& other)
    {
        keys = other.keys > std::numeric_limits<uint64_t>::max() - keys ? std::numeric_limits<uint64_t>::max() : keys + other.keys;
        scripts = other.scripts > std::numeric_limits<uint64_t>::max() - scripts ? std::numeric_limits<uint64_t>::max()
                                                                                 : scripts + other.scripts;
        return *this;
    }
};

/** The memory a loaded key and a loaded script are counted at, in bytes:
 *  the key id and the script with their map entries and the wallet's
 *  script index. A load of one-key, one-script positions was measured at
 *  about 360 to 500 bytes a position at its peak (the address space it
 *  took, and its resident memory), so these leave room above. */
constexpr uint64_t LOADED_KEY_COST = 320;
constexpr uint64_t LOADED_SCRIPT_COST = 320;
/** What a load needs beside that, at most: the positions it expands ahead
 *  of recording them and the allocator's own granularity. A load whose
 *  keys and scripts count m bytes counts min(m, this) on top. */
constexpr uint64_t LOAD_WORKING_MEMORY = uint64_t{128} << 20;

/** The help of LOADED_KEYS_OPTION, the node's and the wallet tool's. */
std::string LoadedKeysHelp();
/** The count cap: -walletloadkeys when set above 0 (or a test's); else
 *  none, and only memory bounds loads. */
std::optional<uint64_t> LoadedKeyCap();
/** The memory a load of size is counted to need, in bytes, with and
 *  without its working memory. */
uint64_t LoadMemoryNeeded(const LoadSize& size);
uint64_t LoadMemoryHeld(const LoadSize& size);

/** The keys the descriptor managers of this process hold now. */
uint64_t LoadedKeysHeld();
/** The keys reserved by loads that have not taken them yet. */
uint64_t LoadedKeysInFlight();

/** A load refused by the bound; what() starts "Error: Unable to expand
 *  wallet descriptor from cache: " and says why. */
class LoadBoundError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** Keys a load has reserved and not yet taken. Move-only; what is left
 *  when it ends is given back. Not thread-safe itself: one load owns it. */
class LoadReservation
{
public:
    LoadReservation() = default;
    LoadReservation(LoadReservation&& other) noexcept;
    LoadReservation& operator=(LoadReservation&& other) noexcept;
    LoadReservation(const LoadReservation&) = delete;
    LoadReservation& operator=(const LoadReservation&) = delete;
    ~LoadReservation();

    uint64_t Remaining() const { return m_keys; }
    /** Moves part (its keys at most Remaining()) from this reservation to
     *  the held count: a record loaded it. */
    void Take(const LoadSize& part);

private:
    friend LoadReservation ReserveLoadedKeys(const LoadSize& size);
    LoadReservation(uint64_t keys, uint64_t bytes) : m_keys(keys), m_bytes(bytes) {}
    void GiveBack();
    uint64_t m_keys{0};
    /** The memory counted for it and not allocated yet. */
    uint64_t m_bytes{0};
};

/** Reserves size for a load by the rule above; throws LoadBoundError
 *  naming its keys (and counts nothing) when the rule refuses them. A load
 *  of no keys is never refused. */
LoadReservation ReserveLoadedKeys(const LoadSize& size);
/** Counts keys more as held, whatever the bound (a top-up). */
void AddLoadedKeys(uint64_t keys);
/** Counts keys fewer (a manager's maps emptied or destroyed). */
void ReleaseLoadedKeys(uint64_t keys);

/** Tests: the count cap from now on (0: the option's). */
void SetLoadedKeyCapForTesting(uint64_t cap);
/** Tests: the memory the process can get from now on (nullopt: the
 *  system's). */
void SetLoadMemoryForTesting(std::optional<uint64_t> bytes);

} // namespace wallet

#endif // KORVANE_WALLET_LOAD_BOUND_H
