// Logging timers: start and end lines, units, categories.
#include <logging/timer.h>
#include <util/time.h>

#include <gtest/gtest.h>

namespace {
/** The lines buffered since `before` lines were there. */
std::vector<std::string> NewLines(size_t before)
{
    const auto lines = GetLogger().BufferedLines();
    return std::vector<std::string>(lines.begin() + long(std::min(before, lines.size())), lines.end());
}
bool EndsWith(const std::string& s, const std::string& tail) { return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0; }
} // namespace

TEST(LogTimerTest, LinesUnitsAndCategories)
{
    SetMockTime(1700000000);
    size_t before = GetLogger().BufferedLines().size();
    {
        LogTimerMillis timer("FlushStateToDisk", "write block index to disk", -1);
    }
    auto lines = NewLines(before);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[0], "FlushStateToDisk: write block index to disk started\n")) << lines[0];
    EXPECT_TRUE(EndsWith(lines[1], "FlushStateToDisk: write block index to disk completed (0.00ms)\n")) << lines[1];

    before = GetLogger().BufferedLines().size();
    {
        LogTimerSeconds timer("DumpAnchors", "Flush 2 addresses", -1, false);
    }
    lines = NewLines(before);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[1], "DumpAnchors: completed (0.00s)\n")) << lines[1];

    // A disabled category writes nothing.
    GetLogger().DisableCategory(BCLog::BENCH);
    before = GetLogger().BufferedLines().size();
    {
        LogTimerMillis timer("FlushStateToDisk", "unlink pruned files", BCLog::BENCH);
    }
    EXPECT_TRUE(NewLines(before).empty());
    SetMockTime(0);
}
