/*
 * Describes each RPC command as data and uses that one description to check argument counts, run
 * the handler, check the result's JSON type and print help. Constructors test the description as
 * it is built, so a contradictory one fails before any request is served. HandleRequest is the way
 * in: it answers help and argument-table requests itself and otherwise calls the handler. Help
 * text is gathered as pairs of left and right text in HelpSections and written out only at the
 * end, because the column width depends on the longest left part. The remaining functions turn
 * JSON parameters into typed values or throw an RPC error, and format the examples.
 */
#include <rpc/util.h>

#include <consensus/amount.h>
#include <script/standard.h>
#include <tinyformat.h>
#include <util/strencodings.h>
#include <util/string.h>

#include <algorithm>
#include <set>

namespace {

// Strips blanks at both ends and keeps those inside. Command descriptions begin and end with a
// newline, and ToString relies on this to place its own line breaks. Text made only of blanks
// becomes empty.
std::string TrimBlank(const std::string& s)
{
    static constexpr const char* BLANK = " \f\n\r\t\v";
    const size_t first = s.find_first_not_of(BLANK);
    if (first == std::string::npos) return "";
    const size_t last = s.find_last_not_of(BLANK);
    return s.substr(first, last - first + 1);
}

} // namespace

// ---- RPCArg ----------------------------------------------------------------

RPCArg::RPCArg(std::string names, Type type, IfOmitted if_omitted, std::string description, std::string summary_text,
               std::vector<std::string> type_texts, bool hidden)
    : m_names{std::move(names)}, m_type{type}, m_hidden{hidden}, m_if_omitted{std::move(if_omitted)},
      m_description{std::move(description)}, m_summary_text{std::move(summary_text)},
      m_type_texts{std::move(type_texts)}
{
    // This constructor has no inner arguments to take, so container types are refused here and
    // must use the one below. The two checks are exact opposites, so each type fits just one
    // constructor.
    CHECK_NONFATAL(type != Type::ARR && type != Type::OBJ && type != Type::OBJ_USER_KEYS);
}

RPCArg::RPCArg(std::string names, Type type, IfOmitted if_omitted, std::string description, std::vector<RPCArg> inner,
               std::string summary_text, std::vector<std::string> type_texts)
    : m_names{std::move(names)}, m_type{type}, m_hidden{false}, m_inner{std::move(inner)},
      m_if_omitted{std::move(if_omitted)}, m_description{std::move(description)},
      m_summary_text{std::move(summary_text)}, m_type_texts{std::move(type_texts)}
{
    CHECK_NONFATAL(type == Type::ARR || type == Type::OBJ || type == Type::OBJ_USER_KEYS);
}

std::string RPCArg::GetName() const
{
    // For places where one name is needed, such as a member of an object argument. A name with
    // aliases, like "a|b", fails the check instead of being printed as if it were a key.
    CHECK_NONFATAL(std::string::npos == m_names.find("|"));
    return m_names;
}

// For "a|b" this gives "a". Without a bar, find returns npos and substr keeps the whole name.
std::string RPCArg::FirstName() const { return m_names.substr(0, m_names.find('|')); }

// Having a default, as a value or as text, already makes an argument omittable. Only a Presence of
// REQUIRED makes it mandatory, so OPTIONAL_UNMARKED counts as omittable as well.
bool RPCArg::MayBeOmitted() const
{
    if (const auto* presence = std::get_if<Presence>(&m_if_omitted)) return *presence != Presence::REQUIRED;
    return true;
}

std::string RPCArg::ToString(bool oneline) const
{
    // The summary replaces the generated form only in the one-line synopsis; the detailed argument
    // list still shows the full structure.
    if (oneline && !m_summary_text.empty()) return m_summary_text;
    switch (m_type) {
    case Type::STR_HEX:
    case Type::STR:
        return "\"" + FirstName() + "\"";
    case Type::NUM:
    case Type::RANGE:
    case Type::AMOUNT:
    case Type::BOOL:
        return FirstName();
    case Type::OBJ:
    case Type::OBJ_USER_KEYS: {
        std::string res;
        for (size_t i = 0; i < m_inner.size(); ++i) {
            if (i) res += ",";
            res += m_inner[i].ToStringObj(oneline);
        }
        if (m_type == Type::OBJ) return "{" + res + "}";
        return "{" + res + ",...}";
    }
    case Type::ARR: {
        std::string res;
        // Every entry is followed by a comma because "..." always closes the list: one string
        // entry named txid gives ["txid",...]. Objects place commas between members instead, since
        // a plain object has a fixed end.
        for (const auto& entry : m_inner) res += entry.ToString(oneline) + ",";
        return "[" + res + "...]";
    }
    }
    CHECK_NONFATAL(false);
    return "";
}

