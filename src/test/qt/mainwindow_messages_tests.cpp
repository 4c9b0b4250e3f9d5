// The main window's messages as the user gets them: the box or
// notification each style gives (title, text, icon, buttons, the answer),
// the parent-chain question's two buttons, node messages relayed from
// another thread with their untranslated text as detail, transaction
// notifications, and the parent-chain indicator and waiting texts for the
// status records a parent daemon can put a node in.
#include <qt/clientmodel.h>
#include <qt/guiutil_widgets.h>
#include <qt/korvanegui.h>
#include <qt/messagestyles.h>
#include <qt/networkstyle.h>
#include <qt/notificator.h>
#include <qt/optionsmodel.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/mainwindow_fixture.h>
#include <test/qt/modalbox.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>

#include <util/translation.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

class MainWindowMessages : public GuiChainTest
{
protected:
    ScriptedNode m_node;
    std::unique_ptr<const PlatformStyle> m_style{MainWindowStyle()};
    std::unique_ptr<const NetworkStyle> m_network{NetworkStyle::forNetwork("regtest")};
};

} // namespace

TEST_F(MainWindowMessages, StyleTable)
{
    RudezuGUI gui(m_node, m_style.get(), m_network.get());
    EXPECT_EQ(gui.windowTitle().toStdString(), "Korvane Raze - [regtest]");
    const unsigned YES_NO = QMessageBox::Yes | QMessageBox::No;
    const struct {
        const char* title;
        unsigned style;
        const char* press;
        const char* window_title;
        const char* text;
        QMessageBox::Icon icon;
        QStringList buttons;
        bool answer;
    } cases[] = {
        {"", STYLE_ERROR, "OK", "Korvane Raze - Error", "Error: <b>disk</b> full", QMessageBox::Critical, {"OK"}, true},
        {"Disk", STYLE_ERROR, "OK", "Korvane Raze - Disk", "<b>disk</b> full", QMessageBox::Critical, {"OK"}, true},
        {"", STYLE_WARNING, "", "Korvane Raze - Warning", "Warning: <b>disk</b> full", QMessageBox::Warning, {"OK"}, false},
        {"", STYLE_MODAL, "OK", "Korvane Raze", "<b>disk</b> full", QMessageBox::Information, {"OK"}, true},
        {"", STYLE_MODAL, "<close>", "Korvane Raze", "<b>disk</b> full", QMessageBox::Information, {"OK"}, false},
        {"", STYLE_MODAL | YES_NO, "Yes", "Korvane Raze", "<b>disk</b> full", QMessageBox::Information, {"Yes", "No"}, false},
        {"Ask", STYLE_MODAL | YES_NO | STYLE_ICON_WARNING, "No", "Korvane Raze - Ask", "<b>disk</b> full", QMessageBox::Warning, {"Yes", "No"}, false},
        {"", STYLE_MODAL | STYLE_BUTTON_OK | STYLE_ICON_ERROR | STYLE_ICON_WARNING, "OK", "Korvane Raze", "<b>disk</b> full", QMessageBox::Critical, {"OK"}, true},
    };
    for (const auto& c : cases) {
        bool ret = !c.answer;
        BoxAnswer answer(c.press);
        gui.message(c.title, "<b>disk</b> full", c.style, &ret, "detail text");
        ASSERT_TRUE(answer.answered) << c.window_title;
        EXPECT_EQ(answer.box.title.toStdString(), c.window_title);
        EXPECT_EQ(answer.box.text.toStdString(), c.text);
        EXPECT_EQ(answer.box.format, Qt::PlainText); // markup shown as typed
        EXPECT_EQ(answer.box.icon, c.icon) << c.window_title;
        EXPECT_EQ(answer.box.detail.toStdString(), "detail text");
        for (const QString& b : c.buttons) EXPECT_TRUE(answer.box.buttons.contains(b)) << b.toStdString();
        EXPECT_EQ(ret, c.answer) << c.window_title;
    }

    // Without the modal bit: notifications (no tray here, so only a
    // critical one reaches the user, as a box).
    const struct {
        unsigned style;
        Notificator::Class cls;
        const char* title;
        const char* text;
        bool box;
    } notes[] = {
        {STYLE_INFORMATION, Notificator::Information, "Korvane Raze - Information", "synced", false},
        {STYLE_ICON_WARNING, Notificator::Warning, "Korvane Raze", "synced", false},
        {STYLE_ICON_ERROR, Notificator::Critical, "Korvane Raze", "synced", true},
    };
    for (const auto& n : notes) {
        BoxAnswer answer("OK");
        gui.message("", "synced", n.style);
        const Notificator::Notification& last = gui.notifications()->lastNotification();
        EXPECT_EQ(last.cls, n.cls);
        EXPECT_EQ(last.title.toStdString(), n.title);
        EXPECT_EQ(last.text.toStdString(), n.text);
        EXPECT_EQ(answer.answered, n.box) << n.title;
        if (n.box) {
            EXPECT_EQ(answer.box.icon, QMessageBox::Critical);
        }
    }
}

