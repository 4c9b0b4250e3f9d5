// Who owns the open transaction of a store. A transaction belongs to the
// batch that began it: while it is open, operations of batches on other
// threads wait until it ends, and batches on the owner's thread join it
// (their writes go into it, their Close leaves it alone). The gate's mutex
// is held for the length of one record operation, so an autocommit write of
// another thread never lands inside someone else's transaction. It is a
// leaf lock: nothing is locked while it is held.
#ifndef KORVANE_WALLET_TXN_GATE_H
#define KORVANE_WALLET_TXN_GATE_H

#include <condition_variable>
#include <mutex>
#include <thread>

namespace wallet {

class TxnGate
{
public:
    /** Waits until no other thread's batch has a transaction open; the
     *  returned lock is held for the operation. */
    std::unique_lock<std::mutex> Enter()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_owner == nullptr || m_thread == std::this_thread::get_id(); });
        return lock;
    }

    /** The lock alone, without waiting for another thread's transaction
     *  to end: for a batch's close, which touches only its own. */
    std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(m_mutex); }

    // The members below are called with the lock of Enter or Lock held.

    const void* Owner() const { return m_owner; }
    /** The backend's transaction handle of the owner (null for SQLite). */
    void* OwnerTxn() const { return m_owner_txn; }
    void Claim(const void* batch, void* txn = nullptr)
    {
        m_owner = batch;
        m_owner_txn = txn;
        m_thread = std::this_thread::get_id();
    }
    void Release()
    {
        m_owner = nullptr;
        m_owner_txn = nullptr;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    const void* m_owner{nullptr};
    void* m_owner_txn{nullptr};
    std::thread::id m_thread;
};

} // namespace wallet

#endif // KORVANE_WALLET_TXN_GATE_H
