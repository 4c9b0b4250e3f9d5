// korvane-cli's summary views: their requests, how they merge and format
// the replies (byte for byte), the errors they pass on or raise, random
// replies read cleanly, and whole runs through the request cycle against a
// loopback node that answers each method with a canned result.
#include <cli_views.h>
#include <cliapp.h>

#include <clientversion.h>
#include <common/args.h>
#include <rpc/request.h>
#include <test/primitives/robustness.h>
#include <test/util/http/loopback_http_server.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <util/time.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A text that doesn't parse is recorded as a non-fatal failure that prints it, and the value is
// returned all the same, so the calling test runs on. Canned replies go through here, and so does
// printed output that a test wants to compare in compact form.
UniValue Json(const std::string& text)
{
    UniValue v;
    EXPECT_TRUE(v.read(text)) << text;
    return v;
}

// The id matters as much as the result, because the views match the members of a batch by id and
// not by position. With the default null error the reply counts as a success; a failed call passes
// a null result together with an ErrorObject.
UniValue Reply(const UniValue& result, int id, const UniValue& error = NullUniValue)
{
    return MakeJSONRPCReplyObject(result, error, id);
}

UniValue ErrorObject(int code, const std::string& message)
{
    UniValue e(UniValue::VOBJ);
    e.pushKV("code", code);
    e.pushKV("message", message);
    return e;
}

// The values steer several expectations. Two networks share one proxy, so the summary has to group
// them, and an empty proxy is left out of that line. Onion and cjdns are unreachable, so the
// dashboard gets no column for them, though onion still appears among the proxies. The listing
// test searches for the exact text of the empty localaddresses member, so its spacing must stay as
// it is.
const char* NETWORK_INFO = R"({"version":250207,"subversion":"/Korvane Raze:25.2.7/","protocolversion":70016,"timeoffset":0,
  "connections":3,"connections_in":1,"connections_out":2,"relayfee":0.00001000,"warnings":"",
  "networks":[{"name":"ipv4","reachable":true,"proxy":"127.0.0.1:9050"},{"name":"ipv6","reachable":true,"proxy":""},
              {"name":"onion","reachable":false,"proxy":"127.0.0.1:9050"},{"name":"i2p","reachable":true,"proxy":"127.0.0.1:7656"},
              {"name":"cjdns","reachable":false,"proxy":""}],
  "localaddresses":[]})";
const char* CHAIN_INFO = R"({"chain":"regtest","blocks":12,"headers":14,"verificationprogress":0.5,"difficulty":4.656542373906925e-10})";

/** A batch of the four -getinfo replies; wallet and balances optional. */
UniValue GetinfoBatch(const UniValue& wallet, const UniValue& balances)
{
    // The ids 0 to 3 follow the order in which BuildRequest numbers its calls: network, chain,
    // wallet, balances.
    UniValue batch(UniValue::VARR);
    batch.push_back(Reply(Json(NETWORK_INFO), 0));
    batch.push_back(Reply(Json(CHAIN_INFO), 1));
    // A null argument stands for a node without a wallet. Error -18 in members 2 and 3 does not
    // end the view; the summary just loses its wallet lines.
    batch.push_back(wallet.isNull() ? Reply(NullUniValue, 2, ErrorObject(-18, "no wallet")) : Reply(wallet, 2));
    batch.push_back(balances.isNull() ? Reply(NullUniValue, 3, ErrorObject(-18, "no wallet")) : Reply(balances, 3));
    return batch;
}

// GoogleTest builds a new fixture object for each test, so m_setup is constructed before the test
// body runs and destroyed after it. Tests set their options through it, and FakeNode borrows it to
// point the client at its port.
class CliViewTest : public ::testing::Test
{
protected:
    RpcTestSetup m_setup;
};

