// The validation event bus: one process-wide dispatcher (CMainSignals) that
// tells any number of listeners (CValidationInterface) what happened to the
// chain and the mempool.
//
// Six events are queued and delivered later, one at a time and in the order
// raised, on the scheduler's thread; raising one never waits for a listener.
// BlockChecked and NewPoWValidBlock are delivered at once on the raising
// thread. Listeners are called in order of first registration, never with
// the bus's mutex held, so a listener may register or remove listeners
// (itself included) from inside its call. A listener that throws is logged
// and skipped; the listeners after it still receive the event.
//
// Lifetime: the bus works only between AttachScheduler and DetachScheduler;
// raising an event, registering a listener or queueing work outside that
// window is an internal bug, reported as NonFatalCheckError in every build.
// A listener registered by plain pointer stays owned by its caller, who must
// remove it before destroying it; a shared listener is kept alive by the bus
// until it is removed and every delivery running through it has returned.
#ifndef KORVANE_VALIDATIONINTERFACE_H
#define KORVANE_VALIDATIONINTERFACE_H

#include <primitives/block.h>
#include <primitives/transaction.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class BlockValidationState;
class CBlockIndex;
class CScheduler;
struct CBlockLocator;
enum class MemPoolRemovalReason;

/** A listener of the bus; every slot's default does nothing. */
class CValidationInterface
{
public:
    virtual void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork_point, bool initial_download) {}
    virtual void TransactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence) {}
    virtual void TransactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason,
                                               uint64_t mempool_sequence) {}
    virtual void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) {}
    virtual void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index) {}
    virtual void ChainStateFlushed(const CBlockLocator& locator) {}
    virtual void BlockChecked(const CBlock& block, const BlockValidationState& state) {}
    virtual void NewPoWValidBlock(const CBlockIndex* index, const std::shared_ptr<const CBlock>& block) {}

    virtual ~CValidationInterface() = default;
};

class MainSignalsInternals;

/** The dispatcher. Raising an event, queuing a function or registering a
 *  listener without an attached scheduler is a caller error (assertion);
 *  removing listeners and counting then do nothing. */
class CMainSignals
{
public:
    CMainSignals();
    ~CMainSignals();
    CMainSignals(const CMainSignals&) = delete;
    CMainSignals& operator=(const CMainSignals&) = delete;

    /** Create the bus over a scheduler (once; assertion "!m_internals"). */
    void AttachScheduler(CScheduler& scheduler);
    /** Destroy the bus: queued callbacks are dropped unrun and the remaining
     *  listeners released. */
    void DetachScheduler();
    /** Run every queued callback on the calling thread, including those
     *  queued meanwhile. Only once no thread services the scheduler. */
    void RunQueuedCallbacksNow();
    /** Callbacks queued and not yet started. */
    size_t QueuedCallbackCount();
    /** Whether a scheduler is attached (between AttachScheduler and
     *  DetachScheduler). */
    bool IsAttached() const { return m_internals != nullptr; }

    void UpdatedBlockTip(const CBlockIndex* new_tip, const CBlockIndex* fork_point, bool initial_download);
    void TransactionAddedToMempool(const SharedTransaction& tx, uint64_t mempool_sequence);
    void TransactionRemovedFromMempool(const SharedTransaction& tx, MemPoolRemovalReason reason,
                                       uint64_t mempool_sequence);
    void BlockConnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index);
    void BlockDisconnected(const std::shared_ptr<const CBlock>& block, const CBlockIndex* index);
    void ChainStateFlushed(const CBlockLocator& locator);
    void BlockChecked(const CBlock& block, const BlockValidationState& state);
    void NewPoWValidBlock(const CBlockIndex* index, const std::shared_ptr<const CBlock>& block);

private:
    friend void AddSharedValidationListener(std::shared_ptr<CValidationInterface> listener);
    friend void RemoveValidationListener(CValidationInterface* listener);
    friend void RemoveAllValidationListeners();
    friend void RunInValidationQueue(std::function<void()> func);

    std::unique_ptr<MainSignalsInternals> m_internals;
};

/** The process-wide dispatcher. */
CMainSignals& MainSignalsInstance();

/** Register a listener the caller keeps owning. Registering it again only
 *  replaces the stored pointer: it is still called once per event. */
void RegisterValidationInterface(CValidationInterface* listener);
/** Register a listener the bus shares ownership of. */
void AddSharedValidationListener(std::shared_ptr<CValidationInterface> listener);
/** Remove a listener; one that is not registered changes nothing. A call
 *  running through it finishes first (its entry lives until then). */
void RemoveValidationListener(CValidationInterface* listener);
void RemoveSharedValidationListener(const std::shared_ptr<CValidationInterface>& listener);
void RemoveAllValidationListeners();

/** Queue func behind every event queued so far; it runs on the scheduler's
 *  thread. */
void RunInValidationQueue(std::function<void()> func);
/** Return once everything queued before the call has run. The caller must
 *  hold no lock a listener may take, nor be on the scheduler's thread. */
void SyncWithValidationInterfaceQueue();

#endif // KORVANE_VALIDATIONINTERFACE_H