// The form used for a member of an object, with its key in front. Strings show a placeholder
// instead of the name, because the name is already the key: a STR member a gives "a":"str" in one
// line, while ToString alone would give "a".
std::string RPCArg::ToStringObj(bool oneline) const
{
    const std::string prefix = oneline ? "\"" + FirstName() + "\":" : "\"" + FirstName() + "\": ";
    switch (m_type) {
    case Type::STR: return prefix + "\"str\"";
    case Type::STR_HEX: return prefix + "\"hex\"";
    case Type::NUM: return prefix + "n";
    case Type::RANGE: return prefix + "n or [n,n]";
    case Type::AMOUNT: return prefix + "amount";
    case Type::BOOL: return prefix + "bool";
    case Type::ARR: {
        std::string res;
        for (const auto& entry : m_inner) res += entry.ToString(oneline) + ",";
        return prefix + "[" + res + "...]";
    }
    case Type::OBJ:
    case Type::OBJ_USER_KEYS:
        return prefix + ToString(oneline);
    }
    CHECK_NONFATAL(false);
    return "";
}

std::string RPCArg::DescriptionText() const
{
    std::string ret = "(";
    if (!m_type_texts.empty()) {
        // When type texts are given, the second one stands for the type here and AddArgument uses
        // the first as the displayed value. Supply both or none: at() throws if the entry is
        // absent.
        ret += m_type_texts.at(1);
    } else {
        switch (m_type) {
        case Type::OBJ:
        case Type::OBJ_USER_KEYS: ret += "json object"; break;
        case Type::ARR: ret += "json array"; break;
        case Type::NUM: ret += "numeric"; break;
        case Type::BOOL: ret += "boolean"; break;
        case Type::AMOUNT: ret += "numeric or string"; break;
        case Type::RANGE: ret += "numeric or array"; break;
        case Type::STR:
        case Type::STR_HEX: ret += "string"; break;
        }
    }
    // A text default is printed as it stands, while a value default is printed as JSON, so a
    // string value appears in quotes. Both imply optional.
    if (const auto* text = std::get_if<DefaultText>(&m_if_omitted)) {
        ret += ", optional, default=" + *text;
    } else if (const auto* value = std::get_if<DefaultValue>(&m_if_omitted)) {
        ret += ", optional, default=" + value->write();
    } else {
        // Reached only when neither kind of default is held, which is what makes std::get valid
        // here. OPTIONAL_UNMARKED adds nothing, so its description has to say when the argument
        // may be left out.
        switch (std::get<Presence>(m_if_omitted)) {
        case Presence::REQUIRED: ret += ", required"; break;
        case Presence::OPTIONAL: ret += ", optional"; break;
        case Presence::OPTIONAL_UNMARKED: break;
        }
    }
    ret += ")";
    if (!m_description.empty()) ret += " " + m_description;
    return ret;
}

// ---- RPCResult -------------------------------------------------------------

RPCResult::RPCResult(Type type, std::string key, std::string description, std::vector<RPCResult> inner)
    : RPCResult(type, std::move(key), false, std::move(description), std::move(inner))
{
}

// The other unconditional constructor delegates here with optional set to false, so both go
// through the same check of inner entries.
RPCResult::RPCResult(Type type, std::string key, bool optional, std::string description, std::vector<RPCResult> inner)
    : m_type{type}, m_key{std::move(key)}, m_inner{std::move(inner)}, m_optional{optional},
      m_description{std::move(description)}
{
    CheckInnerDoc();
}

RPCResult::RPCResult(std::string cond, Type type, std::string key, std::string description,
                     std::vector<RPCResult> inner)
    : m_type{type}, m_key{std::move(key)}, m_inner{std::move(inner)}, m_optional{false},
      m_description{std::move(description)}, m_cond{std::move(cond)}
{
    // An empty condition is how HelpText recognises an unconditional result, so a result built
    // with this constructor must have one.
    CHECK_NONFATAL(!m_cond.empty());
    CheckInnerDoc();
}

// Containers other than OBJ must describe their contents, and other types must have none. OBJ may
// go either way, because an empty one is printed as {}.
void RPCResult::CheckInnerDoc() const
{
    if (m_type == Type::OBJ) return;
    const bool inner_needed = m_type == Type::ARR || m_type == Type::ARR_EXACT || m_type == Type::OBJ_USER_KEYS;
    CHECK_NONFATAL(inner_needed != m_inner.empty());
}

