// Limits of the committee gossip's duplicate filters and caches, those of
// the producer's round state and the process-wide relay filter of nodes
// without a producer. Every filter is bounded: past its limit it is emptied
// wholesale (cheaper and simpler than ageing entries), and a message seen
// again after that is handled as new.
#ifndef KORVANE_POS_PRODUCER_HANDLERS_H
#define KORVANE_POS_PRODUCER_HANDLERS_H

#include <cstddef>
#include <cstdint>

/** Proposal gossip keys (OnProposal). */
static constexpr size_t MAX_SEEN_PROPOSALS = 20000;
/** Share gossip keys (OnShare). */
static constexpr size_t MAX_SEEN_SHARES = 200000;
/** Certificate gossip keys, of a producer and of the relay filter. */
static constexpr size_t MAX_SEEN_CERTIFICATES = 20000;
/** Proofs of possession already verified; emptied before an insert past it. */
static constexpr size_t MAX_VERIFIED_BLS_POPS = 4096;
/** Blocks whose body was requested; emptied before a new request past it. */
static constexpr size_t MAX_REQUESTED_PROPOSALS = 1000;
/** Certified headers kept, in each of the three certificate maps. */
static constexpr size_t MAX_KEPT_CERTIFICATES = 100;
/** Seconds before the same block's body may be requested again. */
static constexpr int64_t PROPOSAL_REQUEST_INTERVAL = 10;

#endif // KORVANE_POS_PRODUCER_HANDLERS_H
