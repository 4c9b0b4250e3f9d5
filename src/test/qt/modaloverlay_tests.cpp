// The synchronisation overlay as the user reads it: blocks left or the
// header-sync text, the newest block's date, the progress and the time
// left, by the headers and tips it was given; showing, hiding and the
// user's dismissal; the layer parked below its parent while hidden. Random
// tips and headers (any height, any time, invalid dates) never crash it
// and keep its sample list bounded.
#include <qt/forms/ui_modaloverlay.h>
#include <qt/modaloverlay.h>
#include <test/qt/chain_fixture.h>
#include <test/qt/regtest_node.h>
#include <test/qt/screenshot.h>

#include <chainparams.h>
#include <random.h>

#include <QDateTime>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace {

class ModalOverlayTest : public GuiChainTest
{
protected:
    QWidget m_parent;
    void SetUp() override
    {
        GuiChainTest::SetUp();
        m_parent.resize(700, 500);
    }
    static QString Text(const QLabel* label) { return label->text(); }
};

QDateTime SecondsAgo(int64_t seconds)
{
    return QDateTime::currentDateTime().addSecs(-seconds);
}

} // namespace

TEST_F(ModalOverlayTest, TextsByHeadersAndTips)
{
    ModalOverlay overlay(/*walletEnabled=*/false, &m_parent);
    const Ui::ModalOverlay& ui = overlay.form();
    // Without a wallet the layer explains the node's sync alone.
    EXPECT_TRUE(ui.infoText->isHidden());
    EXPECT_EQ(ui.infoTextStrong->text().toStdString(),
              "Korvane Raze is currently syncing.  It will download headers and blocks from peers and validate them "
              "until reaching the tip of the block chain.");

    // The first tip: one sample, the time left untouched.
    const QString initial_left = Text(ui.expectedTimeLeft);
    overlay.updateTip(10, SecondsAgo(7200), 0.123456);
    EXPECT_EQ(Text(ui.expectedTimeLeft), initial_left);
    EXPECT_EQ(Text(ui.percentageProgress).toStdString(), "12.35%");
    EXPECT_EQ(Text(ui.newestBlockDate), SecondsAgo(7200).toString());

    // A fresh best header 100 above: blocks left, and with the height not
    // advancing since the chosen sample the time left is "unknown".
    overlay.updateBestHeader(110, SecondsAgo(0));
    overlay.updateTip(10, SecondsAgo(7200), 0.2);
    EXPECT_EQ(Text(ui.numberOfBlocksLeft).toStdString(), "100");
    EXPECT_EQ(Text(ui.expectedTimeLeft).toStdString(), "unknown");
    // All samples younger than a minute: the oldest counts; progress gives
    // a time.
    QTest::qWait(20);
    overlay.updateTip(60, SecondsAgo(3600), 0.5);
    EXPECT_EQ(Text(ui.numberOfBlocksLeft).toStdString(), "50");
    EXPECT_NE(Text(ui.expectedTimeLeft).toStdString(), "unknown");
    // A lower header changes nothing.
    overlay.updateBestHeader(50, SecondsAgo(0));
    overlay.updateTip(61, SecondsAgo(3500), 0.5);
    EXPECT_EQ(Text(ui.numberOfBlocksLeft).toStdString(), "49");
    // The tip at the best header: 0 left, the time left kept.
    const QString before = Text(ui.expectedTimeLeft);
    overlay.updateTip(110, SecondsAgo(0), 1.0);
    EXPECT_EQ(Text(ui.numberOfBlocksLeft).toStdString(), "0");
    EXPECT_EQ(Text(ui.expectedTimeLeft), before);
    // A tip above the best header: headers still arriving.
    overlay.updateTip(111, SecondsAgo(0), 1.0);
    EXPECT_TRUE(Text(ui.numberOfBlocksLeft).startsWith("Unknown. Syncing Headers (110, ")) << Text(ui.numberOfBlocksLeft).toStdString();
    EXPECT_EQ(Text(ui.expectedTimeLeft).toStdString(), "Unknown…");
}

TEST_F(ModalOverlayTest, HeaderSyncText)
{
    ModalOverlay overlay(false, &m_parent);
    const Ui::ModalOverlay& ui = overlay.form();
    const int64_t spacing = Params().GetConsensus().pow_target_spacing;
    ASSERT_GT(spacing, 0);
    // An old best header: many headers still to come, from a start equal to
    // the best height: 0.0%.
    overlay.updateBestHeader(1000, SecondsAgo(spacing * 500));
    EXPECT_EQ(Text(ui.numberOfBlocksLeft).toStdString(), "Unknown. Syncing Headers (1000, 0.0%)…");
    overlay.updateTip(10, SecondsAgo(spacing * 5000), 0.0);
    EXPECT_EQ(Text(ui.expectedTimeLeft).toStdString(), "Unknown…");
    // Later headers move the percentage from the recorded start.
    overlay.updateBestHeader(1400, SecondsAgo(spacing * 100));
    const QString text = Text(ui.numberOfBlocksLeft);
    EXPECT_TRUE(text.startsWith("Unknown. Syncing Headers (1400, ")) << text.toStdString();
    EXPECT_FALSE(text.contains("(1400, 0.0%)")) << text.toStdString();
    // A fresh header with no estimate left: the blocks left.
    overlay.updateBestHeader(1500, SecondsAgo(0));
    overlay.updateTip(1480, SecondsAgo(0), 0.9);
    EXPECT_EQ(Text(ui.numberOfBlocksLeft).toStdString(), "20");
}

