// Tests of the argument manager: command-line parsing, commands, typed
// getters, soft and forced setters, the chain name, network-only options,
// the help layout and the argument log.
#include <common/args.h>

#include <chainparamsbase.h>
#include <logging.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The parser expects a program name in front, as in main, so one is added. The pointers borrow
// from words, which outlives the call.
bool Parse(ArgsManager& args, const std::vector<std::string>& words, std::string& error)
{
    std::vector<const char*> argv{"prog"};
    for (const auto& w : words) argv.push_back(w.c_str());
    return args.ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error);
}

// The ASSERT leaves just this helper; the calling test goes on after a failed parse, with the
// failure on record.
void ParseOk(ArgsManager& args, const std::vector<std::string>& words)
{
    std::string error;
    ASSERT_TRUE(Parse(args, words, error)) << error;
}

//! The command-line values of key, as compact JSON.
std::vector<std::string> CommandLineValues(ArgsManager& args, const std::string& key)
{
    // JSON text keeps the types apart: the string "1" comes out with quotes, a negation as the
    // bare word false. A key without values gives an empty list. The settings are read under their
    // lock.
    std::vector<std::string> out;
    args.LockSettings([&](util::Settings& s) {
        if (auto it = s.command_line_values.find(key); it != s.command_line_values.end()) {
            for (const auto& v : it->second) out.push_back(v.write());
        }
    });
    return out;
}

// What follows '=' in a name is a hint for the help text; the option itself is looked up without
// it, as -datadir. The option -nn is there for the negation rule alone.
void Register(ArgsManager& args)
{
    for (const char* name : {"-a", "-b", "-foo", "-datadir=<dir>", "-includeconf=<file>"}) {
        args.AddArg(name, "", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    }
    args.AddArg("-nn", "", ArgsManager::ANY_VALUE | ArgsManager::NO_NEGATION, ArgCategory::OPTIONS);
}

template <typename F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // Returning a text here makes a missing exception show up as a readable mismatch with the
    // expected message.
    return "(no error)";
}

} // namespace

TEST(ArgsCommandLineTest, ParsingTable)
{
    // A lone "-" ends the parse, so the -b after it leaves no value. Names are lowered, values
    // keep their case. A negation stores false, but "-nofoo=0" and "-nofoo=abc" store true,
    // because neither text counts as true. For -includeconf a later negation cancels the earlier
    // file, while a file given after the negation is refused.
    const struct {
        std::vector<std::string> argv;
        std::string error; //!< "" for success
        std::string key;   //!< key whose command-line values are checked on success
        std::vector<std::string> values;
    } cases[] = {
        {{"-a=1", "-", "-b"}, "", "b", {}},
        {{"-a=1", "-", "-b"}, "", "a", {R"("1")"}},
        {{"--datadir=x"}, "", "datadir", {R"("x")"}},
        {{"/datadir=x"}, "", "datadir", {R"("x")"}},
        {{"-DATADIR=x"}, "", "datadir", {R"("x")"}},
        {{"-datadir=X"}, "", "datadir", {R"("X")"}},
        {{"-foo", "-foo=", "-foo=a=b"}, "", "foo", {R"("")", R"("")", R"("a=b")"}},
        {{"-nofoo"}, "", "foo", {"false"}},
        {{"-nofoo=1"}, "", "foo", {"false"}},
        {{"-nofoo=0"}, "", "foo", {"true"}},
        {{"-nofoo=abc"}, "", "foo", {"true"}},
        {{"-testnet.datadir=x"}, "Invalid parameter -testnet.datadir=x", "", {}},
        {{"-unknown=1"}, "Invalid parameter -unknown=1", "", {}},
        {{"-nounknown"}, "Invalid parameter -nounknown", "", {}},
        {{"-nonn"}, "Negating of -nn is meaningless and therefore forbidden", "", {}},
        {{"-nn=1", "-nonn=0"}, "Negating of -nn is meaningless and therefore forbidden", "", {}},
        {{"-includeconf=a.conf"}, R"(-includeconf cannot be used from commandline; -includeconf="a.conf")", "", {}},
        {{"-noincludeconf"}, "", "includeconf", {"false"}},
        {{"-includeconf=a.conf", "-noincludeconf"}, "", "includeconf", {R"("a.conf")", "false"}},
        {{"-noincludeconf", "-includeconf=b.conf"}, R"(-includeconf cannot be used from commandline; -includeconf="b.conf")", "", {}},
    };
    for (const auto& c : cases) {
        // Each row gets its own manager, so no value or error carries over to the next.
        ArgsManager args;
        Register(args);
        std::string error;
        const bool ok = Parse(args, c.argv, error);
        // The printed words go into each message, as the loop would otherwise not tell which row
        // failed.
        const std::string where = testing::PrintToString(c.argv);
        if (c.error.empty()) {
            EXPECT_TRUE(ok) << where << ": " << error;
            EXPECT_EQ(CommandLineValues(args, c.key), c.values) << where;
        } else {
            EXPECT_FALSE(ok) << where;
            EXPECT_EQ(error, c.error) << where;
        }
    }
}