TEST_F(CliViewTest, GetinfoMergesTheBatchAndFormatsTheSummary)
{
    GetinfoRequestHandler handler;
    EXPECT_EQ(handler.BuildRequest("", {}).write(),
              "[{\"method\":\"getnetworkinfo\",\"params\":null,\"id\":0},{\"method\":\"getblockchaininfo\",\"params\":null,\"id\":1},"
              "{\"method\":\"getwalletinfo\",\"params\":null,\"id\":2},{\"method\":\"getbalances\",\"params\":null,\"id\":3}]");
    // The summary takes no arguments, so a single extra word is refused before a request exists.
    EXPECT_THROW(handler.BuildRequest("", {"x"}), std::runtime_error);

    const UniValue wallet = Json(R"({"walletname":"","keypoolsize":1000,"paytxfee":0.00000000})");
    const UniValue balances = Json(R"({"mine":{"trusted":{"coin":1.5}}})");
    const UniValue merged = handler.ReadReply(GetinfoBatch(wallet, balances));
    UniValue result = merged["result"];
    // The order of the keys is part of the contract, since the result can also be printed as plain
    // JSON in this order. It has to be checked here: FormatGetinfoText replaces the object in
    // result with the finished string.
    EXPECT_EQ(result.getKeys(), (std::vector<std::string>{"version", "blocks", "headers", "verificationprogress", "timeoffset",
                                                           "connections", "networks", "difficulty", "chain", "has_wallet",
                                                           "keypoolsize", "walletname", "paytxfee", "balance", "relayfee", "warnings"}));
    FormatGetinfoText(result);
    // Progress 0.5 fills ten of the twenty cells, each worth 0.05, and leaves ten light ones,
    // followed by one space. The glyphs take three bytes each in UTF-8, so the bar is built by
    // repetition and not by padding to a length.
    const std::string bar = [] {
        std::string s;
        for (int i = 0; i < 10; ++i) s += "\u2592";
        for (int i = 0; i < 10; ++i) s += "\u2591";
        return s + " ";
    }();
    EXPECT_EQ(result.get_str(),
              "Chain: regtest\nBlocks: 12\nHeaders: 14\nVerification progress: " + bar + "50.0000%\n"
              "Difficulty: 4.656542373906925e-10\n\n"
              "Network: in 1, out 2, total 3\nVersion: 250207\nTime offset (s): 0\n"
              "Proxies: 127.0.0.1:9050 (ipv4, onion), 127.0.0.1:7656 (i2p)\n"
              "Min tx relay fee rate (ZOR/kvB): 0.00001000\n\n"
              "Wallet: \"\"\nKeypool size: 1000\nTransaction fee rate (-paytxfee) (ZOR/kvB): 0.00000000\n\n"
              "Balance: {\"coin\":1.5}\n\n"
              "Warnings: ");

    // No wallet: no wallet or balance lines; a balances block from the
    // request cycle is right-aligned to at least ten characters.
    UniValue bare = handler.ReadReply(GetinfoBatch(NullUniValue, NullUniValue))["result"];
    // Without a wallet the member is absent, and reading an absent key of a UniValue object gives
    // null.
    EXPECT_TRUE(bare["has_wallet"].isNull());
    UniValue by_wallet(UniValue::VOBJ);
    by_wallet.pushKV("w1", Json("{\"x\":1}"));
    // The wallet with the empty name must show up as a pair of quotes, and its null balance as the
    // word null.
    by_wallet.pushKV("", NullUniValue);
    bare.pushKV("balances", by_wallet);
    FormatGetinfoText(bare);
    // Both values are padded to ten characters: {"x":1} has seven and gets three spaces, null has
    // four and gets six.
    EXPECT_NE(bare.get_str().find("Balances\n   {\"x\":1} w1\n      null \"\"\n\nWarnings: "), std::string::npos) << bare.get_str();
    EXPECT_EQ(bare.get_str().find("Wallet:"), std::string::npos);

    // The first fatal error becomes the reply.
    UniValue failing = GetinfoBatch(NullUniValue, NullUniValue);
    // The batch is rebuilt member by member so that just the chain reply changes. Members 2 and 3
    // still carry -18, so getting -28 back shows that the view tells a fatal error from a
    // tolerated one.
    UniValue broken(UniValue::VARR);
    broken.push_back(failing[0]);
    broken.push_back(Reply(NullUniValue, 1, ErrorObject(-28, "Loading")));
    broken.push_back(failing[2]);
    broken.push_back(failing[3]);
    EXPECT_EQ(handler.ReadReply(broken)["error"]["code"].getInt<int>(), -28);
}

