// The strict JSON reader (RFC 8259).
//
// Accepts exactly one value with optional white space (space, tab, line
// feed, carriage return) around it. Refuses: trailing bytes, comments,
// trailing commas, leading zeros, bare control characters and invalid UTF-8
// inside strings, unpaired surrogate escapes, and nesting deeper than
// UniValue::MAX_JSON_DEPTH. Object members are kept in the order read,
// duplicates included.
#include <univalue.h>

#include <deque>

// Parses JSON by recursive descent over a single cursor that only moves forward. ReadDocument
// calls ReadValue, which picks a reader from the first byte; ReadArray and ReadObject call
// ReadValue again for their children, one level deeper. A false from any step ends the whole
// parse, with the cursor and the output left half-way, so UniValue::read parses into a local value
// and moves it out only on success. The readers write straight into typ and val, so each target
// must be a fresh null value. One instance reads one document.
class UniValueReader
{
public:
    explicit UniValueReader(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool ReadDocument(UniValue& out)
    {
        SkipSpace();
        if (!ReadValue(out, 0)) return false;
        SkipSpace();
        // Anything left over is an error: "1 2" reads the 1, skips the space and stops before the
        // 2.
        return m_p == m_end;
    }

private:
    // Both point into the caller's text, which must outlive the reader. The text need not end in a
    // zero byte, so each read through m_p needs a check against m_end first.
    const char* m_p;
    const char* m_end;

    // Children of the containers being read, one slot per nesting level,
    // reused by every container of that level: a container's items gather
    // here and move once into a vector of the exact size. A deque keeps the
    // slots in place while deeper levels are added.
    std::deque<std::vector<UniValue>> m_values;
    // Kept apart from m_values because arrays have no keys. For an object, the slots of the same
    // depth in both deques run in parallel.
    std::deque<std::vector<std::string>> m_keys;

    // Depth counts from 1 for the outermost container, hence the minus one; 0 would index out of
    // range.
    std::vector<UniValue>& ValueSlot(unsigned depth)
    {
        while (m_values.size() < depth) m_values.emplace_back();
        return m_values[depth - 1];
    }
    // May also create slots for enclosing arrays that do not use them: the object in [[{"a":1}]]
    // is at depth 3 and brings three key slots into being.
    std::vector<std::string>& KeySlot(unsigned depth)
    {
        while (m_keys.size() < depth) m_keys.emplace_back();
        return m_keys[depth - 1];
    }

    // Expects dest to be empty. Clearing scratch keeps its capacity, so the next container at this
    // level can fill it without growing it again.
    template <typename T>
    static void MoveInto(std::vector<T>& scratch, std::vector<T>& dest)
    {
        dest.reserve(scratch.size());
        for (auto& item : scratch) dest.push_back(std::move(item));
        scratch.clear();
    }

    void SkipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r')) ++m_p;
    }

    // Does not look at the byte after the word. "truex" passes here and is refused by the caller,
    // which expects a comma, a closing bracket or the end of the text.
    bool Literal(std::string_view word)
    {
        if (static_cast<size_t>(m_end - m_p) < word.size()) return false;
        if (std::string_view(m_p, word.size()) != word) return false;
        m_p += word.size();
        return true;
    }

    // depth is the number of containers already open around this value, so a container starting
    // here is at depth + 1.
    bool ReadValue(UniValue& out, unsigned depth)
    {
        if (m_p == m_end) return false;
        switch (*m_p) {
        case '{': return ReadObject(out, depth + 1);
        case '[': return ReadArray(out, depth + 1);
        case '"': {
            std::string s;
            if (!ReadString(s)) return false;
            out.typ = UniValue::VSTR;
            out.val = std::move(s);
            return true;
        }
        case 't':
            if (!Literal("true")) return false;
            out.typ = UniValue::VBOOL;
            out.val = "1";
            return true;
        case 'f':
            if (!Literal("false")) return false;
            out.typ = UniValue::VBOOL;
            // val stays empty, which is how false is stored.
            return true;
        case 'n':
            if (!Literal("null")) return false;
            out.typ = UniValue::VNULL;
            return true;
        default:
            // Any other byte lands here, and ReadNumber refuses it unless it is a minus sign or a
            // digit.
            return ReadNumber(out);
        }
    }

