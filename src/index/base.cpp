// The index framework (see base.h).
#include <index/base.h>

#include <chain.h>
#include <logging.h>
#include <node/blockstorage.h>
#include <shutdown.h>
#include <tinyformat.h>
#include <util/thread.h>
#include <util/time.h>
#include <util/translation.h>
#include <util/ui_signals.h>
#include <validation_chainstate.h>
#include <warnings.h>

#include <exception>

namespace {
// Read once in each IndexDB constructor, so a change affects only databases opened afterwards.
std::atomic<leveldb::Env*> g_index_db_test_env{nullptr};
} // namespace

void SetIndexDBEnvForTesting(leveldb::Env* env) { g_index_db_test_env = env; }

IndexDB::IndexDB(const fs::path& path, size_t cache_size, bool memory_only, bool wipe)
    : CDBWrapper(DBOptions{.path = path,
                           .cache_bytes = cache_size,
                           .memory_only = memory_only,
                           .wipe_data = wipe,
                           .obfuscate = false,
                           .test_env = g_index_db_test_env.load()})
{
}

void IndexDB::ReadBestBlockLocator(CBlockLocator& locator) const
{
    // A failed read may have filled part of the locator, so it is emptied. Init takes an empty
    // locator to mean that the index starts from nothing.
    if (!Read(DB_BEST_BLOCK, locator)) locator.SetNull();
}

void IndexDB::WriteBestBlockLocator(CDBWriteBatch& batch, const CBlockLocator& locator)
{
    batch.Write(DB_BEST_BLOCK, locator);
}

// A derived class has to interrupt and stop in its own destructor as well: by the time this one
// runs, the derived members and overrides that the sync thread uses are gone.
BaseIndex::~BaseIndex()
{
    Interrupt();
    Stop();
}

// Only requests the shutdown and then returns, so callers must give up on their own and not
// advance the best block.
void BaseIndex::FatalError(const std::string& message)
{
    SetMiscWarning(Untranslated(message));
    LogPrintf("*** %s\n", message);
    ShowInitError(Translate("A fatal internal error occurred, see debug.log for details"));
    StartShutdown();
}

const CBlockIndex* BaseIndex::StartingBlock(const CBlockLocator& locator) const
{
    return m_chainstate->FindLocatorFork(locator);
}

// Runs before the sync thread exists. It sets the starting block, decides whether catch-up is
// needed, and refuses to start when a block needed for catch-up has been pruned.
bool BaseIndex::Init()
{
    CBlockLocator locator;
    GetDB().ReadBestBlockLocator(locator);

    ChainLock lock(g_chain_lock);
    const CBlockIndex* best = locator.IsNull() ? nullptr : StartingBlock(locator);
    m_best_block_index = best;
    const CChain& chain = m_chainstate->m_chain;
    // An empty index on an empty chain compares null with null and counts as synced, so the
    // genesis block then arrives through BlockConnected.
    m_synced = best == chain.Tip();
    if (m_synced || chain.Tip() == nullptr) return true;

    // Catching up reads every block from the best block's fork up to the
    // tip: they must all still be stored.
    bool data_stored;
    const CBlockIndex* block = chain.Tip();
    // An index without a best block needs the whole chain, so the walk down must reach height 0.
    // Otherwise it need only reach the block where the index leaves the active chain: with the
    // index at 100 and the tip at 105, blocks 105 down to 101 must be stored, but not 100.
    if (best == nullptr) {
        while (block->pprev && (block->pprev->nStatus & BLOCK_HAVE_DATA)) block = block->pprev;
        data_stored = block->nHeight == 0;
    } else {
        const CBlockIndex* target = chain.Contains(best) ? best : chain.FindFork(best);
        while (block && block != target && (block->nStatus & BLOCK_HAVE_DATA)) block = block->pprev;
        data_stored = block == target;
    }
    if (!data_stored) {
        ShowInitError(Untranslated(tinyformat::format("%s best block of the index goes beyond pruned data. Please disable the index or "
                                                      "reindex (which will download the whole blockchain again)",
                                                      GetName())));
        return false;
    }
    return true;
}

bool BaseIndex::Start(CChainState& chainstate)
{
    m_chainstate = &chainstate;
    // Subscribing comes before Init: if Init finds the index synced, no block connected from then
    // on may be missed. Notifications that arrive before m_synced is set are ignored. The chain
    // state is stored first because Init and the callbacks use it.
    RegisterValidationInterface(this);
    if (!Init()) return false;
    m_thread_sync = std::thread([this] { TraceThread(GetName(), [this] { ThreadSync(); }); });
    return true;
}

void BaseIndex::Interrupt() { m_interrupt.Interrupt(); }