TEST_F(CliViewTest, GetinfoProgressBarsAndColours)
{
    struct Case {
        double progress;
        int medium, light;
        bool space;
    };
    // Both parts of the bar round up. Progress 0.123 is 2.46 cells of 0.05 and shows 3, while the
    // remaining 17.54 show 18, so 21 cells are drawn. For 0.95 the remainder is slightly above
    // 0.05 in binary floating point, hence 2 light cells and not 1. At 0.99 the bar and its space
    // are gone; at -0.1 the space alone remains.
    for (const Case& c : std::vector<Case>{{0.5, 10, 10, true}, {0.123, 3, 18, true}, {0.95, 19, 2, true}, {0.99, 0, 0, false}, {-0.1, 0, 0, true}}) {
        // These two members are enough for the formatter; the other fields of the summary may be
        // missing. std::to_string writes six decimals, which is exact enough for each of these
        // values.
        UniValue result = Json("{\"verificationprogress\":" + std::to_string(c.progress) + ",\"networks\":[]}");
        FormatGetinfoText(result);
        const std::string text = result.get_str();
        // The label with its trailing space is 23 characters long, so start is the first byte of
        // the bar.
        const size_t start = text.find("Verification progress: ") + 23;
        std::string expected;
        for (int i = 0; i < c.medium; ++i) expected += "\u2592";
        for (int i = 0; i < c.light; ++i) expected += "\u2591";
        if (c.space) expected += " ";
        EXPECT_EQ(text.substr(start, expected.size()), expected) << c.progress;
        // The byte after the expected part must not be a space. This catches a second space after
        // a bar, and any space at all in the 0.99 case, where the expected text is empty and the
        // comparison above proves nothing.
        EXPECT_NE(text[start + expected.size()], ' ') << c.progress;
    }

    UniValue plain = Json("{\"verificationprogress\":1,\"networks\":[],\"chain\":\"main\",\"warnings\":\"w\"}");
    // The copy is made before any formatting, because the formatter overwrites its argument. Both
    // runs thus start from the same object and differ in the option alone.
    UniValue coloured = plain;
    m_setup.SetArg("-color", "never");
    FormatGetinfoText(plain);
    m_setup.SetArg("-color", "always");
    FormatGetinfoText(coloured);
    EXPECT_EQ(plain.get_str().find('\x1b'), std::string::npos);
    // Escape code 34 switches to blue, 33 to yellow and 0 resets. The chain line is coloured as a
    // whole, while for the warnings the colour ends after the label.
    EXPECT_NE(coloured.get_str().find("\x1b[34mChain: main\x1b[0m\n"), std::string::npos);
    EXPECT_NE(coloured.get_str().find("\x1b[33mWarnings:\x1b[0m w"), std::string::npos);
    m_setup.SetArg("-color", "sometimes");
    UniValue refused = Json("{\"verificationprogress\":1,\"networks\":[]}");
    try {
        FormatGetinfoText(refused);
        ADD_FAILURE() << "an invalid -color was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid value for -color option. Valid values: always, auto, never.");
    }
}

/** A getpeerinfo entry with the members the dashboard reads. */
UniValue Peer(int id, const std::string& network, bool inbound, const std::string& type, double minping, int64_t now)
{
    UniValue p(UniValue::VOBJ);
    p.pushKV("id", id);
    // Any network other than ipv4 gets a bracketed IPv6 address, the unknown one included. The id
    // is part of the address, so a row can be traced to its peer.
    p.pushKV("addr", network == "ipv4" ? "1.2.3." + std::to_string(id) + ":18444" : "[2001:db8::" + std::to_string(id) + "]:18444");
    p.pushKV("network", network);
    p.pushKV("inbound", inbound);
    // A false value puts the star into the txn column. Together with addr_relay_enabled below,
    // which puts a dot under addrp, it sets the block-relay row apart from the others.
    p.pushKV("relaytxes", type != "block-relay-only");
    p.pushKV("connection_type", type);
    p.pushKV("subver", "/Korvane Raze:25.2.7/");
    p.pushKV("version", 70016);
    // 600 seconds before now gives an age of 10 minutes in each row.
    p.pushKV("conntime", now - 600);
    // A negative minping stands for a peer without ping data. Both members are then left out, and
    // the listing shows blanks in place of numbers.
    if (minping >= 0) {
        p.pushKV("minping", minping);
        p.pushKV("pingtime", minping * 2);
    }
    p.pushKV("addr_processed", 0);
    p.pushKV("addr_rate_limited", 0);
    p.pushKV("addr_relay_enabled", type != "block-relay-only");
    p.pushKV("last_block", 0);
    // The two ages differ on purpose: 5 seconds belong under recv and 7 under send, so swapped
    // columns would be noticed.
    p.pushKV("lastrecv", now - 5);
    p.pushKV("lastsend", now - 7);
    p.pushKV("last_transaction", 0);
    p.pushKV("mapped_as", 0);
    p.pushKV("bip152_hb_from", false);
    p.pushKV("bip152_hb_to", true);
    return p;
}

