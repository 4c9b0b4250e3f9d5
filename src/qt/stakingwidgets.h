// Two small drawing widgets of the staking page: StakeShareBar, a thin
// rounded bar filled by the wallet's share (0..1) of all registered stake,
// and BlockStripe, one tick per recent block, oldest on the left, the
// wallet's own blocks highlighted. Neither keeps anything but what it
// draws. GUI thread only.
#ifndef KORVANE_QT_STAKINGWIDGETS_H
#define KORVANE_QT_STAKINGWIDGETS_H

#include <QBitArray>
#include <QColor>
#include <QWidget>

class QPaintEvent;

/** The track, and the blocks of others. */
inline const QColor STAKING_TRACK_COLOR{37, 37, 44};
/** The share, and the wallet's own blocks. */
inline const QColor STAKING_OWN_COLOR{245, 179, 1};

class StakeShareBar : public QWidget
{
    Q_OBJECT
public:
    explicit StakeShareBar(QWidget* parent);
    /** Clamped into 0..1; anything not above 0 (NaN included) is 0. */
    void setShare(double share);
    double share() const { return m_share; }
    /** The fill's width on a bar of the given width; 0 draws track only. */
    static int fillWidth(double share, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_share{0};
};

class BlockStripe : public QWidget
{
    Q_OBJECT
public:
    explicit BlockStripe(QWidget* parent);
    /** One flag per block, oldest first; set = produced by this wallet. */
    void setBlocks(const QBitArray& blocks);
    const QBitArray& blocks() const { return m_blocks; }
    /** Left edge and width of bar i of n on a stripe of the given width. */
    static void barGeometry(int i, int n, int width, int& left, int& bar_width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBitArray m_blocks;
};

#endif // KORVANE_QT_STAKINGWIDGETS_H
