// Client-side conversion of typed words, the conversion table against the
// commands the server registers, and a sample command of every argument and
// result kind served over HTTP.
#include <rpc/client.h>
#include <rpc/server.h>
#include <test/primitives/robustness.h>
#include <test/util/rpc/rpc_test_setup.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {
// Follows a typed command from its words to a served answer. ByPosition and ByName fold the
// converted JSON and a thrown runtime_error into one string, so the case tables can compare either
// outcome with a plain equality. The samplekinds command is put into the global g_rpc_table for
// one test, called through RpcHttpTestServer, and taken out again once that server is gone. The
// last test walks the same global table, so it has to cope with names that other tests left there.
std::string ByPosition(const std::string& method, const std::vector<std::string>& words)
{
    // The "error: " prefix cannot be mistaken for a result, because a converted list begins with
    // "[". Exceptions of other types pass through and fail the test.
    try {
        return ConvertParamsByPosition(method, words).write();
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
}
std::string ByName(const std::string& method, const std::vector<std::string>& words)
{
    // Here a word is name=value and the result is an object: "verbose=1" for getblock gives
    // {"verbose":1}.
    try {
        return ConvertParamsByName(method, words).write();
    } catch (const std::runtime_error& e) {
        return std::string("error: ") + e.what();
    }
}
} // namespace

TEST(RpcClientTest, TableHoldsItsRows)
{
    const auto& rows = RPCParamConversions();
    EXPECT_EQ(rows.size(), 271u);
    std::set<std::pair<std::string, int>> positions;
    std::set<std::pair<std::string, std::string>> names;
    std::set<std::string> commands;
    for (const auto& row : rows) {
        positions.emplace(row.method, row.position);
        names.emplace(row.method, row.name);
        commands.insert(row.method);
    }
    // 271 rows with 270 distinct (method, position) pairs mean that exactly one position is shared
    // by two rows. The 271 distinct (method, name) pairs show that those two rows carry different
    // names.
    EXPECT_EQ(positions.size(), 270u);
    EXPECT_EQ(names.size(), 271u);
    EXPECT_EQ(commands.size(), 139u);
    // Pins the order as well as the count: a row added or removed earlier in the table moves stop
    // away from index 179.
    EXPECT_EQ(std::string(rows[179].method), "stop");
}

TEST(RpcClientTest, WordsBecomeJsonWhereTheTableSays)
{
    // Sixty-four letters are not valid JSON, so the getblock cases would end in a parse error if
    // position 0 were converted too.
    const std::string hash(64, 'a');
    struct Case {
        std::string method;
        std::vector<std::string> words;
        std::string expected;
    };
    // A converted word must be one complete JSON value: " 5 " passes with its spaces, while "" and
    // "1,2" are refused. Words without a table row stay strings even when they look like numbers,
    // as "123" at position 2 of sendtoaddress does. echojson converts positions 0 to 9, so its
    // eleventh word stays "10". An unknown command converts nothing.
    const Case cases[] = {
        {"getblockhash", {"0"}, "[0]"},
        {"getblockhash", {"abc"}, "error: Error parsing JSON: abc"},
        {"getblock", {hash, "2"}, "[\"" + hash + "\",2]"},
        {"getblock", {hash, "true"}, "[\"" + hash + "\",true]"},
        {"sendtoaddress", {"a", "1", "123", "x", "true"}, R"(["a",1,"123","x",true])"},
        {"nosuchcommand", {"1", "[2]"}, R"(["1","[2]"])"},
        {"getblockhash", {""}, "error: Error parsing JSON: "},
        {"getblockhash", {"1,2"}, "error: Error parsing JSON: 1,2"},
        {"getblockhash", {" 5 "}, "[5]"},
        {"getblockhash", {"\"quoted\""}, R"(["quoted"])"},
        {"getblockhash", {"{\"a\":[null]}"}, R"([{"a":[null]}])"},
        {"echojson", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}, R"([0,1,2,3,4,5,6,7,8,9,"10"])"},
        {"getstakescript", {"k", "1", "2", "b", "p", "7"}, R"(["k",1,2,"b","p",7])"},
    };
    for (const auto& c : cases) EXPECT_EQ(ByPosition(c.method, c.words), c.expected) << c.method;

    // The split is at the first "=", so "label=a=b" gives the value "a=b" and "=5" gives an empty
    // name. Names are matched by exact case, which leaves "Verbosity" a string. A repeated name
    // keeps its first place but takes the last value: verbosity=1, blockhash=x, verbosity=2 ends
    // as verbosity 2 followed by blockhash.
    const Case named[] = {
        {"getblock", {"blockhash=" + hash, "verbosity=2"}, "{\"blockhash\":\"" + hash + "\",\"verbosity\":2}"},
        {"getblock", {"verbose=1"}, R"({"verbose":1})"},
        {"getblock", {"Verbosity=2"}, R"({"Verbosity":"2"})"},
        {"sendtoaddress", {"comment="}, R"({"comment":""})"},
        {"sendtoaddress", {"label=a=b", "=5"}, R"({"label":"a=b","":"5"})"},
        {"getblock", {"verbosity=1", "blockhash=x", "verbosity=2"}, R"({"verbosity":2,"blockhash":"x"})"},
        {"getblock", {"blockhash=x", "positional"},
         "error: No '=' in named argument 'positional', this needs to be present for every argument (even if it is empty)"},
        {"getblock", {"verbosity=tru"}, "error: Error parsing JSON: tru"},
    };
    for (const auto& c : named) EXPECT_EQ(ByName(c.method, c.words), c.expected) << c.words[0];
}

