// HMAC-SHA512 (RFC 2104): see crypto/hmac.h for the contract.
#ifndef KORVANE_CRYPTO_HMAC_SHA512_H
#define KORVANE_CRYPTO_HMAC_SHA512_H

#include <crypto/hmac.h>
#include <crypto/sha512.h>

using CHMAC_SHA512 = CHMAC<CSHA512, 128>;
extern template class CHMAC<CSHA512, 128>;

#endif // KORVANE_CRYPTO_HMAC_SHA512_H
