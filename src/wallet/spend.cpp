/*
 * Lists the wallet's outputs that a new transaction could spend, chooses inputs among them, and
 * picks a lock time against fee sniping. AvailableCoins walks the transaction map once and
 * produces the records that the balance and per-destination listings consume; input selection
 * works on such a listing passed to it. Selection first settles the preset inputs, then tries ever
 * looser eligibility filters, and for each filter runs several algorithms and keeps the least
 * wasteful result. An outer step may select a second time when the chosen inputs make the change
 * blinded or when selection fails. The change costs in the shared selection parameters depend on
 * the change size and must be recomputed whenever it changes.
 */
#include <wallet/spend.h>

#include <chainparams.h>
#include <common/args.h>
#include <interfaces/chain.h>
#include <policy/policy.h>
#include <primitives/chainmode.h>
#include <random.h>
#include <script/sign.h>
#include <consensus/tx_verify.h>
#include <util/check.h>
#include <util/time.h>
#include <wallet/descriptor_spkm.h>
#include <wallet/fees.h>
#include <wallet/output_owner.h>
#include <wallet/receive.h>
#include <wallet/spend_size.h>
#include <wallet/wallet.h>

#include <algorithm>
#include <cassert>
#include <limits>

namespace wallet {

// ---- anti-fee-sniping lock time ----

bool IsCurrentForAntiFeeSniping(interfaces::Chain& chain, const uint256& block_hash)
{
    // During initial download the tip lags behind the network, so its height is no guide for a
    // lock time.
    if (chain.isInitialBlockDownload()) return false;
    int64_t block_time{0};
    // The caller must pass a block the chain knows: an unknown hash throws instead of counting as
    // not current.
    if (!chain.findBlock(block_hash, interfaces::FoundBlock().time(block_time))) {
        throw NonFatalCheckError("chain.findBlock(block_hash, FoundBlock().time(block_time))", "wallet/spend.cpp", 804,
                                 "IsCurrentForAntiFeeSniping");
    }
    // The limit is inclusive, and a block time ahead of the local clock also counts as current.
    return block_time >= GetTimeSeconds() - MAX_ANTI_FEE_SNIPING_TIP_AGE;
}

// Takes the random values as arguments, so the result is fully determined by them. At height
// 800000, draw 0 with back_off 37 gives 799963, while any other draw gives 800000.
uint32_t AntiFeeSnipingLockTime(int block_height, int draw, int back_off)
{
    int64_t locktime = block_height;
    if (draw == 0) {
        locktime -= back_off;
        // Near the start of a chain the back-off can reach past the first block: height 50 less 99
        // is -49, which the unsigned cast below would turn into a huge value.
        if (locktime <= 0) return 0;
    }
    // Consensus reads a lock time at or above this threshold as a timestamp and not as a height.
    assert(locktime < LOCKTIME_THRESHOLD && "locktime < LOCKTIME_THRESHOLD");
    return uint32_t(locktime);
}

uint32_t ChooseAntiFeeSnipingLockTime(interfaces::Chain& chain, const uint256& block_hash, int block_height)
{
    if (g_con_quillonmode) return 0;
    if (!IsCurrentForAntiFeeSniping(chain, block_hash)) return 0;
    // The draw is 0 to 9, so about one transaction in ten is set back, by 0 to 99 blocks. The
    // second number is drawn only when it is used.
    const int draw = GetRandInt(10);
    const int back_off = draw == 0 ? GetRandInt(100) : 0;
    return AntiFeeSnipingLockTime(block_height, draw, back_off);
}

// ---- available coins and balances ----

namespace {

/** A walk over the wallet's spends alongside its transactions: both are
 *  ordered by txid, so the spends of the transaction asked next lie a few
 *  steps ahead, and a transaction none of whose outputs is spent needs no
 *  search of its own. */
class SpendCursor
{
public:
    // Keeps a reference and an iterator into the map, so the map must outlive the cursor and the
    // entry it stands on must not be erased meanwhile.
    explicit SpendCursor(const CWallet::TxSpends& spends) : m_spends(spends), m_it(spends.begin()) {}

