// Wiping secrets from memory.
//
// CleanseMemory overwrites a buffer with zeros in a way the optimiser may not
// drop as a dead store, so a key or seed does not outlive its last use in a
// buffer that is about to be freed or go out of scope. Header-only, so the
// lowest layer (crypto/) can use it without linking anything.
#ifndef KORVANE_SUPPORT_CLEANSE_H
#define KORVANE_SUPPORT_CLEANSE_H

#include <cstddef>
#include <cstring>

/** Overwrite len bytes at ptr with zeros. ptr may be null only when len is 0.
 *  Any thread; no locks. */
inline void CleanseMemory(void* ptr, size_t len)
{
    if (len == 0) return;
    std::memset(ptr, 0, len);
    // The empty asm takes the pointer as an input and clobbers memory, so the
    // compiler must assume the zeros are read and keep the stores.
    __asm__ __volatile__("" : : "r"(ptr) : "memory");
}

#endif // KORVANE_SUPPORT_CLEANSE_H
