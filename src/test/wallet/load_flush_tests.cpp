// The periodic flush of idle stores over the loaded wallets of a context,
// under mock time: a store is flushed once its change has rested for two
// seconds, not at one; a refused flush is tried again on the next run; a
// run that finds another still running does nothing.
#include <test/util/process_state.h>
#include <test/wallet/load_fixture.h>
#include <wallet/context.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace wallet;
using namespace wallet_test;

namespace {

/** A real store whose periodic flush is counted, answered as told, and can
 *  be held until released. */
class CountingDatabase : public WalletDatabase
{
    std::unique_ptr<WalletDatabase> m_inner;

public:
    std::atomic<int> periodic_flushes{0};
    std::atomic<bool> answer{true};
    std::promise<void> entered;
    std::shared_future<void> release;
    bool hold{false};

    explicit CountingDatabase(std::unique_ptr<WalletDatabase> inner) : m_inner(std::move(inner)) {}

    void Open() override { m_inner->Open(); }
    void AddRef() override { m_inner->AddRef(); }
    void RemoveRef() override { m_inner->RemoveRef(); }
    bool Rewrite(const char* skip = nullptr) override { return m_inner->Rewrite(skip); }
    bool Backup(const std::string& dest) const override { return m_inner->Backup(dest); }
    void Flush() override { m_inner->Flush(); }
    void Close() override { m_inner->Close(); }
    bool PeriodicFlush() override
    {
        ++periodic_flushes;
        if (hold) {
            entered.set_value();
            release.wait();
        }
        // The store's own answer (SQLite never needs one) is not the test's.
        (void)m_inner->PeriodicFlush();
        return answer;
    }
    void ReloadDbEnv() override { m_inner->ReloadDbEnv(); }
    std::string Filename() override { return m_inner->Filename(); }
    std::string Format() override { return m_inner->Format(); }
    std::unique_ptr<DatabaseBatch> MakeBatch(bool flush_on_close = true) override { return m_inner->MakeBatch(flush_on_close); }
};

class LoadFlushTest : public LoadTest
{
protected:
    WalletContext m_context;
    CountingDatabase* m_db{nullptr};

    void AddWalletOn(const fs::path& path)
    {
        auto db = std::make_unique<CountingDatabase>(Open(path));
        m_db = db.get();
        std::shared_ptr<CWallet> wallet = NewWallet(std::move(db));
        std::lock_guard lock(m_context.wallets_lock);
        m_context.loaded_wallets.push_back(wallet);
    }
    void Change()
    {
        WalletBatch batch(*m_db);
        ASSERT_TRUE(batch.WriteOrderPosNext(int64_t(m_db->m_update_counter) + 1));
    }
};

} // namespace

TEST_P(LoadFlushTest, FlushesOnceAfterTwoIdleSeconds)
{
    const int64_t t0 = 1700000000;
    MockTimeGuard time_guard(t0);
    AddWalletOn(NewPath());
    FlushIdleWalletDatabases(m_context);
    EXPECT_EQ(m_db->periodic_flushes, 0) << "nothing changed";

    Change();
    FlushIdleWalletDatabases(m_context); // sees the change now
    SetMockTime(t0 + 1);
    FlushIdleWalletDatabases(m_context);
    EXPECT_EQ(m_db->periodic_flushes, 0) << "one second of rest";

    m_db->answer = false;
    SetMockTime(t0 + 2);
    FlushIdleWalletDatabases(m_context);
    EXPECT_EQ(m_db->periodic_flushes, 1);
    m_db->answer = true;
    FlushIdleWalletDatabases(m_context);
    EXPECT_EQ(m_db->periodic_flushes, 2) << "a refused flush is tried again";
    SetMockTime(t0 + 10);
    FlushIdleWalletDatabases(m_context);
    EXPECT_EQ(m_db->periodic_flushes, 2) << "flushed already, no new change";

    // A burst of changes, seen on each run, is flushed once after it rests.
    for (int i = 0; i < 5; ++i) {
        Change();
        FlushIdleWalletDatabases(m_context);
    }
    SetMockTime(t0 + 11);
    FlushIdleWalletDatabases(m_context);
    EXPECT_EQ(m_db->periodic_flushes, 2);
    SetMockTime(t0 + 12);
    FlushIdleWalletDatabases(m_context);
    FlushIdleWalletDatabases(m_context);
    EXPECT_EQ(m_db->periodic_flushes, 3);
}

TEST_P(LoadFlushTest, OverlappingRunReturnsAtOnce)
{
    MockTimeGuard time_guard(1700000000);
    AddWalletOn(NewPath());
    Change();
    FlushIdleWalletDatabases(m_context);
    SetMockTime(1700000005);
    std::promise<void> release;
    m_db->release = release.get_future().share();
    m_db->hold = true;
    std::future<void> entered = m_db->entered.get_future();
    std::thread first([&] { FlushIdleWalletDatabases(m_context); });
    entered.wait();
    // The first run is inside the store's flush: this one must not wait.
    FlushIdleWalletDatabases(m_context);
    EXPECT_EQ(m_db->periodic_flushes, 1);
    release.set_value();
    first.join();
    m_db->hold = false;
    // The flag is clear again: later runs work (and find nothing to do).
    Change();
    FlushIdleWalletDatabases(m_context);
    SetMockTime(1700000010);
    FlushIdleWalletDatabases(m_context);
    EXPECT_EQ(m_db->periodic_flushes, 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, LoadFlushTest, ::testing::Values(DatabaseFormat::SQLITE, DatabaseFormat::BERKELEY), FormatParamName);
