// Shared helpers of the confidential-transaction and MuSig2 module tests:
// a context fixture that records illegal-argument reports instead of
// aborting, hex and vector-file readers, and a small JSON reader for the
// BIP-327 vector files.
#ifndef KORVANE_TEST_SECP256K1_ZKP_TEST_UTIL_H
#define KORVANE_TEST_SECP256K1_ZKP_TEST_UTIL_H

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

namespace zkptest {

using Bytes = std::vector<unsigned char>;

// Test data flows from ReadFile into ReadCsv or Json::Parse as text, and FromHex turns its hex
// fields into bytes. Malformed input throws, so a broken data file fails the test instead of
// yielding wrong values. FillBytes and Scalar32 supply repeatable inputs where no file is used,
// and TestSha256 computes expected hashes without calling the library. ZkpTest owns the context
// and hands itself to the library as callback data, which is how reports reach its counter.
inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::runtime_error("bad hex");
    };
    // An odd length must be refused first, because the loop reads digits in pairs: "1f" becomes 1
    // * 16 + 15 = 31.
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
    std::ifstream f(std::string(KORVANE_TEST_DATA_DIR) + "/secp256k1_zkp/" + rel);
    if (!f) throw std::runtime_error("missing test data " + rel);
    std::stringstream ss;
    // An empty file sets the fail bit on ss here, but str() still returns an empty string.
    ss << f.rdbuf();
    return ss.str();
}

// Rows of a CSV file with a header line, as name -> text.
inline std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& rel) {
    std::stringstream in(ReadFile(rel));
    std::string line;
    std::vector<std::string> names;
    std::vector<std::map<std::string, std::string>> rows;
    // Splits at every comma, with no quoting. "a,,b" gives three fields, the middle one empty, and
    // carriage returns are dropped so files with CRLF endings work too.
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
        // A short row simply lacks its last columns, and values beyond the header are ignored.
        for (size_t i = 0; i < names.size() && i < v.size(); i++) row[names[i]] = v[i];
        rows.push_back(row);
    }
    return rows;
}

// Just enough JSON for the vector files: objects, arrays, strings, integers,
// booleans and null.
struct Json {
    // Tells which of the members below holds the value. The default NUL lets the parser return an
    // untouched object for null.
    enum Kind { NUL, BOOL, NUM, STR, ARR, OBJ } kind = NUL;
    bool b = false;
    long long n = 0;
    std::string s;
    std::vector<Json> a;
    // Pairs keep the order of the file. Lookup is linear, and the first of two equal keys wins.
    std::vector<std::pair<std::string, Json>> o;

    bool has(const std::string& k) const {
        for (auto& p : o) if (p.first == k) return true;
        return false;
    }
    const Json& operator[](const std::string& k) const {
        for (auto& p : o) if (p.first == k) return p.second;
        throw std::runtime_error("no key " + k);
    }
    // Throws std::out_of_range past the end, and also on anything but an array, since a is then
    // empty.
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
    // p is a cursor shared by all nested calls: on return it stands just past the value that was
    // read, which is where the caller goes on looking for a comma or a closing bracket.
    static Json ParseValue(const std::string& t, size_t& p) {
        Skip(t, p);
        Json j;
        if (p >= t.size()) throw std::runtime_error("json eof");
        char c = t[p];
        if (c == '{') {
            j.kind = OBJ;
            p++;
            Skip(t, p);
            // After Skip, p is at most t.size(), where a const string yields a zero character.
            // Text cut off here therefore matches no bracket and ends in a throw.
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
                // The backslash is dropped and the next character copied as it is, so an escaped
                // quote does not end the string.
                if (t[p] == '\\') p++;
                j.s += t[p++];
            }
            p++;
            return j;
        }
        // compare limits itself to the characters left, so a short tail simply does not match.
        if (t.compare(p, 4, "null") == 0) { p += 4; return j; }
        if (t.compare(p, 4, "true") == 0) { p += 4; j.kind = BOOL; j.b = true; return j; }
        if (t.compare(p, 5, "false") == 0) { p += 5; j.kind = BOOL; return j; }
        j.kind = NUM;
        size_t q = p;
        if (t[q] == '-') q++;
        while (q < t.size() && t[q] >= '0' && t[q] <= '9') q++;
        // Anything unrecognised ends up here; with no digits stoll throws. Reading stops at the
        // first non-digit, so 1.5 inside an array gives 1 and then fails on the dot.
        j.n = std::stoll(t.substr(p, q - p));
        p = q;
        return j;
    }
};

