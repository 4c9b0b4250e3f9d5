// The network traffic graph of the node window's traffic page. The node
// window form places it by class name under the object name "trafficGraph"
// with an expanding size policy. It owns a timer whose every timeout asks the
// widget to update its rates; the timer stays stopped until the node window
// starts it. This frame holds the parts the form relies on; the sampling of
// the node's byte totals and the drawing come with the node window.
#ifndef KORVANE_QT_TRAFFICGRAPHWIDGET_H
#define KORVANE_QT_TRAFFICGRAPHWIDGET_H

#include <QWidget>

class QTimer;

class TrafficGraphWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TrafficGraphWidget(QWidget* parent);

public Q_SLOTS:
    /** Takes a new sample of the traffic rates (driven by the timer). */
    void updateRates();

private:
    QTimer* m_timer; // a child of this widget
};

#endif // KORVANE_QT_TRAFFICGRAPHWIDGET_H
