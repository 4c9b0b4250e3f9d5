/*
 * Carries validation events to the registered listeners. Most events are queued: the raising
 * thread hands the scheduler client a callback, which later calls Deliver. BlockChecked and
 * NewPoWValidBlock call Deliver directly, so their listeners have finished when the raising call
 * returns. AttachScheduler has to come before registering a listener, queueing work or raising an
 * event, since these check that the internals exist. One mutex guards the listener bookkeeping and
 * is dropped around each callback, so listeners can register and remove from inside one.
 */
#include <validationinterface.h>

#include <chain.h>
#include <consensus/validation.h>
#include <logging.h>
#include <scheduler.h>
#include <tinyformat.h>

#include <cassert>
#include <util/check.h>
#include <condition_variable>
#include <exception>
#include <future>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {
// An entry stays in the list until its count reaches zero, so a listener removed during a delivery
// leaves the map at once but the list only when that delivery ends.
struct ListenerEntry {
    std::shared_ptr<CValidationInterface> listener;
    /** 1 while registered, plus 1 per delivery running through the entry. */
    int count{1};
    /** Tells this entry apart from a later one for the same listener. */
    uint64_t id{0};
};
} // namespace

// The list sets the delivery order and keeps its iterators valid while other entries come and go;
// the map finds a listener's entry by address.
class MainSignalsInternals
{
public:
    explicit MainSignalsInternals(CScheduler& scheduler) : m_scheduler_client{scheduler} {}

    /** Listeners released under the mutex are handed out here so that their
     *  destructors (which may call back into the bus) run without it. */
    using Released = std::vector<std::shared_ptr<CValidationInterface>>;

    void Register(std::shared_ptr<CValidationInterface> listener, Released& released)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Registering the same address again keeps its entry, with its place in the order and its
        // id, and only swaps the owning pointer.
        auto [it, inserted] = m_map.try_emplace(listener.get());
        if (inserted) {
            it->second = m_list.insert(m_list.end(), ListenerEntry{});
            it->second->id = ++m_next_id;
        }
        // Hands out the pointer that was replaced, which is null for a new entry.
        released.push_back(std::exchange(it->second->listener, std::move(listener)));
    }

    /** Returns once no delivery to the listener runs on another thread, so
     *  the caller may destroy it (a listener removing itself from inside its
     *  own callback does not wait for itself). */
    void Unregister(CValidationInterface* listener, Released& released)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto it = m_map.find(listener);
        if (it == m_map.end()) return;
        // Read first, because Release may erase the entry.
        const uint64_t id = it->second->id;
        Release(it->second, released);
        m_map.erase(it);
        if (t_delivering) return;
        // Looks for the id, since by now the iterator may be dead and the address registered anew.
        // If no delivery was using the entry, Release has already erased it and the wait ends at
        // once.
        m_cv.wait(lock, [&] {
            for (const ListenerEntry& e : m_list) {
                if (e.id == id) return false;
            }
            return true;
        });
    }

    // Unlike Unregister, does not wait: an entry in use stays in the list until its delivery
    // releases it.
    void Clear(Released& released)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [ptr, entry] : m_map) Release(entry, released);
        m_map.clear();
    }

    /** Call f on every listener in list order, outside the mutex. A listener
     *  that throws is logged; its entry's count is restored and the walk goes
     *  on with the next entry. */
    template <typename F>
    void Deliver(const char* event, F&& f)
    {
        Released released;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (auto it = m_list.begin(); it != m_list.end();) {
            // The extra count keeps the entry in the list while the mutex is dropped, so the
            // iterator is still valid afterwards.
            ++it->count;
            // A copy of its own, because Register may replace the entry's pointer during the
            // callback.
            std::shared_ptr<CValidationInterface> listener = it->listener;
            lock.unlock();
            t_delivering = true;
            try {
                f(*listener);
            } catch (const std::exception& e) {
                LogPrintf("%s: listener threw: %s\n", event, e.what());
            } catch (...) {
                LogPrintf("%s: listener threw an unknown exception\n", event);
            }
            t_delivering = false;
            // Dropped before locking: if this is the last owner, the listener's destructor runs
            // here, and a call back into the bus would deadlock on a held mutex.
            listener.reset();
            lock.lock();
            // Taken under the lock, so it sees listeners added during the callback, and before
            // Release, which may erase the current entry.
            auto next = std::next(it);
            Release(it, released);
            m_cv.notify_all();
            it = next;
        }
        lock.unlock();
        // Listeners whose entries ended during this walk lose the entry's pointer here, with the
        // mutex free.
        released.clear();
    }

    SingleThreadedSchedulerClient m_scheduler_client;

