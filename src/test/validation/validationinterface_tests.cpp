// The validation event bus over a real scheduler thread: delivery order,
// registration from inside a call and from several threads, a throwing
// listener, and the queue operations once the thread is stopped.
#include <chain.h>
#include <consensus/validation.h>
#include <logging.h>
#include <scheduler.h>
#include <validationinterface.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

class Recorder : public CValidationInterface
{
public:
    explicit Recorder(std::string name, std::vector<std::string>* log, std::mutex* mu) : m_name{std::move(name)}, m_log{log}, m_mu{mu} {}
    void Note(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(*m_mu);
        m_log->push_back(m_name + ":" + what);
    }
    void BlockConnected(const std::shared_ptr<const CBlock>&, const CBlockIndex* index) override { Note("connected" + std::to_string(index->nHeight)); }
    void BlockChecked(const CBlock&, const BlockValidationState& state) override { Note("checked:" + state.ToString()); }
    void ChainStateFlushed(const CBlockLocator&) override { Note("flushed"); }

    std::string m_name;
    std::vector<std::string>* m_log;
    std::mutex* m_mu;
};

class ThrowingListener : public CValidationInterface
{
public:
    void ChainStateFlushed(const CBlockLocator&) override { throw std::runtime_error("listener failure"); }
    void BlockChecked(const CBlock&, const BlockValidationState&) override { throw 42; }
};

class BusFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_scheduler.serviceThread = std::thread([this] { m_scheduler.serviceQueue(); });
        MainSignalsInstance().AttachScheduler(m_scheduler);
    }
    void TearDown() override
    {
        m_scheduler.stop();
        MainSignalsInstance().RunQueuedCallbacksNow();
        RemoveAllValidationListeners();
        MainSignalsInstance().DetachScheduler();
    }
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_log;
    }

    CScheduler m_scheduler;
    std::mutex m_mu;
    std::vector<std::string> m_log;
    std::shared_ptr<const CBlock> m_block{std::make_shared<const CBlock>()};
};

TEST_F(BusFixture, QueuedEventsArriveInOrderAndImmediateOnesAtOnce)
{
    Recorder a{"a", &m_log, &m_mu}, b{"b", &m_log, &m_mu};
    RegisterValidationInterface(&a);
    RegisterValidationInterface(&b);
    RegisterValidationInterface(&a); // a second registration keeps one entry and its place

    CBlockIndex index1, index2;
    index1.nHeight = 1;
    index2.nHeight = 2;
    // Hold the queue so the immediate event provably overtakes the queued one.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    RunInValidationQueue([gate] { gate.wait(); });
    MainSignalsInstance().BlockConnected(m_block, &index1);
    MainSignalsInstance().BlockConnected(m_block, &index2);
    BlockValidationState state;
    state.Invalid(BlockValidationResult::BLOCK_MUTATED, "bad-txnmrklroot");
    MainSignalsInstance().BlockChecked(*m_block, state);
    EXPECT_EQ(Log(), (std::vector<std::string>{"a:checked:bad-txnmrklroot", "b:checked:bad-txnmrklroot"}));
    release.set_value();
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(Log(), (std::vector<std::string>{"a:checked:bad-txnmrklroot", "b:checked:bad-txnmrklroot", "a:connected1",
                                               "b:connected1", "a:connected2", "b:connected2"}));
    RemoveValidationListener(&a);
    RemoveValidationListener(&b);
}

TEST_F(BusFixture, ThrowingListenerIsSkippedAndLeavesItsEntrySound)
{
    Recorder before{"before", &m_log, &m_mu}, after{"after", &m_log, &m_mu};
    auto thrower = std::make_shared<ThrowingListener>();
    std::weak_ptr<ThrowingListener> watch = thrower;
    RegisterValidationInterface(&before);
    AddSharedValidationListener(thrower);
    RegisterValidationInterface(&after);

    // Hold the queue so the queued event is delivered after the immediate one.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    RunInValidationQueue([gate] { gate.wait(); });
    MainSignalsInstance().ChainStateFlushed(CBlockLocator{});
    MainSignalsInstance().BlockChecked(*m_block, BlockValidationState{});
    release.set_value();
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(Log(), (std::vector<std::string>{"before:checked:Valid", "after:checked:Valid", "before:flushed", "after:flushed"}));

    // The entry's count went back to 1 on the throwing path: one removal frees it.
    RemoveSharedValidationListener(thrower);
    thrower.reset();
    EXPECT_TRUE(watch.expired());
    RemoveValidationListener(&before);
    RemoveValidationListener(&after);
}

