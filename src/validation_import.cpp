// The block import thread ("loadblk"): reindex from the node's own block
// files, import the -loadblock files, activate the best chain of every chain
// state. A reindex cut short (by shutdown or by a kill) leaves the
// reindexing marker of the block-tree database set, so the next start
// reindexes again from file 0; the marker is cleared only once the rebuilt
// block index has been flushed.
// The saved pool is loaded only by a thread that got through to the end.
#include <validation_import.h>

#include <validation_chainstate.h>

#include <common/args.h>
#include <logging.h>
#include <shutdown.h>
#include <txmempool.h>

#include <cstdio>

ImportingScope::ImportingScope()
{
    KORVANE_CHAIN_CHECK(fImporting == false);
    fImporting = true;
}

ImportingScope::~ImportingScope()
{
    KORVANE_CHAIN_CHECK(fImporting == true);
    fImporting = false;
}

void CChainState::LoadMempool(const ArgsManager& args, const node::MempoolLoadAccept& accept)
{
    if (m_mempool == nullptr) return;
    if (args.GetBoolArg("-persistmempool", DEFAULT_PERSIST_MEMPOOL) && accept) {
        // Failures are logged by the loader; what was accepted stays.
        (void)node::LoadMempool(*m_mempool, accept);
    }
    // Tried to the end unless shutdown cut the load short.
    m_mempool->SetFinishedLoading(!ShutdownRequested());
}

void ThreadImport(ChainstateManager& chainman, std::vector<fs::path> import_files, const ArgsManager& args,
                  const node::MempoolLoadAccept& accept)
{
    {
        ImportingScope importing;
        node::BlockManager& blockman = chainman.m_blockman;

        if (blockman.fReindex) {
            for (int nFile = 0;; ++nFile) {
                FlatFilePos pos(nFile, 0);
                if (!fs::exists(blockman.GetBlockPosFilename(pos))) break; // no more files
                FILE* file = blockman.OpenBlockFile(pos, true);
                if (file == nullptr) break; // this error is logged in OpenBlockFile
                LogPrintf("Reindexing block file blk%05u.dat...\n", (unsigned int)nFile);
                chainman.GetActiveChainstate().LoadExternalBlockFile(file, &pos);
                if (ShutdownRequested()) {
                    LogPrintf("Shutdown requested. Exit %s\n", "ThreadImport");
                    return;
                }
            }
            // The rebuilt index must be on disk before the flag goes: a run
            // killed in between would otherwise come back with the index it
            // last flushed, short of blocks it will never look for again.
            BlockValidationState flush_state;
            if (!chainman.GetActiveChainstate().FlushStateToDisk(flush_state, FlushStateMode::ALWAYS)) {
                LogPrintf("Failed to write the reindexed block index (%s)\n", flush_state.ToString());
                StartShutdown();
                return;
            }
            {
                ChainLock lock(g_chain_lock);
                blockman.m_block_tree_db->SetReindexFlag(false);
                blockman.fReindex = false;
            }
            LogPrintf("Reindexing finished\n");
            // A store without blk files has no genesis block yet.
            if (!chainman.GetActiveChainstate().LoadGenesisBlock()) {
                LogPrintf("Failed to write the genesis block after reindexing\n");
                StartShutdown();
                return;
            }
        }

        for (const fs::path& path : import_files) {
            FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr) {
                LogPrintf("Warning: Could not open blocks file %s\n", PathToUtf8String(path));
                continue;
            }
            LogPrintf("Importing blocks file %s...\n", PathToUtf8String(path));
            chainman.GetActiveChainstate().LoadExternalBlockFile(file);
            if (ShutdownRequested()) {
                LogPrintf("Shutdown requested. Exit %s\n", "ThreadImport");
                return;
            }
        }

        std::vector<CChainState*> chainstates;
        {
            ChainLock lock(g_chain_lock);
            chainstates = chainman.GetAllChainstates();
        }
        for (CChainState* chainstate : chainstates) {
            BlockValidationState state;
            if (!chainstate->ActivateBestChain(state, nullptr)) {
                LogPrintf("Failed to connect best block (%s)\n", state.ToString());
                StartShutdown();
                return;
            }
        }

        if (args.GetBoolArg("-stopafterblockimport", DEFAULT_STOPAFTERBLOCKIMPORT)) {
            LogPrintf("Stopping after block import\n");
            StartShutdown();
            return;
        }
    } // fImporting cleared
    chainman.GetActiveChainstate().LoadMempool(args, accept);
}
