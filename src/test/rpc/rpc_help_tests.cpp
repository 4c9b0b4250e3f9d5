// Help text generated from command descriptions, and the checks a
// description runs on its declaration and on each request.
#include <rpc/util.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Arg = RPCArg::Type;
using Res = RPCResult::Type;

// Declares small commands, arguments and results and compares what they generate or refuse with
// exact text. WorkedExample feeds the full layout test, while the other tests build throwaway
// descriptions named "c" in place. CheckText runs a declaration and cuts the failed condition out
// of the error, so a broken rule is recognised by its source text. The request test then passes
// calls through HandleRequest, where the argument count is checked first, the handler runs next
// and its result is matched against the declared kinds last.
RPCHelpMan WorkedExample()
{
    // Several values are here for their effect on layout: the spaces and line break around the
    // description are trimmed, the break inside "How many\nitems to return" forces a continuation
    // row, and OPTIONAL_UNMARKED prints "(json array)" without the word optional. The bare true in
    // the "size" result marks that member optional.
    return RPCHelpMan{"cmd", " Returns an item.\n",
        {
            {"id", Arg::STR_HEX, RPCArg::Presence::REQUIRED, "The item id"},
            {"options", Arg::OBJ, RPCArg::Presence::OPTIONAL, "Options",
                {
                    {"verbose", Arg::BOOL, RPCArg::DefaultValue{false}, "Include details"},
                    {"count", Arg::NUM, RPCArg::DefaultText{"all"}, "How many\nitems to return"},
                }},
            {"tags", Arg::ARR, RPCArg::Presence::OPTIONAL_UNMARKED, "Tags",
                {
                    {"tag", Arg::STR, RPCArg::Presence::OPTIONAL_UNMARKED, "A tag"},
                }},
        },
        RPCResult{Res::OBJ, "", "",
            {
                {Res::STR_HEX, "id", "The item id"},
                {Res::NUM, "size", true, "Size in bytes"},
                {Res::TIMESTAMP, "time", "Creation time"},
                {Res::ARR, "parts", "Part names", {{Res::STR, "", "Part name"}}},
            }},
        RPCExampleText{"cli cmd \"00ff\"\n"}};
}

std::string CheckText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NonFatalCheckError& e) {
        const std::string text = e.what();
        // The message has the form "Internal bug detected: '1 == 2'" and a line break. The first
        // quote is at 23 and the closing quote with its break at 30, so 30 - 23 - 1 = 6 characters
        // are taken, which is "1 == 2".
        const size_t begin = text.find('\'');
        return text.substr(begin + 1, text.find("'\n") - begin - 1);
    }
    // A declaration that passes yields this text, which equals no expected condition, so the case
    // fails visibly.
    return "<no check failed>";
}

} // namespace

TEST(RpcHelpTest, WorkedExampleByteForByte)
{
    // The two blocks align their right-hand text separately, four spaces past the widest left
    // part. Among the arguments that is the "verbose" row with 23 characters, giving column 27. In
    // the result the "id" and "time" rows have 15, giving column 19. The last result member loses
    // its comma, while the last inner argument keeps it.
    const std::string expected =
        "cmd \"id\" ( {\"verbose\":bool,\"count\":n} [\"tag\",...] )\n"
        "\n"
        "Returns an item.\n"
        "\n"
        "Arguments:\n"
        "1. id                      (string, required) The item id\n"
        "2. options                 (json object, optional) Options\n"
        "     {\n"
        "       \"verbose\": bool,    (boolean, optional, default=false) Include details\n"
        "       \"count\": n,         (numeric, optional, default=all) How many\n"
        "                           items to return\n"
        "     }\n"
        "3. tags                    (json array) Tags\n"
        "     [\n"
        "       \"tag\",              (string) A tag\n"
        "       ...\n"
        "     ]\n"
        "\n"
        "Result:\n"
        "{                  (json object)\n"
        "  \"id\" : \"hex\",    (string) The item id\n"
        "  \"size\" : n,      (numeric, optional) Size in bytes\n"
        "  \"time\" : xxx,    (numeric) Creation time\n"
        "  \"parts\" : [      (json array) Part names\n"
        "    \"str\",         (string) Part name\n"
        "    ...\n"
        "  ]\n"
        "}\n"
        "\n"
        "Examples:\n"
        "cli cmd \"00ff\"\n";
    EXPECT_EQ(WorkedExample().ToString(), expected);
}

