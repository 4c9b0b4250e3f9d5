// Directories of a test's own under the system's temporary directory. Test
// programs run in parallel, shuffled and repeated, and a process id comes
// back: a name carries the prefix, the process id, a process-wide counter and
// a random number, and is made anew (never an earlier run's leftovers). A
// run leaves none behind, its death tests' children included.
#ifndef KORVANE_TEST_UTIL_TEMP_DIR_H
#define KORVANE_TEST_UTIL_TEMP_DIR_H

#include <fs.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace testutil {

namespace detail {

/** The folder that holds the folders of a process's death-test children. */
inline fs::path ChildrenFolderOf(pid_t pid) { return fs::temp_directory_path() / ("korvane_children_of_" + std::to_string(pid)); }

/** True in a death test's child that runs its test anew from its fixture
 *  (the "threadsafe" style): such a child ends by abort() or exit and
 *  removes nothing it made, so its folders go where its parent removes
 *  them. Known by the flag its parent starts it with. */
inline bool IsRerunDeathTestChild()
{
    static const bool child = [] {
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        const std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return line.find("--gtest_internal_run_death_test") != std::string::npos;
    }();
    return child;
}

/** At a process's normal end, removes what its death-test children left. */
struct ChildrenFolderRemover {
    ~ChildrenFolderRemover()
    {
        std::error_code ec;
        fs::remove_all(ChildrenFolderOf(::getpid()), ec);
    }
};

} // namespace detail

/** A new empty directory named after prefix; the caller removes it. In a
 *  death test's child it lies in a folder that the parent removes when it
 *  ends. */
inline fs::path MakeTempDir(std::string_view prefix)
{
    static std::atomic<unsigned> counter{0};
    static const detail::ChildrenFolderRemover remover;
    fs::path root = fs::temp_directory_path();
    if (detail::IsRerunDeathTestChild()) {
        root = detail::ChildrenFolderOf(::getppid());
        std::error_code ec;
        fs::create_directory(root, ec);
    }
    for (;;) {
        const fs::path dir = root /
                             (std::string(prefix) + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                              std::to_string(std::random_device{}() & 0xffffff));
        // False when the name exists already; throws when the temporary
        // directory is unusable.
        if (fs::create_directory(dir)) return dir;
    }
}

/** MakeTempDir's directory, removed with everything in it when the object goes. */
class TempDir
{
public:
    explicit TempDir(std::string_view prefix = "korvane_test") : m_path(MakeTempDir(prefix)) {}
    ~TempDir()
    {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return m_path; }
    fs::path operator/(const fs::path& name) const { return m_path / name; }

private:
    fs::path m_path;
};

} // namespace testutil

#endif // KORVANE_TEST_UTIL_TEMP_DIR_H
