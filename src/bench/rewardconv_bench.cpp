// Reward conversion: reading a relay's order book of 10,000 offers (parse,
// the offer reader, de-duplication) against the JSON parse alone of the same
// body; the counter "ratio" is the whole read over the parse.
#include <bench/interleaved.h>

#include <univalue.h>
#include <wallet/rewardconv/offers.h>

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
BENCHMARK(OfferBook10k)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace
