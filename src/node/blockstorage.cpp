/*
 * Stores blocks and undo data in numbered blk/rev file pairs and keeps the in-memory block index
 * with its database copy. A save reserves space through FindBlockPos or FindUndoPos and then
 * writes the record there. Changed index entries and file records collect in dirty sets until
 * WriteBlockIndexDB writes them in one batch. cs_BlockFileState guards the file records; it is not
 * recursive, so it must not be held when calling methods that take it, such as the flush methods
 * and PruneOneBlockFile. Pruning first edits the records, and UnlinkPrunedFiles deletes the files.
 */
#include <node/blockstorage.h>

#include <common/args.h>
#include <hash.h>
#include <node/flush_points.h>
#include <logging.h>
#include <pow.h>
#include <primitives/chainmode.h>
#include <serialize.h>
#include <shutdown.h>
#include <streams.h>
#include <util/strencodings.h>
#include <util/translation.h>

#include <algorithm>
#include <limits>

namespace {
bool FastPrune() { return g_args.GetBoolArg("-fastprune", false); }
// With -fastprune a block file is limited to 65536 bytes and grows in steps of 16384, so files
// fill up after few blocks.
unsigned int MaxBlockFileSize() { return FastPrune() ? 0x10000 : BLOCK_FILE_SIZE_LIMIT; }

/** The undo body with its checksum over the parent hash and the body. */
uint256 UndoChecksum(const CBlockUndo& blockundo, const uint256& parent)
{
    // The order, parent hash and then body, must match what UndoReadFromDisk feeds its hasher.
    // With the parent hash included, undo data read for a block with another parent fails the
    // check.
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

// Chooses the place of a block record and books its size. With fKnown the block already lies at
// pos, so only the records are updated; otherwise it is appended to the last file, or to a later
// one when that is full. nAddSize includes the record header.
bool BlockManager::FindBlockPos(FlatFilePos& pos, unsigned int nAddSize, unsigned int nHeight, const CChain& active_chain, uint64_t nTime,
                                bool fKnown)
{
    std::unique_lock<std::mutex> lock(cs_BlockFileState);
    unsigned int nFile = fKnown ? unsigned(pos.nFile) : unsigned(m_last_blockfile);
    if (m_blockfile_info.size() < nFile + 1) m_blockfile_info.resize(nFile + 1);

    bool finalize_undo = false;
    if (!fKnown) {
        // The limit itself is not reachable by a shared file: with a limit of 65536 and 60000
        // bytes used, a record of 5535 bytes still fits, and one of 5536 moves to the next file.
        // The sum in the loop is 64 bits wide so that it cannot wrap.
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
        // FlushBlockFile takes this mutex itself. It flushes the file m_last_blockfile names, so
        // the number may only change after the call, or the file being left would not be flushed.
        lock.unlock();
        FlushBlockFile(!fKnown, finalize_undo && !fKnown);
        lock.lock();
        m_last_blockfile = int(nFile);
    }

    m_blockfile_info[nFile].AddBlock(nHeight, nTime);
    if (fKnown) {
        // Known blocks may come in another order than they lie in the file, so the size only
        // grows: a record ending at 150 leaves a size of 400 alone.
        m_blockfile_info[nFile].nSize = std::max(pos.nPos + nAddSize, m_blockfile_info[nFile].nSize);
    } else {
        m_blockfile_info[nFile].nSize += nAddSize;
        bool out_of_space;
        // pos still points at the old end of the file, where the record will go. A nonzero result
        // means that more disk space was claimed, which is when pruning may have become necessary.
        const size_t bytes_allocated = BlockFileSequence(m_blocks_dir).Allocate(pos, nAddSize, out_of_space);
        if (out_of_space) return AbortNode("Disk space is too low!", Translate("Disk space is too low!"));
        if (bytes_allocated != 0 && fPruneMode) m_check_for_pruning = true;
    }
    m_dirty_fileinfo.insert(int(nFile));
    return true;
}

// Returns the position of the block itself, behind the record header, or a null position on
// failure. With dbp the block is on disk already: its place is booked and returned, and nothing is
// written.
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
        // A record is the message start, the block size and then the block. The first two make up
        // the BLOCK_RECORD_HEADER_SIZE bytes that were added to the reserved space and that
        // ReadRawBlockFromDisk steps back over.
        fileout.write(std::as_bytes(std::span(Params().MessageStart())));
        fileout << nBlockSize;
        const long fileOutPos = std::ftell(fileout.Get());
        if (fileOutPos < 0) {
            error("WriteBlockToDisk: ftell failed");
            AbortNode("Failed to write block");
            return FlatFilePos();
        }
        // Taken after the header has been written, so the index will point straight at the
        // serialized block.
        blockPos.nPos = unsigned(fileOutPos);
        fileout << block;
    } catch (const std::exception& e) {
        AbortNode("Failed to write block");
        return FlatFilePos();
    }
    return blockPos;
}

