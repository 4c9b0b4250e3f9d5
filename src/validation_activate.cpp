// Best-chain activation: the chain state follows its most-work candidate.
// Each pass picks the best candidate whose chain below it is complete and
// not failed, disconnects back to the fork and connects towards it in
// batches of 32, releasing the chain lock whenever the tip has gained work
// so that a long catch-up never holds it throughout.
//
// Three outcomes of a connection are not the block's fault and mark
// nothing: a peg-in the parent chain does not confirm deeply enough yet and
// a BLOCK_TRY_LATER verdict stall the chain one block short (the block stays
// a candidate for the next activation); a BLOCK_MUTATED verdict drops the
// stored body so that a correct copy is fetched again. Any other rule
// failure marks the block failed and activation tries the next candidate.
#include <validation_activate.h>

#include <txmempool.h>

#include <chainparams.h>
#include <common/args.h>
#include <consensus/validation.h>
#include <fedpegscript.h>
#include <logging.h>
#include <pegin_witness.h>
#include <pos/params.h>
#include <pos/stake_registry.h>
#include <pos/upkeep/stake_upkeep.h>
#include <primitives/chainmode.h>
#include <shutdown.h>
#include <supervision_registry.h>
#include <txmempool.h>
#include <undo.h>
#include <util/time.h>
#include <util/ui_signals.h>
#include <validation.h>
#include <validation_connect.h>
#include <validation_disconnect.h>
#include <validation_finality.h>
#include <validation_supervision_pool.h>
#include <validationinterface.h>

#include <chrono>
#include <deque>

