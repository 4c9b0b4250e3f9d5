// The block manager's file side: blocks and their undo data in the numbered
// blk/rev file pairs of the blocks directory.
//
// A block record is the chain's message start, LE32 size S, then the block
// (S bytes); an undo record is the message start, LE32 size U, the undo body
// and a checksum: double SHA-256 over the parent block's hash and the body.
// Positions handed out point at the body (offset 8 of the record). Files are
// only appended, grown in whole chunks and cut back when left.
//
// cs_BlockFileState guards the file records, the last file number and the
// dirty file set; entries are changed by callers holding the chain lock.
// Readers copy a position and read the file without a lock.
#ifndef KORVANE_NODE_BLOCKSTORAGE_H
#define KORVANE_NODE_BLOCKSTORAGE_H

#include <chain.h>
#include <chainparams.h>
#include <flatfile.h>
#include <primitives/block.h>
#include <txdb.h>
#include <undo.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>



/** Block files grow in steps of this size (16 KiB with -fastprune). */
static constexpr unsigned int BLOCK_FILE_GROWTH_STEP = 0x1000000;
/** Undo files grow in steps of this size. */
static constexpr unsigned int UNDO_FILE_GROWTH_STEP = 0x100000;
/** The largest block file (64 KiB with -fastprune). */
static constexpr unsigned int BLOCK_FILE_SIZE_LIMIT = 0x8000000;
/** Bytes before a block body: message start and size. */
static constexpr unsigned int BLOCK_RECORD_HEADER_SIZE = 8;
/** Bytes of an undo record besides its body: message start, size, checksum. */
static constexpr unsigned int UNDO_RECORD_OVERHEAD = 40;
/** Blocks nearest the tip that pruning never removes. */
static constexpr int PRUNE_KEEP_DEPTH = 288;
/** Space kept free of the prune target for the next allocations. */
static constexpr uint64_t PRUNE_BUFFER = uint64_t{BLOCK_FILE_GROWTH_STEP} + UNDO_FILE_GROWTH_STEP;

/** The largest raw block record read back. */
static constexpr unsigned int MAX_BLOCK_RECORD_SIZE = 0x02000000;

FlatFileSequence BlockFileSequence(const fs::path& blocks_dir);
FlatFileSequence UndoFileSequence(const fs::path& blocks_dir);

namespace node {

/** Block hashes are already uniform: their first 8 bytes serve as the hash. */
struct BlockHasher {
    size_t operator()(const uint256& hash) const { return size_t(hash.GetUint64(0)); }
};

using BlockMap = std::unordered_map<uint256, std::unique_ptr<CBlockIndex>, BlockHasher>;

/** Owner of every block-index entry, the block-file records and the dirty
 *  sets. Under header trimming, the entries far below the best header keep
 *  only what is needed without their proof, dynamic-federation pair and
 *  block-signing witness; those are read back from the block-tree database
 *  on demand (EnsureUntrimmed) and dropped again at the next index write. */
class BlockManager : public BlockIndexStore
{
public:
    explicit BlockManager(fs::path blocks_dir) : m_blocks_dir(std::move(blocks_dir)) {}
    ~BlockManager() override;

    /** The entry of a hash, or null. */
    CBlockIndex* LookupBlockIndex(const uint256& hash) const;
    /** The entry of the highest checkpoint (height -> hash) the index holds, or null. */
    const CBlockIndex* GetLastCheckpoint(const std::map<int, uint256>& checkpoints) const;
    /** The entry of a hash, made as a default entry when absent; null for
     *  the all-zero hash. For the database loader. */
    CBlockIndex* InsertBlockIndex(const uint256& hash);
    /** The entry of a header, made and linked into the tree when absent. */
    CBlockIndex* AddToBlockIndex(const CBlockHeader& block);
    /** Loads the entries and derives chain work, transaction counts,
     *  inherited failures, skip pointers and the best header. */
    bool LoadBlockIndex(const uint256& genesis_hash, const CBlockTreeDatabase::HeaderProofCheck& check_proof, int trim_height = 0);
    /** LoadBlockIndex, then the file records and the presence of every blk
     *  file that holds block data. */
    bool LoadBlockIndexDB(const uint256& genesis_hash, const CBlockTreeDatabase::HeaderProofCheck& check_proof, int trim_height = 0);
    /** Writes the dirty entries and file records in one synced batch. The
     *  dirty sets are emptied only once the batch is written; the written
     *  entries are then stored. Trimmed dirty entries are untrimmed first.
     *  Under header trimming, afterwards the written entries and the best
     *  header's untrimmed ancestors below HeaderTrimHeight are trimmed. */
    bool WriteBlockIndexDB();

    /** Turns header trimming on, keeping MustKeepFullHeaders(params) full
     *  headers below the best header. Entries loaded afterwards start
     *  trimmed. */
    void ConfigureHeaderTrimming(const Consensus::Params& params);
    /** Turns header trimming on with an explicit number of full headers. */
    void ConfigureHeaderTrimming(int must_keep_full_headers);
    bool HeaderTrimming() const { return m_trim_headers; }
    int MustKeepFullHeadersCount() const { return m_must_keep_full_headers; }

