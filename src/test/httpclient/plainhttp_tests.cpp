// Plain HTTP fetches against a loopback server: URL forms and their
// refusals, the request line and headers for GET and POST, each variant's
// status handling, the price feed's size cap, and no answer at all.
#include <test/util/http/loopback_http_server.h>

#include <common/args.h>
#include <plainhttp.h>

#include <test/util/process_state.h> // every test starts from the state at rest

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace {

// Each test runs against its own fixture object, so the server, its port, its responder and its
// recorded requests start afresh every time. A test sets an answer, calls one of the two fetch
// functions, then reads what the server recorded.
class PlainHttpTest : public ::testing::Test
{
protected:
    LoopbackHttpServer server;
    // No trailing slash: tests append their own path, and the bare form is itself a case, a URL
    // without a path.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server.Port()); }
    void Answer(int status, std::string body)
    {
        // The status and body are captured by value, because the responder runs after this call
        // has returned.
        server.SetResponder([status, body](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{status, body}; });
    }
    // Drops the time-out a test may have forced, which would otherwise hold for the tests that
    // follow.
    void TearDown() override { g_args.ClearArgs(); }
};

TEST_F(PlainHttpTest, UrlsAreCheckedBeforeAnythingIsSent)
{
    // The upper-case scheme is refused like https, so the prefix is matched by case. Ports 0 and
    // 65536 lie just outside the valid range of 1 to 65535, and 99999999999 does not fit in 32
    // bits.
    const struct {
        std::string url;
        const char* registry_error;
        const char* feed_error;
    } cases[] = {
        {"https://127.0.0.1/", "only http:// registry URLs are supported", "only http:// price-feed URLs are supported"},
        {"HTTP://127.0.0.1/", "only http:// registry URLs are supported", "only http:// price-feed URLs are supported"},
        {"http:///index.json", "malformed registry URL", "malformed price-feed URL"},
        {"http://:8080/", "malformed registry URL", "malformed price-feed URL"},
        {"http://127.0.0.1:0/", "malformed registry URL", "malformed price-feed URL"},
        {"http://127.0.0.1:65536/", "malformed registry URL", "malformed price-feed URL"},
        {"http://127.0.0.1:abc/", "malformed registry URL", "malformed price-feed URL"},
        {"http://127.0.0.1:99999999999/", "malformed registry URL", "malformed price-feed URL"},
    };
    for (const auto& c : cases) {
        // Starts non-zero, so the check for 0 below proves that a refused call resets the status.
        int32_t status = 7;
        std::string body, error;
        EXPECT_FALSE(AssetRegistryHttpRequest(c.url, "", status, body, error)) << c.url;
        EXPECT_EQ(error, c.registry_error) << c.url;
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(ReferencePriceHttpGet(c.url, body, error)) << c.url;
        EXPECT_EQ(error, c.feed_error) << c.url;
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(PlainHttpTest, GetAndPostSendTheirHeaders)
{
    Answer(200, "{\"ok\":true}");
    int32_t status = 0;
    std::string body, error;
    // An empty body argument makes the request a GET; the query string must travel with the path.
    ASSERT_TRUE(AssetRegistryHttpRequest(Base() + "/assets/index.json?page=2", "", status, body, error)) << error;
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "{\"ok\":true}");
    auto r = server.Requests().back();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.uri, "/assets/index.json?page=2");
    EXPECT_EQ(r.headers.at("Host"), "127.0.0.1:" + std::to_string(server.Port()));
    EXPECT_EQ(r.headers.at("Connection"), "close");
    EXPECT_EQ(r.headers.count("Content-Type"), 0u);

    // A non-empty body turns the request into a POST, and a URL without a path asks for "/". The
    // body is 11 bytes long, which is the Content-Length expected below.
    ASSERT_TRUE(AssetRegistryHttpRequest(Base(), "{\"asset\":1}", status, body, error)) << error;
    r = server.Requests().back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.uri, "/");
    EXPECT_EQ(r.body, "{\"asset\":1}");
    EXPECT_EQ(r.headers.at("Content-Type"), "application/json");
    EXPECT_EQ(r.headers.at("Content-Length"), "11");

    // A port with white space and a plus sign reads as its number; the Host
    // header keeps the authority as written.
    ASSERT_TRUE(AssetRegistryHttpRequest("http://127.0.0.1: +" + std::to_string(server.Port()) + "/x", "", status, body, error)) << error;
    EXPECT_EQ(server.Requests().back().headers.at("Host"), "127.0.0.1: +" + std::to_string(server.Port()));
}

