// Reals, real lists and real tables of the fee estimates file.
//
// A real is the IEEE 754 binary64 pattern of the value as a little-endian
// 64-bit integer; a list is a compact size and that many reals; a table a
// compact size and that many lists. Readers check every count before any
// element is read, so nothing is allocated ahead of the bytes, and refuse a
// NaN or an infinity: the estimator never writes one, and one read back
// would poison every estimate and the ordering of the bucket map.
#ifndef KORVANE_POLICY_FEES_IO_H
#define KORVANE_POLICY_FEES_IO_H

#include <serialize.h>
#include <util/serfloat.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace fees_io {

template <typename Stream> void WriteReal(Stream& s, double v) { ser_writedata64(s, DoubleToBits64(v)); }

template <typename Stream> void WriteRealList(Stream& s, const std::vector<double>& list)
{
    WriteCompactSize(s, list.size());
    for (double v : list) WriteReal(s, v);
}

template <typename Stream> void WriteRealTable(Stream& s, const std::vector<std::vector<double>>& table)
{
    WriteCompactSize(s, table.size());
    for (const auto& row : table) WriteRealList(s, row);
}

template <typename Stream> double ReadReal(Stream& s)
{
    const double v = Bits64ToDouble(ser_readdata64(s));
    if (!std::isfinite(v)) throw std::runtime_error("Corrupt estimates file. Values must be finite");
    return v;
}

/** n reals into out, n already read and checked by the caller. */
template <typename Stream> void ReadReals(Stream& s, uint64_t n, std::vector<double>& out)
{
    out.clear();
    for (uint64_t i = 0; i < n; ++i) out.push_back(ReadReal(s));
}

/** A real list of exactly expected reals; another count throws mismatch. */
template <typename Stream> void ReadRealList(Stream& s, size_t expected, std::vector<double>& out, const char* mismatch)
{
    const uint64_t n = ReadCompactSize(s);
    if (n != expected) throw std::runtime_error(mismatch);
    ReadReals(s, n, out);
}

} // namespace fees_io

#endif // KORVANE_POLICY_FEES_IO_H