// Unlike FindBlockPos this never moves on to another file: undo data has to share the number of
// its block's file, so that both can be pruned together. The record is appended at the current
// undo size.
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
    // Undo data that is already stored is kept, so a second call for the same block adds no second
    // record.
    if ((block.nStatus & BLOCK_HAVE_UNDO) && block.nFile != -1) return true;

    const unsigned int nAddSize = unsigned(GetSerializeSize(blockundo, DISK_CLIENT_VERSION));
    FlatFilePos pos;
    // The overhead is what surrounds the body: message start, size and checksum.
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
        // A block without a parent uses the zero hash; UndoReadFromDisk makes the same
        // substitution.
        fileout << UndoChecksum(blockundo, block.pprev ? block.pprev->GetBlockHash() : uint256());
    } catch (const std::exception&) {
        return AbortNode("Failed to write undo data");
    }
    // Closing pushes the buffered bytes out to the file, which has to happen before FlushUndoFile
    // below works on it.
    fileout.fclose();

    bool finalize = false;
    {
        std::lock_guard<std::mutex> lock(cs_BlockFileState);
        // Covers the rev file that was left open-ended when its block file was finalized. If the
        // last file is 5 and this block, at height 1200, lies in file 3 whose highest block is
        // also 1200, rev file 3 is finalized now.
        finalize = pos.nFile < m_last_blockfile && unsigned(block.nHeight) == m_blockfile_info[pos.nFile].nHeightLast;
    }
    // The undo data of the file's highest block is in: nothing more goes there.
    if (finalize) FlushUndoFile(pos.nFile, true);

    // Set only once the record is written, so a failed write leaves the entry without
    // BLOCK_HAVE_UNDO and the data can be written by a later call.
    block.nUndoPos = pos.nPos;
    block.nStatus |= BLOCK_HAVE_UNDO;
    m_dirty_blockindex.insert(&block);
    return true;
}

void BlockManager::FlushUndoFile(int block_file, bool finalize)
{
    unsigned int undo_size;
    {
        // The size is copied under the lock and the slow disk work runs without it. A file number
        // without a record is ignored.
        std::lock_guard<std::mutex> lock(cs_BlockFileState);
        if (size_t(block_file) >= m_blockfile_info.size()) return;
        undo_size = m_blockfile_info[block_file].nUndoSize;
    }
    if (!UndoFileSequence(m_blocks_dir).Flush(FlatFilePos(block_file, undo_size), finalize)) {
        AbortNode("Flushing undo file to disk failed. This is likely the result of an I/O error.");
    }
}

// Flushes the last block file and then, in most cases, its undo file. Finalizing the block file
// while the undo data lags skips the undo flush; WriteUndoDataForBlock does it when the highest
// block's undo data arrives.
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
    util::ReachCrashPoint(FLUSH_POINT_BLOCK_FILE);
    // A finalized block file whose undo data lags keeps its rev file open-ended.
    if (!fFinalize || finalize_undo) FlushUndoFile(last, finalize_undo);
    util::ReachCrashPoint(FLUSH_POINT_UNDO_FILE);
}

bool BlockManager::ReadBlockFromDisk(CBlock& block, const FlatFilePos& pos) const
{
    // Reset first, so a failed open leaves an empty block rather than the caller's old content.
    block = CBlock();
    CAutoFile filein(OpenBlockFile(pos, true), SER_STORAGE, DISK_CLIENT_VERSION);
    if (filein.IsNull()) return error("ReadBlockFromDisk: OpenBlockFile failed for %s", pos.ToString());
    try {
        filein >> block;
    } catch (const std::exception& e) {
        return error("%s: Deserialize or I/O error - %s at %s", "ReadBlockFromDisk", e.what(), pos.ToString());
    }
    const Consensus::Params& consensus = Params().GetConsensus();
    // The hash is computed from the bytes just read, so a damaged header will almost surely miss
    // its target. The genesis block is exempt, and so are all blocks when g_signed_blocks is set,
    // as they are not judged by proof of work.
    if (block.GetHash() != consensus.hashGenesisBlock && !g_signed_blocks && !CheckProofOfWork(block.GetHash(), block.nBits, consensus)) {
        return error("ReadBlockFromDisk: Errors in block header at %s", pos.ToString());
    }
    return true;
}

