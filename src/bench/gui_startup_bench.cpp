// GuiStartup10k: korvane-qt against korvaned on the same 10,000-block
// regtest data directory (each side on its own fresh copy), the two
// programs in alternation. Timed: spawn until getblockcount answers 10000
// (counter ratio = korvane-qt / korvaned) and the stop command until the
// process has exited (counter shutdown_ratio). korvane-qt runs on the
// offscreen platform with its home folders in the run's directory; both
// run with the same node options. The programs are the build tree's (bin/
// beside this benchmark, korvane-cli asking); without them the benchmark
// reports an error.
#include <bench/block_file.h>
#include <bench/chainstate_env.h>
#include <bench/interleaved.h>
#include <bench/run_limits.h>

#include <block_proof.h>
#include <chainparams.h>
#include <consensus/merkle.h>
#include <fs.h>
#include <primitives/block.h>
#include <script/script.h>
#include <validation_checks.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs the node programs as child processes and steers them from outside: Spawn starts one,
// WaitForHeight asks over RPC until the chain is loaded, and StopAndWait ends it and collects its
// exit. GuiStartupSetup prepares one source directory, and every measured start works on a copy of
// it. The benchmark body keeps a Running record for each program, so the step that prepares one
// program first stops the other and the two do not run side by side. A child has to be asked and
// stopped through the RPC port it was started with.
constexpr int HEIGHT = 10000;

fs::path ProgramDir()
{
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

// sin_port stays zero, so bind lets the kernel pick an unused loopback port, getsockname reads the
// choice back and ntohs puts it in host order. The socket is closed before returning because the
// started program has to bind the port itself.
int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// The parent gets the child's pid, or -1 when fork fails. The child alters only its own
// environment and output before it becomes the program named by args[0]; an empty home keeps the
// inherited environment, as the daemon's starts do.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& home)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!home.empty()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        }
        std::FILE* devnull = std::fopen("/dev/null", "w");
        if (devnull) {
            ::dup2(::fileno(devnull), 1);
            ::dup2(::fileno(devnull), 2);
        }
        // execv takes a null-terminated array; its pointers lead into args, which outlives the
        // call. execv returns only on failure, and _exit then ends the child with 127 without
        // running the exit handlers inherited from the benchmark.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

//! korvane-cli's answer (standard output), or empty on failure.
std::string Cli(const fs::path& datadir, int rpcport, const std::string& command)
{
    const std::string cmd = (ProgramDir() / "korvane-cli").string() + " -regtest -datadir=" + datadir.string() +
                            " -rpcport=" + std::to_string(rpcport) + " " + command + " 2>/dev/null";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof(buf), p)) out += buf;
    ::pclose(p);
    return out;
}

