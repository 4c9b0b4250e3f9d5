/*
 * Turns a node's running byte totals into a bounded history of rates. Each timer tick runs
 * updateRates, which compares the totals with those of the previous tick and signals the change.
 * Construction leaves the timer stopped; clear starts it, and setRange goes through clear once the
 * interval is set.
 */
#include <qt/trafficmodel.h>

#include <qt/clientmodel.h>

#include <interfaces/node.h>

#include <QTimer>

#include <algorithm>

TrafficModel::TrafficModel(QObject* parent)
    : QObject(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &TrafficModel::updateRates);
}

void TrafficModel::setClientModel(ClientModel* model)
{
    if (model == m_client_model) return;
    m_client_model = model;
    if (model) {
        // Takes the current totals as the baseline, so that the first sample leaves out traffic
        // from before the attachment.
        m_last_bytes_in = quint64(model->node().getTotalBytesRecv());
        m_last_bytes_out = quint64(model->node().getTotalBytesSent());
    }
}

int TrafficModel::sampleInterval() const { return m_timer->interval(); }

bool TrafficModel::sampling() const { return m_timer->isActive(); }

void TrafficModel::setRange(std::chrono::minutes new_range)
{
    m_range = new_range;
    // A range of 30 minutes gives 30 * 60000 / 800 = 2250 ms between samples.
    const int64_t interval_ms = int64_t(m_range.count()) * 60000 / SAMPLE_COUNT;
    m_timer->stop();
    m_timer->setInterval(int(interval_ms));
    clear();
}

void TrafficModel::clear()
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
    Q_EMIT samplesChanged();
}

void TrafficModel::updateRates()
{
    if (!m_client_model) return;
    const quint64 bytes_in = quint64(m_client_model->node().getTotalBytesRecv());
    const quint64 bytes_out = quint64(m_client_model->node().getTotalBytesSent());
    const float interval = float(m_timer->interval());
    // With an interval of 2250 ms, 4500 new bytes make a rate of 2 kB/s.
    m_in.push_front(float(bytes_in - m_last_bytes_in) / interval);
    m_out.push_front(float(bytes_out - m_last_bytes_out) / interval);
    m_last_bytes_in = bytes_in;
    m_last_bytes_out = bytes_out;
    while (m_in.size() > SAMPLE_COUNT) m_in.pop_back();
    while (m_out.size() > SAMPLE_COUNT) m_out.pop_back();
    // Searched anew at each tick, since the sample just dropped may have been the peak.
    float peak = 0.0f;
    for (const float f : m_in) peak = std::max(peak, f);
    for (const float f : m_out) peak = std::max(peak, f);
    m_peak = peak;
    Q_EMIT samplesChanged();
}
