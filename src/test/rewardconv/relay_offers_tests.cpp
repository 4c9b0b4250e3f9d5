// The relay client and the order book: the URL rules, every transport
// outcome against a loopback relay, the offer reader's tolerance (both key
// spellings, bad values skipped, integer errors thrown), de-duplication and
// rate order, the fill plan's min-lot rule, and random replies.
#include <test/util/http/loopback_http_server.h>

#include <common/args.h>
#include <random.h>
#include <util/strencodings.h>
#include <wallet/rewardconv/fill_plan.h>
#include <wallet/rewardconv/offers.h>
#include <wallet/rewardconv/relay.h>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {

using krvdex::DexOffer;

/** Points -krvoburl (and a short time-out) at a URL for one test. */
class RelayArgs
{
public:
    // The default time-out of 5 seconds bounds how long a test can hang when the relay doesn't
    // answer.
    explicit RelayArgs(const std::string& url, const std::string& timeout = "5")
    {
        g_args.ForceSetArg("-krvoburl", url);
        g_args.ForceSetArg("-krvobtimeout", timeout);
    }
    // This sets fixed values and does not bring back what was there before, so two of these must
    // not overlap in one scope. Being a destructor, it also runs when an ASSERT leaves the test
    // early.
    ~RelayArgs()
    {
        g_args.ForceSetArg("-krvoburl", "");
        g_args.ForceSetArg("-krvobtimeout", "30");
    }
};

// An empty result means that nothing was thrown. Exceptions that are not runtime_errors pass
// through and fail the calling test.
std::string ErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

TEST(RelayUrlTest, ParsesAndRefuses)
{
    struct Good {
        const char* url;
        const char* host;
        uint16_t port;
        const char* base;
    };
    // Trailing slashes are cut from the base path, so "/api//" becomes "/api", but a doubled slash
    // in front stays. IPv6 brackets remain part of the host, port 0080 reads as 80, and user names
    // or queries are not split off: "u@host" is the host and "/x?q" the path.
    const Good good[] = {
        {"http://host:8080/", "host", 8080, ""},
        {"http://host", "host", 80, ""},
        {"http://host/api//", "host", 80, "/api"},
        {"http://host//api", "host", 80, "//api"},
        {"http://[::1]:8080", "[::1]", 8080, ""},
        {"http://host:0080", "host", 80, ""},
        {"http://u@host:1/x?q", "u@host", 1, "/x?q"},
    };
    for (const Good& g : good) {
        const auto endpoint = krvdex::ParseRelayUrl(g.url);
        ASSERT_TRUE(endpoint) << g.url;
        EXPECT_EQ(endpoint->host, g.host) << g.url;
        EXPECT_EQ(endpoint->port, g.port) << g.url;
        EXPECT_EQ(endpoint->base_path, g.base) << g.url;
    }
    // The scheme must be lower-case http, the host can't be empty, and a colon must be followed by
    // digits only that make 1 to 65535. A long run of digits is refused and does not wrap round to
    // some valid port.
    for (const char* bad : {"https://host", "HTTP://host", "http://", "http://:8080", "http://host:", "http://host:0",
                            "http://host:65536", "http://host:80a", "http://host:-1", "http://host:99999999999", "0", ""}) {
        EXPECT_FALSE(krvdex::ParseRelayUrl(bad)) << bad;
    }
}

TEST(RelayUrlTest, RandomUrlsNeverCrash)
{
    FastRandomContext rng(uint256::ONE);
    const std::string alphabet = "htp:/[]0123456789a@?";
    for (int i = 0; i < 3000; ++i) {
        // Half of the texts get the scheme up front, since random characters would hardly ever
        // spell it and the host and port parsing would go untested.
        std::string url = i % 2 ? "http://" : "";
        const size_t len = rng.randrange(24);
        for (size_t j = 0; j < len; ++j) url += alphabet[rng.randrange(alphabet.size())];
        const auto endpoint = krvdex::ParseRelayUrl(url);
        if (endpoint) {
            EXPECT_FALSE(endpoint->host.empty());
            EXPECT_GE(endpoint->port, 1);
            // Request paths such as "/v1/markets" are appended to the base path, so it must be
            // empty or start with a slash and not end with one. Otherwise the joined path would
            // have a doubled or missing slash.
            EXPECT_TRUE(endpoint->base_path.empty() || (endpoint->base_path.front() == '/' && endpoint->base_path.back() != '/'));
        }
    }
}

