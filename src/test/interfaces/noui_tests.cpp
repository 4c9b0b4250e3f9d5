// The headless handlers: what reaches the log and standard error for each
// style, the no answer to every question, and the switches between the
// console set and the log-only set.
#include <noui.h>

#include <test/validation/log_mark.h>
#include <util/translation.h>
#include <util/ui_signals.h>

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <iostream>
#include <sstream>
#include <string>

// Text sent to the headless handlers is followed to two places, standard error through a swapped
// stream buffer and the log through a mark taken before the call. Two tests call the handler
// functions directly, and the last one goes through g_ui_signals to show which set is connected.
// These three connection objects are declared here so that the fixture can take the handlers off
// again, because the signal table is shared by the whole process. Their types must match the
// definitions they link to.
extern boost::signals2::connection g_noui_message_box_connection;
extern boost::signals2::connection g_noui_question_connection;
extern boost::signals2::connection g_noui_init_message_connection;

namespace {

/** Captures standard error (the C++ stream) for its lifetime. */
class StderrCapture
{
public:
    // Setting the new buffer returns the old one, so one expression both redirects the stream and
    // remembers where to go back.
    StderrCapture() : m_old(std::cerr.rdbuf(m_buffer.rdbuf())) {}
    // Runs before the members are destroyed, so std::cerr never points at a dead buffer.
    ~StderrCapture() { std::cerr.rdbuf(m_old); }
    std::string Text() const { return m_buffer.str(); }

private:
    // Must stay declared above m_old: members are built in this order, and the initialiser of
    // m_old already uses the buffer.
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

/** Leaves the handlers disconnected after each case. */
class NoUITest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Goes back to the console set first, in case a test ended on the log-only one. The three
        // connections below then refer to what is really connected, and dropping them leaves no
        // slot behind.
        noui_Reconnect();
        g_noui_message_box_connection.disconnect();
        g_noui_question_connection.disconnect();
        g_noui_init_message_connection.disconnect();
    }
};

} // namespace

TEST_F(NoUITest, MessageBoxLinesByStyle)
{
    struct Case {
        unsigned int style;
        std::string caption;
        std::string line;
        // False means that the line still reaches standard error but must not appear in the log.
        bool logged;
    };
    // A plain error style gives "Error" and overrides the caption. With the abort button added it
    // no longer matches, so the caption is used, and an empty one leaves ": disk full". The secure
    // flag does not disturb the match: the prefix is still "Error" and only logging stops.
    const std::vector<Case> cases = {
        {STYLE_ERROR, "ignored", "Error: disk full\n", true},
        {STYLE_WARNING, "", "Warning: disk full\n", true},
        {STYLE_INFORMATION, "", "Information: disk full\n", true},
        {STYLE_ERROR | STYLE_BUTTON_ABORT, "", ": disk full\n", true},
        {STYLE_MODAL | STYLE_PARENT_WAIVER | STYLE_ICON_WARNING, "Parent", "Parent: disk full\n", true},
        {STYLE_ERROR | STYLE_SECURE, "", "Error: disk full\n", false},
    };
    for (const Case& c : cases) {
        LogMark mark;
        StderrCapture err;
        EXPECT_FALSE(noui_ThreadSafeMessageBox(bilingual_str{"disk full", "Platte voll"}, c.caption, c.style));
        EXPECT_EQ(err.Text(), c.line) << c.style;
        EXPECT_EQ(mark.Logged(c.line), c.logged) << c.style;
        // Only the untranslated half may be logged, whatever the style.
        EXPECT_FALSE(mark.Logged("Platte voll"));
    }
}

TEST_F(NoUITest, QuestionsReportTheNonInteractiveTextAndAnswerNo)
{
    LogMark mark;
    StderrCapture err;
    // There is nobody to press a key, so the second text is shown in place of the first. The
    // combined style matches no plain one, so the caption "Anchor" becomes the prefix.
    EXPECT_FALSE(noui_ThreadSafeQuestion(Untranslated("Press yes to go on"), "Parent daemon unreachable", "Anchor",
                                         STYLE_MODAL | STYLE_PARENT_WAIVER | STYLE_ICON_WARNING));
    EXPECT_EQ(err.Text(), "Anchor: Parent daemon unreachable\n");
    EXPECT_FALSE(mark.Logged("Press yes"));
}

TEST_F(NoUITest, ConnectedSetAnswersNoAndSwitchesKeepOneSet)
{
    noui_Connect();
    {
        // Each stage has its own block, so its capture ends before the handlers are switched and
        // no output leaks into the next comparison.
        LogMark mark;
        StderrCapture err;
        EXPECT_FALSE(g_ui_signals.CallQuestionSignal(Untranslated("q"), "rebuild?", "", STYLE_ERROR | STYLE_BUTTON_ABORT));
        g_ui_signals.CallInitMessageSignal("Loading block index…");
        // Holds the question alone: the init message raised after it goes to the log and not to
        // standard error.
        EXPECT_EQ(err.Text(), ": rebuild?\n");
        EXPECT_TRUE(mark.Logged("init message: Loading block index…\n"));
    }
    noui_Redirect();
    {
        LogMark mark;
        StderrCapture err;
        EXPECT_FALSE(g_ui_signals.CallMessageBoxSignal(Untranslated("m1"), "Cap", STYLE_ERROR));
        EXPECT_FALSE(g_ui_signals.CallMessageBoxSignal(Untranslated("secret"), "Cap", STYLE_ERROR | STYLE_SECURE));
        EXPECT_FALSE(g_ui_signals.CallQuestionSignal(Untranslated("q"), "ask", "Cap", STYLE_WARNING));
        EXPECT_EQ(err.Text(), "");
        // The log-only set writes the caption as given, even for a plain error style where the
        // console set would write "Error". A secure message leaves no trace in either place.
        EXPECT_TRUE(mark.Logged("Cap: m1\n"));
        EXPECT_TRUE(mark.Logged("Cap: ask\n"));
        EXPECT_FALSE(mark.Logged("secret"));
    }
    noui_Reconnect();
    {
        StderrCapture err;
        g_ui_signals.CallMessageBoxSignal(Untranslated("back"), "", STYLE_WARNING);
        // One slot each: the line comes once.
        EXPECT_EQ(err.Text(), "Warning: back\n");
    }
}
