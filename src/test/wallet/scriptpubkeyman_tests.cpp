// The manager interface's neutral defaults and the wallet-name prefix of
// manager log lines; KeysOfScript over any script.
#include <wallet/scriptpubkeyman.h>

#include <script/script.h>
#include <test/primitives/robustness.h>
#include <test/util/log_capture.h>
#include <test/wallet/test_storage.h>
#include <util/time.h>

#include <gtest/gtest.h>

using namespace wallet;

namespace {
// A manager subclass that overrides nothing lets the tests reach the base class's own answers and
// its log helper. Each manager is built on a storage object declared before it, which therefore
// outlives it. KeysOfScript is tested without a manager: it gets a script and a provider that
// knows nothing, so whatever it finds must come from the script's own bytes.
class BareManager : public ScriptPubKeyMan
{
public:
    using ScriptPubKeyMan::ScriptPubKeyMan;
};
} // namespace

TEST(ScriptPubKeyMan, BaseDefaultsAreNeutral)
{
    wallet_test::TestWalletStorage storage(MakeDummyStore(), "neutral");
    BareManager spkm(storage);
    const CScript script = CScript() << OP_TRUE;
    CTxDestination dest;
    bilingual_str error;
    // 42 is a marker: the refused reservation below must leave the caller's index as it was.
    int64_t index = 42;
    KeyPoolEntry entry;
    EXPECT_FALSE(spkm.GetNewDestination(OutputType::BECH32, dest, error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(spkm.GetReservedDestination(OutputType::BECH32, false, dest, index, entry, error));
    EXPECT_EQ(index, 42);
    EXPECT_EQ(spkm.IsMine(script), ISMINE_NO);
    EXPECT_FALSE(spkm.CheckDecryptionKey(KeyingMaterial(32, 1)));
    EXPECT_FALSE(spkm.Encrypt(KeyingMaterial(32, 1), nullptr));
    EXPECT_FALSE(spkm.TopUp());
    EXPECT_TRUE(spkm.MarkUnusedAddresses(script).empty());
    EXPECT_FALSE(spkm.SetupGeneration(true));
    // Unlike the refusals around it, an upgrade with nothing to do counts as success.
    EXPECT_TRUE(spkm.Upgrade(10500, 169900, error));
    // The clock is read before the call, so an answer of the current time passes even if a second
    // ticks over in between.
    const int64_t before = GetTimeSeconds();
    const std::optional<int64_t> oldest = spkm.GetOldestKeyPoolTime();
    ASSERT_TRUE(oldest.has_value());
    EXPECT_GE(*oldest, before);
    EXPECT_EQ(spkm.GetKeyPoolSize(), 0u);
    EXPECT_EQ(spkm.GetTimeFirstKey(), 0);
    EXPECT_EQ(spkm.GetMetadata(dest), nullptr);
    EXPECT_EQ(spkm.GetSolvingProvider(script), nullptr);
    SignatureData sigdata;
    EXPECT_FALSE(spkm.CanProvide(script, sigdata));
    std::string sig;
    EXPECT_EQ(spkm.SignMessage("m", PKHash(), sig), SigningOutcome::SIGN_FAILED);
    PartiallySignedTx psbt;
    EXPECT_EQ(spkm.FillPSBT(psbt, PrecomputedSighashData()), TransactionError::PSBT_MALFORMED);
    EXPECT_TRUE(spkm.GetID().IsNull());
}

TEST(ScriptPubKeyMan, LogLinesStartWithTheWalletName)
{
    // The capture has to exist before the first line is printed. Each check then looks for prefix
    // and formatted message as one string, so the single space between them is tested too.
    LogCapture log;
    wallet_test::TestWalletStorage named(MakeDummyStore(), "alice");
    BareManager a(named);
    a.WalletLogPrintf("keypool reserve %d\n", 7);
    wallet_test::TestWalletStorage unnamed(MakeDummyStore(), "");
    BareManager b(unnamed);
    b.WalletLogPrintf("keypool keep %d\n", 8);
    EXPECT_TRUE(log.Has("alice keypool reserve 7"));
    EXPECT_TRUE(log.Has("default wallet keypool keep 8"));
}

TEST(ScriptPubKeyMan, KeysOfScriptAnswersAnyScript)
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    // The script carries the full public key, so its id can be computed with the empty provider.
    const CScript p2pk = CScript() << std::vector<unsigned char>(pub.begin(), pub.end()) << OP_CHECKSIG;
    const std::vector<CKeyHash> ids = KeysOfScript(p2pk, g_empty_signing_provider);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0], pub.GetID());

    // Long scripts, bad pushes, nested wrappers and garbage keys.
    std::vector<CScript> odd;
    const std::vector<unsigned char> long_bytes(10'000, 0x51);
    odd.emplace_back(long_bytes.begin(), long_bytes.end());
    // Shaped like a witness key hash; the provider has no key for it.
    odd.push_back(CScript() << OP_0 << std::vector<unsigned char>(20, 0));
    // Shaped like a script hash, whose inner script the provider cannot supply.
    odd.push_back(CScript() << OP_HASH160 << std::vector<unsigned char>(20, 0) << OP_EQUAL);
    // A 1-of-2 multisig with keys of the right length, but 0x09 is no valid first byte for a
    // public key.
    odd.push_back(CScript() << OP_1 << std::vector<unsigned char>(33, 0x02) << std::vector<unsigned char>(33, 0x09) << OP_2 << OP_CHECKMULTISIG);
    // The opcode announces a four-byte length and the script ends there.
    odd.push_back(CScript() << OP_PUSHDATA4);
    for (const CScript& s : odd) EXPECT_NO_THROW(KeysOfScript(s, g_empty_signing_provider));
    // Starts from the valid script's bytes; the ids are dropped, since returning normally is the
    // whole test.
    robustness::ExerciseWith(std::vector<unsigned char>(p2pk.begin(), p2pk.end()), [](const std::vector<unsigned char>& bytes) {
        KeysOfScript(CScript(bytes.begin(), bytes.end()), g_empty_signing_provider);
    });
}