TEST(RelayRequestTest, ConfigurationTexts)
{
    {
        // The inner block ends this RelayArgs before the loop below creates its own.
        RelayArgs args("");
        EXPECT_EQ(krvdex::GetRelayUrl(), "");
        std::string host = "keep";
        uint16_t port = 7;
        std::string base = "keep";
        // Without a configured relay the call returns false and leaves host as it was, so a caller
        // must check the result before using the outputs.
        EXPECT_FALSE(krvdex::GetRelayEndpoint(host, port, base));
        EXPECT_EQ(host, "keep");
        EXPECT_EQ(ErrorOf([] { krvdex::RelayRequest("/v1/markets", "GET"); }),
                  "no KrvDEX relay configured: set -krvoburl=http://host:port");
    }
    // A URL that can't be parsed gets the same message as https, even a bare "0", and the message
    // ends with the configured text.
    for (const char* url : {"https://relay.example", "0"}) {
        RelayArgs args(url);
        EXPECT_EQ(ErrorOf([] { krvdex::RelayRequest("/v1/markets", "GET"); }),
                  std::string("-krvoburl must be a plain http URL, not https (this node links no TLS): ") + url);
    }
}

TEST(RelayRequestTest, AnswersAndFailures)
{
    LoopbackHttpServer relay;
    // The slash at the end is deliberate: the request seen by the relay must still be
    // "/api/v1/markets", with a single slash at the join.
    const std::string url = "http://127.0.0.1:" + std::to_string(relay.Port()) + "/api/";
    RelayArgs args(url);
    struct Case {
        const char* name;
        int status;
        std::string body;
        std::string error; // empty: success
    };
    // Status and body are judged apart. A 404 fails although its body is JSON, while a 302 with
    // JSON is accepted as an answer. A 204 has an empty body, which is not JSON, and an array is
    // as good as an object.
    const Case cases[] = {
        {"not found", 404, "{}", "KrvDEX relay returned HTTP 404 for /api/v1/markets"},
        {"redirect with json", 302, "{\"markets\":[]}", ""},
        {"no content", 204, "", "KrvDEX relay returned a body that is not JSON"},
        {"not json", 200, "<html>", "KrvDEX relay returned a body that is not JSON"},
        {"array", 200, "[1,2]", ""},
    };
    for (const Case& c : cases) {
        // The responder holds a reference to c, which lives in cases, and is replaced in each
        // round before the next request goes out.
        relay.SetResponder([&c](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response{c.status, c.body}; });
        std::string error;
        UniValue value;
        try {
            value = krvdex::RelayRequest("/v1/markets", "GET");
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.name;
        if (c.error.empty()) {
            // write() gives compact JSON, so the bodies in the table have to be written without
            // spaces for this comparison to hold.
            EXPECT_EQ(value.write(), c.body) << c.name;
        }
    }
    const auto requests = relay.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().uri, "/api/v1/markets");
    EXPECT_EQ(requests.back().method, "GET");
}