// Compares only the outermost JSON type. Inner entries, keys and hex digits are not looked at, so
// a handler that leaves out a documented field still passes.
bool RPCResult::MatchesType(const UniValue& value) const
{
    switch (m_type) {
    // An ellipsis only stands for omitted rows in help text and never describes a whole result, so
    // nothing matches it.
    case Type::ELLIPSIS: return false;
    case Type::UNCHECKED: return true;
    case Type::JSON_NULL: return value.isNull();
    case Type::STR:
    case Type::STR_HEX: return value.isStr();
    case Type::NUM:
    case Type::AMOUNT:
    case Type::TIMESTAMP: return value.isNum();
    case Type::BOOL: return value.isBool();
    case Type::ARR:
    case Type::ARR_EXACT: return value.isArray();
    case Type::OBJ:
    case Type::OBJ_USER_KEYS: return value.isObject();
    }
    CHECK_NONFATAL(false);
    return false;
}

// Adds one row for a simple value. A container adds an opening row, its entries two columns
// further in, and a closing row. The nesting decides the punctuation: keys appear only inside
// objects, and the outermost value has no trailing comma.
void RPCResult::ToSections(HelpSections& sections, Nesting nesting, int indent) const
{
    const std::string ind(indent, ' ');
    const std::string inner_ind(indent + 2, ' ');
    const std::string sep = nesting == Nesting::TOP ? "" : ",";
    const std::string key = nesting == Nesting::IN_OBJECT ? "\"" + m_key + "\" : " : "";
    const auto label = [&](const std::string& type_name) {
        std::string s = "(" + type_name + (m_optional ? ", optional" : "") + ")";
        if (!m_description.empty()) s += " " + m_description;
        return s;
    };
    // Entries are written with a trailing comma because they cannot know whether they are last.
    // When more of the same may follow, a "..." row is added and the comma stays; otherwise the
    // comma is removed from the last row. That row's left text must therefore end in the comma,
    // which nested closing brackets do too.
    const auto close_container = [&](bool growing) {
        if (growing) {
            sections.Add({inner_ind + "...", ""});
        } else {
            CHECK_NONFATAL(!sections.m_sections.empty());
            sections.m_sections.back().m_left.pop_back();
        }
    };
    switch (m_type) {
    case Type::ELLIPSIS:
        sections.Add({ind + "..." + sep, m_description});
        return;
    // HelpText skips unchecked results at the top level, so reaching this case means one was
    // nested inside a documented container, which is not supported.
    case Type::UNCHECKED:
        CHECK_NONFATAL(false);
        return;
    case Type::JSON_NULL:
        sections.Add({ind + "null" + sep, label("json null")});
        return;
    case Type::STR:
        sections.Add({ind + key + "\"str\"" + sep, label("string")});
        return;
    case Type::STR_HEX:
        sections.Add({ind + key + "\"hex\"" + sep, label("string")});
        return;
    case Type::NUM:
    case Type::AMOUNT:
        sections.Add({ind + key + "n" + sep, label("numeric")});
        return;
    case Type::TIMESTAMP:
        sections.Add({ind + key + "xxx" + sep, label("numeric")});
        return;
    case Type::BOOL:
        sections.Add({ind + key + "true|false" + sep, label("boolean")});
        return;
    case Type::ARR:
    case Type::ARR_EXACT: {
        sections.Add({ind + key + "[", label("json array")});
        for (const auto& entry : m_inner) entry.ToSections(sections, Nesting::IN_ARRAY, indent + 2);
        CHECK_NONFATAL(!m_inner.empty());
        // An ARR can grow, so it gets the "..." row unless its last entry is already an ellipsis.
        // ARR_EXACT has a fixed length and never gets one.
        close_container(m_type == Type::ARR && m_inner.back().m_type != Type::ELLIPSIS);
        sections.Add({ind + "]" + sep, ""});
        return;
    }
    case Type::OBJ:
    case Type::OBJ_USER_KEYS: {
        // Handled before the general case, because close_container needs a last inner entry and
        // back() on an empty vector is undefined.
        if (m_inner.empty()) {
            sections.Add({ind + key + "{}" + sep, label("empty JSON object")});
            return;
        }
        sections.Add({ind + key + "{", label("json object")});
        for (const auto& member : m_inner) member.ToSections(sections, Nesting::IN_OBJECT, indent + 2);
        close_container(m_type == Type::OBJ_USER_KEYS && m_inner.back().m_type != Type::ELLIPSIS);
        sections.Add({ind + "}" + sep, ""});
        return;
    }
    }
    CHECK_NONFATAL(false);
}