TEST_F(PlainHttpTest, EachVariantJudgesTheStatusItsWay)
{
    Answer(404, "missing");
    int32_t status = 0;
    std::string body, error;
    // The registry call succeeds once any answer arrives and leaves the status to its caller, so a
    // 404 returns true with its body.
    EXPECT_TRUE(AssetRegistryHttpRequest(Base() + "/a", "", status, body, error));
    EXPECT_EQ(status, 404);
    EXPECT_EQ(body, "missing");

    Answer(302, "moved");
    // A marker value: the feed must not overwrite the caller's body when it refuses the status.
    body = "untouched";
    EXPECT_FALSE(ReferencePriceHttpGet(Base() + "/p", body, error));
    EXPECT_EQ(error, "price feed returned HTTP 302");
    EXPECT_EQ(body, "untouched");
    Answer(200, "[1,2,3]");
    EXPECT_TRUE(ReferencePriceHttpGet(Base() + "/p", body, error));
    EXPECT_EQ(body, "[1,2,3]");
    EXPECT_EQ(server.Requests().back().method, "GET");
}

TEST_F(PlainHttpTest, ThePriceFeedCapsItsAnswer)
{
    // 1048576 is 1024 * 1024, the largest answer accepted. One byte more fails with the same text
    // as a failed connection, so callers cannot tell the two apart.
    Answer(200, std::string(1048576, 'x'));
    std::string body, error;
    EXPECT_TRUE(ReferencePriceHttpGet(Base() + "/p", body, error)) << error;
    EXPECT_EQ(body.size(), 1048576u);
    Answer(200, std::string(1048577, 'x'));
    EXPECT_FALSE(ReferencePriceHttpGet(Base() + "/p", body, error));
    EXPECT_EQ(error, "could not connect to the price feed");
    // The registry takes any size.
    int32_t status = 0;
    EXPECT_TRUE(AssetRegistryHttpRequest(Base() + "/a", "", status, body, error));
    EXPECT_EQ(body.size(), 1048577u);
}

TEST_F(PlainHttpTest, NoAnswerIsReportedWithTheVariantsText)
{
    // Nothing listens on this port, so the connection itself fails.
    const std::string url = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::UnusedPort()) + "/";
    int32_t status = 5;
    std::string body, error;
    EXPECT_FALSE(AssetRegistryHttpRequest(url, "{}", status, body, error));
    EXPECT_EQ(error, "could not connect to the registry");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(ReferencePriceHttpGet(url, body, error));
    EXPECT_EQ(error, "could not connect to the price feed");

    // A time-out while waiting for the answer is no answer either.
    g_args.ForceSetArg("-assetregistrytimeout", "1");
    // The server answers only once the caller has given up.
    std::promise<void> release;
    // Shared because the responder captures it by copy, and a plain std::future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    server.SetResponder([released](const LoopbackHttpServer::Request&) {
        // The wait is bounded, so the handler cannot hang for good if the release never comes.
        released.wait_for(std::chrono::minutes(2));
        return LoopbackHttpServer::Response{200, "late"};
    });
    EXPECT_FALSE(AssetRegistryHttpRequest(Base(), "", status, body, error));
    // Must follow the request: released earlier, the server could answer in time and the call
    // would succeed.
    release.set_value();
    EXPECT_EQ(error, "could not connect to the registry");
}

} // namespace
