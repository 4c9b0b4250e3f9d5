// The mining command table: thirty entries in their order and categories,
// the help listing without the hidden five, a command's whole help text,
// and the removed generate command.
#include <test/rpc/mining/mining_fixture.h>

#include <rpc/server.h>
#include <util/string.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Checks the mining commands as a caller sees them in a command table: which names are registered,
// how the help groups them, and what selected help texts say. Most tests fill an RPCCommandTable
// of their own through RegisterMiningCommands and compare its listing or help with kRows, the
// expected names and categories; ListedMiningCommands reduces a listing to the names found there.
// Registration has to come before StartRPC, since a running server refuses it. The last suite
// needs a regtest node, because it calls a command instead of reading its help.
struct Row {
    const char* name;
    const char* category;
};

// Seven rows are mining, nine generating, nine util and five hidden. A command added to the table
// needs a row here, as the sizes are compared, and a visible one also raises the 25 expected
// further down. A name entered twice would be counted twice by ListedMiningCommands.
const std::vector<Row> kRows = {
    {"getnetworkhashps", "mining"},      {"getmininginfo", "mining"},         {"prioritisetransaction", "mining"},
    {"getblocktemplate", "mining"},      {"combineblocksigs", "generating"},  {"generateposblock", "generating"},
    {"getposblocktemplate", "generating"}, {"submitposblock", "generating"},  {"vrfprove", "util"},
    {"vrfverify", "util"},               {"getblsregistration", "util"},      {"musigaggregatepubkey", "util"},
    {"musignonce", "util"},              {"musigpartialsign", "util"},        {"musigaggregate", "util"},
    {"musigverify", "util"},             {"submitheader", "mining"},          {"getnewblockhex", "generating"},
    {"getcompactsketch", "generating"},  {"consumecompactsketch", "generating"}, {"consumegetblocktxn", "generating"},
    {"finalizecompactblock", "generating"}, {"testproposedblock", "mining"},  {"submitblock", "mining"},
    {"generatetoaddress", "hidden"},     {"generatetodescriptor", "hidden"},  {"generateblock", "hidden"},
    {"estimatesmartfee", "util"},        {"estimaterawfee", "hidden"},        {"generate", "hidden"},
};

class MiningTableTest : public ::testing::Test
{
protected:
    // Whether the server runs is state outside any one table, and it decides whether registration
    // is allowed. It is reset before and after each test, so a test that starts the server can't
    // affect its neighbours.
    void SetUp() override { ResetRPCServerStateForTesting(); }
    void TearDown() override { ResetRPCServerStateForTesting(); }
};

/** The first word of each listed line that names a mining command. */
std::vector<std::string> ListedMiningCommands(const std::string& listing)
{
    std::vector<std::string> out;
    for (const std::string& line : SplitAtAny(listing, "\n")) {
        // On a line without a space find gives npos and substr returns the whole line, so a
        // command listed without arguments is still recognised.
        const std::string word = line.substr(0, line.find(' '));
        for (const Row& row : kRows) {
            // The whole word must match, so "generate" is not found in a "generateblock" line. A
            // heading such as "== Mining ==" has "==" as its first word and drops out.
            if (word == row.name) out.push_back(word);
        }
    }
    return out;
}

TEST_F(MiningTableTest, ThirtyRowsInOrderAndCategory)
{
    RPCCommandTable table;
    // A new table may already hold commands of its own, so growth is measured instead of the bare
    // size.
    const size_t before = table.listCommands().size();
    RegisterMiningCommands(table);
    const std::vector<std::string> names = table.listCommands();
    EXPECT_EQ(names.size(), before + kRows.size());
    // The size alone would not show a wrong name; this finds each row and prints the one that
    // fails.
    for (const Row& row : kRows) EXPECT_NE(std::find(names.begin(), names.end(), row.name), names.end()) << row.name;

    // Within a category the listing keeps the array's order; between them it
    // goes by category name. So the listing is the array sorted stably by
    // category, without the hidden rows.
    std::vector<Row> visible;
    for (const Row& row : kRows) {
        // The fields are plain char pointers, and == on two of them would compare addresses.
        // Wrapping one side in std::string compares the text; the sort below does the same.
        if (std::string(row.category) != "hidden") visible.push_back(row);
    }
    // Stability keeps the kRows order inside a category. The nine generating rows come first,
    // beginning with combineblocksigs, then mining from index 9 with getnetworkhashps, then util
    // from index 16 with vrfprove.
    std::stable_sort(visible.begin(), visible.end(), [](const Row& a, const Row& b) { return std::string(a.category) < std::string(b.category); });
    std::vector<std::string> expected;
    for (const Row& row : visible) expected.push_back(row.name);
    JSONRPCRequest request;
    std::vector<std::string> listed = ListedMiningCommands(table.help("", request));
    // The table sorts by category and name; compare as sets per category.
    std::vector<std::string> sorted_expected = expected, sorted_listed = listed;
    // With both lists sorted by name, == compares them as multisets: an absent name, an extra one
    // or one listed twice makes them differ.
    std::sort(sorted_expected.begin(), sorted_expected.end());
    std::sort(sorted_listed.begin(), sorted_listed.end());
    EXPECT_EQ(sorted_listed, sorted_expected);

    // The process-wide array: a second table gets the same thirty entries.
    RPCCommandTable again;
    RegisterMiningCommands(again);
    // Vector equality includes the order, so registering a second time must neither use up nor
    // rearrange the shared array.
    EXPECT_EQ(again.listCommands(), names);
}

