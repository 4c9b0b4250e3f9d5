// Construction, setters, containers and typed getters of UniValue.
#include <univalue.h>

#include <cmath>
#include <system_error>

const UniValue NullUniValue;

namespace {
constexpr const char* NOT_ARRAY = "JSON value is not an array as expected";
constexpr const char* NOT_OBJECT = "JSON value is not an object as expected";
} // namespace

bool IsValidJsonNumber(std::string_view s)
{
    size_t i = 0;
    const size_t n = s.size();
    auto digit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
    if (i < n && s[i] == '-') ++i;
    if (!digit(i)) return false;
    if (s[i] == '0') {
        ++i;
    } else {
        while (digit(i)) ++i;
    }
    if (i < n && s[i] == '.') {
        ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digit(i)) return false;
        while (digit(i)) ++i;
    }
    return i == n;
}

UniValue::UniValue(VType type, std::string text) : typ(type)
{
    switch (type) {
    case VNULL:
    case VOBJ:
    case VARR:
        break;
    case VSTR:
        val = std::move(text);
        break;
    case VNUM:
        typ = VNULL;
        setNumStr(text);
        break;
    case VBOOL:
        val = text == "1" ? "1" : "";
        break;
    }
}

void UniValue::clear()
{
    typ = VNULL;
    val.clear();
    keys.clear();
    values.clear();
}

void UniValue::setBool(bool b)
{
    clear();
    typ = VBOOL;
    if (b) val = "1";
}

void UniValue::setNumStr(std::string_view text)
{
    if (!IsValidJsonNumber(text)) throw std::runtime_error("JSON number text is not valid: " + std::string(text));
    clear();
    typ = VNUM;
    val.assign(text);
}

void UniValue::setInt(int64_t n)
{
    clear();
    typ = VNUM;
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), n);
    val.assign(buf, end);
}

void UniValue::setInt(uint64_t n)
{
    clear();
    typ = VNUM;
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), n);
    val.assign(buf, end);
}

void UniValue::setFloat(double d)
{
    clear();
    if (!std::isfinite(d)) return;
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::general, 16);
    if (ec != std::errc{}) return;
    typ = VNUM;
    val.assign(buf, ptr);
}

void UniValue::setStr(std::string s)
{
    clear();
    typ = VSTR;
    val = std::move(s);
}

void UniValue::setArray()
{
    clear();
    typ = VARR;
}

void UniValue::setObject()
{
    clear();
    typ = VOBJ;
}

void UniValue::push_back(UniValue v)
{
    checkType(VARR, NOT_ARRAY);
    values.push_back(std::move(v));
}

void UniValue::push_backV(std::vector<UniValue> vec)
{
    checkType(VARR, NOT_ARRAY);
    if (values.empty()) {
        // Nothing to keep: the items take the vector over.
        values = std::move(vec);
        return;
    }
    values.reserve(values.size() + vec.size());
    for (auto& v : vec) values.push_back(std::move(v));
}

void UniValue::reserve(size_t n)
{
    if (typ == VOBJ) keys.reserve(n);
    values.reserve(n);
}

size_t UniValue::findKey(const std::string& key) const
{
    if (typ != VOBJ) return npos;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return i;
    }
    return npos;
}

void UniValue::pushKVEnd(std::string key, UniValue v)
{
    checkType(VOBJ, NOT_OBJECT);
    keys.push_back(std::move(key));
    values.push_back(std::move(v));
}

void UniValue::pushKV(std::string key, UniValue v)
{
    checkType(VOBJ, NOT_OBJECT);
    const size_t i = findKey(key);
    if (i != npos) {
        values[i] = std::move(v);
    } else {
        pushKVEnd(std::move(key), std::move(v));
    }
}

void UniValue::pushKVs(UniValue obj)
{
    checkType(VOBJ, NOT_OBJECT);
    obj.checkType(VOBJ, NOT_OBJECT);
    for (size_t i = 0; i < obj.keys.size(); ++i) {
        pushKV(std::move(obj.keys[i]), std::move(obj.values[i]));
    }
}

const UniValue& UniValue::operator[](const std::string& key) const
{
    const size_t i = findKey(key);
    return i == npos ? NullUniValue : values[i];
}

const UniValue& UniValue::operator[](size_t index) const
{
    if ((typ != VOBJ && typ != VARR) || index >= values.size()) return NullUniValue;
    return values[index];
}

const std::vector<std::string>& UniValue::getKeys() const
{
    checkType(VOBJ, NOT_OBJECT);
    return keys;
}

const std::vector<UniValue>& UniValue::getValues() const
{
    if (typ != VOBJ && typ != VARR) throw std::runtime_error("JSON value is not an object or array as expected");
    return values;
}

bool UniValue::get_bool() const
{
    checkType(VBOOL, "JSON value is not a boolean as expected");
    return isTrue();
}

const std::string& UniValue::get_str() const
{
    checkType(VSTR, "JSON value is not a string as expected");
    return val;
}

double UniValue::get_real() const
{
    checkType(VNUM, "JSON value is not a number as expected");
    double d = 0;
    const char* first = val.data();
    const char* last = first + val.size();
    auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec != std::errc{} || ptr != last || !std::isfinite(d)) throw std::runtime_error("JSON double out of range");
    return d;
}

const UniValue& UniValue::get_obj() const
{
    checkType(VOBJ, NOT_OBJECT);
    return *this;
}

const UniValue& UniValue::get_array() const
{
    checkType(VARR, NOT_ARRAY);
    return *this;
}

bool operator==(const UniValue& a, const UniValue& b)
{
    return a.typ == b.typ && a.val == b.val && a.keys == b.keys && a.values == b.values;
}

const char* uvTypeName(UniValue::VType t)
{
    switch (t) {
    case UniValue::VNULL: return "null";
    case UniValue::VBOOL: return "bool";
    case UniValue::VOBJ: return "object";
    case UniValue::VARR: return "array";
    case UniValue::VSTR: return "string";
    case UniValue::VNUM: return "number";
    }
    return "null";
}
