// The node window ("Node window"): the information, console, network
// traffic and peers tabs over the client model, with the console's line
// parser and its executor on the thread "qt-rpcconsole".
//
// A line holds RPC calls in the plain syntax ("getblockhash 0", arguments
// separated by blanks or commas) or the parenthesized one
// ("getblock(getblockhash(0) 1)[tx][0]": nested calls run innermost first,
// their result an argument of the outer call; square brackets query a
// result by key or index), mixed freely. The same parse serves two uses:
// executing the calls through the node's in-process RPC entry, and making
// the copy kept in the history, where the arguments of every call of a
// SENSITIVE_COMMANDS method are replaced by "(…)".
//
// The wallet a line is addressed to travels as its name, resolved on the
// GUI thread when the line is submitted: the executor thread never reads a
// wallet model that the GUI thread may delete meanwhile.
#ifndef KORVANE_QT_RPCCONSOLE_H
#define KORVANE_QT_RPCCONSOLE_H

#include <QByteArray>
#include <QDateTime>
#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <array>
#include <optional>
#include <string>
#include <string_view>

class ClientModel;
class WalletModel;
class PlatformStyle;
class QCompleter;
class QMenu;
class RPCTimerInterface;
class TrafficModel;
class Ui_RPCConsole;
class UniValue;
namespace interfaces {
class Node;
}

/** Methods whose arguments carry secrets (passphrases, keys, private
 *  descriptors, blinding keys); compared ignoring case. */
inline constexpr std::array<std::string_view, 21> SENSITIVE_COMMANDS{
    "importprivkey",
    "importmulti",
    "sethdseed",
    "signmessagewithprivkey",
    "signrawtransactionwithkey",
    "walletpassphrase",
    "walletpassphrasechange",
    "encryptwallet",
    "createwallet",
    "importdescriptors",
    "importblindingkey",
    "importmasterblindingkey",
    "importissuanceblindingkey",
    // Block production and committee signing: staker, leader and signer keys.
    "startposproducer",
    "generateposblock",
    "getposblocktemplate",
    "submitposblock",
    "vrfprove",
    "getblsregistration",
    "musignonce",
    "musigpartialsign",
};

/** The category of a console output row. */
enum ConsoleCategory {
    CMD_REQUEST = 2,
    CMD_REPLY = 3,
    CMD_ERROR = 4,
};

class RPCConsole : public QWidget
{
    Q_OBJECT

public:
    /** Tabs, numbered as in the form's tab widget. */
    enum TabTypes {
        INFO = 0,
        CONSOLE = 1,
        NETTRAFFIC = 2,
        PEERS = 3,
    };

    /** traffic, when given, is the traffic history the graph shows (not
     *  owned; it must outlive the window), taken with its range as it
     *  stands; without it the graph samples on its own from now on. */
    RPCConsole(interfaces::Node& node, const PlatformStyle* platformStyle, QWidget* parent, TrafficModel* traffic = nullptr);
    ~RPCConsole() override;

    /** Parses (and with execute runs) one line. node may be null only
     *  without execute. result receives the text of the line's result;
     *  filtered, when given, the line with sensitive arguments replaced
     *  (also for a parse that answers false). wallet, when set, addresses
     *  every call to it. False when the line ends inside quotes or a result
     *  query; throws std::runtime_error "Invalid Syntax" or "Invalid result
     *  query", and passes on whatever a call throws (RPC error objects
     *  included). */
    static bool evaluateCommandLine(interfaces::Node* node, std::string& result, const std::string& command, bool execute,
                                    std::string* filtered = nullptr, const std::optional<std::string>& wallet = std::nullopt);
    /** The text shown for "help-console". */
    static QString HelpConsoleText();
    /** Wallet support is on (-disablewallet not set): the node window is a
     *  window of its own; without it, the main window's central widget. */
    static bool walletEnabled();

    /** Attaches the model (null detaches: the executor thread is joined). */
    void setClientModel(ClientModel* model, int bestblock_height = 0, int64_t bestblock_date = 0, double verification_progress = 0.0);
    /** A wallet for the console's selector, by the name its lines are
     *  addressed to, shown as display_name. */
    void addWallet(const QString& wallet_name, const QString& display_name);
    void removeWallet(const QString& wallet_name);
    /** The same for a wallet model: its display name shown, its wallet
     *  name (which the console's lines are addressed by) kept. */
    void addWallet(WalletModel* wallet_model);
    void removeWallet(WalletModel* wallet_model);
    QString tabTitle(TabTypes tab_type) const;
    /** The title the form gives the tab, translated: the same text as
     *  tabTitle, without a window. */
    static QString TabTitleText(TabTypes tab_type);
    static QKeySequence tabShortcut(TabTypes tab_type);

