/*
 * Tests the path and file wrappers on a fresh temporary directory per test: UTF-8 names, joining,
 * quoting and file locks. The lock tests use several FileLock handles within one process, so a
 * lock must exclude other handles and not just other processes.
 */
#include <fs.h>
#include <test/util/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

class FsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = testutil::MakeTempDir("korvane_fs");
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(FsTest, Utf8PathsAndOpening)
{
    // The name mixes two- and three-byte UTF-8 sequences with a space, and must survive the round
    // trip unchanged.
    const std::string name = "w\xc3\xa4llet \xe2\x82\xac.dat";
    const fs::path p = m_dir / PathFromUtf8String(name);
    EXPECT_EQ(PathToUtf8String(p.filename()), name);
    FILE* f = OpenFileUtf8(p, "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ(fs::file_size(p), 1u);
    EXPECT_EQ(OpenFileUtf8(m_dir / "missing" / "x", "rb"), nullptr);
}

TEST_F(FsTest, AbsPathJoin)
{
    EXPECT_EQ(AbsPathJoin(m_dir, ""), m_dir);
    EXPECT_EQ(AbsPathJoin(m_dir, "a/b"), m_dir / "a" / "b");
    // An absolute second path replaces the base.
    EXPECT_EQ(AbsPathJoin(m_dir, "/etc/x"), fs::path("/etc/x"));
}

TEST_F(FsTest, QuotePath)
{
    EXPECT_EQ(QuotePath("/data/dir"), "\"/data/dir\"");
    // An ampersand is doubled, a quote gets an ampersand before it, and a backslash stays as it
    // is.
    EXPECT_EQ(QuotePath("a&b\"c\\d"), "\"a&&b&\"c\\d\"");
    EXPECT_EQ(QuotePath(""), "\"\"");
}

TEST_F(FsTest, FileLockIsExclusiveAcrossHandles)
{
    const fs::path lockfile = m_dir / ".lock";
    // TryLock does not create the file (see FileLockOnMissingFile), so it must exist first.
    std::fclose(OpenFileUtf8(lockfile, "a"));
    {
        FileLock first(lockfile);
        ASSERT_TRUE(first.TryLock()) << first.GetReason();
        FileLock second(lockfile);
        EXPECT_FALSE(second.TryLock());
        EXPECT_FALSE(second.GetReason().empty());
        {
            // Destroying another handle on the file must not drop the lock.
            FileLock probe(lockfile);
            EXPECT_FALSE(probe.TryLock());
        }
        FileLock third(lockfile);
        EXPECT_FALSE(third.TryLock());
    }
    // The first handle is gone with its scope, which frees the lock.
    FileLock again(lockfile);
    EXPECT_TRUE(again.TryLock()) << again.GetReason();
}

TEST_F(FsTest, FileLockOnMissingFile)
{
    FileLock lock(m_dir / "does-not-exist");
    EXPECT_FALSE(lock.TryLock());
    EXPECT_NE(lock.GetReason().find("No such file"), std::string::npos) << lock.GetReason();
}

} // namespace
