// Tests of the configuration file: the line grammar, sections, negation,
// unknown keys, and reading the file with its included files.
#include <common/args.h>

#include <chainparamsbase.h>
#include <logging.h>
#include <test/common/test_helpers.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

void Register(ArgsManager& args)
{
    for (const char* name : {"-port=<port>", "-listen", "-rpcpassword=<pw>", "-mainchainrpcpassword=<pw>",
                             "-conf=<file>", "-datadir=<dir>", "-includeconf=<file>", "-settings=<file>"}) {
        args.AddArg(name, "", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    }
    args.AddArg("-nn", "", ArgsManager::ANY_VALUE | ArgsManager::NO_NEGATION, ArgCategory::OPTIONS);
    SetupChainParamsBaseOptions(args);
}

//! All configuration values as "section|key=json,json" lines.
std::string Dump(ArgsManager& args)
{
    std::string out;
    args.LockSettings([&](util::Settings& s) {
        for (const auto& [section, keys] : s.config_values) {
            for (const auto& [key, values] : keys) {
                out += section + "|" + key + "=";
                for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i].write();
                out += "\n";
            }
        }
    });
    return out;
}

bool ParseArgs(ArgsManager& args, const std::vector<std::string>& words, std::string& error)
{
    std::vector<const char*> argv{"prog"};
    for (const auto& w : words) argv.push_back(w.c_str());
    return args.ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error);
}

} // namespace

TEST(ConfigStreamTest, LineGrammarTable)
{
    const struct {
        const char* what;
        std::string text;
        std::string error; //!< "" for success
        std::string stored; //!< Dump() on success
    } cases[] = {
        {"comment after a value", "port = 1234 # comment\n", "", "|port=\"1234\"\n"},
        {"comment line and blank lines count", "# port=1\n\n-port=1\n",
         "parse error on line 3: -port=1, options in configuration file must be specified without leading -", ""},
        {"negated option without a value", "\n\nnolisten\n",
         "parse error on line 3: nolisten, if you intended to specify a negated option, use nolisten=1 instead", ""},
        {"no equals sign", "xy\n", "parse error on line 1: xy", ""},
        {"hash in rpcpassword", "rpcpassword=a#b\n",
         "parse error on line 1, using # in rpcpassword can be ambiguous and should be avoided", ""},
        {"hash in another password", "mainchainrpcpassword=a#b\n",
         "parse error on line 1, using # in rpcpassword can be ambiguous and should be avoided", ""},
        {"comment on another line", "# note\nrpcpassword=ab\n", "", "|rpcpassword=\"ab\"\n"},
        {"section header", "[test]\nport=1\n", "", "test|port=\"1\"\n"},
        {"dotted key", "test.port=1\n", "", "test|port=\"1\"\n"},
        {"dotted key inside a section", "[test]\nmain.port=1\n", "Invalid configuration value test.main.port", ""},
        {"untrimmed section name", "[ test ]\nport=1\n", "", " test |port=\"1\"\n"},
        {"negation", "nolisten=1\n", "", "|listen=false\n"},
        {"double negative", "nolisten=0\n", "", "|listen=true\n"},
        {"forbidden negation", "nonn=1\n", "Negating of -nn is meaningless and therefore forbidden", ""},
        {"unknown key", "unknown=1\n", "Invalid configuration value unknown", ""},
        {"values in file order", "port=1\n[regtest]\nport=2\n[]\nport=3\nport=4\n", "",
         "|port=\"1\",\"3\",\"4\"\nregtest|port=\"2\"\n"},
        {"crlf line ends and tabs", "\tport\t=\t5\r\n", "", "|port=\"5\"\n"},
        {"a bad line stores nothing", "port=1\nxy\n", "parse error on line 2: xy", ""},
    };
    for (const auto& c : cases) {
        ArgsManager args;
        Register(args);
        std::istringstream stream(c.text);
        std::string error;
        const bool ok = args.ReadConfigStream(stream, "quillon.conf", error);
        EXPECT_EQ(ok, c.error.empty()) << c.what << ": " << error;
        EXPECT_EQ(error, c.error) << c.what;
        if (ok || c.stored.empty()) {
            EXPECT_EQ(Dump(args), c.stored) << c.what;
        }
    }
}