TEST_F(CliViewTest, NetinfoLevelsListingCountsAndAddresses)
{
    {
        NetinfoRequestHandler help;
        // Finding the text with rfind at position 0 is a test for a prefix.
        EXPECT_EQ(help.m_help_doc.rfind("-netinfo level|\"help\" \n\n", 0), 0u);
        EXPECT_NE(help.m_help_doc.find("> watch --interval 1 --no-title rudezu-cli -netinfo 4\n\n"), std::string::npos);
    }
    // The values lie just outside the range at both ends or are no plain number. The error has to
    // repeat the argument as typed and point to the help.
    for (const char* bad : {"-1", "256", "x", "", "+-1"}) {
        NetinfoRequestHandler handler;
        try {
            handler.BuildRequest("", {bad});
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("invalid -netinfo argument: ") + bad + "\nFor more information, run: rudezu-cli -netinfo help");
        }
    }

    // The clock stands still: the handlers read the time when they are made,
    // and the listing's ages are counted from it.
    const int64_t now = GetTimeSeconds();
    SetMockTime(now);
    // The mock time is global to the process. Resetting it in a destructor also covers the early
    // return of the ASSERT below, so later tests get the real clock back.
    struct ClockBack {
        ~ClockBack() { SetMockTime(0); }
    } clock_back;
    // The peers are added out of display order, with ids 3, 1, 7, 9, while the listing must show
    // 1, 7, 3, 9. The same list serves both levels, so the counts and the rows can be checked
    // against each other.
    UniValue peers(UniValue::VARR);
    peers.push_back(Peer(3, "ipv4", false, "outbound-full-relay", 0.0105, now));
    peers.push_back(Peer(1, "ipv4", true, "inbound", -1, now));
    peers.push_back(Peer(7, "ipv6", false, "block-relay-only", 0.002, now));
    peers.push_back(Peer(9, "ipv4", false, "manual", 2000, now));
    peers.push_back(Peer(11, "zzz", false, "manual", 1, now)); // an unknown network is neither counted nor listed
    // Member 0 answers the peer call and member 1 the network call. The network text is a
    // parameter so that a test can swap in local addresses or an old server version.
    auto batch = [&](const std::string& info) {
        UniValue b(UniValue::VARR);
        b.push_back(Reply(peers, 0));
        b.push_back(Reply(Json(info), 1));
        return b;
    };

    NetinfoRequestHandler level0;
    // BuildRequest comes before ReadReply because the handler keeps the level between the two
    // calls; ReadReply is given the batch alone. No argument means the counts without a listing.
    level0.BuildRequest("", {});
    const std::string dashboard = level0.ReadReply(batch(NETWORK_INFO))["result"].get_str();
    const std::string header = "Korvane Raze client " + FormatFullVersion() + " regtest - server 70016/Korvane Raze:25.2.7/\n\n";
    // Peer 1 is the single inbound one. Peers 3 and 9 make 2 outbound on ipv4 and peer 7 makes 1
    // on ipv6, so the out total is 3, with 7 as the block peer and 9 as the manual one. The last
    // two columns stay empty for the in and total rows.
    EXPECT_EQ(dashboard, header +
                             "         ipv4    ipv6     i2p   total   block  manual\n"
                             "in          1       0       0       1\n"
                             "out         2       1       0       3       1       1\n"
                             "total       3       1       0       4\n\n"
                             "Local addresses: n/a\n");

    NetinfoRequestHandler level9;
    // The second word is accepted and has no effect.
    level9.BuildRequest("", {"9", "ignored"});
    // 19 is the length of the empty localaddresses member, quotes, colon and brackets included, so
    // exactly that member is exchanged.
    const std::string local = std::string(NETWORK_INFO).replace(std::string(NETWORK_INFO).find("\"localaddresses\":[]"), 19,
                                                                "\"localaddresses\":[{\"address\":\"1.2.3.4\",\"port\":18444,\"score\":3}]");
    const std::string full = level9.ReadReply(batch(local))["result"].get_str();
    std::istringstream lines(full);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    // This has to be fatal, since the rows are indexed up to 7 below.
    ASSERT_GE(rows.size(), 8u) << full;
    // Rows 0 and 1 are the client and server line and the blank one after it. The address column
    // is as wide as its longest entry: the IPv6 address has 19 characters, so the 13 of an ipv4
    // one are followed by six more spaces before the gap.
    EXPECT_EQ(rows[2], "<->   type   net  mping   ping send recv  txn  blk  hb addrp addrl  age id address             version");
    // Inbound first; outbound by minimum ping; a ping past 999999 ms shows "-".
    EXPECT_EQ(rows[3], " in         ipv4                  7    5            .                10  1 1.2.3.1:18444       70016/Korvane Raze:25.2.7/");
    EXPECT_EQ(rows[4], "out  block  ipv6      2      4    7    5    *       .      .         10  7 [2001:db8::7]:18444 70016/Korvane Raze:25.2.7/");
    // 0.0105 s is 10.5 ms and rounds to 11; the current ping is twice that, 21 ms. The single dot
    // stands in the hb column and comes from bip152_hb_to being true.
    EXPECT_EQ(rows[5], "out   full  ipv4     11     21    7    5            .                10  3 1.2.3.3:18444       70016/Korvane Raze:25.2.7/");
    // 2000 s would be 2000000 ms, more than the column holds.
    EXPECT_EQ(rows[6], "out manual  ipv4      -      -    7    5            .                10  9 1.2.3.9:18444       70016/Korvane Raze:25.2.7/");
    EXPECT_EQ(rows[7], "                     ms     ms  sec  sec  min  min                  min");
    const std::string tail = "Local addresses\n1.2.3.4     port  18444    score      3";
    // Comparing the end of the text also fixes that no newline follows the last address.
    EXPECT_EQ(full.substr(full.size() - tail.size()), tail);

    NetinfoRequestHandler old;
    // The peer reply is well formed here, so it is the reported server version that makes the view
    // refuse.
    EXPECT_THROW(old.ReadReply(batch(R"({"version":209800})")), std::runtime_error);
}

