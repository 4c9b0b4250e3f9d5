// What a wallet derives and holds on what stored records say. Loads are
// bounded as a whole: the keys the descriptor managers of this process hold
// (every record of every loaded wallet, top-ups included) stay within one
// bound, and a load that would pass it is refused before it expands
// anything. The look-ahead of an inactive HD chain to the index a used
// key's stored path names is bounded per extension. A damaged or oversized
// number in a record then costs a bounded amount of work, never the node.
#ifndef KORVANE_WALLET_DERIVATION_CEILING_H
#define KORVANE_WALLET_DERIVATION_CEILING_H

#include <cstdint>
#include <stdexcept>
#include <string>

namespace wallet {

/** The largest range an import may name. */
constexpr uint64_t LOAD_DERIVATION_IMPORT_MAX = 1'000'000;
/** The key-pool room the bound allows above it, at least. */
constexpr int64_t LOAD_DERIVATION_POOL_ROOM = 100'000;
/** The option that sets the bound on the keys loaded wallets hold. */
inline constexpr const char* LOADED_KEYS_OPTION = "-walletloadkeys";
/** The same as the help lists it. */
inline constexpr const char* LOADED_KEYS_ARG = "-walletloadkeys=<n>";

/** The largest import plus the larger of the room above and this process's
 *  key-pool target (-keypool): 1,100,000 by default. The most keys one
 *  extension of an inactive HD chain derives, and the default of
 *  LoadedKeyBound(). */
uint64_t LoadDerivationCeiling();
/** The most keys the descriptor managers of this process hold for a load
 *  to go ahead: -walletloadkeys when set above 0, else
 *  LoadDerivationCeiling(). */
uint64_t LoadedKeyBound();
/** The help of LOADED_KEYS_OPTION, the node's and the wallet tool's. */
std::string LoadedKeysHelp();
/** Tests: the ceiling (and the bound) for the whole process from now on
 *  (0: the rule's). */
void SetLoadDerivationCeilingForTesting(uint64_t ceiling);

/** The keys the descriptor managers of this process hold now. */
uint64_t LoadedKeysHeld();
/** Counts keys more as held when that stays within LoadedKeyBound() and
 *  returns true; else counts nothing, returns false and gives the keys
 *  held in held. */
bool ReserveLoadedKeys(uint64_t keys, uint64_t& held);
/** Counts keys more as held, whatever the bound (a top-up). */
void AddLoadedKeys(uint64_t keys);
/** Counts keys fewer (a manager's maps emptied or destroyed). */
void ReleaseLoadedKeys(uint64_t keys);

/** A load refused because it would pass the bound; what() says so, which
 *  bound and the option that raises it. */
class LoadBoundError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
/** The refusal of a load that wants wanted keys beside held, past bound. */
LoadBoundError LoadBoundRefusal(uint64_t wanted, uint64_t held, uint64_t bound);

} // namespace wallet

#endif // KORVANE_WALLET_DERIVATION_CEILING_H
