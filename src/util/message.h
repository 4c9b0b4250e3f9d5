// Signed text messages: the hash a message signature covers, and the
// outcome and result codes of signing and verifying.
//
// A signature is the Base64 text of a 65-byte recoverable compact signature
// over TextMessageHash(message). Signing and verifying need keys and
// addresses and live with them; this unit holds what they share.
#ifndef KORVANE_UTIL_MESSAGE_H
#define KORVANE_UTIL_MESSAGE_H

#include <uint256.h>

#include <string>

/** Prefixed to every signed message, so a message signature can never be
 *  mistaken for a transaction signature. */
extern const std::string TEXT_MESSAGE_MAGIC;

enum class TextVerifyResult {
    VERIFY_BAD_ADDRESS,         //!< the address does not decode to a valid destination
    VERIFY_ADDRESS_HAS_NO_KEY,  //!< the address is not a key-hash address
    VERIFY_MALFORMED_SIGNATURE, //!< the signature is not valid Base64
    VERIFY_KEY_NOT_RECOVERED,   //!< no public key can be recovered
    VERIFY_NOT_SIGNED,          //!< the recovered key is not the address's
    VERIFY_OK,
};

enum class SigningOutcome {
    SIGNING_OK,
    SIGNING_NO_PRIVATE_KEY,
    SIGN_FAILED,
};

/** Double SHA-256 of the magic and the message, each serialized as a
 *  string (compact-size length, then the bytes). */
uint256 TextMessageHash(const std::string& message);

/** "No error", "Private key not available", "Sign failed". Any other value
 *  is a programming error (assertion). */
std::string SigningOutcomeText(SigningOutcome outcome);

#endif // KORVANE_UTIL_MESSAGE_H