    // Follows the same grammar as IsValidJsonNumber but stops at the first byte that cannot
    // continue the number instead of requiring the end. For "01" it takes "0" and the caller then
    // trips over the "1".
    bool ReadNumber(UniValue& out)
    {
        const char* start = m_p;
        auto digit = [&]() { return m_p != m_end && *m_p >= '0' && *m_p <= '9'; };
        if (m_p != m_end && *m_p == '-') ++m_p;
        if (!digit()) return false;
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (digit()) ++m_p;
        }
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (!digit()) return false;
            while (digit()) ++m_p;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) ++m_p;
            if (!digit()) return false;
            while (digit()) ++m_p;
        }
        out.typ = UniValue::VNUM;
        // The source text is kept as written, so 1.50 stays "1.50".
        out.val.assign(start, m_p);
        return true;
    }

    // Splits the code point into six-bit groups behind a lead byte that encodes the length. U+20AC
    // takes the three-byte branch and gives E2 82 AC. ReadString passes no surrogates and nothing
    // above U+10FFFF, so four bytes suffice.
    static void AppendUtf8(std::string& s, uint32_t cp)
    {
        if (cp < 0x80) {
            s.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Reads exactly four hex digits of either case, most significant first, and leaves the cursor
    // behind them.
    bool ReadHex4(uint32_t& cp)
    {
        if (m_end - m_p < 4) return false;
        cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            cp <<= 4;
            if (c >= '0' && c <= '9') {
                cp |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                cp |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                cp |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    //! Checks one multi-byte UTF-8 sequence starting at m_p (whose first byte
    //! is >= 0x80), appends it and advances; false when it is malformed,
    //! overlong, a surrogate or above U+10FFFF.
    bool CopyUtf8(std::string& s)
    {
        const auto b0 = static_cast<unsigned char>(*m_p);
        int len;
        // Allowed range of the second byte, narrowed below for four lead bytes: E0 and F0 would
        // otherwise admit overlong forms, ED the surrogates (ED A0 80 is U+D800), and F4 values
        // above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 could only begin overlong forms and 80 to BF are continuation bytes, so none
        // of them may lead a sequence.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Must come before the loop, which reads up to len bytes ahead of the cursor.
        if (m_end - m_p < len) return false;
        for (int i = 1; i < len; ++i) {
            const auto b = static_cast<unsigned char>(m_p[i]);
            if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
        }
        s.append(m_p, len);
        m_p += len;
        return true;
    }

    // Serves both string values and member names, and appends the decoded text to s. The caller
    // has already seen the opening quote. Each round copies plain bytes, then handles the one byte
    // that stopped the run: closing quote, control byte, UTF-8 lead or backslash.
    bool ReadString(std::string& s)
    {
        ++m_p; // opening quote
        while (true) {
            // Copy the run of plain bytes in one go.
            const char* run = m_p;
            while (m_p != m_end) {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++m_p;
            }
            s.append(run, m_p);
            if (m_p == m_end) return false;
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                if (!CopyUtf8(s)) return false;
                continue;
            }
            // Escape sequence.
            ++m_p;
            if (m_p == m_end) return false;
            const char e = *m_p++;
            switch (e) {
            case '"': s.push_back('"'); break;
            case '\\': s.push_back('\\'); break;
            case '/': s.push_back('/'); break;
            case 'b': s.push_back('\b'); break;
            case 'f': s.push_back('\f'); break;
            case 'n': s.push_back('\n'); break;
            case 'r': s.push_back('\r'); break;
            case 't': s.push_back('\t'); break;
            case 'u': {
                uint32_t cp;
                if (!ReadHex4(cp)) return false;
                // A low surrogate is valid only as the second half of a pair, which is consumed
                // below, so one met here has no partner.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false; // lone low surrogate
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint32_t low;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u') return false;
                    m_p += 2;
                    if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                AppendUtf8(s, cp);
                break;
            }
            default:
                return false;
            }
        }
    }

    bool ReadArray(UniValue& out, unsigned depth)
    {
        // Tested before any recursion, so nesting depth also bounds the use of the call stack.
        // Level 512 is read, level 513 refused.
        if (depth > UniValue::MAX_JSON_DEPTH) return false;
        ++m_p; // '['
        out.becomeContainer(UniValue::VARR);
        SkipSpace();
        // An empty array returns before ownMembers is called and so costs no allocation.
        if (m_p != m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        std::vector<UniValue>& items = ValueSlot(depth);
        items.clear();
        while (true) {
            SkipSpace();
            items.emplace_back();
            // The nested call writes through a reference into items. That holds because deeper
            // containers gather in other slots, so this vector does not grow meanwhile.
            if (!ReadValue(items.back(), depth)) return false;
            SkipSpace();
            if (m_p == m_end) return false;
            if (*m_p == ',') {
                ++m_p;
                // The next round must find a value, which is what refuses "[1,]": the bracket
                // reaches ReadNumber and fails there.
                continue;
            }
            if (*m_p == ']') {
                ++m_p;
                MoveInto(items, out.ownMembers().values);
                return true;
            }
            return false;
        }
    }

    // Works like ReadArray with a name and a colon before each value. Names are not compared with
    // earlier ones, so duplicates survive and reading a large object needs no search.
    bool ReadObject(UniValue& out, unsigned depth)
    {
        if (depth > UniValue::MAX_JSON_DEPTH) return false;
        ++m_p; // '{'
        out.becomeContainer(UniValue::VOBJ);
        SkipSpace();
        if (m_p != m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        std::vector<std::string>& keys = KeySlot(depth);
        std::vector<UniValue>& values = ValueSlot(depth);
        keys.clear();
        values.clear();
        while (true) {
            SkipSpace();
            // Also refuses a trailing comma, since a closing brace after a comma is not a quote.
            if (m_p == m_end || *m_p != '"') return false;
            keys.emplace_back();
            if (!ReadString(keys.back())) return false;
            SkipSpace();
            if (m_p == m_end || *m_p != ':') return false;
            ++m_p;
            SkipSpace();
            values.emplace_back();
            if (!ReadValue(values.back(), depth)) return false;
            SkipSpace();
            if (m_p == m_end) return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p == '}') {
                ++m_p;
                UniValue::Members& members = out.ownMembers();
                // Each completed round has added one key and one value, so both vectors have equal
                // length here, as the object's lookups by index require.
                MoveInto(keys, members.keys);
                MoveInto(values, members.values);
                return true;
            }
            return false;
        }
    }
};

bool UniValue::read(std::string_view text)
{
    UniValue result;
    UniValueReader reader(text);
    // The old value is untouched until the whole text has been accepted. The result owns its
    // strings, so text may even point into the value being replaced.
    if (!reader.ReadDocument(result)) return false;
    *this = std::move(result);
    return true;
}
