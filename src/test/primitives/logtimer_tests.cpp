// Logging timers: start and end lines, units, categories.
#include <logging/timer.h>
#include <util/time.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

namespace {
/** The lines buffered since the mark `before`. */
std::vector<std::string> NewLines(uint64_t before) { return LogCapture(before).Lines(); }
// The size test must come first: for a line shorter than the tail, the unsigned subtraction would
// wrap and compare would throw std::out_of_range.
bool EndsWith(const std::string& s, const std::string& tail) { return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0; }
} // namespace

TEST(LogTimerTest, LinesUnitsAndCategories)
{
    // A fixed mock clock makes the start and end readings equal, so the durations can be matched
    // as exact text.
    SetMockTime(1700000000);
    uint64_t before = GetLogger().BufferedLineMark();
    {
        // The inner scope matters: the completed line is written when the timer is destroyed, so
        // the lines are read after the brace.
        LogTimerMillis timer("FlushStateToDisk", "write block index to disk", -1);
    }
    auto lines = NewLines(before);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[0], "FlushStateToDisk: write block index to disk started\n")) << lines[0];
    EXPECT_TRUE(EndsWith(lines[1], "FlushStateToDisk: write block index to disk completed (0.00ms)\n")) << lines[1];

    before = GetLogger().BufferedLineMark();
    {
        // With the last argument false, the completed line leaves out the message and keeps only
        // the prefix and duration.
        LogTimerSeconds timer("DumpAnchors", "Flush 2 addresses", -1, false);
    }
    lines = NewLines(before);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[1], "DumpAnchors: completed (0.00s)\n")) << lines[1];

    // A disabled category writes nothing.
    GetLogger().DisableCategory(BCLog::BENCH);
    before = GetLogger().BufferedLineMark();
    {
        LogTimerMillis timer("FlushStateToDisk", "unlink pruned files", BCLog::BENCH);
    }
    EXPECT_TRUE(NewLines(before).empty());
    SetMockTime(0);
}
