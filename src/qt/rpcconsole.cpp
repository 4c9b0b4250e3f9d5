/*
 * Parses a console line one character at a time and, when asked, runs its RPC calls as their
 * closing bracket or the line end is reached. evaluateCommandLine keeps a stack of frames, one for
 * each open call, holding the method name and then the arguments; a finished call's result becomes
 * an argument of the frame below or, at the bottom, the line's result. The same pass notes where
 * sensitive arguments start and end, so the filtered copy follows the real parse. RPCExecutor
 * feeds lines to it and turns the outcome, thrown errors included, into a reply signal.
 */
#include <qt/rpcconsole.h>

#include <qt/walleturi.h>

#include <interfaces/node.h>
#include <rpc/client.h>

#include <univalue.h>

#include <QDebug>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// The blank states differ in what may follow: directly after a comma another separator is an
// error, after a bracket it is not. Executed means that a call has ended but its frame is still on
// the stack, because a query in square brackets may follow.
enum class ParseState {
    Blank,
    BlankAfterComma,
    BlankAfterBracket,
    Word,
    SingleQuote,
    DoubleQuote,
    Escape,
    EscapeInDoubleQuote,
    Executed,
    ResultQuery,
};

bool IsSensitive(const std::string& method)
{
    return std::any_of(SENSITIVE_COMMANDS.begin(), SENSITIVE_COMMANDS.end(), [&](std::string_view name) {
        // The sizes are compared first because std::equal reads as many characters of method as
        // name has.
        return name.size() == method.size() &&
               std::equal(name.begin(), name.end(), method.begin(), [](char a, char b) {
                   // tolower is undefined for negative values, which a plain char may hold.
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    });
}

std::string ResultText(const UniValue& value)
{
    // A string goes out without JSON quotes, so that a nested call's result, such as a block hash,
    // can serve as an argument as it stands.
    return value.isStr() ? value.get_str() : value.write(2);
}

/** A key of decimal digits only that fits 64 bits. */
std::optional<uint64_t> ParseIndex(const std::string& key)
{
    if (key.empty()) return std::nullopt;
    uint64_t index = 0;
    for (const char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a digit 5
        // gives exactly UINT64_MAX and passes; for a digit 6 the limit drops to ...160 and the key
        // is refused.
        if (index > (UINT64_MAX - digit) / 10) return std::nullopt;
        index = index * 10 + digit;
    }
    return index;
}

} // namespace

bool RPCConsole::evaluateCommandLine(interfaces::Node* node, std::string& result, const std::string& command, bool execute,
                         std::string* filtered, const std::optional<std::string>& wallet)
{
    std::vector<std::vector<std::string>> stack;
    stack.emplace_back();
    std::string current;
    UniValue last_result;
    // Counts the open frames from the outermost sensitive call inwards, 0 outside of one. Calls
    // nested in a sensitive call are thus covered by its single range.
    int sensitive_depth = 0;
    size_t sensitive_start = 0;
    std::vector<std::pair<size_t, size_t>> sensitive_ranges;
    ParseState state = ParseState::Blank;

    std::string text = command;
    // The newline acts as the closing bracket of a plain call: without it the last word would not
    // be pushed and "getblockhash 0" would not run.
    if (text.empty() || text.back() != '\n') text += '\n';
    size_t pos = 0;

    const auto push_argument = [&](const std::string& word) {
        if (stack.empty()) stack.emplace_back();
        // Only the first word of a frame is a method name. pos is then at the character that ended
        // the word, so the hidden range starts after the name, which stays readable.
        if (stack.back().empty() && sensitive_depth == 0 && IsSensitive(word)) {
            sensitive_depth = 1;
            sensitive_start = pos;
        }
        stack.back().push_back(word);
    };
    // Called one character after the call and its queries have ended, so pos is the exclusive end
    // of the hidden range. "walletpassphrase(abc 60)" gives the range 16 to 24 and becomes
    // "walletpassphrase(…)".
    const auto close_frame = [&] {
        if (sensitive_depth != 0 && --sensitive_depth == 0) {
            sensitive_ranges.emplace_back(sensitive_start, pos);
            sensitive_start = 0;
        }
        stack.pop_back();
    };
    // Leaves the frame on the stack for close_frame. Without execute nothing is called and
    // last_result stays null, but the states and frames advance in the same way.
    const auto run_innermost = [&] {
        if (execute) {
            const std::vector<std::string>& frame = stack.back();
            if (frame.empty()) throw std::runtime_error("Invalid command line: no method to run");
            const std::string& method = frame.front();
            const std::vector<std::string> arguments(frame.begin() + 1, frame.end());
            UniValue params;
            try {
                params = ConvertParamsByPosition(method, arguments);
            } catch (const std::exception&) {
                // The conversion's message quotes the argument it could not
                // read; an argument of these commands may be a key.
                if (IsSensitive(method)) throw std::runtime_error("The arguments of " + method + " could not be read (not shown: they may hold a secret)");
                throw;
            }
            const std::string uri = wallet ? GUIUtil::WalletRequestURI(*wallet) : std::string();
            last_result = node->executeRpc(method, params, uri);
        }
        current.clear();
        state = ParseState::Executed;
    };
    // The handling shared by the four blank and word states.
    const auto handle_plain = [&](char ch) {
        const bool blank = ch == ' ' || ch == '\t';
        const bool comma = ch == ',';
        const bool open = ch == '(';
        const bool close = ch == ')' || ch == '\n';
        switch (state) {
        case ParseState::BlankAfterComma:
            if (blank) {
                state = ParseState::Blank;
                return;
            }
            // "a,,b" and a comma before a bracket or the line end are refused here, while "a, b"
            // passes because the blank has already led back to Blank.
            if (comma || open || close) throw std::runtime_error("Invalid Syntax");
            break;
        case ParseState::BlankAfterBracket:
            if (blank) {
                state = ParseState::Blank;
                return;
            }
            if (comma) {
                state = ParseState::BlankAfterComma;
                return;
            }
            if (open) return;
            break;
        case ParseState::Word:
            if (blank || comma) {
                push_argument(current);
                current.clear();
                state = comma ? ParseState::BlankAfterComma : ParseState::Blank;
                return;
            }
            if (open) {
                if (stack.empty()) throw std::runtime_error("Invalid Syntax");
                // The first call of a line uses the empty frame made at the start; a name found
                // where the frame already has words is a nested call and gets its own.
                if (!stack.back().empty()) {
                    if (sensitive_depth != 0) ++sensitive_depth;
                    stack.emplace_back();
                }
                push_argument(current);
                current.clear();
                state = ParseState::BlankAfterBracket;
                return;
            }
            if (close) {
                if (stack.empty()) throw std::runtime_error("Invalid Syntax");
                push_argument(current);
                current.clear();
                state = ParseState::BlankAfterBracket;
                break; // then as in Blank
            }
            // A quote or backslash inside a word continues it: ab"c d" is the one argument "abc
            // d".
            if (ch != '"' && ch != '\'' && ch != '\\') {
                current += ch;
                return;
            }
            break;
        default:
            break;
        }
        // As in Blank.
        if (blank || comma || open) return;
        if (close) {
            if (!stack.empty()) run_innermost();
            return;
        }
        if (ch == '"') {
            state = ParseState::DoubleQuote;
        } else if (ch == '\'') {
            state = ParseState::SingleQuote;
        } else if (ch == '\\') {
            state = ParseState::Escape;
        } else {
            current += ch;
            state = ParseState::Word;
        }
    };

    for (pos = 0; pos < text.size(); ++pos) {
        const char ch = text[pos];
        switch (state) {
        case ParseState::Blank:
        case ParseState::BlankAfterComma:
        case ParseState::BlankAfterBracket:
        case ParseState::Word:
            handle_plain(ch);
            break;
        case ParseState::SingleQuote:
            if (ch == '\'') {
                state = ParseState::Word;
            } else {
                current += ch;
            }
            break;
        case ParseState::DoubleQuote:
            if (ch == '"') {
                // Back to Word, not Blank, so that "" still pushes an empty argument at the next
                // separator.
                state = ParseState::Word;
            } else if (ch == '\\') {
                state = ParseState::EscapeInDoubleQuote;
            } else {
                current += ch;
            }
            break;
        case ParseState::Escape:
            current += ch;
            state = ParseState::Word;
            break;
        case ParseState::EscapeInDoubleQuote:
            // Within double quotes a backslash escapes only a quote or another backslash; before
            // other characters it is kept, so "a\b" stays as typed.
            if (ch != '"' && ch != '\\') current += '\\';
            current += ch;
            state = ParseState::DoubleQuote;
            break;
        case ParseState::Executed:
            if (ch == '[') {
                current.clear();
                state = ParseState::ResultQuery;
                break;
            }
            {
                // The frame is popped before the result is pushed, so that the result lands in the
                // calling frame. The current character has not been used yet and goes through
                // handle_plain afterwards.
                close_frame();
                const std::string value = ResultText(last_result);
                if (!value.empty()) {
                    if (!stack.empty()) {
                        push_argument(value);
                    } else {
                        result = value;
                    }
                }
                current.clear();
                state = ParseState::Blank;
            }
            handle_plain(ch);
            break;
        case ParseState::ResultQuery:
            if (ch == '[') {
                current.clear();
            } else if (ch == ']') {
                if (!current.empty() && execute) {
                    if (last_result.isArray()) {
                        const std::optional<uint64_t> index = ParseIndex(current);
                        if (!index) throw std::runtime_error("Invalid result query");
                        // The element is copied before the assignment, which overwrites the array
                        // holding it. An index past the end gives null rather than an error, as
                        // does an unknown key below.
                        last_result = *index < last_result.size() ? UniValue(last_result[size_t(*index)]) : UniValue();
                    } else if (last_result.isObject()) {
                        const std::vector<std::string>& keys = last_result.getKeys();
                        const auto it = std::find(keys.begin(), keys.end(), current);
                        last_result = it == keys.end() ? UniValue() : UniValue(last_result.getValues()[size_t(it - keys.begin())]);
                    } else {
                        throw std::runtime_error("Invalid result query");
                    }
                }
                state = ParseState::Executed;
            } else {
                current += ch;
            }
            break;
        }
    }

    // A plain call runs on the final newline, so no later character arrives to store its result.
    if (state == ParseState::Executed) result = ResultText(last_result);
    if (filtered) {
        if (state == ParseState::Executed) {
            pos = text.size();
            close_frame();
        }
        // A sensitive call still open at the end (an unclosed quote or
        // bracket) is hidden up to the end as well.
        if (sensitive_depth != 0) sensitive_ranges.emplace_back(sensitive_start, text.size());
        *filtered = command;
        // Replaced from the last range to the first, so that a change of length does not shift the
        // positions still to be used.
        for (auto it = sensitive_ranges.rbegin(); it != sensitive_ranges.rend(); ++it) {
            const auto [start, end] = *it;
            if (start > filtered->size()) continue;
            // The length is cut to the command's own, since a range may include the newline added
            // to text.
            filtered->replace(start, std::min(end - start, filtered->size() - start), "(\u2026)");
        }
    }
    return state == ParseState::Blank || state == ParseState::Word || state == ParseState::Executed;
}

QString RPCConsole::HelpConsoleText()
{
    return QStringLiteral(
        "\n"
        "This console accepts RPC commands using the standard syntax.\n"
        "   example:    getblockhash 0\n"
        "\n"
        "This console can also accept RPC commands using the parenthesized syntax.\n"
        "   example:    getblockhash(0)\n"
        "\n"
        "Commands may be nested when specified with the parenthesized syntax.\n"
        "   example:    getblock(getblockhash(0) 1)\n"
        "\n"
        "A space or a comma can be used to delimit arguments for either syntax.\n"
        "   example:    getblockhash 0\n"
        "               getblockhash,0\n"
        "\n"
        "Named results can be queried with a non-quoted key string in brackets using the parenthesized syntax.\n"
        "   example:    getblock(getblockhash(0) 1)[tx]\n"
        "\n"
        "Results without keys can be queried with an integer in brackets using the parenthesized syntax.\n"
        "   example:    getblock(getblockhash(0),1)[tx][0]\n"
        "\n");
}


void RPCExecutor::request(const QString& command, const std::optional<std::string>& wallet_name)
{
    // Each way through emits one reply, which the window waits for before it accepts another line.
    // Calls run while the line is being parsed, so those before an error have already taken
    // effect.
    try {
        std::string result;
        const std::string line = command.toStdString() + "\n";
        if (line == "help-console\n") {
            Q_EMIT reply(CMD_REPLY, RPCConsole::HelpConsoleText());
            return;
        }
        if (!RPCConsole::evaluateCommandLine(&m_node, result, line, /*execute=*/true, nullptr, wallet_name)) {
            Q_EMIT reply(CMD_ERROR, QString("Parse error: unbalanced ' or \""));
            return;
        }
        Q_EMIT reply(CMD_REPLY, QString::fromStdString(result));
    } catch (const UniValue& error) {
        Q_EMIT reply(CMD_ERROR, ErrorReplyText(error));
    } catch (const std::exception& e) {
        Q_EMIT reply(CMD_ERROR, QString("Error: ") + QString::fromStdString(e.what()));
    }
}

QString RPCExecutor::ErrorReplyText(const UniValue& error)
{
    if (error.isObject()) {
        const UniValue& code = error["code"];
        const UniValue& message = error["message"];
        if (code.isNum() && message.isStr()) {
            try {
                // For example, code -8 with the message "Block height out of range" reads "Block
                // height out of range (code -8)".
                return QString::fromStdString(message.get_str()) + " (code " + QString::number(code.getInt<int64_t>()) + ")";
            } catch (const std::exception&) {
                // A code that is no 64-bit integer: the whole object below.
            }
        }
    }
    return QString::fromStdString(error.write());
}
