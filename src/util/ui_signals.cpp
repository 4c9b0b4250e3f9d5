#include <util/ui_signals.h>

#include <boost/signals2/signal.hpp>

#include <utility>

namespace {

/** The answer of the last slot that ran; false when none is connected. */
struct LastAnswer {
    using result_type = bool;
    template <typename It>
    bool operator()(It first, It last) const
    {
        bool answer = false;
        for (; first != last; ++first) answer = *first;
        return answer;
    }
};

struct Signals {
    boost::signals2::signal<bool(const bilingual_str&, const std::string&, unsigned int), LastAnswer> message_box;
    boost::signals2::signal<bool(const bilingual_str&, const std::string&, const std::string&, unsigned int), LastAnswer> question;
    boost::signals2::signal<void(const std::string&)> init_message;
    boost::signals2::signal<void()> init_wallet;
    boost::signals2::signal<void(int)> num_connections_changed;
    boost::signals2::signal<void(bool)> network_active_changed;
    boost::signals2::signal<void()> alert_changed;
    boost::signals2::signal<void(const std::string&, int, bool)> show_progress;
    boost::signals2::signal<void(SynchronizationState, const CBlockIndex*)> block_tip;
    boost::signals2::signal<void(SynchronizationState, const CBlockIndex*)> header_tip;
    boost::signals2::signal<void()> banned_list_changed;
};

// Built on first use, so a raise from another unit's static initialisation
// finds it ready; never destroyed, so a raise during exit finds it still.
Signals& S()
{
    static Signals* signals = new Signals();
    return *signals;
}

} // namespace

CUISignalTable g_ui_signals;

boost::signals2::connection CUISignalTable::ConnectThreadSafeMessageBox(MessageBoxFn fn) { return S().message_box.connect(std::move(fn)); }
boost::signals2::connection CUISignalTable::ConnectThreadSafeQuestion(QuestionFn fn) { return S().question.connect(std::move(fn)); }
boost::signals2::connection CUISignalTable::ConnectInitMessage(InitMessageFn fn) { return S().init_message.connect(std::move(fn)); }
boost::signals2::connection CUISignalTable::ConnectInitWallet(InitWalletFn fn) { return S().init_wallet.connect(std::move(fn)); }
boost::signals2::connection CUISignalTable::ConnectNotifyNumConnectionsChanged(NumConnectionsChangedFn fn)
{
    return S().num_connections_changed.connect(std::move(fn));
}
boost::signals2::connection CUISignalTable::ConnectNotifyNetworkActiveChanged(NetworkActiveChangedFn fn)
{
    return S().network_active_changed.connect(std::move(fn));
}
boost::signals2::connection CUISignalTable::ConnectNotifyAlertChanged(AlertChangedFn fn) { return S().alert_changed.connect(std::move(fn)); }
boost::signals2::connection CUISignalTable::ConnectShowProgress(ShowProgressFn fn) { return S().show_progress.connect(std::move(fn)); }
boost::signals2::connection CUISignalTable::ConnectNotifyBlockTip(TipFn fn) { return S().block_tip.connect(std::move(fn)); }
boost::signals2::connection CUISignalTable::ConnectNotifyHeaderTip(TipFn fn) { return S().header_tip.connect(std::move(fn)); }
boost::signals2::connection CUISignalTable::ConnectBannedListChanged(BannedListChangedFn fn)
{
    return S().banned_list_changed.connect(std::move(fn));
}

bool CUISignalTable::CallMessageBoxSignal(const bilingual_str& message, const std::string& caption, unsigned int style)
{
    return S().message_box(message, caption, style);
}
bool CUISignalTable::CallQuestionSignal(const bilingual_str& message, const std::string& non_interactive_message,
                                        const std::string& caption, unsigned int style)
{
    return S().question(message, non_interactive_message, caption, style);
}
void CUISignalTable::CallInitMessageSignal(const std::string& message) { S().init_message(message); }
void CUISignalTable::CallInitWalletSignal() { S().init_wallet(); }
void CUISignalTable::CallNumConnectionsChangedSignal(int new_num_connections) { S().num_connections_changed(new_num_connections); }
void CUISignalTable::CallNetworkActiveChangedSignal(bool network_active) { S().network_active_changed(network_active); }
void CUISignalTable::CallAlertChangedSignal() { S().alert_changed(); }
void CUISignalTable::CallShowProgressSignal(const std::string& title, int progress, bool resume_possible)
{
    S().show_progress(title, progress, resume_possible);
}
void CUISignalTable::CallBlockTipSignal(SynchronizationState state, const CBlockIndex* tip) { S().block_tip(state, tip); }
void CUISignalTable::CallHeaderTipSignal(SynchronizationState state, const CBlockIndex* header) { S().header_tip(state, header); }
void CUISignalTable::CallBannedListChangedSignal() { S().banned_list_changed(); }

bool ShowInitError(const bilingual_str& message)
{
    g_ui_signals.CallMessageBoxSignal(message, "", STYLE_ERROR);
    return false;
}

void ShowInitWarning(const bilingual_str& message) { g_ui_signals.CallMessageBoxSignal(message, "", STYLE_WARNING); }
