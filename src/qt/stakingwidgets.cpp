/*
 * Paints two passive strips. Each setter stores its value and calls update(), so drawing happens
 * later in paintEvent, which takes its pixel sizes from a static function that needs no widget.
 * The stored value is the one link between the two, and a resize recomputes the geometry from it.
 */
#include <qt/stakingwidgets.h>

#include <QPainter>
#include <QSizePolicy>

StakeShareBar::StakeShareBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StakeShareBar::setShare(double share)
{
    if (share > 1) {
        m_share = 1;
    } else if (!(share > 0)) {
        m_share = 0;
    } else {
        m_share = share;
    }
    update();
}

int StakeShareBar::fillWidth(double share, int width)
{
    if (!(share > 0)) return 0;
    if (share > 1) share = 1;
    const int fill = static_cast<int>(width * share);
    // The cast drops the fraction, so a share of 0.001 on 300 pixels gives 0; the floor of 2 keeps
    // it visible.
    return fill < 2 ? 2 : fill;
}

void StakeShareBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(STAKING_TRACK_COLOR);
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 4.0, 4.0);
    const int fill = fillWidth(m_share, width());
    if (fill > 0) {
        painter.setBrush(STAKING_OWN_COLOR);
        painter.drawRoundedRect(QRectF(0, 0, fill, height()), 4.0, 4.0);
    }
}

BlockStripe::BlockStripe(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BlockStripe::setBlocks(const QBitArray& blocks)
{
    m_blocks = blocks;
    update();
}

void BlockStripe::barGeometry(int i, int n, int width, int& left, int& bar_width)
{
    const double step = n > 0 ? static_cast<double>(width) / n : 0;
    // The pixel taken off is the gap: 60 blocks on 200 pixels step by 3.33, so bars 2 wide start
    // at 0, 3, 6. On 30 pixels this gives -1, and the floor below lets neighbours share a pixel.
    bar_width = static_cast<int>(step) - 1;
    if (bar_width < 1) bar_width = 1;
    left = static_cast<int>(step * i);
}

void BlockStripe::paintEvent(QPaintEvent*)
{
    const int n = m_blocks.size();
    if (n == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < n; ++i) {
        int left = 0;
        int bar_width = 1;
        barGeometry(i, n, width(), left, bar_width);
        painter.fillRect(QRect(left, 0, bar_width, height()), m_blocks.testBit(i) ? STAKING_OWN_COLOR : STAKING_TRACK_COLOR);
    }
}