// Does not interrupt by itself: without an earlier Interrupt the join waits until catch-up ends. A
// second call finds the thread no longer joinable and skips the join.
void BaseIndex::Stop()
{
    RemoveValidationListener(this);
    if (m_thread_sync.joinable()) m_thread_sync.join();
}

bool BaseIndex::WriteBlock(const CBlock&, const CBlockIndex*) { return true; }

// failure_format receives the caller and the block hash, in that order. When WritesBlocks is false
// the block counts as written without WriteBlock being called, so the best block still advances.
bool BaseIndex::GuardedWriteBlock(const CBlock& block, const CBlockIndex* pindex, const char* caller, const char* failure_format)
{
    if (!WritesBlocks()) return true;
    try {
        if (WriteBlock(block, pindex)) return true;
        FatalError(tinyformat::format(failure_format, caller, pindex->GetBlockHash().ToString()));
    } catch (const std::exception& e) {
        FatalError(tinyformat::format("%s: Failed to write block %s to index %s: %s", caller, pindex->GetBlockHash().ToString(), GetName(),
                                      e.what()));
    }
    return false;
}

bool BaseIndex::GuardedRewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip, const char* caller)
{
    try {
        if (Rewind(current_tip, new_tip)) return true;
        FatalError(tinyformat::format("%s: Failed to rewind index %s to a previous chain tip", caller, GetName()));
    } catch (const std::exception& e) {
        FatalError(tinyformat::format("%s: Failed to rewind index %s to a previous chain tip: %s", caller, GetName(), e.what()));
    }
    return false;
}

// Catch-up loop: each round picks the successor of pindex on the active chain, rewinds first if a
// reorganisation moved the chain away, then reads and writes that one block. An index that Init
// found synced goes straight to the final log line.
void BaseIndex::ThreadSync()
{
    const CBlockIndex* pindex = m_best_block_index.load();
    if (!m_synced) {
        int64_t last_report = 0;
        while (true) {
            if (m_interrupt) {
                // During catch-up pindex runs ahead of m_best_block_index. Commit builds the
                // locator from the member, so it is brought up to date first.
                m_best_block_index = pindex;
                Commit();
                return;
            }
            const CBlockIndex* next;
            {
                ChainLock lock(g_chain_lock);
                const CChain& chain = m_chainstate->m_chain;
                if (pindex == nullptr) {
                    next = chain[0];
                } else if (chain.Contains(pindex)) {
                    next = chain[pindex->nHeight + 1];
                } else {
                    // pindex was disconnected, so work resumes above the fork. If the index is at
                    // 105 on a stale branch that forks at 102, next is block 103 of the active
                    // chain.
                    const CBlockIndex* fork = chain.FindFork(pindex);
                    next = fork ? chain[fork->nHeight + 1] : chain[0];
                }
                if (next == nullptr) {
                    m_best_block_index = pindex;
                    Commit();
                    // Set while g_chain_lock is still held from the check that there is no next
                    // block, so the chain cannot grow between that check and the hand-over to
                    // BlockConnected.
                    m_synced = true;
                    break;
                }
                if (pindex != nullptr && next->pprev != pindex) {
                    // Rewind checks that its current_tip equals m_best_block_index, so the member
                    // must catch up with pindex before the call.
                    m_best_block_index = pindex;
                    if (!GuardedRewind(pindex, next->pprev, "ThreadSync")) return;
                }
            }
            const int64_t now = GetTimeSeconds();
            // last_report starts at 0, so the first round reports and commits at once, and later
            // ones more than 30 seconds apart. The commit limits how much work an unclean stop can
            // cost.
            if (last_report + 30 < now) {
                LogPrintf("Syncing %s with block chain from height %d\n", GetName(), next->nHeight);
                m_best_block_index = next->pprev;
                if (next->pprev != nullptr) Commit();
                last_report = now;
            }
            CBlock block;
            if (!m_chainstate->m_blockman.ReadBlockFromDisk(block, *next)) {
                FatalError(tinyformat::format("%s: Failed to read block %s from disk", "ThreadSync", next->GetBlockHash().ToString()));
                return;
            }
            if (!GuardedWriteBlock(block, next, "ThreadSync", "%s: Failed to write block %s to index database")) return;
            pindex = next;
        }
    }
    if (pindex != nullptr) {
        LogPrintf("%s is enabled at height %d\n", GetName(), pindex->nHeight);
    } else {
        LogPrintf("%s is enabled\n", GetName());
    }
}

bool BaseIndex::Commit()
{
    try {
        CDBWriteBatch batch(GetDB());
        if (!CommitInternal(batch)) return error("%s: Failed to commit latest %s state", "Commit", GetName());
        GetDB().WriteBatch(batch, false);
    } catch (const std::exception& e) {
        FatalError(tinyformat::format("%s: Failed to commit latest %s state: %s", "Commit", GetName(), e.what()));
        return false;
    }
    return true;
}

