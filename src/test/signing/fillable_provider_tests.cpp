// The fillable key store (implied scripts, the size limit with its log
// line, threads filling one store) and the hiding wrapper.
#include <test/signing/signing_fixture.h>

#include <logging.h>

#include <gtest/gtest.h>

#include <thread>

// Checks a key store that is filled at run time and a wrapper that restricts another provider. The
// store tests add keys and scripts, then read them back, sign with them, or count them after
// several threads have written to one store. The wrapper test builds one flat provider and looks
// at it through different flag pairs, ending with a signing attempt. Each test builds its own
// provider; the log buffer read by the size test is shared by the process.
TEST(FillableSigningProvider, KeysTeachTheirImpliedScript)
{
    FillableSigningProvider p;
    ASSERT_TRUE(p.AddKey(TestKey(0)));
    const CScript p2wpkh = GetScriptForDestination(WitnessV0KeyHash(TestPubKey(0).GetID()));
    // No AddCScript call was made: AddKey itself stored the version-0 key hash script of this key.
    EXPECT_TRUE(p.HaveCScript(CScriptID(p2wpkh)));
    EXPECT_TRUE(p.HaveKey(TestPubKey(0).GetID()));
    CPubKey pub;
    ASSERT_TRUE(p.GetPubKey(TestPubKey(0).GetID(), pub));
    EXPECT_EQ(pub, TestPubKey(0));
    // Key hashes and script hashes are both 160-bit values, so a script's hash can be recast as a
    // key hash. The lookup must still fail, because scripts do not answer for keys.
    EXPECT_FALSE(p.GetPubKey(CKeyHash(static_cast<Blob160>(CScriptID(p2wpkh))), pub));

    ASSERT_TRUE(p.AddKey(TestKey(1, false)));
    // The second key adds no script, so the count stays at 1.
    EXPECT_EQ(p.GetCScripts().size(), 1u);
    ASSERT_TRUE(p.AddKey(TestKey(0)));
    // Adding key 0 again succeeds without a second entry: three calls, two keys.
    EXPECT_EQ(p.GetKeys().size(), 2u);
    // Another secret under the same public key replaces the first.
    ASSERT_TRUE(p.AddKeyPubKey(TestKey(5), TestPubKey(0)));
    CKey key;
    ASSERT_TRUE(p.GetKey(TestPubKey(0).GetID(), key));
    EXPECT_EQ(key, TestKey(5));

    KeyOrigin origin;
    TaprootSpendData spend;
    EXPECT_FALSE(p.GetKeyOrigin(TestPubKey(0).GetID(), origin));
    EXPECT_FALSE(p.GetTaprootSpendData(TestXOnly(0), spend));

    // The script-hash-wrapped witness key hash of an added key is signable.
    CMutableTransaction tx = SpendingTransaction(1);
    FillableSigningProvider q;
    ASSERT_TRUE(q.AddKey(TestKey(2)));
    const CScript inner = GetScriptForDestination(WitnessV0KeyHash(TestPubKey(2).GetID()));
    const std::vector<CTxOut> spent{Output(GetScriptForDestination(ScriptHash(inner)), ExplicitValue(9))};
    std::map<int, bilingual_str> errors;
    // The redeem script was not added by hand. Signing finds it because AddKey stored it, so one
    // key is enough here.
    EXPECT_TRUE(SignTransactionInputs(tx, q, CoinsFor(tx, spent), SIGHASH_ALL, kTestGenesis, errors));
    EXPECT_TRUE(VerifyInput(tx, 0, spent));
}

