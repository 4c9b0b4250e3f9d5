/*
 * Runs shell commands on background threads and builds their text. One function-local static
 * object holds the queue, the threads and the counters behind a single mutex; the public functions
 * at the end only forward to it. A command goes from Queue to the deque, is taken by a thread in
 * Run and executed with the mutex released, so commands start in order but may finish out of
 * order.
 */
#include <wallet/notify_runner.h>

#include <logging.h>
#include <util/system.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace wallet {
namespace {

class NotifyRunners
{
public:
    ~NotifyRunners() { Stop(); }

    void Queue(std::string command)
    {
        std::lock_guard lock(m_mutex);
        // A stop in progress is joining the threads: the command waits in
        // the queue and is dropped with the rest.
        if (m_threads.empty() && !m_stopping) {
            // With no threads and no stop in progress, the last set has been joined, so clearing
            // the flag cannot revive an old thread.
            m_stop = false;
            for (size_t i = 0; i < WALLET_NOTIFY_RUNNERS; ++i) m_threads.emplace_back([this] { Run(); });
            // Set while the mutex is still held: the new threads block at the top of Run until
            // then, so none can decrement the count first.
            m_alive = m_threads.size();
        }
        m_queue.push_back(std::move(command));
        m_wake.notify_one();
    }

    size_t Stop()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            // A second caller returns 0 at once, without waiting for the first one's joins.
            if (m_stopping) return 0;
            m_stopping = true;
            m_stop = true;
            threads.swap(m_threads);
        }
        m_wake.notify_all();
        // Joined without the mutex, which each thread needs to leave Run.
        for (std::thread& t : threads) t.join();
        size_t dropped;
        {
            std::lock_guard lock(m_mutex);
            dropped = m_queue.size();
            m_queue.clear();
            m_stopping = false;
        }
        if (dropped > 0) LogPrintf("Dropped %u queued -walletnotify commands at shutdown\n", dropped);
        return dropped;
    }

    WalletNotifyStatus Status()
    {
        std::lock_guard lock(m_mutex);
        return WalletNotifyStatus{m_alive, m_queue.size(), m_running, m_finished, m_stopping};
    }

private:
    void Run()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty(); });
            // Tested before the queue is touched, so commands still waiting stay there for Stop to
            // count.
            if (m_stop) break;
            std::string command = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_running;
            // Released for the run, so that Queue, Status and the other runners go on meanwhile.
            lock.unlock();
            runCommand(command);
            lock.lock();
            --m_running;
            ++m_finished;
        }
        --m_alive;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::string> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stop{false};
    bool m_stopping{false};
    size_t m_alive{0};
    size_t m_running{0};
    uint64_t m_finished{0};
};

NotifyRunners& Runners()
{
    static NotifyRunners runners;
    return runners;
}

} // namespace

std::string ShellQuote(const std::string& text)
{
    // For example, it's becomes 'it'\''s', and an empty text becomes ''.
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string WalletNotifyCommand(const std::string& command_template, const std::string& txid_hex,
                                const std::optional<std::pair<std::string, int>>& block, const std::string& wallet_name)
{
    std::string out;
    out.reserve(command_template.size() + 64);
    for (size_t i = 0; i < command_template.size(); ++i) {
        const char c = command_template[i];
        if (c == '%' && i + 1 < command_template.size()) {
            switch (command_template[i + 1]) {
            case 's':
                out += txid_hex;
                ++i;
                continue;
            case 'b':
                out += block ? block->first : std::string("unconfirmed");
                ++i;
                continue;
            case 'h':
                out += block ? std::to_string(block->second) : std::string("-1");
                ++i;
                continue;
            case 'w':
                out += ShellQuote(wallet_name);
                ++i;
                continue;
            default:
                // An unknown letter leaves the % as plain text and is itself read next: "%%s"
                // gives "%" and then the txid. A % at the very end is copied too.
                break;
            }
        }
        out += c;
    }
    return out;
}

void QueueWalletNotifyCommand(std::string command) { Runners().Queue(std::move(command)); }

size_t StopWalletNotifyRunners() { return Runners().Stop(); }

WalletNotifyStatus GetWalletNotifyStatus() { return Runners().Status(); }

} // namespace wallet
