/*
 * Divides the time since the latest sample by the time one header takes.
 */
#include <qt/headersyncestimator.h>

namespace GUIUtil {

void HeaderSyncEstimator::reset()
{
    *this = HeaderSyncEstimator{};
}

void HeaderSyncEstimator::addSample(int height, qint64 block_time)
{
    if (height < 0 || block_time <= 0) return;
    if (m_first_height < 0) {
        m_first_height = height;
        m_first_time = block_time;
    }
    if (height > m_last_height) {
        m_last_height = height;
        m_last_time = block_time;
    }
}

int HeaderSyncEstimator::remainingHeaders(qint64 now, qint64 target_spacing) const
{
    if (m_last_height < 0 || m_last_time < 1) return -1;
    const qint64 elapsed = now - m_last_time;
    if (elapsed < 1) return 0;
    qint64 rate = target_spacing;
    // With 200 heights over 110000 time units the rate is 550, so 5500 elapsed units give 10
    // headers.
    if (m_last_height - m_first_height >= 100 && m_last_time - m_first_time >= 1) {
        rate = (m_last_time - m_first_time) / (m_last_height - m_first_height);
    }
    // Integer division can yield zero, as for 100 heights in 50 units; the target spacing then
    // takes over.
    if (rate < 1) {
        if (target_spacing < 1) return -1;
        return static_cast<int>(elapsed / target_spacing);
    }
    return static_cast<int>(elapsed / rate);
}

} // namespace GUIUtil
