/*
 * Lays a panel over its parent that slides up to show sync progress and down out of view. An event
 * filter on the parent keeps the panel at the parent's size and on top of its siblings. Header
 * updates store the best height and time, from which the headers still to come are estimated; tip
 * updates read that state to choose between a block count and a header-sync text, and turn timed
 * height samples into a time left. Once the user has closed the panel, later showings need a user
 * request.
 */
#include <qt/modaloverlay.h>

#include <qt/forms/ui_modaloverlay.h>
#include <qt/guiutil.h>

#include <chainparams.h>

#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QTimer>

#include <limits>

namespace {

/** The chain's target block spacing in seconds; 0 when it is not positive,
 *  and then no estimate comes from it. */
int64_t ConsensusSpacing()
{
    const int64_t spacing = Params().GetConsensus().pow_target_spacing;
    return spacing > 0 ? spacing : 0;
}

/** Height for the label's width, with height-for-width labels. */
void FitLabelHeight(QLabel* label)
{
    // A label without height-for-width returns -1 here and keeps its minimum height.
    const int h = label->heightForWidth(label->width());
    if (h > 0 && h != label->minimumHeight()) label->setMinimumHeight(h);
}

void SetMinimumVerticalPolicy(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    widget->setSizePolicy(policy);
}

} // namespace

ModalOverlay::ModalOverlay(bool walletEnabled, QWidget* parent)
    : QWidget(parent), m_ui(new Ui::ModalOverlay)
{
    m_ui->setupUi(this);
    SetMinimumVerticalPolicy(m_ui->infoText);
    SetMinimumVerticalPolicy(m_ui->infoTextStrong);
    m_ui->numberOfBlocksLeft->setWordWrap(true);
    m_ui->numberOfBlocksLeft->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetMinimumVerticalPolicy(m_ui->numberOfBlocksLeft);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &ModalOverlay::closeClicked);
    if (parent) {
        parent->installEventFilter(this);
        raise();
    }
    m_samples.clear();
    setVisible(false);
    if (!walletEnabled) {
        m_ui->infoText->setVisible(false);
        m_ui->infoTextStrong->setText(tr("%1 is currently syncing.  It will download headers and blocks from peers and "
                                         "validate them until reaching the tip of the block chain.")
                                          .arg(QStringLiteral("Korvane Raze")));
    }
    m_animation.setTargetObject(this);
    m_animation.setPropertyName("pos");
    m_animation.setDuration(300);
    m_animation.setEasingCurve(QEasingCurve::OutQuad);
}

ModalOverlay::~ModalOverlay()
{
    delete m_ui;
}

bool ModalOverlay::eventFilter(QObject* obj, QEvent* ev)
{
    // While hidden, the panel waits just below the parent's bottom edge, so it must move with each
    // resize: if the parent grows from 600 to 800, a panel left at y 600 would show in the lowest
    // 200 pixels. The resize comes first because height() must already be the new one. A slide
    // towards the hidden place (end y above 0) gets its target moved too.
    if (obj == parent()) {
        if (ev->type() == QEvent::Resize) {
            auto* resize = static_cast<QResizeEvent*>(ev);
            this->resize(resize->size());
            if (!m_layer_visible) setGeometry(0, height(), width(), height());
            if (m_animation.endValue().toPoint().y() > 0) m_animation.setEndValue(QPoint(0, height()));
        } else if (ev->type() == QEvent::ChildAdded) {
            // A new child is stacked above its older siblings and would cover the panel.
            raise();
        }
    }
    return QWidget::eventFilter(obj, ev);
}

bool ModalOverlay::event(QEvent* ev)
{
    // At this event parent() is still the old parent, the last chance to take the filter off it;
    // at ParentChange it is the new one.
    if (ev->type() == QEvent::ParentAboutToChange) {
        if (parent()) parent()->removeEventFilter(this);
    } else if (ev->type() == QEvent::ParentChange) {
        if (parent()) {
            parent()->installEventFilter(this);
            raise();
        }
    }
    return QWidget::event(ev);
}

void ModalOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitInfoTextHeights();
    fitBlocksLeftHeight();
}

void ModalOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Deferred to the next event loop pass, when the label widths from the layout can be read.
    QTimer::singleShot(0, this, [this] {
        fitInfoTextHeights();
        fitBlocksLeftHeight();
    });
}

void ModalOverlay::updateBestHeader(int height, const QDateTime& headerTime)
{
    // The stored height only rises; a repeated or lower height leaves time, tracker and text as
    // they are.
    if (height <= m_best_header_height) return;
    m_best_header_height = height;
    m_best_header_time = headerTime;
    m_header_tracker.addSample(height, headerTime.toSecsSinceEpoch());
    updateHeaderSyncText();
}

