// The UI signal table: answers of the two boolean signals (the last slot
// wins, false with none), connection order, disconnection, pass-through of
// arguments, and the start-up error and warning reports.
#include <util/translation.h>
#include <util/ui_signals.h>

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using boost::signals2::scoped_connection;

// Slots are connected to the process-wide g_ui_signals, signals are raised through its Call
// functions, and what the slots saw is compared with what was sent. Scoped connections remove the
// slots at the end of each test or loop pass, which matters because the table outlives them and
// the slots refer to local variables. The checks with no slot connected depend on that clean-up.
// The start-up reports are tested through the message box signal they raise.
TEST(UISignalTable, BooleanSignalsAnswerWithTheLastSlotAndFalseWithNone)
{
    // Holds only while no other code in the process has a slot on these signals.
    EXPECT_FALSE(g_ui_signals.CallMessageBoxSignal(Untranslated("m"), "", STYLE_ERROR));
    EXPECT_FALSE(g_ui_signals.CallQuestionSignal(Untranslated("m"), "n", "", STYLE_ERROR));
    EXPECT_FALSE(ShowInitError(Untranslated("e")));

    struct Case {
        std::vector<bool> answers;
        bool combined;
    };
    // The first two rows rule out other ways of combining: true then false gives false, so it is
    // not "any", and false then true gives true, so it is neither "all" nor "the first".
    for (const Case& c : std::vector<Case>{{{true, false}, false}, {{false, true}, true}, {{true}, true}}) {
        std::vector<int> order;
        // Declared after the order list and so destroyed before it: the slots are gone before the
        // list they write to, and the next row starts with none.
        std::vector<scoped_connection> boxes, questions;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            const bool answer = c.answers[i];
            // The index and the answer are captured by value, because the loop variables are gone
            // by the time the signal is raised.
            boxes.emplace_back(g_ui_signals.ConnectThreadSafeMessageBox([&order, i, answer](const bilingual_str&, const std::string&, unsigned int) {
                order.push_back(int(i));
                return answer;
            }));
            questions.emplace_back(g_ui_signals.ConnectThreadSafeQuestion(
                [answer](const bilingual_str&, const std::string&, const std::string&, unsigned int) { return answer; }));
        }
        EXPECT_EQ(g_ui_signals.CallMessageBoxSignal(Untranslated("m"), "c", STYLE_WARNING), c.combined);
        EXPECT_EQ(g_ui_signals.CallQuestionSignal(Untranslated("m"), "n", "c", STYLE_WARNING), c.combined);
        std::vector<int> want;
        for (size_t i = 0; i < c.answers.size(); ++i) want.push_back(int(i));
        // Every slot ran, in connection order, although only the last answer counted: two slots
        // give 0, 1. This must be compared before the error report below, which raises the same
        // signal and would append to the list again.
        EXPECT_EQ(order, want);
        // The report of a failing step is false whatever the answer.
        EXPECT_FALSE(ShowInitError(Untranslated("e")));
    }
}

TEST(UISignalTable, InitReportsUseEmptyCaptionsAndTheirStyles)
{
    struct Shown {
        std::string text, caption;
        unsigned int style;
    };
    std::vector<Shown> shown;
    scoped_connection c = g_ui_signals.ConnectThreadSafeMessageBox([&](const bilingual_str& m, const std::string& caption, unsigned int style) {
        // Joining both halves of the text with a bar checks in one string that neither is lost or
        // swapped. The slot answers true, yet the error report still returns false.
        shown.push_back({m.untranslated + "|" + m.translated, caption, style});
        return true;
    });
    EXPECT_FALSE(ShowInitError(bilingual_str{"u", "t"}));
    ShowInitWarning(bilingual_str{"w", "x"});
    // Stops the test when a report is missing, since both entries are read by index.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "u|t");
    EXPECT_EQ(shown[0].caption, "");
    // Literal numbers pin the flag bits, so a renumbered constant is noticed here even if all its
    // users change with it.
    EXPECT_EQ(shown[0].style, 0x10000402u);
    EXPECT_EQ(shown[1].text, "w|x");
    EXPECT_EQ(shown[1].style, 0x10000401u);
    // Differs from the style of the error report by 0x40000 alone.
    EXPECT_EQ(STYLE_ERROR | STYLE_BUTTON_ABORT, 0x10040402u);
    EXPECT_EQ(STYLE_MODAL | STYLE_PARENT_WAIVER | STYLE_ICON_WARNING, 0x30000001u);
}

