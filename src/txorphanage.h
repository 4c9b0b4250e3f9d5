// The orphan pool: transactions from peers whose inputs spend outputs the node
// does not know yet, kept for a while so they can be retried when a parent
// arrives.
//
// Bounded three ways: a transaction heavier than the standard weight limit is
// never stored, an orphan expires 20 minutes after it was added, and the
// caller caps the number of orphans (LimitOrphans evicts at random). Four
// indexes over one set of records change together: by txid, by witness id,
// by spent outpoint, and a vector for uniform random choice.
//
// Locks: every pool shares g_orphan_lock. The caller holds it for every call
// except HaveTx and EraseForBlock, which take it themselves. Broken internal
// invariants stop the program.
#ifndef KORVANE_TXORPHANAGE_H
#define KORVANE_TXORPHANAGE_H

#include <primitives/transaction.h>
#include <txrequest.h>
#include <uint256.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

class CBlock;

/** Guards every orphan pool. */
extern std::recursive_mutex g_orphan_lock;

class TxOrphanage
{
public:
    using NodeId = int64_t;

    /** Heaviest transaction stored (weight units). */
    static constexpr uint32_t MAX_ORPHAN_WEIGHT = 400000;
    /** Seconds an orphan lives after AddTx. */
    static constexpr int64_t ORPHAN_TX_EXPIRE_TIME = 20 * 60;
    /** Seconds between expiry sweeps, at least. */
    static constexpr int64_t ORPHAN_TX_EXPIRE_INTERVAL = 5 * 60;

    /** Store tx as an orphan from peer. False (nothing changes) for a txid
     *  already stored or a transaction heavier than MAX_ORPHAN_WEIGHT. */
    bool AddTx(const SharedTransaction& tx, NodeId peer);

    /** Remove the orphan with this txid: 1 when there was one, else 0. */
    int EraseTx(const uint256& txid);

    /** Remove every orphan received from peer. */
    void EraseForPeer(NodeId peer);

    /** Run the expiry sweep when due (the next sweep time is shared by all
     *  pools), then evict random orphans until at most max_orphans remain.
     *  Returns the number evicted at random; expired ones are not counted. */
    uint32_t LimitOrphans(uint32_t max_orphans);

    /** Add to work_set the txid of every orphan that spends an output of tx. */
    void AddChildrenToWorkSet(const CTransaction& tx, std::set<uint256>& work_set) const;

    /** The orphan and its peer, or (null, -1) when absent. */
    std::pair<SharedTransaction, NodeId> GetTx(const uint256& txid) const;

    /** Whether an orphan has this txid or, for a witness id, this witness id.
     *  Takes g_orphan_lock. */
    bool HaveTx(const GenTxid& gtxid) const;

    /** Remove every orphan that spends an outpoint some transaction of block
     *  spends: those included in it and those conflicting with it. Takes
     *  g_orphan_lock. */
    void EraseForBlock(const CBlock& block);

    size_t Size() const { return m_orphans.size(); }

    /** Check that the four indexes agree; a failure stops the program. */
    void SanityCheck() const;

    /** 3 x size without witness data + size with witness data. */
    static uint32_t Weight(const CTransaction& tx);

private:
    struct OrphanTx {
        SharedTransaction tx;
        NodeId from_peer;
        int64_t time_expire;
        size_t list_pos;
    };
    using OrphanMap = std::map<uint256, OrphanTx>;

    struct IteratorComparator {
        bool operator()(OrphanMap::iterator a, OrphanMap::iterator b) const { return &(*a) < &(*b); }
    };

    OrphanMap m_orphans;
    std::map<COutPoint, std::set<OrphanMap::iterator, IteratorComparator>> m_outpoint_to_orphan;
    std::vector<OrphanMap::iterator> m_orphan_list;
    std::map<uint256, OrphanMap::iterator> m_wtxid_to_orphan;
};

#endif // KORVANE_TXORPHANAGE_H
