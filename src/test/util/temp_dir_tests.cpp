// A test's own folders: a death test's child, which ends without removing
// anything, makes its folders where its parent removes them.
#include <test/util/temp_dir.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

size_t FoldersNamed(const fs::path& dir, const std::string& prefix)
{
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) n += e.path().filename().string().starts_with(prefix) ? 1 : 0;
    return n;
}

} // namespace

TEST(TempDirDeathTest, AChildsFoldersLieInOneItsParentRemoves)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path children = testutil::detail::ChildrenFolderOf(::getpid());
    // The child runs this test anew up to here, then makes a folder and
    // ends as a death test's child does, removing nothing.
    EXPECT_EXIT(
        {
            const fs::path made = testutil::MakeTempDir("korvane_tempdir_child");
            std::_Exit(made.parent_path() == testutil::detail::ChildrenFolderOf(::getppid()) ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(FoldersNamed(children, "korvane_tempdir_child"), 1u);
    // What the parent's end does.
    { const testutil::detail::ChildrenFolderRemover remover; }
    EXPECT_FALSE(fs::exists(children));
    // The parent's own folders stay where they were.
    const testutil::TempDir own("korvane_tempdir_parent");
    EXPECT_EQ(own.path().parent_path(), fs::temp_directory_path());
}
