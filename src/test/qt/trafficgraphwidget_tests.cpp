// The traffic graph: sample intervals from the range, clearing, the 800
// samples kept, and the curve's positions in a 420 × 220 widget.
#include <qt/clientmodel.h>
#include <qt/trafficgraphwidget.h>
#include <test/qt/scripted_node.h>

#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TEST(TrafficGraphWidget, IntervalsFromTheRangeAndSamplesKept)
{
    TrafficGraphWidget graph(nullptr);
    EXPECT_FALSE(graph.sampling());
    const struct {
        int minutes;
        int interval_ms;
    } ranges[] = {{5, 375}, {30, 2250}, {1440, 108000}};
    for (const auto& r : ranges) {
        graph.setGraphRange(std::chrono::minutes(r.minutes));
        EXPECT_EQ(graph.sampleInterval(), r.interval_ms) << r.minutes;
        EXPECT_EQ(graph.graphRange().count(), r.minutes);
        EXPECT_TRUE(graph.sampling());
    }
    // Without a client model a tick samples nothing.
    graph.updateRates();
    EXPECT_TRUE(graph.inboundSamples().isEmpty());

    ScriptedNode node;
    ClientModel model(node, nullptr);
    graph.setClientModel(&model);
    for (int i = 0; i < TrafficGraphWidget::SAMPLE_COUNT + 1; ++i) graph.updateRates();
    EXPECT_EQ(graph.inboundSamples().size(), 800);
    EXPECT_EQ(graph.outboundSamples().size(), 800);
    EXPECT_EQ(graph.peakRate(), 0.0f);
    (void)graph.grab(); // black only with a zero peak
    graph.clear();
    EXPECT_TRUE(graph.inboundSamples().isEmpty());
    EXPECT_TRUE(graph.outboundSamples().isEmpty());
    EXPECT_TRUE(graph.sampling());
    graph.setClientModel(nullptr);
}

TEST(TrafficGraphWidget, CurvePositionsIn420By220)
{
    QQueue<float> samples;
    for (int i = 0; i < 800; ++i) samples.push_back(i == 0 ? 250.0f : 125.0f);
    QPainterPath path;
    TrafficGraphWidget::buildSamplePath(path, samples, 420, 220, 250.0f);
    // Lines to the point already reached are not kept as elements.
    ASSERT_GE(path.elementCount(), 5);
    const auto at = [&](int i) { return QPoint(int(path.elementAt(i).x), int(path.elementAt(i).y)); };
    std::vector<QPoint> points;
    for (int i = 0; i < path.elementCount(); ++i) points.push_back(at(i));
    const auto has = [&](QPoint p) { return std::find(points.begin(), points.end(), p) != points.end(); };
    EXPECT_EQ(at(0), QPoint(410, 210));  // bottom right
    EXPECT_EQ(at(1), QPoint(410, 10));   // sample 0 at the peak, right edge
    EXPECT_EQ(at(2), QPoint(410, 110));  // sample 1 maps to the same x
    EXPECT_TRUE(has(QPoint(210, 110)));  // sample 400
    EXPECT_TRUE(has(QPoint(11, 110)));   // sample 799
    EXPECT_EQ(at(path.elementCount() - 1), QPoint(11, 210));
    EXPECT_FALSE(has(QPoint(10, 110)));  // nothing reaches the left margin
    QPainterPath empty;
    TrafficGraphWidget::buildSamplePath(empty, QQueue<float>{}, 420, 220, 250.0f);
    EXPECT_EQ(empty.elementCount(), 0);
}

} // namespace
