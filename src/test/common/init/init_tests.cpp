// Tests of the common start-up: logging options, categories, the opening
// of the log with its first lines, and the global set-up. They start the
// process-wide logger, so they run in a program of their own.
#include <common/init.h>

#include <chainparamsbase.h>
#include <common/args.h>
#include <logging.h>
#include <test/common/test_helpers.h>
#include <util/ui_signals.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// AddLoggingArgs supplies the logging options themselves; the three added here decide the data
// directory, the console default and the configuration file.
void Register(ArgsManager& args)
{
    AddLoggingArgs(args);
    for (const char* name : {"-datadir=<dir>", "-daemon", "-conf=<file>"}) {
        args.AddArg(name, "", ArgsManager::ANY_VALUE, ArgCategory::OPTIONS);
    }
}

// The ASSERT returns from this helper only, so the calling test goes on after a failed parse. The
// argv pointers borrow from words.
void ParseOk(ArgsManager& args, const std::vector<std::string>& words)
{
    std::vector<const char*> argv{"prog"};
    for (const auto& w : words) argv.push_back(w.c_str());
    std::string error;
    ASSERT_TRUE(args.ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error)) << error;
}

//! Collects the start-up errors and warnings raised on the message-box
//! signal while it lives.
struct CapturedMessages {
    // Whatever does not carry exactly STYLE_WARNING is filed under errors.
    std::vector<std::string> errors, warnings;
    // Declared after the vectors so that it is destroyed before them: the handler is disconnected
    // while the vectors it writes to still exist.
    boost::signals2::scoped_connection connection;
    CapturedMessages()
    {
        // The handler keeps this object's address, so the object must stay where it was built for
        // as long as it is connected.
        connection = g_ui_signals.ConnectThreadSafeMessageBox(
            [this](const bilingual_str& m, const std::string&, unsigned int style) {
                (style == STYLE_WARNING ? warnings : errors).push_back(m.untranslated);
                return false;
            });
    }
};

} // namespace

// GoogleTest runs suites whose names end in DeathTest before the others, so these children are
// started before InitTest changes the process-wide logger.
class InitDeathTest : public TempDirTest {};

