// Chain verification at start. The walk goes down from the tip; at level 3
// each block is undone on the scratch view while the view and the coins
// cache together stay within the cache budget. Level 4 connects again,
// upwards from the block the scratch view stands on: when the budget cut the
// disconnections short the view is not at the parent of the lowest walked
// block, and a connection there would break the view's invariant.
#include <validation_verify.h>

#include <validation_chainstate.h>
#include <validation_checks.h>
#include <validation_disconnect.h>

#include <coins.h>
#include <logging.h>
#include <shutdown.h>
#include <undo.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <algorithm>
#include <optional>

ChainVerifier::ChainVerifier() { NotifyVerificationStarted(); }

ChainVerifier::~ChainVerifier() { NotifyVerificationFinished(); }

namespace {

/** Logs the progress piece when a new tenth is reached and raises the signal. */
void ReportProgress(int percentage, int& reported_tenth)
{
    // Keeps 0 and 100 off the display: the caller logs 0% itself and "[DONE]" marks the end.
    percentage = std::clamp(percentage, 1, 99);
    // The caller keeps reported_tenth between calls. After 29 was logged, 37 gives tenth 3 and is
    // logged, while 38 is not; the signal below goes out on every call.
    if (percentage / 10 > reported_tenth) {
        reported_tenth = percentage / 10;
        LogPrintf("[%d%%]...", percentage);
    }
    g_ui_signals.CallShowProgressSignal(Translate("Verifying blocks…").translated, percentage, false);
}

} // namespace

