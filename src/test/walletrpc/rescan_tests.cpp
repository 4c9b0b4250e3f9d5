// rescanblockchain, abortrescan and abandontransaction on a confidential
// chain in process: a rescan finds what the wallet missed, its height
// checks, one scan per wallet, a stop asked for as the scan starts ends it
// with "Rescan aborted.", a stop is taken only once the scan counts as
// running, a held scan (the test-only hold) runs until stopped, and
// abandoning what left the mempool.
#include <test/walletrpc/history_fixture.h>

#include <txmempool.h>
#include <validation.h>
#include <validationinterface.h>
#include <wallet/rescan.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace walletrpc_test;

namespace {

class RescanTest : public HistoryTest
{
protected:
    std::shared_ptr<wallet::CWallet> m_wallet;

    void SetUp() override
    {
        HistoryTest::SetUp();
        if (HasFatalFailure()) return;
        m_wallet = AddWallet("w");
        ASSERT_TRUE(m_wallet);
    }
    void TearDown() override
    {
        m_wallet.reset();
        HistoryTest::TearDown();
    }

    /** A payment the wallet does not hear of: it is told only that it has
     *  seen the block. */
    uint256 MissedPayment(CAmount amount)
    {
        const std::string address = NewAddress(*m_wallet, false);
        m_wallet->m_chain_notifications_handler.reset();
        const uint256 txid = PayTo(address, amount);
        {
            std::lock_guard lock(m_wallet->m_wallet_mutex);
            m_wallet->SetLastBlockProcessed(m_node->Height(), m_node->TipHash());
        }
        wallet_test::ListenToChain(m_wallet);
        return txid;
    }
    CAmount Balance() { return Units(Ok("getbalance", Args("*", 0, false, false, m_pegged.GetHex()))); }
};

} // namespace

TEST_F(RescanTest, FindsWhatTheWalletMissed)
{
    m_node->Mine(wallet_test::ForeignScript(), 3);
    const uint256 missed = MissedPayment(2 * COIN);
    EXPECT_EQ(Balance(), 0);
    const int tip = m_node->Height();
    // One block, the one before the payment's: nothing found.
    const UniValue one = Ok("rescanblockchain", Args(tip - 1, tip - 1));
    EXPECT_EQ(one["start_height"].getInt<int>(), tip - 1);
    EXPECT_EQ(one["stop_height"].getInt<int>(), tip - 1);
    EXPECT_EQ(Balance(), 0);

    const UniValue all = Ok("rescanblockchain", Args());
    EXPECT_EQ(all.getKeys(), (std::vector<std::string>{"start_height", "stop_height"}));
    EXPECT_EQ(all["start_height"].getInt<int>(), 0);
    EXPECT_EQ(all["stop_height"].getInt<int>(), tip);
    EXPECT_EQ(Balance(), 2 * COIN);
    EXPECT_EQ(Ok("gettransaction", Args(missed.GetHex()))["confirmations"].getInt<int>(), 1);
    // The slot is free again.
    EXPECT_FALSE(m_wallet->m_scanning_wallet);
}

TEST_F(RescanTest, AStopAskedForAsTheScanStartsEndsIt)
{
    EXPECT_FALSE(Ok("abortrescan", Args()).get_bool());
    // A stop left over from before does not touch a new scan.
    m_wallet->m_abort_rescan = true;
    EXPECT_TRUE(Ok("rescanblockchain", Args()).isObject());

    std::vector<std::pair<int, std::string>> inside;
    bool asked = false;
    boost::signals2::scoped_connection hook = m_wallet->ShowProgress.connect([&](const std::string&, int progress) {
        if (progress != 0 || asked) return;
        asked = true;
        // Another scan is refused at once; the stop is taken once.
        const RpcOutcome second = Call("rescanblockchain", Args());
        inside.emplace_back(second.code(), second.message());
        inside.emplace_back(0, Ok("abortrescan", Args()).write());
        inside.emplace_back(0, Ok("abortrescan", Args()).write());
    });
    const RpcOutcome outcome = Call("rescanblockchain", Args());
    EXPECT_EQ(outcome.code(), -1);
    EXPECT_EQ(outcome.message(), "Rescan aborted.");
    EXPECT_EQ(inside, (std::vector<std::pair<int, std::string>>{
                          {-4, "Wallet is currently rescanning. Abort existing rescan or wait."}, {0, "true"}, {0, "false"}}));
    EXPECT_FALSE(m_wallet->m_scanning_wallet);
    hook.disconnect();
    EXPECT_TRUE(Ok("rescanblockchain", Args()).isObject());
}

// A scan whose reservation has not yet cleared the previous stop is not yet
// running for abortrescan: a stop it answered true for would be cleared.
TEST_F(RescanTest, AStopIsTakenOnlyOnceTheScanCountsAsRunning)
{
    m_wallet->m_scanning_wallet = true;
    m_wallet->m_scanning_start = 0;
    EXPECT_FALSE(Ok("abortrescan", Args()).get_bool());
    EXPECT_FALSE(Ok("getwalletinfo", Args())["scanning"].isObject());
    EXPECT_FALSE(m_wallet->m_abort_rescan);
    m_wallet->m_scanning_wallet = false;
    {
        wallet::RescanReservation reserver(*m_wallet);
        ASSERT_TRUE(reserver.reserve());
        EXPECT_NE(m_wallet->m_scanning_start, 0);
        EXPECT_TRUE(Ok("getwalletinfo", Args())["scanning"].isObject());
    }
    EXPECT_EQ(m_wallet->m_scanning_start, 0);
    EXPECT_FALSE(m_wallet->m_scanning_wallet);
}