TEST_F(CliViewTest, ViewBatchSplitByIdWithoutCopies)
{
    const UniValue swapped = Json(R"([{"id":1,"result":"b"},{"id":0,"result":"a"}])");
    const std::vector<const UniValue*> batch = SplitViewBatch(swapped, 2);
    ASSERT_EQ(batch.size(), 2u);
    // The addresses are compared, not the values: the result points into the parsed reply, ordered
    // by id. The reply therefore has to outlive the vector, and copying the members would fail
    // here.
    EXPECT_EQ(batch[0], &swapped[1]);
    EXPECT_EQ(batch[1], &swapped[0]);

    // With a count of 2 the valid ids are 0 and 1. A negative id gets the same message as one that
    // is too large. A duplicate is noticed by the gap it leaves: two members with id 1 leave
    // request 0 without a reply.
    const struct {
        const char* reply;
        size_t count;
        const char* error;
    } refused[] = {
        {R"({})", 1, "Batch must be an array"},
        {R"(["s"])", 1, "Batch member must be an object"},
        {R"([{"id":2},{"id":0}])", 2, "Batch member id is larger than batch size"},
        {R"([{"id":-1}])", 1, "Batch member id is larger than batch size"},
        {R"([{"id":0}])", 2, "Batch reply has no member for request id 1"},
        {R"([{"id":1},{"id":1}])", 2, "Batch reply has no member for request id 0"},
        {R"([])", 1, "Batch reply has no member for request id 0"},
    };
    for (const auto& c : refused) {
        try {
            // The parsed reply is a temporary that dies with this statement, so the returned
            // pointers would dangle and are dropped.
            SplitViewBatch(Json(c.reply), c.count);
            ADD_FAILURE() << c.reply;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.reply;
        }
    }
    // An id of the wrong type fails inside the JSON library, so its message is not fixed here.
    EXPECT_THROW(SplitViewBatch(Json(R"([{"id":"0"}])"), 1), std::exception);
}