// The start-up question: only "Start without following Rudezu" answers
// true; the other button, Escape and the window's close button false.
TEST_F(MainWindowMessages, ParentChainQuestion)
{
    RudezuGUI gui(m_node, m_style.get(), m_network.get());
    const unsigned style = STYLE_PARENT_WAIVER | STYLE_MODAL | STYLE_ICON_WARNING;
    const struct {
        const char* press;
        bool answer;
        const char* screenshot;
    } cases[] = {
        {"Start without following Rudezu", true, "parent_chain_question"},
        {"Close and start Rudezu Raze first", false, ""},
        {"", false, ""},
        {"<close>", false, ""},
    };
    for (const auto& c : cases) {
        bool ret = !c.answer;
        BoxAnswer answer(c.press, c.screenshot);
        gui.message("Rudezu Raze unreachable", "Rudezu Raze did not answer at 127.0.0.1:18443.", style, &ret);
        ASSERT_TRUE(answer.answered);
        EXPECT_EQ(answer.box.title.toStdString(), "Korvane Raze - Rudezu Raze unreachable");
        EXPECT_EQ(answer.box.icon, QMessageBox::Warning);
        EXPECT_EQ(answer.box.format, Qt::PlainText);
        EXPECT_EQ(answer.box.object_name.toStdString(), "parentChainQuestion");
        EXPECT_EQ(answer.box.buttons.size(), 2);
        EXPECT_TRUE(answer.box.buttons.contains("Close and start Rudezu Raze first"));
        EXPECT_TRUE(answer.box.buttons.contains("Start without following Rudezu"));
        EXPECT_EQ(ret, c.answer) << c.press;
    }
    // Without an answer pointer the question still shows and nothing breaks.
    BoxAnswer answer("Start without following Rudezu");
    gui.message("", "text", style);
    EXPECT_TRUE(answer.answered);
}