TEST_F(InitDeathTest, UnopenableLogFileFailsStartUp)
{
    const fs::path dir = m_dir;
    // The logger is set by hand, without SetLoggingOptions, so that the log path is a directory. A
    // failed EXPECT in the child would not reach the parent, so the outcome travels as the exit
    // code: 0 only if StartLogging failed and reported exactly this one error.
    EXPECT_EXIT(
        {
            CapturedMessages messages;
            GetLogger().m_print_to_file = true;
            GetLogger().m_file_path = dir; // a directory cannot be opened for appending
            ArgsManager args;
            Register(args);
            const bool ok = StartLogging(args);
            const bool reported = messages.errors == std::vector<std::string>{"Could not open debug log file " +
                                                                              PathToUtf8String(dir)};
            std::exit(!ok && reported ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

//! The child's side of NoLogFileAndAMissingConfFile: 0 when all is as
//! expected, else the number of the step that went wrong.
int StartWithoutLogFile(const fs::path& dir)
{
    // InitDeathTest has no SetUp that selects a chain, so the child does it itself; REGTEST gives
    // the "regtest" directory checked below.
    SelectBaseParams(CBaseChainParams::REGTEST);
    CapturedMessages messages;
    ArgsManager args;
    Register(args);
    const std::vector<std::string> words{"-datadir=" + PathToUtf8String(dir), "-nodebuglogfile", "-conf=missing.conf",
                                         "-printtoconsole=0"};
    // Parsing is spelled out instead of calling ParseOk, because an assertion that fails in the
    // child would go unnoticed; a bad parse becomes exit code 2.
    std::vector<const char*> argv{"prog"};
    for (const auto& w : words) argv.push_back(w.c_str());
    std::string error;
    if (!args.ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error)) return 2;
    SetLoggingOptions(args);
    if (!StartLogging(args)) return 3;
    if (fs::exists(dir / "regtest" / "debug.log")) return 4;
    // A relative -conf is resolved against the base data directory, not the chain's:
    // dir/missing.conf, not dir/regtest/missing.conf.
    const std::vector<std::string> want{"The specified config file " + PathToUtf8String(dir / "missing.conf") +
                                        " does not exist"};
    return messages.warnings == want && messages.errors.empty() ? 0 : 5;
}

TEST_F(InitDeathTest, NoLogFileAndAMissingConfFile)
{
    // With -nodebuglogfile no file is opened (and -shrinkdebugfile is not
    // read); a -conf naming a missing file is a warning, not an error.
    EXPECT_EXIT(std::exit(StartWithoutLogFile(m_dir)), testing::ExitedWithCode(0), "");
}

class InitTest : public TempDirTest
{
protected:
    void SetUp() override
    {
        // The base class prepares m_dir first. REGTEST is the reason the expected log paths start
        // with "regtest/".
        TempDirTest::SetUp();
        SelectBaseParams(CBaseChainParams::REGTEST);
    }
};

TEST_F(InitTest, LoggingOptions)
{
    const std::string datadir = "-datadir=" + PathToUtf8String(m_dir);
    // The console is on by default and -daemon turns it off, unless -printtoconsole=1 asks for it.
    // A negated -debuglogfile reads as "0", so the path becomes regtest/0; that does no harm,
    // since to_file is false in that row.
    const struct {
        std::vector<std::string> argv;
        bool to_file;
        bool to_console;
        bool timestamps;
        bool micros;
        bool sourcelocations;
        bool ratelimit;
        std::string file; //!< relative to m_dir
    } cases[] = {
        {{datadir}, true, true, true, false, false, true, "regtest/debug.log"},
        {{datadir, "-nodebuglogfile"}, false, true, true, false, false, true, "regtest/0"},
        {{datadir, "-daemon"}, true, false, true, false, false, true, "regtest/debug.log"},
        {{datadir, "-daemon", "-printtoconsole=1"}, true, true, true, false, false, true, "regtest/debug.log"},
        {{datadir, "-debuglogfile=sub/x.log", "-logtimestamps=0", "-logtimemicros", "-logsourcelocations",
          "-noratelimitlogging"},
         true, true, false, true, true, false, "regtest/sub/x.log"},
    };
    for (const auto& c : cases) {
        ArgsManager args;
        Register(args);
        ParseOk(args, c.argv);
        SetLoggingOptions(args);
        // All rows write to the same process-wide logger. The second row turns the file off and
        // the third expects it on again, so SetLoggingOptions has to assign the value each time.
        const Logger& logger = GetLogger();
        const std::string where = testing::PrintToString(c.argv);
        EXPECT_EQ(logger.m_print_to_file, c.to_file) << where;
        EXPECT_EQ(logger.m_print_to_console, c.to_console) << where;
        EXPECT_EQ(logger.m_log_timestamps, c.timestamps) << where;
        EXPECT_EQ(logger.m_log_time_micros, c.micros) << where;
        EXPECT_EQ(logger.m_log_sourcelocations, c.sourcelocations) << where;
        EXPECT_EQ(logger.m_ratelimit, c.ratelimit) << where;
        EXPECT_EQ(logger.m_file_path, m_dir / c.file) << where;
    }
    ArgsManager args;
    Register(args);
    // An absolute log path is taken as it is, without the data directory in front.
    ParseOk(args, {datadir, "-debuglogfile=/var/tmp/abs.log"});
    SetLoggingOptions(args);
    EXPECT_EQ(GetLogger().m_file_path, fs::path("/var/tmp/abs.log"));
    EXPECT_FALSE(log_ips);

    // -logips switches the process-wide address switch, and only it.
    ArgsManager with_ips;
    Register(with_ips);
    ParseOk(with_ips, {datadir, "-logips"});
    SetLoggingOptions(with_ips);
    EXPECT_TRUE(log_ips);
    ArgsManager without_ips;
    Register(without_ips);
    ParseOk(without_ips, {datadir});
    // Leaving the option out sets the switch back to false, which also keeps later tests from
    // running with it on.
    SetLoggingOptions(without_ips);
    EXPECT_FALSE(log_ips);
}

TEST_F(InitTest, LoggingCategories)
{
    Logger& logger = GetLogger();
    // The category mask belongs to the whole process, so it is saved here and put back at the end.
    const uint32_t initial = logger.GetCategoryMask();
    {
        // "none" among the values switches nothing on, whatever the others say.
        ArgsManager args;
        Register(args);
        ParseOk(args, {"-debug=net", "-debug=none"});
        CapturedMessages messages;
        SetLoggingCategories(args);
        EXPECT_EQ(logger.GetCategoryMask(), initial);
        EXPECT_TRUE(messages.warnings.empty());
    }
    {
        ArgsManager args;
        Register(args);
        // Exclusions are applied after inclusions: tor is named in both and ends up off, while net
        // stays on. An unknown name gives a warning and does not stop the others; the -debug
        // warnings come first.
        ParseOk(args, {"-debug=net", "-debug=bogus", "-debug=tor", "-debugexclude=tor", "-debugexclude=bogus2"});
        CapturedMessages messages;
        SetLoggingCategories(args);
        EXPECT_TRUE(logger.WillLogCategory(BCLog::NET));
        EXPECT_FALSE(logger.WillLogCategory(BCLog::TOR));
        EXPECT_EQ(messages.warnings, (std::vector<std::string>{"Unsupported logging category -debug=bogus.",
                                                               "Unsupported logging category -debugexclude=bogus2."}));
    }
    {
        // -debugexclude applies without -debug.
        ArgsManager args;
        Register(args);
        // NET is still on from the block before, so this exclusion has something to switch off.
        ParseOk(args, {"-debugexclude=net"});
        SetLoggingCategories(args);
        EXPECT_FALSE(logger.WillLogCategory(BCLog::NET));
    }
    // EnableCategory only adds bits, so all are cleared first; the two calls together restore the
    // saved mask exactly.
    logger.DisableCategory(BCLog::ALL);
    logger.EnableCategory(initial);
    EXPECT_TRUE(logger.DefaultShrinkDebugFile());
}

TEST_F(InitTest, GlobalsAndSanityChecks)
{
    // The capture has to exist before SetGlobals, which logs the line searched for below.
    const LogCapture captured;
    SetGlobals();
    const std::string log = captured.Text();
    // The implementation's name depends on the processor, so only the text around it is checked.
    EXPECT_NE(log.find("Using the '"), std::string::npos) << log;
    EXPECT_NE(log.find("' SHA256 implementation\n"), std::string::npos) << log;
    CapturedMessages messages;
    EXPECT_TRUE(SanityChecks());
    EXPECT_TRUE(messages.errors.empty());
    // Ends what SetGlobals began, after the sanity checks have run.
    UnsetGlobals();
}

/** Opens the process's log in dir as start-up does; what is wrong with
 *  the result ("" when nothing). */
static std::string StartLoggingProblems(const fs::path& dir)
{
    ArgsManager args;
    Register(args);
    // SENSITIVE is what makes the value appear as **** among the logged arguments; the search for
    // the password at the end relies on it.
    args.AddArg("-rpcpassword=<pw>", "", ArgsManager::ANY_VALUE | ArgsManager::SENSITIVE, ArgCategory::RPC);
    std::vector<std::string> words{"-datadir=" + PathToUtf8String(dir), "-logtimestamps=0", "-rpcpassword=hunter2", "-printtoconsole=0"};
    std::vector<const char*> argv{"prog"};
    for (const auto& w : words) argv.push_back(w.c_str());
    std::string error;
    if (!args.ParseCommandLine(static_cast<int>(argv.size()), argv.data(), error)) return "parse: " + error;
    SetLoggingOptions(args);
    // Logged before the file is open, so the line waits in the logger's buffer. It must still
    // reach the file, after the blank lines that StartLogging puts first.
    LogPackageVersion();
    CapturedMessages messages;
    if (!StartLogging(args)) return "the log did not open";
    if (!messages.warnings.empty()) return "warning: " + messages.warnings.front();

    const std::string log = ReadText(dir / "regtest" / "debug.log");
    const std::vector<std::string> in_order{
        "\n\n\n\n\n",
        "Korvane Raze version v25.2.7 (release build)\n",
        "Startup time: ",
        "Default data directory " + PathToUtf8String(DefaultDataDir()) + "\n",
        "Using data directory " + PathToUtf8String(dir / "regtest") + "\n",
        "Config file: " + PathToUtf8String(dir / "quillon.conf") + " (not found, skipping)\n",
        "Command-line arg: datadir=\"" + PathToUtf8String(dir) + "\"\n",
        "Command-line arg: rpcpassword=****\n",
    };
    size_t pos = 0;
    for (const auto& expected : in_order) {
        // Each search starts where the last match ended, so a line that is present but too early
        // counts as missing.
        const size_t found = log.find(expected, pos);
        if (found == std::string::npos) return "missing or out of order: " + expected + "\nin:\n" + log;
        pos = found + expected.size();
    }
    // This search covers the whole log, not only the part after the last match.
    if (log.find("hunter2") != std::string::npos) return "the password is in the log";
    return {};
}

// Opening the process's log ends the logger's buffering for the rest of the
// process, which every other test reads: it opens in a child process.
TEST_F(InitTest, StartLoggingWritesTheFirstLines)
{
    const fs::path dir = m_dir;
    // The empty pattern accepts any output. The problem text goes to stderr because GoogleTest
    // shows the child's stderr when the exit code is wrong.
    EXPECT_EXIT(
        {
            const std::string problems = StartLoggingProblems(dir);
            if (!problems.empty()) std::fprintf(stderr, "%s\n", problems.c_str());
            std::exit(problems.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
