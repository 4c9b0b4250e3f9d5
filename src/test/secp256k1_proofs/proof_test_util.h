// Shared helpers of the confidential-transaction and MuSig2 module tests:
// a context fixture that records illegal-argument reports instead of
// aborting, hex and vector-file readers, and a small JSON reader for the
// BIP-327 vector files.
#ifndef KORVANE_TEST_SECP256K1_PROOFS_TEST_UTIL_H
#define KORVANE_TEST_SECP256K1_PROOFS_TEST_UTIL_H

#include <crypto/sha256.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <secp256k1/include/secp256k1.h>
}

namespace prooftest {

using Bytes = std::vector<unsigned char>;

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::runtime_error("bad hex");
    };
    if (hex.size() % 2) throw std::runtime_error("odd hex");
    for (size_t i = 0; i < hex.size(); i += 2) out.push_back((unsigned char)(nib(hex[i]) * 16 + nib(hex[i + 1])));
    return out;
}

inline std::string ToHex(const unsigned char* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

inline std::string ReadFile(const std::string& rel) {
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/secp256k1_proofs/" + rel);
    if (!f) throw std::runtime_error("missing test data " + rel);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Rows of a CSV file with a header line, as name -> text.
inline std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& rel) {
    std::stringstream in(ReadFile(rel));
    std::string line;
    std::vector<std::string> names;
    std::vector<std::map<std::string, std::string>> rows;
    auto split = [](const std::string& l) {
        std::vector<std::string> v;
        std::string cur;
        for (char c : l) {
            if (c == ',') {
                v.push_back(cur);
                cur.clear();
            } else if (c != '\r') {
                cur += c;
            }
        }
        v.push_back(cur);
        return v;
    };
    if (!std::getline(in, line)) return rows;
    names = split(line);
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        auto v = split(line);
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < names.size() && i < v.size(); i++) row[names[i]] = v[i];
        rows.push_back(row);
    }
    return rows;
}

// Just enough JSON for the vector files: objects, arrays, strings, integers,
// booleans and null.
struct Json {
    enum Kind { NUL, BOOL, NUM, STR, ARR, OBJ } kind = NUL;
    bool b = false;
    long long n = 0;
    std::string s;
    std::vector<Json> a;
    std::vector<std::pair<std::string, Json>> o;

    bool has(const std::string& k) const {
        for (auto& p : o) if (p.first == k) return true;
        return false;
    }
    const Json& operator[](const std::string& k) const {
        for (auto& p : o) if (p.first == k) return p.second;
        throw std::runtime_error("no key " + k);
    }
    const Json& operator[](size_t i) const { return a.at(i); }
    size_t size() const { return kind == ARR ? a.size() : o.size(); }
    bool is_null() const { return kind == NUL; }

    static Json Parse(const std::string& text) {
        size_t pos = 0;
        Json j = ParseValue(text, pos);
        return j;
    }

private:
    static void Skip(const std::string& t, size_t& p) {
        while (p < t.size() && (t[p] == ' ' || t[p] == '\n' || t[p] == '\r' || t[p] == '\t')) p++;
    }
    static Json ParseValue(const std::string& t, size_t& p) {
        Skip(t, p);
        Json j;
        if (p >= t.size()) throw std::runtime_error("json eof");
        char c = t[p];
        if (c == '{') {
            j.kind = OBJ;
            p++;
            Skip(t, p);
            if (t[p] == '}') { p++; return j; }
            for (;;) {
                Json k = ParseValue(t, p);
                Skip(t, p);
                if (t[p] != ':') throw std::runtime_error("json :");
                p++;
                Json v = ParseValue(t, p);
                j.o.emplace_back(k.s, v);
                Skip(t, p);
                if (t[p] == ',') { p++; continue; }
                if (t[p] == '}') { p++; return j; }
                throw std::runtime_error("json obj");
            }
        }
        if (c == '[') {
            j.kind = ARR;
            p++;
            Skip(t, p);
            if (t[p] == ']') { p++; return j; }
            for (;;) {
                j.a.push_back(ParseValue(t, p));
                Skip(t, p);
                if (t[p] == ',') { p++; continue; }
                if (t[p] == ']') { p++; return j; }
                throw std::runtime_error("json arr");
            }
        }
        if (c == '"') {
            j.kind = STR;
            p++;
            while (t[p] != '"') {
                if (t[p] == '\\') p++;
                j.s += t[p++];
            }
            p++;
            return j;
        }
        if (t.compare(p, 4, "null") == 0) { p += 4; return j; }
        if (t.compare(p, 4, "true") == 0) { p += 4; j.kind = BOOL; j.b = true; return j; }
        if (t.compare(p, 5, "false") == 0) { p += 5; j.kind = BOOL; return j; }
        j.kind = NUM;
        size_t q = p;
        if (t[q] == '-') q++;
        while (q < t.size() && t[q] >= '0' && t[q] <= '9') q++;
        j.n = std::stoll(t.substr(p, q - p));
        p = q;
        return j;
    }
};