TEST(ArgsCommandLineTest, FailedParseKeepsEarlierValuesAndNextParseReplacesThem)
{
    ArgsManager args;
    Register(args);
    std::string error;
    // The parse works from left to right and stops at the unknown option: -a is stored by then, -b
    // is not reached. A caller that goes on after a failure sees such a partial state.
    EXPECT_FALSE(Parse(args, {"-a=1", "-bogus", "-b=2"}, error));
    EXPECT_EQ(CommandLineValues(args, "a"), std::vector<std::string>{R"("1")"});
    EXPECT_TRUE(CommandLineValues(args, "b").empty());
    ParseOk(args, {"-b=3"});
    // Each parse starts by dropping the command-line values of the one before, so -a is unset
    // again.
    EXPECT_TRUE(CommandLineValues(args, "a").empty());
    EXPECT_EQ(args.GetArg("-b", ""), "3");
}

TEST(ArgsCommandLineTest, DoubleNegativeIsAcceptedWithAWarning)
{
    ArgsManager args;
    Register(args);
    // The capture has to exist before the parse, since that is when the warnings are written.
    const LogCapture captured;
    ParseOk(args, {"-nofoo=0", "-noa=abc"});
    const std::string log = captured.Text();
    // The warning names the option without its "no" but with the value as typed, and the stored
    // value is the opposite of a negation: true, which reads as "1".
    EXPECT_NE(log.find("Warning: parsed potentially confusing double-negative -foo=0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Warning: parsed potentially confusing double-negative -a=abc\n"), std::string::npos) << log;
    EXPECT_TRUE(args.GetBoolArg("-foo", false));
    EXPECT_EQ(args.GetArg("-a", ""), "1");
}

TEST(ArgsCommandLineTest, Commands)
{
    {
        ArgsManager args;
        Register(args);
        args.AddCommand("help", "Show help");
        // The first word without a dash is the command, and whatever follows belongs to it. That
        // is why -y, which is not registered, is neither an error nor set as an option.
        ParseOk(args, {"-a", "help", "x", "-y"});
        const auto cmd = args.GetCommand();
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->command, "help");
        EXPECT_EQ(cmd->args, (std::vector<std::string>{"x", "-y"}));
        EXPECT_FALSE(args.IsArgSet("-y"));

        ArgsManager upper;
        upper.AddCommand("help", "Show help");
        // Command words are lowered before the lookup, as option names are.
        ParseOk(upper, {"HELP"});
        EXPECT_EQ(upper.GetCommand()->command, "help");

        ArgsManager bad;
        bad.AddCommand("help", "Show help");
        std::string error;
        // Once a command is registered, any other word in that place is an error.
        EXPECT_FALSE(Parse(bad, {"foo"}, error));
        EXPECT_EQ(error, "Invalid command 'foo'");
    }
    {
        ArgsManager args;
        Register(args);
        ParseOk(args, {"foo", "-x"});
        const auto cmd = args.GetCommand();
        ASSERT_TRUE(cmd);
        // Without registered commands the parser can't judge the word. It leaves command empty and
        // hands all words over in args, the first one included.
        EXPECT_EQ(cmd->command, "");
        EXPECT_EQ(cmd->args, (std::vector<std::string>{"foo", "-x"}));
        // The command word loses its '=' part and its case; what follows it
        // is kept as written.
        ArgsManager eq;
        ParseOk(eq, {"Foo=Bar", "X=Y"});
        EXPECT_EQ(eq.GetCommand()->args, (std::vector<std::string>{"foo", "X=Y"}));
        ArgsManager none;
        EXPECT_FALSE(none.GetCommand());
    }
}

