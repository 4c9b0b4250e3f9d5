// The private submission queue: transactions that create supervision
// records, handed by their issuer straight to this node so that a freeze
// cannot be outrun from the public mempool. They are never announced,
// relayed or put in the mempool; the node's own blocks take them first.
// Entries leave only when a block confirms them or when they expire
// unmined; nothing is kept across a restart. One mutex guards the entries,
// held by each operation for its own work only; no other lock is taken
// under it.
#ifndef KORVANE_SUPERVISION_SUBMIT_H
#define KORVANE_SUPERVISION_SUBMIT_H

#include <primitives/transaction.h>
#include <uint256.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CBlock;

/** Entries the queue holds at most. */
inline constexpr size_t kMaxPrivateSubmissions = 64;
/** An entry still unmined when a block this many heights above its
 *  submission height connects is dropped. */
inline constexpr int kPrivateSubmissionExpiryBlocks = 20;

struct PrivateSubmission {
    SharedTransaction tx;
    int32_t height; //!< the tip height when it was accepted
};

/** At least one output's script is a supervision record (a declaration
 *  does not count). */
[[nodiscard]] bool CreatesSupervisionRecord(const CTransaction& tx);

class PrivateSubmissionQueue
{
public:
    /** Appends the transaction; false with the reason when the queue is full
     *  (tested first) or already holds its txid. */
    [[nodiscard]] bool Add(const SharedTransaction& tx, int32_t height, std::string& error);
    /** A block at height connected: entries it holds are confirmed, entries
     *  kPrivateSubmissionExpiryBlocks or more below it expire. */
    void Update(const CBlock& block, int32_t height);
    /** The submission height of the queued txid; -1 when none. */
    int32_t HeightOf(const uint256& txid) const;
    /** The queued transactions in arrival order. */
    std::vector<SharedTransaction> Snapshot() const;
    size_t Size() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<PrivateSubmission> m_entries;
};

/** The node's queue, created on first use. */
PrivateSubmissionQueue& GetPrivateSubmissionQueue();

#endif // KORVANE_SUPERVISION_SUBMIT_H
