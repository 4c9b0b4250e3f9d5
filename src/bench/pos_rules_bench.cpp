// The proof-of-stake block rules of a block certified by a 100-member public
// committee, against the cryptography they must do: the leader's VRF proof
// and one aggregate BLS verification over the signers' keys, checked once
// when they were registered. Everything else the rules do (committee
// election, key lookups, parsing) should add little on top.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bls/bls.h>
#include <chain.h>
#include <pos/block_challenge.h>
#include <pos/next_height_seed.h>
#include <pos/stake_registry.h>
#include <validation_chainstate.h>
#include <validation_pos.h>
#include <vrf.h>

#include <test/util/chain/generated_pos_chain.h>

#include <benchmark/benchmark.h>

#include <optional>
#include <span>
#include <vector>

namespace {

void CheckPosStakeRules100(benchmark::State& state)
{
    EnsureEcc();
    PosChainOptions options;
    options.stakers = 100;
    options.committee_size = 100;
    options.height = 0;
    PosTestChain chain(options);
    const CBlockIndex* parent = chain.Tip();
    const CBlock block = chain.BuildBlock();

    // The cryptography alone: the leader's proof and the certificate's
    // aggregate over pre-checked keys of the signers.
    const uint256 seed = NextHeightSeed(parent);
    const std::span<const unsigned char> alpha(seed.begin(), seed.size());
    const CPubKey leader = ParsePosChallenge(block.proof.challenge)->leader_key;
    const std::vector<unsigned char> proof = *ExtractCoinbaseVrfProof(block);
    const CommitteeCertificate cert = *ParseCommitteeCertificate(block.proof.solution);
    std::vector<CBlsCheckedPubKey> keys;
    for (const PosStaker& staker : chain.Stakers()) keys.push_back(*CBlsCheckedPubKey::FromBytes(staker.bls_pubkey));
    const uint256 hash = block.GetHash();
    const std::span<const unsigned char> message(hash.begin(), hash.size());

    bool ok = true;
    std::vector<unsigned char> output;
    const auto times = bench_pair::Interleaved(
        state,
        [&] {
            ChainLock lock(g_chain_lock);
            BlockValidationState validation;
            ok &= CheckPosStakeRules(block, validation, parent, false);
        },
        [&] {
            ok &= VrfVerify(leader, alpha, proof, output);
            ok &= BlsVerifyAggregateChecked(keys, message, cert.aggregate_signature);
        });
    if (!ok) state.SkipWithError("a check failed");
    state.counters["rules_us"] = times.first_us;
    state.counters["crypto_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(CheckPosStakeRules100)->Unit(benchmark::kMillisecond);

} // namespace
