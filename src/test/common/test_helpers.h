// Shared helpers of the configuration tests: a fresh temporary directory per
// test, whole-file reads and writes, and the test data folder.
#ifndef KORVANE_TEST_COMMON_TEST_HELPERS_H
#define KORVANE_TEST_COMMON_TEST_HELPERS_H

#include <test/util/temp_dir.h>
#include <fs.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

inline fs::path TestData(const std::string& area) { return fs::path(KORVANE_TEST_DATA_DIR) / area; }

inline std::string ReadText(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteText(const fs::path& p, const std::string& text)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

//! Gives each test its own empty directory m_dir, removed afterwards.
class TempDirTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        m_dir = testutil::MakeTempDir(std::string("korvane_common_") + info->test_suite_name() + "_" + info->name());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

#endif // KORVANE_TEST_COMMON_TEST_HELPERS_H
