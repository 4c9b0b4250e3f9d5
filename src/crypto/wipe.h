// Overwrites secret bytes with zeros in a way the optimiser may not drop
// (the store is followed by a compiler barrier on the buffer). Used by the
// hashers and MACs for temporaries that held key material.
#ifndef KORVANE_CRYPTO_WIPE_H
#define KORVANE_CRYPTO_WIPE_H

#include <cstddef>
#include <cstring>

inline void CryptoWipe(void* ptr, size_t len)
{
    if (len == 0) return;
    std::memset(ptr, 0, len);
    __asm__ __volatile__("" : : "r"(ptr) : "memory");
}

#endif // KORVANE_CRYPTO_WIPE_H