namespace {

// Reads the steady clock, so a difference of two readings is never negative even if the system
// time is changed. The value has no calendar meaning and serves only for intervals.
int64_t NowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Ms(int64_t us) { return double(us) * 0.001; }

/** Process-wide microsecond totals of the connection stages. */
struct ConnectTipTimings {
    // The stages meet at the time points taken in ConnectTip: read runs to the end of the peg-in
    // depth check, connect covers ConnectBlock, flush also takes in the certificate verdict, and
    // chainstate is FlushStateToDisk. A block that stalls or fails adds nothing to the stages
    // after the point where it stopped, nor to total_us.
    int64_t read_us{0};
    int64_t connect_us{0};
    int64_t flush_us{0};
    int64_t chainstate_us{0};
    int64_t postprocess_us{0};
    int64_t total_us{0};
};
ConnectTipTimings g_tip_timings;

bool IsCoinbaseShaped(const CTransaction& tx) { return tx.vin.size() == 1 && tx.vin[0].prevout.IsNull(); }

/** The block's peg-ins are deep enough on the parent chain: false only when
 *  the first peg-in whose witness does not verify fails on its depth. Any
 *  other failure is the block's, for ConnectBlock to refuse. */
bool PeginsRipe(const CBlock& block, const CBlockIndex* pindex, const Consensus::Params& consensus)
{
    // The script list is built once for the block, from its own index entry, and serves each
    // peg-in input below.
    const FedpegScriptList fedpeg_scripts = GetValidFedpegScripts(pindex, consensus, false);
    for (const SharedTransaction& ptx : block.vtx) {
        const CTransaction& tx = *ptx;
        if (tx.vin.empty() || IsCoinbaseShaped(tx)) continue;
        for (size_t i = 0; i < tx.vin.size(); ++i) {
            if (!tx.vin[i].m_is_pegin) continue;
            // An input flagged as a peg-in without a witness entry is malformed, not early.
            // Returning true passes the block on to ConnectBlock, which gives the verdict;
            // returning false would stall the chain on it instead.
            if (i >= tx.witness.vtxinwit.size()) return true;
            std::string err;
            bool too_shallow = false;
            if (!IsValidPeginWitness(tx.witness.vtxinwit[i].m_pegin_witness, fedpeg_scripts, tx.vin[i].prevout, err, true, &too_shallow)) {
                // The first failing witness decides. If input 0 verifies, input 1 is too shallow
                // and input 2 is malformed, the result is false and the block waits, since input 2
                // is never looked at. If input 1 is malformed instead, the result is true.
                return !too_shallow;
            }
        }
    }
    return true;
}

/** Returns an entry whose body did not match its header to header-only
 *  state: its descendants wait for it again, and the block is requested
 *  anew. Failure bits and the anchor mark stay. */
void DiscardStoredBody(CChainState& chainstate, CBlockIndex* pindex)
{
    // The entry must have a parent and lie outside the active chain: a connected block's data is
    // still needed to disconnect it. ConnectTip meets this because it calls here before SetTip.
    KORVANE_CRYPTO_ASSERT(pindex->pprev && !chainstate.m_chain.Contains(pindex) && "pindex->pprev && !m_chain.Contains(pindex)");
    node::BlockManager& blockman = chainstate.m_blockman;
    chainstate.setBlockIndexCandidates.erase(pindex);
    // The map is keyed by parent with the waiting child as value, so the entry has to be found by
    // value over the whole map. Erasing returns the next iterator, which keeps the walk valid.
    for (auto it = blockman.m_blocks_awaiting_parent.begin(); it != blockman.m_blocks_awaiting_parent.end();) {
        it = it->second == pindex ? blockman.m_blocks_awaiting_parent.erase(it) : std::next(it);
    }
    pindex->nTx = 0;
    pindex->nChainTx = 0;
    pindex->nFile = 0;
    pindex->nDataPos = 0;
    pindex->nUndoPos = 0;
    // The validity level is a masked field, not a single flag, so it is cleared whole before the
    // tree level is set on the next line. Setting the new level without clearing would leave bits
    // of the higher one behind.
    pindex->nStatus &= ~uint32_t(BLOCK_VALID_MASK | BLOCK_HAVE_DATA | BLOCK_HAVE_UNDO | BLOCK_OPT_WITNESS | BLOCK_CERT_KNOWN | BLOCK_CERTIFIED);
    pindex->nStatus |= BLOCK_VALID_TREE;
    // Only a positive sequence id is reset; zero and negative values stay as they are.
    if (pindex->nSequenceId > 0) pindex->nSequenceId = 0;
    pindex->m_pos_countersigs = 0;
    pindex->m_vrf_priority = ~uint64_t{0};
    // Decided, not certified: the entry is out of the candidate set, so the
    // ordering fields may change here.
    pindex->m_pos_certified_known = true;
    pindex->m_pos_certified = false;
    blockman.m_dirty_blockindex.insert(pindex);

    // Descendants are found by scanning the whole index, as entries link only to their parents.
    // For a discarded block at height 100, an entry at 103 matches if its ancestor at height 100
    // is this very block; a sibling at height 100 or a block on another branch is skipped.
    for (const auto& [hash, owned] : blockman.m_block_index) {
        CBlockIndex* entry = owned.get();
        if (entry == pindex || entry->nHeight <= pindex->nHeight || entry->GetAncestor(pindex->nHeight) != pindex) continue;
        chainstate.setBlockIndexCandidates.erase(entry);
        // nChainTx goes to zero because the chain below is no longer complete. The descendant's
        // own nTx and stored data stay, so it need not be downloaded again once the gap is filled.
        entry->nChainTx = 0;
        if (entry->nSequenceId > 0) entry->nSequenceId = 0;
        if (!(entry->nStatus & BLOCK_HAVE_DATA)) continue;
        bool waiting = false;
        auto range = blockman.m_blocks_awaiting_parent.equal_range(entry->pprev);
        // The map accepts the same parent and child pair twice, so the pair is looked up before it
        // is added. A descendant may already be parked here from an earlier pass.
        for (auto it = range.first; it != range.second; ++it) waiting |= it->second == entry;
        if (!waiting) blockman.m_blocks_awaiting_parent.emplace(entry->pprev, entry);
    }
}

} // namespace

void ConnectTrace::BlockConnected(CBlockIndex* pindex, std::shared_ptr<const CBlock> pblock)
{
    // The last element is an empty slot waiting for the next block. Filling it and then appending
    // a new empty one keeps that true after each call.
    KORVANE_CRYPTO_ASSERT(!m_blocks.back().pindex && "!blocksConnected.back().pindex");
    KORVANE_CRYPTO_ASSERT(pindex && "pindex");
    KORVANE_CRYPTO_ASSERT(pblock && "pblock");
    m_blocks.back().pindex = pindex;
    m_blocks.back().pblock = std::move(pblock);
    m_blocks.emplace_back();
}

