// The verification caches: sizing from -maxsigcachesize and its log lines,
// an unallocatable share, the caching signature checker with real keys, the
// range-proof and surjection-proof checkers with real proofs, and lookups on
// several threads while another thread inserts.
#include <script/sigcache.h>

#include <common/args.h>
#include <key.h>
#include <logging.h>
#include <primitives/chainmode.h>
#include <primitives/transaction.h>
#include <random.h>

#include <secp256k1_commitment.h>
#include <secp256k1_rangeproof.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

// The unallocatable-share test asks for far more memory than any test host
// has; under the address sanitizer that must come back as a failed
// allocation, as it does in a normal build, not as a report.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// A match anywhere inside a captured line counts, so callers may pass a fragment and text around
// it is ignored. The search stops at the first match and does not tell which call wrote the line.
bool LoggedLine(const std::string& text)
{
    for (const std::string& line : TestLog().Lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

class SigCacheSizing : public ::testing::Test
{
protected:
    // The option and the three caches are process-wide, so what a sizing test leaves behind would
    // reach the tests after it. Putting 32 back and running the three Init calls again undoes, for
    // example, a two-element table. GoogleTest runs this after a skipped test body too, which
    // matters for the 16 GiB case.
    void TearDown() override
    {
        g_args.ForceSetArg("-maxsigcachesize", "32");
        std::string error;
        EXPECT_TRUE(InitSignatureCache(error));
        EXPECT_TRUE(InitRangeproofCache(error));
        EXPECT_TRUE(InitSurjectionproofCache(error));
    }
};

// Drives the three Init functions with four option values and compares the figures they log. The
// element count and the MiB figure describe the same table at 32 bytes an element: 262144 * 32 is
// 8 MiB, and 32768 * 32 is 1 MiB.
TEST_F(SigCacheSizing, LogLinesFollowTheOption)
{
    struct Case {
        const char* option;
        const char* signature_line;
        // Ends just before the cache's name, because the range-proof and surjection-proof lines
        // differ in nothing but that name; the loop appends the name and the element count.
        const char* proof_line_prefix;
    };
    // Zero and a negative value must give the same result: two elements, logged as 0 MiB, rather
    // than a failure or a huge size. The value 7 does not divide evenly and is expected to give
    // 32768 elements, a power of two. The figure after "out of" is twice as large for the
    // signature cache as for the proof caches, hence the two columns.
    const Case cases[] = {
        {"32", "Using 8 MiB out of 16/4 requested for signature cache, able to store 262144 elements",
         "Using 8 MiB out of 8/4 requested for "},
        {"0", "Using 0 MiB out of 0/4 requested for signature cache, able to store 2 elements",
         "Using 0 MiB out of 0/4 requested for "},
        {"-5", "Using 0 MiB out of 0/4 requested for signature cache, able to store 2 elements",
         "Using 0 MiB out of 0/4 requested for "},
        {"7", "Using 1 MiB out of 2/4 requested for signature cache, able to store 32768 elements",
         "Using 1 MiB out of 1/4 requested for "},
    };
    for (const Case& c : cases) {
        // The option has to be set before the Init calls, as the lines checked below follow from
        // its value at that point.
        g_args.ForceSetArg("-maxsigcachesize", c.option);
        std::string error;
        ASSERT_TRUE(InitSignatureCache(error)) << error;
        ASSERT_TRUE(InitRangeproofCache(error)) << error;
        ASSERT_TRUE(InitSurjectionproofCache(error)) << error;
        EXPECT_TRUE(LoggedLine(c.signature_line)) << c.option;
        // The element count is the same for all three caches at a given option, so it is derived
        // once here; both 0 and -5 fall through to "2".
        const std::string elements = std::string(c.option) == "32" ? "262144" : std::string(c.option) == "7" ? "32768" : "2";
        EXPECT_TRUE(LoggedLine(std::string(c.proof_line_prefix) + "rangeproof cache, able to store " + elements + " elements"));
        EXPECT_TRUE(LoggedLine(std::string(c.proof_line_prefix) + "surjectionproof cache, able to store " + elements + " elements"));
    }
}

TEST_F(SigCacheSizing, ShareIsCappedAt16GiB)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator writes every page of a zeroed block: 16 GiB
    // of real memory instead of untouched address space.
    GTEST_SKIP() << "needs a lazily zeroed 16 GiB table";
#endif
    // Large enough to hit the cap: the expected 16384 MiB is 2^34 bytes, and at 32 bytes an
    // element that gives 2^29 = 536870912 elements.
    g_args.ForceSetArg("-maxsigcachesize", "100000");
    std::string error;
    // Whether 16 GiB of address space can be mapped depends on the host, so a refusal here skips
    // the test instead of failing it.
    if (!InitSignatureCache(error)) GTEST_SKIP() << "this host cannot map 16 GiB: " << error;
    EXPECT_TRUE(LoggedLine("Using 16384 MiB out of 32768/4 requested for signature cache, able to store 536870912 elements"));
}

TEST(SigCacheFault, UnallocatableShareIsAnErrorAndLeavesTheCacheEmpty)
{
    // A local cache, so the failed sizing cannot disturb the global ones used by the other tests.
    CVerificationCache cache;
    const uint256 entry = GetRandHash();
    // 2^32 - 1 slots of 32 bytes: 128 GiB.
    try {
        cache.setup(0xFFFFFFFF);
        // If the allocation succeeds, there is no failed state left to examine, so the test stops
        // here.
        GTEST_SKIP() << "this host can map 128 GiB";
    } catch (const std::bad_alloc&) {
    }
    // The cache has no usable table at this point. Storing must neither crash nor make the entry
    // findable, so the lookup that follows has to miss.
    cache.Set(entry);
    EXPECT_FALSE(cache.Get(entry, false));
    // The cache can still be sized afterwards.
    EXPECT_EQ(cache.setup(1024), 1024u);
    // The same entry that was dropped before is now kept, which shows that the failed attempt left
    // no lasting damage.
    cache.Set(entry);
    EXPECT_TRUE(cache.Get(entry, false));
}

/** A transaction, its precomputed data and a key with signatures over a
 *  chosen hash; the cache sized as at start-up. */
class CachingChecker : public ::testing::Test
{
protected:
    // An empty transaction is enough, because the tests hand the hash straight to the Verify calls
    // and nothing has to be computed from the transaction. Like txdata, it is a fixture member and
    // so outlives the checkers built over it.
    CTransaction tx{CMutableTransaction()};
    PrecomputedSighashData txdata;
    CKey key;
    // GoogleTest builds a new fixture object for each test, so hash and key are fresh every time
    // and entries left in the global cache by another test cannot match.
    uint256 hash = GetRandHash();

    void SetUp() override
    {
        g_args.ForceSetArg("-maxsigcachesize", "32");
        std::string error;
        ASSERT_TRUE(InitSignatureCache(error));
        // The argument asks for a compressed public key, 33 bytes long; the Schnorr test relies on
        // that layout when it cuts out the x coordinate.
        key.MakeNewKey(true);
    }
    // Every call gives a new checker, so the one thing that carries over between two checks is the
    // global signature cache. With store set, a successful check is remembered; without it, the
    // cache is consulted but gains no entry.
    CachingTransactionSignatureChecker Checker(bool store) const
    {
        return CachingTransactionSignatureChecker(&tx, 0, CBlindableValue(0), store, txdata);
    }
    std::vector<unsigned char> EcdsaSig(const uint256& h) const
    {
        std::vector<unsigned char> sig;
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_TRUE(key.Sign(h, sig));
        return sig;
    }
};

TEST_F(CachingChecker, EcdsaStoredHitThenErasingHits)
{
    const auto sig = EcdsaSig(hash);
    const CPubKey pub = key.GetPubKey();
    // Computes the key the checker should use for the same three inputs, so the test can look into
    // the cache directly. Passing false to Get leaves the entry unmarked, so looking does not
    // alter what is being tested.
    const uint256 entry = g_signature_cache.ComputeEntryEcdsa(hash, sig, pub);
    EXPECT_FALSE(g_signature_cache.Get(entry, false));
    EXPECT_TRUE(Checker(true).VerifyEcdsa(sig, pub, hash));
    EXPECT_TRUE(g_signature_cache.Get(entry, false));
    // A non-storing check is answered from the cache (marking the entry
    // overwritable); it stays findable until its slot is reused.
    EXPECT_TRUE(Checker(false).VerifyEcdsa(sig, pub, hash));
    EXPECT_TRUE(Checker(false).VerifyEcdsa(sig, pub, hash));
    // Nothing was inserted since the two marking hits, so no slot has been reused and the entry
    // must still be there.
    EXPECT_TRUE(g_signature_cache.Get(entry, false));
}

TEST_F(CachingChecker, FailuresAreNeverCached)
{
    const auto sig = EcdsaSig(hash);
    const CPubKey pub = key.GetPubKey();
    const uint256 other_hash = GetRandHash();
    // The same signature under another hash is another entry, and fails.
    EXPECT_NE(g_signature_cache.ComputeEntryEcdsa(other_hash, sig, pub), g_signature_cache.ComputeEntryEcdsa(hash, sig, pub));
    // Runs twice on purpose: had the first failure been stored, the second pass would find that
    // entry and return true.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(Checker(true).VerifyEcdsa(sig, pub, other_hash));
    EXPECT_FALSE(g_signature_cache.Get(g_signature_cache.ComputeEntryEcdsa(other_hash, sig, pub), false));

    CKey other;
    other.MakeNewKey(true);
    // A valid signature and hash, but under a key that did not sign; the key has to be part of
    // what is verified and looked up.
    EXPECT_FALSE(Checker(true).VerifyEcdsa(sig, other.GetPubKey(), hash));
    auto bad = sig;
    // The third byte from the end lies within the signature's second number, so the DER headers
    // and lengths stay intact and it is the signature check itself that has to fail.
    bad[bad.size() - 3] ^= 1;
    EXPECT_FALSE(Checker(true).VerifyEcdsa(bad, pub, hash));
    EXPECT_FALSE(g_signature_cache.Get(g_signature_cache.ComputeEntryEcdsa(hash, bad, pub), false));
    // A miss without store verifies but remembers nothing.
    EXPECT_TRUE(Checker(false).VerifyEcdsa(sig, pub, hash));
    // The correct triple had not been verified with store set in this test, so a hit here could
    // come only from the non-storing check just above.
    EXPECT_FALSE(g_signature_cache.Get(g_signature_cache.ComputeEntryEcdsa(hash, sig, pub), false));
}

TEST_F(CachingChecker, SchnorrEntriesAreSeparateFromEcdsa)
{
    unsigned char sig[64];
    // The null merkle root leaves the key untweaked, so the signature verifies under the key's own
    // x coordinate.
    ASSERT_TRUE(key.SignSchnorr(hash, sig, nullptr, uint256()));
    const CPubKey pub = key.GetPubKey();
    // Byte 0 of a compressed key carries just the parity; the 32 bytes after it are the x
    // coordinate that a Schnorr key consists of.
    const CSchnorrPubKey xonly(std::span<const unsigned char>(pub.data() + 1, 32));
    const uint256 entry = g_signature_cache.ComputeEntrySchnorr(hash, sig, xonly);
    EXPECT_FALSE(g_signature_cache.Get(entry, false));
    EXPECT_TRUE(Checker(true).VerifySchnorr(sig, xonly, hash));
    EXPECT_TRUE(g_signature_cache.Get(entry, false));
    EXPECT_TRUE(Checker(false).VerifySchnorr(sig, xonly, hash));
    unsigned char bad[64];
    std::copy(sig, sig + 64, bad);
    // The valid signature is already stored, so this also shows that a single changed bit leads to
    // a different entry and a real verification.
    bad[10] ^= 1;
    EXPECT_FALSE(Checker(true).VerifySchnorr(bad, xonly, hash));
    // Same bytes through the other hasher: a different entry.
    EXPECT_NE(g_signature_cache.ComputeEntryEcdsa(hash, std::span<const unsigned char>(sig, 64), pub), entry);
}

TEST(SigCacheThreads, LookupsRunWhileAnotherThreadInserts)
{
    CVerificationCache cache;
    // 65536 slots for 5000 entries, under 8 percent full, leaves ample room: an insert should not
    // have to push out an entry that the readers expect to find.
    cache.setup(1 << 16);
    std::vector<uint256> present(1000), added(4000);
    for (auto& e : present) {
        e = GetRandHash();
        cache.Set(e);
    }
    // The hashes are drawn before the threads start, so the writer spends its time in Set and its
    // inserts overlap the lookups more closely.
    for (auto& e : added) e = GetRandHash();
    std::atomic<bool> writing{true};
    std::atomic<int> misses{0};
    std::atomic<long> lookups{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop variable changes and goes out of
        // scope while the reader runs; everything else is shared by reference and lives until the
        // joins.
        readers.emplace_back([&, t] {
            size_t i = t;
            do {
                // These entries were stored before any reader started and Get is told not to mark
                // them, so a miss can only mean that a concurrent insert disturbed the lookup.
                if (!cache.Get(present[i % present.size()], false)) misses.fetch_add(1);
                ++i;
                // Relaxed order is enough for a plain tally, as the total is read after the joins.
                // The loop goes on until the writer is done and i has reached 5000, so even if the
                // writer finishes first, reader 3 still makes 4997 lookups, about five rounds over
                // the 1000 entries.
                lookups.fetch_add(1, std::memory_order_relaxed);
            } while (writing.load() || i < 5000);
        });
    }
    std::thread writer([&] {
        for (const auto& e : added) cache.Set(e);
        // Cleared after the last insert, so the readers keep going for as long as entries are
        // being added.
        writing = false;
    });
    writer.join();
    for (auto& r : readers) r.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_GT(lookups.load(), 0);
    // With all threads joined, checks the other side: none of the 4000 concurrent inserts was
    // lost.
    for (const auto& e : added) EXPECT_TRUE(cache.Get(e, false));
}

/** A signing-and-verifying context of the test's own, as the amounts
 *  verification context is at start-up. */
class ProofCaches : public ::testing::Test
{
protected:
    // Owned by the fixture: created in SetUp, destroyed in TearDown, and lent to the proof helpers
    // and checkers in between.
    secp256k1_context* ctx = nullptr;

    void SetUp() override
    {
        // Both flags are requested because the tests make proofs as well as verify them on this
        // one context.
        ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
        g_args.ForceSetArg("-maxsigcachesize", "32");
        std::string error;
        ASSERT_TRUE(InitRangeproofCache(error));
        ASSERT_TRUE(InitSurjectionproofCache(error));
    }
    void TearDown() override { secp256k1_context_destroy(ctx); }

    // Returned as a vector because the library takes bare pointers to 32 bytes. A result used in
    // more than one call must be kept in a named variable, or the pointer dangles.
    static std::vector<unsigned char> Rand32()
    {
        const uint256 r = GetRandHash();
        return {r.begin(), r.end()};
    }

    struct RangeCase {
        std::vector<unsigned char> proof, value_commitment, asset_commitment;
    };
    /** A range proof of value over a fresh asset, bound to script. */
    RangeCase MakeRangeProof(uint64_t min_value, uint64_t value, const CScript& script)
    {
        secp256k1_generator gen;
        const auto asset = Rand32(), blind = Rand32(), nonce = Rand32();
        // The generator comes from the asset alone, without blinding, and the commitment below is
        // made over it. The proof, the commitment and the serialized generator therefore belong
        // together and must be passed on as a set.
        EXPECT_EQ(secp256k1_generator_generate(ctx, &gen, asset.data()), 1);
        secp256k1_pedersen_commitment commit;
        EXPECT_EQ(secp256k1_pedersen_commit(ctx, &commit, blind.data(), value, &gen), 1);
        RangeCase rc;
        // The library reads plen as the space available and writes back the length used, so the
        // buffer starts at the maximum and is cut down afterwards.
        rc.proof.resize(SECP256K1_RANGEPROOF_MAX_LENGTH);
        size_t plen = rc.proof.size();
        // Exponent 0 keeps the value exact, and 32 is the least number of bits the proof covers,
        // so 5000 does not show through a small range. The script goes in as extra committed data,
        // with a null pointer when it is empty, so verification needs the identical script.
        EXPECT_EQ(secp256k1_rangeproof_sign(ctx, rc.proof.data(), &plen, min_value, &commit, blind.data(), nonce.data(), 0, 32, value,
                                            nullptr, 0, script.empty() ? nullptr : script.data(), script.size(), &gen),
                  1);
        rc.proof.resize(plen);
        rc.value_commitment.resize(33);
        rc.asset_commitment.resize(33);
        secp256k1_pedersen_commitment_serialize(ctx, rc.value_commitment.data(), &commit);
        secp256k1_generator_serialize(ctx, rc.asset_commitment.data(), &gen);
        return rc;
    }
};

TEST_F(ProofCaches, RangeProofIsVerifiedThenCached)
{
    const CScript script = CScript() << OP_DUP << OP_HASH160;
    const RangeCase rc = MakeRangeProof(1, 5000, script);
    const uint256 entry = g_rangeproof_cache.ComputeEntryRangeProof(rc.proof, rc.value_commitment, rc.asset_commitment, script);
    EXPECT_TRUE(CachingRangeProofChecker(true).VerifyRangeProof(rc.proof, rc.value_commitment, rc.asset_commitment, script, ctx));
    EXPECT_TRUE(g_rangeproof_cache.Get(entry, false));
    // Bound to the script: another script does not verify.
    const CScript other = CScript() << OP_DUP;
    // The proof was stored a moment ago under the first script. If the entry left the script out,
    // this call would be answered true from the cache.
    EXPECT_FALSE(CachingRangeProofChecker(true).VerifyRangeProof(rc.proof, rc.value_commitment, rc.asset_commitment, other, ctx));
}

TEST_F(ProofCaches, ZeroMinimumOnlyForUnspendableOutputs)
{
    struct Case {
        const char* name;
        CScript script;
        bool quillon;
        bool accepted;
    };
    // A proof whose lower bound is 0 does not rule out a zero amount. The table expects it to pass
    // for OP_RETURN, and for an empty script in quillon mode only; the same empty script is
    // refused outside that mode.
    const Case cases[] = {
        {"burn", CScript() << OP_RETURN, true, true},
        {"empty in quillon mode", CScript(), true, true},
        {"empty outside quillon mode", CScript(), false, false},
        {"ordinary script", CScript() << OP_DUP << OP_HASH160, true, false},
    };
    // The mode is a global, so it is saved here and put back after the loop. The loop uses EXPECT,
    // which carries on after a failure; an ASSERT would return early and leave the wrong mode for
    // later tests.
    const bool saved = g_con_quillonmode;
    for (const Case& c : cases) {
        g_con_quillonmode = c.quillon;
        // The proof is correctly made for its own script in all four cases, so a refusal comes
        // from the rule on the minimum and not from a broken proof.
        const RangeCase rc = MakeRangeProof(0, 5000, c.script);
        EXPECT_EQ(CachingRangeProofChecker(true).VerifyRangeProof(rc.proof, rc.value_commitment, rc.asset_commitment, c.script, ctx),
                  c.accepted)
            << c.name;
    }
    g_con_quillonmode = saved;
}

TEST_F(ProofCaches, MalformedRangeProofInputsFailCleanly)
{
    const CScript script = CScript() << OP_DUP;
    const RangeCase rc = MakeRangeProof(1, 77, script);
    const CachingRangeProofChecker checker(false);
    EXPECT_FALSE(checker.VerifyRangeProof({}, rc.value_commitment, rc.asset_commitment, script, ctx));
    // Lengths around the valid 33, including one byte short and one byte long. The same resized
    // bytes then stand in for the asset commitment, so both length checks are exercised.
    for (size_t len : {0, 1, 32, 34}) {
        std::vector<unsigned char> v(rc.value_commitment);
        v.resize(len);
        EXPECT_FALSE(checker.VerifyRangeProof(rc.proof, v, rc.asset_commitment, script, ctx)) << len;
        EXPECT_FALSE(checker.VerifyRangeProof(rc.proof, rc.value_commitment, v, script, ctx)) << len;
    }
    // A fixed seed repeats the same 300 cases in every run, so a failure can be reproduced.
    FastRandomContext rng(uint256::ONE);
    for (int iter = 0; iter < 300; ++iter) {
        std::vector<unsigned char> proof = rc.proof;
        proof.resize(rng.randrange(proof.size() + 1));
        // The mask lies between 1 and 255, so the chosen byte really changes; a mask of 0 would
        // leave it as it was. The empty check comes first because there is no byte to pick in an
        // empty proof.
        if (!proof.empty() && iter % 2) proof[rng.randrange(proof.size())] ^= uint8_t(1 + rng.randrange(255));
        auto commitment = rc.value_commitment;
        // Every seventh round also flips the lowest bit of one commitment byte, which gives a
        // different commitment or bytes that do not decode as one.
        if (iter % 7 == 0) commitment[rng.randrange(33)] ^= 1;
        EXPECT_FALSE(checker.VerifyRangeProof(proof, commitment, rc.asset_commitment, script, ctx));
    }
}

TEST_F(ProofCaches, SurjectionProofEntriesAreBoundToTheTransaction)
{
    constexpr size_t N = 3;
    secp256k1_fixed_asset_tag tags[N];
    std::vector<secp256k1_generator> inputs(N);
    std::vector<std::vector<unsigned char>> blinds(N);
    for (size_t i = 0; i < N; ++i) {
        const auto t = Rand32();
        std::copy(t.begin(), t.end(), tags[i].data);
        blinds[i] = Rand32();
        // Every input gets a random asset and its own blinding, so the generators do not reveal
        // which assets they stand for.
        ASSERT_EQ(secp256k1_generator_generate_blinded(ctx, &inputs[i], tags[i].data, blinds[i].data()), 1);
    }
    const auto out_blind = Rand32();
    secp256k1_generator output;
    // The output carries the asset of input 1 under a fresh blinding factor; that hidden match is
    // what the proof has to show.
    ASSERT_EQ(secp256k1_generator_generate_blinded(ctx, &output, tags[1].data, out_blind.data()), 1);
    secp256k1_surjectionproof proof;
    size_t index = 0;
    const auto seed = Rand32();
    // Picks the inputs the proof refers to, here all 3, within 100 attempts, and returns a
    // positive count on success. It also sets index to the input whose asset matches, 1 in this
    // test, and must run before generate, which needs that input's blinding factor.
    ASSERT_GT(secp256k1_surjectionproof_initialize(ctx, &proof, &index, tags, N, N, &tags[1], 100, seed.data()), 0);
    ASSERT_EQ(secp256k1_surjectionproof_generate(ctx, &proof, inputs.data(), N, &output, index, blinds[index].data(), out_blind.data()), 1);

    const uint256 wtxid_a = GetRandHash(), wtxid_b = GetRandHash();
    EXPECT_TRUE(CachingSurjectionProofChecker(true).VerifySurjectionProof(proof, inputs, output, ctx, wtxid_a));
    // The cache entry is computed over the serialized proof, so the test serializes it as well to
    // arrive at the same key.
    std::vector<unsigned char> ser(secp256k1_surjectionproof_serialized_size(ctx, &proof));
    size_t len = ser.size();
    ASSERT_EQ(secp256k1_surjectionproof_serialize(ctx, ser.data(), &len, &proof), 1);
    const uint256 entry_a = g_surjectionproof_cache.ComputeEntrySurjectionProof(wtxid_a, ser, output, inputs);
    // Differs from entry_a in the transaction hash alone, so the miss below shows that a proof
    // accepted in one transaction is not taken as known in another.
    const uint256 entry_b = g_surjectionproof_cache.ComputeEntrySurjectionProof(wtxid_b, ser, output, inputs);
    EXPECT_NE(entry_a, entry_b);
    EXPECT_TRUE(g_surjectionproof_cache.Get(entry_a, false));
    EXPECT_FALSE(g_surjectionproof_cache.Get(entry_b, false));

    // Another output generator, or the inputs in another order, is refused.
    secp256k1_generator stranger;
    ASSERT_EQ(secp256k1_generator_generate_blinded(ctx, &stranger, tags[0].data, Rand32().data()), 1);
    // The stranger holds an asset that is among the inputs, yet the proof was made for one
    // particular output generator. Reusing wtxid_a also shows that the stored success does not
    // answer for another output.
    EXPECT_FALSE(CachingSurjectionProofChecker(true).VerifySurjectionProof(proof, inputs, stranger, ctx, wtxid_a));
    std::vector<secp256k1_generator> swapped = inputs;
    std::swap(swapped[0], swapped[1]);
    EXPECT_FALSE(CachingSurjectionProofChecker(true).VerifySurjectionProof(proof, swapped, output, ctx, wtxid_b));
    EXPECT_FALSE(CachingSurjectionProofChecker(true).VerifySurjectionProof(proof, {}, output, ctx, wtxid_b));
    // The proof records that it was made over 3 inputs, so neither an empty list nor two of the
    // right generators can satisfy it.
    EXPECT_FALSE(CachingSurjectionProofChecker(true).VerifySurjectionProof(proof, {inputs[0], inputs[1]}, output, ctx, wtxid_b));
}

} // namespace