// The node's callbacks from a node thread: a modal message blocks that
// thread for the user's answer and carries the untranslated text as
// detail when the translation differs; a non-modal one returns at once,
// answers false and arrives later as a notification; the secure bit is
// cleared on the way.
TEST_F(MainWindowMessages, NodeMessagesFromAnotherThread)
{
    RudezuGUI gui(m_node, m_style.get(), m_network.get());
    {
        std::atomic<int> answer{-1};
        BoxAnswer box("OK");
        std::thread node_thread([&] {
            answer = relayMessageBox(&gui, bilingual_str{"Disk space is low!", "Speicherplatz knapp!"}, "",
                                     STYLE_ERROR | STYLE_SECURE);
        });
        ASSERT_TRUE(ProcessEventsUntil([&] { return answer != -1; }));
        node_thread.join();
        EXPECT_EQ(answer, 1);
        ASSERT_TRUE(box.answered);
        EXPECT_EQ(box.box.title.toStdString(), "Korvane Raze - Error");
        EXPECT_EQ(box.box.text.toStdString(), "Error: Speicherplatz knapp!");
        EXPECT_EQ(box.box.detail.toStdString(), "Original message:\nDisk space is low!");
    }
    {
        // The same text untranslated: no detail. On the GUI thread it runs
        // directly.
        BoxAnswer box("OK");
        EXPECT_TRUE(relayMessageBox(&gui, Untranslated("Plain"), "Caption", STYLE_WARNING));
        ASSERT_TRUE(box.answered);
        EXPECT_EQ(box.box.title.toStdString(), "Korvane Raze - Caption");
        EXPECT_EQ(box.box.detail.toStdString(), "");
    }
    {
        const int before = gui.notifications()->notificationCount();
        std::atomic<int> answer{-1};
        std::thread node_thread([&] { answer = relayMessageBox(&gui, Untranslated("Note"), "", STYLE_INFORMATION); });
        node_thread.join();
        EXPECT_EQ(answer, 0);
        ASSERT_TRUE(ProcessEventsUntil([&] { return gui.notifications()->notificationCount() == before + 1; }));
        EXPECT_EQ(gui.notifications()->lastNotification().text.toStdString(), "Note");
    }
    {
        // A question without the modal bit is queued: it still shows, and
        // its answer goes nowhere (the caller has long returned false).
        BoxAnswer box("Start without following Rudezu");
        std::atomic<int> answer{-1};
        std::thread node_thread([&] { answer = relayMessageBox(&gui, Untranslated("Q"), "", STYLE_PARENT_WAIVER); });
        node_thread.join();
        EXPECT_EQ(answer, 0);
        ASSERT_TRUE(ProcessEventsUntil([&] { return box.answered; }));
    }
    // Through the node's own signal table, as node code raises it: the
    // window's handlers answer, and after disconnecting they are gone.
    {
        BoxAnswer box("OK");
        std::atomic<int> answer{-1};
        std::thread node_thread([&] {
            answer = g_ui_signals.CallQuestionSignal(Untranslated("Reindex?"), "reindex", "", STYLE_MODAL | STYLE_BUTTON_OK | STYLE_ICON_WARNING);
        });
        ASSERT_TRUE(ProcessEventsUntil([&] { return answer != -1; }));
        node_thread.join();
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(box.box.text.toStdString(), "Warning: Reindex?");
    }
    gui.disconnectCoreSignals();
    gui.disconnectCoreSignals(); // again, as the destructor does
    {
        BoxAnswer box("OK");
        EXPECT_FALSE(g_ui_signals.CallMessageBoxSignal(Untranslated("gone"), "", STYLE_MODAL));
        QTest::qWait(30);
        EXPECT_FALSE(box.answered);
    }
}

TEST_F(MainWindowMessages, TransactionNotifications)
{
    RudezuGUI gui(m_node, m_style.get(), m_network.get());
    const struct {
        const char* amount;
        const char* label;
        const char* address;
        const char* wallet;
        const char* title;
        const char* text;
    } cases[] = {
        {"1.00 KRV", "", "kx1qaddr", "", "Korvane Raze - Incoming transaction", "Date: d\nAmount: 1.00 KRV\nType: t\nAddress: kx1qaddr\n"},
        {"-2.50 KRV", "", "kx1qaddr", "", "Korvane Raze - Sent transaction", "Date: d\nAmount: -2.50 KRV\nType: t\nAddress: kx1qaddr\n"},
        // A label hides the address; with one wallet its name is left out.
        {"3 KRV", "Rent", "kx1qaddr", "main", "Korvane Raze - Incoming transaction", "Date: d\nAmount: 3 KRV\nType: t\nLabel: Rent\n"},
        {"3 KRV", "", "", "", "Korvane Raze - Incoming transaction", "Date: d\nAmount: 3 KRV\nType: t\n"},
    };
    for (const auto& c : cases) {
        gui.incomingTransaction("d", c.amount, "t", c.address, c.label, c.wallet);
        const Notificator::Notification& last = gui.notifications()->lastNotification();
        EXPECT_EQ(last.cls, Notificator::Information);
        EXPECT_EQ(last.title.toStdString(), c.title);
        EXPECT_EQ(last.text.toStdString(), c.text);
    }
}

