// Coin selection: the groups of coins that are spent whole, the eligibility
// limits and parameters of one selection, the outcome of one algorithm and
// its waste, and the three algorithms (branch and bound, knapsack, single
// random draw).
//
// Selection never works on commitments: every coin carries its unblinded
// amount and asset, and all sums are of those. The fee is paid in one asset
// (m_fee_asset); a coin of another asset contributes nothing towards it and
// only costs fee to spend. Sums over coins saturate at the amount range and
// never wrap, since anyone can pay a wallet many maximal coins of an asset.
#ifndef KORVANE_WALLET_COINSELECTION_H
#define KORVANE_WALLET_COINSELECTION_H

#include <consensus/amount.h>
#include <policy/feerate.h>
#include <primitives/asset.h>
#include <util/overflow.h>
#include <wallet/input_coin.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace wallet {

/** The band above a target within which a group counts as small, and the
 *  knapsack's second-target offset. */
static constexpr CAmount MIN_CHANGE{1000000};

/** The limits of one selection attempt. */
struct CoinEligibilityFilter {
    /** Minimum depth of a group whose coins all came from the wallet. */
    int m_conf_mine;
    /** Minimum depth of any other group. */
    int m_conf_theirs;
    uint64_t m_max_ancestors;
    uint64_t m_max_descendants;
    /** Whether grouping by script may also offer a script's last group. */
    bool m_include_partial_groups{false};

    CoinEligibilityFilter(int conf_mine, int conf_theirs, uint64_t max_ancestors)
        : m_conf_mine(conf_mine), m_conf_theirs(conf_theirs), m_max_ancestors(max_ancestors), m_max_descendants(max_ancestors) {}
    CoinEligibilityFilter(int conf_mine, int conf_theirs, uint64_t max_ancestors, uint64_t max_descendants,
                          bool include_partial = false)
        : m_conf_mine(conf_mine), m_conf_theirs(conf_theirs), m_max_ancestors(max_ancestors), m_max_descendants(max_descendants),
          m_include_partial_groups(include_partial) {}
};

/** The parameters of one selection, filled by transaction creation. All
 *  start at zero, false or the zero asset. */
struct CoinSelectionParams {
    /** Virtual bytes of a change output. */
    int64_t m_change_output_size{0};
    /** Virtual bytes of an input spending a change output. */
    int64_t m_change_spend_size{0};
    /** Fee of the change output at the effective rate, in the fee asset. */
    CAmount m_change_fee{0};
    /** m_change_fee plus the fee to spend the change at the discard rate. */
    CAmount m_cost_of_change{0};
    CFeeRate m_effective_feerate;
    CFeeRate m_long_term_feerate;
    CFeeRate m_discard_feerate;
    /** Virtual bytes of everything but the inputs. */
    int64_t m_tx_noinputs_size{0};
    bool m_subtract_fee_outputs{false};
    bool m_avoid_partial_spends{false};
    CAsset m_fee_asset;
};

/** Coins that are selected together or not at all. */
struct OutputGroup {
    std::vector<InputCoin> m_outputs;
    /** Whether every coin came from the wallet's own transactions. */
    bool m_from_me{true};
    /** Sum of the coins' values, whatever their asset. */
    CAmount m_value{0};
    /** Smallest depth of the coins. */
    int m_depth{999};
    /** Sum of the coins' unconfirmed-ancestor counts. */
    uint64_t m_ancestors{0};
    /** Largest descendant count of the coins. */
    uint64_t m_descendants{0};
    CAmount m_effective_value{0};
    CAmount m_fee{0};
    CAsset m_fee_asset;
    CFeeRate m_effective_feerate;
    CAmount m_long_term_fee{0};
    CFeeRate m_long_term_feerate;
    bool m_subtract_fee_outputs{false};

    OutputGroup() = default;
    explicit OutputGroup(const CoinSelectionParams& params)
        : m_fee_asset(params.m_fee_asset), m_effective_feerate(params.m_effective_feerate),
          m_long_term_feerate(params.m_long_term_feerate), m_subtract_fee_outputs(params.m_subtract_fee_outputs) {}

    /** Adds a copy of coin with its fees and effective value at the group's
     *  rates; with positive_only a coin whose effective value is <= 0 is
     *  left out and the group is unchanged. */
    void Insert(const InputCoin& coin, int depth, bool from_me, uint64_t ancestors, uint64_t descendants, bool positive_only);
    /** The same, taking the coin over instead of copying it. */
    void Insert(InputCoin&& coin, int depth, bool from_me, uint64_t ancestors, uint64_t descendants, bool positive_only);
    bool EligibleForSpending(const CoinEligibilityFilter& filter) const;
    /** What an algorithm counts for the group: the plain value for a group
     *  of another asset (first coin decides) or when fees are subtracted
     *  from the outputs, else the effective value. */
    CAmount GetSelectionAmount() const;

private:
    template <typename Coin>
    void InsertCoin(Coin&& coin, int depth, bool from_me, uint64_t ancestors, uint64_t descendants, bool positive_only);
};