std::vector<PerBlockConnectTrace>& ConnectTrace::GetBlocksConnected()
{
    KORVANE_CRYPTO_ASSERT(!m_blocks.back().pindex && "!blocksConnected.back().pindex");
    KORVANE_CRYPTO_ASSERT(m_blocks.size() >= 1 && "blocksConnected.size() >= 1");
    // Drops the empty slot so that the caller sees connected blocks only, in connection order.
    // This ends the trace: call it once, after the last BlockConnected. ActivateBestChain builds a
    // fresh trace for each step.
    m_blocks.pop_back();
    return m_blocks;
}

// Loops until the best remaining candidate is usable or the set is empty, which gives null.
// Rejecting a candidate removes it and the affected part of its branch from the set, so the next
// round looks at a different one. The result may be the current tip itself, which the caller takes
// as nothing to do.
CBlockIndex* CChainState::FindMostWorkChain()
{
    while (true) {
        if (setBlockIndexCandidates.empty()) return nullptr;
        CBlockIndex* pindexNew = *setBlockIndexCandidates.rbegin();

        // Never a chain that forks at or below the immediately-finalized
        // block, whatever its work: the candidate and its branch leave the
        // set (a release or RestoreCandidates brings them back).
        if (PosFinalityGateRefuses(*this, pindexNew)) {
            NotePosFinalityGateRefusal(pindexNew);
            for (CBlockIndex* e = pindexNew; e != nullptr && !m_chain.Contains(e); e = e->pprev) setBlockIndexCandidates.erase(e);
            continue;
        }

        // The candidate's chain must be complete and unfailed down to the
        // active chain; otherwise the candidate and the part of its chain
        // above the gap leave the set (those waiting for data are parked
        // under their parents until it arrives).
        bool usable = true;
        // Walks down from the candidate to the active chain. Suppose 101 sits on the fork, 102 and
        // 103 follow, and 103 is the candidate. If 101 lacks data, 102 and 103 are parked under
        // their parents; if 101 has failed, both are marked as children of a failed block. In
        // either case all three leave the set.
        for (CBlockIndex* pindexTest = pindexNew; pindexTest != nullptr && !m_chain.Contains(pindexTest); pindexTest = pindexTest->pprev) {
            KORVANE_CRYPTO_ASSERT((pindexTest->HaveTxsDownloaded() || pindexTest->nHeight == 0) &&
                                  "pindexTest->HaveTxsDownloaded() || pindexTest->nHeight == 0");
            const bool failed = (pindexTest->nStatus & BLOCK_FAILED_MASK) != 0;
            const bool missing = (pindexTest->nStatus & BLOCK_HAVE_DATA) == 0;
            if (!failed && !missing) continue;
            node::BlockManager& blockman = m_blockman;
            if (failed && (blockman.m_best_invalid == nullptr || pindexNew->nChainWork > blockman.m_best_invalid->nChainWork)) {
                blockman.m_best_invalid = pindexNew;
            }
            for (CBlockIndex* pindexFailed = pindexNew; pindexFailed != pindexTest; pindexFailed = pindexFailed->pprev) {
                // Failure takes precedence when the block is both failed and without data: its
                // descendants are marked, not parked, since arriving data would not make them
                // valid.
                if (failed) {
                    pindexFailed->nStatus |= BLOCK_FAILED_CHILD;
                    blockman.m_dirty_blockindex.insert(pindexFailed);
                } else {
                    blockman.m_blocks_awaiting_parent.emplace(pindexFailed->pprev, pindexFailed);
                }
                setBlockIndexCandidates.erase(pindexFailed);
            }
            setBlockIndexCandidates.erase(pindexTest);
            usable = false;
            break;
        }
        if (usable) return pindexNew;
    }
}