std::string RPCResultSet::HelpText() const
{
    std::string out;
    for (const auto& result : m_results) {
        if (result.m_type == RPCResult::Type::UNCHECKED) continue;
        out += result.m_cond.empty() ? "\nResult:\n" : "\nResult (" + result.m_cond + "):\n";
        // Each result gets its own sections, so a wide row in one alternative does not push out
        // the description column of another.
        HelpSections sections;
        result.ToSections(sections, RPCResult::Nesting::TOP, 0);
        out += sections.ToString();
    }
    return out;
}

std::string RPCExampleText::HelpText() const { return m_text.empty() ? m_text : "\nExamples:\n" + m_text; }

// ---- HelpSections ----------------------------------------------------------

void HelpSections::Add(HelpSection section)
{
    // The width must cover every left part, because ToString pads with pad minus the left size,
    // and that unsigned subtraction would wrap for a longer one. Rows should therefore be added
    // through this method.
    m_left_width = std::max(m_left_width, section.m_left.size());
    m_sections.push_back(std::move(section));
}

// Adds the rows that show an argument's structure, calling itself for members of objects and
// arrays. At the top level the numbered row written by RPCHelpMan::ToString already holds the
// description, so containers leave it out here.
void HelpSections::AddArgument(const RPCArg& arg, int indent, RPCResult::Nesting nesting)
{
    using Nesting = RPCResult::Nesting;
    const std::string ind(indent, ' ');
    const std::string inner_ind(indent + 2, ' ');
    const bool top = nesting == Nesting::TOP;
    const std::string member_name = nesting == Nesting::IN_OBJECT ? "\"" + arg.GetName() + "\": " : "";
    switch (arg.m_type) {
    case RPCArg::Type::STR_HEX:
    case RPCArg::Type::STR:
    case RPCArg::Type::NUM:
    case RPCArg::Type::AMOUNT:
    case RPCArg::Type::RANGE:
    case RPCArg::Type::BOOL: {
        // A simple top-level argument has no structure to show; its numbered row says everything.
        if (top) return;
        std::string value;
        if (nesting == Nesting::IN_OBJECT) {
            // A custom type text replaces the placeholder but the key is still printed, in the
            // same form ToStringObj uses.
            value = arg.m_type_texts.empty() ? arg.ToStringObj(false)
                                             : "\"" + arg.GetName() + "\": " + arg.m_type_texts.at(0);
        } else {
            value = arg.ToString(false);
        }
        Add({ind + value + ",", arg.DescriptionText()});
        return;
    }
    case RPCArg::Type::OBJ:
    case RPCArg::Type::OBJ_USER_KEYS: {
        Add({ind + member_name + "{", top ? "" : arg.DescriptionText()});
        for (const auto& member : arg.m_inner) AddArgument(member, indent + 2, Nesting::IN_OBJECT);
        // The user chooses the keys of this type, so the members shown are only samples and more
        // may follow. A plain object lists a fixed set.
        if (arg.m_type == RPCArg::Type::OBJ_USER_KEYS) Add({inner_ind + "...", ""});
        Add({ind + "}" + (top ? "" : ","), ""});
        return;
    }
    case RPCArg::Type::ARR: {
        Add({ind + member_name + "[", top ? "" : arg.DescriptionText()});
        for (const auto& entry : arg.m_inner) AddArgument(entry, indent + 2, Nesting::IN_ARRAY);
        Add({inner_ind + "...", ""});
        Add({ind + "]" + (top ? "" : ","), ""});
        return;
    }
    }
    CHECK_NONFATAL(false);
}

std::string HelpSections::ToString() const
{
    std::string ret;
    // The four extra spaces separate the columns. If the longest left part has 10 characters,
    // descriptions start at column 14 and a left part of 6 is followed by 8 spaces.
    const size_t pad = m_left_width + 4;
    for (const auto& s : m_sections) {
        // A newline in the left part would make its length useless for alignment. Line breaks are
        // supported in the right part only.
        CHECK_NONFATAL(s.m_left.find('\n') == std::string::npos);
        if (s.m_right.empty()) {
            ret += s.m_left + "\n";
            continue;
        }
        ret += s.m_left + std::string(pad - s.m_left.size(), ' ');
        size_t begin = 0;
        size_t line_end = s.m_right.find('\n');
        while (true) {
            ret += s.m_right.substr(begin, line_end == std::string::npos ? std::string::npos : line_end - begin);
            if (line_end == std::string::npos) break;
            ret += "\n" + std::string(pad, ' ');
            // Continuation lines lose their own leading spaces so that they line up under the
            // description column. If nothing but spaces follows the newline, begin is npos and the
            // loop ends.
            begin = s.m_right.find_first_not_of(' ', line_end + 1);
            if (begin == std::string::npos) break;
            line_end = s.m_right.find('\n', begin + 1);
        }
        ret += "\n";
    }
    return ret;
}

