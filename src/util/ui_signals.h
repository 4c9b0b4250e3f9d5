// The message-box signal through which low-level code reaches the user.
//
// The graphical program connects a receiver that shows a message box; the
// daemon connects one that logs "Error: ", "Warning: " or "Information: "
// lines and answers no. Receivers run on the raising thread before the call
// returns, so they must not take locks the raiser may hold (the time-data
// code raises it with no lock held). The signal lives for the whole process.
#ifndef KORVANE_UTIL_UI_SIGNALS_H
#define KORVANE_UTIL_UI_SIGNALS_H

#include <util/translation.h>

#include <boost/signals2/signal.hpp>

#include <string>

/** Style words of the message box: the icon bits combined with the modal
 *  flag. */
inline constexpr unsigned int MSG_STYLE_WARNING = 0x10000401;
inline constexpr unsigned int MSG_STYLE_ERROR = 0x10000402;

/** The answer of the last receiver, false when none is connected. */
struct MessageBoxAnswer {
    using result_type = bool;
    template <typename It>
    bool operator()(It first, It last) const
    {
        bool answer = false;
        for (; first != last; ++first) answer = *first;
        return answer;
    }
};

using MessageBoxSignal =
    boost::signals2::signal<bool(const bilingual_str& message, const std::string& caption, unsigned int style),
                            MessageBoxAnswer>;

/** The process-wide message-box signal (thread-safe). */
MessageBoxSignal& ThreadSafeMessageBoxSignal();

/** Raise the message box and return the receivers' answer (false when no
 *  receiver is connected). */
bool CallMessageBoxSignal(const bilingual_str& message, const std::string& caption, unsigned int style);

/** Progress of a long start-up task: title, percentage (0 to 100), whether
 *  the task can be resumed after an interruption. */
using ShowProgressSignal = boost::signals2::signal<void(const std::string& title, int percent, bool resume_possible)>;
ShowProgressSignal& ThreadSafeShowProgressSignal();
void CallShowProgressSignal(const std::string& title, int percent, bool resume_possible);

/** The set of manual bans changed; the graphical program refreshes its ban
 *  table. Raised by the ban manager, sometimes while it holds its own lock:
 *  receivers must not wait for a thread that needs the ban manager. */
using BannedListChangedSignal = boost::signals2::signal<void()>;
BannedListChangedSignal& ThreadSafeBannedListChangedSignal();
void CallBannedListChangedSignal();

/** A start-up progress message ("Loading banlist…"). */
using InitMessageSignal = boost::signals2::signal<void(const std::string& message)>;
InitMessageSignal& ThreadSafeInitMessageSignal();
void CallInitMessageSignal(const std::string& message);

/** The number of connections changed (the connection manager's socket thread). */
using NumConnectionsSignal = boost::signals2::signal<void(int new_count)>;
NumConnectionsSignal& ThreadSafeNumConnectionsSignal();
void CallNumConnectionsSignal(int new_count);

/** The network was switched on or off. */
using NetworkActiveSignal = boost::signals2::signal<void(bool active)>;
NetworkActiveSignal& ThreadSafeNetworkActiveSignal();
void CallNetworkActiveSignal(bool active);

/** Where the node is in its synchronization, as the tip signals report it. */
enum class SynchronizationState { INIT_REINDEX = 0, INIT_DOWNLOAD = 1, POST_INIT = 2 };

/** The tip signals: a new active tip (block) or best header (header). The
 *  entry is opaque here; receivers run on the raising thread, which holds no
 *  chain-state lock. */
class CBlockIndex;
using NotifyTipSignal = boost::signals2::signal<void(SynchronizationState state, const CBlockIndex* index)>;
inline NotifyTipSignal& NotifyBlockTipSignal()
{
    static NotifyTipSignal signal;
    return signal;
}
inline NotifyTipSignal& NotifyHeaderTipSignal()
{
    static NotifyTipSignal signal;
    return signal;
}
inline void NotifyBlockTip(SynchronizationState state, const CBlockIndex* index) { NotifyBlockTipSignal()(state, index); }
inline void NotifyHeaderTip(SynchronizationState state, const CBlockIndex* index) { NotifyHeaderTipSignal()(state, index); }

/** Show message as an error with an empty caption; always false. */
bool ShowInitError(const bilingual_str& message);

#endif // KORVANE_UTIL_UI_SIGNALS_H