class SelfRemover : public CValidationInterface
{
public:
    explicit SelfRemover(std::atomic<int>* destroyed) : m_destroyed{destroyed} {}
    ~SelfRemover() override { m_destroyed->fetch_add(1); }
    void ChainStateFlushed(const CBlockLocator&) override
    {
        RemoveValidationListener(this);
        ++m_calls; // the object is still alive until this call returns
        m_seen_calls = m_calls;
    }
    std::atomic<int>* m_destroyed;
    int m_calls{0};
    static inline std::atomic<int> m_seen_calls{0};
};

TEST_F(BusFixture, SharedListenerRemovingItselfLivesUntilItsCallReturns)
{
    std::atomic<int> destroyed{0};
    AddSharedValidationListener(std::make_shared<SelfRemover>(&destroyed));
    MainSignalsInstance().ChainStateFlushed(CBlockLocator{});
    MainSignalsInstance().ChainStateFlushed(CBlockLocator{});
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(SelfRemover::m_seen_calls.load(), 1);
}

TEST_F(BusFixture, RegistrationFromSeveralThreadsDuringDelivery)
{
    std::atomic<int> flushes{0};
    class Counter : public CValidationInterface
    {
    public:
        explicit Counter(std::atomic<int>* n) : m_n{n} {}
        void ChainStateFlushed(const CBlockLocator&) override { m_n->fetch_add(1); }
        std::atomic<int>* m_n;
    };
    Counter stable{&flushes};
    RegisterValidationInterface(&stable);
    constexpr int kThreads = 4, kRounds = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                auto churn = std::make_shared<Counter>(&flushes);
                AddSharedValidationListener(churn);
                MainSignalsInstance().ChainStateFlushed(CBlockLocator{});
                RemoveSharedValidationListener(churn);
            }
        });
    }
    for (auto& th : threads) th.join();
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(MainSignalsInstance().QueuedCallbackCount(), 0u);
    // The stable listener saw every event; the churning ones some of them.
    EXPECT_GE(flushes.load(), kThreads * kRounds);
    RemoveValidationListener(&stable);
}

size_t CountLines(const std::string& needle)
{
    return TestLog().Count(needle);
}

TEST_F(BusFixture, EventLinesOnlyWithTheValidationCategory)
{
    const uint256 hash{std::vector<unsigned char>(32, 0x5a)};
    CBlockIndex tip;
    tip.nHeight = 7;
    tip.phashBlock = &hash;
    const std::string tip_hash = tip.GetBlockHash().ToString();
    GetLogger().DisableCategory(BCLog::VALIDATION);
    MainSignalsInstance().UpdatedBlockTip(&tip, nullptr, true);
    SyncWithValidationInterfaceQueue();
    EXPECT_EQ(CountLines("UpdatedBlockTip: new block hash=" + tip_hash), 0u);

    GetLogger().EnableCategory(BCLog::VALIDATION);
    MainSignalsInstance().UpdatedBlockTip(&tip, nullptr, true);
    MainSignalsInstance().ChainStateFlushed(CBlockLocator{});
    SyncWithValidationInterfaceQueue();
    GetLogger().DisableCategory(BCLog::VALIDATION);
    const std::string tip_line = "UpdatedBlockTip: new block hash=" + tip_hash + " fork block hash=null (in IBD=true)";
    EXPECT_EQ(CountLines("Enqueuing " + tip_line), 1u);
    EXPECT_EQ(CountLines(tip_line), 2u); // the enqueuing line and the delivery line
    EXPECT_EQ(CountLines("Enqueuing ChainStateFlushed: block hash=null"), 1u);
}

TEST(ValidationBusLifecycle, StoppedSchedulerKeepsCallbacksUntilRunOrDropped)
{
    std::atomic<int> ran{0};
    {
        CScheduler scheduler; // no thread services it
        MainSignalsInstance().AttachScheduler(scheduler);
        RunInValidationQueue([&] { ++ran; });
        RunInValidationQueue([&] { ++ran; });
        EXPECT_EQ(MainSignalsInstance().QueuedCallbackCount(), 2u);
        MainSignalsInstance().RunQueuedCallbacksNow();
        EXPECT_EQ(ran.load(), 2);
        RunInValidationQueue([&] { ++ran; });
        MainSignalsInstance().DetachScheduler();
        EXPECT_EQ(ran.load(), 2);
    }
    EXPECT_EQ(MainSignalsInstance().QueuedCallbackCount(), 0u);
    RemoveAllValidationListeners(); // nothing attached: no effect
}

} // namespace
