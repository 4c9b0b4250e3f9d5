// Test helpers of the storage tests: a temporary directory per test, a
// LevelDB environment that fails chosen writes, and a guard for the
// process-wide arguments the storage code reads.
#ifndef KORVANE_TEST_STORAGE_STORAGE_FIXTURE_H
#define KORVANE_TEST_STORAGE_STORAGE_FIXTURE_H

#include <common/args.h>
#include <fs.h>

#include <leveldb/env.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

struct StorageTempDir {
    fs::path path;
    explicit StorageTempDir(const std::string& name)
    {
        static int counter = 0;
        path = fs::temp_directory_path() / ("korvane_storage_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" + name);
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~StorageTempDir() { fs::remove_all(path); }
};

/** Sets arguments for one test and clears them afterwards. */
struct ArgsGuard {
    std::vector<std::string> names;
    void Set(const std::string& name, const std::string& value)
    {
        g_args.ForceSetArg(name, value);
        names.push_back(name);
    }
    ~ArgsGuard() { g_args.ClearArgs(); }
};

/** Fails every file append once `appends_left` reaches 0 (negative: never). */
class FailingEnv : public leveldb::EnvWrapper
{
public:
    std::atomic<int> appends_left{-1};

    FailingEnv() : leveldb::EnvWrapper(leveldb::Env::Default()) {}

    class File : public leveldb::WritableFile
    {
    public:
        File(FailingEnv& env, leveldb::WritableFile* f) : m_env(env), m_file(f) {}
        leveldb::Status Append(const leveldb::Slice& data) override
        {
            int left = m_env.appends_left.load();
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

    leveldb::Status NewWritableFile(const std::string& f, leveldb::WritableFile** r) override
    {
        leveldb::WritableFile* inner = nullptr;
        leveldb::Status s = target()->NewWritableFile(f, &inner);
        *r = s.ok() ? new File(*this, inner) : nullptr;
        return s;
    }
    leveldb::Status NewAppendableFile(const std::string& f, leveldb::WritableFile** r) override
    {
        leveldb::WritableFile* inner = nullptr;
        leveldb::Status s = target()->NewAppendableFile(f, &inner);
        *r = s.ok() ? new File(*this, inner) : nullptr;
        return s;
    }
};

inline std::string ReadTestData(const std::string& name)
{
    std::ifstream f(std::string(KORVANE_STORAGE_TEST_DATA) + "/" + name);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

#endif // KORVANE_TEST_STORAGE_STORAGE_FIXTURE_H
