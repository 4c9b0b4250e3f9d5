// Fixed secp256k1 keys for the supervision and enclave command tests, and
// their BIP340 x-only forms. tag keeps each test file's keys apart.
#ifndef KORVANE_TEST_RPC_XONLY_KEYS_H
#define KORVANE_TEST_RPC_XONLY_KEYS_H

#include <key.h>
#include <pubkey.h>

#include <cstdint>
#include <iterator>

namespace rpc_test {

inline CKey FixedKey(uint8_t tag, uint8_t seed)
{
    unsigned char secret[32] = {0};
    secret[0] = tag;
    secret[31] = seed;
    CKey key;
    key.Set(std::begin(secret), std::end(secret), true);
    return key;
}

inline CSchnorrPubKey XOnly(const CKey& key)
{
    const CPubKey pub = key.GetPubKey();
    return CSchnorrPubKey(std::span<const unsigned char>(pub.begin() + 1, 32));
}

} // namespace rpc_test

#endif // KORVANE_TEST_RPC_XONLY_KEYS_H
