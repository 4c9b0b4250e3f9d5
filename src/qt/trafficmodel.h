// The node's network traffic history behind the traffic graph. At a fixed
// interval it reads the node's two byte totals, turns each difference into
// a rate in kB/s (bytes per millisecond) and keeps the last SAMPLE_COUNT
// rates of each direction (newest first) with their peak. The samples span
// the chosen range, so the interval is range ÷ SAMPLE_COUNT; choosing a
// range or clearing starts the history afresh. Sampling needs a client
// model; without one the timer's ticks do nothing. The main window keeps
// one from start-up, so that a node window opened later shows the traffic
// since then. GUI thread only.
#ifndef KORVANE_QT_TRAFFICMODEL_H
#define KORVANE_QT_TRAFFICMODEL_H

#include <QObject>
#include <QQueue>

#include <chrono>

class ClientModel;
class QTimer;

class TrafficModel : public QObject
{
    Q_OBJECT

public:
    static constexpr int SAMPLE_COUNT = 800;
    /** The range the node window's graph opens with. */
    static constexpr std::chrono::minutes DEFAULT_RANGE{30};

    explicit TrafficModel(QObject* parent);

    /** Attaches the model whose node is sampled (null detaches). Attaching
     *  the one already attached changes nothing. */
    void setClientModel(ClientModel* model);
    std::chrono::minutes range() const { return m_range; }
    /** The sample timer's interval in milliseconds. */
    int sampleInterval() const;
    bool sampling() const;
    float peakRate() const { return m_peak; }
    const QQueue<float>& inboundSamples() const { return m_in; }
    const QQueue<float>& outboundSamples() const { return m_out; }

public Q_SLOTS:
    /** One sample of each direction (the timer's tick). */
    void updateRates();
    void setRange(std::chrono::minutes new_range);
    void clear();

Q_SIGNALS:
    /** The samples changed: one was added, or the history was cleared. */
    void samplesChanged();

private:
    QTimer* m_timer; // a child of this object
    float m_peak{0};
    std::chrono::minutes m_range{0};
    QQueue<float> m_in;
    QQueue<float> m_out;
    quint64 m_last_bytes_in{0};
    quint64 m_last_bytes_out{0};
    ClientModel* m_client_model{nullptr};
};

#endif // KORVANE_QT_TRAFFICMODEL_H
