/*
 * Feeds clock offsets from numbered peers into the process-wide time data and checks the median,
 * the offset taken from it and the warning raised when the median is out of bounds. The fixture
 * resets that state before and after each test and collects the message boxes, so a test adds
 * samples and then reads the offset, the warnings and the boxes. The median filter is also tested
 * alone, and one test forks a child so that a deadlock cannot hang the program.
 */
#include <timedata.h>

#include <util/time.h>
#include <util/ui_signals.h>
#include <warnings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string CLOCK_WARNING =
    "Please check that your computer's date and time are correct! If your clock is wrong, Korvane Raze will not "
    "work properly.";

struct TimeDataTest : ::testing::Test {
    // Filled by the receiver that SetUp connects; GoogleTest builds a new fixture for each test,
    // so it starts empty.
    std::vector<bilingual_str> boxes;
    boost::signals2::scoped_connection conn;
    void SetUp() override
    {
        ResetTimeData();
        SetMaxTimeAdjustment(DEFAULT_MAX_TIME_ADJUSTMENT);
        SetMiscWarning({});
        conn = g_ui_signals.ConnectThreadSafeMessageBox([this](const bilingual_str& m, const std::string& caption, unsigned int style) {
            EXPECT_EQ(caption, "");
            EXPECT_EQ(style, STYLE_WARNING);
            boxes.push_back(m);
            return false;
        });
    }
    void TearDown() override
    {
        // The receiver captures this fixture, so it must be gone before the fixture is.
        conn.disconnect();
        ResetTimeData();
        SetMaxTimeAdjustment(DEFAULT_MAX_TIME_ADJUSTMENT);
        SetMiscWarning({});
        SetMockTime(0);
    }
    /** Samples from peers named by number. */
    static void Add(int first_peer, const std::vector<int64_t>& offsets)
    {
        // Peers get consecutive numbers from first_peer. A later call in the same test must start
        // past the last one used, since a known source is ignored: after three offsets from 1, the
        // next free number is 4.
        for (size_t i = 0; i < offsets.size(); ++i) AddTimeData(first_peer + static_cast<int>(i), offsets[i]);
    }
};

} // namespace

TEST(MedianFilterTest, WindowAndMedian)
{
    // The window holds five values and starts with 15, which counts as a sample: after the input
    // of 20 the median is (15 + 20) / 2, cut to 17.
    CMedianFilter<int64_t> filter(5, 15);
    EXPECT_EQ(filter.median(), 15);
    filter.input(20); // 15 20
    EXPECT_EQ(filter.median(), 17);
    filter.input(30); // 15 20 30
    EXPECT_EQ(filter.median(), 20);
    filter.input(3); // 3 15 20 30
    EXPECT_EQ(filter.median(), 17);
    filter.input(7); // 3 7 15 20 30
    EXPECT_EQ(filter.median(), 15);
    filter.input(18); // 15 dropped: 3 7 18 20 30
    EXPECT_EQ(filter.median(), 18);
    EXPECT_EQ(filter.size(), 5);
    filter.input(0); // 20 dropped: 0 3 7 18 30
    EXPECT_EQ(filter.median(), 7);

    CMedianFilter<int64_t> negative(10, 0);
    for (int64_t v : {-4, -3, -10, 5, 8}) negative.input(v); // -10 -4 -3 0 5 8
    EXPECT_EQ(negative.median(), -1);                        // (-3 + 0) / 2 truncated toward zero
    CMedianFilter<int64_t> trunc(10, -4);
    // The mean of -4 and -3 is -3.5: truncation gives -3, where rounding down would give -4.
    trunc.input(-3);
    EXPECT_EQ(trunc.median(), -3);
}