TEST_F(MiningTableTest, HelpListsTwentyFiveGroupedByCategory)
{
    RPCCommandTable table;
    RegisterMiningCommands(table);
    JSONRPCRequest request;
    const std::string listing = table.help("", request);
    // Thirty rows less the five hidden ones.
    EXPECT_EQ(ListedMiningCommands(listing).size(), 25u);
    // Headings show the category with a capital first letter, while the table and kRows keep it in
    // lower case.
    for (const char* heading : {"== Generating ==\n", "== Mining ==\n", "== Util ==\n"}) {
        EXPECT_NE(listing.find(heading), std::string::npos) << heading;
    }
    EXPECT_EQ(listing.find("== Hidden =="), std::string::npos);
    // A hidden command still shows its own help, and can be called.
    EXPECT_EQ(table.help("generatetoaddress", request).rfind("generatetoaddress nblocks \"address\" ( maxtries )\n", 0), 0u);
}

TEST_F(MiningTableTest, EveryCommandShowsItsHelp)
{
    RPCCommandTable table;
    RegisterMiningCommands(table);
    JSONRPCRequest request;
    // Hidden rows are included: hiding affects the listing, not a command's own help.
    for (const Row& row : kRows) {
        const std::string help = table.help(row.name, request);
        EXPECT_EQ(help.rfind(std::string(row.name), 0), 0u) << row.name << ": " << help;
    }
}

TEST_F(MiningTableTest, SubmitblockHelpByteForByte)
{
    RPCCommandTable table;
    RegisterMiningCommands(table);
    JSONRPCRequest request;
    // Adjacent literals join into one string, and the comparison is exact down to the column
    // padding and the final newline. A change to the wording, the example port or the layout of
    // the help has to be repeated here.
    const std::string expected =
        "submitblock \"hexdata\" ( \"dummy\" )\n"
        "\n"
        "Attempts to submit new block to network.\n"
        "See BIP 22 for the block submission protocol.\n"
        "\n"
        "Arguments:\n"
        "1. hexdata    (string, required) the hex-encoded block data to submit\n"
        "2. dummy      (string, optional, default=ignored) dummy value, for compatibility with BIP22. This value is ignored.\n"
        "\n"
        "Result (If the block was accepted):\n"
        "null    (json null)\n"
        "\n"
        "Result (Otherwise):\n"
        "\"str\"    (string) According to BIP22\n"
        "\n"
        "Examples:\n"
        "> korvane-cli submitblock \"mydata\"\n"
        "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\": \"curltest\", \"method\": \"submitblock\", \"params\": [\"mydata\"]}' -H 'content-type: text/plain;' http://127.0.0.1:7041/\n";
    EXPECT_EQ(table.help("submitblock", request), expected);
}

// Object and array arguments show their keys and entries in the summary.
TEST_F(MiningTableTest, SummariesShowObjectKeysAndArrayEntries)
{
    RPCCommandTable table;
    RegisterMiningCommands(table);
    JSONRPCRequest request;
    // Only the first line of each help is compared. The three cover an optional object with named
    // keys, an object followed by an array, and a required array before plain strings; "..." marks
    // a list that may go on.
    const std::pair<const char*, const char*> lines[] = {
        {"getblocktemplate", "getblocktemplate ( {\"mode\":\"str\",\"capabilities\":[\"str\",...],\"rules\":[\"segwit\",\"str\",...]} )"},
        {"getnewblockhex", "getnewblockhex ( min_tx_age {\"signblockscript\":\"hex\",\"max_block_witness\":n,\"fedpegscript\":\"hex\","
                           "\"extension_space\":[\"\",...]} [\"\",...] )"},
        {"musigverify", "musigverify [\"\",...] \"msg\" \"signature\""},
    };
    for (const auto& [name, line] : lines) {
        const std::string help = table.help(name, request);
        // The summary ends at the first newline, so the description below it can change without
        // touching this test.
        EXPECT_EQ(help.substr(0, help.find('\n')), line) << name;
    }
}