// Context with an illegal-argument callback that counts and remembers the
// report instead of aborting, so that argument checks can be tested.
class ProofTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
        ASSERT_NE(ctx, nullptr);
        secp256k1_context_set_illegal_callback(ctx, &ProofTest::OnIllegal, this);
    }
    void TearDown() override { secp256k1_context_destroy(ctx); }

    static void OnIllegal(const char* msg, void* data) {
        auto* self = static_cast<ProofTest*>(data);
        self->illegal_count++;
        self->last_illegal = msg;
    }

    // Expects exactly one illegal-argument report with this text since the
    // last call, and resets the counter.
    void ExpectIllegal(const std::string& text) {
        EXPECT_EQ(illegal_count, 1) << "for " << text;
        EXPECT_EQ(last_illegal, text);
        illegal_count = 0;
        last_illegal.clear();
    }

    secp256k1_context* ctx = nullptr;
    int illegal_count = 0;
    std::string last_illegal;
};

// Deterministic bytes for tests (xorshift; not for secrets).
inline void FillBytes(unsigned char* out, size_t n, uint64_t seed) {
    uint64_t x = seed * 0x9e3779b97f4a7c15ULL + 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = (unsigned char)(x >> 24);
    }
}

// A 32-byte scalar certainly below the group order (top byte cleared).
inline std::array<unsigned char, 32> Scalar32(uint64_t seed) {
    std::array<unsigned char, 32> s{};
    FillBytes(s.data(), 32, seed);
    s[0] &= 0x7f;
    s[31] |= 1;
    return s;
}

// SHA-256 for the tests' own expected values, from the node's hashing layer:
// an implementation independent of the library's own, which is under test.
struct TestSha256 {
    CSHA256 h;

    TestSha256& Write(const unsigned char* p, size_t n) {
        h.Write(p, n);
        return *this;
    }
    TestSha256& Write(const Bytes& b) { return Write(b.data(), b.size()); }
    Bytes Finalize() {
        Bytes out(CSHA256::OUTPUT_SIZE);
        h.Finalize(out.data());
        return out;
    }
    // The eight state words after compressing one 64-byte block from the
    // standard initial state.
    static void MidstateOfBlock(const unsigned char* blk, uint32_t st[8]) {
        CSHA256 one;
        one.Write(blk, 64);
        unsigned char words[32];
        one.Midstate(words);
        for (int i = 0; i < 8; i++)
            st[i] = (uint32_t)words[4 * i] << 24 | (uint32_t)words[4 * i + 1] << 16 | (uint32_t)words[4 * i + 2] << 8 | words[4 * i + 3];
    }
};

inline Bytes Sha256(const Bytes& b) { return TestSha256().Write(b).Finalize(); }

}  // namespace prooftest

#endif
