#include <util/readwritefile.h>

#include <test/util/file_size_limit.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {
struct ReadWriteFileTest : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("rwfile_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    /** Entries of the directory: what a write leaves behind. */
    size_t Entries() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};
} // namespace

TEST_F(ReadWriteFileTest, ReadWithALimitTestedBetweenReads)
{
    ASSERT_TRUE(WriteWholeFile(dir / "200", std::string(200, 'a')));
    ASSERT_TRUE(WriteWholeFile(dir / "100", std::string(100, 'b')));

    struct Case {
        const char* name;
        size_t limit;
        size_t expected;
    };
    const Case cases[] = {
        {"200", 100, 128},     // one read of 128 bytes passes the limit
        {"200", SIZE_MAX, 200},
        {"100", 32, 100},      // the first read reaches the end
        {"200", 128, 200},     // 128 is not beyond the limit: read on
    };
    for (const auto& c : cases) {
        const auto [ok, data] = ReadWholeFile(dir / c.name, c.limit);
        EXPECT_TRUE(ok);
        EXPECT_EQ(data.size(), c.expected) << c.name << " " << c.limit;
    }
    const auto [ok, data] = ReadWholeFile(dir / "missing");
    EXPECT_FALSE(ok);
    EXPECT_EQ(data, "");
}

TEST_F(ReadWriteFileTest, WriteCreatesPrivateFilesAndReplacesWhole)
{
    const fs::path key = dir / "onion_v3_private_key";
    ASSERT_TRUE(WriteWholeFile(key, ""));
    EXPECT_TRUE(fs::exists(key));
    EXPECT_EQ(fs::file_size(key), 0u);

    const std::string secret("ED25519-V3:\0binary\xff", 19);
    ASSERT_TRUE(WriteWholeFile(key, secret));
    EXPECT_EQ(ReadWholeFile(key).second, secret);

    // Key and cookie files must not be readable by other users.
    struct stat st;
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Only the target is left in the directory: no temporary files.
    EXPECT_EQ(Entries(), 1u);
}

// Regression: the file used to be opened truncated before the new bytes were
// written, so a failed write (full disk, crash) destroyed the old key. Now a
// failure leaves the old contents in place.
TEST_F(ReadWriteFileTest, FailedWriteKeepsTheOldContents)
{
    const fs::path key = dir / "i2p_private_key";
    ASSERT_TRUE(WriteWholeFile(key, "old key"));
    if (geteuid() != 0) {
        // A directory that refuses new entries makes the write fail.
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(WriteWholeFile(key, "new key"));
        fs::permissions(dir, fs::perms::owner_all);
        EXPECT_EQ(ReadWholeFile(key).second, "old key");
    }
    // A write that runs out of room part-way reports its failure.
    EXPECT_TRUE(testutil::RunWithFileSizeLimit(4, [&] { return !WriteWholeFile(key, "a much longer new key"); }));
    EXPECT_EQ(ReadWholeFile(key).second, "old key");
    // A target that cannot be replaced: a directory in its place.
    fs::create_directory(dir / "occupied");
    fs::create_directory(dir / "occupied" / "child");
    EXPECT_FALSE(WriteWholeFile(dir / "occupied", "data"));
    EXPECT_TRUE(fs::is_directory(dir / "occupied" / "child"));
    EXPECT_EQ(ReadWholeFile(key).second, "old key");
    EXPECT_EQ(Entries(), 2u); // the key and the directory; no temporary file left
}

TEST_F(ReadWriteFileTest, RegularFilesOnly)
{
    ASSERT_TRUE(WriteWholeFile(dir / "cookie", std::string(33, 'c')));
    EXPECT_EQ(ReadRegularFile(dir / "cookie"), std::make_pair(true, std::string(33, 'c')));
    // The same limit as ReadWholeFile: more than the limit reads as longer.
    EXPECT_GT(ReadRegularFile(dir / "cookie", 32).second.size(), 32u);
    ASSERT_TRUE(WriteWholeFile(dir / "empty", ""));
    EXPECT_EQ(ReadRegularFile(dir / "empty"), std::make_pair(true, std::string()));

    // A FIFO with no writer would block an ordinary open: refused at once.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(ReadRegularFile(dir / "fifo"), std::make_pair(false, std::string()));
    EXPECT_EQ(ReadRegularFile(dir), std::make_pair(false, std::string()));
    EXPECT_EQ(ReadRegularFile(dir / "missing"), std::make_pair(false, std::string()));
    EXPECT_EQ(ReadRegularFile("/dev/null"), std::make_pair(false, std::string()));
}
