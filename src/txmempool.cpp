/*
 * Keeps the pool of unconfirmed transactions as a graph: entries link to their direct parents and
 * children, and carry running totals of size, fee and sigops over their ancestors and descendants.
 * InsertEntry collects the ancestors, links the new entry, then adds it to their descendant totals
 * and them to its ancestor totals. Removal runs the other way: PrepareRemoval corrects totals and
 * cuts links while the graph is still walkable, then RemoveEntry destroys the entries. The
 * orderings sort by these totals, so changes to them go through mapTx.modify. InsertEntry,
 * CollectAncestors and CollectDescendants take no lock themselves.
 */
#include <txmempool.h>

#include <chain.h>
#include <chainparams.h>
#include <common/args.h>
#include <logging.h>
#include <policy/discount.h>
#include <policy/policy.h>
#include <tinyformat.h>
#include <util/check.h>
#include <util/moneystr.h>
#include <util/overflow.h>
#include <util/time.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Plain wrap-around sum for the running totals (they are consistency data,
// not money: a wrapped value is caught by the positivity checks or `check`).
CAmount WrappingAdd(CAmount a, CAmount b)
{
    // Signed overflow is undefined in C++, so the sum is made in unsigned arithmetic and converted
    // back: the largest CAmount plus 1 gives the smallest one.
    return static_cast<CAmount>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Subtraction from unsigned zero also covers the smallest CAmount, whose plain negation would
// overflow; here it yields itself.
CAmount WrappingNeg(CAmount a) { return static_cast<CAmount>(uint64_t(0) - static_cast<uint64_t>(a)); }

template <typename Script>
uint64_t ScriptHeapUsage(const Script& script)
{
    // A script kept inline is already counted in the capacity of the vin or vout array, so only a
    // heap buffer adds to the usage.
    return script.is_heap() ? MempoolAllocUsage(script.allocated_memory()) : 0;
}

// Fixed amount for the shared transaction object the entry holds.
constexpr uint64_t SHARED_TX_USAGE = 240;
// Each parent or child link.
constexpr uint64_t LINK_USAGE = 64;

} // namespace

unsigned int MempoolBytesPerSigOp()
{
    // The option is a signed 64-bit number, so it is clamped before narrowing: -5 becomes 0 and a
    // value above the unsigned range becomes its maximum, where a bare cast would wrap.
    const int64_t v = g_args.GetIntArg("-bytespersigop", DEFAULT_MEMPOOL_BYTES_PER_SIGOP);
    if (v < 0) return 0;
    if (v > std::numeric_limits<unsigned int>::max()) return std::numeric_limits<unsigned int>::max();
    return static_cast<unsigned int>(v);
}

// Lock points hold only while the block they were computed against is in the active chain; once a
// reorganisation drops that block they must be computed again. A null block ties them to no chain,
// so they stay valid.
bool TestLockPointValidity(const CChain& active_chain, const EntryLockPoints& lp)
{
    if (lp.maxInputBlock == nullptr) return true;
    return active_chain.Contains(lp.maxInputBlock);
}

// Orders the links by transaction id rather than by address, so walks over parents and children do
// not depend on where entries lie in memory.
bool CompareEntryRefByTxid::operator()(const CTxMemPoolEntryRef& a, const CTxMemPoolEntryRef& b) const
{
    return a.get().GetTxid() < b.get().GetTxid();
}

// The running totals start with the entry's own figures, as if it were alone in the pool;
// InsertEntry adds the relatives afterwards. Fee totals and modifiedFee start from fee_value,
// while fee_amount is kept only as the amount in fee_asset.
CTxMemPoolEntry::CTxMemPoolEntry(const SharedTransaction& tx_in, CAmount fee_amount, const CAsset& fee_asset,
                                 CAmount fee_value, int64_t entry_time, uint32_t height_at_entry,
                                 bool spends_coinbase, int64_t sigop_cost, EntryLockPoints lp,
                                 std::set<MempoolPeginKey> pegins_spent)
    : tx(tx_in),
      feeAmount(fee_amount),
      feeAsset(fee_asset),
      feeValue(fee_value),
      txWeight(uint64_t(GetTransactionWeight(*tx_in))),
      usageSize([&] {
          // Capacity, not size, is charged, because spare slots of the vectors take memory too.
          uint64_t usage = MempoolAllocUsage(tx_in->vin.capacity() * sizeof(CTxIn)) +
                           MempoolAllocUsage(tx_in->vout.capacity() * sizeof(CTxOut));
          for (const CTxIn& in : tx_in->vin) usage += ScriptHeapUsage(in.scriptSig);
          for (const CTxOut& out : tx_in->vout) usage += ScriptHeapUsage(out.scriptPubKey);
          return usage + SHARED_TX_USAGE;
      }()),
      entryTime(entry_time),
      heightAtEntry(height_at_entry),
      spendsCoinbaseInput(spends_coinbase),
      nSigOpCost(sigop_cost),
      modifiedFee(fee_value),
      lockPoints(lp),
      peginsSpent(std::move(pegins_spent))
{
    const unsigned int bytes_per_sigop = MempoolBytesPerSigOp();
    // A transaction with many sigops is charged as if it were heavier. With weight 561, sigop cost
    // 80 and 20 bytes per sigop, the weight used is max(561, 1600) = 1600, a size of 400. At 0
    // bytes per sigop the weight alone decides.
    const int64_t weight = std::max<int64_t>(int64_t(txWeight), sigop_cost * int64_t(bytes_per_sigop));
    // Rounds up to whole virtual bytes: weight 561 gives 564 / 4 = 141.
    nTxSize = uint64_t((weight + 3) / 4);
    // Without the discount policy both sizes are equal, so the two ancestor-fee orderings then
    // rank entries alike.
    nDiscountTxSize = Params().GetAcceptDiscountCT() ? DiscountedVirtualSize(*tx_in, sigop_cost, bytes_per_sigop)
                                                     : int64_t(nTxSize);
    nSizeWithDescendants = nTxSize;
    nModFeesWithDescendants = feeValue;
    nSizeWithAncestors = nTxSize;
    nModFeesWithAncestors = feeValue;
    nSigOpCostWithAncestors = nSigOpCost;
    discountSizeWithAncestors = nDiscountTxSize;
}