// With the test-only hold, a scan stops after its first block until it is
// stopped: it cannot end before the stop arrives, however slow the caller.
TEST_F(RescanTest, AHeldScanRunsUntilStopped)
{
    while (m_node->Height() < 3) m_node->Mine(wallet_test::ForeignScript());
    m_wallet->WaitUntilSyncedWithChain();
    struct Hold {
        Hold() { wallet::SetRescanHoldForTesting(true); }
        ~Hold() { wallet::SetRescanHoldForTesting(false); }
    } hold;
    std::optional<RpcOutcome> outcome;
    std::atomic<bool> ended{false};
    std::thread scan([&] {
        outcome = Call("rescanblockchain", Args());
        ended = true;
    });
    while (!ended && !Ok("getwalletinfo", Args())["scanning"].isObject()) std::this_thread::sleep_for(std::chrono::milliseconds{5});
    // Held: still running a while later, with blocks left to scan.
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
    EXPECT_TRUE(m_wallet->m_scanning_wallet);
    EXPECT_TRUE(Ok("abortrescan", Args()).get_bool());
    scan.join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->code(), -1);
    EXPECT_EQ(outcome->message(), "Rescan aborted.");
    EXPECT_FALSE(m_wallet->m_scanning_wallet);
}

TEST_F(RescanTest, AbandonsWhatLeftTheMempool)
{
    const uint256 funding = PayTo(NewAddress(*m_wallet, false), 2 * COIN);
    const auto spend = Spend(*m_wallet, COutPoint(funding, 0), {{wallet_test::ForeignScript(), COIN}, {ChangeScript(*m_wallet), COIN - 100'000}}, 100'000);
    ASSERT_TRUE(spend);
    const std::string txid = spend->GetHash().GetHex();
    EXPECT_EQ(Call("abandontransaction", Args(txid)).message(), "Transaction not eligible for abandonment");
    EXPECT_EQ(Call("abandontransaction", Args(funding.GetHex())).message(), "Transaction not eligible for abandonment");
    // The node tells its wallets of removals as a running node does.
    m_node->Mempool().SetRemovalNotifier([](const SharedTransaction& tx, MemPoolRemovalReason reason, uint64_t sequence) {
        MainSignalsInstance().TransactionRemovedFromMempool(tx, reason, sequence);
    });
    {
        ChainLock lock(g_chain_lock);
        std::lock_guard<std::recursive_mutex> pool_lock(m_node->Mempool().m_pool_lock);
        m_node->Mempool().RemoveWithDescendants(*spend, MemPoolRemovalReason::EXPIRY);
    }
    SyncWithValidationInterfaceQueue();
    EXPECT_FALSE(m_node->InMempool(spend->GetHash()));
    EXPECT_TRUE(Ok("abandontransaction", Args(txid)).isNull());
    EXPECT_EQ(Balance(), 2 * COIN);
    const UniValue details = Ok("gettransaction", Args(txid))["details"];
    ASSERT_EQ(details.size(), 1u);
    EXPECT_TRUE(details[0]["abandoned"].get_bool());
    // Already abandoned: nothing more to do, no error.
    EXPECT_TRUE(Ok("abandontransaction", Args(txid)).isNull());
}

TEST_F(RescanTest, Refusals)
{
    m_node->Mine(wallet_test::ForeignScript(), 2);
    const int tip = m_node->Height();
    struct Case {
        std::string method;
        UniValue params;
        int code;
        std::string message;
    };
    const std::vector<Case> cases{
        {"rescanblockchain", Args(-1), -8, "Invalid start_height"},
        {"rescanblockchain", Args(tip + 1), -8, "Invalid start_height"},
        {"rescanblockchain", Args(0, -1), -8, "Invalid stop_height"},
        {"rescanblockchain", Args(0, tip + 1), -8, "Invalid stop_height"},
        {"rescanblockchain", Args(2, 1), -8, "stop_height must be greater than start_height"},
        {"rescanblockchain", Args("1"), -1, "JSON value is not an integer as expected"},
        {"abandontransaction", Args("00"), -8, "txid must be of length 64 (not 2, for '00')"},
        {"abandontransaction", Args(std::string(64, '1')), -5, "Invalid or non-wallet transaction id"},
        {"abortrescan", Args(1), -1, ""},
    };
    for (const Case& c : cases) {
        const RpcOutcome outcome = Call(c.method, c.params);
        EXPECT_EQ(outcome.code(), c.code) << c.method << " " << c.params.write();
        if (c.message.empty()) {
            EXPECT_EQ(outcome.message().rfind(c.method, 0), 0u) << outcome.message();
        } else {
            EXPECT_EQ(outcome.message(), c.message) << c.method << " " << c.params.write();
        }
    }
    // Every refusal gave the slot back.
    EXPECT_FALSE(m_wallet->m_scanning_wallet);
}
