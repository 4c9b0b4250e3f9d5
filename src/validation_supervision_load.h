// Start-up's supervision step, one call: with supervised assets configured
// (a positive activation height), flush the active chain state and rebuild
// the supervision registry from its coin database. Runs before the producer
// and the network start; takes g_chain_lock itself.
#ifndef KORVANE_VALIDATION_SUPERVISION_LOAD_H
#define KORVANE_VALIDATION_SUPERVISION_LOAD_H

#include <string>

class ChainstateManager;

/** false with error = "Failed to rebuild the supervision registry from the
 *  UTXO set" when the rebuild fails; true at once when supervision is off. */
[[nodiscard]] bool LoadSupervisionRegistry(ChainstateManager& chainman, std::string& error);

#endif // KORVANE_VALIDATION_SUPERVISION_LOAD_H