// Applies one relative's joining or leaving, with negative deltas for leaving. The entry counts
// itself in its totals, so size and count must stay above zero; a failed check means that the
// bookkeeping has drifted. Each check runs after its field has changed.
void CTxMemPoolEntry::AddToDescendantTotals(int64_t size_delta, CAmount fee_delta, int64_t count_delta)
{
    // A negative delta works through modular arithmetic: adding uint64_t(-250) to 1000 leaves 750.
    // The check then reads the result as signed, so dropping below zero is seen rather than
    // passing as a huge size.
    nSizeWithDescendants += uint64_t(size_delta);
    CHECK_NONFATAL(int64_t(nSizeWithDescendants) > 0);
    nModFeesWithDescendants = WrappingAdd(nModFeesWithDescendants, fee_delta);
    nCountWithDescendants += uint64_t(count_delta);
    CHECK_NONFATAL(int64_t(nCountWithDescendants) > 0);
}

// The ancestor counterpart of AddToDescendantTotals. It also carries sigops and the discounted
// size, which are summed over ancestors only.
void CTxMemPoolEntry::AddToAncestorTotals(int64_t size_delta, CAmount fee_delta, int64_t count_delta,
                                          int64_t sigop_delta, int64_t discount_size_delta)
{
    nSizeWithAncestors += uint64_t(size_delta);
    CHECK_NONFATAL(int64_t(nSizeWithAncestors) > 0);
    nModFeesWithAncestors = WrappingAdd(nModFeesWithAncestors, fee_delta);
    nCountWithAncestors += uint64_t(count_delta);
    CHECK_NONFATAL(int64_t(nCountWithAncestors) > 0);
    nSigOpCostWithAncestors = WrappingAdd(nSigOpCostWithAncestors, sigop_delta);
    CHECK_NONFATAL(int(nSigOpCostWithAncestors) >= 0);
    discountSizeWithAncestors = WrappingAdd(discountSizeWithAncestors, discount_size_delta);
    CHECK_NONFATAL(int64_t(discountSizeWithAncestors) > 0);
}

// Returns the change really made, which is smaller than delta when the fee saturates: 10 below the
// maximum, a delta of 50 applies 10. Callers must pass on this value, not delta, to the relatives'
// totals, or those would no longer equal the sum of the modified fees.
CAmount CTxMemPoolEntry::AddFeeDelta(CAmount delta)
{
    const CAmount before = modifiedFee;
    modifiedFee = SaturatingAdd(modifiedFee, delta);
    const CAmount applied = WrappingAdd(modifiedFee, WrappingNeg(before));
    nModFeesWithDescendants = WrappingAdd(nModFeesWithDescendants, applied);
    nModFeesWithAncestors = WrappingAdd(nModFeesWithAncestors, applied);
    return applied;
}

// Revalues the fee but keeps the prioritisation on top. With a value of 1000, a modified fee of
// 1500 and a new value of 1200, 200 is applied: the modified fee becomes 1700 and the 500 stays.
// The difference must be taken before feeValue is overwritten. The caller passes the returned
// change on to the relatives.
CAmount CTxMemPoolEntry::SetFeeValue(CAmount new_value)
{
    const CAmount applied = AddFeeDelta(WrappingAdd(new_value, WrappingNeg(feeValue)));
    feeValue = new_value;
    return applied;
}