TEST_F(CliViewTest, AddrinfoAndGenerateReplies)
{
    AddrinfoRequestHandler addrinfo;
    // For getnodeaddresses a count of 0 asks for all known addresses, which the view then counts
    // by itself.
    EXPECT_EQ(addrinfo.BuildRequest("", {}).write(), "{\"method\":\"getnodeaddresses\",\"params\":[0],\"id\":1}");
    EXPECT_THROW(addrinfo.BuildRequest("", {"1"}), std::runtime_error);
    const UniValue counted = addrinfo.ReadReply(
        Reply(Json(R"([{"network":"ipv4"},{"network":"ipv4"},{"network":"onion"},{"network":"internal"}])"), 1));
    // The entry on network "internal" belongs to none of the five listed networks and is missing
    // from the total too: 2 + 1 = 3, not 4.
    EXPECT_EQ(counted["result"].write(), "{\"addresses_known\":{\"ipv4\":2,\"ipv6\":0,\"onion\":1,\"i2p\":0,\"cjdns\":0,\"total\":3}}");
    EXPECT_EQ(addrinfo.ReadReply(Reply(Json("[]"), 1))["result"]["addresses_known"]["total"].getInt<int>(), 0);
    // An entry without a network can't be counted, and the whole reply is refused instead of
    // skipping it.
    EXPECT_THROW(addrinfo.ReadReply(Reply(Json(R"([{"address":"1.2.3.4"}])"), 1)), std::runtime_error);

    GenerateToAddressRequestHandler generate;
    // The words arrive as text; the block count and the tries are sent as numbers, while the
    // address stays a string.
    EXPECT_EQ(generate.BuildRequest("", {"4", "addr", "1000"}).write(), "{\"method\":\"generatetoaddress\",\"params\":[4,\"addr\",1000],\"id\":1}");
    // The node answers with block hashes alone. The address is the one the handler kept from
    // BuildRequest, so the same handler must see both calls in this order.
    EXPECT_EQ(generate.ReadReply(Reply(Json("[\"00ff\"]"), 1))["result"].write(), "{\"address\":\"addr\",\"blocks\":[\"00ff\"]}");
    // A failed generation is reported as the failure it is.
    EXPECT_EQ(generate.ReadReply(Reply(NullUniValue, 1, ErrorObject(-1, "no")))["error"]["message"].get_str(), "no");
}

TEST_F(CliViewTest, RandomRepliesAreReadOrRefusedCleanly)
{
    // One sample suits each view: the four-member batch, the two-member batch and the single
    // reply. Starting from valid text keeps many of the changed ones parseable.
    const std::vector<std::string> samples = {GetinfoBatch(NullUniValue, NullUniValue).write(), "[{\"result\":[],\"error\":null,\"id\":0},{\"result\":" + std::string(NETWORK_INFO) + ",\"error\":null,\"id\":1}]",
                                              "{\"result\":[{\"network\":\"ipv4\"}],\"error\":null,\"id\":1}"};
    // A fixed seed makes each run repeat the same inputs, so a failure can be reproduced.
    robustness::Rng rng(0x766965777321ULL);
    for (int i = 0; i < 3000; ++i) {
        std::string text = samples[rng.Below(samples.size())];
        const int changes = 1 + int(rng.Below(4));
        for (int c = 0; c < changes && !text.empty(); ++c) {
            const size_t pos = size_t(rng.Below(text.size()));
            if (rng.Below(2)) {
                // erase stops at the end of the string, so a count that reaches past it is fine.
                // The text may become empty this way, which the loop condition catches before the
                // next position is drawn.
                text.erase(pos, 1 + rng.Below(8));
            } else {
                // The literal has 13 characters, so the terminating zero is not drawn. They are
                // JSON punctuation and pieces of numbers and words, which change the structure
                // more often than random bytes would.
                text[pos] = "{}[],:\"0-1aen"[rng.Below(13)];
            }
        }
        UniValue reply;
        if (!reply.read(text)) continue;
        GetinfoRequestHandler getinfo;
        NetinfoRequestHandler netinfo;
        // A level above 0 has to be set first, or ReadReply would not reach the code that lists
        // peers.
        netinfo.BuildRequest("", {"4"});
        AddrinfoRequestHandler addrinfo;
        // Each reply goes to all three views, so each one also meets shapes meant for another. The
        // handlers are new in each round and carry no state over.
        for (BaseRequestHandler* handler : std::vector<BaseRequestHandler*>{&getinfo, &netinfo, &addrinfo}) {
            try {
                UniValue out = handler->ReadReply(reply);
                // Only the getinfo result has a separate formatting step, and it is skipped when
                // the view passed an error on. Any std::exception counts as a clean refusal; a
                // crash or another kind of exception does not.
                if (handler == &getinfo && out["error"].isNull()) FormatGetinfoText(out);
            } catch (const std::exception&) {
            }
        }
    }
}

