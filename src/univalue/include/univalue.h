// UniValue: the JSON value type used by RPC, REST and every JSON file.
//
// A value is one of six kinds: null, bool, number, string, array, object.
// Numbers are held as their decimal text and written back verbatim, so an
// amount never passes through floating point. Objects keep their members in
// insertion order; pushKV replaces the value of an existing key in place,
// while the reader keeps every member it reads (duplicates included) so that
// callers such as the settings reader can detect them.
//
// Typed getters throw std::runtime_error with a fixed text when the value is
// of another kind ("JSON value is not a string as expected", ...). Lookups by
// key or index never throw: a missing member reads as the null value.
//
// read() is a strict RFC 8259 reader: one value, optional white space around
// it, nothing else; containers nest at most MAX_JSON_DEPTH deep. write()
// gives the compact form (no white space) or, with an indent, one member per
// line. A value is plain data: no locks, no shared state; copy freely.
//
// A scalar holds only its text and a container only a pointer to its
// members (none while it is empty), in one shared place: a node is 40
// bytes, which keeps large results and parsed replies compact in memory.
#ifndef KORVANE_UNIVALUE_H
#define KORVANE_UNIVALUE_H

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

class UniValue
{
public:
    enum VType { VNULL, VOBJ, VARR, VSTR, VNUM, VBOOL };

    //! Deepest nesting of arrays and objects that read() accepts.
    static constexpr unsigned MAX_JSON_DEPTH = 512;

    UniValue() noexcept {}
    UniValue(const UniValue& other);
    UniValue(UniValue&& other) noexcept : typ(other.typ)
    {
        if (holdsMembers(typ)) {
            val.~basic_string();
            members = other.members;
            other.members = nullptr;
        } else {
            val = std::move(other.val);
        }
    }
    UniValue& operator=(const UniValue& other);
    UniValue& operator=(UniValue&& other) noexcept;
    ~UniValue()
    {
        if (holdsMembers(typ)) {
            delete members;
        } else {
            val.~basic_string();
        }
    }
    //! A value of the given kind. For VSTR the text is the string, for VNUM
    //! it must be valid JSON number text (else std::runtime_error), for VBOOL
    //! "1" means true; containers start empty.
    UniValue(VType type, std::string text = {});
    UniValue(bool b) { setBool(b); }
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    UniValue(T n)
    {
        if constexpr (std::is_signed_v<T>) {
            setInt(static_cast<int64_t>(n));
        } else {
            setInt(static_cast<uint64_t>(n));
        }
    }
    UniValue(double d) { setFloat(d); }
    UniValue(const std::string& s) { setStr(s); }
    UniValue(std::string&& s) { setStr(std::move(s)); }
    UniValue(const char* s) { setStr(std::string(s)); }
    UniValue(std::string_view s) { setStr(std::string(s)); }

    // Setters replace the whole value (kind and content).
    void clear();
    void setNull() { clear(); }
    void setBool(bool b);
    //! Sets a number from its text. Throws std::runtime_error when the text
    //! is not a JSON number (RFC 8259 grammar); the value is then unchanged.
    void setNumStr(std::string_view text);
    void setInt(int64_t n);
    void setInt(uint64_t n);
    //! Any other integer type (int, unsigned, uint16_t, size_t, ...).
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    void setInt(T n)
    {
        if constexpr (std::is_signed_v<T>) {
            setInt(static_cast<int64_t>(n));
        } else {
            setInt(static_cast<uint64_t>(n));
        }
    }
    //! A finite double as 16 significant digits; NaN and infinities, which
    //! JSON cannot express, give null.
    void setFloat(double d);
    void setStr(std::string s);
    void setArray();
    void setObject();

    VType getType() const { return typ; }
    VType type() const { return typ; }
    //! The text of a string or number ("1" or "" for a bool); "" otherwise.
    const std::string& getValStr() const { return holdsMembers(typ) ? EmptyText() : val; }
    //! Number of members of an object or items of an array; 0 otherwise.
    size_t size() const { return holdsMembers(typ) && members ? members->values.size() : 0; }
    bool empty() const { return size() == 0; }

    bool isNull() const { return typ == VNULL; }
    bool isTrue() const { return typ == VBOOL && val == "1"; }
    bool isFalse() const { return typ == VBOOL && val != "1"; }
    bool isBool() const { return typ == VBOOL; }
    bool isStr() const { return typ == VSTR; }
    bool isNum() const { return typ == VNUM; }
    bool isArray() const { return typ == VARR; }
    bool isObject() const { return typ == VOBJ; }

    // Arrays. Each throws "JSON value is not an array as expected" on another kind.
    void push_back(UniValue v);
    void push_backV(std::vector<UniValue> vec);
    void reserve(size_t n);

