// Verification-cache benchmarks: a cached signature check against a real
// verification, lookups on eight threads against one, and the cuckoo
// container's insert and lookup.
#include <bench/interleaved.h>
#include <bench/run_limits.h>
#include <crypto/sha256.h>
#include <cuckoocache.h>
#include <pubkey.h>
#include <random.h>
#include <script/sigcache.h>

#include <secp256k1.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

/** A compressed key and a DER signature over hash, made with a context of
 *  this file's own (the program-wide signing context may be started by
 *  another benchmark file). */
struct SignedHash {
    CPubKey pubkey;
    std::vector<unsigned char> sig;
    uint256 hash;
};

SignedHash MakeSignedHash()
{
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    SignedHash out;
    out.hash = GetRandHash();
    uint256 seckey;
    do {
        seckey = GetRandHash();
    } while (!secp256k1_ec_seckey_verify(ctx, seckey.begin()));
    secp256k1_pubkey pub;
    if (!secp256k1_ec_pubkey_create(ctx, &pub, seckey.begin())) std::abort();
    unsigned char pubbytes[33];
    size_t publen = 33;
    secp256k1_ec_pubkey_serialize(ctx, pubbytes, &publen, &pub, SECP256K1_EC_COMPRESSED);
    out.pubkey = CPubKey(std::span<const unsigned char>(pubbytes, publen));
    secp256k1_ecdsa_signature sig;
    if (!secp256k1_ecdsa_sign(ctx, &sig, out.hash.begin(), seckey.begin(), nullptr, nullptr)) std::abort();
    out.sig.resize(72);
    size_t siglen = out.sig.size();
    secp256k1_ecdsa_signature_serialize_der(ctx, out.sig.data(), &siglen, &sig);
    out.sig.resize(siglen);
    secp256k1_context_destroy(ctx);
    return out;
}

/** The cache sized and the hash functions chosen, as at node start-up. */
void EnsureSigCache()
{
    static const bool sized = [] {
        SHA256DetectImplementation();
        std::string error;
        if (!InitSignatureCache(error)) std::abort();
        return true;
    }();
    (void)sized;
}

// speedup = time of a check that misses (and verifies for real) / time of a
// check that hits, both through CachingTransactionSignatureChecker.
void SigCacheHitVsMiss(benchmark::State& state)
{
    static const std::unique_ptr<ECCVerifyHandle> verify = std::make_unique<ECCVerifyHandle>();
    EnsureSigCache();
    const CTransaction tx{CMutableTransaction()};
    const PrecomputedSighashData txdata;
    // The hit side stores its signature once; the miss side never stores, so
    // every one of its checks verifies.
    const CachingTransactionSignatureChecker storing(&tx, 0, CBlindableValue(0), true, txdata);
    const CachingTransactionSignatureChecker non_storing(&tx, 0, CBlindableValue(0), false, txdata);
    const SignedHash cached = MakeSignedHash();
    const SignedHash fresh = MakeSignedHash();
    if (!storing.VerifyEcdsa(cached.sig, cached.pubkey, cached.hash)) state.SkipWithError("signature does not verify");
    const auto times = bench_pair::Interleaved(
        state,
        [&] { benchmark::DoNotOptimize(non_storing.VerifyEcdsa(fresh.sig, fresh.pubkey, fresh.hash)); },
        [&] { benchmark::DoNotOptimize(storing.VerifyEcdsa(cached.sig, cached.pubkey, cached.hash)); });
    state.counters["miss_us"] = times.first_us;
    state.counters["hit_us"] = times.second_us;
    state.counters["speedup"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
}
BENCHMARK(SigCacheHitVsMiss)->MinTime(BenchMinTime(0.5));

// speedup = lookups per second on 8 threads together / on one thread, over
// the same cache and the same kind of hits. The table (1 MiB) and the entries
// looked up stay in the caches, so the pair measures the lookup and its lock
// rather than the memory system.
void SigCacheGet8Threads(benchmark::State& state)
{
    constexpr size_t ENTRIES = 1 << 13;
    constexpr size_t LOOKUPS = 200000;
    constexpr int THREADS = 8;
    static const std::unique_ptr<CVerificationCache> cache = [] {
        auto c = std::make_unique<CVerificationCache>();
        c->setup(1 << 15);
        return c;
    }();
    static const std::vector<uint256> entries = [] {
        std::vector<uint256> v(ENTRIES);
        for (auto& e : v) {
            e = GetRandHash();
            cache->Set(e);
        }
        return v;
    }();
    auto run = [](size_t start) {
        size_t hits = 0;
        for (size_t i = 0; i < LOOKUPS; ++i) hits += cache->Get(entries[(start + i * 7919) % ENTRIES], false);
        benchmark::DoNotOptimize(hits);
    };
    const auto times = bench_pair::Interleaved(
        state, [&] { run(0); },
        [&] {
            std::vector<std::thread> threads;
            for (int t = 0; t < THREADS; ++t) threads.emplace_back(run, size_t(t) * 4099);
            for (auto& th : threads) th.join();
        });
    // One thread does LOOKUPS in first_us; eight do 8 * LOOKUPS in second_us.
    state.counters["speedup"] = times.second_us > 0 ? THREADS * times.first_us / times.second_us : 0;
    state.counters["single_ns_per_lookup"] = times.first_us * 1000.0 / LOOKUPS;
}
BENCHMARK(SigCacheGet8Threads)->UseRealTime()->MinTime(BenchMinTime(1.0));

// One insert of a fresh random entry and one lookup of a present entry, in a
// table of 2^20 slots kept about half full by the epoch mechanism.
void CuckooCacheInsertLookup(benchmark::State& state)
{
    CuckooCache::cache<uint256, CuckooCache::SaltedEntryHasher> set;
    set.setup(1 << 20);
    FastRandomContext rng(true);
    std::vector<uint256> pool(1 << 16);
    for (auto& e : pool) e = rng.rand256();
    for (const auto& e : pool) set.insert(e);
    size_t i = 0;
    for (auto _ : state) {
        set.insert(rng.rand256());
        benchmark::DoNotOptimize(set.contains(pool[i++ & (pool.size() - 1)], false));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(CuckooCacheInsertLookup);

} // namespace
