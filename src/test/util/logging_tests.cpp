/*
 * Drives a Logger against a scratch debug.log and compares what reaches the file, the console or
 * the early buffer with exact expected text. The fixture points the logger at the file but leaves
 * it unstarted, so a test sets its switches first, calls Start(), logs through Log() and reads the
 * result back with Logged(). RateLimitTest adds a started logger without timestamps and a mock
 * clock that stands still, which makes byte counts and the hourly window exact. The last two tests
 * go through the process-wide GetLogger() instead and read its buffer, which works because that
 * logger is not started here.
 */
#include <logging.h>
#include <util/time.h>
#include <test/util/temp_dir.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

// Binary mode keeps the bytes as written, so sizes and offsets can be compared. A file that cannot
// be opened reads as an empty string, not as an error.
std::string ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// gtest builds a new fixture object for each test, so category masks, buffers and rate-limit
// counts in m_logger do not carry over. The mock time lives outside the object and has to be reset
// by hand.
class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = testutil::MakeTempDir(std::string("korvane_logging_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Set here without calling Start(), because some tests log before the start or change the
        // path and the format switches first.
        m_logger.m_print_to_file = true;
        m_logger.m_file_path = m_dir / "debug.log";
    }
    void TearDown() override
    {
        // The mock time belongs to the process; left set, it would show up in the lines of
        // whatever test runs next.
        SetMockTime(0);
        fs::remove_all(m_dir);
    }

    // The defaults give one fixed source location, so expected prefixes read [test/file:7] [Func]
    // and repeated calls count as the same place in the code. The default category and level add
    // no prefix of their own.
    void Log(const std::string& msg, uint32_t category = BCLog::UNCOND_RATE_LIMITED,
             BCLog::Level level = BCLog::Level::None, const std::string& file = "test/file", int line = 7)
    {
        m_logger.LogPrintStr(msg, "Func", SourceLocation{file, line}, category, level);
    }

    /** File contents after the five separating line feeds of Start(). */
    std::string Logged()
    {
        // Reads the file anew on each call, so it sees what was logged up to that moment. The
        // check is an EXPECT because ASSERT needs a function returning void; with fewer than five
        // bytes in the file, substr(5) throws and the test fails there.
        std::string all = ReadFile(m_logger.m_file_path);
        EXPECT_EQ(all.substr(0, 5), "\n\n\n\n\n");
        return all.substr(5);
    }

    fs::path m_dir;
    Logger m_logger;
};

// Has no place for a fraction of a second, so a stamp with microseconds does not match it.
const std::string TS = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)";

// A message without a line feed leaves the line open: "a" and then "b\n" come out as one stamped
// line "ab". The empty message must neither write a stamp nor disturb the line after it.
// regex_match has to cover the whole text, so one stamp too many fails.
TEST_F(LoggerTest, DefaultLineFormatAndContinuations)
{
    ASSERT_TRUE(m_logger.Start());
    Log("hello\n");
    Log("a");
    Log("b\n");
    Log("");
    Log("after empty\n");
    EXPECT_TRUE(std::regex_match(Logged(), std::regex(TS + " hello\n" + TS + " ab\n" + TS + " after empty\n")))
        << Logged();
}

TEST_F(LoggerTest, MicrosecondsAndMockTime)
{
    m_logger.m_log_time_micros = true;
    ASSERT_TRUE(m_logger.Start());
    Log("one\n");
    // 1700000000 seconds after the epoch is 2023-11-14T22:13:20 UTC, the time the suffix must
    // name. "one" was logged before this call and must carry no suffix.
    SetMockTime(1700000000);
    Log("two\n");
    const std::string micro = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)";
    EXPECT_TRUE(std::regex_match(Logged(), std::regex(micro + " one\n" + micro +
                                                      R"( \(mocktime: 2023-11-14T22:13:20Z\) two\n)")))
        << Logged();
    // The stamp itself reads the real clock; only the suffix names the mock time.
    EXPECT_EQ(Logged().find("2023-11-14T22:13:20."), std::string::npos) << Logged();
}