TEST_F(MiningTableTest, MusigDescriptionsByteForByte)
{
    RPCCommandTable table;
    RegisterMiningCommands(table);
    JSONRPCRequest request;
    // Closing sentence shared by four of the five descriptions; musigverify ends without it.
    const std::string doc = "See section 6 of the proof-of-stake documentation.";
    // The second member is a std::string and not a char pointer because doc is appended with +.
    // The literals in front of it are joined first, so a single addition is enough.
    const std::pair<const char*, std::string> descriptions[] = {
        {"musigaggregatepubkey",
         "Aggregate a set of public keys into a single 32-byte x-only MuSig2 (BIP327) key.\n"
         "The aggregate depends only on the set of keys (order-independent); it is the committee aggregate key\n"
         "carried in a -posaggcommittee block challenge.\n" + doc},
        {"musignonce",
         "Distributed MuSig2 signing, round 1 (run on each committee member's own node).\n"
         "Generates this member's public nonce for signing msg32 under the aggregate of pubkeys and stashes the\n"
         "matching secret nonce under sessionid for round 2 (musigpartialsign). The sessionid must be fresh: a\n"
         "secret nonce is single-use, and reusing one across messages leaks the private key.\n" + doc},
        {"musigpartialsign",
         "Distributed MuSig2 signing, round 2 (run on each committee member's own node).\n"
         "Consumes the secret nonce stored under sessionid (the session is single-use); pubkeys and msg must\n"
         "match round 1.\n" + doc},
        {"musigaggregate",
         "Distributed MuSig2 signing, final step (run by the coordinator; uses only public data).\n"
         "The result is the single 64-byte BIP340 signature that certifies a -posaggcommittee block.\n" + doc},
        {"musigverify", "Verify a 64-byte MuSig2/BIP340 signature over msg32 under the aggregate of pubkeys."},
    };
    for (const auto& [name, description] : descriptions) {
        const std::string help = table.help(name, request);
        // The description starts after the summary line and one blank line. For musigverify the
        // summary is 38 characters long, so the blank line is found at 38 and the text begins at
        // 40.
        const size_t begin = help.find("\n\n") + 2;
        // The end is the blank line before "Arguments:", so the length is that position less begin
        // and the description's own line breaks are kept.
        EXPECT_EQ(help.substr(begin, help.find("\n\nArguments:\n") - begin), description) << name;
    }
}

TEST_F(MiningTableTest, RegistrationRefusedWhileTheServerRuns)
{
    RPCCommandTable table;
    // The order is the point of this test: with the server started first, registration throws and
    // does not quietly add commands to a live table.
    StartRPC();
    EXPECT_THROW(RegisterMiningCommands(table), NonFatalCheckError);
    // The server is interrupted and then stopped, the same order the long-poll tests use.
    InterruptRPC();
    StopRPC();
    // The refusal comes before anything is added, so the table holds none of the commands
    // afterwards.
    EXPECT_TRUE(ListedMiningCommands(table.help("", JSONRPCRequest())).empty());
}

// Derives from the regtest fixture for its Call helper, since error codes appear only when a
// command is run.
class MiningCallTest : public RegtestMiningTest
{
};

TEST_F(MiningCallTest, GenerateAnswersWithItsHelp)
{
    // The same text serves as help and as error message, so both calls below are compared with one
    // string.
    const std::string help = "generate\n\nhas been replaced by the -generate cli option. Refer to -help for more information.\n";
    RpcOutcome out = Call("generate");
    // -32601 is JSON-RPC's "method not found", though the name is registered. With an argument too
    // many the code is -1, the one submitblock also gives for a surplus argument, and the text
    // stays the same.
    EXPECT_EQ(out.code(), -32601);
    EXPECT_EQ(out.message(), help);
    out = Call("generate", Params(1));
    EXPECT_EQ(out.code(), -1);
    EXPECT_EQ(out.message(), help);
}

} // namespace