bool BlockManager::ReadBlockFromDisk(CBlock& block, const CBlockIndex& index) const
{
    const FlatFilePos blockPos = index.GetBlockPos();
    if (!ReadBlockFromDisk(block, blockPos)) return false;
    // Catches a position that leads to a well-formed block other than the one the index entry
    // stands for.
    if (block.GetHash() != index.GetBlockHash()) {
        return error("ReadBlockFromDisk(CBlock&, CBlockIndex*): GetHash() doesn't match index for %s at %s", index.ToString(), blockPos.ToString());
    }
    return true;
}

// Returns the serialized bytes as stored, without parsing them or checking proof of work; what is
// checked is the record header in front of them.
bool BlockManager::ReadRawBlockFromDisk(std::vector<uint8_t>& block, const FlatFilePos& pos, const MessageStartChars& message_start) const
{
    // The position is unsigned, so stepping back over the header from a smaller value would wrap
    // to a huge offset.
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
        // A mismatch means that pos does not follow a record header of this chain, so the size
        // read with it means nothing either.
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
    // Hashes the bytes as they are read through it, so the body does not have to be serialized
    // again to be checked.
    HashingTeeReader<CAutoFile> verifier(&filein);
    try {
        // Goes into the hash only and reads nothing from the file; the parent hash is not part of
        // the stored record.
        verifier << (index.pprev ? index.pprev->GetBlockHash() : uint256());
        ::Unserialize(verifier, blockundo);
        // Read from the file directly, past the verifier, because the checksum must not enter its
        // own hash.
        filein >> hashChecksum;
    } catch (const std::exception& e) {
        return error("%s: Deserialize or I/O error - %s", "UndoReadFromDisk", e.what());
    }
    if (hashChecksum != verifier.GetHash()) return error("%s: Checksum mismatch", "UndoReadFromDisk");
    return true;
}

} // namespace node

