// A bit writer for the Simplicity benchmarks' programs: the program
// encoding's integers and the node kinds they use.
#ifndef KORVANE_BENCH_SIMPLICITY_BITS_H
#define KORVANE_BENCH_SIMPLICITY_BITS_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench_simplicity {

// Builds a program as a packed bit string in bytes, filling each byte from its top bit down. The
// node writers go through Put, which appends the low n bits of a value and ignores higher ones.
// Nodes must be written in program order.
class Bits
{
public:
    void Put(uint64_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (m_bits % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= (unsigned char)(0x80 >> (m_bits % 8));
            ++m_bits;
        }
    }
    void Positive(uint64_t m)
    {
        // m must be at least 1. Above 1 it becomes a 1 bit, the position k of its top bit in this
        // same code, then its low k bits: 5 gives 1, 100, 01.
        if (m == 1) return Put(0, 1);
        int k = 63;
        while (!((m >> k) & 1)) --k;
        Put(1, 1);
        Positive((uint64_t)k);
        Put(m, k);
    }
    // Both arguments count back from this node, 1 being the node just before it.
    void Comp(uint64_t a, uint64_t b) { Put(0b00000, 5), Positive(a), Positive(b); }
    void Pair(uint64_t a, uint64_t b) { Put(0b00010, 5), Positive(a), Positive(b); }
    void Witness() { Put(0b0111, 4); }
    /** A jet node by its code, e.g. "0-3-1-3-10". */
    void Jet(const std::string& code)
    {
        Put(0b11, 2);
        size_t at = 0;
        bool first = true;
        while (at <= code.size()) {
            size_t dash = code.find('-', at);
            if (dash == std::string::npos) dash = code.size();
            const uint64_t n = std::stoull(code.substr(at, dash - at));
            if (first) {
                // Only the first number is a raw bit: "0-3" gives 11, 0, 101.
                Put(n, 1);
                first = false;
            } else {
                Positive(n);
            }
            at = dash + 1;
        }
    }
    std::vector<unsigned char> bytes;

private:
    size_t m_bits{0};
};

} // namespace bench_simplicity

#endif // KORVANE_BENCH_SIMPLICITY_BITS_H
