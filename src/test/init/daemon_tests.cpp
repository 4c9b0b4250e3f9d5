// korvaned as a process: refused options with their texts and exit status,
// a run answering JSON-RPC with cookie authentication, a clean stop on the
// "stop" command and on SIGINT and SIGTERM, and a second node refused by
// the data-directory lock while the first keeps its files.
#include <test/util/temp_dir.h>
#include <test/util/http/loopback_http_server.h>
#include <test/util/http/raw_http_client.h>

#include <fs.h>
#include <util/strencodings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Reads the whole file into a string. A file that is missing or can't be opened gives an empty
// string rather than an exception, so a comparison with expected text fails in the test that made
// it.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs one daemon as a child process and owns it until its exit status has been collected. Wait()
// is the ordinary end; if a test leaves early through an ASSERT, the destructor kills the child,
// so no node outlives the test body and still holds the data directory when the fixture removes
// it.
class DaemonProcess
{
public:
    // The directory must exist already, since opening the output file doesn't create it. The name
    // picks that file: nodes alive at the same time in one directory need different names, while
    // runs that follow one another can share "out".
    DaemonProcess(const fs::path& dir, const std::vector<std::string>& args, const std::string& name = "out")
        : m_err(dir / (name + ".err"))
    {
        // Built before the fork, so the child has nothing left to prepare but its descriptors and
        // argv.
        const std::string program = std::string(KORVANE_BUILD_DIR) + "/bin/korvaned";
        m_pid = fork();
        if (m_pid == 0) {
            // Standard output and standard error go to the same file, so Output() shows both in
            // the order written. O_TRUNC empties it first: in a loop that reuses the name, text
            // from the previous case can't satisfy the next one.
            const int fd = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 2);
            ::dup2(fd, 1);
            // The vector holds pointers into program and args, which both live until execv
            // replaces the process. The const_cast is needed because execv takes char* const[],
            // and the closing null pointer is how it finds the end of the list.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and buffered output
            // copied from the test process, and 127 differs from the 0 and 1 that the tests
            // expect, so a missing binary can't pass for a refused start.
            _exit(127);
        }
    }
    ~DaemonProcess()
    {
        // After a failed fork m_pid is -1, and kill(-1) would signal every process the user may
        // signal. A child whose status is stored is skipped too, because the system may have given
        // its pid to another process.
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    //! The exit status, or -1 when it did not end by the deadline.
    int Wait(std::chrono::seconds deadline = 120s)
    {
        // Polls instead of blocking, so that a daemon that hangs costs the deadline and not the
        // whole test run.
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (!m_status) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                // A death by signal becomes 128 plus the signal number, as shells report it:
                // SIGTERM (15) gives 143. A node killed by the signal is thereby told apart from
                // one that handled it and exited with 0.
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                // A sanitizer report fails the run whatever the status.
                const std::string out = Output();
                if (out.find("runtime error:") != std::string::npos || out.find("Sanitizer") != std::string::npos) {
                    ADD_FAILURE() << "sanitizer report:\n" << out;
                }
                break;
            }
            // Checked after the poll, so an exit just before the deadline still counts. On -1 the
            // status stays empty, which leaves the child to the destructor.
            if (std::chrono::steady_clock::now() > until) return -1;
            std::this_thread::sleep_for(20ms);
        }
        // Once stored, the status is returned without another waitpid, which would fail for a
        // child already collected.
        return *m_status;
    }
    // Can be called while the daemon still runs; it then returns what has been written so far.
    std::string Output() const { return ReadFile(m_err); }

private:
    pid_t m_pid{-1};
    fs::path m_err;
    // Empty until Wait() has collected the child; both Wait() and the destructor decide by it.
    std::optional<int> m_status;
};

// Each test has its own data directory. The daemons are locals of the test body, so they are gone
// before TearDown() deletes the files under them.
class DaemonTest : public ::testing::Test
{
protected:
    fs::path m_dir;

