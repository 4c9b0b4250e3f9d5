// A load or a key-pool top-up that cannot get an allocation (its own, or
// the store library's): the load says
// it ran out of memory (never that the wallet is corrupted) and leaves the
// file as it was, so that it loads once the memory is there; the top-up ends
// with its "out of memory" error, keeps the indexes it stored and leaves a
// wallet that loads and tops up again. The failure is made at a named point
// of the work, on the thread that reaches it: thrown there, or a real
// allocation that cannot be had under a new handler that, like the node's,
// ends the process outside a recoverable scope.
#include <test/wallet/load_fixture.h>

#include <util/alloc_failure.h>
#include <util/crash_points.h>
#include <wallet/legacy_spkm.h>
#include <wallet/store_points.h>
#include <wallet/walletdb_load.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

using namespace wallet;
using namespace wallet_test;

namespace {

std::atomic<const char*> g_fail_point{nullptr};
std::atomic<int> g_fail_countdown{0};
std::atomic<bool> g_fail_for_real{false};

/** The hook: at the n-th reach of the armed point (on whatever thread),
 *  an allocation fails. */
#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator ends the process on an allocation it
// cannot make instead of calling the new handler: there the thrown failure
// stands in for the real one.
constexpr bool REAL_FAILURES = false;
#else
constexpr bool REAL_FAILURES = true;
#endif

void FailAllocationAt(const char* point)
{
    const char* armed = g_fail_point.load();
    if (armed == nullptr || std::strcmp(point, armed) != 0) return;
    if (g_fail_countdown.fetch_sub(1) != 1) return;
    if (REAL_FAILURES && g_fail_for_real.load()) {
        // No machine gives this: the new handler decides what follows.
        void* p = ::operator new(size_t{1} << 62);
        ::operator delete(p);
    }
    throw std::bad_alloc();
}

/** The process's handler as the node installs it: a failed allocation
 *  throws only inside a recoverable scope, else the process ends. */
void HandlerLikeTheNodes()
{
    if (util::AllocationFailureRecoverable()) throw std::bad_alloc();
    std::abort();
}

/** Arms the hook for its lifetime and installs the handler. */
class FailingAllocations
{
public:
    FailingAllocations(const char* point, int nth, bool for_real) : m_previous(std::set_new_handler(HandlerLikeTheNodes))
    {
        g_fail_countdown = nth;
        g_fail_for_real = for_real;
        g_fail_point = point;
        util::SetCrashPointHookForTesting(FailAllocationAt);
    }
    ~FailingAllocations()
    {
        util::SetCrashPointHookForTesting(nullptr);
        g_fail_point = nullptr;
        std::set_new_handler(m_previous);
    }
    /** Whether the armed reach came. */
    bool Reached() const { return g_fail_countdown.load() <= 0; }

private:
    std::new_handler m_previous;
};

class OutOfMemoryTest : public ::testing::Test
{
protected:
    TempDir m_dir{"korvane_oom"};
    ArgsManager m_args;

    void SetUp() override
    {
        GetLogger().m_ratelimit = false;
        util::SetCrashPointHookForTesting(nullptr);
        // Enough indexes that each range's expansion is shared out (the
        // key managers read the size of the process's arguments).
        g_args.ForceSetArg("-keypool", "300");
    }

    /** A new descriptor wallet (or legacy) at path with its full pool. */
    void MakeWallet(const fs::path& path, bool descriptors)
    {
        CWallet wallet(nullptr, "oom", m_args, OpenStore(path, DatabaseFormat::SQLITE));
        ASSERT_EQ(wallet.LoadFromDatabase(), WalletLoadStatus::Loaded);
        std::lock_guard lock(wallet.m_wallet_mutex);
        if (descriptors) {
            ASSERT_TRUE(wallet.AddWalletFlags(WALLET_FLAG_DESCRIPTORS));
            wallet.SetupDescriptorScriptPubKeyMans();
        } else {
            wallet.SetupLegacyScriptPubKeyMan();
            ASSERT_TRUE(wallet.GetLegacyScriptPubKeyMan()->SetupGeneration(/*force=*/true));
        }
        ASSERT_TRUE(wallet.TopUpKeyPool());
    }

    std::unique_ptr<CWallet> Open(const fs::path& path)
    {
        return std::make_unique<CWallet>(nullptr, "oom", m_args, OpenStore(path, DatabaseFormat::SQLITE));
    }
};

struct LoadCase {
    const char* name;
    const char* point;
    int nth;
    bool for_real;
};

TEST_F(OutOfMemoryTest, ALoadThatCannotGetItsMemorySaysSoAndLeavesTheFileToLoadLater)
{
    const LoadCase cases[] = {
        {"the first record", LOAD_POINT_RECORD, 1, false},
        {"a record late in the walk", LOAD_POINT_RECORD, 1500, false},
        {"a record late in the walk, a real allocation", LOAD_POINT_RECORD, 1500, true},
        {"a slice of a range's expansion", LOAD_POINT_EXPANSION, 3, false},
        {"a slice of a range's expansion, a real allocation", LOAD_POINT_EXPANSION, 3, true},
        {"the eighth slice of expansion, a real allocation", LOAD_POINT_EXPANSION, 8, true},
    };
    const fs::path path = m_dir.path() / "wallet";
    MakeWallet(path, /*descriptors=*/true);
    unsigned int pool_size = 0;
    {
        auto sound = Open(path);
        ASSERT_EQ(sound->LoadFromDatabase(), WalletLoadStatus::Loaded);
        pool_size = sound->GetKeyPoolSize();
    }
    ASSERT_GE(pool_size, 300u);
    RecordMap records;
    {
        auto db = OpenStore(path, DatabaseFormat::SQLITE);
        records = ReadAllRecords(*db);
    }
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        {
            auto wallet = Open(path);
            FailingAllocations failing(c.point, c.nth, c.for_real);
            EXPECT_EQ(wallet->LoadFromDatabase(), WalletLoadStatus::OutOfMemory);
            EXPECT_TRUE(failing.Reached());
        }
        EXPECT_GE(log.Count("out of memory while loading"), 1u);
        EXPECT_EQ(log.Count("corrupt"), 0u);
        {
            auto db = OpenStore(path, DatabaseFormat::SQLITE);
            EXPECT_EQ(ReadAllRecords(*db), records);
        }
        auto wallet = Open(path);
        EXPECT_EQ(wallet->LoadFromDatabase(), WalletLoadStatus::Loaded);
        EXPECT_EQ(wallet->GetKeyPoolSize(), pool_size);
    }
}

