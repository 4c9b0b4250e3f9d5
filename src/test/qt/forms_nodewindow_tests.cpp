// The node window form as its user meets it before the node window fills
// anything in: the start state of the four pages, the console shortcut, the
// traffic range slider, the peers page's splitter, headings, tables and the
// scrolling detail panel.
#include <test/qt/chain_fixture.h>
#include <test/qt/form_owners.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the node window form through key presses, drags and focus changes, then reads the widgets
// back to see what the form does on its own. The fixture holds one owner with the form set up in
// it; the owner also keeps a list of the slots called, which two tests read to see which signals
// arrived. A test that sends input first shows the window with ShowActive, then brings the page it
// needs to the front with ShowPage, since widgets on a page behind are not visible and have no
// settled layout. InfoValues and DetailValues give the tests their label lists, so the start text,
// retranslation and copying are checked over the same labels.
class NodeWindowForm : public GuiChainTest
{
protected:
    // GoogleTest builds a new fixture object for every test, so texts, models and sizes changed in
    // one test do not reach the next.
    ConsoleOwner owner;

    /** The value labels of the information page and of the peer details. */
    std::vector<QLabel*> InfoValues() const
    {
        const Ui_RPCConsole& u = owner.ui;
        return {u.clientVersion, u.clientUserAgent, u.dataDir, u.blocksDir, u.startupTime, u.networkName, u.numberOfConnections,
                u.numberOfBlocks, u.lastBlockTime, u.mempoolNumberTxs, u.mempoolSize};
    }
    // The list is kept by hand: a label added to the form goes unchecked until it is added here,
    // and the count of 26 asserted in the copying test has to change with it.
    std::vector<QLabel*> DetailValues() const
    {
        const Ui_RPCConsole& u = owner.ui;
        return {u.peerPermissions, u.peerConnectionType, u.peerNetwork, u.peerVersion, u.peerSubversion, u.peerServices, u.peerRelayTxes,
                u.peerHighBandwidth, u.peerHeight, u.peerSyncHeight, u.peerCommonHeight, u.peerConnTime, u.peerLastBlock, u.peerLastTx,
                u.peerLastSend, u.peerLastRecv, u.peerBytesSent, u.peerBytesRecv, u.peerPingTime, u.peerPingWait, u.peerMinPing,
                u.timeoffset, u.peerMappedAS, u.peerAddrRelayEnabled, u.peerAddrProcessed, u.peerAddrRateLimited};
    }
    void ShowPage(QWidget* page)
    {
        owner.ui.tabWidget->setCurrentWidget(page);
        // Switching the page posts layout and show events. They have to run before a caller reads
        // sizes or sends keys, or it would see the geometry from before the switch.
        QApplication::processEvents();
    }
};

/** Selects all of a focused label's text and copies it, as a user would. */
QString SelectAllAndCopy(QLabel* label)
{
    label->setFocus();
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    // The clipboard is shared by the whole application and keeps its old content when a copy
    // fails. Callers clear it first, because otherwise the "N/A" of the label before would pass
    // for a successful copy.
    return QApplication::clipboard()->text();
}

} // namespace

TEST_F(NodeWindowForm, OpensOnTheInformationPageWithTheAlertHiddenAndTheConsoleDisabled)
{
    ASSERT_TRUE(ShowActive(owner));
    EXPECT_EQ(owner.windowTitle(), QStringLiteral("Node window"));
    // isVisible() is false for every child of a window that is not shown, so this says something
    // about the alert label only after ShowActive has succeeded.
    EXPECT_FALSE(owner.ui.label_alerts->isVisible());
    EXPECT_EQ(owner.ui.tabWidget->currentWidget(), owner.ui.tab_info);
    const QStringList tabs{QStringLiteral("&Information"), QStringLiteral("&Console"), QStringLiteral("&Network Traffic"), QStringLiteral("&Peers")};
    // Comparing the counts first also catches a page too many, which the loop over the expected
    // names would not notice.
    ASSERT_EQ(owner.ui.tabWidget->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i) EXPECT_EQ(owner.ui.tabWidget->tabText(i), tabs[i]);
    for (const QLabel* value : InfoValues()) EXPECT_EQ(value->text(), QStringLiteral("N/A")) << value->objectName().toStdString();

    ShowPage(owner.ui.tab_console);
    EXPECT_TRUE(owner.ui.lineEdit->isVisible());
    EXPECT_FALSE(owner.ui.lineEdit->isEnabled());
    EXPECT_FALSE(owner.ui.promptIcon->isEnabled());
    ASSERT_EQ(owner.ui.WalletSelector->count(), 1);
    EXPECT_EQ(owner.ui.WalletSelector->itemText(0), QStringLiteral("(none)"));
    EXPECT_EQ(owner.ui.WalletSelectorLabel->text(), QStringLiteral("Wallet: "));
    // Typing into the disabled command line goes nowhere.
    QTest::keyClicks(owner.ui.lineEdit, QStringLiteral("stop"));
    EXPECT_TRUE(owner.ui.lineEdit->text().isEmpty());
    // Compares the whole log, not just its end. The one entry is the switch to the console, index
    // 1 in the tab order, so neither opening the window nor typing into the disabled line called
    // another recorded slot.
    EXPECT_EQ(Log(owner.calls), "on_tabWidget_currentChanged(1)");
}