TEST(ArgsGetterTest, CommandLineConversions)
{
    // The defaults "def", true and 7 are chosen so that a fallback is visible. A bare -foo is the
    // empty string, which is true as a boolean and 0 as an integer. "0x10" reads as 0 because the
    // number ends at the x, "12abc" reads as 12. Numbers beyond 64 bits stop at the limit. Of
    // several values the last one counts, and only it decides whether the option is negated.
    const struct {
        std::vector<std::string> argv;
        std::string str;
        bool boolean;
        int64_t integer;
        bool set;
        bool negated;
    } cases[] = {
        {{}, "def", true, 7, false, false},
        {{"-foo"}, "", true, 0, true, false},
        {{"-nofoo"}, "0", false, 0, true, true},
        {{"-nofoo=0"}, "1", true, 1, true, false},
        {{"-foo=0x10"}, "0x10", false, 0, true, false},
        {{"-foo= 42 "}, " 42 ", true, 42, true, false},
        {{"-foo=12abc"}, "12abc", true, 12, true, false},
        {{"-foo=abc"}, "abc", false, 0, true, false},
        {{"-foo=+-1"}, "+-1", false, 0, true, false},
        {{"-foo=99999999999999999999"}, "99999999999999999999", true, INT64_MAX, true, false},
        {{"-foo=-99999999999999999999"}, "-99999999999999999999", true, INT64_MIN, true, false},
        {{"-foo=1", "-foo=0"}, "0", false, 0, true, false},
        {{"-foo=1", "-nofoo"}, "0", false, 0, true, true},
    };
    for (const auto& c : cases) {
        ArgsManager args;
        Register(args);
        ParseOk(args, c.argv);
        const std::string where = testing::PrintToString(c.argv);
        EXPECT_EQ(args.GetArg("-foo", "def"), c.str) << where;
        // The default is true, so each false in the table comes from the value itself and not from
        // the fallback.
        EXPECT_EQ(args.GetBoolArg("-foo", true), c.boolean) << where;
        EXPECT_EQ(args.GetIntArg("-foo", 7), c.integer) << where;
        EXPECT_EQ(args.IsArgSet("-foo"), c.set) << where;
        EXPECT_EQ(args.IsArgNegated("-foo"), c.negated) << where;
    }
}

TEST(ArgsGetterTest, SettingsFileValuesOfOtherKinds)
{
    ArgsManager args;
    Register(args);
    // No command line is parsed in this test, so the settings-file value is the one the getters
    // find. Each call replaces the former value.
    auto set = [&](const char* json) {
        args.LockSettings([&](util::Settings& s) {
            util::SettingsValue v;
            ASSERT_TRUE(v.read(json));
            s.rw_settings["foo"] = v;
        });
    };
    set("5");
    EXPECT_EQ(args.GetArg("-foo", ""), "5");
    EXPECT_EQ(args.GetIntArg("-foo", 0), 5);
    // A number is accepted as text and as an integer, yet the boolean and list getters insist on a
    // string or a boolean, so they throw.
    EXPECT_EQ(ErrorOf([&] { args.GetBoolArg("-foo", false); }), "JSON value is not a string as expected");
    EXPECT_EQ(ErrorOf([&] { args.GetArgs("-foo"); }), "JSON value is not a string as expected");
    set("1.5");
    EXPECT_EQ(args.GetArg("-foo", ""), "1.5");
    // The value is a number, so the type passes and the conversion to an integer fails, which
    // gives a different message.
    EXPECT_EQ(ErrorOf([&] { args.GetIntArg("-foo", 0); }), "JSON integer out of range");
    set("true");
    EXPECT_EQ(args.GetArg("-foo", ""), "1");
    EXPECT_TRUE(args.GetBoolArg("-foo", false));
    set(R"({"a":1})");
    EXPECT_EQ(ErrorOf([&] { args.GetArg("-foo", ""); }), "JSON value is not a string as expected");
    EXPECT_EQ(ErrorOf([&] { args.GetIntArg("-foo", 0); }), "JSON value is not a string as expected");
    set(R"(["a",false,true])");
    // An array is spread into one entry per element, with false and true turned into "0" and "1".
    EXPECT_EQ(args.GetArgs("-foo"), (std::vector<std::string>{"a", "0", "1"}));
}

