// The synchronisation overlay: a dark layer over the main window's central
// area while the node catches up, with the blocks left (or the header-sync
// progress), the newest block's time, the verification progress and an
// estimate of the time left. It slides in and out, the user can dismiss
// it, and it keeps covering its parent when the parent is resized.
// GUI thread only.
#ifndef KORVANE_QT_MODALOVERLAY_H
#define KORVANE_QT_MODALOVERLAY_H

#include <qt/headersyncestimator.h>

#include <QDateTime>
#include <QPair>
#include <QPropertyAnimation>
#include <QVector>
#include <QWidget>

#include <cstdint>

namespace Ui {
class ModalOverlay;
}

class ModalOverlay : public QWidget
{
    Q_OBJECT

public:
    /** Progress samples kept, newest first. */
    static constexpr int MAX_SAMPLES = 5000;

    explicit ModalOverlay(bool walletEnabled, QWidget* parent);
    ~ModalOverlay() override;

    /** A new header tip; a height not above the best one changes nothing. */
    void updateBestHeader(int height, const QDateTime& headerTime);
    /** A new block tip; verificationProgress is a fraction from 0 to 1. */
    void updateTip(int height, const QDateTime& blockTime, double verificationProgress);
    void showOrHide(bool hide, bool userRequested);
    bool isLayerVisible() const { return m_layer_visible; }

    /** Headers still to come: the tracker's estimate, else the age of the
     *  best header over the chain's target spacing, else 0. */
    int estimateHeadersLeft() const;
    void updateHeaderSyncText();
    void fitBlocksLeftHeight();
    void fitInfoTextHeights();
    void setBlocksLeftText(const QString& text);

    /** The form, for reading what the layer shows. */
    const Ui::ModalOverlay& form() const { return *m_ui; }
    int sampleCount() const { return m_samples.size(); }

Q_SIGNALS:
    void triggered(bool hidden);

public Q_SLOTS:
    void toggleVisibility();
    void closeClicked();

protected:
    bool event(QEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Ui::ModalOverlay* m_ui;
    int m_best_header_height{0};
    int m_header_sync_start{-1};
    GUIUtil::HeaderSyncEstimator m_header_tracker;
    QDateTime m_best_header_time;
    QVector<QPair<qint64, int>> m_samples;
    bool m_layer_visible{false};
    bool m_user_closed{false};
    QPropertyAnimation m_animation;
};

#endif // KORVANE_QT_MODALOVERLAY_H
