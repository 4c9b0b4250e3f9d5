// Reading a file of block records (network message start, 4-byte size, the
// block in disk form) into validation. Bytes between records are skipped: the
// scan looks for the next message-start byte after every record or false
// start. A size outside 80..4,000,000 is never allocated for; a body that
// does not parse is logged and the scan goes on behind its message start.
//
// Blocks whose parent is not known yet wait for it. For the node's own block
// files (reindex) only their position is kept and the block is read again
// when the parent has been accepted, possibly from a later file. Blocks of
// other files have no position to return to, so they wait in memory, within
// a fixed budget.
#include <validation_chainstate.h>
#include <validation_accept.h>
#include <validation_import.h>

#include <logging.h>
#include <serialize.h>
#include <shutdown.h>
#include <streams.h>
#include <util/time.h>

#include <deque>
#include <exception>
#include <stdexcept>

namespace {

/** Buffer of the reader: twice the largest block, and the part of it kept
 *  behind the read position so the scan can step back to a record start. */
constexpr uint64_t EXTERNAL_FILE_BUFFER = 2 * uint64_t(MAX_EXTERNAL_BLOCK_SIZE);
constexpr uint64_t EXTERNAL_FILE_REWIND = uint64_t(MAX_EXTERNAL_BLOCK_SIZE) + 8;

/** Accepts the children waiting (transitively) for the block `hash`; returns
 *  how many were accepted. */
int ProcessWaitingChildren(CChainState& chainstate, const uint256& hash)
{
    ChainstateManager& chainman = chainstate.m_chainman;
    int loaded = 0;
    std::deque<uint256> queue{hash};
    while (!queue.empty()) {
        const uint256 head = queue.front();
        queue.pop_front();

        auto range = chainman.m_external_awaiting_parent.equal_range(head);
        while (range.first != range.second) {
            auto it = range.first;
            auto block = std::make_shared<CBlock>();
            if (chainstate.m_blockman.ReadBlockFromDisk(*block, it->second)) {
                LogPrint(BCLog::REINDEX, "%s: Processing out of order child %s of %s\n", "LoadExternalBlockFile",
                         block->GetHash().ToString(), head.ToString());
                ChainLock lock(g_chain_lock);
                BlockValidationState dummy;
                if (AcceptBlock(chainstate, block, dummy, nullptr, true, &it->second, nullptr)) {
                    ++loaded;
                    queue.push_back(block->GetHash());
                }
            }
            range.first++;
            chainman.m_external_awaiting_parent.erase(it);
            NotifyBestHeader(chainstate);
        }

        auto mem_range = chainman.m_external_blocks_awaiting_parent.equal_range(head);
        while (mem_range.first != mem_range.second) {
            auto it = mem_range.first;
            const std::shared_ptr<const CBlock> block = it->second;
            const size_t size = size_t(::GetSerializeSize(*block, DISK_CLIENT_VERSION));
            mem_range.first++;
            chainman.m_external_blocks_awaiting_parent.erase(it);
            chainman.m_external_awaiting_bytes -= std::min(chainman.m_external_awaiting_bytes, size);
            LogPrint(BCLog::REINDEX, "%s: Processing out of order child %s of %s\n", "LoadExternalBlockFile", block->GetHash().ToString(),
                     head.ToString());
            {
                ChainLock lock(g_chain_lock);
                BlockValidationState dummy;
                if (AcceptBlock(chainstate, block, dummy, nullptr, true, nullptr, nullptr)) {
                    ++loaded;
                    queue.push_back(block->GetHash());
                }
            }
            NotifyBestHeader(chainstate);
        }
    }
    return loaded;
}

/** Keeps a block of an outside file until its parent is accepted, unless it
 *  already waits or the budget is spent. */
void HoldOutsideBlock(ChainstateManager& chainman, const std::shared_ptr<const CBlock>& block)
{
    const size_t size = size_t(::GetSerializeSize(*block, DISK_CLIENT_VERSION));
    const uint256 hash = block->GetHash();
    auto range = chainman.m_external_blocks_awaiting_parent.equal_range(block->hashPrevBlock);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->GetHash() == hash) return;
    }
    if (chainman.m_external_awaiting_bytes + size > MAX_EXTERNAL_AWAITING_BYTES) {
        LogPrintf("%s: Out of order block %s dropped: %u bytes of blocks already wait for their parents\n", "LoadExternalBlockFile",
                  hash.ToString(), chainman.m_external_awaiting_bytes);
        return;
    }
    chainman.m_external_awaiting_bytes += size;
    chainman.m_external_blocks_awaiting_parent.emplace(block->hashPrevBlock, block);
}

} // namespace

