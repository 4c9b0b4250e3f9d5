/*
 * Runs three wallet maintenance commands through the command table and compares their replies,
 * down to the exact JSON or the error code and text. The fixture adds a Berkeley-format legacy
 * wallet beside the descriptor wallet "w" of its base, and both are registered in the same
 * context. The wallet name given to Call picks the target: the seed and upgrade tests name
 * "legacy", while the flag test names none and so works on "w". State is then read from the wallet
 * objects themselves, to show that a command changed it or that a refusal left it alone.
 */
#include <test/walletrpc/wallet_rpc_fixture.h>

#include <key_io.h>
#include <test/util/wallet/tracking.h>
#include <wallet/features.h>
#include <wallet/legacy_spkm.h>
#include <wallet/records.h>

#include <gtest/gtest.h>

#include <string>

using namespace walletrpc_test;

namespace {

class UpgradeRpcTest : public WalletRpcTest
{
protected:
    std::shared_ptr<wallet::CWallet> m_legacy;

    void SetUp() override
    {
        // The base goes first: the legacy wallet needs its node, directory and context.
        WalletRpcTest::SetUp();
        m_setup->SetArg("-keypool", "3");
        m_legacy = wallet_test::MakeLegacyWallet(&m_node->Chain(), m_dir->path(), "legacy", wallet::DatabaseFormat::BERKELEY);
        ASSERT_TRUE(m_legacy);
        ASSERT_TRUE(wallet::AddWallet(m_context, m_legacy));
    }
    void TearDown() override
    {
        // Dropped before the base tears down the node and directory, so that this reference does
        // not keep the wallet alive beyond them.
        m_legacy.reset();
        WalletRpcTest::TearDown();
    }
    // The id is copied out under the wallet's lock, so values taken before and after a command can
    // be compared.
    CKeyHash SeedId()
    {
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        return m_legacy->GetLegacyScriptPubKeyMan()->GetHDChain().seed_id;
    }
};

TEST_F(UpgradeRpcTest, SetHdSeedRandomAndImported)
{
    const CKeyHash first = SeedId();
    ASSERT_TRUE(Call("sethdseed", Args(), "legacy").ok());
    const CKeyHash second = SeedId();
    EXPECT_NE(first, second);
    // With false as the first argument the seed must still change.
    ASSERT_TRUE(Call("sethdseed", Args(false), "legacy").ok());
    EXPECT_NE(SeedId(), second);

    CKey key;
    key.MakeNewKey(true);
    ASSERT_TRUE(Call("sethdseed", Args(true, EncodeSecret(key)), "legacy").ok());
    EXPECT_EQ(SeedId(), key.GetPubKey().GetID());

    // The same secret in the other compression is the same key.
    CKey uncompressed;
    // The two forms have different public keys and so different key ids; comparing the id of one
    // form alone would miss the match.
    uncompressed.Set(key.begin(), key.end(), false);
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {Args(true, EncodeSecret(uncompressed)), -5, "Already have this key (either as an HD seed or as a loose private key)"},
        {Args(true, EncodeSecret(key)), -5, "Already have this key (either as an HD seed or as a loose private key)"},
        {Args(true, "not a key"), -5, "Invalid private key"},
        {Args("yes"), -1, "JSON value is not a boolean as expected"},
    };
    for (const auto& c : cases) {
        const RpcOutcome out = Call("sethdseed", c.params, "legacy");
        EXPECT_EQ(out.code(), c.code) << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.params.write();
    }
    // None of the four refused calls may have replaced the seed.
    EXPECT_EQ(SeedId(), key.GetPubKey().GetID());

    const RpcOutcome descriptor = Call("sethdseed", Args(), "w");
    EXPECT_EQ(descriptor.code(), -4);
    EXPECT_EQ(descriptor.message(), "This type of wallet does not support this command");
}

TEST_F(UpgradeRpcTest, UpgradeWalletAnswers)
{
    RpcOutcome out = Call("upgradewallet", Args(), "legacy");
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.write(), "{\"wallet_name\":\"legacy\",\"previous_version\":169900,\"current_version\":169900,"
                                  "\"result\":\"Already at latest version. Wallet version unchanged.\"}");
    // A refused downgrade is still a successful call: the reason comes in the result's "error"
    // member, not as an RPC error.
    out = Call("upgradewallet", Args(40000), "legacy");
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.write(), "{\"wallet_name\":\"legacy\",\"previous_version\":169900,\"current_version\":169900,"
                                  "\"error\":\"Cannot downgrade wallet from version 169900 to version 40000. Wallet version unchanged.\"}");
    // The version must be a JSON number; the same digits as a string are refused.
    out = Call("upgradewallet", Args("169900"), "legacy");
    EXPECT_EQ(out.code(), -3);
    EXPECT_EQ(out.message(), "Expected type number, got string");
}

TEST_F(UpgradeRpcTest, SetWalletFlag)
{
    // The value is left out and counts as true.
    RpcOutcome out = Call("setwalletflag", Args("avoid_reuse"));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.write(),
              "{\"flag_name\":\"avoid_reuse\",\"flag_state\":true,\"warnings\":\"You need to rescan the blockchain in order to "
              "correctly mark used destinations in the past. Until this is done, some destinations may be considered unused, even "
              "if the opposite is the case.\"}");
    EXPECT_TRUE(m_wallet->IsWalletFlagSet(wallet::WALLET_FLAG_AVOID_REUSE));
    struct Case {
        UniValue params;
        std::string message;
    };
    // These rely on the flag set above. "blank" is a known name that cannot be changed, and names
    // are case-sensitive.
    const Case cases[] = {
        {Args("avoid_reuse"), "Wallet flag is already set to true: avoid_reuse"},
        {Args("avoid_reuse", true), "Wallet flag is already set to true: avoid_reuse"},
        {Args("blank"), "Wallet flag is immutable: blank"},
        {Args("Avoid_Reuse"), "Unknown wallet flag: Avoid_Reuse"},
    };
    for (const auto& c : cases) {
        out = Call("setwalletflag", c.params);
        EXPECT_EQ(out.code(), -8) << c.params.write();
        EXPECT_EQ(out.message(), c.message);
    }
    // Clearing the flag gives no "warnings" member.
    out = Call("setwalletflag", Args("avoid_reuse", false));
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.write(), "{\"flag_name\":\"avoid_reuse\",\"flag_state\":false}");
    EXPECT_FALSE(m_wallet->IsWalletFlagSet(wallet::WALLET_FLAG_AVOID_REUSE));
}

} // namespace