private:
    using EntryIt = std::list<ListenerEntry>::iterator;

    // Needs m_mutex held. At zero the entry is erased and the iterator is dead, while the pointer
    // moves to released so that no destructor runs under the mutex.
    void Release(EntryIt entry, Released& released)
    {
        if (--entry->count == 0) {
            released.push_back(std::move(entry->listener));
            m_list.erase(entry);
        }
    }

    // Guards the list, the map and the id counter.
    std::mutex m_mutex;
    /** Signalled whenever a delivery releases its entry. */
    std::condition_variable m_cv;
    /** Set while this thread runs a listener callback. */
    static thread_local bool t_delivering;
    std::list<ListenerEntry> m_list;
    // Incremented before use, so ids start at 1 and a removed listener's id is not given out
    // again.
    uint64_t m_next_id{0};
    std::unordered_map<const CValidationInterface*, EntryIt> m_map;
};

thread_local bool MainSignalsInternals::t_delivering = false;

namespace {
CMainSignals g_main_signals;

// Accepts null so that an event without, say, a fork block can still be logged.
std::string HashText(const CBlockIndex* index)
{
    return index ? index->GetBlockHash().ToString() : "null";
}
} // namespace

CMainSignals::CMainSignals() = default;
CMainSignals::~CMainSignals() = default;

CMainSignals& MainSignalsInstance() { return g_main_signals; }

// Only one scheduler at a time: attaching again requires DetachScheduler first.
void CMainSignals::AttachScheduler(CScheduler& scheduler)
{
    assert(!m_internals);
    m_internals = std::make_unique<MainSignalsInternals>(scheduler);
}

// Queued events hold a plain pointer to the internals, so none of them may run after this.
void CMainSignals::DetachScheduler() { m_internals.reset(); }

void CMainSignals::RunQueuedCallbacksNow()
{
    if (m_internals) m_internals->m_scheduler_client.DrainPending();
}

size_t CMainSignals::QueuedCallbackCount()
{
    if (!m_internals) return 0;
    return m_internals->m_scheduler_client.PendingCount();
}

void RegisterValidationInterface(CValidationInterface* listener)
{
    // The empty deleter leaves ownership with the caller, who must keep the listener alive until
    // its removal has returned.
    AddSharedValidationListener(std::shared_ptr<CValidationInterface>(listener, [](CValidationInterface*) {}));
}

void AddSharedValidationListener(std::shared_ptr<CValidationInterface> listener)
{
    CMainSignals& signals = MainSignalsInstance();
    CHECK_NONFATAL(signals.m_internals);
    // Declared outside the call so that a replaced listener is destroyed after Register has let go
    // of the mutex.
    MainSignalsInternals::Released released;
    signals.m_internals->Register(std::move(listener), released);
}

void RemoveValidationListener(CValidationInterface* listener)
{
    CMainSignals& signals = MainSignalsInstance();
    // After DetachScheduler there are no registrations left, so a late removal simply does
    // nothing.
    if (!signals.m_internals) return;
    MainSignalsInternals::Released released;
    signals.m_internals->Unregister(listener, released);
}

void RemoveSharedValidationListener(const std::shared_ptr<CValidationInterface>& listener)
{
    RemoveValidationListener(listener.get());
}

void RemoveAllValidationListeners()
{
    CMainSignals& signals = MainSignalsInstance();
    if (!signals.m_internals) return;
    MainSignalsInternals::Released released;
    signals.m_internals->Clear(released);
}

void RunInValidationQueue(std::function<void()> func)
{
    CMainSignals& signals = MainSignalsInstance();
    CHECK_NONFATAL(signals.m_internals);
    signals.m_internals->m_scheduler_client.Enqueue(std::move(func));
}

// Blocks until a marker callback, queued behind the work already there, has had its turn. Calling
// it from a queued callback would hold up the very queue it waits for.
void SyncWithValidationInterfaceQueue()
{
    std::promise<void> promise;
    std::future<void> done = promise.get_future();
    // The reference to the local promise holds because the function waits below until the value is
    // set.
    RunInValidationQueue([&promise] { promise.set_value(); });
    done.wait();
}