MempoolTxInfo MakeTxInfo(const CTxMemPoolEntry& entry)
{
    MempoolTxInfo info;
    info.tx = entry.GetSharedTx();
    info.m_time = entry.GetTime();
    info.fee = entry.GetFeeAmount();
    info.vsize = entry.GetTxSize();
    // The prioritisation is not stored in the entry; it is what the modified fee has beyond the
    // plain value.
    info.nFeeDelta = entry.GetModifiedFee() - entry.GetFeeValue();
    info.discount_vsize = entry.GetDiscountTxSize();
    info.fee_value = entry.GetFeeValue();
    return info;
}

// Orderings.

bool CompareTxMemPoolEntryByDescendantScore::operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const
{
    // Scores an entry by the better of its own fee rate and the rate with its descendants, so a
    // low-fee parent is protected by a high-fee child. Own 100/100 and package 900/300 compare as
    // 900 * 100 > 100 * 300, so the package pair is used. Cross-multiplying avoids division and
    // holds because sizes are positive.
    auto score = [](const CTxMemPoolEntry& e) {
        const double f_pkg = double(e.GetModFeesWithDescendants());
        const double s_pkg = double(e.GetSizeWithDescendants());
        const double f_own = double(e.GetModifiedFee());
        const double s_own = double(e.GetTxSize());
        if (f_pkg * s_own > f_own * s_pkg) return std::pair{f_pkg, s_pkg};
        return std::pair{f_own, s_own};
    };
    const auto [fa, sa] = score(a);
    const auto [fb, sb] = score(b);
    const double l = fa * sb;
    const double r = sa * fb;
    if (l == r) return a.GetTime() >= b.GetTime();
    // Ascending: the entry with the lowest score comes first.
    return l < r;
}

namespace {

// Shared by the two ancestor-fee orderings, which differ only in the sizes they pass in. The
// highest score sorts first, and txid breaks ties so that the order is total.
template <typename AncSize, typename OwnSize>
bool AncestorScoreLess(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b, AncSize anc_size, OwnSize own_size)
{
    auto score = [&](const CTxMemPoolEntry& e) {
        const double f_anc = double(e.GetModFeesWithAncestors());
        const double s_anc = double(anc_size(e));
        const double f_own = double(e.GetModifiedFee());
        const double s_own = double(own_size(e));
        // Takes the worse of the two rates, since an entry cannot be mined without its ancestors.
        // Own 1000/100 with ancestors 1200/400 gives 400000 > 120000, so the entry scores 3 per
        // byte, not 10. An entry that pays less than its ancestors keeps its own rate.
        if (f_own * s_anc > f_anc * s_own) return std::pair{f_anc, s_anc};
        return std::pair{f_own, s_own};
    };
    const auto [fa, sa] = score(a);
    const auto [fb, sb] = score(b);
    const double l = fa * sb;
    const double r = sa * fb;
    if (l == r) return a.GetTxid() < b.GetTxid();
    return l > r;
}

} // namespace

// Ranks by undiscounted virtual size.
bool CompareTxMemPoolEntryByAncestorFee::operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const
{
    return AncestorScoreLess(
        a, b, [](const CTxMemPoolEntry& e) { return e.GetSizeWithAncestors(); },
        [](const CTxMemPoolEntry& e) { return e.GetTxSize(); });
}

// Ranks by the discounted sizes, own and with ancestors; the fees compared are the same as in the
// undiscounted ordering.
bool CompareTxMemPoolEntryByDiscountAncestorFee::operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const
{
    return AncestorScoreLess(
        a, b, [](const CTxMemPoolEntry& e) { return e.GetDiscountSizeWithAncestors(); },
        [](const CTxMemPoolEntry& e) { return e.GetDiscountTxSize(); });
}

// Puts parents before their children: a child's ancestor count includes all of its parent's
// ancestors plus itself, so it is strictly greater. Entries of equal depth go by fee rate, highest
// first, then by descending txid.
bool DepthAndScoreOrder::operator()(const CTxMemPoolEntry& a, const CTxMemPoolEntry& b) const
{
    if (a.GetCountWithAncestors() != b.GetCountWithAncestors()) {
        return a.GetCountWithAncestors() < b.GetCountWithAncestors();
    }
    // Uses the plain fee value, so prioritisation has no effect here. Cross-multiplied, 300/150
    // against 500/500 is 150000 to 75000, and the first entry leads.
    const double f1 = double(a.GetFeeValue()) * double(b.GetTxSize());
    const double f2 = double(b.GetFeeValue()) * double(a.GetTxSize());
    if (f1 != f2) return f1 > f2;
    return b.GetTxid() < a.GetTxid();
}

// The pool.

CTxMemPool::CTxMemPool(MempoolFeeEstimatorLink* fee_estimator, int32_t check_frequency)
    : m_check_one_in(std::clamp<int32_t>(check_frequency, 0, MAX_CHECK_MEMPOOL_FREQUENCY)),
      m_fee_estimator(fee_estimator)
{
    // Gives the counters and the decay clock their starting values. No lock is needed, as no other
    // thread can hold the object during construction.
    ClearLocked();
}

