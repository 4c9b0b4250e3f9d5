/*
 * Decides whether a pool transaction may be replaced and applies the separate tests a replacement
 * has to meet. The tests share no state: the caller supplies the direct conflicts, fees and
 * ancestors, and reads an empty optional as success. CollectReplacedEntries also yields the full
 * eviction set, from which the total of conflicting fees can be drawn. Feerate is compared with
 * each direct conflict alone, while the fee test takes the sum it is given.
 */
#include <policy/rbf.h>

#include <primitives/transaction.h>
#include <tinyformat.h>
#include <util/moneystr.h>
#include <util/rbf.h>

#include <limits>

Replaceability GetReplaceabilityWithoutPool(const CTransaction& tx)
{
    return SignalsReplaceability(tx) ? Replaceability::Replaceable : Replaceability::Undecided;
}

Replaceability GetReplaceability(const CTransaction& tx, const CTxMemPool& pool)
{
    // The transaction's own signal settles the answer without a pool lookup.
    if (SignalsReplaceability(tx)) return Replaceability::Replaceable;
    const auto it = pool.FindEntry(tx.GetHash());
    if (!it) return Replaceability::Undecided;
    // Ancestors are gathered with all limits lifted so that a long chain cannot cut the search
    // short. A signal anywhere up the chain makes this transaction replaceable too.
    EntrySet ancestors;
    std::string ignored;
    (void)pool.CollectAncestors(**it, ancestors, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT, CTxMemPool::NO_LIMIT,
                                CTxMemPool::NO_LIMIT, ignored, /*search_parents=*/false);
    for (const txiter& ancestor : ancestors) {
        if (SignalsReplaceability(ancestor->GetTx())) return Replaceability::Replaceable;
    }
    return Replaceability::Final;
}

std::optional<std::string> CollectReplacedEntries(const CTransaction& tx, const CTxMemPool& pool,
                                                  const EntrySet& direct_conflicts, EntrySet& all_conflicts)
{
    // Shared descendants count once per conflict: the sum bounds the work
    // of the removal from above without walking the graph.
    uint64_t candidates = 0;
    for (const txiter& conflict : direct_conflicts) {
        // Two conflicts with counts of 60 add up to 120 and are refused, even if they share most
        // descendants.
        candidates += conflict->GetCountWithDescendants();
        if (candidates > MAX_REPLACEMENT_CANDIDATES) {
            return tinyformat::format("rejecting replacement %s; too many potential replacements (%d > %d)\n",
                                      tx.GetHash().GetHex(), candidates, MAX_REPLACEMENT_CANDIDATES);
        }
    }
    // Runs only once every count is accepted, so a refusal leaves all_conflicts as the caller
    // passed it.
    for (const txiter& conflict : direct_conflicts) pool.CollectDescendants(conflict, all_conflicts);
    return std::nullopt;
}

std::optional<std::string> CheckFeerateAboveConflicts(const EntrySet& direct_conflicts, const CFeeRate& replacement_feerate,
                                                      const uint256& txid)
{
    for (const txiter& conflict : direct_conflicts) {
        const CFeeRate old_feerate(conflict->GetModifiedFee(), uint32_t(conflict->GetTxSize()));
        // An equal rate is refused as well. One direct conflict with a higher rate is enough to
        // fail, whatever the others pay.
        if (replacement_feerate <= old_feerate) {
            return tinyformat::format("rejecting replacement %s; new feerate %s <= old feerate %s", txid.GetHex(),
                                      replacement_feerate.ToString(), old_feerate.ToString());
        }
    }
    return std::nullopt;
}

std::optional<std::string> CheckReplacementFees(CAmount conflicts_fees, CAmount replacement_fees, uint64_t replacement_vsize,
                                                const CFeeRate& relay_fee, const uint256& txid)
{
    // Equal fees get past this step but must still cover the relay charge below. It also ensures
    // the difference is not negative, so only the upper end needs clamping.
    if (replacement_fees < conflicts_fees) {
        return tinyformat::format("rejecting replacement %s, less fees than conflicting txs; %s < %s", txid.GetHex(),
                                  FormatMoney(replacement_fees), FormatMoney(conflicts_fees));
    }
    // Prioritisation can move either sum to the ends of the signed range:
    // the difference is taken wide and clamped.
    const __int128 wide = static_cast<__int128>(replacement_fees) - conflicts_fees;
    const CAmount additional = wide > std::numeric_limits<CAmount>::max() ? std::numeric_limits<CAmount>::max() : CAmount(wide);
    const CAmount required = relay_fee.GetFee(uint32_t(replacement_vsize));
    // With conflicts paying 5000, a replacement paying 5200 adds 200. At 1000 per 1000 virtual
    // bytes, 250 bytes need 250, so it is refused; 5250 would pass.
    if (additional < required) {
        return tinyformat::format("rejecting replacement %s, not enough additional fees to relay; %s < %s", txid.GetHex(),
                                  FormatMoney(additional), FormatMoney(required));
    }
    return std::nullopt;
}

std::optional<std::string> CheckAncestorsNotConflicts(const EntrySet& ancestors, const std::set<uint256>& direct_conflict_txids,
                                                      const uint256& txid)
{
    // A replacement that descends from what it evicts would lose its own input, so such a pair
    // cannot both be honoured.
    for (const txiter& ancestor : ancestors) {
        if (direct_conflict_txids.count(ancestor->GetTxid())) {
            return tinyformat::format("%s spends conflicting transaction %s", txid.GetHex(), ancestor->GetTxid().GetHex());
        }
    }
    return std::nullopt;
}

std::optional<std::string> CheckNoNewUnconfirmedInputs(const CTransaction& tx, const CTxMemPool& pool,
                                                       const EntrySet& direct_conflicts)
{
    // Collects the transactions the conflicts spend from, not the exact outputs. The replacement
    // may therefore use a different output of the same unconfirmed parent.
    std::set<uint256> parents;
    for (const txiter& conflict : direct_conflicts) {
        for (const CTxIn& txin : conflict->GetTx().vin) parents.insert(txin.prevout.hash);
    }
    for (size_t j = 0; j < tx.vin.size(); ++j) {
        const uint256& spent = tx.vin[j].prevout.hash;
        // A new parent is refused only if it is in the pool; one that is not there, such as a
        // confirmed transaction, passes this test.
        if (!parents.count(spent) && pool.exists(GenTxid::Txid(spent))) {
            return tinyformat::format("replacement %s adds unconfirmed input, idx %d", tx.GetHash().GetHex(), j);
        }
    }
    return std::nullopt;
}
