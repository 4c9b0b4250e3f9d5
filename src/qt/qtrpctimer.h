// The GUI's run-later timers for RPC commands (such as the wallet's timed
// relock): the node console hands a QtRPCTimerInterface to the node, and
// each timer it makes runs its function once on the Qt event loop of the
// thread that created it (the console's command thread), never
// concurrently with the creating call.
//
// A QTimer takes an int interval, about 24.8 days at most, while a delay
// here may be years: a longer delay is waited in steps of at most the step
// bound, re-arming until all of it has passed, so the function runs neither
// early nor never. A negative delay has already passed: the function runs
// on the next pass of the loop.
#ifndef KORVANE_QT_QTRPCTIMER_H
#define KORVANE_QT_QTRPCTIMER_H

#include <rpc/server.h>

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <limits>

class QtRPCTimerBase : public QObject, public RPCTimerBase
{
    Q_OBJECT

public:
    /** The longest wait one QTimer can be armed with. */
    static constexpr int64_t MAX_STEP_MS = std::numeric_limits<int>::max();

    /** Starts a single-shot wait of millis for func (copied). Deleting the
     *  object before the wait ends cancels the call. */
    QtRPCTimerBase(std::function<void()>& func, int64_t millis, int64_t step_bound_ms = MAX_STEP_MS);
    ~QtRPCTimerBase() override = default;

private:
    void Arm();

    QTimer timer;
    std::function<void()> func;
    /** What is left of the delay after the step now armed. */
    int64_t m_remaining_ms;
    int64_t m_step_bound_ms;
};

class QtRPCTimerInterface : public RPCTimerInterface
{
public:
    /** step_bound_ms: the longest single QTimer wait (a test makes it small). */
    explicit QtRPCTimerInterface(int64_t step_bound_ms = QtRPCTimerBase::MAX_STEP_MS) : m_step_bound_ms(step_bound_ms) {}
    ~QtRPCTimerInterface() override = default;

    /** "Qt". */
    const char* GetName() override { return "Qt"; }
    /** A new timer, owned by the caller, living in the calling thread. */
    RPCTimerBase* CreateTimer(std::function<void()> func, int64_t millis) override
    {
        return new QtRPCTimerBase(func, millis, m_step_bound_ms);
    }

private:
    int64_t m_step_bound_ms;
};

#endif // KORVANE_QT_QTRPCTIMER_H
