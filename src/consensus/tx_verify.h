// Contextual transaction rules: whether a transaction's absolute lock time
// lets it into a block, the relative lock times its inputs ask for through
// their sequence numbers, and its signature-operation cost. Peg-in inputs
// spend no coin of this chain: they carry no sequence lock and take their
// spent script from the peg-in witness. Pure functions of their arguments;
// the callers hold the chain-state lock for the block index they pass.
#ifndef KORVANE_CONSENSUS_TX_VERIFY_H
#define KORVANE_CONSENSUS_TX_VERIFY_H

#include <cstdint>
#include <utility>
#include <vector>

class CBlockIndex;
class CTransaction;

/** A lock time below this is a block height, at or above it a time. */
static constexpr uint32_t LOCKTIME_THRESHOLD = 500000000;

/** Lock-time flag: enforce the relative locks of the sequence numbers. */
static constexpr unsigned int LOCKTIME_VERIFY_SEQUENCE = 1 << 0;

/** Sequence number bits: the lock is off, the lock counts time, its value. */
static constexpr uint32_t SEQUENCE_LOCKTIME_DISABLE_FLAG = 1U << 31;
static constexpr uint32_t SEQUENCE_LOCKTIME_TYPE_FLAG = 1U << 22;
static constexpr uint32_t SEQUENCE_LOCKTIME_MASK = 0x0000ffff;
/** Time locks count in units of 2^9 = 512 seconds. */
static constexpr int SEQUENCE_LOCKTIME_GRANULARITY = 9;

/** Whether tx may be in a block of this height and time. */
[[nodiscard]] bool IsFinalTx(const CTransaction& tx, int block_height, int64_t block_time);

/** The smallest height and time (-1: none) a block must exceed for tx's
 *  relative locks. prev_heights holds each input's coin height; the entries
 *  of disabled inputs become 0, those of peg-ins stay. Asserts one entry per
 *  input, and that each coin height lies at most one above block's height. */
[[nodiscard]] std::pair<int, int64_t> CalculateSequenceLocks(const CTransaction& tx, int flags, std::vector<int>& prev_heights,
                                                             const CBlockIndex& block);

/** Whether block satisfies the lock pair. Asserts block has a predecessor. */
[[nodiscard]] bool EvaluateSequenceLocks(const CBlockIndex& block, std::pair<int, int64_t> lock_pair);

/** EvaluateSequenceLocks of CalculateSequenceLocks. */
[[nodiscard]] bool SequenceLocks(const CTransaction& tx, int flags, std::vector<int>& prev_heights, const CBlockIndex& block);

/** Inexact signature operations of every input and output script. */
[[nodiscard]] unsigned int GetLegacySigOpCount(const CTransaction& tx);

#endif // KORVANE_CONSENSUS_TX_VERIFY_H
