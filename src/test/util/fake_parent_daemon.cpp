// korvane-fakeparent: a stand-in Rudezu daemon for the functional tests, as
// a program. It serves a scripted parent chain (FakeParentChain) over
// JSON-RPC on 127.0.0.1, and listens on a second loopback port for the
// test's own commands:
//
//   mine [n]            extend the best chain by n blocks (default 1)
//   reorg depth [n]     replace the top depth blocks by n new ones
//                       (default depth + 1); returns the first block left
//                       and the new tip
//   version v           the "version" getnetworkinfo reports
//   warmup n            answer the next n parent calls with -28
//   down / up           stop and start listening on the parent port (the
//                       port stays the same)
//   setgenesis hash     the first block's hash: the parent genesis hash
//                       the node's chain expects
//   info                height, best hash, parent port, calls answered
//   stop                end the program
//
// Options: -port=<n> (parent port, 0: any free one), -blocks=<n> (initial
// length, default 200), -portfile=<path> (written once both ports are
// bound: {"parent": p, "control": c}, through a temporary file and a
// rename). Credentials are not checked: the stand-in serves tests only,
// on the loopback interface only. SIGINT and SIGTERM end it cleanly.
#include <test/util/http/fake_parent_chain.h>
#include <test/util/http/loopback_http_server.h>
#include <util/strencodings.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

extern "C" void HandleStopSignal(int) { g_stop = true; }

UniValue Error(int code, const std::string& message)
{
    UniValue e(UniValue::VOBJ);
    e.pushKV("code", code);
    e.pushKV("message", message);
    return e;
}

int64_t IntParam(const UniValue& params, size_t index, int64_t fallback)
{
    if (!params.isArray() || index >= params.size() || params[index].isNull()) return fallback;
    const UniValue& v = params[index];
    if (v.isNum()) return v.getInt<int64_t>();
    if (v.isStr()) return std::stoll(v.get_str());
    throw Error(-8, "expected an integer");
}

/** The parent daemon: the chain, the warm-up count, the version, and the
 *  listening server (absent while down). */
class FakeParentDaemon
{
public:
    FakeParentDaemon(int32_t blocks, uint16_t port) : m_chain(blocks) { Up(port); }

    uint16_t Port() const { return m_port; }

