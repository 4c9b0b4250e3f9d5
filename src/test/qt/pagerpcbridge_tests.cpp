// The page RPC bridge over real wallets of the in-process regtest node: the
// request URI of odd wallet names reaches the wallet it names, a failing
// command yields only its message, thrown values of every kind become texts,
// no wallet model runs no command, and the status label's two colours.
#include <qt/clientmodel.h>
#include <qt/pagerpcbridge.h>
#include <qt/platformstyle.h>
#include <qt/walletcontroller.h>
#include <qt/walletmodel.h>
#include <test/qt/gui_wallets.h>
#include <test/qt/regtest_node.h>
#include <test/qt/wallet_node.h>
#include <test/qt/rpc_args.h>

#include <rpc/server.h>

#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

std::atomic<int> g_probe_calls{0};

/** A node command that counts its calls and throws what its first argument
 *  names: "string" a bare JSON string, "std" a standard exception, "int" a
 *  value of no known kind; anything else returns "ran". */
bool ProbeActor(const JSONRPCRequest& request, UniValue& result, bool)
{
    ++g_probe_calls;
    const std::string kind = request.m_params.size() > 0 && request.m_params[0].isStr() ? request.m_params[0].get_str() : "";
    if (kind == "string") throw UniValue("bare <text>");
    if (kind == "std") throw std::runtime_error("standard failure");
    if (kind == "int") throw 42;
    if (kind == "object") {
        UniValue e(UniValue::VOBJ);
        e.pushKV("code", -1);
        throw e;
    }
    result = UniValue("ran");
    return true;
}

const CRPCCommand g_probe{"test", "guibridgeprobe", &ProbeActor, {"kind"}, 0};

} // namespace

TEST(PageRpcBridge, NoWalletModelRunsNothingAndStatusColours)
{
    QLabel label;
    PageRpcBridge bridge("AssetsPage", &label);
    EXPECT_EQ(bridge.walletUri(), "");
    bool ok = true;
    QString error;
    const int before = g_probe_calls;
    EXPECT_TRUE(bridge.callRpc("guibridgeprobe", Args({"x"}), ok, error).isNull());
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "No wallet loaded.");
    ok = true;
    error.clear();
    EXPECT_TRUE(bridge.callNodeRpc("guibridgeprobe", Args({"x"}), ok, error).isNull());
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "No wallet loaded.");
    EXPECT_EQ(g_probe_calls, before);

    bridge.setStatus("Issue failed: x", true);
    EXPECT_EQ(label.styleSheet(), "color:#ff6b6b;");
    EXPECT_EQ(label.text(), "Issue failed: x");
    bridge.setStatus("Done", false);
    EXPECT_EQ(label.styleSheet(), "color:#3ecf7a;");
    EXPECT_EQ(label.text(), "Done");
    // A page's label that went away is never touched.
    auto* gone = new QLabel;
    PageRpcBridge orphan("SupervisionPage", gone);
    delete gone;
    orphan.setStatus("nobody sees this", true);
}

TEST(PageRpcBridgeOnRegtestNode, UrisErrorsAndNodeCalls)
{
    if (RegtestNodeRanBefore()) GTEST_SKIP() << "a node starts once per process; this is a repeated run";
    g_rpc_table.appendCommand(g_probe.m_name, &g_probe);
    {
        WalletRegtestNode node;
        std::string start_error;
        ASSERT_TRUE(node.Start(start_error)) << start_error;
        GuiWallets gui(node, ClientOptions::None);
        for (const char* name : {"", "my wallet", "100%", "é"}) node.Rpc("createwallet", Args({name}));
        ASSERT_TRUE(ProcessEventsUntil([&] { return gui.models.size() == 4; }));

        QLabel label;
        PageRpcBridge bridge("ValmoraPage", &label);
        struct Case {
            QString name;
            std::string uri;
        };
        for (const Case& c : {Case{"", "/wallet/"}, Case{"my wallet", "/wallet/my%20wallet"}, Case{"100%", "/wallet/100%25"},
                              Case{QString::fromUtf8("é"), "/wallet/%C3%A9"}}) {
            SCOPED_TRACE(c.name.toStdString());
            bridge.setWalletModel(gui.Named(c.name));
            EXPECT_EQ(bridge.walletUri(), c.uri);
            bool ok = false;
            QString error = "untouched";
            const UniValue info = bridge.callRpc("getwalletinfo", UniValue(UniValue::VARR), ok, error);
            ASSERT_TRUE(ok) << error.toStdString();
            EXPECT_EQ(error, "untouched");
            EXPECT_EQ(QString::fromStdString(info["walletname"].get_str()), c.name);
        }

        bool ok = true;
        QString error;
        // A -8 error: the message alone, never the code.
        EXPECT_TRUE(bridge.callRpc("listtransactions", Args({"*", -1}), ok, error).isNull());
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains("-8")) << error.toStdString();
        EXPECT_FALSE(error.contains("code")) << error.toStdString();
        // Named parameters go through the table's naming.
        UniValue named(UniValue::VOBJ);
        named.pushKV("count", 1);
        bridge.callRpc("listtransactions", named, ok, error);
        EXPECT_TRUE(ok) << error.toStdString();

        struct Thrown {
            const char* kind;
            QString text;
        };
        for (const Thrown& t : {Thrown{"string", "\"bare <text>\""}, Thrown{"std", "standard failure"}, Thrown{"int", "Unknown error."},
                                Thrown{"object", "{\"code\":-1}"}}) {
            SCOPED_TRACE(t.kind);
            ok = true;
            EXPECT_TRUE(bridge.callRpc("guibridgeprobe", Args({t.kind}), ok, error).isNull());
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, t.text);
        }
        // A command without a wallet: with four wallets loaded a wallet
        // command on the node's endpoint cannot pick one.
        EXPECT_EQ(bridge.callNodeRpc("guibridgeprobe", Args({"x"}), ok, error).get_str(), "ran");
        EXPECT_TRUE(ok);
        EXPECT_TRUE(bridge.callNodeRpc("getblockcount", UniValue(UniValue::VARR), ok, error).isNum());
        bridge.callNodeRpc("getwalletinfo", UniValue(UniValue::VARR), ok, error);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isEmpty());
        // The model gone (wallet closed): the bridge sees no model.
        QPointer<WalletModel> closing = gui.Named("my wallet");
        bridge.setWalletModel(closing);
        // The unload waits for the model to let the wallet go, which it
        // does on this thread: the command runs on another.
        std::thread unload([&] { node.Rpc("unloadwallet", Args({"my wallet"})); });
        const bool gone = ProcessEventsUntil([&] { return closing.isNull(); });
        unload.join();
        ASSERT_TRUE(gone);
        EXPECT_EQ(bridge.walletUri(), "");
        bridge.callRpc("getwalletinfo", UniValue(UniValue::VARR), ok, error);
        EXPECT_EQ(error, "No wallet loaded.");
        gui.models.clear();
    }
    EXPECT_TRUE(g_rpc_table.removeCommand(g_probe.m_name, &g_probe));
}
