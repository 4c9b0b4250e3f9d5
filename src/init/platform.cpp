// Platform and logging set-up: the logging options, owner-only file modes,
// the signals that request a shutdown, the allocation-failure handler and
// the PID file.
//
// Signals: the handler only stores the signal in an atomic and writes one
// byte to a self-pipe; the "sigwatch" thread reads the pipe and requests the
// shutdown, so nothing that is unsafe in a signal handler runs there.
#include <init.h>

#include <common/args.h>
#include <common/init.h>
#include <logging.h>
#include <shutdown.h>
#include <tinyformat.h>
#include <util/alloc_failure.h>
#include <util/thread.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

//! The last shutdown signal received (0 for none).
std::atomic<int> g_last_signal{0};
int g_signal_pipe[2]{-1, -1};

void HandleShutdownSignal(int signal)
{
    g_last_signal.store(signal);
    const int saved_errno = errno;
    const char byte = 'S';
    // Best effort: a full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t written = ::write(g_signal_pipe[1], &byte, 1);
    errno = saved_errno;
}

//! Reads the self-pipe and turns every signal into a shutdown request;
//! stopped (and joined) when the process exits.
class SignalWatcher
{
public:
    bool Start()
    {
        std::lock_guard lock(m_mutex);
        if (m_thread.joinable()) return true;
        if (::pipe(g_signal_pipe) != 0) return false;
        for (int fd : g_signal_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(g_signal_pipe[1], F_SETFL, O_NONBLOCK);
        m_thread = std::thread([] {
            ThreadRename("sigwatch");
            char byte;
            while (true) {
                const ssize_t n = ::read(g_signal_pipe[0], &byte, 1);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0 || byte == 'Q') return;
                LogPrintf("Signal %d received: requesting shutdown\n", g_last_signal.load());
                StartShutdown();
            }
        });
        return true;
    }
    ~SignalWatcher()
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable()) return;
        const char byte = 'Q';
        while (::write(g_signal_pipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::thread m_thread;
};

SignalWatcher g_signal_watcher;

bool InstallSignalHandlers()
{
    if (!g_signal_watcher.Start()) return false;
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = HandleShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        if (sigaction(signal, &action, nullptr) != 0) return false;
    }
    // A peer or client closing its end must not stop the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

//! The PID file this process wrote, or empty.
std::mutex g_pid_mutex;
fs::path g_pid_written;

} // namespace

void InitNodeLogging(const ArgsManager& args)
{
    SetLoggingOptions(args);
    LogPackageVersion();
}

void new_handler_terminate()
{
    // Work that undoes itself on a failed allocation is told, and says it
    // ran out of memory; the process goes on.
    if (util::AllocationFailureRecoverable()) throw std::bad_alloc();
    // A further failed allocation while logging ends the process at once.
    std::set_new_handler(std::terminate);
    LogPrintf("Error: Out of memory. Terminating.\n");
    std::terminate();
}

bool InitBasicPlatformSetup(const ArgsManager&)
{
    // Every file the node writes (keys, cookies, settings, the chain) is
    // the owner's alone.
    ::umask(077);
    if (!PrepareShutdownWait()) {
        return ShowInitError(Untranslated("Initializing wait-for-shutdown state failed."));
    }
    if (!InstallSignalHandlers()) {
        return ShowInitError(Untranslated("Initializing signal handling failed."));
    }
    std::set_new_handler(new_handler_terminate);
    return true;
}

fs::path GetPidFilePath(const ArgsManager& args)
{
    return AbsPathForConfigVal(args, PathFromUtf8String(args.GetArg("-pid", KORVANED_PID_FILENAME)));
}

bool WritePidFile(const ArgsManager& args)
{
    const fs::path path = GetPidFilePath(args);
    fs::path temp = path;
    temp += ".tmp";
    std::FILE* file = OpenFileUtf8(temp, "w");
    bool ok = file != nullptr;
    int error = ok ? 0 : errno;
    if (ok) {
        ok = std::fprintf(file, "%d\n", int(::getpid())) > 0;
        if (std::fclose(file) != 0) ok = false;
        if (!ok) error = errno;
        if (ok && std::rename(PathToUtf8String(temp).c_str(), PathToUtf8String(path).c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (!ok) {
            std::error_code ec;
            fs::remove(temp, ec);
        }
    }
    if (!ok) {
        return ShowInitError(tinyformat::format(Translate("Unable to create the PID file '%s': %s"), PathToUtf8String(path),
                                                std::strerror(error)));
    }
    std::lock_guard lock(g_pid_mutex);
    g_pid_written = path;
    return true;
}

void RemovePidFile(const ArgsManager& args)
{
    const fs::path path = GetPidFilePath(args);
    fs::path written;
    {
        std::lock_guard lock(g_pid_mutex);
        written = g_pid_written;
    }
    // Another node's file (a start-up that failed before this process wrote
    // its own) is left alone.
    if (written.empty() || written != path) return;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        LogPrintf("%s: Unable to remove PID file: File does not exist\n", "Shutdown");
        return;
    }
    {
        std::FILE* file = OpenFileUtf8(path, "r");
        int pid = 0;
        const bool ours = file && std::fscanf(file, "%d", &pid) == 1 && pid == int(::getpid());
        if (file) std::fclose(file);
        if (!ours) return;
    }
    try {
        fs::remove(path);
        std::lock_guard lock(g_pid_mutex);
        g_pid_written.clear();
    } catch (const fs::filesystem_error& e) {
        LogPrintf("%s: Unable to remove PID file: %s\n", "Shutdown", e.what());
    }
}