// The choice of waiting text at its edges: 300 s after the last block, and
// a header that passed the node's checks 600 s ago still counting as recent.
TEST(ParentChainWaitChoice, EdgesOfTheBlockAndHeaderAges)
{
    constexpr int64_t NOW = 1'800'000'000;
    using W = ParentChainWait;
    const struct {
        const char* name;
        int64_t block_age; // -1: no block yet
        bool validate;
        bool anchor_ok;
        bool no_connection;
        int64_t header_age; // -1: no header passed yet
        W expected;
    } cases[] = {
        {"299 s after the last block: nothing yet", 299, true, false, true, -1, W::None},
        {"at 300 s the daemon failing gives the connection text", 300, true, false, true, -1, W::Connection},
        {"no block yet: nothing", -1, true, false, true, -1, W::None},
        {"the anchor check not settled gives the settling text", 300, true, false, false, -1, W::Settling},
        {"the tip's anchor passing: nothing", 900, true, true, false, -1, W::None},
        {"not validating: nothing", 900, false, true, false, -1, W::None},
        {"a header 600 s ago counts as recent", 900, true, false, true, 600, W::Settling},
        {"a header 601 s ago does not", 900, true, false, true, 601, W::Connection},
        {"a recent header settles even with the tip's anchor passing", 900, true, true, false, 10, W::Settling},
        {"a header 601 s ago and the anchor passing: nothing", 900, true, true, false, 601, W::None},
        {"a recent header without validation: nothing", 900, false, true, false, 10, W::None},
        {"a recent header before the wait is due: nothing", 299, true, false, true, 10, W::None},
    };
    for (const auto& c : cases) {
        interfaces::ParentChainStatus status;
        status.validate_anchor = c.validate;
        status.anchor_ok = c.anchor_ok;
        status.anchor_no_connection = c.no_connection;
        status.last_good_header_time = c.header_age < 0 ? 0 : NOW - c.header_age;
        const int64_t last_block = c.block_age < 0 ? 0 : NOW - c.block_age;
        EXPECT_EQ(ParentChainWaitDue(NOW, last_block), c.block_age >= 300) << c.name;
        EXPECT_EQ(ChooseParentChainWait(NOW, last_block, status), c.expected) << c.name;
    }
}

