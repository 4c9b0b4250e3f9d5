// Bringing blocks that are already in files into validation: the import
// thread re-reads the node's own block files on a reindex, then the files
// named with -loadblock, then activates the best chain of every chain state.
// The per-file reader is CChainState::LoadExternalBlockFile
// (validation_chainstate.h).
//
// While the thread runs, fImporting is set (initial download counts the
// node as syncing meanwhile); it is cleared on every way out. Once the
// blocks are in, the saved transaction pool is loaded (-persistmempool)
// through the accept function the caller hands in.
#ifndef KORVANE_VALIDATION_IMPORT_H
#define KORVANE_VALIDATION_IMPORT_H

#include <fs.h>
#include <node/mempool_persist.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class ArgsManager;
class ChainstateManager;

/** The largest block a record of a block file may hold, and the smallest. */
static constexpr uint32_t MAX_EXTERNAL_BLOCK_SIZE = 4'000'000;
static constexpr uint32_t MIN_EXTERNAL_BLOCK_SIZE = 80;
/** Memory held at most for blocks of -loadblock files that wait for their
 *  parent (the node's own block files keep only a position per block). */
static constexpr size_t MAX_EXTERNAL_AWAITING_BYTES = 64u << 20;
/** Default -stopafterblockimport. */
static constexpr bool DEFAULT_STOPAFTERBLOCKIMPORT = false;

/** Sets fImporting for its lifetime; fImporting must be clear on entry. */
class ImportingScope
{
public:
    ImportingScope();
    ~ImportingScope();
    ImportingScope(const ImportingScope&) = delete;
    ImportingScope& operator=(const ImportingScope&) = delete;
};

/** Default -persistmempool. */
static constexpr bool DEFAULT_PERSIST_MEMPOOL = true;

/** The body of the "loadblk" thread: reindex when the block manager's
 *  fReindex is set, import each file of import_files in order, activate
 *  every chain state's best chain, honour -stopafterblockimport, then load
 *  the saved pool into the active chain state's pool through accept (start-
 *  up passes AcceptToMemoryPool on the active chain state; an empty
 *  function leaves the pool as it is). A failure requests shutdown and
 *  loads no pool. Takes g_chain_lock as it needs. */
void ThreadImport(ChainstateManager& chainman, std::vector<fs::path> import_files, const ArgsManager& args,
                  const node::MempoolLoadAccept& accept = {});

#endif // KORVANE_VALIDATION_IMPORT_H
