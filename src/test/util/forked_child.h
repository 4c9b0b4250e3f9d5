// The pieces of the crash tests that kill a forked child at a chosen moment:
// the fork itself (the child runs a body that ends the process, and dies of
// an alarm if it hangs), a flush-point hook that sends SIGKILL at the n-th
// arrival at a named point, a fresh directory for the child's data, and a
// test-case name made of a case's words.
// Fork before any database is open or thread is started in the parent.
#ifndef KORVANE_TEST_UTIL_FORKED_CHILD_H
#define KORVANE_TEST_UTIL_FORKED_CHILD_H

#include <node/flush_points.h>
#include <fs.h>
#include <test/util/temp_dir.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

/** How a child ended: the signal that killed it (0: none) or its exit status (-1: none). */
struct ChildEnd {
    int signal{0};
    int status{-1};
};

/** Forks; the child runs body(), which must end the process, and is
 *  killed by an alarm after alarm_seconds. */
template <typename Body>
ChildEnd RunForkedChild(unsigned alarm_seconds, Body body)
{
    ChildEnd end;
    const pid_t pid = ::fork();
    if (pid < 0) return end;
    if (pid == 0) {
        ::alarm(alarm_seconds);
        body();
        std::_Exit(4);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return end;
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
    return end;
}

/** A new, empty directory for one child's data under the temporary
 *  directory, named after prefix and made anew (testutil::MakeTempDir:
 *  never an earlier run's leftovers, nor a folder another user made). */
inline fs::path FreshChildDirectory(const std::string& prefix)
{
    return testutil::MakeTempDir(prefix);
}

namespace detail {
// The hook is a plain function pointer: it cannot capture.
inline const char* g_kill_point = nullptr;
inline int g_kill_countdown = 0;
inline void KillAtPoint(const char* point)
{
    if (g_kill_point == nullptr || std::strcmp(point, g_kill_point) != 0) return;
    if (--g_kill_countdown == 0) ::raise(SIGKILL);
}
} // namespace detail

/** From now on, the process sends itself SIGKILL the nth time it reaches
 *  the crash point named point (null: never). For the child only. */
inline void KillAtNthCrashPoint(const char* point, int nth)
{
    detail::g_kill_point = point;
    detail::g_kill_countdown = nth;
    util::SetCrashPointHookForTesting(detail::KillAtPoint);
}

/** Lines a forked child writes, read by the parent once the child ended. */
struct ChildLines {
    int fds[2]{-1, -1};
    ChildLines() { EXPECT_EQ(::pipe(fds), 0); }
    ~ChildLines()
    {
        for (int fd : fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    ChildLines(const ChildLines&) = delete;
    ChildLines& operator=(const ChildLines&) = delete;
    /** In the child: one line (a write of a few bytes to a pipe is whole). */
    void Send(const std::string& line) const
    {
        const std::string out = line + "\n";
        (void)!::write(fds[1], out.data(), out.size());
    }
    /** In the parent: every line the child sent. */
    std::set<std::string> ReadAll()
    {
        ::close(fds[1]);
        fds[1] = -1;
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof(buf))) > 0) all.append(buf, size_t(n));
        std::set<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) lines.insert(all.substr(start, end - start));
        return lines;
    }
};

/** A test-case name from a case's name field: every other character '_'. */
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string out;
    for (const char* p = info.param.name; *p; ++p) out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

} // namespace testutil

#endif // KORVANE_TEST_UTIL_FORKED_CHILD_H
