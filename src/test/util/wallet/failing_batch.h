// A test-only store wrapper whose batches refuse the nth write, erase or
// commit (counted across all batches of the store), so that callers of the
// record layer can be shown to react to a refused change. Everything else
// goes through to the real store it wraps; refused operations change
// nothing in it.
#ifndef KORVANE_TEST_UTIL_WALLET_FAILING_BATCH_H
#define KORVANE_TEST_UTIL_WALLET_FAILING_BATCH_H

#include <wallet/db.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace wallet_test {

/** Which operation fails: the nth (1-based) of its kind; 0 for never.
 *  The counts are of attempts so far. */
struct FailurePlan {
    int fail_write_at{0};
    int fail_erase_at{0};
    int fail_commit_at{0};
    std::atomic<int> writes{0};
    std::atomic<int> erases{0};
    std::atomic<int> commits{0};
    std::atomic<int> flushes{0};
};

class FailingBatch : public wallet::DatabaseBatch
{
    std::unique_ptr<wallet::DatabaseBatch> m_inner;
    FailurePlan& m_plan;

    static bool Refuse(std::atomic<int>& count, int fail_at) { return ++count == fail_at; }

    bool ReadKey(CDataStream&& key, CDataStream& value) override { return m_inner->ReadRaw(std::move(key), value); }
    bool WriteKey(CDataStream&& key, CDataStream&& value, bool overwrite) override
    {
        if (Refuse(m_plan.writes, m_plan.fail_write_at)) return false;
        return m_inner->WriteRaw(std::move(key), std::move(value), overwrite);
    }
    bool EraseKey(CDataStream&& key) override
    {
        if (Refuse(m_plan.erases, m_plan.fail_erase_at)) return false;
        return m_inner->EraseRaw(std::move(key));
    }
    bool HasKey(CDataStream&& key) override { return m_inner->HasRaw(std::move(key)); }

public:
    FailingBatch(std::unique_ptr<wallet::DatabaseBatch> inner, FailurePlan& plan) : m_inner(std::move(inner)), m_plan(plan) {}

    void Flush() override
    {
        ++m_plan.flushes;
        m_inner->Flush();
    }
    void Close() override { m_inner->Close(); }
    bool StartCursor() override { return m_inner->StartCursor(); }
    bool ReadAtCursor(CDataStream& key, CDataStream& value, bool& complete) override { return m_inner->ReadAtCursor(key, value, complete); }
    void CloseCursor() override { m_inner->CloseCursor(); }
    bool TxnBegin() override { return m_inner->TxnBegin(); }
    /** A refused commit rolls the transaction back, as a failed commit of
     *  the store would leave nothing of it. */
    bool TxnCommit() override
    {
        if (Refuse(m_plan.commits, m_plan.fail_commit_at)) {
            (void)m_inner->TxnAbort();
            return false;
        }
        return m_inner->TxnCommit();
    }
    bool TxnAbort() override { return m_inner->TxnAbort(); }
};

class FailingDatabase : public wallet::WalletDatabase
{
    std::unique_ptr<wallet::WalletDatabase> m_inner;

public:
    FailurePlan plan;

    explicit FailingDatabase(std::unique_ptr<wallet::WalletDatabase> inner) : m_inner(std::move(inner)) {}

    wallet::WalletDatabase& Inner() { return *m_inner; }

    void Open() override { m_inner->Open(); }
    void AddRef() override { m_inner->AddRef(); }
    void RemoveRef() override { m_inner->RemoveRef(); }
    bool Rewrite(const char* skip = nullptr) override { return m_inner->Rewrite(skip); }
    bool Backup(const std::string& dest) const override { return m_inner->Backup(dest); }
    void Flush() override { m_inner->Flush(); }
    void Close() override { m_inner->Close(); }
    bool PeriodicFlush() override { return m_inner->PeriodicFlush(); }
    void ReloadDbEnv() override { m_inner->ReloadDbEnv(); }
    std::string Filename() override { return m_inner->Filename(); }
    std::string Format() override { return m_inner->Format(); }
    std::unique_ptr<wallet::DatabaseBatch> MakeBatch(bool flush_on_close = true) override
    {
        return std::make_unique<FailingBatch>(m_inner->MakeBatch(flush_on_close), plan);
    }
};

} // namespace wallet_test

#endif // KORVANE_TEST_UTIL_WALLET_FAILING_BATCH_H
