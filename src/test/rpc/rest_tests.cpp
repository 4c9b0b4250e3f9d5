// REST over the node's HTTP server: routes, the format suffixes, parsing
// and error answers without chain services, then the chain endpoints over a
// real chain state.
#include <core_io.h>
#include <node/context.h>
#include <primitives/block.h>
#include <rpc/server.h>
#include <streams.h>
#include <test/keys/ecc_env.h>
#include <test/mempool/accept_fixture.h>
#include <test/primitives/robustness.h>
#include <test/util/http/raw_http_client.h>
#include <test/util/rpc/rpc_test_setup.h>
#include <util/strencodings.h>
#include <validation.h>

#include <gtest/gtest.h>

namespace {

// Registering from a namespace-scope initializer puts the environment in place before the tests
// run. GoogleTest takes ownership of the object, so nothing here deletes it.
const ::testing::Environment* const g_ecc_env = ::testing::AddGlobalTestEnvironment(new EccEnvironment);

// Opens a new connection for each request, so one answer cannot affect the next. A non-empty body
// turns the GET into a POST with a matching Content-Length. If no reply can be read, the caller
// gets a default-constructed response and its own checks decide.
RawHttpResponse Get(uint16_t port, const std::string& target, const std::string& body = "")
{
    RawHttpClient client(port);
    const std::string request = body.empty() ? "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"
                                             : "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                                   std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_TRUE(client.Send(request));
    return client.Read().value_or(RawHttpResponse{});
}

// Well-formed as a 32-byte hash, yet it names no block or transaction in these tests, so it gets
// past parsing and reaches the lookup.
const std::string HASH(64, 'a');

} // namespace

TEST(RestTest, OffByDefault)
{
    RpcTestSetup setup;
    RpcHttpTestServer server(setup);
    ASSERT_TRUE(server.Started());
    EXPECT_EQ(Get(server.Port(), "/rest/chaininfo.json").status, 404);
}

TEST(RestTest, WarmUpAnswers503)
{
    RpcTestSetup setup(/*end_warmup=*/false);
    // Taken before the server starts, so a warning left in the log buffer by an earlier test
    // cannot satisfy the check.
    const uint64_t mark = GetLogger().BufferedLineMark();
    RpcHttpTestServer server(setup, /*rest=*/true);
    ASSERT_TRUE(server.Started());
    bool warned = false;
    for (const std::string& line : GetLogger().BufferedLinesSince(mark)) {
        if (line.find("WARNING: the REST interface is enabled") != std::string::npos) warned = true;
    }
    EXPECT_TRUE(warned);
    // The second target is malformed, yet it also gets 503: the warm-up check comes before the
    // path is parsed.
    for (const char* target : {"/rest/chaininfo.json", "/rest/headers/x"}) {
        const RawHttpResponse r = Get(server.Port(), target);
        EXPECT_EQ(r.status, 503) << target;
        EXPECT_EQ(r.body, "Service temporarily unavailable: RPC server started\r\n") << target;
    }
}