TEST_F(LoggerTest, CategoryLevelAndSourcePrefixes)
{
    m_logger.m_log_timestamps = false;
    m_logger.m_log_sourcelocations = true;
    ASSERT_TRUE(m_logger.Start());
    // A category without a level prints alone, and with a level it prints as category:level. The
    // unconditional categories are not named: with a level just the level shows, as in [error],
    // and without one nothing does.
    Log("v\n", BCLog::VALIDATION);
    Log("w\n", BCLog::NET, BCLog::Level::Warning);
    Log("d\n", BCLog::NET, BCLog::Level::Debug);
    Log("e\n", BCLog::UNCOND_RATE_LIMITED, BCLog::Level::Error);
    Log("u\n", BCLog::UNCOND_ALWAYS);
    // The leading "./" is dropped from the path, while init/common stays whole and .x/y below
    // keeps its dot: the two characters are removed together, not any dot or slash at the front.
    m_logger.LogPrintStr("x\n", "F", SourceLocation{"./wallet/wallet", 12}, BCLog::UNCOND_RATE_LIMITED,
                         BCLog::Level::None);
    m_logger.LogPrintStr("y\n", "G", SourceLocation{"init/common", 3}, BCLog::UNCOND_RATE_LIMITED,
                         BCLog::Level::None);
    m_logger.LogPrintStr(".x\n", "H", SourceLocation{".x/y", 1}, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None);
    EXPECT_EQ(Logged(),
              "[test/file:7] [Func] [validation] v\n"
              "[test/file:7] [Func] [net:warning] w\n"
              "[test/file:7] [Func] [net:debug] d\n"
              "[test/file:7] [Func] [error] e\n"
              "[test/file:7] [Func] u\n"
              "[wallet/wallet:12] [F] x\n"
              "[init/common:3] [G] y\n"
              "[.x/y:1] [H] .x\n");
}

TEST_F(LoggerTest, ControlBytesAreEscaped)
{
    m_logger.m_log_timestamps = false;
    ASSERT_TRUE(m_logger.Start());
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the d would become part of it. The two bytes \xc3\xa9 are one UTF-8 letter and pass
    // unchanged, as does the line feed that ends the message.
    Log("a\tb\rc\x7f" "d\x01\xc3\xa9\n");
    EXPECT_EQ(Logged(), "a\\x09b\\x0dc\\x7fd\\x01\xc3\xa9\n");
    // The length of 5 is needed because the text starts with a zero byte, where a plain C string
    // would end. Space and ~ are the two ends of printable ASCII and stay as they are.
    EXPECT_EQ(EscapeLogText(std::string("\0\n\x1f ~", 5)), "\\x00\n\\x1f ~");
}

TEST_F(LoggerTest, LineFeedInValueCannotForgeALine)
{
    // Regression: a line feed inside a formatted value used to pass through,
    // letting peer-supplied text start a fake log line of its own.
    ASSERT_TRUE(m_logger.Start());
    const std::string evil = "x\n2020-01-01T00:00:00Z Forged line";
    // Three ways for a value to bring in a line feed: a string, a padded string and a single
    // character. Padding comes before escaping: %5s widens the one-character value with four
    // spaces, and then the line feed becomes the four characters \x0a.
    LogPrintfTo(m_logger, "F", "f", 1, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None, "peer says %s|%5s|%c\n", evil,
                std::string("\n"), '\n');
    const std::string out = Logged();
    // Logged() has already cut the line feeds of Start(), so the one left is the format string's
    // own, which must stay unescaped to end the line.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("peer says x\\x0a2020-01-01T00:00:00Z Forged line|    \\x0a|\\x0a\n"), std::string::npos)
        << out;
}

TEST_F(LoggerTest, FormatErrorIsLoggedNotThrown)
{
    m_logger.m_log_timestamps = false;
    ASSERT_TRUE(m_logger.Start());
    // Two conversions but one argument. The message is replaced by the error and the raw format
    // string, whose own line feed ends the line. error() behaves differently and lets the
    // exception out, see ErrorFunctionTest.
    LogPrintfTo(m_logger, "F", "f", 1, BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None, "%d %d\n", 1);
    EXPECT_EQ(Logged(), "Error \"tinyformat: Too many conversion specifiers in format string\" while formatting log "
                        "message: %d %d\n");
}

TEST_F(LoggerTest, BufferedLinesAreReplayedAtStart)
{
    m_logger.m_log_timestamps = false;
    // The folder "missing" is never created, so opening the file fails and Start() returns false.
    // The buffer must survive that for the second Start(), which gets a usable path.
    m_logger.m_file_path = m_dir / "missing" / "debug.log";
    Log("first\n");
    Log("second\n");
    EXPECT_FALSE(m_logger.Start()); // unopenable: nothing lost
    EXPECT_EQ(m_logger.BufferedLines(), (std::vector<std::string>{"first\n", "second\n"}));
    m_logger.m_file_path = m_dir / "debug.log";
    ASSERT_TRUE(m_logger.Start());
    Log("third\n");
    // The buffered lines go out ahead of the first line logged after the start, in the order they
    // were logged.
    EXPECT_EQ(Logged(), "first\nsecond\nthird\n");
    EXPECT_TRUE(m_logger.BufferedLines().empty());
}