TEST(RpcHelpTest, SummaryLineGroupsOptionalArguments)
{
    // Wraps the arguments in a command named "c" and keeps the text before the first line break,
    // which is the summary line.
    const auto summary = [](std::vector<RPCArg> args) {
        const std::string text = RPCHelpMan{"c", "", std::move(args), RPCResult{Res::NUM, "", ""}, RPCExampleText{""}}.ToString();
        return text.substr(0, text.find('\n'));
    };
    // The parentheses close before a later required argument and do not run to the end of the
    // line. Strings are quoted and numbers are not.
    EXPECT_EQ(summary({{"a", Arg::NUM, RPCArg::Presence::REQUIRED, ""},
                       {"b", Arg::NUM, RPCArg::Presence::OPTIONAL, ""},
                       {"c", Arg::STR, RPCArg::Presence::REQUIRED, ""}}),
              "c a ( b ) \"c\"");
    EXPECT_EQ(summary({{"a", Arg::NUM, RPCArg::Presence::OPTIONAL, ""}}), "c ( a )");
    // A hidden argument ends the line, whatever follows it.
    EXPECT_EQ(summary({{"h", Arg::NUM, RPCArg::Presence::OPTIONAL, "", "", {}, true},
                       {"x", Arg::NUM, RPCArg::Presence::REQUIRED, ""}}),
              "c");
    // A summary text replaces the generated one-line form only.
    EXPECT_EQ(summary({{"o", Arg::OBJ_USER_KEYS, RPCArg::Presence::REQUIRED, "", std::vector<RPCArg>{}}}), "c {,...}");
    // The fifth value of the argument is printed as it stands, quotes included, in place of the
    // form built from its name.
    EXPECT_EQ(summary({{"s", Arg::STR, RPCArg::Presence::REQUIRED, "", "\"summary\""}}), "c \"summary\"");
}

TEST(RpcHelpTest, CommandWithoutArgumentsHasNoArgumentsBlock)
{
    // Line breaks, the tab and the spaces around the description are trimmed. The empty example
    // text leaves out the "Examples:" block too.
    const RPCHelpMan help{"c", "\n\t Plain. \n", {}, RPCResult{Res::OBJ, "", "", {}}, RPCExampleText{""}};
    EXPECT_EQ(help.ToString(), "c\n\nPlain.\n\nResult:\n{}    (empty JSON object)\n");
}

TEST(RpcHelpTest, ResultRowsAndLayout)
{
    HelpSections block;
    RPCResult{Res::OBJ, "", "",
        {
            {Res::OBJ, "inner", "", {{Res::BOOL, "flag", "A flag"}}},
            {Res::OBJ, "empty", "", {}},
        }}.ToSections(block, RPCResult::Nesting::TOP, 0);
    const auto pad = [](size_t n) { return std::string(n, ' '); };
    // The column follows the widest row as added, before the last member's
    // "," was taken off again.
    EXPECT_EQ(block.ToString(), "{" + pad(27) + "(json object)\n" +
                                    "  \"inner\" : {" + pad(15) + "(json object)\n" +
                                    "    \"flag\" : true|false" + pad(5) + "(boolean) A flag\n" +
                                    "  },\n" +
                                    "  \"empty\" : {}" + pad(14) + "(empty JSON object)\n" +
                                    "}\n");

    // A right text ending in a line break ends in a row of pad spaces; an
    // empty line inside it starts the following line in the first column.
    HelpSections rows;
    // The widest left part is "ab", so right-hand text starts at column 2 + 4 = 6. The two spaces
    // after the break in "x\n  " are not added to those six.
    rows.Add({"ab", "x\n  "});
    rows.Add({"c", "y\n\nz"});
    EXPECT_EQ(rows.ToString(), "ab    x\n      \nc     y\n      \nz\n");

    EXPECT_EQ(AllOutputKindNames(), "nonstandard, pubkey, pubkeyhash, scripthash, multisig, nulldata, "
                                    "witness_v0_scripthash, witness_v0_keyhash, witness_v1_taproot, witness_unknown");
}

