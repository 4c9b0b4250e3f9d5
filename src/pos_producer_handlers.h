// The process-wide record of certified blocks by height: which blocks a
// quorum certificate is known for, filled by the committee gossip when a
// certificate passes its check (with or without a running producer), and
// the limits of the gossip's process-wide filters.
//
// Locks: RecordPosCertificate and CertifiedBlocksAt take g_chain_lock
// themselves (it is recursive, so callers may hold it already); never call
// them with a producer's round mutex held.
#ifndef KORVANE_POS_PRODUCER_HANDLERS_H
#define KORVANE_POS_PRODUCER_HANDLERS_H

#include <primitives/block.h>
#include <uint256.h>

#include <cstddef>
#include <cstdint>
#include <vector>

/** Heights the certified-block record keeps (the lowest go first). */
static constexpr size_t MAX_CERTIFIED_HEIGHTS = 200;

// Limits of the gossip filters and caches. A duplicate filter that passes
// its limit is emptied wholesale; a message seen again afterwards is new.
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

/** One certified block known at a height. */
struct CertifiedBlockSeen {
    uint256 hash;
    /** Steady-clock milliseconds when the certificate was first recorded. */
    int64_t seen_ms{0};
};

/** Records that a quorum certificate for hash is known at height; true
 *  when the pair is new. Takes g_chain_lock. */
bool RecordPosCertificate(const uint256& hash, int32_t height);
/** The certified blocks recorded at height, in the order they were first
 *  seen. Takes g_chain_lock. */
std::vector<CertifiedBlockSeen> CertifiedBlocksAt(int32_t height);

#endif // KORVANE_POS_PRODUCER_HANDLERS_H
