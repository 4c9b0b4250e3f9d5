/*
 * Draws a traffic model's rates as a graph with the newest sample at the right edge. The widget
 * stores no samples itself: samplesChanged from the shown model schedules a repaint, and
 * paintEvent then reads the queues and peak afresh. Grid and curves are scaled by that same peak,
 * so the highest sample reaches the top margin.
 */
#include <qt/trafficgraphwidget.h>

#include <QColor>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

TrafficGraphWidget::TrafficGraphWidget(QWidget* parent)
    : QWidget(parent), m_own_model(new TrafficModel(this)), m_model(m_own_model)
{
    m_model_connection = connect(m_model, &TrafficModel::samplesChanged, this, qOverload<>(&QWidget::update));
}

void TrafficGraphWidget::setModel(TrafficModel* model)
{
    TrafficModel* const shown = model ? model : m_own_model;
    if (shown == m_model) return;
    // The old model must be let go first, or its samples would go on repainting a graph that no
    // longer shows them.
    disconnect(m_model_connection);
    m_model = shown;
    m_model_connection = connect(m_model, &TrafficModel::samplesChanged, this, qOverload<>(&QWidget::update));
    update();
}

// Starts at the bottom right corner and runs left from the newest sample to the oldest. The peak
// is a divisor, so it must be above zero, which paintEvent makes sure of.
void TrafficGraphWidget::buildSamplePath(QPainterPath& path, const QQueue<float>& samples, int width, int height, float peak)
{
    const int count = samples.size();
    if (count == 0) return;
    const int w = width - GRAPH_MARGIN * 2;
    const int h = height - GRAPH_MARGIN * 2;
    path.moveTo(GRAPH_MARGIN + w, GRAPH_MARGIN + h);
    int x = GRAPH_MARGIN + w;
    for (int i = 0; i < count; ++i) {
        // At width 820, w is 800 and sample 3 lies at x = 807; a queue not yet full leaves the
        // left side empty.
        x = GRAPH_MARGIN + w - w * i / SAMPLE_COUNT;
        const int y = GRAPH_MARGIN + h - int(float(h) * samples.at(i) / peak);
        path.lineTo(x, y);
    }
    // Drops to the baseline under the oldest sample, so that the fill covers just the area below
    // the curve.
    path.lineTo(x, GRAPH_MARGIN + h);
}

void TrafficGraphWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const float peak = m_model->peakRate();
    // A zero peak has no logarithm and could not be divided by, so only the black background
    // shows.
    if (peak <= 0.0f) return;

    QColor axis_color = Qt::gray;
    const int h = height() - GRAPH_MARGIN * 2;
    painter.setPen(axis_color);
    painter.drawLine(GRAPH_MARGIN, GRAPH_MARGIN + h, width() - GRAPH_MARGIN, GRAPH_MARGIN + h);

    // Rounding down also holds for peaks below 1: 25 gives base 1 and lines at 10 and 20, 0.5
    // gives base -1 and steps of 0.1.
    const int base = int(std::floor(std::log10(peak)));
    float val = float(std::pow(10.0, base));
    const QString units = tr("kB/s");
    const float y_label = float(GRAPH_MARGIN + h) - float(h) * val / peak - 2.0f;
    painter.drawText(GRAPH_MARGIN, int(y_label), QString("%1 %2").arg(val).arg(units));
    for (float y = val; y < peak; y += val) {
        const int yy = int(float(GRAPH_MARGIN + h) - float(h) * y / peak);
        painter.drawLine(GRAPH_MARGIN, yy, width() - GRAPH_MARGIN, yy);
    }
    if (peak / val <= 3.0f) {
        // Fewer than four major lines: minor ones a tenth apart.
        axis_color = axis_color.darker(200);
        val = float(std::pow(10.0, base - 1));
        painter.setPen(axis_color);
        const float y_minor_label = float(GRAPH_MARGIN + h) - float(h) * val / peak - 2.0f;
        painter.drawText(GRAPH_MARGIN, int(y_minor_label), QString("%1 %2").arg(val).arg(units));
        int count = 1;
        for (float y = val; y < peak; y += val, ++count) {
            // Each tenth minor line falls on a major one, which the darker pen would paint over.
            if (count % 10 == 0) continue;
            const int yy = int(float(GRAPH_MARGIN + h) - float(h) * y / peak);
            painter.drawLine(GRAPH_MARGIN, yy, width() - GRAPH_MARGIN, yy);
        }
    }

    painter.setRenderHint(QPainter::Antialiasing);
    if (!inboundSamples().isEmpty()) {
        QPainterPath path;
        buildSamplePath(path, inboundSamples(), width(), height(), peak);
        painter.fillPath(path, QColor(0, 255, 0, 128));
        painter.setPen(Qt::green);
        painter.drawPath(path);
    }
    if (!outboundSamples().isEmpty()) {
        QPainterPath path;
        buildSamplePath(path, outboundSamples(), width(), height(), peak);
        painter.fillPath(path, QColor(255, 0, 0, 128));
        painter.setPen(Qt::red);
        painter.drawPath(path);
    }
}