TEST(RpcClientRobustnessTest, ParseParamJsonParsesOrThrowsItsError)
{
    const std::string sample = R"({"a":[1,2.5e3,"x",true,null],"b":{}})";
    // Whatever bytes arrive, parsing may end in just two ways: a value, or a runtime_error whose
    // text quotes the word.
    robustness::ExerciseWith(std::vector<unsigned char>(sample.begin(), sample.end()), [](const std::vector<unsigned char>& bytes) {
        const std::string word(bytes.begin(), bytes.end());
        try {
            ParseParamJson(word);
        } catch (const std::runtime_error& e) {
            // what() is a C string: a NUL in the word ends it there.
            EXPECT_EQ(std::string(e.what()), std::string(("Error parsing JSON: " + word).c_str()));
        }
        // The word is used twice, as a value to be parsed and as a whole argument that may lack
        // its "=". A runtime_error is a valid outcome for either, and another exception type would
        // escape the callback.
        try {
            ConvertParamsByName("getblock", {"verbosity=" + word, word});
        } catch (const std::runtime_error&) {
        }
    });
}

namespace {
using Arg = RPCArg::Type;
using Res = RPCResult::Type;

// A command declaring every argument kind and answering every result kind
// (chosen by its first argument).
RPCHelpMan samplekinds()
{
    // The nine arguments sit at positions 0 to 8, and the handler reads the first three by index,
    // so their order matters. The others serve the generated help and the argument map. A new
    // result kind needs a result entry here, a value from the handler and its name in the loop of
    // the test below.
    return RPCHelpMan{"samplekinds", "\nAnswers with one value of the kind asked for.\n",
        {
            {"kind", Arg::STR, RPCArg::Presence::REQUIRED, "The result kind"},
            {"n", Arg::NUM, RPCArg::DefaultValue{0}, "A number"},
            {"flag", Arg::BOOL, RPCArg::DefaultValue{false}, "A flag"},
            {"amount", Arg::AMOUNT, RPCArg::Presence::OPTIONAL, "An amount"},
            {"hex", Arg::STR_HEX, RPCArg::DefaultText{"none"}, "Some hex"},
            {"range", Arg::RANGE, RPCArg::Presence::OPTIONAL, "A range"},
            {"obj", Arg::OBJ, RPCArg::Presence::OPTIONAL, "An object",
                {{"inner", Arg::NUM, RPCArg::Presence::OPTIONAL, "Inner"}}},
            {"arr", Arg::ARR, RPCArg::Presence::OPTIONAL, "An array",
                {{"item", Arg::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "Item"}}},
            {"keys", Arg::OBJ_USER_KEYS, RPCArg::Presence::OPTIONAL, "Keys of the caller's choosing",
                {{"key", Arg::NUM, RPCArg::Presence::OPTIONAL, "A value"}}},
        },
        {
            RPCResult{"kind obj", Res::OBJ, "", "", {{Res::NUM, "n", "The number"}}},
            RPCResult{"kind arr", Res::ARR, "", "", {{Res::STR, "", "The words"}}},
            RPCResult{"kind str", Res::STR, "", "Text"},
            RPCResult{"kind num", Res::NUM, "", "A number"},
            RPCResult{"kind bool", Res::BOOL, "", "A flag"},
            RPCResult{"kind null", Res::JSON_NULL, "", ""},
            RPCResult{"kind amount", Res::AMOUNT, "", "An amount"},
            RPCResult{"kind hex", Res::STR_HEX, "", "Hex"},
            RPCResult{"kind keys", Res::OBJ_USER_KEYS, "", "", {{Res::NUM, "key", "A value"}}},
            RPCResult{"kind exact", Res::ARR_EXACT, "", "", {{Res::NUM, "", "First"}, {Res::STR, "", "Second"}}},
            RPCResult{"kind time", Res::TIMESTAMP, "", "A time"},
            RPCResult{"kind more", Res::ARR, "", "", {{Res::NUM, "", "A value"}, {Res::ELLIPSIS, "", "more of them"}}},
        },
        RPCExampleText{FormatCliExample("samplekinds", "\"num\" 5") + FormatCurlExample("samplekinds", "\"num\", 5")},
        [](const RPCHelpMan&, const JSONRPCRequest& request) -> UniValue {
            const std::string kind = request.m_params[0].get_str();
            // An argument left out reads as null, as n does in the by-name call below, so both
            // uses of n fall back to 0.
            const UniValue& n = request.m_params[1];
            // Starts as null and stays so for "null", which has no branch of its own. An unknown
            // kind is answered the same way.
            UniValue out;
            if (kind == "obj" || kind == "keys") {
                out.setObject();
                // The object for "obj" has the fixed key its result declares, while "key" stands
                // for a key of the caller's choosing.
                out.pushKV(kind == "obj" ? "n" : "key", n.isNull() ? UniValue(0) : n);
            } else if (kind == "arr" || kind == "exact" || kind == "more") {
                // The pair [1,"two"] has the number and then the string that "kind exact"
                // declares. The other two array kinds answer with the same value.
                out.setArray();
                out.push_back(1);
                out.push_back("two");
            } else if (kind == "str" || kind == "hex") {
                out = "00ff";
            } else if (kind == "num" || kind == "amount" || kind == "time") {
                out = n.isNull() ? UniValue(0) : n;
            } else if (kind == "bool") {
                // isTrue() is false for null as well, so a missing flag answers false.
                out = request.m_params[2].isTrue();
            }
            return out;
        }};
}
} // namespace