    /** Whether an output of txid has a spend recorded; txids are asked in
     *  ascending order. */
    bool AnySpendOf(const uint256& txid)
    {
        // A long gap is searched rather than walked.
        for (int steps = 0; m_it != m_spends.end() && m_it->first.hash < txid; ++steps) {
            if (steps == MAX_STEPS) {
                // Index 0 is the lowest outpoint of txid, so this lands on its first spend or, if
                // it has none, on the next transaction's.
                m_it = m_spends.lower_bound(COutPoint(txid, 0));
                break;
            }
            ++m_it;
        }
        // The cursor stays on the match, so asking for the same txid again gives the same answer.
        // It never moves back: a smaller txid than the last one could be missed.
        return m_it != m_spends.end() && m_it->first.hash == txid;
    }

private:
    static constexpr int MAX_STEPS{8};
    const CWallet::TxSpends& m_spends;
    CWallet::TxSpends::const_iterator m_it;
};

/** Fetches ahead of a walk over the wallet's transactions what the listing
 *  reads of each: every one is scattered in memory, and its parts lie
 *  behind one another (the transaction behind the map entry, its inputs,
 *  outputs and owner entries behind the transaction, the commitments behind
 *  the outputs), so each is asked for a few steps before it is needed and
 *  its misses overlap the work on the transactions before it. */
class WalletTxFetcher
{
public:
    using Iterator = std::map<uint256, CWalletTx>::const_iterator;

    // Sets up the distances between the three iterators. In a large map the twelve rounds move
    // m_far 12 entries, m_mid 8 and m_near 4, since the latter two start only at rounds 4 and 8.
    // Step then moves all three together, which keeps the gaps.
    WalletTxFetcher(Iterator begin, Iterator end) : m_end(end), m_far(begin), m_mid(begin), m_near(begin)
    {
        for (int i = 0; i < 3 * STEP && m_far != m_end; ++i) Advance(i);
    }

    /** One step on: call once per transaction walked. */
    void Step() { Advance(3 * STEP); }

private:
    static constexpr int STEP{4};
    static constexpr size_t OUTPUTS{2};

    void Advance(int taken)
    {
        if (m_far != m_end) {
            // Reading the pointer already loads the map entry; the prefetch asks for the
            // transaction behind it, which m_mid reads STEP entries later.
            __builtin_prefetch(m_far->second.tx.get());
            ++m_far;
        }
        if (taken >= STEP && m_mid != m_end) {
            const CWalletTx& wtx = m_mid->second;
            __builtin_prefetch(wtx.tx->vin.data());
            __builtin_prefetch(wtx.tx->vout.data());
            __builtin_prefetch(wtx.m_output_owners.data());
            // A prefetch of a bad address is harmless, but working out this one dereferences
            // begin(), which an empty map does not allow.
            if (!wtx.mapValue.empty()) __builtin_prefetch(&*wtx.mapValue.begin());
            ++m_mid;
        }
        if (taken >= 2 * STEP && m_near != m_end) {
            const auto& vout = m_near->second.tx->vout;
            // Only the first OUTPUTS outputs are asked for. The rest are simply read without a
            // head start, as no result depends on a prefetch.
            for (size_t n = 0; n < vout.size() && n < OUTPUTS; ++n) {
                __builtin_prefetch(vout[n].nValue.vchCommitment.data());
                __builtin_prefetch(vout[n].nAsset.vchCommitment.data());
            }
            ++m_near;
        }
    }

