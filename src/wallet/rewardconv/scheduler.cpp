#include <wallet/rewardconv/scheduler.h>

#include <logging.h>
#include <scheduler.h>
#include <wallet/context.h>
#include <wallet/rewardconv/conversions.h>
#include <wallet/rewardconv/files.h>
#include <wallet/rewardconv/pass.h>
#include <wallet/wallet.h>
#include <wallet/wallet_list.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace wallet {

namespace {

enum class RewardJob { RESUME, PASS };

/** The reward thread and its queue of at most one job of each kind. */
class RewardWorker
{
public:
    explicit RewardWorker(WalletContext& context) : m_context(context), m_thread([this] { Run(); }) {}
    ~RewardWorker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    void Post(RewardJob job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
            for (const RewardJob queued : m_queue) {
                if (queued == job) return;
            }
            m_queue.push_back(job);
        }
        m_cv.notify_all();
    }

private:
    void Run()
    {
        while (true) {
            RewardJob job;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop) return;
                job = m_queue.front();
                m_queue.pop_front();
            }
            if (job == RewardJob::RESUME) {
                RunRewardResumeTask(m_context);
            } else {
                RunRewardPassTask(m_context);
            }
        }
    }

    WalletContext& m_context;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<RewardJob> m_queue;
    bool m_stop{false};
    std::thread m_thread; // last: started once the members above exist
};

std::mutex g_worker_mutex;
std::shared_ptr<RewardWorker> g_worker;

std::mutex g_sleep_mutex;
std::condition_variable g_sleep_cv;
bool g_stopping{false};

void Post(RewardJob job)
{
    std::shared_ptr<RewardWorker> worker;
    {
        std::lock_guard lock(g_worker_mutex);
        worker = g_worker;
    }
    if (worker) worker->Post(job);
}

} // namespace

void RunRewardResumeTask(WalletContext& context)
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets(context)) {
        if (!wallet) continue;
        try {
            ResumeXchainSwaps(*wallet);
        } catch (const std::exception& e) {
            LogPrintf("[rewards] resume failed for %s: %s\n", wallet->GetName(), e.what());
        }
    }
}

void RunRewardPassTask(WalletContext& context)
{
    for (const std::shared_ptr<CWallet>& wallet : GetWallets(context)) {
        if (!wallet) continue;
        try {
            if (!LoadRewardConvertSettings(*wallet).enabled) continue;
            const RewardPassResult result = RunRewardConversionPass(*wallet, /*dry_run=*/false);
            for (const std::string& line : result.errors) LogPrintf("[rewards] %s: %s\n", wallet->GetName(), line);
        } catch (const std::exception& e) {
            LogPrintf("[rewards] conversion pass failed for %s: %s\n", wallet->GetName(), e.what());
        }
    }
}

void StartRewardConversionScheduler(WalletContext& context, CScheduler& scheduler)
{
    {
        std::lock_guard lock(g_sleep_mutex);
        g_stopping = false;
    }
    {
        std::lock_guard lock(g_worker_mutex);
        if (!g_worker) g_worker = std::make_shared<RewardWorker>(context);
    }
    scheduler.scheduleEvery([] { Post(RewardJob::RESUME); }, REWARD_RESUME_INTERVAL);
    scheduler.scheduleEvery([] { Post(RewardJob::PASS); }, REWARD_PASS_INTERVAL);
}

bool RewardSleep(std::chrono::milliseconds duration)
{
    std::unique_lock lock(g_sleep_mutex);
    return !g_sleep_cv.wait_for(lock, duration, [] { return g_stopping; });
}

void StopRewardConversionScheduler()
{
    {
        std::lock_guard lock(g_sleep_mutex);
        g_stopping = true;
    }
    g_sleep_cv.notify_all();
    std::shared_ptr<RewardWorker> worker;
    {
        std::lock_guard lock(g_worker_mutex);
        worker.swap(g_worker);
    }
    // The destructor joins the thread after its current job.
    worker.reset();
}

} // namespace wallet
