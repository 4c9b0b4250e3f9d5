// The bound on what a wallet derives from stored numbers.
#include <wallet/derivation_ceiling.h>

#include <common/args.h>
#include <wallet/scriptpubkeyman.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace wallet {
namespace {

/** Set by tests in place of the ceiling; 0: none. */
std::atomic<uint64_t> g_load_derivation_ceiling_override{0};
} // namespace

uint64_t LoadDerivationCeiling()
{
    if (const uint64_t set = g_load_derivation_ceiling_override.load()) return set;
    const int64_t target =
        std::clamp<int64_t>(g_args.GetIntArg("-keypool", DEFAULT_KEYPOOL_SIZE), 1, std::numeric_limits<int32_t>::max());
    return LOAD_DERIVATION_IMPORT_MAX + uint64_t(std::max<int64_t>(target, LOAD_DERIVATION_POOL_ROOM));
}

void SetLoadDerivationCeilingForTesting(uint64_t ceiling) { g_load_derivation_ceiling_override.store(ceiling); }

} // namespace wallet