namespace node {

BlockManager::~BlockManager() { Unload(); }

CBlockIndex* BlockManager::LookupBlockIndex(const uint256& hash) const
{
    auto it = m_block_index.find(hash);
    return it == m_block_index.end() ? nullptr : it->second.get();
}

const CBlockIndex* BlockManager::GetLastCheckpoint(const std::map<int, uint256>& checkpoints) const
{
    // The map is ordered by height, so walking it backwards finds the highest known checkpoint.
    // With checkpoints at 100, 200 and 300 and only the first two in the index, the one at 200 is
    // returned.
    for (auto it = checkpoints.rbegin(); it != checkpoints.rend(); ++it) {
        if (const CBlockIndex* pindex = LookupBlockIndex(it->second)) return pindex;
    }
    return nullptr;
}

// Finds or creates the entry for a hash. A new entry is blank apart from its hash; LoadBlockIndex
// passes this method to the database loader, which can thus refer to a block before its record is
// read. A null hash stands for no block and gives null.
CBlockIndex* BlockManager::InsertBlockIndex(const uint256& hash)
{
    if (hash.IsNull()) return nullptr;
    auto [it, inserted] = m_block_index.try_emplace(hash);
    if (inserted) {
        it->second = std::make_unique<CBlockIndex>();
        // The entry borrows its hash from the map key, so the pair has to stay in place for as
        // long as the entry is in use.
        it->second->phashBlock = &it->first;
    }
    return it->second.get();
}

// Adds a header, or returns the existing entry unchanged if the hash is known. The parent should
// be in the index beforehand, because height, accumulated work and maximum time are derived from
// it here and are not updated if it arrives later.
CBlockIndex* BlockManager::AddToBlockIndex(const CBlockHeader& block)
{
    const uint256 hash = block.GetHash();
    auto it = m_block_index.find(hash);
    if (it != m_block_index.end()) return it->second.get();

    auto [slot, inserted] = m_block_index.try_emplace(hash, std::make_unique<CBlockIndex>(block));
    CBlockIndex* pindexNew = slot->second.get();
    pindexNew->phashBlock = &slot->first;
    if (CBlockIndex* prev = LookupBlockIndex(block.hashPrevBlock)) {
        pindexNew->pprev = prev;
        pindexNew->nHeight = prev->nHeight + 1;
        // Needs the parent link and the height, so it comes after both are set.
        pindexNew->BuildSkip();
    }
    // The highest time on the chain up to this entry: block times 100, 130, 120 give 100, 130,
    // 130.
    pindexNew->nTimeMax = pindexNew->pprev ? std::max(pindexNew->pprev->nTimeMax, pindexNew->nTime) : pindexNew->nTime;
    pindexNew->nChainWork = (pindexNew->pprev ? pindexNew->pprev->nChainWork : arith_uint256(0)) + GetBlockProof(*pindexNew);
    pindexNew->RaiseValidity(BLOCK_VALID_TREE);
    // The strict comparison keeps the header seen first when two have equal work.
    if (pindexBestHeader == nullptr || pindexBestHeader->nChainWork < pindexNew->nChainWork) pindexBestHeader = pindexNew;
    m_dirty_blockindex.insert(pindexNew);
    return pindexNew;
}

void BlockManager::ConfigureHeaderTrimming(const Consensus::Params& params) { ConfigureHeaderTrimming(MustKeepFullHeaders(params)); }

void BlockManager::ConfigureHeaderTrimming(int must_keep_full_headers)
{
    m_trim_headers = true;
    // A negative count is raised to 0.
    m_must_keep_full_headers = std::max(must_keep_full_headers, 0);
    LogPrintf("Configured for header-trimming mode. This will reduce memory usage substantially, but will increase IO usage when the headers need to be temporarily untrimmed.\n");
}

// Returns the entry itself when it still has all its fields, and otherwise rebuilds it from the
// database with the help of scratch. The result may refer to either, so both must outlive its use.
const CBlockIndex* BlockManager::RegenerateFullIndex(const CBlockIndex& entry, CBlockIndex& scratch)
{
    if (!entry.m_trimmed) return &entry;
    // A trimmed entry was stored, so there is a database to read it from.
    KORVANE_CHAIN_CHECK(m_block_tree_db != nullptr);
    return m_block_tree_db->RebuildFullEntry(&entry, &scratch, m_check_proof);
}

bool BlockManager::LoadBlockIndex(const uint256& genesis_hash, const CBlockTreeDatabase::HeaderProofCheck& check_proof, int trim_height)
{
    // Kept beyond this call because RegenerateFullIndex checks entries with it whenever it reads
    // them again.
    m_check_proof = check_proof;
    // Under header trimming every loaded entry starts trimmed.
    if (m_trim_headers) trim_height = std::numeric_limits<int>::max();
    if (!m_block_tree_db->LoadBlockIndexGuts(genesis_hash, check_proof, [this](const uint256& hash) { return InsertBlockIndex(hash); },
                                             trim_height)) {
        return false;
    }
    // Going by height puts each parent before its children. The loop below relies on this, since
    // work, maximum time, transaction count and failure marks are all taken from the parent's
    // finished values.
    std::vector<std::pair<int, CBlockIndex*>> sorted;
    sorted.reserve(m_block_index.size());
    for (auto& [hash, entry] : m_block_index) sorted.emplace_back(entry->nHeight, entry.get());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        // std::less gives a total order even for unrelated pointers, which the built-in comparison
        // does not promise.
        return std::less<CBlockIndex*>()(a.second, b.second);
    });
    for (const auto& [height, pindex] : sorted) {
        if (ShutdownRequested()) return false;
        // A record whose parent claims another height cannot be linked safely.
        if (pindex->pprev && pindex->pprev->nHeight + 1 != pindex->nHeight) {
            return error("%s: entry %s does not follow its parent", "LoadBlockIndex", pindex->GetBlockHash().ToString());
        }
        pindex->nChainWork = (pindex->pprev ? pindex->pprev->nChainWork : arith_uint256(0)) + GetBlockProof(*pindex);
        pindex->nTimeMax = pindex->pprev ? std::max(pindex->pprev->nTimeMax, pindex->nTime) : pindex->nTime;
        // nChainTx is nonzero only when this block and all its ancestors have their transactions.
        // A parent total of 10 and 3 transactions here give 13. If the parent's total is 0, this
        // one stays 0 too, and the block waits in m_blocks_awaiting_parent under its parent.
        if (pindex->nTx > 0) {
            if (pindex->pprev) {
                if (pindex->pprev->nChainTx > 0) {
                    pindex->nChainTx = pindex->pprev->nChainTx + pindex->nTx;
                } else {
                    pindex->nChainTx = 0;
                    m_blocks_awaiting_parent.emplace(pindex->pprev, pindex);
                }
            } else {
                pindex->nChainTx = pindex->nTx;
            }
        }
        // A failed ancestor makes the block unusable as well. As parents come first, the mark
        // travels down a whole branch in this single pass, and it is marked dirty so that it gets
        // stored.
        if (!(pindex->nStatus & BLOCK_FAILED_MASK) && pindex->pprev && (pindex->pprev->nStatus & BLOCK_FAILED_MASK)) {
            pindex->nStatus |= BLOCK_FAILED_CHILD;
            m_dirty_blockindex.insert(pindex);
        }
        // Remembers the failed entry with the most work.
        if ((pindex->nStatus & BLOCK_FAILED_MASK) && (!m_best_invalid || pindex->nChainWork > m_best_invalid->nChainWork)) {
            m_best_invalid = pindex;
        }
        if (pindex->pprev) pindex->BuildSkip();
        if (pindex->IsValid(BLOCK_VALID_TREE) && (pindexBestHeader == nullptr || CandidateWorkOrder()(pindexBestHeader, pindex))) {
            pindexBestHeader = pindex;
        }
    }
    if (pindexBestHeader) {
        try {
            // With header trimming on, the best header was loaded trimmed like the others and gets
            // its fields back here. A database error becomes a plain false.
            EnsureUntrimmed(pindexBestHeader);
        } catch (const dbwrapper_error& e) {
            return error("%s: %s", "LoadBlockIndex", e.what());
        }
    }
    return true;
}

