#include <util/system.h>

#include <logging.h>
#include <util/time.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {
const int64_t g_startup_time = GetTimeSeconds();

/** The program's own file, or "" when the system does not say. */
std::string ModuleFileName()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
} // namespace

void SetupEnvironment()
{
    try {
        const std::locale probe(""); // throws when the environment names a missing locale
    } catch (const std::runtime_error&) {
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    // The C library keeps the "C" locale for its number formats; the C++
    // global locale stays classic, so parsing and printing are byte-wise.
}

bool SetupNetworking() { return true; }

int GetNumCores() { return static_cast<int>(std::thread::hardware_concurrency()); }

int GetUsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int usable = CPU_COUNT(&set);
        if (usable > 0) return usable;
    }
    return std::max(GetNumCores(), 1);
}

int64_t GetStartupTime() { return g_startup_time; }

int RaiseFileDescriptorLimit(int min_fd)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return min_fd; // assume enough
    if (limit.rlim_cur < static_cast<rlim_t>(min_fd)) {
        limit.rlim_cur = static_cast<rlim_t>(min_fd);
        if (limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur > static_cast<rlim_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(limit.rlim_cur);
}

void ScheduleBatchPriority()
{
#ifdef SCHED_BATCH
    const sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
}

void runCommand(const std::string& str_command)
{
    if (str_command.empty()) return;
    // posix_spawn rather than system(): system() changes process-wide signal
    // dispositions while it waits, which is unsafe with other threads running.
    char sh[] = "/bin/sh";
    char dash_c[] = "-c";
    std::string command = str_command;
    char* argv[] = {sh, dash_c, command.data(), nullptr};
    pid_t pid;
    int result;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) {
        result = -1;
    } else {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited < 0) {
            result = -1;
        } else if (WIFEXITED(status)) {
            result = WEXITSTATUS(status);
        } else {
            result = 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0); // as the shell reports a signal
        }
    }
    if (result != 0) LogPrintf("runCommand error: system(%s) returned %d\n", str_command, result);
}

std::string FormatException(const std::exception* pex, std::string_view thread_name)
{
    const std::string module = ModuleFileName();
    if (pex) {
        const char* type_name = typeid(*pex).name();
        if (*type_name == '*') ++type_name; // the mark of a type with internal linkage
        return tinyformat::format("EXCEPTION: %s       \n%s       \n%s in %s       \n", type_name,
                                  pex->what(), module, std::string(thread_name));
    }
    return tinyformat::format("UNKNOWN EXCEPTION       \n%s in %s       \n", module, std::string(thread_name));
}

void PrintExceptionContinue(const std::exception* pex, std::string_view thread_name)
{
    const std::string message = FormatException(pex, thread_name);
    LogPrintf("\n\n************************\n%s\n", message);
    std::fprintf(stderr, "\n\n************************\n%s\n", message.c_str());
}
