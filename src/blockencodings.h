// Rebuilding a block from its compact form (BIP 152): the compact block's
// prefilled transactions and short ids fill one slot per block position,
// matching candidates come from the pool's witness-hash list and then from
// the peer manager's ring of recently seen extra transactions, and FillBlock
// completes the block from the transactions a peer sent for the empty slots.
//
// Candidates are always looked up by witness hash, so a version-1 compact
// block (short ids of txids) only finds transactions without witness data;
// the others stay empty and are requested. Ambiguity is never guessed: two
// candidates for one short id, two equal short ids and an overfull bucket of
// the short-id table all leave the transactions (or the block) to be
// fetched.
//
// Calling order: construct, InitData once, HasTransactionAt any number of
// times, FillBlock once; anything else is an internal check failure
// (NonFatalCheckError). Peer data never throws: results are values. No lock
// of its own; InitData takes the pool's lock for its walk of the pool.
#ifndef KORVANE_BLOCKENCODINGS_H
#define KORVANE_BLOCKENCODINGS_H

#include <primitives/block.h>
#include <primitives/transaction.h>
#include <protocol.h>
#include <uint256.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CTxMemPool;

/** Most transactions a compact block handed to InitData may announce
 *  (decoded ones hold at most 65,535). */
inline constexpr size_t MAX_COMPACT_BLOCK_TXS = 100000;
/** Most short ids one bucket of the short-id table may hold. */
inline constexpr size_t MAX_SHORT_ID_BUCKET_ENTRIES = 12;

enum ReconstructResult {
    RECONSTRUCT_OK = 0,
    /** The data cannot belong to any valid block: the peer may be punished. */
    RECONSTRUCT_INVALID = 1,
    /** Not rebuildable from this data (short-id collision or a mutated
     *  transaction list): fetch the full block. */
    RECONSTRUCT_FAILED = 2,
    /** Assembled, but failed a context-free block check other than mutation. */
    RECONSTRUCT_CHECK_FAILED = 3,
};

/** The extra-transaction ring: (witness hash, transaction); unfilled slots
 *  hold no transaction. */
using ExtraTransactions = std::vector<std::pair<uint256, SharedTransaction>>;

class PartiallyDownloadedBlock
{
public:
    /** One slot per block position; empty while missing. */
    std::vector<SharedTransaction> txn_available;
    size_t n_prefilled{0};
    /** Slots filled by short-id matches, pool and extra ring together. */
    size_t n_from_mempool{0};
    /** Of those, from the extra ring (a lower bound). */
    size_t n_from_extra{0};
    /** Null before InitData and after FillBlock. */
    CBlockHeader header;

    explicit PartiallyDownloadedBlock(CTxMemPool* pool) : source_pool(pool) {}

    /** Fills what the compact block, the pool and the extra ring provide. */
    ReconstructResult InitData(const CBlockHeaderAndShortTxIDs& cmpctblock, const ExtraTransactions& extra_txn);
    /** Whether position index holds a transaction. */
    bool HasTransactionAt(size_t index) const;
    /** The transactions held, in position order, empty slots skipped. */
    std::vector<SharedTransaction> CollectAvailableTransactions() const;
    /** Completes block from vtx_missing (one per empty slot, in position
     *  order) and runs the context-free block checks, the proof checked when
     *  check_proof. Spends the object. */
    ReconstructResult FillBlock(CBlock& block, const std::vector<SharedTransaction>& vtx_missing, bool check_proof = true);

private:
    /** The pool searched by InitData; not owned. */
    CTxMemPool* source_pool;
};

#endif // KORVANE_BLOCKENCODINGS_H
