// What a wallet derives on what stored records say: the look-ahead of an
// inactive HD chain to the index a used key's stored path names is bounded
// per extension, so a damaged or oversized number in a record costs a
// bounded amount of work, never the node. (What descriptor loads hold as a
// whole is bounded in load_bound.h.)
#ifndef KORVANE_WALLET_DERIVATION_CEILING_H
#define KORVANE_WALLET_DERIVATION_CEILING_H

#include <cstdint>

namespace wallet {

/** The largest range an import may name. */
constexpr uint64_t LOAD_DERIVATION_IMPORT_MAX = 1'000'000;
/** The key-pool room the bound allows above it, at least. */
constexpr int64_t LOAD_DERIVATION_POOL_ROOM = 100'000;
/** The largest import plus the larger of the room above and this process's
 *  key-pool target (-keypool): 1,100,000 by default. The most keys one
 *  extension of an inactive HD chain derives. */
uint64_t LoadDerivationCeiling();
/** Tests: the ceiling for the whole process from now on (0: the rule's). */
void SetLoadDerivationCeilingForTesting(uint64_t ceiling);

} // namespace wallet

#endif // KORVANE_WALLET_DERIVATION_CEILING_H