void WaitForHeight(const fs::path& datadir, int rpcport, pid_t pid)
{
    for (;;) {
        // The answer ends with a newline, so the text compared is "10000\n". An empty answer from
        // a node still starting, or a lower height during the import, leads to another round.
        if (Cli(datadir, rpcport, "getblockcount") == std::to_string(HEIGHT) + "\n") return;
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, for
        // instance after a failed execv. Without this check the loop would go on forever.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "the program ended before answering\n");
            std::abort();
        }
        // This pause plus one korvane-cli run sets how finely a start can be measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void StopAndWait(const fs::path& datadir, int rpcport, pid_t pid)
{
    // The answer is ignored; the blocking waitpid below marks the end of the shutdown and reaps
    // the child.
    Cli(datadir, rpcport, "stop");
    int status = 0;
    ::waitpid(pid, &status, 0);
}

std::vector<std::string> NodeArgs(const fs::path& program, const fs::path& datadir, int rpcport)
{
    return {program.string(), "-regtest", "-datadir=" + datadir.string(), "-rpcport=" + std::to_string(rpcport),
            "-port=" + std::to_string(FreePort()), "-listen=0", "-server=1", "-printtoconsole=0", "-dnsseed=0",
            "-fixedseeds=0", "-discover=0", "-upnp=0", "-natpmp=0", "-listenonion=0", "-validateanchor=0"};
}

//! The 10,000-block directory, made once by korvaned importing the blocks.
struct GuiStartupSetup {
    BenchDataDir root{"guistartup"};
    // Built from root, so it must stay declared after it.
    fs::path source = root.Path() / "source";

    GuiStartupSetup()
    {
        fs::create_directories(source);
        const fs::path bootstrap = root.Path() / "blocks.dat";
        WriteCoinbaseChain(bootstrap, HEIGHT);
        const int rpcport = FreePort();
        std::vector<std::string> args = NodeArgs(ProgramDir() / "korvaned", source, rpcport);
        args.push_back("-loadblock=" + bootstrap.string());
        const pid_t pid = Spawn(args, {});
        WaitForHeight(source, rpcport, pid);
        // The daemon must have exited before Copy reads the directory, or a copy could catch files
        // in the middle of a write.
        StopAndWait(source, rpcport, pid);
    }

    //! A fresh copy of the directory for one run.
    fs::path Copy(const std::string& name) const
    {
        const fs::path to = root.Path() / name;
        // An earlier run may have left this name behind, and a copy with only the recursive option
        // fails on files that already exist.
        fs::remove_all(to);
        fs::copy(source, to, fs::copy_options::recursive);
        return to;
    }
};

void GuiStartup10k(benchmark::State& state)
{
    // Without korvane-cli, no answer would ever come.
    if (!fs::exists(ProgramDir() / "korvane-qt") || !fs::exists(ProgramDir() / "korvaned") || !fs::exists(ProgramDir() / "korvane-cli")) {
        state.SkipWithError("korvane-qt, korvaned and korvane-cli are not built beside the benchmark");
        return;
    }
    // Built on the first call that passes the check above and kept for later calls, so the import
    // is done once.
    static GuiStartupSetup setup;
    const fs::path home = setup.root.Path() / "home";
    for (const char* sub : {"config", "data", "cache", "runtime"}) fs::create_directories(home / sub);
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);

    using clock = std::chrono::steady_clock;
    double gui_stop_us = 0, daemon_stop_us = 0;
    struct Running {
        fs::path dir;
        int rpcport{0};
        pid_t pid{-1};
    } gui, daemon;
    const auto stop = [&](Running& r, double& total) {
        // The pid is -1 before the first start and after each stop, so the first round's call adds
        // nothing to the total.
        if (r.pid <= 0) return;
        const auto t0 = clock::now();
        StopAndWait(r.dir, r.rpcport, r.pid);
        total += std::chrono::duration<double, std::micro>(clock::now() - t0).count();
        r.pid = -1;
    };
    const auto times = bench_pair::InterleavedPrepared(
        state,
        [&] {
            // The four steps rely on being called in the order written: the daemon of the previous
            // round ends here, and the GUI ends before the daemon's next start.
            stop(daemon, daemon_stop_us);
            gui.dir = setup.Copy("gui");
            gui.rpcport = FreePort();
        },
        [&] {
            gui.pid = Spawn(NodeArgs(ProgramDir() / "korvane-qt", gui.dir, gui.rpcport), home);
            WaitForHeight(gui.dir, gui.rpcport, gui.pid);
        },
        [&] {
            stop(gui, gui_stop_us);
            daemon.dir = setup.Copy("daemon");
            daemon.rpcport = FreePort();
        },
        [&] {
            daemon.pid = Spawn(NodeArgs(ProgramDir() / "korvaned", daemon.dir, daemon.rpcport), {});
            WaitForHeight(daemon.dir, daemon.rpcport, daemon.pid);
        });
    // The last round's daemon has no following step to stop it. With three rounds, two daemon
    // stops happen above and the third here, matching the GUI's three.
    stop(daemon, daemon_stop_us);
    const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1.0;
    state.counters["gui_start_us"] = times.first_us;
    state.counters["daemon_start_us"] = times.second_us;
    state.counters["ratio"] = times.second_us > 0 ? times.first_us / times.second_us : 0;
    state.counters["gui_stop_us"] = gui_stop_us / n;
    state.counters["daemon_stop_us"] = daemon_stop_us / n;
    // Both totals cover the same number of stops, so they divide directly: 900,000 over 600,000
    // microseconds gives 1.5, as do the averages 300,000 and 200,000.
    state.counters["shutdown_ratio"] = daemon_stop_us > 0 ? gui_stop_us / daemon_stop_us : 0;
}
BENCHMARK(GuiStartup10k)->Unit(benchmark::kMillisecond)->Iterations(BenchIterations(3));

} // namespace
