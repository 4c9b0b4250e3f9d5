// The working copy of a passphrase argument: in locked memory that is wiped
// when released. The whole JSON string is the passphrase, so one holding a
// NUL anywhere is refused rather than silently cut at it (a long passphrase
// would otherwise encrypt with its short prefix).
#ifndef KORVANE_WALLET_RPC_PASSPHRASE_H
#define KORVANE_WALLET_RPC_PASSPHRASE_H

#include <support/allocators/secure.h>

class UniValue;

namespace wallet {

/** The passphrase in value: -1 "JSON value is not a string as expected" for
 *  a non-string, -8 "passphrase cannot contain a NUL character". Room for 100
 *  characters is reserved before any is copied, so no character lives in the
 *  string's unwiped in-object buffer; more than 262143 characters cannot be
 *  held and throw std::bad_alloc. */
SecureString PassphraseFromJson(const UniValue& value);

} // namespace wallet

#endif // KORVANE_WALLET_RPC_PASSPHRASE_H
