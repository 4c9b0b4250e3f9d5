// Key benchmarks: BIP32 derivation (private hardened and normal, public),
// ECDSA and Schnorr signing, and address text forms.
#include <bench/ecc_env.h>
#include <key.h>
#include <key_io.h>
#include <pubkey.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Times key operations one at a time on constant key material, so that runs stay comparable.
// Master() prepares the ECC environment and seeds a master key from fixed bytes; the derivation,
// signing and address benchmarks call it ahead of their loops, which keeps its cost out of the
// timing. The seeding benchmark builds its own keys and so calls EnsureEcc() itself.
CExtendedKey Master()
{
    EnsureEcc();
    const std::vector<unsigned char> seed(32, 0x42);
    CExtendedKey master;
    master.SetSeed(std::as_bytes(std::span(seed)));
    return master;
}

void KeysBip32DerivePrivate(benchmark::State& state, unsigned int child)
{
    const CExtendedKey master = Master();
    CExtendedKey out;
    for (auto _ : state) {
        if (!master.Derive(out, child)) state.SkipWithError("derivation failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK_CAPTURE(KeysBip32DerivePrivate, normal, 1u);
// BIP32 marks hardened children by bit 31, so this is index 1 again, derived the hardened way.
BENCHMARK_CAPTURE(KeysBip32DerivePrivate, hardened, 0x80000001u);

void KeysBip32DerivePublic(benchmark::State& state)
{
    const CExtendedPubKey master = Master().Neuter();
    CExtendedPubKey out;
    for (auto _ : state) {
        // A public key can only derive children below 0x80000000, hence the normal index 1.
        if (!master.Derive(out, 1)) state.SkipWithError("derivation failed");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(KeysBip32DerivePublic);

void KeysBip32SetSeed(benchmark::State& state)
{
    EnsureEcc();
    const std::vector<unsigned char> seed(64, 0x17);
    for (auto _ : state) {
        CExtendedKey master;
        master.SetSeed(std::as_bytes(std::span(seed)));
        benchmark::DoNotOptimize(master);
    }
}
BENCHMARK(KeysBip32SetSeed);

void KeysEcdsaSign(benchmark::State& state)
{
    const CKey key = Master().key;
    uint256 hash;
    std::vector<unsigned char> sig;
    for (auto _ : state) {
        // Gives each signature a different message from the one before; the byte wraps, so
        // messages repeat after 256 iterations.
        hash.begin()[0]++;
        key.Sign(hash, sig);
        benchmark::DoNotOptimize(sig.data());
    }
}
BENCHMARK(KeysEcdsaSign);

void KeysSchnorrSign(benchmark::State& state)
{
    const CKey key = Master().key;
    uint256 hash, aux;
    unsigned char sig[64];
    for (auto _ : state) {
        hash.begin()[0]++;
        if (!key.SignSchnorr(hash, sig, nullptr, aux)) state.SkipWithError("signing failed");
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(KeysSchnorrSign);

void KeysDecodeBlech32Address(benchmark::State& state)
{
    const CKey key = Master().key;
    AddressData a;
    a.kind = AddressKind::WITNESS_V0_KEYHASH;
    a.program.assign(20, 7);
    a.blinding_pubkey = key.GetPubKey();
    const ChainPrefixes prefixes;
    // Encoded once, before the loop, so that only decoding is timed.
    const std::string text = EncodeAddress(a, prefixes, false);
    std::string error;
    for (auto _ : state) {
        AddressData d = DecodeAddress(text, prefixes, false, error);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(KeysDecodeBlech32Address);

} // namespace
