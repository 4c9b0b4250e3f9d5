// Block disconnection: the tip block is taken off a chain state with its
// undo data. Its outputs leave the coin set, the coins its inputs spent come
// back, its peg-in claims are released, the one-time UTXO recovery of the
// recovery height is reversed, the tip moves to the parent and the stake
// registry forgets the block. The block's transactions are collected in a
// DisconnectedBlockTransactions pool for the transaction pool.
//
// DisconnectBlock works on any coins view that is at the block (replay and
// start-up verification undo blocks on private views); DisconnectTip is the
// chain state's operation (declared with the chain state). All of it runs
// under g_chain_lock. Undo data that does not line up with its block is a
// failure value, never an assertion.
#ifndef KORVANE_VALIDATION_DISCONNECT_H
#define KORVANE_VALIDATION_DISCONNECT_H

#include <coins.h>
#include <fedpegscript.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <uint256.h>
#include <validation_chainstate.h>

#include <cstddef>
#include <list>
#include <map>
#include <vector>

class CBlockIndex;
class CBlockUndo;

/** The outcome of undoing a block or one input. */
enum class UndoResult {
    UNDO_CLEAN = 0,   //!< the view was exactly as the undo data expected
    UNDO_UNCLEAN = 1, //!< carried out, but the view was not as expected
    UNDO_FAILED = 2,  //!< not possible; the view must be discarded
};

/** The transactions of disconnected blocks, kept in insertion order and by
 *  id until a reorganisation is over and they are offered to the
 *  transaction pool. Whoever owns one empties it before destroying it. */
class DisconnectedBlockTransactions
{
public:
    /** Dynamic usage above which the earliest entries are dropped. */
    static constexpr size_t MAX_DYNAMIC_USAGE = 20'000'000;
    /** Bookkeeping bytes counted per queued transaction. */
    static constexpr size_t ENTRY_OVERHEAD = 80;

    DisconnectedBlockTransactions() = default;
    DisconnectedBlockTransactions(const DisconnectedBlockTransactions&) = delete;
    DisconnectedBlockTransactions& operator=(const DisconnectedBlockTransactions&) = delete;
    ~DisconnectedBlockTransactions();

    /** Adds tx at the back; a transaction already queued is not added again. */
    void AddTransaction(const SharedTransaction& tx);
    /** Removes every transaction of block (by id); used when it connects. */
    void RemoveForBlock(const std::vector<SharedTransaction>& vtx);
    /** Drops and returns the earliest transaction (null when empty). */
    SharedTransaction PopEarliest();
    /** Empties the pool, returning the transactions in insertion order. */
    std::vector<SharedTransaction> TakeAll();

    [[nodiscard]] bool Empty() const { return m_queue.empty(); }
    [[nodiscard]] size_t Size() const { return m_queue.size(); }
    [[nodiscard]] bool Contains(const uint256& txid) const { return m_by_id.count(txid) != 0; }
    [[nodiscard]] size_t DynamicUsage() const { return ENTRY_OVERHEAD * m_queue.size() + m_inner_usage; }

    /** The memory a queued transaction is counted for. */
    static size_t TransactionUsage(const CTransaction& tx);

private:
    std::list<SharedTransaction> m_queue;
    std::map<uint256, std::list<SharedTransaction>::iterator> m_by_id;
    size_t m_inner_usage{0};
};

/** Restores the coin one input spent (or releases its peg-in claim). */
[[nodiscard]] UndoResult ApplyTxInUndo(Coin undo, CCoinsViewCache& view, const COutPoint& out, const CTxIn& input,
                                       const CWitnessStack& pegin_witness, const FedpegScriptList& fedpeg_scripts);

/** Undoes block (entry pindex) on view, whose best block must be the block;
 *  on success the view's best block is the parent. The undo data is read
 *  from the block files. */
[[nodiscard]] UndoResult DisconnectBlock(const node::BlockManager& blockman, const CBlock& block, const CBlockIndex* pindex,
                                         CCoinsViewCache& view);
/** The same with the undo data given (it is consumed). */
[[nodiscard]] UndoResult DisconnectBlockWithUndo(const CBlock& block, const CBlockIndex* pindex, CCoinsViewCache& view,
                                                 CBlockUndo blockundo);

#endif // KORVANE_VALIDATION_DISCONNECT_H
