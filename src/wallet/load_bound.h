// The bound on the keys the wallets of this process hold.
//
// Every descriptor manager counts the keys it holds (each position's
// distinct keys, stored in the file or derived from a cached parent, top-ups
// and imports included) in one count for the whole process. A load reserves
// the keys of all its records before it expands any of them, and goes ahead
// only when
//   - the memory the load is counted to need (LoadMemoryNeeded: what its
//     positions hold, by their shape, and its working memory) fits in the
//     room the process's own limits leave (LoadRoom), beside what the loads
//     in flight have reserved and not yet taken; and
//   - when -walletloadkeys=<n> is set, the keys held, in flight and asked
//     stay within n.
// Otherwise the load is refused with a LoadBoundError that names the whole
// count it asked, and counts nothing. Two loads at once cannot both pass:
// reservations are made one at a time.
//
// The room is set by limits of this process only (compat/memory_limits.h),
// never by what other programs hold at the moment: the address-space
// limit's headroom, the memory cgroup's limit less its usage, and where
// neither is set the machine's whole memory and swap less what the loaded
// wallets' keys are counted at (under a cgroup limit, what the allocator
// holds freed is handed back to the system before the usage is read). The
// same file under the same limits gets
// the same answer: the count is made from the records alone, and the
// headroom of the address-space limit counts what the allocator holds
// reserved and unused as room, so one heap reserved a moment sooner or
// later does not move it.
//
// A top-up (a key-pool refill, an import's range) is never refused by
// -walletloadkeys: the user asked for those keys. One whose positions, with
// the derived keys it stores, cannot fit in the room left now is refused
// before it derives any (CheckTopUpFits), and a wallet's refill is counted
// for all its descriptors at once: a refill cannot end the process or leave
// a wallet half refilled. A refill the room takes leaves a wallet that
// loads again under the same limits beside the same wallets: its load is
// counted at less a position than the refill was (the stored keys it reads
// are in the process already when its count is made). A one-position
// top-up of a large wallet (the next address) counts that position only.
//
// Where the count is made: a wallet's load reserves, once all its records
// are read, before it expands any of them; the refusal names that whole
// count. Before that, as the records are met, it counts the least the
// load will hold and asks CheckLoadCanFit each time that count has
// doubled: a descriptor record counts a key and a script a position of
// its range once its range is sound and the parent keys met so far (on
// the curve) make its first position expand, for then every position of
// it expands to a key and a script at least, whatever else its cache
// holds. Once that least is refused, the stored keys read after it of a
// record counted (all but its first position's) are not kept, as they
// cannot change its count, and the reservation refuses the wallet as
// ever, with the same status and text. So in a store walked in key order
// (the descriptor records, then each key's parent row before its stored
// keys) a one-key record of an unhardened range that stores every key
// keeps none of them past the first; in a store walked in the order its
// rows were written, none written after its record and parent row. The
// rows are still read: the walk cannot stop, as a record not read yet
// may make the wallet corrupt instead, and the whole count is not known.
// What cannot be told before the cache is read: a hardened range (each
// position has its own row, and is counted when read), a record whose
// parent keys come after its stored keys (the second key of a multisig in
// key order), and what a position holds beyond a key and a script (its
// shape); those keep their rows, read before the whole count is made
// (about a third of what the load holds, for a file that stores every
// position's key). A record whose cache cannot give its first position,
// or whose range the load refuses as damaged, counts nothing early: the
// least never passes the whole count, and a wallet the reservation takes
// keeps every row.
#ifndef KORVANE_WALLET_LOAD_BOUND_H
#define KORVANE_WALLET_LOAD_BOUND_H

