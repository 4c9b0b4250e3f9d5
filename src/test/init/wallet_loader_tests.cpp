// The wallet loader as the node's chain client: its commands join the
// node's table through the chain interface and reach the wallet command with
// the loader's wallet context and the request's own fields, over the real
// HTTP server; they leave the table with the loader.
#include <common/args.h>
#include <interfaces/chain.h>
#include <interfaces/wallet.h>
#include <node/interfaces.h>
#include <rpc/server.h>
#include <univalue.h>
#include <util/time.h>
#include <wallet/context.h>

#include <test/util/rpc/rpc_test_setup.h>

#include <gtest/gtest.h>

#include <any>
#include <mutex>
#include <string>
#include <vector>

namespace {

//! What the last call of a test command saw.
struct Seen {
    std::mutex mutex;
    std::string command;
    std::string uri;
    std::string user;
    wallet::WalletContext* context{nullptr};
    bool node_context{false};
    UniValue params;
};
Seen g_seen;

bool Record(const std::string& name, const JSONRPCRequest& request, UniValue& result)
{
    std::lock_guard lock(g_seen.mutex);
    g_seen.command = name;
    g_seen.uri = request.m_uri;
    g_seen.user = request.m_auth_user;
    g_seen.params = request.m_params;
    const auto* context = std::any_cast<wallet::WalletContext*>(&request.m_context);
    g_seen.context = context ? *context : nullptr;
    g_seen.node_context = std::any_cast<node::NodeContext*>(&request.m_context) != nullptr;
    result = UniValue(name);
    return true;
}

const std::vector<CRPCCommand>& TwoCommands()
{
    static const std::vector<CRPCCommand> commands{
        {"wallet", "testwalleta", [](const JSONRPCRequest& r, UniValue& result, bool) { return Record("testwalleta", r, result); }, {"x"}, 1},
        {"wallet", "testwalletb", [](const JSONRPCRequest& r, UniValue& result, bool) { return Record("testwalletb", r, result); }, {}, 2},
    };
    return commands;
}

TEST(WalletLoaderTest, CommandsReachTheWalletWithTheLoadersContext)
{
    RpcTestSetup setup;
    std::unique_ptr<interfaces::Chain> chain = node::CreateChainInterface(setup.Node());
    std::unique_ptr<interfaces::WalletLoader> loader = interfaces::MakeWalletLoader(*chain, g_args, TwoCommands());
    loader->registerRpcs();
    {
        RpcHttpTestServer server(setup);
        ASSERT_TRUE(server.Started());
        UniValue params(UniValue::VARR);
        params.push_back(7);
        UniValue body(UniValue::VOBJ);
        body.pushKV("method", "testwalleta");
        body.pushKV("params", params);
        body.pushKV("id", 1);
        const HttpReply reply = server.Post(body.write(), server.Authorization(), "/wallet/w1");
        ASSERT_EQ(reply.status, 200) << reply.body;
        UniValue answer;
        ASSERT_TRUE(answer.read(reply.body));
        EXPECT_EQ(answer["result"].get_str(), "testwalleta");
        {
            std::lock_guard lock(g_seen.mutex);
            EXPECT_EQ(g_seen.uri, "/wallet/w1");
            EXPECT_EQ(g_seen.user, "__cookie__");
            EXPECT_EQ(g_seen.context, loader->context());
            EXPECT_FALSE(g_seen.node_context);
            EXPECT_EQ(g_seen.params.write(), "[7]");
        }
        // The second command, from the in-process table (node context in the
        // request): the copy still carries the wallet context instead.
        EXPECT_EQ(setup.Call("testwalletb").result.get_str(), "testwalletb");
        std::lock_guard lock(g_seen.mutex);
        EXPECT_EQ(g_seen.command, "testwalletb");
        EXPECT_EQ(g_seen.context, loader->context());
        EXPECT_FALSE(g_seen.node_context);
    }
    // The loader's entries leave the node's table with it.
    loader.reset();
    for (const char* name : {"testwalleta", "testwalletb"}) EXPECT_EQ(setup.Call(name).code(), -32601) << name;
}

TEST(WalletLoaderTest, DirectoryAndClock)
{
    RpcTestSetup setup;
    std::unique_ptr<interfaces::Chain> chain = node::CreateChainInterface(setup.Node());
    std::unique_ptr<interfaces::WalletLoader> loader = interfaces::MakeWalletLoader(*chain, g_args);
    EXPECT_EQ(loader->context()->chain, chain.get());
    EXPECT_EQ(loader->context()->args, &g_args);
    EXPECT_TRUE(loader->listWalletDir().empty());
    EXPECT_FALSE(loader->getWalletDir().empty());
    // No commands: registering adds nothing and the loader goes cleanly.
    loader->registerRpcs();
    loader->setMockTime(1'700'000'000);
    EXPECT_EQ(GetMockTime(), 1'700'000'000);
    loader->setMockTime(0);
    EXPECT_EQ(GetMockTime(), 0);
}

} // namespace
