#include <qt/trafficgraphwidget.h>

#include <qt/clientmodel.h>

#include <interfaces/node.h>

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

TrafficGraphWidget::TrafficGraphWidget(QWidget* parent)
    : QWidget(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &TrafficGraphWidget::updateRates);
}

void TrafficGraphWidget::setClientModel(ClientModel* model)
{
    m_client_model = model;
    if (model) {
        m_last_bytes_in = quint64(model->node().getTotalBytesRecv());
        m_last_bytes_out = quint64(model->node().getTotalBytesSent());
    }
}

int TrafficGraphWidget::sampleInterval() const { return m_timer->interval(); }

bool TrafficGraphWidget::sampling() const { return m_timer->isActive(); }

void TrafficGraphWidget::setGraphRange(std::chrono::minutes new_range)
{
    m_range = new_range;
    const int64_t interval_ms = int64_t(m_range.count()) * 60000 / SAMPLE_COUNT;
    m_timer->stop();
    m_timer->setInterval(int(interval_ms));
    clear();
}

void TrafficGraphWidget::clear()
{
    m_timer->stop();
    m_out.clear();
    m_in.clear();
    m_peak = 0;
    if (m_client_model) {
        m_last_bytes_in = quint64(m_client_model->node().getTotalBytesRecv());
        m_last_bytes_out = quint64(m_client_model->node().getTotalBytesSent());
    }
    m_timer->start();
}

void TrafficGraphWidget::updateRates()
{
    if (!m_client_model) return;
    const quint64 bytes_in = quint64(m_client_model->node().getTotalBytesRecv());
    const quint64 bytes_out = quint64(m_client_model->node().getTotalBytesSent());
    const float interval = float(m_timer->interval());
    m_in.push_front(float(bytes_in - m_last_bytes_in) / interval);
    m_out.push_front(float(bytes_out - m_last_bytes_out) / interval);
    m_last_bytes_in = bytes_in;
    m_last_bytes_out = bytes_out;
    while (m_in.size() > SAMPLE_COUNT) m_in.pop_back();
    while (m_out.size() > SAMPLE_COUNT) m_out.pop_back();
    float peak = 0.0f;
    for (const float f : m_in) peak = std::max(peak, f);
    for (const float f : m_out) peak = std::max(peak, f);
    m_peak = peak;
    update();
}

void TrafficGraphWidget::buildSamplePath(QPainterPath& path, const QQueue<float>& samples, int width, int height, float peak)
{
    const int count = samples.size();
    if (count == 0) return;
    const int w = width - GRAPH_MARGIN * 2;
    const int h = height - GRAPH_MARGIN * 2;
    path.moveTo(GRAPH_MARGIN + w, GRAPH_MARGIN + h);
    int x = GRAPH_MARGIN + w;
    for (int i = 0; i < count; ++i) {
        x = GRAPH_MARGIN + w - w * i / SAMPLE_COUNT;
        const int y = GRAPH_MARGIN + h - int(float(h) * samples.at(i) / peak);
        path.lineTo(x, y);
    }
    path.lineTo(x, GRAPH_MARGIN + h);
}

void TrafficGraphWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_peak <= 0.0f) return;

    QColor axis_color = Qt::gray;
    const int h = height() - GRAPH_MARGIN * 2;
    painter.setPen(axis_color);
    painter.drawLine(GRAPH_MARGIN, GRAPH_MARGIN + h, width() - GRAPH_MARGIN, GRAPH_MARGIN + h);

    const int base = int(std::floor(std::log10(m_peak)));
    float val = float(std::pow(10.0, base));
    const QString units = tr("kB/s");
    const float y_label = float(GRAPH_MARGIN + h) - float(h) * val / m_peak - 2.0f;
    painter.drawText(GRAPH_MARGIN, int(y_label), QString("%1 %2").arg(val).arg(units));
    for (float y = val; y < m_peak; y += val) {
        const int yy = int(float(GRAPH_MARGIN + h) - float(h) * y / m_peak);
        painter.drawLine(GRAPH_MARGIN, yy, width() - GRAPH_MARGIN, yy);
    }
    if (m_peak / val <= 3.0f) {
        // Fewer than four major lines: minor ones a tenth apart.
        axis_color = axis_color.darker(200);
        val = float(std::pow(10.0, base - 1));
        painter.setPen(axis_color);
        const float y_minor_label = float(GRAPH_MARGIN + h) - float(h) * val / m_peak - 2.0f;
        painter.drawText(GRAPH_MARGIN, int(y_minor_label), QString("%1 %2").arg(val).arg(units));
        int count = 1;
        for (float y = val; y < m_peak; y += val, ++count) {
            if (count % 10 == 0) continue;
            const int yy = int(float(GRAPH_MARGIN + h) - float(h) * y / m_peak);
            painter.drawLine(GRAPH_MARGIN, yy, width() - GRAPH_MARGIN, yy);
        }
    }

    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_in.isEmpty()) {
        QPainterPath path;
        buildSamplePath(path, m_in, width(), height(), m_peak);
        painter.fillPath(path, QColor(0, 255, 0, 128));
        painter.setPen(Qt::green);
        painter.drawPath(path);
    }
    if (!m_out.isEmpty()) {
        QPainterPath path;
        buildSamplePath(path, m_out, width(), height(), m_peak);
        painter.fillPath(path, QColor(255, 0, 0, 128));
        painter.setPen(Qt::red);
        painter.drawPath(path);
    }
}