// Loads the index, then the file records, and then checks that the block files the index relies on
// can be opened. The records come after the entries, and pruning and reindex flags are restored
// last.
bool BlockManager::LoadBlockIndexDB(const uint256& genesis_hash, const CBlockTreeDatabase::HeaderProofCheck& check_proof, int trim_height)
{
    if (!LoadBlockIndex(genesis_hash, check_proof, trim_height)) return false;
    {
        std::lock_guard<std::mutex> lock(cs_BlockFileState);
        m_block_tree_db->ReadLastFile(m_last_blockfile);
        // Even with the last file at 0 there is one record, so m_blockfile_info[m_last_blockfile]
        // is a valid access.
        m_blockfile_info.resize(size_t(m_last_blockfile) + 1);
        LogPrintf("%s: last block file = %i\n", "LoadBlockIndexDB", m_last_blockfile);
        for (int nFile = 0; nFile <= m_last_blockfile; nFile++) m_block_tree_db->ReadFileInfo(nFile, m_blockfile_info[nFile]);
        LogPrintf("%s: last block file info: %s\n", "LoadBlockIndexDB", m_blockfile_info[m_last_blockfile].ToString());
        // Also picks up records beyond the last file, stopping at the first number that has none.
        for (int nFile = m_last_blockfile + 1; true; nFile++) {
            CBlockFileInfo info;
            if (!m_block_tree_db->ReadFileInfo(nFile, info)) break;
            m_blockfile_info.push_back(info);
        }
    }
    LogPrintf("Checking all blk files are present...\n");
    std::set<int> setBlkDataFiles;
    for (const auto& [hash, pindex] : m_block_index) {
        // Pruned blocks have lost this flag, so their deleted files are not asked for.
        if (pindex->nStatus & BLOCK_HAVE_DATA) setBlkDataFiles.insert(pindex->nFile);
    }
    for (int file : setBlkDataFiles) {
        FILE* f = OpenBlockFile(FlatFilePos(file, 0), true);
        if (!f) return false;
        std::fclose(f);
    }
    m_block_tree_db->ReadNamedFlag("prunedblockfiles", fHavePruned);
    if (fHavePruned) LogPrintf("LoadBlockIndexDB(): Block files have previously been pruned\n");
    bool reindexing = false;
    m_block_tree_db->IsReindexFlagSet(reindexing);
    // Only ever turned on here, so a reindex that was requested otherwise is not cancelled by a
    // missing flag in the database.
    if (reindexing) fReindex = true;
    return true;
}