TEST_F(LoggerTest, EarlyBufferIsBounded)
{
    // Regression: lines logged before start were kept without limit.
    m_logger.m_log_timestamps = false;
    // With its line feed each line is exactly 1000 bytes, since timestamps are off. The 2000 lines
    // come to about 2 MB from one location, past the 1 MiB rate limit, hence UNCOND_ALWAYS, which
    // is exempt from it.
    const std::string line(999, 'z');
    for (int i = 0; i < 2000; ++i) Log(line + "\n", BCLog::UNCOND_ALWAYS);
    size_t bytes = 0;
    for (const auto& l : m_logger.BufferedLines()) bytes += l.size();
    EXPECT_LE(bytes, BCLog::MAX_BUFFERED_BYTES);
    EXPECT_EQ(m_logger.BufferedLines().size(), 1000u);
    // A mark taken before more lines push old ones out still finds exactly
    // the lines logged after it.
    const uint64_t mark = m_logger.BufferedLineMark();
    Log("after the mark\n", BCLog::UNCOND_ALWAYS);
    for (int i = 0; i < 10; ++i) Log(line + "\n", BCLog::UNCOND_ALWAYS);
    const std::vector<std::string> since = m_logger.BufferedLinesSince(mark);
    // The marked line plus the ten after it. They pushed older lines out of the full buffer, so an
    // index into the buffer would have shifted while the mark did not.
    ASSERT_EQ(since.size(), 11u);
    EXPECT_EQ(since.front(), "after the mark\n");
    EXPECT_EQ(m_logger.BufferedLinesSince(m_logger.BufferedLineMark()).size(), 0u);
    ASSERT_TRUE(m_logger.Start());
    const std::string out = Logged();
    // 2000 + 11 lines were logged and 1000 are still held, so 1011 were discarded. rfind with
    // position 0 tests just the start of the text, and the substr keeps a failure message short.
    EXPECT_EQ(out.rfind("Early logging buffer overflowed, 1011 log lines discarded.\n", 0), 0u) << out.substr(0, 80);
}

TEST(LogCategoryTest, NamesAndMask)
{
    struct Case { const char* name; bool ok; uint32_t flag; };
    const Case cases[] = {
        {"", true, BCLog::ALL}, {"0", true, 0}, {"none", true, 0}, {"net", true, BCLog::NET},
        {"NET", false, 0}, {"1", true, BCLog::ALL}, {"all", true, BCLog::ALL},
        {"blockstorage", true, 0x4000000}, {"uncond_always", true, 0x10000000}, {"bogus", false, 0},
    };
    for (const auto& c : cases) {
        // A value no case expects, to show that a failed lookup leaves the caller's flag
        // untouched.
        uint32_t flag = 12345;
        EXPECT_EQ(GetLogCategory(flag, c.name), c.ok) << c.name;
        EXPECT_EQ(flag, c.ok ? c.flag : 12345u) << c.name;
    }
    EXPECT_EQ(CategoryName(0), "none");
    EXPECT_EQ(CategoryName(BCLog::ALL), "all");
    EXPECT_EQ(CategoryName(BCLog::MEMPOOLREJ), "mempoolrej");
    EXPECT_EQ(LevelName(BCLog::Level::Warning), "warning");

    Logger logger;
    // The two unconditional categories are on by default: 0x10000000 for uncond_always and
    // 0x08000000 for uncond_rate_limited.
    EXPECT_EQ(logger.GetCategoryMask(), 0x18000000u);
    EXPECT_TRUE(logger.DefaultShrinkDebugFile());
    const auto list = logger.CategoryList();
    ASSERT_EQ(list.size(), 28u);
    std::string names;
    std::string active;
    // Joining the names into one string checks their alphabetical order as well as their presence.
    for (const auto& e : list) {
        names += e.category + ",";
        if (e.active) active += e.category + ",";
    }
    EXPECT_EQ(names, "addrman,bench,blockstorage,cmpctblock,coindb,estimatefee,http,i2p,ipc,leveldb,libevent,mempool,"
                     "mempoolrej,net,proxy,prune,qt,rand,reindex,rpc,selectcoins,tor,uncond_always,"
                     "uncond_rate_limited,util,validation,walletdb,zmq,");
    EXPECT_EQ(active, "uncond_always,uncond_rate_limited,");

    EXPECT_TRUE(logger.EnableCategory("net"));
    EXPECT_TRUE(logger.WillLogCategory(BCLog::NET));
    // The default for shrinking holds while the mask has its initial value. An extra category
    // turns it off, and so does a missing unconditional one, as the last check shows.
    EXPECT_FALSE(logger.DefaultShrinkDebugFile());
    EXPECT_FALSE(logger.EnableCategory("Net"));
    EXPECT_TRUE(logger.DisableCategory("net"));
    EXPECT_TRUE(logger.DefaultShrinkDebugFile());
    EXPECT_TRUE(logger.EnableCategory("all"));
    EXPECT_EQ(logger.GetCategoryMask(), 0xFFFFFFFFu);
    // "all" clears the unconditional bits too, so even those lines would no longer be logged.
    EXPECT_TRUE(logger.DisableCategory("all"));
    EXPECT_EQ(logger.GetCategoryMask(), 0u);
    EXPECT_FALSE(logger.WillLogCategory(BCLog::UNCOND_RATE_LIMITED));
    logger.EnableCategory(BCLog::UNCOND_RATE_LIMITED);
    EXPECT_FALSE(logger.DefaultShrinkDebugFile()); // uncond_always cleared
}

