// The network traffic graph of the node window's traffic page (placed by
// the form under the object name "trafficGraph"). At a fixed interval it
// reads the node's two byte totals, turns each difference into a rate in
// kB/s (bytes per millisecond), keeps the last SAMPLE_COUNT rates of each
// direction (newest first) and paints them as two translucent curves over
// black with decimal grid lines. The 800 samples span the chosen range, so
// the interval is range ÷ 800. Sampling needs a client model; without one
// the timer's ticks do nothing.
#ifndef KORVANE_QT_TRAFFICGRAPHWIDGET_H
#define KORVANE_QT_TRAFFICGRAPHWIDGET_H

#include <QQueue>
#include <QWidget>

#include <chrono>

class ClientModel;
class QPainterPath;
class QTimer;

class TrafficGraphWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int SAMPLE_COUNT = 800;
    static constexpr int GRAPH_MARGIN = 10;

    explicit TrafficGraphWidget(QWidget* parent);

    void setClientModel(ClientModel* model);
    std::chrono::minutes graphRange() const { return m_range; }
    /** The sample timer's interval in milliseconds. */
    int sampleInterval() const;
    bool sampling() const;
    float peakRate() const { return m_peak; }
    const QQueue<float>& inboundSamples() const { return m_in; }
    const QQueue<float>& outboundSamples() const { return m_out; }
    /** The outline of one queue's curve in a widget of width × height with
     *  the given peak rate; nothing for an empty queue. */
    static void buildSamplePath(QPainterPath& path, const QQueue<float>& samples, int width, int height, float peak);

public Q_SLOTS:
    void updateRates();
    void setGraphRange(std::chrono::minutes new_range);
    void clear();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer* m_timer; // a child of this widget
    float m_peak{0};
    std::chrono::minutes m_range{0};
    QQueue<float> m_in;
    QQueue<float> m_out;
    quint64 m_last_bytes_in{0};
    quint64 m_last_bytes_out{0};
    ClientModel* m_client_model{nullptr};
};

#endif // KORVANE_QT_TRAFFICGRAPHWIDGET_H
