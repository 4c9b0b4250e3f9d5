// The framework every optional block index is built on (BaseIndex) and the
// database each keeps (IndexDB).
//
// An index catches up with the active chain on its own thread ("txindex",
// "coinstatsindex", "<type> block filter index"), reading block by block
// from the block files, and then follows the chain through the validation
// event bus: new blocks are written as they connect, a block that connects
// below the index's best block first rewinds it, and the best-block
// locator (key 'B') is written whenever the chain state is flushed.
//
// Threads: until m_synced is set only the sync thread writes index data;
// afterwards only the validation-callback thread does; the hand-over
// happens under g_chain_lock. Lookups and GetSummary may run on any thread.
// g_chain_lock is held only to choose blocks and build locators, never
// while reading block files or writing the database. Callers of
// BlockUntilSyncedToCurrentChain must not hold it.
//
// A failure that leaves an index unable to follow the chain (a block that
// cannot be read or written, a failed rewind, a storage exception) takes
// FatalError: the message becomes the node's warning, is logged behind
// "*** ", and a shutdown is requested.
#ifndef KORVANE_INDEX_BASE_H
#define KORVANE_INDEX_BASE_H

#include <dbwrapper.h>
#include <primitives/block_locator.h>
#include <util/threadinterrupt.h>
#include <validationinterface.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class CBlock;
class CBlockIndex;
class CChainState;

/** The database of one index: a CDBWrapper without obfuscation whose reads
 *  answer false for an absent key and for a value that does not decode, so
 *  a damaged record takes the path of a missing one. Storage failures still
 *  raise dbwrapper_error. */
class IndexDB : public CDBWrapper
{
public:
    IndexDB(const fs::path& path, size_t cache_size, bool memory_only = false, bool wipe = false);

    /** False when absent or undecodable (the value may be partly written). */
    template <typename K, typename V> bool Read(const K& key, V& value) const { return ReadIfDecodable(key, value); }

    /** The 'B' record; an absent or undecodable record leaves it empty. */
    void ReadBestBlockLocator(CBlockLocator& locator) const;
    /** Puts the 'B' record into batch. */
    void WriteBestBlockLocator(CDBWriteBatch& batch, const CBlockLocator& locator);
};

/** Tests only: the LevelDB environment index databases opened from now on
 *  run on (null: the default one); not owned. */
void SetIndexDBEnvForTesting(leveldb::Env* env);

/** Key of the best-block locator record. */
static constexpr uint8_t DB_BEST_BLOCK = 'B';

/** What getindexinfo shows of an index. */
struct IndexSummary {
    std::string name;
    bool synced{false};
    int best_block_height{0};
};

class BaseIndex : public CValidationInterface
{
public:
    virtual ~BaseIndex();

    /** Subscribes, runs Init and starts the sync thread; false when Init
     *  failed (start-up must fail; the index stays subscribed). */
    [[nodiscard]] bool Start(CChainState& chainstate);
    /** Asks the sync thread to stop before its next block. */
    void Interrupt();
    /** Unsubscribes and joins the sync thread. */
    void Stop();

    /** False while catch-up has not finished; otherwise returns once the
     *  index reflects the chain tip as of the call. */
    [[nodiscard]] bool BlockUntilSyncedToCurrentChain() const;

    /** Lock-free snapshot. */
    [[nodiscard]] IndexSummary GetSummary() const;

protected:
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* pindex) override;
    void ChainStateFlushed(const CBlockLocator& locator) override;

    /** Reads the locator and positions the index (see StartingBlock); checks
     *  that the block data catching up needs is stored. Overrides call it. */
    [[nodiscard]] virtual bool Init();
    /** Records one block; the base one records nothing. */
    [[nodiscard]] virtual bool WriteBlock(const CBlock& block, const CBlockIndex* pindex);
    /** Puts the index's state into batch; the base one adds the locator of
     *  the best block and answers false when there is none. Overrides add
     *  their records first and then call it. */
    [[nodiscard]] virtual bool CommitInternal(CDBWriteBatch& batch);
    /** Moves the best block back from current_tip to its ancestor new_tip
     *  and commits. Overrides handle their own data first, then call it. */
    [[nodiscard]] virtual bool Rewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip);
    virtual IndexDB& GetDB() const = 0;
    virtual const char* GetName() const = 0;

    /** Where Init puts the index for a stored locator (under g_chain_lock):
     *  the locator's fork with the active chain, or null to rebuild. */
    [[nodiscard]] virtual const CBlockIndex* StartingBlock(const CBlockLocator& locator) const;
    /** Whether the base WriteBlock is kept (its calls are then skipped). */
    virtual bool WritesBlocks() const { return true; }

    /** Writes CommitInternal's batch; false (logged) when it declined or the
     *  store failed, the latter also through FatalError. */
    bool Commit();

    /** The format-and-stop path: warning, "*** " log line, init error,
     *  shutdown request. Returns to the caller. */
    void FatalError(const std::string& message);

    const CBlockIndex* BestBlockIndex() const { return m_best_block_index.load(); }
    void SetBestBlockIndex(const CBlockIndex* pindex) { m_best_block_index.store(pindex); }
    CChainState& Chainstate() const { return *m_chainstate; }
    /** Whether Start has given the index its chain state. */
    bool HasChainstate() const { return m_chainstate != nullptr; }

private:
    void ThreadSync();
    /** WriteBlock with storage exceptions turned into FatalError; false
     *  when it failed either way (then a FatalError was already taken when
     *  error_format is empty). */
    bool GuardedWriteBlock(const CBlock& block, const CBlockIndex* pindex, const char* caller, const char* failure_format);
    bool GuardedRewind(const CBlockIndex* current_tip, const CBlockIndex* new_tip, const char* caller);

    std::atomic<bool> m_synced{false};
    std::atomic<const CBlockIndex*> m_best_block_index{nullptr};
    std::thread m_thread_sync;
    InterruptFlag m_interrupt;
    CChainState* m_chainstate{nullptr};
};

#endif // KORVANE_INDEX_BASE_H
