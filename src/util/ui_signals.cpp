/*
 * Holds one process-wide signal per kind of event behind an accessor, with a Call function beside
 * it that raises the signal. Connecting and raising both go through the accessor, so they reach
 * the same object.
 */
#include <util/ui_signals.h>

MessageBoxSignal& ThreadSafeMessageBoxSignal()
{
    // Constructed on first use, so a receiver can connect during static initialisation without
    // depending on the order of source files.
    static MessageBoxSignal signal;
    return signal;
}

bool CallMessageBoxSignal(const bilingual_str& message, const std::string& caption, unsigned int style)
{
    return ThreadSafeMessageBoxSignal()(message, caption, style);
}

bool ShowInitError(const bilingual_str& message)
{
    // The receivers' answer is dropped: the false below lets a failing start-up step return this
    // call directly.
    CallMessageBoxSignal(message, "", MSG_STYLE_ERROR);
    return false;
}

ShowProgressSignal& ThreadSafeShowProgressSignal()
{
    static ShowProgressSignal signal;
    return signal;
}

void CallShowProgressSignal(const std::string& title, int percent, bool resume_possible)
{
    ThreadSafeShowProgressSignal()(title, percent, resume_possible);
}

BannedListChangedSignal& ThreadSafeBannedListChangedSignal()
{
    static BannedListChangedSignal signal;
    return signal;
}

void CallBannedListChangedSignal() { ThreadSafeBannedListChangedSignal()(); }

InitMessageSignal& ThreadSafeInitMessageSignal()
{
    static InitMessageSignal signal;
    return signal;
}

void CallInitMessageSignal(const std::string& message) { ThreadSafeInitMessageSignal()(message); }

NumConnectionsSignal& ThreadSafeNumConnectionsSignal()
{
    static NumConnectionsSignal signal;
    return signal;
}

void CallNumConnectionsSignal(int new_count) { ThreadSafeNumConnectionsSignal()(new_count); }

NetworkActiveSignal& ThreadSafeNetworkActiveSignal()
{
    static NetworkActiveSignal signal;
    return signal;
}

void CallNetworkActiveSignal(bool active) { ThreadSafeNetworkActiveSignal()(active); }