    /** Restores pindex's dropped fields when it is trimmed (non-null). */
    void EnsureUntrimmed(CBlockIndex* pindex) { ::EnsureUntrimmed(*this, pindex); }
    const CBlockIndex* RegenerateFullIndex(const CBlockIndex& entry, CBlockIndex& scratch) override;
    void MarkBlockIndexDirty(CBlockIndex& entry) override { m_dirty_blockindex.insert(&entry); }
    /** Empties the map, the file records and the dirty sets. */
    void Unload();

    /** Bytes of all blk and rev files in use. */
    uint64_t CalculateCurrentUsage();
    /** Forgets the data of every block in file f and resets its record. */
    void PruneOneBlockFile(int fileNumber);
    /** Files to prune to bring usage under nPruneTarget, never within
     *  PRUNE_KEEP_DEPTH of the tip nor above prune_height. */
    void FindFilesToPrune(std::set<int>& setFilesToPrune, int prune_after_height, int chain_tip_height, int prune_height, bool is_ibd);
    /** Files whose blocks all lie at or below the manual height (and more
     *  than PRUNE_KEEP_DEPTH below the tip). */
    void FindFilesToPruneManual(std::set<int>& setFilesToPrune, int nManualPruneHeight, int chain_tip_height);
    /** Deletes the blk/rev pairs of the given numbers. */
    void UnlinkPrunedFiles(const std::set<int>& setFilesToPrune) const;
    /** Before a reindex of a pruned node: keeps only blk00000, blk00001, ...
     *  without gaps and removes every rev file. */
    void CleanupBlockRevFiles() const;

    /** Prune target in bytes; 0 off, all ones manual only. */
    uint64_t nPruneTarget{0};

    BlockMap m_block_index;
    /** (parent lacking data, child with data) pairs. */
    std::multimap<CBlockIndex*, CBlockIndex*> m_blocks_awaiting_parent;
    std::unique_ptr<CBlockTreeDatabase> m_block_tree_db;
    /** The most-work known header. */
    CBlockIndex* pindexBestHeader{nullptr};
    /** The most-work entry with a failure bit. */
    CBlockIndex* m_best_invalid{nullptr};
    /** Block files have been pruned at some time. */
    bool fHavePruned{false};
    /** A reindex is under way: written by the import thread, read by
     *  initial-download checks without g_chain_lock. */
    std::atomic<bool> fReindex{false};

    /** Places and writes a block (or, with a known position, only records
     *  it); the null position on failure. */
    FlatFilePos SaveBlockToDisk(const CBlock& block, int nHeight, const CChain& active_chain, const FlatFilePos* dbp);
    bool FindBlockPos(FlatFilePos& pos, unsigned int nAddSize, unsigned int nHeight, const CChain& active_chain, uint64_t nTime,
                      bool fKnown);
    bool FindUndoPos(int nFile, FlatFilePos& pos, unsigned int nAddSize);
    /** Writes the undo data of a connected block once; the entry gets its
     *  position and BLOCK_HAVE_UNDO. */
    bool WriteUndoDataForBlock(const CBlockUndo& blockundo, CBlockIndex& block);
    void FlushBlockFile(bool fFinalize = false, bool finalize_undo = false);
    void FlushUndoFile(int block_file, bool finalize = false);

    FILE* OpenBlockFile(const FlatFilePos& pos, bool fReadOnly = false) const;
    FILE* OpenUndoFile(const FlatFilePos& pos, bool fReadOnly = false) const;
    fs::path GetBlockPosFilename(const FlatFilePos& pos) const;

    bool ReadBlockFromDisk(CBlock& block, const FlatFilePos& pos) const;
    bool ReadBlockFromDisk(CBlock& block, const CBlockIndex& index) const;
    bool ReadRawBlockFromDisk(std::vector<uint8_t>& block, const FlatFilePos& pos, const MessageStartChars& message_start) const;
    bool UndoReadFromDisk(CBlockUndo& blockundo, const CBlockIndex& index) const;

    /** Entries whose stored fields changed since the last index write. */
    std::set<CBlockIndex*> m_dirty_blockindex;

    mutable std::mutex cs_BlockFileState;
    std::vector<CBlockFileInfo> m_blockfile_info;
    int m_last_blockfile{0};
    std::set<int> m_dirty_fileinfo;
    bool m_check_for_pruning{false};
    bool fPruneMode{false};

private:
    /** The trimming part of an index write, over the entries just written. */
    void TrimHeaders(const std::vector<CBlockIndex*>& written);

    const fs::path m_blocks_dir;
    bool m_trim_headers{false};
    int m_must_keep_full_headers{0};
    /** Below this height the best header's ancestors were all trimmed by an
     *  earlier index write. */
    int m_trim_watermark{0};
    /** The header proof check handed to the load, used again when a trimmed
     *  entry is read back. */
    CBlockTreeDatabase::HeaderProofCheck m_check_proof;
};

} // namespace node

#endif // KORVANE_NODE_BLOCKSTORAGE_H
