// The block tree and the active chain: every known header is a CBlockIndex
// linked towards the genesis block through pprev, with a skip pointer to an
// older ancestor that makes ancestor lookup logarithmic; CChain is the active
// chain as a vector of entries by height; CBlockLocator names a chain to a
// peer by a thinning list of hashes.
//
// Every operation here reads the block tree: callers hold the chain-state
// lock. CChain::SetTip and the writers of an entry must not run beside
// readers of the same chain or entry. A broken tree invariant (a gap below an
// entry, two entries without a common ancestor, reading a trimmed entry's
// stripped fields) stops the program with the condition's text; it cannot be
// reached from peer data once chain storage has linked the tree.
#ifndef KORVANE_CHAIN_H
#define KORVANE_CHAIN_H

#include <arith_uint256.h>
#include <flatfile.h>
#include <primitives/block.h>
#include <primitives/block_locator.h>
#include <script/script.h>
#include <uint256.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Consensus {
struct Params;
}

class BlockIndexStore;

/** Stops the program for a broken invariant of the block tree, naming the
 *  condition, the source file, the line and the function. */
[[noreturn]] void ChainInvariantFailed(const char* condition, const char* file, int line, const char* func);

#define KORVANE_CHAIN_CHECK(cond) \
    ((cond) ? (void)0 : ChainInvariantFailed(#cond, __FILE__, __LINE__, __func__))

/** An optional value held on the heap: an entry without it costs one
 *  pointer, so trimming an entry's header fields frees their memory. Copies
 *  are deep. */
template <typename T>
class HeapOptional
{
    std::unique_ptr<T> m_value;

public:
    HeapOptional() = default;
    HeapOptional(std::nullopt_t) {}
    HeapOptional(const T& value) : m_value(std::make_unique<T>(value)) {}
    HeapOptional(const HeapOptional& other) : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr) {}
    HeapOptional(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(const HeapOptional& other)
    {
        if (this != &other) m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    HeapOptional& operator=(HeapOptional&&) noexcept = default;
    HeapOptional& operator=(const T& value)
    {
        m_value = std::make_unique<T>(value);
        return *this;
    }
    HeapOptional& operator=(std::nullopt_t)
    {
        m_value.reset();
        return *this;
    }

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    void reset() { m_value.reset(); }
    /** The value; only when has_value(). */
    const T& operator*() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T* operator->() const { return m_value.get(); }
    T* operator->() { return m_value.get(); }
};

/** Height of the skip pointer of an entry at height: 0 below 2; for even
 *  heights the height with its lowest set bit cleared; for odd heights one
 *  above the twice-cleared height − 1. Stored skip pointers follow this
 *  rule, so it must never change. */
int GetSkipHeight(int height);

/** Validity level (low three bits of nStatus) and flags of an entry. */
enum BlockStatus : uint32_t {
    BLOCK_VALID_UNKNOWN = 0,
    BLOCK_VALID_RESERVED = 1,
    /** Header accepted and linked into the tree. */
    BLOCK_VALID_TREE = 2,
    /** Block data received and stored. */
    BLOCK_VALID_TRANSACTIONS = 3,
    BLOCK_VALID_CHAIN = 4,
    /** Connected once. */
    BLOCK_VALID_SCRIPTS = 5,
    BLOCK_VALID_MASK = 7,

    BLOCK_HAVE_DATA = 8,
    BLOCK_HAVE_UNDO = 16,
    BLOCK_HAVE_MASK = BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO,

    BLOCK_FAILED_VALID = 32,
    BLOCK_FAILED_CHILD = 64,
    BLOCK_FAILED_MASK = BLOCK_FAILED_VALID | BLOCK_FAILED_CHILD,

    BLOCK_OPT_WITNESS = 128,
    BLOCK_ASSUMED_VALID = 256,
    /** The failure came from the anchor watcher. */
    BLOCK_ANCHOR_INVALIDATED = 512,
    /** The quorum-certificate verdict is recorded in BLOCK_CERTIFIED. */
    BLOCK_CERT_KNOWN = 1024,
    BLOCK_CERTIFIED = 2048,
};

/** One entry of the block tree. */
class CBlockIndex
{
public:
    /** The block hash; owned by the container that owns the entry. */
    const uint256* phashBlock{nullptr};
    /** Parent; null only for the genesis entry. */
    CBlockIndex* pprev{nullptr};
    /** An older ancestor (at GetSkipHeight(nHeight)); null before BuildSkip. */
    CBlockIndex* pskip{nullptr};
    int nHeight{0};
    /** The blk/rev file pair holding the block and its undo data. */
    int nFile{0};
    /** Offset of the block body in its blk file (after the record header). */
    unsigned int nDataPos{0};
    /** Offset of the undo body in the rev file. */
    unsigned int nUndoPos{0};
    /** Total work of the chain up to and including this entry. */
    arith_uint256 nChainWork;
    /** Transactions in the block; 0 until its data arrived. */
    unsigned int nTx{0};
    /** Transactions in the chain up to here; 0 while any block of it lacks data. */
    unsigned int nChainTx{0};
    /** BlockStatus bits. */
    uint32_t nStatus{0};
    int32_t nVersion{0};
    uint256 hashMerkleRoot;
    uint32_t nTime{0};
    uint32_t nBits{0};
    uint32_t nNonce{0};
    uint32_t m_anchor_height{0};
    uint256 m_anchor_hash;
    /** Largest nTime of this entry and all of its ancestors. */
    uint32_t nTimeMax{0};
    /** Arrival order of full block data; 0 for loaded entries. */
    int32_t nSequenceId{0};
    /** Committee countersignatures recorded for the block (proof of stake). */
    uint16_t m_pos_countersigs{0};
    /** Tie-break from the leader's VRF output; lower is better, all ones unknown. */
    uint64_t m_vrf_priority{~uint64_t{0}};
    bool m_pos_certified{false};
    bool m_pos_certified_known{false};
    /** Quorum required at the child height; -1 unknown. */
    int32_t m_next_quorum{-1};
    /** proof, m_dynafed_params and m_signblock_witness were dropped from memory. */
    bool m_trimmed{false};
    /** Set when trimmed: whether the dropped dynamic-federation pair was non-null. */
    bool m_trimmed_dynafed_block{false};
    /** The entry is in the block-tree database, so its full form can be reloaded. */
    bool m_stored{false};
    // The header fields that trimming drops; empty while m_trimmed is set.
    HeapOptional<CProof> proof;
    HeapOptional<DynamicFederationParams> m_dynafed_params;
    HeapOptional<CWitnessStack> m_signblock_witness;

    CBlockIndex() = default;
    /** An entry of a header: its header fields, otherwise a default entry. */
    explicit CBlockIndex(const CBlockHeader& block);

    /** {nFile, nDataPos} when the data is stored, else null. */
    FlatFilePos GetBlockPos() const
    {
        if (nStatus & BLOCK_HAVE_DATA) return FlatFilePos(nFile, nDataPos);
        return FlatFilePos();
    }
    /** {nFile, nUndoPos} when the undo data is stored, else null. */
    FlatFilePos GetUndoPos() const
    {
        if (nStatus & BLOCK_HAVE_UNDO) return FlatFilePos(nFile, nUndoPos);
        return FlatFilePos();
    }
    bool HaveTxsDownloaded() const { return nChainTx != 0; }
    /** No failure bit and a level of at least nUpTo. */
    bool IsValid(uint32_t nUpTo = BLOCK_VALID_TRANSACTIONS) const
    {
        if (nStatus & BLOCK_FAILED_MASK) return false;
        return (nStatus & BLOCK_VALID_MASK) >= nUpTo;
    }
    /** Raises the level to nUpTo when no failure bit is set; true when it changed. */
    bool RaiseValidity(uint32_t nUpTo)
    {
        if (nStatus & BLOCK_FAILED_MASK) return false;
        if ((nStatus & BLOCK_VALID_MASK) < nUpTo) {
            nStatus = (nStatus & ~uint32_t{BLOCK_VALID_MASK}) | nUpTo;
            return true;
        }
        return false;
    }
    /** The header again; the entry must not be trimmed. */
    CBlockHeader GetBlockHeader() const;
    std::string ToString() const;

    /** Drops the three droppable header fields when the entry is stored;
     *  false (nothing done) otherwise. A trimmed entry is an invariant break. */
    bool trim();
    /** An entry holding this entry's full header fields: the entry itself
     *  when not trimmed, else scratch filled from the store. The entry is
     *  not changed. */
    const CBlockIndex* untrim_to(BlockIndexStore& store, CBlockIndex& scratch) const;
    /** Gives a trimmed entry its dropped fields back from the store and marks
     *  it dirty there, so the next index write sees it; nothing for an
     *  untrimmed entry. */
    void untrim(BlockIndexStore& store);

    uint256 GetBlockHash() const
    {
        KORVANE_CHAIN_CHECK(phashBlock != nullptr);
        return *phashBlock;
    }
    int64_t GetBlockTime() const { return int64_t(nTime); }
    int64_t GetBlockTimeMax() const { return int64_t(nTimeMax); }

    /** The header's proof; the entry must not be trimmed. */
    const CProof& get_proof() const;
    /** The header's dynamic-federation pair (null before the deployment);
     *  the entry must not be trimmed. */
    const DynamicFederationParams& dynafed_params() const;
    /** The header's block-signing witness; the entry must not be trimmed. */
    const CWitnessStack& signblock_witness() const;

    /** Median of the nTime of this entry and up to ten ancestors. */
    [[nodiscard]] int64_t GetMedianTimePast() const;

    /** Sets pskip from pprev (nothing without pprev). pprev's own skip
     *  pointers must already be built. */
    void BuildSkip();

    /** The ancestor at height (this entry at its own height); null for a
     *  negative height or one above nHeight. O(log distance). */
    CBlockIndex* GetAncestor(int height);
    const CBlockIndex* GetAncestor(int height) const;
};

/** Untrims pindex when it is trimmed; a null entry is an invariant break. */
void EnsureUntrimmed(BlockIndexStore& store, CBlockIndex* pindex);

/** The owner side of header trimming: where a trimmed entry's full stored
 *  form is read back, and the set of entries written at the next index
 *  write. Implemented by the block manager over its block-tree database. */
class BlockIndexStore
{
public:
    virtual ~BlockIndexStore() = default;
    /** entry itself when it is not trimmed; otherwise scratch, filled with
     *  the entry's fields and the dropped ones read back. A record that is
     *  missing or fails its proof check is a storage failure
     *  (dbwrapper_error). */
    virtual const CBlockIndex* RegenerateFullIndex(const CBlockIndex& entry, CBlockIndex& scratch) = 0;
    /** Puts entry into the set written at the next index write. */
    virtual void MarkBlockIndexDirty(CBlockIndex& entry) = 0;
};

/** Height below which header trimming drops the fields of entries, for a
 *  best header at best_height keeping must_keep full headers; 0 (trim
 *  nothing) when the best header is not above must_keep. */
int HeaderTrimHeight(int best_height, int must_keep);

/** Full headers kept in memory under header trimming: the dynamic-federation
 *  epoch length (20,160 when the chain leaves it unset) times the number of
 *  epochs a federation stays valid, at most the largest int. */
int MustKeepFullHeaders(const Consensus::Params& params);

/** The order of tip candidates: A before B when A is the worse candidate
 *  (less work; on proof-of-stake chains then uncertified, a greater VRF
 *  priority, a greater hash byte-wise; then a later arrival, then a
 *  greater address). The best candidate is the last. */
struct CandidateWorkOrder {
    bool operator()(const CBlockIndex* pa, const CBlockIndex* pb) const;
};

/** Work of the one block: 1 with signed blocks (the longest chain has the
 *  most work), else 2^256 / (target + 1); 0 for an invalid compact target. */
arith_uint256 GetBlockProof(const CBlockIndex& block);

/** Seconds that the chain-work difference to − from represents at tip's
 *  work per block and the target spacing: negative when to has less work
 *  than from, saturating at ±(2^63 − 1). A tip without work (an invalid
 *  target) gives 0. */
int64_t GetBlockProofEquivalentTime(const CBlockIndex& to, const CBlockIndex& from, const CBlockIndex& tip,
                                    const Consensus::Params& params);

/** The last common ancestor of two entries of one tree (null if either is
 *  null). Entries without a common ancestor break the tree invariant. */
const CBlockIndex* LastCommonAncestor(const CBlockIndex* pa, const CBlockIndex* pb);

/** The active chain: slot h holds the active entry at height h. */
class CChain
{
    std::vector<CBlockIndex*> vChain;

public:
    /** Null when empty. */
    CBlockIndex* Tip() const { return vChain.empty() ? nullptr : vChain.back(); }
    /** Null outside 0 … Height(). */
    CBlockIndex* operator[](int height) const
    {
        if (height < 0 || height >= int(vChain.size())) return nullptr;
        return vChain[height];
    }
    /** −1 when empty. */
    int Height() const { return int(vChain.size()) - 1; }
    bool Contains(const CBlockIndex* pindex) const { return pindex != nullptr && (*this)[pindex->nHeight] == pindex; }

    /** Makes pindex the tip (null empties the chain); rewrites only the
     *  heights above the fork with the previous chain. */
    void SetTip(CBlockIndex* pindex);

    /** Locator of pindex (null: of the tip; empty for an empty chain):
     *  twelve consecutive heights, then doubling gaps, always ending at the
     *  genesis block. An entry off the active chain uses its own ancestors. */
    [[nodiscard]] CBlockLocator GetLocator(const CBlockIndex* pindex = nullptr) const;

    /** The highest active entry that is pindex or one of its ancestors; null
     *  for null or when none. */
    const CBlockIndex* FindFork(const CBlockIndex* pindex) const;

    /** The first active entry with nTimeMax ≥ time and nHeight ≥ height; null when none. */
    CBlockIndex* FindEarliestAtLeast(int64_t time, int height) const;
};

/** Statistics of one block file. */
class CBlockFileInfo
{
public:
    uint32_t nBlocks{0};
    uint32_t nSize{0};
    uint32_t nUndoSize{0};
    uint32_t nHeightFirst{0};
    uint32_t nHeightLast{0};
    uint64_t nTimeFirst{0};
    uint64_t nTimeLast{0};

    /** "CBlockFileInfo(blocks=…, size=…, heights=…...…, time=YYYY-MM-DD...YYYY-MM-DD)". */
    std::string ToString() const;

    void SetNull() { *this = CBlockFileInfo(); }
    /** Counts a block of nHeightIn and nTimeIn in the file. */
    void AddBlock(unsigned int nHeightIn, uint64_t nTimeIn)
    {
        if (nBlocks == 0 || nHeightFirst > nHeightIn) nHeightFirst = nHeightIn;
        if (nBlocks == 0 || nTimeFirst > nTimeIn) nTimeFirst = nTimeIn;
        nBlocks++;
        if (nHeightIn > nHeightLast) nHeightLast = nHeightIn;
        if (nTimeIn > nTimeLast) nTimeLast = nTimeIn;
    }

    SERIALIZE_METHODS(CBlockFileInfo, obj)
    {
        READWRITE(VARINT(obj.nBlocks), VARINT(obj.nSize), VARINT(obj.nUndoSize), VARINT(obj.nHeightFirst), VARINT(obj.nHeightLast),
                  VARINT(obj.nTimeFirst), VARINT(obj.nTimeLast));
    }
};

#endif // KORVANE_CHAIN_H