    int consoleFontSize() const { return m_console_font_size; }
    const QStringList& commandHistory() const { return m_command_history; }
    bool commandRunning() const { return m_command_running; }
    Ui_RPCConsole* ui() const { return m_ui; }

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* e) override;

private Q_SLOTS:
    void on_lineEdit_returnPressed();
    void on_tabWidget_currentChanged(int index);
    void on_openDebugLogfileButton_clicked();
    void on_sldGraphRange_valueChanged(int value);
    void updateTrafficStats(quint64 totalBytesIn, quint64 totalBytesOut);
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showPeersTableContextMenu(const QPoint& point);
    void showBanTableContextMenu(const QPoint& point);
    void showOrHideBanTableIfRequired();
    void clearSelectedNode();
    void updateDetailWidget();

public Q_SLOTS:
    void clear(bool keep_prompt = false);
    void fontBigger();
    void fontSmaller();
    void setFontSize(int newSize);
    void message(int category, const QString& msg) { message(category, msg, false); }
    void message(int category, const QString& message, bool html);
    void setNumConnections(int count);
    void setNetworkActive(bool networkActive);
    void setNumBlocks(int count, const QDateTime& blockDate, double nVerificationProgress, bool headers);
    void setMempoolSize(long numberOfTxs, size_t dynUsage);
    void browseHistory(int offset);
    void scrollToEnd();
    void disconnectSelectedNode();
    void banSelectedNode(int bantime);
    void unbanSelectedNode();
    void setTabFocus(TabTypes tabType);

private Q_SLOTS:
    void updateAlerts(const QString& warnings);

Q_SIGNALS:
    /** wallet_name: resolved on the GUI thread when the line is submitted. */
    void cmdRequest(const QString& command, const std::optional<std::string>& wallet_name);

private:
    struct TranslatedWords {
        const QString yes{tr("Yes")}, no{tr("No")}, to{tr("To")}, from{tr("From")}, ban_for{tr("Ban for")}, na{tr("N/A")}, unknown{tr("Unknown")};
    };

    void startExecutor();
    void setTrafficGraphRange(int mins);
    /** The range slider and its label for the graph's range, which stays. */
    void showTrafficGraphRange();
    void updateNetworkState();
    void setupTables();
    void registerConsoleImages();
    void onReply(int category, const QString& command);
    /** The name of the wallet selected in the console; none for "(none)". */
    std::optional<std::string> selectedWallet() const;

    const TranslatedWords m_words;
    interfaces::Node& m_node;
    Ui_RPCConsole* const m_ui;
    ClientModel* m_client_model{nullptr};
    QStringList m_command_history;
    int m_history_index{0};
    QString m_unsent_line;
    const PlatformStyle* const m_platform_style;
    RPCTimerInterface* m_timer_interface{nullptr};
    QMenu* m_peers_menu{nullptr};
    QMenu* m_bans_menu{nullptr};
    int m_console_font_size{0};
    QCompleter* m_completer{nullptr};
    QThread m_executor_thread;
    std::optional<std::string> m_last_request_wallet;
    bool m_command_running{false};
    QByteArray m_peer_header_state;
    QByteArray m_ban_header_state;
    //! The user set the user agent column's width: it is no longer widened.
    bool m_user_agent_width_set{false};
    //! The window itself is setting that width (not the user).
    bool m_fitting_user_agents{false};
};

/** Runs console lines on the console's executor thread and answers each
 *  with one reply (Reply or Error and the text to show). */
class RPCExecutor : public QObject
{
    Q_OBJECT

public:
    explicit RPCExecutor(interfaces::Node& node) : m_node(node) {}

    /** The Error row of a thrown RPC error: its message and " (code N)",
     *  or the whole value as compact JSON without an integer code and a
     *  string message. */
    static QString ErrorReplyText(const UniValue& error);

public Q_SLOTS:
    /** wallet_name: the wallet the line is addressed to; null for none. */
    void request(const QString& command, const std::optional<std::string>& wallet_name);

Q_SIGNALS:
    void reply(int category, const QString& command);

private:
    interfaces::Node& m_node;
};

Q_DECLARE_METATYPE(std::optional<std::string>)

#endif // KORVANE_QT_RPCCONSOLE_H
