// Block templates: the next block on the active tip, filled with the node's
// private supervision submissions and the best mempool packages, with its
// coinbase (one fee output per fee asset, the caller's commitment outputs,
// the witness commitment) and header (version, time, proof challenge,
// proof-of-stake slot time, parent-chain anchor), checked against the
// consensus rules before it is handed out.
//
// A BlockTemplateBuilder is used by one thread at a time. CreateNewBlock
// takes g_chain_lock and then the mempool's lock for the whole call; it
// throws std::runtime_error with a "CreateNewBlock: ..." text when no
// template can be made, and returns null only when the committee's MuSig2
// key cannot be aggregated. On a proof-of-stake chain a template that fails
// the consensus test is built again with the coinbase alone.
#ifndef KORVANE_NODE_MINER_H
#define KORVANE_NODE_MINER_H

#include <consensus/amount.h>
#include <dynafed.h>
#include <policy/feerate.h>
#include <pos/record_check_context.h>
#include <primitives/asset.h>
#include <primitives/block.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <script/script.h>
#include <txmempool.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class CBlockIndex;
class CChainParameters;
class CChainState;
class ChainstateManager;
namespace Consensus {
struct Params;
}

namespace node {

/** The weight and sigop cost kept back for the coinbase. */
inline constexpr uint64_t COINBASE_WEIGHT_RESERVE = 4000;
inline constexpr int64_t COINBASE_SIGOPS_RESERVE = 400;
/** Default -blockmintxfee, base units per 1000 virtual bytes. */
inline constexpr CAmount DEFAULT_BLOCK_MIN_TX_FEE = 100;
/** Default -printpriority. */
inline constexpr bool DEFAULT_PRINTPRIORITY = false;

struct BlockTemplate {
    CBlock block;
    /** Per transaction: 0 the negated fee of the first coinbase fee output;
     *  a mempool transaction its fee in its own fee asset; a supervision
     *  submission 0. */
    std::vector<CAmount> vTxFees;
    /** Per transaction: 0 four times the coinbase's legacy sigop count; a
     *  mempool transaction its entry's sigop cost; a submission four times
     *  its legacy count. */
    std::vector<int64_t> vTxSigOpsCost;
    /** The 38-byte witness commitment script added to the coinbase (empty
     *  when it carried one already). */
    std::vector<unsigned char> vchCoinbaseCommitment;
};

/** Weight and transaction count of the most recent selection; unset until
 *  the first template. Written under g_chain_lock. */
extern std::optional<int64_t> g_last_template_weight;
extern std::optional<int64_t> g_last_template_tx_count;

/** Serialized size without witness data x 3 + size with witness data. */
[[nodiscard]] uint64_t TemplateBlockWeight(const CBlock& block);

/** Adds the witness commitment output (policy asset, value 0, 6a 24 aa 21 a9
 *  ed + 32-byte hash) to the coinbase when it has none, then sets the
 *  witness nonce. Returns the added script, or empty when one was there. */
std::vector<unsigned char> AppendWitnessCommitment(CBlock& block, const CBlockIndex* pindexPrev, const Consensus::Params& consensus);

/** Gives a committed coinbase without any witness data its 32-byte zero
 *  witness nonce once the height after pindexPrev (may be null) reaches the
 *  witness height. */
void SetCoinbaseWitnessNonce(CBlock& block, const CBlockIndex* pindexPrev, const Consensus::Params& consensus);

/** Raises the header time to the latest of the parent's median time past +
 *  1, the adjusted time and (with a proof-of-stake block spacing) the
 *  parent's time plus the spacing; never lowers it. On chains that allow
 *  minimum-difficulty blocks it also sets the bits again. Returns the
 *  change of the time in seconds. */
int64_t UpdateBlockTime(CBlockHeader& block, const Consensus::Params& consensus, const CBlockIndex* prev);

/** Rewrites the coinbase script as the height, then the counter, and
 *  recomputes the merkle root. The counter restarts at 0 on a new parent
 *  and is raised before use. Caller holds g_chain_lock. */
void BumpCoinbaseExtraNonce(CBlock& block, const CBlockIndex* pindexPrev, unsigned int& extra_nonce);

/** Drops the coinbase's witness commitment, appends a fresh one for the
 *  block's current transactions and recomputes the merkle root. Takes
 *  g_chain_lock for the parent lookup. */
void RebuildCoinbaseCommitments(CBlock& block, ChainstateManager& chainman);

/** Package order: true when a goes first. Each side is rated by the lower of
 *  its own and its with-ancestors fee rate over discounted sizes; ties go
 *  to the smaller txid. */
struct AncestorRating {
    CAmount own_fee;
    int64_t own_size;
    CAmount fees_with_ancestors;
    int64_t size_with_ancestors;
    const uint256* txid;
};
[[nodiscard]] bool CompareByAncestorFeeRate(const AncestorRating& a, const AncestorRating& b);
[[nodiscard]] AncestorRating RatingOf(const CTxMemPoolEntry& entry);

/** An entry some of whose ancestors are in the template already: its
 *  with-ancestors totals less those ancestors. */
struct AdjustedPackageEntry {
    txiter iter;
    uint64_t nSizeWithAncestors;
    uint64_t nDiscountSizeWithAncestors;
    CAmount nModFeesWithAncestors;
    int64_t nSigOpCostWithAncestors;

