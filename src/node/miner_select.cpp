// Package selection: whole ancestor packages from the pool, best ancestor
// fee rate first, each through the minimum fee rate, the weight and sigop
// limits, the per-transaction checks and the block-level fee and record
// rules. Descendants of what was added are re-rated without the added
// ancestors in a side set that competes with the pool's own order.
#include <node/miner.h>

#include <chain.h>
#include <chainparams.h>
#include <coins.h>
#include <common/args.h>
#include <consensus/tx_verify.h>
#include <logging.h>
#include <supervision_registry.h>
#include <supervision_rules.h>
#include <util/time.h>
#include <validation_chainstate.h>
#include <validation_checks.h>
#include <validation_records.h>

#include <boost/multi_index/identity.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace node {

namespace {

/** Storage-order comparison of two txids: true when a is smaller. */
bool TxidLess(const uint256& a, const uint256& b) { return std::memcmp(a.begin(), b.begin(), 32) < 0; }

struct CompareAdjustedByAncestorFeeRate {
    bool operator()(const AdjustedPackageEntry& a, const AdjustedPackageEntry& b) const
    {
        return CompareByAncestorFeeRate(RatingOf(a), RatingOf(b));
    }
};

struct by_entry {};
struct by_rate {};

using AdjustedIndex = boost::multi_index_container<
    AdjustedPackageEntry,
    boost::multi_index::indexed_by<
        boost::multi_index::ordered_unique<boost::multi_index::tag<by_entry>,
                                           boost::multi_index::member<AdjustedPackageEntry, txiter, &AdjustedPackageEntry::iter>,
                                           CompareIteratorByTxid>,
        boost::multi_index::ordered_non_unique<boost::multi_index::tag<by_rate>, boost::multi_index::identity<AdjustedPackageEntry>,
                                               CompareAdjustedByAncestorFeeRate>>>;

/** Whether any part of tx carries witness data. */
bool HasAnyWitnessData(const CTransaction& tx) { return !tx.witness.IsNull(); }

} // namespace

class AdjustedPackageSet : public AdjustedIndex
{
};

AncestorRating RatingOf(const CTxMemPoolEntry& entry)
{
    return AncestorRating{entry.GetModifiedFee(), entry.GetDiscountTxSize(), entry.GetModFeesWithAncestors(),
                          entry.GetDiscountSizeWithAncestors(), &entry.GetTxid()};
}

AncestorRating RatingOf(const AdjustedPackageEntry& entry)
{
    return AncestorRating{entry.iter->GetModifiedFee(), entry.iter->GetDiscountTxSize(), entry.nModFeesWithAncestors,
                          int64_t(entry.nDiscountSizeWithAncestors), &entry.iter->GetTxid()};
}

bool CompareByAncestorFeeRate(const AncestorRating& a, const AncestorRating& b)
{
    // Each side by the lower of its own rate and its with-ancestors rate,
    // compared by cross-multiplication without division.
    const auto pick = [](const AncestorRating& r, double& fee, double& size) {
        const double f = double(r.own_fee), s = double(r.own_size);
        const double F = double(r.fees_with_ancestors), S = double(r.size_with_ancestors);
        if (f * S > F * s) {
            fee = F;
            size = S;
        } else {
            fee = f;
            size = s;
        }
    };
    double fa, sa, fb, sb;
    pick(a, fa, sa);
    pick(b, fb, sb);
    const double lhs = fa * sb, rhs = fb * sa;
    if (lhs == rhs) return TxidLess(*a.txid, *b.txid);
    return lhs > rhs;
}

std::vector<txiter> BlockTemplateBuilder::OrderPackage(const EntrySet& package)
{
    std::vector<txiter> sorted(package.begin(), package.end());
    std::sort(sorted.begin(), sorted.end(), [](const txiter& a, const txiter& b) {
        if (a->GetCountWithAncestors() != b->GetCountWithAncestors()) return a->GetCountWithAncestors() < b->GetCountWithAncestors();
        return TxidLess(a->GetTxid(), b->GetTxid());
    });
    return sorted;
}