#include <compat/memory_limits.h>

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
 *  its positions and their scripts, and of those the scripts too long to
 *  be held inline (more than SCRIPT_INLINE_BYTES, as a multisig's or a
 *  taproot output's), whose bytes are allocated apart. Sums stop at the
 *  largest count (a damaged file may name more than any memory). */
struct LoadSize {
    uint64_t keys{0};
    uint64_t scripts{0};
    uint64_t long_scripts{0};
    LoadSize& operator+=(const LoadSize& other)
    {
        constexpr uint64_t MOST = std::numeric_limits<uint64_t>::max();
        keys = other.keys > MOST - keys ? MOST : keys + other.keys;
        scripts = other.scripts > MOST - scripts ? MOST : scripts + other.scripts;
        long_scripts = other.long_scripts > MOST - long_scripts ? MOST : long_scripts + other.long_scripts;
        return *this;
    }
};
/** The script length a script holds without an allocation of its own. */
inline constexpr size_t SCRIPT_INLINE_BYTES = 28;

/** The memory a loaded key, a loaded script and a long script's outside
 *  bytes are counted at, before the margin: the key id in the manager's
 *  key map, the script in its script map and in the wallet's script
 *  index, and what the load expands ahead of recording at its peak.
 *  Measured by load_cost_tests (the growth of a load's peak resident
 *  memory between two sizes over the parent key only, the allocator kept
 *  to the arenas a process under an address-space limit has), per
 *  position, between 30,000 and 120,000 positions (the test's sizes) and
 *  between 40,000 and 160,000:
 *    one key, one script (wpkh)                     383 and 342 bytes
 *    2-of-2 wsh(multi()): two keys, a long script   575 and 498 bytes
 *    tr() with a leaf: two keys, a long script      574 and 511 bytes
 *    the stored keys of an import (wpkh)            519 and 506 bytes, of
 *      which a stored key's cache row (STORED_KEY_COST) is read before
 *      the count is made
 *  (the hash tables' steps make a size's figure differ); korvane-wallet's
 *  load of 1,100,000 one-key positions (eight records) grew its resident
 *  peak by 378 bytes a position and its mapped size by 565 MiB.
 *  The costs below and LOAD_COST_MARGIN_PERCENT more count 414 bytes a
 *  one-key position and 637 a two-key one: 8 and 11 percent above the
 *  largest figures measured, 21 and 25 above the others, and the working
 *  memory counted on top covers more than any size's difference. */
constexpr uint64_t LOADED_KEY_COST = 170;
constexpr uint64_t LOADED_SCRIPT_COST = 175;
constexpr uint64_t LONG_SCRIPT_COST = 16;
constexpr uint64_t LOAD_COST_MARGIN_PERCENT = 20;
/** What a stored key's cache row holds once read (the derived key in the
 *  record's cache), measured as above (136 to 223 bytes): already held
 *  when a wallet's load makes its count, and what a count made before the
 *  rows are read would add. */
constexpr uint64_t STORED_KEY_COST = 240;
/** What a load needs beside that, at most: the stacks of the threads it
 *  shares its work among (MAX_SHARDED_THREADS of them, and those of the
 *  steps inside), the unused tail of each allocator arena's last heap, the
 *  positions it expands ahead of recording them, the store's own caches.
 *  A load whose positions count m bytes counts m, at least
 *  LOAD_WORKING_MEMORY_LEAST and at most this, on top. Measured under an
 *  address-space limit (4 arenas, 15 processors): a load of 1,100,000
 *  one-key positions over the parent key only (eight records) grew the
 *  mapped size by 565 MiB, 364 MiB of it its positions' measure; the
 *  resident peak of the same load grew by about 400 MiB. */
constexpr uint64_t LOAD_WORKING_MEMORY = uint64_t{192} << 20;
constexpr uint64_t LOAD_WORKING_MEMORY_LEAST = uint64_t{32} << 20;

/** The help of LOADED_KEYS_OPTION, the node's and the wallet tool's. */
std::string LoadedKeysHelp();
/** The count cap: -walletloadkeys when set above 0 (or a test's); else
 *  none, and only memory bounds loads. */
std::optional<uint64_t> LoadedKeyCap();
/** The memory a load of size is counted to need, in bytes, with and
 *  without its working memory. */
uint64_t LoadMemoryNeeded(const LoadSize& size);
uint64_t LoadMemoryHeld(const LoadSize& size);

/** The room the limits leave the loads of this process: the smallest of
 *  limits' address_room and cgroup_room (each of which the memory the
 *  process holds has already taken from), and of machine_total less
 *  held_bytes (what the loaded wallets are counted at); less pending_bytes
 *  (what the loads in flight are counted to need and have not allocated
 *  yet). nullopt: no limit is known. */
std::optional<uint64_t> LoadRoom(const compat::MemoryLimits& limits, uint64_t held_bytes, uint64_t pending_bytes);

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
/** A top-up's count: what it adds, and what the records it counts hold
 *  once it is made. */
struct TopUpCount {
    LoadSize added;
    LoadSize after;
    TopUpCount& operator+=(const TopUpCount& other)
    {
        added += other.added;
        after += other.after;
        return *this;
    }
};
/** The memory a top-up of count is counted to need: what a load of the
 *  positions it adds holds (LoadMemoryNeeded of added), and each of their
 *  keys stored in the record's cache as a top-up stores it
 *  (STORED_KEY_COST and the margin). */
uint64_t TopUpMemoryNeeded(const TopUpCount& count);
/** Throws LoadBoundError ("Error: Unable to top up the keypool: ...")
 *  when a top-up adds keys and TopUpMemoryNeeded cannot fit in the room
 *  the limits leave now (-walletloadkeys does not bound top-ups). */
void CheckTopUpFits(const TopUpCount& count);
/** While one lives on a thread, CheckTopUpFits there lets every top-up by:
 *  its caller has checked all of them together (a wallet's refill checks
 *  its descriptors at once, so that it refills all of them or none). */
class TopUpsChecked
{
public:
    TopUpsChecked();
    ~TopUpsChecked();
    TopUpsChecked(const TopUpsChecked&) = delete;
    TopUpsChecked& operator=(const TopUpsChecked&) = delete;

private:
    bool m_outer;
};
/** The same rule as ReserveLoadedKeys, reserving nothing: throws the
 *  same LoadBoundError when a load of least (what its records hold at the
 *  least, e.g. one key and one script a position of their ranges, known
 *  from the descriptor records before their caches are read) would be
 *  refused. A load that passes is counted again whole when it reserves. */
void CheckLoadCanFit(const LoadSize& least);
/** Counts keys more as held, whatever the bound (a top-up). */
void AddLoadedKeys(uint64_t keys);
/** Counts keys fewer (a manager's maps emptied or destroyed). */
void ReleaseLoadedKeys(uint64_t keys);

/** Tests: the count cap from now on (0: the option's). */
void SetLoadedKeyCapForTesting(uint64_t cap);
/** Tests: the memory the process can get from now on, as the room of a
 *  limit (nullopt: the system's limits). */
void SetLoadMemoryForTesting(std::optional<uint64_t> bytes);
/** Tests: the limits read from now on (nullopt: the system's). */
void SetLoadLimitsForTesting(std::optional<compat::MemoryLimits> limits);

} // namespace wallet

#endif // KORVANE_WALLET_LOAD_BOUND_H