TEST(ConfigStreamTest, UnknownKeysWithTheIgnoreFlag)
{
    ArgsManager args;
    Register(args);
    std::istringstream stream("unknown=1\n[test]\nother=2\nport=3\n");
    std::string error;
    const LogCapture captured;
    ASSERT_TRUE(args.ReadConfigStream(stream, "quillon.conf", error, /*ignore_invalid_keys=*/true)) << error;
    EXPECT_EQ(Dump(args), "test|port=\"3\"\n");
    const std::string log = captured.Text();
    EXPECT_NE(log.find("Ignoring unknown configuration value unknown\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Ignoring unknown configuration value test.other\n"), std::string::npos) << log;
}

class ConfigFileTest : public TempDirTest
{
protected:
    //! Parses the command line with -datadir set to the test directory, then
    //! reads the configuration files.
    bool Read(ArgsManager& args, std::vector<std::string> words, std::string& error)
    {
        Register(args);
        words.insert(words.begin(), "-datadir=" + PathToUtf8String(m_dir));
        if (!ParseArgs(args, words, error)) return false;
        return args.ReadConfigFiles(error);
    }

    //! Read, with what it writes to standard error captured into err.
    bool ReadCapturingStderr(ArgsManager& args, std::vector<std::string> words, std::string& error, std::string& err)
    {
        testing::internal::CaptureStderr();
        const bool ok = Read(args, std::move(words), error);
        err = testing::internal::GetCapturedStderr();
        return ok;
    }
};

TEST_F(ConfigFileTest, MissingFiles)
{
    {
        ArgsManager args;
        std::string error;
        EXPECT_TRUE(Read(args, {}, error)) << error; // no file and no -conf: fine
        EXPECT_EQ(Dump(args), "");
    }
    {
        ArgsManager args;
        std::string error;
        EXPECT_FALSE(Read(args, {"-conf=missing.conf"}, error));
        EXPECT_EQ(error, "specified config file \"missing.conf\" could not be opened.");
    }
    // Regression: a directory in the file's place opened and read as an
    // empty file, so the -conf or includeconf naming it was silently lost.
    fs::create_directories(m_dir / "dir.conf");
    {
        ArgsManager args;
        std::string error;
        EXPECT_FALSE(Read(args, {"-conf=dir.conf"}, error));
        EXPECT_EQ(error, "specified config file \"dir.conf\" could not be opened.");
    }
    {
        WriteText(m_dir / "quillon.conf", "includeconf=dir.conf\n");
        ArgsManager args;
        std::string error;
        EXPECT_FALSE(Read(args, {}, error));
        EXPECT_EQ(error, "Failed to include configuration file dir.conf");
    }
}

TEST_F(ConfigFileTest, ConfIsRelativeToTheBaseDataDirectory)
{
    WriteText(m_dir / "my.conf", "port=11\n");
    ArgsManager args;
    std::string error;
    ASSERT_TRUE(Read(args, {"-conf=my.conf"}, error)) << error;
    EXPECT_EQ(args.GetArg("-port", ""), "11");
    EXPECT_EQ(GetConfigFile(args, "my.conf"), m_dir / "my.conf");
    EXPECT_EQ(GetConfigFile(args, "/abs/x.conf"), fs::path("/abs/x.conf"));
}

