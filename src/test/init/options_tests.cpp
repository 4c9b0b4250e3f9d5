// The node's option table as the help shows it, and the test chain's
// refusal of consensus-changing option values.
#include <test/init/init_fixture.h>

#include <chainparamsbase.h>
#include <util/system.h>

#include <stdexcept>

namespace {

// Checks the option table from two sides: the help text g_args produces, and what
// CreateChainParameters does with parsed values. The help tests take the whole text from Help and
// cut single options out of it with Entry, which undoes the line wrapping so that wording can be
// compared. The refusal test gives each value to an ArgsManager of its own, asks for the test
// network's parameters and compares the exception text, then asks for regtest's with the same
// arguments.
class OptionTableTest : public InitTest
{
protected:
    // The forced -help-debug stays set in g_args after the call, so a test that needs both texts
    // must fetch the plain one first.
    std::string Help(bool debug)
    {
        if (debug) g_args.ForceSetArg("-help-debug", "1");
        return g_args.GetHelpText();
    }
    //! The help text of one option, up to the next option's line.
    static std::string Entry(const std::string& help, const std::string& name)
    {
        // The newline and two spaces tie the name to the start of an option line, so a mention
        // inside another option's text does not match. The end is left open: "-dbbatchsize" also
        // finds a line that goes on with "=<n>".
        const size_t at = help.find("\n  " + name);
        if (at == std::string::npos) return "";
        // The cut needs a blank line followed by another option line. Where a category heading
        // comes next instead, the entry runs on through it, which does no harm to callers that
        // only look for a piece of text.
        const size_t end = help.find("\n\n  -", at + 1);
        // The help wraps its lines: read the entry as one line.
        std::string entry;
        for (char c : help.substr(at, end == std::string::npos ? std::string::npos : end - at)) {
            // Newlines become blanks first so that the next line can collapse them with the
            // indentation: "\n  -x\n      Text" ends up as " -x Text".
            if (c == '\n') c = ' ';
            if (c == ' ' && !entry.empty() && entry.back() == ' ') continue;
            entry += c;
        }
        return entry;
    }
};

TEST_F(OptionTableTest, HelpListsTheCategoriesInOrder)
{
    const std::string help = Help(false);
    size_t pos = 0;
    for (const char* heading : {"Options:", "Connection options:", "ZeroMQ notification options:", "Debugging/Testing options:",
                                "Chain selection options:", "Node relay options:", "Block creation options:", "RPC server options:",
                                "Quillon Options:"}) {
        // Searching from the previous heading's position is what checks the order: a heading that
        // stands too early is not found any more.
        const size_t at = help.find(std::string(heading) + "\n", pos);
        ASSERT_NE(at, std::string::npos) << heading;
        pos = at;
    }
    // Hidden names are accepted but never listed.
    for (const char* hidden : {"-splash", "-min", "-daemon", "-con_bip34height", "-sysperms"}) {
        // The closing newline restricts the match to the bare name. Without it "-min" would also
        // match the start of "-minrelaytxfee=<amt>".
        EXPECT_EQ(help.find("\n  " + std::string(hidden) + "\n"), std::string::npos) << hidden;
        EXPECT_TRUE(g_args.GetArgFlags(hidden).has_value()) << hidden;
    }
}

TEST_F(OptionTableTest, DebugOnlyOptionsNeedHelpDebug)
{
    const std::string plain = Help(false);
    const std::string debug = Help(true);
    for (const char* name : {"-peertimeout=<n>", "-rpcservertimeout=<n>", "-rpcworkqueue=<n>", "-acceptnonstdtxn", "-incrementalrelayfee=<amt>",
                             "-dustrelayfee=<amt>", "-blockversion=<n>", "-posbyzantineequivocate", "-dbbatchsize", "-checkblocks=<n>"}) {
        EXPECT_EQ(Entry(plain, name), "") << name;
        // This half also guards the one before it: a misspelt name would be absent from both texts
        // and fail here.
        EXPECT_NE(Entry(debug, name), "") << name;
    }
}

TEST_F(OptionTableTest, DefaultsComeFromTheReferenceChains)
{
    const std::string help = Help(true);
    struct Case {
        std::string name;
        std::string text;
    };
    // Each text is a piece that must occur somewhere in the entry. The lower bound of -par depends
    // on the machine: with 8 cores the expected piece is "(-8 to 15, 0 = auto".
    const std::vector<Case> cases{
        {"-rpcport=<port>", "(default: 18776, testnet: 18776, signet: 38332, regtest: 18443)"},
        {"-port=<port>", "(default: 18777, testnet: 18777, signet:"},
        {"-mainchainrpcport=<n>", "(default: 18332)"},
        {"-minrelaytxfee=<amt>", "(default: 0.000001)"},
        {"-blockmintxfee=<amt>", "(default: 0.000001)"},
        {"-incrementalrelayfee=<amt>", "(default: 0.000001)"},
        {"-dustrelayfee=<amt>", "(default: 0.000001)"},
        {"-par=<n>", "(" + std::to_string(-GetNumCores()) + " to 15, 0 = auto"},
        {"-dbcache=<n>", "(4 to 16384, default: 450)"},
        {"-pid=<file>", "(default: korvaned.pid)"},
        {"-checklevel=<n>", "level 0 reads the blocks from disk, level 1 verifies block validity"},
        {"-blockfilterindex=<type>", "(default: 0, values: basic). If <type> is not supplied"},
        {"-zmqpubrawtxhwm=<n>", "(default: 1000)"},
        {"-bind=<addr>[:<port>][=onion]", "regtest: 127.0.0.1:18445=onion)"},
        {"-posescapestallmtpgap=<n>", "(default: 600)"},
    };
    for (const Case& c : cases) {
        const std::string entry = Entry(help, c.name);
        EXPECT_NE(entry.find(c.text), std::string::npos) << c.name << ":" << entry;
    }
    // With no chain option the "default:" of a per-chain text is the test chain's.
    const std::string assume = Entry(help, "-assumevalid=<hex>");
    const size_t d = assume.find("default: ");
    const size_t t = assume.find("testnet: ");
    ASSERT_NE(d, std::string::npos);
    ASSERT_NE(t, std::string::npos);
    // "default: " and "testnet: " are nine characters each, so + 9 lands on the first digit of
    // each value, and 64 hex digits are a full 256-bit hash.
    EXPECT_EQ(assume.substr(d + 9, 64), assume.substr(t + 9, 64));
}

TEST_F(OptionTableTest, SecretsAreMaskedInTheArgumentLog)
{
    Parse({"-regtest", "-rpcpassword=hunter2", "-mainchainrpcpassword=parentpw", "-torpassword=torpw", "-posproducerkey=cSecretWif",
           "-mainchainrpccookiefile=/tmp/parent.cookie"});
    LogCapture log;
    g_args.LogArgs();
    const std::string text = log.Text();
    for (const char* secret : {"hunter2", "parentpw", "torpw", "cSecretWif"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    // A path is no secret and must stay readable. It also proves that the arguments were logged at
    // all; an empty log would pass the four checks above.
    EXPECT_NE(text.find("/tmp/parent.cookie"), std::string::npos);
}

TEST_F(OptionTableTest, TheTestChainRefusesConsensusOptionValues)
{
    struct Case {
        std::string option;
        std::string value;
        std::string required; // empty: accepted
    };
    // The -poscommitteesize pair shows the edge: 250 is accepted and 251, one above, is refused
    // with 250 as the required value.
    const std::vector<Case> cases{
        {"-posbls", "1", ""},
        {"-posbls", "0", "1"},
        {"-pospubliccommittee", "0", "1"},
        {"-poscommitteesize", "250", ""},
        {"-poscommitteesize", "251", "250"},
        {"-posvrf", "0", "1"},
        {"-posaggcommittee", "0", "1"},
        {"-posslotinterval", "29", "30"},
        {"-posunbonding", "1", "43200"},
        {"-posminstake", "1", "4000000000000"},
        {"-pospayoutnotice", "1441", "1440"},
        {"-poscheckpointdepth", "0", "2016"},
        {"-posescapestallmtpgap", "0", "600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option + "=" + c.value);
        // A new ArgsManager for each case keeps one option's value from causing the refusal
        // expected of the next.
        ArgsManager args;
        RegisterServerOptions(args);
        const std::string option = c.option + "=" + c.value;
        const char* argv[] = {"korvaned", option.c_str()};
        std::string error;
        ASSERT_TRUE(args.ParseCommandLine(2, argv, error)) << error;
        if (c.required.empty()) {
            EXPECT_NO_THROW(CreateChainParameters(args, CBaseChainParams::TESTNET));
            continue;
        }
        // Caught by hand because the whole message is compared, not just the exception's type.
        // Reaching ADD_FAILURE means nothing was thrown.
        try {
            CreateChainParameters(args, CBaseChainParams::TESTNET);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.option + " is a consensus rule of the Korvane testnet and must be " + c.required +
                                                 " on this network; a different value forks this node off in silence. Remove it from the configuration, or use -chain=regtest / a custom chain to experiment.");
        }
        // The same value on regtest is no consensus rule.
        EXPECT_NO_THROW(CreateChainParameters(args, CBaseChainParams::REGTEST));
    }
    // This option has a lower limit instead of one required value: 99 is refused, while 100 and
    // 5000 both pass.
    for (const auto& [value, refused] : std::vector<std::pair<std::string, bool>>{{"99", true}, {"100", false}, {"5000", false}}) {
        ArgsManager args;
        RegisterServerOptions(args);
        const std::string option = "-poscheckpointscan=" + value;
        const char* argv[] = {"korvaned", option.c_str()};
        std::string error;
        ASSERT_TRUE(args.ParseCommandLine(2, argv, error));
        if (refused) {
            EXPECT_THROW(CreateChainParameters(args, CBaseChainParams::TESTNET), std::runtime_error) << value;
        } else {
            EXPECT_NO_THROW(CreateChainParameters(args, CBaseChainParams::TESTNET)) << value;
        }
    }
    // Leaves the process-wide chain selection on regtest for whatever test runs next.
    SelectParams("regtest");
}

} // namespace
