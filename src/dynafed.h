// Dynamic-federation epochs: the chain is cut into epochs of
// dynamic_epoch_length blocks; each block proposes a parameter entry, and a
// non-null proposal made by at least four fifths of an epoch's blocks is in
// force from the first block of the next epoch. The first block of an epoch
// carries the entry in force in full, the others in compact form.
//
// These functions compute, from the previous block's entry, what the next
// header must carry. Callers hold the chain-state lock; the entries walked
// must not be trimmed. A dynamic_epoch_length of 0 is refused when the chain
// is built; should it reach these functions, no epoch ever ends: there is
// never a transition and the parameters in force are those of the genesis
// block.
#ifndef KORVANE_DYNAFED_H
#define KORVANE_DYNAFED_H

#include <primitives/block.h>

class CBlockIndex;
namespace Consensus {
struct Params;
}

/** Whether the block after pindexPrev starts an epoch with a winning
 *  proposal; winning_entry receives it, or a null entry when false. */
[[nodiscard]] bool NextBlockIsParameterTransition(const CBlockIndex* pindexPrev, const Consensus::Params& consensus,
                                                  ConsensusParamEntry& winning_entry);

/** The full entry in force for the block after pindexPrev (not null). An
 *  epoch that began before the deployment gets the entry standing for the
 *  chain's legacy settings. */
ConsensusParamEntry ComputeNextBlockFullCurrentParameters(const CBlockIndex* pindexPrev, const Consensus::Params& consensus);

/** The entry as the next header must carry it: full at an epoch start and
 *  right after the deployment activated, compact otherwise. */
ConsensusParamEntry ComputeNextBlockCurrentParameters(const CBlockIndex* pindexPrev, const Consensus::Params& consensus);

#endif // KORVANE_DYNAFED_H
