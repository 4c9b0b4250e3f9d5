/*
 * Runs one conversion pass over the staking rewards: it groups them by asset, quotes each group
 * against the order books and converts those whose verdict code is 0. With a target asset, a group
 * is sold through covenant fills; without one, through a cross-chain swap for the parent coin. A
 * pending journal entry is written before any spending, and afterwards the journal is loaded again
 * and that entry updated by its id. A real pass holds the file lock throughout, except while a
 * swap runs. Trouble reported for one group is recorded and the loop moves on.
 */
#include <wallet/rewardconv/pass.h>

#include <logging.h>
#include <util/time.h>
#include <wallet/rewardconv/conversions.h>
#include <wallet/rewardconv/fill_plan.h>
#include <wallet/rewardconv/offers.h>
#include <wallet/rpc/staking_rewards.h>
#include <wallet/wallet.h>

#include <exception>
#include <map>
#include <mutex>
#include <optional>

namespace wallet {

const char* const REWARD_JOURNAL_UNWRITABLE = "the conversion journal could not be written; nothing was spent";

namespace {

// Searches from the newest entry back, since the wanted record was appended recently; should two
// share an id, the later one is found.
std::optional<size_t> FindRecord(const std::vector<RewardConversionRecord>& journal, const std::string& id)
{
    for (size_t i = journal.size(); i > 0; --i) {
        if (journal[i - 1].id == id) return i - 1;
    }
    return std::nullopt;
}

} // namespace

// A dry run works even while conversion is disabled, and reports quotes and verdicts without
// spending. The file lock is a plain std::mutex, which is not recursive, so the caller must not
// already hold it. In the result, ran stays unset only when a real pass finds conversion disabled.
RewardPassResult RunRewardConversionPass(CWallet& wallet, bool dry_run)
{
    RewardPassResult result;
    const RewardConvertSettings settings = LoadRewardConvertSettings(wallet);
    if (!settings.enabled && !dry_run) return result;

    std::vector<RewardCoin> coins;
    {
        // The wallet mutex is held just for copying the list; the scope ends before the slow
        // network requests and before the file lock is taken.
        std::lock_guard lock(wallet.m_wallet_mutex);
        for (const StakingReward& reward : ListStakingRewards(wallet, /*include_spent=*/false)) {
            coins.push_back(RewardCoin{reward.outpoint, reward.asset, reward.amount, reward.blocks_to_maturity == 0, reward.spent});
        }
    }
    // Groups carry outpoints and a total but no single values; this map gives them back when only
    // part of a group is sold.
    std::map<COutPoint, int64_t> coin_values;
    for (const RewardCoin& coin : coins) coin_values.emplace(coin.outpoint, coin.value);

    // A dry run writes nothing and so needs no file lock.
    std::unique_lock<std::mutex> files;
    if (!dry_run) files = LockRewardFiles(wallet);
    const std::set<COutPoint> reserved = ReservedRewardOutpoints(wallet);
    const std::vector<RewardGroup> groups = GroupConvertibleRewards(coins, settings, reserved);
    result.ran = true;

    std::set<COutPoint> spent_in_pass;
    for (const RewardGroup& group : groups) {
        RewardGroupOutcome outcome;
        outcome.asset = group.asset;
        outcome.outpoints = group.outpoints;
        outcome.total = group.total;

        std::optional<krvdex::CovenantFillPlan> plan;
        std::optional<krvdex::DexOffer> chosen;
        int64_t take = 0;
        try {
            if (settings.target) {
                const std::vector<krvdex::DexOffer> book = krvdex::FetchPairOffers(group.asset, *settings.target);
                // Stands for a market where nothing can be filled yet: 0 received against a
                // reference of 1 is a full shortfall, unlike the default quote, which says there
                // is no market. A plan replaces it.
                if (!book.empty()) outcome.quote = ConversionQuote{0, 1, true};
                plan = krvdex::PlanCovenantFills(book, group.asset, *settings.target, group.total);
                if (plan) outcome.quote = ConversionQuote{plan->total_receive, plan->reference_receive, true};
            } else {
                const std::vector<krvdex::DexOffer> offers = krvdex::FetchParentCoinOffers(group.asset);
                if (!offers.empty()) {
                    outcome.quote = ConversionQuote{0, 1, true};
                    for (const krvdex::DexOffer& offer : offers) {
                        const int64_t slice = SliceForOffer(offer.want_amount, group.total);
                        const int64_t expected = krvdex::MulDivFloor128(slice, offer.offer_amount, offer.want_amount);
                        // Offers come best rate first, so the first usable one is taken. Rounding
                        // down can leave nothing: 500 units against an offer of 1 for 1000 give 0,
                        // and the next offer is tried.
                        if (slice > 0 && expected > 0) {
                            chosen = offer;
                            take = slice;
                            // The reference prices the whole group at the offer's rate, so an
                            // offer too small for the group shows as slippage. For a total of 1000
                            // and an offer of 200 for 400, the slice of 400 brings 200 against a
                            // reference of 500, a shortfall of 6000 basis points.
                            outcome.quote = ConversionQuote{expected, krvdex::MulDivFloor128(group.total, offer.offer_amount, offer.want_amount), true};
                            break;
                        }
                    }
                }
            }
        } catch (const std::exception& e) {
            // The exception may come after a quote was already set, so all three are cleared and
            // the group is judged as having no market.
            outcome.quote = ConversionQuote{};
            plan.reset();
            chosen.reset();
            result.errors.push_back(std::string("book unreadable: ") + e.what());
        }
        outcome.verdict = JudgeRewardConversion(group.asset, outcome.quote, settings);

        // The last test catches a favourable verdict with neither a plan nor an offer to carry it
        // out; beyond this point exactly one of the two is set.
        if (dry_run || outcome.verdict.code != 0 || (!plan && !chosen)) {
            result.considered.push_back(std::move(outcome));
            continue;
        }

        const int64_t now = GetTimeSeconds();
        RewardConversionRecord record;
        // Asset, total and second of the pass make up the id by which the entry is found again
        // after the run.
        record.id = group.asset.GetHex() + ":" + std::to_string(group.total) + ":" + std::to_string(now);
        record.state = "pending";
        record.time = now;
        record.asset = group.asset;
        record.value = group.total;
        record.target = settings.target;
        record.expected = outcome.quote.would_receive;
        record.inputs = group.outpoints;
        // A plan that sells only part of the group records just the leading rewards that cover it.
        // With rewards of 40, 50 and 60 and a plan giving 70, the first two are recorded, and
        // value becomes their sum, 90, rather than the 150 of the group.
        if (plan && plan->total_give < group.total) {
            record.inputs.clear();
            int64_t sum = 0;
            for (const COutPoint& outpoint : group.outpoints) {
                if (sum >= plan->total_give) break;
                const auto it = coin_values.find(outpoint);
                if (it == coin_values.end()) continue;
                record.inputs.push_back(outpoint);
                sum += it->second;
            }
            record.value = sum;
        }
        // Nothing is spent unless the pending entry is on disk: without it the
        // next pass would sell the same rewards again. A journal that is there
        // but does not parse is left alone for the user.
        std::optional<std::vector<RewardConversionRecord>> journal = LoadRewardConversionJournalForUpdate(wallet);
        bool recorded = false;
        if (journal) {
            journal->push_back(record);
            recorded = WriteRewardConversionJournal(wallet, *journal);
        }
        // Reached both when the journal could not be loaded and when writing it failed; either way
        // the group is skipped before any coin moves.
        if (!recorded) {
            outcome.error = REWARD_JOURNAL_UNWRITABLE;
            result.errors.push_back(outcome.error);
            LogPrintf("[rewards] %s conversion of %d %s: %s\n", "abandoned", group.total, group.asset.GetHex(), outcome.error);
            result.considered.push_back(std::move(outcome));
            continue;
        }

        int64_t received = 0;
        std::string last_error;
        bool committed = false;
        // Dry runs have left the loop body by now, so files owns its mutex; std::unique_lock
        // throws when asked to unlock one it does not own.
        if (chosen) {
            // The swap saves its own record under the file lock and may wait
            // for hours: the lock is let go for the run (the pending entry
            // already keeps these rewards from another pass) and taken again
            // for the journal's update.
            files.unlock();
            const XchainRunResult run = RunXchainConversion(wallet, *chosen, take);
            files.lock();
            if (run.ok) {
                outcome.converted = true;
                received = run.amount;
            } else {
                last_error = run.error;
            }
            // Kept apart from ok: a run can end without success and still be committed, and its
            // entry must then not be marked as failed.
            committed = run.committed;
        } else {
            LogPrintf("[rewards] filling %d of %d %s across %d offer(s)\n", plan->total_give, group.total, group.asset.GetHex(),
                      plan->steps.size());
            // A failed step does not stop the later ones. spent_in_pass is handed to each fill and
            // outlives the group, so it spans all fills of the pass.
            for (const krvdex::CovenantFillStep& step : plan->steps) {
                const CovenantFillResult fill = ExecuteCovenantFill(wallet, step, step.receive, spent_in_pass);
                if (fill.ok) {
                    // Adds with saturation, as signed overflow would be undefined: a sum past the
                    // 64-bit maximum stays at the maximum.
                    received = received > std::numeric_limits<int64_t>::max() - fill.received ? std::numeric_limits<int64_t>::max()
                                                                                               : received + fill.received;
                    outcome.txid = fill.txid;
                    outcome.converted = true;
                } else {
                    last_error = fill.error;
                }
            }
        }

        // Loaded afresh because the file may have changed while a swap ran without the lock;
        // writing back the earlier copy would lose those changes. For the same reason the entry is
        // looked up by id, not by position.
        std::optional<std::vector<RewardConversionRecord>> reread = LoadRewardConversionJournalForUpdate(wallet);
        if (reread) {
            if (const std::optional<size_t> at = FindRecord(*reread, record.id)) {
                RewardConversionRecord& entry = (*reread)[*at];
                // Any amount received makes the entry done, even when some of the steps failed.
                if (received >= 1) {
                    entry.state = "done";
                    entry.received = received;
                    entry.txid = outcome.txid;
                } else if (committed) {
                    // The state stays "pending" and only the text changes, because the swap is
                    // still open. It is not added to the pass's errors either.
                    entry.error = last_error.empty() ? "cross-chain swap in flight" : last_error;
                    outcome.error = entry.error;
                } else {
                    entry.state = "failed";
                    entry.error = last_error.empty() ? "no fill completed" : last_error;
                    outcome.error = entry.error;
                    result.errors.push_back(outcome.error);
                }
            }
            // The conversion has already taken place, so a failed write is only logged and the
            // outcome is still reported.
            if (!WriteRewardConversionJournal(wallet, *reread)) {
                LogPrintf("[rewards] could not update the conversion journal of %s\n", wallet.GetName());
            }
        }
        if (received < 1 && outcome.error.empty()) {
            // The journal could not be re-read: the texts still reach the user.
            outcome.error = committed ? (last_error.empty() ? "cross-chain swap in flight" : last_error)
                                      : (last_error.empty() ? "no fill completed" : last_error);
            // Same rule as in the journal branch: a swap still in flight is shown on its group but
            // does not count as an error of the pass.
            if (!committed) result.errors.push_back(outcome.error);
        }
        LogPrintf("[rewards] %s conversion of %d %s: %s\n", received >= 1 ? "completed" : "abandoned", group.total,
                  group.asset.GetHex(), received >= 1 ? outcome.txid : outcome.error);
        result.considered.push_back(std::move(outcome));
    }
    return result;
}

} // namespace wallet