TEST(RpcHelpTest, DeclarationChecksNameTheirCondition)
{
    struct Case {
        const char* name;
        std::function<void()> declare;
        std::string condition;
    };
    // The expected strings are the source text of the checks, so rewording a condition in the code
    // under test means changing it here. Some checks run in the RPCArg and RPCResult constructors,
    // GetName has its own, and those on default values and duplicate names run when the RPCHelpMan
    // is built. In "duplicate alias" the names "a|b" and "b" collide on b. For an array result
    // without entries both sides of the inner_needed condition are true, so the inequality fails.
    const std::vector<Case> cases{
        {"container kind, plain constructor", [] { RPCArg("a", Arg::OBJ, RPCArg::Presence::REQUIRED, ""); },
         "type != Type::ARR && type != Type::OBJ && type != Type::OBJ_USER_KEYS"},
        {"plain kind, container constructor",
         [] { RPCArg("a", Arg::NUM, RPCArg::Presence::REQUIRED, "", std::vector<RPCArg>{}); },
         "type == Type::ARR || type == Type::OBJ || type == Type::OBJ_USER_KEYS"},
        {"GetName of aliases", [] { RPCArg("a|b", Arg::NUM, RPCArg::Presence::REQUIRED, "").GetName(); },
         "std::string::npos == m_names.find(\"|\")"},
        {"array result without entries", [] { RPCResult(Res::ARR, "", ""); }, "inner_needed != m_inner.empty()"},
        {"string result with entries", [] { RPCResult(Res::STR, "", "", {{Res::NUM, "", ""}}); },
         "inner_needed != m_inner.empty()"},
        {"empty condition", [] { RPCResult("", Res::NUM, "", "", {}); }, "!m_cond.empty()"},
        {"duplicate alias",
         [] {
             RPCHelpMan("c", "", {{"a|b", Arg::NUM, RPCArg::Presence::OPTIONAL, ""}, {"b", Arg::NUM, RPCArg::Presence::OPTIONAL, ""}},
                        RPCResult{Res::NUM, "", ""}, RPCExampleText{""});
         },
         "named_args.insert(name).second"},
        {"numeric default of a string",
         [] {
             RPCHelpMan("c", "", {{"a", Arg::STR, RPCArg::DefaultValue{1}, ""}}, RPCResult{Res::NUM, "", ""}, RPCExampleText{""});
         },
         "type == RPCArg::Type::NUM || type == RPCArg::Type::AMOUNT || type == RPCArg::Type::RANGE"},
        {"array default of a range",
         [] {
             RPCHelpMan("c", "", {{"a", Arg::RANGE, RPCArg::DefaultValue{UniValue(UniValue::VARR)}, ""}},
                        RPCResult{Res::NUM, "", ""}, RPCExampleText{""});
         },
         "type == RPCArg::Type::ARR"},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckText(c.declare), c.condition) << c.name;

    // Allowed: an empty object result, amount defaults of both kinds, null defaults.
    EXPECT_NO_THROW(RPCResult(Res::OBJ, "", ""));
    // An amount may be given as text or as a number, so its default may be either as well.
    EXPECT_NO_THROW(RPCHelpMan("c", "",
                               {{"a", Arg::AMOUNT, RPCArg::DefaultValue{"1"}, ""},
                                {"b", Arg::AMOUNT, RPCArg::DefaultValue{2}, ""},
                                {"n", Arg::BOOL, RPCArg::DefaultValue{UniValue()}, ""}},
                               RPCResult{Res::NUM, "", ""}, RPCExampleText{""}));
    // FirstName takes the part before "|" and so works on aliases, where GetName refuses them. An
    // unmarked optional argument may be left out although its help does not say so.
    const RPCArg alias("first|second", Arg::NUM, RPCArg::Presence::OPTIONAL_UNMARKED, "");
    EXPECT_EQ(alias.FirstName(), "first");
    EXPECT_TRUE(alias.MayBeOmitted());
}