TEST(RpcFrameTest, SampleCommandOfEveryKindServedWithoutFrameworkChange)
{
    // Static storage keeps the entry alive beyond the test body. The table is given its address,
    // and the removal at the end must name the same address.
    static const CRPCCommand entry{"test", &samplekinds};
    RpcTestSetup setup;
    g_rpc_table.appendCommand("samplekinds", &entry);
    {
        // The inner scope destroys the server before the command is removed, so no request can
        // still be using the entry.
        RpcHttpTestServer server(setup);
        ASSERT_TRUE(server.Started());
        for (const char* kind : {"obj", "arr", "str", "num", "bool", "null", "amount", "hex", "keys", "exact", "time", "more"}) {
            UniValue params(UniValue::VARR);
            params.push_back(kind);
            params.push_back(5);
            EXPECT_TRUE(server.Call("samplekinds", params).ok()) << kind;
        }
        // Leaves out n, which lies between kind and flag. The answer is true only if the named
        // flag still lands at index 2, where the handler reads it.
        UniValue named(UniValue::VOBJ);
        named.pushKV("kind", "bool");
        named.pushKV("flag", true);
        const RpcOutcome by_name = server.Call("samplekinds", named);
        ASSERT_TRUE(by_name.ok()) << by_name.error.write();
        EXPECT_TRUE(by_name.result.isTrue());

        const std::string help = server.Call("help", ConvertParamsByPosition("help", {"samplekinds"})).result.get_str();
        // The first help line quotes string kinds, leaves numbers and flags bare, and puts the
        // eight optional arguments inside one pair of parentheses.
        EXPECT_EQ(help.substr(0, help.find('\n')),
                  "samplekinds \"kind\" ( n flag amount \"hex\" range {\"inner\":n} [\"item\",...] {\"key\":n,...} )");
        for (const char* piece : {"(numeric or string, optional) An amount", "(numeric or array, optional) A range",
                                  "(string, optional, default=none) Some hex", "Result (kind exact):", "  ...     more of them"}) {
            EXPECT_NE(help.find(piece), std::string::npos) << piece << "\n" << help;
        }
        const UniValue map = server.Call("help", ConvertParamsByPosition("help", {"dump_all_command_conversions"})).result;
        int rows = 0;
        for (const UniValue& row : map.getValues()) {
            if (row[0].get_str() == "samplekinds") ++rows;
        }
        // One row per argument name: nine arguments without aliases give nine rows. An alias would
        // add a row of its own.
        EXPECT_EQ(rows, 9);
    }
    EXPECT_TRUE(g_rpc_table.removeCommand("samplekinds", &entry));
}