TEST_F(NodeWindowForm, RetranslatingPutsBackTheStartTextsAndLeavesTheOwnersRangeAndTotals)
{
    EXPECT_TRUE(owner.ui.lblGraphRange->text().isEmpty());
    EXPECT_TRUE(owner.ui.lblBytesIn->text().isEmpty());
    EXPECT_TRUE(owner.ui.lblBytesOut->text().isEmpty());
    // Overwriting the start text first makes the later check meaningful: a label that
    // retranslateUi() skipped would still read "filled" instead of "N/A".
    for (QLabel* value : InfoValues()) value->setText(QStringLiteral("filled"));
    for (QLabel* value : DetailValues()) value->setText(QStringLiteral("filled"));
    owner.ui.WalletSelector->setItemText(0, QStringLiteral("wallet.dat"));
    owner.ui.lblGraphRange->setText(QStringLiteral("10 min"));
    owner.ui.lblBytesIn->setText(QStringLiteral("1 kB"));
    owner.ui.lblBytesOut->setText(QStringLiteral("2 kB"));

    // Sets the form's own texts again, so values an owner has put into these labels are lost and
    // must be filled in again afterwards. The three labels that start empty are not written, so
    // they keep "10 min", "1 kB" and "2 kB".
    owner.ui.retranslateUi(&owner);
    for (const QLabel* value : InfoValues()) EXPECT_EQ(value->text(), QStringLiteral("N/A")) << value->objectName().toStdString();
    for (const QLabel* value : DetailValues()) EXPECT_EQ(value->text(), QStringLiteral("N/A")) << value->objectName().toStdString();
    EXPECT_EQ(owner.ui.WalletSelector->itemText(0), QStringLiteral("(none)"));
    EXPECT_EQ(owner.ui.lblGraphRange->text(), QStringLiteral("10 min"));
    EXPECT_EQ(owner.ui.lblBytesIn->text(), QStringLiteral("1 kB"));
    EXPECT_EQ(owner.ui.lblBytesOut->text(), QStringLiteral("2 kB"));
}