void CTxMemPool::SetRemovalNotifier(MempoolRemovalNotifier notifier)
{
    std::lock_guard lock(m_pool_lock);
    m_removal_notifier = std::move(notifier);
}

void CTxMemPool::SetIncrementalRelayFee(CFeeRate rate)
{
    std::lock_guard lock(m_pool_lock);
    m_incremental_relay_fee = rate;
}

CFeeRate CTxMemPool::GetIncrementalRelayFee() const
{
    std::lock_guard lock(m_pool_lock);
    return m_incremental_relay_fee;
}

void CTxMemPool::Clear()
{
    std::lock_guard lock(m_pool_lock);
    ClearLocked();
}

// The caller holds m_pool_lock. Entries go without a call to the removal notifier, and feeDeltas
// is kept, so a stored prioritisation applies again when its transaction comes back.
void CTxMemPool::ClearLocked()
{
    // The link sets hold references to other entries, so they are emptied while all entries still
    // exist.
    for (const CTxMemPoolEntry& e : mapTx) {
        e.GetMemPoolParents().clear();
        e.GetMemPoolChildren().clear();
    }
    mapTx.clear();
    mapNextTx.clear();
    witnessHashList.clear();
    witnessHashList.shrink_to_fit();
    totalTxSize = 0;
    m_total_fee = 0;
    cachedInnerUsage = 0;
    lastMinFeeDecay = GetTimeSeconds();
    blockSinceMinFeeBump = false;
    rollingMinFee = 0;
    // Counts on instead of restarting, so a reader comparing it with an earlier value sees that
    // the pool changed.
    ++m_update_count;
}

// Traversal marking.

void CTxMemPool::OpenEpoch() const
{
    // Only one marked traversal may run at a time: a nested one would raise m_epoch and make the
    // outer walk's marks look unvisited.
    CHECK_NONFATAL(!m_epoch_guarded);
    ++m_epoch;
    m_epoch_guarded = true;
}

void CTxMemPool::CloseEpoch() const
{
    CHECK_NONFATAL(m_epoch_guarded);
    m_epoch_guarded = false;
}

bool CTxMemPool::Visited(const CTxMemPoolEntry& entry) const
{
    CHECK_NONFATAL(m_epoch_guarded);
    // Raising m_epoch outdates all earlier marks at once, so nothing needs resetting. In epoch 7
    // an entry marked 5 returns false and is marked 7; asked again, it returns true.
    if (entry.visitMark >= m_epoch) return true;
    entry.visitMark = m_epoch;
    return false;
}

// Links and totals.

void CTxMemPool::LinkParent(txiter entry, txiter parent, bool add)
{
    // Records one direction only; the parent's matching child link is LinkChild's work. Usage
    // moves only when the set really changed, so a repeated insert or erase does not skew
    // cachedInnerUsage.
    auto& parents = entry->GetMemPoolParents();
    if (add) {
        if (parents.insert(*parent).second) cachedInnerUsage += LINK_USAGE;
    } else {
        if (parents.erase(*parent)) cachedInnerUsage -= LINK_USAGE;
    }
}

void CTxMemPool::LinkChild(txiter entry, txiter child, bool add)
{
    auto& children = entry->GetMemPoolChildren();
    if (add) {
        if (children.insert(*child).second) cachedInnerUsage += LINK_USAGE;
    } else {
        if (children.erase(*child)) cachedInnerUsage -= LINK_USAGE;
    }
}

void CTxMemPool::UnlinkFromChildren(txiter entry)
{
    // LinkParent changes each child's parent set, never this entry's own
    // child set, so the walk needs no copy.
    for (const CTxMemPoolEntry& child : entry->GetMemPoolChildrenConst()) {
        LinkParent(mapTx.iterator_to(child), entry, false);
    }
}

void CTxMemPool::AdjustDescendantTotals(txiter entry, int64_t size, CAmount fee, int64_t count)
{
    // The totals are sort keys, so the change goes through modify, which moves the entry to its
    // new place in the indexes.
    mapTx.modify(entry, [&](CTxMemPoolEntry& e) { e.AddToDescendantTotals(size, fee, count); });
}

void CTxMemPool::AdjustAncestorTotals(txiter entry, int64_t size, CAmount fee, int64_t count, int64_t sigops,
                                      int64_t discount_size)
{
    mapTx.modify(entry, [&](CTxMemPoolEntry& e) { e.AddToAncestorTotals(size, fee, count, sigops, discount_size); });
}

