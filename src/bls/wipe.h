// The one place the BLS module wipes secrets: scalars, key-derivation
// output and the multiples of a point that expose a secret's digits.
#ifndef KORVANE_BLS_WIPE_H
#define KORVANE_BLS_WIPE_H

#include <support/cleanse.h>

#include <cstddef>

namespace bls {

inline void Wipe(void* ptr, size_t len)
{
    CleanseMemory(ptr, len);
}

} // namespace bls

#endif // KORVANE_BLS_WIPE_H
