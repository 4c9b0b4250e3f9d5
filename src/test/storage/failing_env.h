// A LevelDB environment for fault injection in tests: every file append
// fails once the countdown reaches zero.
#ifndef KORVANE_TEST_STORAGE_FAILING_ENV_H
#define KORVANE_TEST_STORAGE_FAILING_ENV_H

#include <leveldb/env.h>

#include <atomic>
#include <memory>
#include <string>

/** Fails every file append once `appends_left` reaches 0 (negative: never). */
class FailingEnv : public leveldb::EnvWrapper
{
public:
    // One countdown for all files of the environment: 2 lets two appends through and fails the
    // third. It stays at 0, so appends keep failing until a test sets it again. Atomic because
    // LevelDB also writes from a background thread.
    std::atomic<int> appends_left{-1};

    FailingEnv() : leveldb::EnvWrapper(leveldb::Env::Default()) {}

    class File : public leveldb::WritableFile
    {
    public:
        // Takes ownership of the wrapped file but only refers to the environment, which must
        // outlive it.
        File(FailingEnv& env, leveldb::WritableFile* f) : m_env(env), m_file(f) {}
        leveldb::Status Append(const leveldb::Slice& data) override
        {
            int left = m_env.appends_left.load();
            // Returns before forwarding, so a failed append leaves the real file unchanged.
            if (left == 0) return leveldb::Status::IOError("injected write failure");
            if (left > 0) m_env.appends_left = left - 1;
            return m_file->Append(data);
        }
        leveldb::Status Close() override { return m_file->Close(); }
        leveldb::Status Flush() override { return m_file->Flush(); }
        leveldb::Status Sync() override { return m_file->Sync(); }

    private:
        FailingEnv& m_env;
        std::unique_ptr<leveldb::WritableFile> m_file;
    };

    // On success the caller owns the wrapper; on failure it gets a null pointer and the inner
    // status.
    leveldb::Status NewWritableFile(const std::string& f, leveldb::WritableFile** r) override
    {
        leveldb::WritableFile* inner = nullptr;
        leveldb::Status s = target()->NewWritableFile(f, &inner);
        *r = s.ok() ? new File(*this, inner) : nullptr;
        return s;
    }
    // Wrapped as well, or files opened for appending would escape the countdown.
    leveldb::Status NewAppendableFile(const std::string& f, leveldb::WritableFile** r) override
    {
        leveldb::WritableFile* inner = nullptr;
        leveldb::Status s = target()->NewAppendableFile(f, &inner);
        *r = s.ok() ? new File(*this, inner) : nullptr;
        return s;
    }
};

#endif // KORVANE_TEST_STORAGE_FAILING_ENV_H
