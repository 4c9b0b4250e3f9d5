// The network traffic graph of the node window's traffic page (placed by
// the form under the object name "trafficGraph"). It paints a traffic
// model's samples as two translucent curves over black with decimal grid
// lines, and repaints as they change. The graph starts on a model of its
// own; setModel shows another one (the main window's, which samples from
// start-up) instead. The sampling calls below act on the shown model.
#ifndef KORVANE_QT_TRAFFICGRAPHWIDGET_H
#define KORVANE_QT_TRAFFICGRAPHWIDGET_H

#include <qt/trafficmodel.h>

#include <QQueue>
#include <QWidget>

#include <chrono>

class ClientModel;
class QPainterPath;

class TrafficGraphWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int SAMPLE_COUNT = TrafficModel::SAMPLE_COUNT;
    static constexpr int GRAPH_MARGIN = 10;

    explicit TrafficGraphWidget(QWidget* parent);

    /** Shows model's samples (not owned; it must outlive the graph or be
     *  replaced first); null goes back to the graph's own model. */
    void setModel(TrafficModel* model);
    TrafficModel* model() const { return m_model; }

    void setClientModel(ClientModel* model) { m_model->setClientModel(model); }
    std::chrono::minutes graphRange() const { return m_model->range(); }
    /** The sample timer's interval in milliseconds. */
    int sampleInterval() const { return m_model->sampleInterval(); }
    bool sampling() const { return m_model->sampling(); }
    float peakRate() const { return m_model->peakRate(); }
    const QQueue<float>& inboundSamples() const { return m_model->inboundSamples(); }
    const QQueue<float>& outboundSamples() const { return m_model->outboundSamples(); }
    /** The outline of one queue's curve in a widget of width × height with
     *  the given peak rate; nothing for an empty queue. */
    static void buildSamplePath(QPainterPath& path, const QQueue<float>& samples, int width, int height, float peak);

public Q_SLOTS:
    void updateRates() { m_model->updateRates(); }
    void setGraphRange(std::chrono::minutes new_range) { m_model->setRange(new_range); }
    void clear() { m_model->clear(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TrafficModel* const m_own_model; // a child of this widget
    TrafficModel* m_model;
    QMetaObject::Connection m_model_connection;
};

#endif // KORVANE_QT_TRAFFICGRAPHWIDGET_H
