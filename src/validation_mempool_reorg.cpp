// The transaction pool across chain changes: what a newly connected tip
// takes out of the pool, and the hand-back of a reorganisation's
// disconnected transactions with the evictions the new chain calls for.
#include <validation_chainstate.h>

#include <chain.h>
#include <coins.h>
#include <common/args.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <txmempool.h>
#include <util/time.h>
#include <validation_checks.h>
#include <validation_disconnect.h>
#include <validation_mempool_accept.h>
#include <validation_mempool_context.h>
#include <validation_scripts.h>

#include <string>
#include <vector>

namespace {

bool IsCoinbaseShaped(const CTransaction& tx) { return tx.vin.size() == 1 && tx.vin[0].prevout.IsNull(); }

/** Removes from pool, with descendants, every transaction that fails at the
 *  block after tip: unbonding spends once two-step unbonding begins, or
 *  legacy-signed stake-record spends once second-generation records do. */
void EvictForNextBlockRules(CChainState& chainstate, CTxMemPool& pool, bool unbonding, bool records_v2)
{
    const CBlockIndex* tip = chainstate.m_chain.Tip();
    const Consensus::Params& consensus = chainstate.m_params.GetConsensus();
    const int next = tip ? tip->nHeight + 1 : 0;
    CCoinsViewMemPool pool_view(&chainstate.CoinsTip(), pool);
    CCoinsViewCache cache(&pool_view);
    pool.RemoveMatching([&](const CTransaction& tx) {
        std::string reason;
        if (unbonding && PosUnbondingFailsNextBlock(tx, cache, tip, consensus, reason)) {
            LogPrintf("Evicting %s from the mempool: %s from height %d, where two-step unbonding begins\n", tx.GetHash().GetHex(), reason,
                      next);
            return true;
        }
        if (records_v2 && StakeRecordSpendFailsNextBlock(tx, cache, tip, consensus)) {
            LogPrintf("Evicting %s from the mempool: a stake record spend with a legacy signature, refused from height %d "
                      "(second-generation records)\n",
                      tx.GetHash().GetHex(), next);
            return true;
        }
        return false;
    });
}

} // namespace

void CChainState::UpdateMempoolForConnectedTip(const CBlock& block, const CBlockIndex* new_tip, bool blocks_disconnected)
{
    if (m_mempool == nullptr) return;
    std::lock_guard pool_lock(m_mempool->m_pool_lock);
    m_mempool->RemoveForConnectedBlock(block.vtx, unsigned(new_tip->nHeight), new_tip);
    // A reorganisation hands the pool over as a whole at the end of its step.
    if (blocks_disconnected) return;

    const int h = new_tip->nHeight;
    if (CoinbaseMaturityAt(h + 1) > CoinbaseMaturityAt(h)) m_mempool->removeImmatureCoinbaseSpends(CoinsTip(), h + 1);
    if (g_con_pos) {
        const Consensus::Params& consensus = m_params.GetConsensus();
        const bool unbonding = consensus.pos_unbond_height > 0 && h + 1 == consensus.pos_unbond_height;
        const bool records_v2 = h >= 0 && h + 1 == consensus.pos_records_v2_height;
        if (unbonding || records_v2) EvictForNextBlockRules(*this, *m_mempool, unbonding, records_v2);
    }
}

void CChainState::MaybeUpdateMempoolForReorg(DisconnectedBlockTransactions& disconnectpool, bool fAddToMempool)
{
    std::vector<SharedTransaction> txs = disconnectpool.TakeAll();
    if (m_mempool == nullptr) return;
    std::lock_guard pool_lock(m_mempool->m_pool_lock);

    // Latest disconnected first: each goes back on top of what is left of
    // the chain, or takes what spends it out of the pool.
    std::vector<uint256> readded;
    for (auto it = txs.rbegin(); it != txs.rend(); ++it) {
        const SharedTransaction& tx = *it;
        const bool back = fAddToMempool && !IsCoinbaseShaped(*tx) &&
                          AcceptToMemoryPool(*this, tx, GetTimeSecondsMockable(), true, false).m_result_type ==
                              MempoolAcceptResult::ResultType::ACCEPTED;
        if (!back) {
            m_mempool->RemoveWithDescendants(*tx, MemPoolRemovalReason::REORG);
        } else if (m_mempool->exists(GenTxid::Txid(tx->GetHash()))) {
            readded.push_back(tx->GetHash());
        }
    }

    m_mempool->ReattachBlockTransactions(readded, uint64_t(g_args.GetIntArg("-limitancestorsize", DEFAULT_ANCESTOR_SIZE_LIMIT_KVB)) * 1000,
                                         uint64_t(g_args.GetIntArg("-limitancestorcount", DEFAULT_ANCESTOR_LIMIT)));

    CBlockIndex* tip = m_chain.Tip();
    const Consensus::Params& consensus = m_params.GetConsensus();
    const int next = tip ? tip->nHeight + 1 : 0;
    CCoinsViewMemPool pool_view(&CoinsTip(), *m_mempool);
    m_mempool->RemoveAfterReorg(m_chain, [&](txiter entry) {
        const CTransaction& tx = entry->GetTx();
        if (!IsFinalForNextBlock(tip, tx, STANDARD_LOCKTIME_VERIFY_FLAGS)) return true;
        EntryLockPoints lp = entry->GetLockPoints();
        const bool valid_lp = TestLockPointValidity(m_chain, lp);
        if (!CheckSequenceLocks(tip, pool_view, tx, STANDARD_LOCKTIME_VERIFY_FLAGS, &lp, valid_lp)) return true;
        if (!valid_lp) m_mempool->SetLockPointsOf(entry, lp);
        if (m_mempool->SpendsPrematureCoinbase(*entry, CoinsTip(), next)) return true;
        if (g_con_pos) {
            CCoinsViewCache cache(&pool_view);
            std::string reason;
            if (PosUnbondingFailsNextBlock(tx, cache, tip, consensus, reason)) {
                LogPrintf("Evicting %s from the mempool after a reorg: %s at height %d\n", tx.GetHash().GetHex(), reason, next);
                return true;
            }
            if (StakeRecordSpendFailsNextBlock(tx, cache, tip, consensus)) {
                LogPrintf("Evicting %s from the mempool after a reorg: a stake record spend signed for the other side of the records-v2 "
                          "height, at height %d\n",
                          tx.GetHash().GetHex(), next);
                return true;
            }
        }
        return false;
    });

    // A disconnected unfreeze puts its freeze back: spends the pool kept,
    // or just took back, may be stranded now.
    CCoinsViewMemPool supervision_view(&CoinsTip(), *m_mempool);
    m_mempool->removeStaleSupervision(supervision_view);

    LimitMempoolSize(*m_mempool, CoinsTip(), size_t(g_args.GetIntArg("-maxmempool", DEFAULT_MAX_MEMPOOL_SIZE_MB)) * 1000000,
                     g_args.GetIntArg("-mempoolexpiry", DEFAULT_MEMPOOL_EXPIRY_HOURS) * 60 * 60);
}
