// Test helpers of the storage tests: a temporary directory per test, a
// LevelDB environment that fails chosen writes, and a guard for the
// process-wide arguments the storage code reads.
#ifndef KORVANE_TEST_STORAGE_STORAGE_FIXTURE_H
#define KORVANE_TEST_STORAGE_STORAGE_FIXTURE_H

#include <common/args.h>
#include <fs.h>

#include <test/util/temp_dir.h>
#include <test/storage/failing_env.h>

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
        path = testutil::MakeTempDir("korvane_storage_" + name);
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

inline std::string ReadTestData(const std::string& name)
{
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/storage/" + name);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

#endif // KORVANE_TEST_STORAGE_STORAGE_FIXTURE_H