TEST_F(TimeDataTest, OddSampleCountsSetTheOffset)
{
    SetMockTime(1700000000);
    // With the initial 0 these make four values, one short of the five needed, so there is no
    // median yet and the offset stays 0.
    Add(1, {100, 100, 100});
    EXPECT_EQ(GetTimeOffset(), 0);
    EXPECT_FALSE(GetMedianTimeOffset());
    Add(4, {100}); // 0 100 100 100 100
    EXPECT_EQ(GetTimeOffset(), 100);
    EXPECT_EQ(GetAdjustedTime(), 1700000100);
    EXPECT_EQ(GetMedianTimeOffset(), 100);

    Add(5, {-50}); // six values: the offset stays
    EXPECT_EQ(GetTimeOffset(), 100);
    // Were this sample counted, the next one would make eight values instead of seven.
    AddTimeData(1, -1000); // a known source again: ignored
    Add(6, {-50}); // seven values: -50 -50 0 100 100 100 100
    EXPECT_EQ(GetTimeOffset(), 100);
    Add(7, {-60, -60}); // nine values, median 0
    EXPECT_EQ(GetTimeOffset(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TimeDataTest, MedianOfAnEvenCountIsTruncatedTowardZero)
{
    Add(1, {-4, -3, -10, 5, 8}); // -10 -4 -3 0 5 8
    EXPECT_EQ(GetMedianTimeOffset(), -1);
}

TEST_F(TimeDataTest, OutOfBoundsMedianWarnsOnceWhenNoPeerAgrees)
{
    // The five values 0 5000 5000 5000 5000 have the median 5000, which is beyond the default
    // bound, so the offset is 0 and a warning is raised.
    Add(1, {5000, 5000, 5000, 5000});
    EXPECT_EQ(GetTimeOffset(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].untranslated, CLOCK_WARNING);
    EXPECT_EQ(GetWarnings(false).untranslated, CLOCK_WARNING);
    Add(5, {5000, 5000}); // out of bounds again: nothing more
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(TimeDataTest, APeerThatAgreesSuppressesTheWarning)
{
    // The median is 5000 again, but the peer at 60 is close to the own clock, which speaks against
    // that clock being wrong.
    Add(1, {5000, 5000, 5000, 60}); // 0 60 5000 5000 5000
    EXPECT_EQ(GetTimeOffset(), 0);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(GetWarnings(false).untranslated.empty());
}

TEST_F(TimeDataTest, TheBoundComesFromMaxTimeAdjustment)
{
    SetMaxTimeAdjustment(0);
    Add(1, {10, 10, 10, 10});
    EXPECT_EQ(GetTimeOffset(), 0);
    // The next round uses peers 1 to 4 again, and without the reset they would be ignored as known
    // sources.
    ResetTimeData();
    SetMaxTimeAdjustment(-5); // counts as 0
    Add(1, {10, 10, 10, 10});
    EXPECT_EQ(GetTimeOffset(), 0);
    ResetTimeData();
    SetMaxTimeAdjustment(9000);
    Add(1, {5000, 5000, 5000, 5000});
    EXPECT_EQ(GetTimeOffset(), 5000);
}

TEST_F(TimeDataTest, AtMost200SourcesAreHeard)
{
    for (int peer = 0; peer < 199; ++peer) AddTimeData(peer, 0);
    Add(1000, {300}); // the 200th source is still taken
    // If these 400 peers were heard, their 600 would outnumber all other values and become the
    // median.
    for (int peer = 2000; peer < 2400; ++peer) AddTimeData(peer, 600); // ignored
    EXPECT_EQ(GetTimeOffset(), 0);
    EXPECT_EQ(GetMedianTimeOffset(), 0);
}

TEST_F(TimeDataTest, AddressesOfDifferentTypesAreDifferentSources)
{
    // If the text "1" and the number 1 counted as one source, only two samples would join the
    // initial 0, too few to set an offset of 100.
    AddTimeData(std::string("1"), 100);
    AddTimeData(1, 100);
    AddTimeData(std::string("2"), 100);
    AddTimeData(2, 100);
    EXPECT_EQ(GetTimeOffset(), 100);
}

// Regression: the clock warning used to be raised while the time-data lock
// was held, so a message-box receiver that asked for the adjusted time (as
// the GUI's and the daemon's do through the node) deadlocked the network
// thread. The scenario runs in a child process that the test waits for with
// a deadline, so that a returning deadlock fails the test within seconds.
TEST_F(TimeDataTest, MessageBoxReceiverMayAskForTheTime)
{
    const pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        // A value the receiver cannot see in this scenario, so a receiver that is never called
        // fails the check at the end.
        int64_t seen_offset = -1;
        std::optional<int64_t> seen_median;
        auto reentrant = g_ui_signals.ConnectThreadSafeMessageBox([&](const bilingual_str&, const std::string&, unsigned int) {
            seen_offset = GetTimeOffset();
            seen_median = GetMedianTimeOffset();
            GetAdjustedTime();
            return false;
        });
        Add(1, {-7200, -7200, -7200, -7200});
        reentrant.disconnect();
        // The child leaves by _exit, so it runs neither TearDown nor the remaining tests. The
        // fixture's own receiver was inherited through the fork, so boxes counts the warning here
        // too. The offset is 0 because -7200 is out of bounds, while the median is still reported.
        _exit(seen_offset == 0 && seen_median == -7200 && boxes.size() == 1 ? 0 : 1);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    // WNOHANG makes waitpid return 0 while the child runs, so the loop can watch the deadline; a
    // blocking wait would hang along with a deadlocked child.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        // After SIGKILL the child ends soon, and this blocking wait reaps it so that no zombie
        // remains.
        waitpid(pid, &status, 0);
        FAIL() << "a message-box receiver asking for the time deadlocked";
    }
    ASSERT_EQ(done, pid);
    // False if a signal ended the child, in which case it has no exit status to compare.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the receiver saw the wrong offsets or warning count";
}
