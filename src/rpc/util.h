// Command descriptions: the arguments, result forms and examples of an RPC
// command, the help text generated from them, and the checks run when a
// request passes through a description.
//
// Every command is a factory returning its RPCHelpMan; the command table
// calls the factory anew for each request, so descriptions are values built
// and dropped on the calling thread and need no lock. A declaration that
// breaks a rule raises NonFatalCheckError when its factory runs.
#ifndef KORVANE_RPC_UTIL_H
#define KORVANE_RPC_UTIL_H

#include <rpc/request.h>
#include <univalue.h>
#include <util/check.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

/** The description of one argument, with nested descriptions for the
 *  members of object arguments and the entries of array arguments. */
struct RPCArg {
    enum class Type { OBJ, ARR, STR, NUM, BOOL, OBJ_USER_KEYS, AMOUNT, STR_HEX, RANGE };

    enum class Presence {
        REQUIRED,          //!< the caller must give it
        OPTIONAL,          //!< may be left out; help says ", optional"
        OPTIONAL_UNMARKED, //!< may be left out; help adds no marker
    };
    //! A default shown as text in help.
    using DefaultText = std::string;
    //! A default value, shown as compact JSON and checked against the kind.
    using DefaultValue = UniValue;
    using IfOmitted = std::variant<Presence, DefaultText, DefaultValue>;

    std::string m_names; //!< one name, or alias names joined by "|"
    Type m_type;
    bool m_hidden;
    std::vector<RPCArg> m_inner;
    IfOmitted m_if_omitted;
    std::string m_description;
    std::string m_summary_text;
    std::vector<std::string> m_type_texts; //!< empty, or {member value form, type name}

    /** A non-container argument. */
    RPCArg(std::string names, Type type, IfOmitted if_omitted, std::string description,
           std::string summary_text = "", std::vector<std::string> type_texts = {}, bool hidden = false);
    /** A container argument (OBJ, ARR, OBJ_USER_KEYS). */
    RPCArg(std::string names, Type type, IfOmitted if_omitted, std::string description, std::vector<RPCArg> inner,
           std::string summary_text = "", std::vector<std::string> type_texts = {});

    /** The single name; an internal check fails when there are aliases. */
    std::string GetName() const;
    /** The name before the first "|". */
    std::string FirstName() const;
    bool MayBeOmitted() const;

    /** The value form: one-line (summary) or as shown in nested rows. */
    std::string ToString(bool oneline) const;
    /** The form as a member of an object argument: name and value form. */
    std::string ToStringObj(bool oneline) const;
    /** The right-hand help text: "(type, marker) description". */
    std::string DescriptionText() const;
};

/** The description of one result value. */
struct RPCResult {
    enum class Type {
        OBJ, ARR, STR, NUM, BOOL, JSON_NULL, UNCHECKED, AMOUNT, STR_HEX, OBJ_USER_KEYS, ARR_EXACT, TIMESTAMP, ELLIPSIS,
    };

    Type m_type;
    std::string m_key;
    std::vector<RPCResult> m_inner;
    bool m_optional;
    std::string m_description;
    std::string m_cond;

    RPCResult(Type type, std::string key, std::string description, std::vector<RPCResult> inner = {});
    RPCResult(Type type, std::string key, bool optional, std::string description, std::vector<RPCResult> inner = {});
    RPCResult(std::string cond, Type type, std::string key, std::string description, std::vector<RPCResult> inner);

    /** Whether value's JSON type fits the kind; nested forms not consulted. */
    bool MatchesType(const UniValue& value) const;
    void CheckInnerDoc() const;

    enum class Nesting { IN_ARRAY, IN_OBJECT, TOP };
    /** Append the rows of this description (and its nested ones). */
    void ToSections(struct HelpSections& sections, Nesting nesting, int indent) const;
};

/** A command's alternative result forms, in declaration order. */
struct RPCResultSet {
    std::vector<RPCResult> m_results;
    RPCResultSet(RPCResult result) : m_results{{std::move(result)}} {}
    RPCResultSet(std::vector<RPCResult> results) : m_results{std::move(results)} {}
    RPCResultSet(std::initializer_list<RPCResult> results) : m_results{results} {}
    /** One "Result:" block per form, UNCHECKED forms skipped. */
    std::string HelpText() const;
};

/** A command's preformatted example lines. */
struct RPCExampleText {
    std::string m_text;
    explicit RPCExampleText(std::string text) : m_text{std::move(text)} {}
    /** "" when empty, else "\nExamples:\n" and the text. */
    std::string HelpText() const;
};

/** One row of a two-column help block. */
struct HelpSection {
    std::string m_left;  //!< one line, holds the row's indentation
    std::string m_right; //!< may be empty or span lines
};

/** A two-column help block: the right column starts 4 characters after the
 *  longest left text. */
struct HelpSections {
    std::vector<HelpSection> m_sections;
    size_t m_left_width{0};

    void Add(HelpSection section);
    /** The rows of an argument's nested descriptions. */
    void AddArgument(const RPCArg& arg, int indent, RPCResult::Nesting nesting);
    std::string ToString() const;
};

class RPCHelpMan;
using RPCHandler = std::function<UniValue(const RPCHelpMan&, const JSONRPCRequest&)>;

/** A command: name, description, arguments, result forms, examples and
 *  handler. The constructor checks that argument names are unique and that
 *  default values fit their kinds. */
class RPCHelpMan
{
public:
    RPCHelpMan(std::string name, std::string description, std::vector<RPCArg> args, RPCResultSet results,
               RPCExampleText examples);
    RPCHelpMan(std::string name, std::string description, std::vector<RPCArg> args, RPCResultSet results,
               RPCExampleText examples, RPCHandler handler);

    /** Argument-map mode: ArgumentTable. Help mode or a parameter count the
     *  command does not accept: throws std::runtime_error with the help text.
     *  Otherwise runs the handler (its errors pass through) and checks that a
     *  declared result form matches what it returned. */
    UniValue HandleRequest(const JSONRPCRequest& request) const;
    /** The whole help text. */
    std::string ToString() const;
    bool AcceptsArgCount(size_t count) const;
    /** Every argument's m_names, hidden ones included, in position order. */
    std::vector<std::string> ArgNameList() const;
    /** [command, position, name, is-string] per argument name. */
    UniValue ArgumentTable() const;

    const std::string m_name;

private:
    const RPCHandler m_handler;
    const std::string m_description;
    const std::vector<RPCArg> m_args;
    const RPCResultSet m_results;
    const RPCExampleText m_examples;
};

/** The names of the standard output kinds, "nonstandard" to
 *  "witness_unknown", joined by ", ". */
std::string AllOutputKindNames();

/** An ordered list of named arguments for the named example builders. */
using NamedArgList = std::vector<std::pair<std::string, UniValue>>;

/** "> korvane-cli <name> <args>\n". */
std::string FormatCliExample(const std::string& name, const std::string& args);
/** "> korvane-cli -named <name> k=v ...\n", values quoted for a shell. */
std::string FormatCliNamedExample(const std::string& name, const NamedArgList& args);
/** A curl line posting {"method": name, "params": [args]} to port 7041. */
std::string FormatCurlExample(const std::string& name, const std::string& args);
/** A curl line posting named params as an object to port 8332. */
std::string FormatCurlNamedExample(const std::string& name, const NamedArgList& args);

#endif // KORVANE_RPC_UTIL_H