bool CChainState::ConnectTip(BlockValidationState& state, CBlockIndex* pindexNew, const std::shared_ptr<const CBlock>& pblock,
                             ConnectTrace& connectTrace, DisconnectedBlockTransactions* disconnectpool, bool& stalled,
                             bool blocks_disconnected)
{
    // Blocks connect one at a time, directly on the tip. The return value and stalled are read
    // together: true with stalled set means the tip did not move and the block was not blamed;
    // false means a rule failure if the state is invalid, otherwise a system error.
    KORVANE_CRYPTO_ASSERT(pindexNew->pprev == m_chain.Tip() && "pindexNew->pprev == m_chain.Tip()");
    const Consensus::Params& consensus = m_params.GetConsensus();
    const int64_t time_1 = NowMicros();

    std::shared_ptr<const CBlock> pthisBlock = pblock;
    if (!pthisBlock) {
        auto read = std::make_shared<CBlock>();
        if (!m_blockman.ReadBlockFromDisk(*read, *pindexNew)) return AbortNode(state, "Failed to read block");
        pthisBlock = std::move(read);
    }
    const CBlock& blockConnecting = *pthisBlock;

    if (!PeginsRipe(blockConnecting, pindexNew, consensus)) {
        LogPrintf("STALLING further progress in ConnectTip while waiting for parent chain daemon to catch up! Chain will not grow until this "
                  "is remedied!\n");
        // Returning true with an untouched state keeps the caller from treating the wait as a
        // failure. Nothing has been written to the coins yet, so there is nothing to undo.
        stalled = true;
        return true;
    }

    const int64_t time_2 = NowMicros();
    g_tip_timings.read_us += time_2 - time_1;
    LogPrint(BCLog::BENCH, "  - Load block from disk: %.2fms [%.2fs]\n", Ms(time_2 - time_1), g_tip_timings.read_us * 0.000001);

    int64_t time_3 = 0;
    {
        std::set<std::pair<uint256, COutPoint>> pegins_spent;
        // ConnectBlock works on a cache layered over the tip's coins. On failure the cache is
        // simply dropped and the coins below stay as they were; its changes reach them only
        // through Flush.
        CCoinsViewCache view(&CoinsTip());
        const bool connected = ConnectBlock(blockConnecting, state, pindexNew, view, &pegins_spent, false, true);
        // Listeners are told the verdict before the outcome is sorted out, while the state still
        // holds the reason. The stall branch below clears it.
        MainSignalsInstance().BlockChecked(blockConnecting, state);
        if (!connected) {
            // A failure that is not marked invalid is a system error. It blames no block: no mark
            // is set and the stored body is kept.
            if (state.IsInvalid()) {
                const BlockValidationResult result = state.GetResult();
                if (result == BlockValidationResult::BLOCK_TRY_LATER) {
                    LogPrintf("STALLING further progress in ConnectTip: block %s (height %d) cannot be verified against the parent chain right "
                              "now (%s). Chain will not grow until the parent chain daemon is reachable again; the block will be retried, "
                              "NOT marked invalid.\n",
                              pindexNew->GetBlockHash().ToString(), pindexNew->nHeight, state.GetRejectReason());
                    state = BlockValidationState();
                    stalled = true;
                    return true;
                }
                if (result == BlockValidationResult::BLOCK_MUTATED) {
                    LogPrintf("%s: discarding stored body of %s (height %d): %s; the block will be fetched again\n", "ConnectTip",
                              pindexNew->GetBlockHash().ToString(), pindexNew->nHeight, state.GetRejectReason());
                    DiscardStoredBody(*this, pindexNew);
                } else {
                    MarkBlockFailed(pindexNew, state);
                }
            }
            return error("%s: ConnectBlock %s failed, %s", "ConnectTip", pindexNew->GetBlockHash().ToString(), state.ToString());
        }
        time_3 = NowMicros();
        g_tip_timings.connect_us += time_3 - time_2;
        // Guards the per-block averages in the log lines from here on, which divide by this count.
        // With 2,500,000 microseconds over 1,000 blocks the average shows as 2.50ms/blk.
        KORVANE_CRYPTO_ASSERT(g_connect_timings.blocks_total > 0 && "nBlocksTotal > 0");
        LogPrint(BCLog::BENCH, "  - Connect total: %.2fms [%.2fs (%.2fms/blk)]\n", Ms(time_3 - time_2), g_tip_timings.connect_us * 0.000001,
                 Ms(g_tip_timings.connect_us) / double(g_connect_timings.blocks_total));
        const bool flushed = view.Flush();
        KORVANE_CRYPTO_ASSERT(flushed && "flushed");
    }

    if (g_con_pos && pindexNew->pprev != nullptr) {
        // The parent learns the quorum its child's certificate must reach;
        // the new tip's verdict is decided against it.
        const int32_t quorum = CommitteeQuorumSizeAt(GetStakeRegistry(), pindexNew->nHeight);
        pindexNew->pprev->m_next_quorum = quorum;
        if (m_chainman.RecordCertificateVerdict(pindexNew, quorum)) m_blockman.m_dirty_blockindex.insert(pindexNew);
    }

    const int64_t time_4 = NowMicros();
    g_tip_timings.flush_us += time_4 - time_3;
    LogPrint(BCLog::BENCH, "  - Flush: %.2fms [%.2fs (%.2fms/blk)]\n", Ms(time_4 - time_3), g_tip_timings.flush_us * 0.000001,
             Ms(g_tip_timings.flush_us) / double(g_connect_timings.blocks_total));
    if (!FlushStateToDisk(state, FlushStateMode::IF_NEEDED)) return false;
    const int64_t time_5 = NowMicros();
    g_tip_timings.chainstate_us += time_5 - time_4;
    LogPrint(BCLog::BENCH, "  - Writing chainstate: %.2fms [%.2fs (%.2fms/blk)]\n", Ms(time_5 - time_4), g_tip_timings.chainstate_us * 0.000001,
             Ms(g_tip_timings.chainstate_us) / double(g_connect_timings.blocks_total));

    // The pool is updated while m_chain still ends at the parent, which is why the new block is
    // passed in explicitly.
    if (m_mempool != nullptr) UpdateMempoolForConnectedTip(blockConnecting, pindexNew, blocks_disconnected);
    // The block's transactions are no longer waiting to return to a pool.
    if (disconnectpool != nullptr) disconnectpool->RemoveForBlock(blockConnecting.vtx);

    m_chain.SetTip(pindexNew);
    if (g_con_pos && !IsInitialBlockDownload()) PosNoteCertifiedTip(pindexNew);
    UpdateTip(pindexNew);

    if (g_con_pos && pindexNew->nHeight > 0) {
        CBlockUndo blockundo;
        // The tip has already moved here, so the registry must follow it. Continuing without the
        // undo data would leave the two out of step, hence the node aborts instead of returning an
        // ordinary failure.
        if (!m_blockman.UndoReadFromDisk(blockundo, *pindexNew)) {
            return AbortNode(state, "Failed to read undo data for stake tracking; the stake registry would desync from consensus");
        }
        PosApplyBlockStake(blockConnecting, blockundo, pindexNew->nHeight);
        // Now the registry includes this block's stake, so this is the quorum for a certificate
        // carried by a child at the next height.
        pindexNew->m_next_quorum = CommitteeQuorumSizeAt(GetStakeRegistry(), pindexNew->nHeight + 1);
    }
    if (SupervisionActiveAt(pindexNew->nHeight)) {
        CBlockUndo blockundo;
        if (!m_blockman.UndoReadFromDisk(blockundo, *pindexNew)) {
            return AbortNode(state, "Failed to read undo data for supervision tracking; the supervision registry would desync from consensus");
        }
        SupervisionApplyBlock(blockConnecting, blockundo, pindexNew->nHeight);
        // What the block froze, paused or re-keyed may strand pool spends.
        if (m_mempool != nullptr && BlockCarriesSupervision(blockConnecting)) RemoveStaleSupervisionFromMempool(*this);
    }

    const int64_t time_6 = NowMicros();
    g_tip_timings.postprocess_us += time_6 - time_5;
    g_tip_timings.total_us += time_6 - time_1;
    LogPrint(BCLog::BENCH, "  - Connect postprocess: %.2fms [%.2fs (%.2fms/blk)]\n", Ms(time_6 - time_5),
             g_tip_timings.postprocess_us * 0.000001, Ms(g_tip_timings.postprocess_us) / double(g_connect_timings.blocks_total));
    LogPrint(BCLog::BENCH, "- Connect block: %.2fms [%.2fs (%.2fms/blk)]\n", Ms(time_6 - time_1), g_tip_timings.total_us * 0.000001,
             Ms(g_tip_timings.total_us) / double(g_connect_timings.blocks_total));

    // Recorded last, so the trace holds only blocks for which every step above succeeded. The
    // block is moved into the trace, which keeps it alive for the BlockConnected notifications.
    connectTrace.BlockConnected(pindexNew, std::move(pthisBlock));
    return true;
}