    void SetUp() override
    {
        m_dir = testutil::MakeTempDir("korvane_daemon");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Console logging is off, so the captured output holds what the daemon prints itself, and log
    // lines are looked up in debug.log instead.
    std::vector<std::string> Base() const { return {"-datadir=" + PathToUtf8String(m_dir), "-regtest", "-printtoconsole=0"}; }
    // Valid for runs started from Base(), which selects regtest. Tests on another chain build
    // their own path.
    fs::path ChainDir() const { return m_dir / "regtest"; }

    //! Waits for a file to exist (with content), failing with its name.
    static bool WaitForFile(const fs::path& path, DaemonProcess& daemon, std::chrono::seconds deadline = 120s)
    {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            std::error_code ec;
            // The size is checked as well because a file can exist before its content is written,
            // and a caller that read it then would get an empty cookie or pid.
            if (fs::exists(path, ec) && fs::file_size(path, ec) > 0) return true;
            int status;
            // A daemon that has exited won't create the file any more, so this gives up at once
            // instead of using up the two minutes.
            if (::waitpid(daemon.Pid(), &status, WNOHANG) == daemon.Pid()) return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    //! One JSON-RPC call with the cookie; the body, or empty.
    std::string Call(uint16_t port, const std::string& method)
    {
        // Read again for each call, since a restarted node replaces its cookie. The file content
        // is already in the user:password form that Basic authentication encodes.
        const std::string cookie = ReadFile(ChainDir() / ".cookie");
        RawHttpClient client(port);
        if (!client.Connected()) return "";
        // The method name is inserted without JSON escaping, so it must be a plain word such as
        // uptime.
        const std::string body = "{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"" + method + "\",\"params\":[]}";
        if (!client.Send(RawHttpClient::PostRequest("/", body, "Basic " + EncodeBase64(cookie)))) return "";
        const auto reply = client.Read(60s);
        return reply ? reply->body : "";
    }
    //! Calls until the warm-up is over (-28), by a deadline.
    std::string CallAfterWarmUp(uint16_t port, const std::string& method)
    {
        const auto until = std::chrono::steady_clock::now() + 120s;
        std::string reply;
        while (std::chrono::steady_clock::now() < until) {
            reply = Call(port, method);
            // An empty reply means that no connection or answer came yet, so it is retried like
            // the warm-up error. Any other error goes back to the caller. The match needs the
            // compact form, without a space after the colon.
            if (!reply.empty() && reply.find("\"code\":-28") == std::string::npos) return reply;
            std::this_thread::sleep_for(50ms);
        }
        // At the deadline the last reply is returned, so the failing assertion can show what the
        // node was still saying.
        return reply;
    }
};

TEST_F(DaemonTest, RefusedStartsExitWithOneAndTheirText)
{
    struct Case {
        std::vector<std::string> extra;
        std::string text;
    };
    // Each text is searched for anywhere in the output. The PID file entry stops at the opening
    // quote, so it doesn't check the path, and 549 is the largest prune size below the minimum.
    const std::vector<Case> cases{
        {{"-nosuchoption"}, "Error: Error parsing command line arguments: Invalid parameter -nosuchoption"},
        {{"oops"}, "Error: Command line contains unexpected token 'oops', see korvaned -h for a list of options."},
        {{"-daemon"}, "Error: -daemon is not supported on this operating system"},
        {{"-prune=549"}, "Error: Prune configured below the minimum of 550 MiB.  Please use a higher number."},
        {{"-maxuploadtarget=abc"}, "Error: Unable to parse -maxuploadtarget: 'abc'"},
        {{"-pid=" + PathToUtf8String(m_dir / "missing" / "k.pid")}, "Error: Unable to create the PID file '"},
        {{"-uacomment=bad<comment>"}, "Error: User Agent comment (bad<comment>) contains unsafe characters."},
        {{"-onlynet=nowhere"}, "Error: Unknown network specified in -onlynet: 'nowhere'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.front());
        std::vector<std::string> args = Base();
        // The refused option is added to a command line that is otherwise complete, so it is the
        // one difference from a start that works.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        DaemonProcess daemon(m_dir, args);
        EXPECT_EQ(daemon.Wait(), 1);
        EXPECT_NE(daemon.Output().find(c.text), std::string::npos) << daemon.Output();
        // A refused start leaves no PID file behind.
        EXPECT_FALSE(fs::exists(ChainDir() / "korvaned.pid"));
    }
}

TEST_F(DaemonTest, RunsAnswersAndStopsCleanly)
{
    // Zero stands for the RPC "stop" command, as it is no signal number. The three runs share one
    // data directory, so the later ones start on what an earlier shutdown left.
    for (const int signal : {0, SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const uint16_t port = LoopbackHttpServer::UnusedPort();
        std::vector<std::string> args = Base();
        args.push_back("-rpcport=" + std::to_string(port));
        args.push_back("-port=0");
        DaemonProcess daemon(m_dir, args);
        // Call() needs the cookie, so no request is made before the file has content.
        ASSERT_TRUE(WaitForFile(ChainDir() / ".cookie", daemon)) << daemon.Output();
        const std::string uptime = CallAfterWarmUp(port, "uptime");
        EXPECT_NE(uptime.find("\"error\":null"), std::string::npos) << uptime;
        // The file holds the decimal pid and a newline, for example "4242\n". It must be read now,
        // because the clean stop removes it.
        EXPECT_EQ(ReadFile(ChainDir() / "korvaned.pid"), std::to_string(daemon.Pid()) + "\n");
        if (signal == 0) {
            EXPECT_NE(Call(port, "stop").find("Korvane Raze stopping"), std::string::npos);
        } else {
            ::kill(daemon.Pid(), signal);
        }
        EXPECT_EQ(daemon.Wait(), 0) << daemon.Output();
        const std::string log = ReadFile(ChainDir() / "debug.log");
        // The figures are the daemon's defaults, since neither Base() nor this test sets a cache
        // or mempool size. A changed default has to be changed here too.
        EXPECT_NE(log.find("* Using 440.0 MiB for in-memory UTXO set (plus up to 286.1 MiB of unused mempool space)"), std::string::npos);
        EXPECT_NE(log.find("init message: Done loading"), std::string::npos);
        EXPECT_NE(log.rfind("Shutdown: done"), std::string::npos);
        // The PID file and the cookie belong to a running node and must go, while the files in the
        // list below carry state to the next start and must stay.
        EXPECT_FALSE(fs::exists(ChainDir() / "korvaned.pid"));
        EXPECT_FALSE(fs::exists(ChainDir() / ".cookie"));
        for (const char* file : {"mempool.dat", "fee_estimates.dat", "banlist.json", "peers.dat"}) {
            EXPECT_TRUE(fs::exists(ChainDir() / file)) << file;
        }
        // Every file the node made is its owner's alone.
        EXPECT_EQ(fs::status(ChainDir() / "debug.log").permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }
}

TEST_F(DaemonTest, FirstConnectionToTheRpcPortFindsThisRunsCookie)
{
    // A killed run leaves its cookie; the restarted node must have replaced
    // it by the time its RPC port takes a connection.
    fs::create_directories(ChainDir());
    // The prefix has 11 characters and the filler 64, so the stale cookie is 75 long, the same as
    // a real one. The length check alone couldn't tell them apart, hence the comparison as well.
    const std::string stale = "__cookie__:" + std::string(64, 'a');
    // The temporary stream is closed at the end of this statement, so the stale cookie is on disk
    // before the daemon starts.
    std::ofstream(ChainDir() / ".cookie") << stale;
    const uint16_t port = LoopbackHttpServer::UnusedPort();
    std::vector<std::string> args = Base();
    args.push_back("-rpcport=" + std::to_string(port));
    args.push_back("-port=0");
    DaemonProcess daemon(m_dir, args);
    const auto until = std::chrono::steady_clock::now() + 120s;
    bool connected = false;
    // WaitForFile() is no use here, as the stale cookie would satisfy it at once. The port itself
    // is polled, every millisecond, to catch the first moment it accepts a connection.
    while (!connected && std::chrono::steady_clock::now() < until) {
        RawHttpClient client(port);
        connected = client.Connected();
        if (connected) break;
        int status;
        ASSERT_NE(::waitpid(daemon.Pid(), &status, WNOHANG), daemon.Pid()) << daemon.Output();
        std::this_thread::sleep_for(1ms);
    }
    // Read straight after the connection and before any assertion or call: a later read could find
    // a cookie that was replaced only after the port had opened.
    const std::string cookie = ReadFile(ChainDir() / ".cookie");
    ASSERT_TRUE(connected) << "the RPC port never took a connection\n" << daemon.Output();
    EXPECT_EQ(cookie.size(), 75u);
    EXPECT_NE(cookie, stale);
    EXPECT_NE(CallAfterWarmUp(port, "uptime").find("\"error\":null"), std::string::npos);
    ::kill(daemon.Pid(), SIGTERM);
    EXPECT_EQ(daemon.Wait(), 0) << daemon.Output();
}

TEST_F(DaemonTest, SecondNodeIsRefusedAndTouchesNothing)
{
    const uint16_t port = LoopbackHttpServer::UnusedPort();
    std::vector<std::string> args = Base();
    args.push_back("-rpcport=" + std::to_string(port));
    args.push_back("-port=0");
    // The first node is still running when the second starts, so each has its own output file; a
    // shared name would truncate the first one's.
    DaemonProcess first(m_dir, args, "first");
    ASSERT_TRUE(WaitForFile(ChainDir() / ".cookie", first)) << first.Output();
    ASSERT_TRUE(WaitForFile(ChainDir() / "korvaned.pid", first));
    const std::string pid = ReadFile(ChainDir() / "korvaned.pid");
    const std::string cookie = ReadFile(ChainDir() / ".cookie");
    // The time is compared as well as the content, because rewriting the file with the same bytes
    // would show only in the time.
    const auto settings_time = fs::last_write_time(ChainDir() / "settings.json");
    const std::string settings = ReadFile(ChainDir() / "settings.json");

    std::vector<std::string> second_args = Base();
    // The second node gets a free RPC port of its own, so a port clash can't be the reason for the
    // refusal.
    second_args.push_back("-rpcport=" + std::to_string(LoopbackHttpServer::UnusedPort()));
    DaemonProcess second(m_dir, second_args, "second");
    EXPECT_EQ(second.Wait(), 1);
    // The message names the chain's directory, not the -datadir given on the command line.
    EXPECT_NE(second.Output().find("Cannot obtain a lock on data directory " + PathToUtf8String(ChainDir()) +
                                   ". Korvane Raze is probably already running."),
              std::string::npos)
        << second.Output();
    EXPECT_EQ(ReadFile(ChainDir() / "korvaned.pid"), pid);
    EXPECT_EQ(ReadFile(ChainDir() / ".cookie"), cookie);
    EXPECT_EQ(ReadFile(ChainDir() / "settings.json"), settings);
    EXPECT_EQ(fs::last_write_time(ChainDir() / "settings.json"), settings_time);
    // The first node still answers.
    EXPECT_NE(CallAfterWarmUp(port, "uptime").find("\"error\":null"), std::string::npos);
    ::kill(first.Pid(), SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

TEST_F(DaemonTest, AnchorCheckRefusesWithoutTheParentDaemon)
{
    const fs::path chain_dir = m_dir / "anchortest";
    // Base() would select regtest, so the arguments are written out. Nothing listens on the parent
    // daemon's port, and the start is refused even though -validatepegin=0 is given.
    DaemonProcess daemon(m_dir, {"-datadir=" + PathToUtf8String(m_dir), "-chain=anchortest", "-con_rudezu_anchor=1", "-validatepegin=0",
                                 "-mainchainrpcport=" + std::to_string(LoopbackHttpServer::UnusedPort()), "-mainchainrpcuser=u",
                                 "-mainchainrpcpassword=p", "-printtoconsole=0", "-port=0",
                                 "-rpcport=" + std::to_string(LoopbackHttpServer::UnusedPort())});
    EXPECT_EQ(daemon.Wait(), 1);
    EXPECT_NE(daemon.Output().find("Rudezu Raze unreachable: Korvane could not reach the Rudezu node it anchors its blocks to."), std::string::npos)
        << daemon.Output();
    // The log must show the reason and then a completed shutdown, so the refusal ends in an
    // orderly way and not in a bare exit.
    const std::string log = ReadFile(chain_dir / "debug.log");
    EXPECT_NE(log.find("Startup aborted: the Rudezu node is unreachable and anchor validation was not waived."), std::string::npos);
    EXPECT_NE(log.rfind("Shutdown: done"), std::string::npos);
    EXPECT_FALSE(fs::exists(chain_dir / "korvaned.pid"));
}

TEST_F(DaemonTest, ZeroMqPublishersAreListedAndABadOneLeavesTheNodeRunning)
{
    for (const bool bad : {false, true}) {
        SCOPED_TRACE(bad);
        const uint16_t port = LoopbackHttpServer::UnusedPort();
        std::vector<std::string> args = Base();
        args.push_back("-rpcport=" + std::to_string(port));
        args.push_back("-port=0");
        args.push_back("-zmqpubhashblock=ipc://" + PathToUtf8String(m_dir / "hashblock"));
        args.push_back(bad ? "-zmqpubrawtx=tcp://256.0.0.1:5" : "-zmqpubrawtx=ipc://" + PathToUtf8String(m_dir / "rawtx"));
        DaemonProcess daemon(m_dir, args, bad ? "bad" : "good");
        ASSERT_TRUE(WaitForFile(ChainDir() / ".cookie", daemon)) << daemon.Output();
        const std::string reply = CallAfterWarmUp(port, "getzmqnotifications");
        if (bad) {
            // The list is empty although the hashblock address is well formed: one bad publisher
            // leaves none listed, while the node goes on answering.
            EXPECT_NE(reply.find("\"result\":[]"), std::string::npos) << reply;
        } else {
            EXPECT_NE(reply.find("\"type\":\"pubhashblock\""), std::string::npos) << reply;
            EXPECT_NE(reply.find("\"type\":\"pubrawtx\""), std::string::npos) << reply;
            // Block hashes are listed before raw transactions, the same order as on the command
            // line.
            EXPECT_LT(reply.find("pubhashblock"), reply.find("pubrawtx"));
            EXPECT_NE(reply.find("\"hwm\":1000"), std::string::npos) << reply;
        }
        ::kill(daemon.Pid(), SIGTERM);
        EXPECT_EQ(daemon.Wait(), 0) << daemon.Output();
    }
}

// The inner block makes a real regtest index and ends that node first; status 0 shows it shut down
// properly before its files are copied.
TEST_F(DaemonTest, AnUnreadableBlockIndexIsAQuestionTheDaemonAnswersNo)
{
    {
        std::vector<std::string> args = Base();
        const uint16_t port = LoopbackHttpServer::UnusedPort();
        args.push_back("-rpcport=" + std::to_string(port));
        args.push_back("-port=0");
        DaemonProcess daemon(m_dir, args, "regtest");
        ASSERT_TRUE(WaitForFile(ChainDir() / ".cookie", daemon)) << daemon.Output();
        ASSERT_NE(CallAfterWarmUp(port, "uptime").find("\"error\":null"), std::string::npos);
        ::kill(daemon.Pid(), SIGTERM);
        ASSERT_EQ(daemon.Wait(), 0);
    }
    // The regtest block index under a custom chain's directory.
    fs::create_directories(m_dir / "elsewhere");
    // Only the blocks directory is copied. Its new parent is created beforehand, since a recursive
    // copy makes just the last level of the target.
    fs::copy(ChainDir() / "blocks", m_dir / "elsewhere" / "blocks", fs::copy_options::recursive);
    DaemonProcess daemon(m_dir, {"-datadir=" + PathToUtf8String(m_dir), "-chain=elsewhere", "-printtoconsole=0", "-port=0",
                                 "-rpcport=" + std::to_string(LoopbackHttpServer::UnusedPort())},
                         "elsewhere");
    EXPECT_EQ(daemon.Wait(), 1);
    // Another chain's headers fail this chain's proof check: the index does
    // not load, and the headless node prints the question's non-interactive
    // text and answers no.
    EXPECT_NE(daemon.Output().find(": Error loading block database.\nPlease restart with -reindex or -reindex-chainstate to recover."),
              std::string::npos)
        << daemon.Output();
    const std::string log = ReadFile(m_dir / "elsewhere" / "debug.log");
    EXPECT_NE(log.find("Aborted block database rebuild. Exiting."), std::string::npos);
    EXPECT_NE(log.rfind("Shutdown: done"), std::string::npos);
}

} // namespace