// Writes the changed file records and index entries in one batch and returns false on a database
// error. Only after success do the entries count as stored, leave the dirty sets and become
// candidates for trimming.
bool BlockManager::WriteBlockIndexDB()
{
    std::vector<std::pair<int, const CBlockFileInfo*>> vFiles;
    {
        std::lock_guard<std::mutex> lock(cs_BlockFileState);
        for (int file : m_dirty_fileinfo) vFiles.emplace_back(file, &m_blockfile_info[file]);
    }
    // The entries to write, trimmed again afterwards.
    const std::vector<CBlockIndex*> trimmable(m_dirty_blockindex.begin(), m_dirty_blockindex.end());
    // The sets stay filled until the batch is on disk, so a failed write is
    // retried whole at the next flush instead of losing the changes.
    bool ok = false;
    try {
        // A record is written whole: a trimmed entry gets its fields back
        // first (they are in the dirty set already).
        for (CBlockIndex* pindex : trimmable) pindex->untrim(*this);
        const std::vector<const CBlockIndex*> vBlocks(trimmable.begin(), trimmable.end());
        util::ReachCrashPoint(FLUSH_POINT_INDEX_BEFORE);
        ok = m_block_tree_db->WriteIndexBatch(vFiles, m_last_blockfile, vBlocks);
    } catch (const dbwrapper_error&) {
        ok = false;
    }
    if (!ok) return false;
    util::ReachCrashPoint(FLUSH_POINT_INDEX_AFTER);
    {
        std::lock_guard<std::mutex> lock(cs_BlockFileState);
        for (const auto& [file, info] : vFiles) m_dirty_fileinfo.erase(file);
    }
    for (CBlockIndex* pindex : trimmable) {
        // Marked before TrimHeaders runs: a trimmed entry is rebuilt from the database, so it must
        // have been stored there first.
        pindex->m_stored = true;
        m_dirty_blockindex.erase(pindex);
    }
    if (m_trim_headers && pindexBestHeader) TrimHeaders(trimmable);
    return true;
}

// Drops the bulky fields of entries below the trim height, first for those just written and then
// along the best header's chain. Expects a best header, which the caller checks.
void BlockManager::TrimHeaders(const std::vector<CBlockIndex*>& written)
{
    const int trim_height = HeaderTrimHeight(pindexBestHeader->nHeight, m_must_keep_full_headers);
    if (trim_height <= 0 || ShutdownRequested()) return;
    LogPrintf("Flushing block index, trimming headers, setTrimmableBlockIndex.size(): %d\n", written.size());
    for (CBlockIndex* pindex : written) {
        if (pindex->nHeight < trim_height) pindex->trim();
    }
    // Entries untrimmed by readers since the last write were dirty and are
    // handled above; this walk catches the best chain's entries that were
    // written before trimming could reach them.
    int lowest_untrimmable = -1;
    bool walked = false;
    // Starts just below the trim height and goes down to the watermark, below which earlier walks
    // left nothing to trim. With a watermark of 100 and a trim height of 150 it visits 149 down to
    // 100 and then moves the watermark to 150.
    for (CBlockIndex* pindex = pindexBestHeader->GetAncestor(trim_height - 1); pindex && pindex->nHeight >= m_trim_watermark;
         pindex = pindex->pprev) {
        walked = true;
        // The walk descends, so the last refusal is the lowest. If the entries at 120 and 110
        // cannot be trimmed, the watermark becomes 110 and the next walk reaches both again.
        if (!pindex->m_trimmed && !pindex->trim()) lowest_untrimmable = pindex->nHeight;
    }
    if (lowest_untrimmable >= 0) {
        m_trim_watermark = lowest_untrimmable;
    } else if (walked) {
        m_trim_watermark = trim_height;
    }
}

// Destroys all index entries, so any CBlockIndex pointer obtained earlier is invalid afterwards.
// The waiting map, the dirty set, the best header and m_best_invalid hold such pointers and are
// cleared with them.
void BlockManager::Unload()
{
    m_blocks_awaiting_parent.clear();
    m_block_index.clear();
    std::lock_guard<std::mutex> lock(cs_BlockFileState);
    m_blockfile_info.clear();
    m_last_blockfile = 0;
    m_dirty_fileinfo.clear();
    m_dirty_blockindex.clear();
    pindexBestHeader = nullptr;
    m_best_invalid = nullptr;
}

} // namespace node