// Adds the entry to its relatives above, or takes it out. Only direct parents gain or lose a child
// link, but all of the given ancestors have their totals changed. The entry's own parent links
// must be in place, as they name the parents to visit.
void CTxMemPool::PropagateToAncestors(bool add, txiter entry, const EntrySet& ancestors)
{
    for (const CTxMemPoolEntry& parent : entry->GetMemPoolParentsConst()) {
        LinkChild(mapTx.iterator_to(parent), entry, add);
    }
    const int64_t sign = add ? 1 : -1;
    // Removing an entry of size 200 and modified fee 900 gives each ancestor -200, -900 and a
    // count of -1.
    const int64_t size = sign * int64_t(entry->GetTxSize());
    const CAmount fee = add ? entry->GetModifiedFee() : WrappingNeg(entry->GetModifiedFee());
    for (txiter anc : ancestors) {
        AdjustDescendantTotals(anc, size, fee, sign);
    }
}

// Adds to the totals the constructor set, so it must run just once per inserted entry, with a set
// that leaves out the entry itself. An entry of size 100 with ancestors of 200 and 300 ends at
// 600.
void CTxMemPool::SetAncestorTotals(txiter entry, const EntrySet& ancestors)
{
    int64_t size = 0;
    CAmount fees = 0;
    int64_t sigops = 0;
    int64_t discount = 0;
    for (txiter anc : ancestors) {
        size += int64_t(anc->GetTxSize());
        fees = WrappingAdd(fees, anc->GetModifiedFee());
        sigops += anc->GetSigOpCost();
        discount += anc->GetDiscountTxSize();
    }
    AdjustAncestorTotals(entry, size, fees, int64_t(ancestors.size()), sigops, discount);
}

// Spreads a fee change already made to the entry itself. The delta must be the applied one
// returned by AddFeeDelta; sizes and counts do not move.
void CTxMemPool::ApplyFeeChange(txiter entry, CAmount delta)
{
    EntrySet ancestors;
    std::string dummy;
    (void)CollectAncestors(*entry, ancestors, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, dummy, false);
    for (txiter anc : ancestors) AdjustDescendantTotals(anc, 0, delta, 0);
    EntrySet descendants;
    CollectDescendants(entry, descendants);
    // CollectDescendants includes its starting entry, whose own totals AddFeeDelta has already
    // moved; leaving it in would count the delta twice.
    descendants.erase(entry);
    for (txiter desc : descendants) AdjustAncestorTotals(desc, 0, delta, 0, 0, 0);
    ++m_update_count;
}

// Insertion.

void CTxMemPool::InsertEntry(const CTxMemPoolEntry& entry, bool valid_fee_estimate)
{
    // The entry is not in mapTx yet and has no links, so its parents are searched by its inputs.
    // Without limits the walk cannot fail.
    EntrySet ancestors;
    std::string dummy;
    (void)CollectAncestors(entry, ancestors, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, dummy, true);
    InsertEntry(entry, ancestors, valid_fee_estimate);
}

void CTxMemPool::InsertEntry(const CTxMemPoolEntry& entry, const EntrySet& ancestors, bool valid_fee_estimate)
{
    // The transaction must not be in the pool already: everything below treats the returned
    // position as a new entry and adds it to the totals.
    txiter newit = mapTx.insert(entry).first;

    CAmount delta = 0;
    // A prioritisation may have been stored before the transaction arrived. It must be applied
    // before PropagateToAncestors, which passes the modified fee on to the ancestors.
    AddStoredDelta(newit->GetTxid(), delta);
    if (delta != 0) {
        mapTx.modify(newit, [&](CTxMemPoolEntry& e) { (void)e.AddFeeDelta(delta); });
    }

    cachedInnerUsage += newit->DynamicMemoryUsage();

    const CTransaction& tx = newit->GetTx();
    std::set<uint256> parent_txids;
    for (const CTxIn& in : tx.vin) {
        // The key points into the transaction itself, which the entry keeps alive; RemoveEntry
        // therefore erases these keys before the entry.
        mapNextTx.emplace(&in.prevout, &tx);
        // The set merges several inputs that spend the same parent.
        parent_txids.insert(in.prevout.hash);
    }
    for (const uint256& ptxid : parent_txids) {
        // An input whose transaction is not in the pool gets no link. These links must be made
        // before PropagateToAncestors, which walks them to add the reverse ones.
        if (auto pit = FindEntry(ptxid)) LinkParent(newit, *pit, true);
    }

    PropagateToAncestors(true, newit, ancestors);
    SetAncestorTotals(newit, ancestors);

    ++m_update_count;
    totalTxSize += newit->GetTxSize();
    m_total_fee += newit->GetFeeValue();
    if (m_fee_estimator) m_fee_estimator->processTransaction(*newit, valid_fee_estimate);

    witnessHashList.emplace_back(newit->GetWtxid(), newit);
    // Remembers the entry's slot, so RemoveEntry can take it out of witnessHashList without a
    // search.
    newit->hashListIndex = witnessHashList.size() - 1;
}

// Ancestors and descendants.