// ---- RPCHelpMan ------------------------------------------------------------

RPCHelpMan::RPCHelpMan(std::string name, std::string description, std::vector<RPCArg> args, RPCResultSet results,
                       RPCExampleText examples)
    : RPCHelpMan(std::move(name), std::move(description), std::move(args), std::move(results), std::move(examples),
                 nullptr)
{
}

RPCHelpMan::RPCHelpMan(std::string name, std::string description, std::vector<RPCArg> args, RPCResultSet results,
                       RPCExampleText examples, RPCHandler handler)
    : m_name{std::move(name)}, m_handler{std::move(handler)}, m_description{std::move(description)},
      m_args{std::move(args)}, m_results{std::move(results)}, m_examples{std::move(examples)}
{
    std::set<std::string> named_args;
    for (const auto& arg : m_args) {
        for (const std::string& name : SplitAtAny(arg.m_names, "|")) {
            // Aliases share one namespace with all other arguments: "a|b" and a later "b" would
            // clash, and insert reports this through second. Named calls depend on a name leading
            // to a single position.
            CHECK_NONFATAL(named_args.insert(name).second);
        }
        // A default shown in help must be a value the caller could have passed. AMOUNT accepts a
        // string or a number, RANGE only a number here, and a null default is allowed for any
        // type.
        if (const auto* def = std::get_if<RPCArg::DefaultValue>(&arg.m_if_omitted)) {
            const RPCArg::Type type = arg.m_type;
            switch (def->getType()) {
            case UniValue::VNULL: break;
            case UniValue::VOBJ: CHECK_NONFATAL(type == RPCArg::Type::OBJ); break;
            case UniValue::VARR: CHECK_NONFATAL(type == RPCArg::Type::ARR); break;
            case UniValue::VSTR:
                CHECK_NONFATAL(type == RPCArg::Type::STR || type == RPCArg::Type::STR_HEX || type == RPCArg::Type::AMOUNT);
                break;
            case UniValue::VNUM:
                CHECK_NONFATAL(type == RPCArg::Type::NUM || type == RPCArg::Type::AMOUNT || type == RPCArg::Type::RANGE);
                break;
            case UniValue::VBOOL: CHECK_NONFATAL(type == RPCArg::Type::BOOL); break;
            default: CHECK_NONFATAL(false);
            }
        }
    }
}

// The minimum is set by the last required argument, not by how many are required. With an optional
// argument fourth and required ones fifth and sixth, the minimum is 6 and the caller fills the gap
// with null. No arguments gives a minimum of 0.
bool RPCHelpMan::AcceptsArgCount(size_t count) const
{
    size_t required = 0;
    for (size_t i = 0; i < m_args.size(); ++i) {
        if (!m_args[i].MayBeOmitted()) required = i + 1;
    }
    return count >= required && count <= m_args.size();
}

UniValue RPCHelpMan::HandleRequest(const JSONRPCRequest& request) const
{
    // Answered before the count check, since a request for the argument table need not carry the
    // command's own parameters.
    if (request.m_mode == JSONRPCRequest::ArgumentMap) return ArgumentTable();
    // A wrong number of arguments is treated like a request for help: the exception carries the
    // full help text and the handler does not run.
    if (request.m_mode == JSONRPCRequest::Help || !AcceptsArgCount(request.m_params.size())) {
        throw std::runtime_error(ToString());
    }
    // The constructor without a handler stores nullptr. Such an object can still print its help
    // and argument table, but it cannot be executed.
    if (!m_handler) throw std::bad_function_call();
    UniValue ret = m_handler(*this, request); // returned without a copy
    // This runs after the handler, so a mismatch turns the reply into an error but does not undo
    // what the handler has done. One matching alternative is enough, and a command must declare at
    // least one result, because any_of over none is false.
    CHECK_NONFATAL(std::any_of(m_results.m_results.begin(), m_results.m_results.end(), [&ret](const RPCResult& res) { return res.MatchesType(ret); }));
    return ret;
}