TEST_F(ModalOverlayTest, ShowHideAndTheUsersDismissal)
{
    ModalOverlay overlay(false, &m_parent);
    m_parent.show();
    QSignalSpy triggered(&overlay, &ModalOverlay::triggered);
    EXPECT_FALSE(overlay.isLayerVisible());
    overlay.showOrHide(/*hide=*/false, /*userRequested=*/false);
    EXPECT_TRUE(overlay.isLayerVisible());
    EXPECT_TRUE(overlay.isVisible());
    ASSERT_EQ(triggered.count(), 1);
    EXPECT_EQ(triggered.at(0).at(0).toBool(), false);
    overlay.showOrHide(false, false); // already shown: nothing
    EXPECT_EQ(triggered.count(), 1);
    EXPECT_TRUE(SaveScreenshot(m_parent, "overlay"));

    // The user's close button: automatic shows are ignored from then on.
    QTest::mouseClick(overlay.form().closeButton, Qt::LeftButton);
    EXPECT_FALSE(overlay.isLayerVisible());
    EXPECT_EQ(triggered.count(), 2);
    EXPECT_EQ(triggered.at(1).at(0).toBool(), true);
    overlay.showOrHide(false, false);
    EXPECT_FALSE(overlay.isLayerVisible());
    // The toggle brings it back; toggling again hides it.
    overlay.toggleVisibility();
    EXPECT_TRUE(overlay.isLayerVisible());
    overlay.toggleVisibility();
    EXPECT_FALSE(overlay.isLayerVisible());
    overlay.showOrHide(false, true);
    EXPECT_TRUE(overlay.isLayerVisible());

    // Resizing: the layer follows its parent; hidden, it is parked below.
    overlay.showOrHide(true, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.y() == overlay.height(); }, 5000));
    m_parent.resize(900, 650);
    EXPECT_EQ(overlay.size(), QSize(900, 650));
    // (A slide still running ends there too: its end follows the height.)
    EXPECT_TRUE(ProcessEventsUntil([&] { return overlay.pos() == QPoint(0, 650); })) << overlay.y();
}

// Random headers and tips, invalid dates and extreme heights included: no
// crash, texts always set, and never more than the sample cap kept.
TEST_F(ModalOverlayTest, RandomHeadersAndTips)
{
    FastRandomContext rng(/*fDeterministic=*/true);
    for (int round = 0; round < 4; ++round) {
        ModalOverlay overlay(round % 2 == 0, &m_parent);
        for (int i = 0; i < 1500; ++i) {
            int height;
            switch (rng.randrange(5)) {
            case 0: height = std::numeric_limits<int>::max() - int(rng.randrange(3)); break;
            case 1: height = std::numeric_limits<int>::min() + int(rng.randrange(3)); break;
            case 2: height = -int(rng.randrange(100)); break;
            default: height = int(rng.randrange(1000000)); break;
            }
            QDateTime date;
            switch (rng.randrange(4)) {
            case 0: break; // invalid
            case 1: date = QDateTime::fromSecsSinceEpoch(int64_t(rng.rand64() >> 20) - (int64_t{1} << 43)); break;
            default: date = SecondsAgo(int64_t(rng.randrange(1000000)) - 1000); break;
            }
            if ((rng.randrange(2) == 0)) {
                overlay.updateBestHeader(height, date);
            } else {
                const double progress = (rng.randrange(2) == 0) ? rng.randrange(1000001) / 1e6 : ((rng.randrange(2) == 0) ? -1e300 : 1e300);
                overlay.updateTip(height, date, progress);
            }
            ASSERT_LE(overlay.sampleCount(), ModalOverlay::MAX_SAMPLES);
        }
        EXPECT_FALSE(overlay.form().percentageProgress->text().isEmpty());
        EXPECT_FALSE(overlay.form().numberOfBlocksLeft->text().isEmpty());
        (void)overlay.estimateHeadersLeft();
    }
    // The sample cap on a long run.
    ModalOverlay overlay(false, &m_parent);
    for (int i = 0; i < ModalOverlay::MAX_SAMPLES + 200; ++i) overlay.updateTip(i, SecondsAgo(600), 0.5);
    EXPECT_EQ(overlay.sampleCount(), ModalOverlay::MAX_SAMPLES);
}
