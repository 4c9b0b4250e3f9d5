// Stake and history put in place before any block is connected: the parser
// of one -staker spec, the process-wide static checkpoint table (height ->
// block hash, at most one hash per height) that a block at that height must
// match, and the registration of the genesis block's staking outputs. Chain
// construction fills the first two on the start-up thread; validation and
// RPC read the table from any thread. The table's mutex and the registry's
// are never held together.
#ifndef KORVANE_POS_CONFIGURED_H
#define KORVANE_POS_CONFIGURED_H

#include <uint256.h>

class CBlock;

#include <map>
#include <string>

class StakeRegistry;

/** Parses "<pubkeyhex>:<weight>" or "<pubkeyhex>:<weight>:<blspubkeyhex>:<pophex>"
 *  and stores it in registry. False with error set, and nothing stored, on
 *  a malformed spec. A BLS key is stored only when its proof of possession
 *  verifies: committee certificates aggregate registry keys as proven, so an
 *  unproven (rogue) key could forge them. */
[[nodiscard]] bool AddConfiguredStaker(StakeRegistry& registry, const std::string& spec, std::string& error);

/** Adds (height, hash) to the table. False with error set for a negative
 *  height or a height that holds another hash; the same pair again succeeds. */
[[nodiscard]] bool AddStaticCheckpoint(int height, const uint256& hash, std::string& error);
/** Empties the table. */
void ClearStaticCheckpoints();
/** A copy of the table. */
std::map<int, uint256> GetStaticCheckpoints();

/** Adds every staking output of the genesis block to the registry at
 *  height 0, with its BLS registration when it carries one. */
void RegisterGenesisStakes(StakeRegistry& registry, const CBlock& genesis);

#endif // KORVANE_POS_CONFIGURED_H
