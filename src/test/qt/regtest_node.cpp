#include <test/qt/regtest_node.h>
#include <test/util/temp_dir.h>

#include <assets/exchange_rates.h>
#include <chainparams.h>
#include <common/args.h>
#include <init.h>
#include <init/node_interface.h>
#include <pos/policy_asset.h>
#include <shutdown.h>
#include <test/util/http/loopback_http_server.h>
#include <util/fs_helpers.h>
#include <util/translation.h>
#include <validationinterface.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {
bool g_node_started = false;
} // namespace

RegtestNode::RegtestNode(std::vector<std::string> extra_options) : m_options(std::move(extra_options))
{
    m_dir = testutil::MakeTempDir("korvane_test_qt_node");
}

RegtestNode::~RegtestNode()
{
    Shutdown();
    g_args.ClearArgs();
    g_args.ClearPathCache();
    AbortShutdown();
    SelectParams("regtest");
    // The fee asset the node's start-up set goes back to what the process
    // had before, and the rates to that asset's alone (as on their first
    // use), for whatever runs next in it.
    if (m_saved_fee_state) {
        g_policy_asset = m_saved_policy_asset;
        ExchangeRateMap::GetInstance().ResetToPolicyAsset();
    }
    std::error_code ec;
    fs::remove_all(m_dir, ec);
}

bool RegtestNode::Start(std::string& error)
{
    const std::string p2p_port = std::to_string(LoopbackHttpServer::UnusedPort());
    const std::string rpc_port = std::to_string(LoopbackHttpServer::UnusedPort());
    // "-chain=<name>" among the options runs that chain instead of regtest.
    bool custom_chain = false;
    for (const std::string& option : m_options) custom_chain |= option.rfind("-chain=", 0) == 0;
    std::vector<std::string> words{"test_qt", "-datadir=" + PathToUtf8String(m_dir),
                                   "-port=" + p2p_port, "-rpcport=" + rpc_port, "-bind=127.0.0.1", "-rpcbind=127.0.0.1",
                                   "-rpcallowip=127.0.0.1", "-listenonion=0", "-dnsseed=0", "-fixedseeds=0", "-discover=0",
                                   "-upnp=0", "-natpmp=0", "-server=1", "-printtoconsole=0"};
    if (!custom_chain) words.insert(words.begin() + 1, "-regtest");
    words.insert(words.end(), m_options.begin(), m_options.end());
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());

    g_args.ClearArgs();
    g_args.ClearPathCache();
    AbortShutdown();
    // The rate table is not touched here: its first use fills it with the
    // fee asset of that moment, which must be the chain's.
    m_saved_policy_asset = g_policy_asset;
    m_saved_fee_state = true;
    RegisterServerOptions(g_args);
    if (!g_args.ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error)) return false;
    SelectParams(g_args.GetChainName());
    m_chain_name = g_args.GetChainName();

    m_context.args = &g_args;
    m_node = MakeNodeInterface(m_context);
    g_node_started = true;
    m_node->initLogging();
    m_node->initParameterInteraction();
    m_started = true;
    if (!m_node->baseInitialize()) {
        error = "baseInitialize failed";
        return false;
    }
    interfaces::BlockAndHeaderTipInfo tip;
    if (!m_node->appInitMain(&tip)) {
        error = "appInitMain failed";
        return false;
    }
    return true;
}

void RegtestNode::Shutdown()
{
    if (!m_started) return;
    m_started = false;
    // As the programs do: the request first (threads that poll it, such as
    // the anchor watcher, end on it), then the shutdown itself; the request
    // is taken back afterwards so later tests in the process start clean.
    m_node->startShutdown();
    // A node set up later in this process (a benchmark's in-process node)
    // may have taken the validation signals over and released them since;
    // the shutdown's last flush notifies through them, so this node's own
    // scheduler goes back first.
    if (m_context.scheduler && !MainSignalsInstance().IsAttached()) MainSignalsInstance().AttachScheduler(*m_context.scheduler);
    m_node->appShutdown();
    AbortShutdown();
    UnlockDirectory(m_dir / m_chain_name, ".lock");
}

std::string RegtestNode::DebugLogText() const
{
    std::ifstream file(m_dir / m_chain_name / "debug.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

UniValue RegtestNode::Rpc(const std::string& command, const UniValue& params)
{
    try {
        return m_node->executeRpc(command, params, "/");
    } catch (const UniValue& error) {
        // RPC errors travel as JSON objects; as a standard exception the
        // test reports their text.
        throw std::runtime_error(command + ": " + error.write());
    }
}

bool RegtestNodeRanBefore()
{
    return g_node_started;
}

void QueuedToGui(QObject* receiver, std::function<void()> fn)
{
    QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

bool ProcessEventsUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
