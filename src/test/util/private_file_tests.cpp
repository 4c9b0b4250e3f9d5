// Owner-only files and directories: their modes whatever the umask, the
// exclusive creation, links at the name refused, and the durable copy
// built on them.
#include <compat/private_file.h>
#include <util/fs_helpers.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

/** A fresh directory and a umask that lets others read, both undone after. */
struct PrivateFileTest : ::testing::Test {
    fs::path dir;
    mode_t saved_umask{0};
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("private_file_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        saved_umask = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(saved_umask);
        fs::remove_all(dir);
    }
    static unsigned Mode(const fs::path& p)
    {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) return ~0u;
        return st.st_mode & 07777;
    }
    static void WriteFile(const fs::path& p, const std::string& content)
    {
        std::ofstream f(p, std::ios::binary);
        f << content;
    }
    static std::string ReadFile(const fs::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    /** Entries in dir; a temporary file left behind counts as one more. */
    size_t EntryCount() const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
        return n;
    }
};

TEST_F(PrivateFileTest, CreatedFileIsOwnerOnlyAndExclusive)
{
    const fs::path file = dir / "f";
    EXPECT_EQ(compat::CreatePrivateFile(file), 0);
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(compat::CreatePrivateFile(file), EEXIST);

    // A link at the name is never followed, not even a dangling one.
    const fs::path link = dir / "link";
    fs::create_symlink(dir / "target", link);
    EXPECT_EQ(compat::CreatePrivateFile(link), EEXIST);
    EXPECT_EQ(compat::CreatePrivateFileForWriting(link), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(fs::exists(dir / "target"));

    FILE* out = compat::CreatePrivateFileForWriting(dir / "g");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fputs("data", out), 1);
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_EQ(Mode(dir / "g"), 0600u);
    EXPECT_EQ(ReadFile(dir / "g"), "data");
    EXPECT_EQ(compat::CreatePrivateFileForWriting(dir / "g"), nullptr);
    EXPECT_EQ(ReadFile(dir / "g"), "data");
    EXPECT_NE(compat::CreatePrivateFile(dir / "missing" / "f"), 0);
}

TEST_F(PrivateFileTest, AppendCreatesOrNarrowsAndKeepsContent)
{
    const fs::path fresh = dir / "fresh.log";
    FILE* f = compat::OpenPrivateAppend(fresh);
    ASSERT_NE(f, nullptr);
    std::fputs("one\n", f);
    std::fclose(f);
    EXPECT_EQ(Mode(fresh), 0600u);

    const fs::path old = dir / "old.log";
    WriteFile(old, "before\n");
    fs::permissions(old, fs::perms(0644), fs::perm_options::replace);
    f = compat::OpenPrivateAppend(old);
    ASSERT_NE(f, nullptr);
    std::fputs("after\n", f);
    std::fclose(f);
    EXPECT_EQ(Mode(old), 0600u);
    EXPECT_EQ(ReadFile(old), "before\nafter\n");

    fs::create_symlink(old, dir / "link.log");
    EXPECT_EQ(compat::OpenPrivateAppend(dir / "link.log"), nullptr);
    EXPECT_EQ(ReadFile(old), "before\nafter\n");
}

TEST_F(PrivateFileTest, DirectoriesAreOwnerOnlyExistingOnesKept)
{
    fs::create_directories(dir / "kept");
    fs::permissions(dir / "kept", fs::perms(0755), fs::perm_options::replace);
    compat::CreatePrivateDirectories(dir / "kept" / "a" / "b");
    EXPECT_EQ(Mode(dir / "kept"), 0755u);
    EXPECT_EQ(Mode(dir / "kept" / "a"), 0700u);
    EXPECT_EQ(Mode(dir / "kept" / "a" / "b"), 0700u);
    compat::CreatePrivateDirectories(dir / "kept" / "a" / "b"); // exists: nothing to do

    // A directory reached through a link counts as existing.
    fs::create_directory_symlink(dir / "kept", dir / "via");
    EXPECT_NO_THROW(compat::CreatePrivateDirectories(dir / "via"));

    WriteFile(dir / "file", "x");
    EXPECT_THROW(compat::CreatePrivateDirectories(dir / "file"), fs::filesystem_error);
    EXPECT_THROW(compat::CreatePrivateDirectories(dir / "file" / "sub"), fs::filesystem_error);
}

int g_chunks = 0;
void CountChunk() { ++g_chunks; }

TEST_F(PrivateFileTest, DurableCopyReplacesTheDestinationOwnerOnly)
{
    const std::string content(200000, 'k'); // several chunks
    WriteFile(dir / "src", content);
    WriteFile(dir / "dest", "earlier backup");
    fs::permissions(dir / "dest", fs::perms(0644), fs::perm_options::replace);
    g_chunks = 0;
    std::string error;
    ASSERT_TRUE(CopyFileDurably(dir / "src", dir / "dest", error, &CountChunk)) << error;
    EXPECT_EQ(ReadFile(dir / "dest"), content);
    EXPECT_EQ(Mode(dir / "dest"), 0600u);
    EXPECT_EQ(g_chunks, 4); // 3 whole chunks of 64 KiB and the rest
    EXPECT_EQ(EntryCount(), 2u);

    // An empty source, and no progress step.
    WriteFile(dir / "empty", "");
    ASSERT_TRUE(CopyFileDurably(dir / "empty", dir / "dest", error)) << error;
    EXPECT_EQ(ReadFile(dir / "dest"), "");
}

TEST_F(PrivateFileTest, FailedDurableCopyLeavesTheDestination)
{
    WriteFile(dir / "dest", "earlier backup");
    std::string error;
    EXPECT_FALSE(CopyFileDurably(dir / "missing", dir / "dest", error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    EXPECT_EQ(ReadFile(dir / "dest"), "earlier backup");

    WriteFile(dir / "src", "new");
    error.clear();
    EXPECT_FALSE(CopyFileDurably(dir / "src", dir / "no dir" / "dest", error));
    EXPECT_EQ(error, std::strerror(ENOENT));

    // The rename fails (a non-empty directory is in the way): the new file
    // is gone again.
    fs::create_directories(dir / "busy" / "inside");
    error.clear();
    EXPECT_FALSE(CopyFileDurably(dir / "src", dir / "busy", error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(EntryCount(), 3u); // dest, src, busy
    EXPECT_EQ(ReadFile(dir / "dest"), "earlier backup");
}

} // namespace
