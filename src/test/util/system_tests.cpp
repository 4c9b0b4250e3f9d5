/*
 * Tests process-level helpers against the real system: shell commands, exception reports, resource
 * limits and processor counts. Failures that the helpers merely log are observed through the
 * captured log. Some tests touch state outside themselves, such as a marker file or the thread's
 * processor mask, and put it back afterwards.
 */
#include <util/system.h>

#include <logging.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
size_t CountLogged(const std::string& text)
{
    return TestLog().Count(text);
}
} // namespace

TEST(SystemTest, RunCommandRunsThroughTheShellAndLogsFailures)
{
    // The process id in the name keeps test programs running at the same time apart.
    const std::filesystem::path marker =
        std::filesystem::path(::testing::TempDir()) / ("runcommand_" + std::to_string(::getpid()));
    std::filesystem::remove(marker);

    // Counted beforehand because other tests may have logged the same text; the checks compare
    // against this number.
    const size_t errors_before = CountLogged("runCommand error");
    runCommand("");
    EXPECT_EQ(CountLogged("runCommand error"), errors_before);

    // The redirection and "&&" need a shell to work, and the quotes protect a path with spaces.
    runCommand("echo shell > '" + marker.string() + "' && test -s '" + marker.string() + "'");
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_EQ(CountLogged("runCommand error"), errors_before);
    std::filesystem::remove(marker);

    runCommand("exit 3");
    // The log shows the exit code, not the raw status from system(), which on Linux would be 3 *
    // 256 = 768.
    EXPECT_EQ(CountLogged("runCommand error: system(exit 3) returned 3"), 1u);
}

TEST(SystemTest, ExceptionReport)
{
    const std::runtime_error e("boom");
    const std::string report = FormatException(&e, "loadblk");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The type appears under its mangled name.
    EXPECT_EQ(report.rfind("EXCEPTION: St13runtime_error       \nboom       \n", 0), 0u) << report;
    EXPECT_NE(report.find(" in loadblk       \n"), std::string::npos);
    EXPECT_NE(report.find("test_util"), std::string::npos); // the program's own path

    // A null exception pointer must still give a report that names the thread.
    const std::string unknown = FormatException(nullptr, "net");
    EXPECT_EQ(unknown.rfind("UNKNOWN EXCEPTION       \n", 0), 0u);
    EXPECT_NE(unknown.find(" in net       \n"), std::string::npos);

    PrintExceptionContinue(&e, "loadblk");
    EXPECT_GE(CountLogged("************************"), 1u);
}

TEST(SystemTest, ProcessFacts)
{
    EXPECT_GT(GetNumCores(), 0);
    EXPECT_GT(GetStartupTime(), 1600000000);
    EXPECT_TRUE(SetupNetworking());
    SetupEnvironment();

    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Capped at the hard limit, which an unprivileged process can't exceed.
    const int wanted = static_cast<int>(std::min<rlim_t>(limit.rlim_max, 1024));
    EXPECT_GE(RaiseFileDescriptorLimit(wanted), wanted);
}

TEST(SystemTest, UsableCoresFollowTheAffinityMask)
{
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof(before), &before), 0);
    EXPECT_EQ(GetUsableCores(), CPU_COUNT(&before));
    EXPECT_LE(GetUsableCores(), std::max(GetNumCores(), 1));
    // Pinned to one of its processors, as taskset leaves a process.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const int pinned = GetUsableCores();
    // The old mask is restored before the result is checked, so a wrong count doesn't leave later
    // tests pinned to one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof(before), &before), 0);
    EXPECT_EQ(pinned, 1);
}
