// The most keys one step of a wallet derives on what a stored record says:
// a load of a descriptor record from a cached parent key, or the look-ahead
// of an inactive HD chain to the index a used key's stored path names. A
// damaged number in a record can then cost a bounded amount of work, never
// the node.
#ifndef KORVANE_WALLET_DERIVATION_CEILING_H
#define KORVANE_WALLET_DERIVATION_CEILING_H

#include <cstdint>

namespace wallet {

/** The largest range an import may name. */
constexpr uint64_t LOAD_DERIVATION_IMPORT_MAX = 1'000'000;
/** The key-pool room a load allows above it, at least. */
constexpr int64_t LOAD_DERIVATION_POOL_ROOM = 100'000;

/** The most positions one load of a descriptor record derives from a
 *  cached parent key, and the most keys one extension of an inactive HD
 *  chain derives: the largest import plus the larger of the room above and
 *  this process's key-pool target (-keypool), 1,100,000 by default.
 *  Positions whose keys the cache stores are read and do not count. */
uint64_t LoadDerivationCeiling();
/** Tests: the ceiling for the whole process from now on (0: the rule's). */
void SetLoadDerivationCeilingForTesting(uint64_t ceiling);

} // namespace wallet

#endif // KORVANE_WALLET_DERIVATION_CEILING_H