TEST(RpcHelpTest, NonFatalCheckErrorText)
{
    try {
        CHECK_NONFATAL(1 == 2);
        FAIL();
    } catch (const NonFatalCheckError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Internal bug detected: '1 == 2'\n", 0), 0u) << text;
        // GoogleTest runs the body of a TEST in a method called TestBody, which is the function
        // name the check reports.
        EXPECT_NE(text.find(" (TestBody)\nYou may report this issue here: " + std::string(BugReportAddress()) + "\n"),
                  std::string::npos) << text;
    }
}

TEST(RpcHelpTest, ResultKindsMatchJsonTypes)
{
    const UniValue values[] = {UniValue(), UniValue(true), UniValue(1), UniValue("s"), UniValue(UniValue::VARR),
                               UniValue(UniValue::VOBJ)};
    const auto matches = [&](Res type) {
        std::string out;
        // Array kinds and OBJ_USER_KEYS get one inner entry, since their constructor check refuses
        // an empty list. The other kinds get none, because entries would fail that check for plain
        // values.
        for (const auto& v : values) out += RPCResult(type, "", "", type == Res::ARR || type == Res::ARR_EXACT || type == Res::OBJ_USER_KEYS ? std::vector<RPCResult>{{Res::NUM, "", ""}} : std::vector<RPCResult>{}).MatchesType(v) ? '1' : '0';
        return out;
    };
    // null, bool, number, string, array, object
    EXPECT_EQ(matches(Res::ELLIPSIS), "000000");
    EXPECT_EQ(matches(Res::UNCHECKED), "111111");
    EXPECT_EQ(matches(Res::AMOUNT), "001000");
    EXPECT_EQ(matches(Res::TIMESTAMP), "001000");
    // The value "s" is not hex and still matches: the comparison looks at the JSON type and not at
    // the content.
    EXPECT_EQ(matches(Res::STR_HEX), "000100");
    EXPECT_EQ(matches(Res::JSON_NULL), "100000");
    // The array is empty although one entry is declared, so the number of elements is not compared
    // either.
    EXPECT_EQ(matches(Res::ARR_EXACT), "000010");
    EXPECT_EQ(matches(Res::OBJ_USER_KEYS), "000001");
}