    bool Up(uint16_t port = 0)
    {
        std::lock_guard lock(m_server_mutex);
        if (m_server) return true;
        // The port was ours a moment ago; a socket of an old connection may
        // hold it for a short while.
        for (int attempt = 0; attempt < 100 && !m_server; ++attempt) {
            try {
                m_server = std::make_unique<LoopbackHttpServer>(port ? port : m_port);
            } catch (const std::runtime_error&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!m_server) return false;
        m_port = m_server->Port();
        Install(*m_server);
        return true;
    }
    void Down()
    {
        std::unique_ptr<LoopbackHttpServer> server;
        {
            std::lock_guard lock(m_server_mutex);
            server = std::move(m_server);
        }
    }
    bool IsUp()
    {
        std::lock_guard lock(m_server_mutex);
        return m_server != nullptr;
    }

    FakeParentChain& Chain() { return m_chain; }
    void SetVersion(int64_t version) { m_version = version; }
    void SetWarmup(int64_t calls) { m_warmup = calls; }
    uint8_t NextSalt() { return uint8_t(++m_salt); }
    int64_t Answered() const { return m_answered; }

private:
    void Install(LoopbackHttpServer& server)
    {
        m_chain.Install(server);
        server.SetMethod("getblockhash", [this](const UniValue& params) {
            const int64_t height = IntParam(params, 0, -1);
            if (height < 0 || height > m_chain.Height()) throw Error(-8, "Block height out of range");
            return UniValue(m_chain.At(int32_t(height)).GetHex());
        });
        server.SetMethod("getnetworkinfo", [this](const UniValue&) {
            UniValue r(UniValue::VOBJ);
            r.pushKV("version", m_version.load());
            r.pushKV("subversion", "/RudezuStandIn/");
            return r;
        });
        server.SetMethod("getblockchaininfo", [this](const UniValue&) {
            UniValue r(UniValue::VOBJ);
            const int32_t height = m_chain.Height();
            r.pushKV("chain", "regtest");
            r.pushKV("blocks", height);
            r.pushKV("headers", height);
            r.pushKV("bestblockhash", m_chain.At(height).GetHex());
            r.pushKV("initialblockdownload", false);
            return r;
        });
        server.SetResponder([this, &server](const LoopbackHttpServer::Request& request) {
            ++m_answered;
            if (m_warmup > 0) {
                --m_warmup;
                UniValue reply(UniValue::VOBJ);
                reply.pushKV("result", UniValue());
                reply.pushKV("error", Error(-28, "Loading block index..."));
                reply.pushKV("id", 1);
                return LoopbackHttpServer::Response{500, reply.write()};
            }
            return server.AnswerFromMethods(request);
        });
    }

    FakeParentChain m_chain;
    std::mutex m_server_mutex;
    std::unique_ptr<LoopbackHttpServer> m_server;
    uint16_t m_port{0};
    std::atomic<int64_t> m_version{250000};
    std::atomic<int64_t> m_warmup{0};
    std::atomic<int64_t> m_answered{0};
    std::atomic<int> m_salt{0};
};

void InstallControl(LoopbackHttpServer& control, FakeParentDaemon& daemon)
{
    FakeParentChain& chain = daemon.Chain();
    control.SetMethod("mine", [&](const UniValue& params) {
        const int64_t n = IntParam(params, 0, 1);
        if (n < 0 || n > 10000) throw Error(-8, "mine: 0 to 10000 blocks");
        for (int64_t i = 0; i < n; ++i) chain.Extend();
        return UniValue(chain.Height());
    });
    control.SetMethod("reorg", [&](const UniValue& params) {
        const int64_t depth = IntParam(params, 0, 1);
        const int64_t length = IntParam(params, 1, depth + 1);
        if (depth < 1 || depth > chain.Height() || length < 0 || length > 10000) throw Error(-8, "reorg: bad depth or length");
        const int32_t fork = chain.Height() - int32_t(depth);
        const uint256 replaced = chain.At(fork + 1);
        chain.Rewind(fork);
        const uint8_t salt = daemon.NextSalt();
        for (int64_t i = 0; i < length; ++i) chain.Extend(salt);
        UniValue r(UniValue::VOBJ);
        r.pushKV("fork_height", fork);
        r.pushKV("replaced", replaced.GetHex());
        r.pushKV("tip", chain.At(chain.Height()).GetHex());
        r.pushKV("height", chain.Height());
        return r;
    });
    control.SetMethod("version", [&](const UniValue& params) {
        daemon.SetVersion(IntParam(params, 0, 250000));
        return UniValue(true);
    });
    control.SetMethod("warmup", [&](const UniValue& params) {
        daemon.SetWarmup(IntParam(params, 0, 1));
        return UniValue(true);
    });
    control.SetMethod("setgenesis", [&](const UniValue& params) {
        if (!params.isArray() || params.size() < 1 || !params[0].isStr() || params[0].get_str().size() != 64 || !IsHex(params[0].get_str())) {
            throw Error(-8, "setgenesis: a 64-digit hex hash");
        }
        chain.SetGenesisHash(uint256S(params[0].get_str()));
        return UniValue(chain.At(0).GetHex());
    });
    control.SetMethod("down", [&](const UniValue&) {
        daemon.Down();
        return UniValue(true);
    });
    control.SetMethod("up", [&](const UniValue&) {
        if (!daemon.Up()) throw Error(-1, "cannot listen on the parent port again");
        return UniValue(true);
    });
    control.SetMethod("info", [&](const UniValue&) {
        UniValue r(UniValue::VOBJ);
        r.pushKV("height", chain.Height());
        r.pushKV("bestblockhash", chain.At(chain.Height()).GetHex());
        r.pushKV("port", daemon.Port());
        r.pushKV("up", daemon.IsUp());
        r.pushKV("answered", daemon.Answered());
        return r;
    });
    control.SetMethod("stop", [&](const UniValue&) {
        g_stop = true;
        return UniValue("stopping");
    });
}

bool WritePortFile(const std::string& path, uint16_t parent, uint16_t control)
{
    UniValue ports(UniValue::VOBJ);
    ports.pushKV("parent", parent);
    ports.pushKV("control", control);
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << ports.write() << "\n";
        if (!out.good()) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    int64_t blocks = 200;
    int64_t port = 0;
    std::string port_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
        try {
            if (name == "-blocks") {
                blocks = std::stoll(value);
            } else if (name == "-port") {
                port = std::stoll(value);
            } else if (name == "-portfile") {
                port_file = value;
            } else {
                std::fprintf(stderr, "Error: unknown option %s\n", arg.c_str());
                return 1;
            }
        } catch (const std::exception&) {
            std::fprintf(stderr, "Error: bad value in %s\n", arg.c_str());
            return 1;
        }
    }
    if (blocks < 1 || blocks > 1'000'000 || port < 0 || port > 65535) {
        std::fprintf(stderr, "Error: -blocks must be 1 to 1000000 and -port 0 to 65535\n");
        return 1;
    }
    std::signal(SIGINT, HandleStopSignal);
    std::signal(SIGTERM, HandleStopSignal);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        FakeParentDaemon daemon{int32_t(blocks), uint16_t(port)};
        if (!daemon.IsUp()) {
            std::fprintf(stderr, "Error: cannot listen on 127.0.0.1:%d\n", int(port));
            return 1;
        }
        LoopbackHttpServer control;
        InstallControl(control, daemon);
        if (!port_file.empty() && !WritePortFile(port_file, daemon.Port(), control.Port())) {
            std::fprintf(stderr, "Error: cannot write %s\n", port_file.c_str());
            return 1;
        }
        std::printf("fake parent daemon: parent port %u, control port %u\n", unsigned(daemon.Port()), unsigned(control.Port()));
        std::fflush(stdout);
        while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        daemon.Down();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    return 0;
}
