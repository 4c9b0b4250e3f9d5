#include <node/blockstorage.h>

#include <common/args.h>
#include <hash.h>
#include <logging.h>
#include <pow.h>
#include <primitives/chainmode.h>
#include <serialize.h>
#include <shutdown.h>
#include <streams.h>
#include <util/strencodings.h>
#include <util/translation.h>

#include <algorithm>

namespace {
bool FastPrune() { return g_args.GetBoolArg("-fastprune", false); }
unsigned int MaxBlockFileSize() { return FastPrune() ? 0x10000 : BLOCK_FILE_SIZE_LIMIT; }

/** The undo body with its checksum over the parent hash and the body. */
uint256 UndoChecksum(const CBlockUndo& blockundo, const uint256& parent)
{
    HashingWriter hasher(SER_STORAGE, DISK_CLIENT_VERSION);
    hasher << parent;
    hasher << blockundo;
    return hasher.GetHash();
}
} // namespace

FlatFileSequence BlockFileSequence(const fs::path& blocks_dir)
{
    return FlatFileSequence(blocks_dir, "blk", FastPrune() ? 0x4000 : BLOCK_FILE_GROWTH_STEP);
}

FlatFileSequence UndoFileSequence(const fs::path& blocks_dir) { return FlatFileSequence(blocks_dir, "rev", UNDO_FILE_GROWTH_STEP); }