TEST(FillableSigningProvider, ScriptSizeLimit)
{
    FillableSigningProvider p;
    // The limit is inclusive: 520 bytes are accepted, 521 are refused and leave nothing behind.
    const std::vector<unsigned char> limit(520, OP_1);
    const CScript at_limit{std::span<const unsigned char>(limit)};
    EXPECT_TRUE(p.AddCScript(at_limit));
    std::vector<unsigned char> over(521, OP_1);
    EXPECT_FALSE(p.AddCScript(CScript(std::span<const unsigned char>(over))));
    EXPECT_FALSE(p.HaveCScript(CScriptID(CScript(std::span<const unsigned char>(over)))));
    // Just the last buffered line is examined, so nothing may log between the refused call and
    // this read.
    const auto lines = GetLogger().BufferedLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("ERROR: FillableSigningProvider::AddCScript(): redeemScripts > 520 bytes are invalid\n"), std::string::npos);
}

TEST(FillableSigningProvider, ThreadsFillOneStore)
{
    FillableSigningProvider p;
    constexpr unsigned int kThreads = 4, kPerThread = 25;
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&p, t] {
            for (unsigned int i = 0; i < kPerThread; ++i) {
                // Each thread gets its own block of 25 indices: thread 0 uses 0 to 24, thread 3
                // uses 75 to 99. No two threads add the same key, which the exact counts below
                // depend on.
                const unsigned int n = t * kPerThread + i;
                EXPECT_TRUE(p.AddKey(TestKey(n)));
                EXPECT_TRUE(p.AddCScript(GetScriptForRawPubKey(TestPubKey(n))));
                CKey key;
                EXPECT_TRUE(p.GetKey(TestPubKey(n).GetID(), key));
                (void)p.GetKeys();
            }
        });
    }
    // All threads must be joined before counting, and before the store they hold by reference goes
    // out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(p.GetKeys().size(), kThreads * kPerThread);
    // Each key brings two different scripts, the implied one from AddKey and the raw public key
    // one added above: 2 * 4 * 25 = 200.
    EXPECT_EQ(p.GetCScripts().size(), 2 * kThreads * kPerThread);
}

TEST(HidingSigningProvider, HidesWhatItIsAskedTo)
{
    FlatSigningProvider flat;
    AddKey(flat, TestKey(0));
    flat.origins[TestPubKey(0).GetID()] = {TestPubKey(0), KeyOrigin{{1, 2, 3, 4}, {1}}};
    const CScript script = GetScriptForRawPubKey(TestPubKey(0));
    flat.scripts[CScriptID(script)] = script;
    const CKeyHash id = TestPubKey(0).GetID();

    CKey key;
    KeyOrigin origin;
    CPubKey pub;
    CScript found;
    // The first flag hides private keys, the second hides key origins.
    const HidingSigningProvider open(flat, false, false);
    EXPECT_TRUE(open.GetKey(id, key));
    EXPECT_TRUE(open.GetKeyOrigin(id, origin));
    // The Have queries answer false even with nothing hidden, while the matching Get calls
    // succeed. Code that works through this wrapper has to probe with Get.
    EXPECT_FALSE(open.HaveKey(id));
    EXPECT_FALSE(open.HaveCScript(CScriptID(script)));
    EXPECT_TRUE(open.GetCScript(CScriptID(script), found));

    const HidingSigningProvider hidden(flat, true, true);
    EXPECT_FALSE(hidden.GetKey(id, key));
    EXPECT_FALSE(hidden.GetKeyOrigin(id, origin));
    // Public keys pass through even with both flags set.
    EXPECT_TRUE(hidden.GetPubKey(id, pub));

    // Updating through a hiding provider learns origins but signs nothing.
    CMutableTransaction tx = SpendingTransaction(1);
    const MutableTransactionSignatureCreator creator(tx, 0, ExplicitValue(3), SIGHASH_ALL);
    SignatureData data;
    // Private keys are hidden but origins are not, so the attempt fails for lack of a signature
    // and still leaves the origin in the record.
    EXPECT_FALSE(ProduceScriptSignature(HidingSigningProvider(flat, true, false), creator, GetScriptForDestination(PKHash(TestPubKey(0))), data));
    EXPECT_TRUE(data.signatures.empty());
    EXPECT_EQ(data.origin_pubkeys.count(id), 1u);
}
