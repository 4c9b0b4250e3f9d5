// The bounds on what a wallet derives and holds from stored numbers.
#include <wallet/derivation_ceiling.h>

#include <common/args.h>
#include <tinyformat.h>
#include <wallet/scriptpubkeyman.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace wallet {
namespace {

/** Set by tests in place of the ceiling; 0: none. */
std::atomic<uint64_t> g_load_derivation_ceiling_override{0};
/** The keys the descriptor managers of this process hold. */
std::atomic<uint64_t> g_loaded_keys{0};
} // namespace

uint64_t LoadDerivationCeiling()
{
    if (const uint64_t set = g_load_derivation_ceiling_override.load()) return set;
    const int64_t target =
        std::clamp<int64_t>(g_args.GetIntArg("-keypool", DEFAULT_KEYPOOL_SIZE), 1, std::numeric_limits<int32_t>::max());
    return LOAD_DERIVATION_IMPORT_MAX + uint64_t(std::max<int64_t>(target, LOAD_DERIVATION_POOL_ROOM));
}

uint64_t LoadedKeyBound()
{
    if (const uint64_t set = g_load_derivation_ceiling_override.load()) return set;
    const int64_t option = g_args.GetIntArg(LOADED_KEYS_OPTION, 0);
    return option > 0 ? uint64_t(option) : LoadDerivationCeiling();
}

std::string LoadedKeysHelp()
{
    return tinyformat::format("Refuse to load a wallet when the keys of the loaded wallets (every descriptor of each) would then "
                              "pass <n> (default: %u plus the larger of %u and -keypool)",
                              LOAD_DERIVATION_IMPORT_MAX, LOAD_DERIVATION_POOL_ROOM);
}

void SetLoadDerivationCeilingForTesting(uint64_t ceiling) { g_load_derivation_ceiling_override.store(ceiling); }

uint64_t LoadedKeysHeld() { return g_loaded_keys.load(); }

bool ReserveLoadedKeys(uint64_t keys, uint64_t& held)
{
    const uint64_t bound = LoadedKeyBound();
    held = g_loaded_keys.load();
    do {
        if (held > bound || keys > bound - held) return false;
    } while (!g_loaded_keys.compare_exchange_weak(held, held + keys));
    return true;
}

void AddLoadedKeys(uint64_t keys) { g_loaded_keys.fetch_add(keys); }

void ReleaseLoadedKeys(uint64_t keys) { g_loaded_keys.fetch_sub(keys); }

LoadBoundError LoadBoundRefusal(uint64_t wanted, uint64_t held, uint64_t bound)
{
    return LoadBoundError(tinyformat::format(
        "Error: Unable to expand wallet descriptor from cache: the load would hold at least %u more keys beside the %u the loaded wallets "
        "hold, past the bound of %u keys for loaded wallets (%s=<n> raises it)",
        wanted, held, bound, LOADED_KEYS_OPTION));
}

} // namespace wallet