namespace node {

FILE* BlockManager::OpenBlockFile(const FlatFilePos& pos, bool fReadOnly) const { return BlockFileSequence(m_blocks_dir).Open(pos, fReadOnly); }

FILE* BlockManager::OpenUndoFile(const FlatFilePos& pos, bool fReadOnly) const { return UndoFileSequence(m_blocks_dir).Open(pos, fReadOnly); }

fs::path BlockManager::GetBlockPosFilename(const FlatFilePos& pos) const { return BlockFileSequence(m_blocks_dir).FileName(pos); }

bool BlockManager::FindBlockPos(FlatFilePos& pos, unsigned int nAddSize, unsigned int nHeight, const CChain& active_chain, uint64_t nTime,
                                bool fKnown)
{
    std::unique_lock<std::mutex> lock(cs_BlockFileState);
    unsigned int nFile = fKnown ? unsigned(pos.nFile) : unsigned(m_last_blockfile);
    if (m_blockfile_info.size() < nFile + 1) m_blockfile_info.resize(nFile + 1);

    bool finalize_undo = false;
    if (!fKnown) {
        const unsigned int max_size = MaxBlockFileSize();
        // A record that fills a file alone (or more) gets an empty file of
        // its own instead of moving on for ever.
        while (m_blockfile_info[nFile].nSize + uint64_t(nAddSize) >= max_size && m_blockfile_info[nFile].nSize > 0) {
            // The undo data kept up with the blocks when the file's highest
            // block is the tip; with no tip nothing can be said.
            const CBlockIndex* tip = active_chain.Tip();
            finalize_undo = tip && m_blockfile_info[nFile].nHeightLast == unsigned(tip->nHeight);
            nFile++;
            if (m_blockfile_info.size() < nFile + 1) m_blockfile_info.resize(nFile + 1);
        }
        pos.nFile = int(nFile);
        pos.nPos = m_blockfile_info[nFile].nSize;
    }

    if (int(nFile) != m_last_blockfile) {
        if (!fKnown) {
            LogPrint(BCLog::BLOCKSTORAGE, "Leaving block file %i: %s\n", m_last_blockfile, m_blockfile_info[m_last_blockfile].ToString());
        }
        lock.unlock();
        FlushBlockFile(!fKnown, finalize_undo && !fKnown);
        lock.lock();
        m_last_blockfile = int(nFile);
    }

    m_blockfile_info[nFile].AddBlock(nHeight, nTime);
    if (fKnown) {
        m_blockfile_info[nFile].nSize = std::max(pos.nPos + nAddSize, m_blockfile_info[nFile].nSize);
    } else {
        m_blockfile_info[nFile].nSize += nAddSize;
        bool out_of_space;
        const size_t bytes_allocated = BlockFileSequence(m_blocks_dir).Allocate(pos, nAddSize, out_of_space);
        if (out_of_space) return AbortNode("Disk space is too low!", Translate("Disk space is too low!"));
        if (bytes_allocated != 0 && fPruneMode) m_check_for_pruning = true;
    }
    m_dirty_fileinfo.insert(int(nFile));
    return true;
}

FlatFilePos BlockManager::SaveBlockToDisk(const CBlock& block, int nHeight, const CChain& active_chain, const FlatFilePos* dbp)
{
    const unsigned int nBlockSize = unsigned(GetSerializeSize(block, DISK_CLIENT_VERSION));
    FlatFilePos blockPos;
    if (dbp != nullptr) blockPos = *dbp;
    if (!FindBlockPos(blockPos, nBlockSize + BLOCK_RECORD_HEADER_SIZE, unsigned(nHeight), active_chain, block.nTime, dbp != nullptr)) {
        error("%s: FindBlockPos failed", "SaveBlockToDisk");
        return FlatFilePos();
    }
    if (dbp != nullptr) return blockPos;

    CAutoFile fileout(OpenBlockFile(blockPos), SER_STORAGE, DISK_CLIENT_VERSION);
    if (fileout.IsNull()) {
        error("WriteBlockToDisk: OpenBlockFile failed");
        AbortNode("Failed to write block");
        return FlatFilePos();
    }
    try {
        fileout.write(std::as_bytes(std::span(Params().MessageStart())));
        fileout << nBlockSize;
        const long fileOutPos = std::ftell(fileout.Get());
        if (fileOutPos < 0) {
            error("WriteBlockToDisk: ftell failed");
            AbortNode("Failed to write block");
            return FlatFilePos();
        }
        blockPos.nPos = unsigned(fileOutPos);
        fileout << block;
    } catch (const std::exception& e) {
        AbortNode("Failed to write block");
        return FlatFilePos();
    }
    return blockPos;
}

bool BlockManager::FindUndoPos(int nFile, FlatFilePos& pos, unsigned int nAddSize)
{
    std::lock_guard<std::mutex> lock(cs_BlockFileState);
    if (m_blockfile_info.size() < size_t(nFile) + 1) m_blockfile_info.resize(size_t(nFile) + 1);
    pos.nFile = nFile;
    pos.nPos = m_blockfile_info[nFile].nUndoSize;
    m_blockfile_info[nFile].nUndoSize += nAddSize;
    m_dirty_fileinfo.insert(nFile);

    bool out_of_space;
    const size_t bytes_allocated = UndoFileSequence(m_blocks_dir).Allocate(pos, nAddSize, out_of_space);
    if (out_of_space) return AbortNode("Disk space is too low!", Translate("Disk space is too low!"));
    if (bytes_allocated != 0 && fPruneMode) m_check_for_pruning = true;
    return true;
}

bool BlockManager::WriteUndoDataForBlock(const CBlockUndo& blockundo, CBlockIndex& block)
{
    if ((block.nStatus & BLOCK_HAVE_UNDO) && block.nFile != -1) return true;

    const unsigned int nAddSize = unsigned(GetSerializeSize(blockundo, DISK_CLIENT_VERSION));
    FlatFilePos pos;
    if (!FindUndoPos(block.nFile, pos, nAddSize + UNDO_RECORD_OVERHEAD)) return error("ConnectBlock(): FindUndoPos failed");

    CAutoFile fileout(OpenUndoFile(pos), SER_STORAGE, DISK_CLIENT_VERSION);
    if (fileout.IsNull()) {
        error("%s: OpenUndoFile failed", "UndoWriteToDisk");
        return AbortNode("Failed to write undo data");
    }
    try {
        fileout.write(std::as_bytes(std::span(Params().MessageStart())));
        fileout << nAddSize;
        const long fileOutPos = std::ftell(fileout.Get());
        if (fileOutPos < 0) {
            error("%s: ftell failed", "UndoWriteToDisk");
            return AbortNode("Failed to write undo data");
        }
        pos.nPos = unsigned(fileOutPos);
        fileout << blockundo;
        fileout << UndoChecksum(blockundo, block.pprev ? block.pprev->GetBlockHash() : uint256());
    } catch (const std::exception&) {
        return AbortNode("Failed to write undo data");
    }
    fileout.fclose();

    bool finalize = false;
    {
        std::lock_guard<std::mutex> lock(cs_BlockFileState);
        finalize = pos.nFile < m_last_blockfile && unsigned(block.nHeight) == m_blockfile_info[pos.nFile].nHeightLast;
    }
    // The undo data of the file's highest block is in: nothing more goes there.
    if (finalize) FlushUndoFile(pos.nFile, true);

    block.nUndoPos = pos.nPos;
    block.nStatus |= BLOCK_HAVE_UNDO;
    m_dirty_blockindex.insert(&block);
    return true;
}

void BlockManager::FlushUndoFile(int block_file, bool finalize)
{
    unsigned int undo_size;
    {
        std::lock_guard<std::mutex> lock(cs_BlockFileState);
        if (size_t(block_file) >= m_blockfile_info.size()) return;
        undo_size = m_blockfile_info[block_file].nUndoSize;
    }
    if (!UndoFileSequence(m_blocks_dir).Flush(FlatFilePos(block_file, undo_size), finalize)) {
        AbortNode("Flushing undo file to disk failed. This is likely the result of an I/O error.");
    }
}

void BlockManager::FlushBlockFile(bool fFinalize, bool finalize_undo)
{
    int last;
    unsigned int size;
    {
        std::lock_guard<std::mutex> lock(cs_BlockFileState);
        if (m_blockfile_info.empty()) return;
        last = m_last_blockfile;
        size = m_blockfile_info[last].nSize;
    }
    if (!BlockFileSequence(m_blocks_dir).Flush(FlatFilePos(last, size), fFinalize)) {
        AbortNode("Flushing block file to disk failed. This is likely the result of an I/O error.");
    }
    // A finalized block file whose undo data lags keeps its rev file open-ended.
    if (!fFinalize || finalize_undo) FlushUndoFile(last, finalize_undo);
}

bool BlockManager::ReadBlockFromDisk(CBlock& block, const FlatFilePos& pos) const
{
    block = CBlock();
    CAutoFile filein(OpenBlockFile(pos, true), SER_STORAGE, DISK_CLIENT_VERSION);
    if (filein.IsNull()) return error("ReadBlockFromDisk: OpenBlockFile failed for %s", pos.ToString());
    try {
        filein >> block;
    } catch (const std::exception& e) {
        return error("%s: Deserialize or I/O error - %s at %s", "ReadBlockFromDisk", e.what(), pos.ToString());
    }
    const Consensus::Params& consensus = Params().GetConsensus();
    if (block.GetHash() != consensus.hashGenesisBlock && !g_signed_blocks && !CheckProofOfWork(block.GetHash(), block.nBits, consensus)) {
        return error("ReadBlockFromDisk: Errors in block header at %s", pos.ToString());
    }
    return true;
}

bool BlockManager::ReadBlockFromDisk(CBlock& block, const CBlockIndex& index) const
{
    const FlatFilePos blockPos = index.GetBlockPos();
    if (!ReadBlockFromDisk(block, blockPos)) return false;
    if (block.GetHash() != index.GetBlockHash()) {
        return error("ReadBlockFromDisk(CBlock&, CBlockIndex*): GetHash() doesn't match index for %s at %s", index.ToString(), blockPos.ToString());
    }
    return true;
}

bool BlockManager::ReadRawBlockFromDisk(std::vector<uint8_t>& block, const FlatFilePos& pos, const MessageStartChars& message_start) const
{
    if (pos.nPos < BLOCK_RECORD_HEADER_SIZE) return error("%s: OpenBlockFile failed for %s", "ReadRawBlockFromDisk", pos.ToString());
    FlatFilePos hpos = pos;
    hpos.nPos -= BLOCK_RECORD_HEADER_SIZE;
    CAutoFile filein(OpenBlockFile(hpos, true), SER_STORAGE, DISK_CLIENT_VERSION);
    if (filein.IsNull()) return error("%s: OpenBlockFile failed for %s", "ReadRawBlockFromDisk", pos.ToString());
    try {
        MessageStartChars blk_start;
        unsigned int blk_size;
        filein.read(std::as_writable_bytes(std::span(blk_start)));
        filein >> blk_size;
        if (blk_start != message_start) {
            return error("%s: Block magic mismatch for %s: %s versus expected %s", "ReadRawBlockFromDisk", pos.ToString(),
                         ToHexString(blk_start), ToHexString(message_start));
        }
        if (blk_size > MAX_BLOCK_RECORD_SIZE) {
            return error("%s: Block data is larger than maximum deserialization size for %s: %s versus %s", "ReadRawBlockFromDisk",
                         pos.ToString(), blk_size, MAX_BLOCK_RECORD_SIZE);
        }
        block.resize(blk_size); // bounded above by the limit just checked
        filein.read(std::as_writable_bytes(std::span(block)));
    } catch (const std::exception& e) {
        return error("%s: Read from block file failed: %s for %s", "ReadRawBlockFromDisk", e.what(), pos.ToString());
    }
    return true;
}

bool BlockManager::UndoReadFromDisk(CBlockUndo& blockundo, const CBlockIndex& index) const
{
    const FlatFilePos pos = index.GetUndoPos();
    if (pos.IsNull()) return error("%s: no undo data available", "UndoReadFromDisk");
    CAutoFile filein(OpenUndoFile(pos, true), SER_STORAGE, DISK_CLIENT_VERSION);
    if (filein.IsNull()) return error("%s: OpenUndoFile failed", "UndoReadFromDisk");

    uint256 hashChecksum;
    HashingTeeReader<CAutoFile> verifier(&filein);
    try {
        verifier << (index.pprev ? index.pprev->GetBlockHash() : uint256());
        ::Unserialize(verifier, blockundo);
        filein >> hashChecksum;
    } catch (const std::exception& e) {
        return error("%s: Deserialize or I/O error - %s", "UndoReadFromDisk", e.what());
    }
    if (hashChecksum != verifier.GetHash()) return error("%s: Checksum mismatch", "UndoReadFromDisk");
    return true;
}

} // namespace node
