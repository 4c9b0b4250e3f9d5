// Construction, setters, containers and typed getters of UniValue.
#include <univalue.h>

#include <cmath>
#include <new>
#include <system_error>

// Implements how a value changes kind, is filled and is read back. A single union slot holds
// either the text of a scalar or a pointer to heap-allocated members, and typ alone tells which of
// the two is live, so a change of kind ends one arm and starts the other before typ is updated.
// Setters go through becomeScalar or becomeContainer first and then fill in the content.
// Containers allocate their members lazily through ownMembers, so the read side goes through size,
// memberKeys or memberValues, or tests the pointer itself. Lookups that find nothing return a
// reference to this shared null value.
const UniValue NullUniValue;

namespace {
constexpr const char* NOT_ARRAY = "JSON value is not an array as expected";
constexpr const char* NOT_OBJECT = "JSON value is not an object as expected";
} // namespace

// Walks the grammar once with i as cursor: optional minus, integer part, optional fraction,
// optional exponent. "-0.5e+3" passes; "", "-", "1." and "1e" fail because a digit is required at
// those places.
bool IsValidJsonNumber(std::string_view s)
{
    size_t i = 0;
    const size_t n = s.size();
    auto digit = [&](size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
    if (i < n && s[i] == '-') ++i;
    if (!digit(i)) return false;
    // A leading zero ends the integer part, so for "01" the cursor stops at 1 while n is 2 and the
    // final test fails.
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

const std::string& UniValue::EmptyText()
{
    static const std::string empty;
    return empty;
}

// Reads the old typ to learn which arm of the union is live. Coming from a container, the members
// are freed and a string is constructed in their place, since assigning to val there would use a
// string that does not exist.
void UniValue::becomeScalar(VType t)
{
    if (holdsMembers(typ)) {
        delete members;
        new (&val) std::string();
    } else {
        val.clear();
    }
    typ = t;
}

void UniValue::becomeContainer(VType t)
{
    // A container that becomes a container keeps its allocation and only drops the contents.
    // Clearing the keys matters when an object turns into an array: equality compares keys for
    // arrays too.
    if (holdsMembers(typ)) {
        if (members) {
            members->keys.clear();
            members->values.clear();
        }
    } else {
        val.~basic_string();
        members = nullptr;
    }
    typ = t;
}

const std::vector<std::string>& UniValue::memberKeys() const
{
    static const std::vector<std::string> none;
    return members ? members->keys : none;
}

const std::vector<UniValue>& UniValue::memberValues() const
{
    static const std::vector<UniValue> none;
    return members ? members->values : none;
}

UniValue::UniValue(const UniValue& other) : typ(other.typ)
{
    if (holdsMembers(typ)) {
        // The default initializer has already constructed val, so the string must be destroyed
        // before the pointer takes over its storage.
        val.~basic_string();
        members = other.members ? new Members(*other.members) : nullptr;
    } else {
        val = other.val;
    }
}

UniValue& UniValue::operator=(const UniValue& other)
{
    // Through a copy: other may be a member of this value.
    UniValue copy(other);
    return *this = std::move(copy);
}

// Leaves a moved-from container as an empty container of the same kind. In v = std::move(child),
// with child inside v, deleting v's members also destroys child, which is why both its kind and
// its content are held in locals by then.
UniValue& UniValue::operator=(UniValue&& other) noexcept
{
    if (this == &other) return *this;
    // Everything of other is taken before this value's old members go:
    // other may be one of them.
    const VType t = other.typ;
    if (holdsMembers(t)) {
        Members* taken = other.members;
        other.members = nullptr;
        if (holdsMembers(typ)) {
            delete members;
        } else {
            val.~basic_string();
        }
        members = taken;
    } else {
        std::string taken(std::move(other.val));
        if (holdsMembers(typ)) {
            delete members;
            new (&val) std::string(std::move(taken));
        } else {
            val = std::move(taken);
        }
    }
    typ = t;
    return *this;
}

UniValue::UniValue(VType type, std::string text)
{
    switch (type) {
    case VNULL:
        break;
    case VOBJ:
    case VARR:
        becomeContainer(type);
        break;
    case VSTR:
        typ = VSTR;
        val = std::move(text);
        break;
    case VNUM:
        setNumStr(text);
        break;
    case VBOOL:
        typ = VBOOL;
        // Text other than "1" is dropped and leaves val empty, the one form of false, so two false
        // values compare equal.
        if (text == "1") val = "1";
        break;
    }
}

void UniValue::clear()
{
    becomeScalar(VNULL);
}

void UniValue::setBool(bool b)
{
    becomeScalar(VBOOL);
    if (b) val = "1";
}

void UniValue::setNumStr(std::string_view text)
{
    // Validation comes before becomeScalar so that a throw leaves the old value intact.
    if (!IsValidJsonNumber(text)) throw std::runtime_error("JSON number text is not valid: " + std::string(text));
    becomeScalar(VNUM);
    val.assign(text);
}

void UniValue::setInt(int64_t n)
{
    becomeScalar(VNUM);
    // The longest results, such as -9223372036854775808, take 20 characters, so the conversion
    // cannot run out of room and ec needs no test.
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), n);
    val.assign(buf, end);
}