TEST_F(ConfigFileTest, IncludedFilesAndTheirRefusals)
{
    WriteText(m_dir / "quillon.conf", "includeconf=b.conf\nport=0\n[test]\nincludeconf=a.conf\n");
    WriteText(m_dir / "a.conf", "port=1\nincludeconf=c.conf\n");
    WriteText(m_dir / "b.conf", "port=2\n");
    WriteText(m_dir / "c.conf", "port=3\n");
    {
        ArgsManager args;
        std::string error, err;
        ASSERT_TRUE(ReadCapturingStderr(args, {}, error, err)) << error;
        // a.conf (the chain's section) is read before b.conf; c.conf, named
        // by an included file, is refused with a warning and not read.
        EXPECT_EQ(args.GetArgs("-port"), (std::vector<std::string>{"0", "1", "2"}));
        EXPECT_EQ(err, "warning: -includeconf cannot be used from included files; ignoring -includeconf=c.conf\n");
    }
    {
        ArgsManager args;
        std::string error, err;
        ASSERT_TRUE(ReadCapturingStderr(args, {"-noincludeconf"}, error, err)) << error;
        EXPECT_EQ(args.GetArgs("-port"), std::vector<std::string>{"0"});
        EXPECT_EQ(err, "");
    }
    {
        // An included file that switches the chain: the includeconf names of
        // the new chain's section are refused too, not read.
        WriteText(m_dir / "quillon.conf", "includeconf=b.conf\n[regtest]\nincludeconf=c.conf\n");
        WriteText(m_dir / "b.conf", "regtest=1\nport=2\n");
        ArgsManager args;
        std::string error, err;
        ASSERT_TRUE(ReadCapturingStderr(args, {}, error, err)) << error;
        EXPECT_EQ(args.GetChainName(), "regtest");
        EXPECT_EQ(args.GetArgs("-port"), std::vector<std::string>{"2"});
        EXPECT_EQ(err, "warning: -includeconf cannot be used from included files; ignoring -includeconf=c.conf\n");
        WriteText(m_dir / "b.conf", "port=2\n");
    }
    {
        WriteText(m_dir / "quillon.conf", "includeconf=missing.conf\n");
        ArgsManager args;
        std::string error;
        EXPECT_FALSE(Read(args, {}, error));
        EXPECT_EQ(error, "Failed to include configuration file missing.conf");
    }
    {
        // A negation in the file drops the names before it.
        WriteText(m_dir / "quillon.conf", "includeconf=missing.conf\nnoincludeconf=1\nincludeconf=b.conf\n");
        ArgsManager args;
        std::string error;
        ASSERT_TRUE(Read(args, {}, error)) << error;
        EXPECT_EQ(args.GetArg("-port", ""), "2");
    }
    {
        WriteText(m_dir / "quillon.conf", "port=bad\nbogus\n");
        ArgsManager args;
        std::string error;
        EXPECT_FALSE(Read(args, {}, error));
        EXPECT_EQ(error, "parse error on line 2: bogus");
    }
}

TEST_F(ConfigFileTest, DataDirectoryFromTheFileMustExist)
{
    const fs::path missing = m_dir / "nowhere";
    WriteText(m_dir / "quillon.conf", "datadir=" + PathToUtf8String(missing) + "\n");
    ArgsManager args;
    Register(args);
    std::string error;
    // -conf given as an absolute path, so the file names the data directory.
    const std::string conf = "-conf=" + PathToUtf8String(m_dir / "quillon.conf");
    ASSERT_TRUE(ParseArgs(args, {conf}, error)) << error;
    EXPECT_FALSE(args.ReadConfigFiles(error));
    EXPECT_EQ(error, "specified data directory \"" + PathToUtf8String(missing) + "\" does not exist.");
}

TEST_F(ConfigFileTest, ConflictingChainOptionsAreRaised)
{
    WriteText(m_dir / "quillon.conf", "regtest=1\nincludeconf=a.conf\n");
    WriteText(m_dir / "a.conf", "");
    ArgsManager args;
    Register(args);
    std::string error;
    ASSERT_TRUE(ParseArgs(args, {"-datadir=" + PathToUtf8String(m_dir), "-signet"}, error)) << error;
    EXPECT_THROW((void)args.ReadConfigFiles(error), std::runtime_error);
}
