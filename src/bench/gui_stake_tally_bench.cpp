// The staking page's withdraw card over a wallet of 10,000 staking outputs:
// the staked-coin tally of a liststakeutxos answer and the card's summary
// and hint from it, against AmountFromJson alone over the same 10,000
// amounts, each read where it stands in the answer (the least any reading
// of the answer does); timed interleaved, reported as "ratio" (card ÷
// amounts).
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <qt/stakingpage.h>
#include <qt/stakingpage_unbond.h>
#include <qt/walletmodel.h>
#include <rpc/util.h>

#include <univalue.h>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void EnsureApplication()
{
    if (QCoreApplication::instance()) return;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "bench_korvane";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the process ends
}

/** A liststakeutxos answer: every member the command writes, a third of
 *  the outputs withdrawable, one in ten being withdrawn, the rest locked
 *  at scattered heights. */
UniValue StakeOutputs(int count)
{
    UniValue outputs(UniValue::VARR);
    const std::string txid(64, 'a');
    const std::string pubkey = "02" + std::string(64, 'b');
    for (int i = 0; i < count; ++i) {
        UniValue row(UniValue::VOBJ);
        row.pushKV("txid", txid);
        row.pushKV("vout", i);
        UniValue amount;
        amount.setNumStr(std::to_string(1 + i % 997) + "." + std::to_string(10'000'000 + (i * 7919) % 90'000'000));
        row.pushKV("amount", amount);
        row.pushKV("pubkey", pubkey);
        row.pushKV("funded_height", 100 + i);
        row.pushKV("confirmed", true);
        row.pushKV("withdrawing", i % 10 == 0);
        const bool withdrawable = i % 3 == 0;
        row.pushKV("withdrawable", withdrawable);
        if (!withdrawable) row.pushKV("spendable_height", 5000 + (i * 131) % 4000);
        row.pushKV("status", withdrawable ? std::string("withdrawable now") : "unbonding: spendable at height " + std::to_string(5000 + (i * 131) % 4000));
        outputs.push_back(std::move(row));
    }
    return outputs;
}

void GuiStakeTally10k(benchmark::State& state)
{
    EnsureApplication();
    const UniValue outputs = StakeOutputs(10'000);
    const staking::UnbondingRules rules{true, 144, true};
    const QString unit = QStringLiteral("KRV");
    int64_t card_sum = 0;
    int64_t plain_sum = 0;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            const staking::StakeTally tally = staking::TallyStakedCoins(outputs);
            const QString summary = staking::StakedCoinsSummary(tally, 0, rules, unit);
            const QString hint = staking::WithdrawHint(tally, 0, rules, unit);
            card_sum = tally.pending + tally.withdrawable + tally.unbonding;
            benchmark::DoNotOptimize(summary.size() + hint.size());
        },
        [&] {
            int64_t sum = 0;
            for (const UniValue& row : outputs.getValues()) sum += AmountFromJson(row["amount"]);
            plain_sum = sum;
            benchmark::DoNotOptimize(sum);
        });
    if (card_sum != plain_sum) state.SkipWithError("the tally missed an amount");
    state.counters["card_us"] = times.first_us;
    state.counters["amounts_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}

} // namespace

BENCHMARK(GuiStakeTally10k)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(1.0));
