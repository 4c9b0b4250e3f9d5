// The deferred-check queue on real worker threads: batch verdicts equal the
// checks run inline, for 0 to 8 workers and many batches in a row; every
// check is deleted exactly once whether it ran or was skipped; a failure
// skips the rest of its batch and does not leak into the next; checks do run
// on the workers at the same time; one block at a time owns the queue; the
// confidential amount checks go through the same queue; -par to a worker
// count.
#include <checkqueue.h>

#include <test/consensus/amount_fixture.h>
#include <test/primitives/mode_guard.h>

#include <chainparams.h>
#include <logging.h>
#include <random.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

bool LoggedLine(const std::string& text)
{
    for (const std::string& line : TestLog().Lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

struct Counters {
    std::atomic<int> runs{0};
    std::atomic<int> deleted{0};
};

class CountingCheck : public CCheck
{
    bool m_pass;
    Counters& m_counters;

public:
    CountingCheck(bool pass, Counters& counters) : m_pass(pass), m_counters(counters) {}
    ~CountingCheck() override { m_counters.deleted.fetch_add(1); }
    bool operator()() override
    {
        m_counters.runs.fetch_add(1);
        m_error = m_pass ? SCRIPT_ERR_NO_ERROR : SCRIPT_ERR_UNKNOWN_ERROR;
        return m_pass;
    }
};

CCheckList Checks(const std::vector<bool>& passes, Counters& counters)
{
    CCheckList list;
    for (bool pass : passes) list.push_back(std::make_unique<CountingCheck>(pass, counters));
    return list;
}

/** A queue of its own with n real workers, stopped at the end. */
class QueueWithWorkers : public ::testing::TestWithParam<int>
{
protected:
    CCheckQueue<CCheck> queue;
    void SetUp() override { queue.StartWorkerThreads(GetParam()); }
    void TearDown() override { queue.StopWorkers(); }
};

TEST_P(QueueWithWorkers, BatchVerdictsEqualInlineAcrossManyBatches)
{
    FastRandomContext rng(uint256::ONE);
    for (int batch = 0; batch < 300; ++batch) {
        const size_t n = rng.randrange(700);
        // About a third of the batches hold one failing check somewhere.
        const bool with_failure = n > 0 && rng.randrange(3) == 0;
        std::vector<bool> passes(n, true);
        if (with_failure) passes[rng.randrange(n)] = false;
        bool inline_verdict = true;
        for (bool pass : passes) inline_verdict = inline_verdict && pass;

        Counters counters;
        bool verdict;
        {
            ScriptCheckBatchControl control(&queue);
            // Added in a few pieces, as block connection adds per transaction.
            size_t added = 0;
            while (added < n) {
                const size_t piece = std::min<size_t>(n - added, 1 + rng.randrange(64));
                std::vector<bool> part(passes.begin() + added, passes.begin() + added + piece);
                CCheckList list = Checks(part, counters);
                control.Add(list);
                EXPECT_TRUE(list.empty());
                added += piece;
            }
            verdict = control.Wait();
        }
        ASSERT_EQ(verdict, inline_verdict) << "batch " << batch << " of " << n;
        EXPECT_EQ(counters.deleted.load(), int(n));
        if (inline_verdict) { EXPECT_EQ(counters.runs.load(), int(n)); }
    }
}

TEST_P(QueueWithWorkers, DestroyingTheControlWaitsForItsChecks)
{
    Counters counters;
    {
        ScriptCheckBatchControl control(&queue);
        CCheckList list = Checks(std::vector<bool>(900, true), counters);
        control.Add(list);
    }
    EXPECT_EQ(counters.runs.load(), 900);
    EXPECT_EQ(counters.deleted.load(), 900);

    // The dropped verdict of a failing batch leaves the next one clean.
    {
        ScriptCheckBatchControl control(&queue);
        CCheckList list = Checks({true, false, true}, counters);
        control.Add(list);
    }
    ScriptCheckBatchControl control(&queue);
    CCheckList list = Checks({true, true}, counters);
    control.Add(list);
    EXPECT_TRUE(control.Wait());
}

INSTANTIATE_TEST_SUITE_P(Workers, QueueWithWorkers, ::testing::Values(0, 1, 3, 8));

TEST(CheckQueue, AfterAFailureTheRestOfTheBatchIsSkippedButDeleted)
{
    // Without workers the connecting thread takes slices from the back; a
    // failing check among the last added stops the batch within one slice.
    CCheckQueue<CCheck> queue;
    queue.StartWorkerThreads(0);
    Counters counters;
    std::vector<bool> passes(2000, true);
    passes.back() = false;
    {
        ScriptCheckBatchControl control(&queue);
        CCheckList list = Checks(passes, counters);
        control.Add(list);
        EXPECT_FALSE(control.Wait());
    }
    EXPECT_LE(counters.runs.load(), int(SCRIPT_CHECK_BATCH_SIZE));
    EXPECT_EQ(counters.deleted.load(), 2000);
    queue.StopWorkers();
}

/** Passes once `needed` checks are running at the same moment. */
class RendezvousCheck : public CCheck
{
public:
    struct Meeting {
        std::mutex mutex;
        std::condition_variable cv;
        /** Distinct threads that have run a check. */
        int arrived{0};
        std::set<std::thread::id> threads;
    };

private:
    Meeting& m_meeting;
    int m_needed;

public:
    RendezvousCheck(Meeting& meeting, int needed) : m_meeting(meeting), m_needed(needed) {}
    bool operator()() override
    {
        std::unique_lock lock(m_meeting.mutex);
        if (m_meeting.threads.insert(std::this_thread::get_id()).second) ++m_meeting.arrived;
        m_meeting.cv.notify_all();
        // Bounded, so that a queue that runs checks one after another fails
        // the test instead of hanging it.
        return m_meeting.cv.wait_for(lock, std::chrono::seconds(120), [&] { return m_meeting.arrived >= m_needed; });
    }
};

TEST(CheckQueue, ChecksRunOnSeveralThreadsAtOnce)
{
    // The first check to run waits until a check runs on another thread, so
    // the batch passes only when the workers take part alongside the master.
    // However the slices fall, no thread holds every check.
    CCheckQueue<CCheck> queue;
    queue.StartWorkerThreads(3);
    RendezvousCheck::Meeting meeting;
    {
        ScriptCheckBatchControl control(&queue);
        CCheckList list;
        for (int i = 0; i < 8; ++i) list.push_back(std::make_unique<RendezvousCheck>(meeting, 2));
        control.Add(list);
        EXPECT_TRUE(control.Wait());
    }
    EXPECT_GE(meeting.threads.size(), 2u);
    queue.StopWorkers();
    // Each worker ran under its own name.
    for (const char* line : {"scriptch.0 thread start", "scriptch.1 thread start", "scriptch.2 thread start", "scriptch.2 thread exit"}) {
        EXPECT_TRUE(LoggedLine(line)) << line;
    }
}

/** Signals that it runs, then waits until released. */
class HeldCheck : public CCheck
{
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool started{false};
        bool released{false};
    };

private:
    Gate& m_gate;

public:
    explicit HeldCheck(Gate& gate) : m_gate(gate) {}
    bool operator()() override
    {
        std::unique_lock lock(m_gate.mutex);
        m_gate.started = true;
        m_gate.cv.notify_all();
        m_gate.cv.wait(lock, [&] { return m_gate.released; });
        return true;
    }
};

TEST(CheckQueue, StoppingTheWorkersEndsAWaitingMasterWithFalse)
{
    CCheckQueue<CCheck> queue;
    queue.StartWorkerThreads(1);
    HeldCheck::Gate gate;
    bool verdict = true;
    // The master: its check is taken by the worker before it starts to wait,
    // so it can only return once the stop is seen (the check never ends
    // before the release below).
    std::thread master([&] {
        ScriptCheckBatchControl control(&queue);
        CCheckList list;
        list.push_back(std::make_unique<HeldCheck>(gate));
        control.Add(list);
        {
            std::unique_lock lock(gate.mutex);
            gate.cv.wait(lock, [&] { return gate.started; });
        }
        verdict = control.Wait();
    });
    {
        // Stop only once the worker holds the check: from then on the stop
        // stays requested until the check is released.
        std::unique_lock lock(gate.mutex);
        gate.cv.wait(lock, [&] { return gate.started; });
    }
    std::thread stopper([&] { queue.StopWorkers(); });
    master.join();
    EXPECT_FALSE(verdict);
    {
        std::lock_guard lock(gate.mutex);
        gate.released = true;
    }
    gate.cv.notify_all();
    stopper.join();

    // Started again, the queue runs a clean batch.
    queue.StartWorkerThreads(2);
    Counters counters;
    {
        ScriptCheckBatchControl control(&queue);
        CCheckList list = Checks(std::vector<bool>(50, true), counters);
        control.Add(list);
        EXPECT_TRUE(control.Wait());
    }
    EXPECT_EQ(counters.runs.load(), 50);
    queue.StopWorkers();
}

TEST(CheckQueue, OneBlockAtATimeOwnsTheQueue)
{
    CCheckQueue<CCheck> queue;
    queue.StartWorkerThreads(2);
    Counters counters;
    std::atomic<bool> second_started{false};
    bool second_verdict = false;
    std::thread second;
    {
        ScriptCheckBatchControl first(&queue);
        CCheckList failing = Checks({true, false, true, true}, counters);
        first.Add(failing);
        second = std::thread([&] {
            ScriptCheckBatchControl control(&queue);
            second_started = true;
            CCheckList passing = Checks(std::vector<bool>(300, true), counters);
            control.Add(passing);
            second_verdict = control.Wait();
        });
        EXPECT_FALSE(first.Wait());
        EXPECT_FALSE(second_started.load());
    }
    second.join();
    // The first block's failure did not reach the second block's verdict.
    EXPECT_TRUE(second_verdict);
    EXPECT_EQ(counters.deleted.load(), 304);
    queue.StopWorkers();
}

TEST(CheckQueue, WithoutAQueueChecksStayWithTheCaller)
{
    Counters counters;
    ScriptCheckBatchControl control(nullptr);
    CCheckList list = Checks({false}, counters);
    control.Add(list);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(control.Wait());
    EXPECT_EQ(counters.runs.load(), 0);
}

TEST(CheckQueue, WorkersRestartAfterAStop)
{
    CCheckQueue<CCheck> queue;
    for (int round = 0; round < 3; ++round) {
        queue.StartWorkerThreads(4);
        EXPECT_TRUE(queue.HasWorkerThreads());
        Counters counters;
        ScriptCheckBatchControl control(&queue);
        CCheckList list = Checks(std::vector<bool>(500, true), counters);
        control.Add(list);
        EXPECT_TRUE(control.Wait());
        EXPECT_EQ(counters.runs.load(), 500);
        queue.StopWorkers();
        EXPECT_FALSE(queue.HasWorkerThreads());
    }
}

TEST(CheckQueue, AmountChecksGoThroughTheQueue)
{
    ModeGuard guard{true};
    SelectParams("regtest");
    g_con_quillonmode = true;
    const CAsset pegged = Params().GetConsensus().pegged_asset;
    amount_fixture::Maker maker;
    CCheckQueue<CCheck> queue;
    queue.StartWorkerThreads(3);

    struct Case {
        CAmount first_out;
        bool balances;
    };
    for (const Case& c : {Case{70, true}, Case{71, false}}) {
        const amount_fixture::Built b =
            maker.Make({{pegged, 60, true}, {pegged, 50, true}},
                       {{pegged, c.first_out, true, amount_fixture::PayScript(1)}, {pegged, 39, true, amount_fixture::PayScript(2)},
                        {pegged, 1, false}});
        const CTransaction tx(b.mtx);
        const bool inline_verdict = VerifyAmounts(b.spent, tx, false, nullptr, nullptr, false);
        EXPECT_EQ(inline_verdict, c.balances);

        CCheckList deferred;
        ASSERT_TRUE(VerifyAmounts(b.spent, tx, false, nullptr, &deferred, false));
        EXPECT_FALSE(deferred.empty());
        ScriptCheckBatchControl control(&queue);
        control.Add(deferred);
        EXPECT_EQ(control.Wait(), c.balances) << c.first_out;
    }
    queue.StopWorkers();
    SelectParams("regtest");
}

TEST(CheckQueue, ParToWorkerCount)
{
    struct Case {
        int64_t par;
        int cores;
        int workers;
    };
    const Case cases[] = {
        {0, 8, 7},     // all cores, one of them the connecting thread
        {-2, 8, 5},    // leave two cores free
        {4, 8, 3},     // four threads in all
        {1, 8, 0},     // the connecting thread alone
        {100, 64, 15}, // capped
        {-100, 8, 0},  // nothing left
        {0, 1, 0},
        {std::numeric_limits<int64_t>::min(), 8, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptCheckThreadsFromPar(c.par, c.cores), c.workers) << c.par << " on " << c.cores;
    }
}

} // namespace
