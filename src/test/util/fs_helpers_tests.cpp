/*
 * Exercises directory locks, directory creation, renames, file sizes, disk-space checks and random
 * path names, for the most part on real files. The fixture gives each test its own directory and
 * drops the process's locks before deleting it. A process that already holds a lock is granted it
 * again, so conflicts are tested between two processes: InChild for a single answer from a child,
 * or a hand-driven fork where the child has to hold the lock while the parent tries. Children
 * report through exit codes or a pipe, since a test failure recorded in a child would not reach
 * the parent.
 */
#include <util/fs_helpers.h>

#include <logging.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct FsHelpersTest : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        // Process id and test name together keep test programs running at the same time out of
        // each other's directories.
        dir = fs::path(::testing::TempDir()) / ("fs_helpers_" + std::to_string(::getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a directory left by an earlier run may still be there.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // Held locks are kept per process, not per fixture, so they would otherwise carry over
        // into the next test.
        ReleaseDirectoryLocks();
        fs::remove_all(dir);
    }
    void WriteFile(const fs::path& p, const std::string& content)
    {
        // The stream closes when the function returns, so the content is in the file by the time
        // the caller looks at it.
        std::ofstream f(p, std::ios::binary);
        f << content;
    }
    std::string ReadFile(const fs::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
};

/** Runs body in a child process and returns its exit code. A forked child
 *  inherits the parent's table of held locks and their descriptors; it drops
 *  them first (which leaves the parent's locks in place), so it starts out
 *  like any other process. */
template <typename F>
int InChild(F body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        ReleaseDirectoryLocks();
        // _exit skips exit handlers and the flushing of stdio buffers copied from the parent,
        // which would otherwise print the parent's pending output twice.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which matches neither the 0 nor the 1 that the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(FsHelpersTest, DirectoryLockRefusesASecondProcess)
{
    ASSERT_TRUE(LockDirectory(dir, ".lock"));
    EXPECT_TRUE(fs::exists(dir / ".lock"));
    EXPECT_TRUE(LockDirectory(dir, ".lock")); // this process holds it already
    EXPECT_TRUE(LockDirectory(dir, ".lock", true));

    // Another process can neither take nor probe it.
    EXPECT_EQ(InChild([&] { return LockDirectory(dir, ".lock", true) ? 0 : 1; }), 1);
    EXPECT_EQ(InChild([&] { return LockDirectory(dir, ".lock") ? 0 : 1; }), 1);
    // A different lock file in the same directory is a different lock.
    EXPECT_EQ(InChild([&] { return LockDirectory(dir, ".walletlock") ? 0 : 1; }), 0);

    UnlockDirectory(dir, ".lock");
    EXPECT_EQ(InChild([&] { return LockDirectory(dir, ".lock") ? 0 : 1; }), 0);
}

TEST_F(FsHelpersTest, DirectoryLockHeldByAnotherProcessIsReported)
{
    // to_parent carries the child's 'y' or 'n' once it has tried the lock; to_child later tells it
    // to exit.
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        char c = LockDirectory(dir, ".lock") ? 'y' : 'n';
        (void)!write(to_parent[1], &c, 1);
        (void)!read(to_child[0], &c, 1); // hold the lock until told to exit
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has answered, so the parent's attempts below cannot run before the
    // lock is taken.
    ASSERT_EQ(read(to_parent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    // Capturing starts only after the child holds the lock, so the lines come from the two refused
    // attempts.
    const LogCapture captured;
    EXPECT_FALSE(LockDirectory(dir, ".lock", true));
    EXPECT_FALSE(LockDirectory(dir, ".lock"));
    const auto lines = captured.Lines();
    ASSERT_GE(lines.size(), 1u);
    EXPECT_NE(lines.back().find("ERROR: Error while attempting to lock directory " + PathToUtf8String(dir) + ": "),
              std::string::npos);

    (void)!write(to_child[1], "x", 1);
    int status;
    // The child keeps its lock until it exits, so the parent must wait for that before it tries
    // again.
    waitpid(pid, &status, 0);
    // The child's exit released its lock; nothing was stored by the failures.
    EXPECT_TRUE(LockDirectory(dir, ".lock", true));
    EXPECT_TRUE(LockDirectory(dir, ".lock"));
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]}) close(fd);
}

TEST_F(FsHelpersTest, ProbeDoesNotKeepTheLock)
{
    // With true as the last argument the call only tests whether the lock could be taken, so the
    // child can take it right afterwards.
    ASSERT_TRUE(LockDirectory(dir, ".lock", true));
    EXPECT_EQ(InChild([&] { return LockDirectory(dir, ".lock") ? 0 : 1; }), 0);
    ASSERT_TRUE(LockDirectory(dir, ".lock")); // a later holding call still takes it
    EXPECT_EQ(InChild([&] { return LockDirectory(dir, ".lock") ? 0 : 1; }), 1);
    ReleaseDirectoryLocks();
    EXPECT_EQ(InChild([&] { return LockDirectory(dir, ".lock") ? 0 : 1; }), 0);
}

TEST_F(FsHelpersTest, TryCreateDirectories)
{
    EXPECT_TRUE(TryCreateDirectories(dir / "a" / "b"));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    // False means that nothing was created, not that the call failed; real failures throw, as
    // below.
    EXPECT_FALSE(TryCreateDirectories(dir / "a" / "b")); // exists already

    fs::create_directory_symlink(dir / "a", dir / "link");
    // A link to a directory counts as an existing directory and is left as a link.
    EXPECT_FALSE(TryCreateDirectories(dir / "link"));
    EXPECT_TRUE(fs::is_symlink(dir / "link"));

    WriteFile(dir / "file", "x");
    EXPECT_THROW(TryCreateDirectories(dir / "file" / "sub"), fs::filesystem_error);
    // A regular file in the directory's place is an error, unlike an existing directory.
    EXPECT_THROW(TryCreateDirectories(dir / "file"), fs::filesystem_error);
}

TEST_F(FsHelpersTest, RenameOverReplacesTheDestination)
{
    WriteFile(dir / "new", "fresh");
    WriteFile(dir / "old", "stale content");
    EXPECT_TRUE(RenameOver(dir / "new", dir / "old"));
    EXPECT_EQ(ReadFile(dir / "old"), "fresh");
    EXPECT_FALSE(fs::exists(dir / "new"));
    // A failed rename must leave the destination as it was.
    EXPECT_FALSE(RenameOver(dir / "missing", dir / "old"));
    EXPECT_EQ(ReadFile(dir / "old"), "fresh");
}

TEST_F(FsHelpersTest, FileSizesCommitTruncateAndAllocate)
{
    WriteFile(dir / "ten", "0123456789");
    const std::string ten = PathToUtf8String(dir / "ten");
    // The second argument caps the result: the smaller of 10 and 4.
    EXPECT_EQ(GetFileSize(ten.c_str(), 4), 4);
    EXPECT_EQ(GetFileSize(ten.c_str()), 10);
    // A missing file gives 0, just as an empty one would.
    EXPECT_EQ(GetFileSize(PathToUtf8String(dir / "missing").c_str()), 0);

    FILE* f = std::fopen((dir / "data").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    std::fwrite("abcdefgh", 1, 8, f);
    // The sizes are read by path while f is still open, so bytes left in the stdio buffer would
    // not be counted.
    EXPECT_TRUE(FileCommit(f)); // the buffered bytes reach the file
    EXPECT_EQ(fs::file_size(dir / "data"), 8u);

    AllocateFileRange(f, 8, 4096);
    // Offset 8 plus length 4096 is 4104; the file may be made larger than asked.
    EXPECT_GE(fs::file_size(dir / "data"), 4104u);
    AllocateFileRange(f, 0, 16); // never shrinks
    EXPECT_GE(fs::file_size(dir / "data"), 4104u);

    EXPECT_TRUE(TruncateFile(f, 5));
    EXPECT_EQ(fs::file_size(dir / "data"), 5u);
    std::fclose(f);
    EXPECT_EQ(ReadFile(dir / "data"), "abcde");
    DirectoryCommit(dir);
}

TEST_F(FsHelpersTest, DiskSpaceAndWritability)
{
    struct Case {
        uint64_t available, additional;
        bool enough;
    };
    // 52428800 bytes must remain after the additional ones: 52428801 available with 1 additional
    // just fits. In the wrap-around row a plain 64-bit sum would come out as 52428799 and wrongly
    // pass.
    const Case cases[] = {
        {52428800, 0, true},
        {52428799, 0, false},
        {52428800, 1, false},
        {52428801, 1, true},
        {0, 0, false},
        {~uint64_t{0}, ~uint64_t{0}, false}, // no wrap-around of the sum
        {~uint64_t{0}, ~uint64_t{0} - 52428800, true},
    };
    for (const auto& c : cases) EXPECT_EQ(DiskSpaceSuffices(c.available, c.additional), c.enough) << c.available;

    // Half the 64-bit range is more than a disk offers, yet small enough that adding the reserve
    // does not overflow.
    EXPECT_FALSE(CheckDiskSpace(dir, ~uint64_t{0} / 2));
    EXPECT_THROW(CheckDiskSpace(dir / "does" / "not" / "exist"), fs::filesystem_error);

    EXPECT_TRUE(DirIsWritable(dir));
    EXPECT_TRUE(fs::is_empty(dir)); // the scratch file is gone again
    // A missing directory gives false here, whereas CheckDiskSpace throws.
    EXPECT_FALSE(DirIsWritable(dir / "missing"));
}

TEST(MakeUniquePathTest, RandomHexNamesInTheSameDirectory)
{
    // The base does not have to exist, as only a name is made.
    const fs::path base = "/some/base";
    const fs::path a = MakeUniquePath(base), b = MakeUniquePath(base);
    EXPECT_NE(a, b);
    for (const fs::path& p : {a, b}) {
        EXPECT_EQ(p.parent_path(), base);
        const std::string name = PathToUtf8String(p.filename());
        // 16 hex digits stand for 64 random bits, so two equal names are not a practical concern.
        EXPECT_EQ(name.size(), 16u);
        EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
    }
}
