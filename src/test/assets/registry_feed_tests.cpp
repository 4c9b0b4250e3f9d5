// The registry fetcher, the reference-price feed and the asset records
// built from them, against a loopback server with scripted answers: what is
// merged or cached, what is skipped, every failure's log line, the base URL
// rule, numbers that do not fit, the schedule on a real scheduler, and the
// price-to-rate conversion.
#include <test/util/http/loopback_http_server.h>

#include <assetregistry.h>
#include <assets/asset_directory.h>
#include <assets/asset_info.h>
#include <assets/exchange_rates.h>
#include <chainparams.h>
#include <common/args.h>
#include <logging.h>
#include <referenceprices.h>
#include <scheduler.h>
#include <univalue.h>

#include <test/util/log_capture.h>
#include <test/util/wait_for_state.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

const std::string ID_A(64, 'a');
const std::string ID_B(64, 'b');
const std::string ID_C(64, 'c');

// The log buffer is shared by the whole process. Counting only from a mark taken just before the
// call keeps lines of earlier tests and steps out of the result.
uint64_t LogMark() { return GetLogger().BufferedLineMark(); }
size_t LogCount(const std::string& text, uint64_t mark) { return LogCapture(mark).Count(text); }

// Each test gets its own loopback server, so the port is fresh and the list of requests starts
// empty. Answer sets the reply for later requests, Url points an option at the server, and the
// refresh functions then run their real HTTP path. The directory and the price cache are global
// and are emptied before each test.
class AssetFeedTest : public ::testing::Test
{
protected:
    LoopbackHttpServer server;
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.Port()) + path; }
    void Answer(int status, std::string body)
    {
        // The lambda captures status and body by value because it is called after Answer has
        // returned.
        server.SetResponder([status, body](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{status, body}; });
    }
    void SetUp() override
    {
        SelectParams("regtest");
        g_asset_directory.Clear();
        // The price cache is also written by refreshes on the scheduler's thread, so direct access
        // takes its mutex.
        std::lock_guard<std::mutex> lock(g_reference_prices_mutex);
        g_reference_prices.clear();
    }
    void TearDown() override
    {
        // Clearing the options also keeps the next test from contacting a server that no longer
        // exists.
        g_args.ClearArgs();
        g_asset_directory.Clear();
        ExchangeRateMap::GetInstance().ResetToPolicyAsset();
    }
};

