/*
 * Drives the wallet encryption calls over RPC: encrypting, unlocking for a time, locking and
 * changing the passphrase. Relock tasks go to a manual timer that fires only when a test runs it,
 * so the tests decide the order in which tasks and calls meet. The state compared after each step
 * is whether the wallet is locked and its relock time, where 0 means that no relock is due. The
 * remaining tests cover the order of the checks, failure to schedule a relock, a wallet unloaded
 * before its task runs, and passphrases in the log.
 */
#include <test/walletrpc/wallet_rpc_fixture.h>

#include <logging.h>
#include <test/util/log_capture.h>
#include <util/time.h>
#include <wallet/records.h>

#include <gtest/gtest.h>

#include <string>

using namespace walletrpc_test;

namespace {

const std::string PASS = "correct horse battery staple";
const std::string ENCRYPTED_REPLY =
    "wallet encrypted; The keypool has been flushed and a new HD seed was generated (if you are using HD). You need to make a new backup.";

// Replaces the RPC timers with manual ones for the length of a test. TearDown unregisters them
// before they are destroyed and returns the clock to real time, since both settings are global and
// would leak into later tests.
class EncryptionRpcTest : public WalletRpcTest
{
protected:
    ManualRpcTimers m_timers;

    void SetUp() override
    {
        WalletRpcTest::SetUp();
        InstallRPCTimerInterface(&m_timers);
    }
    void TearDown() override
    {
        RemoveRPCTimerInterface(&m_timers);
        SetMockTime(0);
        WalletRpcTest::TearDown();
    }
    // Encrypts the default wallet with PASS, which leaves it locked. A fatal failure here ends
    // only this helper, and the calling test goes on.
    void Encrypt()
    {
        const RpcOutcome out = Call("encryptwallet", Args(PASS));
        ASSERT_TRUE(out.ok()) << out.message();
        EXPECT_EQ(out.result.get_str(), ENCRYPTED_REPLY);
    }
    // Takes the wallet mutex for the one read, as does RelockTime, so tests can call both between
    // RPC calls without holding it.
    bool Locked()
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->IsLocked();
    }
    int64_t RelockTime()
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        return m_wallet->m_relock_time;
    }
};