TEST(RpcFrameTest, RegisteredCommandsMatchTheConversionTable)
{
    RpcTestSetup setup;
    const UniValue map = setup.CallOk("help", ConvertParamsByPosition("help", {"dump_all_command_conversions"}));
    // The inner map is keyed by name because aliases share a position: an argument "x|y" at
    // position 0 yields two names under one key.
    std::map<std::pair<std::string, int>, std::map<std::string, bool>> declared; // (command, position) -> name -> is string
    std::set<std::string> registered;
    for (const UniValue& row : map.getValues()) {
        declared[{row[0].get_str(), row[1].getInt<int>()}][row[2].get_str()] = row[3].get_bool();
        registered.insert(row[0].get_str());
    }
    // A name stays listed after its entries were removed (other tests add and
    // remove theirs); only names that still answer count as registered.
    for (const std::string& name : g_rpc_table.listCommands()) {
        const RpcOutcome help = setup.Call("help", ConvertParamsByPosition("help", {name}));
        // rfind with position 0 can match only at the start of the text, so this is a "begins
        // with" test.
        if (help.ok() && help.result.get_str().rfind("help: unknown command: ", 0) == 0) continue;
        registered.insert(name);
    }
    int checked = 0;
    for (const auto& row : RPCParamConversions()) {
        // The table also has rows for commands this setup need not register, and those cannot be
        // compared with a declaration.
        if (!registered.count(row.method)) continue;
        ++checked;
        // The lookups go from position to name to kind. The first two use ASSERT because the next
        // step dereferences the iterator they check.
        const auto at = declared.find({row.method, row.position});
        ASSERT_NE(at, declared.end()) << row.method << " declares no argument at " << row.position;
        const auto name = at->second.find(row.name);
        ASSERT_NE(name, at->second.end()) << row.method << " " << row.position << " is not named " << row.name;
        // A string argument must have no row, since conversion would parse its word as JSON and
        // refuse plain text such as abc.
        EXPECT_FALSE(name->second) << row.method << " " << row.name << " is declared as a string";
    }
    EXPECT_GE(checked, 1); // stop's hidden wait at least
    for (const std::string& name : g_rpc_table.listCommands()) {
        const RpcOutcome help = setup.Call("help", ConvertParamsByPosition("help", {name}));
        ASSERT_TRUE(help.ok()) << name;
        if (help.result.get_str().rfind("help: unknown command: ", 0) == 0) continue; // every entry removed
        // Help for a command opens with its summary line, so the text has to begin with the
        // command's own name.
        EXPECT_EQ(help.result.get_str().rfind(name, 0), 0u) << name;
    }
}
