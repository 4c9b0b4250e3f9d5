// Stake and history configured before any block is connected: the parser
// of one -staker spec and the process-wide static checkpoint table
// (height -> block hash, at most one hash per height) that a block at that
// height must match. Chain construction fills both on the start-up thread;
// validation and RPC read the table from any thread.
#ifndef KORVANE_POS_CONFIGURED_H
#define KORVANE_POS_CONFIGURED_H

#include <uint256.h>

#include <map>
#include <string>

class StakeRegistry;

/** Parses "<pubkeyhex>:<weight>" or "<pubkeyhex>:<weight>:<blspubkeyhex>:<pophex>"
 *  and stores it in registry. False with error set, and nothing stored, on
 *  a malformed spec. The proof of possession is checked for its size only. */
[[nodiscard]] bool AddConfiguredStaker(StakeRegistry& registry, const std::string& spec, std::string& error);

/** Adds (height, hash) to the table. False with error set for a negative
 *  height or a height that holds another hash; the same pair again succeeds. */
[[nodiscard]] bool AddStaticCheckpoint(int height, const uint256& hash, std::string& error);
/** Empties the table. */
void ClearStaticCheckpoints();
/** A copy of the table. */
std::map<int, uint256> GetStaticCheckpoints();

#endif // KORVANE_POS_CONFIGURED_H