TEST_F(EncryptionRpcTest, EncryptUnlockRelockAndLock)
{
    // A fixed clock makes the relock times exact: a timeout of 60 gives 1,700,000,060.
    SetMockTime(1'700'000'000);
    Encrypt();
    EXPECT_EQ(ENCRYPTED_REPLY.size(), 132u);
    EXPECT_TRUE(Locked());
    EXPECT_EQ(RelockTime(), 0);

    ASSERT_TRUE(Call("walletpassphrase", Args(PASS, 60)).ok());
    EXPECT_FALSE(Locked());
    EXPECT_EQ(RelockTime(), 1'700'000'060);
    // Timer delays are in milliseconds, while the RPC timeout and the relock time are in seconds.
    EXPECT_EQ(m_timers.PendingDelays(), std::vector<int64_t>{60'000});

    // A second unlock replaces the first's time and task; the timeout is capped.
    ASSERT_TRUE(Call("walletpassphrase", Args(PASS, int64_t{1'000'000'000'000})).ok());
    // The cap of 100,000,000 seconds applies to the relock time and the delay alike. In
    // milliseconds that is 100,000,000,000, too much for 32 bits, hence the int64_t below.
    EXPECT_EQ(RelockTime(), 1'700'000'000 + 100'000'000);
    EXPECT_EQ(m_timers.PendingDelays(), std::vector<int64_t>{int64_t{100'000'000} * 1000});

    // A wrong passphrase leaves the unlock and its relock time in force.
    const RpcOutcome wrong = Call("walletpassphrase", Args("not it", 10));
    EXPECT_EQ(wrong.code(), -14);
    EXPECT_EQ(wrong.message(), "Error: The wallet passphrase entered was incorrect.");
    EXPECT_FALSE(Locked());
    EXPECT_EQ(RelockTime(), 1'700'000'000 + 100'000'000);

    // The mock clock has not moved, so the task does not wait for the time to come: it locks
    // because the wallet still holds the relock time it was scheduled for.
    m_timers.RunAll();
    EXPECT_TRUE(Locked());
    EXPECT_EQ(RelockTime(), 0);

    // After walletlock an older task finds its time superseded and does nothing.
    ASSERT_TRUE(Call("walletpassphrase", Args(PASS, 0)).ok());
    ASSERT_TRUE(Call("walletlock", Args()).ok());
    EXPECT_TRUE(Locked());
    ASSERT_TRUE(Call("walletpassphrase", Args(PASS, 30)).ok());
    {
        // Simulate the walletlock-then-unlock race: a task for another time.
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // The task was made for 1,700,000,030 and the wallet now says 1,700,000,031. The task must
        // take this for a newer unlock and leave it alone.
        m_wallet->m_relock_time += 1;
    }
    m_timers.RunAll();
    EXPECT_FALSE(Locked());
    ASSERT_TRUE(Call("walletlock", Args()).ok());
    EXPECT_TRUE(Call("walletlock", Args()).ok()); // already locked: fine
    EXPECT_EQ(RelockTime(), 0);
}

// A successful change keeps an unlocked wallet unlocked until the same relock time, while a failed
// one leaves it locked even though it was unlocked before.
TEST_F(EncryptionRpcTest, PassphraseChangeKeepsTheLockState)
{
    Encrypt();
    ASSERT_TRUE(Call("walletpassphrase", Args(PASS, 600)).ok());
    // Read before the change, because this test runs on the real clock and has no fixed number to
    // compare with.
    const int64_t relock = RelockTime();
    ASSERT_TRUE(Call("walletpassphrasechange", Args(PASS, "new one")).ok());
    EXPECT_FALSE(Locked());
    EXPECT_EQ(RelockTime(), relock);
    // Wrong old passphrase: -14 and locked afterwards.
    EXPECT_EQ(Call("walletpassphrasechange", Args(PASS, "other")).code(), -14);
    EXPECT_TRUE(Locked());
    EXPECT_EQ(Call("walletpassphrase", Args(PASS, 10)).code(), -14);
    EXPECT_TRUE(Call("walletpassphrase", Args("new one", 10)).ok());
}

// Many rows contain two mistakes at once, and the expected error shows which check comes first.
// The two tables are split by Encrypt, as the same call fails differently on either side of it.
TEST_F(EncryptionRpcTest, ErrorsInCheckOrder)
{
    struct Case {
        const char* method;
        UniValue params;
        int code;
        std::string message;
    };
    const std::string unencrypted = "Error: running with an unencrypted wallet, but ";
    // On an unencrypted wallet the state is reported before the arguments are judged: a timeout of
    // -1 gets the same answer as 10. Texts with a NUL are built with an explicit length, or they
    // would end at the NUL and the case would test nothing.
    const Case before[] = {
        {"walletpassphrase", Args(PASS, 10), -15, unencrypted + "walletpassphrase was called."},
        {"walletpassphrase", Args(PASS, -1), -15, unencrypted + "walletpassphrase was called."},
        {"walletlock", Args(), -15, unencrypted + "walletlock was called."},
        {"walletpassphrasechange", Args(PASS, "x"), -15, unencrypted + "walletpassphrasechange was called."},
        {"encryptwallet", Args(""), -8, "passphrase cannot be empty"},
        {"encryptwallet", Args(1), -1, "JSON value is not a string as expected"},
        {"encryptwallet", Args(std::string("long passphrase\0tail", 20)), -8, "passphrase cannot contain a NUL character"},
        {"encryptwallet", Args(std::string("\0", 1)), -8, "passphrase cannot contain a NUL character"},
    };
    for (const auto& c : before) {
        const RpcOutcome out = Call(c.method, c.params);
        EXPECT_EQ(out.code(), c.code) << c.method << " " << c.params.write();
        EXPECT_EQ(out.message(), c.message) << c.method << " " << c.params.write();
    }
    {
        // The inner block releases the mutex before Encrypt goes through RPC.
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        EXPECT_FALSE(m_wallet->HasEncryptionKeys()); // refusals changed nothing
    }
    Encrypt();
    // A negative timeout is reported ahead of an empty or wrong passphrase, and a NUL is refused
    // even when the text before it is the right passphrase. At 262,144 characters the call fails
    // with std::bad_alloc; one character fewer gets as far as the passphrase check and is answered
    // with -14 at the end.
    const Case after[] = {
        {"encryptwallet", Args(PASS), -15, "Error: running with an encrypted wallet, but encryptwallet was called."},
        {"walletpassphrase", Args(1, 10), -1, "JSON value is not a string as expected"},
        {"walletpassphrase", Args(PASS, "10"), -1, "JSON value is not an integer as expected"},
        {"walletpassphrase", Args(PASS, 60.5), -1, "JSON integer out of range"},
        {"walletpassphrase", Args("", -1), -8, "Timeout cannot be negative."},
        {"walletpassphrase", Args("wrong", -1), -8, "Timeout cannot be negative."},
        {"walletpassphrase", Args("", 10), -8, "passphrase cannot be empty"},
        {"walletpassphrase", Args(PASS + std::string("\0", 1), 10), -8, "passphrase cannot contain a NUL character"},
        {"walletpassphrase", Args(std::string(PASS.data(), 4) + std::string("\0", 1) + PASS.substr(4), 10), -8,
         "passphrase cannot contain a NUL character"},
        {"walletpassphrasechange", Args(PASS, ""), -8, "passphrase cannot be empty"},
        {"walletpassphrasechange", Args(PASS, std::string("a\0b", 3)), -8, "passphrase cannot contain a NUL character"},
        {"walletpassphrasechange", Args(std::string("a\0b", 3), "new"), -8, "passphrase cannot contain a NUL character"},
        {"walletpassphrasechange", Args(PASS, 5), -1, "JSON value is not a string as expected"},
        {"walletpassphrase", Args(std::string(262144, 'a'), 10), -1, "std::bad_alloc"},
        {"walletpassphrasechange", Args(PASS, std::string(262144, 'a')), -1, "std::bad_alloc"},
    };
    for (const auto& c : after) {
        const RpcOutcome out = Call(c.method, c.params);
        // The parameters are cut to 80 characters, since two rows carry 262,144 of them.
        EXPECT_EQ(out.code(), c.code) << c.method << " " << c.params.write().substr(0, 80);
        EXPECT_EQ(out.message(), c.message) << c.method << " " << c.params.write().substr(0, 80);
        // Checked after each row, so that a refusal which unlocks the wallet or sets a relock time
        // is blamed on the right request.
        EXPECT_TRUE(Locked());
        EXPECT_EQ(RelockTime(), 0);
    }
    // Nothing changed: the passphrase is still the first.
    EXPECT_TRUE(Call("walletpassphrase", Args(PASS, 10)).ok());
    // A passphrase of exactly 262143 characters fits one locked block.
    EXPECT_EQ(Call("walletpassphrase", Args(std::string(262143, 'a'), 10)).code(), -14);
}

TEST_F(EncryptionRpcTest, NoPrivateKeysNothingToEncrypt)
{
    {
        std::lock_guard lock(m_wallet->m_wallet_mutex);
        // The flag is set directly on the wallet, and the block gives the mutex back before the
        // call.
        m_wallet->SetWalletFlag(wallet::WALLET_FLAG_DISABLE_PRIVATE_KEYS);
    }
    const RpcOutcome out = Call("encryptwallet", Args(PASS));
    EXPECT_EQ(out.code(), -16);
    EXPECT_EQ(out.message(), "Error: wallet does not contain private keys, nothing to encrypt.");
}

TEST_F(EncryptionRpcTest, FailedRelockSchedulingLeavesTheWalletLocked)
{
    Encrypt();
    // With no timer registered the relock cannot be scheduled. The passphrase is right, so the
    // call must not leave the wallet open with nothing due to close it.
    RemoveRPCTimerInterface(&m_timers);
    const RpcOutcome out = Call("walletpassphrase", Args(PASS, 60));
    EXPECT_EQ(out.code(), -32603);
    EXPECT_EQ(out.message(), "No timer handler registered for RPC");
    EXPECT_TRUE(Locked());
    EXPECT_EQ(RelockTime(), 0);
}

TEST_F(EncryptionRpcTest, UnloadedWalletsTaskDoesNothingAndNamesAreTheWallets)
{
    // Calls without a wallet name go to the fixture's own wallet; the third argument of Call picks
    // this one.
    auto other = AddDescriptorWallet("second wallet");
    ASSERT_TRUE(other);
    Encrypt();
    ASSERT_TRUE(Call("encryptwallet", Args(PASS), "second wallet").ok());
    ASSERT_TRUE(Call("walletpassphrase", Args(PASS, 100), "second wallet").ok());
    ASSERT_TRUE(Call("walletpassphrase", Args(PASS, 200)).ok());
    // Two wallets, two independent tasks.
    EXPECT_EQ(m_timers.PendingDelays().size(), 2u);
    wallet::RemoveWallet(m_context, other, std::nullopt);
    // The test's own reference has to go as well, or it would keep the wallet alive and the task
    // would still find it.
    other.reset();
    m_timers.RunAll();
    // The other wallet's task, which had lost its target, did not keep this wallet's task from
    // locking it.
    EXPECT_TRUE(Locked());
}

TEST_F(EncryptionRpcTest, PassphrasesReachNoLogLine)
{
    // All categories are switched on so that debug lines are captured too, and off again after the
    // last call because the logger is shared by the whole process.
    GetLogger().EnableCategory(BCLog::ALL);
    LogCapture log;
    Encrypt();
    ASSERT_TRUE(Call("walletpassphrase", Args(PASS, 60)).ok());
    ASSERT_TRUE(Call("walletpassphrasechange", Args(PASS, "second secret phrase")).ok());
    // The three texts cover different paths: a correct passphrase, a newly set one and a rejected
    // one.
    EXPECT_EQ(Call("walletpassphrase", Args("third secret phrase", 60)).code(), -14);
    ASSERT_TRUE(Call("walletlock", Args()).ok());
    GetLogger().DisableCategory(BCLog::ALL);
    const std::string text = log.Text();
    EXPECT_FALSE(text.empty()); // the capture sees this test's lines
    EXPECT_EQ(text.find(PASS), std::string::npos);
    EXPECT_EQ(text.find("second secret phrase"), std::string::npos);
    EXPECT_EQ(text.find("third secret phrase"), std::string::npos);
}

} // namespace
