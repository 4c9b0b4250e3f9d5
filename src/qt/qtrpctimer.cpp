#include <qt/qtrpctimer.h>

#include <algorithm>

QtRPCTimerBase::QtRPCTimerBase(std::function<void()>& func_in, int64_t millis, int64_t step_bound_ms)
    : func(func_in), m_remaining_ms(std::max<int64_t>(millis, 0)), m_step_bound_ms(std::clamp<int64_t>(step_bound_ms, 1, MAX_STEP_MS))
{
    timer.setSingleShot(true);
    // A coarse timer may fire a little early; a relock must not.
    timer.setTimerType(Qt::PreciseTimer);
    // The timer is the context: once it is gone (with this object) no
    // timeout is delivered.
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] {
        if (m_remaining_ms > 0) {
            Arm();
            return;
        }
        func();
    }, Qt::DirectConnection);
    Arm();
}

void QtRPCTimerBase::Arm()
{
    const int64_t step = std::min(m_remaining_ms, m_step_bound_ms);
    m_remaining_ms -= step;
    timer.start(static_cast<int>(step));
}
