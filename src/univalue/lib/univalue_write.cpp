// The JSON writer: compact form and the indented form.
//
// Indented form, for an indent of n spaces: an array or object opens with
// its bracket and a line break, each item or member sits on its own line
// indented by n more spaces than its container, members read "name": value,
// items are separated by ",\n", and the closing bracket is on a line of its
// own at the container's indent. Strings escape '"', '\\', control bytes
// and DEL; other bytes (UTF-8 included) are written as they are.
#include <univalue.h>

#include <array>

namespace {

//! Bytes written as an escape: '"', '\\', control bytes and DEL.
constexpr auto ESCAPED = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = t[0x7f] = true;
    return t;
}();

} // namespace

void AppendJsonString(std::string& out, const std::string& s)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    const size_t n = s.size();
    size_t i = 0;
    while (true) {
        // Copy the run of bytes written as they are in one go.
        const size_t run = i;
        while (i < n && !ESCAPED[static_cast<unsigned char>(s[i])]) ++i;
        out.append(s, run, i - run);
        if (i == n) break;
        const auto c = static_cast<unsigned char>(s[i++]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 0xf]);
        }
    }
    out.push_back('"');
}

namespace {

void Indent(std::string& out, unsigned prettyIndent, unsigned level)
{
    out.append(static_cast<size_t>(prettyIndent) * level, ' ');
}

} // namespace

void UniValue::writeTo(std::string& out, unsigned prettyIndent, unsigned indentLevel) const
{
    switch (typ) {
    case VNULL:
        out += "null";
        break;
    case VBOOL:
        out += val == "1" ? "true" : "false";
        break;
    case VNUM:
        out += val;
        break;
    case VSTR:
        AppendJsonString(out, val);
        break;
    case VARR:
    case VOBJ: {
        const bool obj = typ == VOBJ;
        const std::vector<std::string>& keys = memberKeys();
        const std::vector<UniValue>& values = memberValues();
        out.push_back(obj ? '{' : '[');
        if (prettyIndent) out.push_back('\n');
        for (size_t i = 0; i < values.size(); ++i) {
            if (prettyIndent) Indent(out, prettyIndent, indentLevel + 1);
            if (obj) {
                AppendJsonString(out, keys[i]);
                out.push_back(':');
                if (prettyIndent) out.push_back(' ');
            }
            values[i].writeTo(out, prettyIndent, indentLevel + 1);
            if (i + 1 != values.size()) out.push_back(',');
            if (prettyIndent) out.push_back('\n');
        }
        if (prettyIndent) Indent(out, prettyIndent, indentLevel);
        out.push_back(obj ? '}' : ']');
        break;
    }
    }
}

std::string UniValue::write(unsigned prettyIndent, unsigned indentLevel) const
{
    std::string out;
    writeTo(out, prettyIndent, indentLevel);
    return out;
}
