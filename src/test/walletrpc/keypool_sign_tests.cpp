/*
 * Runs the key pool, address grouping and message signing commands against a legacy wallet. The
 * fixture sets the pool size and the timers first, then makes the wallet and adds it to the wallet
 * context, where Call finds it under the name "legacy". Tests check a reply's code and message,
 * then read the pool from the wallet object itself, so that a refused command is also shown to
 * have changed nothing. Tests that encrypt the wallet do so after their checks on the unencrypted
 * one, since encrypting leaves it locked.
 */
#include <test/walletrpc/wallet_rpc_fixture.h>

#include <common/signmessage.h>
#include <script/destination_io.h>
#include <test/util/wallet/tracking.h>
#include <wallet/legacy_spkm.h>
#include <wallet/records.h>

#include <gtest/gtest.h>

#include <string>

using namespace walletrpc_test;

namespace {

const std::string PASS = "pool passphrase";

class LegacyWalletRpcTest : public WalletRpcTest
{
protected:
    ManualRpcTimers m_timers;
    std::shared_ptr<wallet::CWallet> m_legacy;

    void SetUp() override
    {
        WalletRpcTest::SetUp();
        // Has to be set before the wallet is made: 4 external and 4 internal keys give the 8 that
        // the first test expects.
        m_setup->SetArg("-keypool", "4");
        InstallRPCTimerInterface(&m_timers);
        m_legacy = wallet_test::MakeLegacyWallet(&m_node->Chain(), m_dir->path(), "legacy", wallet::DatabaseFormat::BERKELEY);
        ASSERT_TRUE(m_legacy);
        ASSERT_TRUE(wallet::AddWallet(m_context, m_legacy));
    }
    void TearDown() override
    {
        RemoveRPCTimerInterface(&m_timers);
        // The wallet was made with the node's chain and the test's directory, which the base class
        // holds, so this reference goes before the base tears down.
        m_legacy.reset();
        WalletRpcTest::TearDown();
    }
    unsigned int PoolSize()
    {
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        return m_legacy->GetKeyPoolSize();
    }
    // Takes a key out of the pool, so the wallet holds its private key, and encodes it as a key
    // hash address, the kind signmessage accepts. If the pool gives no key, the test is marked
    // failed but goes on.
    std::string NewLegacyAddress()
    {
        CPubKey key;
        std::string error;
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        EXPECT_TRUE(m_legacy->GetKeyFromLegacyPool(key, error)) << error;
        return EncodeDestination(PKHash(key));
    }
};

TEST_F(LegacyWalletRpcTest, NewKeyPoolRenewsAndRefusesALockedWalletBeforeErasing)
{
    ASSERT_EQ(PoolSize(), 8u); // external and internal
    ASSERT_TRUE(Call("newkeypool", Args(), "legacy").ok());
    EXPECT_EQ(PoolSize(), 8u);

    ASSERT_TRUE(Call("encryptwallet", Args(PASS), "legacy").ok());
    const unsigned int before = PoolSize();
    const RpcOutcome locked = Call("newkeypool", Args(), "legacy");
    EXPECT_EQ(locked.code(), -13);
    EXPECT_EQ(locked.message(), "Error: Please enter the wallet passphrase with walletpassphrase first.");
    EXPECT_EQ(PoolSize(), before); // nothing erased

    ASSERT_TRUE(Call("walletpassphrase", Args(PASS, 60), "legacy").ok());
    ASSERT_TRUE(Call("newkeypool", Args(), "legacy").ok());
    EXPECT_EQ(PoolSize(), 8u);

    const RpcOutcome descriptor = Call("newkeypool", Args(), "w");
    EXPECT_EQ(descriptor.code(), -4);
    EXPECT_EQ(descriptor.message(), "This type of wallet does not support this command");
}

TEST_F(LegacyWalletRpcTest, KeypoolRefillErrorsAndSizes)
{
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    // -1 is a valid integer and reaches the command's own range check (-8). The others fail in the
    // conversion to int (-1): 2^31 is 2147483648, one above the largest 32-bit int.
    const Case cases[] = {
        {Args(-1), -8, "Invalid parameter, expected valid size."},
        {Args("5"), -1, "JSON value is not an integer as expected"},
        {Args(2.5), -1, "JSON integer out of range"},
        {Args(int64_t{1} << 31), -1, "JSON integer out of range"},
    };
    for (const auto& c : cases) {
        const RpcOutcome out = Call("keypoolrefill", c.params, "legacy");
        EXPECT_EQ(out.code(), c.code) << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.params.write();
    }
    EXPECT_TRUE(Call("keypoolrefill", Args(), "legacy").ok());
    EXPECT_TRUE(Call("keypoolrefill", Args(UniValue()), "legacy").ok());
    // The size counts per chain: 10 external plus 10 internal keys make 20.
    ASSERT_TRUE(Call("keypoolrefill", Args(10), "legacy").ok());
    EXPECT_EQ(PoolSize(), 20u);

    ASSERT_TRUE(Call("encryptwallet", Args(PASS), "legacy").ok());
    const unsigned int before = PoolSize();
    EXPECT_EQ(Call("keypoolrefill", Args(50), "legacy").code(), -13);
    EXPECT_EQ(PoolSize(), before);

    // A wallet whose managers cannot reach the size.
    auto blank = wallet_test::MakeLegacyWallet(&m_node->Chain(), m_dir->path(), "blank", wallet::DatabaseFormat::BERKELEY, false);
    ASSERT_TRUE(blank);
    ASSERT_TRUE(wallet::AddWallet(m_context, blank));
    // A target of 0 is already met, so this succeeds; 5 cannot be reached, and the command has to
    // report that instead of returning success.
    EXPECT_TRUE(Call("keypoolrefill", Args(0), "blank").ok());
    const RpcOutcome short_pool = Call("keypoolrefill", Args(5), "blank");
    EXPECT_EQ(short_pool.code(), -4);
    EXPECT_EQ(short_pool.message(), "Error refreshing keypool.");
}

TEST_F(LegacyWalletRpcTest, PrivateKeysDisabled)
{
    {
        std::lock_guard lock(m_legacy->m_wallet_mutex);
        m_legacy->SetWalletFlag(wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    }
    // The two commands treat the flag differently: keypoolrefill refuses with an error, while
    // newkeypool succeeds with a null result and leaves the pool alone.
    const RpcOutcome refill = Call("keypoolrefill", Args(), "legacy");
    EXPECT_EQ(refill.code(), -4);
    EXPECT_EQ(refill.message(), "Error: Private keys are disabled for this wallet");
    const unsigned int before = PoolSize();
    const RpcOutcome renew = Call("newkeypool", Args(), "legacy");
    EXPECT_TRUE(renew.ok());
    EXPECT_TRUE(renew.result.isNull());
    EXPECT_EQ(PoolSize(), before);
}

TEST_F(LegacyWalletRpcTest, ListAddressGroupingsOfAnEmptyWallet)
{
    const RpcOutcome out = Call("listaddressgroupings", Args(), "legacy");
    ASSERT_TRUE(out.ok()) << out.message();
    EXPECT_EQ(out.result.write(), "[]");
}

TEST_F(LegacyWalletRpcTest, SignMessageVerifiesAndRefusesOtherAddresses)
{
    const std::string address = NewLegacyAddress();
    for (const std::string message : {"my message", ""}) {
        const RpcOutcome out = Call("signmessage", Args(address, message), "legacy");
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(VerifyTextMessage(address, out.result.get_str(), message), TextVerifyResult::VERIFY_OK);
        // The same signature must fail for a text one character longer; for the empty message that
        // text is "x".
        EXPECT_EQ(VerifyTextMessage(address, out.result.get_str(), message + "x"), TextVerifyResult::VERIFY_NOT_SIGNED);
    }
    CKey foreign;
    // The key is compressed, as a version 0 witness key hash requires, and is never given to the
    // wallet. The cases use it twice: as a segwit address it is refused for its type (-3), as a
    // key hash address for the missing private key (-4).
    foreign.MakeNewKey(true);
    const std::string segwit = EncodeDestination(WitnessV0KeyHash(PKHash(foreign.GetPubKey())));
    struct Case {
        UniValue params;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {Args("not an address", "m"), -5, "Invalid address"},
        {Args(segwit, "m"), -3, "Address does not refer to key"},
        {Args(EncodeDestination(PKHash(foreign.GetPubKey())), "m"), -4, "Private key not available"},
        {Args(1, "m"), -1, "JSON value is not a string as expected"},
        {Args(address, 2), -1, "JSON value is not a string as expected"},
    };
    for (const auto& c : cases) {
        const RpcOutcome out = Call("signmessage", c.params, "legacy");
        EXPECT_EQ(out.code(), c.code) << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.params.write();
    }
    // Locked: -13 before the address is looked at.
    ASSERT_TRUE(Call("encryptwallet", Args(PASS), "legacy").ok());
    EXPECT_EQ(Call("signmessage", Args("not an address", "m"), "legacy").code(), -13);
}

} // namespace