TEST_F(OutOfMemoryTest, TheErrorOfALoadOutOfMemoryNamesTheFileAndNoDamage)
{
    const std::string text = OutOfMemoryLoadText("w.dat");
    EXPECT_NE(text.find("w.dat"), std::string::npos);
    EXPECT_NE(text.find("out of memory"), std::string::npos);
    EXPECT_EQ(text.find("corrupt"), std::string::npos);
}

struct TopUpCase {
    const char* name;
    bool descriptors;
    int nth;
    bool for_real;
};

TEST_F(OutOfMemoryTest, ARefillThatCannotGetItsMemoryFailsTheCallAndTheWalletGoesOn)
{
    const TopUpCase cases[] = {
        {"descriptors, the first index", true, 1, false},
        {"descriptors, an index well into the refill", true, 700, true},
        {"legacy, the first key", false, 1, false},
        {"legacy, a key well into the refill", false, 400, true},
    };
    for (const TopUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = m_dir.path() / (std::string("topup") + (c.descriptors ? "d" : "l") + std::to_string(c.nth));
        MakeWallet(path, c.descriptors);
        {
            auto wallet = Open(path);
            ASSERT_EQ(wallet->LoadFromDatabase(), WalletLoadStatus::Loaded);
            std::string what;
            {
                FailingAllocations failing(TOPUP_POINT_INDEX, c.nth, c.for_real);
                try {
                    wallet->TopUpKeyPool(900);
                } catch (const std::runtime_error& e) {
                    what = e.what();
                }
                EXPECT_TRUE(failing.Reached());
            }
            EXPECT_NE(what.find("out of memory"), std::string::npos) << what;
            // The same wallet, with the memory back, refills.
            EXPECT_TRUE(wallet->TopUpKeyPool(900));
            EXPECT_GE(wallet->GetKeyPoolSize(), 900u);
        }
        auto wallet = Open(path);
        EXPECT_EQ(wallet->LoadFromDatabase(), WalletLoadStatus::Loaded);
        EXPECT_GE(wallet->GetKeyPoolSize(), 900u);
    }
}

TEST_F(OutOfMemoryTest, ARefillStoppedByMemoryLeavesAFileThatLoadsAndRefills)
{
    for (const bool descriptors : {true, false}) {
        SCOPED_TRACE(descriptors ? "descriptors" : "legacy");
        const fs::path path = m_dir.path() / (descriptors ? "stopped_d" : "stopped_l");
        MakeWallet(path, descriptors);
        {
            auto wallet = Open(path);
            ASSERT_EQ(wallet->LoadFromDatabase(), WalletLoadStatus::Loaded);
            FailingAllocations failing(TOPUP_POINT_INDEX, 500, /*for_real=*/true);
            EXPECT_THROW(wallet->TopUpKeyPool(900), std::runtime_error);
        }
        auto wallet = Open(path);
        ASSERT_EQ(wallet->LoadFromDatabase(), WalletLoadStatus::Loaded);
        EXPECT_TRUE(wallet->TopUpKeyPool(900));
        EXPECT_GE(wallet->GetKeyPoolSize(), 900u);
    }
}

/** Caps the store library's heap, process-wide, for its lifetime: past it
 *  the library's steps fail as out of memory. */
class StoreHeapLimit
{
public:
    explicit StoreHeapLimit(sqlite3_int64 more) { sqlite3_hard_heap_limit64(sqlite3_memory_used() + more); }
    ~StoreHeapLimit() { sqlite3_hard_heap_limit64(0); }
};

TEST_F(OutOfMemoryTest, AStoreThatCannotGetMemoryFailsALoadAndARefillAsOutOfMemory)
{
    sqlite3_hard_heap_limit64(0);
    const fs::path path = m_dir.path() / "store";
    MakeWallet(path, /*descriptors=*/true);
    {
        LogCapture log;
        auto wallet = Open(path);
        {
            StoreHeapLimit limit(16 * 1024);
            EXPECT_EQ(wallet->LoadFromDatabase(), WalletLoadStatus::OutOfMemory);
        }
        EXPECT_GE(log.Count("out of memory while loading"), 1u);
    }
    auto wallet = Open(path);
    ASSERT_EQ(wallet->LoadFromDatabase(), WalletLoadStatus::Loaded);
    std::string what;
    {
        StoreHeapLimit limit(16 * 1024);
        try {
            wallet->TopUpKeyPool(2000);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
    }
    EXPECT_NE(what.find("TopUp: out of memory"), std::string::npos) << what;
    EXPECT_TRUE(wallet->TopUpKeyPool(2000));
    wallet.reset();
    auto reloaded = Open(path);
    EXPECT_EQ(reloaded->LoadFromDatabase(), WalletLoadStatus::Loaded);
    EXPECT_GE(reloaded->GetKeyPoolSize(), 2000u);
}

} // namespace
