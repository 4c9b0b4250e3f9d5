// Runs a piece of code in a child process whose file-size limit is a few
// bytes, so that a write of more than that fails part-way as on a full disk
// (the limit holds for root too). For tests of writers that must report and
// clean up such failures.
#ifndef KORVANE_TEST_UTIL_FILE_SIZE_LIMIT_H
#define KORVANE_TEST_UTIL_FILE_SIZE_LIMIT_H

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

/** The result of f() as run in a child limited to `limit` bytes per file;
 *  false also when the child did not exit normally. */
template <typename F>
bool RunWithFileSizeLimit(rlim_t limit, F f)
{
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        _exit(f() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testutil

#endif // KORVANE_TEST_UTIL_FILE_SIZE_LIMIT_H