    explicit AdjustedPackageEntry(txiter entry)
        : iter(entry), nSizeWithAncestors(entry->GetSizeWithAncestors()),
          nDiscountSizeWithAncestors(uint64_t(entry->GetDiscountSizeWithAncestors())),
          nModFeesWithAncestors(entry->GetModFeesWithAncestors()), nSigOpCostWithAncestors(entry->GetSigOpCostWithAncestors())
    {
    }
};
[[nodiscard]] AncestorRating RatingOf(const AdjustedPackageEntry& entry);

class AdjustedPackageSet;

class BlockTemplateBuilder
{
public:
    BlockTemplateBuilder(CChainState& chainstate, const CTxMemPool& mempool, const CChainParameters& params);
    ~BlockTemplateBuilder();

    /** The next block on the active tip paying payout_script; see the file
     *  comment for errors. min_tx_age: pool transactions younger than this
     *  stay out (not negative). */
    std::unique_ptr<BlockTemplate> CreateNewBlock(const CScript& payout_script, std::chrono::seconds min_tx_age = std::chrono::seconds{0},
                                                  const std::optional<ConsensusParamEntry>& proposed_entry = std::nullopt,
                                                  const std::optional<std::vector<CScript>>& commitments = std::nullopt,
                                                  const std::optional<CPubKey>& proposer = std::nullopt,
                                                  const std::optional<std::vector<unsigned char>>& vrf_proof = std::nullopt,
                                                  const std::optional<std::vector<CPubKey>>& committee = std::nullopt);

    /** The transaction selection of CreateNewBlock alone on the active tip
     *  (submissions, then pool packages), without coinbase, header or
     *  consensus test; returns the packages taken. For measurements. Takes
     *  the locks as CreateNewBlock does. */
    int SelectForTemplate(std::chrono::seconds min_tx_age = std::chrono::seconds{0});

    /** The weight limit after its clamps. */
    [[nodiscard]] uint64_t MaxWeight() const { return m_max_weight; }
    [[nodiscard]] CFeeRate MinFeeRate() const { return m_min_fee_rate; }

    /** Whether a package of size virtual bytes and sigops sigop cost still
     *  fits (both limits strict). */
    [[nodiscard]] bool FitsBlockLimits(uint64_t size, int64_t sigops) const;

    // Running totals of the template under construction (for callers that
    // report them and for tests).
    [[nodiscard]] uint64_t BlockWeight() const { return nBlockWeight; }
    [[nodiscard]] uint64_t BlockTxCount() const { return nBlockTx; }
    [[nodiscard]] int64_t BlockSigOpsCost() const { return nBlockSigOpsCost; }
    [[nodiscard]] const AssetAmountMap& BlockFees() const { return m_block_fees; }
    [[nodiscard]] const RecordCheckContext& RecordState() const { return *m_record_state; }

private:
    void ResetTemplateState();
    /** A fresh template on tip: the totals reset, a coinbase placeholder
     *  with its fee and sigop slots, the height and lock-time cutoff. */
    void StartTemplate(const CBlockIndex* tip);
    /** The selection: private submissions from the supervision height on,
     *  then pool packages. */
    void SelectTransactions(std::chrono::seconds min_tx_age, int& packages_selected, int& descendants_updated);
    std::unique_ptr<BlockTemplate> CreateNewBlockInner(const CScript& payout_script, std::chrono::seconds min_tx_age,
                                                       const std::optional<ConsensusParamEntry>& proposed_entry,
                                                       const std::optional<std::vector<CScript>>& commitments,
                                                       const std::optional<CPubKey>& proposer,
                                                       const std::optional<std::vector<unsigned char>>& vrf_proof,
                                                       const std::optional<std::vector<CPubKey>>& committee);

    void addSupervisionSubmissions();
    void SelectPackages(std::chrono::seconds min_tx_age, int& packages_selected, int& descendants_updated);
    [[nodiscard]] bool TestPackageTransactions(const EntrySet& package) const;
    [[nodiscard]] bool TestPackageBlockRules(const std::vector<txiter>& package, RecordCheckContext& trial) const;
    void AddToBlock(txiter entry);
    int UpdateDescendantsOfAdded(const EntrySet& added, AdjustedPackageSet& adjusted) const;
    [[nodiscard]] static std::vector<txiter> OrderPackage(const EntrySet& package);
    [[nodiscard]] bool IsCandidateSkipped(txiter entry, const AdjustedPackageSet& adjusted, const EntrySet& failed) const;
    void DropIncludedEntries(EntrySet& entries) const;

    std::unique_ptr<BlockTemplate> pblocktemplate;
    bool fIncludeWitness{false};
    uint64_t m_max_weight;
    CFeeRate m_min_fee_rate;
    uint64_t nBlockWeight{0};
    uint64_t nBlockTx{0};
    int64_t nBlockSigOpsCost{0};
    AssetAmountMap m_block_fees;
    EntrySet inBlock;
    std::shared_ptr<RecordCheckContext> m_record_state;
    std::set<COutPoint> m_submission_spent;
    bool m_without_transactions{false};
    int nHeight{0};
    int64_t m_lock_time_cutoff{0};

    const CChainParameters& chainparams;
    const CTxMemPool& m_mempool;
    CChainState& m_chainstate;
};

} // namespace node

#endif // KORVANE_NODE_MINER_H
