#include <wallet/coinselection.h>

#include <consensus/amount.h>
#include <logging.h>
#include <random.h>
#include <tinyformat.h>
#include <util/moneystr.h>
#include <wallet/transaction.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <stdexcept>
#include <string>

namespace wallet {

namespace {

using Wide = __int128;

CAmount Clamp(Wide v)
{
    if (v > std::numeric_limits<CAmount>::max()) return std::numeric_limits<CAmount>::max();
    if (v < std::numeric_limits<CAmount>::min()) return std::numeric_limits<CAmount>::min();
    return static_cast<CAmount>(v);
}

/** A pool's group, whether the pool holds groups or refers to them. */
const OutputGroup& GroupOf(const OutputGroup& group) { return group; }
const OutputGroup& GroupOf(const OutputGroup* group) { return *group; }

/** Sorts groups by their selection amounts (amounts[i] the amount of
 *  groups[i], sorted along), largest first. A pool of groups and a pool referring to the same groups
 *  in the same order end in the same order. */
template <typename Entry>
void SortDescending(std::vector<Entry>& groups, std::vector<CAmount>& amounts)
{
    std::vector<std::pair<CAmount, size_t>> keys;
    keys.reserve(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) keys.emplace_back(amounts[i], i);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Entry> sorted;
    sorted.reserve(groups.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        sorted.push_back(std::move(groups[keys[i].second]));
        amounts[i] = keys[i].first;
    }
    groups = std::move(sorted);
}

} // namespace


InputCoin::InputCoin(const CWallet& wallet, const CWalletTx* wtx, unsigned int index)
{
    if (!wtx || !wtx->tx) throw std::invalid_argument("tx should not be null");
    if (index >= wtx->tx->vout.size()) throw std::out_of_range("The output index is out of range");
    m_outpoint = COutPoint(wtx->GetHash(), index);
    m_txout = wtx->tx->vout[index];
    // The amount, asset and both blinders in one read of the transaction's
    // blinding data (the unopened amount is -1).
    m_value = -1;
    wtx->GetOutputBlindingData(wallet, index, nullptr, &m_value, &m_value_blinding_factor, &m_asset, &m_asset_blinding_factor);
    m_effective_value = std::max<CAmount>(0, m_value);
}

// ---- groups ----

void OutputGroup::Insert(const InputCoin& coin, int depth, bool from_me, uint64_t ancestors, uint64_t descendants, bool positive_only)
{
    InsertCoin(coin, depth, from_me, ancestors, descendants, positive_only);
}

void OutputGroup::Insert(InputCoin&& coin, int depth, bool from_me, uint64_t ancestors, uint64_t descendants, bool positive_only)
{
    InsertCoin(std::move(coin), depth, from_me, ancestors, descendants, positive_only);
}

template <typename Coin>
void OutputGroup::InsertCoin(Coin&& coin, int depth, bool from_me, uint64_t ancestors, uint64_t descendants, bool positive_only)
{
    const bool sized = coin.m_input_bytes >= 0;
    const CAmount coin_fee = sized ? m_effective_feerate.GetFeeInAsset(static_cast<uint32_t>(coin.m_input_bytes), m_fee_asset) : 0;
    const CAmount effective_value = SaturatingSub(coin.m_asset == m_fee_asset ? coin.m_value : 0, coin_fee);
    if (positive_only && effective_value <= 0) return;

    const CAmount value = coin.m_value;
    const int input_bytes = coin.m_input_bytes;
    InputCoin& copy = m_outputs.emplace_back(std::forward<Coin>(coin));
    copy.m_fee = coin_fee;
    m_fee = SaturatingAdd(m_fee, coin_fee);
    copy.m_long_term_fee = sized ? m_long_term_feerate.GetFee(static_cast<uint32_t>(input_bytes)) : 0;
    m_long_term_fee = SaturatingAdd(m_long_term_fee, copy.m_long_term_fee);
    copy.m_effective_value = effective_value;
    m_effective_value = SaturatingAdd(m_effective_value, effective_value);
    m_value = SaturatingAdd(m_value, value);
    m_from_me &= from_me;
    m_depth = std::min(m_depth, depth);
    m_ancestors += ancestors;
    m_descendants = std::max(m_descendants, descendants);
}

bool OutputGroup::EligibleForSpending(const CoinEligibilityFilter& filter) const
{
    return m_depth >= (m_from_me ? filter.m_conf_mine : filter.m_conf_theirs) && m_ancestors <= filter.m_max_ancestors &&
           m_descendants <= filter.m_max_descendants;
}

CAmount OutputGroup::GetSelectionAmount() const
{
    if (!m_outputs.empty() && m_outputs.front().m_asset != m_fee_asset) return m_value;
    return m_subtract_fee_outputs ? m_value : m_effective_value;
}

// ---- waste ----

namespace {

/** One asset's term over coins (all counted, whatever their asset). */
template <typename Coins>
CAmount AssetWaste(const Coins& coins, CAmount change_cost, CAmount target, bool use_effective_value)
{
    Wide waste = 0;
    Wide selected_effective_value = 0;
    for (const InputCoin* coin : coins) {
        waste += Wide{coin->m_fee} - coin->m_long_term_fee;
        selected_effective_value += use_effective_value ? coin->m_effective_value : coin->m_value;
    }
    if (change_cost) {
        // A transaction with change counts the cost of making and spending it.
        assert(change_cost > 0);
        waste += change_cost;
    } else {
        // Without change the excess goes to the fee.
        assert(selected_effective_value >= target);
        waste += selected_effective_value - target;
    }
    return Clamp(waste);
}

} // namespace

CAmount GetSelectionWaste(const std::set<InputCoin>& inputs, CAmount change_cost, const AssetAmountMap& target, bool use_effective_value)
{
    assert(!inputs.empty());
    std::map<CAsset, std::vector<const InputCoin*>> by_asset;
    for (const InputCoin& coin : inputs) by_asset[coin.m_asset].push_back(&coin);
    Wide waste = 0;
    for (const auto& [asset, coins] : by_asset) {
        waste += AssetWaste(coins, change_cost, target.at(asset), use_effective_value);
    }
    return Clamp(waste);
}

CAmount GetSelectionWaste(const std::set<InputCoin>& inputs, CAmount change_cost, CAmount target, bool use_effective_value)
{
    assert(!inputs.empty());
    std::vector<const InputCoin*> coins;
    coins.reserve(inputs.size());
    for (const InputCoin& coin : inputs) coins.push_back(&coin);
    return AssetWaste(coins, change_cost, target, use_effective_value);
}

// ---- results ----

void SelectionResult::AddInput(const OutputGroup& group)
{
    m_selected_inputs.insert(group.m_outputs.begin(), group.m_outputs.end());
    m_use_effective = !group.m_subtract_fee_outputs;
}

void SelectionResult::AddInputs(const std::set<InputCoin>& inputs) { m_selected_inputs.insert(inputs.begin(), inputs.end()); }

AssetAmountMap SelectionResult::GetSelectedValue() const
{
    AssetAmountMap total;
    for (const InputCoin& coin : m_selected_inputs) {
        CAmount& entry = total[coin.m_asset];
        entry = SaturatingAdd(entry, coin.m_value);
    }
    return total;
}

std::vector<InputCoin> SelectionResult::GetShuffledInputVector() const
{
    std::vector<InputCoin> coins(m_selected_inputs.begin(), m_selected_inputs.end());
    FastRandomContext rng;
    Shuffle(coins.begin(), coins.end(), rng);
    return coins;
}

void SelectionResult::ComputeAndSetWaste(CAmount change_cost)
{
    m_waste = GetSelectionWaste(m_selected_inputs, change_cost, m_target, m_use_effective);
}

CAmount SelectionResult::GetWaste() const
{
    assert(m_waste.has_value());
    return *m_waste;
}

void SelectionResult::Clear()
{
    m_selected_inputs.clear();
    m_waste.reset();
}

bool SelectionResult::operator<(const SelectionResult& other) const
{
    assert(m_waste.has_value());
    assert(other.m_waste.has_value());
    return *m_waste < *other.m_waste || (*m_waste == *other.m_waste && m_selected_inputs.size() > other.m_selected_inputs.size());
}

// ---- branch and bound ----

static constexpr size_t TOTAL_TRIES{100000};

namespace {

template <typename Entry>
std::optional<SelectionResult> BranchAndBound(std::vector<Entry>& utxo_pool, const CAmount& selection_target, const CAmount& cost_of_change)
{
    if (utxo_pool.empty()) return std::nullopt;
    SelectionResult result({{GroupOf(utxo_pool.front()).m_fee_asset, selection_target}});

    // Sums are wide: a pool of many maximal coins exceeds the amount range.
    // Each group's amount is read once.
    std::vector<CAmount> amounts;
    amounts.reserve(utxo_pool.size());
    Wide curr_available_value = 0;
    for (const Entry& entry : utxo_pool) {
        assert(GroupOf(entry).GetSelectionAmount() > 0);
        const CAmount amount = GroupOf(entry).GetSelectionAmount();
        amounts.push_back(amount);
        curr_available_value += amount;
    }
    if (curr_available_value < selection_target) return std::nullopt;

    SortDescending(utxo_pool, amounts);

    const Wide upper_bound = Wide{selection_target} + cost_of_change;
    // At a fee level above the long-term one every added input adds waste,
    // so a branch already worse than the best cannot recover.
    const bool waste_prunes = GroupOf(utxo_pool.front()).m_fee - GroupOf(utxo_pool.front()).m_long_term_fee > 0;

    Wide curr_value = 0;
    Wide curr_waste = 0;
    Wide best_waste = MAX_MONEY;
    std::vector<bool> curr_selection;
    curr_selection.reserve(utxo_pool.size());
    std::vector<bool> best_selection;

    for (size_t tries = 0; tries < TOTAL_TRIES; ++tries) {
        bool backtrack = false;
        if (curr_value + curr_available_value < selection_target || curr_value > upper_bound ||
            (curr_waste > best_waste && waste_prunes)) {
            backtrack = true;
        } else if (curr_value >= selection_target) {
            const Wide candidate = curr_waste + (curr_value - selection_target);
            if (candidate <= best_waste) {
                best_selection = curr_selection;
                best_selection.resize(utxo_pool.size(), false);
                best_waste = candidate;
                if (best_waste == 0) break;
            }
            backtrack = true;
        }

        if (backtrack) {
            while (!curr_selection.empty() && !curr_selection.back()) {
                curr_selection.pop_back();
                curr_available_value += amounts[curr_selection.size()];
            }
            if (curr_selection.empty()) break; // every branch visited
            curr_selection.back() = false;
            const size_t pos = curr_selection.size() - 1;
            curr_value -= amounts[pos];
            curr_waste -= Wide{GroupOf(utxo_pool[pos]).m_fee} - GroupOf(utxo_pool[pos]).m_long_term_fee;
        } else {
            const size_t pos = curr_selection.size();
            const OutputGroup& utxo = GroupOf(utxo_pool[pos]);
            curr_available_value -= amounts[pos];
            if (!curr_selection.empty() && !curr_selection.back() && amounts[pos] == amounts[pos - 1] &&
                utxo.m_fee == GroupOf(utxo_pool[pos - 1]).m_fee) {
                // Including this one would repeat the branch just left.
                curr_selection.push_back(false);
            } else {
                curr_selection.push_back(true);
                curr_value += amounts[pos];
                curr_waste += Wide{utxo.m_fee} - utxo.m_long_term_fee;
            }
        }
    }

    if (best_selection.empty()) return std::nullopt;
    for (size_t i = 0; i < best_selection.size(); ++i) {
        if (best_selection[i]) result.AddInput(GroupOf(utxo_pool[i]));
    }
    return result;
}

} // namespace

std::optional<SelectionResult> SelectCoinsBnB(std::vector<OutputGroup>& utxo_pool, const CAmount& selection_target,
                                              const CAmount& cost_of_change)
{
    return BranchAndBound(utxo_pool, selection_target, cost_of_change);
}

std::optional<SelectionResult> SelectCoinsBnB(std::vector<const OutputGroup*>& utxo_pool, const CAmount& selection_target,
                                              const CAmount& cost_of_change)
{
    return BranchAndBound(utxo_pool, selection_target, cost_of_change);
}

// ---- knapsack ----

namespace {

/** Pass 2 of a trial whose random pass fell short: what that pass left
 *  out, in order, each take that reaches the target recorded against best
 *  and undone. */
template <typename Sum>
void CompletingPass(const std::vector<CAmount>& amounts, CAmount target_value, std::vector<char>& included, Sum total, Sum& best,
                    std::vector<char>& best_flags)
{
    for (size_t i = 0; i < amounts.size(); ++i) {
        if (included[i]) continue;
        total += amounts[i];
        included[i] = 1;
        if (total >= target_value) {
            if (total < best) {
                best = total;
                best_flags = included;
            }
            total -= amounts[i];
            included[i] = 0;
        }
    }
}

/** The flags of a random pass's best: its decisions before pos (final once
 *  later groups are decided), that group taken, the rest not yet decided. */
void PassBestFlags(const std::vector<char>& included, size_t pos, std::vector<char>& best_flags)
{
    std::copy(included.begin(), included.begin() + pos, best_flags.begin());
    best_flags[pos] = 1;
    std::fill(best_flags.begin() + pos + 1, best_flags.end(), 0);
}

/** One random pass again from its random words (bit i of the pass is bit
 *  i % 64 of word i / 64), with best as it stood when the pass began: the
 *  flags the pass leaves in included, and the index of its last
 *  improvement (the size when none). The same arithmetic as the pass. */
template <typename Sum>
size_t ReplayPass(const std::vector<CAmount>& amounts, CAmount target_value, Sum best, const std::vector<uint64_t>& words,
                  std::vector<char>& included)
{
    const size_t n = amounts.size();
    size_t improved = n;
    Sum total = 0;
    for (size_t i = 0; i < n; ++i) {
        const bool take = (words[i >> 6] >> (i & 63)) & 1;
        const Sum candidate = total + (Sum{amounts[i]} & -static_cast<Sum>(take));
        const bool hit = take & (candidate >= target_value);
        const bool better = hit & (candidate < best);
        best = better ? candidate : best;
        improved = better ? i : improved;
        total = hit ? total : candidate;
        included[i] = take & !hit;
    }
    return improved;
}

/** The subset search over plain amounts with sums of type Sum (64-bit when
 *  no partial sum can leave the amount range, else wide). In an iteration's
 *  random pass each group is taken by a random bit; a take that reaches
 *  the target is recorded when it improves on the best and then undone, so
 *  the search continues for smaller combinations. The pass has no
 *  data-dependent branch (its decisions are random bits, which a branch
 *  would mispredict half the time) and keeps only its sums, its best and
 *  whether it reached the target: the flags it leaves and where it last
 *  improved are needed only when it improves on the best or falls short
 *  (rarely), and are then had by replaying it from its random words.
 *  Iterations are independent: two run their random passes side by side,
 *  each one chain of dependent sums; of two equal totals the earlier
 *  iteration's is kept. */
template <typename Sum>
void SubsetSearch(const std::vector<CAmount>& amounts, CAmount target_value, std::vector<char>& best_flags, CAmount& best_total,
                  int iterations)
{
    const size_t n = amounts.size();
    const size_t word_count = (n + 63) / 64;
    const CAmount* amount = amounts.data();
    Sum best = best_total;
    FastRandomContext rng;
    std::vector<char> included_a(n), included_b(n);
    std::vector<uint64_t> words_a(word_count), words_b(word_count);
    for (int rep = 0; rep < iterations && best != target_value;) {
        const bool pair = iterations - rep >= 2;
        rep += pair ? 2 : 1;
        Sum total_a = 0, total_b = 0;
        Sum best_a = best, best_b = best;
        bool reached_a = false, reached_b = false;
        if (pair) {
            for (size_t w = 0; w < word_count; ++w) {
                uint64_t bits_a = rng.randbits(64);
                uint64_t bits_b = rng.randbits(64);
                words_a[w] = bits_a;
                words_b[w] = bits_b;
                const size_t end = std::min(n, (w + 1) * 64);
                for (size_t i = w * 64; i < end; ++i) {
                    const bool take_a = bits_a & 1;
                    const bool take_b = bits_b & 1;
                    bits_a >>= 1;
                    bits_b >>= 1;
                    const Sum candidate_a = total_a + (Sum{amount[i]} & -static_cast<Sum>(take_a));
                    const Sum candidate_b = total_b + (Sum{amount[i]} & -static_cast<Sum>(take_b));
                    const bool hit_a = take_a & (candidate_a >= target_value);
                    const bool hit_b = take_b & (candidate_b >= target_value);
                    const bool better_a = hit_a & (candidate_a < best_a);
                    const bool better_b = hit_b & (candidate_b < best_b);
                    best_a = better_a ? candidate_a : best_a;
                    best_b = better_b ? candidate_b : best_b;
                    reached_a |= hit_a;
                    reached_b |= hit_b;
                    total_a = hit_a ? total_a : candidate_a;
                    total_b = hit_b ? total_b : candidate_b;
                }
            }
        } else {
            for (size_t w = 0; w < word_count; ++w) {
                uint64_t bits_a = rng.randbits(64);
                words_a[w] = bits_a;
                const size_t end = std::min(n, (w + 1) * 64);
                for (size_t i = w * 64; i < end; ++i) {
                    const bool take_a = bits_a & 1;
                    bits_a >>= 1;
                    const Sum candidate_a = total_a + (Sum{amount[i]} & -static_cast<Sum>(take_a));
                    const bool hit_a = take_a & (candidate_a >= target_value);
                    const bool better_a = hit_a & (candidate_a < best_a);
                    best_a = better_a ? candidate_a : best_a;
                    reached_a |= hit_a;
                    total_a = hit_a ? total_a : candidate_a;
                }
            }
        }
        // A pass's best below the best it started from means it improved.
        const Sum start = best;
        bool replayed_a = false, replayed_b = false;
        if (best_a < best) {
            const size_t improved_a = ReplayPass(amounts, target_value, start, words_a, included_a);
            replayed_a = true;
            best = best_a;
            PassBestFlags(included_a, improved_a, best_flags);
        }
        if (pair && best_b < best) {
            const size_t improved_b = ReplayPass(amounts, target_value, start, words_b, included_b);
            replayed_b = true;
            best = best_b;
            PassBestFlags(included_b, improved_b, best_flags);
        }
        if (!reached_a) {
            if (!replayed_a) ReplayPass(amounts, target_value, start, words_a, included_a);
            CompletingPass(amounts, target_value, included_a, total_a, best, best_flags);
        }
        if (pair && !reached_b) {
            if (!replayed_b) ReplayPass(amounts, target_value, start, words_b, included_b);
            CompletingPass(amounts, target_value, included_b, total_b, best, best_flags);
        }
    }
    best_total = Clamp(best);
}

} // namespace


namespace {

/** Runs the subset search on amounts with the sum type that fits. */
void SearchAmounts(const std::vector<CAmount>& amounts, CAmount target_value, std::vector<char>& best_flags, CAmount& best_total,
                   int iterations)
{
    Wide magnitude = 0;
    for (const CAmount amount : amounts) magnitude += amount < 0 ? -Wide{amount} : Wide{amount};
    if (magnitude < std::numeric_limits<CAmount>::max() / 2) {
        SubsetSearch<CAmount>(amounts, target_value, best_flags, best_total, iterations);
    } else {
        SubsetSearch<Wide>(amounts, target_value, best_flags, best_total, iterations);
    }
}

/** The single-asset knapsack over groups in their (already shuffled)
 *  order; the groups are referred to, not copied. */
std::optional<SelectionResult> KnapsackOver(const std::vector<const OutputGroup*>& groups, CAmount target_value, const CAsset& asset)
{
    SelectionResult result({{asset, target_value}});

    const Wide small_bound = Wide{target_value} + MIN_CHANGE;
    std::vector<std::pair<CAmount, const OutputGroup*>> applicable_groups;
    Wide total_lower = 0;
    const OutputGroup* lowest_larger = nullptr;
    CAmount lowest_larger_amount = 0;
    for (const OutputGroup* group : groups) {
        const CAmount amount = group->GetSelectionAmount();
        if (amount == target_value) {
            result.AddInput(*group);
            return result;
        } else if (amount < small_bound) {
            applicable_groups.emplace_back(amount, group);
            total_lower += amount;
        } else if (!lowest_larger || amount < lowest_larger_amount) {
            lowest_larger = group;
            lowest_larger_amount = amount;
        }
    }

    if (total_lower == target_value) {
        for (const auto& entry : applicable_groups) result.AddInput(*entry.second);
        return result;
    }
    if (total_lower < target_value) {
        if (!lowest_larger) return std::nullopt;
        result.AddInput(*lowest_larger);
        return result;
    }

    // Largest first, as branch and bound orders its pool.
    std::sort(applicable_groups.begin(), applicable_groups.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<CAmount> amounts;
    amounts.reserve(applicable_groups.size());
    for (const auto& entry : applicable_groups) amounts.push_back(entry.first);
    std::vector<char> best_flags(amounts.size(), true);
    CAmount best_total = Clamp(total_lower);
    SearchAmounts(amounts, target_value, best_flags, best_total, 1000);
    if (best_total != target_value && total_lower >= small_bound) {
        best_flags.assign(amounts.size(), true);
        best_total = Clamp(total_lower);
        SearchAmounts(amounts, Clamp(small_bound), best_flags, best_total, 1000);
    }

    if (lowest_larger && ((best_total != target_value && best_total < small_bound) || lowest_larger_amount <= best_total)) {
        result.AddInput(*lowest_larger);
    } else {
        for (size_t i = 0; i < applicable_groups.size(); ++i) {
            if (best_flags[i]) result.AddInput(*applicable_groups[i].second);
        }
        if (GetLogger().WillLogCategory(BCLog::SELECTCOINS)) {
            std::string log_message{"Coin selection best subset: "};
            for (size_t i = 0; i < applicable_groups.size(); ++i) {
                if (best_flags[i]) log_message += tinyformat::format("%s ", FormatMoney(applicable_groups[i].second->m_value));
            }
            LogPrintf_("KnapsackSolver", __FILE__, __LINE__, BCLog::SELECTCOINS, BCLog::Level::None, "%stotal %s\n", log_message,
                       FormatMoney(best_total));
        }
    }
    return result;
}

/** The groups made only of coins of asset, none already selected. */
std::vector<const OutputGroup*> CandidateGroups(const std::vector<OutputGroup>& groups, const CAsset& asset, const std::set<InputCoin>& selected)
{
    std::vector<const OutputGroup*> candidates;
    for (const OutputGroup& group : groups) {
        const bool fits = std::all_of(group.m_outputs.begin(), group.m_outputs.end(),
                                      [&](const InputCoin& coin) { return coin.m_asset == asset && !selected.count(coin); });
        if (fits) candidates.push_back(&group);
    }
    return candidates;
}

/** The single-asset knapsack over a shuffle of candidates. */
std::optional<SelectionResult> KnapsackOverShuffled(std::vector<const OutputGroup*> candidates, CAmount target_value, const CAsset& asset)
{
    FastRandomContext rng;
    Shuffle(candidates.begin(), candidates.end(), rng);
    return KnapsackOver(candidates, target_value, asset);
}

} // namespace

void ApproximateBestSubset(const std::vector<OutputGroup>& groups, const CAmount& total_lower, const CAmount& target_value,
                           std::vector<char>& best_flags, CAmount& best_total, int iterations)
{
    best_flags.assign(groups.size(), true);
    best_total = total_lower;
    std::vector<CAmount> amounts;
    amounts.reserve(groups.size());
    for (const OutputGroup& group : groups) amounts.push_back(group.GetSelectionAmount());
    SearchAmounts(amounts, target_value, best_flags, best_total, iterations);
}

std::optional<SelectionResult> KnapsackSolver(std::vector<OutputGroup>& groups, const CAmount& target_value, const CAsset& asset)
{
    FastRandomContext rng;
    Shuffle(groups.begin(), groups.end(), rng);
    std::vector<const OutputGroup*> order;
    order.reserve(groups.size());
    for (const OutputGroup& group : groups) order.push_back(&group);
    return KnapsackOver(order, target_value, asset);
}

std::optional<SelectionResult> KnapsackSolver(const std::vector<OutputGroup>& groups, const AssetAmountMap& targets,
                                              const CAsset& fee_asset)
{
    SelectionResult result(targets);
    std::set<InputCoin> selected;
    Wide other_effective = 0;

    for (const auto& [asset, amount] : targets) {
        if (amount == 0 || asset == fee_asset) continue;
        std::vector<const OutputGroup*> candidates = CandidateGroups(groups, asset, selected);
        if (candidates.empty()) return std::nullopt;
        const auto sub = KnapsackOverShuffled(std::move(candidates), amount, asset);
        if (!sub) {
            LogPrint(BCLog::SELECTCOINS, "Not enough funds to create target %d for asset %s\n", amount, asset.GetHex());
            return std::nullopt;
        }
        // Each such coin's effective value is minus its spending fee in the
        // fee asset.
        for (const InputCoin& coin : sub->GetInputSet()) other_effective += coin.m_effective_value;
        selected.insert(sub->GetInputSet().begin(), sub->GetInputSet().end());
    }

    const CAmount fee_target = Clamp(Wide{targets.at(fee_asset)} - other_effective);
    if (fee_target > 0) {
        std::vector<const OutputGroup*> candidates = CandidateGroups(groups, fee_asset, selected);
        if (candidates.empty()) return std::nullopt;
        const auto sub = KnapsackOverShuffled(std::move(candidates), fee_target, fee_asset);
        if (!sub) {
            LogPrint(BCLog::SELECTCOINS, "Not enough funds to create target %d for fee asset %s\n", fee_target, fee_asset.GetHex());
            return std::nullopt;
        }
        selected.insert(sub->GetInputSet().begin(), sub->GetInputSet().end());
    }

    result.AddInputs(selected);
    if (result.GetSelectedValue() < targets) return std::nullopt;
    return result;
}

// ---- single random draw ----

namespace {

template <typename Entry>
std::optional<SelectionResult> SingleRandomDraw(const std::vector<Entry>& utxo_pool, CAmount target_value)
{
    if (utxo_pool.empty()) return std::nullopt;
    SelectionResult result({{GroupOf(utxo_pool.front()).m_fee_asset, target_value}});

    std::vector<size_t> indexes(utxo_pool.size());
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = i;
    FastRandomContext rng;
    Shuffle(indexes.begin(), indexes.end(), rng);

    Wide selected_eff_value = 0;
    for (const size_t i : indexes) {
        const OutputGroup& group = GroupOf(utxo_pool[i]);
        selected_eff_value += group.GetSelectionAmount();
        result.AddInput(group);
        if (selected_eff_value >= target_value) return result;
    }
    return std::nullopt;
}

} // namespace

std::optional<SelectionResult> SelectCoinsSRD(const std::vector<OutputGroup>& utxo_pool, CAmount target_value)
{
    return SingleRandomDraw(utxo_pool, target_value);
}

std::optional<SelectionResult> SelectCoinsSRD(const std::vector<const OutputGroup*>& utxo_pool, CAmount target_value)
{
    return SingleRandomDraw(utxo_pool, target_value);
}

} // namespace wallet
