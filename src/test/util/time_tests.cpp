/*
 * Checks the clock functions under real and mocked time, the conversion of milliseconds to
 * timeval, and the ISO 8601 formatter and parser against known answers and each other. The mock
 * time is shared by the whole process, so the fixture puts it back to 0, the real clock, after
 * each test.
 */
#include <util/time.h>
#include <util/translation.h>

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <limits>

namespace {

class TimeTest : public ::testing::Test
{
protected:
    void TearDown() override { SetMockTime(0); }
};

TEST_F(TimeTest, MockTimeDrivesOnlyTheMockableFamily)
{
    const int64_t real = GetSystemTimeSeconds();
    // The clock may tick between the two readings, hence a tolerance of 2 seconds instead of
    // equality.
    EXPECT_LE(std::abs(GetTimeSeconds() - real), 2);
    EXPECT_LE(std::abs(GetTimeSecondsMockable() - real), 2);
    EXPECT_EQ(GetMockTime(), 0);

    // Five seconds lies so far from the present that each reading shows which clock it came from:
    // the mockable functions scale it to 5'000 ms and so on, while GetTimeMillis and GetTimeMicros
    // stay with the real clock, as does GetSystemTimeSeconds.
    SetMockTime(5);
    EXPECT_EQ(GetMockTime(), 5);
    EXPECT_EQ(GetTimeSeconds(), 5);
    EXPECT_EQ(GetTimeSecondsMockable(), 5);
    EXPECT_EQ(GetTimeMillisMockable(), 5'000);
    EXPECT_EQ(GetTimeMicrosMockable(), 5'000'000);
    EXPECT_EQ(GetTimeNanosMockable(), 5'000'000'000);
    EXPECT_GT(GetTimeMillis(), 1'600'000'000'000);
    EXPECT_GT(GetTimeMicros(), 1'600'000'000'000'000);
    EXPECT_GT(GetSystemTimeSeconds(), 1'600'000'000);

    SetMockTime(0);
    EXPECT_GT(GetTimeSeconds(), 1'600'000'000);
    EXPECT_GT(GetTimeNanosMockable(), int64_t{1'600'000'000} * 1'000'000'000);
}

TEST_F(TimeTest, NegativeMockTimeFromUserIsAnError)
{
    // Regression: a negative -mocktime reached the assertion and aborted.
    SetMockTime(7);
    bilingual_str error;
    // A refused value must leave the earlier mock time of 7 in force, not clear it.
    EXPECT_FALSE(TrySetMockTime(-1, error));
    EXPECT_EQ(error.untranslated, "Mocktime cannot be negative: -1.");
    EXPECT_EQ(GetMockTime(), 7);
    EXPECT_TRUE(TrySetMockTime(0, error));
    EXPECT_EQ(GetMockTime(), 0);
}

TEST_F(TimeTest, SleepAndTimeval)
{
    UninterruptibleSleep(0);
    UninterruptibleSleep(-5);
    UninterruptibleSleep(1000);
    struct Case { int64_t ms; long sec; long usec; };
    // Both fields carry the sign of the input, as division truncates toward zero: -1500 ms gives
    // -1 s and a remainder of -500 ms, which is -500000 us.
    for (const Case& c : {Case{1500, 1, 500000}, Case{-1500, -1, -500000}, Case{0, 0, 0}, Case{999, 0, 999000}}) {
        const timeval tv = MillisecondsToTimeval(c.ms);
        EXPECT_EQ(tv.tv_sec, c.sec) << c.ms;
        EXPECT_EQ(tv.tv_usec, c.usec) << c.ms;
        const timeval tv2 = MillisecondsToTimeval(std::chrono::milliseconds{c.ms});
        EXPECT_EQ(tv2.tv_sec, c.sec);
        EXPECT_EQ(tv2.tv_usec, c.usec);
    }
}

TEST_F(TimeTest, ISO8601Texts)
{
    EXPECT_TRUE(CheckClockEpoch());
    EXPECT_EQ(FormatISO8601DateTime(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(FormatISO8601DateTime(1234567890), "2009-02-13T23:31:30Z");
    EXPECT_EQ(FormatISO8601DateTime(1700000000), "2023-11-14T22:13:20Z");
    EXPECT_EQ(FormatISO8601DateTime(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(FormatISO8601Date(0), "1970-01-01");
    EXPECT_EQ(FormatISO8601Date(1234567890), "2009-02-13");
    // A time whose year cannot be represented gives an empty text.
    EXPECT_EQ(FormatISO8601DateTime(std::numeric_limits<int64_t>::max()), "");
    EXPECT_EQ(FormatISO8601Date(std::numeric_limits<int64_t>::max()), "");
}

TEST_F(TimeTest, ParseISO8601DateTime)
{
    // Zero is both the epoch's own value and the answer to a text that is refused, so a caller
    // cannot tell them apart. A time before 1970 also gives 0, although the formatter writes one
    // for -1.
    struct Case { const char* text; int64_t want; };
    const Case cases[] = {
        {"2000-01-01T00:00:00Z", 946684800},
        {"2009-02-13T23:31:30Z", 1234567890},
        {"2024-02-29T12:00:00Z", 1709208000},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", 0},
        {"", 0},
        {"2000-13-01T00:00:00Z", 0},
        {"2023-02-29T00:00:00Z", 0},
        {"2000-01-01T24:00:00Z", 0},
        {"2000-01-01 00:00:00Z", 0},
        {"2000-1-01T00:00:00Z", 0},
        {"not a date", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseISO8601DateTime(c.text), c.want) << c.text;
    // 951782400 is the leap day 2000-02-29 and 4102444799 the last second of 2099; both must
    // survive the round trip.
    for (int64_t t : {int64_t{1}, int64_t{951782400}, int64_t{4102444799}}) {
        EXPECT_EQ(ParseISO8601DateTime(FormatISO8601DateTime(t)), t);
    }
}

} // namespace