TEST_F(AssetFeedTest, RegistryMergesVerifiedEntriesOnly)
{
    g_args.ForceSetArg("-assetregistryurl", Url("/registry/index.minimal.json"));
    // In an index entry, position 1 holds the label, 3 the precision and 4 the verified mark. Of
    // the ten entries, alpha, beta, big and neg are merged; gamma, delta and frac count as
    // unverified; the short key, the empty label and the entry that is not an array are passed
    // over without being counted. That gives the 4 and the 3 checked below.
    const std::string index = "{"
                              "\"" + ID_A + "\": [0, \"alpha\", 0, 2, true],"
                              "\"" + ID_B + "\": [0, \"beta\", 0, 19, 2],"          // precision 19 -> 8, mark 2 verified
                              "\"" + ID_C + "\": [0, \"gamma\", 0, 18, false],"     // unverified: counted
                              "\"" + std::string(64, 'd') + "\": [0, \"delta\", 0, 3],"  // no mark: counted
                              "\"" + std::string(63, 'e') + "\": [0, \"eps\", 0, 3, true]," // short key: ignored
                              "\"" + std::string(64, 'f') + "\": [0, \"\", 0, 3, true],"    // empty label: ignored
                              "\"" + std::string(64, '1') + "\": {\"label\": \"x\"},"      // not an array: ignored
                              "\"" + std::string(64, '2') + "\": [0, \"big\", 0, 1099511627776, true]," // 2^40 -> 8
                              "\"" + std::string(64, '3') + "\": [0, \"frac\", 0, 1.5, 1e3]," // unreadable mark: counted
                              "\"" + std::string(64, '4') + "\": [0, \"neg\", 0, -1, 1]"
                              "}";
    Answer(200, index);
    const uint64_t mark = LogMark();
    EXPECT_EQ(RefreshAssetRegistry(), 4);
    EXPECT_EQ(LogCount("AssetRegistry: skipped 3 unverified (advisory) label(s) from " + Url("/registry/index.minimal.json"), mark), 1u);
    EXPECT_EQ(LogCount("AssetRegistry: merged 4 new asset label(s) from", mark), 1u);
    const auto requests = server.Requests();
    // ASSERT stops the test here, since indexing an empty list would be undefined behaviour.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].uri, "/registry/index.minimal.json");

    CAsset a, b, big, neg;
    a.id.SetHex(ID_A);
    b.id.SetHex(ID_B);
    big.id.SetHex(std::string(64, '2'));
    neg.id.SetHex(std::string(64, '4'));
    EXPECT_EQ(g_asset_directory.GetLabel(a), "alpha");
    EXPECT_EQ(g_asset_directory.GetPrecision(a), 2);
    EXPECT_EQ(g_asset_directory.GetPrecision(b), 8);
    // 2^40 has only zeros in its low byte, so a plain cast to 8 bits would give precision 0. A
    // value that does not fit falls back to 8 instead, as do 19 and -1.
    EXPECT_EQ(g_asset_directory.GetPrecision(big), 8);
    EXPECT_EQ(g_asset_directory.GetPrecision(neg), 8);
    EXPECT_FALSE(g_asset_directory.HasLabel("gamma"));
    EXPECT_FALSE(g_asset_directory.HasLabel("frac"));

    // The same index again adds nothing and logs no merge line.
    const uint64_t again = LogMark();
    // The result counts labels that are new to the directory, so a repeated index gives 0, while
    // -1 is kept for failures.
    EXPECT_EQ(RefreshAssetRegistry(), 0);
    EXPECT_EQ(LogCount("AssetRegistry: merged", again), 0u);
}