TEST_F(NodeWindowForm, TextsComeFromTheNodeWindowContextButTheClearShortcutDoesNot)
{
    // A translation that would move the shortcut must not reach it.
    const MarkingTranslator translator(QStringLiteral("RPCConsole"), {{QStringLiteral("Ctrl+L"), QStringLiteral("Ctrl+K")}});
    // The form takes its texts while it is being set up, so this second owner must be built after
    // the translator. The fixture's owner was set up before the translator existed.
    ConsoleOwner translated;
    EXPECT_EQ(translated.windowTitle(), Marked(QStringLiteral("Node window")));
    EXPECT_EQ(translated.ui.tabWidget->tabText(3), Marked(QStringLiteral("&Peers")));
    EXPECT_EQ(translated.ui.peerAddrRateLimited->text(), Marked(QStringLiteral("N/A")));
    EXPECT_EQ(translated.ui.clearButton->toolTip(), Marked(QStringLiteral("Clear console")));
    // The translator has an entry turning Ctrl+L into Ctrl+K. The shortcut staying Ctrl+L shows
    // that the form sets it without asking for a translation.
    EXPECT_EQ(translated.ui.clearButton->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
}

TEST_F(NodeWindowForm, CtrlLClicksTheClearButton)
{
    ASSERT_TRUE(ShowActive(owner));
    // Qt does not fire the shortcut of a button that is not visible, so the console page has to be
    // in front before the key is sent.
    ShowPage(owner.ui.tab_console);
    EXPECT_TRUE(owner.ui.clearButton->text().isEmpty());
    EXPECT_EQ(owner.ui.clearButton->toolTip(), QStringLiteral("Clear console"));
    QSignalSpy clicked(owner.ui.clearButton, &QAbstractButton::clicked);
    // With the focus in the message area, the key can reach the button only as a shortcut, not as
    // a key press on the button itself.
    owner.ui.messagesWidget->setFocus();
    QTest::keyClick(owner.ui.messagesWidget, Qt::Key_L, Qt::ControlModifier);
    // A shortcut works a button through animateClick(), which releases it a moment later, so
    // clicked may not have been emitted when keyClick() returns. wait() runs the event loop until
    // it comes. The count is tested first because wait() looks for a further signal and would time
    // out if the click had already arrived.
    ASSERT_TRUE(clicked.count() == 1 || clicked.wait());
    EXPECT_EQ(clicked.count(), 1);
}

TEST_F(NodeWindowForm, RangeSliderStartsAtSixStopsAtOneAnd288AndPagesByTwelve)
{
    ASSERT_TRUE(ShowActive(owner));
    ShowPage(owner.ui.tab_nettraffic);
    QSlider* slider = owner.ui.sldGraphRange;
    EXPECT_EQ(slider->value(), 6);
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(slider->value(), 18);
    // The first press goes from 18 back to 6. The second asks for 6 - 12 = -6, which the slider
    // clamps to its minimum of 1.
    QTest::keyClick(slider, Qt::Key_PageDown);
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_EQ(slider->value(), 1); // stops at the bottom instead of going below
    QTest::keyClick(slider, Qt::Key_Down);
    EXPECT_EQ(slider->value(), 1);
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(slider->value(), 288);
    // Asks for 288 + 12 = 300 and is clamped to 288. The value does not change, so no valueChanged
    // follows and the last recorded call is still the one made by the End key.
    QTest::keyClick(slider, Qt::Key_PageUp);
    EXPECT_EQ(slider->value(), 288);
    EXPECT_EQ(owner.calls.last(), QStringLiteral("on_sldGraphRange_valueChanged(288)"));
    EXPECT_TRUE(owner.ui.lblGraphRange->text().isEmpty()); // the owner writes the range
    EXPECT_EQ(owner.ui.btnClearTrafficGraph->text(), QStringLiteral("&Reset"));
    EXPECT_EQ(owner.ui.groupBox->title(), QStringLiteral("Totals"));
    EXPECT_EQ(owner.ui.label_16->text(), QStringLiteral("Received"));
    EXPECT_EQ(owner.ui.label_17->text(), QStringLiteral("Sent"));
    EXPECT_TRUE(owner.ui.trafficGraph->isVisible());
}

TEST_F(NodeWindowForm, SplitterDragsCannotCollapseEitherHalf)
{
    // Wide enough for both minimum widths, 400 and 300, with room left over, so the handle can
    // really move in both directions.
    owner.resize(1000, 430);
    ASSERT_TRUE(ShowActive(owner));
    ShowPage(owner.ui.tab_peers);
    QSplitter* splitter = owner.ui.splitter;
    // Handle 0 of a QSplitter is always hidden. Handle 1 is the one between the first and the
    // second widget.
    QSplitterHandle* handle = splitter->handle(1);
    ASSERT_NE(handle, nullptr);
    const QPoint grip = handle->rect().center();

    // The drag goes 2000 pixels, far beyond the window's edge. A half that could collapse would
    // end at width 0; this one stops at its minimum of 400 and the other half takes the remaining
    // width.
    Drag(handle, grip, grip - QPoint(2000, 0));
    EXPECT_EQ(owner.ui.widget_1->width(), 400);
    EXPECT_GE(owner.ui.peersTabRightPanel->width(), 300);

    Drag(handle, handle->rect().center(), handle->rect().center() + QPoint(2000, 0));
    EXPECT_EQ(owner.ui.peersTabRightPanel->width(), 300);
    EXPECT_GE(owner.ui.widget_1->width(), 400);
    EXPECT_TRUE(owner.ui.widget_1->isVisible());
    EXPECT_TRUE(owner.ui.peersTabRightPanel->isVisible());
}

TEST_F(NodeWindowForm, HeadingsBanIsFixedAndUnselectablePeerIsSelectable)
{
    ASSERT_TRUE(ShowActive(owner));
    ShowPage(owner.ui.tab_peers);
    QLabel* ban = owner.ui.banHeading;
    QLabel* peer = owner.ui.peerHeading;
    EXPECT_EQ(ban->text(), QStringLiteral("Banned peers"));
    EXPECT_EQ(peer->text(), QStringLiteral("Select a peer to view detailed information."));
    EXPECT_EQ(ban->height(), 32);
    EXPECT_GE(peer->height(), 32);
    // Extra height goes to whatever may grow. The ban heading must stay at 32, while the peer
    // heading has only a lower bound.
    owner.resize(740, 900);
    QApplication::processEvents();
    EXPECT_EQ(ban->height(), 32);

    Drag(ban, QPoint(1, ban->height() - 4), QPoint(ban->width() - 1, ban->height() - 4));
    EXPECT_FALSE(ban->hasSelectedText());
    const QRect line = peer->fontMetrics().boundingRect(peer->text());
    // Finds the first letter of a line that is centred across the label and stands at its top. In
    // a label 300 wide with a text 200 wide, the drag starts at x = 51 and ends at 151, in the
    // middle of the text. A change of the label's alignment would make it miss.
    const QPoint start((peer->width() - line.width()) / 2 + 1, line.height() / 2 + 1);
    Drag(peer, start, start + QPoint(line.width() / 2, 0));
    EXPECT_TRUE(peer->hasSelectedText());
}

TEST_F(NodeWindowForm, TabAndBacktabLeaveBothTablesInsteadOfWalkingTheirCells)
{
    // The views do not own their models. Both models have several columns, so a table that used
    // Tab to walk its cells would have a next cell to go to, from column 0 to column 1.
    QStandardItemModel peers(3, 4), bans(2, 3);
    owner.ui.peerWidget->setModel(&peers);
    owner.ui.banlistWidget->setModel(&bans);
    ASSERT_TRUE(ShowActive(owner));
    ShowPage(owner.ui.tab_peers);
    for (QTableView* table : {owner.ui.peerWidget, owner.ui.banlistWidget}) {
        SCOPED_TRACE(table->objectName().toStdString());
        table->setFocus();
        table->setCurrentIndex(table->model()->index(0, 0));
        QTest::keyClick(table, Qt::Key_Tab);
        EXPECT_FALSE(table->hasFocus());
        EXPECT_EQ(table->currentIndex().column(), 0);
        // Tab has just moved the focus away, so it is put back before the other direction is
        // tried. Qt reports Shift+Tab as Key_Backtab.
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_FALSE(table->hasFocus());
    }
}

TEST_F(NodeWindowForm, DetailValuesReadNACanBeCopiedNotEditedAndAllScrollIntoViewInALowWindow)
{
    owner.resize(740, 430);
    ASSERT_TRUE(ShowActive(owner));
    ShowPage(owner.ui.tab_peers);
    const std::vector<QLabel*> values = DetailValues();
    ASSERT_EQ(values.size(), 26u);
    for (QLabel* value : values) {
        SCOPED_TRACE(value->objectName().toStdString());
        EXPECT_EQ(value->text(), QStringLiteral("N/A"));
        QApplication::clipboard()->clear();
        EXPECT_EQ(SelectAllAndCopy(value), QStringLiteral("N/A"));
        // All of the text is still selected from the copy. In an editable label the x would
        // replace "N/A" and Backspace would then leave it empty, so an unchanged text rules out
        // both.
        QTest::keyClicks(value, QStringLiteral("x"));
        QTest::keyClick(value, Qt::Key_Backspace);
        EXPECT_EQ(value->text(), QStringLiteral("N/A"));
    }

    // In a 430-pixel window the panel does not fit; the last row is reached
    // by scrolling to the end.
    QScrollArea* area = owner.ui.scrollArea;
    QScrollBar* bar = area->verticalScrollBar();
    // A maximum of 0 would mean that everything fits, and the scrolling checks below would prove
    // nothing.
    ASSERT_GT(bar->maximum(), 0);
    QLabel* last = owner.ui.peerAddrRateLimited;
    // Counts a widget as in view only when its whole rectangle lies inside the viewport. In a
    // viewport 300 high, a label 20 high at y = 290 reaches past the edge and counts as out of
    // view.
    const auto in_view = [&](QWidget* w) {
        const QRect shown(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
        return area->viewport()->rect().contains(shown);
    };
    EXPECT_FALSE(in_view(last));
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(in_view(last));
    EXPECT_TRUE(in_view(owner.ui.peerAddrRateLimitedLabel));
    QTest::keyClick(bar, Qt::Key_Home);
    EXPECT_TRUE(in_view(owner.ui.peerPermissions));
}

TEST_F(NodeWindowForm, InformationValuesCanBeCopiedAndTheAlertStripOnlyByMouse)
{
    ASSERT_TRUE(ShowActive(owner));
    for (QLabel* value : InfoValues()) {
        SCOPED_TRACE(value->objectName().toStdString());
        QApplication::clipboard()->clear();
        EXPECT_EQ(SelectAllAndCopy(value), QStringLiteral("N/A"));
    }
    // Compares the flags for equality rather than testing one bit, so adding keyboard selection
    // would fail here. The strip starts hidden, so its flags are read instead of dragging over it.
    EXPECT_EQ(owner.ui.label_alerts->textInteractionFlags(), Qt::TextSelectableByMouse);
    EXPECT_EQ(owner.ui.openDebugLogfileButton->text(), QStringLiteral("&Open"));
    EXPECT_EQ(owner.ui.labelDebugLogfile->text(), QStringLiteral("Debug log file"));
}