namespace node {

uint64_t BlockManager::CalculateCurrentUsage()
{
    std::lock_guard<std::mutex> lock(cs_BlockFileState);
    uint64_t retval = 0;
    // Sums the bytes booked in the records. Files grow in larger steps, so they can take up more
    // room on disk than this.
    for (const CBlockFileInfo& file : m_blockfile_info) retval += file.nSize + file.nUndoSize;
    return retval;
}

// Removes one file pair from the records without touching the disk. It searches the whole index
// for entries in that file, and takes cs_BlockFileState at the end, so the caller must not hold
// it.
void BlockManager::PruneOneBlockFile(int fileNumber)
{
    for (auto& [hash, entry] : m_block_index) {
        CBlockIndex* pindex = entry.get();
        if (pindex->nFile != fileNumber) continue;
        pindex->nStatus &= ~uint32_t{BLOCK_HAVE_DATA};
        // The rev file goes together with the blk file, so both flags are cleared.
        pindex->nStatus &= ~uint32_t{BLOCK_HAVE_UNDO};
        pindex->nFile = 0;
        pindex->nDataPos = 0;
        pindex->nUndoPos = 0;
        m_dirty_blockindex.insert(pindex);
        // A pruned block cannot be connected later from its data.
        auto range = m_blocks_awaiting_parent.equal_range(pindex->pprev);
        // The map can hold several children under one parent, so only this block's own item is
        // erased and its siblings stay. erase returns the next iterator, which keeps the loop
        // valid.
        for (auto it = range.first; it != range.second;) {
            it = it->second == pindex ? m_blocks_awaiting_parent.erase(it) : std::next(it);
        }
    }
    std::lock_guard<std::mutex> lock(cs_BlockFileState);
    // The emptied record stays in its slot, so the numbers of the other files do not shift. The
    // prune loops skip records of size 0, so the file is not chosen again.
    m_blockfile_info.at(size_t(fileNumber)).SetNull();
    m_dirty_fileinfo.insert(fileNumber);
}

// Picks files, lowest number first, until usage plus a buffer is below the target, and adds them
// to setFilesToPrune once their records are cleared. A target of 0 turns this off. Files holding a
// block above the prunable height are kept, even if the target is then missed.
void BlockManager::FindFilesToPrune(std::set<int>& setFilesToPrune, int prune_after_height, int chain_tip_height, int prune_height, bool is_ibd)
{
    if (chain_tip_height < 0 || nPruneTarget == 0) return;
    if (chain_tip_height <= prune_after_height) return;

    // Signed: a tip below the keep depth prunes nothing rather than wrapping
    // to a huge height that would take the newest files.
    const int64_t nLastBlockWeCanPrune = std::min<int64_t>(prune_height, int64_t{chain_tip_height} - PRUNE_KEEP_DEPTH);
    uint64_t nCurrentUsage = CalculateCurrentUsage();
    uint64_t nBuffer = PRUNE_BUFFER;
    // During the initial download the buffer gains a tenth of the target, so 1000 MiB adds 100
    // MiB. Each pass then frees more, and the next one is needed later.
    if (is_ibd) nBuffer += nPruneTarget / 10;
    int count = 0;

    std::vector<int> chosen;
    if (nCurrentUsage + nBuffer >= nPruneTarget) {
        std::lock_guard<std::mutex> lock(cs_BlockFileState);
        // The last file is left out because new blocks are still being appended to it.
        for (int fileNumber = 0; fileNumber < m_last_blockfile; fileNumber++) {
            const CBlockFileInfo& info = m_blockfile_info[fileNumber];
            if (info.nSize == 0) continue;
            // With a target of 1000, a buffer of 50 and a usage of 1100, removing a file pair of
            // 130 leaves 970, still too much with the buffer; a second one leaves 840 and the loop
            // ends.
            if (nCurrentUsage + nBuffer < nPruneTarget) break;
            // Skips rather than stops, because blocks are stored as they arrive and a later file
            // may hold lower heights only.
            if (int64_t{info.nHeightLast} > nLastBlockWeCanPrune) continue;
            chosen.push_back(fileNumber);
            nCurrentUsage -= info.nSize + info.nUndoSize;
            count++;
        }
    }
    // Done after the lock is released, because PruneOneBlockFile takes the same mutex.
    for (int fileNumber : chosen) {
        PruneOneBlockFile(fileNumber);
        setFilesToPrune.insert(fileNumber);
    }
    LogPrint(BCLog::PRUNE, "Prune: target=%dMiB actual=%dMiB diff=%dMiB max_prune_height=%d removed %d blk/rev pairs\n",
             nPruneTarget / 1024 / 1024, nCurrentUsage / 1024 / 1024, (int64_t(nPruneTarget) - int64_t(nCurrentUsage)) / 1024 / 1024,
             nLastBlockWeCanPrune, count);
}

// Prunes up to a height the operator gives, with no regard to disk usage. The call is valid only
// in prune mode and with a positive height.
void BlockManager::FindFilesToPruneManual(std::set<int>& setFilesToPrune, int nManualPruneHeight, int chain_tip_height)
{
    KORVANE_CHAIN_CHECK(fPruneMode && nManualPruneHeight > 0);
    if (chain_tip_height < 0) return;
    // A requested height too close to the tip is lowered, so the newest PRUNE_KEEP_DEPTH blocks
    // stay. For a short chain the bound is negative and no file qualifies.
    const int64_t nLastBlockWeCanPrune = std::min<int64_t>(nManualPruneHeight, int64_t{chain_tip_height} - PRUNE_KEEP_DEPTH);
    std::vector<int> chosen;
    {
        std::lock_guard<std::mutex> lock(cs_BlockFileState);
        for (int fileNumber = 0; fileNumber < m_last_blockfile; fileNumber++) {
            const CBlockFileInfo& info = m_blockfile_info[fileNumber];
            if (info.nSize == 0 || int64_t{info.nHeightLast} > nLastBlockWeCanPrune) continue;
            chosen.push_back(fileNumber);
        }
    }
    for (int fileNumber : chosen) {
        PruneOneBlockFile(fileNumber);
        setFilesToPrune.insert(fileNumber);
    }
    LogPrintf("Prune (Manual): prune_height=%d removed %d blk/rev pairs\n", nLastBlockWeCanPrune, int(chosen.size()));
}

// Should run only after the pruned records have reached the database. Otherwise a restart could
// find entries that still claim data in a deleted file, and LoadBlockIndexDB would fail.
void BlockManager::UnlinkPrunedFiles(const std::set<int>& setFilesToPrune) const
{
    for (int n : setFilesToPrune) {
        const FlatFilePos pos(n, 0);
        fs::remove(BlockFileSequence(m_blocks_dir).FileName(pos));
        fs::remove(UndoFileSequence(m_blocks_dir).FileName(pos));
        LogPrint(BCLog::BLOCKSTORAGE, "Prune: %s deleted blk/rev (%05u)\n", "UnlinkPrunedFiles", unsigned(n));
    }
}

// Keeps the unbroken run of block files that starts at number 0 and deletes the rest, along with
// all undo files. A reindex reads the block files in sequence, so those behind a gap would not be
// reached.
void BlockManager::CleanupBlockRevFiles() const
{
    std::map<std::string, fs::path> mapBlockFiles;
    LogPrintf("Removing unusable blk?????.dat and rev?????.dat files for -reindex with -prune\n");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_blocks_dir, ec)) {
        const std::string name = entry.path().filename().string();
        // A name such as "blk00012.dat" has 3 + 5 + 4 = 12 characters; names of another length or
        // ending are left alone.
        if (!entry.is_regular_file() || name.size() != 12 || name.substr(8, 4) != ".dat") continue;
        if (name.substr(0, 3) == "blk") {
            // Keyed by the five digits. They are zero-padded, so the order of the map is also the
            // numeric order, whatever order the directory is listed in.
            mapBlockFiles[name.substr(3, 5)] = entry.path();
        } else if (name.substr(0, 3) == "rev") {
            fs::remove(entry.path());
        }
    }
    int nContigCounter = 0;
    for (const auto& [key, path] : mapBlockFiles) {
        // The counter stops at the first gap and no later key can match it. With files 00000,
        // 00001 and 00003 it stays at 2, and 00003 is removed.
        if (key == tinyformat::format("%05u", unsigned(nContigCounter))) {
            nContigCounter++;
            continue;
        }
        fs::remove(path);
    }
}

} // namespace node