bool CChainState::ActivateStep(BlockValidationState& state, CBlockIndex* pindexMostWork, const std::shared_ptr<const CBlock>& pblock,
                               bool& fInvalidFound, ConnectTrace& connectTrace, bool& stalled)
{
    const CBlockIndex* pindexOldTip = m_chain.Tip();
    const CBlockIndex* pindexFork = m_chain.FindFork(pindexMostWork);

    DisconnectedBlockTransactions disconnectpool;
    bool fBlocksDisconnected = false;
    // Disconnects down to the fork, collecting transactions in disconnectpool. A plain extension
    // has its fork at the tip and skips this loop.
    while (m_chain.Tip() != nullptr && m_chain.Tip() != pindexFork) {
        if (!DisconnectTip(state, &disconnectpool)) {
            MaybeUpdateMempoolForReorg(disconnectpool, false);
            return AbortNode(state, "Failed to disconnect block; see debug.log for details");
        }
        fBlocksDisconnected = true;
    }

    // With no fork, as on an empty chain, -1 makes the first batch begin at height 0.
    int nHeight = pindexFork ? pindexFork->nHeight : -1;
    bool fContinue = true;
    std::vector<CBlockIndex*> vpindexToConnect;
    while (fContinue && nHeight != pindexMostWork->nHeight) {
        // From a fork at 100 towards a candidate at 170, the targets are 132, 164 and 170. The
        // first batch is gathered from 132 down to 101 and then walked in reverse, so 101 connects
        // first.
        const int nTargetHeight = std::min(nHeight + ACTIVATION_BATCH_SIZE, pindexMostWork->nHeight);
        vpindexToConnect.clear();
        for (CBlockIndex* pindexIter = pindexMostWork->GetAncestor(nTargetHeight); pindexIter && pindexIter->nHeight != nHeight;
             pindexIter = pindexIter->pprev) {
            vpindexToConnect.push_back(pindexIter);
        }
        nHeight = nTargetHeight;

        for (auto it = vpindexToConnect.rbegin(); it != vpindexToConnect.rend(); ++it) {
            CBlockIndex* pindexConnect = *it;
            // The caller's block belongs to the target of the activation only. For the blocks
            // below it null is passed and ConnectTip reads them from disk.
            const std::shared_ptr<const CBlock> block_for_tip = pindexConnect == pindexMostWork ? pblock : nullptr;
            if (!ConnectTip(state, pindexConnect, block_for_tip, connectTrace, &disconnectpool, stalled, fBlocksDisconnected)) {
                if (state.IsInvalid()) {
                    int32_t release_height;
                    uint256 release_hash;
                    // The release is revoked only if the failed block is on the released branch:
                    // at or above the release height, with the released block as its ancestor
                    // there. A failure on another branch leaves it in force.
                    if (GetPosFinalityRelease(release_height, release_hash) && pindexConnect->nHeight >= release_height &&
                        pindexConnect->GetAncestor(release_height)->GetBlockHash() == release_hash) {
                        PosRevokeReconcileRelease("a block of the released branch failed to connect");
                        ResetPosFinalityClock();
                    }
                    // front() is the highest block of the batch, as the list was gathered
                    // downwards. A mutated body says nothing about the chain's validity, so it is
                    // not reported as an invalid chain.
                    if (state.GetResult() != BlockValidationResult::BLOCK_MUTATED) InvalidChainFound(vpindexToConnect.front());
                    // The failure has been dealt with by now. Clearing the state lets the step
                    // return true, and fInvalidFound tells ActivateBestChain to pick another
                    // candidate.
                    state = BlockValidationState();
                    fInvalidFound = true;
                    fContinue = false;
                    break;
                }
                // A system error: nothing is handed to a pool.
                (void)disconnectpool.TakeAll();
                return false;
            }
            if (stalled) {
                fContinue = false;
                break;
            }
            PruneBlockIndexCandidates();
            // When extending, this holds after the first block. In a reorganisation it holds only
            // once the new branch has passed the old tip's work, so the step goes on through the
            // weaker stretch.
            if (pindexOldTip == nullptr || m_chain.Tip()->nChainWork > pindexOldTip->nChainWork) {
                // The tip gained work: let the caller release the lock.
                fContinue = false;
                break;
            }
        }
    }

    // Transactions of disconnected blocks go back to the pool, or are
    // dropped without one.
    if (fBlocksDisconnected) {
        MaybeUpdateMempoolForReorg(disconnectpool, true);
    } else {
        (void)disconnectpool.TakeAll();
    }
    if (m_mempool != nullptr) m_mempool->check(m_chain.Tip(), CoinsTip(), m_chain.Height() + 1);

    CheckForkWarningConditions();
    return true;
}