std::vector<std::string> RPCHelpMan::ArgNameList() const
{
    std::vector<std::string> names;
    names.reserve(m_args.size());
    for (const auto& arg : m_args) names.push_back(arg.m_names);
    // Names are returned with their aliases still joined by "|", so a caller that matches names
    // has to split them, as ArgumentTable does.
    return names;
}

UniValue RPCHelpMan::ArgumentTable() const
{
    UniValue table(UniValue::VARR);
    for (size_t i = 0; i < m_args.size(); ++i) {
        const auto& arg = m_args[i];
        const bool is_string = arg.m_type == RPCArg::Type::STR || arg.m_type == RPCArg::Type::STR_HEX;
        // Gives one row for each alias, all with the same position: an argument "a|b" at index 2
        // yields two rows, both with 2. The last column tells a client whether the value is sent
        // as a string or has to be parsed as JSON.
        for (const std::string& name : SplitAtAny(arg.m_names, "|")) {
            UniValue row(UniValue::VARR);
            row.push_back(m_name);
            row.push_back(int64_t(i));
            row.push_back(name);
            row.push_back(is_string);
            table.push_back(std::move(row));
        }
    }
    return table;
}

std::string RPCHelpMan::ToString() const
{
    std::string ret = m_name;
    bool in_optional_group = false;
    for (const auto& arg : m_args) {
        // The loop stops at the first hidden argument instead of skipping it, so any argument
        // after it is left out of the help as well. Hidden arguments belong at the end of the
        // list.
        if (arg.m_hidden) break;
        ret += " ";
        // Neighbouring optional arguments share one pair of brackets, which closes when a required
        // one follows. For getsupervisionrecordhash this gives: "kind" "asset" "target" ( "oldkey"
        // ) "txid" vout.
        if (arg.MayBeOmitted()) {
            if (!in_optional_group) ret += "( ";
            in_optional_group = true;
        } else {
            if (in_optional_group) ret += ") ";
            in_optional_group = false;
        }
        ret += arg.ToString(/*oneline=*/true);
    }
    if (in_optional_group) ret += " )";
    ret += "\n\n" + TrimBlank(m_description) + "\n";

    HelpSections sections;
    for (size_t i = 0; i < m_args.size(); ++i) {
        const auto& arg = m_args[i];
        if (arg.m_hidden) break;
        sections.Add({std::to_string(i + 1) + ". " + arg.FirstName(), arg.DescriptionText()});
        // Indents by 5 so that the structure of a container stands in from its numbered row.
        // Simple arguments add nothing here.
        sections.AddArgument(arg, 5, RPCResult::Nesting::TOP);
    }
    if (!sections.m_sections.empty()) ret += "\nArguments:\n" + sections.ToString();
    ret += m_results.HelpText();
    ret += m_examples.HelpText();
    return ret;
}

// Splits at any one of the separator characters and keeps empty pieces: "a||b" at "|" gives "a",
// "" and "b". The result always has at least one entry, so text without a separator comes back
// whole.
std::vector<std::string> SplitAtAny(const std::string& text, const char* separators)
{
    std::vector<std::string> out;
    size_t begin = 0;
    while (true) {
        const size_t pos = text.find_first_of(separators, begin);
        out.push_back(text.substr(begin, pos == std::string::npos ? std::string::npos : pos - begin));
        if (pos == std::string::npos) return out;
        begin = pos + 1;
    }
}

std::string AllOutputKindNames()
{
    std::string out;
    // Walks the enum by number, so it depends on NONSTANDARD being the first value,
    // WITNESS_UNKNOWN the last, and no gaps between them. A kind added outside that range would be
    // missing from the list.
    for (int i = int(TxoutType::NONSTANDARD); i <= int(TxoutType::WITNESS_UNKNOWN); ++i) {
        if (!out.empty()) out += ", ";
        out += GetTxnOutputType(TxoutType(i));
    }
    return out;
}

// ---- Examples --------------------------------------------------------------

