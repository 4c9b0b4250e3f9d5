// The odd multiples of the generator used by point multiplication:
// kPreG[i] = (2i + 1) G and kPreG128[i] = (2i + 1) 2^128 G, i = 0 ... 8191,
// as affine points (x, y). Both are generated from G at build time
// (gen/gen_curve_tables.cpp) and are read-only.
#ifndef KORVANE_SIMPLICITY_CURVE_TABLES_H
#define KORVANE_SIMPLICITY_CURVE_TABLES_H

#include <simplicity/curve_field.h>

#include <cstddef>

namespace simplicity_curve {

struct TableEntry {
    Fe x, y;
};

inline constexpr size_t kGeneratorTableSize = 8192;

extern const TableEntry kPreG[kGeneratorTableSize];
extern const TableEntry kPreG128[kGeneratorTableSize];

} // namespace simplicity_curve

#endif // KORVANE_SIMPLICITY_CURVE_TABLES_H