TEST(ArgsGetterTest, GetArgsLists)
{
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-foo=a", "-foo=b", "-nofoo=0"});
    // GetArgs keeps all values in order. The double negative at the end adds a true, which reads
    // as "1", and does not clear what came before.
    EXPECT_EQ(args.GetArgs("-foo"), (std::vector<std::string>{"a", "b", "1"}));
    EXPECT_TRUE(args.GetArgs("-a").empty());
}

TEST(ArgsGetterTest, PathArguments)
{
    // Paths are normalised as text: dots are resolved and trailing slashes dropped, but the root
    // keeps its own. A relative path stays relative. A negation is the text "0" and comes back as
    // a path of that name, so callers have to ask for the negation separately.
    const struct {
        std::vector<std::string> argv;
        std::string path;
    } cases[] = {
        {{}, ""},
        {{"-datadir=/data/"}, "/data"},
        {{"-datadir=/a/../b"}, "/b"},
        {{"-datadir=/a/./b//"}, "/a/b"},
        {{"-datadir=rel/dir/"}, "rel/dir"},
        {{"-datadir=/"}, "/"},
        {{"-nodatadir"}, "0"},
    };
    for (const auto& c : cases) {
        ArgsManager args;
        Register(args);
        ParseOk(args, c.argv);
        EXPECT_EQ(args.GetPathArg("-datadir"), fs::path(c.path)) << testing::PrintToString(c.argv);
    }
}

TEST(ArgsSetterTest, SoftAndForcedValues)
{
    ArgsManager args;
    Register(args);
    ParseOk(args, {"-nofoo", "-a=cmd"});
    EXPECT_FALSE(args.SoftSetBoolArg("-foo", true)); // a negation counts as set
    EXPECT_TRUE(args.IsArgNegated("-foo"));
    EXPECT_FALSE(args.SoftSetArg("-a", "soft"));
    EXPECT_EQ(args.GetArg("-a", ""), "cmd");
    // Nothing has set -b yet, so the soft value is taken. It is stored as "0", which makes the
    // option set from here on.
    EXPECT_TRUE(args.SoftSetBoolArg("-b", false));
    EXPECT_EQ(args.GetArg("-b", ""), "0");
    EXPECT_FALSE(args.SoftSetBoolArg("-b", true)); // now set
    // The default passed here is true, so the false comes from the first soft value, which the
    // refused second call left alone.
    EXPECT_FALSE(args.GetBoolArg("-b", true));
    // A forced value ranks above the command line, where -a is still "cmd", and a second one
    // replaces the first.
    args.ForceSetArg("-a", "forced");
    EXPECT_EQ(args.GetArg("-a", ""), "forced");
    args.ForceSetArg("-a", "again");
    EXPECT_EQ(args.GetArg("-a", ""), "again");
}

TEST(ArgsChainNameTest, ChainOptions)
{
    const std::string conflict = "Invalid combination of -regtest, -signet, -testnet and -chain. Can use at most one.";
    // Each selector that is true counts once, and -chain counts too, even with a matching name.
    // "-regtest=0" and "-regtest=abc" are not true and don't count, which leaves the default,
    // test. The name given to -chain is passed on as written, without a check or a change of case.
    // Command line and config add up, so -testnet conflicts with regtest=1 in the file.
    const struct {
        std::vector<std::string> argv;
        std::string config;
        std::string expected; //!< chain name, or the error text
    } cases[] = {
        {{}, "", "test"},
        {{"-testnet"}, "", "test"},
        {{"-regtest"}, "", "regtest"},
        {{"-signet"}, "", "signet"},
        {{"-chain=foo"}, "", "foo"},
        {{"-chain=Main"}, "", "Main"},
        {{"-regtest", "-testnet"}, "", conflict},
        {{"-chain=regtest", "-signet"}, "", conflict},
        {{"-regtest=0"}, "", "test"},
        {{"-regtest=abc"}, "", "test"},
        {{"-regtest=0", "-signet"}, "", "signet"},
        {{"-noregtest"}, "regtest=1", "regtest"}, // the trailing negation is skipped
        {{}, "[regtest]\nregtest=1", "test"},     // network sections are not read
        {{"-testnet"}, "regtest=1", conflict},
        {{}, "chain=signet", "signet"},
    };
    for (const auto& c : cases) {
        ArgsManager args;
        SetupChainParamsBaseOptions(args);
        ParseOk(args, c.argv);
        std::istringstream conf(c.config);
        std::string error;
        // Reading the config must succeed in each row; the conflicts are found later, by
        // GetChainName.
        ASSERT_TRUE(args.ReadConfigStream(conf, "test.conf", error)) << error;
        std::string got;
        try {
            got = args.GetChainName();
        } catch (const std::runtime_error& e) {
            got = e.what();
        }
        // Name and error text share one variable, so a single comparison covers both outcomes.
        EXPECT_EQ(got, c.expected) << testing::PrintToString(c.argv) << " " << c.config;
    }
}

