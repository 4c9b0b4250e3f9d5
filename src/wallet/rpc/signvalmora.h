// Co-signing Valmora enclave inputs (signvalmoratransfer) and the key look-up
// it shares with signsupervisionhash: an x-only key is held when the wallet
// has the private key of either compressed form.
#ifndef KORVANE_WALLET_RPC_SIGNVALMORA_H
#define KORVANE_WALLET_RPC_SIGNVALMORA_H

#include <key.h>
#include <pubkey.h>
#include <univalue.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wallet {

class CWallet;

/** The private key of 0x02||key, else of 0x03||key, from the first key
 *  manager (legacy or descriptor) holding it. Caller holds the wallet lock. */
bool FindKeyForSchnorrPubKey(const CWallet& wallet, const CSchnorrPubKey& key, CKey& out);

/** The bytes of a hex string field: -8 "<name> must be hex", and with a
 *  non-zero expected_size -8 "<name> must be <n> bytes of hex". */
std::vector<unsigned char> ParseHexField(const UniValue& value, const std::string& name, size_t expected_size);

/** One checked signature request of signvalmoratransfer. */
struct ValmoraSigningRequest {
    int32_t vin{0};
    std::vector<unsigned char> sighash; //!< 32 bytes, hash order
    CSchnorrPubKey key;
    std::vector<unsigned char> leaf;
    std::vector<unsigned char> control; //!< 33 + 32m bytes, m <= 128, leaf version 0xc4
};

/** Reads and checks one element of "inputs" for a transaction of num_inputs
 *  inputs, in the command's check order (key types -3, vin -1/-8, hex -8,
 *  key validity, control shape and leaf version -8). */
ValmoraSigningRequest ReadValmoraSigningRequest(const UniValue& element, size_t num_inputs);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_SIGNVALMORA_H
