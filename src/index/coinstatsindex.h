// The coin statistics index: for every block of the indexed chain, the
// statistics of the unspent-output set after it (a MuHash of the whole set,
// coin count, bogo size, explicit amounts) and cumulative figures of where
// value entered the chain and where it left it for good.
//
// Database (indexes/coinstats/db): 't' + big-endian height → (block hash,
// CoinStatsEntry), 's' + block hash → entry for blocks taken off the chain
// while indexed, 'M' → the running MuHash (768 bytes), and the framework's
// 'B' locator. 'M' is written only in the commit batch beside 'B', so the
// two always describe the same block.
//
// The running members are touched only by the framework's writer threads,
// one at a time; LookUpStats may run on any thread.
#ifndef KORVANE_INDEX_COINSTATSINDEX_H
#define KORVANE_INDEX_COINSTATSINDEX_H

#include <consensus/amount.h>
#include <crypto/muhash.h>
#include <index/base.h>
#include <node/coinstats.h>
#include <serialize.h>
#include <uint256.h>

#include <memory>

class CBlockUndo;

/** One block's statistics: 128 bytes, fixed-width little-endian fields. */
struct CoinStatsEntry {
    uint256 muhash;
    uint64_t transaction_output_count{0};
    uint64_t bogo_size{0};
    CAmount total_amount{0};
    CAmount total_subsidy{0};
    CAmount total_unspendable_amount{0};
    CAmount total_prevout_spent_amount{0};
    CAmount total_new_outputs_ex_coinbase_amount{0};
    CAmount total_coinbase_amount{0};
    CAmount total_unspendables_genesis_block{0};
    CAmount total_unspendables_bip30{0};
    CAmount total_unspendables_scripts{0};
    CAmount total_unspendables_unclaimed_rewards{0};

    SERIALIZE_METHODS(CoinStatsEntry, obj)
    {
        READWRITE(obj.muhash, obj.transaction_output_count, obj.bogo_size, obj.total_amount, obj.total_subsidy, obj.total_unspendable_amount,
                  obj.total_prevout_spent_amount, obj.total_new_outputs_ex_coinbase_amount, obj.total_coinbase_amount,
                  obj.total_unspendables_genesis_block, obj.total_unspendables_bip30, obj.total_unspendables_scripts,
                  obj.total_unspendables_unclaimed_rewards);
    }

    friend bool operator==(const CoinStatsEntry&, const CoinStatsEntry&) = default;
};

/** Key of the running MuHash record. */
static constexpr uint8_t DB_MUHASH = 'M';

class CoinStatsIndex final : public BaseIndex
{
public:
    CoinStatsIndex(size_t cache_size, bool memory_only = false, bool wipe = false);
    ~CoinStatsIndex() override;

    /** Fills stats from the block's entry (hash, counts, amounts and the
     *  nine index totals); false when the index holds none. */
    [[nodiscard]] bool LookUpStats(const CBlockIndex* block_index, node::UtxoSetStats& stats) const;

    /** The block's entry, by height record first, then by hash record. */
    [[nodiscard]] static bool LookupEntry(const IndexDB& db, const CBlockIndex* block_index, CoinStatsEntry& entry);

protected:
    bool Init() override;
    bool WriteBlock(const CBlock& block, const CBlockIndex* pindex) override;
    bool CommitInternal(CDBWriteBatch& batch) override;
    bool Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip) override;
    IndexDB& GetDB() const override { return *m_db; }
    const char* GetName() const override { return "coinstatsindex"; }
    const CBlockIndex* StartingBlock(const CBlockLocator& locator) const override;

private:
    /** Adds (sign 1) or takes back (sign -1) the block's transactions:
     *  outputs enter or leave the set, spent coins leave or come back;
     *  the block's fee and claimed sums are added to fees and claimed.
     *  The undo data must cover the block's spending transactions. */
    void ApplyTransactions(const CBlock& block, const CBlockUndo& block_undo, const CBlockIndex* pindex, int sign, bool bip30, CAmount& fees,
                           CAmount& claimed);
    /** Undoes one block's effect on the running state (h ≥ 1). */
    bool ReverseBlock(const CBlock& block, const CBlockIndex* pindex);
    /** Applies or undoes the consensus UTXO recovery at its height. */
    void AdjustForUtxoRecovery(const CBlockUndo& block_undo, const CBlockIndex* pindex, bool apply);
    /** Reads the parent's entry (height record, else hash record). */
    bool ReadParentEntry(const CBlockIndex* pindex, const char* caller, CoinStatsEntry& entry) const;
    /** The running state as an entry. */
    CoinStatsEntry CurrentEntry();
    void LoadTotals(const CoinStatsEntry& entry);
    void ResetState();

    std::unique_ptr<IndexDB> m_db;
    MuHash3072 m_muhash;
    uint64_t m_transaction_output_count{0};
    uint64_t m_bogo_size{0};
    CAmount m_total_amount{0};
    CAmount m_total_subsidy{0};
    CAmount m_total_unspendable_amount{0};
    CAmount m_total_prevout_spent_amount{0};
    CAmount m_total_new_outputs_ex_coinbase_amount{0};
    CAmount m_total_coinbase_amount{0};
    CAmount m_total_unspendables_genesis_block{0};
    CAmount m_total_unspendables_bip30{0};
    CAmount m_total_unspendables_scripts{0};
    CAmount m_total_unspendables_unclaimed_rewards{0};
};

/** The node's coin statistics index; null unless -coinstatsindex is set. */
extern std::unique_ptr<CoinStatsIndex> g_coin_stats_index;

#endif // KORVANE_INDEX_COINSTATSINDEX_H