// Context with an illegal-argument callback that counts and remembers the
// report instead of aborting, so that argument checks can be tested.
class ZkpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
        // A fatal assertion leaves SetUp at once, so the callback is not installed on a null
        // context.
        ASSERT_NE(ctx, nullptr);
        secp256k1_context_set_illegal_callback(ctx, &ZkpTest::OnIllegal, this);
    }
    void TearDown() override { secp256k1_context_destroy(ctx); }

    // Static because the C interface takes a plain function pointer; data brings back the fixture
    // passed in SetUp.
    static void OnIllegal(const char* msg, void* data) {
        auto* self = static_cast<ZkpTest*>(data);
        self->illegal_count++;
        self->last_illegal = msg;
    }

    // Expects exactly one illegal-argument report with this text since the
    // last call, and resets the counter.
    void ExpectIllegal(const std::string& text) {
        // A report left unchecked by an earlier call makes this count 2, so each expected report
        // needs its own check.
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
    // The added 1 keeps seed 0 from giving a zero state, which xorshift could never leave.
    // Changing these constants changes every value derived from a seed.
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
    // Clearing the top bit keeps the value under 2^255, which is below the order. Setting the
    // lowest bit afterwards rules out zero.
    s[0] &= 0x7f;
    s[31] |= 1;
    return s;
}

// FIPS 180-4 SHA-256 for the tests' own expected values (a second,
// independent implementation: the library's hashing is what is under test).
struct TestSha256 {
    uint32_t s[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Bytes not yet compressed, fewer than 64 between calls.
    Bytes buf;
    uint64_t total = 0;

    // Works on the caller's state and exactly 64 bytes, so it can also be used without an object
    // to compute a state after one block.
    static void Compress(uint32_t* st, const unsigned char* blk) {
        static const uint32_t K[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
            0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
            0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
            0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
            0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
            0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
            0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
        auto rotr = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
        uint32_t w[64];
        for (int i = 0; i < 16; i++)
            w[i] = (uint32_t)blk[4 * i] << 24 | (uint32_t)blk[4 * i + 1] << 16 | (uint32_t)blk[4 * i + 2] << 8 | blk[4 * i + 3];
        for (int i = 16; i < 64; i++) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
        for (int i = 0; i < 64; i++) {
            uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The order matters: each variable is copied to its neighbour before it is
            // overwritten.
            h = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        st[0] += a; st[1] += b; st[2] += c; st[3] += d; st[4] += e; st[5] += f; st[6] += g; st[7] += h;
    }
    TestSha256& Write(const unsigned char* p, size_t n) {
        total += n;
        buf.insert(buf.end(), p, p + n);
        size_t off = 0;
        // With 10 bytes buffered and 130 added, two blocks are compressed and 12 bytes remain.
        while (buf.size() - off >= 64) {
            Compress(s, buf.data() + off);
            off += 64;
        }
        buf.erase(buf.begin(), buf.begin() + off);
        return *this;
    }
    TestSha256& Write(const Bytes& b) { return Write(b.data(), b.size()); }
    Bytes Finalize() {
        // Taken before padding, because the Write calls below also add to total.
        uint64_t bits = total * 8;
        unsigned char pad = 0x80;
        // Padding passes through Write, which empties buf whenever a block fills. A 3-byte message
        // gets 52 zeros and fits one block; 60 bytes leave no room for the length, so the zeros
        // run on into a second block until 56 is reached. The state then includes the padding, so
        // the object cannot continue hashing.
        Write(&pad, 1);
        unsigned char z = 0;
        while (buf.size() != 56) Write(&z, 1);
        unsigned char len[8];
        for (int i = 0; i < 8; i++) len[i] = (unsigned char)(bits >> (56 - 8 * i));
        Write(len, 8);
        Bytes out(32);
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 4; j++) out[4 * i + j] = (unsigned char)(s[i] >> (24 - 8 * j));
        return out;
    }
};

// A new object per call starts from the initial state; it lives until the end of the expression,
// and the digest is returned by value.
inline Bytes Sha256(const Bytes& b) { return TestSha256().Write(b).Finalize(); }

}  // namespace zkptest

#endif
