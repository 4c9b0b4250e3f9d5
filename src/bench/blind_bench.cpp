// Blinding benchmarks: a 2-in/2-out BlindTransaction against making its four
// proofs alone, and unblinding an output against its range-proof rewind
// alone. Each pair runs interleaved and reports first/second as "ratio".
#include <bench/confidential_tx.h>
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <blind.h>
#include <chainparams.h>
#include <key.h>
#include <pubkey.h>
#include <random.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

/** The signing contexts (started once for the program) and the blinding
 *  chain, with quillon mode for the length of one benchmark. */
class EccScope
{
    // The mode found at construction, which the destructor puts back.
    bool m_quillon;

public:
    EccScope() : m_quillon(g_con_quillonmode)
    {
        EnsureEcc();
        // A function-local static is initialised once per program, so the chain is selected by the
        // first scope and later scopes do not select it again.
        static const bool selected = [] {
            SelectParams("blindtest");
            return true;
        }();
        (void)selected;
        g_con_quillonmode = true;
    }
    ~EccScope()
    {
        // Runs on every way out of a benchmark, including the early return in UnblindOutput when
        // its proof cannot be made.
        g_con_quillonmode = m_quillon;
    }
};

// The first closure blinds a whole transaction; the second makes only two range proofs and two
// surjection proofs. The ratio therefore shows what commitments, nonces, balancing and copying add
// to the proofs.
void BlindTransaction2x2(benchmark::State& state)
{
    EccScope ecc;
    const CAsset asset = Params().GetConsensus().pegged_asset;
    Unblinded2x2 unblinded = MakeUnblinded2x2();
    const CMutableTransaction& base = unblinded.tx;
    const std::vector<uint256>& in_vbf = unblinded.in_vbf;
    const std::vector<uint256>& in_abf = unblinded.in_abf;
    const std::vector<CAsset>& in_assets = unblinded.in_assets;
    const std::vector<CAmount>& in_amounts = unblinded.in_amounts;
    const std::vector<CPubKey>& out_keys = unblinded.out_keys;

    // The same four proofs from prepared commitments and candidates.
    std::vector<secp256k1_fixed_asset_tag> tags(2);
    std::vector<secp256k1_generator> gens(2);
    // Both inputs carry the same asset, so the two tags are equal, while each generator is blinded
    // with its own input's factor. The commitment itself is discarded; the surjection proofs need
    // only tag, generator and factor.
    for (size_t i = 0; i < 2; ++i) {
        std::memcpy(tags[i].data, asset.begin(), 32);
        CBlindableAsset a;
        MakeAssetCommitment(a, gens[i], asset, in_abf[i]);
    }
    // What the proof calls need for one output. It is filled before timing starts, so random
    // numbers and commitments do not count towards the second closure.
    struct Prepared {
        uint256 vbf, abf, nonce;
        secp256k1_generator gen;
        secp256k1_pedersen_commitment commit;
    };
    std::vector<Prepared> prepared(2);
    for (size_t j = 0; j < 2; ++j) {
        Prepared& p = prepared[j];
        p.vbf = GetRandHash();
        p.abf = GetRandHash();
        p.nonce = GetRandHash();
        CBlindableAsset a;
        CBlindableValue v;
        MakeAssetCommitment(a, p.gen, asset, p.abf);
        // Has to follow the asset commitment, which fills p.gen, the generator this value
        // commitment is built on.
        MakeValueCommitment(v, p.commit, p.vbf, p.gen, base.vout[j].nValue.GetAmount());
    }

    std::vector<uint256> out_vbf, out_abf;
    const std::vector<CKey> no_keys;
    auto times = bench_pair::Interleaved(
        state,
        [&] {
            // Blinding replaces the explicit amounts in the transaction it is given, so each pass
            // works on a copy. base must keep its plain amounts, since later passes start from it
            // and the second closure reads them with GetAmount. The copy is part of the measured
            // time.
            CMutableTransaction tx = base;
            const int blinded = BlindTransaction(in_vbf, in_abf, in_assets, in_amounts, out_vbf, out_abf, out_keys, no_keys, no_keys, tx);
            // The result is the number of outputs blinded, and both must be. The error marks the
            // run as failed instead of reporting a time for partial work.
            if (blinded != 2) state.SkipWithError("blinding failed");
            benchmark::DoNotOptimize(tx);
        },
        [&] {
            for (size_t j = 0; j < 2; ++j) {
                const Prepared& p = prepared[j];
                std::vector<unsigned char> range, surjection;
                // The range proof covers the amount and is tied to the output's script; the
                // surjection proof shows that the output's asset is one of the two input assets.
                // If the first fails, the second is not attempted.
                if (!MakeRangeProof(range, p.vbf, p.nonce, base.vout[j].nValue.GetAmount(), base.vout[j].scriptPubKey, p.commit, p.gen,
                                    asset, p.abf) ||
                    !GenerateSurjectionProof(surjection, tags, gens, in_abf, p.abf, p.gen, asset)) {
                    state.SkipWithError("proof failed");
                }
                benchmark::DoNotOptimize(range);
                benchmark::DoNotOptimize(surjection);
            }
        });
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(BlindTransaction2x2)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(1.0));

