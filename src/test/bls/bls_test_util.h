// Helpers shared by the BLS tests: hex, the line-format vector files, and a
// deterministic byte source.
#ifndef KORVANE_TEST_BLS_BLS_TEST_UTIL_H
#define KORVANE_TEST_BLS_BLS_TEST_UTIL_H

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bls_test {

// Turns hex text into bytes and back, splits vector files into fields and produces repeatable
// bytes. A vector test takes its fields from ReadVectorLines, decodes them with Hex and compares
// results as ToHex text, whose digits are lowercase.
inline std::vector<unsigned char> Hex(const std::string& s)
{
    std::vector<unsigned char> out;
    // A lone "-" stands for an empty byte string, which a line split on spaces could not otherwise
    // hold as a field.
    if (s == "-") return out;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // The high digit comes first: "a5" gives 10 * 16 + 5 = 165.
    for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back((unsigned char)(nib(s[i]) * 16 + nib(s[i + 1])));
    return out;
}

inline std::string ToHex(const unsigned char* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string ToHex(const std::vector<unsigned char>& v) { return ToHex(v.data(), v.size()); }

/** The lines of a data file under src/test/data/bls/, split on spaces. */
inline std::vector<std::vector<std::string>> ReadVectorLines(const std::string& name)
{
    std::ifstream in(std::string(KORVANE_TEST_DATA_DIR) + "/bls/" + name);
    std::vector<std::vector<std::string>> lines;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::vector<std::string> fields;
        std::string f;
        while (ss >> f) fields.push_back(f);
        // Blank lines are dropped, so callers may read field 0 without a check.
        if (!fields.empty()) lines.push_back(fields);
    }
    return lines;
}

/** xorshift64*: reproducible pseudo-random bytes for the tests. */
class CTestRng
{
    uint64_t m_state;

public:
    // Setting the low bit keeps the state nonzero, as xorshift would stay at zero forever. Seeds
    // 12 and 13 therefore give the same sequence.
    explicit CTestRng(uint64_t seed) : m_state(seed | 1) {}
    uint64_t Next()
    {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1DULL;
    }
    std::vector<unsigned char> Bytes(size_t n)
    {
        std::vector<unsigned char> v(n);
        for (auto& b : v) b = (unsigned char)Next();
        return v;
    }
};

} // namespace bls_test

#endif // KORVANE_TEST_BLS_BLS_TEST_UTIL_H
