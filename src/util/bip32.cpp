/*
 * Converts key paths between text and index vectors, splitting at "/" and keeping the hardened
 * mark in bit 31. Parsing takes the "'" off before the number is checked and ORs the bit back in;
 * formatting separates the two parts again.
 */
#include <util/bip32.h>

#include <util/strencodings.h>

#include <algorithm>
#include <sstream>

namespace {
constexpr uint32_t HARDENED_BIT = 0x80000000U;

/** A child number: digits only, at most 2^31 - 1. */
bool ParseChildNumber(const std::string& item, uint32_t& out)
{
    if (!std::all_of(item.begin(), item.end(), IsDecimalDigit)) return false;
    uint32_t number;
    if (!ParseDecimalUInt32(item, &number)) return false; // also refuses the empty item
    if (number >= HARDENED_BIT) return false;
    out = number;
    return true;
}
} // namespace

bool ParseHDKeypath(const std::string& keypath_str, std::vector<uint32_t>& keypath)
{
    std::stringstream ss(keypath_str);
    std::string item;
    bool first = true;
    // getline gives no item after a trailing "/", so "m/0/" reads like "m/0"; "m//0" and "/0" give
    // an empty item, which ParseChildNumber refuses.
    while (std::getline(ss, item, '/')) {
        if (item == "m") {
            if (first) {
                first = false;
                continue;
            }
            return false;
        }
        uint32_t path = 0;
        const size_t pos = item.find('\'');
        if (pos != std::string::npos) {
            // The first "'" must also be the last character: "1''" and "1'2" both fail here.
            if (pos != item.size() - 1) return false;
            path |= HARDENED_BIT;
            item = item.substr(0, item.size() - 1);
        }
        uint32_t number;
        if (!ParseChildNumber(item, number)) return false;
        keypath.push_back(path | number);
        first = false;
    }
    return true;
}

std::string FormatHDKeypath(const std::vector<uint32_t>& path)
{
    std::string ret;
    for (const uint32_t i : path) {
        ret += '/';
        ret += std::to_string(i & ~HARDENED_BIT);
        if (i & HARDENED_BIT) ret += '\'';
    }
    return ret;
}

std::string WriteHDKeypath(const std::vector<uint32_t>& keypath) { return "m" + FormatHDKeypath(keypath); }