bool CTxMemPool::WalkAncestorsWithLimits(uint64_t entry_size, uint64_t entry_count, EntrySet& staged,
                                         EntrySet& ancestors, Limit ancestor_count_limit, Limit ancestor_size_limit,
                                         Limit descendant_count_limit, Limit descendant_size_limit,
                                         std::string& err) const
{
    // Entries move from staged, found but not examined, to ancestors, already examined; the caller
    // fills staged with the direct parents. The total starts with the size of the newcomers. On
    // failure ancestors keeps what was gathered so far.
    uint64_t total = entry_size;
    while (!staged.empty()) {
        txiter it = *staged.begin();
        staged.erase(staged.begin());
        ancestors.insert(it);
        total += it->GetTxSize();

        // Each ancestor must have room for the newcomers among its descendants. With a limit of
        // 101000, an ancestor already at 100900 refuses an entry of size 200.
        if (it->GetSizeWithDescendants() + entry_size > descendant_size_limit) {
            err = tinyformat::format("exceeds descendant size limit for tx %s [limit: %u]", it->GetTxid().GetHex(),
                                     descendant_size_limit);
            return false;
        }
        if (it->GetCountWithDescendants() + entry_count > descendant_count_limit) {
            err = tinyformat::format("too many descendants for tx %s [limit: %u]", it->GetTxid().GetHex(),
                                     descendant_count_limit);
            return false;
        }
        if (total > ancestor_size_limit) {
            err = tinyformat::format("exceeds ancestor size limit [limit: %u]", ancestor_size_limit);
            return false;
        }
        for (const CTxMemPoolEntry& parent : it->GetMemPoolParentsConst()) {
            txiter pit = mapTx.iterator_to(parent);
            if (ancestors.count(pit) == 0) staged.insert(pit);
            // Staged entries count as well, so the walk stops as soon as the limit is sure to be
            // passed. With a limit of 25 and one newcomer, 24 ancestors fit and the 25th fails.
            if (staged.size() + ancestors.size() + entry_count > ancestor_count_limit) {
                err = tinyformat::format("too many unconfirmed ancestors [limit: %u]", ancestor_count_limit);
                return false;
            }
        }
    }
    return true;
}

bool CTxMemPool::CollectAncestors(const CTxMemPoolEntry& entry, EntrySet& ancestors, Limit ancestor_count_limit,
                                  Limit ancestor_size_limit, Limit descendant_count_limit,
                                  Limit descendant_size_limit, std::string& err, bool search_parents) const
{
    EntrySet staged;
    // An entry outside the pool is searched by its inputs; one inside already has parent links.
    // Either way the result leaves out the entry itself.
    if (search_parents) {
        for (const CTxIn& in : entry.GetTx().vin) {
            if (auto pit = FindEntry(in.prevout.hash)) {
                staged.insert(*pit);
                if (staged.size() + 1 > ancestor_count_limit) {
                    err = tinyformat::format("too many unconfirmed parents [limit: %u]", ancestor_count_limit);
                    return false;
                }
            }
        }
    } else {
        // iterator_to needs the very object stored in mapTx; a copy of the entry would not do.
        txiter it = mapTx.iterator_to(entry);
        for (const CTxMemPoolEntry& parent : it->GetMemPoolParentsConst()) staged.insert(mapTx.iterator_to(parent));
    }
    return WalkAncestorsWithLimits(entry.GetTxSize(), 1, staged, ancestors, ancestor_count_limit, ancestor_size_limit,
                                   descendant_count_limit, descendant_size_limit, err);
}

bool CTxMemPool::CheckPackageChainLimits(const std::vector<SharedTransaction>& package, Limit ancestor_count_limit,
                                         Limit ancestor_size_limit, Limit descendant_count_limit,
                                         Limit descendant_size_limit, std::string& err) const
{
    // The package is tested as if it were one transaction: its whole size and count are charged to
    // every ancestor found, even one that only a single member descends from. This can overstate
    // the chains but spares a walk for each member.
    uint64_t total = 0;
    for (const auto& tx : package) total += uint64_t(GetVirtualTransactionSize(*tx, 0, 0));
    EntrySet staged;
    for (const auto& tx : package) {
        for (const CTxIn& in : tx->vin) {
            if (auto pit = FindEntry(in.prevout.hash)) {
                staged.insert(*pit);
                // With a limit of 25, a package of 3 leaves room for 22 distinct pool parents.
                if (staged.size() + package.size() > ancestor_count_limit) {
                    err = tinyformat::format("too many unconfirmed parents [limit: %u]", ancestor_count_limit);
                    return false;
                }
            }
        }
    }
    EntrySet ancestors;
    if (!WalkAncestorsWithLimits(total, package.size(), staged, ancestors, ancestor_count_limit, ancestor_size_limit,
                                 descendant_count_limit, descendant_size_limit, err)) {
        // The wording reflects the estimate: limits checked for each member on its own might still
        // hold.
        err = "possibly " + err;
        return false;
    }
    return true;
}