TEST(UISignalTable, DisconnectedSlotsStopWhileOthersGoOn)
{
    int first = 0, second = 0;
    // A plain connection does not end with its scope, so it has to be dropped by hand before the
    // counter it refers to goes away. The second one is scoped and stays connected for both
    // raises.
    boost::signals2::connection a = g_ui_signals.ConnectNotifyAlertChanged([&] { ++first; });
    scoped_connection b = g_ui_signals.ConnectNotifyAlertChanged([&] { ++second; });
    g_ui_signals.CallAlertChangedSignal();
    a.disconnect();
    g_ui_signals.CallAlertChangedSignal();
    // The first slot saw only the raise before the disconnect, while the second saw both.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST(UISignalTable, EverySignalPassesItsArgumentsThrough)
{
    std::vector<std::string> seen;
    // A made-up address that is never dereferenced. The slots only compare it, which is enough to
    // show that the pointer passes unchanged.
    const CBlockIndex* fake = reinterpret_cast<const CBlockIndex*>(0x10);
    std::vector<scoped_connection> conns;
    conns.emplace_back(g_ui_signals.ConnectInitMessage([&](const std::string& m) { seen.push_back("init " + m); }));
    conns.emplace_back(g_ui_signals.ConnectInitWallet([&] { seen.push_back("wallet"); }));
    conns.emplace_back(g_ui_signals.ConnectNotifyNumConnectionsChanged([&](int n) { seen.push_back("conns " + std::to_string(n)); }));
    conns.emplace_back(g_ui_signals.ConnectNotifyNetworkActiveChanged([&](bool a) { seen.push_back(a ? "active" : "inactive"); }));
    conns.emplace_back(g_ui_signals.ConnectShowProgress(
        [&](const std::string& t, int p, bool r) { seen.push_back("progress " + t + " " + std::to_string(p) + (r ? " r" : "")); }));
    conns.emplace_back(g_ui_signals.ConnectNotifyBlockTip([&](SynchronizationState s, const CBlockIndex* i) {
        // Null, the expected pointer and anything else give three different texts, so a wrong
        // pointer shows up as a question mark.
        seen.push_back("block " + std::to_string(int(s)) + (i == nullptr ? " null" : i == fake ? " fake" : " ?"));
    }));
    conns.emplace_back(g_ui_signals.ConnectNotifyHeaderTip([&](SynchronizationState s, const CBlockIndex* i) {
        seen.push_back("header " + std::to_string(int(s)) + (i == fake ? " fake" : " ?"));
    }));
    conns.emplace_back(g_ui_signals.ConnectBannedListChanged([&] { seen.push_back("banned"); }));

    g_ui_signals.CallInitMessageSignal("Loading");
    g_ui_signals.CallInitWalletSignal();
    g_ui_signals.CallNumConnectionsChangedSignal(8);
    g_ui_signals.CallNetworkActiveChangedSignal(false);
    g_ui_signals.CallShowProgressSignal("Verifying", 40, true);
    g_ui_signals.CallBlockTipSignal(SynchronizationState::POST_INIT, nullptr);
    g_ui_signals.CallHeaderTipSignal(SynchronizationState::INIT_DOWNLOAD, fake);
    g_ui_signals.CallBannedListChangedSignal();
    // One list for all signals also proves that raising one does not trigger another, as an extra
    // entry would break the comparison. The states appear as their numbers, 2 for POST_INIT and 1
    // for INIT_DOWNLOAD.
    EXPECT_EQ(seen, (std::vector<std::string>{"init Loading", "wallet", "conns 8", "inactive", "progress Verifying 40 r", "block 2 null",
                                              "header 1 fake", "banned"}));
}

TEST(UISignalTable, AThrowingSlotStopsTheRaiseAndReachesTheRaiser)
{
    int after = 0;
    // Connected first and so called first. Its exception leaves through the raising call, and the
    // second slot, though connected, is not reached.
    scoped_connection a = g_ui_signals.ConnectInitMessage([](const std::string&) { throw std::runtime_error("slot failed"); });
    scoped_connection b = g_ui_signals.ConnectInitMessage([&](const std::string&) { ++after; });
    EXPECT_THROW(g_ui_signals.CallInitMessageSignal("x"), std::runtime_error);
    EXPECT_EQ(after, 0);
}
