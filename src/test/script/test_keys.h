// Test helpers: real deterministic keys and hex scripts for the template and
// taproot tests.
#ifndef KORVANE_TEST_SCRIPT_TEST_KEYS_H
#define KORVANE_TEST_SCRIPT_TEST_KEYS_H

#include <key.h>
#include <pubkey.h>
#include <script/script.h>
#include <util/strencodings.h>

#include <cassert>
#include <span>
#include <string>
#include <vector>

/** The key with secret 0x00...0(i+1). */
inline CKey TestKey(unsigned int i, bool compressed = true)
{
    unsigned char secret[32] = {};
    secret[30] = static_cast<unsigned char>((i + 1) >> 8);
    secret[31] = static_cast<unsigned char>(i + 1);
    CKey key;
    key.Set(secret, secret + 32, compressed);
    assert(key.IsValid());
    return key;
}

inline CPubKey TestPubKey(unsigned int i, bool compressed = true) { return TestKey(i, compressed).GetPubKey(); }

/** The x-only form of a test key. */
inline CSchnorrPubKey TestXOnly(unsigned int i)
{
    const CPubKey pk = TestPubKey(i);
    return CSchnorrPubKey(std::span<const unsigned char>(pk.begin() + 1, 32));
}

inline std::vector<unsigned char> KeyBytes(const CPubKey& key) { return {key.begin(), key.end()}; }

inline CScript ScriptHex(const std::string& hex)
{
    const auto bytes = ParseHexBytes(hex);
    return CScript(std::span<const unsigned char>(bytes));
}

inline std::string HexOf(const CScript& script) { return ToHexString(std::span<const unsigned char>(script.data(), script.size())); }

#endif // KORVANE_TEST_SCRIPT_TEST_KEYS_H