namespace {
// Ends inside the open quotes of the method value, so what follows must begin with the command
// name and a closing quote, and must also close the JSON object.
const std::string CURL_HEAD =
    "> curl --user myusername --data-binary '{\"jsonrpc\": \"1.0\", \"id\": \"curltest\", \"method\": \"";

std::string QuoteForShellIfNeeded(const std::string& text)
{
    if (text.find_first_of(" '\"") == std::string::npos) return text;
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'''";
        } else {
            out += c;
        }
    }
    return out + "'";
}
} // namespace

std::string FormatCliExample(const std::string& name, const std::string& args)
{
    return "> korvane-cli " + name + " " + args + "\n";
}

std::string FormatCliNamedExample(const std::string& name, const NamedArgList& args)
{
    std::string out = "> korvane-cli -named " + name;
    for (const auto& [key, value] : args) {
        // A string goes in as it is, without JSON quotes, while any other value is written as
        // JSON. Shell quoting comes last because the JSON text of an object contains double quotes
        // and may contain spaces.
        out += " " + key + "=" + QuoteForShellIfNeeded(value.isStr() ? value.get_str() : value.write());
    }
    return out + "\n";
}

std::string FormatCurlExample(const std::string& name, const std::string& args)
{
    // The arguments are placed between square brackets unchanged, so the caller must supply valid
    // JSON elements already separated by commas.
    return CURL_HEAD + name + "\", \"params\": [" + args +
           "]}' -H 'content-type: text/plain;' http://127.0.0.1:7041/\n";
}

std::string FormatCurlNamedExample(const std::string& name, const NamedArgList& args)
{
    UniValue params(UniValue::VOBJ);
    for (const auto& [key, value] : args) params.pushKV(key, value);
    return CURL_HEAD + name + "\", \"params\": " + params.write() +
           "}' -H 'content-type: text/plain;' http://127.0.0.1:8332/\n";
}

// ---- Parameter helpers -------------------------------------------------------

void CheckValueType(const UniValue& value, const ExpectedJsonType& expected)
{
    // An expectation marked any accepts every type, null included. Otherwise the JSON types must
    // be equal, so a number sent as a string is refused with -3.
    if (!expected.any && value.type() != expected.type) {
        throw MakeRPCError(-3, tinyformat::format("Expected type %s, got %s", uvTypeName(expected.type), uvTypeName(value.type())));
    }
}

void CheckArrayParamTypes(const UniValue& params, const std::vector<ExpectedJsonType>& expected, bool allow_null)
{
    // Stops at the shorter of the two lists, so left-out trailing parameters pass and surplus ones
    // are not looked at. AcceptsArgCount deals with the number of arguments.
    for (size_t i = 0; i < expected.size() && i < params.size(); ++i) {
        if (allow_null && params[i].isNull()) continue;
        CheckValueType(params[i], expected[i]);
    }
}

void CheckObjectKeyTypes(const UniValue& object, const std::map<std::string, ExpectedJsonType>& expected,
                         bool allow_null, bool strict)
{
    for (const auto& [name, type] : expected) {
        // Looking up an absent key gives a null value, so absent and null are treated alike: both
        // are errors unless allow_null is set, and then both pass.
        const UniValue& v = object[name];
        if (!allow_null && v.isNull()) throw MakeRPCError(-3, tinyformat::format("Missing %s", name));
        if (!(type.any || v.type() == type.type || (allow_null && v.isNull()))) {
            throw MakeRPCError(-3, tinyformat::format("Expected type %s for %s, got %s", uvTypeName(type.type), name,
                                                      uvTypeName(v.type())));
        }
    }
    // The loop above sees only expected keys, so a misspelt one would go unnoticed. Strict mode
    // walks the object's own keys to catch it.
    if (!strict) return;
    for (const std::string& key : object.getKeys()) {
        if (!expected.count(key)) throw MakeRPCError(-3, tinyformat::format("Unexpected key %s", key));
    }
}

int64_t AmountFromJson(const UniValue& value, bool check_max, int decimals)
{
    if (!value.isNum() && !value.isStr()) throw MakeRPCError(-3, "Amount is not a number or string");
    int64_t amount;
    // Parses the text of the value, for numbers as well as strings, so the amount never passes
    // through a double and picks up no rounding error.
    if (!ParseScaledDecimal(value.getValStr(), decimals, &amount)) throw MakeRPCError(-3, "Invalid amount");
    // Negative amounts are refused even when check_max is off; that switch lifts only the upper
    // limit. An amount equal to MAX_MONEY is accepted.
    if (amount < 0 || (check_max && amount > MAX_MONEY)) throw MakeRPCError(-3, "Amount out of range");
    return amount;
}

std::vector<unsigned char> ParseHexValue(const UniValue& value, const std::string& name)
{
    // A value that is not a string is replaced by empty text, so get_str does not throw its own
    // type error and the outcome is left to the hex check, which names the parameter.
    const std::string text = value.isStr() ? value.get_str() : "";
    if (!IsHex(text)) throw MakeRPCError(-8, name + " must be hexadecimal string (not '" + text + "')");
    return ParseHexBytes(text);
}

std::vector<unsigned char> ParseHexField(const UniValue& object, const std::string& key)
{
    return ParseHexValue(object[key], key);
}

uint256 ParseHashValue(const UniValue& value, const std::string& name)
{
    const std::string& text = value.get_str();
    // Length is tested before the digits so that a cut-off hash gets a message with its actual
    // length. The check also matters because SetHex itself reports no error for short input.
    if (text.size() != 64) {
        throw MakeRPCError(-8, tinyformat::format("%s must be of length %d (not %d, for '%s')", name, 64, text.size(), text));
    }
    if (!IsHex(text)) throw MakeRPCError(-8, name + " must be hexadecimal string (not '" + text + "')");
    uint256 out;
    // SetHex reads the digits in display order, the reverse of the stored bytes, so GetHex on the
    // result returns the same digits.
    out.SetHex(text);
    return out;
}

uint256 ParseHashField(const UniValue& object, const std::string& key) { return ParseHashValue(object[key], key); }

unsigned int ParseConfirmTarget(const UniValue& value, unsigned int max_target)
{
    const int target = value.getInt<int>();
    // Testing for less than 1 first keeps a negative target from becoming a huge unsigned number
    // in the second comparison. Both ends are included, so 1 and max_target are accepted.
    if (target < 1 || unsigned(target) > max_target) {
        throw MakeRPCError(-8, tinyformat::format("Invalid conf_target, must be between %u and %u", 1u, max_target));
    }
    return unsigned(target);
}

// Accepts a single number as the end of a range starting at 0, or a pair [begin,end]. Both ends
// are inclusive: 5 gives 0 to 5.
std::pair<int64_t, int64_t> ParseDescriptorRange(const UniValue& value)
{
    int64_t begin = 0, end = 0;
    if (value.isNum()) {
        end = value.getInt<int64_t>();
    } else if (value.isArray() && value.size() == 2 && value[0].isNum() && value[1].isNum()) {
        begin = value[0].getInt<int64_t>();
        end = value[1].getInt<int64_t>();
        if (begin > end) throw MakeRPCError(-8, "Range specified as [begin,end] must not have begin after end");
        if (begin < 0) throw MakeRPCError(-8, "Range should be greater or equal than 0");
    } else {
        throw MakeRPCError(-8, "Range must be specified as end or as [begin,end]");
    }
    // Limits the end to 31 bits: 2147483647 shifted by 31 is 0 and passes, while 2147483648 gives
    // 1. A negative single number is caught here too, since its shifted value is not zero.
    if ((end >> 31) != 0) throw MakeRPCError(-8, "End of range is too high");
    // Allows at most one million positions: from 0, an end of 999999 passes and 1000000 does not.
    // The addition cannot overflow, because begin is not above end and end is already below 2^31.
    if (end >= begin + 1000000) throw MakeRPCError(-8, "Range is too large");
    return {begin, end};
}

CPubKey PubKeyFromHex(const std::string& hex)
{
    if (!IsHex(hex)) throw MakeRPCError(-5, "Invalid public key: " + hex);
    const auto bytes = ParseHexBytes(hex);
    const CPubKey key{std::span<const unsigned char>(bytes)};
    // Goes beyond length and prefix: the bytes must also be a real point on the curve. Callers can
    // use the returned key without testing it again.
    if (!key.IsFullyValid()) throw MakeRPCError(-5, "Invalid public key: " + hex);
    return key;
}

int RPCCodeForTransactionError(TransactionError error)
{
    switch (error) {
    case TransactionError::ALREADY_CONFIRMED: return -27;
    case TransactionError::P2P_UNAVAILABLE: return -31;
    case TransactionError::MEMPOOL_REFUSED: return -26;
    case TransactionError::MEMPOOL_FAILURE: return -25;
    case TransactionError::PSBT_MALFORMED: return -8;
    case TransactionError::PSBT_INCOMPATIBLE: return -8;
    case TransactionError::SIGHASH_DIFFERS: return -22;
    // Errors without a case of their own share -25 with MEMPOOL_FAILURE, so a newly added error
    // gets a general code until it is listed here.
    default: return -25;
    }
}

// Returns the error object without throwing it, so the caller must throw. A message given by the
// caller replaces the standard text but does not change the code.
UniValue TransactionErrorToRPCError(TransactionError error, const std::string& message)
{
    return MakeRPCError(RPCCodeForTransactionError(error),
                        message.empty() ? TransactionErrorString(error).untranslated : message);
}