// Prepares one confidential output of 123456 units, then recovers its amount repeatedly, once
// through the full unblinding call and once through the library's rewind alone.
void UnblindOutput(benchmark::State& state)
{
    EccScope ecc;
    const CAsset asset = Params().GetConsensus().pegged_asset;
    CKey recipient;
    recipient.MakeNewKey(true);
    CTxOut out;
    out.scriptPubKey = PayToPubkeyScript(recipient.GetPubKey());
    const uint256 vbf = GetRandHash(), abf = GetRandHash();
    secp256k1_generator gen;
    secp256k1_pedersen_commitment commit;
    MakeAssetCommitment(out.nAsset, gen, asset, abf);
    MakeValueCommitment(out.nValue, commit, vbf, gen, 123456);
    // The second closure hands this nonce straight to the rewind. The first passes only the
    // recipient's key and out.nNonce, so it has to arrive at the nonce itself, and that work is
    // part of the ratio.
    const uint256 nonce = MakeOutputNonce(out, recipient.GetPubKey());
    std::vector<unsigned char> proof;
    // The script goes into the proof as extra committed data, so both closures must supply the
    // same script or the rewind fails.
    if (!MakeRangeProof(proof, vbf, nonce, 123456, out.scriptPubKey, commit, gen, asset, abf)) {
        state.SkipWithError("proof failed");
        return;
    }

    auto times = bench_pair::Interleaved(
        state,
        [&] {
            CAmount amount;
            uint256 vbf_out, abf_out;
            CAsset asset_out;
            if (UnblindConfidentialPair(recipient, out.nValue, out.nAsset, out.nNonce, out.scriptPubKey, proof, amount, vbf_out, asset_out,
                                        abf_out) != 1) {
                state.SkipWithError("unblinding failed");
            }
            benchmark::DoNotOptimize(amount);
        },
        [&] {
            unsigned char blind_out[32], message[64];
            // Passed in as the buffer's capacity and overwritten with the recovered length, so it
            // has to be set anew on every pass.
            size_t message_len = sizeof(message);
            uint64_t value = 0, min_value = 0, max_value = 0;
            if (secp256k1_rangeproof_rewind(secp256k1_blind_context, blind_out, &value, message, &message_len, nonce.begin(), &min_value,
                                            &max_value, &commit, proof.data(), proof.size(), out.scriptPubKey.data(),
                                            out.scriptPubKey.size(), &gen) != 1) {
                state.SkipWithError("rewind failed");
            }
            benchmark::DoNotOptimize(value);
        });
    // With 300 us for unblinding and 250 us for the rewind this is 1.2, meaning a fifth more time
    // than the rewind alone.
    state.counters["ratio"] = times.first_us / times.second_us;
}
BENCHMARK(UnblindOutput)->Unit(benchmark::kMicrosecond)->MinTime(BenchMinTime(1.0));

} // namespace