void BlockTemplateBuilder::DropIncludedEntries(EntrySet& entries) const
{
    for (auto it = entries.begin(); it != entries.end();) {
        if (inBlock.count(*it)) {
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

bool BlockTemplateBuilder::IsCandidateSkipped(txiter entry, const AdjustedPackageSet& adjusted, const EntrySet& failed) const
{
    if (entry == m_mempool.mapTx.end()) throw std::logic_error("CreateNewBlock: it != m_mempool.mapTx.end()");
    return adjusted.get<by_entry>().count(entry) != 0 || inBlock.count(entry) != 0 || failed.count(entry) != 0;
}

int BlockTemplateBuilder::UpdateDescendantsOfAdded(const EntrySet& added, AdjustedPackageSet& adjusted) const
{
    int touched = 0;
    auto& by_iter = adjusted.get<by_entry>();
    for (const txiter& ancestor : added) {
        EntrySet descendants;
        m_mempool.CollectDescendants(ancestor, descendants);
        for (const txiter& desc : descendants) {
            if (added.count(desc)) continue;
            ++touched;
            auto it = by_iter.find(desc);
            if (it == by_iter.end()) it = by_iter.insert(AdjustedPackageEntry(desc)).first;
            by_iter.modify(it, [&](AdjustedPackageEntry& e) {
                e.nSizeWithAncestors -= ancestor->GetTxSize();
                e.nDiscountSizeWithAncestors -= uint64_t(ancestor->GetDiscountTxSize());
                e.nModFeesWithAncestors -= ancestor->GetModifiedFee();
                e.nSigOpCostWithAncestors -= ancestor->GetSigOpCost();
            });
        }
    }
    return touched;
}

bool BlockTemplateBuilder::TestPackageTransactions(const EntrySet& package) const
{
    const Consensus::Params& consensus = chainparams.GetConsensus();
    CCoinsViewCache& tip_coins = m_chainstate.CoinsTip();
    const bool supervision = consensus.supervised_assets_height > 0 && nHeight >= consensus.supervised_assets_height;
    const bool unbonding = g_con_pos && consensus.pos_unbond_height > 0 && nHeight >= consensus.pos_unbond_height;
    for (const txiter& it : package) {
        const CTransaction& tx = it->GetTx();
        if (!IsFinalTx(tx, nHeight, m_lock_time_cutoff)) return false;
        if (!fIncludeWitness && HasAnyWitnessData(tx)) return false;
        for (const CTxIn& in : tx.vin) {
            if (!in.m_is_pegin && m_submission_spent.count(in.prevout)) return false;
        }
        if (m_mempool.SpendsPrematureCoinbase(*it, tip_coins, nHeight)) return false;
        if (supervision) {
            const SupervisionRegistry& registry = GetSupervisionRegistry();
            if (!registry.IsEmpty()) {
                CCoinsViewMemPool view(&tip_coins, m_mempool);
                if (IsInvalidatedBySupervision(tx, view, registry)) return false;
            }
        }
        if (unbonding) {
            CCoinsViewMemPool pool_view(&tip_coins, m_mempool);
            CCoinsViewCache cache(&pool_view);
            std::string reason;
            if (PosUnbondingFailsNextBlock(tx, cache, m_chainstate.m_chain.Tip(), consensus, reason)) {
                LogPrint(BCLog::MEMPOOL, "CreateNewBlock: skipping %s: %s\n", tx.GetHash().GetHex(), reason);
                return false;
            }
        }
    }
    return true;
}

bool BlockTemplateBuilder::TestPackageBlockRules(const std::vector<txiter>& package, RecordCheckContext& trial) const
{
    const Consensus::Params& consensus = chainparams.GetConsensus();
    trial = *m_record_state;
    AssetAmountMap fees = m_block_fees;
    for (const txiter& it : package) fees[it->GetFeeAsset()] += it->GetFeeAmount();
    AssetAmountMap with_subsidy = fees;
    with_subsidy[consensus.subsidy_asset] += BlockSubsidyAtHeight(nHeight, consensus);
    for (const AssetAmountMap* map : {&fees, &with_subsidy}) {
        for (const auto& [asset, amount] : *map) {
            if (!MoneyRange(amount)) {
                LogPrint(BCLog::MEMPOOL, "CreateNewBlock: skipping a package that would put the block's fees out of range\n");
                return false;
            }
        }
    }
    if (!g_con_pos) return true;
    CCoinsViewMemPool view(&m_chainstate.CoinsTip(), m_mempool);
    for (const txiter& it : package) {
        const CTransaction& tx = it->GetTx();
        std::vector<Coin> spent;
        spent.reserve(tx.vin.size());
        for (const CTxIn& in : tx.vin) {
            Coin coin;
            if (in.m_is_pegin || !view.GetCoin(in.prevout, coin)) coin = Coin();
            spent.push_back(std::move(coin));
        }
        std::string reason, debug;
        if (!CheckPosRecordRules(tx, spent, nHeight, consensus, trial, reason, debug)) {
            LogPrint(BCLog::MEMPOOL, "CreateNewBlock: skipping %s: %s %s\n", tx.GetHash().GetHex(), reason, debug);
            return false;
        }
    }
    return true;
}

void BlockTemplateBuilder::AddToBlock(txiter entry)
{
    pblocktemplate->block.vtx.push_back(entry->GetSharedTx());
    pblocktemplate->vTxFees.push_back(entry->GetFeeAmount());
    pblocktemplate->vTxSigOpsCost.push_back(entry->GetSigOpCost());
    nBlockWeight += entry->GetTxWeight();
    ++nBlockTx;
    nBlockSigOpsCost += entry->GetSigOpCost();
    m_block_fees[entry->GetFeeAsset()] += entry->GetFeeAmount();
    inBlock.insert(entry);
    if (g_args.GetBoolArg("-printpriority", DEFAULT_PRINTPRIORITY)) {
        LogPrintf("fee rate %s txid %s\n", CFeeRate(entry->GetModifiedFee(), uint32_t(entry->GetTxSize())).ToString(),
                  entry->GetTxid().GetHex());
    }
}

void BlockTemplateBuilder::SelectPackages(std::chrono::seconds min_tx_age, int& packages_selected, int& descendants_updated)
{
    AdjustedPackageSet adjusted;
    EntrySet failed;
    int consecutive_failures = 0;
    (void)UpdateDescendantsOfAdded(inBlock, adjusted);

    const auto& by_score = m_mempool.mapTx.get<by_discount_ancestor_feerate>();
    auto cursor = by_score.begin();
    auto& adjusted_by_rate = adjusted.get<by_rate>();
    auto& adjusted_by_entry = adjusted.get<by_entry>();
    const bool discount = chainparams.GetAcceptDiscountCT();
    const int64_t now = GetTimeSecondsMockable();

    while (cursor != by_score.end() || !adjusted.empty()) {
        txiter candidate;
        bool from_adjusted = false;
        if (cursor != by_score.end()) {
            const txiter at_cursor = m_mempool.mapTx.project<0>(cursor);
            if (IsCandidateSkipped(at_cursor, adjusted, failed)) {
                ++cursor;
                continue;
            }
            if (!adjusted.empty() && CompareByAncestorFeeRate(RatingOf(*adjusted_by_rate.begin()), RatingOf(*at_cursor))) {
                candidate = adjusted_by_rate.begin()->iter;
                from_adjusted = true;
            } else {
                candidate = at_cursor;
                ++cursor;
            }
        } else {
            candidate = adjusted_by_rate.begin()->iter;
            from_adjusted = true;
        }

        const auto drop_failed = [&] {
            if (from_adjusted) {
                adjusted_by_entry.erase(candidate);
                failed.insert(candidate);
            }
        };

        if (min_tx_age.count() > 0 && candidate->GetTime() > now - min_tx_age.count()) {
            drop_failed();
            continue;
        }
        if (inBlock.count(candidate)) throw std::logic_error("CreateNewBlock: !inBlock.count(iter)");

        uint64_t package_size;
        uint64_t package_discount_size;
        CAmount package_fees;
        int64_t package_sigops;
        if (from_adjusted) {
            const AdjustedPackageEntry& e = *adjusted_by_entry.find(candidate);
            package_size = e.nSizeWithAncestors;
            package_discount_size = e.nDiscountSizeWithAncestors;
            package_fees = e.nModFeesWithAncestors;
            package_sigops = e.nSigOpCostWithAncestors;
        } else {
            package_size = candidate->GetSizeWithAncestors();
            package_discount_size = uint64_t(candidate->GetDiscountSizeWithAncestors());
            package_fees = candidate->GetModFeesWithAncestors();
            package_sigops = candidate->GetSigOpCostWithAncestors();
        }

        if (package_fees < m_min_fee_rate.GetFee(uint32_t(package_size)) &&
            (!discount || package_fees < m_min_fee_rate.GetFee(uint32_t(package_discount_size)))) {
            return;
        }

        if (!FitsBlockLimits(package_size, package_sigops)) {
            drop_failed();
            ++consecutive_failures;
            if (consecutive_failures > 1000 && nBlockWeight + COINBASE_WEIGHT_RESERVE > m_max_weight) return;
            continue;
        }

        EntrySet package;
        std::string unused;
        (void)m_mempool.CollectAncestors(*candidate, package, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT,
                                         CTxMemPool::NO_LIMIT, unused, false);
        DropIncludedEntries(package);
        package.insert(candidate);

        if (!TestPackageTransactions(package)) {
            drop_failed();
            continue;
        }
        const std::vector<txiter> ordered = OrderPackage(package);
        RecordCheckContext trial;
        if (!TestPackageBlockRules(ordered, trial)) {
            if (from_adjusted) adjusted_by_entry.erase(candidate);
            failed.insert(candidate);
            continue;
        }
        *m_record_state = std::move(trial);
        for (const txiter& entry : ordered) {
            AddToBlock(entry);
            adjusted_by_entry.erase(entry);
        }
        ++packages_selected;
        descendants_updated += UpdateDescendantsOfAdded(package, adjusted);
        consecutive_failures = 0;
    }
}

} // namespace node