TEST(ArgsNetworkTest, NetworkOnlyOptionsIgnoreTheDefaultSection)
{
    ArgsManager args;
    args.AddArg("-port", "", ArgsManager::ANY_VALUE | ArgsManager::NETWORK_ONLY, ArgCategory::CONNECTION);
    args.AddArg("-plain", "", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    // The port stands in the default section alone, while plain is also given for regtest. This
    // separates the network-only rule from ordinary precedence.
    std::istringstream conf("port=1\nplain=2\n[regtest]\nplain=3\n");
    std::string error;
    ASSERT_TRUE(args.ReadConfigStream(conf, "test.conf", error)) << error;

    EXPECT_FALSE(args.IsArgSet("-port")); // no network selected yet
    EXPECT_EQ(args.GetArg("-plain", ""), "2");
    EXPECT_TRUE(args.GetDefaultSectionOnlyArgs().empty());

    args.SelectNetworkSection("test"); // the default chain reads the default section
    // The same line of the config is ignored or used depending on the selected network, so a
    // section has to be selected before such options are read.
    EXPECT_EQ(args.GetArg("-port", ""), "1");
    EXPECT_TRUE(args.GetDefaultSectionOnlyArgs().empty());

    args.SelectNetworkSection("regtest");
    EXPECT_FALSE(args.IsArgSet("-port"));
    EXPECT_EQ(args.GetArg("-plain", ""), "3"); // the network section wins
    // This is the set a program can warn about: network-only options that were given in the
    // default section and have no effect on the selected network.
    EXPECT_EQ(args.GetDefaultSectionOnlyArgs(), std::set<std::string>{"-port"});

    std::istringstream neg("noport=1\n");
    ASSERT_TRUE(args.ReadConfigStream(neg, "neg.conf", error)) << error;
    EXPECT_TRUE(args.IsArgNegated("-port")); // a default-section negation still applies
}

TEST(ArgsHelpTest, EntryLayoutAndWrapping)
{
    // Ten words: nine of nine letters, the last of ten, 100 characters.
    std::string help;
    for (int i = 0; i < 9; ++i) help += "abcdefgh" + std::to_string(i) + " ";
    help += "abcdefghij";
    ASSERT_EQ(help.size(), 100u);
    ArgsManager args;
    args.AddArg("-par=<n>", help, ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    // The first line has room for 72 characters after the indent of seven. Seven words with their
    // spaces between make 69; an eighth would make 79, so it wraps. The space at position 69 is
    // dropped, and the second line starts at 70 with the remaining 30 characters.
    const std::string expected = "Options:\n\n"
                                 "  -par=<n>\n"
                                 "       " + help.substr(0, 69) + "\n"
                                 "       " + help.substr(70) + "\n\n";
    EXPECT_EQ(args.GetHelpText(), expected);
}

TEST(ArgsHelpTest, WrapWidths)
{
    std::string help;
    // Each word takes six characters with its space. The first line thus fits 12 words, 71
    // characters, and the wrapped ones 11, exactly 65. A change of either width by a few
    // characters shifts the words and shows up below.
    for (int i = 0; i < 60; ++i) help += "word" + std::to_string(i % 10) + " ";
    help += "\nsecond paragraph starts at column zero";
    ArgsManager args;
    args.AddArg("-x", help, ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    std::istringstream out(args.GetHelpText());
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Options:");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "  -x");
    // The first line of the text may use 72 characters after the indent,
    // every wrapped line 65; each is filled as far as the next word allows.
    const size_t first = 3;
    size_t i = first;
    // The loop runs over the indented lines and ends at the second paragraph, which has no indent
    // after the line break in the text.
    for (; i < lines.size() && lines[i].rfind("       ", 0) == 0; ++i) {
        const std::string body = lines[i].substr(7);
        const size_t room = i == first ? 72 : 65;
        EXPECT_LE(body.size(), room) << lines[i];
        EXPECT_NE(body.front(), ' ');
        if (i + 1 < lines.size() && lines[i + 1].rfind("       ", 0) == 0) {
            const std::string next_word = lines[i + 1].substr(7, lines[i + 1].find(' ', 7) - 7);
            // The line plus a space plus the next word must exceed the room, or the wrap came too
            // early. For the first line that is 71 + 1 + 5 = 77 against 72.
            EXPECT_GT(body.size() + 1 + next_word.size(), room) << lines[i];
        }
    }
    // At least three lines must have been checked, so that the loop can't pass by ending at once.
    EXPECT_GT(i, first + 2);
    ASSERT_LT(i, lines.size());
    EXPECT_EQ(lines[i], "second paragraph starts at column zero");
    EXPECT_EQ(lines[i + 1], "");
    EXPECT_EQ(i + 2, lines.size());
}

TEST(ArgsHelpTest, DebugHiddenAndCategoryOrder)
{
    ArgsManager args;
    AddHelpOptions(args);
    args.AddArg("-help-debug", "Print debugging help", ArgsManager::ANY_VALUE, ArgCategory::DEBUG_TEST);
    // This option is the only one in its category and is marked for debugging, so the heading
    // disappears along with it in the plain text. The RPC category below behaves differently.
    args.AddArg("-walletdbg", "Wallet debug option", ArgsManager::ANY_VALUE | ArgsManager::DEBUG_ONLY,
                ArgCategory::WALLET_DEBUG_TEST);
    // Registered in reverse order, to show that a category is sorted by name.
    args.AddArg("-zz", "Last of options", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    args.AddArg("-aa", "First of options", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    args.AddArg("-dbg", "Debug only", ArgsManager::ANY_VALUE | ArgsManager::DEBUG_ONLY, ArgCategory::RPC);
    args.AddHiddenArgs({"-secretknob"});
    args.AddCommand("getinfo", "Show info");

    // Taken before -help-debug is parsed, because the text depends on the options set at the time
    // of the call.
    const std::string plain = args.GetHelpText();
    EXPECT_EQ(plain.find("-dbg"), std::string::npos);
    EXPECT_EQ(plain.find("Wallet debugging/testing options:"), std::string::npos);
    EXPECT_EQ(plain.find("-secretknob"), std::string::npos);
    // The short form still works, as the last loop shows, but it isn't listed.
    EXPECT_EQ(plain.find("  -h\n"), std::string::npos);
    EXPECT_NE(plain.find("RPC server options:"), std::string::npos); // heading even when all entries are hidden
    EXPECT_NE(plain.find("  -?\n       Print this help message and exit\n\n"), std::string::npos);
    EXPECT_LT(plain.find("  -?"), plain.find("  -aa"));
    EXPECT_LT(plain.find("  -aa"), plain.find("  -zz"));
    EXPECT_LT(plain.find("Options:"), plain.find("Debugging/Testing options:"));
    EXPECT_LT(plain.find("Debugging/Testing options:"), plain.find("RPC server options:"));
    EXPECT_LT(plain.find("RPC server options:"), plain.find("Commands:\n\n  getinfo\n       Show info\n\n"));
    EXPECT_FALSE(HelpRequested(args));

    ParseOk(args, {"-help-debug"});
    // The debug switch does two things: it asks for the help and brings the debug-only entries
    // into it.
    EXPECT_TRUE(HelpRequested(args));
    const std::string debug = args.GetHelpText();
    EXPECT_NE(debug.find("  -dbg\n"), std::string::npos);
    EXPECT_NE(debug.find("Wallet debugging/testing options:\n\n  -walletdbg\n"), std::string::npos);
    // Hidden arguments stay out even then; they are accepted by the parser without being
    // documented.
    EXPECT_EQ(debug.find("-secretknob"), std::string::npos);

    for (const char* flag : {"-?", "-h", "-help"}) {
        ArgsManager a;
        AddHelpOptions(a);
        ParseOk(a, {flag});
        EXPECT_TRUE(HelpRequested(a)) << flag;
    }
}

TEST(ArgsLogTest, SensitiveAndUnregisteredValuesAreMasked)
{
    ArgsManager args;
    args.AddArg("-rpcpassword=<pw>", "", ArgsManager::ANY_VALUE | ArgsManager::SENSITIVE, ArgCategory::RPC);
    args.AddArg("-bar", "", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    args.AddArg("-logme", "", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    // The quote inside the value checks the escaping, since values are logged as JSON strings.
    ParseOk(args, {"-rpcpassword=cmdsecret1", "-logme=v\"q", "-nobar"});
    std::istringstream conf("bar=1\n[regtest]\nrpcpassword=confsecret2\n");
    std::string error;
    ASSERT_TRUE(args.ReadConfigStream(conf, "c.conf", error)) << error;
    args.LockSettings([](util::Settings& s) {
        // Writing to the settings directly skips any check of the names, so an unregistered key
        // can be placed there.
        s.rw_settings["bar"] = util::SettingsValue("x");
        // Regression: a settings-file member that is no registered option
        // (here a misspelt password option) was logged in the clear.
        s.rw_settings["rpcpasword"] = util::SettingsValue("filesecret3");
    });

    // The capture starts after all the parsing, so the text holds the output of LogArgs alone.
    const LogCapture captured;
    args.LogArgs();
    const std::string text = captured.Text();

    // All three sources are covered. Settings-file lines have spaces around '=', the others don't.
    // The config section is logged with its name even though no network is selected, and a masked
    // value appears as four stars of fixed length.
    for (const char* want : {"Config file arg: bar=\"1\"\n", "Config file arg: [regtest] rpcpassword=****\n",
                             "Setting file arg: bar = \"x\"\n", "Setting file arg: rpcpasword = ****\n",
                             "Command-line arg: rpcpassword=****\n", "Command-line arg: logme=\"v\\\"q\"\n",
                             "Command-line arg: bar=false\n"}) {
        EXPECT_NE(text.find(want), std::string::npos) << want << " in:\n" << text;
    }
    // The whole text is searched, so a secret must not turn up in any line, whatever its format.
    for (const char* secret : {"cmdsecret1", "confsecret2", "filesecret3"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    // The sections come first, then the settings file, then the command line.
    EXPECT_LT(text.find("Config file arg: bar"), text.find("Config file arg: [regtest]"));
    EXPECT_LT(text.find("Config file arg: [regtest]"), text.find("Setting file arg:"));
    EXPECT_LT(text.find("Setting file arg:"), text.find("Command-line arg:"));
}

TEST(ArgsKeyTest, InterpretKeyAndTextIsTrue)
{
    // The section ends at the first dot, so the rest of "a.b.c" keeps its own. The prefix "no" is
    // then cut without looking at what is left: "node" becomes a negated "de", and "no" a negated
    // empty name.
    const struct {
        const char* key;
        const char* name;
        const char* section;
        bool negated;
    } keys[] = {
        {"foo", "foo", "", false},
        {"nofoo", "foo", "", true},
        {"test.nofoo", "foo", "test", true},
        {"a.b.c", "b.c", "a", false},
        {"no", "", "", true},
        {"node", "de", "", true},
    };
    for (const auto& k : keys) {
        const ParsedKey p = InterpretKey(k.key);
        EXPECT_EQ(p.name, k.name) << k.key;
        EXPECT_EQ(p.section, k.section) << k.key;
        EXPECT_EQ(p.negated, k.negated) << k.key;
    }
    // The dash is optional, so both spellings of an option lead to the same key.
    EXPECT_EQ(SettingKey("-datadir"), "datadir");
    EXPECT_EQ(SettingKey("datadir"), "datadir");
    // A text is true if it is empty or starts with a number other than zero, after optional
    // spaces. "2abc" reads as 2 and " 5" as 5, while "0x1" and "00" read as 0, and "abc" and "+-1"
    // have no number to read.
    for (const char* t : {"", "1", "2abc", " 5", "-1"}) EXPECT_TRUE(TextIsTrue(t)) << t;
    for (const char* t : {"0", "abc", "0x1", "+-1", "00"}) EXPECT_FALSE(TextIsTrue(t)) << t;
}
