// The node's HTTP, JSON-RPC and REST servers as start-up brings them up:
// the RPC cookie is written before any socket listens, so a client that can
// connect always finds this run's cookie; a cookie that cannot be written
// means the node never listens at all.
#include <test/init/init_fixture.h>
#include <test/util/http/raw_http_client.h>

#include <httprpc.h>
#include <httpserver.h>
#include <node/context.h>
#include <rpc/request.h>
#include <rpc/server.h>
#include <util/strencodings.h>

#include <fstream>

namespace {

class ServersTest : public InitTest
{
protected:
    node::NodeContext m_node;

    void SetUp() override
    {
        InitTest::SetUp();
        ResetRPCServerStateForTesting();
        m_node.args = &g_args;
    }
    void TearDown() override
    {
        // The node's interrupt and shutdown order for the servers.
        InterruptHTTPServer();
        InterruptHTTPRPC();
        InterruptRPC();
        StopHTTPRPC();
        StopRPC();
        StopHTTPServer();
        ResetRPCServerStateForTesting();
        InitTest::TearDown();
    }
};

} // namespace

TEST_F(ServersTest, CookieThatCannotBeWrittenMeansNothingListens)
{
    Parse({"-regtest", "-rpcport=0", "-rpccookiefile=" + PathToUtf8String(m_dir / "no_such_dir" / ".cookie")});
    EXPECT_FALSE(StartNodeServers(m_node));
    EXPECT_TRUE(HTTPBoundAddresses().empty());
    EXPECT_FALSE(fs::exists(m_dir / "no_such_dir"));
}

TEST_F(ServersTest, CookieIsInPlaceWhenThePortListensAndAStaleOneIsReplaced)
{
    Parse({"-regtest", "-rpcport=0", "-rpcbind=127.0.0.1", "-rpcallowip=127.0.0.1"});
    // What a killed run leaves behind.
    const fs::path cookie = AuthCookiePath(false);
    fs::create_directories(cookie.parent_path());
    const std::string stale = "__cookie__:" + std::string(64, 'a');
    std::ofstream(cookie) << stale;

    ASSERT_TRUE(StartNodeServers(m_node));
    const auto bound = HTTPBoundAddresses();
    ASSERT_FALSE(bound.empty());
    std::string fresh;
    ASSERT_TRUE(ReadAuthCookie(&fresh));
    EXPECT_EQ(fresh.size(), 75u);
    EXPECT_NE(fresh, stale);

    const auto status_for = [&](const std::string& credentials) {
        RawHttpClient client(bound.front().GetPort());
        if (!client.Connected()) return 0;
        const std::string body = "{\"method\":\"nosuchmethod\",\"params\":[],\"id\":1}";
        if (!client.Send(RawHttpClient::PostRequest("/", body, "Basic " + EncodeBase64(credentials)))) return 0;
        const auto reply = client.Read();
        return reply ? reply->status : 0;
    };
    // Past the login (the warm-up or an unknown method), never a 401.
    const int with_fresh = status_for(fresh);
    EXPECT_NE(with_fresh, 401);
    EXPECT_NE(with_fresh, 0);
    EXPECT_EQ(status_for(stale), 401);
}