// A queued event logs its "Enqueuing" line on the raising thread, then hands
// the scheduler client a callback that owns copies of the arguments and, on
// its turn, logs the delivery line and delivers.
#define ENQUEUE_AND_LOG_EVENT(event, fmt, ...)                                          \
    do {                                                                                \
        CHECK_NONFATAL(m_internals);                                                    \
        LogPrint(BCLog::VALIDATION, "Enqueuing %s: " fmt "\n", #event, __VA_ARGS__);    \
        MainSignalsInternals* internals = m_internals.get();                            \
        internals->m_scheduler_client.Enqueue([=] {                                     \
            LogPrint(BCLog::VALIDATION, "%s: " fmt "\n", #event, __VA_ARGS__);          \
            internals->Deliver(#event, [&](CValidationInterface& l) { l.event(ARGS); }); \
        });                                                                             \
    } while (0)

// For events delivered on the raising thread, which have no "Enqueuing" line.
#define LOG_EVENT(event, fmt, ...) LogPrint(BCLog::VALIDATION, "%s: " fmt "\n", #event, __VA_ARGS__)

void CMainSignals::UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork_point, bool initial_download)
{
// ARGS names what the macro's callback passes to the listener; each event defines it anew and
// undefines it afterwards.
#define ARGS new_tip, fork_point, initial_download
    // The index pointers are copied, not the entries, so these must still exist when the callback
    // runs.
    ENQUEUE_AND_LOG_EVENT(UpdatedBlockTip, "new block hash=%s fork block hash=%s (in IBD=%s)", HashText(new_tip),
                          HashText(fork_point), initial_download);
#undef ARGS
}

void CMainSignals::TransactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence)
{
// Capturing by value copies the pointer behind the reference, so the transaction lives until
// delivery even if the pool drops it first.
#define ARGS tx, mempool_sequence
    ENQUEUE_AND_LOG_EVENT(TransactionAddedToMempool, "txid=%s wtxid=%s", tx->GetHash().ToString(),
                          tx->GetFullHash().ToString());
#undef ARGS
}

void CMainSignals::TransactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason,
                                                 uint64_t mempool_sequence)
{
#define ARGS tx, reason, mempool_sequence
    ENQUEUE_AND_LOG_EVENT(TransactionRemovedFromMempool, "txid=%s wtxid=%s", tx->GetHash().ToString(),
                          tx->GetFullHash().ToString());
#undef ARGS
}

void CMainSignals::BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index)
{
// The callback's copy of the shared pointer keeps the block alive until its turn.
#define ARGS block, index
    ENQUEUE_AND_LOG_EVENT(BlockConnected, "block hash=%s block height=%d", block->GetHash().ToString(),
                          index->nHeight);
#undef ARGS
}

void CMainSignals::BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index)
{
#define ARGS block, index
    ENQUEUE_AND_LOG_EVENT(BlockDisconnected, "block hash=%s block height=%d", block->GetHash().ToString(),
                          index->nHeight);
#undef ARGS
}

void CMainSignals::ChainStateFlushed(const CBlockLocator& locator_in)
{
    const CBlockLocator locator = locator_in;
#define ARGS locator
    // A null locator has no first hash, so the log says "null" instead.
    ENQUEUE_AND_LOG_EVENT(ChainStateFlushed, "block hash=%s",
                          locator.IsNull() ? std::string{"null"} : locator.vHave.front().ToString());
#undef ARGS
}

void CMainSignals::BlockChecked(const CBlock& block, const BlockValidationState& state)
{
    CHECK_NONFATAL(m_internals);
    LOG_EVENT(BlockChecked, "block hash=%s state=%s", block.GetHash().ToString(), state.ToString());
    // Nothing is copied: block and state need to live only for the duration of this call.
    m_internals->Deliver("BlockChecked", [&](CValidationInterface& l) { l.BlockChecked(block, state); });
}

void CMainSignals::NewPoWValidBlock(const CBlockIndex* index, const std::shared_ptr<const CBlock>& block)
{
    CHECK_NONFATAL(m_internals);
    LOG_EVENT(NewPoWValidBlock, "block hash=%s", block->GetHash().ToString());
    // Runs at once, so listeners can see this before events that were queued earlier.
    m_internals->Deliver("NewPoWValidBlock", [&](CValidationInterface& l) { l.NewPoWValidBlock(index, block); });
}