    Iterator m_end;
    Iterator m_far;
    Iterator m_mid;
    Iterator m_near;
};

} // namespace

// Walks mapWallet in txid order, drops whole transactions by maturity, depth and trust, then tests
// each output, cheap tests mostly before wallet lookups. Unspendable outputs can be listed too,
// with spendable false, so callers must look at that flag. It takes no lock itself;
// GetSpendableBalances holds m_wallet_mutex around the call.
void AvailableCoins(const CWallet& wallet, std::vector<COutput>& coins, const CCoinControl* coin_control, const CAmount& minimum_amount,
                    const CAmount& maximum_amount, const CAmount& minimum_sum, uint64_t maximum_count, const CAsset* asset_filter,
                    bool with_facts)
{
    coins.clear();
    // Outputs on already used keys are left out only when the wallet has the avoid-reuse flag and
    // the coin control, if given, does not turn it off.
    const bool allow_used =
        !(wallet.IsWalletFlagSet(WALLET_FLAG_AVOID_REUSE) && (!coin_control || coin_control->m_avoid_address_reuse));
    const bool only_safe = coin_control ? !coin_control->m_include_unsafe_inputs : true;
    const int min_depth = coin_control ? coin_control->m_min_depth : DEFAULT_MIN_DEPTH;
    const int max_depth = coin_control ? coin_control->m_max_depth : DEFAULT_MAX_DEPTH;
    const bool watch_allowed = coin_control && coin_control->m_allow_watch_only;
    const CAsset& pegged = Params().GetConsensus().pegged_asset;

    // With the wallet-wide script index one lookup answers ownership,
    // solvability and the input size alike, and each output keeps it.
    const bool by_index = wallet.ScriptIndexCoversManagers();

    std::set<uint256> trusted_parents;
    SpendCursor spends(wallet.m_tx_spends);
    WalletTxFetcher fetcher(wallet.mapWallet.begin(), wallet.mapWallet.end());
    CAmount total{0};
    for (const auto& [txid, wtx] : wallet.mapWallet) {
        // Must run for every transaction, before any continue, or the fetcher would fall behind
        // the walk and its prefetches would come too late.
        fetcher.Step();
        if (wallet.IsTxImmatureCoinBase(wtx)) continue;
        const int depth = wallet.GetTxDepthInMainChain(wtx);
        // A negative depth marks a transaction that conflicts with the chain, so its outputs
        // cannot be spent.
        if (depth < 0) continue;
        bool safe;
        if (depth == 0) {
            if (!wtx.InMempool()) continue;
            safe = CachedTxIsTrusted(wallet, wtx, trusted_parents);
            // A replacement, or a replaced transaction, may never confirm.
            if (wtx.mapValue.count("replaces_txid")) safe = false;
            if (wtx.mapValue.count("replaced_by_txid")) safe = false;
        } else {
            safe = CachedTxIsTrusted(wallet, wtx, trusted_parents);
        }
        if (only_safe && !safe) continue;
        if (depth < min_depth || depth > max_depth) continue;
        const auto& vout = wtx.tx->vout;
        if (vout.empty()) continue;
        // Only an output with a recorded spend can be spent.
        const bool any_spend = spends.AnySpendOf(txid);
        // The facts are the transaction's: read for its first spendable output.
        std::optional<SelectionFacts> facts;

        for (unsigned int i = 0; i < vout.size(); ++i) {
            const COutPoint outpoint(txid, i);
            if (coin_control && !coin_control->m_add_inputs && !coin_control->IsOutpointSelected(outpoint)) continue;
            if (coin_control && coin_control->m_explicit_only && !IsExplicitOutput(vout[i])) continue;
            // The amount, asset and blinders in one read; the record keeps them.
            OpenedOutput opened;
            wtx.GetOutputBlindingData(wallet, i, nullptr, &opened.value, &opened.value_blinder, &opened.asset, &opened.asset_blinder);
            const CAmount value = opened.value;
            const CAsset& asset = opened.asset;
            if (asset_filter && asset != *asset_filter) continue;
            // The callers in this file pass a minimum of 1, which drops zero amounts as well as
            // the negative values that stand for an unknown amount.
            if (value < minimum_amount) continue;
            // The upper limit binds the pegged asset only; a larger amount of another asset is
            // still listed.
            if (value > maximum_amount && asset == pegged) continue;
            if (coin_control && coin_control->HasSelectedOutpoints() && !coin_control->m_allow_other_inputs &&
                !coin_control->IsOutpointSelected(outpoint)) {
                continue;
            }
            if (wallet.IsLockedCoin(txid, i)) continue;
            // any_spend spares the lookup for transactions without a recorded spend. A recorded
            // spend is not enough by itself, so IsSpent still decides.
            if (any_spend && wallet.IsSpent(outpoint)) continue;
            // The index path answers only spendable or not owned, so the watch-only branch further
            // down is reached through IsMine alone.
            const OwnershipClass mine = by_index ? (CurrentOutputOwner(wallet.m_script_owners, wtx, i).owner ? ISMINE_SPENDABLE : ISMINE_NO)
                                                 : wallet.IsMine(vout[i]);
            if (mine == ISMINE_NO) continue;
            if (!allow_used && wallet.IsSpentKey(txid, i)) continue;

            // A script the index holds is spendable: its solvability and
            // input size come in one look at its holder's expansion.
            int owner_input_bytes = -1;
            const bool solvable = by_index ? SolveOwnedOutput(wtx, i, watch_allowed, owner_input_bytes)
                                           : WalletCanSolveScript(wallet, vout[i].scriptPubKey);
            bool spendable;
            bool max_sig;
            int input_bytes;
            if (mine & ISMINE_SPENDABLE) {
                spendable = true;
                max_sig = watch_allowed;
                input_bytes = by_index ? owner_input_bytes : EstimateSignedInputSize(wallet, wtx, i, max_sig);
            } else if (mine & ISMINE_WATCH_ONLY) {
                if (watch_allowed) {
                    spendable = solvable;
                    max_sig = true;
                    // An input size of -1 means that no estimate exists, as for a watch-only
                    // output that cannot be solved.
                    input_bytes = solvable ? EstimateSignedInputSize(wallet, wtx, i, true) : -1;
                } else {
                    spendable = false;
                    max_sig = false;
                    input_bytes = -1;
                }
            } else {
                spendable = false;
                max_sig = watch_allowed;
                input_bytes = -1;
            }
            COutput& coin = coins.emplace_back(&wtx, int(i), depth, input_bytes, spendable, solvable, safe, max_sig);
            coin.opened = opened;
            if (with_facts && spendable) {
                // Read once per transaction, then copied to each of its spendable outputs. Coins
                // that are not spendable keep the field empty.
                if (!facts) facts = coin.Facts(wallet);
                coin.facts = facts;
            }

            // MAX_MONEY switches this limit off. Otherwise the listing stops with the coin that
            // reaches the sum: for 100 and values 60, 30 and 20 it ends after the third, at 110.
            // Without an asset filter the total adds up amounts of different assets.
            if (minimum_sum != MAX_MONEY) {
                total = SaturatingAdd(total, value);
                if (total >= minimum_sum) return;
            }
            // Zero means no limit on the count.
            if (maximum_count > 0 && coins.size() >= maximum_count) return;
        }
    }
}

AssetAmountMap GetSpendableBalances(const CWallet& wallet, const CCoinControl* coin_control)
{
    std::lock_guard lock(wallet.m_wallet_mutex);
    std::vector<COutput> coins;
    AvailableCoins(wallet, coins, coin_control, 1, MAX_MONEY, MAX_MONEY, 0, nullptr);
    AssetAmountMap balances;
    for (const COutput& coin : coins) {
        if (!coin.spendable) continue;
        const CAmount value = coin.Value(wallet);
        if (value < 0) continue;
        CAmount& entry = balances[coin.Asset(wallet)];
        // Saturating, so a very large holding of one asset stops at the limit instead of
        // overflowing.
        entry = SaturatingAdd(entry, value);
    }
    return balances;
}

// Works in two passes because AvailableCoins leaves out locked coins, which are added afterwards
// from the wallet's own list. Coins whose origin script has no destination are left out of the
// result.
std::map<CTxDestination, std::vector<COutput>> ListCoinsByDestination(const CWallet& wallet)
{
    std::map<CTxDestination, std::vector<COutput>> result;
    std::vector<COutput> coins;
    AvailableCoins(wallet, coins, nullptr, 1, MAX_MONEY, MAX_MONEY, 0, nullptr);
    const bool no_keys = wallet.IsWalletFlagSet(WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    for (const COutput& coin : coins) {
        // In a wallet without private keys nothing may count as spendable, so there being solvable
        // is enough.
        if (!(coin.spendable || (coin.solvable && no_keys))) continue;
        CTxDestination dest;
        // The key is the destination of the output the change came from, so change appears under
        // the address that funded it. The coin stored is still the change output itself.
        if (ExtractDestination(FindOriginOfChange(wallet, *coin.wtx->tx, coin.n).scriptPubKey, dest)) result[dest].push_back(coin);
    }
    const OwnershipClass wanted = wallet.GetLegacyScriptPubKeyMan() && no_keys ? ISMINE_WATCH_ONLY : ISMINE_SPENDABLE;
    std::vector<COutPoint> locked;
    wallet.ListLockedCoins(locked);
    for (const COutPoint& outpoint : locked) {
        const auto it = wallet.mapWallet.find(outpoint.hash);
        if (it == wallet.mapWallet.end()) continue;
        const CWalletTx& wtx = it->second;
        const int depth = wallet.GetTxDepthInMainChain(wtx);
        if (depth < 0 || outpoint.n >= wtx.tx->vout.size()) continue;
        // Compared for equality and not as a mask, so an output with any other ownership value is
        // passed over.
        if (wallet.IsMine(wtx.tx->vout[outpoint.n]) != wanted) continue;
        CTxDestination dest;
        if (!ExtractDestination(FindOriginOfChange(wallet, *wtx.tx, int(outpoint.n)).scriptPubKey, dest)) continue;
        // Locked coins are recorded as spendable and solvable without a further test, and as not
        // safe.
        result[dest].emplace_back(&wtx, int(outpoint.n), depth, EstimateSignedInputSize(wallet, wtx, outpoint.n, false), true, true,
                                  false, false);
    }
    return result;
}

// ---- one selection attempt ----

void ComputeChangeCosts(CoinSelectionParams& params)
{
    // The change fee must be set first, since the cost of change includes it. With a change fee of
    // 31 and 68 for spending the change later at the discard rate, the cost of change is 99.
    params.m_change_fee = params.m_effective_feerate.GetFeeInAsset(uint32_t(params.m_change_output_size), params.m_fee_asset);
    params.m_cost_of_change = SaturatingAdd(
        params.m_discard_feerate.GetFeeInAsset(uint32_t(params.m_change_spend_size), params.m_fee_asset), params.m_change_fee);
}

// Runs up to three algorithms on the coins one filter admits and returns the best result, or
// nullopt when none reaches the targets. Branch and bound and the random draw handle a single
// asset, so with several targets only the knapsack runs.
std::optional<SelectionResult> RunSelectionAlgorithms(const CWallet& wallet, const AssetAmountMap& targets,
                                                      const CoinEligibilityFilter& filter, const std::vector<COutput>& coins,
                                                      const CoinSelectionParams& params)
{
    std::vector<SelectionResult> results;
    // The knapsack takes every eligible group; branch and bound and the
    // single random draw those of positive selection amount.
    const bool single = targets.size() == 1;
    std::vector<OutputGroup> groups;
    std::vector<OutputGroup> positive_groups;
    std::vector<const OutputGroup*> positive_by_script;
    if (single && params.m_avoid_partial_spends) {
        GroupSpendableOutputsBoth(wallet, coins, params, filter, groups, positive_groups, positive_by_script);
    } else {
        groups = GroupSpendableOutputs(wallet, coins, params, filter, false);
    }
    if (single) {
        const CAsset& asset = targets.begin()->first;
        const CAmount target = targets.begin()->second;
        // A group that mixes assets is refused as a whole, because these two algorithms add up
        // plain amounts without regard to the asset.
        const auto of_asset = [&](const OutputGroup& group) {
            return std::all_of(group.m_outputs.begin(), group.m_outputs.end(), [&](const InputCoin& c) { return c.m_asset == asset; });
        };
        std::vector<const OutputGroup*> positive;
        if (!params.m_avoid_partial_spends) {
            // A group of one coin, grouped with positive_only, is the same
            // group when its coin's effective value and its selection amount
            // are positive, and none otherwise: those are taken by reference.
            positive.reserve(groups.size());
            for (const OutputGroup& group : groups) {
                if (group.m_outputs.front().m_effective_value > 0 && group.GetSelectionAmount() > 0 && of_asset(group)) {
                    // Points into groups, which must therefore not be resized until both
                    // algorithms below are done.
                    positive.push_back(&group);
                }
            }
        } else {
            positive.reserve(positive_by_script.size());
            for (const OutputGroup* group : positive_by_script) {
                if (of_asset(*group)) positive.push_back(group);
            }
        }
        if (auto bnb = SelectCoinsBnB(positive, target, params.m_cost_of_change)) {
            // Branch and bound looks for a match that needs no change output, so its waste is
            // computed with a change cost of zero.
            bnb->ComputeAndSetWaste(0);
            results.push_back(std::move(*bnb));
        }
        // Asks for enough to leave 500000 over once the target and the change output are paid. A
        // target of 1000000 with a change fee of 100 becomes 1500100.
        const CAmount srd_target = SaturatingAdd(SaturatingAdd(target, params.m_change_fee), CAmount{500000});
        if (auto srd = SelectCoinsSRD(positive, srd_target)) {
            srd->ComputeAndSetWaste(params.m_cost_of_change);
            results.push_back(std::move(*srd));
        }
    }
    {
        AssetAmountMap knapsack_targets = targets;
        if (!params.m_subtract_fee_outputs) {
            // The knapsack has to cover the change output's fee too, in the fee asset, even if
            // that asset had no target before. When the outputs pay the fee nothing is added, but
            // the entry must still exist; try_emplace leaves an existing one unchanged.
            CAmount& entry = knapsack_targets[params.m_fee_asset];
            entry = SaturatingAdd(entry, params.m_change_fee);
        } else {
            knapsack_targets.try_emplace(params.m_fee_asset, 0);
        }
        if (auto knapsack = KnapsackSolver(groups, knapsack_targets, params.m_fee_asset)) {
            knapsack->ComputeAndSetWaste(params.m_cost_of_change);
            results.push_back(std::move(*knapsack));
        }
    }
    if (results.empty()) return std::nullopt;
    // The first of the least: stable against the collection order.
    auto best = results.begin();
    for (auto it = results.begin() + 1; it != results.end(); ++it) {
        // Strictly less, so on a tie the earlier algorithm wins: branch and bound, then the random
        // draw, then the knapsack.
        if (*it < *best) best = it;
    }
    return std::move(*best);
}

// ---- selection passes ----

std::optional<SelectionResult> SelectInputs(const CWallet& wallet, const std::vector<COutput>& listed, AssetAmountMap targets,
                                            const CCoinControl& coin_control, CoinSelectionParams& params)
{
    // The listing is copied only when this selection narrows or reorders it.
    std::vector<COutput> copy;
    const std::vector<COutput>* pool = &listed;
    // The first call copies the listing and redirects pool to the copy; later calls return the
    // same copy, so earlier removals are kept. Code below must read through pool, not listed.
    const auto own = [&]() -> std::vector<COutput>& {
        if (pool != &copy) {
            copy = listed;
            pool = &copy;
        }
        return copy;
    };
    // What is still to be found, lowered by each preset input. targets stays as it was for results
    // made from presets alone.
    AssetAmountMap value_to_select = targets;
    OutputGroup preset(params);

    // With no other inputs allowed, every spendable coin listed is used, even if fewer would do.
    // Outpoints are not compared here, so the listing must have been made with the same coin
    // control.
    if (coin_control.HasSelectedOutpoints() && !coin_control.m_allow_other_inputs) {
        for (const COutput& coin : listed) {
            if (!coin.spendable || coin.Value(wallet) < 0) continue;
            preset.Insert(coin.SelectionCoin(wallet), 0, false, 0, 0, false);
        }
        SelectionResult result(targets);
        result.AddInput(preset);
        const AssetAmountMap selected = result.GetSelectedValue();
        for (const auto& [asset, amount] : targets) {
            // An asset with no selected coin counts as zero, and a shortfall in any one asset
            // fails the selection.
            const auto it = selected.find(asset);
            if ((it == selected.end() ? 0 : it->second) < amount) return std::nullopt;
        }
        return result;
    }

    std::set<COutPoint> preset_outpoints;
    for (const COutPoint& outpoint : coin_control.SelectedOutpoints()) {
        std::optional<InputCoin> coin;
        if (const CWalletTx* wtx = wallet.GetWalletTx(outpoint.hash)) {
            if (outpoint.n >= wtx->tx->vout.size()) return std::nullopt;
            const int bytes = EstimateSignedInputSize(wallet, *wtx, outpoint.n, false);
            if (bytes == -1 && !coin_control.m_input_weights.count(outpoint)) continue;
            coin.emplace(wallet, wtx, outpoint.n);
            coin->m_input_bytes = bytes;
        } else {
            const std::optional<CTxOut> txout = coin_control.FindExternalOutput(outpoint);
            if (!txout) return std::nullopt;
            // The external provider is asked for the size first, and the wallet only when that
            // fails.
            int bytes = EstimateSignedInputSize(*txout, &coin_control.m_external_provider, true);
            if (bytes == -1) bytes = EstimateSignedInputSize(*txout, wallet, true);
            if (!IsExplicitOutput(*txout)) return std::nullopt;
            coin.emplace(outpoint, *txout);
            coin->m_input_bytes = bytes;
        }
        if (coin_control.m_input_weights.count(outpoint)) {
            // A weight given by the user overrides the estimate. Four weight units make one
            // virtual byte, rounded up: 272 gives 68 and 273 gives 69.
            coin->m_input_bytes = int(GetVirtualTransactionSize(coin_control.InputWeightOf(outpoint), 0, 0));
        }
        if (coin->m_input_bytes == -1) return std::nullopt;
        const CAmount fee = params.m_effective_feerate.GetFeeInAsset(uint32_t(coin->m_input_bytes), params.m_fee_asset);
        coin->m_effective_value = SaturatingSub(coin->m_value, fee);
        CAmount& entry = value_to_select[coin->m_asset];
        // The full value comes off the asset's target, and the input's fee goes onto the fee
        // asset's. For a fee-asset target of 1000, a coin of 700 with a fee of 50 leaves 350, or
        // 300 when the outputs pay the fee. An asset without a target goes negative and is dropped
        // below.
        entry = SaturatingSub(entry, coin->m_value);
        if (!params.m_subtract_fee_outputs) {
            CAmount& fee_entry = value_to_select[params.m_fee_asset];
            fee_entry = SaturatingAdd(fee_entry, fee);
        }
        preset_outpoints.insert(coin->m_outpoint);
        preset.Insert(*coin, 0, false, 0, 0, false);
    }

    if (coin_control.HasSelectedOutpoints()) {
        std::vector<COutput>& coins = own();
        // Presets are already counted, so leaving them in the pool could spend the same outpoint
        // twice.
        std::erase_if(coins, [&](const COutput& c) { return preset_outpoints.count(COutPoint(c.txid, uint32_t(c.n))) > 0; });
        // Coins of assets nobody asked for are removed, except the fee asset, which may be needed
        // whatever the targets are.
        std::erase_if(coins, [&](const COutput& c) {
            const CAsset asset = c.Asset(wallet);
            return asset != params.m_fee_asset && !value_to_select.count(asset);
        });
    }

    unsigned int limit_ancestors{0};
    unsigned int limit_descendants{0};
    wallet.chain().getPackageLimits(limit_ancestors, limit_descendants);
    const bool reject_long_chains = wallet.m_args.GetBoolArg("-walletrejectlongchains", false);

    if (coin_control.m_avoid_partial_spends && pool->size() > 100) {
        std::vector<COutput>& coins = own();
        Shuffle(coins.begin(), coins.end(), FastRandomContext());
    }

    // Targets the presets have met are now zero or negative. If none is left, the presets alone
    // are the result.
    std::erase_if(value_to_select, [](const auto& entry) { return entry.second < 1; });
    if (value_to_select.empty()) {
        SelectionResult result(targets);
        result.AddInput(preset);
        return result;
    }

    // At least 1, so that the unsigned a - 1 and d - 1 below cannot wrap around when a limit is 0.
    const uint64_t a = std::max(1u, limit_ancestors);
    const uint64_t d = std::max(1u, limit_descendants);
    // From strict to loose, and the first pass that succeeds wins, so the order decides which
    // coins are preferred. The first two need one confirmation on the wallet's own coins and six,
    // then one, on others. With both package limits at 25, the later passes allow chains of 2, 4,
    // 12 and 24.
    std::vector<CoinEligibilityFilter> passes{{1, 6, 0}, {1, 1, 0}};
    if (wallet.m_spend_zero_conf_change) {
        passes.emplace_back(0, 1, 2);
        passes.emplace_back(0, 1, std::min<uint64_t>(4, a / 3), std::min<uint64_t>(4, d / 3));
        passes.emplace_back(0, 1, a / 2, d / 2);
        passes.emplace_back(0, 1, a - 1, d - 1, true);
        if (coin_control.m_include_unsafe_inputs) passes.emplace_back(0, 0, a - 1, d - 1, true);
        if (!reject_long_chains) {
            passes.emplace_back(0, 1, std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max(), true);
        }
    }
    for (const CoinEligibilityFilter& filter : passes) {
        if (auto result = RunSelectionAlgorithms(wallet, value_to_select, filter, *pool, params)) {
            // The algorithms saw only the remaining targets, so the preset inputs have to be added
            // to their result here.
            result->AddInput(preset);
            return result;
        }
    }
    return std::nullopt;
}

// Selects once and accepts the result unless its inputs upset the size plan. The repeat works on
// the changed state, and those changes remain for the caller even if it fails.
std::optional<SelectionResult> SelectInputsAdjustingForBlinding(CreationSelectionState& state)
{
    auto result = SelectInputs(state.wallet, state.coins, state.targets, state.coin_control, state.params);
    if (result) {
        if (!state.blinding || state.change_blinded_planned) return result;
        const auto& inputs = result->GetInputSet();
        if (std::all_of(inputs.begin(), inputs.end(), [](const InputCoin& c) { return IsExplicitOutput(c.m_txout); })) return result;
        // A confidential input makes the change blinded: budget its size.
        state.change_blinded_planned = true;
        // Taken before the new size is stored on the next line; afterwards the difference would be
        // zero.
        const int64_t grow = state.blinded_change_size - state.params.m_change_output_size;
        state.params.m_change_output_size = state.blinded_change_size;
        ComputeChangeCosts(state.params);
        const auto add_bytes = [&](int64_t bytes) {
            state.params.m_tx_noinputs_size += bytes;
            CAmount& fee_target = state.targets[state.params.m_fee_asset];
            fee_target = SaturatingAdd(
                fee_target, state.params.m_effective_feerate.GetFeeInAsset(uint32_t(std::max<int64_t>(0, bytes)), state.params.m_fee_asset));
        };
        // Covers the extra change outputs only; the growth of the one in m_change_output_size is
        // already in the recomputed change fee. Growing from 40 to 100 bytes with two extra
        // outputs adds 120 bytes to the size and their fee to the target.
        add_bytes(grow * state.extra_change_count);
        if (state.dummy_budgeted) add_bytes(state.dummy_size);
        return SelectInputs(state.wallet, state.coins, state.targets, state.coin_control, state.params);
    }
    if (!state.issuance_change_forced) return std::nullopt;
    // A second try with a smaller fee target, on a copy so that state.targets stays unchanged. The
    // target drops by the fee for 38 bytes but not below the floor: 1000 less a fee of 38 gives
    // 962, or 980 if that is the floor.
    AssetAmountMap lowered = state.targets;
    CAmount& fee_target = lowered[state.params.m_fee_asset];
    fee_target = std::max(SaturatingSub(fee_target, state.params.m_effective_feerate.GetFeeInAsset(38, state.params.m_fee_asset)),
                          state.fee_asset_floor);
    return SelectInputs(state.wallet, state.coins, lowered, state.coin_control, state.params);
}

} // namespace wallet
