// Where a key comes from: the fingerprint of the root key it was derived
// from and the derivation path of 32-bit steps (bit 31 set = hardened).
// Descriptors produce it, signing providers keep it, partially signed
// transactions carry it.
#ifndef KORVANE_SCRIPT_KEYORIGIN_H
#define KORVANE_SCRIPT_KEYORIGIN_H

#include <array>
#include <cstdint>
#include <vector>

struct KeyOrigin {
    std::array<unsigned char, 4> fingerprint{};
    std::vector<uint32_t> path;
    friend bool operator==(const KeyOrigin& a, const KeyOrigin& b) { return a.fingerprint == b.fingerprint && a.path == b.path; }
};

#endif // KORVANE_SCRIPT_KEYORIGIN_H
