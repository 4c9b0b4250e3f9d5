// The pool's consistency check: re-derives links, ancestor totals, the
// outpoint index, the pool totals and the memory accounting from the
// transactions themselves, and replays every transaction's input checks over
// the tip's coins with the pool's own outputs layered on top.
#include <txmempool.h>

#include <chainparams.h>
#include <consensus/tx_inputs.h>
#include <consensus/validation.h>
#include <fedpegscript.h>
#include <logging.h>
#include <random.h>
#include <util/check.h>

#include <algorithm>

namespace {

// Reject reasons of supervision records: a pool entry they invalidate is
// evicted by the supervision sweep, so until then the check tolerates it.
bool IsSupervisionReason(const std::string& reason)
{
    // Matched as exact text against the reason CheckTxInputs leaves in the state, so rewording one
    // of them there without changing this list turns a tolerated entry into a failed check.
    return reason == "bad-txns-asset-frozen" || reason == "bad-txns-supervision-unfreeze" ||
           reason == "bad-txns-supervision-record" || reason == "bad-txns-supervised-blinded";
}

} // namespace

void CTxMemPool::check(const CBlockIndex* tip, const CCoinsViewCache& active_coins_tip, int64_t spendheight) const
{
    // Zero switches the check off, and leaving here also keeps a zero range from reaching GetRand.
    if (m_check_one_in == 0) return;
    // The draw lies in 0 to n-1, so about one call in n goes on; with 1 the draw can only be 0 and
    // the check runs each time.
    if (GetRand(uint64_t(m_check_one_in)) != 0) return;

    std::lock_guard lock(m_pool_lock);
    LogPrint(BCLog::MEMPOOL, "Checking mempool with %u transactions and %u inputs\n", (unsigned)mapTx.size(),
             (unsigned)mapNextTx.size());

    uint64_t checkTotal = 0;
    CAmount check_total_fee = 0;
    uint64_t innerUsage = 0;
    uint64_t prev_ancestor_count = 0;
    // Spends and outputs of the replay land in this layer, which is never flushed here, so they
    // don't reach the tip's coins.
    CCoinsViewCache mempoolDuplicate(const_cast<CCoinsViewCache*>(&active_coins_tip));
    const auto fedpeg_scripts = GetValidFedpegScripts(tip, Params().GetConsensus(), true);
    const CompareEntryRefByTxid comp;

    // Parents must come before their children: a child's inputs are looked up in the layer that
    // its parents' outputs enter at the end of their own turn.
    for (txiter it : SortedByDepthAndScore()) {
        checkTotal += it->GetTxSize();
        check_total_fee += it->GetFeeValue();
        // Each link is charged at 64 bytes, so two parents and one child add 192 to the entry's
        // own usage.
        innerUsage += it->DynamicMemoryUsage() +
                      64 * (it->GetMemPoolParentsConst().size() + it->GetMemPoolChildrenConst().size());
        const CTransaction& tx = it->GetTx();

        CTxMemPoolEntry::Parents setParentCheck;
        for (const CTxIn& txin : tx.vin) {
            auto parent = mapTx.find(txin.prevout.hash);
            if (parent != mapTx.end()) {
                const CTransaction& tx2 = parent->GetTx();
                CHECK_NONFATAL(tx2.vout.size() > txin.prevout.n && !tx2.vout[txin.prevout.n].IsNull());
                // Being a set, it holds a parent once even when several inputs spend its outputs,
                // which is how the entry's stored links count it.
                setParentCheck.insert(*parent);
            }
            CHECK_NONFATAL(mempoolDuplicate.HaveCoin(txin.prevout) || txin.m_is_pegin);
            auto it3 = mapNextTx.find(&txin.prevout);
            CHECK_NONFATAL(it3 != mapNextTx.end());
            // Addresses are compared, not values: the index key must point into the pool's own
            // transaction, since a key into another copy could outlive it.
            CHECK_NONFATAL(it3->first == &txin.prevout);
            CHECK_NONFATAL(it3->second == &tx);
        }
        // The sizes must match first, because std::equal takes no end for the second range and
        // would read past it.
        CHECK_NONFATAL(setParentCheck.size() == it->GetMemPoolParentsConst().size());
        CHECK_NONFATAL(std::equal(setParentCheck.begin(), setParentCheck.end(), it->GetMemPoolParentsConst().begin(),
                                  [&](const CTxMemPoolEntryRef& a, const CTxMemPoolEntryRef& b) {
                                      // Two references count as the same entry when neither sorts
                                      // before the other.
                                      return !comp(a, b) && !comp(b, a);
                                  }));

        EntrySet ancestors;
        std::string dummy;
        (void)CollectAncestors(*it, ancestors, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, dummy, true);
        // The set leaves out the entry itself, so two ancestors give a count of 3, and the sums
        // below start from the entry's own values.
        uint64_t nCountCheck = ancestors.size() + 1;
        uint64_t nSizeCheck = it->GetTxSize();
        int64_t nSigOpCheck = it->GetSigOpCost();
        CAmount nFeesCheck = it->GetModifiedFee();
        for (txiter anc : ancestors) {
            nSizeCheck += anc->GetTxSize();
            nSigOpCheck += anc->GetSigOpCost();
            // Added as unsigned because overflow of a signed sum is undefined, while this wraps.
            nFeesCheck = static_cast<CAmount>(static_cast<uint64_t>(nFeesCheck) + static_cast<uint64_t>(anc->GetModifiedFee()));
        }
        CHECK_NONFATAL(it->GetCountWithAncestors() == nCountCheck);
        CHECK_NONFATAL(it->GetSizeWithAncestors() == nSizeCheck);
        CHECK_NONFATAL(it->GetSigOpCostWithAncestors() == nSigOpCheck);
        CHECK_NONFATAL(it->GetModFeesWithAncestors() == nFeesCheck);
        // A child has more ancestors than any of its parents, so counts that never fall confirm
        // that parents come first.
        CHECK_NONFATAL(prev_ancestor_count <= it->GetCountWithAncestors());

        CTxMemPoolEntry::Children setChildrenCheck;
        uint64_t child_sizes = 0;
        const COutPoint first(it->GetTxid(), 0);
        // The index is ordered by transaction id and then output number, so starting at output 0
        // meets all spends of this transaction in one run.
        for (auto iter = mapNextTx.lower_bound(&first); iter != mapNextTx.end() && iter->first->hash == it->GetTxid();
             ++iter) {
            auto childit = mapTx.find(iter->second->GetHash());
            CHECK_NONFATAL(childit != mapTx.end());
            // A 200-byte child spending two outputs appears twice in the run but adds 200, not
            // 400.
            if (setChildrenCheck.insert(*childit).second) child_sizes += childit->GetTxSize();
        }
        CHECK_NONFATAL(setChildrenCheck.size() == it->GetMemPoolChildrenConst().size());
        CHECK_NONFATAL(std::equal(setChildrenCheck.begin(), setChildrenCheck.end(),
                                  it->GetMemPoolChildrenConst().begin(),
                                  [&](const CTxMemPoolEntryRef& a, const CTxMemPoolEntryRef& b) {
                                      return !comp(a, b) && !comp(b, a);
                                  }));
        // Only a lower bound, as child_sizes covers direct children and leaves out deeper
        // descendants.
        CHECK_NONFATAL(it->GetSizeWithDescendants() >= child_sizes + it->GetTxSize());

        CHECK_NONFATAL(!tx.IsCoinBase());

        TxValidationState state;
        AssetAmountMap fee_map;
        std::set<PeginKey> pegins_spent;
        if (!Consensus::CheckTxInputs(tx, state, mempoolDuplicate, int(spendheight), fee_map, pegins_spent, nullptr,
                                      true, true, fedpeg_scripts)) {
            // The tolerated entry is still applied to the layer below, so its descendants find
            // their coins.
            if (IsSupervisionReason(state.GetRejectReason())) {
                LogPrintf("Supervision: mempool entry %s is no longer valid (%s); it should have been evicted\n",
                          it->GetTxid().GetHex(), state.GetRejectReason());
            } else {
                CHECK_NONFATAL(false);
            }
        }
        for (const CTxIn& txin : tx.vin) {
            // Once spent here, an outpoint used again by a later entry fails the HaveCoin check
            // above.
            if (!txin.m_is_pegin) (void)mempoolDuplicate.MarkCoinSpent(txin.prevout);
        }
        AddTxOutputsToCache(mempoolDuplicate, tx, int(MEMPOOL_HEIGHT), true);
        prev_ancestor_count = it->GetCountWithAncestors();
    }
    // The loop above showed that each input is indexed; this is the reverse, catching index
    // records left behind by a removed spender.
    for (const auto& [outpoint, spender] : mapNextTx) {
        auto it2 = mapTx.find(spender->GetHash());
        CHECK_NONFATAL(it2 != mapTx.end());
        const CTransaction& tx = it2->GetTx();
        CHECK_NONFATAL(&tx == spender);
    }
    CHECK_NONFATAL(totalTxSize == checkTotal);
    CHECK_NONFATAL(m_total_fee == check_total_fee);
    // Exact equality, so a link added or dropped without adjusting the cached usage shows up here.
    CHECK_NONFATAL(innerUsage == cachedInnerUsage);
}
