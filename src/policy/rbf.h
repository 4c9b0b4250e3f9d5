// Opt-in replacement of pool transactions: whether a transaction can be
// replaced, and the checks a replacement must pass. Each check returns
// nothing when the replacement passes and a message when it fails; the
// acceptance code turns the message into the debug text of its reject
// reason and decides the order. Amounts are the pool's fee values (in the
// reference unit whatever asset paid them) and sizes plain virtual sizes.
// Every function reads the pool under its lock, held by the caller, and
// changes nothing.
#ifndef KORVANE_POLICY_RBF_H
#define KORVANE_POLICY_RBF_H

#include <consensus/amount.h>
#include <policy/feerate.h>
#include <txmempool.h>
#include <uint256.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

class CTransaction;

/** Most transactions one replacement may evict (conflicts and descendants). */
static constexpr uint64_t MAX_REPLACEMENT_CANDIDATES = 100;

enum class Replaceability {
    /** Does not signal and is not in the pool: its ancestors are unknown. */
    Undecided = 0,
    /** It or an in-pool ancestor signals. */
    Replaceable = 1,
    /** In the pool, and neither it nor any in-pool ancestor signals. */
    Final = 2,
};

[[nodiscard]] Replaceability GetReplaceabilityWithoutPool(const CTransaction& tx);
[[nodiscard]] Replaceability GetReplaceability(const CTransaction& tx, const CTxMemPool& pool);

/** Fills all_conflicts with the direct conflicts and their descendants;
 *  refuses when their descendant counts add up above 100. */
[[nodiscard]] std::optional<std::string> CollectReplacedEntries(const CTransaction& tx, const CTxMemPool& pool,
                                                                const EntrySet& direct_conflicts,
                                                                EntrySet& all_conflicts);

/** The replacement's rate must exceed every direct conflict's. */
[[nodiscard]] std::optional<std::string> CheckFeerateAboveConflicts(const EntrySet& direct_conflicts,
                                                                    const CFeeRate& replacement_feerate, const uint256& txid);

/** The replacement pays at least the conflicts' fees plus relay_fee for its
 *  own size. */
[[nodiscard]] std::optional<std::string> CheckReplacementFees(CAmount conflicts_fees, CAmount replacement_fees,
                                                              uint64_t replacement_vsize, const CFeeRate& relay_fee,
                                                              const uint256& txid);

/** No in-pool ancestor of the replacement is one of its direct conflicts. */
[[nodiscard]] std::optional<std::string> CheckAncestorsNotConflicts(const EntrySet& ancestors,
                                                                    const std::set<uint256>& direct_conflict_txids,
                                                                    const uint256& txid);

/** Every input spending a pool output spends from a transaction some direct
 *  conflict already spends from. */
[[nodiscard]] std::optional<std::string> CheckNoNewUnconfirmedInputs(const CTransaction& tx, const CTxMemPool& pool,
                                                                     const EntrySet& direct_conflicts);

#endif // KORVANE_POLICY_RBF_H