class RateLimitTest : public LoggerTest
{
protected:
    // 1024 lines of 1024 bytes are exactly the 1 MiB a location may log in an hour. Timestamps
    // must stay off, or the sums below no longer hold.
    static constexpr int LINE = 1024;
    const std::string m_line = std::string(LINE - 1, 'r') + "\n";
    void SetUp() override
    {
        LoggerTest::SetUp();
        m_logger.m_log_timestamps = false;
        // Set before the first line, so the hour is counted from a known second and passes only
        // when a test moves the clock.
        SetMockTime(1'000'000);
        ASSERT_TRUE(m_logger.Start());
    }
    void Flood(int lines, uint32_t category = BCLog::UNCOND_RATE_LIMITED)
    {
        for (int i = 0; i < lines; ++i) Log(m_line, category, BCLog::Level::None, "./flood/src", 99);
    }
    size_t FileSize() { return fs::file_size(m_logger.m_file_path) - 5; }
};

TEST_F(RateLimitTest, HourlyCapPerLocationWithNotices)
{
    Flood(1024); // exactly 1 MiB: all written
    EXPECT_EQ(FileSize(), 1024u * LINE);
    Flood(1); // over budget: replaced by the suppression notice
    std::string out = Logged();
    const std::string notice = "Excessive logging detected from ./flood/src:99 (Func): >1 MiB logged during the last "
                               "hour.Suppressing logging to disk from this source location for up to one hour. "
                               "Console logging unaffected. Last log entry: " + m_line;
    // The line that breaks the budget is not written in its own right but quoted at the end of the
    // notice. The [*] marker already stands in front of the notice itself.
    ASSERT_EQ(out.substr(1024 * LINE), "[*] " + notice);

    const size_t before = FileSize();
    Flood(3071); // withheld: 3072 lines = 3 MiB dropped in this window
    EXPECT_EQ(FileSize(), before);
    Log("other\n", BCLog::NET); // every line carries the marker meanwhile
    Log("always\n", BCLog::UNCOND_ALWAYS, BCLog::Level::None, "./flood/src", 99);
    out = Logged();
    EXPECT_NE(out.find("[*] [net] other\n[*] always\n"), std::string::npos);

    // One second short of the hour. This line is dropped too, which makes 3073, still 3 MiB in
    // whole units.
    SetMockTime(1'000'000 + 3599); // window not over yet
    Flood(1);
    EXPECT_EQ(Logged(), out);

    // At exactly 3600 seconds the next line from the location ends the suppression: the notice
    // comes first, then the line itself, and the marker is gone from both.
    SetMockTime(1'000'000 + 3600);
    Flood(1);
    const std::string restart = "Restarting logging from ./flood/src:99 (Func): (3 MiB) were dropped during the last "
                                "hour.\n" + m_line;
    EXPECT_EQ(Logged(), out + restart);
    Log("calm\n", BCLog::NET);
    EXPECT_EQ(Logged(), out + restart + "[net] calm\n");
}

TEST_F(RateLimitTest, OtherLocationsAndCategoriesAreNotLimited)
{
    Flood(2000, BCLog::UNCOND_ALWAYS);
    Flood(2000, BCLog::NET);
    // 2000 lines of 1024 bytes and 2000 of 1030 make 4,108,000 bytes, with each category close to
    // twice the budget at a single location.
    EXPECT_EQ(FileSize(), 2000u * (2 * LINE + 6)); // "[net] " on half of them
}