bool CChainState::ActivateBestChain(BlockValidationState& state, std::shared_ptr<const CBlock> pblock)
{
    // Held for the whole call, so activations on different threads run one after another, while
    // g_chain_lock is taken and released on each pass. It is recursive, so the same thread may
    // enter again. It is taken before g_chain_lock.
    std::lock_guard<std::recursive_mutex> activation(m_activation_lock);
    const int64_t stop_at_height = g_args.GetIntArg("-stopatheight", 0);
    bool stalled = false;
    CBlockIndex* pindexMostWork = nullptr;
    CBlockIndex* pindexNewTip = nullptr;
    bool any_step = false;

    do {
        // A listener that itself activates must not find the queue
        // waiting on a lock it holds: wait with no lock held.
        if (MainSignalsInstance().QueuedCallbackCount() > MAX_PENDING_VALIDATION_CALLBACKS) SyncWithValidationInterfaceQueue();

        const CBlockIndex* pindexFork = nullptr;
        bool fInitialDownload = false;
        bool step_ran = false;
        {
            ChainLock lock(g_chain_lock);
            CBlockIndex* starting_tip = m_chain.Tip();
            do {
                ConnectTrace connectTrace;
                if (pindexMostWork == nullptr) pindexMostWork = FindMostWorkChain();
                if (pindexMostWork == nullptr || pindexMostWork == m_chain.Tip()) break;

                bool fInvalidFound = false;
                const std::shared_ptr<const CBlock> nullBlockPtr;
                const bool pass_block = pblock && pblock->GetHash() == pindexMostWork->GetBlockHash();
                if (!ActivateStep(state, pindexMostWork, pass_block ? pblock : nullBlockPtr, fInvalidFound, connectTrace, stalled)) {
                    return false;
                }
                step_ran = true;
                // Forces a new choice on the next round. Otherwise the target is kept across
                // passes until it is reached, even while the chain lock is released in between.
                if (fInvalidFound) pindexMostWork = nullptr;
                pindexNewTip = m_chain.Tip();
                for (const PerBlockConnectTrace& trace : connectTrace.GetBlocksConnected()) {
                    KORVANE_CRYPTO_ASSERT(trace.pblock && trace.pindex && "trace.pblock && trace.pindex");
                    MainSignalsInstance().BlockConnected(trace.pblock, trace.pindex);
                }
                if (stalled) break;
            } while (m_chain.Tip() == nullptr || (starting_tip != nullptr && CandidateWorkOrder()(m_chain.Tip(), starting_tip)));

            // No step ran, so the chain already follows its best candidate. The state is flushed
            // only if an earlier pass of this call changed something.
            if (!step_ran) return any_step ? FlushStateToDisk(state, FlushStateMode::PERIODIC) : true;
            any_step = true;

            pindexNewTip = m_chain.Tip();
            // After a plain extension the fork is the starting tip and differs from the new tip.
            // If the chain came back to where it started, both are the same and no tip update is
            // announced.
            pindexFork = m_chain.FindFork(starting_tip);
            fInitialDownload = IsInitialBlockDownload();
            if (pindexFork != pindexNewTip) MainSignalsInstance().UpdatedBlockTip(pindexNewTip, pindexFork, fInitialDownload);
        }
        if (pindexFork != pindexNewTip) {
            const SynchronizationState sync_state =
                !fInitialDownload ? SynchronizationState::POST_INIT
                                  : (m_blockman.fReindex ? SynchronizationState::INIT_REINDEX : SynchronizationState::INIT_DOWNLOAD);
            g_ui_signals.CallBlockTipSignal(sync_state, pindexNewTip);
        }
        // A stalled block is still a candidate, so another pass would pick it again at once and
        // spin. The loop ends and the next activation retries it.
        if (stalled) break;
        if (stop_at_height != 0 && pindexNewTip != nullptr && pindexNewTip->nHeight >= stop_at_height) StartShutdown();
    } while (pindexNewTip != pindexMostWork && !ShutdownRequested());

    CheckBlockTree();
    return FlushStateToDisk(state, FlushStateMode::PERIODIC);
}