    // Objects. Each throws "JSON value is not an object as expected" on another kind.
    //! Sets key to v: replaces the value of the first member named key in
    //! place, or appends a new member.
    void pushKV(std::string key, UniValue v);
    //! Appends a member without looking for an existing one.
    void pushKVEnd(std::string key, UniValue v);
    //! pushKV of every member of obj, in its order.
    void pushKVs(UniValue obj);
    //! True when this is an object with a member named key.
    bool exists(const std::string& key) const { return findKey(key) != npos; }

    //! The first member named key; the null value when absent or when this
    //! is not an object.
    const UniValue& operator[](const std::string& key) const;
    //! Item or member number index; the null value when out of range.
    const UniValue& operator[](size_t index) const;

    //! Member names of an object, in order (duplicates included).
    const std::vector<std::string>& getKeys() const;
    //! Items of an array or member values of an object, in order; throws
    //! "JSON value is not an object or array as expected" otherwise.
    const std::vector<UniValue>& getValues() const;

    bool get_bool() const;
    const std::string& get_str() const;
    int get_int() const { return getInt<int>(); }
    int64_t get_int64() const { return getInt<int64_t>(); }
    //! The number as an integer of type T. Throws "JSON value is not an
    //! integer as expected" when this is not a number, "JSON integer out of
    //! range" when its text is not a plain integer (a fraction or exponent)
    //! or does not fit T.
    template <typename T>
    T getInt() const
    {
        static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
        checkType(VNUM, "JSON value is not an integer as expected");
        T result{};
        const char* first = val.data();
        const char* last = first + val.size();
        auto [ptr, ec] = std::from_chars(first, last, result);
        if (ec != std::errc{} || ptr != last) throw std::runtime_error("JSON integer out of range");
        return result;
    }
    //! The number as a double; throws "JSON value is not a number as
    //! expected" on another kind, "JSON double out of range" when the text
    //! does not fit a finite double.
    double get_real() const;
    const UniValue& get_obj() const;
    const UniValue& get_array() const;

    //! Parses one JSON text strictly. On success the value becomes the text's
    //! value and true is returned; on failure the value is unchanged.
    [[nodiscard]] bool read(std::string_view text);
    [[nodiscard]] bool read(const char* text, size_t len) { return read(std::string_view(text, len)); }

    //! The value as JSON text: compact when prettyIndent is 0, otherwise one
    //! member or item per line, indented by prettyIndent spaces per level,
    //! starting at level indentLevel. No trailing newline.
    std::string write(unsigned prettyIndent = 0, unsigned indentLevel = 0) const;

    friend bool operator==(const UniValue& a, const UniValue& b);
    friend bool operator!=(const UniValue& a, const UniValue& b) { return !(a == b); }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);

    size_t findKey(const std::string& key) const;
    void checkType(VType expected, const char* message) const
    {
        if (typ != expected) throw std::runtime_error(message);
    }
    void writeTo(std::string& out, unsigned prettyIndent, unsigned indentLevel) const;

    friend class UniValueReader;

    struct Members {
        std::vector<std::string> keys;  //!< member names of an object, parallel to values
        std::vector<UniValue> values;   //!< items of an array or member values of an object
    };
    static bool holdsMembers(VType t) { return t == VOBJ || t == VARR; }
    static const std::string& EmptyText();
    //! Makes this an empty scalar of kind t (its text empty).
    void becomeScalar(VType t);
    //! Makes this an empty container of kind t.
    void becomeContainer(VType t);
    //! The members of this container, made when it has none yet.
    Members& ownMembers()
    {
        if (!members) members = new Members();
        return *members;
    }
    const std::vector<std::string>& memberKeys() const;
    const std::vector<UniValue>& memberValues() const;

    VType typ{VNULL};
    union {
        std::string val{};         //!< null, bool, number, string: the text ("1"/"" for bools)
        Members* members;          //!< array, object: its members, or null while it has none
    };
};

//! The shared null value that lookups return for missing members.
extern const UniValue NullUniValue;

//! The type name that messages use: "null", "bool", "object", "array",
//! "string" or "number".
const char* uvTypeName(UniValue::VType t);

//! obj[name]: the first member named name, or the null value.
inline const UniValue& find_value(const UniValue& obj, const std::string& name) { return obj[name]; }

//! True when text is a JSON number by the grammar of RFC 8259.
bool IsValidJsonNumber(std::string_view text);

//! Appends text as a JSON string, quoted and escaped exactly as write()
//! writes a string value (for writers that lay out JSON themselves).
void AppendJsonString(std::string& out, const std::string& text);

#endif // KORVANE_UNIVALUE_H