void CChainState::LoadExternalBlockFile(FILE* fileIn, FlatFilePos* dbp)
{
    const int64_t start = GetTimeMillis();
    int loaded = 0;
    try {
        // The reader owns the handle from here on and closes it on every way out.
        CBufferedFile blkdat(fileIn, EXTERNAL_FILE_BUFFER, EXTERNAL_FILE_REWIND, SER_STORAGE, DISK_CLIENT_VERSION);
        const MessageStartChars& magic = m_params.MessageStart();
        const uint256& genesis_hash = m_params.GetConsensus().hashGenesisBlock;
        uint64_t nRewind = blkdat.GetPos();
        while (!blkdat.eof()) {
            if (ShutdownRequested()) return;

            blkdat.SetLimit();
            blkdat.SetPos(nRewind);
            nRewind++; // start one byte further next time, in case of failure
            uint32_t nSize = 0;
            try {
                blkdat.FindByte(std::byte(magic[0]));
                nRewind = blkdat.GetPos() + 1;
                MessageStartChars buf;
                blkdat.read(std::as_writable_bytes(std::span(buf)));
                if (buf != magic) continue;
                blkdat >> nSize;
                if (nSize < MIN_EXTERNAL_BLOCK_SIZE || nSize > MAX_EXTERNAL_BLOCK_SIZE) continue;
            } catch (const std::exception&) {
                // End of file or a failed read while searching: nothing more to find.
                break;
            }
            try {
                const uint64_t nBlockPos = blkdat.GetPos();
                if (dbp) dbp->nPos = uint32_t(nBlockPos);
                blkdat.SetLimit(nBlockPos + nSize);
                auto pblock = std::make_shared<CBlock>();
                blkdat >> *pblock;
                nRewind = blkdat.GetPos();

                const uint256 hash = pblock->GetHash();
                {
                    ChainLock lock(g_chain_lock);
                    if (hash != genesis_hash && m_blockman.LookupBlockIndex(pblock->hashPrevBlock) == nullptr) {
                        LogPrint(BCLog::REINDEX, "%s: Out of order block %s, parent %s not known\n", "LoadExternalBlockFile", hash.ToString(),
                                 pblock->hashPrevBlock.ToString());
                        if (dbp) {
                            m_chainman.m_external_awaiting_parent.emplace(pblock->hashPrevBlock, *dbp);
                        } else {
                            HoldOutsideBlock(m_chainman, pblock);
                        }
                        continue;
                    }
                    const CBlockIndex* pindex = m_blockman.LookupBlockIndex(hash);
                    if (pindex == nullptr || (pindex->nStatus & BLOCK_HAVE_DATA) == 0) {
                        BlockValidationState state;
                        if (AcceptBlock(*this, pblock, state, nullptr, true, dbp, nullptr)) ++loaded;
                        if (state.IsError()) break;
                    } else if (hash != genesis_hash && pindex->nHeight % 1000 == 0) {
                        LogPrint(BCLog::REINDEX, "Block Import: already had block %s at height %d\n", hash.ToString(), pindex->nHeight);
                    }
                }

                if (hash == genesis_hash) {
                    BlockValidationState state;
                    if (!ActivateBestChain(state, nullptr)) break;
                }
                NotifyBestHeader(*this);
                loaded += ProcessWaitingChildren(*this, hash);
            } catch (const std::exception& e) {
                LogPrintf("%s: Deserialize or I/O error - %s\n", "LoadExternalBlockFile", e.what());
            }
        }
    } catch (const std::runtime_error& e) {
        AbortNode(std::string("System error: ") + e.what());
    }
    LogPrintf("Loaded %i blocks from external file in %dms\n", loaded, GetTimeMillis() - start);
}