TEST(RpcHelpTest, RequestsPassTheDescriptionsChecks)
{
    const auto make = [](std::vector<RPCArg> args, RPCResultSet results, UniValue ret) {
        return RPCHelpMan{"c", "", std::move(args), std::move(results), RPCExampleText{""},
                          [ret](const RPCHelpMan&, const JSONRPCRequest&) { return ret; }};
    };
    // Character n of the result tells whether n arguments are accepted, for n from 0 to 4.
    const auto counts = [](const RPCHelpMan& help) {
        std::string out;
        for (size_t n = 0; n <= 4; ++n) out += help.AcceptsArgCount(n) ? '1' : '0';
        return out;
    };
    const RPCArg req("a", Arg::NUM, RPCArg::Presence::REQUIRED, "");
    const RPCArg opt("b", Arg::NUM, RPCArg::Presence::OPTIONAL, "");
    const RPCArg opt2("c", Arg::NUM, RPCArg::Presence::OPTIONAL, "");
    // One required argument followed by two optional ones accepts 1 to 3, hence "01110".
    EXPECT_EQ(counts(make({req, opt, opt2}, RPCResult{Res::NUM, "", ""}, 1)), "01110");
    // A required argument after an optional one raises the minimum to its own position, so exactly
    // two are accepted.
    EXPECT_EQ(counts(make({opt, RPCArg("d", Arg::NUM, RPCArg::Presence::REQUIRED, "")}, RPCResult{Res::NUM, "", ""}, 1)), "00100");
    EXPECT_EQ(counts(make({}, RPCResult{Res::NUM, "", ""}, 1)), "10000");
    // A hidden argument is missing from the summary line but still counts towards the maximum.
    EXPECT_EQ(counts(make({req, RPCArg("h", Arg::NUM, RPCArg::Presence::OPTIONAL, "", "", {}, true)}, RPCResult{Res::NUM, "", ""}, 1)), "01100");

    JSONRPCRequest request;
    request.m_params = UniValue(UniValue::VARR);
    // Wrong count: the help text as a plain runtime error.
    const RPCHelpMan one = make({req}, RPCResult{Res::OBJ, "", ""}, UniValue());
    // The handler of this command returns null where an object is declared. Had it run before the
    // count check, the result check would have thrown NonFatalCheckError, which the first catch
    // turns into a failure.
    try {
        one.HandleRequest(request);
        FAIL();
    } catch (const NonFatalCheckError&) {
        FAIL() << "count check comes first";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), one.ToString());
    }
    // A result of the wrong kind fails the check after the handler ran.
    request.m_params.push_back(1);
    EXPECT_THROW(one.HandleRequest(request), NonFatalCheckError);
    // The same null passes when the result is declared UNCHECKED.
    EXPECT_EQ(make({req}, RPCResult{Res::UNCHECKED, "", ""}, UniValue()).HandleRequest(request), UniValue());
    // Argument-map mode answers even when the count would be refused.
    request.m_mode = JSONRPCRequest::ArgumentMap;
    request.m_params = UniValue(UniValue::VARR);
    const RPCHelpMan aliases = make({{"x|y", Arg::STR_HEX, RPCArg::Presence::REQUIRED, ""}, req}, RPCResult{Res::NUM, "", ""}, 1);
    // A row holds the command, position, name and whether the argument is a string. Both aliases
    // are listed at position 0, whereas ArgNameList keeps them together as "x|y".
    EXPECT_EQ(aliases.HandleRequest(request).write(), R"([["c",0,"x",true],["c",0,"y",true],["c",1,"a",false]])");
    EXPECT_EQ(aliases.ArgNameList(), (std::vector<std::string>{"x|y", "a"}));
    // No handler: the empty-function error.
    request.m_mode = JSONRPCRequest::Execute;
    // Two values are needed to satisfy the count check, otherwise the call would end with the help
    // text and not reach the empty handler.
    request.m_params.push_back("00");
    request.m_params.push_back(1);
    EXPECT_THROW(RPCHelpMan("c", "", {RPCArg("x", Arg::STR, RPCArg::Presence::REQUIRED, ""), req}, RPCResult{Res::NUM, "", ""}, RPCExampleText{""}).HandleRequest(request), std::bad_function_call);
}

TEST(RpcHelpTest, ExampleLines)
{
    // With no arguments, the space after the command name remains.
    EXPECT_EQ(FormatCliExample("getblockcount", ""), "> korvane-cli getblockcount \n");
    EXPECT_EQ(FormatCurlExample("getblockhash", "1000"),
              "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\": \"curltest\", \"method\": "
              "\"getblockhash\", \"params\": [1000]}' -H 'content-type: text/plain;' http://127.0.0.1:7041/\n");
    // Named parameters form an object, so an empty list gives {} where the positional form uses
    // square brackets.
    EXPECT_EQ(FormatCurlNamedExample("createwallet", {}),
              "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\": \"curltest\", \"method\": "
              "\"createwallet\", \"params\": {}}' -H 'content-type: text/plain;' http://127.0.0.1:8332/\n");
    UniValue list(UniValue::VARR);
    list.push_back("a b");
    // Single quotes appear around the text with a space and around the JSON of the list, which a
    // shell would otherwise split or alter. Plain words, true and 5 stay bare.
    EXPECT_EQ(FormatCliNamedExample("createwallet", {{"wallet_name", "testwallet"}, {"avoid_reuse", true},
                                                      {"name", "my wallet"}, {"n", 5}, {"l", list}}),
              "> korvane-cli -named createwallet wallet_name=testwallet avoid_reuse=true name='my wallet' n=5 "
              "l='[\"a b\"]'\n");
}
