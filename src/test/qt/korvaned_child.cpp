/*
 * Runs a node as a separate process, so that tests have a real peer to connect to. Start picks the
 * port and forks; the child sends its output to a file in the temporary directory and becomes the
 * program. Callers then poll Listening before using Address, as a successful Start says only that
 * the fork worked. Output rereads the file on each call.
 */
#include <test/qt/korvaned_child.h>

#include <test/util/http/loopback_http_server.h>
#include <test/util/temp_dir.h>
#include <test/util/test_paths.h>
#include <util/fs_helpers.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

KorvanedChild::KorvanedChild() : m_dir(testutil::MakeTempDir("korvane_test_qt_peer")) {}

KorvanedChild::~KorvanedChild()
{
    // m_pid is -1 until Start and after a failed fork, and kill(-1) would signal every process the
    // user may signal. The wait reaps the child, so it no longer writes into the directory removed
    // next.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

bool KorvanedChild::Start()
{
    m_port = LoopbackHttpServer::UnusedPort();
    const std::string program = std::string(KORVANE_BUILD_DIR) + "/bin/korvaned";
    const std::vector<std::string> args{program, "-regtest", "-datadir=" + PathToUtf8String(m_dir), "-port=" + std::to_string(m_port),
                                        "-bind=127.0.0.1", "-listen=1", "-server=0", "-listenonion=0", "-dnsseed=0", "-fixedseeds=0",
                                        "-discover=0", "-upnp=0", "-natpmp=0", "-printtoconsole=0"};
    const std::string out = PathToUtf8String(m_dir / "out.txt");
    m_pid = ::fork();
    if (m_pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffers copied from the
        // test process.
        _exit(127);
    }
    return m_pid > 0;
}

bool KorvanedChild::Listening() const
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(m_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

std::string KorvanedChild::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string KorvanedChild::Output() const
{
    std::ifstream in(m_dir / "out.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
