// Confidential amount benchmarks over a 2-in/2-out blinded transaction with
// real proofs: the full check against its two range, two surjection and one
// tally verifications done directly on the library; queueing the checks
// against running them; and the queued checks of 100 such transactions on
// eight threads against one. Caches stay cold: nothing is stored.
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <chainparams.h>
#include <confidential_validation.h>
#include <primitives/chainmode.h>
#include <test/consensus/amount_fixture.h>

#include <secp256k1_rangeproof.h>
#include <secp256k1_surjectionproof.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace amount_fixture;

CAsset PeggedAsset()
{
    // The initialiser runs once, on the first call, so the parameters are selected a single time
    // however many transactions are built. The flag is set on both sides of SelectParams, so it
    // holds afterwards whatever that call does to it.
    static const bool selected = [] {
        g_con_quillonmode = true;
        SelectParams("regtest");
        g_con_quillonmode = true;
        return true;
    }();
    (void)selected;
    return Params().GetConsensus().pegged_asset;
}

// Inputs and outputs balance in one asset, 60 + 50 = 70 + 40, so the tally can close without a fee
// output.
Built TwoByTwo(Maker& maker)
{
    const CAsset pegged = PeggedAsset();
    return maker.Make({{pegged, 60, true}, {pegged, 50, true}}, {{pegged, 70, true, PayScript(1)}, {pegged, 40, true, PayScript(2)}});
}

/** The five verifications of a 2x2 transaction, parsed up front. */
struct DirectVerifications {
    const secp256k1_context* ctx{secp256k1_ctx_verify_amounts};
    std::vector<secp256k1_pedersen_commitment> in_commits, out_commits;
    std::vector<secp256k1_generator> in_gens, out_gens;
    std::vector<secp256k1_surjectionproof> proofs;
    // Held by reference, so the transaction must outlive this object: Run reads its proofs and
    // scripts.
    const CTransaction& tx;

    explicit DirectVerifications(const Built& b, const CTransaction& tx_in) : tx(tx_in)
    {
        // Parsing here keeps it out of the time measured for Run. Amount and asset must both be
        // commitments; anything that does not parse aborts.
        const auto parse = [&](const CTxOut& out, std::vector<secp256k1_pedersen_commitment>& commits, std::vector<secp256k1_generator>& gens) {
            secp256k1_pedersen_commitment c;
            secp256k1_generator g;
            if (!secp256k1_pedersen_commitment_parse(ctx, &c, out.nValue.vchCommitment.data())) std::abort();
            if (!secp256k1_generator_parse(ctx, &g, out.nAsset.vchCommitment.data())) std::abort();
            commits.push_back(c);
            gens.push_back(g);
        };
        for (const CTxOut& out : b.spent) parse(out, in_commits, in_gens);
        for (const CTxOut& out : tx.vout) parse(out, out_commits, out_gens);
        for (const auto& w : tx.witness.vtxoutwit) {
            secp256k1_surjectionproof p;
            if (!secp256k1_surjectionproof_parse(ctx, &p, w.vchSurjectionproof.data(), w.vchSurjectionproof.size())) std::abort();
            proofs.push_back(p);
        }
    }

    // Index j means the same output in the witness, commitments and generators, and two inputs and
    // two outputs are assumed. Results are gathered with &=, so all five verifications run even
    // after one fails.
    bool Run() const
    {
        bool ok = true;
        for (size_t j = 0; j < 2; ++j) {
            uint64_t min_value, max_value;
            const auto& proof = tx.witness.vtxoutwit[j].vchRangeproof;
            const CScript& script = tx.vout[j].scriptPubKey;
            // The script is passed as the proof's extra committed data, which ties the proof to
            // this output script.
            ok &= secp256k1_rangeproof_verify(ctx, &min_value, &max_value, &out_commits[j], proof.data(), proof.size(), script.data(),
                                              script.size(), &out_gens[j]) == 1;
            // Shows that the output's asset is among the input assets without telling which one.
            ok &= secp256k1_surjectionproof_verify(ctx, &proofs[j], in_gens.data(), in_gens.size(), &out_gens[j]) == 1;
        }
        const secp256k1_pedersen_commitment* ins[2] = {&in_commits[0], &in_commits[1]};
        const secp256k1_pedersen_commitment* outs[2] = {&out_commits[0], &out_commits[1]};
        ok &= secp256k1_pedersen_verify_tally(ctx, ins, 2, outs, 2) == 1;
        return ok;
    }
};

void VerifyAmounts2x2(benchmark::State& state)
{
    Maker maker;
    const Built b = TwoByTwo(maker);
    const CTransaction tx(b.mtx);
    const DirectVerifications direct(b, tx);
    // Both paths must accept the transaction before timing; one that stopped early at a failure
    // would make the ratio meaningless.
    if (!direct.Run() || !VerifyAmounts(b.spent, tx, false, nullptr, nullptr, false)) std::abort();
    const auto times = bench_pair::Interleaved(
        state, [&] { benchmark::DoNotOptimize(VerifyAmounts(b.spent, tx, false, nullptr, nullptr, false)); },
        [&] { benchmark::DoNotOptimize(direct.Run()); });
    // The full check's cost over the bare library work: 1050 us against 1000 us gives 1.05.
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(VerifyAmounts2x2)->Unit(benchmark::kMicrosecond);

void VerifyAmounts2x2Queue(benchmark::State& state)
{
    Maker maker;
    const Built b = TwoByTwo(maker);
    const CTransaction tx(b.mtx);
    CCheckList queue;
    queue.reserve(8);
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            benchmark::DoNotOptimize(VerifyAmounts(b.spent, tx, false, nullptr, &queue, false));
            // Each round must start from an empty list. The checks are dropped without being run,
            // and dropping them counts towards the queueing time.
            queue.clear();
        },
        [&] { benchmark::DoNotOptimize(VerifyAmounts(b.spent, tx, false, nullptr, nullptr, false)); });
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(VerifyAmounts2x2Queue)->Unit(benchmark::kMicrosecond);

void AmountChecks100Threads8(benchmark::State& state)
{
    Maker maker;
    std::vector<Built> built;
    std::vector<CTransaction> txs;
    // Reserved in full so that the elements do not move: references a queued check may hold into
    // them stay good while later ones are added.
    built.reserve(100);
    txs.reserve(100);
    CCheckList queue;
    for (int i = 0; i < 100; ++i) {
        built.push_back(TwoByTwo(maker));
        txs.emplace_back(built.back().mtx);
        if (!VerifyAmounts(built.back().spent, txs.back(), false, nullptr, &queue, false)) std::abort();
    }
    // Both steps get the same list round after round, which relies on RunChecks leaving it filled.
    const auto times = bench_pair::Interleaved(
        state, [&] { benchmark::DoNotOptimize(RunChecks(queue, 1)); }, [&] { benchmark::DoNotOptimize(RunChecks(queue, 8)); });
    // One-thread time over eight-thread time: 80 ms against 16 ms gives 5, and 8 would be perfect
    // scaling.
    state.counters["speedup"] = times.first_us / times.second_us;
}
BENCHMARK(AmountChecks100Threads8)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

} // namespace
