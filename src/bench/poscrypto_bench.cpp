// The committee's signature primitives against their baselines, each pair
// timed interleaved: VRF proving against BIP-340 signing, VRF verification
// against BIP-340 verification (one proof costs a few signatures' worth of
// curve work; far more means work done twice), and a BLS committee
// certificate over 100 registry keys, checked once on entry, against one
// single-signature verification.
#include <bench/ecc_env.h>
#include <bench/interleaved.h>
#include <bls/bls.h>
#include <key.h>
#include <pubkey.h>
#include <uint256.h>
#include <vrf.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Compares the cost of the VRF and BLS operations with plain signature operations, one pair per
// benchmark, and reports both times and their ratio. Inputs such as keys, proofs and signatures
// are made once before the timing, so only the named operation is measured. This helper derives a
// repeatable secret from a small tag for the two VRF benchmarks; the BLS one derives its own
// secrets in a loop. The verifying benchmarks collect every outcome in one flag and report an
// error if any check failed.
CKey BenchKey(unsigned char tag)
{
    unsigned char secret[32];
    // Tag 1 gives bytes 14 to 45 and tag 2 gives 27 to 58, so the two benchmarks use different
    // keys.
    for (int i = 0; i < 32; ++i) secret[i] = static_cast<unsigned char>(tag * 13 + i + 1);
    CKey key;
    key.Set(secret, secret + 32, true);
    return key;
}

void VrfProveVsSchnorrSign(benchmark::State& state)
{
    EnsureEcc();
    const CKey key = BenchKey(1);
    const std::vector<unsigned char> alpha(32, 0x5a);
    const uint256 hash = uint256::ONE;
    const uint256 aux;
    // BIP-340 signatures are 64 bytes; each signing run overwrites the same buffer.
    unsigned char sig[64];
    const auto times = bench_pair::Interleaved(
        state, [&] { benchmark::DoNotOptimize(VrfProve(key, alpha)); },
        [&] { benchmark::DoNotOptimize(key.SignSchnorr(hash, sig, nullptr, aux)); });
    state.counters["vrf_us"] = times.first_us;
    state.counters["schnorr_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(VrfProveVsSchnorrSign);

void VrfVerifyVsSchnorrVerify(benchmark::State& state)
{
    EnsureEcc();
    const CKey key = BenchKey(2);
    const CPubKey pubkey = key.GetPubKey();
    const std::vector<unsigned char> alpha(32, 0x5a);
    const std::vector<unsigned char> proof = VrfProve(key, alpha);
    const uint256 hash = uint256::ONE;
    const uint256 aux;
    unsigned char sig[64];
    if (!key.SignSchnorr(hash, sig, nullptr, aux)) state.SkipWithError("signing failed");
    // BIP-340 uses only the x coordinate, so the prefix byte is skipped. This relies on the key
    // being compressed, which BenchKey requests with its last argument to Set.
    const CSchnorrPubKey xonly(std::span<const unsigned char>(pubkey.begin() + 1, 32));
    std::vector<unsigned char> output;
    bool ok = true;
    const auto times = bench_pair::Interleaved(
        state, [&] { ok &= VrfVerify(pubkey, alpha, proof, output); },
        [&] { ok &= xonly.VerifySchnorr(std::span<const unsigned char>(hash.begin(), 32), sig); });
    if (!ok) state.SkipWithError("verification failed");
    state.counters["vrf_us"] = times.first_us;
    state.counters["schnorr_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(VrfVerifyVsSchnorrVerify);

void BlsCommitteeVerify100(benchmark::State& state)
{
    // All 100 signers sign this same message, so the aggregate can be checked against one message
    // and the list of keys.
    const std::vector<unsigned char> message(32, 0x42);
    std::vector<CBlsCheckedPubKey> registry;
    std::vector<std::vector<unsigned char>> sigs;
    for (int i = 0; i < 100; ++i) {
        std::vector<unsigned char> material(32);
        // The sum is cut to one byte: signer 10 starts at 317, stored as 61. The first byte
        // differs for all 100 signers, so no two share a secret.
        for (size_t j = 0; j < material.size(); ++j) material[j] = static_cast<unsigned char>(i * 31 + j + 7);
        // Keys are checked once, when they enter the registry.
        auto key = CBlsCheckedPubKey::FromBytes(BlsPublicKeyFromSecret(material));
        if (!key) {
            state.SkipWithError("bad key");
            return;
        }
        // Keys and signatures are appended together, so equal indexes belong to the same signer;
        // the single verification below relies on this for index 0.
        registry.push_back(*key);
        sigs.push_back(BlsSign(material, message));
    }
    const std::vector<unsigned char> aggregate = BlsAggregateSignatures(sigs);
    // The single verification takes the key as raw bytes, so they are copied out of the checked
    // key before timing starts.
    const std::vector<unsigned char> single_key(registry[0].Bytes().begin(), registry[0].Bytes().end());
    bool ok = true;
    const auto times = bench_pair::Interleaved(
        state, [&] { ok &= BlsVerifyAggregateChecked(registry, message, aggregate); },
        [&] { ok &= BlsVerifySignature(single_key, message, sigs[0]); });
    if (!ok) state.SkipWithError("verification failed");
    state.counters["aggregate_us"] = times.first_us;
    state.counters["single_us"] = times.second_us;
    // A value near 1 means that verifying for 100 signers costs about as much as verifying for
    // one.
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(BlsCommitteeVerify100);

} // namespace