TEST_F(AssetFeedTest, RegistryFailuresAreLoggedAndChangeNothing)
{
    const std::string url = Url("/index.json");
    g_args.ForceSetArg("-assetregistryurl", url);
    // A redirect is not followed: 301 fails like 404. JSON that cannot be read and JSON that is
    // not an object share one message.
    const struct {
        int status;
        std::string body;
        std::string line;
    } cases[] = {
        {404, "{}", "AssetRegistry: fetch from " + url + " failed: registry returned HTTP 404"},
        {301, "{}", "AssetRegistry: fetch from " + url + " failed: registry returned HTTP 301"},
        {200, "[1, 2]", "AssetRegistry: invalid JSON index from " + url},
        {200, "{\"a\": ", "AssetRegistry: invalid JSON index from " + url},
    };
    for (const auto& c : cases) {
        Answer(c.status, c.body);
        const uint64_t mark = LogMark();
        EXPECT_EQ(RefreshAssetRegistry(), -1) << c.line;
        EXPECT_EQ(LogCount(c.line, mark), 1u) << c.line;
    }
    // The scheme is refused with a message of its own instead of being reported as a failed
    // connection.
    g_args.ForceSetArg("-assetregistryurl", "https://127.0.0.1/index.json");
    uint64_t mark = LogMark();
    EXPECT_EQ(RefreshAssetRegistry(), -1);
    EXPECT_EQ(LogCount("failed: only http:// registry URLs are supported", mark), 1u);

    // UnusedPort gives a port without a listener, so the URL is well formed and only the
    // connection fails.
    g_args.ForceSetArg("-assetregistryurl", "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::UnusedPort()) + "/i.json");
    mark = LogMark();
    EXPECT_EQ(RefreshAssetRegistry(), -1);
    EXPECT_EQ(LogCount("failed: could not connect to the registry", mark), 1u);
    EXPECT_TRUE(g_asset_directory.GetLabelledAssets().empty());

    // An answer beyond 32 MiB is refused as no answer at all.
    g_args.ForceSetArg("-assetregistryurl", url);
    // The label alone is 33554433 characters, one more than 32 MiB, so the body passes the limit
    // whatever surrounds it. The entry is otherwise valid, and an empty directory afterwards shows
    // that it was never read.
    Answer(200, "{\"" + ID_A + "\": [0, \"" + std::string((size_t{32} << 20) + 1, 'x') + "\", 0, 2, true]}");
    mark = LogMark();
    EXPECT_EQ(RefreshAssetRegistry(), -1);
    EXPECT_EQ(LogCount("failed: could not connect to the registry", mark), 1u);
    EXPECT_TRUE(g_asset_directory.GetLabelledAssets().empty());
}

TEST_F(AssetFeedTest, RegistryOffDoesNothing)
{
    CScheduler scheduler;
    const uint64_t mark = LogMark();
    StartAssetRegistry(scheduler);
    StartReferencePrices(scheduler);
    std::chrono::system_clock::time_point first, last;
    // With no URL set, starting either service queues no task and logs no "enabled" line.
    EXPECT_EQ(scheduler.getQueueInfo(first, last), 0u);
    EXPECT_EQ(LogCount("enabled", mark), 0u);
    // Being switched off is not a failure, so both refreshes return 0 and not -1.
    EXPECT_EQ(RefreshAssetRegistry(), 0);
    EXPECT_EQ(RefreshReferencePrices(), 0);
    int32_t status = 0;
    std::string reply, error;
    // Posting has to tell its caller that nothing was sent, so here a missing registry is an error
    // with its own text.
    EXPECT_FALSE(PostToAssetRegistry("{}", status, reply, error));
    EXPECT_EQ(error, "no asset registry is configured; set -assetregistryurl to the registry you want to use");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(GetReferencePrices().empty());
}

TEST_F(AssetFeedTest, BaseUrlDropsAFileNameOnly)
{
    const struct {
        const char* url;
        const char* base;
    } cases[] = {
        {"http://h/registry/index.minimal.json", "http://h/registry/"},
        {"http://h/registry", "http://h/registry/"},
        {"http://h/registry/", "http://h/registry/"},
        {"http://reg.example", "http://reg.example/"},
        {"http://reg.example:8080", "http://reg.example:8080/"},
        {"http://h.x/a.b/c", "http://h.x/a.b/c/"},
        {"noslash", "noslash/"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(RegistryBaseUrlOf(c.url), c.base) << c.url;

    g_args.ForceSetArg("-assetregistryurl", Url("/registry/index.minimal.json"));
    Answer(201, "{\"ok\": 1}");
    int32_t status = 0;
    std::string reply, error;
    // The status and the body of the answer are handed back to the caller; 201 counts as an answer
    // just like 200.
    ASSERT_TRUE(PostToAssetRegistry("{\"asset\": 1}", status, reply, error)) << error;
    EXPECT_EQ(status, 201);
    EXPECT_EQ(reply, "{\"ok\": 1}");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The option names the index file, but the post goes to the directory that holds it.
    EXPECT_EQ(requests[0].uri, "/registry/");
    EXPECT_EQ(requests[0].body, "{\"asset\": 1}");
}

TEST_F(AssetFeedTest, FeedCachesUsablePricesAndKeepsThemOnFailure)
{
    const std::string url = Url("/prices");
    g_args.ForceSetArg("-referencepricesurl", url);
    // A price may be a bare number or an object with a "price" number. Three members qualify: abc,
    // Xyz and twice, where the first of the repeated "price" members wins. Zero, negative and text
    // prices, an empty ticker, an array and 1e400, which fits no double, are skipped.
    Answer(200, "{\"abc\": 1.5, \"Xyz\": {\"price\": 2, \"other\": \"x\"}, \"zero\": 0, \"neg\": -1, \"str\": \"3\","
                " \"pstr\": {\"price\": \"4\"}, \"\": 5, \"huge\": 1e400, \"ph\": {\"price\": 1e400}, \"arr\": [1],"
                " \"twice\": {\"price\": 6, \"price\": 7}}");
    uint64_t mark = LogMark();
    EXPECT_EQ(RefreshReferencePrices(), 3);
    EXPECT_EQ(LogCount("ReferencePrices: cached 3 price(s) from " + url, mark), 1u);
    ReferencePriceMap prices = GetReferencePrices();
    // Tickers are stored in upper case, so a lookup does not depend on how the feed writes them.
    EXPECT_EQ(prices, (ReferencePriceMap{{"ABC", 1.5}, {"TWICE", 6}, {"XYZ", 2}}));

    // Later members win over earlier ones of the same ticker; names gone
    // from the answer leave the cache.
    Answer(200, "{\"abc\": 1, \"ABC\": 9}");
    // The result counts tickers after the change to upper case: abc and ABC are one, so two
    // members give 1.
    EXPECT_EQ(RefreshReferencePrices(), 1);
    EXPECT_EQ(GetReferencePrices(), (ReferencePriceMap{{"ABC", 9}}));

    // An answer that is valid but holds nothing usable gives 0; failures to fetch or read give -1.
    // The last text is 1048577 characters, one more than 1 MiB, so the feed's limit is passed and
    // the answer is reported like a missing connection. The price cached above must outlive each
    // row.
    const struct {
        int status;
        std::string body;
        int32_t result;
        std::string line;
    } failures[] = {
        {500, "{}", -1, "ReferencePrices: fetch from " + url + " failed: price feed returned HTTP 500"},
        {200, "[1]", -1, "ReferencePrices: invalid JSON from " + url},
        {200, "{\"a\": 0, \"b\": \"1\"}", 0, "ReferencePrices: no usable prices from " + url + " (keeping previous)"},
        {200, "{\"a\": \"" + std::string(1048577, 'x') + "\"}", -1, "failed: could not connect to the price feed"},
    };
    for (const auto& f : failures) {
        Answer(f.status, f.body);
        mark = LogMark();
        EXPECT_EQ(RefreshReferencePrices(), f.result) << f.line.substr(0, 80);
        EXPECT_EQ(LogCount(f.line, mark), 1u) << f.line.substr(0, 80);
        EXPECT_EQ(GetReferencePrices(), (ReferencePriceMap{{"ABC", 9}}));
    }
}

TEST_F(AssetFeedTest, StartSchedulesTheFirstRefreshAtThreeSeconds)
{
    g_args.ForceSetArg("-assetregistryurl", Url("/index.json"));
    // A poll interval of 0 leaves the registry with its first refresh only. Together with the
    // first and the repeated refresh of the prices, that makes the three queued tasks expected
    // below.
    g_args.ForceSetArg("-assetregistrypoll", "0");
    g_args.ForceSetArg("-referencepricesurl", Url("/prices"));
    // One body serves both readers. The registry takes the 64-digit key with its array and skips
    // "abc", whose key is too short for an id; the price reader takes "abc" and skips the array.
    Answer(200, "{\"" + ID_A + "\": [0, \"alpha\", 0, 2, true], \"abc\": 2}");

    CScheduler scheduler;
    // The time is read before the tasks are queued, so the lower bounds hold however slowly the
    // test runs. The upper bound of 4 seconds allows one second of delay.
    const auto before = std::chrono::system_clock::now();
    const uint64_t mark = LogMark();
    StartAssetRegistry(scheduler);
    StartReferencePrices(scheduler); // default poll: 120 s
    EXPECT_EQ(LogCount("AssetRegistry: enabled, source " + Url("/index.json"), mark), 1u);
    EXPECT_EQ(LogCount("ReferencePrices: enabled, source " + Url("/prices"), mark), 1u);
    std::chrono::system_clock::time_point first, last;
    ASSERT_EQ(scheduler.getQueueInfo(first, last), 3u);
    EXPECT_GE(first, before + std::chrono::seconds{3});
    EXPECT_LT(first, before + std::chrono::seconds{4});
    EXPECT_GE(last, before + std::chrono::seconds{120});

    // Bring the two initial refreshes due and let the real thread run them.
    scheduler.MockForward(std::chrono::seconds{3});
    // The mocked clock step brings forward only the tasks due at 3 seconds. The price poll is
    // still about 117 seconds away, so it does not run during the test.
    scheduler.serviceThread = std::thread([&] { scheduler.serviceQueue(); });
    // The callback returns what is still missing, and an empty string once all is there. Counting
    // requests is not enough: the server sees a request before its answer has been merged or
    // cached.
    const ::testing::AssertionResult refreshed = WaitForState([&]() -> std::string {
        if (server.Requests().size() < 2) return std::to_string(server.Requests().size()) + " of 2 requests";
        if (g_asset_directory.GetLabelledAssets().empty()) return "the registry's asset";
        if (GetReferencePrices().empty()) return "the reference prices";
        return {};
    });
    // The scheduler is stopped before the result is checked, whether the wait succeeded or timed
    // out.
    scheduler.stop();
    EXPECT_TRUE(refreshed);
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(g_asset_directory.GetLabelledAssets().size(), 1u);
    EXPECT_EQ(GetReferencePrices().count("ABC"), 1u);
}

TEST_F(AssetFeedTest, AssetRecordsCombineDirectoryTableAndPrices)
{
    CAsset plain, labelled, zero_rate;
    plain.id.SetHex(ID_A);
    labelled.id.SetHex(ID_B);
    zero_rate.id.SetHex(ID_C);
    const CAsset pegged = Params().GetConsensus().pegged_asset;

    // Clear leaves the table empty, whereas ResetToPolicyAsset would leave the policy asset in it
    // and the list of known assets would not be empty.
    ExchangeRateMap::GetInstance().Clear();
    EXPECT_TRUE(ListKnownAssets().empty());

    const AssetInfo unknown = BuildAssetInfo(plain);
    // An asset nobody has described still gets a full record: its hex id as the label, the default
    // precision of 8 and a rate of 0.
    EXPECT_EQ(unknown.label, ID_A);
    EXPECT_EQ(unknown.precision, 8);
    EXPECT_FALSE(unknown.listed || unknown.accepted || unknown.registry_listed || unknown.reads_registry);
    EXPECT_EQ(unknown.rate, 0);

    g_asset_directory.AddFromOption(ID_B, "abc");
    ExchangeRateMap::GetInstance().ReplaceAll({{labelled, 300000000}, {zero_rate, 0}});
    {
        std::lock_guard<std::mutex> lock(g_reference_prices_mutex);
        g_reference_prices = {{"ABC", 2.5}, {"KRV", 40000}};
    }
    // Setting the URL is enough to turn reads_registry on. It says that a registry is configured,
    // not that this asset came from it.
    g_args.ForceSetArg("-assetregistryurl", Url("/index.json"));

    // The directory is empty except for "abc", so the pegged asset's ticker does not come from a
    // label there. Other assets use their label in upper case, or the hex id when they have none.
    EXPECT_EQ(GetAssetTicker(pegged), "KRV");
    EXPECT_EQ(GetAssetTicker(labelled), "ABC");
    EXPECT_EQ(GetAssetTicker(plain), std::string(64, 'A'));

    const AssetInfo abc = GetFeeAssetInfo(labelled);
    EXPECT_EQ(abc.label, "abc");
    // The market price is found through the ticker: label "abc" becomes "ABC", which has 2.5 in
    // the cache. The asset is accepted because its rate is above zero.
    EXPECT_TRUE(abc.listed && abc.accepted && abc.reads_registry && abc.has_market_price);
    EXPECT_EQ(abc.rate, 300000000);
    EXPECT_EQ(abc.market_price, 2.5);
    const AssetInfo zero = GetFeeAssetInfo(zero_rate);
    EXPECT_TRUE(zero.listed);
    // A rate of 0 keeps the asset listed but not accepted. Its ticker is its hex id, for which the
    // cache has no price.
    EXPECT_FALSE(zero.accepted || zero.has_market_price);
    EXPECT_EQ(zero.rate, 0);
    EXPECT_EQ(zero.market_price, 0);

    const std::vector<AssetInfo> all = ListKnownAssets();
    std::vector<std::string> labels;
    for (const AssetInfo& info : all) labels.push_back(info.label);
    // labelled is both in the table and the directory: listed once.
    EXPECT_EQ(labels, (std::vector<std::string>{"abc", ID_C}));
    // The price is found under KRV although the pegged asset has neither a rate nor a label here.
    EXPECT_EQ(GetFeeAssetInfo(pegged).market_price, 40000);
}

TEST(PriceToExchangeRateTest, KnownAnswers)
{
    // The rows follow price * 10^8 * 10^(8 - precision), rounded to the nearest whole number.
    // Precision 2 gives 1 * 10^8 * 10^6 = 10^14, and 1.5 at precision 16 gives 1.5, which becomes
    // 2. 1 at precision 18 gives 0.01, which becomes 0. 10^12 at precision 0 would give 10^28, too
    // large for int64_t, and returns 0 instead of saturating. Zero and negative prices also give
    // 0.
    const struct {
        double price;
        int precision;
        int64_t rate;
    } cases[] = {
        {1, 8, 100000000},
        {1, 2, 100000000000000},
        {0.5, 8, 50000000},
        {1.5, 16, 2},
        {0.000000001, 8, 0},
        {0, 8, 0},
        {-3, 8, 0},
        {1000000000000, 0, 0},
        {1000, 18, 10},
        {1, 18, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PriceToExchangeRate(c.price, uint8_t(c.precision)), c.rate) << c.price << " " << c.precision;
}

TEST(RegistryIndexReaderTest, RandomIndexesNeverThrow)
{
    // Random index-like documents: the walk skips what it cannot use.
    uint64_t seed = 0x9e3779b97f4a7c15ULL;
    // A xorshift generator with a fixed start produces the same documents on each run, so a
    // failure can be repeated. The start must not be zero, since shifts and XORs of zero stay
    // zero.
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // The pool mixes usable labels, marks and precisions with wrong types, 1e400 and 2^32. Any of
    // them can land in any position of an entry.
    const char* items[] = {"0", "\"l\"", "\"\"", "true", "false", "null", "1.5", "1e400", "-1", "19", "4294967296", "[]", "{}", "2"};
    for (int round = 0; round < 2000; ++round) {
        std::string doc = "{";
        const int members = int(next() % 4);
        for (int m = 0; m < members; ++m) {
            if (m) doc += ",";
            // Key lengths run from 60 to 65, so valid 64-digit ids occur among ones that are too
            // short or too long. The letter changes with the member, so no document repeats a key.
            doc += "\"" + std::string(60 + next() % 6, 'a' + char(m)) + "\": [";
            // Zero to six items also produces arrays that end before the label, the precision or
            // the mark, which the reader must not index past.
            const int n = int(next() % 7);
            for (int i = 0; i < n; ++i) doc += std::string(i ? "," : "") + items[next() % std::size(items)];
            doc += "]";
        }
        doc += "}";
        UniValue value;
        // This checks the generator: each document must be valid JSON, or the readers below would
        // not be tested on it.
        ASSERT_TRUE(value.read(doc)) << doc;
        int skipped = 0;
        EXPECT_NO_THROW((void)ReadRegistryIndex(value, skipped)) << doc;
        // The price reader gets the same document, where each value is an array and so not a
        // usable price.
        EXPECT_NO_THROW((void)ReadReferencePrices(value)) << doc;
    }
}

} // namespace
