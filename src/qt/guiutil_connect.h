// Slot connections that no exception leaves. ExceptionGuardedConnect is
// the member-function form of QObject::connect (the receiver is the context
// object, so Qt delivers the call in the receiver's thread) with the slot
// run under a guard: what the slot throws is reported in the log as
// "<sender class>-><receiver class>" and handed by text to the application
// object's slots "handleNonFatalException" (a NonFatalCheckError; the
// program continues) or "handleRunawayException" (anything else; the
// program quits). From a thread other than the GUI thread the guard waits
// until the handler has returned. An application object without those
// slots stops the program.
#ifndef KORVANE_QT_GUIUTIL_CONNECT_H
#define KORVANE_QT_GUIUTIL_CONNECT_H

#include <qt/guiutil_window.h>
#include <util/check.h>

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <exception>
#include <utility>

namespace GUIUtil {

/** Hands an exception's text to the application's handler slot by name
 *  (a blocking call from another thread); stops the program when the
 *  application has no such slot. */
void InvokeExceptionHandler(const char* handler, const QString& message);

/** Runs call; reports and hands on whatever it throws. A non-fatal check
 *  error is caught before the general exception it also is. */
template <typename Call>
void RunGuarded(const QObject* sender, const QObject* receiver, Call&& call)
{
    try {
        std::forward<Call>(call)();
    } catch (const NonFatalCheckError& e) {
        PrintSlotException(&e, sender, receiver);
        InvokeExceptionHandler("handleNonFatalException", QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        PrintSlotException(&e, sender, receiver);
        InvokeExceptionHandler("handleRunawayException", QString::fromStdString(e.what()));
    } catch (...) {
        PrintSlotException(nullptr, sender, receiver);
        InvokeExceptionHandler("handleRunawayException", QStringLiteral("Unknown failure occurred."));
    }
}

namespace detail {

/** The functor Qt calls: exactly the slot's parameters, so Qt passes on
 *  as many of the signal's arguments as the slot takes. */
template <typename Receiver, typename Method, typename... Args>
struct GuardedSlot {
    const QObject* sender;
    Receiver* receiver;
    Method method;
    void operator()(Args... args) const
    {
        RunGuarded(sender, receiver, [&] { (receiver->*method)(std::forward<Args>(args)...); });
    }
};

template <typename Receiver, typename Method>
struct SlotOf;
template <typename Receiver, typename R, typename C, typename... Args>
struct SlotOf<Receiver, R (C::*)(Args...)> {
    using type = GuardedSlot<Receiver, R (C::*)(Args...), Args...>;
};
template <typename Receiver, typename R, typename C, typename... Args>
struct SlotOf<Receiver, R (C::*)(Args...) const> {
    using type = GuardedSlot<Receiver, R (C::*)(Args...) const, Args...>;
};

} // namespace detail

/** QObject::connect(sender, signal, receiver, method, type) with the slot
 *  run under RunGuarded. */
template <typename Sender, typename Signal, typename Receiver, typename Method>
QMetaObject::Connection ExceptionGuardedConnect(Sender* sender, Signal signal, Receiver* receiver, Method method,
                                                Qt::ConnectionType type = Qt::AutoConnection)
{
    using Slot = typename detail::SlotOf<Receiver, Method>::type;
    return QObject::connect(sender, signal, receiver, Slot{sender, receiver, method}, type);
}

} // namespace GUIUtil

#endif // KORVANE_QT_GUIUTIL_CONNECT_H