/** The per-asset waste of inputs against target: per asset with selected
 *  coins, the fee excess over the long-term fees plus the change cost, or
 *  without change (change_cost 0) the excess over the target. inputs must
 *  not be empty; a coin of an asset without a target entry throws
 *  std::out_of_range. */
CAmount GetSelectionWaste(const std::set<InputCoin>& inputs, CAmount change_cost, const AssetAmountMap& target,
                          bool use_effective_value = true);
/** One asset's term: every coin counted against the one target. */
CAmount GetSelectionWaste(const std::set<InputCoin>& inputs, CAmount change_cost, CAmount target, bool use_effective_value = true);

/** What one algorithm selected. */
struct SelectionResult {
private:
    std::set<InputCoin> m_selected_inputs;
    AssetAmountMap m_target;
    bool m_use_effective{false};
    std::optional<CAmount> m_waste;

public:
    explicit SelectionResult(const AssetAmountMap& target) : m_target(target) {}

    const AssetAmountMap& GetTarget() const { return m_target; }
    bool UsesEffectiveValue() const { return m_use_effective; }

    /** The group's coins (an outpoint already present is skipped); the
     *  waste counts effective values unless the group subtracts fees. */
    void AddInput(const OutputGroup& group);
    void AddInputs(const std::set<InputCoin>& inputs);
    const std::set<InputCoin>& GetInputSet() const { return m_selected_inputs; }
    /** Plain unblinded values per asset (saturating). */
    AssetAmountMap GetSelectedValue() const;
    /** The coins in outpoint order, then shuffled by a fresh generator. */
    std::vector<InputCoin> GetShuffledInputVector() const;
    /** change_cost 0 for a transaction without change, else the cost of
     *  change. */
    void ComputeAndSetWaste(CAmount change_cost);
    /** The waste; it must have been computed. */
    CAmount GetWaste() const;
    /** Empties the selection and forgets the waste. */
    void Clear();
    /** Less waste first; on equal waste, more coins first. */
    bool operator<(const SelectionResult& other) const;
};

/** Branch and bound: a set of groups whose total lands in [target, target +
 *  cost_of_change] with the least waste found within 100000 steps. pool is
 *  sorted in place; every group's selection amount must be positive. The
 *  result's target is {first group's fee asset: target}; its waste unset. */
std::optional<SelectionResult> SelectCoinsBnB(std::vector<OutputGroup>& utxo_pool, const CAmount& selection_target,
                                              const CAmount& cost_of_change);
/** The same over a pool referring to groups: the references are sorted in
 *  place, the groups untouched; the result is the one the groups' own pool
 *  in the same order gives. */
std::optional<SelectionResult> SelectCoinsBnB(std::vector<const OutputGroup*>& utxo_pool, const CAmount& selection_target,
                                              const CAmount& cost_of_change);

/** The knapsack's stochastic subset search over the applicable groups
 *  (sorted, largest first): the subset with the smallest total >= target
 *  found in at most iterations rounds; best_total starts at total_lower. */
void ApproximateBestSubset(const std::vector<OutputGroup>& groups, const CAmount& total_lower, const CAmount& target_value,
                           std::vector<char>& best_flags, CAmount& best_total, int iterations = 1000);

/** Single-asset knapsack; groups are shuffled in place. */
std::optional<SelectionResult> KnapsackSolver(std::vector<OutputGroup>& groups, const CAmount& target_value, const CAsset& asset);
/** Multi-asset knapsack: every non-fee asset first, then the fee asset for
 *  its target raised by what the other coins cost to spend. targets must
 *  hold the fee asset (std::out_of_range otherwise). */
std::optional<SelectionResult> KnapsackSolver(const std::vector<OutputGroup>& groups, const AssetAmountMap& targets,
                                              const CAsset& fee_asset);

/** Single random draw: groups in random order until the target is met.
 *  The result's target is {first group's fee asset: target}. */
std::optional<SelectionResult> SelectCoinsSRD(const std::vector<OutputGroup>& utxo_pool, CAmount target_value);
/** The same over a pool referring to groups (same draws, same result). */
std::optional<SelectionResult> SelectCoinsSRD(const std::vector<const OutputGroup*>& utxo_pool, CAmount target_value);

} // namespace wallet

#endif // KORVANE_WALLET_COINSELECTION_H