bool ChainVerifier::VerifyDB(CChainState& chainstate, const Consensus::Params& consensus_params, CCoinsView& coinsview, int nCheckLevel,
                             int nCheckDepth)
{
    const CChain& chain = chainstate.m_chain;
    CBlockIndex* tip = chain.Tip();
    if (tip == nullptr || tip->pprev == nullptr) return true;
    const int height = chain.Height();

    // The tip has a parent here, so height is at least 1 and so is the resulting depth, which
    // later serves as a divisor.
    if (nCheckDepth <= 0 || nCheckDepth > height) nCheckDepth = height;
    nCheckLevel = std::clamp(nCheckLevel, 0, 4);
    LogPrintf("Verifying last %i blocks at level %i\n", nCheckDepth, nCheckLevel);

    CCoinsViewCache coins(&coinsview);
    const node::BlockManager& blockman = chainstate.m_blockman;
    CBlockIndex* pindex = tip;
    const CBlockIndex* pindexFailure = nullptr;
    int nGoodTransactions = 0;
    int reported_tenth = 0;
    bool disconnections_stopped = false;
    LogPrintf("[0%%]...");

    // Ends at genesis, which has no parent to go back to. Without an error or shutdown, pindex is
    // left on the first block that was not checked, and block_count below depends on that.
    for (; pindex && pindex->pprev; pindex = pindex->pprev) {
        const double share = double(height - pindex->nHeight) / double(nCheckDepth);
        // At level 4 the way down fills only the first half of the display. With height 100 and
        // depth 6, block 97 has share 0.5: 25% at level 4, 50% at lower levels.
        ReportProgress(int(share * (nCheckLevel >= 4 ? 50 : 100)), reported_tenth);
        // With height 100 and depth 6 this stops at 94, after blocks 100 to 95.
        if (pindex->nHeight <= height - nCheckDepth) break;
        if ((blockman.fPruneMode || !chainstate.m_snapshot_base) && !(pindex->nStatus & BLOCK_HAVE_DATA)) {
            LogPrintf("VerifyDB(): block verification stopping at height %d (pruning, no data)\n", pindex->nHeight);
            break;
        }
        CBlock block;
        if (!blockman.ReadBlockFromDisk(block, *pindex)) {
            return error("VerifyDB(): *** ReadBlockFromDisk failed at %d, hash=%s", pindex->nHeight, pindex->GetBlockHash().ToString());
        }
        BlockValidationState state;
        if (nCheckLevel >= 1 && !CheckBlock(block, state, consensus_params)) {
            return error("%s: *** found bad block at %d, hash=%s (%s)\n", "VerifyDB", pindex->nHeight, pindex->GetBlockHash().ToString(),
                         state.ToString());
        }
        // Undo data read for the level 2 check is handed on to the disconnection at level 3, which
        // saves a second read. When it stays empty, DisconnectBlock gets the block manager
        // instead.
        std::optional<CBlockUndo> undo;
        if (nCheckLevel >= 2 && (pindex->nStatus & BLOCK_HAVE_UNDO) && pindex->GetUndoPos().nFile != -1) {
            undo.emplace();
            if (!blockman.UndoReadFromDisk(*undo, *pindex)) {
                return error("VerifyDB(): *** found bad undo data at %d, hash=%s\n", pindex->nHeight, pindex->GetBlockHash().ToString());
            }
        }
        // Once stopped, disconnecting never resumes: blocks must be undone without gaps from the
        // tip down, and a skipped one would fail the best-block check below. The lower blocks
        // still get the checks of levels 0 to 2.
        if (nCheckLevel >= 3 && !disconnections_stopped) {
            const size_t usage = coins.DynamicMemoryUsage() + chainstate.CoinsTip().DynamicMemoryUsage();
            if (usage > chainstate.m_coinstip_cache_size) {
                disconnections_stopped = true;
            } else {
                // This also requires the view passed in to stand at the tip when the walk begins.
                KORVANE_CHAIN_CHECK(coins.GetBestBlock() == pindex->GetBlockHash());
                const UndoResult res = undo ? DisconnectBlockWithUndo(block, pindex, coins, std::move(*undo))
                                            : DisconnectBlock(blockman, block, pindex, coins);
                if (res == UndoResult::UNDO_FAILED) {
                    return error("VerifyDB(): *** irrecoverable inconsistency in block data at %d, hash=%s", pindex->nHeight,
                                 pindex->GetBlockHash().ToString());
                }
                // An unclean undo does not end the walk. The count restarts, so it finally covers
                // only blocks below the lowest unclean one, and pindexFailure ends up on that
                // lowest block.
                if (res == UndoResult::UNDO_UNCLEAN) {
                    nGoodTransactions = 0;
                    pindexFailure = pindex;
                } else {
                    nGoodTransactions += int(block.vtx.size());
                }
            }
        }
        if (ShutdownRequested()) return true;
    }
    // With height 100 and the lowest unclean block at 97, the message speaks of the last 4 blocks.
    if (pindexFailure) {
        return error("VerifyDB(): *** coin database inconsistencies found (last %i blocks, %i good transactions before that)\n",
                     height - pindexFailure->nHeight + 1, nGoodTransactions);
    }
    // Taken before the upward loop reuses pindex. A walk from 100 that broke off at 94 gives 6.
    const int block_count = height - pindex->nHeight;

    if (nCheckLevel >= 4) {
        // Upwards from where the scratch view stands (see the file comment).
        CBlockIndex* base = blockman.LookupBlockIndex(coins.GetBestBlock());
        // Falling back to the tip leaves the loop below with nothing to connect.
        if (base == nullptr || !chain.Contains(base)) base = tip;
        for (pindex = base; pindex != tip;) {
            // The way up fills the second half: with height 100 and depth 6, standing on 94 shows
            // 50% and standing on 97 shows 75%.
            const double share = double(height - pindex->nHeight) / double(nCheckDepth);
            ReportProgress(100 - int(share * 50), reported_tenth);
            // Steps up before connecting, because the scratch view already contains the block it
            // stands on.
            pindex = chain[pindex->nHeight + 1];
            CBlock block;
            if (!blockman.ReadBlockFromDisk(block, *pindex)) {
                return error("VerifyDB(): *** ReadBlockFromDisk failed at %d, hash=%s", pindex->nHeight, pindex->GetBlockHash().ToString());
            }
            BlockValidationState state;
            if (!chainstate.ConnectBlock(block, state, pindex, coins, nullptr, false, false)) {
                return error("VerifyDB(): *** found unconnectable block at %d, hash=%s (%s)", pindex->nHeight,
                             pindex->GetBlockHash().ToString(), state.ToString());
            }
            if (ShutdownRequested()) return true;
        }
    }

    LogPrintf("[DONE].\n");
    LogPrintf("No coin database inconsistencies in last %i blocks (%i transactions)\n", block_count, nGoodTransactions);
    return true;
}
