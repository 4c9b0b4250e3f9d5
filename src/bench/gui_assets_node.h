// The asset pages' benchmarks run on an in-process node of the GUI tests'
// fixture on a custom chain with supervised assets and fees in any asset,
// a funded wallet "bench" and its model, made on first use and shut down
// once the benchmark that made it is done (see whole_node.h). The node
// interface the pages see counts the commands they run.
// A process runs one node once: when another benchmark's node ran first,
// Get() answers null and the benchmark skips (run it alone with
// --benchmark_filter). One offscreen QApplication.
#ifndef KORVANE_BENCH_GUI_ASSETS_NODE_H
#define KORVANE_BENCH_GUI_ASSETS_NODE_H

#include <bench/ecc_env.h>
#include <bench/qt_app.h>
#include <bench/whole_node.h>
#include <chainparams.h>
#include <qt/clientmodel.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/forwarding_node.h>
#include <test/qt/regtest_node.h>
#include <test/qt/wallet_node.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace gui_assets_bench {

inline UniValue Args(std::initializer_list<UniValue> values)
{
    UniValue params(UniValue::VARR);
    for (const UniValue& v : values) params.push_back(v);
    return params;
}

inline void Require(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "gui assets bench: %s\n", what);
        std::abort();
    }
}

/** Forwards every call; counts the commands by name. */
class CountingNode final : public ForwardingNode
{
public:
    explicit CountingNode(interfaces::Node& real) { m_base = &real; }
    UniValue executeRpc(const std::string& command, const UniValue& params, const std::string& uri) override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_counts[command];
        }
        return m_base->executeRpc(command, params, uri);
    }
    int64_t Count(const std::string& command)
    {
        std::lock_guard lock(m_mutex);
        return m_counts[command];
    }

private:
    std::mutex m_mutex;
    std::map<std::string, int64_t> m_counts;
};

struct Node {
    WalletRegtestNode node{{"-chain=assetchain", "-con_any_asset_fees=1", "-con_blocksubsidy=5000000000", "-con_rudezu_anchor=0",
                            "-validateanchor=0", "-anyonecanspendaremine=0", "-supervisedassetsheight=1"}};
    std::unique_ptr<CountingNode> counting;
    std::unique_ptr<const PlatformStyle> style{PlatformStyle::Instantiate(QStringLiteral("other"))};
    std::unique_ptr<ClientModel> client;
    std::unique_ptr<WalletController> controller;
    WalletModel* model{nullptr};
    std::string mine_address;
    //! The chain the node runs: should the benchmark select another one
    //! since, the node cannot serve.
    std::string network_id;

    UniValue WalletRpc(const std::string& command, const UniValue& params = UniValue(UniValue::VARR))
    {
        return node.WalletRpc("bench", command, params);
    }
    /** sendtoaddress with the fee in the policy asset (this chain wants
     *  the fee asset named). */
    UniValue Send(const std::string& to, double amount)
    {
        UniValue params = Args({to, amount});
        for (int i = 2; i < 12; ++i) params.push_back(UniValue());
        params.push_back(Params().GetConsensus().pegged_asset.GetHex());
        return WalletRpc("sendtoaddress", params);
    }
    void Mine(int blocks) { node.Rpc("generatetoaddress", Args({blocks, mine_address})); }
};

inline Node*& Instance()
{
    static Node* node{nullptr};
    return node;
}

inline void TearDown()
{
    Node*& n = Instance();
    if (!n) return;
    n->controller.reset();
    n->client.reset();
    n->node.Shutdown();
    delete n;
    n = nullptr;
}

/** The node, or null when a node ran in this process before or the
 *  benchmark selected another chain since the node started. */
inline Node* Get()
{
    if (Instance()) return Params().NetworkIDString() == Instance()->network_id ? Instance() : nullptr;
    if (RegtestNodeRanBefore()) return nullptr;
    benchqt::EnsureApplication();
    bench_whole_node::Adopt(TearDown);
    // The pages' stored settings go to a folder of this run, never the
    // user's own.
    static QTemporaryDir settings_dir;
    QCoreApplication::setOrganizationName(QStringLiteral("KorvaneBench"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("bench.invalid"));
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, settings_dir.path());
        QSettings::setPath(format, QSettings::SystemScope, settings_dir.path() + QStringLiteral("/system"));
    }
    Instance() = new Node;
    Node& b = *Instance();
    std::string error;
    HandEccToNode();
    Require(b.node.Start(error), "the node did not start");
    b.network_id = Params().NetworkIDString();
    b.counting = std::make_unique<CountingNode>(b.node.Node());
    b.client = std::make_unique<ClientModel>(*b.counting, nullptr);
    b.controller = std::make_unique<WalletController>(*b.client, b.style.get(), nullptr);
    b.node.Rpc("createwallet", Args({"bench"}));
    Require(ProcessEventsUntil([&] { return !b.controller->walletModels().empty(); }), "no wallet model");
    b.model = b.controller->walletModels().front();
    b.mine_address = b.WalletRpc("getnewaddress").get_str();
    b.Mine(110);
    return &b;
}

} // namespace gui_assets_bench

#endif // KORVANE_BENCH_GUI_ASSETS_NODE_H