void UniValue::setInt(uint64_t n)
{
    becomeScalar(VNUM);
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), n);
    val.assign(buf, end);
}

void UniValue::setFloat(double d)
{
    clear();
    if (!std::isfinite(d)) return;
    char buf[64];
    // General format drops trailing zeros, and 16 digits hide the usual binary noise: 0.1 + 0.2 is
    // stored as "0.3".
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::general, 16);
    if (ec != std::errc{}) return;
    becomeScalar(VNUM);
    val.assign(buf, ptr);
}

void UniValue::setStr(std::string s)
{
    becomeScalar(VSTR);
    val = std::move(s);
}

void UniValue::setArray()
{
    becomeContainer(VARR);
}

void UniValue::setObject()
{
    becomeContainer(VOBJ);
}

void UniValue::push_back(UniValue v)
{
    checkType(VARR, NOT_ARRAY);
    ownMembers().values.push_back(std::move(v));
}

void UniValue::push_backV(std::vector<UniValue> vec)
{
    checkType(VARR, NOT_ARRAY);
    std::vector<UniValue>& values = ownMembers().values;
    if (values.empty()) {
        // Nothing to keep: the items take the vector over.
        values = std::move(vec);
        return;
    }
    // One reservation up front keeps the loop from reallocating while it moves the items.
    values.reserve(values.size() + vec.size());
    for (auto& v : vec) values.push_back(std::move(v));
}

void UniValue::reserve(size_t n)
{
    // Does nothing on scalars instead of throwing. On an empty container it allocates the members
    // early, yet size() stays 0.
    if (!holdsMembers(typ) || n == 0) return;
    Members& m = ownMembers();
    if (typ == VOBJ) m.keys.reserve(n);
    m.values.reserve(n);
}

// A linear scan from the front, so the first of several duplicates wins. Building a large object
// with pushKV therefore costs quadratic time; pushKVEnd avoids the scan when keys are known to be
// distinct.
size_t UniValue::findKey(const std::string& key) const
{
    if (typ != VOBJ || !members) return npos;
    const std::vector<std::string>& keys = members->keys;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return i;
    }
    return npos;
}

void UniValue::pushKVEnd(std::string key, UniValue v)
{
    checkType(VOBJ, NOT_OBJECT);
    Members& m = ownMembers();
    // Both vectors grow together: index i must name the same member in keys and values.
    m.keys.push_back(std::move(key));
    m.values.push_back(std::move(v));
}

void UniValue::pushKV(std::string key, UniValue v)
{
    checkType(VOBJ, NOT_OBJECT);
    const size_t i = findKey(key);
    if (i != npos) {
        // A found key implies that members is not null, so it can be used directly.
        members->values[i] = std::move(v);
    } else {
        pushKVEnd(std::move(key), std::move(v));
    }
}

// obj is this call's own value, so its keys and values can be moved out one by one. Both kinds are
// checked before anything changes. If obj holds "a" twice, the later value ends up at the first
// position.
void UniValue::pushKVs(UniValue obj)
{
    checkType(VOBJ, NOT_OBJECT);
    obj.checkType(VOBJ, NOT_OBJECT);
    if (!obj.members) return;
    Members& from = *obj.members;
    for (size_t i = 0; i < from.keys.size(); ++i) {
        pushKV(std::move(from.keys[i]), std::move(from.values[i]));
    }
}

const UniValue& UniValue::operator[](const std::string& key) const
{
    const size_t i = findKey(key);
    return i == npos ? NullUniValue : members->values[i];
}

const UniValue& UniValue::operator[](size_t index) const
{
    // size() is 0 for scalars and for containers without members, so this one test also guards the
    // pointer below.
    if (index >= size()) return NullUniValue;
    return members->values[index];
}

const std::vector<std::string>& UniValue::getKeys() const
{
    checkType(VOBJ, NOT_OBJECT);
    return memberKeys();
}

const std::vector<UniValue>& UniValue::getValues() const
{
    if (!holdsMembers(typ)) throw std::runtime_error("JSON value is not an object or array as expected");
    return memberValues();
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
    // The whole text must be consumed and the result finite; "1e400" is a valid JSON number but
    // throws here.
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

// Numbers compare as text, so 1 and 1.0 differ, and objects with the same members in another order
// differ as well. Going through memberKeys and memberValues makes a container without an
// allocation equal to one whose allocation is empty.
bool operator==(const UniValue& a, const UniValue& b)
{
    if (a.typ != b.typ) return false;
    if (!UniValue::holdsMembers(a.typ)) return a.val == b.val;
    return a.memberKeys() == b.memberKeys() && a.memberValues() == b.memberValues();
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
    // Reached only when t holds a number outside the enumerators.
    return "null";
}
