#include <qt/trafficgraphwidget.h>

#include <QTimer>

TrafficGraphWidget::TrafficGraphWidget(QWidget* parent)
    : QWidget(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &TrafficGraphWidget::updateRates);
}

void TrafficGraphWidget::updateRates()
{
}
