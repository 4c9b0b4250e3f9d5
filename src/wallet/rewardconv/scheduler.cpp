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
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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
/** Under g_sleep_mutex: the watches of each wallet, and the watched wallets
 *  whose unload was announced (kept until their last watch goes). */
std::map<const CWallet*, int> g_watches;
std::set<const CWallet*> g_unloading;

/** The listed wallets, held by none: a task takes one reference at a time. */
std::vector<std::weak_ptr<CWallet>> ListedWallets(WalletContext& context)
{
    std::vector<std::weak_ptr<CWallet>> out;
    for (const std::shared_ptr<CWallet>& wallet : GetWallets(context)) {
        if (wallet) out.push_back(wallet);
    }
    return out;
}

/** Whether the wallet is still listed: one taken out of the list is being
 *  unloaded, and its unload waits for every reference. Asked once a watch
 *  is in place, so an unload announced before the watch is not missed. */
bool StillListed(WalletContext& context, const std::shared_ptr<CWallet>& wallet)
{
    return GetWalletByName(context, wallet->GetName()) == wallet;
}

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
    for (const std::weak_ptr<CWallet>& listed : ListedWallets(context)) {
        const std::shared_ptr<CWallet> wallet = listed.lock();
        if (!wallet) continue;
        const RewardUnloadWatch watch(*wallet);
        if (!StillListed(context, wallet)) continue;
        try {
            ResumeXchainSwaps(*wallet);
        } catch (const std::exception& e) {
            LogPrintf("[rewards] resume failed for %s: %s\n", wallet->GetName(), e.what());
        }
    }
}

void RunRewardPassTask(WalletContext& context)
{
    for (const std::weak_ptr<CWallet>& listed : ListedWallets(context)) {
        const std::shared_ptr<CWallet> wallet = listed.lock();
        if (!wallet) continue;
        const RewardUnloadWatch watch(*wallet);
        if (!StillListed(context, wallet)) continue;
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

RewardUnloadWatch::RewardUnloadWatch(CWallet& wallet) : m_wallet(wallet)
{
    {
        std::lock_guard lock(g_sleep_mutex);
        ++g_watches[&m_wallet];
    }
    const CWallet* watched = &m_wallet;
    m_connection = wallet.NotifyUnload.connect([watched] {
        {
            std::lock_guard lock(g_sleep_mutex);
            // A call that races the watch's end marks nothing: the mark
            // would outlive every watch of this wallet.
            if (g_watches.count(watched) == 0) return;
            g_unloading.insert(watched);
        }
        g_sleep_cv.notify_all();
    });
}

RewardUnloadWatch::~RewardUnloadWatch()
{
    m_connection.disconnect();
    std::lock_guard lock(g_sleep_mutex);
    if (--g_watches[&m_wallet] > 0) return;
    // The address may belong to another wallet once this one is gone.
    g_watches.erase(&m_wallet);
    g_unloading.erase(&m_wallet);
}

bool RewardSleep(const CWallet& wallet, std::chrono::milliseconds duration)
{
    std::unique_lock lock(g_sleep_mutex);
    return !g_sleep_cv.wait_for(lock, duration, [&wallet] { return g_stopping || g_unloading.count(&wallet) > 0; });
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
