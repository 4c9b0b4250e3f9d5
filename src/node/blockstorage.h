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
#include <undo.h>

#include <cstdint>
#include <mutex>
#include <set>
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
/** The largest raw block record read back. */
static constexpr unsigned int MAX_BLOCK_RECORD_SIZE = 0x02000000;

FlatFileSequence BlockFileSequence(const fs::path& blocks_dir);
FlatFileSequence UndoFileSequence(const fs::path& blocks_dir);

namespace node {

class BlockManager
{
public:
    explicit BlockManager(fs::path blocks_dir) : m_blocks_dir(std::move(blocks_dir)) {}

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
    const fs::path m_blocks_dir;
};

} // namespace node

#endif // KORVANE_NODE_BLOCKSTORAGE_H
