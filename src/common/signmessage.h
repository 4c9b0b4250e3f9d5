// Signing and verifying a text message with a key: the "sign message" and
// "verify message" features of the wallet, the RPC and the GUI.
//
// A signature is the Base64 text of the 65-byte recoverable compact
// signature over TextMessageHash(message) (util/message.h): a header byte
// 27 + recovery id (+4 for a compressed key), then R and S. Verification
// recovers the signer's key and compares its key hash with the address's.
//
// Needs the process-wide signing context (ECC_Start) for signing and a live
// ECCVerifyHandle for verifying. Addresses are read with the selected
// chain's prefixes (SelectedChainPrefixes). Neither call throws or locks.
#ifndef KORVANE_COMMON_SIGNMESSAGE_H
#define KORVANE_COMMON_SIGNMESSAGE_H

#include <key.h>
#include <util/message.h>

#include <string>

/** Sign message with privkey. False when the key is not valid; signature is
 *  then left unchanged. */
[[nodiscard]] bool SignTextMessage(const CKey& privkey, const std::string& message, std::string& signature);

/** Check that signature (Base64) over message was made by the key of the
 *  key-hash address. The first failing check decides the result: address,
 *  address kind, Base64, key recovery, key hash. A blinding key carried by
 *  a confidential address plays no part. */
[[nodiscard]] TextVerifyResult VerifyTextMessage(const std::string& address, const std::string& signature,
                                                 const std::string& message);

#endif // KORVANE_COMMON_SIGNMESSAGE_H