void CTxMemPool::CollectDescendants(txiter entry, EntrySet& descendants) const
{
    // Lets callers gather several families into one set. An entry already present is taken to have
    // its descendants there too, so a set passed in must be empty or filled by this method.
    if (descendants.count(entry)) return;
    EntrySet staged{entry};
    while (!staged.empty()) {
        txiter it = *staged.begin();
        staged.erase(staged.begin());
        descendants.insert(it);
        for (const CTxMemPoolEntry& child : it->GetMemPoolChildrenConst()) {
            txiter cit = mapTx.iterator_to(child);
            if (descendants.count(cit) == 0) staged.insert(cit);
        }
    }
}

// Ids that are not in the pool are skipped, so the result may be smaller than the input.
EntrySet CTxMemPool::EntriesForTxids(const std::set<uint256>& txids) const
{
    EntrySet result;
    for (const uint256& txid : txids) {
        if (auto it = FindEntry(txid)) result.insert(*it);
    }
    return result;
}

std::optional<txiter> CTxMemPool::FindEntry(const uint256& txid) const
{
    auto it = mapTx.find(txid);
    if (it == mapTx.end()) return std::nullopt;
    return it;
}

bool CTxMemPool::exists(const GenTxid& gtxid) const
{
    std::lock_guard lock(m_pool_lock);
    if (gtxid.IsWtxid()) return mapTx.get<by_wtxid>().count(gtxid.GetHash()) != 0;
    return mapTx.count(gtxid.GetHash()) != 0;
}

// Removal.

void CTxMemPool::RemoveEntry(txiter it, MemPoolRemovalReason reason)
{
    // A number is used up for block removals too, and when no notifier is set, so the numbers a
    // listener sees may have gaps.
    const uint64_t sequence = m_sequence++;
    if (reason != MemPoolRemovalReason::BLOCK && m_removal_notifier) {
        m_removal_notifier(it->GetSharedTx(), reason, sequence);
    }
    // A copy, because the id is needed once more after the entry is erased.
    const uint256 txid = it->GetTxid();
    for (const CTxIn& in : it->GetTx().vin) mapNextTx.erase(&in.prevout);

    RemoveUnbroadcastTx(txid, true);

    // Fills the gap with the last element instead of shifting the rest. Of 5 elements, removing
    // slot 1 moves the one in slot 4 there, and its hashListIndex must follow or its own removal
    // would hit the wrong slot.
    if (witnessHashList.size() > 1) {
        const uint64_t slot = it->hashListIndex;
        witnessHashList[slot] = std::move(witnessHashList.back());
        witnessHashList[slot].second->hashListIndex = slot;
        witnessHashList.pop_back();
        // Gives memory back only when less than half is used, so not every removal reallocates.
        if (witnessHashList.size() * 2 < witnessHashList.capacity()) witnessHashList.shrink_to_fit();
    } else {
        witnessHashList.clear();
    }

    totalTxSize -= it->GetTxSize();
    m_total_fee -= it->GetFeeValue();
    // PrepareRemoval took this entry out of its surviving relatives' sets, but its own sets may
    // still hold links, and their share of the usage is released here.
    cachedInnerUsage -= it->DynamicMemoryUsage() +
                        LINK_USAGE * (it->GetMemPoolParentsConst().size() + it->GetMemPoolChildrenConst().size());
    mapTx.erase(it);
    ++m_update_count;
    if (m_fee_estimator) (void)m_fee_estimator->untrackTransaction(txid);
}

void CTxMemPool::PrepareRemoval(const EntrySet& stage, bool update_descendants)
{
    // Needed when descendants stay in the pool. It must come first, because it follows the child
    // links that the next steps cut.
    if (update_descendants) {
        for (txiter removed : stage) {
            EntrySet descendants;
            CollectDescendants(removed, descendants);
            descendants.erase(removed);
            const int64_t size = int64_t(removed->GetTxSize());
            const CAmount fee = WrappingNeg(removed->GetModifiedFee());
            const int64_t sigops = int64_t(int32_t(removed->GetSigOpCost()));
            for (txiter desc : descendants) {
                AdjustAncestorTotals(desc, -size, fee, -1, -sigops, -removed->GetDiscountTxSize());
            }
        }
    }
    // Each pass removes child links only, so the parent links that the later ancestor walks rely
    // on stay whole.
    for (txiter removed : stage) {
        EntrySet ancestors;
        std::string dummy;
        (void)CollectAncestors(*removed, ancestors, NO_LIMIT, NO_LIMIT, NO_LIMIT, NO_LIMIT, dummy, false);
        PropagateToAncestors(false, removed, ancestors);
    }
    // Cuts the parent links last, once no ancestor walk needs them.
    for (txiter removed : stage) UnlinkFromChildren(removed);
}

