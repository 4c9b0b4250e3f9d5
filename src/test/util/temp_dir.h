// Directories of a test's own under the system's temporary directory. Test
// programs run in parallel, shuffled and repeated, and a process id comes
// back: a name carries the prefix, the process id, a process-wide counter and
// a random number, and is made anew (never an earlier run's leftovers).
#ifndef KORVANE_TEST_UTIL_TEMP_DIR_H
#define KORVANE_TEST_UTIL_TEMP_DIR_H

#include <fs.h>

#include <atomic>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

namespace testutil {

/** A new empty directory named after prefix; the caller removes it. */
inline fs::path MakeTempDir(std::string_view prefix)
{
    static std::atomic<unsigned> counter{0};
    for (;;) {
        const fs::path dir = fs::temp_directory_path() /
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