/** A loopback node: each call of a request (or batch) is answered by the
 *  handler for its method; unknown methods get -32601. */
class FakeNode
{
public:
    // The map is looked up at each call, so a test may add, replace or erase a method between two
    // runs.
    std::map<std::string, std::function<UniValue(const UniValue& params, const std::string& uri)>> methods;
    // One entry per call in the form "method uri", in order of arrival; the members of a batch get
    // an entry each. Tests clear it before a run they want to look at alone.
    std::vector<std::string> calls;

    explicit FakeNode(RpcTestSetup& setup)
    {
        // The responder holds a pointer to this object, which must therefore stay where it was
        // built.
        m_server.SetResponder([this](const LoopbackHttpServer::Request& request) {
            UniValue body;
            if (!body.read(request.body)) return LoopbackHttpServer::Response{500, ""};
            UniValue out = body.isArray() ? UniValue(UniValue::VARR) : UniValue();
            // A single request is wrapped into a vector of one, so both forms share the loop. The
            // answer keeps the form of the question: an array for a batch, a plain object
            // otherwise.
            for (const UniValue& call : body.isArray() ? body.getValues() : std::vector<UniValue>{body}) {
                const std::string method = call["method"].get_str();
                calls.push_back(method + " " + request.uri);
                // count comes first because operator[] would insert an empty function for an
                // unknown name, and calling that throws. The id is echoed so that the client can
                // match the reply.
                UniValue reply = methods.count(method) ? Reply(methods[method](call["params"], request.uri), call["id"].getInt<int>())
                                                       : Reply(NullUniValue, call["id"].getInt<int>(), ErrorObject(-32601, "Method not found"));
                if (body.isArray()) {
                    out.push_back(reply);
                } else {
                    out = reply;
                }
            }
            // An RPC error travels inside the body; the HTTP status is still 200.
            return LoopbackHttpServer::Response{200, out.write()};
        });
        setup.SetArg("-rpcport", std::to_string(m_server.Port()));
        setup.SetArg("-rpcuser", "u");
        setup.SetArg("-rpcpassword", "p");
    }

private:
    // Declared last, so it is destroyed first, before the maps its responder uses.
    LoopbackHttpServer m_server;
};

/** Removes an option the test set, so that it is absent again. */
void UnsetArg(const std::string& name)
{
    // The settings are keyed without the leading dash. Forced and command-line values are both
    // erased, since either would make the option count as set.
    g_args.LockSettings([&](util::Settings& settings) {
        settings.forced_values.erase(name.substr(1));
        settings.command_line_values.erase(name.substr(1));
    });
}

CliOutcome RunCli(const std::vector<std::string>& words)
{
    // The run gets an input stream with nothing in it, so no test depends on standard input.
    std::istringstream none;
    return RunCommandLine(words, none, false);
}