// With update_descendants false, stage must already hold all descendants of its members, or the
// survivors would keep counting removed ancestors.
void CTxMemPool::RemoveSet(const EntrySet& stage, bool update_descendants, MemPoolRemovalReason reason)
{
    PrepareRemoval(stage, update_descendants);
    for (txiter it : stage) RemoveEntry(it, reason);
}

void CTxMemPool::RemoveWithDescendants(const CTransaction& tx, MemPoolRemovalReason reason)
{
    EntrySet start;
    if (auto it = FindEntry(tx.GetHash())) {
        start.insert(*it);
    } else {
        // The transaction itself is not in the pool, but pool entries may spend its outputs, so
        // removal starts from those spenders.
        for (uint32_t i = 0; i < tx.vout.size(); ++i) {
            const COutPoint outpoint(tx.GetHash(), i);
            auto next = mapNextTx.find(&outpoint);
            if (next == mapNextTx.end()) continue;
            auto nextit = mapTx.find(next->second->GetHash());
            CHECK_NONFATAL(nextit != mapTx.end());
            start.insert(nextit);
        }
    }
    EntrySet stage;
    for (txiter it : start) CollectDescendants(it, stage);
    // The stage holds whole families, so no surviving descendant needs correcting.
    RemoveSet(stage, false, reason);
}

void CTxMemPool::RemoveSpendConflicts(const CTransaction& tx)
{
    for (const CTxIn& in : tx.vin) {
        auto next = mapNextTx.find(&in.prevout);
        if (next == mapNextTx.end()) continue;
        const CTransaction& spender = *next->second;
        // The transaction may be in the pool itself, and its own spends are no conflict.
        if (spender.GetHash() == tx.GetHash()) continue;
        // Hold the spender: removal destroys the entry that owns it.
        const SharedTransaction held = mapTx.find(spender.GetHash())->GetSharedTx();
        // Drops the spender's stored prioritisation, so it is not applied if the transaction
        // enters the pool again.
        ClearFeeDelta(held->GetHash());
        RemoveWithDescendants(*held, MemPoolRemovalReason::CONFLICT);
    }
}

// Prioritisation and the unbroadcast set.

void CTxMemPool::PrioritiseTransaction(const uint256& txid, CAmount delta)
{
    {
        std::lock_guard lock(m_pool_lock);
        // A first call creates the record at zero. It is kept even when the transaction is not in
        // the pool, and InsertEntry applies it on arrival.
        CAmount& stored = feeDeltas[txid];
        stored = SaturatingAdd(stored, delta);
        if (auto it = FindEntry(txid)) {
            CAmount applied = 0;
            mapTx.modify(*it, [&](CTxMemPoolEntry& e) { applied = e.AddFeeDelta(delta); });
            // Passes on what was applied rather than delta, since the entry's fee may have
            // saturated.
            ApplyFeeChange(*it, applied);
        }
    }
    LogPrintf("PrioritiseTransaction: %s fee += %s\n", txid.GetHex(), FormatMoney(delta));
}

// Adds to the caller's amount rather than replacing it; without a stored delta the amount is left
// alone.
void CTxMemPool::AddStoredDelta(const uint256& txid, CAmount& amount) const
{
    auto it = feeDeltas.find(txid);
    if (it != feeDeltas.end()) amount = WrappingAdd(amount, it->second);
}

// Forgets the stored delta only; an entry in the pool keeps its modified fee.
void CTxMemPool::ClearFeeDelta(const uint256& txid) { feeDeltas.erase(txid); }

std::map<uint256, CAmount> CTxMemPool::GetFeeDeltas() const
{
    std::lock_guard lock(m_pool_lock);
    return feeDeltas;
}

void CTxMemPool::AddUnbroadcastTx(const uint256& txid)
{
    std::lock_guard lock(m_pool_lock);
    // An id that is not in the pool is ignored.
    if (mapTx.count(txid)) m_unbroadcast.insert(txid);
}

void CTxMemPool::RemoveUnbroadcastTx(const uint256& txid, bool unchecked)
{
    std::lock_guard lock(m_pool_lock);
    // The flag changes only the log text, and nothing is logged when the id was not in the set.
    if (m_unbroadcast.erase(txid)) {
        LogPrint(BCLog::MEMPOOL, "Removed %i from set of unbroadcast txns%s\n", txid.GetHex(),
                 unchecked ? " before confirmation that txn was sent out" : "");
    }
}

std::set<uint256> CTxMemPool::GetUnbroadcastTxs() const
{
    std::lock_guard lock(m_pool_lock);
    return m_unbroadcast;
}

bool CTxMemPool::IsUnbroadcastTx(const uint256& txid) const
{
    std::lock_guard lock(m_pool_lock);
    return m_unbroadcast.count(txid) != 0;
}

void CTxMemPool::SetLockPointsOf(txiter it, const EntryLockPoints& lp)
{
    mapTx.modify(it, [&](CTxMemPoolEntry& e) { e.SetLockPoints(lp); });
}