int ModalOverlay::estimateHeadersLeft() const
{
    const int64_t spacing = ConsensusSpacing();
    const int64_t now = QDateTime::currentSecsSinceEpoch();
    const int est = m_header_tracker.remainingHeaders(now, spacing);
    // A negative result means the tracker has no estimate. The fallback divides the best header's
    // age by the block spacing: 6000 s at a spacing of 600 gives 10. A header time in the future
    // gives a negative count.
    if (est >= 0) return est;
    if (m_best_header_time.isValid() && spacing > 0) {
        const int64_t left = m_best_header_time.secsTo(QDateTime::currentDateTime()) / spacing;
        if (left > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
        if (left < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
        return static_cast<int>(left);
    }
    return 0;
}

void ModalOverlay::updateHeaderSyncText()
{
    const int64_t est = estimateHeadersLeft();
    // Set once, as the zero point of the percentage. With start 100, best 300 and 200 left, the
    // target is 500 and the result 200 * 100 / 400 = 50.0%.
    if (m_header_sync_start < 0) m_header_sync_start = m_best_header_height;
    double percent = 0.0;
    // Summed in 64 bits, as the estimate can be as large as the int maximum.
    const int64_t target = int64_t{m_best_header_height} + est;
    if (m_header_sync_start < target) {
        percent = (m_best_header_height - m_header_sync_start) * 100.0 / static_cast<double>(target - m_header_sync_start);
        if (percent > 100.0) percent = 100.0;
        if (!(percent > 0.0)) percent = 0.0;
    }
    setBlocksLeftText(tr("Unknown. Syncing Headers (%1, %2%)…").arg(m_best_header_height).arg(QString::number(percent, 'f', 1)));
}

void ModalOverlay::setBlocksLeftText(const QString& text)
{
    m_ui->numberOfBlocksLeft->setText(text);
    QTimer::singleShot(0, this, &ModalOverlay::fitBlocksLeftHeight);
}

void ModalOverlay::updateTip(int height, const QDateTime& blockTime, double verificationProgress)
{
    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    m_samples.push_front(qMakePair(now_ms, height));
    if (m_samples.size() > MAX_SAMPLES) m_samples.remove(MAX_SAMPLES, m_samples.size() - MAX_SAMPLES);

    if (m_samples.size() >= 2 && height < m_best_header_height) {
        // Samples run from newest to oldest, and index 0 is the one just added. The loop stops at
        // the newest sample over 60 seconds old, or at the oldest one held.
        int i = 1;
        while (i < m_samples.size() - 1 && !(m_samples[i].first < now_ms - 60000)) ++i;
        const QPair<qint64, int>& sample = m_samples[i];
        const int64_t d_height = int64_t{height} - sample.second;
        const int64_t d_time = now_ms - sample.first;
        // No rate can be drawn from a tip that stood still or went back, or from a clock set back.
        if (d_height <= 0 || d_time <= 0) {
            m_ui->expectedTimeLeft->setText(QObject::tr("unknown"));
        } else {
            // Blocks left times milliseconds per block: 6000 left at 120 blocks in 60000 ms gives
            // 3000000 ms, shown as 3000 s. The cap below keeps the cast within int64 range.
            const double remaining_double = (int64_t{m_best_header_height} - height) * static_cast<double>(d_time) / d_height;
            const int64_t remaining_ms = remaining_double >= 9.2e18 ? std::numeric_limits<int64_t>::max()
                                                                     : static_cast<int64_t>(remaining_double);
            if (remaining_ms < 0) {
                m_ui->expectedTimeLeft->setText(QObject::tr("unknown"));
            } else {
                m_ui->expectedTimeLeft->setText(GUIUtil::FormatApproxDuration(static_cast<int64_t>(remaining_ms / 1000.0)));
            }
        }
    }

    m_ui->newestBlockDate->setText(blockTime.toString());
    m_ui->percentageProgress->setText(QString::number(verificationProgress * 100, 'f', 2) + QLatin1Char('%'));

    if (m_best_header_time.isValid()) {
        const int est = estimateHeadersLeft();
        // With over 23 headers still expected, or a tip above the best header, the height
        // difference would be too low or negative. This must follow the block above, since it
        // replaces the time left set there.
        if (est > 23 || m_best_header_height < height) {
            updateHeaderSyncText();
            m_ui->expectedTimeLeft->setText(tr("Unknown…"));
        } else {
            setBlocksLeftText(QString::number(int64_t{m_best_header_height} - height));
        }
    }
}

void ModalOverlay::showOrHide(bool hide, bool userRequested)
{
    // Nothing happens when the panel is already in the wanted state, or when an automatic showing
    // follows a close by the user.
    if ((m_layer_visible && !hide) || (!m_layer_visible && hide) || (!hide && m_user_closed && !userRequested)) return;
    // Sent before m_layer_visible changes, so a directly connected slot still finds the old state.
    Q_EMIT triggered(hide);
    if (!isVisible() && !hide) setVisible(true);
    m_animation.setStartValue(QPoint(0, hide ? 0 : height()));
    m_animation.setEndValue(QPoint(0, hide ? height() : 0));
    // The animation is a member used for every slide, so it must not delete itself when it stops.
    m_animation.start(QAbstractAnimation::KeepWhenStopped);
    m_layer_visible = !hide;
}

void ModalOverlay::toggleVisibility()
{
    showOrHide(m_layer_visible, true);
    // showOrHide has already flipped the flag, so this is true just after a hide.
    if (!m_layer_visible) m_user_closed = true;
}

void ModalOverlay::closeClicked()
{
    showOrHide(true, false);
    m_user_closed = true;
}

void ModalOverlay::fitBlocksLeftHeight()
{
    QLabel* label = m_ui->numberOfBlocksLeft;
    // Drops the old minimum and lays out at once, so that the width read next does not depend on
    // the previous text's height.
    if (label->minimumHeight() != 0) {
        label->setMinimumHeight(0);
        if (QLayout* layout = m_ui->contentWidget->layout()) layout->activate();
    }
    if (label->width() > 0) FitLabelHeight(label);
}

void ModalOverlay::fitInfoTextHeights()
{
    const int content_width = m_ui->contentWidget->width();
    for (QLabel* label : {m_ui->infoText, m_ui->infoTextStrong}) {
        if (label->isHidden() || label->width() <= 0) continue;
        // Skips a label under half the content's width (299 of 600): text wrapped that narrowly is
        // tall, and its height would become the label's minimum.
        if (content_width > 0 && 2 * label->width() < content_width) continue;
        FitLabelHeight(label);
    }
}