// No chain state is attached, so a request that parses well and then needs the chain ends in a 500
// whose text starts with "rest:". The other answers show what is decided before that point, and in
// which order.
TEST(RestTest, ParsingAndErrorsWithoutChainServices)
{
    RpcTestSetup setup;
    RpcHttpTestServer server(setup, /*rest=*/true);
    ASSERT_TRUE(server.Started());
    const std::string formats = "output format not found (available: .bin, .hex, .json)\r\n";
    const std::string json_only = "output format not found (available: json)\r\n";
    const std::string count_error = "Header count is invalid or out of acceptable range (1-2000): ";
    struct Case {
        std::string target;
        std::string body;
        int status;
        std::string reply; // prefix when it ends in '*'
    };
    // Some rows pin finer points. The brackets of 1<x> are stripped before the text is echoed.
    // Suffixes are case-sensitive, so .JSON stays part of the hash. Header counts refuse a leading
    // plus sign. For block filters the hash is checked before the filter type, so Basic with a bad
    // hash reports the hash. In the binary getutxos bodies, the first byte is the flag and a count
    // follows: 5 with no outpoints behind it, then 4294967295 in its five-byte form.
    const std::vector<Case> cases{
        {"/rest/chaininfo", "", 404, json_only},
        {"/rest/mempool/info.json", "", 404, "Mempool disabled or instance not found\r\n"},
        {"/rest/mempool/contents.bin", "", 404, "Mempool disabled or instance not found\r\n"},
        {"/rest/blockhashbyheight/-1.json", "", 400, "Invalid height: -1\r\n"},
        {"/rest/blockhashbyheight/1<x>.json", "", 400, "Invalid height: 1x\r\n"},
        {"/rest/blockhashbyheight/1.json", "", 500, "rest:*"},
        {"/rest/headers/" + HASH + ".json", "", 400, "No header count specified. Use /rest/headers/<count>/<hash>.<ext>.\r\n"},
        {"/rest/headers/5/" + HASH + "/.json", "", 400, "No header count specified. Use /rest/headers/<count>/<hash>.<ext>.\r\n"},
        {"/rest/headers/0/" + HASH + ".json", "", 400, count_error + "0\r\n"},
        {"/rest/headers/2001/" + HASH + ".json", "", 400, count_error + "2001\r\n"},
        {"/rest/headers/+5/" + HASH + ".json", "", 400, count_error + "+5\r\n"},
        {"/rest/headers/5/xyz.json", "", 400, "Invalid hash: xyz\r\n"},
        {"/rest/tx/" + HASH + ".JSON", "", 400, "Invalid hash: " + HASH + ".JSON\r\n"},
        {"/rest/tx/" + HASH + ".json", "", 404, HASH + " not found\r\n"},
        {"/rest/block/" + HASH + ".bin", "", 500, "rest:*"},
        {"/rest/block/notxdetails/zz.bin", "", 400, "Invalid hash: zz\r\n"},
        // Even hex, one byte short and one byte long.
        {"/rest/block/" + HASH.substr(2) + ".json", "", 400, "Invalid hash: " + HASH.substr(2) + "\r\n"},
        {"/rest/block/" + HASH + "bb.json", "", 400, "Invalid hash: " + HASH + "bb\r\n"},
        {"/rest/blockfilter/basic.json", "", 400, "Invalid URI format. Expected /rest/blockfilter/<filtertype>/<blockhash>\r\n"},
        {"/rest/blockfilter/Basic/xx.json", "", 400, "Invalid hash: xx\r\n"},
        {"/rest/blockfilter/Basic/" + HASH + ".json", "", 400, "Unknown filtertype Basic\r\n"},
        {"/rest/blockfilter/basic/" + HASH + ".json", "", 400, "Index is not enabled for filtertype basic\r\n"},
        {"/rest/blockfilterheaders/basic/" + HASH + ".json", "", 400,
         "Invalid URI format. Expected /rest/blockfilterheaders/<filtertype>/<count>/<blockhash>\r\n"},
        {"/rest/getutxos.json", "", 400, "Error: empty request\r\n"},
        {"/rest/getutxos/checkmempool.json", "", 400, "Error: empty request\r\n"},
        {"/rest/getutxos.json", "0101", 400, "Error: empty request\r\n"},
        {"/rest/getutxos/" + HASH + "-0/.json", "", 400, "Parse error\r\n"},
        {"/rest/getutxos/" + HASH + "-x.json", "", 400, "Parse error\r\n"},
        {"/rest/getutxos/" + HASH + "-0.bin", "01", 400, "Combination of URI scheme inputs and raw post data is not allowed\r\n"},
        {"/rest/getutxos.bin", std::string("\x01\x05", 2), 400, "Parse error\r\n"},
        {"/rest/getutxos.bin", std::string("\x01\xfe\xff\xff\xff\xff", 6), 400, "Parse error\r\n"},
        {"/rest/getutxos/" + HASH + "-0", "", 404, formats},
        {"/rest/getutxos/checkmempool/" + HASH + "-0.json", "", 500, "rest:*"},
        {"/rest/nosuch", "", 404, ""},
    };
    for (const Case& c : cases) {
        const RawHttpResponse r = Get(server.Port(), c.target, c.body);
        EXPECT_EQ(r.status, c.status) << c.target;
        if (!c.reply.empty() && c.reply.back() == '*') {
            // rfind with position 0 can match only at the start, so this is a prefix test with the
            // star removed; a result of 0 means the body begins with it.
            EXPECT_EQ(r.body.rfind(c.reply.substr(0, c.reply.size() - 1), 0), 0u) << c.target << ": " << r.body;
        } else {
            EXPECT_EQ(r.body, c.reply) << c.target;
        }
        // The unknown route, a 404 with an empty body, is exempt from the content type check.
        if (c.status != 404 || !c.reply.empty()) { EXPECT_EQ(r.Header("content-type"), "text/plain") << c.target; }
    }
    // Sixteen outpoints are refused before any lookup.
    std::string sixteen = "/rest/getutxos";
    for (int i = 0; i < 16; ++i) sixteen += "/" + HASH + "-" + std::to_string(i);
    EXPECT_EQ(Get(server.Port(), sixteen + ".json").body, "Error: max outpoints exceeded (max: 15, tried: 16)\r\n");
}