// The indicator and the details box for a node that does not follow the
// parent chain, and the waiting texts by the status record and the time
// since the last block.
TEST_F(MainWindowMessages, ParentChainIndicatorAndWaitingTexts)
{
    OptionsModel options;
    ClientModel model(m_node, &options);
    RudezuGUI gui(m_node, m_style.get(), m_network.get());
    auto* indicator = gui.findChild<GUIUtil::ClickableLabel*>("parentChainStatusIcon");
    auto* label = gui.findChild<QLabel*>("progressBarLabel");
    auto* blocks = gui.findChild<GUIUtil::ClickableLabel*>("blocksStatusIcon");
    ASSERT_TRUE(indicator && label && blocks);

    // Started with -validateanchor=0: the indicator, nothing taken on trust.
    interfaces::ParentChainStatus off;
    off.validate_anchor = false;
    m_node.parent_chain_check_off = true;
    m_node.parent_chain_status = off;
    gui.setClientModel(&model, nullptr);
    gui.show();
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->iconFile().toStdString(), ":/icons/warning");
    EXPECT_EQ(indicator->toolTip().toStdString(),
              "This node is not following the Rudezu chain.<br>Rudezu reorganisations, and the block checks that depend "
              "on them, are taken on trust from the other Korvane nodes it connects to.<br><br>Click for details.");
    {
        BoxAnswer box("OK", "parent_chain_details");
        QTest::mouseClick(indicator, Qt::LeftButton);
        ASSERT_TRUE(box.answered);
        EXPECT_EQ(box.box.title.toStdString(), "Korvane Raze - Not following the Rudezu chain");
        EXPECT_EQ(box.box.icon, QMessageBox::Warning);
        EXPECT_TRUE(box.box.text.startsWith("This node is configured to run without a Rudezu connection (validateanchor=0).\n\n"));
        EXPECT_TRUE(box.box.text.contains("So far nothing has had to be taken on trust beyond the usual"));
        EXPECT_TRUE(box.box.text.contains("Remove validateanchor=0 from the configuration and restart with Rudezu Raze running"));
    }

    // Started without the parent by the user's choice; 3 blocks taken on
    // trust; then the daemon is back: the box once, the tool tip stays.
    interfaces::ParentChainStatus waived = off;
    waived.unvalidated_by_prompt = true;
    waived.unverified_escaping_stalls = 3;
    waived.last_unverified_escaping_stall = 41;
    m_node.parent_chain_status = waived;
    gui.updateParentChainStatus();
    EXPECT_TRUE(indicator->toolTip().contains("<br><br>3 block(s) were accepted without being able to check the Rudezu "
                                              "evidence behind them (most recently at height 41)."));
    EXPECT_FALSE(indicator->toolTip().contains("can be reached again"));
    {
        BoxAnswer box("OK");
        QTest::mouseClick(indicator, Qt::LeftButton);
        ASSERT_TRUE(box.answered);
        EXPECT_TRUE(box.box.text.startsWith("Rudezu Raze could not be reached when Korvane started, and you chose to start anyway."));
        EXPECT_TRUE(box.box.text.contains("3 block(s) have been accepted without being able to check the Rudezu evidence "
                                          "behind them, most recently at height 41."));
        EXPECT_TRUE(box.box.text.contains("Restart Korvane with Rudezu Raze running to check anchors again."));
    }
    waived.parent_back_online = true;
    m_node.parent_chain_status = waived;
    {
        BoxAnswer box("OK");
        gui.updateParentChainStatus();
        ASSERT_TRUE(box.answered);
        EXPECT_EQ(box.box.title.toStdString(), "Korvane Raze - Rudezu Raze can be reached again");
        EXPECT_EQ(box.box.icon, QMessageBox::Information);
        EXPECT_TRUE(box.box.text.endsWith("\n\nRestart Korvane to start checking again."));
    }
    EXPECT_TRUE(indicator->toolTip().contains("Rudezu Raze can be reached again: restart Korvane to check anchors again."));
    {
        BoxAnswer box("OK");
        gui.updateParentChainStatus(); // once per window
        QTest::qWait(50);
        EXPECT_FALSE(box.answered);
    }

    // Waiting texts: validation on, the tip's anchor failing.
    m_node.parent_chain_check_off = false;
    const auto block_aged = [&](int64_t age) {
        gui.setNumBlocks(1, QDateTime::currentDateTime().addSecs(-age), 1.0, false, SynchronizationState::POST_INIT);
    };
    const char* const connection = "Waiting for the Rudezu connection…";
    const char* const settling = "Waiting for the Rudezu network to settle…";
    const struct {
        bool validate;
        bool anchor_ok;
        bool no_connection;
        int64_t age;
        int64_t header_age; // 0: no header passed the checks yet
        const char* text;
    } waits[] = {
        {true, false, true, 300, 0, connection},
        {true, false, true, 298, 0, ""},
        {true, false, false, 400, 0, settling},
        {true, true, false, 900, 0, ""},
        {false, true, false, 900, 0, ""},
        // Headers still pass the node's checks: the parent is settling.
        {true, false, true, 900, 100, settling},
        {true, false, true, 900, 900, connection},
    };
    for (const auto& w : waits) {
        interfaces::ParentChainStatus status;
        status.validate_anchor = w.validate;
        status.anchor_ok = w.anchor_ok;
        status.anchor_no_connection = w.no_connection;
        if (w.header_age > 0) status.last_good_header_time = QDateTime::currentSecsSinceEpoch() - w.header_age;
        m_node.parent_chain_status = status;
        block_aged(w.age);
        label->setText("before");
        gui.updateParentChainStatus();
        if (*w.text) {
            EXPECT_EQ(label->text().toStdString(), w.text) << w.age;
            EXPECT_TRUE(label->isVisible());
            EXPECT_EQ(blocks->toolTip(), label->toolTip());
            EXPECT_TRUE(label->toolTip().startsWith(w.text == connection ? "New blocks are paused because" : "Korvane records its history"));
        } else {
            EXPECT_EQ(label->text().toStdString(), "before") << w.age;
            EXPECT_FALSE(label->isVisible()) << w.age; // the bar is hidden: so is the label
        }
    }

    // Detached: the timer stops, and the status is not read.
    gui.setClientModel(nullptr);
    const int calls = m_node.parent_status_calls;
    gui.updateParentChainStatus();
    EXPECT_EQ(m_node.parent_status_calls, calls);
}