TEST_F(CliViewTest, ViewsThroughTheRequestCycle)
{
    // getwalletinfo is left unregistered on purpose or not, the first run still ends with code 0:
    // a -32601 in the wallet member is tolerated as -18 is.
    FakeNode node(m_setup);
    node.methods["getnetworkinfo"] = [](const UniValue&, const std::string&) { return Json(NETWORK_INFO); };
    node.methods["getblockchaininfo"] = [](const UniValue&, const std::string&) { return Json(CHAIN_INFO); };
    node.methods["listwallets"] = [](const UniValue&, const std::string&) { return Json("[\"a\",\"b\"]"); };
    node.methods["getbalances"] = [](const UniValue&, const std::string& uri) {
        // The balance depends on the endpoint: 2 for wallet a, 3 for anything else. The summary
        // can show both numbers only if each wallet was asked under its own path.
        return Json(uri == "/wallet/a" ? "{\"mine\":{\"trusted\":{\"x\":2}}}" : "{\"mine\":{\"trusted\":{\"x\":3}}}");
    };

    m_setup.SetArg("-getinfo", "1");
    CliOutcome out = RunCli({});
    EXPECT_EQ(out.code, 0) << out.text;
    EXPECT_NE(out.text.find("Balances\n   {\"x\":2} a\n   {\"x\":3} b\n"), std::string::npos) << out.text;
    // With a false value the handler is still the summary, printed as JSON.
    m_setup.SetArg("-getinfo", "0");
    out = RunCli({});
    // The pretty-printed object starts with the version, the first key of the merged result.
    EXPECT_EQ(out.text.rfind("{\n  \"version\": 250207", 0), 0u) << out.text;
    m_setup.SetArg("-getinfo", "1");
    m_setup.SetArg("-rpcwallet", "a");
    node.calls.clear();
    out = RunCli({});
    EXPECT_EQ(out.text.find("Balances"), std::string::npos);
    // With a wallet named by option the client has no reason to ask for the list, and the balances
    // block is gone with it.
    EXPECT_EQ(std::count(node.calls.begin(), node.calls.end(), "listwallets /"), 0);
    // Setting the option to "0" would not do here, as the run above shows that a false value still
    // selects the summary.
    UnsetArg("-getinfo");
    UnsetArg("-rpcwallet");

    // -netinfo help contacts nobody.
    m_setup.SetArg("-netinfo", "1");
    node.calls.clear();
    out = RunCli({"help"});
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.text.rfind("-netinfo level|\"help\"", 0), 0u);
    EXPECT_TRUE(node.calls.empty());
    m_setup.SetArg("-netinfo", "0");

    // -generate: the wallet's new address first, then the blocks; a wallet
    // error ends the run with its own code.
    m_setup.SetArg("-generate", "1");
    // The new address goes from this reply into the generatetoaddress call, and from there into
    // the printed result.
    node.methods["getnewaddress"] = [](const UniValue&, const std::string&) { return UniValue("ert1qaddr"); };
    node.methods["generatetoaddress"] = [](const UniValue& params, const std::string&) {
        UniValue blocks(UniValue::VARR);
        // Block i is 64 copies of the digit i, so the hashes are distinct and their order can be
        // checked. params[0] must arrive as a number, or getInt throws.
        for (int i = 0; i < params[0].getInt<int>(); ++i) blocks.push_back(std::string(64, char('0' + i)));
        return blocks;
    };
    out = RunCli({"2"});
    EXPECT_EQ(out.code, 0) << out.text;
    // Parsing and writing again removes the indentation of the printed JSON, which keeps the
    // comparison about content.
    EXPECT_EQ(Json(out.text).write(), "{\"address\":\"ert1qaddr\",\"blocks\":[\"" + std::string(64, '0') + "\",\"" + std::string(64, '1') + "\"]}");
    out = RunCli({"0"});
    EXPECT_EQ(out.text, "error: the first argument (number of blocks to generate, default: 1) must be an integer value greater than zero");
    out = RunCli({"1", "2", "3"});
    EXPECT_EQ(out.text, "error: too many arguments (maximum 2 for nblocks and maxtries)");
    // The run now fails at its first step, before blocks are requested. The exit code is the RPC
    // code without its sign: -32601 becomes 32601.
    node.methods.erase("getnewaddress");
    out = RunCli({});
    EXPECT_EQ(out.code, 32601);
    m_setup.SetArg("-generate", "0");
}

} // namespace
