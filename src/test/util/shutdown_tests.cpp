/*
 * Tests the process-wide shutdown request and the paths that report fatal errors to the user. A
 * request sets a flag that wakes waiters and that an abort clears; AbortNode raises the same flag
 * after recording a warning, logging and showing a message box. Message boxes go through a global
 * signal, to which the tests connect their own receivers.
 */
#include <shutdown.h>

#include <logging.h>
#include <util/ui_signals.h>
#include <warnings.h>

#include <test/util/log_capture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {
// The shutdown flag, the warning and the translation function are global, so they are reset after
// each test to keep one test from affecting the next.
struct ShutdownTest : ::testing::Test {
    void TearDown() override
    {
        AbortShutdown();
        SetMiscWarning({});
        G_TRANSLATION_FUN = nullptr;
    }
};

// Holds copies of what a message box was given, since the receiver gets the message and caption by
// reference.
struct Shown {
    bilingual_str message;
    std::string caption;
    unsigned int style;
};
} // namespace

TEST_F(ShutdownTest, RequestWaitAndAbort)
{
    EXPECT_TRUE(PrepareShutdownWait());
    AbortShutdown(); // nothing pending: no wait, flag stays clear
    EXPECT_FALSE(ShutdownRequested());

    StartShutdown();
    // A repeated request must not pile up: the single abort below has to clear both.
    StartShutdown();
    EXPECT_TRUE(ShutdownRequested());
    WaitForShutdown(); // returns at once: already requested

    AbortShutdown();
    EXPECT_FALSE(ShutdownRequested());

    // A request from another thread wakes a waiter.
    std::thread requester([] { StartShutdown(); });
    // The request may arrive before or after this wait begins; it must return in both cases.
    WaitForShutdown();
    EXPECT_TRUE(ShutdownRequested());
    requester.join();
}

TEST_F(ShutdownTest, AbortNodeWarnsLogsShowsAndRequestsShutdown)
{
    std::vector<Shown> shown;
    auto conn = g_ui_signals.ConnectThreadSafeMessageBox(
        [&](const bilingual_str& m, const std::string& c, unsigned int s) {
            shown.push_back({m, c, s});
            return true;
        });

    // The result is false although the receiver answers true.
    EXPECT_FALSE(AbortNode("disk write failed"));
    EXPECT_EQ(GetWarnings(false), Untranslated("disk write failed"));
    EXPECT_TRUE(TestLog().Has("*** disk write failed"));
    EXPECT_TRUE(ShutdownRequested());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, Untranslated("A fatal internal error occurred, see debug.log for details"));
    EXPECT_EQ(shown[0].caption, "");
    EXPECT_EQ(shown[0].style, STYLE_ERROR);

    AbortShutdown();
    // Marks translated text with a prefix, which shows that the default message passes through the
    // translation function.
    G_TRANSLATION_FUN = [](const char* text) { return std::string("T:") + text; };
    EXPECT_FALSE(AbortNode("again"));
    EXPECT_EQ(shown.back().message.translated, "T:A fatal internal error occurred, see debug.log for details");

    // A user message is shown as it is; only its untranslated text counts.
    EXPECT_FALSE(AbortNode("m", bilingual_str{"Disk full", "Platte voll"}));
    EXPECT_EQ(shown.back().message, (bilingual_str{"Disk full", "Platte voll"}));
    // With an empty untranslated text the message counts as not given, so the generic one is shown
    // despite the translation.
    EXPECT_FALSE(AbortNode("m", bilingual_str{"", "nur übersetzt"}));
    EXPECT_EQ(shown.back().message.untranslated, "A fatal internal error occurred, see debug.log for details");
    // The receiver refers to the local vector, so it is disconnected before that vector goes away.
    conn.disconnect();
}

TEST(UiSignalsTest, AnswerIsTheLastReceiversOrFalse)
{
    // No receiver is connected here, so there is no answer and the result falls back to false.
    EXPECT_FALSE(g_ui_signals.CallMessageBoxSignal(Untranslated("nobody listens"), "", STYLE_WARNING));
    auto yes = g_ui_signals.ConnectThreadSafeMessageBox([](const bilingual_str&, const std::string&, unsigned int) { return true; });
    EXPECT_TRUE(g_ui_signals.CallMessageBoxSignal(Untranslated("q"), "", STYLE_WARNING));
    EXPECT_FALSE(ShowInitError(Untranslated("error"))); // whatever the answer
    yes.disconnect();
}
