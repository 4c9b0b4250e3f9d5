// Deterministic test keys and explicit outputs shared by the proof-of-stake
// tests: the key whose secret is a small number, and an explicit output in
// the tests' policy asset. The caller provides the curve context.
#ifndef KORVANE_TEST_UTIL_SEED_KEYS_H
#define KORVANE_TEST_UTIL_SEED_KEYS_H

#include <consensus/amount.h>
#include <key.h>
#include <primitives/transaction.h>
#include <pubkey.h>
#include <uint256.h>

#include <cstdint>
#include <string>
#include <vector>

/** The key whose secret is the 32-byte big-endian number seed + 1. */
inline CPubKey SeedKey(uint32_t seed, bool compressed = true)
{
    std::vector<unsigned char> secret(32, 0);
    const uint64_t v = uint64_t{seed} + 1;
    for (int i = 0; i < 8; ++i) secret[31 - i] = static_cast<unsigned char>(v >> (8 * i));
    CKey key;
    key.Set(secret.begin(), secret.end(), compressed);
    return key.GetPubKey();
}

/** The policy asset the proof-of-stake tests set. */
inline CAsset SeedPolicyAsset() { return CAsset(uint256S("5a" + std::string(62, '7'))); }

/** An explicit output of amount in asset with the given script. */
inline CTxOut SeedExplicitOut(const CScript& script, CAmount amount, const CAsset& asset = SeedPolicyAsset())
{
    return CTxOut(CBlindableAsset(asset), CBlindableValue(amount), script);
}

#endif // KORVANE_TEST_UTIL_SEED_KEYS_H