TEST(RelayRequestTest, ClosedPortIsUnreachable)
{
    uint16_t port;
    {
        // The server is started only to learn a port number. It closes at the end of the block, so
        // the request below goes to a port that has just been given up.
        LoopbackHttpServer gone;
        port = gone.Port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    RelayArgs args(url);
    EXPECT_EQ(ErrorOf([] { krvdex::RelayRequest("/v1/markets", "GET"); }), "could not reach the KrvDEX relay at " + url);
}

const std::string A_HEX = "aa" + std::string(62, '1'); // display order
const std::string B_HEX = "bb" + std::string(62, '2');

CAsset AssetOf(const std::string& hex) { return CAsset(uint256S(hex)); }

/** The byte-order text of an id written in display order. */
std::string RawHex(const std::string& display)
{
    std::string out;
    // Whole bytes are taken from the end, two digits at a time: "aa11" becomes "11aa". Testing i
    // >= 2 keeps the unsigned index from going below zero; an odd first digit would be dropped.
    for (size_t i = display.size(); i >= 2; i -= 2) out += display.substr(i - 2, 2);
    return out;
}

UniValue Reply(const std::string& offers)
{
    UniValue value;
    // ASSERT can't be used in a function that returns a value. Offers that aren't valid JSON are
    // reported here, and the test goes on with the value it has.
    EXPECT_TRUE(value.read("{\"offers\":[" + offers + "]}"));
    return value;
}

// The amounts are pasted in without quotes, so a caller can pass a number, a fraction or a quoted
// string. extra goes right before the closing brace and has to bring its own leading comma.
std::string Offer(const std::string& id, const std::string& extra, const std::string& offer_amount = "1000",
                  const std::string& want_amount = "100")
{
    return "{\"offer_id\":\"" + id + "\",\"maker_pubkey\":\"m\",\"offer_asset\":\"" + B_HEX + "\",\"want_asset\":\"" + A_HEX +
           "\",\"offer_amount\":" + offer_amount + ",\"want_amount\":" + want_amount + extra + "}";
}

// The text starts with a comma so that it can serve as the extra of Offer, and fields follows the
// same rule. The covenant's assets are in byte order, while the offer around them uses display
// order; the parser has to turn them round.
std::string Covenant(const std::string& fields = "")
{
    return ",\"covenant\":{\"covenant_txid\":\"" + std::string(64, 'c') + "\",\"covenant_vout\":1,\"asset_a\":\"" + RawHex(B_HEX) +
           "\",\"asset_b\":\"" + RawHex(A_HEX) + "\",\"rate_num\":1,\"rate_den\":10,\"min_lot\":10,\"maker_prog\":\"" +
           std::string(64, 'd') + "\",\"internal_key\":\"" + std::string(64, 'e') + "\"" + fields + "}";
}

TEST(ParseOffersTest, ReadsTolerantly)
{
    EXPECT_TRUE(krvdex::ParseOffers(UniValue(UniValue::VOBJ)).empty());
    UniValue both;
    // When both spellings of the list are present, the lower-case one is used even though it is
    // empty, and the offer under "Offers" is not read.
    ASSERT_TRUE(both.read("{\"offers\":[],\"Offers\":[" + Offer("x", "") + "]}"));
    EXPECT_TRUE(krvdex::ParseOffers(both).empty());

    struct Case {
        const char* name;
        std::string offer;
        size_t count;
    };
    // A bad offer is skipped without an error. That covers an id that is a number, the parent coin
    // on both sides in either case, the all-zero asset, and amounts below 1, empty, fractional in
    // quotes or too long for 64 bits. Digits in quotes are fine, leading zeros included: "007"
    // reads as 7.
    const Case cases[] = {
        {"plain", Offer("a", ""), 1},
        {"numeric id", "{\"offer_id\":5,\"offer_asset\":\"" + B_HEX + "\",\"want_asset\":\"" + A_HEX + "\",\"offer_amount\":1,\"want_amount\":1}", 0},
        {"camel case", "{\"offerId\":\"c\",\"offerAsset\":\"DRX\",\"wantAsset\":\"" + A_HEX + "\",\"offerAmount\":\"007\",\"wantAmount\":1}", 1},
        {"both parent", "{\"offer_id\":\"p\",\"offer_asset\":\"DRX\",\"want_asset\":\"drx\",\"offer_amount\":1,\"want_amount\":1}", 0},
        {"zero asset", "{\"offer_id\":\"z\",\"offer_asset\":\"DRX\",\"want_asset\":\"" + std::string(64, '0') + "\",\"offer_amount\":1,\"want_amount\":1}", 0},
        {"want string 0", Offer("w", "", "1", "\"0\""), 0},
        {"want string -5", Offer("w", "", "1", "\"-5\""), 0},
        {"want string 1.5", Offer("w", "", "1", "\"1.5\""), 0},
        {"want empty", Offer("w", "", "1", "\"\""), 0},
        {"offer -3", Offer("w", "", "-3"), 0},
        {"overflowing digits", Offer("w", "", "\"99999999999999999999\""), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(krvdex::ParseOffers(Reply(c.offer)).size(), c.count) << c.name;

    // The index 2 is the camel case row, so new rows have to be added after it.
    const auto camel = krvdex::ParseOffers(Reply(cases[2].offer)).at(0);
    EXPECT_TRUE(camel.offer_is_parent);
    EXPECT_EQ(camel.offer_amount, 7);

    EXPECT_EQ(krvdex::ParseOffers(Reply(Offer("e", ",\"expires_at_unix\":-1"))).at(0).expires_at_unix, -1);
    // A quoted number may hold digits only, so "-1" is not read and the expiry stays 0, while the
    // bare -1 above is taken as it is.
    EXPECT_EQ(krvdex::ParseOffers(Reply(Offer("e", ",\"expires_at_unix\":\"-1\""))).at(0).expires_at_unix, 0);
    try {
        // In contrast to the quoted "1.5" above, a bare fraction is not skipped: it throws, and
        // the other offers of that reply are lost with it.
        krvdex::ParseOffers(Reply(Offer("f", "", "2.5")));
        ADD_FAILURE() << "a fraction must throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "JSON integer out of range");
    }
}

TEST(ParseOffersTest, CovenantTerms)
{
    const std::string b64_32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="; // 32 bytes in 44 characters
    struct Case {
        const char* name;
        std::string covenant;
        bool kept;
    };
    // A covenant that can't be read is dropped, while its offer stays. The replacements start 14
    // and 16 characters after the found key, the lengths of the quoted names with colon and
    // opening quote, and swap the 64 digits that follow. The "zz" txid ends the reading before
    // rate_num, whose 1.5 would otherwise throw.
    const Case cases[] = {
        {"whole", Covenant(), true},
        {"base64 program", Covenant().replace(Covenant().find("\"maker_prog\":\"") + 14, 64, b64_32), true},
        {"66-digit key", Covenant().replace(Covenant().find("\"internal_key\":\"") + 16, 64, std::string(66, 'e')), false},
        {"path as string", Covenant(",\"merkle_path\":\"x\""), true},
        {"path of 31 bytes", Covenant(",\"merkle_path\":[\"" + std::string(62, 'f') + "\"]"), false},
        {"bad txid stops before a fraction", ",\"covenant\":{\"covenant_txid\":\"zz\",\"rate_num\":1.5}", false},
        {"not an object", ",\"covenant\":5", false},
    };
    for (const Case& c : cases) {
        const auto offers = krvdex::ParseOffers(Reply(Offer("o", c.covenant)));
        ASSERT_EQ(offers.size(), 1u) << c.name;
        EXPECT_EQ(offers[0].covenant.has_value(), c.kept) << c.name;
    }
    const auto terms = *krvdex::ParseOffers(Reply(Offer("o", Covenant()))).at(0).covenant;
    // Covenant wrote this id with its bytes reversed; equality with the display-order id shows
    // that the parser turned it back.
    EXPECT_EQ(terms.asset_a, AssetOf(B_HEX));
    EXPECT_EQ(terms.asset_b, AssetOf(A_HEX));
    EXPECT_EQ(terms.vout, 1u);
}

TEST(ParseOffersTest, RandomRepliesParseOrThrowTheRangeError)
{
    // The sample carries one offer with a covenant and a merkle path and one without, so the edits
    // can hit every reader.
    const std::string sample = Reply(Offer("a", Covenant(",\"merkle_path\":[\"" + std::string(64, '1') + "\"]")) + "," +
                                     Offer("b", "")).write();
    FastRandomContext rng(uint256::ONE);
    for (int i = 0; i < 4000; ++i) {
        std::string text = sample;
        const int edits = 1 + rng.randrange(4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = rng.randrange(text.size());
            switch (rng.randrange(3)) {
            case 0: text[at] = static_cast<char>(rng.randbits(8)); break;
            // erase stops at the end of the text when fewer characters are left than asked for. At
            // most four edits of eight characters can't empty the sample, so the next draw always
            // has a size above zero.
            case 1: text.erase(at, 1 + rng.randrange(8)); break;
            // The 20 in the draw is the length of this string and has to change with it.
            default: text.insert(at, 1, "0123456789.-e\"{}[],:"[rng.randrange(20)]);
            }
        }
        if (i % 5 == 0) text.resize(rng.randrange(text.size()));
        UniValue value;
        // Most damage already breaks the JSON. Such texts are left out because the offer parser
        // only ever gets a value that was read.
        if (!value.read(text)) continue;
        try {
            for (const DexOffer& offer : krvdex::ParseOffers(value)) {
                // Whatever gets through must have both amounts at 1 or more; the rate is computed
                // by dividing one by the other, so a zero would break it.
                EXPECT_GE(offer.offer_amount, 1);
                EXPECT_GE(offer.want_amount, 1);
            }
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "JSON integer out of range");
        }
    }
}

TEST(FetchOffersTest, DeduplicatesAndOrders)
{
    LoopbackHttpServer relay;
    RelayArgs args("http://127.0.0.1:" + std::to_string(relay.Port()));
    // The two lambdas are called on the spot and build offers q, giving 1 for 8, and h, giving 1
    // for 2. The worse one is listed first so that the order checked below can't come from the
    // relay.
    const std::string parent_offer = [](const std::string& id, int give, int want) {
        return "{\"offer_id\":\"" + id + "\",\"maker_pubkey\":\"k\",\"offer_asset\":\"DRX\",\"want_asset\":\"" + A_HEX +
               "\",\"offer_amount\":" + std::to_string(give) + ",\"want_amount\":" + std::to_string(want) + "}";
    }("q", 1, 8) + "," + [](const std::string& id, int give, int want) {
        return "{\"offer_id\":\"" + id + "\",\"maker_pubkey\":\"k\",\"offer_asset\":\"DRX\",\"want_asset\":\"" + A_HEX +
               "\",\"offer_amount\":" + std::to_string(give) + ",\"want_amount\":" + std::to_string(want) + "}";
    }("h", 1, 2);
    relay.SetResponder([&](const LoopbackHttpServer::Request& request) {
        if (request.uri == "/v1/market/" + A_HEX + "/DRX/orderbook") return LoopbackHttpServer::Response{200, "{\"offers\":[" + parent_offer + "]}"};
        // The other direction adds t, giving 1 for 4, and repeats q and h. Five offers arrive in
        // all, and three are left after duplicates go.
        if (request.uri == "/v1/market/DRX/" + A_HEX + "/orderbook") {
            return LoopbackHttpServer::Response{200, "{\"offers\":[{\"offer_id\":\"t\",\"maker_pubkey\":\"k\",\"offer_asset\":\"DRX\",\"want_asset\":\"" + A_HEX +
                                                         "\",\"offer_amount\":1,\"want_amount\":4}," + parent_offer + "]}"};
        }
        if (request.uri == "/v1/market/" + A_HEX + "/" + B_HEX + "/orderbook") return LoopbackHttpServer::Response{500, "{}"};
        return LoopbackHttpServer::Response{200, "{\"offers\":[" + Offer("x", "") + "," + Offer("x", "") + "]}"};
    });
    const auto parent = krvdex::FetchParentCoinOffers(AssetOf(A_HEX));
    ASSERT_EQ(parent.size(), 3u);
    // The offer that gives most per unit wanted comes first: h at 1/2, t at 1/4, q at 1/8.
    EXPECT_EQ(parent[0].offer_id, "h");
    EXPECT_EQ(parent[1].offer_id, "t");
    EXPECT_EQ(parent[2].offer_id, "q");
    // One direction failing costs that direction only; duplicates go.
    const auto pair = krvdex::FetchPairOffers(AssetOf(A_HEX), AssetOf(B_HEX));
    ASSERT_EQ(pair.size(), 1u);
    EXPECT_EQ(pair[0].offer_id, "x");
}

// The covenant repeats the offer's assets, because a plan refuses an offer whose covenant names
// others. The rate of 1 to 1 is a filler: the amounts expected below follow give and want.
DexOffer PlanOffer(CAmount give, CAmount want, CAmount min_lot)
{
    DexOffer offer;
    offer.offer_id = std::to_string(give) + "/" + std::to_string(want);
    offer.offer_asset = AssetOf(B_HEX);
    offer.want_asset = AssetOf(A_HEX);
    offer.offer_amount = give;
    offer.want_amount = want;
    krvdex::CovenantTerms terms;
    terms.asset_a = offer.offer_asset;
    terms.asset_b = offer.want_asset;
    terms.rate_num = terms.rate_den = 1;
    terms.min_lot = min_lot;
    offer.covenant = terms;
    return offer;
}

TEST(PlanCovenantFillsTest, Cases)
{
    const CAsset have = AssetOf(A_HEX);
    const CAsset want = AssetOf(B_HEX);
    struct Case {
        const char* name;
        std::vector<DexOffer> offers;
        CAmount amount;
        bool planned;
        CAmount give, receive, reference;
        size_t steps;
    };
    // min_lot counts units received. Paying 40 at 10 for 1 yields 400, too few for a lot of 700.
    // Paying 80 yields 800 and would leave 200, less than 300, so that is refused too, while
    // taking everything leaves no remainder to check. With 150 over two offers, the better gives
    // 1000 for 100 and the other 400 for 50, so 1400; the reference is all 150 at the best price,
    // 1500.
    const Case cases[] = {
        {"amount 0", {PlanOffer(1000, 100, 10)}, 0, false, 0, 0, 0, 0},
        {"partial take", {PlanOffer(1000, 100, 10)}, 40, true, 40, 400, 400, 1},
        {"whole offer", {PlanOffer(1000, 100, 1000)}, 100, true, 100, 1000, 1000, 1},
        {"below min lot", {PlanOffer(1000, 100, 700)}, 40, false, 0, 0, 0, 0},
        {"remainder below min lot", {PlanOffer(1000, 100, 300)}, 80, false, 0, 0, 0, 0},
        {"two offers", {PlanOffer(800, 100, 1), PlanOffer(1000, 100, 1)}, 150, true, 150, 1400, 1500, 2},
        {"more than the book", {PlanOffer(800, 100, 1), PlanOffer(1000, 100, 1)}, 500, true, 200, 1800, 2000, 2},
    };
    for (const Case& c : cases) {
        const auto plan = krvdex::PlanCovenantFills(c.offers, have, want, c.amount);
        ASSERT_EQ(plan.has_value(), c.planned) << c.name;
        // Cases without a plan have nothing more to compare, and reading through the empty
        // optional would be undefined.
        if (!plan) continue;
        EXPECT_EQ(plan->total_give, c.give) << c.name;
        EXPECT_EQ(plan->total_receive, c.receive) << c.name;
        EXPECT_EQ(plan->reference_receive, c.reference) << c.name;
        EXPECT_EQ(plan->steps.size(), c.steps) << c.name;
    }
    // A covenant whose asset text equals its offer's reads in the other byte
    // order and does not match.
    DexOffer mismatched = PlanOffer(1000, 100, 1);
    mismatched.covenant->asset_a = CAsset(uint256(ParseHexBytes(B_HEX)));
    EXPECT_FALSE(krvdex::PlanCovenantFills({mismatched}, have, want, 10));
    // Products past 64 bits saturate instead of wrapping.
    const CAmount max = std::numeric_limits<CAmount>::max();
    EXPECT_EQ(krvdex::MulDivFloor128(max, max, 1), max);
    EXPECT_EQ(krvdex::MulDivFloor128(max, 4, 2), max);
    // Only the result is capped, not the product: max times 2 needs more than 64 bits, but divided
    // by 4 it fits again and must come out exact.
    EXPECT_EQ(krvdex::MulDivFloor128(max, 2, 4), max / 2);
}

} // namespace
