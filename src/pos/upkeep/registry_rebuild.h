// Rebuilding the chain-derived maps of the stake registry from the
// unspent-output set at start-up (nothing of the registry is stored). The
// coin database is walked once with a cursor; the maps are built in fresh
// containers and installed with one StakeRegistry::ReplaceChainState, so a
// failed rebuild leaves the registry as it was.
//
// Genesis staking outputs count once, at height 0, after every start: when
// the chain does not connect its genesis outputs to the coin database (or
// the database holds no block yet), the rebuild adds them from the genesis
// block itself, so the replacement cannot drop the genesis stakes that
// start-up registered before it.
#ifndef KORVANE_POS_UPKEEP_REGISTRY_REBUILD_H
#define KORVANE_POS_UPKEEP_REGISTRY_REBUILD_H

class CBlock;
class CCoinsView;
namespace Consensus {
struct Params;
}

/** False, with nothing installed, when the database offers no cursor or a
 *  coin cannot be read. */
[[nodiscard]] bool RebuildStakeRegistry(const CCoinsView& coins_db, const CBlock& genesis, const Consensus::Params& params);

#endif // KORVANE_POS_UPKEEP_REGISTRY_REBUILD_H
