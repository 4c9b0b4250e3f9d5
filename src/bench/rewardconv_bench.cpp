// Reward conversion:
//   OfferBook10k  reading a relay's order book of 10,000 offers (parse, the
//                 offer reader, de-duplication) against the JSON parse alone
//                 of the same body ("ratio": the whole read over the parse).
//   SwapResume20  ResumeXchainSwaps over 20 funded swaps whose legs are spent
//                 without revealing their secrets, against the same over one
//                 such swap, on a 2,000-block chain ("ratio"): the search
//                 walks the chain once for all of them. Each side has its own
//                 wallet and swap file, written again before each run.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <random.h>
#include <test/util/temp_dir.h>
#include <test/util/wallet/node_fixture.h>
#include <test/util/wallet/tracking.h>
#include <univalue.h>
#include <util/time.h>
#include <wallet/rewardconv/conversions.h>
#include <wallet/rewardconv/offers.h>
#include <wallet/rewardconv/swaps.h>
#include <wallet/wallet.h>

#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <set>
#include <unordered_set>
#include <string>

namespace {

std::string Book10k()
{
    const std::string want(64, 'a');
    std::string body = "{\"offers\":[";
    for (int i = 0; i < 10000; ++i) {
        if (i) body += ",";
        // One offer in ten repeats an earlier one.
        const int id = i % 10 == 9 ? i - 1 : i;
        body += "{\"offer_id\":\"o" + std::to_string(id) + "\",\"maker_pubkey\":\"02" + std::string(64, 'b') +
                "\",\"offer_asset\":\"DRX\",\"want_asset\":\"" + want + "\",\"offer_amount\":" + std::to_string(1000 + i) +
                ",\"want_amount\":\"" + std::to_string(500 + i) + "\",\"allow_partial\":true,\"expires_at_unix\":1900000000}";
    }
    return body + "]}";
}

void OfferBook10k(benchmark::State& state)
{
    const std::string body = Book10k();
    size_t kept = 0;
    const bench_pair::CPairTimes times = bench_pair::Interleaved(
        state,
        [&] {
            UniValue reply;
            if (!reply.read(body)) state.SkipWithError("book did not parse");
            std::unordered_set<std::string> seen;
            std::vector<krvdex::DexOffer> out;
            krvdex::AppendUnseenOffers(krvdex::ParseOffers(reply), seen, out);
            kept = out.size();
            benchmark::DoNotOptimize(out);
        },
        [&] {
            UniValue reply;
            if (!reply.read(body)) state.SkipWithError("book did not parse");
            benchmark::DoNotOptimize(reply);
        });
    if (kept != 9000) state.SkipWithError("de-duplication kept the wrong offers");
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(OfferBook10k)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

/** A funded swap whose leg (an outpoint no input on the chain spends) is
 *  read as spent with its secret still to be found. */
wallet::XchainSwap UnrevealedSwap(int i)
{
    wallet::XchainSwap swap;
    swap.state = "krv_funded";
    swap.time = GetTimeSeconds();
    swap.offer_id = "bench-" + std::to_string(i);
    swap.hash_h.assign(32, uint8_t(i + 1));
    swap.krv_locktime = 1000000;
    swap.krv_fund_txid = GetRandHash().GetHex();
    swap.krv_fund_vout = 0;
    swap.krv_amount = 1000;
    swap.drx_amount = 100;
    return swap;
}

void SwapResume20(benchmark::State& state)
{
    EnsureEcc();
    testutil::TempDir dir("korvane_bench_resume");
    wallet_test::InProcessNode node(wallet_test::NodeChain::CONFIDENTIAL);
    const CScript foreign = CScript() << OP_TRUE << OP_DROP << OP_TRUE;
    if (!node.Ok() || node.Mine(foreign, 2000).size() != 2000) {
        state.SkipWithError("the chain");
        return;
    }
    const auto many = wallet_test::MakeDescriptorWalletOn(&node.Chain(), dir.path(), "many", true);
    const auto one = wallet_test::MakeDescriptorWalletOn(&node.Chain(), dir.path(), "one", true);
    if (!many || !one) {
        state.SkipWithError("the wallets");
        return;
    }
    std::vector<wallet::XchainSwap> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(UnrevealedSwap(i));
    const std::vector<wallet::XchainSwap> single{UnrevealedSwap(20)};
    for (const auto& w : {many, one}) {
        std::lock_guard lock(w->m_wallet_mutex);
        w->SetLastBlockProcessed(node.Height(), node.TipHash());
    }
    bool written = true;
    const auto times = bench_pair::InterleavedPrepared(
        state, [&] { written &= wallet::WriteXchainSwaps(*many, twenty); }, [&] { wallet::ResumeXchainSwaps(*many); },
        [&] { written &= wallet::WriteXchainSwaps(*one, single); }, [&] { wallet::ResumeXchainSwaps(*one); });
    if (!written) state.SkipWithError("the swap files");
    if (wallet::ReadXchainSwaps(*many).size() != 20 || wallet::ReadXchainSwaps(*many)[0].state != "krv_funded") {
        state.SkipWithError("resumption changed an unrevealed swap");
    }
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(SwapResume20)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(1.0));

} // namespace
