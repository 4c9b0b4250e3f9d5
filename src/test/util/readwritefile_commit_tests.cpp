// The whole-file writer makes the new bytes durable before it renames them
// over the old file: the durability step sees the temporary file while the
// target still holds the old bytes, and a disk that fails that step leaves
// the old file in place and the write reported as failed. Without the step
// a crash after the rename could leave a settings or key file empty.
#include <util/fs_helpers.h>
#include <util/readwritefile.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

/** What the durability step saw, for the step installed by a test. */
struct SyncRecord {
    std::vector<std::string> paths; //!< the file behind each synced descriptor
    std::vector<std::string> target_then; //!< the target's bytes at that moment
    fs::path target;
    bool fail{false};
};
SyncRecord* g_record = nullptr;

int RecordingSync(int fd)
{
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(proc.c_str(), link, sizeof(link));
    g_record->paths.emplace_back(n > 0 ? std::string(link, size_t(n)) : std::string());
    g_record->target_then.push_back(ReadWholeFile(g_record->target).second);
    if (g_record->fail) {
        errno = EIO;
        return -1;
    }
    return fdatasync(fd);
}

class WholeFileCommitTest : public ::testing::Test
{
protected:
    fs::path m_dir;
    SyncRecord m_record;
    DataSyncStep m_saved{nullptr};

    void SetUp() override
    {
        m_dir = fs::path(::testing::TempDir()) / ("rwcommit_" + std::to_string(::getpid()) + "_" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_record.target = m_dir / "settings.json";
        g_record = &m_record;
    }
    void TearDown() override
    {
        SetDataSyncStepForTesting(m_saved);
        g_record = nullptr;
        fs::remove_all(m_dir);
    }
    void Watch() { m_saved = SetDataSyncStepForTesting(&RecordingSync); }
    size_t Entries() const { return size_t(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator())); }
};

TEST_F(WholeFileCommitTest, NewBytesAreDurableBeforeTheRename)
{
    ASSERT_TRUE(WriteWholeFile(m_record.target, "old"));
    Watch();
    ASSERT_TRUE(WriteWholeFile(m_record.target, "new"));
    ASSERT_EQ(m_record.paths.size(), 1u) << "the new bytes were made durable once";
    EXPECT_NE(m_record.paths[0], fs::canonical(m_record.target).string()) << "the temporary file, not the target";
    EXPECT_EQ(m_record.paths[0].rfind(fs::canonical(m_dir).string(), 0), 0u) << "beside the target: " << m_record.paths[0];
    EXPECT_EQ(m_record.target_then[0], "old") << "synced before the rename";
    EXPECT_EQ(ReadWholeFile(m_record.target).second, "new");
}

TEST_F(WholeFileCommitTest, AFailedSyncKeepsTheOldFile)
{
    ASSERT_TRUE(WriteWholeFile(m_record.target, "old"));
    Watch();
    m_record.fail = true;
    EXPECT_FALSE(WriteWholeFile(m_record.target, "new"));
    EXPECT_EQ(m_record.paths.size(), 1u);
    EXPECT_EQ(ReadWholeFile(m_record.target).second, "old");
    EXPECT_EQ(Entries(), 1u) << "no temporary file left";
}

} // namespace