class RestChainTest : public AcceptFixture
{
};

TEST_F(RestChainTest, ChainEndpointsOverARealChainState)
{
    RpcTestSetup setup;
    // The fixture still owns both objects and the setup merely borrows them. Its pointers must be
    // released before the setup is destroyed, otherwise the same objects would be deleted twice.
    // The server lives in an inner scope, so it is gone before that release empties the pointers.
    setup.Node().chainman.reset(m_chainman.get());
    setup.Node().mempool.reset(m_pool.get());
    {
        RpcHttpTestServer server(setup, /*rest=*/true);
        ASSERT_TRUE(server.Started());
        const uint16_t port = server.Port();
        uint256 genesis, tip;
        int height;
        CBlock block1;
        {
            // The chain is read under its lock, and the scope closes before the first request, so
            // this thread does not hold the lock while it waits for the server.
            std::lock_guard lock(g_chain_lock);
            genesis = m_chainman->ActiveChain()[0]->GetBlockHash();
            tip = m_chainman->ActiveTip()->GetBlockHash();
            height = m_chainman->ActiveHeight();
            ASSERT_TRUE(m_chainman->m_blockman.ReadBlockFromDisk(block1, *m_chainman->ActiveChain()[1]));
        }
        RawHttpResponse r = Get(port, "/rest/blockhashbyheight/0.bin");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("content-type"), "application/octet-stream");
        // The binary form carries the hash in its internal byte order, while GetHex prints those
        // bytes reversed. The hex and JSON forms also end in a newline.
        EXPECT_EQ(r.body, std::string(reinterpret_cast<const char*>(genesis.data()), 32));
        EXPECT_EQ(Get(port, "/rest/blockhashbyheight/0.hex").body, genesis.GetHex() + "\n");
        // Heights accept a leading plus sign, unlike the header counts.
        EXPECT_EQ(Get(port, "/rest/blockhashbyheight/+0.json").body, "{\"blockhash\":\"" + genesis.GetHex() + "\"}\n");
        EXPECT_EQ(Get(port, "/rest/blockhashbyheight/" + std::to_string(height + 1) + ".json").body, "Block height out of range\r\n");
        EXPECT_EQ(Get(port, "/rest/blockhashbyheight/0").status, 404);

        // Headers: from two below the tip, five asked, three given.
        uint256 two_below;
        {
            std::lock_guard lock(g_chain_lock);
            two_below = m_chainman->ActiveChain()[height - 2]->GetBlockHash();
        }
        // The range covers height - 2, height - 1 and the tip, and a count beyond the tip is no
        // error. The size check relies on the three headers having equal length, and the check for
        // a non-empty body is needed because 0 is divisible by 3 too.
        r = Get(port, "/rest/headers/5/" + two_below.GetHex() + ".bin");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size() % 3, 0u);
        EXPECT_GT(r.body.size(), 0u);
        // Leading zeros in the count are accepted. An unknown start hash gives an empty 200,
        // whereas the block route below answers "not found" for the same hash.
        r = Get(port, "/rest/headers/005/" + HASH + ".bin");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, "");

        // Blocks: the same bytes with or without transaction details.
        CDataStream stream(SER_NETWORK, NET_PROTOCOL_VERSION);
        // Serializes the block read from disk, so the answers are compared with independently
        // produced bytes.
        stream << block1;
        const std::string block_hex = ToHexString(std::span<const std::byte>(stream.data(), stream.size()));
        EXPECT_EQ(Get(port, "/rest/block/" + block1.GetHash().GetHex() + ".hex").body, block_hex + "\n");
        EXPECT_EQ(Get(port, "/rest/block/notxdetails/" + block1.GetHash().GetHex() + ".hex").body, block_hex + "\n");
        EXPECT_EQ(Get(port, "/rest/block/" + HASH + ".bin").body, HASH + " not found\r\n");
        EXPECT_EQ(Get(port, "/rest/block/" + block1.GetHash().GetHex()).body,
                  "output format not found (available: .bin, .hex, .json)\r\n");

        // Unspent outputs: block 1's coinbase output, with and without the pool.
        const std::string outpoint = block1.vtx[0]->GetHash().GetHex() + "-0";
        for (const std::string prefix : {"/rest/getutxos/", "/rest/getutxos/checkmempool/"}) {
            // Asks for one unspent output and one that does not exist. The bitmap has a digit per
            // outpoint in request order, hence "10", while utxos holds just the one found.
            r = Get(port, prefix + outpoint + "/" + HASH + "-1.json");
            ASSERT_EQ(r.status, 200) << r.body;
            UniValue answer;
            ASSERT_TRUE(answer.read(r.body));
            EXPECT_EQ(answer.getKeys(), (std::vector<std::string>{"chainHeight", "chaintipHash", "bitmap", "utxos"}));
            EXPECT_EQ(answer["chainHeight"].getInt<int>(), height);
            EXPECT_EQ(answer["chaintipHash"].get_str(), tip.GetHex());
            EXPECT_EQ(answer["bitmap"].get_str(), "10");
            ASSERT_EQ(answer["utxos"].size(), 1u);
            EXPECT_EQ(answer["utxos"][0]["height"].getInt<int>(), 1);
        }
        // The same query as a binary body: flag 0, one outpoint.
        CDataStream query(SER_NETWORK, NET_PROTOCOL_VERSION);
        query << uint8_t(0) << std::vector<COutPoint>{COutPoint(block1.vtx[0]->GetHash(), 0)};
        r = Get(port, "/rest/getutxos.bin", std::string(reinterpret_cast<const char*>(query.data()), query.size()));
        EXPECT_EQ(r.status, 200);
        // The binary answer starts with the height (4 bytes) and the tip hash (32 bytes), so the
        // bitmap begins at offset 36: a length of 1, then the byte 01, where bit 0 stands for the
        // first outpoint.
        EXPECT_EQ(r.body.substr(0, 4), std::string(reinterpret_cast<const char*>(&height), 4));
        EXPECT_EQ(r.body.substr(36, 2), std::string("\x01\x01", 2));
        // A hex body that decodes to nothing is an empty query.
        r = Get(port, "/rest/getutxos.hex", "zz");
        EXPECT_EQ(r.status, 200);
        // The same 36 leading bytes take 72 hex digits here. What remains is a zero length for the
        // bitmap and a zero count of outputs.
        EXPECT_EQ(r.body.substr(72), "0000\n");
    }
    (void)setup.Node().chainman.release();
    (void)setup.Node().mempool.release();
}

