// The node window's console: the parser and executor of one console line.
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

#include <QObject>
#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>

class UniValue;
namespace interfaces {
class Node;
}

/** Methods whose arguments carry secrets (passphrases, keys, private
 *  descriptors, blinding keys); compared ignoring case. */
inline constexpr std::array<std::string_view, 13> SENSITIVE_COMMANDS{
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
};

/** The category of a console output row. */
enum ConsoleCategory {
    CMD_REQUEST = 2,
    CMD_REPLY = 3,
    CMD_ERROR = 4,
};

namespace RPCConsole {

/** Parses (and with execute runs) one line. node may be null only without
 *  execute. result receives the text of the line's result; filtered, when
 *  given, the line with sensitive arguments replaced (also for a parse
 *  that answers false). wallet, when set, addresses every call to it.
 *  False when the line ends inside quotes or a result query; throws
 *  std::runtime_error "Invalid Syntax" or "Invalid result query", and
 *  passes on whatever a call throws (RPC error objects included). */
bool evaluateCommandLine(interfaces::Node* node, std::string& result, const std::string& command, bool execute,
                         std::string* filtered = nullptr, const std::optional<std::string>& wallet = std::nullopt);

/** The text shown for "help-console". */
QString HelpConsoleText();

} // namespace RPCConsole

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
