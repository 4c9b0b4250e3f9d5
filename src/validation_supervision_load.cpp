/*
 * Brings the supervision registry in line with the active chain state's coins at start-up: flush,
 * rebuild, then log how many assets are supervised.
 */
#include <validation_supervision_load.h>

#include <chainparams.h>
#include <logging.h>
#include <supervision_registry.h>
#include <validation_chainstate.h>

bool LoadSupervisionRegistry(ChainstateManager& chainman, std::string& error)
{
    if (Params().GetConsensus().supervised_assets_height <= 0) return true;
    // Held across both the flush and the rebuild, so they work on one and the same active chain
    // state.
    ChainLock lock(g_chain_lock);
    CChainState& chainstate = chainman.GetActiveChainstate();
    // The rebuild walks the coin database, so every cached change goes first.
    chainstate.ForceFlushStateToDisk();
    if (!RebuildSupervisionRegistry(chainstate.CoinsDB())) {
        error = "Failed to rebuild the supervision registry from the UTXO set";
        return false;
    }
    LogPrintf("Supervision: registry loaded: %u supervised asset(s)\n", static_cast<unsigned>(GetSupervisionRegistry().SnapshotPolicies().size()));
    return true;
}
