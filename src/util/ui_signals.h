// The UI signal table: the one place through which node code without a
// view of its own reports to whoever presents the node (start-up errors,
// warnings and questions, start-up progress, connection and network
// changes, alerts, long-running progress, tip changes, ban-list changes).
//
// Nothing is queued: a raise runs every connected slot at once, in
// connection order, on the raising thread, without holding the signal's
// mutex while a slot runs; so a slot must not take locks its raiser may
// hold. Connecting and disconnecting are safe from any thread at any time.
// An exception thrown by a slot passes out of the raise to the raiser, and
// the later slots do not run in that raise. The two signals with an answer
// report the last slot's answer, false when no slot is connected.
//
// g_ui_signals has static storage (it exists before any start-up code and
// lives until exit); a program that connects nothing raises no-ops.
#ifndef KORVANE_UTIL_UI_SIGNALS_H
#define KORVANE_UTIL_UI_SIGNALS_H

#include <util/translation.h>

#include <boost/signals2/connection.hpp>

#include <functional>
#include <string>

class CBlockIndex;

/** Where the node is in its synchronization, as the tip signals report it. */
enum class SynchronizationState { INIT_REINDEX = 0, INIT_DOWNLOAD = 1, POST_INIT = 2 };

/** Message-box style bits, shared by ThreadSafeMessageBox and
 *  ThreadSafeQuestion. The button bits are Qt's standard message-box button
 *  values, so a Qt handler passes them through. */
inline constexpr unsigned int STYLE_ICON_WARNING = 0x1;
inline constexpr unsigned int STYLE_ICON_ERROR = 0x2; //!< wins over the warning icon
inline constexpr unsigned int STYLE_BUTTON_OK = 0x400;
inline constexpr unsigned int STYLE_BUTTON_ABORT = 0x40000;
inline constexpr unsigned int STYLE_BUTTON_MASK = 0x7fd4400;
/** Ask with a blocking dialog; the answer is whether the user accepted. */
inline constexpr unsigned int STYLE_MODAL = 0x10000000;
/** A question whether to start without following the parent chain; true
 *  means start without it. */
inline constexpr unsigned int STYLE_PARENT_WAIVER = 0x20000000;
/** The text must not be written to the log. */
inline constexpr unsigned int STYLE_SECURE = 0x40000000;
/** Composite styles; handlers compare a style with them as whole values. */
inline constexpr unsigned int STYLE_INFORMATION = 0;
inline constexpr unsigned int STYLE_WARNING = STYLE_MODAL | STYLE_BUTTON_OK | STYLE_ICON_WARNING;
inline constexpr unsigned int STYLE_ERROR = STYLE_MODAL | STYLE_BUTTON_OK | STYLE_ICON_ERROR;

class CUISignalTable
{
public:
    using MessageBoxFn = std::function<bool(const bilingual_str& message, const std::string& caption, unsigned int style)>;
    using QuestionFn = std::function<bool(const bilingual_str& message, const std::string& non_interactive_message,
                                          const std::string& caption, unsigned int style)>;
    using InitMessageFn = std::function<void(const std::string& message)>;
    using InitWalletFn = std::function<void()>;
    using NumConnectionsChangedFn = std::function<void(int new_num_connections)>;
    using NetworkActiveChangedFn = std::function<void(bool network_active)>;
    using AlertChangedFn = std::function<void()>;
    using ShowProgressFn = std::function<void(const std::string& title, int progress, bool resume_possible)>;
    /** The tip signals: the block-index entry is passed through untouched. */
    using TipFn = std::function<void(SynchronizationState state, const CBlockIndex* tip)>;
    using BannedListChangedFn = std::function<void()>;

    /** Each connect appends a copy of the function as the signal's last
     *  slot and returns the connection that removes exactly that slot. */
    boost::signals2::connection ConnectThreadSafeMessageBox(MessageBoxFn fn);
    boost::signals2::connection ConnectThreadSafeQuestion(QuestionFn fn);
    boost::signals2::connection ConnectInitMessage(InitMessageFn fn);
    boost::signals2::connection ConnectInitWallet(InitWalletFn fn);
    boost::signals2::connection ConnectNotifyNumConnectionsChanged(NumConnectionsChangedFn fn);
    boost::signals2::connection ConnectNotifyNetworkActiveChanged(NetworkActiveChangedFn fn);
    boost::signals2::connection ConnectNotifyAlertChanged(AlertChangedFn fn);
    boost::signals2::connection ConnectShowProgress(ShowProgressFn fn);
    boost::signals2::connection ConnectNotifyBlockTip(TipFn fn);
    boost::signals2::connection ConnectNotifyHeaderTip(TipFn fn);
    boost::signals2::connection ConnectBannedListChanged(BannedListChangedFn fn);

    bool CallMessageBoxSignal(const bilingual_str& message, const std::string& caption, unsigned int style);
    bool CallQuestionSignal(const bilingual_str& message, const std::string& non_interactive_message,
                            const std::string& caption, unsigned int style);
    void CallInitMessageSignal(const std::string& message);
    void CallInitWalletSignal();
    void CallNumConnectionsChangedSignal(int new_num_connections);
    void CallNetworkActiveChangedSignal(bool network_active);
    void CallAlertChangedSignal();
    void CallShowProgressSignal(const std::string& title, int progress, bool resume_possible);
    void CallBlockTipSignal(SynchronizationState state, const CBlockIndex* tip);
    void CallHeaderTipSignal(SynchronizationState state, const CBlockIndex* header);
    void CallBannedListChangedSignal();
};

/** The process-wide table. */
extern CUISignalTable g_ui_signals;

/** A start-up error: the message box with an empty caption and
 *  STYLE_ERROR. Always false, whatever the answer, so a failing start-up
 *  step can return it as its own failure. */
bool ShowInitError(const bilingual_str& message);
/** A start-up warning: the message box with an empty caption and
 *  STYLE_WARNING. */
void ShowInitWarning(const bilingual_str& message);

#endif // KORVANE_UTIL_UI_SIGNALS_H