TEST_F(RateLimitTest, ConsoleStillGetsWithheldLines)
{
    Flood(1025); // budget used up: the location is now suppressed
    // Switched on after the flood, so the captured output holds nothing but the line logged next.
    m_logger.m_print_to_console = true;
    ::testing::internal::CaptureStdout();
    Log("withheld\n", BCLog::UNCOND_RATE_LIMITED, BCLog::Level::None, "./flood/src", 99);
    const std::string console = ::testing::internal::GetCapturedStdout();
    m_logger.m_print_to_console = false;
    EXPECT_EQ(console, "[*] withheld\n");
    EXPECT_EQ(Logged().find("withheld"), std::string::npos);
}

TEST_F(RateLimitTest, SwitchedOff)
{
    // The logger was started in SetUp, so the switch has to take effect on a running logger. The
    // 2048 lines are twice the budget.
    m_logger.m_ratelimit = false;
    Flood(2048);
    EXPECT_EQ(FileSize(), 2048u * LINE);
    EXPECT_EQ(Logged().find("Excessive"), std::string::npos);
}

TEST_F(LoggerTest, ShrinkDebugFile)
{
    const auto make = [&](size_t size) {
        std::string data;
        data.reserve(size);
        // Counting numbers make the text differ from place to place, so a tail cut at the wrong
        // offset does not compare equal.
        for (size_t i = 0; data.size() < size; ++i) data += std::to_string(i) + (i % 9 ? " " : "\n");
        data.resize(size);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the logger looks at it.
        std::ofstream(m_logger.m_file_path, std::ios::binary) << data;
        return data;
    };
    std::string data = make(11'000'000);
    m_logger.ShrinkDebugFile();
    EXPECT_EQ(fs::file_size(m_logger.m_file_path), 11'000'000u);

    // One byte past the largest size left alone. Dropping the first 1,000,001 bytes leaves
    // 10,000,000.
    data = make(11'000'001);
    m_logger.ShrinkDebugFile();
    const std::string kept = ReadFile(m_logger.m_file_path);
    EXPECT_EQ(kept.size(), 10'000'000u);
    // EXPECT_TRUE on the comparison, because EXPECT_EQ would print both 10 MB strings on failure.
    EXPECT_TRUE(kept == data.substr(1'000'001)); // the last 10,000,000 bytes

    fs::remove(m_logger.m_file_path);
    m_logger.ShrinkDebugFile(); // a missing file is left alone
    EXPECT_FALSE(fs::exists(m_logger.m_file_path));
}

TEST(ErrorFunctionTest, LogsAndReturnsFalse)
{
    Logger& logger = GetLogger(); // never started in this process: it buffers
    ASSERT_TRUE(logger.Enabled());
    // The false result lets a caller log and fail in one statement.
    EXPECT_FALSE(error("%s: FindBlockPos failed", "SaveBlockToDisk"));
    EXPECT_NE(logger.BufferedLines().back().find("ERROR: SaveBlockToDisk: FindBlockPos failed\n"), std::string::npos);
    EXPECT_FALSE(error("100%%"));
    EXPECT_NE(logger.BufferedLines().back().find("ERROR: 100%\n"), std::string::npos);
    // Formatting comes before logging, so a bad format throws and must leave no half-made line in
    // the buffer.
    const size_t count = logger.BufferedLines().size();
    EXPECT_THROW(error("%s"), tinyformat::format_error);
    EXPECT_EQ(logger.BufferedLines().size(), count);
}

TEST(LogMacroTest, DisabledCategoryIsNotEvaluated)
{
    int evaluated = 0;
    // Counts how often the argument is computed. The macro must test the category first, so a
    // disabled one costs nothing and has no side effects.
    auto arg = [&] { ++evaluated; return 1; };
    GetLogger().DisableCategory(BCLog::LEVELDB);
    LogPrint(BCLog::LEVELDB, "x %d\n", arg());
    EXPECT_EQ(evaluated, 0);
    GetLogger().EnableCategory(BCLog::LEVELDB);
    LogPrint(BCLog::LEVELDB, "x %d\n", arg());
    // This logger is shared with the other tests in the process, so the category is switched off
    // again.
    GetLogger().DisableCategory(BCLog::LEVELDB);
    EXPECT_EQ(evaluated, 1);
    EXPECT_NE(GetLogger().BufferedLines().back().find("[leveldb] x 1\n"), std::string::npos);
}

} // namespace