// Random and cut-off paths and bodies through every route: each is answered
// with a status, and the server keeps serving.
TEST(RestRobustnessTest, RandomPathsAndBodiesAreAnswered)
{
    RpcTestSetup setup;
    RpcHttpTestServer server(setup, /*rest=*/true);
    ASSERT_TRUE(server.Started());
    const uint16_t port = server.Port();
    const std::string prefixes[] = {"/rest/tx/", "/rest/block/notxdetails/", "/rest/block/", "/rest/blockfilter/",
                                    "/rest/blockfilterheaders/", "/rest/chaininfo", "/rest/mempool/info",
                                    "/rest/mempool/contents", "/rest/headers/", "/rest/getutxos",
                                    "/rest/blockhashbyheight/"};
    // Joins pieces that several routes look for: a filter type, a count, a hash with an output
    // index, the pool keyword and a suffix. Mutations of it therefore get past the first checks of
    // more than one route.
    const std::string sample = "basic/5/" + HASH + "-1/checkmempool.bin";
    // The fixed seed repeats the same choices of empty bodies on each run.
    robustness::Rng rng(7);
    RawHttpClient client(port);
    for (const std::string& prefix : prefixes) {
        robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [&](const std::vector<unsigned char>& bytes) {
            // Keep the path to bytes an HTTP request line can carry.
            std::string tail;
            for (unsigned char c : bytes) {
                // Spaces and control bytes would break up the request line, so they are dropped,
                // along with bytes outside ASCII, # and %. The body below keeps the bytes
                // unfiltered.
                if (c > 0x20 && c < 0x7f && c != '#' && c != '%') tail.push_back(char(c));
            }
            std::string body(bytes.begin(), bytes.end());
            // Clears the body for about half of the inputs; the request is still a POST, with a
            // Content-Length of 0.
            if (rng.Below(2)) body.clear();
            const std::string request = "POST " + prefix + tail + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body;
            if (!client.Send(request)) client = RawHttpClient(port);
            auto r = client.Read();
            // Without a reply the state of the connection is unknown, so it is replaced and the
            // input skipped; the next input must not read a late answer meant for this one.
            if (!r) {
                client.Close();
                client = RawHttpClient(port);
                return;
            }
            // 500 is allowed because this setup has no chain services, so a request that parses
            // well can still fail at that point.
            EXPECT_TRUE(r->status == 400 || r->status == 404 || r->status == 500 || r->status == 200) << r->status;
        }, /*mutations=*/60);
    }
    // An ordinary RPC call after the last input shows that the server still answers.
    EXPECT_TRUE(server.Call("uptime").ok());
}
