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
#include <outputtype.h>
#include <primitives/asset.h>
#include <pubkey.h>
#include <script/standard.h>
#include <uint256.h>
#include <univalue.h>
#include <util/check.h>
#include <util/error.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class FillableSigningProvider;
class FlatSigningProvider;
class SigningProvider;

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
    /** The same for a literal description: without it a literal would
     *  convert to the optional flag below and pick the wrong constructor. */
    RPCResult(Type type, std::string key, const char* description, std::vector<RPCResult> inner = {})
        : RPCResult(type, std::move(key), std::string(description), std::move(inner))
    {
    }
    RPCResult(Type type, std::string key, bool optional, std::string description, std::vector<RPCResult> inner = {});
    RPCResult(std::string cond, Type type, std::string key, std::string description, std::vector<RPCResult> inner = {});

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

/** text cut at every character of separators; adjacent separators (and
 *  one at either end) give empty pieces, so "" gives one empty piece. */
std::vector<std::string> SplitAtAny(const std::string& text, const char* separators);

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

// ---- Parameter helpers -------------------------------------------------------
// Each returns the typed value or throws MakeRPCError with its fixed code and
// message, so one bad input gets one answer in every command.

/** Any type (any), or exactly one. */
struct ExpectedJsonType {
    bool any{true};
    UniValue::VType type{UniValue::VNULL};
    ExpectedJsonType() = default;
    ExpectedJsonType(UniValue::VType t) : any{false}, type{t} {}
};

/** -3 "Expected type %s, got %s". */
void CheckValueType(const UniValue& value, const ExpectedJsonType& expected);
/** Only the parameters present are checked; null passes with allow_null. */
void CheckArrayParamTypes(const UniValue& params, const std::vector<ExpectedJsonType>& expected, bool allow_null = false);
/** -3 "Missing %s", "Expected type %s for %s, got %s" (names in byte order),
 *  then with strict "Unexpected key %s". */
void CheckObjectKeyTypes(const UniValue& object, const std::map<std::string, ExpectedJsonType>& expected,
                         bool allow_null = false, bool strict = false);
/** A number or string at decimals places: -3 "Amount is not a number or
 *  string", "Invalid amount", "Amount out of range" (negative, or above
 *  MAX_MONEY when check_max). */
int64_t AmountFromJson(const UniValue& value, bool check_max = true, int decimals = 8);
/** -8 "<name> must be hexadecimal string (not '<text>')". */
std::vector<unsigned char> ParseHexValue(const UniValue& value, const std::string& name);
std::vector<unsigned char> ParseHexField(const UniValue& object, const std::string& key);
/** 64 hex digits: -8 length message first, then the hexadecimal one. */
uint256 ParseHashValue(const UniValue& value, const std::string& name);
uint256 ParseHashField(const UniValue& object, const std::string& key);
/** 1..max_target: -8 "Invalid conf_target, must be between 1 and <max>". */
unsigned int ParseConfirmTarget(const UniValue& value, unsigned int max_target);
/** end, or [begin,end], inclusive; at most 1,000,000 indices below 2^31. */
std::pair<int64_t, int64_t> ParseDescriptorRange(const UniValue& value);
/** -5 "Invalid public key: <hex>" unless a fully valid key. */
CPubKey PubKeyFromHex(const std::string& hex);
int RPCCodeForTransactionError(TransactionError error);
/** The error object (to throw): its code, and message or the error's text. */
UniValue TransactionErrorToRPCError(TransactionError error, const std::string& message = "");

// ---- Address, key and descriptor helpers -----------------------------------

/** isscript / iswitness / witness_version / witness_program, as apply. */
UniValue DescribeDestination(const CTxDestination& dest);
/** confidential_key and unconfidential for the blindable kinds, else {}. */
UniValue DescribeDestinationBlinding(const CTxDestination& dest);
/** The destination's blinding key; invalid when it has none. */
CPubKey GetDestinationBlindingKey(const CTxDestination& dest);
bool IsBlindedDestination(const CTxDestination& dest);
/** The full public key behind an address: -5 "Invalid address: ", "'%s'
 *  does not refer to a key", "no full public key for address %s"; -32603
 *  "Wallet contains an invalid public key". */
CPubKey PubKeyForAddress(const SigningProvider& provider, const std::string& address);
/** Add script (and for witness types its program) to provider; the
 *  destination of that type. BECH32M is the caller's to refuse. */
CTxDestination RegisterScriptDestination(FillableSigningProvider& provider, const CScript& script, OutputType type);
/** A required-of-keys multisignature destination, registered with the
 *  provider; script_out is set before the size check. Uncompressed keys
 *  force the legacy type. -8 with the fixed messages on bad counts/size. */
CTxDestination MakeMultisigDestination(int required, const std::vector<CPubKey>& keys, OutputType type,
                                       FillableSigningProvider& provider, CScript& script_out);
/** A descriptor string or {"desc", "range"} expanded into its scripts
 *  (range 0..1000 by default, 0..0 when the descriptor is not ranged).
 *  positions_left, when given, is a budget shared by several objects: the
 *  object's positions are taken from it, and -8 "Range is too large" is
 *  thrown before any expansion when they do not fit. */
std::vector<CScript> ExpandScanObject(const UniValue& scan_object, FlatSigningProvider& provider,
                                      int64_t* positions_left = nullptr);
/** One amount (quillon mode off, or asset named) or an object by label or
 *  id; the policy asset is always listed unless fees go in any asset. */
UniValue AmountMapToJson(const AssetAmountMap& amounts, const std::string& asset = "");
/** Names of the set service bits, lowest first. */
UniValue ServiceFlagNamesToJson(uint64_t flags);

#endif // KORVANE_RPC_UTIL_H