// The locator is built under g_chain_lock because it is derived from the active chain. Without a
// best block there is nothing to record, so Commit logs an error and returns false, but requests
// no shutdown.
bool BaseIndex::CommitInternal(CDBWriteBatch& batch)
{
    ChainLock lock(g_chain_lock);
    const CBlockIndex* best = m_best_block_index.load();
    if (best == nullptr) return false;
    GetDB().WriteBestBlockLocator(batch, m_chainstate->m_chain.GetLocator(best));
    return true;
}

bool BaseIndex::Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip)
{
    KORVANE_CHAIN_CHECK(current_tip == m_best_block_index);
    KORVANE_CHAIN_CHECK(current_tip->GetAncestor(new_tip->nHeight) == new_tip);
    // Moved before Commit because CommitInternal reads the member to build the locator. If the
    // commit fails the old value is put back, so memory does not run ahead of the database.
    m_best_block_index = new_tip;
    if (!Commit()) {
        m_best_block_index = current_tip;
        return false;
    }
    return true;
}

// Blocks are ignored until catch-up is done, since the sync thread finds them on the chain itself.
// Afterwards the best block advances in memory only after a successful write; the locator is
// stored later, in ChainStateFlushed.
void BaseIndex::BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* pindex)
{
    if (!m_synced) return;
    const CBlockIndex* best = m_best_block_index.load();
    if (best == nullptr) {
        if (pindex->nHeight != 0) {
            FatalError(tinyformat::format("%s: First block connected is not the genesis block (height=%d)", "BlockConnected", pindex->nHeight));
            return;
        }
    } else {
        // The block may connect below the best block. With the best block at 105 and a block for
        // height 103, best's ancestor at 102 must be the new block's parent; the index then
        // rewinds to 102 and writes 103.
        if (best->GetAncestor(pindex->nHeight - 1) != pindex->pprev) {
            LogPrintf("%s: WARNING: Block %s does not connect to an ancestor of known best chain (tip=%s); not updating index\n",
                      "BlockConnected", pindex->GetBlockHash().ToString(), best->GetBlockHash().ToString());
            return;
        }
        if (best != pindex->pprev && !GuardedRewind(best, pindex->pprev, "BlockConnected")) return;
    }
    if (GuardedWriteBlock(*block, pindex, "BlockConnected", "%s: Failed to write block %s to index")) m_best_block_index = pindex;
}

void BaseIndex::ChainStateFlushed(const CBlockLocator& locator)
{
    if (!m_synced) return;
    if (locator.vHave.empty()) return;
    const uint256& hash = locator.vHave.front();
    const CBlockIndex* found;
    {
        ChainLock lock(g_chain_lock);
        found = m_chainstate->m_blockman.LookupBlockIndex(hash);
    }
    if (found == nullptr) {
        FatalError(tinyformat::format("%s: First block (hash=%s) in locator was not found", "ChainStateFlushed", hash.ToString()));
        return;
    }
    const CBlockIndex* best = m_best_block_index.load();
    // The flushed block must be the best block or an ancestor of it. An index that lags behind the
    // flush, or sits on another branch, writes no locator. On success Commit stores the locator of
    // the index's own best block, not the one passed in.
    if (best == nullptr || best->GetAncestor(found->nHeight) != found) {
        LogPrintf("%s: WARNING: Locator contains block (hash=%s) not on known best chain (tip=%s); not writing index locator\n",
                  "ChainStateFlushed", hash.ToString(), best ? best->GetBlockHash().ToString() : std::string("null"));
        return;
    }
    Commit();
}

bool BaseIndex::BlockUntilSyncedToCurrentChain() const
{
    if (!m_synced) return false;
    {
        ChainLock lock(g_chain_lock);
        const CBlockIndex* tip = m_chainstate->m_chain.Tip();
        const CBlockIndex* best = m_best_block_index.load();
        // An index already at or beyond the tip on the same branch needs no wait.
        if (best != nullptr && tip != nullptr && best->GetAncestor(tip->nHeight) == tip) return true;
    }
    LogPrintf("%s: %s is catching up on block notifications\n", "BlockUntilSyncedToCurrentChain", GetName());
    // Called after g_chain_lock is released, so callbacks still in the queue can take it. Once
    // they have run, the index has seen the blocks connected before this call.
    SyncWithValidationInterfaceQueue();
    return true;
}

IndexSummary BaseIndex::GetSummary() const
{
    IndexSummary summary;
    summary.name = GetName();
    summary.synced = m_synced;
    const CBlockIndex* best = m_best_block_index.load();
    // Height 0 stands both for the genesis block and for an index with no best block yet.
    summary.best_block_height = best ? best->nHeight : 0;
    return summary;
}
