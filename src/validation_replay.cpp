// Replay after an interrupted coins flush. A flush cut off between its
// partial batches leaves the coin database with a head-blocks record (new
// tip, old tip) and coin records mixing both states; replaying the blocks of
// the new branch onto a cache over the database, then flushing it, turns the
// records into the coin set of the new tip. Every step is idempotent (a spend
// of an absent coin is ignored, outputs overwrite, a claim is set again), so
// a replay that is itself interrupted is simply replayed again. The old
// branch above the fork is first rolled back with its undo data.
#include <validation_chainstate.h>
#include <validation_disconnect.h>

#include <coins.h>
#include <logging.h>
#include <util/translation.h>
#include <util/ui_signals.h>

bool ReplayBlock(const node::BlockManager& blockman, const CBlockIndex* pindex, CCoinsViewCache& cache)
{
    CBlock block;
    if (!blockman.ReadBlockFromDisk(block, *pindex)) {
        return error("ReplayBlock(): ReadBlockFromDisk failed at %d, hash=%s", pindex->nHeight, pindex->GetBlockHash().ToString());
    }
    for (const SharedTransaction& ptx : block.vtx) {
        const CTransaction& tx = *ptx;
        if (!IsCoinBaseTx(tx)) {
            for (size_t i = 0; i < tx.vin.size(); ++i) {
                const CTxIn& txin = tx.vin[i];
                if (!txin.m_is_pegin) {
                    cache.MarkCoinSpent(txin.prevout);
                    continue;
                }
                // Connection claimed the parent-chain output under the
                // parent genesis hash the peg-in witness names; claim it
                // again so the replayed set equals an uninterrupted one.
                if (i >= tx.witness.vtxinwit.size()) continue;
                const auto& stack = tx.witness.vtxinwit[i].m_pegin_witness.stack;
                if (stack.size() < 3 || stack[2].size() != 32) continue;
                cache.SetPeginSpent(CoinsCacheKey(uint256(stack[2]), txin.prevout), true);
            }
        }
        // Any output may already be in the database from the cut-off flush.
        AddTxOutputsToCache(cache, tx, pindex->nHeight, true);
    }
    return true;
}

bool ReplayBlocks(CChainState& chainstate)
{
    ChainLock lock(g_chain_lock);
    node::BlockManager& blockman = chainstate.m_blockman;
    CCoinsViewDB& db = chainstate.CoinsDB();
    CCoinsViewCache cache(&db);

    const std::vector<uint256> heads = db.GetHeadBlocks();
    if (heads.empty()) return true;
    if (heads.size() != 2) return error("ReplayBlocks(): unknown inconsistent state");

    g_ui_signals.CallShowProgressSignal(Translate("Replaying blocks…").translated, 0, false);
    LogPrintf("Replaying blocks\n");

    const CBlockIndex* pindexNew = blockman.LookupBlockIndex(heads[0]);
    if (pindexNew == nullptr) return error("ReplayBlocks(): reorganization to unknown block requested");
    const CBlockIndex* pindexOld = nullptr;
    const CBlockIndex* pindexFork = nullptr;
    int fork_height = 0;
    if (!heads[1].IsNull()) {
        pindexOld = blockman.LookupBlockIndex(heads[1]);
        if (pindexOld == nullptr) return error("ReplayBlocks(): reorganization from unknown block requested");
        pindexFork = LastCommonAncestor(pindexOld, pindexNew);
        KORVANE_CHAIN_CHECK(pindexFork != nullptr);
        fork_height = pindexFork->nHeight;
    }

    // Roll the old branch back to the fork with its undo data. An unclean
    // undo is accepted: removing and restoring coins are idempotent, so the
    // block's effects are gone either way.
    for (const CBlockIndex* pindex = pindexOld; pindex != pindexFork; pindex = pindex->pprev) {
        if (pindex->nHeight <= 0) continue;
        CBlock block;
        if (!blockman.ReadBlockFromDisk(block, *pindex)) {
            return error("RollbackBlock(): ReadBlockFromDisk() failed at %d, hash=%s", pindex->nHeight, pindex->GetBlockHash().ToString());
        }
        LogPrintf("Rolling back %s (%i)\n", pindex->GetBlockHash().ToString(), pindex->nHeight);
        if (DisconnectBlock(blockman, block, pindex, cache) == UndoResult::UNDO_FAILED) {
            return error("RollbackBlock(): DisconnectBlock failed at %d, hash=%s", pindex->nHeight, pindex->GetBlockHash().ToString());
        }
    }

    const int span = pindexNew->nHeight - fork_height;
    for (int height = fork_height + 1; height <= pindexNew->nHeight; ++height) {
        const CBlockIndex* pindex = pindexNew->GetAncestor(height);
        LogPrintf("Rolling forward %s (%i)\n", pindex->GetBlockHash().ToString(), height);
        g_ui_signals.CallShowProgressSignal(Translate("Replaying blocks…").translated, int((height - fork_height) * 100 / span), false);
        if (!ReplayBlock(blockman, pindex, cache)) return false;
    }

    cache.SetBestBlock(pindexNew->GetBlockHash());
    if (!cache.Flush()) return error("ReplayBlocks(): writing the replayed coins failed");
    g_ui_signals.CallShowProgressSignal("", 100, false);
    return true;
}
