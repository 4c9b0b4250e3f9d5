// An estimate of the block headers still to come during synchronisation,
// from the first and the latest header tip seen: the rate observed between
// them once they are 100 heights apart, else the target spacing. A plain
// value; each owner uses its own from one thread.
#ifndef KORVANE_QT_HEADERSYNCESTIMATOR_H
#define KORVANE_QT_HEADERSYNCESTIMATOR_H

#include <QtGlobal>

namespace GUIUtil {

class HeaderSyncEstimator
{
public:
    /** Both samples back to none. */
    void reset();
    /** Ignored unless height >= 0 and block_time > 0; the first sample is
     *  kept, the latest only moves to greater heights. */
    void addSample(int height, qint64 block_time);
    /** Headers expected between the latest sample and now: -1 without an
     *  estimate, 0 when no time has passed. */
    int remainingHeaders(qint64 now, qint64 target_spacing) const;

    int m_first_height{-1};
    qint64 m_first_time{0};
    int m_last_height{-1};
    qint64 m_last_time{0};
};

} // namespace GUIUtil

#endif // KORVANE_QT_HEADERSYNCESTIMATOR_H
